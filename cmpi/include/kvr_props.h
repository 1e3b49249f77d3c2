/*
 * kvr_props.h - what model libraries use while they fill an instance: typed
 * key reads, the class name of a path, CMPI arrays from lists of 16-bit values
 * or texts, the tables that turn storage OS state words into CIM ExtentStatus
 * and OperationalStatus values, the storage system's Dedicated values, and the
 * hook for properties a model never fills.
 *
 * Lists of states are KVRLists of separately allocated CMPIUint16 values
 * (kvrcalloc), lists of texts KVRLists of texts owned by the list; free both
 * with KVRList_free(list, kvrfree). Errors are raised on the caller's
 * CMPIStatus with CMPI_RC_ERR_FAILED.
 */
#ifndef PROVKIT_KVR_PROPS_H
#define PROVKIT_KVR_PROPS_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A property of a class that its model never fills, with its CMPI type. A
 * model keeps one static table of these, ended by the row {0, NULL}. */
typedef struct EmptyCMPIProperty {
    CMPIUint16 mType;
    const char *mName;
} EmptyCMPIProperty;

/* Called by every model at the end of each instance; leaves the instance and
 * the status exactly as they are. */
KVR_EXPORT void addEmptyPropertyArray(const CMPIBroker *broker, CMPIStatus *status,
                                      CMPIInstance *instance, const EmptyCMPIProperty *rows,
                                      const char **propertyList);

/* The key's data as the path gives it. A null, missing or bad value raises
 * "Required Key not populated"; a value of another type than expected raises
 * "Required Key type mismatch", so that a caller may read the value member of
 * the type it asked for. CMPI_chars stands for CMPI_string, and any integer
 * type for any other (CIMOMs keep numeric keys at 64 bits). The data is
 * returned in every case. */
KVR_EXPORT CMPIData getObjectPathKey(const CMPIBroker *broker, CMPIStatus *status,
                                     const CMPIObjectPath *path, const char *name,
                                     CMPIType type);

/* New copy of the path's class name. */
KVR_EXPORT char *getObjectPathClass(const CMPIBroker *broker, const CMPIObjectPath *path,
                                    CMPIStatus *status);

/* Appends a new copy of value when the status is OK. */
KVR_EXPORT void addUINT16ToList(const CMPIBroker *broker, CMPIStatus *status, CMPIUint16 value,
                                KVRList *list);

/* New CMPI_uint16A array of the list's values; returned also when setting an
 * element failed (NULL only when no array could be made). */
KVR_EXPORT CMPIArray *createArrayFromUINT16List(const CMPIBroker *broker, CMPIStatus *status,
                                                KVRList *list);

/* New CMPI_stringA array of the list's texts; NULL on any failure. */
KVR_EXPORT CMPIArray *createArrayFromCHARList(const CMPIBroker *broker, CMPIStatus *status,
                                              KVRList *list);

/* 1 when text equals one member of the NULL-terminated list, else 0. */
KVR_EXPORT int containsString(const char *text, const char **list);

/* Appends the ExtentStatus values of a state word and a status word. */
KVR_EXPORT void addExtentStatusStates(const CMPIBroker *broker, CMPIStatus *status,
                                      const char *state, const char *statusWord, KVRList *list);

/* Appends the OperationalStatus values of a volume. */
KVR_EXPORT void addVolumeOperationalStatusStates(const CMPIBroker *broker, CMPIStatus *status,
                                                 const char *state, const char *raidStatus,
                                                 int isRoot, KVRList *list);

/* Sets "Dedicated" to {3, 15, 16, 21, 25}. */
KVR_EXPORT void setDedicated(const CMPIBroker *broker, CMPIInstance *instance,
                             CMPIStatus *status);

/* Sets "OtherIdentifyingInfo" to the filer's IPv4 addresses (walk order, the
 * first loopback address left out), its fully qualified name ("Unknown" when
 * the resolver has none) and its node WWN ("Unknown" without Fibre Channel),
 * and "IdentifyingDescriptions" to the matching texts. A part that cannot be
 * read is logged as a warning and the rest is still set. */
KVR_EXPORT void setOtherIdentifyingInfo(const CMPIBroker *broker, const Filer *filer,
                                        CMPIInstance *instance, CMPIStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_PROPS_H */
