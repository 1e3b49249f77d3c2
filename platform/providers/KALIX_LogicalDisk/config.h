/* KALIX_LogicalDisk: instance provider on liblogicaldiskmodel.so. */
#define KVR_SHIM_CLASS KALIX_LogicalDisk
#define KVR_SHIM_MODEL KVR_MODEL_LOGICALDISK_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
