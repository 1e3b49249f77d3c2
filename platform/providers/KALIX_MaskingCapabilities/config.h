/* KALIX_MaskingCapabilities: instance provider on libmaskingcapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_MaskingCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_MASKINGCAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
