/* KALIX_iSCSINode: instance and indication provider on libiscsinodemodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSINode
#define KVR_SHIM_MODEL KVR_MODEL_ISCSINODE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
