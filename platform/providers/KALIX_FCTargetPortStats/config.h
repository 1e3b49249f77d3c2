/* KALIX_FCTargetPortStats: instance provider on libfctargetportstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_FCTargetPortStats
#define KVR_SHIM_MODEL KVR_MODEL_FCTARGETPORTSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
