// The polled indication machine: filter checks, the polling thread, the
// comparison of two collections and the delivery of lifecycle indications.
#include <climits>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <kvr_guards.h>

#include "internal.h"
#include "kvr_indmachine.h"

using kvr::assignStatus;
using kvr::dropStatus;

namespace {

// Watches the filers by polling and turns differences into CIM indications. Activation checks a
// filter's namespace and class, counts it by kind and, when no poller runs, loads the model
// library and starts a thread. That thread collects the elements of each filer, compares them with
// the previous collection and delivers creations, modifications and deletions. It ends by itself
// once no filter is counted, and clears its own traces from the machine. The machine lock guards
// the shared INDMACHINE, so startIndMachine must come first, and stopIndMachine waits for the
// thread before it destroys the lock.
constexpr const char *kNotSet = "Indication machine is not set!";
constexpr const char *kService = "Data KALIX SMI-S Agent Indications Service: ";
constexpr const char *kNoMemory = "Insufficient Memory";
// Pause between two rounds of the poller, and so roughly how long it may take to notice that its
// last filter is gone. The step added to tick in runPoller is the same 60 and must change with it.
constexpr unsigned int kWaitSeconds = 60;
// Starts high so that the first round polls at once, for any delay up to this value, instead of
// sitting out mDelay before there is a collection to compare with.
constexpr unsigned int kTickStart = 0xFFFFFFFFu;

// ---- small broker helpers ----

void logLine(const CMPIBroker *broker, int severity, const char *id, const char *text) {
    // Error paths call this with whatever broker they were given, null included, so each pointer
    // is tested first. A failed log call must not change the caller's own result, hence the
    // dropped status.
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    CMPIStatus st = broker->eft->logMessage(broker, static_cast<CMPISeverity>(severity), id, text,
                                            nullptr);
    dropStatus(st);
}

void traceLine(const CMPIBroker *broker, int level, const char *component, const char *text,
               const CMPIString *string) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->trace == nullptr)
        return;
    CMPIStatus st = broker->eft->trace(broker, static_cast<CMPILevel>(level), component, text,
                                       string);
    dropStatus(st);
}

// The overloads skip null, so cleanup code can release its pointers whether or not they were ever
// set.
void releaseObject(CMPIObjectPath *p) {
    if (p != nullptr && p->ft != nullptr)
        p->ft->release(p);
}
void releaseObject(CMPIInstance *i) {
    if (i != nullptr && i->ft != nullptr)
        i->ft->release(i);
}
void releaseObject(CMPIString *s) {
    if (s != nullptr && s->ft != nullptr)
        s->ft->release(s);
}
void releaseObject(CMPIDateTime *d) {
    if (d != nullptr && d->ft != nullptr)
        d->ft->release(d);
}

// Lets the early returns in namespaceCheck and compareCollections free the text they got from
// getNamespaceAsChar, with kvrfree rather than delete.
struct KvrFree {
    void operator()(char *p) const { kvrfree(p); }
};
using KvrText = std::unique_ptr<char, KvrFree>;

// ---- the machine lock ----

// Takes the machine lock through the broker. A machine that was never started
// (or has been stopped) has no lock: that is logged, and the caller goes on.
class MachineLock {
public:
    MachineLock(const CMPIBroker *broker, INDMACHINE *machine) : broker_(broker) {
        // A null broker is replaced by the one startIndMachine stored in the machine, since both
        // locking and logging go through its function tables.
        if (broker_ == nullptr && machine != nullptr)
            broker_ = machine->mCMPIBroker;
        lock(machine);
    }
    ~MachineLock() { unlock(); }
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

    void unlock() {
        // A second unlock does nothing, so a caller may give the lock back early and still leave
        // the destructor to run.
        if (!held_)
            return;
        held_ = false;
        // held_ without mutex_ marks a lock() that found no mutex to take, so there is nothing to
        // give back.
        if (mutex_ == nullptr) {
            logLine(broker_, CMPI_SEV_ERROR, nullptr, kNotSet);
            return;
        }
        broker_->xft->unlockMutex(mutex_);
        mutex_ = nullptr;
    }
    void lock(INDMACHINE *machine) {
        if (held_)
            return;
        // Set even when no mutex can be taken: held_ pairs lock() with unlock() and is no proof of
        // exclusive access.
        held_ = true;
        // unlock() works with this saved pointer and does not read the machine again, which
        // matters to runPoller: its last unlock comes after it has handed the machine back.
        mutex_ = machine != nullptr ? machine->mCMPIMutex : nullptr;
        if (mutex_ == nullptr || broker_ == nullptr || broker_->xft == nullptr) {
            mutex_ = nullptr;
            logLine(broker_, CMPI_SEV_ERROR, nullptr, kNotSet);
            return;
        }
        broker_->xft->lockMutex(mutex_);
    }

private:
    const CMPIBroker *broker_;
    CMPI_MUTEX_TYPE mutex_ = nullptr;
    bool held_ = false;
};

// ---- kinds ----

struct Kind {
    const char *className;
    int bit;
    const char *refused;
};

