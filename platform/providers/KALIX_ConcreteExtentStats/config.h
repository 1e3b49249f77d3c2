/* KALIX_ConcreteExtentStats: instance provider on libconcreteextentstatsmodel.so. */
#define KVR_SHIM_CLASS KALIX_ConcreteExtentStats
#define KVR_SHIM_MODEL KVR_MODEL_CONCRETEEXTENTSTATS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
