/* KALIX_ProtocolController: instance and indication provider on libprotocolcontrollermodel.so. */
#define KVR_SHIM_CLASS KALIX_ProtocolController
#define KVR_SHIM_MODEL KVR_MODEL_PROTOCOLCONTROLLER_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
/* The lifecycle dispatchers call its indication functions directly. */
#define KVR_SHIM_EXPORT_INDICATION 1
/* modifyInstance goes to the model's setInstanceImpl (the ElementName). */
#define KVR_SHIM_FORWARD_MODIFY 1
