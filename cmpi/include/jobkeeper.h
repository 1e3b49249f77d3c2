/*
 * jobkeeper.h - the records of the job library (libjobkeeper.so): job states,
 * the state a client sees, a model's progress answer, one job, and the
 * function table through which the kit hands the library to its users.
 *
 * Ownership: every Job handed to a caller is a copy of its own, freed with
 * freeJobInstance (or a list of them with freeJobInstanceList); an instance ID
 * returned by addJobInstance is freed with kvrfree. Failures are reported only
 * on the caller's KALIXStatus, which the caller passes in the success state.
 */
#ifndef JOBKEEPER_H
#define JOBKEEPER_H

#include <time.h>
#include <wbemkalixi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Job states and related codes ---- */

typedef enum JobState {
    JOB_STATE_UNKNOWN = 0,
    JOB_STATE_RUNNING = 4,
    JOB_STATE_COMPLETED = 7,
    JOB_STATE_TERMINATED = 8,
    JOB_STATE_EXCEPTION = 10
} JobState;

typedef enum JobOperationalStatus {
    JOB_OPSTATUS_UNKNOWN = 0,
    JOB_OPSTATUS_OK = 2,
    JOB_OPSTATUS_ERROR = 6,
    JOB_OPSTATUS_STOPPED = 10,
    JOB_OPSTATUS_COMPLETED = 17
} JobOperationalStatus;

typedef enum JobProgress {
    JOB_PROGRESS_UNKNOWN = 0,
    JOB_PROGRESS_UPDATED = 1,
    JOB_PROGRESS_NOCHANGE = 2,
    JOB_PROGRESS_COMPLETED = 3
} JobProgress;

/* State of the job table itself (used inside the library). */
typedef enum JobMachineStatus {
    MACHINE_HALTED = 0,
    MACHINE_OK = 1,
    MACHINE_ERR = 2
} JobMachineStatus;

/* ---- Records ---- */

/* The state of a job as clients see it. */
typedef struct JobStateInfo {
    unsigned short mJobStateID;          /* a JobState value */
    unsigned short mOpStatusRunningID;   /* first OperationalStatus (JobOperationalStatus) */
    unsigned short mOpStatusCompleteID;  /* second OperationalStatus */
    unsigned int mPercentComplete;       /* 0 to 100 */
    unsigned short mErrorCode;           /* 0 no error, 1 error */
} JobStateInfo;

/* A model library's answer about one job (its getJobUpdate). */
typedef struct ProviderUpdate {
    int mJobStateID;                     /* a JobState value */
    unsigned short mPercentComplete;
} ProviderUpdate;

/* One job. Every text is the job's own copy, freed with the job; a text copied
 * from a NULL source is the empty text. */
typedef struct Job {
    char *mInstanceID;                   /* "KALIX:<affected key>:<seconds>", made unique by
                                          * ".<n>" after the seconds for a later job of the
                                          * same key within the same second */
    int mDeleteOnCompletion;             /* non-zero: dropped at the first read after it finished */
    unsigned long mTimeBeforeRemoval;    /* otherwise, seconds a finished job stays */
    char *mDescription;
    JobStateInfo mCurrentJobStateInfo;
    JobStateInfo mPrevJobStateInfo;      /* state before the last change */
    time_t mCompleteTime;                /* when the job was seen finished or failed */
    char *mErrorDescription;             /* text of the failure that ended the job, or NULL */
    char *mAffectedElementImpl;          /* file name of the model library that reports progress */
    char *mAffectedElementImplParam;     /* the model's parameter naming the job's object */
    Filer *mFiler;                       /* copy of the filer the job runs on */
    char *mAffectedClass;
    char *mAffectedKey;
    char *mOwnerClass;
    char *mOwnerKey;
} Job;

/* Which jobs a job model hands out (filter word of its association entry
 * points); a NULL field does not filter. */
typedef struct JobFilter {
    const char *mInstanceID;
    const Filer *mFiler;
    const char *mOwnerClass;
    const char *mOwnerKey;
    const char *mAffectedClass;
    const char *mAffectedKey;
} JobFilter;

