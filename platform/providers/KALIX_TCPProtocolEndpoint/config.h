/* KALIX_TCPProtocolEndpoint: instance and indication provider on libtcpprotocolendpointmodel.so. */
#define KVR_SHIM_CLASS KALIX_TCPProtocolEndpoint
#define KVR_SHIM_MODEL KVR_MODEL_TCPPROTOCOLENDPOINT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
