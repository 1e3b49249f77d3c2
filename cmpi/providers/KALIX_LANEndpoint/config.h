/* KALIX_LANEndpoint: instance and indication provider on liblanendpointmodel.so. */
#define KVR_SHIM_CLASS KALIX_LANEndpoint
#define KVR_SHIM_MODEL KVR_MODEL_LANENDPOINT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