// A row ties the class name of a filter to its bit in mAllowedIndications and to the text of a
// refusal. A new kind needs a row here, a case in countOf and a term in anyActive.
const Kind kKinds[] = {
    {"CIM_InstCreation", KVR_IND_CREATE, "Create instance Indications not supported"},
    {"CIM_InstDeletion", KVR_IND_DELETE, "Delete instance indications not supported"},
    {"CIM_InstModification", KVR_IND_MODIFY, "Modify instance Indications not supported"},
    {"CIM_InstRead", KVR_IND_READ, "Read Indications not supported"},
};

// Gives null for the 0 that classCheck returns for an unknown class, so callers test the pointer
// before they count.
REFCOUNT *countOf(INDMACHINE *m, int bit) {
    switch (bit) {
    case KVR_IND_CREATE: return &m->mCreate;
    case KVR_IND_DELETE: return &m->mDelete;
    case KVR_IND_MODIFY: return &m->mModify;
    case KVR_IND_READ: return &m->mRead;
    default: return nullptr;
    }
}

// A count of any kind keeps the poller alive, a read filter included.
bool anyActive(const INDMACHINE *m) {
    return m->mCreate != 0 || m->mDelete != 0 || m->mModify != 0 || m->mRead != 0;
}

// ---- the three filter checks; each expects the lock held by its caller where
// the machine is read ----

void namespaceCheck(const CMPIBroker *broker, INDMACHINE *m, const CMPIObjectPath *classPath,
                    CMPIStatus *status) {
    // A machine without a namespace accepts any: the first activation sets it and the ending
    // poller clears it. In between, with root/a active, a filter for root/b is refused.
    if (m == nullptr || m->mNamespace == nullptr)
        return;
    KvrText mine(getNamespaceAsChar(broker, m->mNamespace, status));
    if (!kvr::statusOk(status))
        return;
    KvrText theirs(getNamespaceAsChar(broker, classPath, status));
    if (!kvr::statusOk(status))
        return;
    if (strCompare(mine.get(), theirs.get()) != 0)
        raiseCMPIError(broker, status, CMPI_RC_ERR_NOT_SUPPORTED,
                       "Indications can only be enabled in one namespace at a time");
}

void queryCheck(const CMPIBroker *broker, const INDMACHINE *m, const CMPISelectExp *filter,
                CMPIStatus *status) {
    // No list means no restriction, while a list that holds just its closing null refuses each
    // query, because found stays false.
    if (m == nullptr || m->mAllowedQueries == nullptr)
        return;
    bool found = false;
    if (filter != nullptr && filter->ft != nullptr && filter->ft->getString != nullptr) {
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        CMPIString *query = filter->ft->getString(filter, &local);
        if (local.rc != CMPI_RC_OK) {
            assignStatus(status, local);
            releaseObject(query);
            return;
        }
        dropStatus(local);
        // The characters belong to the query string, so the comparison has to be over before query
        // is released.
        const char *text = query != nullptr ? query->ft->getCharPtr(query, nullptr) : nullptr;
        if (text != nullptr)
            for (const char **q = m->mAllowedQueries; *q != nullptr && !found; ++q)
                found = strCompare(*q, text) == 0;
        releaseObject(query);
    }
    if (!found)
        raiseCMPIError(broker, status, CMPI_RC_ERR_NOT_SUPPORTED, "Query not supported");
}

// Gives the kind's bit (0 when the class is none of the kinds), also when it raised.
int classCheck(const CMPIBroker *broker, const INDMACHINE *m, const char *indicationClass,
               CMPIStatus *status) {
    for (const Kind &k : kKinds) {
        if (strCompare(k.className, indicationClass) != 0)
            continue;
        // A null machine allows no kind and is refused like a kind whose bit is clear.
        if (m == nullptr || (m->mAllowedIndications & k.bit) == 0)
            raiseCMPIError(broker, status, CMPI_RC_ERR_NOT_SUPPORTED, k.refused);
        return k.bit;
    }
    raiseCMPIError(broker, status, CMPI_RC_ERR_NOT_SUPPORTED, "Indication class not supported");
    return 0;
}

// ---- collections ----

struct Entry {
    // An entry owns both parts: its own copy of the filer and the element list that the model
    // library made for it.
    Filer *filer = nullptr;
    KVRList *elements = nullptr;
};

void freeEntry(const IndImpl &impl, Entry *e) {
    if (e == nullptr)
        return;
    freeFiler(e->filer);
    // The elements came from the model library, so its own function frees them. The library must
    // therefore stay loaded until the last collection is gone.
    if (e->elements != nullptr && impl.implFreeElements != nullptr)
        impl.implFreeElements(e->elements);
    delete e;
}

void freeCollection(const IndImpl &impl, KVRList *collection) {
    if (collection == nullptr)
        return;
    for (KVRListIter *p = KVRList_getFirst(collection); p; p = KVRList_getNext(collection, p))
        freeEntry(impl, static_cast<Entry *>(KVRList_getElement(p)));
    // No free function is passed, because the walk above has already freed the entries and the
    // list alone is left.
    KVRList_free(collection, nullptr);
}

