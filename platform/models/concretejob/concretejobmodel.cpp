// KALIX_ConcreteJob: the jobs the job library keeps for the whole process
// (a pool being created, quotas being switched on). Nothing is read from a
// filer: every answer is a copy from the job library, which polls the running
// jobs' progress models while it is read.
#include <kvr_model.h>

#include <kvr_guards.h>
#include <kvr_loader.h>

#include <string>
#include <type_traits>

namespace {

using kalix::model::Call;
using kalix::model::PropValue;
using kvr::InstancePtr;
using kvr::KStatus;
using kvr::PathPtr;

// Goes into the paths only; the error texts below spell the class name out themselves and must be
// changed along with it.
constexpr const char *kClass = "KALIX_ConcreteJob";
constexpr const char *kNotFound = "KALIX_ConcreteJob Instance not found";

// The process's job table; NULL with the status raised when the job library
// cannot be had.
JobServiceImpl *jobService(Call &call) {
    KStatus k;
    JobServiceImpl *jobs = getJobServiceImpl(k.get());
    if (jobs == nullptr) {
        // The library's own text is used when it gives one. The fixed text also covers a NULL
        // table that came with no failure, so the caller finds an error either way.
        call.raise(CMPI_RC_ERR_FAILED, k.failed() && k.text() != nullptr
                                           ? k.text()
                                           : "KALIX_ConcreteJob Job Service is not loaded");
        return nullptr;
    }
    return jobs;
}

// The job copies of one read of the table, freed with the table's function.
class Jobs {
public:
    // Takes over the list, which may be NULL after a failed read, and keeps the service because
    // the list must go back to that service's free function.
    Jobs(JobServiceImpl *service, KVRList *list) : service_(service), list_(list) {}
    ~Jobs() {
        if (list_ != nullptr)
            service_->mFreeJobList(list_);
    }
    // A copy would hand the same list to mFreeJobList twice.
    Jobs(const Jobs &) = delete;
    Jobs &operator=(const Jobs &) = delete;
    KVRList *get() const { return list_; }

private:
    JobServiceImpl *service_;
    KVRList *list_;
};

// The jobs that pass the filter (NULL: every job, or the filer's jobs when a
// filer is given); NULL list with the status raised on failure.
KVRList *readJobs(Call &call, JobServiceImpl *jobs, const JobFilter *filter) {
    // Stands in when no filter is given: all fields empty except the filer. It is declared at
    // function level because f may refer to it until the read is done. With a filter given, its
    // own mFiler counts and call.filer is not looked at.
    JobFilter all{};
    all.mFiler = call.filer;
    const JobFilter &f = filter != nullptr ? *filter : all;
    KStatus k;
    KVRList *list = jobs->mGetJobInstances(f.mInstanceID, f.mFiler, f.mOwnerClass, f.mOwnerKey,
                                           f.mAffectedClass, f.mAffectedKey, 0, k.get());
    // A list that came with a failure is still freed here, as the caller sees only NULL. A NULL
    // list without a failure is reported as lack of memory, so that NULL does not go out with an
    // OK status.
    if (!call.check(k) || list == nullptr) {
        if (list != nullptr)
            jobs->mFreeJobList(list);
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_ConcreteJob Insufficient memory");
        return nullptr;
    }
    return list;
}

// InstanceID is the one key set on the path. A job without an ID gets the empty text. The caller
// owns the returned path; until release, PathPtr frees it on each early return.
CMPIObjectPath *jobPath(Call &call, const Job &job) {
    PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref, kClass));
    if (path == nullptr || !call.ok())
        return nullptr;
    const char *id = job.mInstanceID != nullptr ? job.mInstanceID : "";
    CMPIStatus st = path->ft->addKey(path.get(), "InstanceID",
                                     reinterpret_cast<const CMPIValue *>(id), CMPI_chars);
    if (st.rc != CMPI_RC_OK) {
        *call.status = st;
        return nullptr;
    }
    return path.release();
}

// CMPI counts binary time in microseconds, and the argument 1 marks the value as an interval, not
// a point in time: 90 seconds become 90000000. The cast comes before the multiplication so that it
// is done in 64 bits even where unsigned long has 32.
bool setInterval(Call &call, CMPIInstance *instance, const char *name, unsigned long seconds) {
    CMPIDateTime *dt = call.broker->eft->newDateTimeFromBinary(
        call.broker, static_cast<CMPIUint64>(seconds) * 1000000ULL, 1, call.status);
    if (dt == nullptr || !call.ok())
        return false;
    CMPIValue v;
    v.dateTime = dt;
    CMPIStatus st = instance->ft->setProperty(instance, name, &v, CMPI_dateTime);
    // Released before the result is looked at, so that success and failure both free it.
    dt->ft->release(dt);
    if (st.rc != CMPI_RC_OK) {
        *call.status = st;
        return false;
    }
    return true;
}

