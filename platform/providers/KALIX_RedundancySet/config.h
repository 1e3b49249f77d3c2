/* KALIX_RedundancySet: instance and indication provider on libredundancysetmodel.so. */
#define KVR_SHIM_CLASS KALIX_RedundancySet
#define KVR_SHIM_MODEL KVR_MODEL_REDUNDANCYSET_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
