/* KALIX_ReplicationService: instance and method provider on libreplicationservicemodel.so. */
#define KVR_SHIM_CLASS KALIX_ReplicationService
#define KVR_SHIM_MODEL KVR_MODEL_REPLICATIONSERVICE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
#define KVR_SHIM_MUTEX_TEXT "Could not allocate mutex."
