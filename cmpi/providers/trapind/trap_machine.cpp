// The trap indication machine (see trap_machine.h for the lock order).
#include "trap_machine.h"

#include <cstdio>
#include <system_error>

#include <kvr_guards.h>

namespace kvr::trapind {

namespace {

CMPIStatus okStatus() { return CMPIStatus{CMPI_RC_OK, nullptr}; }

void logError(const CMPIBroker *broker, const char *id, const char *text, const CMPIString *string) {
    if (broker != nullptr && broker->eft != nullptr && broker->eft->logMessage != nullptr) {
        CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_ERROR, id, text, string);
        kvr::trapind::dropStatus(st);
    }
}

void trace(const CMPIBroker *broker, const char *component, const char *text, const CMPIString *string) {
    if (broker != nullptr && broker->eft != nullptr && broker->eft->trace != nullptr) {
        CMPIStatus st = broker->eft->trace(broker, CMPI_LEV_INFO, component, text, string);
        kvr::trapind::dropStatus(st);
    }
}

// The namespace of a path as text ("" when it has none).
std::string namespaceOf(const CMPIObjectPath *path) {
    // A missing path gives the same empty text as a path without a namespace, so the two compare
    // as equal in namespaceCheck.
    if (path == nullptr || path->ft == nullptr || path->ft->getNameSpace == nullptr)
        return {};
    CMPIString *ns = path->ft->getNameSpace(path, nullptr);
    std::string text;
    if (ns != nullptr) {
        const char *chars = ns->ft->getCharPtr(ns, nullptr);
        // The characters belong to the CMPIString, so they are copied before the string is
        // released.
        text = chars != nullptr ? chars : "";
        ns->ft->release(ns);
    }
    return text;
}

}  // namespace

void TrapMachine::raise(const CMPIBroker *broker, CMPIStatus *st, CMPIrc rc,
                        const std::string &text) {
    raiseCMPIError(broker, st, rc, text.c_str());
}

void TrapMachine::init(const CMPIBroker *broker) {
    // Held for the whole load, so two concurrent calls cannot both load the listener.
    std::lock_guard<std::mutex> a(activation_);
    // started_ is written only while activation_ is held, so it can be read here without mutex_.
    // The handle stays set after stop(), which is why an init() after a stop returns at once and
    // the machine keeps refusing filters.
    if (started_ || listener_.mHandle != nullptr)
        return;
    CMPIStatus st = okStatus();
    SNMPImpl table = KVR_CMPILoadSNMPImpl(broker, &st);
    // A table without one of its two functions counts as a failed load, so later code can call
    // both without testing them.
    if (st.rc != CMPI_RC_OK || table.mHandle == nullptr || table.mSNMPImplSubscribe == nullptr ||
        table.mSNMPImplUnsubscribe == nullptr) {
        // The message must be logged before dropStatus releases it.
        logError(broker, spec_.className, nullptr, st.msg);
        kvr::trapind::dropStatus(st);
        if (table.mHandle != nullptr) {
            CMPIStatus ust = okStatus();
            KVR_CMPIUnloadSNMPImpl(broker, &ust, table);
            kvr::trapind::dropStatus(ust);
        }
        return;
    }
    listener_ = table;
    std::lock_guard<std::mutex> m(mutex_);
    enabled_ = false;
    refCount_ = 0;
    started_ = true;
}

// On success the caller gets the lock held and may read or change the machine's fields directly.
// On failure the lock is let go before the error is raised, so no broker call happens under
// mutex_.
bool TrapMachine::lockStarted(const CMPIBroker *broker, std::unique_lock<std::mutex> &lock,
                              CMPIStatus *st) {
    lock = std::unique_lock<std::mutex>(mutex_);
    if (started_)
        return true;
    lock.unlock();
    raise(broker, st, CMPI_RC_ERR_FAILED,
          std::string(spec_.className) + ": Indication mechanism not initialized");
    return false;
}

bool TrapMachine::namespaceCheck(const CMPIBroker *broker, const CMPIObjectPath *classPath,
                                 CMPIStatus *st) {
    const std::string ns = namespaceOf(classPath);
    std::unique_lock<std::mutex> lock;
    if (!lockStarted(broker, lock, st))
        return false;
    // A null nsPath_ means that no namespace is taken yet and any is accepted. With root/a active,
    // a filter for root/b gets CMPI_RC_ERR_NOT_SUPPORTED. The lock ends with this function, so
    // callers that go on to change fields must take it again.
    if (nsPath_ != nullptr && strCompare(nsText_.c_str(), ns.c_str()) != 0) {
        lock.unlock();
        raise(broker, st, CMPI_RC_ERR_NOT_SUPPORTED,
              std::string(spec_.className) +
                  ": Indications cannot be active in more than one namespace");
        return false;
    }
    return true;
}

CMPIStatus TrapMachine::authorize(const CMPIBroker *broker, const CMPIObjectPath *classPath) {
    CMPIStatus st = okStatus();
    // The result can be ignored because a refusal has already put its reason into st. Authorising
    // reserves nothing.
    namespaceCheck(broker, classPath, &st);
    return st;
}

