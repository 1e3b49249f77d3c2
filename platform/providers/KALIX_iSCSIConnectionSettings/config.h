/* KALIX_iSCSIConnectionSettings: instance provider on libiscsiconnectionsettingsmodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSIConnectionSettings
#define KVR_SHIM_MODEL KVR_MODEL_ISCSICONNECTIONSETTINGS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
