/* KALIX_Qtree: instance provider on libqtreemodel.so. */
#define KVR_SHIM_CLASS KALIX_Qtree
#define KVR_SHIM_MODEL KVR_MODEL_QTREE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
