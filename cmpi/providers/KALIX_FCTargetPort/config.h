/* KALIX_FCTargetPort: instance and indication provider on libfctargetportmodel.so. */
#define KVR_SHIM_CLASS KALIX_FCTargetPort
#define KVR_SHIM_MODEL KVR_MODEL_FCTARGETPORT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
