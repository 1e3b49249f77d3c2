/* KALIX_ConcreteExtent: instance provider on libconcreteextentmodel.so. */
#define KVR_SHIM_CLASS KALIX_ConcreteExtent
#define KVR_SHIM_MODEL KVR_MODEL_CONCRETEEXTENT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
