/* KALIX_iSCSICapabilities: instance provider on libiscsicapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSICapabilities
#define KVR_SHIM_MODEL KVR_MODEL_ISCSICAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
