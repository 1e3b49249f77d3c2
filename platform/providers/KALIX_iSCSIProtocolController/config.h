/* KALIX_iSCSIProtocolController: instance provider on libiscsiprotocolcontrollermodel.so. */
#define KVR_SHIM_CLASS KALIX_iSCSIProtocolController
#define KVR_SHIM_MODEL KVR_MODEL_ISCSIPROTOCOLCONTROLLER_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
