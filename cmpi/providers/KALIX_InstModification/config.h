/* KALIX_InstModification: lifecycle dispatcher for modification filters on general CIM classes. */
#define KVR_SHIM_CLASS KALIX_InstModification
#define KVR_SHIM_TRACE_TEXT "Unable to locate instmodification class: "
