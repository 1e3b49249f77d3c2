/*
 * kvr_masking.h - masking and mapping: the hardware-ID cache, initiators,
 * initiator groups (igroups), protocol controller and authorized privilege
 * keys, and the mapping of those object paths back to the filer's records.
 *
 * An igroup is presented as a protocol controller (DeviceID "SPC:<igroup>"),
 * each initiator as a storage hardware ID and each (igroup, initiator) pair as
 * an authorized privilege. Hardware IDs that a client registers before they
 * belong to any igroup live in the hardware-ID cache, "hwidcache.dat" in the
 * storage-access library's data directory; it is never kept in memory between
 * calls.
 *
 * Texts and records returned new belong to the caller: texts are freed with
 * kvrfree, initiators with freeKALIXInitiator, authorized paths with
 * freeCXAuthorizedPath, cache lists with HardwareIDCache_release. Functions
 * with a KALIXStatus report only through it; those with a CMPIStatus raise
 * their failures on it.
 */
#ifndef PROVKIT_KVR_MASKING_H
#define PROVKIT_KVR_MASKING_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Hardware-ID cache ---- */

/* One cached hardware ID; identified by (mFilerID, mName). */
typedef struct HardwareIDEntry {
    char *mFilerID;
    char *mName;
    char *mOS;
    char *mType;
    int mMarkedForDelete;   /* 1: kept in the list, left out of the next save */
} HardwareIDEntry;

/* New list of the cached entries (HardwareIDCache_release), or NULL with the
 * status set. A cache file that cannot be read is kept aside as
 * "hwidcache.dat.err" and replaced by its backup. */
KVR_EXPORT KVRList *HardwareIDCache_load(KALIXStatus *status);
/* Appends a copy of the four texts. A pair already cached fails with
 * "HardwareID already exists"; texts that are empty or hold '|', white space
 * or control characters fail before anything is added. */
KVR_EXPORT void HardwareIDCache_add(KALIXStatus *status, const char *filerID, const char *name,
                                    const char *os, const char *type, KVRList *cache);
/* Takes the first entry of that pair out of the list and frees it; a missing
 * pair is an error only with reportMissing. */
KVR_EXPORT void HardwareIDCache_remove(KALIXStatus *status, const char *filerID,
                                       const char *name, int reportMissing, KVRList *cache);
/* Writes the unmarked entries to a new file and renames it over the cache
 * file ("hwidcache.dat.back" keeps the previous one). Any failure leaves the
 * cache file as it was. */
KVR_EXPORT void HardwareIDCache_save(KALIXStatus *status, KVRList *cache);
/* Frees the list and every entry. NULL-safe. */
KVR_EXPORT void HardwareIDCache_release(KVRList *cache);
KVR_EXPORT void HardwareIDCache_markForDelete(HardwareIDEntry *entry);

/* 1 when text can be one field of the cache file: not empty, no '|', no
 * white space, no control character. */
KVR_EXPORT int isCacheableHardwareIDText(const char *text);

/* ---- Initiators ---- */

/* The igroup of an initiator that only the hardware-ID cache holds. */
#define KALIX_CACHED_INITIATOR_GROUP "@@CACHED@@"

typedef struct KALIXInitiator {
    char *mName;
    char *mType;    /* the igroup's or cache entry's type ("iscsi", "fcp") */
    char *mOS;
    char *mGroup;   /* the igroup, or KALIX_CACHED_INITIATOR_GROUP */
} KALIXInitiator;

typedef enum IGroupType {
    IGROUP_TYPE_UNKNOWN = -1,
    IGROUP_TYPE_ISCSI = 0,
    IGROUP_TYPE_FCP = 1
} IGroupType;

/* Association filter codes of the masking models. */
typedef enum MMPC_FILTER {
    MMPC_FILTER_NONE = 0,
    MMPC_FIILTER_INITIATOR = 1,
    MMPC_FILTER_LUNPATH = 2,
    MMPC_FILTER_PROTOCOL = 3,
    MMPC_FILTER_PORTNAME = 4,
    MMPC_FILTER_IGROUP = 5
} MMPC_FILTER;

/* New record with copies of the four texts; NULL when any cannot be made. */
KVR_EXPORT KALIXInitiator *newKALIXInitiator(const char *name, const char *type,
                                             const char *group, const char *os);
/* Frees the texts and the record; NULL-safe, fit for KVRList_free. */
KVR_EXPORT void freeKALIXInitiator(void *initiator);
KVR_EXPORT int isCachedInitator(const KALIXInitiator *initiator);
/* "default": the OS of the initiators registered implicitly. */
KVR_EXPORT const char *getDefaultSettingOS(void);

/* Appends one KALIXInitiator per initiator of the filer's igroups that passes
 * the filters (each name once with skipDuplicates); the number appended. */
KVR_EXPORT int getFilerInitiators(const Filer *filer, const char *igroupFilter,
                                  const char *nameFilter, const char *osFilter,
                                  int skipDuplicates, KVRList *dest, KALIXStatus *status);
/* getFilerInitiators, then (without an igroup filter) the cached initiators of
 * the filer that are in no igroup; a cached ID found in an igroup leaves the
 * cache. The number appended. */
KVR_EXPORT int getAllInitiators(const Filer *filer, const char *igroupFilter,
                                const char *nameFilter, const char *osFilter,
                                int skipDuplicates, KVRList *dest, KALIXStatus *status);
