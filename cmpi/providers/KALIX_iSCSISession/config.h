/* KALIX_iSCSISession: instance provider on libiscsisessionmodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSISession
#define KVR_SHIM_MODEL KVR_MODEL_ISCSISESSION_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
