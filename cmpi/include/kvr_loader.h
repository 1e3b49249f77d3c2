/*
 * kvr_loader.h - loading libraries by name into entry-point tables, the job
 * service table, and the job helpers.
 *
 * Two loader families:
 * - the CMPI family (KVR_CMPI...) takes the broker and a CMPIStatus* first and
 *   reports on that status; KVR_CMPILoadLib turns a class name into a file name
 *   through the broker's resolveFileName;
 * - the plain family (KVR...) ends with a KALIXStatus* and loads exactly the
 *   file name it is given (code 1 on success).
 *
 * Every table starts with the library handle mHandle, followed by the entry
 * points in the fixed order below. A table is returned by value; when its
 * library cannot be loaded or lacks one of the names it needs, the table comes
 * back all zero (NULL handle). Hand a loaded table back by value to the
 * matching unload function; a table with a NULL handle needs no unload.
 */
#ifndef PROVKIT_KVR_LOADER_H
#define PROVKIT_KVR_LOADER_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"
#include "trapdefs.h"
#include "jobkeeper.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Entry points of a model library (exported names in the comments) ---- */

/* getInstanceImpl */
typedef CMPIInstance *(*KVRGetInstanceFunc)(const CMPIBroker *broker, const CMPIContext *context,
                                            CMPIStatus *status, const CMPIObjectPath *path,
                                            const char **properties);
/* enumInstancesImpl: CMPIArray of instances */
typedef CMPIArray *(*KVREnumInstancesFunc)(const CMPIBroker *broker, const CMPIContext *context,
                                           CMPIStatus *status, const CMPIObjectPath *path,
                                           const Filer *filer, const char **properties);
/* enumInstNamesImpl: CMPIArray of object paths */
typedef CMPIArray *(*KVREnumInstNamesFunc)(const CMPIBroker *broker, const CMPIContext *context,
                                           CMPIStatus *status, const CMPIObjectPath *path,
                                           const Filer *filer);
/* existsImpl: 0 absent; otherwise present and *filer a copy the caller frees with freeFiler */
typedef int (*KVRExistsFunc)(const CMPIBroker *broker, const CMPIContext *context,
                             const CMPIObjectPath *path, Filer **filer);
/* setInstanceImpl */
typedef int (*KVRSetInstanceFunc)(const CMPIBroker *broker, const CMPIContext *context,
                                  CMPIStatus *status, const CMPIObjectPath *path,
                                  const CMPIInstance *instance, const char **properties);
/* deleteInstanceImpl */
typedef int (*KVRDeleteInstanceFunc)(const CMPIBroker *broker, const CMPIContext *context,
                                     CMPIStatus *status, const CMPIObjectPath *path);
/* invokeMethodImpl */
typedef CMPIData (*KVRInvokeMethodFunc)(const CMPIBroker *broker, const CMPIContext *context,
                                        CMPIStatus *status, const CMPIObjectPath *path,
                                        const char *methodName, const CMPIArgs *in,
                                        CMPIArgs *out);
/* getAssociatorPathImpl: CMPIArray of object paths */
typedef CMPIArray *(*KVRGetAssocPathsFunc)(const CMPIBroker *broker, const CMPIContext *context,
                                           CMPIStatus *status, const CMPIObjectPath *path,
                                           const Filer *filer, void *filter1, void *filter2);
/* getAssociatorInstanceImpl: CMPIArray of instances */
typedef CMPIArray *(*KVRGetAssocInstancesFunc)(const CMPIBroker *broker,
                                               const CMPIContext *context, CMPIStatus *status,
                                               const CMPIObjectPath *path, const Filer *filer,
                                               void *filter1, void *filter2,
                                               const char **properties);
/* enumIndElements: KVRList of the model's element records */
typedef KVRList *(*KVREnumIndElementsFunc)(const CMPIBroker *broker, const CMPIContext *context,
                                           const Filer *filer, int keysOnly, CMPIStatus *status);
/* freeIndElements */
typedef void (*KVRFreeIndElementsFunc)(KVRList *elements);
/* newInstanceFromIndElement */
typedef CMPIInstance *(*KVRNewInstanceFromIndElementFunc)(const CMPIBroker *broker,
                                                          const CMPIContext *context,
                                                          const CMPIObjectPath *path,
                                                          const Filer *filer, void *element,
                                                          CMPIStatus *status);
/* compareIndElements: 1 equal, else 0 */
typedef int (*KVRCompareIndElementsFunc)(void *a, void *b, int keysOnly);
/* getJobUpdate */
typedef ProviderUpdate (*KVRGetJobUpdateFunc)(const Filer *filer, const char *modelParam,
                                              unsigned int previousPercent, int checkOnly,
                                              KALIXStatus *status);