/* The element a job model turns into an instance for a job indication: a
 * progress snapshot, shown in its current state (mSourceInstance 1) or in
 * the state before the change (0). */
typedef struct JobInstanceRequested {
    Job *mJob;
    int mSourceInstance;
} JobInstanceRequested;

/* ---- The function table ---- */

typedef int (*JobRecordChangesFunc)(int enable, KALIXStatus *status);
typedef Job *(*JobGetFunc)(const char *instanceID, int includeAssociated, KALIXStatus *status);
typedef char *(*JobAddFunc)(const char *modelLibrary, const Filer *filer, const char *modelParam,
                            int deleteOnCompletion, unsigned long secondsBeforeRemoval,
                            const char *description, const char *ownerClass,
                            const char *ownerKey, const char *affectedClass,
                            const char *affectedKey, KALIXStatus *status);
typedef KVRList *(*JobGetInstancesFunc)(const char *instanceIDFilter, const Filer *filerFilter,
                                        const char *ownerClassFilter, const char *ownerKeyFilter,
                                        const char *affectedClassFilter,
                                        const char *affectedKeyFilter, int includeAssociated,
                                        KALIXStatus *status);
typedef KVRList *(*JobGetChangesFunc)(KALIXStatus *status);
typedef void (*JobFreeFunc)(Job *job);
typedef void (*JobFreeListFunc)(KVRList *jobs);

/* The library's functions in a fixed order; the kit's JobServiceImpl carries
 * the same slots after its library handle. */
typedef struct JobServiceIF {
    JobRecordChangesFunc mRecordJobChanges;   /* trackJobStateChanges */
    JobGetFunc mGetJob;                       /* getJobInstance */
    JobAddFunc mAddJob;                       /* addJobInstance */
    JobGetInstancesFunc mGetJobInstances;     /* getJobInstances */
    JobGetChangesFunc mGetJobChanges;         /* getJobProgressInstances */
    JobFreeFunc mFreeJob;                     /* freeJobInstance */
    JobFreeListFunc mFreeJobList;             /* freeJobInstanceList */
} JobServiceIF;

/* ---- Exported functions of the job library ----
 * Users outside the job library reach them through the kit's getJobServiceImpl,
 * which loads the library by file name; only the library itself and code linked
 * against it call these directly. */

const JobServiceIF *getJobServiceIF(void);
int trackJobStateChanges(int enable, KALIXStatus *status);
/* One public copy (freeJobInstance) or NULL. */
Job *getJobInstance(const char *instanceID, int includeAssociated, KALIXStatus *status);
/* New copy of the new job's instance ID (kvrfree), or NULL. */
char *addJobInstance(const char *modelLibrary, const Filer *filer, const char *modelParam,
                     int deleteOnCompletion, unsigned long secondsBeforeRemoval,
                     const char *description, const char *ownerClass, const char *ownerKey,
                     const char *affectedClass, const char *affectedKey, KALIXStatus *status);
/* KVRList of public copies (freeJobInstanceList), or NULL. */
KVRList *getJobInstances(const char *instanceIDFilter, const Filer *filerFilter,
                         const char *ownerClassFilter, const char *ownerKeyFilter,
                         const char *affectedClassFilter, const char *affectedKeyFilter,
                         int includeAssociated, KALIXStatus *status);
/* KVRList of the progress snapshots recorded since the last call
 * (freeJobInstanceList), or NULL. */
KVRList *getJobProgressInstances(KALIXStatus *status);
void freeJobInstance(Job *job);
void freeJobInstanceList(KVRList *jobs);
void updateJobErrorDescription(Job *job, KALIXStatus *jobError, KALIXStatus *tableError);
/* Take (non-zero when taken) and release the job table's mutex. */
int lockJobMachine(void);
void unlockJobMachine(void);

/* The clock of the job table (instance IDs, completion times, lifetimes):
 * whole seconds since the epoch. Tests put a clock of their own in; NULL puts
 * the wall clock back. */
typedef time_t (*JobClockFunc)(void);
void setJobMachineClock(JobClockFunc clock);

#ifdef __cplusplus
}
#endif

#endif /* JOBKEEPER_H */
