// Wiring of KALIX_StorageConfigurationServiceJob: a filer's storage
// configuration service owns the jobs the job library records with its class
// as owner on that filer (the pool jobs). Jobs come from the job library,
// not from a filer: the association is enumerated once for all filers, and
// from a job the related service is that of the filer the job records.
#pragma once

#include <kvr_guards.h>
#include <kvr_loader.h>

namespace scsjob {

constexpr const char *kAssoc = "KALIX_StorageConfigurationServiceJob";
// Both directions use this owner class, ownedJobsHook in its filter and jobFromPath in its lookup,
// so a job found from the service is also found from the job side.
constexpr const char *kOwner = "KALIX_StorageConfigurationService";
constexpr const char *kNotFound = "KALIX_StorageConfigurationServiceJob Instance not found";

// Taken once, at the first initialisation.
inline JobServiceImpl *gJobService = nullptr;

// Runs as the wiring's initProvider. A load failure is only logged and leaves gJobService null;
// jobFromPath then reports CMPI_RC_ERR_FAILED when a job is looked up.
inline void firstCall(const CMPIBroker *b) {
    KALIXStatus ks = KALIX_STATUS_INIT;
    gJobService = getJobServiceImpl(&ks);
    if (gJobService == nullptr) {
        b->eft->logMessage(b, CMPI_SEV_ERROR, kAssoc, "Failed to load Job Control Service", nullptr);
        b->eft->logMessage(b, CMPI_SEV_ERROR, kAssoc,
                           ks.mErrString != nullptr ? ks.mErrString : "", nullptr);
    }
    // Cleared last, because the log call above still reads mErrString.
    clearKALIXStatus(&ks);
}

// The job a KALIX_ConcreteJob path names, among those the service owns (a
// copy with its filer, freed with mFreeJob), or NULL.
inline Job *jobFromPath(const CMPIBroker *b, const CMPIObjectPath *path, CMPIStatus *st) {
    const char *id = getKeyAsConstChar(st, path, "InstanceID");
    if (st->rc != CMPI_RC_OK)
        return nullptr;
    // Must come before any call through gJobService, which stays null when loading failed.
    if (gJobService == nullptr) {
        raiseCMPIError(b, st, CMPI_RC_ERR_FAILED,
                       "KALIX_StorageConfigurationServiceJob Job Service is not loaded");
        return nullptr;
    }
    KALIXStatus ks = KALIX_STATUS_INIT;
    KVRList *jobs = gJobService->mGetJobInstances(id, nullptr, kOwner, nullptr, nullptr, nullptr, 1, &ks);
    // Two failures meet here: an error status is passed on with its own text, and a null list with
    // a good status is reported as lack of memory. The status is cleared only after it has been
    // raised, and a list that came with an error is still freed.
    if (checkStatus(&ks) != 0 || jobs == nullptr) {
        if (checkStatus(&ks) != 0)
            raiseCMPIErrorKALIX(b, st, &ks);
        else
            raiseCMPIError(b, st, CMPI_RC_ERR_FAILED,
                           "KALIX_StorageConfigurationServiceJob Insufficient memory");
        clearKALIXStatus(&ks);
        if (jobs != nullptr)
            gJobService->mFreeJobList(jobs);
        return nullptr;
    }
    // With no matching job this is null while st stays CMPI_RC_OK, so callers can tell "not found"
    // from a failed lookup.
    Job *job = static_cast<Job *>(KVRList_getFirstElement(jobs, nullptr, nullptr));
    // Taking the job out of the list first hands it to the caller; left in, it would go away with
    // the list.
    if (job != nullptr)
        KVRList_remove(jobs, job);
    gJobService->mFreeJobList(jobs);
    return job;
}

// Owns the job returned by jobFromPath and frees it on every exit path. The destructor needs no
// check of gJobService, since a non-null job can only have come through it. Copying is deleted
// because two owners would free the same job twice.
struct JobCopy {
    Job *job;
    explicit JobCopy(Job *j) : job(j) {}
    ~JobCopy() {
        if (job != nullptr)
            gJobService->mFreeJob(job);
    }
    JobCopy(const JobCopy &) = delete;
    JobCopy &operator=(const JobCopy &) = delete;
};

// From a service: the jobs of its filer that it owns.
inline void ownedJobsHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *,
                          const Filer *filer, kvr::assoc::FilterWords *words, CMPIStatus *) {
    JobFilter *f = words->record<JobFilter>();
    if (f == nullptr)
        return;
    // The filter keeps the caller's filer pointer, so the filer must outlive the use of these
    // words.
    f->mFiler = filer;
    f->mOwnerClass = kOwner;
    words->filter1 = f;
}

// From a job: the service of the job's filer, when the service owns the job.
inline CMPIArray *pathsFromJob(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *job,
                               const Filer *, int addAssoc, CMPIStatus *st) {
    // The filer argument is ignored in favour of the one recorded in the job. That filer belongs
    // to the copy, so found must live until pathsFromEnd has returned. The 2 passed there is the
    // job's end in the wiring.
    JobCopy found(jobFromPath(b, job, st));
    if (found.job == nullptr || st->rc != CMPI_RC_OK)
        return nullptr;
    return kvr::assoc::pathsFromEnd(2, b, c, job, found.job->mFiler, addAssoc, st);
}

