/* The storage layout of a filer: identity, failover, batteries, RAID limits, licences, release,
 * aggregates, traditional and flexible volumes, plexes, RAID groups, disks, snapshots, qtrees
 * and space reserves.
 *
 * Conventions of every getter here:
 * - One management connection per call, made from the Filer record.
 * - Filters: a NULL filter passes everything; a given filter matches exactly (case-sensitive).
 * - A getter with a list argument appends its records to the caller's list only when the whole
 *   reply was read; on failure it appends nothing and sets a failure on the status whose text
 *   names the filer's address and the filer's reason ("127.0.0.1:8443: No such volume").
 * - Records and texts are allocated with kvrcalloc / kvrstrdup; texts missing from a reply are
 *   NULL. Lists of u16 values hold separately allocated unsigned short values (kvrfree each).
 *
 * Requests sent (answered by kalix-filersim, see its WORLD.md): "system-get-info",
 * "system-get-version", "cf-status", "battery-list-info", "raid-config-info",
 * "license-list-info", "aggr-list-info", "volume-list-info", "plex-list-info",
 * "disk-list-info", "snapshot-list-info", "qtree-list-info", "volume-reserve-info".
 *
 * Values reported:
 * - Volume and aggregate states: "online", "offline", "restricted", "failed", "creating".
 * - RAID status of a volume (RAID type of an aggregate): "raid0", "raid4", "raid_qx",
 *   "unrecoverable" (a volume whose RAID groups cannot serve data).
 * - Disk RAID states: "present", "spare", "broken", "zeroing", "copy", "reconstructing",
 *   "pending".
 * - Failover states in capitals: "CONNECTED", "TAKEOVER SCHEDULED", "TAKEOVER STARTED",
 *   "TAKEOVER", "GIVEBACK STARTED", "ERROR", "DISCONNECTED".
 * - Health states are CIM HealthState values (5 OK, 10 degraded, 15 minor, 20 major,
 *   25 critical, 30 non-recoverable, 0 unknown); extent states are CIM ExtentStatus values. */
#ifndef KVR_STORAGE_H
#define KVR_STORAGE_H

#include <stdint.h>
#include "kalixi_api.h"

