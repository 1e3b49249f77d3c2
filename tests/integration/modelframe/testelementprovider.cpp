// KALIX_TestElement: the provider that serves the frame's test model to a
// CIMOM. Its factories take the steps every provider of the system takes,
// and its MI functions hand each request to the kit's request frames with the
// test model's file name.
#include <provkit.h>

#include <pthread.h>

namespace {

// Goes into both function tables below as the provider name, so the instance side and the method
// side report the same one.
const char *const kClass = "KALIX_TestElement";
const char *const kModel = TEST_ELEMENT_MODEL_FILE;

// Null until start() stores a broker. The enumerations, getInst and invoke read it at call time,
// so a factory has to run before them.
const CMPIBroker *gBroker = nullptr;

CMPIStatus okStatus() {
    return {CMPI_RC_OK, nullptr};
}

CMPIStatus notSupported() {
    return {CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

// Has nothing to release: the MI objects and their tables are static, and the broker pointer stays
// set.
CMPIStatus cleanupInst(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) {
    return okStatus();
}

// Names and instances share one kit call. The 0 here and the 1 in enumInsts tell them apart, and a
// request for names has no property list to pass on.
CMPIStatus enumNames(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                     const CMPIObjectPath *op) {
    return enumerateInstances(gBroker, ctx, rslt, op, 0, nullptr, kModel);
}

CMPIStatus enumInsts(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                     const CMPIObjectPath *op, const char **props) {
    return enumerateInstances(gBroker, ctx, rslt, op, 1, props, kModel);
}

CMPIStatus getInst(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                   const CMPIObjectPath *op, const char **props) {
    return getProviderInstance(gBroker, ctx, rslt, op, props, kModel);
}

// Create, modify, delete and query ignore their arguments and leave the result untouched; the
// status alone tells the client that the model takes no changes.
CMPIStatus createInst(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                      const CMPIObjectPath *, const CMPIInstance *) {
    return notSupported();
}

CMPIStatus modifyInst(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                      const CMPIObjectPath *, const CMPIInstance *, const char **) {
    return notSupported();
}

CMPIStatus deleteInst(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                      const CMPIObjectPath *) {
    return notSupported();
}

CMPIStatus execQuery(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                     const CMPIObjectPath *, const char *, const char *) {
    return notSupported();
}

CMPIStatus cleanupMeth(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) {
    return okStatus();
}

CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                  const CMPIObjectPath *op, const char *method, const CMPIArgs *in,
                  CMPIArgs *out) {
    return invokeProviderMethod(gBroker, ctx, rslt, op, method, in, out, kModel);
}

// The entries are positional: two versions, the name, cleanup, then the operations in the order
// CMPI lays down. A function put elsewhere would answer another request.
CMPIInstanceMIFT gInstFT = {CMPICurrentVersion, CMPICurrentVersion, kClass, cleanupInst,
                            enumNames, enumInsts, getInst, createInst, modifyInst,
                            deleteInst, execQuery};
CMPIInstanceMI gInstMI = {nullptr, &gInstFT};

CMPIMethodMIFT gMethFT = {CMPICurrentVersion, CMPICurrentVersion, kClass, cleanupMeth, invoke};
CMPIMethodMI gMethMI = {nullptr, &gMethFT};

pthread_mutex_t gInitMutex = PTHREAD_MUTEX_INITIALIZER;

// The factory steps; NULL with *rc failed when the provider cannot start.
bool start(const CMPIBroker *broker, CMPIStatus *rc) {
    // Comes before the kit is initialised, so a broker without this capability is refused with
    // nothing started.
    if ((broker->bft->brokerCapabilities & CMPI_MB_OSEncapsulationSupport) == 0) {
        if (rc != nullptr)
            *rc = {CMPI_RC_ERR_NOT_SUPPORTED,
                   broker->eft->newString(broker,
                                          "Corvex SMI providers require OS Encapsulation support",
                                          nullptr)};
        return false;
    }
    initProvKit(broker);
    // The buffer is zeroed and one byte longer than the length passed, so text written within the
    // 255 bytes still ends in a zero.
    char buffer[256] = {0};
    int started = startKALIXI(buffer, 255);
    if (rc == nullptr)
        return true;
    // Only 1 counts as started. For other results the text left in the buffer becomes the status
    // message.
    if (started != 1) {
        *rc = {CMPI_RC_ERR_FAILED, broker->eft->newString(broker, buffer, nullptr)};
        return false;
    }
    *rc = okStatus();
    pthread_mutex_lock(&gInitMutex);
    // The first broker is kept. Both factories come through here, and the lock makes the test and
    // the assignment one step.
    if (gBroker == nullptr)
        gBroker = broker;
    pthread_mutex_unlock(&gInitMutex);
    return true;
}

} // namespace

extern "C" {

CMPIInstanceMI *KALIX_TestElement_Create_InstanceMI(const CMPIBroker *broker,
                                                    const CMPIContext *, CMPIStatus *rc) {
    return start(broker, rc) ? &gInstMI : nullptr;
}

CMPIMethodMI *KALIX_TestElement_Create_MethodMI(const CMPIBroker *broker, const CMPIContext *,
                                                CMPIStatus *rc) {
    return start(broker, rc) ? &gMethMI : nullptr;
}

} // extern "C"
