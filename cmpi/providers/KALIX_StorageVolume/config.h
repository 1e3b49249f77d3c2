/* KALIX_StorageVolume: instance and indication provider on libstoragevolumemodel.so. */
#define KVR_SHIM_CLASS KALIX_StorageVolume
#define KVR_SHIM_MODEL KVR_MODEL_STORAGEVOLUME_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
/* Never unloaded: the CIMOM keeps it for the life of the process. */
#define KVR_SHIM_INSTANCE_CLEANUP CMPI_RC_NEVER_UNLOAD
/* modifyInstance goes to the model's setInstanceImpl. */
#define KVR_SHIM_FORWARD_MODIFY 1
/* The lifecycle dispatchers call its indication functions directly. */
#define KVR_SHIM_EXPORT_INDICATION 1
