/* KALIX_PrimordialPoolCapabilities: instance and method provider on libprimordialpoolcapabilitiesmodel.so. */
#define KVR_SHIM_CLASS KALIX_PrimordialPoolCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_PRIMORDIALPOOLCAPABILITIES_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
