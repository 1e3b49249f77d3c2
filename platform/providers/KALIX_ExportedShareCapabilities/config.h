/* KALIX_ExportedShareCapabilities: instance provider on libexportedsharecapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_ExportedShareCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_EXPORTEDSHARECAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