// One collection of every filer's elements, or NULL when any step failed: a
// filer that cannot be read must not make its objects look deleted.
KVRList *pollOnce(const CMPIBroker *broker, const CMPIContext *ctx, const IndImpl &impl,
                  CMPIStatus *status) {
    KVRList *collection = KVRList_new();
    if (collection == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    KVRList *filers = getFilers(status, broker);
    if (status->rc != CMPI_RC_OK) {
        freeFilers(filers);
        KVRList_free(collection, nullptr);
        return nullptr;
    }
    for (KVRListIter *p = KVRList_getFirst(filers); p && status->rc == CMPI_RC_OK;
         p = KVRList_getNext(filers, p)) {
        // The entry lives on until a later round, while filers is freed at the end of this call,
        // so it needs a copy of its own.
        Filer *copy = copyFiler(static_cast<const Filer *>(KVRList_getElement(p)));
        if (copy == nullptr) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNoMemory);
            break;
        }
        Entry *entry = new (std::nothrow) Entry;
        if (entry == nullptr) {
            freeFiler(copy);
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNoMemory);
            break;
        }
        // From here on the entry owns the copy, and the later error paths free both through
        // freeEntry.
        entry->filer = copy;
        entry->elements = impl.implEnumElements(broker, ctx, copy, 0, status);
        if (status->rc != CMPI_RC_OK) {
            freeEntry(impl, entry);
            traceLine(broker, 1, "Data KALIX SMI-S Agent Indications Service: failed to poll instances",
                      nullptr, status->msg);
            break;
        }
        // An entry that was not appended is out of reach of freeCollection below, so it is freed
        // here.
        if (!KVRList_append(collection, entry)) {
            freeEntry(impl, entry);
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNoMemory);
            break;
        }
    }
    freeFilers(filers);
    if (status->rc != CMPI_RC_OK) {
        freeCollection(impl, collection);
        return nullptr;
    }
    return collection;
}

// ---- delivery ----

struct Delivery {
    // Holds what stays the same through one comparison. It only borrows: nsText belongs to
    // compareCollections and impl to its caller, so a Delivery must not outlive that call.
    const CMPIBroker *broker;
    const CMPIContext *ctx;
    const IndImpl &impl;
    const CMPIObjectPath *nsPath;
    const char *nsText;
};

void failStep(const Delivery &d, const char *what, const CMPIStatus &st) {
    // The message goes out as the component and the status text as the string. The prefix has 44
    // characters and the longest message passed here another 44, so 88 of the 160 are used;
    // snprintf would cut a longer one.
    char component[160];
    std::snprintf(component, sizeof component, "%s%s", kService, what);
    traceLine(d.broker, 1, component, nullptr, st.msg);
}

// One indication; any failing step ends only this one.
void deliver(const Delivery &d, const char *className, const Filer *filer, void *source,
             void *previous) {
    const CMPIBroker *b = d.broker;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The pointers start null and a failed step breaks out to the shared cleanup, so what was made
    // so far is released once and the rest is skipped.
    CMPIObjectPath *op = nullptr;
    CMPIInstance *ind = nullptr;
    CMPIDateTime *when = nullptr;
    CMPIInstance *src = nullptr;
    CMPIInstance *prev = nullptr;
    char *modelPath = nullptr;

    do {
        op = b->eft->newObjectPath(b, d.nsText, className, &st);
        if (op == nullptr || st.rc != CMPI_RC_OK)
            break;
        ind = newCMPIInstance(b, op, &st, nullptr);
        if (ind == nullptr || st.rc != CMPI_RC_OK)
            break;

        // This is the time of the delivery. The change itself happened at some point since the
        // previous collection was read.
        when = b->eft->newDateTime(b, &st);
        if (when == nullptr || st.rc != CMPI_RC_OK) {
            failStep(d, "failed to get indication time", st);
            break;
        }
        CMPIValue v;
        v.dateTime = when;
        assignStatus(&st, ind->ft->setProperty(ind, "IndicationTime", &v, CMPI_dateTime));
        if (st.rc != CMPI_RC_OK) {
            failStep(d, "failed to set indication time property", st);
            break;
        }

        // For a deletion the source is the element from the previous collection, as the new one no
        // longer holds it.
        src = d.impl.implNewInstance(b, d.ctx, d.nsPath, filer, source, &st);
        if (src == nullptr || st.rc != CMPI_RC_OK) {
            failStep(d, "failed to create source instance", st);
            break;
        }

        modelPath = getSourceInstanceModelPath(b, src, &st);
        if (modelPath == nullptr || st.rc != CMPI_RC_OK) {
            failStep(d, "failed to create source instance model path", st);
            break;
        }
        // With CMPI_chars the value argument is the character pointer itself and not the address
        // of a CMPIValue that holds it, hence the cast.
        assignStatus(&st, ind->ft->setProperty(ind, "SourceInstanceModelPath",
                                               reinterpret_cast<const CMPIValue *>(modelPath),
                                               CMPI_chars));
        if (st.rc != CMPI_RC_OK) {
            failStep(d, "failed to set source instance model property", st);
            break;
        }

        v.inst = src;
        assignStatus(&st, ind->ft->setProperty(ind, "SourceInstance", &v, CMPI_instance));
        if (st.rc != CMPI_RC_OK) {
            failStep(d, "failed to set SourceInstance property", st);
            break;
        }

        // Set for modifications alone; creations and deletions pass null and skip this step.
        if (previous != nullptr) {
            prev = d.impl.implNewInstance(b, d.ctx, d.nsPath, filer, previous, &st);
            if (prev == nullptr || st.rc != CMPI_RC_OK) {
                failStep(d, "failed to create previous instance", st);
                break;
            }
            v.inst = prev;
            assignStatus(&st, ind->ft->setProperty(ind, "PreviousInstance", &v, CMPI_instance));
            if (st.rc != CMPI_RC_OK) {
                failStep(d, "failed to set PreviousInstance property", st);
                break;
            }
        }

        // The outcome is dropped and nothing is sent again: the next comparison starts from the
        // newer collection, so an indication lost here does not come back.
        CMPIStatus sent = b->bft->deliverIndication(b, d.ctx, d.nsText, ind);
        dropStatus(sent);
    } while (false);

    releaseObject(ind);
    releaseObject(src);
    releaseObject(prev);
    releaseObject(op);
    releaseObject(when);
    kvrfree(modelPath);
    dropStatus(st);
}

