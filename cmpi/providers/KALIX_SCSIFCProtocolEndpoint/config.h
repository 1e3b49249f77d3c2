/* KALIX_SCSIFCProtocolEndpoint: instance and indication provider on libscsifcprotocolendpointmodel.so. */
#define KVR_SHIM_CLASS KALIX_SCSIFCProtocolEndpoint
#define KVR_SHIM_MODEL KVR_MODEL_SCSIFCPROTOCOLENDPOINT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
/* Never unloaded: the CIMOM keeps it for the life of the process. */
#define KVR_SHIM_INSTANCE_CLEANUP CMPI_RC_NEVER_UNLOAD
/* The lifecycle dispatchers call its indication functions directly. */
#define KVR_SHIM_EXPORT_INDICATION 1
