/*
 * kvr_quotas.h - the quota table of a filer's volumes: entry keys, entries as
 * a client asks for them and as the filer holds them, the quota report read
 * in batches, the principals that entries name, the instance IDs of entries
 * and principals, the classes whose instances can be the managed element of a
 * quota, and quota switching, state and qtree names.
 *
 * Every function opens its own management API connection and closes it
 * before it returns. Every record handed out is freed by the caller with its
 * free function, every text with kvrfree. Failure texts begin with
 * "Quota subsystem:".
 */
#ifndef PROVKIT_KVR_QUOTAS_H
#define PROVKIT_KVR_QUOTAS_H

#include <stdint.h>

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Keys and entries ---- */

typedef enum QuotaTypeEnum {
    QUOTA_TYPE_UNKNOWN = -1,
    QUOTA_TYPE_USER = 0,
    QUOTA_TYPE_GROUP = 1,
    QUOTA_TYPE_TREE = 2,
    QUOTA_TYPE_MAX = 3
} QuotaTypeEnum;

/* The identity of an entry as the management API keys it. The four key texts
 * are owned and never NULL (an absent value is ""); mRelativeTree points into
 * mAbsoluteTree just after "/vol/" and is never freed by itself. */
typedef struct QuotaMOXIKeys {
    char *mTypeKey;
    char *mVolumeKey;
    char *mTreeKey;
    char *mTargetKey;
    QuotaTypeEnum mType;
    char *mAbsoluteTree;
    char *mRelativeTree;
} QuotaMOXIKeys;

/* All ones means unlimited. Disk limits in bytes. */
#define KVR_QUOTA_UNLIMITED UINT64_MAX

typedef struct QuotaLimits {
    CMPIUint64 mDiskLimit;
    CMPIUint64 mFileLimit;
    CMPIUint64 mSoftDiskLimit;
    CMPIUint64 mSoftFileLimit;
} QuotaLimits;

typedef struct ClientQuotaEntry {
    QuotaMOXIKeys mKeys;
    QuotaLimits mQuotaLimits;
} ClientQuotaEntry;

typedef struct FilerQuotaEntry {
    QuotaMOXIKeys mKeys;
    QuotaLimits mLimits;
    char *mErrorStr; /* the filer's error text for the entry, or NULL */
    char *mLine;     /* always NULL */
} FilerQuotaEntry;

/* A tree filter is NULL (any entry), a text (an equal tree) or this value
 * (any entry that has a tree). */
#define KVR_QUOTA_ANY_TREE ((const char *)UINTPTR_MAX)

/* The association filter word of the quota configuration entry model; every
 * NULL field selects anything. */
typedef struct FSQEntryFilter {
    QuotaTypeEnum *mType;
    const char *mTarget;
    const char *mHasTarget;
    const char *mVolume;
    const char *mAbsoluteTree;
    const char *mRelativeTree;
} FSQEntryFilter;

typedef enum FSQIdentityFilter {
    FSQIDENTITY_FILTER_UNKNOWN = 0,
    FSQIDENTITY_FILTER_NONE = 1,
    FSQIDENTITY_FILTER_NAME = 2,
    FSQIDENTITY_FILTER_ENTRY = 3
} FSQIdentityFilter;

/* The property values of one KALIX_FSQuotaConfigEntry instance; texts and
 * keys are borrowed. */
typedef struct FSQCEInst {
    const QuotaMOXIKeys *mKeys;
    QuotaTypeEnum mType;
    const char *mTreeName;
    const char *mPrincipalID;
    const char *mManagedElement;
    int mDefault;
    CMPIUint64 mHardDiskLimit;
    CMPIUint64 mHardFileLimit;
    CMPIUint64 mSoftDiskLimit;
    CMPIUint64 mSoftFileLimit;
    const char *mError;
} FSQCEInst;

