/* KALIX_DiskPrimordialPool: instance provider on libdiskprimordialpoolmodel.so. */
#define KVR_SHIM_CLASS KALIX_DiskPrimordialPool
#define KVR_SHIM_MODEL KVR_MODEL_DISKPRIMORDIALPOOL_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
