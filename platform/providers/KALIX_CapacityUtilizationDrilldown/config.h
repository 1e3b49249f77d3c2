/* KALIX_CapacityUtilizationDrilldown: instance provider on libcapacityutilizationmodel.so. */
#define KVR_SHIM_CLASS KALIX_CapacityUtilizationDrilldown
#define KVR_SHIM_MODEL KVR_MODEL_CAPACITYUTILIZATION_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