// The job as an instance, in the given state (the current one, or the one
// before the last change for a job indication's previous instance).
CMPIInstance *jobInstance(Call &call, const Job &job, const JobStateInfo &state,
                          const char **properties) {
    // The path comes first because the instance is created from it. Only JobState,
    // OperationalStatus, PercentComplete and ErrorCode follow the state passed in; the other
    // properties come from the job itself and are the same for its current and its previous state.
    PathPtr path(jobPath(call, job));
    if (path == nullptr)
        return nullptr;
    InstancePtr instance(newCMPIInstance(call.broker, path.get(), call.status, properties));
    if (instance == nullptr || !call.ok())
        return nullptr;
    const std::string description = job.mDescription != nullptr ? job.mDescription : "";
    // The description fills both ElementName and Description. PercentComplete is capped before it
    // is narrowed to 16 bits: 130 becomes 100, 42 stays 42.
    const std::pair<const char *, PropValue> props[] = {
        {"InstanceID", PropValue::chars(job.mInstanceID != nullptr ? job.mInstanceID : "")},
        {"ElementName", PropValue::chars(description)},
        {"Description", PropValue::chars(description)},
        {"DeleteOnCompletion", PropValue::boolean(job.mDeleteOnCompletion != 0)},
        {"JobState", PropValue::u16(state.mJobStateID)},
        {"OperationalStatus",
         PropValue::u16Array({state.mOpStatusRunningID, state.mOpStatusCompleteID})},
        {"PercentComplete", PropValue::u16(static_cast<CMPIUint16>(
                                state.mPercentComplete > 100 ? 100 : state.mPercentComplete))},
        {"ErrorCode", PropValue::u16(state.mErrorCode)},
        // A failure's text once the job has one; the empty text is no description.
        {"ErrorDescription", job.mErrorDescription != nullptr && *job.mErrorDescription != '\0'
                                 ? PropValue::chars(job.mErrorDescription)
                                 : PropValue::none()},
    };
    // Properties that were not asked for are skipped. One that cannot be set gives up the whole
    // instance, which InstancePtr then frees, so a half-filled one is not returned.
    for (const auto &[name, value] : props)
        if (isPropertyPresent(name, properties) &&
            !kalix::model::setPropertyValue(call, instance.get(), name, value))
            return nullptr;
    // Kept out of the table above because it has to be set as an interval, which setInterval does.
    if (isPropertyPresent("TimeBeforeRemoval", properties) &&
        !setInterval(call, instance.get(), "TimeBeforeRemoval", job.mTimeBeforeRemoval))
        return nullptr;
    return instance.release();
}

// The common body of the enumerations and the associator calls: it reads the job copies once,
// makes an array of that length and fills it with instances or with paths. The properties matter
// only for instances.
CMPIArray *arrayOf(Call &call, const JobFilter *filter, bool instances, const char **properties) {
    call.clear();
    JobServiceImpl *service = jobService(call);
    if (service == nullptr)
        return nullptr;
    Jobs jobs(service, readJobs(call, service, filter));
    if (jobs.get() == nullptr)
        return nullptr;
    // The count is taken from the same list that is walked below, so the index stays within the
    // array.
    const CMPICount n = static_cast<CMPICount>(KVRList_getLength(jobs.get()));
    CMPIArray *array = call.broker->eft->newArray(call.broker, n,
                                                  instances ? CMPI_instanceA : CMPI_refA, call.status);
    // A missing array with an OK status is turned into an error, so that the caller can tell it
    // from success.
    if (array == nullptr || !call.ok()) {
        freeCMPIArray(array);
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_ConcreteJob Insufficient memory");
        return nullptr;
    }
    CMPICount i = 0;
    // Stops at the first failure, whether from building an element or from storing it.
    for (KVRListIter *p = KVRList_getFirst(jobs.get()); p != nullptr && call.ok();
         p = KVRList_getNext(jobs.get(), p), ++i) {
        const Job &job = *static_cast<const Job *>(KVRList_getElement(p));
        CMPIValue v;
        CMPIStatus st;
        if (instances) {
            InstancePtr inst(jobInstance(call, job, job.mCurrentJobStateInfo, properties));
            if (inst == nullptr)
                break;
            // The smart pointer stays the owner until setElementAt succeeds. Releasing earlier
            // would leak the instance on a failure; not releasing at all would free it while the
            // array still refers to it. The path branch works the same way.
            v.inst = inst.get();
            st = array->ft->setElementAt(array, i, &v, CMPI_instance);
            if (st.rc == CMPI_RC_OK)
                (void)inst.release();   // the array holds it now
        } else {
            PathPtr path(jobPath(call, job));
            if (path == nullptr)
                break;
            v.ref = path.get();
            st = array->ft->setElementAt(array, i, &v, CMPI_ref);
            if (st.rc == CMPI_RC_OK)
                (void)path.release();
        }
        if (st.rc != CMPI_RC_OK)
            *call.status = st;
    }
    // It is all or nothing: if one of five jobs fails, the caller gets NULL and the error, not an
    // array with gaps.
    if (!call.ok()) {
        freeCMPIArray(array);
        return nullptr;
    }
    return array;
}

