/* KALIX_iSCSISessionStatistics: instance provider on libiscsisessionstatisticsmodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSISessionStatistics
#define KVR_SHIM_MODEL KVR_MODEL_ISCSISESSIONSTATISTICS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