/* The type of "user", "group" or "tree" (exact), else QUOTA_TYPE_UNKNOWN. */
KVR_EXPORT QuotaTypeEnum getQuotaTypeFromString(const char *text);
KVR_EXPORT void freeQuotaMOXIKeys(QuotaMOXIKeys *keys); /* NULL-safe; frees the record too */

/* A NULL volume means the root volume; a NULL tree none. */
KVR_EXPORT ClientQuotaEntry *createClientQuotaEntry(const Filer *filer, const char *target,
                                                    const char *type, const char *volume,
                                                    const char *tree, CMPIUint64 diskLimit,
                                                    CMPIUint64 fileLimit, CMPIUint64 softDiskLimit,
                                                    CMPIUint64 softFileLimit, KALIXStatus *status);
KVR_EXPORT void freeClientQuotaEntry(ClientQuotaEntry *entry); /* NULL-safe */
KVR_EXPORT QuotaMOXIKeys *getClientQuotaEntryKeys(ClientQuotaEntry *entry);
/* The entry a client's embedded KALIX_FSQuotaConfigEntry asks for; NULL with
 * the CMPI status raised (rc 4 for what the instance gets wrong). */
KVR_EXPORT ClientQuotaEntry *newClientQuotaEntryFromInst(const CMPIBroker *broker,
                                                         const Filer *filer,
                                                         const CMPIInstance *instance,
                                                         CMPIStatus *status);

KVR_EXPORT void addFilerQuotaEntry(const Filer *filer, const ClientQuotaEntry *entry,
                                   KALIXStatus *status);
/* The entry at keys receives entry's limits; entry's own keys are not read. */
KVR_EXPORT void modifyFilerQuotaEntry(const Filer *filer, const QuotaMOXIKeys *keys,
                                      const ClientQuotaEntry *entry, KALIXStatus *status);
KVR_EXPORT void deleteFilerQuotaEntry(const Filer *filer, const QuotaMOXIKeys *keys,
                                      KALIXStatus *status);
/* NULL with the status good when the filer has no such entry. Without
 * includeLimits the limits are unlimited. */
KVR_EXPORT FilerQuotaEntry *getFilerQuotaEntry(const Filer *filer, const QuotaMOXIKeys *keys,
                                               int includeLimits, KALIXStatus *status);
/* Appends the filer's entries that pass every filter (NULL: any) to list and
 * gives their count, also when the status ends failed. */
KVR_EXPORT unsigned int findFilerQuotaEntries(const Filer *filer, const QuotaTypeEnum *type,
                                              const char *target, const char *hasTarget,
                                              const char *volume, const char *relativeTree,
                                              const char *absoluteTree, int includeLimits,
                                              KVRList *list, KALIXStatus *status);
KVR_EXPORT void freeFilerQuotaEntry(FilerQuotaEntry *entry); /* NULL-safe */
KVR_EXPORT QuotaMOXIKeys *getFilerQuotaEntryKeys(FilerQuotaEntry *entry);
KVR_EXPORT QuotaLimits *getFilerQuotaEntryLimits(FilerQuotaEntry *entry);
KVR_EXPORT const char *getFilerQuotaError(const FilerQuotaEntry *entry);
KVR_EXPORT QuotaTypeEnum getFilerQuotaEntryType(const QuotaMOXIKeys *keys);
KVR_EXPORT const char *getFilerQuotaEntryVolume(const QuotaMOXIKeys *keys);
KVR_EXPORT const char *getFilerQuotaEntryTarget(const QuotaMOXIKeys *keys);
KVR_EXPORT const char *getFilerQuotaEntryAbsoluteTree(const QuotaMOXIKeys *keys);
KVR_EXPORT const char *getFilerQuotaEntryRelativeTree(const QuotaMOXIKeys *keys);
/* Whether the target is exactly "*". */
KVR_EXPORT int isQuotaEntryTargetDefault(const QuotaMOXIKeys *keys);
KVR_EXPORT void clearFSQCEInst(FSQCEInst *inst);

