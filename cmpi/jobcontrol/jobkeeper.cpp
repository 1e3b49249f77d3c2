// The job table of the process: jobs that model libraries start on a filer and
// that outlast the CIM request. Jobs advance only when somebody reads them:
// every read asks the owning model library for the progress of each running
// job and drops finished jobs whose lifetime has passed.
//
// Locking: one plain mutex guards the table. A model's progress call talks to
// a filer and may take long, so it never runs under the mutex: a read takes a
// snapshot of the running jobs under the mutex (marking them as being polled),
// polls them without it, and writes the answers back under it. A job that
// another read is polling at that moment is not polled twice; the second
// reader sees its state as it stands.
#include <jobkeeper.h>
#include <kvr_libnames.h>
#include <kvr_guards.h>
#include <kvr_loader.h>

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- Texts ----

constexpr const char *kDebugComponent = "JobControl";
constexpr const char *kMsgMemory = "Job Control ServiceInsufficient memory";
constexpr const char *kMsgErrorMemory = "Job Control Service Insufficient memory";
constexpr const char *kMsgBadState =
    "Job Control ServiceBad Machine error state detected - Job Service lock refused";
constexpr const char *kMsgLockRefused = "Job Control ServiceJob Service lock refused";
constexpr const char *kMsgNotStarted = "Job Control ServiceJob machine service not started";
constexpr const char *kMsgInvalidState =
    "Job Control ServiceInvalid Job state returned by provider";
constexpr const char *kMsgNullID = "Job Control ServiceInstance ID parameter is NULL";
constexpr const char *kMsgNoID = "Job Control ServiceFailed to generate Instance ID";

// ---- The table ----

// A job of the table: the record and what the table needs besides it. The
// record comes first, so a TrackedJob is freed as its Job.
struct TrackedJob {
    Job job;
    unsigned long long serial;   // identifies the job across an unlocked poll
    int polling;                 // a read is asking the model right now
};
static_assert(offsetof(TrackedJob, job) == 0, "the record opens the tracked job");

struct JobMachine {
    JobMachineStatus mStatus = MACHINE_HALTED;
    KVRList *mAllJobs = nullptr;               // TrackedJob, in registration order
    int mRecordChanges = 0;
    KVRList *mJobProgressSnapshots = nullptr;  // Job snapshots, in change order
    unsigned long long mNextSerial = 1;
    // The second of the instance IDs handed out last (see issuedIDs()).
    time_t mIssuedSecond = 0;
};

// Constant-initialised, so that the load-time constructor below never runs
// before the table exists.
pthread_mutex_t gMachineMutex = PTHREAD_MUTEX_INITIALIZER;
constinit JobMachine gMachine;
constinit std::atomic<JobClockFunc> gClock{nullptr};

// Instance IDs handed out in the current second, so that a job dropped within
// that second does not pass its ID on to the next one. Under the table.
std::set<std::string> &issuedIDs() {
    static std::set<std::string> ids;
    return ids;
}

time_t nowSeconds() {
    if (JobClockFunc clock = gClock.load())
        return clock();
    struct timeval tv;
    if (kvr_gettimeofday(&tv, nullptr) == 0)
        return static_cast<time_t>(tv.tv_sec);
    return std::time(nullptr);
}

void fail(KALIXStatus *status, const char *text) {
    if (status != nullptr)
        setKALIXStatus(status, 0, text);
}

void debugText(const char *text) {
    postDebugMessage(kDebugComponent, text);
}

char *dupOrEmpty(const char *text) {
    return kvrstrdup(text != nullptr ? text : "");
}

void freeJobTexts(Job *job) {
    kvrfree(job->mInstanceID);
    kvrfree(job->mDescription);
    kvrfree(job->mErrorDescription);
    kvrfree(job->mAffectedElementImpl);
    kvrfree(job->mAffectedElementImplParam);
    kvrfree(job->mAffectedClass);
    kvrfree(job->mAffectedKey);
    kvrfree(job->mOwnerClass);
    kvrfree(job->mOwnerKey);
}

void freeJobElement(void *job) {
    freeJobInstance(static_cast<Job *>(job));
}

// ---- Taking the table ----

