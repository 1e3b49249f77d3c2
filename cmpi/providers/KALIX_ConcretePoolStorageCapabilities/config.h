/* KALIX_ConcretePoolStorageCapabilities: instance and method provider on libconcretepoolstoragecapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_ConcretePoolStorageCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_CONCRETEPOOLSTORAGECAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
