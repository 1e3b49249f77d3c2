/* KALIX_StorageConfigurationService: instance provider on libstorageconfigservicemodel.so. */
#define KVR_SHIM_CLASS KALIX_StorageConfigurationService
#define KVR_SHIM_MODEL KVR_MODEL_STORAGECONFIGSERVICE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
