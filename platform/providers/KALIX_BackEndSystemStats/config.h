/* KALIX_BackEndSystemStats: instance provider on libbackendsystemstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_BackEndSystemStats
#define KVR_SHIM_MODEL KVR_MODEL_BACKENDSYSTEMSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
