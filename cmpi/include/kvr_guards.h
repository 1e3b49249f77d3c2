/*
 * kvr_guards.h - the guards every C++ source of the system uses (C++ only).
 *
 *   kvr::KStatus        a storage-access status, cleared at the end of its scope
 *   kvr::CmpiPtr<T>     a CMPI object released at the end of its scope
 *                       (PathPtr, InstancePtr, ArgsPtr, StringPtr; ArrayPtr frees
 *                       the array with its elements, freeCMPIArray)
 *   kvr::Text           a text of the storage-access library or the kit (kvrfree)
 *   kvr::ConnectionPtr,
 *   kvr::ElementPtr,
 *   kvr::IteratorPtr    a management API connection, element or iterator
 *   kvr::LoadedModel<T> a model library's entry-point table, loaded for one
 *                       request and unloaded on every path (InstanceModel, ...)
 *   kvr::OnceResult     a request's result that is ended exactly once
 *   kvr::BrokerLock,
 *   kvr::PthreadLock    a broker mutex or a pthread mutex held for one scope
 *
 * and the catch-all of every exported C entry: no exception may leave the
 * library, since the CIMOM is C. An exception becomes CMPI_RC_ERR_FAILED with
 * its text; a request's result still ends with exactly one returnDone.
 *
 *   kvr::guardRequest(broker, result, [&](const CMPIResult *r) { ... return st; })
 *   kvr::guardStatus(broker, [&] { ... return st; })
 *   kvr::guardValue(broker, status, fallback, [&] { ... return value; })
 *   kvr::guardCall(broker, status, [&] { ... })             (void, with a status)
 *   kvr::guardKalix(kstatus, fallback, [&] { ... })         (storage-access status)
 *   kvr::guardQuiet(fallback, [&] { ... return value; })   (no status to set)
 *   kvr::guardVoid([&] { ... })                             (neither)
 */
#ifndef KVR_GUARDS_H
#define KVR_GUARDS_H

#ifndef __cplusplus
#error "kvr_guards.h is C++ only"
#endif

#include <provkit.h>

#include <pthread.h>

#include <exception>
#include <memory>
#include <new>
#include <type_traits>

namespace kvr {

// ---- Storage-access status ----

// The member is public so that a call can take &ks.s where a KALIXStatus * is asked.
struct KStatus {
    KALIXStatus s = KALIX_STATUS_INIT;
    KStatus() = default;
    KStatus(const KStatus &) = delete;
    KStatus &operator=(const KStatus &) = delete;
    ~KStatus() { clearKALIXStatus(&s); }
    KALIXStatus *get() { return &s; }
    bool failed() const { return checkStatus(&s) != 0; }
    const char *text() const { return s.mErrString; }
};

// ---- Owned objects ----

template <class T>
struct CmpiRelease {
    void operator()(T *o) const {
        if (o != nullptr && o->ft != nullptr && o->ft->release != nullptr)
            o->ft->release(o);
    }
};
template <class T>
using CmpiPtr = std::unique_ptr<T, CmpiRelease<T>>;
using PathPtr = CmpiPtr<CMPIObjectPath>;
using InstancePtr = CmpiPtr<CMPIInstance>;
using ArgsPtr = CmpiPtr<CMPIArgs>;
using StringPtr = CmpiPtr<CMPIString>;

// Releases one CMPI object (NULL is nothing to release).
template <class T>
void release(T *object) {
    CmpiRelease<T>()(object);
}

struct ArrayFree {
    void operator()(CMPIArray *a) const { freeCMPIArray(a); }
};
using ArrayPtr = std::unique_ptr<CMPIArray, ArrayFree>;

struct KvrFree {
    void operator()(void *p) const { kvrfree(p); }
};
using Text = std::unique_ptr<char, KvrFree>;

struct FilerFree {
    void operator()(Filer *f) const { freeFiler(f); }
};
using FilerPtr = std::unique_ptr<Filer, FilerFree>;

// Management API objects: a connection, a request or result element, an iterator.
struct ConnectionFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ConnectionPtr = std::unique_ptr<cxServerInfo, ConnectionFree>;
struct ElementFree {
    void operator()(cxElement *e) const { freeElement(e); }
};
using ElementPtr = std::unique_ptr<cxElement, ElementFree>;
struct IteratorFree {
    void operator()(cxIterator *i) const { releaseIterator(i); }
};
using IteratorPtr = std::unique_ptr<cxIterator, IteratorFree>;

// ---- A model library for one request ----

template <class Table> struct TableLoader;
template <> struct TableLoader<InstImpl> {
    static InstImpl load(const char *f, KALIXStatus *s) { return KVRLoadInstanceImpl(f, s); }
    static int unload(InstImpl t, KALIXStatus *s) { return KVRUnloadInstanceImpl(t, s); }
};
template <> struct TableLoader<MethImpl> {
    static MethImpl load(const char *f, KALIXStatus *s) { return KVRLoadMethodImpl(f, s); }
    static int unload(MethImpl t, KALIXStatus *s) { return KVRUnloadMethodImpl(t, s); }
};
template <> struct TableLoader<AssocImpl> {
    static AssocImpl load(const char *f, KALIXStatus *s) { return KVRLoadAssocImpl(f, s); }
    static int unload(AssocImpl t, KALIXStatus *s) { return KVRUnloadAssocImpl(t, s); }
};
template <> struct TableLoader<IndImpl> {
    static IndImpl load(const char *f, KALIXStatus *s) { return KVRLoadIndImpl(f, s); }
    static int unload(IndImpl t, KALIXStatus *s) { return KVRUnloadIndImpl(t, s); }
};

// Loads the table at construction; loaded() tells whether it came, and
// status() then holds the load failure. Unloaded at the end of the scope, or
// earlier by unload() for a caller that reports an unload failure.
template <class Table>
class LoadedModel {
public:
    explicit LoadedModel(const char *fileName)
        : table_(TableLoader<Table>::load(fileName, load_.get())) {}
    ~LoadedModel() { unload(); }
    LoadedModel(const LoadedModel &) = delete;
    LoadedModel &operator=(const LoadedModel &) = delete;