// The first element y of an entry of `in` for the same filer with compare(y, x, 1) non-zero.
void *partnerOf(const IndImpl &impl, KVRList *in, const Filer *filer, void *x) {
    for (KVRListIter *p = KVRList_getFirst(in); p; p = KVRList_getNext(in, p)) {
        const Entry *e = static_cast<const Entry *>(KVRList_getElement(p));
        // The filer is checked first, because elements of two filers may share a key without being
        // the same object.
        if (!areFilersSame(e->filer, filer))
            continue;
        for (KVRListIter *q = KVRList_getFirst(e->elements); q; q = KVRList_getNext(e->elements, q)) {
            void *y = KVRList_getElement(q);
            // The 1 asks for a comparison by key, so an element whose other fields changed still
            // finds its partner. If several share the key, the first in list order wins.
            if (impl.implCompareElements(y, x, 1) != 0)
                return y;
        }
    }
    return nullptr;
}

void compareCollections(const CMPIBroker *broker, const CMPIContext *ctx, const IndImpl &impl,
                        const CMPIObjectPath *nsPath, INDMACHINE *m, KVRList *previous,
                        KVRList *now) {
    // Example: with A and B before, and a changed B and C now, the first pass delivers a
    // modification for B and a creation for C, and the second a deletion for A. Both collections
    // stay the caller's.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KvrText nsText(getNamespaceAsChar(broker, nsPath, &st));
    if (st.rc != CMPI_RC_OK || !nsText) {
        dropStatus(st);
        return;
    }
    REFCOUNT creates = 0, deletes = 0, modifies = 0;
    {
        // The counts are copied and the lock is given back before any delivery, so activations
        // need not wait for a long round. While mEnabled is 0 the copies stay 0 and nothing is
        // sent, yet runPoller still moves on to the new collection: changes made while disabled
        // are not reported later.
        MachineLock lock(broker, m);
        if (m->mEnabled) {
            creates = m->mCreate;
            deletes = m->mDelete;
            modifies = m->mModify;
        }
    }
    Delivery d{broker, ctx, impl, nsPath, nsText.get()};
    if (creates != 0 || modifies != 0) {
        for (KVRListIter *p = KVRList_getFirst(now); p; p = KVRList_getNext(now, p)) {
            const Entry *e = static_cast<const Entry *>(KVRList_getElement(p));
            for (KVRListIter *q = KVRList_getFirst(e->elements); q;
                 q = KVRList_getNext(e->elements, q)) {
                void *x = KVRList_getElement(q);
                void *y = partnerOf(impl, previous, e->filer, x);
                if (y != nullptr) {
                    // The keys already match, so a 0 from the full comparison means that some
                    // other field differs. The new element becomes the source and the old one the
                    // previous instance.
                    if (modifies != 0 && impl.implCompareElements(x, y, 0) == 0)
                        deliver(d, "CIM_InstModification", e->filer, x, y);
                } else if (creates != 0) {
                    deliver(d, "CIM_InstCreation", e->filer, x, nullptr);
                }
            }
        }
    }
    // Deletions need a pass of their own in the other direction, as an element that is gone is not
    // met while walking the new collection.
    if (deletes != 0) {
        for (KVRListIter *p = KVRList_getFirst(previous); p; p = KVRList_getNext(previous, p)) {
            const Entry *e = static_cast<const Entry *>(KVRList_getElement(p));
            for (KVRListIter *q = KVRList_getFirst(e->elements); q;
                 q = KVRList_getNext(e->elements, q)) {
                void *y = KVRList_getElement(q);
                if (partnerOf(impl, now, e->filer, y) == nullptr)
                    deliver(d, "CIM_InstDeletion", e->filer, y, nullptr);
            }
        }
    }
    dropStatus(st);
}

// ---- the polling thread ----

// The activation waits for the new thread to report whether it could attach,
// so that it never accepts a filter that no poller serves.
struct Handshake {
    std::mutex m;
    std::condition_variable cv;
    // The wait tests this flag, so a report made before the wait began is not missed and a wakeup
    // without a report does not end it.
    bool done = false;
    bool attached = false;
};

struct PollerStart {
    INDMACHINE *machine;
    const CMPIBroker *broker;
    CMPIContext *context;
    // Shared because either side may finish first: the thread drops its share with the
    // PollerStart, while the activation still reads attached through its own.
    std::shared_ptr<Handshake> handshake;
};

