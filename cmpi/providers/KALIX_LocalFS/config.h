/* KALIX_LocalFS: instance provider on liblocalfilesystemmodel.so. */
#define KVR_SHIM_CLASS KALIX_LocalFS
#define KVR_SHIM_MODEL KVR_MODEL_LOCALFILESYSTEM_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
