/* KALIX_RegisteredProfile: instance provider on libregisteredprofilemodel.so. */
#define KVR_SHIM_CLASS KALIX_RegisteredProfile
#define KVR_SHIM_MODEL KVR_MODEL_REGISTEREDPROFILE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
/* Never unloaded: the CIMOM keeps it for the life of the process. */
#define KVR_SHIM_INSTANCE_CLEANUP CMPI_RC_NEVER_UNLOAD
/* Its model answers once for the whole request, with no filer. */
#define KVR_SHIM_FORM KVR_SHIM_FORM_NO_FILER
