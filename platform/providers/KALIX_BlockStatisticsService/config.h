/* KALIX_BlockStatisticsService: instance and method provider on libblockstatisticsservicemodel.so. */
#define KVR_SHIM_CLASS KALIX_BlockStatisticsService
#define KVR_SHIM_MODEL KVR_MODEL_BLOCKSTATISTICSSERVICE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
