/* KALIX_ExportedFileShareSetting: instance provider on libexportedfilesharesettingmodel.so. */
#define KVR_SHIM_CLASS KALIX_ExportedFileShareSetting
#define KVR_SHIM_MODEL KVR_MODEL_EXPORTEDFILESHARESETTING_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