// The job a path names (a copy with its filer), or NULL.
Job *jobNamed(Call &call, JobServiceImpl *service, const CMPIObjectPath *path) {
    // The key is read with a status of its own, so a path without a usable InstanceID counts as
    // naming no job and raises nothing on the call. A failure of the job library, in contrast, is
    // raised there. Callers tell the two apart by call.ok(). The returned job must go back through
    // mFreeJob.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    const char *id = getKeyAsConstChar(&st, path, "InstanceID");
    kalix::model::dropStatus(st);
    if (st.rc != CMPI_RC_OK || id == nullptr || *id == '\0')
        return nullptr;
    KStatus k;
    Job *job = service->mGetJob(id, 1, k.get());
    if (!call.check(k)) {
        if (job != nullptr)
            service->mFreeJob(job);
        return nullptr;
    }
    return job;
}

} // namespace

extern "C" {

// The job is found by its ID alone, so the call carries no filer.
KVR_EXPORT CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                         const CMPIObjectPath *p, const char **props) {
    return kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&]() -> CMPIInstance * {
        Call call{b, c, s, p, nullptr};
        call.clear();
        JobServiceImpl *service = jobService(call);
        if (service == nullptr)
            return nullptr;
        Job *job = jobNamed(call, service, p);
        if (job == nullptr) {
            // An OK status here means that no job has this ID; a failure already raised by
            // jobNamed is kept and not overwritten with not found.
            if (call.ok())
                call.raise(CMPI_RC_ERR_NOT_FOUND, kNotFound);
            return nullptr;
        }
        CMPIInstance *instance = jobInstance(call, *job, job->mCurrentJobStateInfo, props);
        // Freed only after the instance is built, because jobInstance reads the texts out of this
        // copy.
        service->mFreeJob(job);
        return instance;
    });
}

// With no JobFilter, the filer alone narrows the answer; a NULL filer asks for the jobs of the
// whole process.
KVR_EXPORT CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                        const CMPIObjectPath *p, const Filer *f, const char **props) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        return arrayOf(call, nullptr, true, props);
    });
}

// Same selection as enumInstancesImpl, but only paths are built, so no property list is needed.
KVR_EXPORT CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                        const CMPIObjectPath *p, const Filer *f) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        return arrayOf(call, nullptr, false, nullptr);
    });
}

// There is no status to report to, so errors are collected in a local one and dropped: a job
// library that cannot be had answers 0, just as an unknown job does.
KVR_EXPORT int existsImpl(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *p,
                          Filer **filerOut) {
    return kvr::guardQuiet(0, [&]() -> int {
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        Call call{b, c, &local, p, nullptr};
        JobServiceImpl *service = jobService(call);
        Job *job = service != nullptr ? jobNamed(call, service, p) : nullptr;
        kalix::model::dropStatus(local);
        if (job == nullptr)
            return 0;
        // The filer moves from the job copy to the caller. The pointer in the job must be cleared
        // before mFreeJob runs, so that the job no longer refers to a filer the caller owns. If
        // the caller wants no filer, it stays with the job.
        if (filerOut != nullptr) {
            *filerOut = job->mFiler;
            job->mFiler = nullptr;   // handed to the caller
        }
        service->mFreeJob(job);
        return 1;
    });
}

