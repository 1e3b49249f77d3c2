/* KALIX_LogicalFile: instance provider on liblogicalfilemodel.so. */
#define KVR_SHIM_CLASS KALIX_LogicalFile
#define KVR_SHIM_MODEL KVR_MODEL_LOGICALFILE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