void runPoller(INDMACHINE *m, const CMPIBroker *broker) {
    // The wait comes before the first lock. The fields read below are filled in by startOrCount
    // under the lock, so they are complete once this thread gets it, however long the activation
    // takes.
    waitSeconds(kWaitSeconds);
    traceLine(broker, 0, m->mIndAgent, "Starting polling thread", nullptr);

    MachineLock lock(broker, m);
    // These copies are used without the lock from here on. That works because, as long as
    // mCMPIThread is set, startOrCount only counts and stopIndMachine waits, so neither replaces
    // the namespace, context or library.
    CMPIObjectPath *nsPath = m->mNamespace;
    CMPIContext *ctx = m->mCMPIContext;
    IndImpl impl = m->mIndImpl;
    lock.unlock();

    unsigned int tick = kTickStart;
    KVRList *previous = nullptr;
    for (;;) {
        // Counts and delay are read afresh in each round, so a changed mDelay takes effect without
        // a restart.
        lock.lock(m);
        // Leaving with the lock held keeps an activation from counting itself on a thread that is
        // about to end: it waits, then finds mCMPIThread null and starts a new poller.
        if (!anyActive(m))
            break;   // the lock stays held until the machine is idle again
        DELAYTYPE delay = m->mDelay;
        lock.unlock();

        // With a delay of 300, tick climbs from 0 to 300 in five rounds and the sixth polls. The
        // sum stops at UINT_MAX, since a wrap to a small number would start the wait over.
        if (tick < delay) {
            tick = tick > UINT_MAX - 60 ? UINT_MAX : tick + 60;
        } else {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            // A round that throws is lost, not the poller: its thread must
            // reach the end below, or a stop would wait for it forever.
            KVRList *now = kvr::guardQuiet<KVRList *>(
                nullptr, [&] { return pollOnce(broker, ctx, impl, &st); });
            // A failed poll leaves previous alone, so the next good collection is compared with
            // the last good one. The very first is just the starting point: elements that already
            // exist bring no creations.
            if (now != nullptr) {
                if (previous != nullptr) {
                    kvr::guardVoid(
                        [&] { compareCollections(broker, ctx, impl, nsPath, m, previous, now); });
                    freeCollection(impl, previous);
                }
                previous = now;
            }
            clearCMPIError(broker, &st);
            // Reset after a failed poll too, so the next attempt also waits for the delay.
            tick = 0;
        }
        waitSeconds(kWaitSeconds);
    }

    traceLine(broker, 0, m->mIndAgent, "Stopping Polling Thread", nullptr);
    // Must come before the unload below, because freeing the elements calls implFreeElements from
    // that library.
    freeCollection(impl, previous);
    releaseObject(m->mNamespace);
    m->mNamespace = nullptr;
    CMPIStatus detached = broker->bft->detachThread(broker, ctx);
    dropStatus(detached);
    KALIXStatus kst = KALIX_STATUS_INIT;
    KVRUnloadIndImpl(impl, &kst);
    clearKALIXStatus(&kst);
    m->mIndImpl = IndImpl{};
    m->mCMPIContext = nullptr;
    // This is the sign stopIndMachine waits for. It reads the field under the lock, so it cannot
    // see the null, and go on to destroy the mutex, before this function has released it.
    m->mCMPIThread = nullptr;
    // the lock is released here; nothing of the machine is touched afterwards
}

CMPI_THREAD_RETURN CMPI_THREAD_CDECL pollerMain(void *arg) {
    // Takes over the object that startOrCount allocated, so it is freed on each way out of the
    // thread.
    std::unique_ptr<PollerStart> start(static_cast<PollerStart *>(arg));
    const CMPIBroker *broker = start->broker;
    bool attached = false;
    if (broker->bft->attachThread != nullptr) {
        CMPIStatus st = broker->bft->attachThread(broker, start->context);
        attached = st.rc == CMPI_RC_OK;
        dropStatus(st);
    }
    if (!attached)
        logLine(broker, CMPI_SEV_ERROR, "Common indications", " Attach thread failed");
    // Read now, because start is gone by the time runPoller needs it.
    INDMACHINE *m = start->machine;
    {
        // The report must come before the thread touches the machine lock: the activation holds
        // that lock while it waits for this, so taking it first would block both for good.
        std::lock_guard<std::mutex> g(start->handshake->m);
        start->handshake->attached = attached;
        start->handshake->done = true;
        start->handshake->cv.notify_all();
    }
    // Frees the start data and this side's share of the handshake now, not when the poller ends.
    start.reset();
    if (attached)
        runPoller(m, broker);
    return nullptr;
}

