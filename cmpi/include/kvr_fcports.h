/*
 * kvr_fcports.h - the filer's FC host adapters as initiator ports (parsed
 * from the text of "sysconfig -v", sent through "system-cli") and as target
 * ports ("fcp-adapter-list-info"), and reading one SNMP object through
 * "snmp-get".
 *
 * Every function here takes a management connection that the caller opened
 * from the Filer and closes itself; the requests and replies made here are
 * freed on every path. Lists handed out belong to the caller.
 */
#ifndef PROVKIT_KVR_FCPORTS_H
#define PROVKIT_KVR_FCPORTS_H

#include "kvr_status.h"
#include "kvr_cmpi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One FC host adapter seen as an initiator port. A names-only record holds
 * only mSysName and mDeviceID. */
typedef struct FCInitiatorPort {
    char *mSysName;                 /* "KALIX:<filer ID>" */
    char *mDeviceID;                /* node WWN, no colons or blanks, upper case */
    char *mElementName;             /* adapter name, e.g. "0a" */
    CMPIUint16 mUsageRestriction;   /* 3 */
    CMPIUint16 mPortType;
    CMPIUint16 mLinkTechnology;     /* 4 (FC) */
    CMPIUint64 mSpeed;              /* 1062500000 */
    CMPIUint64 mMaxSpeed;           /* 1062500000 */
    CMPIUint64 mSupportedMaxTransUnit;   /* 2112 */
    KVRList *mOpStatus;             /* one CMPIUint16: 2 OK, 6 Error, 0 Unknown */
    KVRList *mSupportedFC4Types;    /* one CMPIUint16: 8 (SCSI-FCP) */
    KVRList *mActiveFC4Types;       /* the same list object as mSupportedFC4Types */
} FCInitiatorPort;

/* The FC initiator ports of the filer from "sysconfig -v": a list of
 * FCInitiatorPort (possibly empty), or NULL with the status raised. With a
 * node WWN filter only that adapter; names-only fills only the keys. Free
 * with KVRList_free(list, freeFCInitiatorPort). */
KVR_EXPORT KVRList *doSysConfig(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                                cxServerInfo *server, int namesOnly, const char *deviceIDFilter);

/* The same parse of an output text already at hand (what doSysConfig does
 * with the reply). */
KVR_EXPORT KVRList *parseSysConfigOutput(const CMPIBroker *broker, CMPIStatus *status,
                                         const Filer *filer, const char *output, int namesOnly,
                                         const char *deviceIDFilter);

/* NULL-safe; takes a void* so that it serves as a KVRList free function. */
KVR_EXPORT void freeFCInitiatorPort(void *port);

/* The FC target ports of the filer (only the adapter named by the filter,
 * when given) as a list of FCTPInfo, freed with KVRList_free and a wrapper of
 * freeFCTPInfo. A refused request gives an empty list with the status OK (the
 * refusal is logged); a reply without adapters NULL with the status OK. */
KVR_EXPORT KVRList *getFCTPList(const CMPIBroker *broker, const Filer *filer, cxServerInfo *server,
                                const char *adapterFilter, CMPIStatus *status);

/* Frees a list of FCTPInfo with its records. NULL-safe. */
KVR_EXPORT void freeFCTPList(KVRList *list);

/* 1 when a management API error may be read as an empty value: error 22 on
 * storage OS releases before 7.3.3; else 0. */
KVR_EXPORT int checkForNull(const CMPIBroker *broker, int errorNumber, CMPIStatus *status,
                            const Filer *filer);

/* Reads one SNMP object through "snmp-get": 1 when a value (possibly empty)
 * was read, with a new copy in *value when value is given (kvrfree); else 0. */
KVR_EXPORT int getObjectID_732(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status,
                               cxServerInfo *server, const char *objectID, char **value);

/* The same for the object "<base>.<index>". */
KVR_EXPORT int getObjectID1_732(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status,
                                cxServerInfo *server, const char *base, unsigned long index,
                                char **value);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_FCPORTS_H */
