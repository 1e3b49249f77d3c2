/*
 * kvr_pools.h - concrete pools, the concrete pool settings and the pool
 * capabilities as the block storage models see them.
 *
 * A concrete pool is one aggregate or one traditional volume of a filer. Its
 * record is built from the storage-access library's AggregateInfo, with the
 * space it manages worked out from its volumes (an aggregate) or its LUNs (a
 * traditional volume). The seven pool settings are one static, read-only
 * table; callers get pointers into it and never free them.
 *
 * Functions that take a KALIXStatus report failures only there and leave
 * raising a CMPI error to their caller; those that take a CMPIStatus raise on
 * it. Nothing here keeps state between calls.
 */
#ifndef PROVKIT_KVR_POOLS_H
#define PROVKIT_KVR_POOLS_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One pool. Texts are owned copies; mState is NULL in a keys-only record. */
typedef struct ConcretePool {
    char *mUUID;                       /* the aggregate's UUID, the pool's key */
    char *mName;                       /* the aggregate's name */
    int mType;                         /* AGGREGATE_TYPE_AGGR or AGGREGATE_TYPE_TRAD */
    CMPIUint64 mRemainingManagedSpace; /* bytes */
    CMPIUint64 mTotalManagedSpace;     /* bytes */
    char *mState;
} ConcretePool;

/* One row of the setting table. */
typedef struct ConcretePoolSetting {
    const char *mName;
    const char *mRaidLevelString;
    int mMirrored;
    CMPIUint16 mPackageRedundancy;
    CMPIUint16 mDataRedundancy;
} ConcretePoolSetting;

typedef enum ConcretePoolSettingIndex {
    SI_RAID_0 = 0,
    SI_RAID_4_UNMIRRORED = 1,
    SI_RAID_4_MIRRORED_DEGRADED = 2,
    SI_RAID_4_MIRRORED = 3,
    SI_RAID_QX_UNMIRRORED = 4,
    SI_RAID_QX_MIRRORED_DEGRADED = 5,
    SI_RAID_QX_MIRRORED = 6,
    SI_MAX = 7
} ConcretePoolSettingIndex;

/* ---- Pools ---- */

/* Appends one pool per aggregate and traditional volume of the filer that
 * passes the UUID and name filters (NULL: no filter) to dest; keysOnly pools
 * carry UUID, name and type alone. Returns the number of aggregates that
 * matched; 0 with the status raised on failure. */
KVR_EXPORT int getConcretePoolsInFiler(const CMPIBroker *broker, CMPIStatus *status,
                                       const Filer *filer, const char *uuidFilter,
                                       const char *nameFilter, int keysOnly, KVRList *dest);

/* One pool per AggregateInfo of aggregates, appended to dest in list order;
 * the walk stops at the first failure, which is set on the status only. */
KVR_EXPORT void getConcretePoolsFromAggregateInfo(const CMPIBroker *broker, const Filer *filer,
                                                  KALIXStatus *status, int keysOnly,
                                                  KVRList *aggregates, KVRList *dest);

/* NULL-safe. Also fit as the element free function of KVRList_free. */
KVR_EXPORT void freeConcretePool(ConcretePool *pool);

/* The pool's total and remaining managed space in bytes; the outputs are
 * written only on success. */
KVR_EXPORT void getConcretePoolManagedSpaces(const CMPIBroker *broker, const Filer *filer,
                                             const AggregateInfo *aggregate, CMPIUint64 *total,
                                             CMPIUint64 *remaining, KALIXStatus *status);

/* Bytes that one volume consumes in its aggregate. A volume whose reserve
 * figures cannot be read (off line) is sized through the filer's command
 * line; when that fails too it counts 0 and a warning is logged. */
KVR_EXPORT CMPIUint64 getVolumeTotalSpaceConsumed(const CMPIBroker *broker, const Filer *filer,
                                                  const VolumeInfo *volume, KALIXStatus *status);

/* Summed size in bytes of the LUNs of that volume that pass the path filter. */
KVR_EXPORT CMPIUint64 getLUNTotalSpaceConsumed(const Filer *filer, const char *volumeName,
                                               const char *pathFilter, KALIXStatus *status);

/* The AggregateTypeEnum of the pool named by the path's "InstanceID"; 0 with
 * the status raised on failure. */
KVR_EXPORT int getPoolType(const CMPIBroker *broker, const CMPIObjectPath *poolPath,
                           const Filer *filer, CMPIStatus *status);

/* ---- Settings ---- */

/* The row of that name, or NULL. */
KVR_EXPORT const ConcretePoolSetting *getConcretePoolSettingByName(const char *name);
/* The row that fits the aggregate's RAID flags and mirror status; never NULL
 * for a non-NULL aggregate. */
KVR_EXPORT const ConcretePoolSetting *getConcretePoolSettingFromAggregate(
    const AggregateInfo *aggregate);
/* The whole table and its SI_MAX rows. */
KVR_EXPORT void getAllConcretePoolSettings(const ConcretePoolSetting **table, int *count);
/* The number of settings a filer offers (7). */
KVR_EXPORT int getFilerMaxRAIDSize(void);
/* dualParity = 1 when packageRedundancy > 1; mirror = 2 when dataRedundancy > 1,
 * else 1. Returns 1. */
KVR_EXPORT int getParityAndMirrorFromSettings(CMPIUint16 packageRedundancy,
                                              CMPIUint16 dataRedundancy, int *dualParity,
                                              CMPIUint16 *mirror);

/* ---- Pool-creation jobs ---- */

/* Whether a pool-creation job has waited too long for its aggregate. The job
 * is named by its filer and its job filter text. present non-zero: the
 * aggregate is there, the job's wait is forgotten and the answer is 0.
 * Otherwise the first call starts the job's wait and the answer is 1 once
 * KALIX_POOL_JOB_WAIT_SEC seconds (1..86400, default 1800) have passed since
 * then. The only state of this area: a small process-wide table under its own
 * mutex, safe to call while other locks are held. */
KVR_EXPORT int poolJobWaitExpired(const Filer *filer, const char *jobFilter, int present);

/* ---- Goals and defaults of pool-configuration methods ---- */

/* The redundancy goals of the method's "Goal" setting reference, or, when the
 * client gave none, of the default setting that the capabilities library's
 * CreateSetting makes. Errors are raised on the status. */
KVR_EXPORT void getSettingsGoalParamOrDefault(const char *methodOwner, const CMPIBroker *broker,
                                              const CMPIContext *context,
                                              const CMPIObjectPath *requestPath,
                                              const Filer *filer, const CMPIArgs *inArgs,
                                              const char *settingClass,
                                              const char *capabilitiesLibrary,
                                              CMPIUint16 *dataRedundancyGoal,
                                              CMPIUint16 *packageRedundancyGoal,
                                              CMPIStatus *status);

/* The default redundancies of the capabilities of the pool with that UUID. */
KVR_EXPORT void getExistingConcretePoolCaps(const CMPIBroker *broker, const CMPIContext *context,
                                            const CMPIObjectPath *requestPath,
                                            const Filer *filer, const char *poolUUID,
                                            CMPIUint16 *dataRedundancyDefault,
                                            CMPIUint16 *packageRedundancyDefault,
                                            CMPIStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_POOLS_H */