// Start or count, with the lock held by the caller.
void startOrCount(const CMPIBroker *broker, const CMPIContext *context,
                  const CMPIObjectPath *classPath, INDMACHINE *m, int bit, CMPIStatus *status) {
    // A null count means a bit that belongs to no kind; nothing is started then.
    REFCOUNT *count = countOf(m, bit);
    if (count == nullptr)
        return;
    // A count that wrapped to 0 would silently drop every filter of its kind.
    if (*count == USHRT_MAX) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Too many active indication filters");
        return;
    }
    // One poller serves the kinds together, so a further filter is just a number. This also covers
    // a poller whose counts fell to 0 but which has not noticed yet: it simply carries on.
    if (m->mCMPIThread != nullptr) {
        ++*count;
        return;
    }
    // Without its lock the machine cannot share itself with a poller.
    if (m->mCMPIMutex == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNotSet);
        return;
    }

    CMPIStatus local = {CMPI_RC_OK, nullptr};
    // The poller uses the path long after this call, while classPath belongs to the caller, so the
    // machine gets a clone of its own.
    CMPIObjectPath *clone = classPath != nullptr ? classPath->ft->clone(classPath, &local) : nullptr;
    if (classPath == nullptr)
        raiseCMPIError(broker, &local, CMPI_RC_ERR_INVALID_PARAMETER, "No class path");
    if (local.rc != CMPI_RC_OK || clone == nullptr) {
        if (local.rc == CMPI_RC_OK)
            raiseCMPIError(broker, &local, CMPI_RC_ERR_FAILED, "Failed to clone class path");
        assignStatus(status, local);
        releaseObject(clone);
        return;
    }
    assignStatus(status, local);

    KALIXStatus kst = KALIX_STATUS_INIT;
    IndImpl impl = KVRLoadIndImpl(m->mIndAgent, &kst);
    if (impl.mHandle == nullptr) {
        releaseObject(clone);
        // The load can fail without leaving an error in kst. One is set then, so that the status
        // raised below has something to report.
        if (checkStatus(&kst) == 0)
            setKALIXStatus(&kst, 0, "Unable to load the indication model");
        raiseCMPIErrorKALIX(broker, status, &kst);
        clearKALIXStatus(&kst);
        return;
    }

    // From here on a failing step has to undo the load as well as release the clone.
    auto unload = [&]() {
        KALIXStatus ignored = KALIX_STATUS_INIT;
        KVRUnloadIndImpl(impl, &ignored);
        clearKALIXStatus(&ignored);
    };

    // The new thread cannot work with the context of this request, so a separate one is prepared
    // here, on the requesting thread, and attached later by pollerMain.
    CMPIContext *threadCtx = broker->bft->prepareAttachThread != nullptr
                                 ? broker->bft->prepareAttachThread(broker, context)
                                 : nullptr;
    if (threadCtx == nullptr) {
        releaseObject(clone);
        unload();
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Failed to prepare polling thread");
        clearKALIXStatus(&kst);
        return;
    }

    std::shared_ptr<Handshake> handshake;
    PollerStart *start = nullptr;
    // A lack of memory leaves start null, no thread is created, and the common failure path below
    // cleans up.
    try {
        handshake = std::make_shared<Handshake>();
        start = new PollerStart{m, broker, threadCtx, handshake};
    } catch (...) {
        start = nullptr;
    }
    CMPI_THREAD_TYPE thread = nullptr;
    if (start != nullptr && broker->xft != nullptr && broker->xft->newThread != nullptr)
        thread = broker->xft->newThread(pollerMain, start, 1);
    // Without a thread, start is still owned here and must be deleted. Once a thread exists
    // pollerMain owns it, which is why the failed attach further down leaves it alone.
    if (thread == nullptr) {
        delete start;
        releaseObject(clone);
        unload();
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Failed to create Polling thread");
        clearKALIXStatus(&kst);
        return;
    }
    bool attached;
    {
        std::unique_lock<std::mutex> g(handshake->m);
        // There is no time limit, which works because pollerMain reports in both cases, attached
        // or not, before it starts its long wait.
        handshake->cv.wait(g, [&] { return handshake->done; });
        attached = handshake->attached;
    }
    if (!attached) {
        // The thread has ended without touching the machine.
        releaseObject(clone);
        unload();
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Failed to attach polling thread");
        clearKALIXStatus(&kst);
        return;
    }

    // The machine is filled in only now, when no step can fail any more, so a refused activation
    // leaves it as it was. The library, the context and the clone pass to the poller, which gives
    // up the library and the clone when it ends.
    m->mIndImpl = impl;
    m->mCMPIThread = thread;
    m->mCMPIContext = threadCtx;
    releaseObject(m->mNamespace);
    m->mNamespace = clone;
    ++*count;
    clearKALIXStatus(&kst);
}

// ---- re-quoting of association paths ----

// Appends each non-empty piece of value between double quotes, each followed by \".
void appendQuotedPieces(std::string &out, const std::string &value) {
    // For A.K="1" the pieces are A.K= and 1, which gives A.K=\"1\" as output. The closing quote
    // leaves begin at the end of the text; that round finds an empty piece, adds nothing and moves
    // begin past the end.
    size_t begin = 0;
    while (begin <= value.size()) {
        size_t end = value.find('"', begin);
        if (end == std::string::npos)
            end = value.size();
        if (end > begin) {
            out.append(value, begin, end - begin);
            out += "\\\"";
        }
        begin = end + 1;
    }
}

