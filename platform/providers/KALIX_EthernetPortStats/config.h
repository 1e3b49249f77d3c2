/* KALIX_EthernetPortStats: instance provider on libethernetportstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_EthernetPortStats
#define KVR_SHIM_MODEL KVR_MODEL_ETHERNETPORTSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
