/* KALIX_RegisteredSubProfile: instance provider on libregisteredsubprofilemodel.so. */
#define KVR_SHIM_CLASS KALIX_RegisteredSubProfile
#define KVR_SHIM_MODEL KVR_MODEL_REGISTEREDSUBPROFILE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
/* Its model answers once for the whole request, with no filer. */
#define KVR_SHIM_FORM KVR_SHIM_FORM_NO_FILER