// Grants the table (the caller then holds the mutex) or refuses with a text.
bool takeTable(KALIXStatus *status) {
    if (checkStatus(status)) {
        clearKALIXStatus(status);
        fail(status, kMsgBadState);
        return false;
    }
    if (pthread_mutex_lock(&gMachineMutex) != 0) {
        fail(status, kMsgLockRefused);
        return false;
    }
    if (gMachine.mStatus != MACHINE_OK) {
        pthread_mutex_unlock(&gMachineMutex);
        fail(status, kMsgNotStarted);
        return false;
    }
    return true;
}

// Holds the table from a granted take until release() or the end of scope.
class TableHold {
public:
    explicit TableHold(KALIXStatus *status) : held_(takeTable(status)) {}
    ~TableHold() { release(); }
    TableHold(const TableHold &) = delete;
    TableHold &operator=(const TableHold &) = delete;
    bool held() const { return held_; }
    void release() {
        if (held_)
            pthread_mutex_unlock(&gMachineMutex);
        held_ = false;
    }
    // Takes the table again after release(); false with the status set.
    bool retake(KALIXStatus *status) {
        held_ = takeTable(status);
        return held_;
    }
private:
    bool held_;
};

// ---- Copies ----

// Public copy of a job: the client-visible fields; with the associated data
// also the filer and the owner and affected element; with the previous state
// as a progress snapshot wants it.
Job *publicCopy(const Job &src, bool associated, bool withPrevious) {
    Job *copy = static_cast<Job *>(kvrcalloc(1, sizeof(Job)));
    if (copy == nullptr)
        return nullptr;
    copy->mDeleteOnCompletion = src.mDeleteOnCompletion;
    copy->mTimeBeforeRemoval = src.mTimeBeforeRemoval;
    copy->mCurrentJobStateInfo = src.mCurrentJobStateInfo;
    if (withPrevious)
        copy->mPrevJobStateInfo = src.mPrevJobStateInfo;
    bool ok = (copy->mInstanceID = dupOrEmpty(src.mInstanceID)) != nullptr &&
              (copy->mDescription = dupOrEmpty(src.mDescription)) != nullptr &&
              (copy->mErrorDescription = dupOrEmpty(src.mErrorDescription)) != nullptr;
    if (ok && associated) {
        if (src.mFiler != nullptr && (copy->mFiler = copyFiler(src.mFiler)) == nullptr)
            ok = false;
        ok = ok && (copy->mOwnerClass = dupOrEmpty(src.mOwnerClass)) != nullptr &&
             (copy->mOwnerKey = dupOrEmpty(src.mOwnerKey)) != nullptr &&
             (copy->mAffectedClass = dupOrEmpty(src.mAffectedClass)) != nullptr &&
             (copy->mAffectedKey = dupOrEmpty(src.mAffectedKey)) != nullptr;
    }
    if (!ok) {
        freeJobInstance(copy);
        return nullptr;
    }
    return copy;
}

template <class F>
void forEachJob(F &&f) {
    for (KVRListIter *pos = KVRList_getFirst(gMachine.mAllJobs); pos != nullptr;
         pos = KVRList_getNext(gMachine.mAllJobs, pos))
        f(*static_cast<TrackedJob *>(KVRList_getElement(pos)));
}

TrackedJob *findBySerial(unsigned long long serial) {
    TrackedJob *found = nullptr;
    forEachJob([&](TrackedJob &t) {
        if (t.serial == serial)
            found = &t;
    });
    return found;
}

// ---- Building a job ----

