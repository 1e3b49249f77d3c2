/* KALIX_FSSetting: instance provider on libfilesystemsettingmodel.so. */
#define KVR_SHIM_CLASS KALIX_FSSetting
#define KVR_SHIM_MODEL KVR_MODEL_FILESYSTEMSETTING_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
