/* KALIX_PlexExtent: instance and indication provider on libplexextentmodel.so. */
#define KVR_SHIM_CLASS KALIX_PlexExtent
#define KVR_SHIM_MODEL KVR_MODEL_PLEXEXTENT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
