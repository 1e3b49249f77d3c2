/*
 * kvr_capacity.h - the space figures of the capacity utilization records:
 * for the whole storage system, for one pool (an aggregate or a traditional
 * volume) and for the aggregate that holds a concrete or flexible-volume
 * extent.
 *
 * Every figure is a byte count read from the storage-access library's disk,
 * aggregate, volume and LUN records and from the reserve figures of
 * GetVolumeReserveInfo over the caller's management connection (server).
 * A difference that would go below zero is 0. "Sets" writes the output,
 * "adds" adds to what the caller put there; outputs keep what was added
 * before a failure. Failures are raised on status with CMPI_RC_ERR_FAILED.
 */
#ifndef PROVKIT_KVR_CAPACITY_H
#define PROVKIT_KVR_CAPACITY_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a capacity utilization record measures; 1 to 5 are also the records'
 * ElementType. ALL selects every kind, in this order. */
typedef enum CapacityUtilizationType {
    CAPACITY_UTILIZATION_TYPE_UNKNOWN = 0,
    CAPACITY_UTILIZATION_TYPE_CLUSTER = 1,
    CAPACITY_UTILIZATION_TYPE_STORAGESYSTEM = 2,
    CAPACITY_UTILIZATION_TYPE_CONCRETEPOOL = 3,
    CAPACITY_UTILIZATION_TYPE_CONCRETEEXTENT = 4,
    CAPACITY_UTILIZATION_TYPE_QUORVELEXTENT = 5,
    CAPACITY_UTILIZATION_TYPE_ALL = 6
} CapacityUtilizationType;

/* First filter word of the capacity utilization model's associator entry
 * points: the kind of record, the measured element's key (NULL: every
 * element of that kind) and whether the drill-down class is asked for. */
typedef struct CapacityUtilizationFilter {
    CapacityUtilizationType mType;
    char *mKeyValue;
    int mDrilldown;
} CapacityUtilizationFilter;

/* Reserve figures of an aggregate (type 1) or a traditional volume (type 2):
 * *percent the snapshot reserve in percent, *blocks the size in 512-byte
 * blocks. Non-zero when filled; else 0 with the reason in errorText. */
KVR_EXPORT int perfObjectGetAggrInfo(cxServerInfo *server, int type, const char *name,
                                     CMPIUint64 *percent, CMPIUint64 *blocks, char *errorText,
                                     unsigned short errorTextLength);

/* Snapshot area: the pool's reserve (sets; 0 for a traditional volume), the
 * volumes of the extent's aggregate (adds), the whole system (adds). */
KVR_EXPORT void getSnapshotAreaBytesForConcretePool(const CMPIBroker *broker, CMPIStatus *status,
                                                    const Filer *filer, cxServerInfo *server,
                                                    const AggregateInfo *aggr, CMPIUint64 *out);
KVR_EXPORT void getSnapshotAreaBytesForStorageExtent(const CMPIBroker *broker, CMPIStatus *status,
                                                     const Filer *filer, cxServerInfo *server,
                                                     const AggregateInfo *aggr, CMPIUint64 *out);
KVR_EXPORT void getSnapshotAreaBytesForSystem(const CMPIBroker *broker, CMPIStatus *status,
                                              const Filer *filer, cxServerInfo *server, CMPIUint64 *out);

/* RAID overhead of one pool (adds): its parity and double-parity disks and
 * the disks of every plex after its first (mirror copies), each disk once.
 * Of the system (sets): all disks less the spare, pending and reconstructing
 * ones less the usable size of every aggregate and traditional volume. */
KVR_EXPORT void getRAIDOverheadBytesForConcretePool(const CMPIBroker *broker, CMPIStatus *status,
                                                    const Filer *filer, const AggregateInfo *aggr,
                                                    CMPIUint64 *out);
KVR_EXPORT void getRAIDOverheadBytesForSystem(const CMPIBroker *broker, CMPIStatus *status,
                                              cxServerInfo *server, const Filer *filer, CMPIUint64 *out);

/* LUN sizes and occupied sizes (set): of the LUNs that pass pathFilter
 * (NULL: all), or of the LUNs in the aggregate's volumes. */
KVR_EXPORT void getLUNBytes(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status,
                            const char *pathFilter, CMPIUint64 *lunBytes, CMPIUint64 *occupiedBytes);