TrackedJob *buildJob(const char *modelLibrary, const Filer *filer, const char *modelParam,
                     int deleteOnCompletion, unsigned long secondsBeforeRemoval,
                     const char *description, const char *ownerClass, const char *ownerKey,
                     const char *affectedClass, const char *affectedKey) {
    TrackedJob *t = static_cast<TrackedJob *>(kvrcalloc(1, sizeof(TrackedJob)));
    if (t == nullptr)
        return nullptr;
    Job &job = t->job;
    bool ok = (filer == nullptr || (job.mFiler = copyFiler(filer)) != nullptr) &&
              (job.mDescription = dupOrEmpty(description)) != nullptr &&
              (job.mAffectedElementImpl = dupOrEmpty(modelLibrary)) != nullptr &&
              (job.mAffectedElementImplParam = dupOrEmpty(modelParam)) != nullptr &&
              (job.mOwnerClass = dupOrEmpty(ownerClass)) != nullptr &&
              (job.mOwnerKey = dupOrEmpty(ownerKey)) != nullptr &&
              (job.mAffectedClass = dupOrEmpty(affectedClass)) != nullptr &&
              (job.mAffectedKey = dupOrEmpty(affectedKey)) != nullptr;
    if (!ok) {
        freeJobInstance(&job);
        return nullptr;
    }
    job.mDeleteOnCompletion = deleteOnCompletion;
    job.mTimeBeforeRemoval = secondsBeforeRemoval;
    job.mCurrentJobStateInfo = {JOB_STATE_RUNNING, JOB_OPSTATUS_OK, JOB_OPSTATUS_UNKNOWN, 0, 0};
    return t;
}

bool idInTable(const std::string &id) {
    bool found = false;
    forEachJob([&](TrackedJob &t) {
        if (t.job.mInstanceID != nullptr && id == t.job.mInstanceID)
            found = true;
    });
    return found;
}

// "KALIX:<affected key>:<seconds>", unique among the jobs of the table and
// the IDs handed out in the same second: a later job of the same key within
// that second gets ".<n>" after the seconds. Under the table. NULL with the
// status set on failure.
char *makeInstanceID(const char *affectedKey, KALIXStatus *status) try {
    const time_t now = nowSeconds();
    if (now != gMachine.mIssuedSecond) {
        gMachine.mIssuedSecond = now;
        issuedIDs().clear();
    }
    const size_t size = std::strlen(affectedKey) + 40;
    std::vector<char> buffer(size);
    for (unsigned long n = 0;; ++n) {
        int len = n == 0 ? std::snprintf(buffer.data(), size, "%s:%s:%ld", "KALIX", affectedKey,
                                         static_cast<long>(now))
                         : std::snprintf(buffer.data(), size, "%s:%s:%ld.%lu", "KALIX",
                                         affectedKey, static_cast<long>(now), n);
        if (len < 0 || static_cast<size_t>(len) >= size) {
            fail(status, kMsgNoID);
            return nullptr;
        }
        std::string id(buffer.data(), static_cast<size_t>(len));
        if (idInTable(id) || issuedIDs().count(id) != 0)
            continue;
        issuedIDs().insert(id);
        char *text = kvrstrdup(id.c_str());
        if (text == nullptr)
            fail(status, kMsgMemory);
        return text;
    }
} catch (...) {
    fail(status, kMsgMemory);
    return nullptr;
}

// ---- Polling ----

// One running job as a read polls it without the table: copies of what the
// model needs, then the model's answer.
struct PollTask {
    unsigned long long serial = 0;
    std::string instanceID, library, param;
    Filer *filer = nullptr;
    unsigned int percent = 0;
    bool ok = false;
    JobStateInfo newState{};
    std::string error;

    PollTask() = default;
    PollTask(const PollTask &) = delete;
    PollTask &operator=(const PollTask &) = delete;
    PollTask(PollTask &&o) noexcept { *this = std::move(o); }
    PollTask &operator=(PollTask &&o) noexcept {
        if (this != &o) {
            freeFiler(filer);
            serial = o.serial;
            instanceID = std::move(o.instanceID);
            library = std::move(o.library);
            param = std::move(o.param);
            filer = o.filer;
            o.filer = nullptr;
            percent = o.percent;
            ok = o.ok;
            newState = o.newState;
            error = std::move(o.error);
        }
        return *this;
    }
    ~PollTask() { freeFiler(filer); }
};

