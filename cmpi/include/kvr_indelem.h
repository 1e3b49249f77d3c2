/*
 * kvr_indelem.h - the element side of indications: copies of trap variables,
 * association instances as indication elements, and element comparisons.
 *
 * Ownership: copy_varListData returns a node the caller frees with
 * free_varListData (the pair serves KVRList_copy / KVRList_free of trap
 * variable lists). enumAssoIndElements returns a list whose instances belong
 * to the caller (freeCMPIObjectList with CMPI_instance, or one by one).
 */
#ifndef PROVKIT_KVR_INDELEM_H
#define PROVKIT_KVR_INDELEM_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"
#include "kvr_assoc.h"
#include "trapdefs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frees one element record made by an element maker (NULL is allowed). */
typedef void (*KVRAssocElementFree)(void *element);

/* New copy of node (texts copied), or NULL for a NULL node or no memory. */
KVR_EXPORT varListData *copy_varListData(const varListData *node);

/* Frees a node made by copy_varListData or the trap listener; NULL does nothing. */
KVR_EXPORT void free_varListData(varListData *node);

/* The association instances of the class of path over every managed filer,
 * from the objects of the enumerated end (modelLib) through its instances
 * callback, as a list; NULL when there are none or on failure (status). */
KVR_EXPORT KVRList *enumAssoIndElements(const CMPIBroker *broker, const CMPIContext *context,
                                        CMPIStatus *status, const CMPIObjectPath *path,
                                        const char *modelLib,
                                        KVRAssocInstancesCallback instancesCallback);

/* 1 when the two association instances join the same two elements, by the
 * element comparisons of both end models (keys only); 0 otherwise and on any
 * failure. reserved is not read. Touches no status of the caller. */
KVR_EXPORT int compareAssoIndElements(const CMPIBroker *broker, const CMPIInstance *a,
                                      const CMPIInstance *b, const void *reserved,
                                      const char *role1, const char *role2,
                                      const char *modelLib1, const char *modelLib2,
                                      KVRAssocElementMaker make1, KVRAssocElementMaker make2,
                                      KVRAssocElementFree free1, KVRAssocElementFree free2);

/* Initiator groups: both NULL 1, one NULL 0; different names 0; keys-only 1;
 * else 1 when alias, OS, type and ALUA flag are equal. */
KVR_EXPORT int compareIGroupElements(const IGroupInfo *a, const IGroupInfo *b, int keysOnly);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_INDELEM_H */