// Stops at the first failure and leaves the earlier numbers subscribed, so the caller has to undo
// them.
bool TrapMachine::subscribeAll(const CMPIBroker *broker, CMPIStatus *st) {
    for (long trap : spec_.traps) {
        listener_.mSNMPImplSubscribe(broker, spec_.className, trap, spec_.handler, nullptr, st);
        if (st->rc != CMPI_RC_OK)
            return false;
    }
    return true;
}

// The undo of a failed activation passes false, since it also covers numbers that were not
// subscribed. With traps 1, 2, 3 and a failure at 2, it still tries all three, and an error for 2
// does not keep it from 3.
void TrapMachine::unsubscribeAll(const CMPIBroker *broker, bool stopAtFailure) {
    CMPIStatus st = okStatus();
    for (long trap : spec_.traps) {
        listener_.mSNMPImplUnsubscribe(broker, spec_.className, trap, &st);
        const bool failed = st.rc != CMPI_RC_OK;
        kvr::trapind::dropStatus(st);
        st = okStatus();
        if (failed && stopAtFailure)
            break;
    }
}

bool TrapMachine::startThread(const CMPIBroker *broker, const CMPIContext *context,
                              CMPIStatus *st) {
    CMPIContext *threadContext = nullptr;
    if (broker->bft->prepareAttachThread != nullptr)
        threadContext = broker->bft->prepareAttachThread(broker, context);
    if (threadContext == nullptr) {
        raise(broker, st, CMPI_RC_ERR_FAILED,
              std::string(spec_.className) + ": Could not prepare a context for the queue thread");
        return false;
    }
    {
        std::lock_guard<std::mutex> m(mutex_);
        // Set before the thread exists: deliveryMain leaves its loop as soon as it sees false, so
        // setting it afterwards could end the new thread at once.
        running_ = true;
    }
    try {
        thread_ = std::thread([this, broker, threadContext] { deliveryMain(broker, threadContext); });
    } catch (const std::system_error &) {
        std::lock_guard<std::mutex> m(mutex_);
        running_ = false;
        raise(broker, st, CMPI_RC_ERR_FAILED,
              std::string(spec_.className) + ": Failed to create queue thread");
        return false;
    }
    return true;
}

void TrapMachine::stopThread() {
    {
        std::lock_guard<std::mutex> m(mutex_);
        // Changed under mutex_ so that the change cannot fall between the thread's test of its
        // condition and its going to sleep, which would lose the wake-up.
        running_ = false;
    }
    wake_.notify_all();
    // mutex_ must be free here, because the thread needs it to leave its loop. The join also waits
    // for a batch already being delivered.
    if (thread_.joinable())
        thread_.join();
}

// Call this only when the delivery thread is not running, since deliverOne reads nsPath_ and
// nsText_ without a lock. The path and the queued records are taken out under mutex_ but released
// after it.
void TrapMachine::clearMachine() {
    CMPIObjectPath *path;
    std::deque<std::unique_ptr<QueuedTrap>> dropped;
    {
        std::lock_guard<std::mutex> m(mutex_);
        path = nsPath_;
        nsPath_ = nullptr;
        nsText_.clear();
        dropped.swap(queue_);
        refCount_ = 0;
    }
    if (path != nullptr)
        path->ft->release(path);
}

CMPIStatus TrapMachine::activate(const CMPIBroker *broker, const CMPIContext *context,
                                 const CMPIObjectPath *classPath) {
    CMPIStatus st = okStatus();
    if (!namespaceCheck(broker, classPath, &st))
        return st;
    std::lock_guard<std::mutex> a(activation_);
    {
        std::unique_lock<std::mutex> lock;
        if (!lockStarted(broker, lock, &st))
            return st;
        // Only the first activation does the work below; later ones just count. Three activations
        // give 1, 2, 3, and it takes three deactivations to stop the thread.
        if (refCount_ > 0) {
            ++refCount_;
            return st;
        }
        // The machine outlives this call, so it keeps its own clone and not the caller's path. A
        // null classPath ends in the same error as a failed clone.
        CMPIObjectPath *clone =
            classPath != nullptr ? classPath->ft->clone(classPath, nullptr) : nullptr;
        if (clone == nullptr) {
            lock.unlock();
            raise(broker, &st, CMPI_RC_ERR_FAILED,
                  std::string(spec_.className) + ": Insufficient memory");
            return st;
        }
        nsPath_ = clone;
        nsText_ = namespaceOf(classPath);
    }
    // mutex_ is free while subscribing, because the listener's callback takes it in enqueue. On
    // failure, clearMachine also gives the namespace back, so a later activation may choose
    // another.
    if (!subscribeAll(broker, &st)) {
        unsubscribeAll(broker, false);
        clearMachine();
        return st;
    }
    if (!startThread(broker, context, &st)) {
        unsubscribeAll(broker, false);
        clearMachine();
        return st;
    }
    std::lock_guard<std::mutex> m(mutex_);
    // Until this line the count is 0 and enqueue drops what arrives, so traps are accepted only
    // once the thread has been started.
    refCount_ = 1;
    return st;
}

