/* KALIX_DiskPrimordialPoolSetting: instance provider on libdiskprimordialpoolsettingmodel.so. */
#define KVR_SHIM_CLASS KALIX_DiskPrimordialPoolSetting
#define KVR_SHIM_MODEL KVR_MODEL_DISKPRIMORDIALPOOLSETTING_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
