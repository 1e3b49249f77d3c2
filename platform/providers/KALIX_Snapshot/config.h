/* KALIX_Snapshot: instance provider on libsnapshotmodel.so. */
#define KVR_SHIM_CLASS KALIX_Snapshot
#define KVR_SHIM_MODEL KVR_MODEL_SNAPSHOT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