// The path text with both reference values quoted, or the text unchanged when
// it does not name Antecedent and Dependent. The result is as long as it needs.
std::string requote(const std::string &text) {
    static const std::string kAnte = "Antecedent";
    static const std::string kDep = "Dependent";
    // Example: X.Antecedent=A.K="1",Dependent=B.K="2" comes back as
    // X.Antecedent="A.K=\"1\"",Dependent="B.K=\"2\"", so that the quotes inside a reference no
    // longer end it.
    size_t a = text.find(kAnte);
    // Makes sure that aValue, one place past the equals sign, is at most the end of the text, so
    // the find and substr calls below get valid positions.
    if (a == std::string::npos || a + kAnte.size() + 1 > text.size())
        return text;
    size_t aValue = a + kAnte.size() + 1;
    size_t d = text.find(kDep, aValue);
    if (d == std::string::npos)
        return text;
    std::string out = text.substr(0, a + kAnte.size());
    out += "=\"";
    // The d - 1 leaves out the comma before Dependent. When Dependent follows directly there is no
    // comma to drop, and the value is empty instead of a length below zero.
    size_t aEnd = d > aValue ? d - 1 : aValue;
    appendQuotedPieces(out, text.substr(aValue, aEnd - aValue));
    out += "\",";
    out += kDep;
    out += "=\"";
    size_t dValue = d + kDep.size() + 1;
    // A text that stops right after Dependent or its equals sign has no second value; it gets an
    // empty pair of quotes.
    if (dValue < text.size())
        appendQuotedPieces(out, text.substr(dValue));
    out += "\"";
    return out;
}

} // namespace

