/* KALIX_DiskExtentStats: instance provider on libdiskextentstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_DiskExtentStats
#define KVR_SHIM_MODEL KVR_MODEL_DISKEXTENTSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
