/* Host access: LUNs and LUN clones, initiator groups and their mappings, the filer's IPv4
 * addresses and interfaces, the LUN-mapping part of the filer cache, and the iSCSI portal-tag
 * lookups.
 *
 * Getters with a list argument append to the caller's list and report failure on the status;
 * a failed getter may have appended records already (the caller frees the list either way).
 * Filters: NULL means "no filter"; a given filter matches exactly. Texts and records returned
 * new are freed with the free function each row names (texts with kvrfree). */
#ifndef KVR_HOSTACCESS_H
#define KVR_HOSTACCESS_H

#include <stdint.h>
#include "kalixi_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- LUNs ------------------------------------------------------------------------------ */

typedef struct LunInfo {
    char *mPath;             /* "/vol/<volume>/<lun>" */
    char *mVolumeName;       /* <volume> */
    char *mSerialNumber;
    char *mBackingSnapshot;  /* a clone's backing snapshot file
                              * "/vol/<volume>/.snapshot/<snapshot>/<lun>"; NULL for a LUN that
                              * is not a clone */
    char *mOSType;           /* the LUN's multiprotocol type ("linux", "vmware", ...) */
    uint64_t mSize;          /* bytes */
    uint64_t mOccupiedSize;  /* bytes */
    int mOnline;             /* non-zero when on line */
    int mMapped;             /* non-zero when mapped to at least one igroup */
} LunInfo;

/* Appends one new LunInfo per LUN that passes every filter, in the filer's order:
 * pathFilter (the LUN path), volumeFilter (the volume name), serialFilter (the serial number);
 * with clonedOnly non-zero only LUN clones (LUNs with a backing snapshot). reserved is not
 * used (callers pass 0). A path that names no LUN gives no record and a good status.
 * 1 on success; 0 with a failure on status. */
int getLunInfo(KALIXStatus *status, const Filer *filer, const char *pathFilter,
               const char *volumeFilter, const char *serialFilter, int clonedOnly, int reserved,
               KVRList *list);
/* Frees the records of a list of LunInfo and the list. NULL-safe. */
void freeLunInfo(KVRList *list);
/* Frees one record; also fit as the element free function of KVRList_free. NULL-safe. */
void freeLun(void *lun);

/* New text: the path of the LUN with that serial number. NULL with a good status when no
 * LUN has it; NULL with a failure on status when the LUNs cannot be read or serial is NULL. */
char *getLunPathBySerialNumber(KALIXStatus *status, const Filer *filer, const char *serial);

/* ---- Initiator groups ------------------------------------------------------------------ */

typedef struct MappedLUN {
    char *mPath;             /* the mapped LUN's path */
    int mLunID;              /* the LUN number the igroup's hosts see */
} MappedLUN;

typedef struct IGroupInfo {
    char *mName;
    char *mRegistryAlias;    /* the igroup's ElementName kept in the filer registry under
                              * "state.igroup.elementname.<name>"; NULL when none is kept */
    char *mOS;               /* OS type text */
    char *mType;             /* "iscsi" or "fcp" */
    int mALUAenabled;        /* non-zero when ALUA is on */
    KVRList *mInitiators;    /* initiator name texts, never NULL */
    KVRList *mMappedLUNs;    /* MappedLUN records, never NULL */
} IGroupInfo;

/* New list of IGroupInfo (freed with freeIGroupInfo) of the igroups that pass every filter:
 * igroupName, initiatorName (the igroups that hold that initiator), osFilter. unused2 and
 * unused5 are not read (callers pass NULL). An igroup name that no igroup has gives an empty
 * list. NULL with a failure on status when the igroups cannot be read. */
KVRList *getIGroupInfo(const Filer *filer, const char *unused2, const char *igroupName,
                       const char *initiatorName, const char *unused5, const char *osFilter,
                       KALIXStatus *status);
/* Frees the records of a list of IGroupInfo and the list. NULL-safe. */
void freeIGroupInfo(KVRList *list);
/* New IGroupInfo of the igroup named igroupName (freed with freeIGroup), or NULL: with a good
 * status when there is no such igroup, with a failure when it cannot be read. The other
 * words are not read (callers pass NULL). */
IGroupInfo *findIGroupInfo(const Filer *filer, const char *unused2, const char *igroupName,
                           const char *unused4, const char *unused5, const char *unused6,
                           KALIXStatus *status);
/* Frees one record; also fit as the element free function of KVRList_free. NULL-safe. */
void freeIGroup(void *igroup);

/* ---- Addresses and interfaces ---------------------------------------------------------- */

/* New list of the filer's IPv4 addresses as dotted texts (freed with KVRList_free and
 * kvrfree), in the filer's address table order; it may hold "127.0.0.1". NULL with a failure
 * on status. */
KVRList *getAllIPV4IPs(const Filer *filer, KALIXStatus *status);
/* New text: the name (ifDescr) of the interface that carries the IPv4 address; NULL with a
 * failure on status when no interface carries it or it cannot be read. */
char *getInterfaceByIP(KALIXStatus *status, cxServerInfo *conn, const char *ipv4);
/* *mac = new text of the named interface's MAC address, lower-case byte pairs joined by ':'
 * ("00:00:00:00:00:00" for an interface without one). 1 on success; 0 with a failure on
 * status (no such interface, a MAC that is not six bytes, the filer not reached). */
int getMACAddress(KALIXStatus *status, cxServerInfo *conn, const char *interfaceName, char **mac);

/* ---- LUN mappings in the filer cache ----------------------------------------------------
 * The cache keeps, per filer, the LUN paths it has been told of and the igroups each is mapped
 * to. It is filled only by these calls; getLunInfo always reads the filer itself. */

/* Reads the LUN's current mappings from the filer into the cache (a LUN that no longer exists
 * is dropped from it). 1 on success; 0 with a failure on status. */
int FilerCache_updateLUNMappingState(const Filer *filer, const char *lunPath, KALIXStatus *status);
/* igroupName was mapped to each LUN path of lunPaths (a KVRList of texts, or NULL); created is
 * 1 when the igroup was made by that change. initiators (a list of the caller's initiator
 * records, or NULL) is not read: the cache keeps no initiators. 1 on success. */
int updateCachedMappingInfo(const Filer *filer, int created, const char *igroupName,
                            KVRList *lunPaths, KVRList *initiators, KALIXStatus *status);
/* igroupName was unmapped from each LUN path of lunPaths; with deleted 1 the igroup is gone
 * and leaves every cached LUN. 1 on success. */
int updateCachedUnMappingInfo(const Filer *filer, int deleted, const char *igroupName,
                              KVRList *lunPaths, KVRList *initiators, KALIXStatus *status);
/* 1 when the cache knows the LUN; then *mapped (when given) is 1 when it is mapped to at least
 * one igroup. 0 when the cache holds nothing for it. */
int FilerCache_getLUNMappingState(const Filer *filer, const char *lunPath, int *mapped);

/* ---- iSCSI portal tags ------------------------------------------------------------------ */

/* *tag = new text of the target portal tag of portal index (from 1). 1 when found, else 0. */
int getTargetPortalTagFromPortalIndex(cxServerInfo *conn, unsigned long index, char **tag);
/* New text of the tag of the first target portal whose TCP port is port (a decimal text);
 * NULL when no iSCSI portal listens there. */
char *getTargetPortalTagFromTargetPort(cxServerInfo *conn, const char *port);
/* New text of the tag of the portal that the session (index from 1) came in through; NULL
 * when there is no such session or its portal is not found. */
char *getTargetPortalTagBySessionID(cxServerInfo *conn, unsigned long session);

#ifdef __cplusplus
}
#endif

#endif
