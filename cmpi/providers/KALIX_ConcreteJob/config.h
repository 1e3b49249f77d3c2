/* KALIX_ConcreteJob: instance provider on libconcretejobmodel.so; its job indications are
 * its own (jobindications.cpp). */
#define KVR_SHIM_CLASS KALIX_ConcreteJob
#define KVR_SHIM_MODEL KVR_MODEL_CONCRETEJOB_FILE
#define KVR_SHIM_KINDS (KVR_SHIM_I | KVR_SHIM_N)
#define KVR_SHIM_INSTANCE_CLEANUP CMPI_RC_NEVER_UNLOAD
#define KVR_SHIM_OWN_INDICATIONS 1
#define KVR_SHIM_FIRST_CALL kvrJobIndicationsFirstCall

KVR_SHIM_HIDDEN void kvrJobIndicationsFirstCall(const CMPIBroker *broker);
