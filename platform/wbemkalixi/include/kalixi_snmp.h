/* SNMP objects read through the management API ("snmp-get", "snmp-get-next").
 * Value texts are new and freed by the caller with kvrfree. OIDs are numeric texts; the
 * leading dot is optional on input. */
#ifndef KVR_SNMP_H
#define KVR_SNMP_H

#include <stdint.h>
#include "kalixi_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Enterprise arc of the storage OS MIB: the setting KALIX_ENTERPRISE_OID, default
 * ".1.3.6.1.4.1.789", read at each call. The text stays owned by the library and valid. */
const char *getEnterpriseOID(void);

/* Reads oid. 1 when it answered (*value, when value is given, receives a new text). */
int getObjectID(cxServerInfo *conn, const char *oid, char **value);
/* Reads base + "." + index. 1 when it answered; a NULL value only tests presence. */
int getObjectID1(cxServerInfo *conn, const char *base, unsigned long index, char **value);
/* Reads base + "." + index1 + "." + index2. 1 when it answered. */
int getObjectID2(cxServerInfo *conn, const char *base, unsigned long index1,
                 unsigned long index2, char **value);

/* Walks the column under root with get-next and appends each value (a new text) to list, in
 * walk order, stopping at the first OID outside root or at the end of the MIB. 1 on success
 * (also for an empty column); 0 with a failure on status for a transport failure, a filer
 * error other than the end of the MIB, or a walk that does not advance. */
int getNextObjectIDValues(KALIXStatus *status, cxServerInfo *conn, const char *root,
                          KVRList *list);

/* New OID base + ".a.b.c.d" for an IPv4 address text; NULL when it is not one. */
char *createCompoundOID(const char *base, const char *ipv4);

/* Reads oid as an unsigned 64-bit decimal. 1 when read. */
int getUINT64ByOID(cxServerInfo *conn, const char *oid, uint64_t *value);

/* Row counts: the number of consecutive rows 1, 2, 3 ... that answer, probed at
 *   nodes          .1.3.6.1.3.9999.1.6.1.1.6.1.<n>        (node InitialR2T)
 *   portals        .1.3.6.1.3.9999.1.3.1.1.5.1.<p>        (portal address)
 *   target portals .1.3.6.1.3.9999.1.4.1.1.2.1.<p>        (target portal tag)
 *   sessions       .1.3.6.1.3.9999.1.11.1.1.6.1.1.<s>     (session TSIH)
 *   connections    .1.3.6.1.3.9999.1.12.1.1.2.1.1.<s>.<c> (connection CID) */
int getNumNodes(cxServerInfo *conn);
int getNumPortals(cxServerInfo *conn);
int getNumTargetPortals(cxServerInfo *conn);
int getNumSessions(cxServerInfo *conn);
int getNumConnectionsPerSession(cxServerInfo *conn, unsigned long session);

#ifdef __cplusplus
}
#endif

#endif
