/* KALIX_ShimTestUnbuilt: an instance provider whose model library is never built. */
#define KVR_SHIM_CLASS KALIX_ShimTestUnbuilt
#define KVR_SHIM_MODEL "libshimtest_unbuiltmodel.so"
#define KVR_SHIM_KINDS (KVR_SHIM_I)
