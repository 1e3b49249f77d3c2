/* KALIX_FSQuotaManagementService: instance and method provider on libfsqmanagementservicemodel.so. */
#define KVR_SHIM_CLASS KALIX_FSQuotaManagementService
#define KVR_SHIM_MODEL KVR_MODEL_FSQMANAGEMENTSERVICE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
