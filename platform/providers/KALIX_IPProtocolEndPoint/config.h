/* KALIX_IPProtocolEndPoint: instance and indication provider on libipprotocolendpointmodel.so. */
#define KVR_SHIM_CLASS KALIX_IPProtocolEndPoint
#define KVR_SHIM_MODEL KVR_MODEL_IPPROTOCOLENDPOINT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