inline CMPIArray *instancesFromJob(const CMPIBroker *b, const CMPIContext *c,
                                   const CMPIObjectPath *job, const Filer *, int addAssoc,
                                   const char **properties, CMPIStatus *st) {
    // Same lookup and lifetime rule as pathsFromJob, with the property list passed on as well.
    JobCopy found(jobFromPath(b, job, st));
    if (found.job == nullptr || st->rc != CMPI_RC_OK)
        return nullptr;
    return kvr::assoc::instancesFromEnd(2, b, c, job, found.job->mFiler, addAssoc, properties, st);
}

// Once for all filers: every job the job library keeps, each with its service.
inline CMPIStatus enumerate(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *result,
                            const CMPIObjectPath *path, bool instances, const char **properties) {
    // Lists the paths of all jobs, then resolves each one as if asked from the job side. A job the
    // service does not own yields null and adds nothing: of three jobs with one owned, one
    // association is returned.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    kvr::InstanceModel jobs(KVR_MODEL_CONCRETEJOB_FILE);
    if (!jobs.loaded()) {
        raiseCMPIErrorKALIX(b, &st, jobs.status().get());
        kvr::endResult(result);
        return st;
    }
    kvr::ArrayPtr names(jobs->mEnumInstNames(b, c, &st, path, nullptr));
    // A failed or null listing gives a count of 0, so the loop is skipped and the common ending
    // below still runs.
    const CMPICount n = names != nullptr && st.rc == CMPI_RC_OK ? names->ft->getSize(names.get(), nullptr) : 0;
    for (CMPICount i = 0; i < n && st.rc == CMPI_RC_OK; ++i) {
        CMPIData d = names->ft->getElementAt(names.get(), i, &st);
        // An element that is not a usable reference is skipped, whereas an error status also ends
        // the loop through its condition.
        if (st.rc != CMPI_RC_OK || d.type != CMPI_ref || d.value.ref == nullptr)
            continue;
        // No filer is passed, since both functions take it from the job itself.
        kvr::ArrayPtr related(instances ? instancesFromJob(b, c, d.value.ref, nullptr, 1, properties, &st)
                                        : pathsFromJob(b, c, d.value.ref, nullptr, 1, &st));
        if (related != nullptr && st.rc == CMPI_RC_OK)
            returnArray(related.get(), result, instances ? CMPI_instanceA : CMPI_refA, &st);
    }
    jobs.unload();
    kvr::endResult(result);
    return st;
}

inline CMPIStatus enumNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                            const CMPIObjectPath *p) {
    return enumerate(b, c, r, p, false, nullptr);
}

inline CMPIStatus enumInstances(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                                const CMPIObjectPath *p, const char **props) {
    return enumerate(b, c, r, p, true, props);
}

// Only a service and a job it owns on its own filer make an association.
inline CMPIStatus getInstance(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *result,
                              const CMPIObjectPath *path, const char **properties) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIData service = getObjectPathKey(b, &st, path, "OwningElement", CMPI_ref);
    CMPIData job = {};
    // The second key is read only if the first succeeded, so the first error is the one reported.
    if (st.rc == CMPI_RC_OK)
        job = getObjectPathKey(b, &st, path, "OwnedElement", CMPI_ref);
    if (st.rc != CMPI_RC_OK) {
        kvr::endResult(result);
        return st;
    }
    Filer *raw = nullptr;
    const int exists = verifyObject(b, c, service.value.ref, KVR_MODEL_STORAGECONFIGSERVICE_FILE, &raw, &st);
    // Takes ownership at once, so the filer is released whatever the checks below decide.
    kvr::FilerPtr filer(raw);
    if (st.rc == CMPI_RC_OK && exists == 0)
        raiseCMPIError(b, &st, CMPI_RC_ERR_NOT_FOUND, kNotFound);
    if (st.rc == CMPI_RC_OK) {
        JobCopy found(jobFromPath(b, job.value.ref, &st));
        // Both objects may exist and still not be related: a service on filer A and a job recorded
        // on filer B end as CMPI_RC_ERR_NOT_FOUND. A job of another owner class arrives here as
        // null.
        if (st.rc == CMPI_RC_OK &&
            (found.job == nullptr || areFilersSame(found.job->mFiler, filer.get()) == 0))
            raiseCMPIError(b, &st, CMPI_RC_ERR_NOT_FOUND, kNotFound);
        // Tested again because the comparison above may just have raised an error.
        if (st.rc == CMPI_RC_OK) {
            kvr::InstancePtr inst(newAssociationInstFromKeys(&st, b, path, kAssoc, "OwningElement",
                                                             service.value.ref, "OwnedElement",
                                                             job.value.ref, properties));
            if (inst != nullptr && st.rc == CMPI_RC_OK)
                st = result->ft->returnInstance(result, inst.get());
        }
    }
    kvr::endResult(result);
    return st;
}

} // namespace scsjob

// The service end needs only a hook, as its filer is already known. The job end has its own path
// and instance functions, because the filer must first be read from the job. The own entries
// supply enumeration and getInstance, and initProvider sets the job service those lookups depend
// on.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_StorageConfigurationServiceJob",
    .end1 = {.role = "OwningElement", .className = "KALIX_StorageConfigurationService",
             .model = KVR_MODEL_STORAGECONFIGSERVICE_FILE, .hook = scsjob::ownedJobsHook},
    .end2 = {.role = "OwnedElement", .className = "KALIX_ConcreteJob", .model = KVR_MODEL_CONCRETEJOB_FILE,
             .paths = scsjob::pathsFromJob, .instances = scsjob::instancesFromJob},
    .enumerated = 2,
    .own = {.enumInstanceNames = scsjob::enumNames, .enumInstances = scsjob::enumInstances,
            .getInstance = scsjob::getInstance},
    .initProvider = scsjob::firstCall,
};
