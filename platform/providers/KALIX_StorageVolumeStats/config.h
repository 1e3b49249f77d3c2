/* KALIX_StorageVolumeStats: instance provider on libstoragevolumestatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_StorageVolumeStats
#define KVR_SHIM_MODEL KVR_MODEL_STORAGEVOLUMESTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
