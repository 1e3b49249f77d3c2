/* Performance counters of a filer ("perf-object-get-counter"). Every function answers
 * non-zero when the counter was read; otherwise 0 with the reason in error, a buffer of
 * KALIX_PERF_ERROR_SIZE bytes (the text is cut to fit). A timestamp, when asked for, is the
 * filer's time of the reading in seconds since the epoch. */
#ifndef KVR_PERF_H
#define KVR_PERF_H

#include <stdint.h>
#include "kalixi_api.h"
#include "kalixi_list.h"
#include "kalixi_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KALIX_PERF_ERROR_SIZE 256

/* Counter of a filer-wide object ("iscsi", "fcp", "disk", ...). */
int perfGetCounter(cxServerInfo *conn, const char *object, const char *counter, uint64_t *value,
                   uint64_t *timestamp, char *error);
/* Counter of one volume (object "volume"), also of a traditional volume by its name. */
int perfGetObjectInstanceVOL(cxServerInfo *conn, const char *counter, const char *volume,
                             uint64_t *value, uint64_t *timestamp, char *error);
/* Counter of one instance of any object: "lun" by LUN path, "disk" by disk name, "ifnet" by
 * interface name, "volume" by volume name, ... When it is not read, *absent (when given) tells
 * why: 1 when the filer answered that it has no such object, instance or counter (a counter
 * this filer does not keep), 0 when the filer could not be asked or failed otherwise. */
int perfGetObjectInstance(cxServerInfo *conn, const char *object, const char *instance,
                          const char *counter, uint64_t *value, uint64_t *timestamp, int *absent,
                          char *error);
/* Counter of one aggregate (object "aggregate"). */
int perfGetObjectInstanceAGGR(cxServerInfo *conn, const char *counter, const char *aggregate,
                              uint64_t *value, uint64_t *timestamp, char *error);
/* The filer-wide FC target counters (object "fcp": "fcp_ops", "fcp_read_data",
 * "fcp_write_data", "fcp_partner_read_ops", "fcp_partner_write_ops"), read in that order;
 * the outputs are written only when all five were read. */
int getFCTargetPortInfo(cxServerInfo *conn, uint64_t *operations, uint64_t *readData,
                        uint64_t *writeData, uint64_t *partnerReadOps, uint64_t *partnerWriteOps,
                        char *error);

/* A block statistics manifest that a filer keeps ("perf-manifest-list-info"): the counters
 * that the statistics of one element type carry. */
typedef struct StatsManifestInfo {
    char *mName;
    unsigned short mElementType;   /* CIM ElementType: 3, 5, 6, 8, 9, 10 */
    KVRList *mCounters;            /* texts, counters as CIM names them ("TotalIOs", "KBytesRead") */
} StatsManifestInfo;

/* Appends the manifests the filer keeps, in its order. 1 when it keeps manifests of its own
 * (none at all when the list stays empty); 0, nothing appended, when it keeps none and leaves
 * them to the agent; -1 on failure (status set, nothing appended). */
int getStatsManifestInfo(KALIXStatus *status, const Filer *filer, KVRList *list);
void freeStatsManifestInfo(KVRList *list);   /* the list and its records; NULL-safe */

#ifdef __cplusplus
}
#endif

#endif
