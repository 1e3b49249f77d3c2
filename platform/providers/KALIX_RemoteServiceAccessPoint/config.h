/* KALIX_RemoteServiceAccessPoint: instance provider on libremoteserviceaccesspointmodel.so. */
#define KVR_SHIM_CLASS KALIX_RemoteServiceAccessPoint
#define KVR_SHIM_MODEL KVR_MODEL_REMOTESERVICEACCESSPOINT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