// Under the table: marks every running job that no other read is polling and
// takes what its poll needs.
std::vector<PollTask> collectRunning() {
    std::vector<PollTask> tasks;
    try {
    forEachJob([&](TrackedJob &t) {
        if (t.job.mCurrentJobStateInfo.mJobStateID != JOB_STATE_RUNNING || t.polling)
            return;
        PollTask task;
        task.serial = t.serial;
        task.instanceID = t.job.mInstanceID;
        task.library = t.job.mAffectedElementImpl;
        task.param = t.job.mAffectedElementImplParam;
        task.percent = t.job.mCurrentJobStateInfo.mPercentComplete;
        if (t.job.mFiler != nullptr && (task.filer = copyFiler(t.job.mFiler)) == nullptr)
            return;   // no memory for this job now: the next read polls it
        tasks.push_back(std::move(task));
        t.polling = 1;
    });
    } catch (...) {
        for (PollTask &task : tasks)
            if (TrackedJob *t = findBySerial(task.serial))
                t->polling = 0;
        throw;
    }
    return tasks;
}

// The state a model's answer stands for; false for a state outside the table.
bool mapAnswer(const ProviderUpdate &answer, JobStateInfo &state) {
    switch (answer.mJobStateID) {
    case JOB_STATE_RUNNING:
        state = {JOB_STATE_RUNNING, JOB_OPSTATUS_OK, JOB_OPSTATUS_UNKNOWN, 0, 0};
        break;
    case JOB_STATE_COMPLETED:
        state = {JOB_STATE_COMPLETED, JOB_OPSTATUS_OK, JOB_OPSTATUS_COMPLETED, 0, 0};
        break;
    case JOB_STATE_TERMINATED:
        state = {JOB_STATE_TERMINATED, JOB_OPSTATUS_STOPPED, JOB_OPSTATUS_COMPLETED, 0, 1};
        break;
    case JOB_STATE_EXCEPTION:
        state = {JOB_STATE_EXCEPTION, JOB_OPSTATUS_ERROR, JOB_OPSTATUS_COMPLETED, 0, 1};
        break;
    default:
        return false;
    }
    state.mPercentComplete = answer.mPercentComplete;
    return true;
}

// Without the table: asks the job's model library for its progress.
void pollOne(PollTask &task) noexcept {
    char text[512];
    std::snprintf(text, sizeof text, "Updating Pending Job:%s::%s\n", task.instanceID.c_str(),
                  task.param.c_str());
    debugText(text);

    KALIXStatus jobError = KALIX_STATUS_INIT;
    JobImpl impl = KVRLoadJobImpl(task.library.c_str(), &jobError);
    if (impl.mHandle != nullptr && impl.mGetJobUpdate != nullptr) {
        ProviderUpdate answer =
            impl.mGetJobUpdate(task.filer, task.param.c_str(), task.percent, 0, &jobError);
        if (!checkStatus(&jobError) && !mapAnswer(answer, task.newState))
            fail(&jobError, kMsgInvalidState);
        KALIXStatus own = KALIX_STATUS_INIT;
        KVRUnloadJobImpl(impl, &own);
        clearKALIXStatus(&own);
    } else if (!checkStatus(&jobError)) {
        fail(&jobError, kMsgNotStarted);
    }
    task.ok = !checkStatus(&jobError);
    try {
        task.error = jobError.mErrString != nullptr ? jobError.mErrString : "";
    } catch (...) {
        task.error.clear();
    }
    clearKALIXStatus(&jobError);
}

// Under the table: a progress snapshot of the job, while recording is on.
bool recordSnapshot(const Job &job, KALIXStatus *tableError) {
    if (gMachine.mRecordChanges == 0)
        return true;
    Job *snap = publicCopy(job, false, true);
    if (snap == nullptr || !KVRList_append(gMachine.mJobProgressSnapshots, snap)) {
        freeJobInstance(snap);
        fail(tableError, kMsgMemory);
        return false;
    }
    return true;
}

