/* KALIX_PlexExtentStats: instance provider on libplexextentstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_PlexExtentStats
#define KVR_SHIM_MODEL KVR_MODEL_PLEXEXTENTSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
