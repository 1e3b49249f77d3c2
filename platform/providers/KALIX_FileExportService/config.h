/* KALIX_FileExportService: instance and method provider on libfileexportservicemodel.so. */
#define KVR_SHIM_CLASS KALIX_FileExportService
#define KVR_SHIM_MODEL KVR_MODEL_FILEEXPORTSERVICE_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_M)