// Under the table: turns one answer into the job's new state.
bool applyAnswer(TrackedJob &t, const PollTask &task, KALIXStatus *tableError) {
    Job &job = t.job;
    if (!task.ok) {
        char text[512];
        std::snprintf(text, sizeof text, "Pending Job %s failed.\n", task.instanceID.c_str());
        debugText(text);
        job.mCompleteTime = nowSeconds();
        KALIXStatus jobError = KALIX_STATUS_INIT;
        fail(&jobError, task.error.c_str());
        KALIXStatus ignored = KALIX_STATUS_INIT;
        updateJobErrorDescription(&job, &jobError, &ignored);
        clearKALIXStatus(&ignored);
        clearKALIXStatus(&jobError);
        job.mPrevJobStateInfo = job.mCurrentJobStateInfo;
        job.mCurrentJobStateInfo = {JOB_STATE_TERMINATED, JOB_OPSTATUS_STOPPED,
                                    JOB_OPSTATUS_COMPLETED,
                                    job.mPrevJobStateInfo.mPercentComplete, 1};
        return recordSnapshot(job, tableError);
    }
    const JobStateInfo &old = job.mCurrentJobStateInfo;
    JobProgress progress;
    if (task.newState.mJobStateID != JOB_STATE_RUNNING)
        progress = JOB_PROGRESS_COMPLETED;
    else if (task.newState.mJobStateID == old.mJobStateID &&
             task.newState.mPercentComplete == old.mPercentComplete)
        progress = JOB_PROGRESS_NOCHANGE;
    else
        progress = JOB_PROGRESS_UPDATED;
    job.mPrevJobStateInfo = job.mCurrentJobStateInfo;
    job.mCurrentJobStateInfo = task.newState;
    if (progress == JOB_PROGRESS_UPDATED)
        return recordSnapshot(job, tableError);
    if (progress == JOB_PROGRESS_COMPLETED) {
        job.mCompleteTime = nowSeconds();
        return recordSnapshot(job, tableError);
    }
    return true;
}

// Under the table: writes the answers back into the jobs that are still
// there. A snapshot that cannot be recorded fails the read; the jobs not
// written back then keep their state and are polled by the next read.
bool writeBack(std::vector<PollTask> &tasks, KALIXStatus *tableError) {
    bool ok = true;
    for (PollTask &task : tasks) {
        TrackedJob *t = findBySerial(task.serial);
        if (t == nullptr)
            continue;
        t->polling = 0;
        if (ok && t->job.mCurrentJobStateInfo.mJobStateID == JOB_STATE_RUNNING)
            ok = applyAnswer(*t, task, tableError);
    }
    return ok;
}

// Polls every running job: the table is released for the model calls and
// held again on return (false: the table could not be taken again, or a
// snapshot could not be recorded; the status tells).
bool pollRunningJobs(TableHold &hold, KALIXStatus *status) {
    std::vector<PollTask> tasks = collectRunning();
    if (tasks.empty())
        return true;
    hold.release();
    for (PollTask &task : tasks)
        pollOne(task);
    if (!hold.retake(status))
        return false;
    return writeBack(tasks, status);
}

// Under the table: drops the finished jobs whose time is up.
void dropFinished() {
    const time_t now = nowSeconds();
    KVRListIter *pos = KVRList_getFirst(gMachine.mAllJobs);
    while (pos != nullptr) {
        TrackedJob *t = static_cast<TrackedJob *>(KVRList_getElement(pos));
        const Job &job = t->job;
        bool drop = job.mCurrentJobStateInfo.mJobStateID != JOB_STATE_RUNNING &&
                    (job.mDeleteOnCompletion != 0 ||
                     std::difftime(now, job.mCompleteTime) >
                         static_cast<double>(job.mTimeBeforeRemoval));
        if (drop) {
            KVRList_removeIter(gMachine.mAllJobs, &pos);
            freeJobInstance(&t->job);
        } else {
            pos = KVRList_getNext(gMachine.mAllJobs, pos);
        }
    }
}

bool passesFilerFilter(const Filer *filter, const Filer *filer) {
    if (filter == nullptr)
        return true;
    return filer != nullptr && strCompare(filer->mHost, filter->mHost) == 0 &&
           filer->mPort == filter->mPort;
}

bool passesText(const char *filter, const char *value) {
    return filter == nullptr || passesStringFilter(filter, value);
}

