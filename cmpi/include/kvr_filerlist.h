/*
 * kvr_filerlist.h - the managed filers: the process-wide list, the filer file
 * ("filers.dat", with the work copy "filers.dat.tmp" and the back-up
 * "filers.dat.back" in the storage-access library's data directory), and
 * subscriptions to changes of the list.
 *
 * Ownership: every lookup hands out a copy (freeFiler; a list of copies with
 * freeFilers). A record given to addFilerToList or modifyFiler belongs to the
 * list once the call succeeded and must not be touched by the caller any more;
 * on failure the caller keeps it. Errors are raised on the caller's CMPIStatus.
 *
 * The list is read from the file once per process, at the first call of any
 * function here. Every change writes the whole new file beside the old one and
 * renames it over "filers.dat" under the list mutex, together with the change
 * of the list: either both change or neither does.
 */
#ifndef PROVKIT_KVR_FILERLIST_H
#define PROVKIT_KVR_FILERLIST_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why a subscriber is called. */
typedef enum FilerReason { filerAdd = 0, filerRemove = 1 } FilerReason;

/* A subscriber: called on the thread that changed the list, with a record it
 * may read during the call only. It must return quickly and must not
 * subscribe or unsubscribe. */
typedef void (*pFilerCallback)(FilerReason reason, const Filer *filer);

/* New list of copies of every filer (freeFilers), or NULL with the status raised. */
KVR_EXPORT KVRList *getFilerList(const CMPIBroker *broker, CMPIStatus *status);

/* getFilerList; a NULL list with the status OK raises "unable to get list!". */
KVR_EXPORT KVRList *getFilers(CMPIStatus *status, const CMPIBroker *broker);

/* Copy of the filer with that ID (freeFiler), or NULL with the status OK when none. */
KVR_EXPORT Filer *filerExists(const CMPIBroker *broker, CMPIStatus *status,
                              const char *filerID);

/* filerExists; none found: CMPI_RC_ERR_NOT_FOUND "KALIX_FilerData Instance not found".
 * context, path and port are not used. */
KVR_EXPORT Filer *getFilerByName(CMPIStatus *status, const CMPIBroker *broker,
                                 const CMPIContext *context, const CMPIObjectPath *path,
                                 const char *filerID, unsigned long port);

/* Copy of the first filer with that host and port, else NULL (an unreadable
 * list reads as "not registered"). */
KVR_EXPORT Filer *filerExistsFromKeys(const CMPIBroker *broker, CMPIStatus *status,
                                      const char *host, unsigned int port);

/* Copy of the first filer one of whose IPv4 addresses (getAllIPV4IPs) is
 * address, else NULL with the status OK. The filers are asked outside the
 * list mutex; the first filer whose addresses cannot be read ends the search
 * with its error raised. */
KVR_EXPORT Filer *findFilerByIPAddress(const CMPIBroker *broker, const char *address,
                                       CMPIStatus *status);

/* The managed filer that a trap from address came from, or NULL: as
 * findFilerByIPAddress, except that a filer whose addresses cannot be read is
 * passed over (traced), so one unreachable filer does not silence the traps
 * of the others. Every trap user (health, alerts, quotas) accepts a trap only
 * when this finds its sender. */
KVR_EXPORT Filer *findTrapSenderFiler(const CMPIBroker *broker, const char *address);

/* Registers filer: the file gets its line and the list the record itself. */
KVR_EXPORT CMPIStatus addFilerToList(const CMPIBroker *broker, Filer *filer);

/* Drops the registration with filer's mFilerID (only that field is read);
 * subscribers hear of it also when none was registered. */
KVR_EXPORT void removeFilerFromList(const CMPIBroker *broker, CMPIStatus *status,
                                    const Filer *filer);

/* Replaces the registration of oldFiler's ID by newFiler in one step; newFiler
 * is owned as for addFilerToList. A failure leaves the old registration. */
KVR_EXPORT void modifyFiler(const CMPIBroker *broker, CMPIStatus *status, const Filer *oldFiler,
                            Filer *newFiler);

/* Subscriptions, called in subscription order; a callback subscribed twice is
 * called twice. context is not used. Non-zero on success. */
KVR_EXPORT int subscribeToFilerChange(const CMPIBroker *broker, const CMPIContext *context,
                                      pFilerCallback callback);
KVR_EXPORT int unsubscribeToFilerChange(const CMPIBroker *broker, const CMPIContext *context,
                                        pFilerCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_FILERLIST_H */
