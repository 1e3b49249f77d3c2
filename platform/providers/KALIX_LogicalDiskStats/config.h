/* KALIX_LogicalDiskStats: instance provider on liblogicaldiskstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_LogicalDiskStats
#define KVR_SHIM_MODEL KVR_MODEL_LOGICALDISKSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
