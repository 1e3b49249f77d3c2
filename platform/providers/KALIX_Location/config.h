/* KALIX_Location: instance provider on liblocationmodel.so. */
#define KVR_SHIM_CLASS KALIX_Location
#define KVR_SHIM_MODEL KVR_MODEL_LOCATION_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