/* Registers an initiator in the hardware-ID cache. */
KVR_EXPORT void addInitiator(const Filer *filer, const char *name, const char *type,
                             const char *os, KALIXStatus *status);
/* Takes an initiator out of the cache; a name not cached is no error. */
KVR_EXPORT void deleteCachedInitiator(const Filer *filer, const char *name, KALIXStatus *status);
/* Takes an initiator out of the cache and out of every igroup of the filer. */
KVR_EXPORT void deleteInitiator(const Filer *filer, const char *name, KALIXStatus *status);

/* ---- Initiator groups ---- */

/* Destroys the igroup with force on the caller's connection, then removes its
 * ElementName from the filer registry. An igroup the filer does not have
 * raises CMPI_RC_ERR_NOT_FOUND and leaves the registry alone. */
KVR_EXPORT void deleteIGroupForcibly(const CMPIBroker *broker, cxServerInfo *server,
                                     const char *igroupName, CMPIStatus *status,
                                     const char *traceComponent);
/* 1 on success, 0 with the status raised. */
KVR_EXPORT int renameIGroup(const CMPIBroker *broker, const Filer *filer, const char *oldName,
                            const char *newName, CMPIStatus *status);
KVR_EXPORT int setIGroupElementName(const CMPIBroker *broker, const Filer *filer,
                                    const char *igroupName, const char *elementName,
                                    CMPIStatus *status);

/* ---- Keys ---- */

/* New text "SPC:<igroup>"; NULL for a NULL name. */
KVR_EXPORT char *encodeProtocolControllerDeviceID(const char *igroupName, KALIXStatus *status);
/* *igroupName = new copy of what follows the first ':' (NULL when nothing
 * does). A NULL output pointer makes the call do nothing. */
KVR_EXPORT void decodeProtocolControllerDeviceID(const char *deviceID, char **igroupName,
                                                 KALIXStatus *status);
/* New KALIX_ProtocolController path of the igroup in the namespace of
 * namespacePath. */
KVR_EXPORT CMPIObjectPath *newProtocolControllerObjectPath(const CMPIBroker *broker,
                                                           const CMPIObjectPath *namespacePath,
                                                           const char *igroupName,
                                                           const char *systemName,
                                                           CMPIStatus *status);
/* Splits a writable copy of a privilege's InstanceID in place; every output
 * points into instanceID. */
KVR_EXPORT void decodeAuthorizedPrivilegeInstanceID(char *instanceID, char **host,
                                                    unsigned long *port, char **igroup,
                                                    char **initiator, KALIXStatus *status);

/* ---- Authorized paths ---- */

typedef struct CXAuthorizedPath {
    char *mIGroup;
    char *mInitiator;
} CXAuthorizedPath;

/* NULL-safe, fit for KVRList_free. */
KVR_EXPORT void freeCXAuthorizedPath(void *path);

/* Appends one CXAuthorizedPath per (igroup, initiator) pair that passes both
 * filters. unused is not read. */
KVR_EXPORT void getCXAuthorizedPaths(const Filer *filer, const char *unused,
                                     const char *igroupFilter, const char *initiatorFilter,
                                     KVRList *dest, KALIXStatus *status);
/* New list of those pairs, or NULL on failure. */
KVR_EXPORT KVRList *getAuthorizedPaths(const Filer *filer, const char *igroupFilter,
                                       const char *initiatorFilter, KALIXStatus *status);
/* The first pair of that igroup and initiator, or NULL. */
KVR_EXPORT CXAuthorizedPath *getControllerByInstanceID(const CMPIBroker *broker,
                                                       const Filer *filer, const char *igroup,
                                                       const char *initiator,
                                                       CMPIStatus *status);

/* ---- Object paths to records (the filer of the path goes to *filerOut when
 * asked for and the status is OK) ---- */

KVR_EXPORT CXAuthorizedPath *mapAuthorizedPrivilegeToAuthorizedPath(const CMPIBroker *broker,
                                                                    CMPIStatus *status,
                                                                    const CMPIObjectPath *path,
                                                                    Filer **filerOut);
KVR_EXPORT KALIXInitiator *mapStorageHardwareIDtoInitiator(const CMPIBroker *broker,
                                                           CMPIStatus *status,
                                                           const CMPIObjectPath *path,
                                                           Filer **filerOut);
/* freeIGroup */
KVR_EXPORT IGroupInfo *mapProtocolControllerToIGroupInfo(const CMPIBroker *broker,
                                                         CMPIStatus *status,
                                                         const CMPIObjectPath *path,
                                                         Filer **filerOut);
/* freeLun */
KVR_EXPORT LunInfo *mapStorageVolumeToLunInfo(const CMPIBroker *broker, CMPIStatus *status,
                                              const CMPIObjectPath *path, Filer **filerOut);
/* Appends LunInfo records: without an igroup those passing the three filters;
 * with one, the LUNs mapped to it (in the igroup's order) that pass lunFilter3. */
KVR_EXPORT void getStorageVolumes(const CMPIBroker *broker, const Filer *filer,
                                  const char *igroupName, const char *lunFilter1,
                                  const char *lunFilter2, const char *lunFilter3, KVRList *dest,
                                  CMPIStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_MASKING_H */
