/*
 * kvr_storagesystem.h - the storage system record of one filer: its identity
 * record, a CIM OperationalStatus from the cluster failover state and a CIM
 * HealthState from the storage OS global-status traps (111, 113, 115, 116),
 * or, without a trap, from the file-system status of the filer cache.
 *
 * The trap side is process-wide. The first getKALIXStorageSystem subscribes
 * the four traps at the trap listener under the class "KALIX_StorageSystem";
 * the listener's thread then keeps one health entry per sending address.
 * Traps count only when their sender is the address of a managed filer
 * (the first IPv4 address its host resolves to); others are dropped with a
 * trace.
 *
 * Threads: getKALIXStorageSystem runs on any thread, many at once. With its
 * wait flag it may block its caller for about three minutes (18 sleeps of
 * 10 s through the broker) while the filer stays off line.
 */
#ifndef PROVKIT_KVR_STORAGESYSTEM_H
#define PROVKIT_KVR_STORAGESYSTEM_H

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The class name under which the traps are subscribed. */
#define KVR_STORAGESYSTEM_TRAP_CLASS "KALIX_StorageSystem"

typedef struct KALIXStorageSystem {
    KALIXSysInfo *mSysInfo;   /* owned by the record */
    CMPIUint16 mOpStatus;     /* CIM OperationalStatus */
    CMPIUint16 mHealthState;  /* CIM HealthState */
} KALIXStorageSystem;

/* A new record of the filer, or NULL.
 * - NULL with the status failed: the identity record could not be read.
 * - NULL with the status OK: the filer is off line and requireOnline was set,
 *   or its failover state could not be read (logged).
 * keysOnly leaves the trap health out (the filer cache's status is used);
 * waitForOnline waits up to 180 s for an off-line filer. A record is only
 * ever returned with the status OK; when the filer cache cannot be read its
 * HealthState is 0 and the failure is logged. Free with
 * freeKALIXStorageSystem. */
KVR_EXPORT KALIXStorageSystem *getKALIXStorageSystem(const CMPIBroker *broker, CMPIStatus *status,
                                                     const Filer *filer, int keysOnly,
                                                     int waitForOnline, int requireOnline);

/* Frees the record and its identity record. NULL-safe. */
KVR_EXPORT void freeKALIXStorageSystem(KALIXStorageSystem *system);

/* Drops the health entries and withdraws the four subscriptions; no later
 * call subscribes again, so the HealthState then comes from the filer cache
 * alone. */
KVR_EXPORT void unloadKALIXStorageSystemTraps(const CMPIBroker *broker);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_STORAGESYSTEM_H */