/* ---- Entry points of an indication provider library ---- */

/* authorizeFilter */
typedef CMPIStatus (*KVRAuthorizeFilterFunc)(CMPIIndicationMI *mi, const CMPIContext *context,
                                             const CMPISelectExp *filter, const char *className,
                                             const CMPIObjectPath *classPath, const char *owner);
/* activateFilter, deActivateFilter */
typedef CMPIStatus (*KVRActivateFilterFunc)(CMPIIndicationMI *mi, const CMPIContext *context,
                                            const CMPISelectExp *filter, const char *className,
                                            const CMPIObjectPath *classPath,
                                            CMPIBoolean firstOrLast);
/* enableIndications */
typedef CMPIStatus (*KVREnableIndicationsFunc)(CMPIIndicationMI *mi, const CMPIContext *context);
/* initProvider */
typedef void (*KVRInitProviderFunc)(const CMPIBroker *broker);

/* ---- Entry-point tables ---- */

typedef struct InstImpl {
    void *mHandle;
    KVRGetInstanceFunc mGetInstance;
    KVREnumInstancesFunc mEnumInstances;
    KVREnumInstNamesFunc mEnumInstNames;
    KVRExistsFunc mExists;
    KVRSetInstanceFunc mSetInstance;         /* storage volume and protocol controller models */
    KVRDeleteInstanceFunc mDeleteInstance;   /* protocol controller model */
} InstImpl;

typedef struct MethImpl {
    void *mHandle;
    KVRInvokeMethodFunc mInvokeMethod;
} MethImpl;

typedef struct AssocImpl {
    void *mHandle;
    KVRGetAssocPathsFunc mGetPaths;
    KVRGetAssocInstancesFunc mGetInstances;
} AssocImpl;

typedef struct IndImpl {
    void *mHandle;
    KVREnumIndElementsFunc implEnumElements;
    KVRFreeIndElementsFunc implFreeElements;
    KVRNewInstanceFromIndElementFunc implNewInstance;
    KVRCompareIndElementsFunc implCompareElements;
} IndImpl;

typedef struct IndProvider {
    void *mHandle;
    KVRAuthorizeFilterFunc mAuthorizeFilter;
    KVRActivateFilterFunc mActivateFilter;
    KVRActivateFilterFunc mDeActivateFilter;
    KVREnableIndicationsFunc mEnableIndications;
    KVRInitProviderFunc mIndInitialize;
} IndProvider;

typedef struct SNMPImpl {
    void *mHandle;
    SNMP_TRAP_SUBSCRIBE_FPTR mSNMPImplSubscribe;
    SNMP_TRAP_UNSUBSCRIBE_FPTR mSNMPImplUnsubscribe;
} SNMPImpl;

typedef struct JobImpl {
    void *mHandle;
    KVRGetJobUpdateFunc mGetJobUpdate;
} JobImpl;

typedef struct JobServiceImpl {
    void *mHandle;
    JobRecordChangesFunc mRecordJobChanges;   /* trackJobStateChanges */
    JobGetFunc mGetJob;                       /* getJobInstance */
    JobAddFunc mAddJob;                       /* addJobInstance */
    JobGetInstancesFunc mGetJobInstances;     /* getJobInstances */
    JobGetChangesFunc mGetJobChanges;         /* getJobProgressInstances */
    JobFreeFunc mFreeJob;                     /* freeJobInstance */
    JobFreeListFunc mFreeJobList;             /* freeJobInstanceList */
} JobServiceImpl;

/* ---- CMPI family ---- */

/* Handle of the library the broker resolves libName to, or NULL with the status raised. */
KVR_EXPORT void *KVR_CMPILoadLib(const CMPIBroker *broker, CMPIStatus *status,
                                 const char *libName);
/* Unloads; an unload failure is only logged and the status is OK. */
KVR_EXPORT void KVR_CMPIUnloadLib(const CMPIBroker *broker, CMPIStatus *status, void *handle);
/* Address of the exported name, or NULL with the status raised. */
KVR_EXPORT void *KVR_CMPIGetFunction(const CMPIBroker *broker, CMPIStatus *status,
                                     void *handle, const char *name);

/* mGetInstance to mExists only; mSetInstance and mDeleteInstance stay NULL. */
KVR_EXPORT InstImpl KVR_CMPILoadInstanceImpl(const CMPIBroker *broker, CMPIStatus *status,
                                             const char *libName);
KVR_EXPORT IndProvider KVR_CMPILoadIndicationProv(const CMPIBroker *broker, CMPIStatus *status,
                                                  const char *libName);
