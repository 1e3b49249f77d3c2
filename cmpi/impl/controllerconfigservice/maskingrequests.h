// The working half of the controller configuration service: the method
// parameters read into one operation record, the initiator checks, the names
// of new igroups, and the single igroup and LUN-map requests. Nothing here
// keeps state between calls; every request goes over the caller's connection.
#pragma once

#include <provkit.h>

namespace ccs {

inline constexpr const char *kClass = "KALIX_ControllerConfigurationService";

// The operation record of one method call; every member is owned by it.
struct CTRLCONFIGSERV_OPS_PARAMS {
    char *mSPCIGroup = nullptr;          // igroup of the named protocol controller
    KVRList *mLUPaths = nullptr;         // LUN paths; "" for a name that names no LUN
    KVRList *mInitiatorPortIDs = nullptr;  // KALIXInitiator records
    KVRList *mTargetPortIDs = nullptr;   // texts, read and never used
    KVRList *mDeviceNumbers = nullptr;   // texts, read and never used
    KVRList *mDeviceAccesses = nullptr;  // CMPIUint16 blocks
};

// Frees every member and sets it to NULL.
CTRLCONFIGSERV_OPS_PARAMS *clearOPsParams(CTRLCONFIGSERV_OPS_PARAMS *params);

// Broker trace at level 1 with the class name as component.
void trace(const CMPIBroker *broker, const char *text);

void raiseCMPIErrorMemory(const CMPIBroker *broker, CMPIStatus *status);

void getExposeOPParams(const CMPIBroker *broker, const Filer *filer, const CMPIArgs *in,
                       CTRLCONFIGSERV_OPS_PARAMS *params, CMPIStatus *status);
void getHideOPParams(const CMPIBroker *broker, const Filer *filer, const CMPIArgs *in,
                     CTRLCONFIGSERV_OPS_PARAMS *params, CMPIStatus *status);

// New igroup name of the one protocol controller of the REF array parameter,
// NULL when none is named.
char *getIGroupFromProtocolControllers(const CMPIBroker *broker, const CMPIArgs *in,
                                       const char *name, CMPIStatus *status);

// 1 iSCSI, 2 FC, 0 neither.
int getInitiatorType(const char *id);

KVRList *verifyInitiatorPortIDs(const CMPIBroker *broker, const Filer *filer, KVRList *ids,
                                int createIfMissing, CMPIStatus *status);
void addImplicitInitiator(const Filer *filer, const char *name, const char *type,
                          KVRList *dest, KALIXStatus *status);
KVRList *translateLUNamesToLUPaths(const CMPIBroker *broker, const Filer *filer,
                                   KVRList *names, CMPIStatus *status);

// New name prefix + local time + "-" + counter; the counter goes up by one.
char *assignRandomName(const CMPIBroker *broker, CMPIStatus *status, const char *prefix,
                       unsigned long *counter);

void createIGroup(const CMPIBroker *broker, cxServerInfo *conn, const char *type,
                  const char *os, const char *name, CMPIStatus *status);
void addInitiatorToIGroup(const CMPIBroker *broker, cxServerInfo *conn, const char *igroup,
                          const char *initiator, CMPIStatus *status);
void removeInitiatorFromIGroup(const CMPIBroker *broker, cxServerInfo *conn, CMPIStatus *status,
                               const char *igroup, const char *initiator);
void mapIGroupToLUN(const CMPIBroker *broker, cxServerInfo *conn, const char *igroup,
                    const char *path, CMPIStatus *status);
void unmapIGroupFromLUN(const CMPIBroker *broker, cxServerInfo *conn, const char *igroup,
                        const char *path, CMPIStatus *status);

// Sets the out-parameter "ProtocolControllers" to the igroup's controller.
void addSPCOutputParam(const CMPIBroker *broker, const Filer *filer, const CMPIObjectPath *ns,
                       const char *igroup, CMPIArgs *out, CMPIStatus *status);

// Tells the filer cache of the LUNs whose mapping changed.
void updateCachedLUNs(const CMPIBroker *broker, const Filer *filer, KVRList *paths,
                      CMPIStatus *status);

} // namespace ccs
