/* KALIX_iSCSIConnection: instance provider on libiscsiconnectionmodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSIConnection
#define KVR_SHIM_MODEL KVR_MODEL_ISCSICONNECTION_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
