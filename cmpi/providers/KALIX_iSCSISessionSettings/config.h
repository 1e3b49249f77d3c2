/* KALIX_iSCSISessionSettings: instance and indication provider on libiscsisessionsettingsmodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSISessionSettings
#define KVR_SHIM_MODEL KVR_MODEL_ISCSISESSIONSETTINGS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