    bool loaded() const { return table_.mHandle != nullptr; }
    KStatus &status() { return load_; }
    const Table &operator*() const { return table_; }
    const Table *operator->() const { return &table_; }

    // 1 when unloaded (or nothing to unload); a failure's text goes to *status.
    int unload(KALIXStatus *status = nullptr) {
        if (table_.mHandle == nullptr)
            return 1;
        KStatus own;
        int rc = TableLoader<Table>::unload(table_, status != nullptr ? status : own.get());
        table_ = Table{};
        return rc;
    }

private:
    KStatus load_;
    Table table_;
};
using InstanceModel = LoadedModel<InstImpl>;
using MethodModel = LoadedModel<MethImpl>;
using AssocModel = LoadedModel<AssocImpl>;
using IndModel = LoadedModel<IndImpl>;

// ---- Locks ----

// A broker mutex held for one scope; a NULL mutex (none could be made) locks nothing.
class BrokerLock {
public:
    BrokerLock(const CMPIBrokerExtFT *xft, CMPI_MUTEX_TYPE mutex)
        : xft_(mutex != nullptr ? xft : nullptr), mutex_(mutex) {
        if (xft_ != nullptr)
            xft_->lockMutex(mutex_);
    }
    BrokerLock(const CMPIBroker *broker, CMPI_MUTEX_TYPE mutex)
        : BrokerLock(broker != nullptr ? broker->xft : nullptr, mutex) {}
    ~BrokerLock() {
        if (xft_ != nullptr)
            xft_->unlockMutex(mutex_);
    }
    BrokerLock(const BrokerLock &) = delete;
    BrokerLock &operator=(const BrokerLock &) = delete;

private:
    const CMPIBrokerExtFT *xft_;
    CMPI_MUTEX_TYPE mutex_;
};

// A pthread mutex held for one scope; locked() is false when the lock failed.
class PthreadLock {
public:
    explicit PthreadLock(pthread_mutex_t *mutex)
        : mutex_(mutex), locked_(pthread_mutex_lock(mutex) == 0) {}
    ~PthreadLock() {
        if (locked_)
            pthread_mutex_unlock(mutex_);
    }
    PthreadLock(const PthreadLock &) = delete;
    PthreadLock &operator=(const PthreadLock &) = delete;
    bool locked() const { return locked_; }

private:
    pthread_mutex_t *mutex_;
    bool locked_;
};

// ---- The result of one request ----

// Stands for the caller's result: every call goes through to it, and
// returnDone reaches it at most once, however often it is called. end() ends
// it when nothing did yet. A NULL result stays NULL.
class OnceResult {
public:
    explicit OnceResult(const CMPIResult *inner) : inner_(inner) {
        self_.hdl = inner != nullptr ? inner->hdl : nullptr;
        self_.ft = const_cast<CMPIResultFT *>(&kForward);
    }
    ~OnceResult() { end(); }
    OnceResult(const OnceResult &) = delete;
    OnceResult &operator=(const OnceResult &) = delete;

    const CMPIResult *get() const { return inner_ != nullptr ? &self_ : nullptr; }
    bool ended() const { return ended_; }
    void end() { forwardDone(&self_); }

private:
    static const OnceResult *of(const CMPIResult *r) {
        // self_ is the first member of a standard-layout class.
        return reinterpret_cast<const OnceResult *>(r);
    }
    static const CMPIResult *in(const CMPIResult *r) { return of(r)->inner_; }
    static CMPIStatus unsupported() { return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr}; }

