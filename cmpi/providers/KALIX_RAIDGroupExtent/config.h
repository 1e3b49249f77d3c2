/* KALIX_RAIDGroupExtent: instance and indication provider on libraidgroupextentmodel.so. */
#define KVR_SHIM_CLASS KALIX_RAIDGroupExtent
#define KVR_SHIM_MODEL KVR_MODEL_RAIDGROUPEXTENT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
