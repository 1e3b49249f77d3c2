/* KALIX_FrontEndSystemStats: instance provider on libfrontendsystemstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_FrontEndSystemStats
#define KVR_SHIM_MODEL KVR_MODEL_FRONTENDSYSTEMSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
