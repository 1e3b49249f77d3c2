/* KALIX_FSQuotaCapabilities: instance provider on libfsqcapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_FSQuotaCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_FSQCAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
