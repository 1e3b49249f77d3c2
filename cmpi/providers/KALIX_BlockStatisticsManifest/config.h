/* KALIX_BlockStatisticsManifest: instance provider on libblockstatisticsmanifestmodel.so. */
#define KVR_SHIM_CLASS KALIX_BlockStatisticsManifest
#define KVR_SHIM_MODEL KVR_MODEL_BLOCKSTATISTICSMANIFEST_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
