/*
 * kvr_indmachine.h - the polled indication machine.
 *
 * The storage OS sends no events for most objects, so lifecycle indications
 * (CIM_InstCreation, CIM_InstDeletion, CIM_InstModification) are found by
 * polling. Each indication provider library owns one static INDMACHINE that
 * names the model library of its class, and hands every filter, enable,
 * disable and cleanup call of the CIMOM to the functions below with it.
 *
 * While at least one filter is active, one detached polling thread per
 * descriptor collects the model's indication elements of every managed filer
 * (enumIndElements and friends, see IndImpl in kvr_loader.h), compares them
 * with the previous collection and delivers an indication for each element
 * that appeared, changed or vanished, while indications are enabled and only
 * for the kinds with an active filter. The first collection, 60 seconds after
 * the first activation, is only the baseline; later ones come every
 * 60 * ceil(mDelay / 60) + 60 seconds. A collection in which any filer fails
 * is dropped whole and the previous one stays the baseline.
 *
 * Locking: mCMPIMutex guards every field below once startIndMachine made it.
 * The poller holds it only briefly and never while it calls the model, the
 * filer list or the broker's delivery.
 */
#ifndef PROVKIT_KVR_INDMACHINE_H
#define PROVKIT_KVR_INDMACHINE_H

#include <cmpidt.h>
#include <cmpift.h>

#include "kvr_status.h"
#include "kvr_loader.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of active filters of one kind. */
typedef unsigned short REFCOUNT;
/* Seconds between polls. */
typedef unsigned long DELAYTYPE;

/* Kinds of indication, as bits of mAllowedIndications. */
#define KVR_IND_CREATE 1
#define KVR_IND_DELETE 2
#define KVR_IND_MODIFY 4
#define KVR_IND_READ 8

/* One per provider library, zero apart from mIndAgent, mAllowedQueries,
 * mAllowedIndications and mDelay when the library is loaded. */
typedef struct INDMACHINE {
    const char *mIndAgent;           /* file name of the model library (lib<class>model.so) */
    CMPIObjectPath *mNamespace;      /* clone of the class path that started the poller; NULL
                                        while none runs; its namespace is the machine's */
    const char **mAllowedQueries;    /* NULL-terminated accepted queries; NULL accepts any */
    int mAllowedIndications;         /* bit set of KVR_IND_* */
    char mEnabled;                   /* 1 while the CIMOM has enabled indications */
    REFCOUNT mCreate;
    REFCOUNT mDelete;
    REFCOUNT mModify;
    REFCOUNT mRead;
    DELAYTYPE mDelay;
    CMPI_MUTEX_TYPE mCMPIMutex;      /* the machine lock */
    const CMPIBroker *mCMPIBroker;   /* the broker that started the machine */
    CMPIContext *mCMPIContext;       /* context prepared for the polling thread */
    CMPI_THREAD_TYPE mCMPIThread;    /* the polling thread; NULL when none runs */
    IndImpl mIndImpl;                /* the model's element entry points while the poller runs */
} INDMACHINE;

/* Makes the machine lock. rc 1 "Failed to create provider indication mutex"
 * when the broker cannot. A machine already started is left as it is. */
KVR_EXPORT CMPIStatus startIndMachine(const CMPIBroker *broker, INDMACHINE *machine);

/* Ends the poller (waiting for it, in steps of one second, until it has gone),
 * then destroys the lock. Always OK. */
KVR_EXPORT CMPIStatus stopIndMachine(const CMPIBroker *broker, INDMACHINE *machine);

/* Checks a filter: its namespace (one namespace at a time), its query (when
 * the machine has a query list) and its indication class. Errors are rc 7
 * (CMPI_RC_ERR_NOT_SUPPORTED) on status. */
KVR_EXPORT void kvrauthorize(const CMPIBroker *broker, const CMPIContext *context,
                             const CMPISelectExp *filter, const char *indicationClass,
                             const CMPIObjectPath *classPath, INDMACHINE *machine,
                             CMPIStatus *status);

/* Namespace and class checks, then counts the filter; the first one starts
 * the poller. An activation that fails leaves the counts and the namespace as
 * they were. firstActivation is not read. */
KVR_EXPORT void kvractivate(const CMPIBroker *broker, const CMPIContext *context,
                            const CMPISelectExp *filter, const char *indicationClass,
                            const CMPIObjectPath *classPath, int firstActivation,
                            INDMACHINE *machine, CMPIStatus *status);

/* Namespace and class checks, then lowers the kind's count (never below 0).
 * The poller ends by itself at its next test once every count is 0. filter and
 * lastActivation are not read. */
KVR_EXPORT void kvrdeactivate(const CMPIBroker *broker, const CMPIContext *context,
                              const CMPISelectExp *filter, const char *indicationClass,
                              const CMPIObjectPath *classPath, int lastActivation,
                              INDMACHINE *machine, CMPIStatus *status);

/* Set mEnabled to 1 / 0. The poller keeps polling while disabled; it only
 * delivers nothing. */
KVR_EXPORT void kvrenable(const CMPIBroker *broker, INDMACHINE *machine);
KVR_EXPORT void kvrdisable(const CMPIBroker *broker, INDMACHINE *machine);

/* Under the machine lock: when source and target are given and *target is
 * still NULL, *target becomes a clone of source (its status on status). */
KVR_EXPORT void cloneNamespace(const CMPIBroker *broker, const CMPIObjectPath *source,
                               CMPIObjectPath **target, INDMACHINE *machine, CMPIStatus *status);

/* New text (kvrfree): the instance's object path as text; for a path that
 * names Antecedent and Dependent, each reference value is enclosed in double
 * quotes with its own double quotes escaped by a backslash. NULL when the
 * path gives no text; a NULL instance also raises rc 1. */
KVR_EXPORT char *getSourceInstanceModelPath(const CMPIBroker *broker,
                                            const CMPIInstance *instance, CMPIStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_INDMACHINE_H */
