/* KALIX_InstCreation: lifecycle dispatcher for creation filters on general CIM classes. */
#define KVR_SHIM_CLASS KALIX_InstCreation
#define KVR_SHIM_TRACE_TEXT "Unable to locate instcreation class: "
