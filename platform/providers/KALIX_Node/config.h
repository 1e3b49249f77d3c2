/* KALIX_Node: instance provider on libnodemodel.so. */
#define KVR_SHIM_CLASS KALIX_Node
#define KVR_SHIM_MODEL KVR_MODEL_NODE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