KVRList *readJobs(const char *instanceIDFilter, const Filer *filerFilter,
                  const char *ownerClassFilter, const char *ownerKeyFilter,
                  const char *affectedClassFilter, const char *affectedKeyFilter,
                  int includeAssociated, KALIXStatus *status) {
    TableHold hold(status);
    if (!hold.held())
        return nullptr;
    debugText("Updating Completed Jobs.\n");
    dropFinished();
    debugText("Updating Pending Jobs.\n");
    if (!pollRunningJobs(hold, status))
        return nullptr;

    KVRList *list = KVRList_new();
    if (list == nullptr) {
        fail(status, kMsgMemory);
        return nullptr;
    }
    bool ok = true;
    forEachJob([&](TrackedJob &t) {
        const Job &job = t.job;
        if (!ok || !passesText(instanceIDFilter, job.mInstanceID) ||
            !passesFilerFilter(filerFilter, job.mFiler) ||
            !passesText(ownerClassFilter, job.mOwnerClass) ||
            !passesText(ownerKeyFilter, job.mOwnerKey) ||
            !passesText(affectedClassFilter, job.mAffectedClass) ||
            !passesText(affectedKeyFilter, job.mAffectedKey))
            return;
        Job *copy = publicCopy(job, includeAssociated != 0, false);
        if (copy == nullptr || !KVRList_append(list, copy)) {
            freeJobInstance(copy);
            ok = false;
        }
    });
    if (!ok) {
        KVRList_free(list, freeJobElement);
        fail(status, kMsgMemory);
        return nullptr;
    }
    return list;
}

// ---- Load and unload of the library ----

__attribute__((constructor)) void jobMachineAttach() {
    kvr::PthreadLock lock(&gMachineMutex);
    gMachine.mAllJobs = KVRList_new();
    gMachine.mJobProgressSnapshots = KVRList_new();
    gMachine.mRecordChanges = 0;
    if (gMachine.mAllJobs == nullptr || gMachine.mJobProgressSnapshots == nullptr) {
        KVRList_free(gMachine.mAllJobs, nullptr);
        KVRList_free(gMachine.mJobProgressSnapshots, nullptr);
        gMachine.mAllJobs = gMachine.mJobProgressSnapshots = nullptr;
        gMachine.mStatus = MACHINE_ERR;
    } else {
        gMachine.mStatus = MACHINE_OK;
    }
}

__attribute__((destructor)) void jobMachineDetach() {
    kvr::PthreadLock lock(&gMachineMutex);
    if (gMachine.mStatus == MACHINE_OK) {
        KVRList_free(gMachine.mAllJobs, freeJobElement);
        KVRList_free(gMachine.mJobProgressSnapshots, freeJobElement);
        gMachine.mAllJobs = gMachine.mJobProgressSnapshots = nullptr;
        gMachine.mRecordChanges = 0;
        gMachine.mStatus = MACHINE_HALTED;
    }
}

const JobServiceIF kJobService = {
    trackJobStateChanges, getJobInstance, addJobInstance, getJobInstances,
    getJobProgressInstances, freeJobInstance, freeJobInstanceList,
};

} // namespace