extern "C" {

CMPIStatus startIndMachine(const CMPIBroker *broker, INDMACHINE *machine) {
    return kvr::guardStatus(broker, [&] {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        if (machine == nullptr) {
            raiseCMPIError(broker, &status, CMPI_RC_ERR_FAILED, "Failed to create provider indication mutex");
            return status;
        }
        // A second start would orphan the lock a running poller uses.
        if (machine->mCMPIMutex != nullptr)
            return status;
        CMPI_MUTEX_TYPE mutex = nullptr;
        // A broker without newMutex ends like a failed newMutex: mCMPIMutex stays null, and
        // startOrCount then refuses to start a poller.
        if (broker != nullptr && broker->xft != nullptr && broker->xft->newMutex != nullptr)
            mutex = broker->xft->newMutex(0);
        machine->mCMPIMutex = mutex;
        machine->mNamespace = nullptr;
        if (mutex == nullptr) {
            raiseCMPIError(broker, &status, CMPI_RC_ERR_FAILED, "Failed to create provider indication mutex");
            return status;
        }
        // Kept for later calls that pass no broker: MachineLock and stopIndMachine fall back to
        // it.
        machine->mCMPIBroker = broker;
        return status;
    });
}

CMPIStatus stopIndMachine(const CMPIBroker *broker, INDMACHINE *machine) {
    return kvr::guardStatus(broker, [&] {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        if (machine == nullptr) {
            logLine(broker, CMPI_SEV_ERROR, nullptr, kNotSet);
            return status;
        }
        if (broker == nullptr)
            broker = machine->mCMPIBroker;
        MachineLock lock(broker, machine);
        if (machine->mCMPIThread != nullptr) {
            // Zero counts are the stop signal: anyActive turns false at the poller's next round.
            machine->mCreate = machine->mDelete = machine->mModify = machine->mRead = 0;
            // The poller needs the lock to see the counts and to clean up, so waiting with it held
            // would never end. It may be in its 60 second pause or in the middle of a poll, so a
            // stop can take a minute or more.
            lock.unlock();
            bool running = true;
            while (running) {
                waitSecondsCMPIThread(broker, 1);
                lock.lock(machine);
                running = machine->mCMPIThread != nullptr;
                lock.unlock();
            }
        } else {
            lock.unlock();
        }
        releaseObject(machine->mNamespace);
        machine->mNamespace = nullptr;
        // The thread is gone and the MachineLock above is already released, so its destructor will
        // not touch the mutex destroyed here.
        if (machine->mCMPIMutex != nullptr && broker != nullptr && broker->xft != nullptr)
            broker->xft->destroyMutex(machine->mCMPIMutex);
        // A null mutex marks the machine as stopped and lets a later startIndMachine create a new
        // one.
        machine->mCMPIMutex = nullptr;
        return status;
    });
}

void kvrauthorize(const CMPIBroker *broker, const CMPIContext *context, const CMPISelectExp *filter,
                  const char *indicationClass, const CMPIObjectPath *classPath,
                  INDMACHINE *machine, CMPIStatus *status) {
    kvr::guardCall(broker, status, [&] {
        (void)context;
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        // The checks below read st->rc to decide whether to go on, so a private status steps in
        // when the caller passed none.
        CMPIStatus *st = status != nullptr ? status : &local;
        {
            // This is a check without a reservation: nothing is counted, and another filter may be
            // activated before this one. kvractivate therefore repeats the namespace and class
            // checks.
            MachineLock lock(broker, machine);
            namespaceCheck(broker, machine, classPath, st);
        }
        if (st->rc == CMPI_RC_OK)
            queryCheck(broker, machine, filter, st);
        if (st->rc == CMPI_RC_OK) {
            MachineLock lock(broker, machine);
            classCheck(broker, machine, indicationClass, st);
        }
        dropStatus(local);
    });
}

void kvractivate(const CMPIBroker *broker, const CMPIContext *context, const CMPISelectExp *filter,
                 const char *indicationClass, const CMPIObjectPath *classPath,
                 int firstActivation, INDMACHINE *machine, CMPIStatus *status) {
    kvr::guardCall(broker, status, [&] {
        (void)filter;
        (void)firstActivation;
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        CMPIStatus *st = status != nullptr ? status : &local;
        // startOrCount uses the machine without testing it, so a null one has to stop here.
        if (machine == nullptr) {
            logLine(broker, CMPI_SEV_ERROR, nullptr, kNotSet);
            raiseCMPIError(broker, st, CMPI_RC_ERR_FAILED, kNotSet);
            dropStatus(local);
            return;
        }
        // The checks and the count run under one hold of the lock, so that two
        // activations in different namespaces cannot both pass as the first.
        MachineLock lock(broker, machine);
        namespaceCheck(broker, machine, classPath, st);
        if (st->rc != CMPI_RC_OK) {
            dropStatus(local);
            return;
        }
        // The bit is valid for counting only if the status is still good, as classCheck also
        // returns it for a kind it refused.
        int bit = classCheck(broker, machine, indicationClass, st);
        if (st->rc == CMPI_RC_OK)
            startOrCount(broker, context, classPath, machine, bit, st);
        lock.unlock();
        dropStatus(local);
    });
}

void kvrdeactivate(const CMPIBroker *broker, const CMPIContext *context, const CMPISelectExp *filter,
                   const char *indicationClass, const CMPIObjectPath *classPath,
                   int lastActivation, INDMACHINE *machine, CMPIStatus *status) {
    kvr::guardCall(broker, status, [&] {
        (void)context;
        (void)filter;
        (void)lastActivation;
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        CMPIStatus *st = status != nullptr ? status : &local;
        MachineLock lock(broker, machine);
        namespaceCheck(broker, machine, classPath, st);
        if (st->rc == CMPI_RC_OK) {
            int bit = classCheck(broker, machine, indicationClass, st);
            REFCOUNT *count = machine != nullptr ? countOf(machine, bit) : nullptr;
            // Only takes the filter off the count; the poller sees a total of zero at its next
            // round and ends itself. Until then the namespace stays set, so a filter for another
            // one is still refused. An extra deactivation at 0 changes nothing.
            if (st->rc == CMPI_RC_OK && count != nullptr && *count > 0)
                --*count;
        }
        lock.unlock();
        dropStatus(local);
    });
}

void kvrenable(const CMPIBroker *broker, INDMACHINE *machine) {
    kvr::guardVoid([&] {
        // Switches delivery alone. Counts and thread are left as they are, so a poller that runs
        // while disabled keeps its collection up to date and can report new changes as soon as
        // this is set.
        MachineLock lock(broker, machine);
        if (machine != nullptr)
            machine->mEnabled = 1;
    });
}

void kvrdisable(const CMPIBroker *broker, INDMACHINE *machine) {
    kvr::guardVoid([&] {
        MachineLock lock(broker, machine);
        if (machine != nullptr)
            machine->mEnabled = 0;
    });
}

void cloneNamespace(const CMPIBroker *broker, const CMPIObjectPath *source, CMPIObjectPath **target,
                    INDMACHINE *machine, CMPIStatus *status) {
    kvr::guardCall(broker, status, [&] {
        MachineLock lock(broker, machine);
        // An existing target is kept and not replaced, so the caller has to pass a pointer set to
        // null to get a clone.
        if (source != nullptr && target != nullptr && *target == nullptr) {
            CMPIStatus local = {CMPI_RC_OK, nullptr};
            *target = source->ft->clone(source, &local);
            assignStatus(status, local);
        }
    });
}

char *getSourceInstanceModelPath(const CMPIBroker *broker, const CMPIInstance *instance,
                                 CMPIStatus *status) {
    // The text returned is allocated with kvrstrdup and belongs to the caller, who frees it with
    // kvrfree as deliver does.
    return kvr::guardValue<char *>(broker, status, nullptr, [&]() -> char * {
        if (instance == nullptr) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                           "Data KALIX SMI-S Agent Indications Service: Source Instance is NULL");
            return nullptr;
        }
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        CMPIObjectPath *path = instance->ft->getObjectPath(instance, &local);
        CMPIString *text = nullptr;
        if (local.rc == CMPI_RC_OK && path != nullptr) {
            dropStatus(local);
            text = path->ft->toString(path, &local);
        }
        if (local.rc != CMPI_RC_OK || path == nullptr) {
            traceLine(broker, 1, kService, nullptr, local.msg);
            dropStatus(local);
            // The failure is traced and the status cleared, so null is the caller's sign that
            // there is no path; deliver tests the pointer as well as the status.
            clearCMPIError(broker, status);
            releaseObject(text);
            releaseObject(path);
            return nullptr;
        }
        dropStatus(local);
        const char *chars = text != nullptr ? text->ft->getCharPtr(text, nullptr) : nullptr;
        char *result = nullptr;
        if (chars != nullptr) {
            // Building the quoted text can throw when memory runs out. The path is then copied as
            // it stands, so the indication can still carry one.
            try {
                result = kvrstrdup(requote(chars).c_str());
            } catch (...) {
                result = nullptr;
            }
            if (result == nullptr)
                result = kvrstrdup(chars);
        }
        // Released only after the copy is made, since chars points into this string.
        releaseObject(text);
        releaseObject(path);
        return result;
    });
}

} // extern "C"
