/* KALIX_BlockStatisticsCapabilities: instance provider on libblockstatisticscapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_BlockStatisticsCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_BLOCKSTATISTICSCAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