    static CMPIStatus forwardRelease(CMPIResult *) { return CMPIStatus{CMPI_RC_OK, nullptr}; }
    static CMPIResult *forwardClone(const CMPIResult *r, CMPIStatus *rc) {
        const CMPIResult *i = in(r);
        if (i->ft->clone == nullptr) {
            if (rc != nullptr)
                *rc = unsupported();
            return nullptr;
        }
        return i->ft->clone(i, rc);
    }
    static CMPIStatus forwardData(const CMPIResult *r, const CMPIValue *v, const CMPIType t) {
        const CMPIResult *i = in(r);
        return i->ft->returnData != nullptr ? i->ft->returnData(i, v, t) : unsupported();
    }
    static CMPIStatus forwardInstance(const CMPIResult *r, const CMPIInstance *inst) {
        const CMPIResult *i = in(r);
        return i->ft->returnInstance != nullptr ? i->ft->returnInstance(i, inst) : unsupported();
    }
    static CMPIStatus forwardPath(const CMPIResult *r, const CMPIObjectPath *p) {
        const CMPIResult *i = in(r);
        return i->ft->returnObjectPath != nullptr ? i->ft->returnObjectPath(i, p)
                                                  : unsupported();
    }
    static CMPIStatus forwardDone(const CMPIResult *r) {
        OnceResult *self = const_cast<OnceResult *>(of(r));
        if (self->ended_ || self->inner_ == nullptr || self->inner_->ft == nullptr ||
            self->inner_->ft->returnDone == nullptr)
            return CMPIStatus{CMPI_RC_OK, nullptr};
        self->ended_ = true;
        return self->inner_->ft->returnDone(self->inner_);
    }
    static CMPIStatus forwardError(const CMPIResult *r, const CMPIError *e) {
        const CMPIResult *i = in(r);
        return i->ft->returnError != nullptr ? i->ft->returnError(i, e) : unsupported();
    }
    static constexpr CMPIResultFT kForward = {
        .ftVersion = CMPICurrentVersion,
        .release = forwardRelease,
        .clone = forwardClone,
        .returnData = forwardData,
        .returnInstance = forwardInstance,
        .returnObjectPath = forwardPath,
        .returnDone = forwardDone,
        .returnError = forwardError,
    };

    CMPIResult self_{};
    const CMPIResult *inner_;
    bool ended_ = false;
};
static_assert(std::is_standard_layout_v<OnceResult>);

// Ends a result the caller holds (NULL: nothing); returnDone's own status is
// not the request's.
inline void endResult(const CMPIResult *result) {
    if (result == nullptr || result->ft == nullptr || result->ft->returnDone == nullptr)
        return;
    CMPIStatus ignored = result->ft->returnDone(result);
    if (ignored.msg != nullptr && ignored.msg->ft != nullptr)
        ignored.msg->ft->release(ignored.msg);
}

// ---- The catch-all at the C boundary ----

// The text of the exception being handled; call only inside a catch block.
inline const char *currentFailureText() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return "Insufficient memory";
    } catch (const std::exception &e) {
        return e.what() != nullptr && *e.what() != '\0' ? e.what() : "Unexpected failure";
    } catch (...) {
        return "Unexpected failure";
    }
}

// Puts the exception being handled on status as CMPI_RC_ERR_FAILED with its
// text (no text without a broker).
inline void raiseCurrentFailure(const CMPIBroker *broker, CMPIStatus *status) noexcept {
    if (status == nullptr)
        return;
    try {
        if (broker != nullptr && broker->eft != nullptr) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, currentFailureText());
            return;
        }
    } catch (...) {
    }
    if (status->msg != nullptr && status->msg->ft != nullptr && broker != nullptr)
        status->msg->ft->release(status->msg);
    status->rc = CMPI_RC_ERR_FAILED;
    status->msg = nullptr;
}

// An MI function that answers a status.
template <class F>
CMPIStatus guardStatus(const CMPIBroker *broker, F &&body) noexcept {
    try {
        return body();
    } catch (...) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        raiseCurrentFailure(broker, &st);
        return st;
    }
}

// An MI function of a request: body gets the result to use; whatever happens,
// the caller's result is ended exactly once.
template <class F>
CMPIStatus guardRequest(const CMPIBroker *broker, const CMPIResult *result, F &&body) noexcept {
    OnceResult once(result);
    CMPIStatus st = guardStatus(broker, [&] { return body(once.get()); });
    once.end();
    return st;
}

// An entry point that answers a value and sets the caller's status.
template <class T, class F>
T guardValue(const CMPIBroker *broker, CMPIStatus *status, T fallback, F &&body) noexcept {
    try {
        return body();
    } catch (...) {
        raiseCurrentFailure(broker, status);
        return fallback;
    }
}

// A void entry point that reports on the caller's status.
template <class F>
void guardCall(const CMPIBroker *broker, CMPIStatus *status, F &&body) noexcept {
    try {
        body();
    } catch (...) {
        raiseCurrentFailure(broker, status);
    }
}

// An entry point that reports on a storage-access status.
template <class T, class F>
T guardKalix(KALIXStatus *status, T fallback, F &&body) noexcept {
    try {
        return body();
    } catch (...) {
        if (status != nullptr)
            setKALIXStatus(status, 0, currentFailureText());
        return fallback;
    }
}

// An entry point without a status: a failure answers the fallback.
template <class T, class F>
T guardQuiet(T fallback, F &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// A void entry point without a status.
template <class F>
void guardVoid(F &&body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

} // namespace kvr

#endif /* KVR_GUARDS_H */
