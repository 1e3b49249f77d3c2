/* KALIX_SoftwareIdentity: instance provider on libsoftwareidentitymodel.so. */
#define KVR_SHIM_CLASS KALIX_SoftwareIdentity
#define KVR_SHIM_MODEL KVR_MODEL_SOFTWAREIDENTITY_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
