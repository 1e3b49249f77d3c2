/* KALIX_ConcretePoolConfigCapabilities: instance and method provider on libconcretepoolconfigcapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_ConcretePoolConfigCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_CONCRETEPOOLCONFIGCAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
