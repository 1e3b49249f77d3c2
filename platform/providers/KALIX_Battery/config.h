/* KALIX_Battery: instance provider on libbatterymodel.so. */
#define KVR_SHIM_CLASS KALIX_Battery
#define KVR_SHIM_MODEL KVR_MODEL_BATTERY_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