#ifdef __cplusplus
extern "C" {
#endif

struct _CMPIBroker;

/* ---- Identity, failover, batteries, RAID limits, licences, release ----------------------- */

typedef struct KALIXSysInfo {
    char *mSysName;           /* "system-name" */
    char *mSysId;             /* "system-id"; equals the Filer's mFilerID */
    int mOnline;              /* 0 = off line (not reachable, or reporting itself off line) */
    char *mSerialNumber;
    char *mModel;
    char *mVendorID;
    char *mMachineType;
    char *mRevision;
    char *mPartnerSysId;      /* NULL without a failover partner */
    char *mPartnerSysName;
    char *mCPUType;
    int mNumProcessors;
    uint64_t mMemorySize;     /* MiB */
    int mSupportsRaidArray;
} KALIXSysInfo;

/* A new record ("system-get-info"). A filer that cannot be reached (transport failure) is not
 * an error: the record then has mOnline 0, mSysId = the Filer's mFilerID and mSysName = its
 * mHost. A refused login, a filer error or a bad reply is a failure (NULL). A filer answering
 * "online" "false" in its system info is also reported with mOnline 0. */
KALIXSysInfo *getKALIXSysInfo(KALIXStatus *status, const Filer *filer);
void freeKALIXSysInfo(KALIXSysInfo *info);   /* NULL-safe */

typedef struct CFStatus {
    int mStatus;      /* 0 = no cluster failover configured */
    char *mState;     /* in capitals (see above); NULL when the filer gives none */
    char *mPartner;   /* the partner's name, or NULL */
} CFStatus;

/* A new record ("cf-status"), or NULL with a good status when the filer has no failover
 * service (it answers errno 13008); any other failure is a failure (NULL). */
CFStatus *getCFStatus(const Filer *filer, KALIXStatus *status);
void freeCFStatus(CFStatus *cf);   /* NULL-safe */

typedef struct BatteryInfo {
    char *elementName;
    char *description;
    unsigned short batteryStatus;   /* CIM BatteryStatus */
} BatteryInfo;

/* Appends one BatteryInfo per battery ("battery-list-info"). broker is not used. */
int getBatteryInfo(const struct _CMPIBroker *broker, KALIXStatus *status, const Filer *filer,
                   KVRList *list);
void freeBatteryInfo(KVRList *list);   /* the list and its records; NULL-safe */

typedef struct FilerRAIDConfigInfo {
    int mMinDisksForRAID_0;
    int mDefaultDisksforRAID_0;
    int mMaxDisksForRAID_0;
    int mMinDisksForRAID_4;
    int mDefaultDisksforRAID_4;
    int mMaxDisksForRAID_4;
    int mMinDisksForRAID_QX;
    int mDefaultDisksforRAID_QX;
    int mMaxDisksForRAID_QX;
} FilerRAIDConfigInfo;

/* A new record ("raid-config-info"), NULL with a failure. */
FilerRAIDConfigInfo *getFilerRAIDConfigInfo(KALIXStatus *status, const Filer *filer);
void freeFilerRAIDConfigInfo(FilerRAIDConfigInfo *info);   /* NULL-safe */

/* A new list of the licensed service names (texts, in the filer's order; free with
 * KVRList_free(list, kvrfree)), NULL with a failure ("license-list-info"). */
KVRList *getLicensedServices(const Filer *filer, KALIXStatus *status);

/* The storage OS release from "system-get-version": the first "N.N" or "N.N.N" in the version
 * text (micro 0 when absent). 1 on success; 0 with a failure when the text holds none. */
int getSystemVersion(const Filer *filer, KALIXStatus *status, int *major, int *minor, int *micro);

/* ---- Aggregates and volumes ------------------------------------------------------------- */

typedef enum AggregateTypeEnum {
    AGGREGATE_TYPE_AGGR = 1,
    AGGREGATE_TYPE_TRAD = 2,
    AGGREGATE_TYPE_ALL = 3
} AggregateTypeEnum;

typedef enum VolumeTypeEnum {
    VOLUME_TYPE_FLEX = 1,
    VOLUME_TYPE_TRAD = 2,
    VOLUME_TYPE_ALL = 3
} VolumeTypeEnum;

/* An aggregate (mType 1) or a traditional volume seen as its own aggregate (mType 2). */
typedef struct AggregateInfo {
    char *mName;
    char *mUUID;
    int mType;                    /* AGGREGATE_TYPE_AGGR or AGGREGATE_TYPE_TRAD */
    char *mState;
    char *mRaidType;              /* "raid0", "raid4", "raid_qx" */
    unsigned char mIsRaid4;
    unsigned char mIsRaid0;
    unsigned char mIsRaidQX;
    unsigned char mIsReconstruct;
    char *mMirrorStatus;          /* "unmirrored", "mirrored", "mirror degraded", ... */
    uint64_t mSizeTotal;          /* usable bytes */
    uint64_t mSizeUsed;
    uint64_t mSizeAvailable;
    int mDiskCount;               /* disks in the aggregate's RAID groups */
    int mPlexCount;
    int mVolumeCount;             /* flexible volumes it holds (0 for a traditional volume) */
    int mIsGrowing;
    int mIsInitializing;
    int mOnline;                  /* mState is "online" */
    unsigned int mDataRedundancy;
    unsigned int mPackageRedundancy;
    unsigned short mHealthState;
    KVRList *mExtentStatus;       /* unsigned short values; copy with copyAggregateExtentStatus */
} AggregateInfo;

/* Appends every aggregate (type 1), traditional volume (type 2) or both (type 3) that passes
 * the UUID and name filters ("aggr-list-info"). Every field is filled whatever keysOnly says.
 * Any other type is a failure. */
int getAggregateInfo(KALIXStatus *status, const Filer *filer, const char *uuid, const char *name,
                     int type, int keysOnly, KVRList *list);
void freeAggregateInfo(KVRList *list);   /* the list and its records; NULL-safe */
/* A new list of copies of the aggregate's extent status values (free with KVRList_free and
 * kvrfree); an empty list for an aggregate without any; NULL for a NULL aggregate. */
KVRList *copyAggregateExtentStatus(const AggregateInfo *aggregate);
/* A new text, the UUID of the aggregate (or traditional volume) whose RAID groups hold the
 * disk; NULL with a good status when the disk belongs to none. */
char *getAggregateUUIDFromDiskName(KALIXStatus *status, const Filer *filer, const char *diskName);
/* A new text, the UUID of the aggregate that holds the plex; an unknown plex is a failure. */
char *getAggregateUUIDFromPlexName(KALIXStatus *status, const Filer *filer, const char *plexName);

/* The figures a volume reports for its space reserves (all bytes). mValid is 0 when the filer
 * gave none (an off-line volume), and then GetQuorvelumeReserveInfo fails. */
typedef struct VolumeReserveRaw {
    int mValid;
    uint64_t mSizeTotal;
    uint64_t mSizeUsed;
    uint64_t mSpaceReserve;
    uint64_t mSnapshotReserve;
    uint64_t mSnapshotUsed;
    uint64_t mFsOverhead;
    unsigned int mSnapshotReservePercent;
} VolumeReserveRaw;

typedef struct SnapshotInfo SnapshotInfo;

typedef struct VolumeInfo {
    char *uuid;
    char *name;
    int type;                     /* VOLUME_TYPE_FLEX or VOLUME_TYPE_TRAD */
    char *state;
    char *raidstatus;
    int isroot;
    int isIrongate;
    uint64_t sizetotal;
    uint64_t sizeused;
    uint64_t sizeavail;
    char *aggregate;              /* its aggregate; its own name for a traditional volume */
    int spacereserveenabled;
    char *spacereserve;           /* space guarantee: "volume", "file" or "none" */
    VolumeReserveRaw *mRawVolumeReserveInfo;   /* never NULL in a record of getVolumeInfo */
    KVRList *mSnapshots;          /* SnapshotInfo records; NULL unless asked for in full */
} VolumeInfo;

/* Appends every volume that passes the UUID, name and aggregate-name filters and the type
 * (1 flexible, 2 traditional, 3 both; any other is a failure) ("volume-list-info"). Every
 * scalar field is filled; full 1 also fills mSnapshots ("snapshot-list-info", same
 * connection; an empty list when the volume has none). */
int getVolumeInfo(KALIXStatus *status, const Filer *filer, const char *uuid, const char *name,
                  const char *aggregate, int type, int full, KVRList *list);
void freeVolumeInfo(KVRList *list);     /* the list and its records; NULL-safe */
void freeVolume(void *volume);          /* one record (NULL fields skipped); NULL-safe */
/* The field's text, taken out of the record (the field becomes NULL); NULL for NULL. */
char *yankVolumeUUID(VolumeInfo *volume);
char *yankVolumeName(VolumeInfo *volume);
char *yankVolumeState(VolumeInfo *volume);
char *yankVolumeRAIDStatus(VolumeInfo *volume);

/* 1 when the filer has at least one disk in RAID state "spare"; 0 when it has none or cannot
 * be read. */
int filerHasSpares(const Filer *filer);
/* A new text, the root volume's name; a filer without one is a failure. */
char *getRootVolumeName(KALIXStatus *status, const Filer *filer);

/* ---- Disks, plexes and RAID groups ------------------------------------------------------- */

typedef struct DiskInfo {
    char *mName;
    char *mRaidState;
    char *mRaidType;              /* "data", "parity", "dparity", or NULL for a disk in no group */
    uint64_t mPhysicalSpace;      /* bytes */
    uint64_t mUsedSpace;          /* bytes usable after right-sizing */
    uint64_t mPhysicalBlocks;     /* 512-byte blocks */
    char *mBrokenDetails;         /* "unknown" unless the disk is broken for a known reason */
    int mDiskRPM;
    int mIsPrefailed;
    int mIsReplacing;
    char *mDiskType;              /* "FCAL", "SAS", "SATA", "SSD", ... */
    char *mFirmwareRev;
    char *mVendorID;
    char *mSerialNum;
    char *mDiskModel;
    char *mAggregate;             /* membership, NULL for spare and broken disks */
    char *mPlex;
    char *mRaidGroup;
} DiskInfo;

/* Appends every disk ("disk-list-info") whose name passes the filter, whose mRaidState is in
 * the NULL-terminated include list (NULL: any) and not in the exclude list (NULL: none). */
int getDiskInfo(KALIXStatus *status, const Filer *filer, const char *name, const char **include,
                const char **exclude, KVRList *list);
void freeDiskInfo(KVRList *list);   /* NULL-safe */
void freeDisk(void *disk);          /* NULL-safe */

/* Name lists ("plex-list-info"); each appends new texts in the filer's order. An aggregate is
 * given by its name or its UUID. An unknown aggregate, plex or RAID group appends nothing and
 * is no failure. unused1 and unused2 of getAllDiskNames and getAllPlexNames must be 0 / NULL. */
int getAllDiskNames(KALIXStatus *status, const Filer *filer, const char *aggregate,
                    const void *unused1, const void *unused2, KVRList *list);
int getAllDiskNamesInRAID(KALIXStatus *status, const Filer *filer, const char *raidName,
                          KVRList *list);
int getAllPlexNames(KALIXStatus *status, const Filer *filer, const void *unused1,
                    const void *unused2, const void *unused3, KVRList *list);
int getAllPlexNamesInAggregate(KALIXStatus *status, const Filer *filer, const char *aggregate,
                               KVRList *list);
int getAllRAIDNamesInPlex(KALIXStatus *status, const Filer *filer, const char *plexName,
                          KVRList *list);
/* A new plex name text, or NULL with a good status when no plex holds the group. */
char *getPlexFromRAIDName(KALIXStatus *status, const Filer *filer, const char *raidName);

typedef struct PlexInfo {
    char *mName;
    char *mAggregate;
    char *mAggregateUUID;
    char *mState;                 /* "online", "offline", "resyncing", "failed" */
    KVRList *mExtentStatus;       /* unsigned short values */
    unsigned short mPackageRedundancy;   /* parity disks per RAID group: raid0 0, raid4 1, raid_qx 2 */
    unsigned short mNumRaids;
    uint64_t mNumberOfBlocks;     /* 512-byte blocks of all its disks */
    uint64_t mConsumableBlocks;   /* 512-byte blocks that hold data (data disks, right-sized) */
    unsigned short mHealthState;
    KVRList *mRaidNames;          /* texts */
} PlexInfo;

/* A new record of the plex (every field whatever keysOnly says); an unknown plex is a failure. */
PlexInfo *getPlexInfo(KALIXStatus *status, const Filer *filer, const char *plexName, int keysOnly);
void freePlexInfo(PlexInfo *plex);   /* NULL-safe */
/* Non-zero when the plex exists; 0 when not, and 0 with a failure when the filer cannot say. */
int doesPlexExist(KALIXStatus *status, const Filer *filer, const char *plexName);

/* ---- Snapshots and qtrees ---------------------------------------------------------------- */

struct SnapshotInfo {
    char *mName;
    char *mContainingVolume;
    uint64_t mBlockSize;          /* bytes the snapshot holds on its own */
    uint32_t mAccessTime;         /* seconds since the epoch */
    int mBusy;
    uint32_t mCumulativePercentageOfTotalBlocks;
    uint32_t mCumulativePercentageOfUsedBlocks;
    uint32_t mPercentageOfTotalBlocks;
    uint32_t mPercentageOfUsedBlocks;
    uint64_t mCumulativeTotal;    /* bytes held by it and every newer snapshot */
    char *mDependency;            /* "farcast", "hoardex", ... or NULL */
};

/* Appends one SnapshotInfo per snapshot of that volume (of every volume for NULL; an unknown
 * volume appends nothing) ("snapshot-list-info"). */
int getSnapshotInfo(KALIXStatus *status, const Filer *filer, const char *volume, KVRList *list);
void freeSnapshotInfoList(KVRList *list);   /* NULL-safe */

typedef struct QTreeInfo {
    int mID;
    char *mName;
    char *mVolume;
    char *mSecurityStyle;   /* "unix", "ntfs", "mixed" */
    char *mOpLocks;         /* "enabled" or "disabled" */
    char *mStatus;          /* "normal", "readonly", "farcasted", "hoardexed" */
} QTreeInfo;

/* Appends one QTreeInfo per qtree of that volume (of every volume for NULL)
 * ("qtree-list-info"). */
int getQTreeInfo(KALIXStatus *status, const Filer *filer, const char *volume, KVRList *list);
void freeQTreeInfo(KVRList *list);   /* NULL-safe */

/* ---- Space and reserve figures ------------------------------------------------------------ */

/* The nine figures of a volume from its raw reserve record, no request made:
 *   1 size total (bytes)          2 space reserve (bytes; 0 unless spaceReserveEnabled)
 *   3 size used (bytes)           4 snapshot reserve (bytes)       5 snapshot space used (bytes)
 *   6 512-byte blocks the volume consumes in its aggregate: with the guarantee "volume" in force,
 *     size total + snapshot reserve; otherwise size used + max(snapshot reserve, snapshot used)
 *     + space reserve; rounded up
 *   7 file system overhead (bytes)  8 size total in 512-byte blocks   9 snapshot reserve (%)
 * Any output pointer may be NULL. 1 on success; 0 with a failure when raw is NULL or holds no
 * figures (an off-line volume). */
int GetQuorvelumeReserveInfo(const VolumeReserveRaw *raw, int spaceReserveEnabled,
                             const char *spaceReserve, uint64_t *o1, uint64_t *o2, uint64_t *o3,
                             uint64_t *o4, uint64_t *o5, uint64_t *o6, uint64_t *o7,
                             uint64_t *o8, uint64_t *o9, KALIXStatus *status);

/* The nine figures of an aggregate (kind "aggregate") or a volume (kind "volume", also a
 * traditional one) asked over conn ("volume-reserve-info"):
 *   1 size total (bytes)   2 space reserve (bytes)   3 size used (bytes)
 *   4 snapshot reserve (bytes)   5 snapshot space used (bytes)   6 file system overhead (bytes)
 *   7 size available (bytes)   8 size total in 512-byte blocks   9 snapshot reserve (%)
 * Non-zero when filled; else 0 and the reason in errorText (at most errorTextLength - 1
 * characters and the terminator). Outputs may be NULL. */
int GetVolumeReserveInfo(cxServerInfo *conn, const char *kind, const char *name, uint64_t *o1,
                         uint64_t *o2, uint64_t *o3, uint64_t *o4, uint64_t *o5, uint64_t *o6,
                         uint64_t *o7, uint64_t *o8, uint64_t *o9, char *errorText,
                         int errorTextLength);

/* The largest usable size of a new LUN or volume that fits in size bytes of free space:
 *   usable = (size - b * 4096) * 100 / (a * 100 + c), rounded down to a multiple of 4096,
 * where a is how many times its usable size the object takes (2 for a space-reserved LUN with
 * its overwrite reserve, 1 for a volume; 0 counts as 1), b the 4 KiB blocks of metadata it
 * needs and c an extra reserve in percent of its size. 0 when size does not cover the metadata. */
uint64_t getInverseOffsetSize(uint64_t size, uint64_t a, uint64_t b, uint64_t c);

/* Kinds of isVolumeOnline. */
#define KVR_ONLINE_VOLUME 1
#define KVR_ONLINE_AGGREGATE 2
#define KVR_ONLINE_VOLUME_CHECK 3

/* Non-zero when the volume (kind 1 or 3, by UUID) or the aggregate (kind 2, by UUID, also a
 * traditional volume) is in state "online". An unknown ID gives 0 with a good status; another
 * kind or an unreadable filer gives 0 with a failure. */
int isVolumeOnline(const Filer *filer, const char *deviceID, int kind, KALIXStatus *status);

/* ---- Filer cache -------------------------------------------------------------------------- */

/* Tells the filer cache that the named aggregate changed: the cache's file-system status
 * (FilerSpecificData.mFileSystemStatus) is read again as the worst HealthState of the filer's
 * aggregates and traditional volumes (5 when all are OK; unknown health states do not count).
 * An aggregate that no longer exists is no failure. 1 on success; 0 with a failure for NULL
 * arguments or an unreadable filer (the entry keeps its status then). Must not be called while
 * this thread holds the filer's entry locked. */
int FilerCache_modifyAggregate(const Filer *filer, const char *aggregateName, KALIXStatus *status);

#ifdef __cplusplus
}
#endif

#endif
