/*
 * kvr_keys.h - the key and ID texts that every library of the system writes
 * and reads: storage system names, storage volume IDs and names, LUN paths,
 * snapshot and qtree IDs, statistics IDs and their collection filter, capacity
 * utilization IDs, the agent version and the IPv6 form of an IPv4 address.
 *
 * Formats (fixed character by character; a key built by one library is read
 * by another):
 *   system name                   KALIX:<filer ID>
 *   storage volume DeviceID       <serial>
 *   storage volume Name           "CORVEX   LUN " followed by <serial>
 *   LUN path                      /vol/<volume>/<lun>
 *   snapshot DeviceID             <volume>:<snapshot>      (snapshot may hold ':')
 *   qtree ID                      <volume>:<signed decimal id>
 *   statistics InstanceID         encodeInstanceID of <device type>:<device ID>
 *   statistics collection filter  KALIX:<filer ID>:<filer ID>
 *   capacity utilization ID       <device>:<element instance ID>
 *
 * Ownership: encoders and the get...FromPath readers return new texts that
 * the caller frees with kvrfree. Decoders never allocate: they cut the
 * caller's writable text in place and hand back pointers into it, so the text
 * must outlive the parts. Fields follow the C token rule (leading and doubled
 * separators are skipped); a last "rest" field takes everything after its
 * separator. Splitting keeps no state between calls: any number of threads
 * may decode at once.
 *
 * Errors are raised on the caller's CMPIStatus with CMPI_RC_ERR_FAILED; a
 * failed decode leaves the outputs it had already set and touches no later one.
 */
#ifndef PROVKIT_KVR_KEYS_H
#define PROVKIT_KVR_KEYS_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The vendor word, three blanks, "LUN" and one blank: 13 characters. */
#define KVR_STORAGE_VOLUME_NAME_PREFIX "CORVEX   LUN "
/* The agent's version text. */
#define KVR_SMIS_AGENT_VERSION "4.1"

/* ---- System name ---- */

/* New text "KALIX:<mFilerID>". */
KVR_EXPORT char *encodeSystemName(const CMPIBroker *broker, CMPIStatus *status,
                                  const Filer *filer);
/* *filerID = everything after the first ':' (the prefix is not compared). */
KVR_EXPORT void decodeSystemName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                                 char **filerID);
/* Adds the key keyName = encodeSystemName(filer) (CMPI_chars) to path. */
KVR_EXPORT void setSystemName(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                              const char *keyName, CMPIObjectPath *path);

/* ---- Storage volumes, LUN paths and snapshots ---- */

/* New copy of the serial number, which is the DeviceID. */
KVR_EXPORT char *getStorageVolumeEncodedDeviceID(const CMPIBroker *broker, CMPIStatus *status,
                                                 const char *serialNumber);
/* *volume = the second component of "/<prefix>/<volume>/...". */
KVR_EXPORT void decodeVolumeFromLUNPath(const CMPIBroker *broker, CMPIStatus *status,
                                        char *lunPath, char **volume);
/* <volume>:<snapshot>, the snapshot being the rest of the text. */
KVR_EXPORT void decodeSnapshotDeviceID(const CMPIBroker *broker, CMPIStatus *status,
                                       char *deviceID, char **volume, char **snapshot);
/* New text "CORVEX   LUN " + the LUN's serial number; NULL (status untouched) for a
 * NULL record. */
KVR_EXPORT char *getStorgeVolumeName(const CMPIBroker *broker, const LunInfo *lun,
                                     CMPIStatus *status);
/* *serial = deviceID itself (it is the serial number, also when NULL); *lunPath = new text
 * of the path of the filer's LUN with that serial number (caller frees). */
KVR_EXPORT void decodeStorageVolumeDeviceID(const CMPIBroker *broker, const Filer *filer,
                                            CMPIStatus *status, const char *deviceID,
                                            char **lunPath, const char **serial);
/* New text: the path of the LUN whose serial number follows the 13-character prefix of a
 * storage volume Name; NULL (status untouched) for a NULL Name or when no LUN has it. */
KVR_EXPORT char *getLUNPathByStorageVolumeName(const CMPIBroker *broker, const Filer *filer,
                                               const char *name, CMPIStatus *status);

/* ---- Qtrees ---- */

/* New text "<volume>:<id>". */
KVR_EXPORT char *getQTreeEncodedID(const CMPIBroker *broker, CMPIStatus *status,
                                   const char *volume, CMPISint32 qtreeID);
/* <volume>:<id>; the id is read as one decimal number. A negative id (as the
 * encoder writes it) comes back in two's complement, so casting *qtreeID to a
 * signed 32-bit value gives back what was encoded. */
KVR_EXPORT void decodeQTreeID(const CMPIBroker *broker, CMPIStatus *status, char *id,
                              char **volume, unsigned long *qtreeID);

/* ---- Statistics objects ---- */

/* New instance ID of the local name "<device type>:<device ID>" on filer. */
KVR_EXPORT char *encodeStatsID(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                               const char *deviceID, const char *deviceType);
/* Splits an ID made by encodeStatsID: host is the filer ID. */
KVR_EXPORT void decodeStatsID(const CMPIBroker *broker, CMPIStatus *status, char *instanceID,
                              char **host, unsigned long *port, char **deviceID,
                              char **deviceType);
/* New copy of the device ID in the path's "InstanceID" key, or NULL. */
KVR_EXPORT char *getDevIDFromPath(const CMPIBroker *broker, const CMPIObjectPath *path,
                                  CMPIStatus *status);
/* New text "KALIX:<filer ID>:<filer ID>"; path is not read. */
KVR_EXPORT char *getFilterFromStatsPath(const CMPIBroker *broker, const CMPIObjectPath *path,
                                        const Filer *filer, CMPIStatus *status);

/* ---- Generic instance-ID readers and capacity utilization ---- */

/* New copy of the local name inside the path's "InstanceID" / "DeviceID" key. */
KVR_EXPORT char *getNameFromPathInstanceID(const CMPIBroker *broker, const CMPIObjectPath *path,
                                           CMPIStatus *status);
KVR_EXPORT char *getNameFromPathDeviceID(const CMPIBroker *broker, const CMPIObjectPath *path,
                                         CMPIStatus *status);
/* New copy of the measured element's local name (UUID or name) in a capacity
 * utilization "InstanceID" of the form <device>:<element instance ID>. */
KVR_EXPORT char *getUUIDFromCapUtilPath(const CMPIBroker *broker, const CMPIObjectPath *path,
                                        CMPIStatus *status);

/* ---- Constants and conversions ---- */

/* New copy of "4.1". */
KVR_EXPORT char *getSMISAgentVersionString(const CMPIBroker *broker, CMPIStatus *status);
/* New text "0000:0000:0000:0000:0000:0000:AABB:CCDD" for "a.b.c.d"; NULL when
 * the text is not four decimal octets of at most 255 each, or on failure. */
KVR_EXPORT char *createIPV6FromIPV4(const char *ipv4);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_KEYS_H */
