/* KALIX_LogicalDiskSetting: instance provider on liblogicaldisksettingmodel.so. */
#define KVR_SHIM_CLASS KALIX_LogicalDiskSetting
#define KVR_SHIM_MODEL KVR_MODEL_LOGICALDISKSETTING_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