/* ---- Principals, reports, IDs ---- */

typedef enum QuotaPrincipalFormatEnum {
    QUOTA_PRINCIPAL_FORMAT_UNKNOWN = 0,
    QUOTA_PRINCIPAL_FORMAT_DEFAULT = 1, /* "*" */
    QUOTA_PRINCIPAL_FORMAT_UNIX = 2,
    QUOTA_PRINCIPAL_FORMAT_WINDOWS = 3  /* the name holds a backslash */
} QuotaPrincipalFormatEnum;

typedef struct QuotaPrincipal {
    QuotaTypeEnum mPrincipalType;
    QuotaPrincipalFormatEnum mFormat;
    char *mPrincipalName;
} QuotaPrincipal;

/* One record of a quota report; all ones in a limit or a usage means
 * unlimited or not reported. */
typedef struct QuotaReport {
    QuotaMOXIKeys mKeys;
    QuotaTypeEnum mType;
    QuotaLimits mLimits;
    CMPIUint64 mDiskUsed;  /* bytes */
    CMPIUint64 mFilesUsed;
} QuotaReport;

/* The principals that the filer's entries name, each (type, name) once; with a
 * name filter only that name, from the first entry that names it. */
KVR_EXPORT KVRList *findFilerQuotaPrincipals(const Filer *filer, const char *name,
                                             const QuotaTypeEnum *type, KALIXStatus *status);
KVR_EXPORT KVRList *findFilerQuotaPrincipalsFromEntry(const Filer *filer,
                                                      const FilerQuotaEntry *entry,
                                                      KALIXStatus *status);
KVR_EXPORT void freeQuotaPrincipal(QuotaPrincipal *principal); /* NULL-safe */
/* Instance ID of the local name "U:<name>" or "G:<name>". */
KVR_EXPORT char *encodePrincipalID(const Filer *filer, const QuotaPrincipal *principal,
                                   KALIXStatus *status);
/* Splits id in place; *name points into id. */
KVR_EXPORT void decodePrincipalEntryID(char *id, char **host, unsigned long *port, char **name,
                                       QuotaTypeEnum *type, KALIXStatus *status);
/* Instance ID of "<type>:<target>:<volume>:<tree>", "-" for an empty part. */
KVR_EXPORT char *encodeFSQConfigEntryID(const Filer *filer, const QuotaMOXIKeys *keys,
                                        KALIXStatus *status);
/* Splits id in place; *keys are new (freeQuotaMOXIKeys). A target holding
 * ':' does not come back as it was encoded. */
KVR_EXPORT void decodeFSQConfigEntryID(char *id, char **host, unsigned long *port,
                                       QuotaMOXIKeys **keys, KALIXStatus *status);

/* The report's iteration tag (new text), or NULL. With volume and tree the
 * report covers that qtree, with volume alone the volume, with only the
 * third argument that path, with neither the whole filer. */
KVR_EXPORT char *startQuotaReport(const Filer *filer, const char *volume, const char *tree,
                                  KALIXStatus *status);
/* Appends at most maximum records (all ones: the rest of the report) to list;
 * *count is what was appended, also after a failure. 1 when more records may
 * follow, 0 when the report is done. */
KVR_EXPORT int nextQuotaReport(const Filer *filer, CMPIUint64 maximum, const char *tag,
                               const char *userFilter, const char *groupFilter,
                               CMPIUint64 *count, KVRList *list, KALIXStatus *status);
/* Never fails. */
KVR_EXPORT void endQuotaReport(const Filer *filer, const char *tag);
KVR_EXPORT void freeQuotaReport(QuotaReport *report); /* NULL-safe */
KVR_EXPORT QuotaTypeEnum getQuotaReportType(const QuotaReport *report);
KVR_EXPORT const char *getQuotaReportVolume(const QuotaReport *report);
KVR_EXPORT const char *getQuotaReportTarget(const QuotaReport *report);
KVR_EXPORT const char *getQuotaReportAbsoluteTree(const QuotaReport *report);