KVR_EXPORT void getLUNBytesForConcretePoolOrExtent(const CMPIBroker *broker, CMPIStatus *status,
                                                   const Filer *filer, const AggregateInfo *aggr,
                                                   CMPIUint64 *lunBytes, CMPIUint64 *occupiedBytes);

/* Space used by files: the used size of the aggregate's volumes less its LUN
 * bytes (pool: sets; system: adds, summed over every aggregate). */
KVR_EXPORT void getFilesBytesForConcretePoolOrExtent(const CMPIBroker *broker, CMPIStatus *status,
                                                     const Filer *filer, cxServerInfo *server,
                                                     const AggregateInfo *aggr, CMPIUint64 *out);
KVR_EXPORT void getFilesBytesForSystem(const CMPIBroker *broker, CMPIStatus *status,
                                       const Filer *filer, cxServerInfo *server, CMPIUint64 *out);

/* Free space: the available size of the aggregate's volumes (adds), or of
 * every aggregate's volumes (adds). */
KVR_EXPORT void getFreeBytesForConcretePoolOrExtent(const CMPIBroker *broker, CMPIStatus *status,
                                                    const Filer *filer, cxServerInfo *server,
                                                    const AggregateInfo *aggr, CMPIUint64 *out);
KVR_EXPORT void getFreeBytesForSystem(const CMPIBroker *broker, CMPIStatus *status,
                                      const Filer *filer, cxServerInfo *server, CMPIUint64 *out);

/* Physical space of the disks that are not broken (adds): of the aggregate,
 * or of the filer. */
KVR_EXPORT void getRawBytesForConcretePool(const CMPIBroker *broker, CMPIStatus *status,
                                           const Filer *filer, const AggregateInfo *aggr,
                                           CMPIUint64 *out);
KVR_EXPORT void getRawBytesForSystem(const CMPIBroker *broker, CMPIStatus *status,
                                     const Filer *filer, CMPIUint64 *out);

/* Spare, pending and reconstructing disks' physical space; the number of
 * spare disks (at most 65535). 0 with the status raised on failure. */
KVR_EXPORT CMPIUint64 getSystemSpareBytes(const CMPIBroker *broker, const Filer *filer,
                                   CMPIStatus *status);
KVR_EXPORT CMPIUint16 getSystemSpareDisksCount(const CMPIBroker *broker, const Filer *filer,
                                               CMPIStatus *status);

/* Drill-down figures: snapshot reserve (the larger of reserve and snapshot
 * space used), space reserve, snapshot space used, file system overhead.
 * Of the aggregate's own reserve (sets), of its volumes (adds), of every
 * aggregate of the system (adds). */
KVR_EXPORT void getUtilDrilldownDataByAggregate(const CMPIBroker *broker, CMPIStatus *status,
                                                const Filer *filer, cxServerInfo *server,
                                                const AggregateInfo *aggr, CMPIUint64 *snapshotReserve,
                                                CMPIUint64 *spaceReserve, CMPIUint64 *snapshotUsed,
                                                CMPIUint64 *fsOverhead);
KVR_EXPORT void getUtilDrilldownDataByAggregateVolumes(const CMPIBroker *broker,
                                                       CMPIStatus *status, const Filer *filer,
                                                       cxServerInfo *server,
                                                       const AggregateInfo *aggr,
                                                       CMPIUint64 *snapshotReserve, CMPIUint64 *spaceReserve,
                                                       CMPIUint64 *snapshotUsed, CMPIUint64 *fsOverhead);
KVR_EXPORT void getDrilldownDataBySystem(const CMPIBroker *broker, CMPIStatus *status,
                                         const Filer *filer, cxServerInfo *server,
                                         CMPIUint64 *snapshotReserve, CMPIUint64 *spaceReserve,
                                         CMPIUint64 *snapshotUsed, CMPIUint64 *fsOverhead);

/* Space lost to right-sizing (sets): the physical less the usable space of
 * every disk that is not broken, of the aggregate or of the filer. */
KVR_EXPORT void getRightSizeBytesFromAggregate(const CMPIBroker *broker, CMPIStatus *status,
                                               const Filer *filer, const AggregateInfo *aggr,
                                               CMPIUint64 *out);
KVR_EXPORT void getRightSizeBytesFromSystem(const CMPIBroker *broker, CMPIStatus *status,
                                            const Filer *filer, CMPIUint64 *out);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_CAPACITY_H */
