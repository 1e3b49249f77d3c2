// CMPI status handling, error raising, broker log and trace, and start-up.
#include <atomic>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

#include <kvr_guards.h>

#include "internal.h"

namespace {

constexpr const char *kUnknownError = "Unknown error";
constexpr size_t kFormatBufferSize = 1024;

// Written once under the start-up mutex, read without a lock by the hooks.
std::atomic<const CMPIBroker *> gKeptBroker{nullptr};

void releaseMessage(CMPIStatus *status) {
    if (status->msg != nullptr) {
        CMPIString *old = status->msg;
        status->msg = nullptr;
        if (old->ft != nullptr && old->ft->release != nullptr)
            old->ft->release(old);
    }
}

bool canLog(const CMPIBroker *broker) {
    return broker != nullptr && broker->eft != nullptr && broker->eft->logMessage != nullptr;
}

bool canTrace(const CMPIBroker *broker) {
    return broker != nullptr && broker->eft != nullptr && broker->eft->trace != nullptr;
}

} // namespace

const CMPIBroker *kvrKeptBroker(void) {
    return gKeptBroker.load(std::memory_order_acquire);
}

namespace kvr {

void setBareRc(CMPIStatus *status, CMPIrc rc) {
    if (status == nullptr)
        return;
    releaseMessage(status);
    status->rc = rc;
}

void assignStatus(CMPIStatus *status, const CMPIStatus &result) {
    if (status == nullptr) {
        CMPIStatus copy = result;
        dropStatus(copy);
        return;
    }
    if (status->msg != result.msg)
        releaseMessage(status);
    *status = result;
}

void dropStatus(CMPIStatus &status) {
    releaseMessage(&status);
}

} // namespace kvr

extern "C" {

void raiseCMPIError(const CMPIBroker *broker, CMPIStatus *status, CMPIrc rc, const char *text) {
    if (status == nullptr)
        return;
    status->rc = rc;
    // Replacing the message releases the one held before, whether or not a new
    // text is given, so a status raised twice never leaks its first message.
    releaseMessage(status);
    if (rc != CMPI_RC_OK && broker != nullptr && broker->eft != nullptr &&
        broker->eft->newString != nullptr) {
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        status->msg = broker->eft->newString(broker, text != nullptr ? text : kUnknownError, &local);
        kvr::dropStatus(local);
    }
    // Every error reaches the broker log exactly once, when it is raised.
    if (status->rc != CMPI_RC_OK && canLog(broker)) {
        CMPIStatus logged = broker->eft->logMessage(broker, CMPI_SEV_ERROR, KVR_RAISED_ERROR_ID,
                                                    nullptr, status->msg);
        kvr::dropStatus(logged);
    }
}

void clearCMPIError(const CMPIBroker *broker, CMPIStatus *status) {
    raiseCMPIError(broker, status, CMPI_RC_OK, nullptr);
}

void raiseFormattedError(const CMPIBroker *broker, CMPIStatus *status, CMPIrc rc,
                         const char *format, const char *a1, const char *a2) {
    if (status == nullptr)
        return;
    if (format == nullptr) {
        raiseCMPIError(broker, status, rc, nullptr);
        return;
    }
    // Callers give fewer texts than the format asks for now and then; a missing
    // text reads as "" instead of reaching the formatter as an absent argument.
    char buffer[kFormatBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buffer, sizeof buffer, format, a1 != nullptr ? a1 : "",
                          a2 != nullptr ? a2 : "");
#pragma GCC diagnostic pop
    if (n < 0)
        buffer[0] = '\0';
    buffer[sizeof buffer - 1] = '\0';
    raiseCMPIError(broker, status, rc, buffer);
}

void raiseCMPIErrorKALIX(const CMPIBroker *broker, CMPIStatus *status, KALIXStatus *kstatus) {
    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                   kstatus != nullptr ? kstatus->mErrString : nullptr);
}

void logKALIXStatus(const CMPIBroker *broker, const char *msgId, KALIXStatus *kstatus) {
    if (kstatus == nullptr || !checkStatus(kstatus) || !canLog(broker))
        return;
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_ERROR, msgId, kstatus->mErrString,
                                            nullptr);
    kvr::dropStatus(st);
}

void logDebugStatus(const CMPIBroker *broker, const char *component, const char *text) {
    if (!canTrace(broker))
        return;
    CMPIStatus st = broker->eft->trace(broker, CMPI_LEV_VERBOSE, component, text, nullptr);
    kvr::dropStatus(st);
}

void logErrorStatus(const CMPIBroker *broker, const char *msgId, const char *text) {
    if (!canLog(broker))
        return;
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_ERROR, msgId, text, nullptr);
    kvr::dropStatus(st);
}

void logInfoStatus(const CMPIBroker *broker, const char *msgId, const char *text) {
    if (!canLog(broker))
        return;
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_INFO, msgId, text, nullptr);
    kvr::dropStatus(st);
}

void debugMessageCallback(const char *component, const char *text) {
    const CMPIBroker *broker = kvrKeptBroker();
    if (broker != nullptr)
        logDebugStatus(broker, component, text);
}

void infoMessageCallback(const char *msgId, const char *text) {
    const CMPIBroker *broker = kvrKeptBroker();
    if (broker != nullptr)
        logInfoStatus(broker, msgId, text);
}

void initProvKit(const CMPIBroker *broker) {
    if (broker == nullptr || kvrKeptBroker() != nullptr)
        return;
    kvr::PthreadLock lock(kvrStartupMutex());
    // Tested again under the mutex: exactly one broker is kept and the hooks
    // are installed once, however many factories race here.
    if (gKeptBroker.load(std::memory_order_relaxed) == nullptr) {
        gKeptBroker.store(broker, std::memory_order_release);
        setMessageFuncs(debugMessageCallback, infoMessageCallback);
    }
}

void waitSecondsCMPIThread(const CMPIBroker *broker, int seconds) {
    if (broker == nullptr || broker->xft == nullptr)
        return;
    const CMPIBrokerExtFT *xft = broker->xft;
    if (xft->newMutex == nullptr)
        return;
    CMPI_MUTEX_TYPE mutex = xft->newMutex(0);
    if (mutex == nullptr)
        return;
    CMPI_COND_TYPE cond = xft->newCondition != nullptr ? xft->newCondition(0) : nullptr;
    if (cond != nullptr) {
        struct timeval now = {0, 0};
        kvr_gettimeofday(&now, nullptr);
        struct timespec deadline;
        deadline.tv_sec = now.tv_sec + seconds;
        deadline.tv_nsec = now.tv_usec * 1000L;
        {
            kvr::BrokerLock lock(xft, mutex);
            // Nobody signals this condition: the broker ends the wait at the deadline.
            xft->timedCondWait(cond, mutex, &deadline);
        }
        xft->destroyCondition(cond);
    }
    xft->destroyMutex(mutex);
}

} // extern "C"
