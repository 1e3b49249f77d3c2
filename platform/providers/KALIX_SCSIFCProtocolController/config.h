/* KALIX_SCSIFCProtocolController: instance provider on libscsifcprotocolcontrollermodel.so. */
#define KVR_SHIM_CLASS KALIX_SCSIFCProtocolController
#define KVR_SHIM_MODEL KVR_MODEL_SCSIFCPROTOCOLCONTROLLER_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
