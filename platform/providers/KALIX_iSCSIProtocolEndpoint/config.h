/* KALIX_iSCSIProtocolEndpoint: instance and indication provider on libiscsiprotocolendpointmodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSIProtocolEndpoint
#define KVR_SHIM_MODEL KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
