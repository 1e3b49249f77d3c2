/* KALIX_ControllerConfigurationService: instance and method provider on libcontrollerconfigservicemodel.so. */
#define KVR_SHIM_CLASS KALIX_ControllerConfigurationService
#define KVR_SHIM_MODEL KVR_MODEL_CONTROLLERCONFIGSERVICE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
