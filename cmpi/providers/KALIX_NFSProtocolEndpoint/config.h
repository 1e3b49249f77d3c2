/* KALIX_NFSProtocolEndpoint: instance and indication provider on libnfsprotocolendpointmodel.so. */
#define KVR_SHIM_CLASS KALIX_NFSProtocolEndpoint
#define KVR_SHIM_MODEL KVR_MODEL_NFSPROTOCOLENDPOINT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
