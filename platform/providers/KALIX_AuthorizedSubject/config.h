/* KALIX_AuthorizedSubject: instance and indication provider on libauthorizedsubjectmodel.so. */
#define KVR_SHIM_CLASS KALIX_AuthorizedSubject
#define KVR_SHIM_MODEL KVR_MODEL_AUTHORIZEDSUBJECT_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
/* The lifecycle dispatchers call its indication functions directly. */
#define KVR_SHIM_EXPORT_INDICATION 1
