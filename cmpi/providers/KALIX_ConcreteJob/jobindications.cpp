/*
 * The job indications of KALIX_ConcreteJob (its instance requests go through
 * the shim's request frames to the concrete job model): while a filter for job modifications
 * is active, a thread takes the progress snapshots the job library records
 * and delivers each as a CIM_InstModification carrying the job now and the
 * job before the change.
 *
 * Locks: the activation mutex guards the counters, the thread handle and the
 * machine record. Where both are held, it is taken before the job table's
 * (inside trackJobStateChanges); the thread holds it only to test the count
 * and at its end, never while it reads the job table or delivers.
 */
#include "shim.h"

#include <kvr_guards.h>

#include "config.h"

#include <atomic>

namespace {

constexpr const char *kId = "KALIX_ConcreteJob";

// Takes the changes at once, then once in this many passes of one second.
constexpr int kTakeEvery = 300;
constexpr CMPIUint32 kPassMs = 1000;

struct Machine {
    const CMPIBroker *broker = nullptr;
    CMPIContext *context = nullptr;        // prepared for the thread
    CMPIObjectPath *nameSpace = nullptr;   // the activating filter's class path (a clone)
    IndImpl impl = {};                     // the model's indication entry points
};

int gActivations = 0;
int gIndicationsEnabled = 0;
CMPI_MUTEX_TYPE gActivationsMutex = nullptr;
CMPI_THREAD_TYPE gPollerThread = nullptr;
// Threads started and not yet at their very end (after their last log line):
// the cleanup waits for these too, since a new thread may start while an
// ending one still runs.
std::atomic<int> gThreadsRunning{0};
JobServiceImpl *gJobServiceImpl = nullptr;
Machine gMachine;

void logError(const CMPIBroker *b, const char *text) {
    b->eft->logMessage(b, CMPI_SEV_ERROR, kId, text, nullptr);
}

void firstCall(const CMPIBroker *b) {
    gActivationsMutex = b->xft->newMutex(0);
    if (gActivationsMutex == nullptr)
        logError(b, "Could not allocate indications mutex");
    gMachine = Machine{};
    KALIXStatus ks = KALIX_STATUS_INIT;
    gJobServiceImpl = getJobServiceImpl(&ks);
    if (gJobServiceImpl == nullptr) {
        logError(b, "Failed to load Job Control Service");
        logError(b, ks.mErrString != nullptr ? ks.mErrString : "");
    }
    clearKALIXStatus(&ks);
}

void setStatus(const CMPIBroker *b, CMPIStatus *st, CMPIrc rc, const char *text) {
    raiseCMPIError(b, st, rc, text);
}

// Job indications go to one namespace: that of the first active filter.
void namespaceCheck(const CMPIBroker *b, const CMPIObjectPath *classPath, CMPIStatus *st) {
    kvr::Text wanted(getNamespaceAsChar(b, classPath, st));
    if (st->rc != CMPI_RC_OK)
        return;
    kvr::BrokerLock lock(b, gActivationsMutex);
    if (gMachine.nameSpace == nullptr)
        return;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    kvr::Text held(getNamespaceAsChar(b, gMachine.nameSpace, &local));
    if (local.msg != nullptr)
        local.msg->ft->release(local.msg);
    if (strCompare(wanted.get(), held.get()) != 0)
        setStatus(b, st, CMPI_RC_ERR_NOT_SUPPORTED,
                  "KALIX_ConcreteJobIndications cannot be active in more than one namespace");
}

void filterCheck(const CMPIBroker *b, const char *className, CMPIStatus *st) {
    if (strCompare(className, "CIM_InstModification") != 0)
        setStatus(b, st, CMPI_RC_ERR_NOT_SUPPORTED, className != nullptr ? className : "");
}

// ---- the polling thread ----------------------------------------------------

void sendIndication(const CMPIBroker *b, const CMPIContext *ctx, const CMPIObjectPath *ns,
                    CMPIInstance *source, CMPIInstance *previous, CMPIStatus *st) {
    kvr::Text nameSpace(getNamespaceAsChar(b, ns, st));
    if (st->rc != CMPI_RC_OK)
        return;
    kvr::PathPtr path(b->eft->newObjectPath(b, nameSpace.get(), "CIM_InstModification", st));
    if (path == nullptr || st->rc != CMPI_RC_OK)
        return;
    kvr::InstancePtr ind(b->eft->newInstance(b, path.get(), st));
    if (ind == nullptr || st->rc != CMPI_RC_OK)
        return;
    CMPIDateTime *now = b->eft->newDateTime(b, st);
    if (now == nullptr || st->rc != CMPI_RC_OK)
        return;
    CMPIValue v;
    v.dateTime = now;
    *st = ind->ft->setProperty(ind.get(), "IndicationTime", &v, CMPI_dateTime);
    now->ft->release(now);
    if (st->rc != CMPI_RC_OK)
        return;
    v.inst = source;
    *st = ind->ft->setProperty(ind.get(), "SourceInstance", &v, CMPI_instance);
    if (st->rc != CMPI_RC_OK)
        return;
    kvr::Text modelPath(getSourceInstanceModelPath(b, source, st));
    if (st->rc != CMPI_RC_OK)
        return;
    *st = ind->ft->setProperty(ind.get(), "SourceInstanceModelPath",
                               reinterpret_cast<const CMPIValue *>(modelPath.get()), CMPI_chars);
    if (st->rc != CMPI_RC_OK)
        return;
    v.inst = previous;
    *st = ind->ft->setProperty(ind.get(), "PreviousInstance", &v, CMPI_instance);
    if (st->rc != CMPI_RC_OK)
        return;
    *st = b->bft->deliverIndication(b, ctx, nameSpace.get(), ind.get());
}

void takeChanges(const Machine &m) {
    const CMPIBroker *b = m.broker;
    KALIXStatus ks = KALIX_STATUS_INIT;
    KVRList *changes = gJobServiceImpl->mGetJobChanges(&ks);
    if (changes == nullptr || checkStatus(&ks) != 0) {
        logError(b, "Failed to retrieve job changes");
        logError(b, ks.mErrString != nullptr ? ks.mErrString : "");
        clearKALIXStatus(&ks);
        if (changes != nullptr)
            gJobServiceImpl->mFreeJobList(changes);
        return;
    }
    int enabled;
    {
        kvr::BrokerLock lock(b, gActivationsMutex);
        enabled = gIndicationsEnabled;
    }
    // Disabled: the changes are dropped, never delivered later.
    for (KVRListIter *p = KVRList_getFirst(changes); enabled != 0 && p != nullptr;
         p = KVRList_getNext(changes, p)) {
        Job *job = static_cast<Job *>(KVRList_getElement(p));
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        JobInstanceRequested now = {job, 1};
        kvr::InstancePtr source(
            m.impl.implNewInstance(b, m.context, m.nameSpace, nullptr, &now, &st));
        kvr::InstancePtr previous;
        if (st.rc == CMPI_RC_OK) {
            JobInstanceRequested before = {job, 0};
            previous.reset(m.impl.implNewInstance(b, m.context, m.nameSpace, nullptr, &before, &st));
        }
        if (st.rc == CMPI_RC_OK && (source == nullptr || previous == nullptr))
            setStatus(b, &st, CMPI_RC_ERR_FAILED, "KALIX_ConcreteJob No job instance");
        if (st.rc == CMPI_RC_OK)
            sendIndication(b, m.context, m.nameSpace, source.get(), previous.get(), &st);
        if (st.rc != CMPI_RC_OK) {
            logError(b, "Failed to deliver job indication");
            b->eft->logMessage(b, CMPI_SEV_ERROR, kId, nullptr, st.msg);
        }
        if (st.msg != nullptr)
            st.msg->ft->release(st.msg);
    }
    gJobServiceImpl->mFreeJobList(changes);
}

CMPI_THREAD_RETURN CMPI_THREAD_CDECL pollerMain(void *arg) {
    kvr::guardVoid([&] {
        Machine *m = static_cast<Machine *>(arg);
        const CMPIBroker *b = m->broker;
        b->xft->lockMutex(gActivationsMutex);
        CMPIStatus st = b->bft->attachThread(b, m->context);
        if (st.rc != CMPI_RC_OK) {
            logError(b, " Attach thread failed");
            gPollerThread = nullptr;
            b->xft->unlockMutex(gActivationsMutex);
        } else {
            int pass = 0;
            do {
                b->xft->unlockMutex(gActivationsMutex);
                if (pass == 0)
                    takeChanges(*m);
                else
                    b->xft->threadSleep(kPassMs);
                if (++pass == kTakeEvery)
                    pass = 0;
                b->xft->lockMutex(gActivationsMutex);
            } while (gActivations != 0);
            // Still under the mutex: the machine is cleared before anyone
            // can start a new thread on it.
            CMPIContext *ctx = m->context;
            KALIXStatus ks = KALIX_STATUS_INIT;
            KVRUnloadIndImpl(m->impl, &ks);
            clearKALIXStatus(&ks);
            if (m->nameSpace != nullptr)
                m->nameSpace->ft->release(m->nameSpace);
            *m = Machine{};
            gPollerThread = nullptr;
            b->xft->unlockMutex(gActivationsMutex);
            b->bft->detachThread(b, ctx);
        }
        logError(b, "Indications thread exiting");
    });
    gThreadsRunning.fetch_sub(1);
    return nullptr;
}

// Under the activation mutex: one more active filter; the first starts the thread.
void raiseActivation(const CMPIBroker *b, const CMPIContext *ctx, const CMPIObjectPath *classPath,
                     CMPIStatus *st) {
    if (gPollerThread != nullptr) {
        ++gActivations;
        return;
    }
    CMPIObjectPath *clone = classPath->ft->clone(classPath, st);
    if (clone == nullptr || st->rc != CMPI_RC_OK) {
        if (clone != nullptr)
            clone->ft->release(clone);
        if (st->rc == CMPI_RC_OK)
            setStatus(b, st, CMPI_RC_ERR_FAILED, "KALIX_ConcreteJobFailed to clone class path");
        return;
    }
    CMPIContext *threadCtx = b->bft->prepareAttachThread(b, ctx);
    if (threadCtx == nullptr) {
        clone->ft->release(clone);
        setStatus(b, st, CMPI_RC_ERR_FAILED, "KALIX_ConcreteJobFailed to prepare for thread attach");
        return;
    }
    KALIXStatus ks = KALIX_STATUS_INIT;
    IndImpl impl = KVRLoadIndImpl(KVR_MODEL_CONCRETEJOB_FILE, &ks);
    if (impl.mHandle == nullptr) {
        clone->ft->release(clone);
        if (checkStatus(&ks) == 0)
            setKALIXStatus(&ks, 0, "KALIX_ConcreteJob Unable to load the job model");
        raiseCMPIErrorKALIX(b, st, &ks);
        clearKALIXStatus(&ks);
        return;
    }
    gMachine.broker = b;
    gMachine.context = threadCtx;
    gMachine.nameSpace = clone;
    gMachine.impl = impl;
    gThreadsRunning.fetch_add(1);
    CMPI_THREAD_TYPE thread = b->xft->newThread(pollerMain, &gMachine, 1);
    if (thread == nullptr) {
        gThreadsRunning.fetch_sub(1);
        clone->ft->release(clone);
        KVRUnloadIndImpl(impl, &ks);
        clearKALIXStatus(&ks);
        gMachine = Machine{};
        setStatus(b, st, CMPI_RC_ERR_FAILED, "KALIX_ConcreteJobFailed to create Polling thread");
        return;
    }
    gPollerThread = thread;
    gActivations = 1;
}

CMPIStatus okStatus() { return CMPIStatus{CMPI_RC_OK, nullptr}; }

// What activation and deactivation check first: the filter's namespace and
// class, and a job table to read.
bool filterServed(const CMPIBroker *b, const char *className, const CMPIObjectPath *classPath,
                  CMPIStatus *st) {
    namespaceCheck(b, classPath, st);
    if (st->rc == CMPI_RC_OK)
        filterCheck(b, className, st);
    if (st->rc == CMPI_RC_OK && gJobServiceImpl == nullptr)
        setStatus(b, st, CMPI_RC_ERR_NOT_SUPPORTED, "KALIX_ConcreteJob Job Service is not loaded");
    return st->rc == CMPI_RC_OK;
}

CMPIStatus notInitialised() { return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr}; }

