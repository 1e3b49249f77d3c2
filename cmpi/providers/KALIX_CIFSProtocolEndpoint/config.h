/* KALIX_CIFSProtocolEndpoint: instance and indication provider on libcifsprotocolendpointmodel.so. */
#define KVR_SHIM_CLASS KALIX_CIFSProtocolEndpoint
#define KVR_SHIM_MODEL KVR_MODEL_CIFSPROTOCOLENDPOINT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
