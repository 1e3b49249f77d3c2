/* KALIX_ConcretePoolSetting: instance provider on libconcretepoolsettingmodel.so. */
#define KVR_SHIM_CLASS KALIX_ConcretePoolSetting
#define KVR_SHIM_MODEL KVR_MODEL_CONCRETEPOOLSETTING_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
