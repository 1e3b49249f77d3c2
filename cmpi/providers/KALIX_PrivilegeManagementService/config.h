/* KALIX_PrivilegeManagementService: instance and method provider on libprivilegemanagementservicemodel.so. */
#define KVR_SHIM_CLASS KALIX_PrivilegeManagementService
#define KVR_SHIM_MODEL KVR_MODEL_PRIVILEGEMANAGEMENTSERVICE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
