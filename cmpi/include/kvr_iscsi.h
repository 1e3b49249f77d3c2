/*
 * kvr_iscsi.h - the key texts of iSCSI nodes, sessions, connections, portal
 * groups, session and connection settings, login statistics, TCP endpoints and
 * IP/LAN endpoints; the node name and portal tag lookups those keys lead to;
 * and the iSCSI session defaults read over SNMP.
 *
 * Formats (the endpoint models write them, these functions read them back):
 *   iSCSI connection           <CxnCid>:<SsnTSIH>:<SsnIndex>:<CxnIndex>  ("%s:%s:%lu:%lu")
 *   iSCSI session              <TSIH>+<ISID>+<session ID>               ("%s+%s+%lu")
 *   session endpoint name      <node>t<portal tag>  (tag "Not Available" when unknown)
 *   iSCSI protocol endpoint    <node>,t,0x<tag>     ("%s%s0x%.4X" with ",t,")
 *   login statistics           <node>+<i>+<n>+<login stats>
 *   portal group               <portal name>+<inst index>+<portal index>
 *   session settings           <node>+<i>+<n>       ("%s+%lu+%lu")
 *   connection settings        <portal address>+<i>+<portal index> ("%s+%lu+%lu")
 *   TCP / CIFS endpoint Name   <prefix>:<port>      (prefix "TCP" or "CIFS")
 *   IP / LAN endpoint Name     IP:<interface>:<address>
 * Connections, sessions, statistics, portal groups and settings are local
 * names inside an instance ID (encodeInstanceID); the endpoint Names are
 * plain keys.
 *
 * Ownership and splitting as in kvr_keys.h: encoders and get... functions
 * return new texts freed with kvrfree; decoders cut the caller's writable
 * text in place and hand back pointers into it. Fields follow the C token
 * rule, a last "rest" field takes everything after its separator, and no
 * splitting state is shared between calls. Outputs already set by a failed
 * decode stay set; later ones are not touched.
 *
 * Every raised error has CMPI_RC_ERR_FAILED. Management API and SNMP answers
 * that are missing are not errors: getNodeName logs and gives NULL,
 * getSessionEndpoint names the tag "Not Available", the defaults give 0.
 */
#ifndef PROVKIT_KVR_ISCSI_H
#define PROVKIT_KVR_ISCSI_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Protocol kinds of getNodeName. */
#define KVR_NODE_KIND_ISCSI 1
#define KVR_NODE_KIND_FC    2

/* Portal tag text of a session endpoint whose portal was not found. */
#define KVR_TAG_NOT_AVAILABLE "Not Available"

/* ---- iSCSI sessions and connections ---- */

/* <CxnCid>:<SsnTSIH>:<SsnIndex>:<CxnIndex>; the last field is the rest. */
KVR_EXPORT void decodeConnectionName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                                     char **cxnCid, char **ssnTSIH, unsigned long *ssnIndex,
                                     unsigned long *cxnIndex);
/* New instance ID of the local name "<tsih>+<isid>+<sessionID>" on filer;
 * NULL when it cannot be made (no status). */
KVR_EXPORT char *encodeISCSISessionID(const Filer *filer, const char *tsih, const char *isid,
                                      unsigned long sessionID);
/* <TSIH>+<ISID>+<session ID>; the session ID is the rest, read as a decimal. */
KVR_EXPORT void decodeSessionID(const CMPIBroker *broker, CMPIStatus *status, char *name,
                                char **tsih, char **isid, unsigned long *sessionID);
/* New text "<node>t<portal tag>" of the session with that index (from 1); the
 * tag is "Not Available" when the session's portal is not found. server may be
 * NULL: a connection is then opened from filer for the call. NULL for a NULL
 * node, when no connection can be opened, or on allocation failure. */
KVR_EXPORT char *getSessionEndpoint(cxServerInfo *server, const Filer *filer,
                                    unsigned long sessionIndex, const char *node);

/* ---- iSCSI nodes and protocol endpoints ---- */

/* New text: the filer's iSCSI (*kind 1) or FC (*kind 2) node name, without
 * colons or blanks, upper-cased. A filer that refuses the request is logged
 * (warning) and gives NULL with the status OK. */
KVR_EXPORT char *getNodeName(const CMPIBroker *broker, CMPIStatus *status, cxServerInfo *server,
                             const int *kind);
/* New copy of the cached iSCSI node name, NULL when iSCSI is not enabled
 * (logged as a warning) or the cache entry cannot be had. status is not used. */
KVR_EXPORT char *getISCSINodeName(const CMPIBroker *broker, CMPIStatus *status,
                                  const Filer *filer);
/* The cached iSCSI igroup state; 0 when the cache entry cannot be had (raised). */
KVR_EXPORT int getISCSINodeState(const CMPIBroker *broker, CMPIStatus *status,
                                 const Filer *filer);
/* New text <node name><delimiter><suffix>, NULL without a node name. */
KVR_EXPORT char *getISCSINodeNameEncoded(const CMPIBroker *broker, CMPIStatus *status,
                                         const Filer *filer, const char *delimiter,
                                         const char *suffix);
