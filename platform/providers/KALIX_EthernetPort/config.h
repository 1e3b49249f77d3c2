/* KALIX_EthernetPort: instance and indication provider on libethernetportmodel.so. */
#define KVR_SHIM_CLASS KALIX_EthernetPort
#define KVR_SHIM_MODEL KVR_MODEL_ETHERNETPORT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
