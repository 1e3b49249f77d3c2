/* KALIX_FileExportCapabilities: instance provider on libfileexportcapsmodel.so. */
#define KVR_SHIM_CLASS KALIX_FileExportCapabilities
#define KVR_SHIM_MODEL KVR_MODEL_FILEEXPORTCAPS_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I)
/* Walks the managed filers itself. */
#define KVR_SHIM_FORM KVR_SHIM_FORM_FILER_LOOP
