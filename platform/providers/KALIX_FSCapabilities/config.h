/* KALIX_FSCapabilities: instance and method provider on libfscapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_FSCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_FSCAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
