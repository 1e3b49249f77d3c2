/* KALIX_SMIAgentSoftware: instance provider on libsmiagentsoftwaremodel.so. */
#define KVR_SHIM_CLASS KALIX_SMIAgentSoftware
#define KVR_SHIM_MODEL KVR_MODEL_SMIAGENTSOFTWARE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