// filter1: a JobFilter (NULL: the jobs of the given filer); filter2 unused.
KVR_EXPORT CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c,
                                            CMPIStatus *s, const CMPIObjectPath *p, const Filer *f,
                                            void *w1, void *) {
    // When w1 is given, the filer argument has no effect, since readJobs then takes the filer from
    // the filter.
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        return arrayOf(call, static_cast<const JobFilter *>(w1), false, nullptr);
    });
}

KVR_EXPORT CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c,
                                                CMPIStatus *s, const CMPIObjectPath *p,
                                                const Filer *f, void *w1, void *,
                                                const char **props) {
    // Selects like getAssociatorPathImpl but returns instances limited to the requested
    // properties.
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        return arrayOf(call, static_cast<const JobFilter *>(w1), true, props);
    });
}

// Job indications come from the job provider's own thread, which hands over
// the job library's progress snapshots; there is nothing to poll here.
KVR_EXPORT KVRList *enumIndElements(const CMPIBroker *, const CMPIContext *, const Filer *, int,
                                    CMPIStatus *status) {
    // Returns an empty list and an OK status, so a poll sees success with no elements.
    return kvr::guardQuiet<KVRList *>(nullptr, [&]() -> KVRList * {
        if (status != nullptr)
            *status = CMPIStatus{CMPI_RC_OK, nullptr};
        return KVRList_new();
    });
}

KVR_EXPORT void freeIndElements(KVRList *elements) {
    // No element free function is passed, as the lists made by enumIndElements hold no elements.
    kvr::guardVoid([&] { KVRList_free(elements, nullptr); });
}

// The element is a JobInstanceRequested, not an entry of enumIndElements, whose list is empty. It
// and its job are checked before use, and the job still belongs to the element afterwards, so it
// is not freed here.
KVR_EXPORT CMPIInstance *newInstanceFromIndElement(const CMPIBroker *b, const CMPIContext *c,
                                                   const CMPIObjectPath *p, const Filer *,
                                                   void *element, CMPIStatus *s) {
    return kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&]() -> CMPIInstance * {
        Call call{b, c, s, p, nullptr};
        call.clear();
        const auto *requested = static_cast<const JobInstanceRequested *>(element);
        if (requested == nullptr || requested->mJob == nullptr) {
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_ConcreteJob No job given");
            return nullptr;
        }
        const Job &job = *requested->mJob;
        // A nonzero mSourceInstance picks the current state, zero the one before it. One snapshot
        // can thus give both instances of a modification, for example 40 percent before and 60
        // percent now.
        return jobInstance(call, job,
                           requested->mSourceInstance != 0 ? job.mCurrentJobStateInfo
                                                           : job.mPrevJobStateInfo,
                           nullptr);
    });
}

// Elements are the same when their InstanceIDs are equal; progress does not count, so snapshots of
// one job at 40 and at 60 percent still pair up.
KVR_EXPORT int compareIndElements(void *a, void *b, int) {
    return kvr::guardQuiet(0, [&]() -> int {
        const auto *x = static_cast<const JobInstanceRequested *>(a);
        const auto *y = static_cast<const JobInstanceRequested *>(b);
        // If an element or its job is missing there is no ID to compare, and only identical
        // pointers match: two NULLs give 1, NULL against an element without a job gives 0.
        if (x == nullptr || y == nullptr || x->mJob == nullptr || y->mJob == nullptr)
            return x == y ? 1 : 0;
        return strCompare(x->mJob->mInstanceID, y->mJob->mInstanceID) == 0 ? 1 : 0;
    });
}

} // extern "C"

// Functions with C linkage carry no parameter types in their symbol names, so a signature that
// differs from the loader's function type would not show when linking. These checks make it a
// compile error.
static_assert(std::is_same_v<decltype(&getInstanceImpl), KVRGetInstanceFunc>);
static_assert(std::is_same_v<decltype(&enumInstancesImpl), KVREnumInstancesFunc>);
static_assert(std::is_same_v<decltype(&enumInstNamesImpl), KVREnumInstNamesFunc>);
static_assert(std::is_same_v<decltype(&existsImpl), KVRExistsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorPathImpl), KVRGetAssocPathsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>);
static_assert(std::is_same_v<decltype(&enumIndElements), KVREnumIndElementsFunc>);
static_assert(std::is_same_v<decltype(&freeIndElements), KVRFreeIndElementsFunc>);
static_assert(std::is_same_v<decltype(&newInstanceFromIndElement), KVRNewInstanceFromIndElementFunc>);
static_assert(std::is_same_v<decltype(&compareIndElements), KVRCompareIndElementsFunc>);
