/* KALIX_StorageHardwareIDManagementService: instance and method provider on libstoragehardwareidmanagementservicemodel.so. */
#define KVR_SHIM_CLASS KALIX_StorageHardwareIDManagementService
#define KVR_SHIM_MODEL KVR_MODEL_STORAGEHARDWAREIDMANAGEMENTSERVICE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