CMPIStatus TrapMachine::deactivate(const CMPIBroker *broker, const CMPIObjectPath *classPath) {
    CMPIStatus st = okStatus();
    if (!namespaceCheck(broker, classPath, &st))
        return st;
    std::lock_guard<std::mutex> a(activation_);
    {
        std::unique_lock<std::mutex> lock;
        CMPIStatus own = okStatus();
        // If the machine was stopped after the namespace check, there is nothing left to undo, so
        // this error is dropped and the caller gets OK.
        if (!lockStarted(broker, lock, &own)) {
            kvr::trapind::dropStatus(own);
            return st;
        }
        if (refCount_ != 1) {
            if (refCount_ > 1)
                --refCount_;
            return st;
        }
        refCount_ = 0;   // the callback queues nothing from here on
    }
    // The order matters: first no new traps, then no thread, and only then are the path and queue
    // that the thread uses cleared.
    unsubscribeAll(broker, true);
    stopThread();
    clearMachine();
    return st;
}

CMPIStatus TrapMachine::setEnabled(const CMPIBroker *broker, bool enabled) {
    CMPIStatus st = okStatus();
    std::unique_lock<std::mutex> lock;
    if (lockStarted(broker, lock, &st))
        enabled_ = enabled;
    return st;
}

void TrapMachine::stop(const CMPIBroker *broker) {
    std::lock_guard<std::mutex> a(activation_);
    {
        std::lock_guard<std::mutex> m(mutex_);
        // With no active filter this changes nothing, and started_ stays true.
        if (!started_ || refCount_ <= 0)
            return;
        refCount_ = 0;
    }
    unsubscribeAll(broker, true);
    stopThread();
    clearMachine();
    // A second, separate lock is needed because stopThread takes mutex_ itself and then waits for
    // a thread that takes it too.
    std::lock_guard<std::mutex> m(mutex_);
    started_ = false;
    enabled_ = false;
}

void TrapMachine::enqueue(std::unique_ptr<QueuedTrap> trap) {
    if (!trap)
        return;
    {
        std::lock_guard<std::mutex> m(mutex_);
        if (!started_ || refCount_ <= 0)
            return;
        queue_.push_back(std::move(trap));
    }
    // Notified after the lock is released, so the woken thread does not run straight into it.
    wake_.notify_one();
}

std::size_t TrapMachine::queued() {
    std::lock_guard<std::mutex> m(mutex_);
    return queue_.size();
}

int TrapMachine::activations() {
    std::lock_guard<std::mutex> m(mutex_);
    return refCount_;
}

void TrapMachine::deliveryMain(const CMPIBroker *broker, const CMPIContext *context) {
    CMPIStatus attached = broker->bft->attachThread != nullptr
                              ? broker->bft->attachThread(broker, context)
                              : okStatus();
    if (attached.rc != CMPI_RC_OK) {
        kvr::trapind::dropStatus(attached);
        logError(broker, spec_.className, "Could not attach the queue thread", nullptr);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        wake_.wait(lock, [this] { return !running_ || !queue_.empty(); });
        if (!running_)
            break;
        std::deque<std::unique_ptr<QueuedTrap>> batch;
        // Swapping empties the queue in one short step, so the callback can append while this
        // batch is delivered. Traps still queued when running_ turns false are left for
        // clearMachine.
        batch.swap(queue_);
        // Read once for the whole batch: disabling indications during delivery takes effect from
        // the next batch.
        const bool enabled = enabled_;
        lock.unlock();
        // Traps taken off while indications are disabled are dropped.
        for (const auto &trap : batch) {
            if (enabled)
                deliverOne(broker, context, *trap);
        }
        batch.clear();
        lock.lock();
    }
    lock.unlock();
    if (broker->bft->detachThread != nullptr) {
        CMPIStatus detached = broker->bft->detachThread(broker, context);
        kvr::trapind::dropStatus(detached);
    }
}

void TrapMachine::deliverOne(const CMPIBroker *broker, const CMPIContext *context,
                             const QueuedTrap &trap) {
    kvr::FilerPtr filer(findTrapSenderFiler(broker, trap.sender.c_str()));
    if (!filer) {
        char text[256];
        // The precision keeps a long sender from crowding out the text: at most 5 + 20 + 6 + 128 +
        // 38 = 197 characters with a 64-bit number, which fits in 256.
        std::snprintf(text, sizeof text, "Trap %ld from %.128s dropped: not a managed storage system",
                      trap.number, trap.sender.c_str());
        trace(broker, spec_.className, text, nullptr);
        return;
    }
    CMPIStatus st = okStatus();
    // nsPath_ and nsText_ change only while the thread does not run.
    CMPIInstance *indication = spec_.build(broker, nsPath_, trap, *filer, &st);
    if (indication != nullptr) {
        // A failed delivery is not retried: its status is dropped and the indication is released
        // either way.
        CMPIStatus sent = broker->bft->deliverIndication(broker, context, nsText_.c_str(), indication);
        kvr::trapind::dropStatus(sent);
        indication->ft->release(indication);
    }
    kvr::trapind::dropStatus(st);
}

}  // namespace kvr::trapind
