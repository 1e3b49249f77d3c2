/* KALIX_CapacityUtilization: instance provider on libcapacityutilizationmodel.so. */
#define KVR_SHIM_CLASS KALIX_CapacityUtilization
#define KVR_SHIM_MODEL KVR_MODEL_CAPACITYUTILIZATION_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