/* <node>,t,0x<hex tag>: *node is the text before the first comma, *tag the
 * portal tag rewritten in place as a signed decimal ("node1,t,0x03E8" gives
 * "node1" and "1000"). */
KVR_EXPORT void decodeISCSIProtocolEndPointName(const CMPIBroker *broker, CMPIStatus *status,
                                                char *name, char **node, char **tag);
/* New copies of the node name / decimal portal tag of the path's "Name" key. */
KVR_EXPORT char *getNodeFromEndpoint(const CMPIBroker *broker, const CMPIObjectPath *path,
                                     CMPIStatus *status);
KVR_EXPORT char *getPortalTagFromEndpoint(const CMPIBroker *broker, const CMPIObjectPath *path,
                                          CMPIStatus *status);

/* ---- Statistics, portal groups and settings ---- */

/* Local name <node>+<i>+<n>+<login stats>. */
KVR_EXPORT void decodeISCSILoginStatsNodeName(const CMPIBroker *broker, CMPIStatus *status,
                                              char *name, char **node, char **i, char **n,
                                              char **loginStats);
/* New copy of the node name in the path's "InstanceID" key. */
KVR_EXPORT char *getNodeNameFromStats(const CMPIBroker *broker, const CMPIObjectPath *path,
                                      CMPIStatus *status);
/* Instance ID of <portal name>+<inst index>+<portal index>; host is the filer ID. */
KVR_EXPORT void decodePortalGroupID(const CMPIBroker *broker, CMPIStatus *status, char *id,
                                    char **host, unsigned long *port, char **portalName,
                                    char **instIndex, char **portalIndex);
/* Instance ID of <node>+<i>+<n>. */
KVR_EXPORT void decodeISCSISessionSettingID(const CMPIBroker *broker, CMPIStatus *status,
                                            char *id, char **host, unsigned long *port,
                                            char **node, char **i, char **n);
/* Instance ID of <portal address>+<i>+<portal index>. */
KVR_EXPORT void decodeISCSIConnectionSettingsID(const CMPIBroker *broker, CMPIStatus *status,
                                                char *id, char **host, unsigned long *port,
                                                char **portalAddress, char **i,
                                                char **portalIndex);
/* New copy of the portal name field of a portal group's "InstanceID". */
KVR_EXPORT char *getPortalTagFromPortalGroup(const CMPIBroker *broker,
                                             const CMPIObjectPath *path, CMPIStatus *status);
/* New copy of the node field of a session settings "InstanceID". */
KVR_EXPORT char *getNodeFromSettingData(const CMPIBroker *broker, const CMPIObjectPath *path,
                                        CMPIStatus *status);
/* New text: the target portal tag of the portal index in a connection
 * settings "InstanceID", read from the filer. */
KVR_EXPORT char *getTargetPortalTagFromConnectionSetting(const CMPIBroker *broker,
                                                         const CMPIObjectPath *path,
                                                         const Filer *filer,
                                                         CMPIStatus *status);

/* ---- TCP, IP and LAN endpoints ---- */

/* New text <prefix>:<port>. */
KVR_EXPORT char *encodeTCPEndpointName(const CMPIBroker *broker, CMPIStatus *status,
                                       const char *prefix, const char *port);
/* <prefix>:<port>; the port is the rest. */
KVR_EXPORT void decodeTCPEndpointName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                                      char **prefix, char **port);
/* New copy of the port of the path's "Name" key. */
KVR_EXPORT char *getPortFromTCPProtocolEndpointPath(const CMPIBroker *broker,
                                                    const CMPIObjectPath *path,
                                                    CMPIStatus *status);
/* New text: the tag of the iSCSI portal listening on the TCP endpoint's port,
 * NULL (status OK) when no portal listens there. */
KVR_EXPORT char *getPortalTagFromTCPEnd(const CMPIBroker *broker, const CMPIObjectPath *path,
                                        const Filer *filer, CMPIStatus *status);
/* IP:<interface>:<address>; *iface is NULL when the interface is missing. */
KVR_EXPORT void decodeIPProtName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                                 char **iface, char **address);
KVR_EXPORT void decodeLANEndpointName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                                      char **iface, char **address);
/* New copy of the interface name of the path's "Name" key. */
KVR_EXPORT char *getDeviceIDFromLANEndpointPath(const CMPIBroker *broker,
                                                const CMPIObjectPath *path,
                                                CMPIStatus *status);

/* ---- iSCSI session defaults of node (i, n); 0 when not read ---- */

KVR_EXPORT unsigned long getMaxConnectionsPerSession(const CMPIBroker *broker,
                                                     CMPIStatus *status, cxServerInfo *server,
                                                     unsigned long i, unsigned long n);
KVR_EXPORT unsigned long getDefaultTimeToWaitPreference(const CMPIBroker *broker,
                                                        CMPIStatus *status,
                                                        cxServerInfo *server, unsigned long i,
                                                        unsigned long n);
KVR_EXPORT unsigned long getDefaultTimeToRetainPreference(const CMPIBroker *broker,
                                                          CMPIStatus *status,
                                                          cxServerInfo *server, unsigned long i,
                                                          unsigned long n);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_ISCSI_H */