extern "C" {

const JobServiceIF *getJobServiceIF(void) {
    return &kJobService;
}

int trackJobStateChanges(int enable, KALIXStatus *status) {
    try {
        TableHold hold(status);
        if (!hold.held())
            return 0;
        gMachine.mRecordChanges = enable;
        if (enable != 0)
            return 1;
        KVRList *fresh = KVRList_new();
        if (fresh == nullptr) {
            fail(status, kMsgMemory);
            return 0;
        }
        KVRList *old = gMachine.mJobProgressSnapshots;
        gMachine.mJobProgressSnapshots = fresh;
        hold.release();
        KVRList_free(old, freeJobElement);
        return 1;
    } catch (...) {
        fail(status, kMsgMemory);
        return 0;
    }
}

Job *getJobInstance(const char *instanceID, int includeAssociated, KALIXStatus *status) {
    if (instanceID == nullptr) {
        fail(status, kMsgNullID);
        return nullptr;
    }
    KVRList *list = getJobInstances(instanceID, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    includeAssociated, status);
    if (list == nullptr)
        return nullptr;
    Job *first = nullptr;
    KVRListIter *pos = KVRList_getFirst(list);
    if (pos != nullptr)
        first = static_cast<Job *>(KVRList_removeIter(list, &pos));
    freeJobInstanceList(list);
    return first;
}

char *addJobInstance(const char *modelLibrary, const Filer *filer, const char *modelParam,
                     int deleteOnCompletion, unsigned long secondsBeforeRemoval,
                     const char *description, const char *ownerClass, const char *ownerKey,
                     const char *affectedClass, const char *affectedKey, KALIXStatus *status) {
    if (checkStatus(status)) {
        clearKALIXStatus(status);
        fail(status, kMsgBadState);
        return nullptr;
    }
    JobImpl impl = KVRLoadJobImpl(modelLibrary != nullptr ? modelLibrary : "", status);
    if (impl.mHandle == nullptr)
        return nullptr;
    char *idCopy = nullptr;
    try {
        impl.mGetJobUpdate(filer, modelParam, 0, 1, status);
        TrackedJob *t = nullptr;
        if (!checkStatus(status)) {
            if (affectedKey == nullptr) {
                fail(status, kMsgNoID);
            } else if ((t = buildJob(modelLibrary, filer, modelParam, deleteOnCompletion,
                                     secondsBeforeRemoval, description, ownerClass, ownerKey,
                                     affectedClass, affectedKey)) == nullptr) {
                fail(status, kMsgMemory);
            }
        }
        if (t != nullptr) {
            TableHold hold(status);
            if (hold.held() &&
                (t->job.mInstanceID = makeInstanceID(affectedKey, status)) != nullptr) {
                idCopy = kvrstrdup(t->job.mInstanceID);
                t->serial = gMachine.mNextSerial++;
                if (idCopy == nullptr || !KVRList_append(gMachine.mAllJobs, t)) {
                    kvrfree(idCopy);
                    idCopy = nullptr;
                    fail(status, kMsgMemory);
                } else {
                    t = nullptr;   // the table owns it now
                }
            }
            if (t != nullptr)
                freeJobInstance(&t->job);
        }
    } catch (...) {
        kvrfree(idCopy);
        idCopy = nullptr;
        fail(status, kMsgMemory);
    }
    // The unload reports on a status of its own: the caller's status tells
    // only what happened to the job.
    KALIXStatus own = KALIX_STATUS_INIT;
    KVRUnloadJobImpl(impl, &own);
    clearKALIXStatus(&own);
    return idCopy;
}

KVRList *getJobInstances(const char *instanceIDFilter, const Filer *filerFilter,
                         const char *ownerClassFilter, const char *ownerKeyFilter,
                         const char *affectedClassFilter, const char *affectedKeyFilter,
                         int includeAssociated, KALIXStatus *status) {
    try {
        return readJobs(instanceIDFilter, filerFilter, ownerClassFilter, ownerKeyFilter,
                        affectedClassFilter, affectedKeyFilter, includeAssociated, status);
    } catch (...) {
        fail(status, kMsgMemory);
        return nullptr;
    }
}

KVRList *getJobProgressInstances(KALIXStatus *status) {
    try {
        TableHold hold(status);
        if (!hold.held())
            return nullptr;
        if (!pollRunningJobs(hold, status))
            return nullptr;
        KVRList *fresh = KVRList_new();
        if (fresh == nullptr) {
            fail(status, kMsgMemory);
            return nullptr;
        }
        KVRList *changes = gMachine.mJobProgressSnapshots;
        gMachine.mJobProgressSnapshots = fresh;
        return changes;
    } catch (...) {
        fail(status, kMsgMemory);
        return nullptr;
    }
}

void freeJobInstance(Job *job) {
    if (job == nullptr)
        return;
    freeFiler(job->mFiler);
    freeJobTexts(job);
    kvrfree(job);
}

void freeJobInstanceList(KVRList *jobs) {
    KVRList_free(jobs, freeJobElement);
}

void updateJobErrorDescription(Job *job, KALIXStatus *jobError, KALIXStatus *tableError) {
    if (job == nullptr)
        return;
    const char *text = jobError != nullptr ? jobError->mErrString : nullptr;
    char *copy = dupOrEmpty(text);
    if (copy == nullptr) {
        fail(tableError, kMsgErrorMemory);
        return;
    }
    kvrfree(job->mErrorDescription);
    job->mErrorDescription = copy;
}

int lockJobMachine(void) {
    return pthread_mutex_lock(&gMachineMutex) == 0 ? 1 : 0;
}

void unlockJobMachine(void) {
    pthread_mutex_unlock(&gMachineMutex);
}

void setJobMachineClock(JobClockFunc clock) {
    gClock.store(clock);
}

} // extern "C"