/* ---- Managed elements of quotas ---- */

typedef enum METype {
    ME_TYPE_UNKNOWN = -1,
    ME_TYPE_QUORVELEXTENT = 0,
    ME_TYPE_LOGICALDISK = 1,
    ME_TYPE_LOCALFILESYSTEM = 2,
    ME_TYPE_STORAGEVOLUME = 3,
    ME_TYPE_STORAGESYSTEM = 4,
    ME_TYPE_MAX = 5
} METype;

/* The volumes of a storage system element: every volume. Never freed. */
#define KVR_ALL_VOLUMES ((VolumeInfo *)UINTPTR_MAX)

typedef struct MEClass {
    const char *mClassName;
    METype mType;
    const char *mAgentLib;
    char *(*mGetVolumeIDFn)(const CMPIBroker *broker, const Filer *filer,
                            const CMPIObjectPath *path, CMPIStatus *status);
    VolumeInfo *(*mGetVolumesFn)(const Filer *filer, const char *volumeID, KALIXStatus *status);
} MEClass;

typedef struct MEInstance {
    const MEClass *mMEClass;
    Filer *mFiler;
    char *mVolumeMarker;
} MEInstance;

/* The row of the path's class among the allowed types, else NULL (status
 * good when the class is simply not allowed). */
KVR_EXPORT const MEClass *getQuotaMEClassFromPath(const CMPIBroker *broker,
                                                  const CMPIObjectPath *path,
                                                  const METype *allowed, int count,
                                                  CMPIStatus *status);
/* The element checked through its model; rc 6 when it does not exist. */
KVR_EXPORT MEInstance *convertObjectPathToQuotaMEInstance(const CMPIBroker *broker,
                                                          const CMPIContext *context,
                                                          const CMPIObjectPath *path,
                                                          const MEClass *row, CMPIStatus *status);
KVR_EXPORT void freeMEInstance(MEInstance *instance); /* NULL-safe */
/* A new VolumeInfo (freeVolume), NULL when there is none or on failure, or
 * KVR_ALL_VOLUMES. */
KVR_EXPORT VolumeInfo *getMEInstanceVolume(const CMPIBroker *broker, const MEInstance *instance,
                                           CMPIStatus *status);
KVR_EXPORT Filer *getMEInstanceFiler(const MEInstance *instance);

/* ---- Quota state ---- */

typedef enum QuotaStatusEnum {
    QUOTA_STATUS_UKNOWN = 0,
    QUOTA_STATUS_ON = 1,
    QUOTA_STATUS_OFF = 2,
    QUOTA_STATUS_RESIZING = 3,
    QUOTA_STATUS_INITIALIZING = 4,
    QUOTA_STATUS_SHUTTING_DOWN = 5
} QuotaStatusEnum;

typedef struct QuotaStatus {
    QuotaStatusEnum mState;
    int mErrorOccured;
    int mPercentComplete;
    char *mQuotaErrors;
} QuotaStatus;

/* Quotas of the volume on (on non-zero) or off. */
KVR_EXPORT void setVolumeQuotas(const Filer *filer, const char *volume, int on,
                                KALIXStatus *status);
KVR_EXPORT void resizeVolumeQuotas(const Filer *filer, const char *volume, KALIXStatus *status);
KVR_EXPORT QuotaStatus *getQuotaStatus(const Filer *filer, const char *volume,
                                       KALIXStatus *status);
KVR_EXPORT void freeQuotaStatus(QuotaStatus *status); /* NULL-safe */
/* The qtree's name (new text), or NULL (status good when no qtree has the ID). */
KVR_EXPORT char *getQtreeNameFromID(const Filer *filer, const char *volume, int qtreeID,
                                    KALIXStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_QUOTAS_H */
