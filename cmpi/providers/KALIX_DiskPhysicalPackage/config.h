/* KALIX_DiskPhysicalPackage: instance provider on libdiskphysicalpackagemodel.so. */
#define KVR_SHIM_CLASS KALIX_DiskPhysicalPackage
#define KVR_SHIM_MODEL KVR_MODEL_DISKPHYSICALPACKAGE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