KVR_EXPORT MethImpl KVR_CMPILoadMethodImpl(const CMPIBroker *broker, CMPIStatus *status,
                                           const char *libName);
KVR_EXPORT AssocImpl KVR_CMPILoadAssocImpl(const CMPIBroker *broker, CMPIStatus *status,
                                           const char *libName);
KVR_EXPORT IndImpl KVR_CMPILoadIndImpl(const CMPIBroker *broker, CMPIStatus *status,
                                       const char *libName);
/* The trap listener, by its fixed file name (no name resolution). */
KVR_EXPORT SNMPImpl KVR_CMPILoadSNMPImpl(const CMPIBroker *broker, CMPIStatus *status);

KVR_EXPORT void KVR_CMPIUnloadInstanceImpl(const CMPIBroker *broker, CMPIStatus *status,
                                           InstImpl table);
KVR_EXPORT void KVR_CMPIUnloadIndicationProv(const CMPIBroker *broker, CMPIStatus *status,
                                             IndProvider table);
KVR_EXPORT void KVR_CMPIUnloadMethodImpl(const CMPIBroker *broker, CMPIStatus *status,
                                         MethImpl table);
KVR_EXPORT void KVR_CMPIUnloadAssocImpl(const CMPIBroker *broker, CMPIStatus *status,
                                        AssocImpl table);
KVR_EXPORT void KVR_CMPIUnloadIndImpl(const CMPIBroker *broker, CMPIStatus *status,
                                      IndImpl table);
KVR_EXPORT void KVR_CMPIUnloadSNMPImpl(const CMPIBroker *broker, CMPIStatus *status,
                                       SNMPImpl table);

/* ---- Plain family ---- */

/* Handle of the library loaded by exactly fileName, or NULL (code 0). */
KVR_EXPORT void *KVRLoadLib(const char *fileName, KALIXStatus *status);
/* Non-zero on success; 0 and code 0 on failure. */
KVR_EXPORT int KVRUnloadLib(void *handle, KALIXStatus *status);
/* Address of the exported name, or NULL (code 0). */
KVR_EXPORT void *KVRGetFunction(void *handle, const char *name, KALIXStatus *status);

/* setInstanceImpl is looked up only for the storage volume and protocol
 * controller models, deleteInstanceImpl only for the protocol controller
 * model, recognised by their whole file names. */
KVR_EXPORT InstImpl KVRLoadInstanceImpl(const char *fileName, KALIXStatus *status);
KVR_EXPORT MethImpl KVRLoadMethodImpl(const char *fileName, KALIXStatus *status);
KVR_EXPORT AssocImpl KVRLoadAssocImpl(const char *fileName, KALIXStatus *status);
KVR_EXPORT IndImpl KVRLoadIndImpl(const char *fileName, KALIXStatus *status);
KVR_EXPORT JobImpl KVRLoadJobImpl(const char *fileName, KALIXStatus *status);
/* The job library, by its fixed file name. */
KVR_EXPORT JobServiceImpl KVRLoadJobServiceImpl(KALIXStatus *status);

/* Each unloads the table's library when its handle is not NULL; the result is
 * that of KVRUnloadLib (1 when there was nothing to unload). */
KVR_EXPORT int KVRUnloadInstanceImpl(InstImpl table, KALIXStatus *status);
KVR_EXPORT int KVRUnloadMethodImpl(MethImpl table, KALIXStatus *status);
KVR_EXPORT int KVRUnloadAssocImpl(AssocImpl table, KALIXStatus *status);
KVR_EXPORT int KVRUnloadIndImpl(IndImpl table, KALIXStatus *status);
KVR_EXPORT int KVRUnloadJobImpl(JobImpl table, KALIXStatus *status);
KVR_EXPORT int KVRUnloadJobServiceImpl(JobServiceImpl table, KALIXStatus *status);

/* ---- Job functions ---- */

/* The process's job service table, loading the job library first when it is
 * not loaded yet; NULL when that load fails (the status tells). The table stays
 * valid until the kit is unloaded; use its slots without any lock. */
KVR_EXPORT JobServiceImpl *getJobServiceImpl(KALIXStatus *status);

/* New path of class "KALIX_ConcreteJob" in the namespace and host of nsPath
 * with the key "InstanceID"; NULL with the status raised on failure. The
 * caller releases it. */
KVR_EXPORT CMPIObjectPath *createJobObjectPath(const CMPIBroker *broker,
                                               const CMPIObjectPath *nsPath,
                                               const char *instanceID, CMPIStatus *status);

/* Seconds a finished job stays: "JOB_LIFETIME_SEC" when it is a decimal number
 * in 3600..86400, else 3600. */
KVR_EXPORT unsigned long getConcreteJobLifetime(void);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_LOADER_H */