CMPIStatus authorizeFilter(CMPIIndicationMI *, const CMPIContext *, const CMPISelectExp *,
                           const char *className, const CMPIObjectPath *classPath, const char *) {
    return kvr::guardStatus(kvrShimBroker(), [&] {
        const CMPIBroker *b = kvrShimBroker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        namespaceCheck(b, classPath, &st);
        if (st.rc == CMPI_RC_OK)
            filterCheck(b, className, &st);
        return st;
    });
}

// Turns the job library's recording of changes on or off; false with code 7
// when it refuses.
bool recordChanges(const CMPIBroker *b, int on, CMPIStatus *st) {
    KALIXStatus ks = KALIX_STATUS_INIT;
    gJobServiceImpl->mRecordJobChanges(on, &ks);
    const bool refused = checkStatus(&ks) != 0;
    clearKALIXStatus(&ks);
    if (refused)
        setStatus(b, st, CMPI_RC_ERR_NOT_SUPPORTED,
                  "KALIX_ConcreteJobJob service refused state change tracking");
    return !refused;
}

CMPIStatus activateFilter(CMPIIndicationMI *, const CMPIContext *ctx, const CMPISelectExp *,
                          const char *className, const CMPIObjectPath *classPath,
                          CMPIBoolean firstActivation) {
    return kvr::guardStatus(kvrShimBroker(), [&] {
        const CMPIBroker *b = kvrShimBroker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        if (!filterServed(b, className, classPath, &st))
            return st;
        // Without the mutex no thread could be stopped safely.
        if (gActivationsMutex == nullptr) {
            setStatus(b, &st, CMPI_RC_ERR_FAILED, "KALIX_ConcreteJob Could not allocate indications mutex");
            return st;
        }
        kvr::BrokerLock lock(b, gActivationsMutex);
        // Recording runs whenever a filter is active, whatever the CIMOM says is first.
        const bool first = firstActivation != 0 || gActivations == 0;
        if (first && !recordChanges(b, 1, &st))
            return st;
        raiseActivation(b, ctx, classPath, &st);
        if (st.rc != CMPI_RC_OK && first) {
            CMPIStatus ignored = okStatus();
            recordChanges(b, 0, &ignored);
            if (ignored.msg != nullptr)
                ignored.msg->ft->release(ignored.msg);
        }
        return st;
    });
}

