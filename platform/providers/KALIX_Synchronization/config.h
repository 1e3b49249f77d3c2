/* KALIX_SynchronizationAspect: instance provider on libsynchronizationaspectmodel.so. */
#define KVR_SHIM_CLASS KALIX_SynchronizationAspect
#define KVR_SHIM_MODEL KVR_MODEL_SYNCHRONIZATIONASPECT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
