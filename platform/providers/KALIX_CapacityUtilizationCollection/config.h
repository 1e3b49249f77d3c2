/* KALIX_CapacityUtilizationCollection: instance provider on libcapacityutilizationcollectionmodel.so. */
#define KVR_SHIM_CLASS KALIX_CapacityUtilizationCollection
#define KVR_SHIM_MODEL KVR_MODEL_CAPACITYUTILIZATIONCOLLECTION_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
