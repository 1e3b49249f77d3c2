/* KALIX_DiskSoftware: instance provider on libdisksoftwaremodel.so. */
#define KVR_SHIM_CLASS KALIX_DiskSoftware
#define KVR_SHIM_MODEL KVR_MODEL_DISKSOFTWARE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
