/* KALIX_FileShare: instance and indication provider on libfilesharemodel.so. */
#define KVR_SHIM_CLASS KALIX_FileShare
#define KVR_SHIM_MODEL KVR_MODEL_FILESHARE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
