/* KALIX_ReplicationServiceCapabilities: instance and method provider on libreplicationservicecapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_ReplicationServiceCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_REPLICATIONSERVICECAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
#define KVR_SHIM_MUTEX_TEXT "Could not allocate mutex."
