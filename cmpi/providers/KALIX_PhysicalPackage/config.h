/* KALIX_PhysicalPackage: instance provider on libphysicalpackagemodel.so. */
#define KVR_SHIM_CLASS KALIX_PhysicalPackage
#define KVR_SHIM_MODEL KVR_MODEL_PHYSICALPACKAGE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
