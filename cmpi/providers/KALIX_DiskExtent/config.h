/* KALIX_DiskExtent: instance and indication provider on libdiskextentmodel.so. */
#define KVR_SHIM_CLASS KALIX_DiskExtent
#define KVR_SHIM_MODEL KVR_MODEL_DISKEXTENT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
#define KVR_SHIM_MACHINE_TEXT "KALIX_DiskExtentCould not start indication machine"
