/* KALIX_QuorvelExtentStats: instance provider on libquorvelextentstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_QuorvelExtentStats
#define KVR_SHIM_MODEL KVR_MODEL_QUORVELEXTENTSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
