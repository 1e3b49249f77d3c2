/* KALIX_FSQuotaConfigEntry: instance provider on libfsqconfigentrymodel.so. */
#define KVR_SHIM_CLASS KALIX_FSQuotaConfigEntry
#define KVR_SHIM_MODEL KVR_MODEL_FSQCONFIGENTRY_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