CMPIStatus deActivateFilter(CMPIIndicationMI *, const CMPIContext *, const CMPISelectExp *,
                            const char *className, const CMPIObjectPath *classPath,
                            CMPIBoolean lastActivation) {
    return kvr::guardStatus(kvrShimBroker(), [&] {
        const CMPIBroker *b = kvrShimBroker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        if (!filterServed(b, className, classPath, &st))
            return st;
        kvr::BrokerLock lock(b, gActivationsMutex);
        // Every deactivation counts, the last one too: the thread ends when
        // no filter is left.
        if (gActivations > 0)
            --gActivations;
        if (lastActivation != 0 || gActivations == 0)
            recordChanges(b, 0, &st);
        return st;
    });
}

CMPIStatus switchIndications(int on) {
    return kvr::guardStatus(kvrShimBroker(), [&] {
        const CMPIBroker *b = kvrShimBroker();
        if (b == nullptr)
            return notInitialised();
        kvr::BrokerLock lock(b, gActivationsMutex);
        gIndicationsEnabled = on;
        return okStatus();
    });
}

CMPIStatus enableIndications(CMPIIndicationMI *, const CMPIContext *) {
    return switchIndications(1);
}

CMPIStatus disableIndications(CMPIIndicationMI *, const CMPIContext *) {
    return switchIndications(0);
}

