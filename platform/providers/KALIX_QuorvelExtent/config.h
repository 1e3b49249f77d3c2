/* KALIX_QuorvelExtent: instance and indication provider on libquorvelextentmodel.so. */
#define KVR_SHIM_CLASS KALIX_QuorvelExtent
#define KVR_SHIM_MODEL KVR_MODEL_QUORVELEXTENT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
