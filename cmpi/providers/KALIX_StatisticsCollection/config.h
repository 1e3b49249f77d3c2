/* KALIX_StatisticsCollection: instance provider on libstatisticscollectionmodel.so. */
#define KVR_SHIM_CLASS KALIX_StatisticsCollection
#define KVR_SHIM_MODEL KVR_MODEL_STATISTICSCOLLECTION_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
