// The factory steps, the first-call initialisation and the unsupported
// operations of every provider library.
#include "entry_core.h"

#include <kvr_guards.h>

namespace kvr::entry {

namespace {

// Holds the start-up text of startKALIXI, which is told of one byte less (255), so index 255 stays
// free for the terminator.
constexpr std::size_t kStartTextSize = 256;

CMPIStatus notSupported() {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

// Needs a non-null status. Without a text the message is cleared, so nothing from an earlier call
// stays in it.
void setStatus(const CMPIBroker *broker, CMPIStatus *status, CMPIrc rc, const char *text) {
    status->rc = rc;
    status->msg = text != nullptr ? broker->eft->newString(broker, text, nullptr) : nullptr;
}

} // namespace

bool Core::create(const CMPIBroker *broker, CMPIStatus *status, const FirstCall &first) {
    if (broker == nullptr)
        return false;
    // This test comes before initProvider because the mutex made there comes from xft, the
    // broker's OS encapsulation table.
    if ((broker->bft->brokerCapabilities & CMPI_MB_OSEncapsulationSupport) == 0) {
        if (status != nullptr)
            setStatus(broker, status, CMPI_RC_ERR_NOT_SUPPORTED,
                      "Corvex SMI providers require OS Encapsulation support");
        return false;
    }
    initProvKit(broker);
    char buffer[kStartTextSize] = {0};
    int started = startKALIXI(buffer, kStartTextSize - 1);
    buffer[kStartTextSize - 1] = '\0';
    // Checked only after the start-up, so a call without a status still starts the kit and storage
    // access but leaves done_ and the kept broker untouched.
    if (status == nullptr)
        return false;
    if (started != 1) {
        setStatus(broker, status, CMPI_RC_ERR_FAILED, buffer);
        return false;
    }
    setStatus(broker, status, CMPI_RC_OK, nullptr);
    initProvider(broker, first);
    return true;
}

void Core::initProvider(const CMPIBroker *broker, const FirstCall &first) {
    if (broker == nullptr)
        return;
    // The mutex itself is made exactly once, even when several threads arrive
    // at the first call together.
    std::call_once(mutexOnce_, [&] {
        // A failed attempt also uses up mutexOnce_, so the mutex is not tried again, not even
        // after forget().
        mutex_ = broker->xft->newMutex(0);
        if (mutex_ == nullptr)
            broker->eft->logMessage(broker, CMPI_SEV_ERROR, nullptr, first.mutexFailureText,
                                    nullptr);
    });
    BrokerLock lock(broker, mutex_);
    // exchange returns the old value: the first caller gets false and goes on, later ones get true
    // and leave, until forget() stores false again.
    if (done_.exchange(true))
        return;
    // Stored before the work runs, so the work can already call broker(); the release pairs with
    // the acquire load there.
    broker_.store(broker, std::memory_order_release);
    if (first.work != nullptr)
        first.work(broker);
}

CMPIStatus unsupportedCreate(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                             const CMPIObjectPath *, const CMPIInstance *) {
    // The result is ended with nothing put in it.
    endResult(result);
    return notSupported();
}

CMPIStatus unsupportedModify(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                             const CMPIObjectPath *, const CMPIInstance *, const char **) {
    endResult(result);
    return notSupported();
}

CMPIStatus unsupportedDelete(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                             const CMPIObjectPath *) {
    endResult(result);
    return notSupported();
}

// The query and its language are not read, so even a malformed query gets the same answer.
CMPIStatus unsupportedQuery(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                            const CMPIObjectPath *, const char *, const char *) {
    endResult(result);
    return notSupported();
}

// Slot takes no nullptr, so an indication table without its own polling answer can put this
// function there.
CMPIStatus unsupportedMustPoll(CMPIIndicationMI *, const CMPIContext *, const CMPISelectExp *,
                               const char *, const CMPIObjectPath *) {
    return notSupported();
}

} // namespace kvr::entry
