/* KALIX_ConcretePool: instance, method and indication provider on libconcretepoolmodel.so. */
#define KVR_SHIM_CLASS KALIX_ConcretePool
#define KVR_SHIM_MODEL KVR_MODEL_CONCRETEPOOL_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M | KVR_SHIM_N)
/* The lifecycle dispatchers call its indication functions directly. */
#define KVR_SHIM_EXPORT_INDICATION 1
