/* KALIX_ReplicationSettingData: instance provider on libreplicationsettingdatamodel.so. */
#define KVR_SHIM_CLASS KALIX_ReplicationSettingData
#define KVR_SHIM_MODEL KVR_MODEL_REPLICATIONSETTINGDATA_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
