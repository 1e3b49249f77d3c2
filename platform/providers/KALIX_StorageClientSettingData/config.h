/* KALIX_StorageClientSettingData: instance provider on libstorageclientsettingdatamodel.so. */
#define KVR_SHIM_CLASS KALIX_StorageClientSettingData
#define KVR_SHIM_MODEL KVR_MODEL_STORAGECLIENTSETTINGDATA_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