// Ends the thread and returns only once it is gone.
CMPIStatus indicationCleanup(CMPIIndicationMI *, const CMPIContext *, CMPIBoolean) {
    return kvr::guardStatus(kvrShimBroker(), [&] {
        const CMPIBroker *b = kvrShimBroker();
        if (b == nullptr)
            return okStatus();
        {
            kvr::BrokerLock lock(b, gActivationsMutex);
            if (gPollerThread == nullptr && gThreadsRunning.load() == 0)
                return okStatus();
            gActivations = 0;
        }
        for (;;) {
            b->xft->threadSleep(kPassMs);
            kvr::BrokerLock lock(b, gActivationsMutex);
            if (gPollerThread == nullptr && gThreadsRunning.load() == 0)
                break;
        }
        return okStatus();
    });
}

constexpr kvr::entry::IndicationTable kIndTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = indicationCleanup,
    .authorizeFilter = authorizeFilter,
    .mustPoll = kvr::entry::unsupportedMustPoll,
    .activateFilter = activateFilter,
    .deActivateFilter = deActivateFilter,
    .enableIndications = enableIndications,
    .disableIndications = disableIndications,
};
static_assert(kvr::entry::complete(kIndTable));
CMPIIndicationMIFT indMIFT = kvr::entry::named(kIndTable, "KALIX_ConcreteJob");
CMPIIndicationMI indMI = {nullptr, &indMIFT};

} // namespace

void kvrJobIndicationsFirstCall(const CMPIBroker *broker) {
    firstCall(broker);
}

extern "C" {

KVR_EXPORT CMPIIndicationMI *KALIX_ConcreteJob_Create_IndicationMI(const CMPIBroker *broker,
                                                                   const CMPIContext *,
                                                                   CMPIStatus *status) {
    return static_cast<CMPIIndicationMI *>(kvrShimCreate(broker, status, &indMI));
}

} // extern "C"
