/* KALIX_AuthorizedPrivilege: instance provider on libauthorizedprivilegemodel.so. */
#define KVR_SHIM_CLASS KALIX_AuthorizedPrivilege
#define KVR_SHIM_MODEL KVR_MODEL_AUTHORIZEDPRIVILEGE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
