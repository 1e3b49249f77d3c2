/* KALIX_StorageSystem: instance, method and indication provider on libstoragesystemmodel.so. */
#define KVR_SHIM_CLASS KALIX_StorageSystem
#define KVR_SHIM_MODEL KVR_MODEL_STORAGESYSTEM_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M | KVR_SHIM_N)
/* The lifecycle dispatchers call its indication functions directly. */
#define KVR_SHIM_EXPORT_INDICATION 1
