/* KALIX_iSCSIPortalGroup: instance provider on libiscsiportalgroupmodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSIPortalGroup
#define KVR_SHIM_MODEL KVR_MODEL_ISCSIPORTALGROUP_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
