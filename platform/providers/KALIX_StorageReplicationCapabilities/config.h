/* KALIX_StorageReplicationCapabilities: instance provider on libstoragereplicationcapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_StorageReplicationCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_STORAGEREPLICATIONCAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
