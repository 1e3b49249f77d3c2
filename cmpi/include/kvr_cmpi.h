/*
 * kvr_cmpi.h - building CMPI object paths and instances, reading keys,
 * properties and method arguments, handing arrays to the CIMOM, moving between
 * CMPI arrays and KVRLists, and a few value conversions (WWNs, namespaces,
 * method lists, index filters).
 *
 * Ownership: texts returned as copies are freed by the caller with kvrfree;
 * "const" texts belong to the CMPI object they come from. CMPI objects made
 * here belong to the caller, who releases them through their function table.
 * Errors are raised on the caller's CMPIStatus (see kvr_status.h).
 */
#ifndef PROVKIT_KVR_CMPI_H
#define PROVKIT_KVR_CMPI_H

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One FC target port of a filer. The record owns its texts; freed with freeFCTPInfo. */
#ifndef KVR_FCTPINFO_DEFINED
#define KVR_FCTPINFO_DEFINED
typedef struct FCTPInfo {
    char *mAdapter;          /* adapter name */
    char *mNodeName;         /* node WWN as the filer gives it, or NULL */
    int mPortAddress;
    int mPortID;
    CMPIUint64 mMTU;         /* packet size */
    CMPIUint64 mSpeed;       /* data link rate */
    char *mPortName;         /* encodeWWN of the port WWN, or NULL */
    char *mState;            /* or NULL */
    char *mSysName;          /* "KALIX:<filer ID>" */
} FCTPInfo;
#endif

/* ---- Object paths and namespaces ---- */

/* New path of className in the namespace (and host) of src. NULL on failure. */
KVR_EXPORT CMPIObjectPath *createCMPIObjectPath(const CMPIBroker *broker, CMPIStatus *status,
                                                const CMPIObjectPath *src, const char *className);

/* New class path made in the namespace "empty", then given src's host and namespace. */
KVR_EXPORT CMPIObjectPath *getClassObjectPath(const CMPIBroker *broker, const CMPIContext *context,
                                              const CMPIObjectPath *src, const char *className,
                                              CMPIStatus *status);

/* Copy of the path's namespace (kvrfree), or NULL with the status raised. */
KVR_EXPORT char *getNamespaceAsChar(const CMPIBroker *broker, const CMPIObjectPath *path,
                                    CMPIStatus *status);

KVR_EXPORT const char *getKALIXNamespace(void);    /* "root/kalix" */
KVR_EXPORT const char *getINTEROPNamespace(void);  /* "interop" */

/* The path's class name, owned by the path. */
KVR_EXPORT const char *getClassNameAsConstChar(CMPIStatus *status, const CMPIObjectPath *path);

/* ---- Keys, properties, arguments and data ---- */

/* The key as a 32-bit integer; 0 on failure (a key of another type: rc 13). */
KVR_EXPORT int getKeyAsInt(CMPIStatus *status, const CMPIObjectPath *path, const char *key);

/* Copy of a string key (kvrfree); NULL for a NULL value (status OK) or on failure. */
KVR_EXPORT char *getKeyAsChar(CMPIStatus *status, const CMPIObjectPath *path, const char *key);

/* The characters of a string key, owned by the path. */
KVR_EXPORT const char *getKeyAsConstChar(CMPIStatus *status, const CMPIObjectPath *path,
                                         const char *key);

/* Copy of a string property (kvrfree); NULL when absent, NULL or not a string. */
KVR_EXPORT char *getPropertyAsChar(const CMPIBroker *broker, CMPIStatus *status,
                                   const CMPIInstance *instance, const char *name);

/* The property's data checked against the expected type and the required flag;
 * {0, CMPI_badValue, 0} on failure. A missing optional property gives a null
 * value of the expected type with the status OK. */
KVR_EXPORT CMPIData getEmbPropertyFromInst(const CMPIBroker *broker, const char *name,
                                           const char *className, CMPIType type,
                                           const CMPIInstance *instance, int required,
                                           CMPIStatus *status);

/* 1 when the argument is present with a value (copied into *out), else 0. */
KVR_EXPORT int isParamPresent(const char *owner, const CMPIBroker *broker, const CMPIArgs *args,
                              const char *name, CMPIData *out, CMPIStatus *status);

/* The argument's array of embedded instances (owned by args), or NULL. */
KVR_EXPORT CMPIArray *getEmbeddedArrParam(const CMPIBroker *broker, const CMPIArgs *args,
                                          const char *name, const char *method,
                                          CMPIStatus *status);

/* The data's string characters / array, or NULL when its state is not good. */
KVR_EXPORT const char *getStringFromCMPIData(const CMPIData *data);
KVR_EXPORT CMPIArray *getArrayFromCMPIData(const CMPIData *data);

/* 1 when name is in the NULL-terminated list. */
KVR_EXPORT int isUnsupportedMethod(const char *name, const char **list);

/* 1 when filter is NULL or reads as the decimal number index. */
KVR_EXPORT int passesIndexFilter(const CMPIBroker *broker, CMPIStatus *status,
                                 const char *filter, unsigned long index);

/* ---- Instances and arrays ---- */

/* New instance for path, filtered to propertyList (NULL = every property). */
KVR_EXPORT CMPIInstance *newCMPIInstance(const CMPIBroker *broker, const CMPIObjectPath *path,
                                         CMPIStatus *status, const char **propertyList);

/* New array of type with as many slots as src holds (0 for NULL). */
KVR_EXPORT void createSimilarArray(const CMPIBroker *broker, const CMPIContext *context,
                                   const CMPIArray *src, CMPIType type, CMPIArray **out,
                                   CMPICount *outSize, CMPIStatus *status);

/* Returns each instance (CMPI_instanceA) or path (CMPI_refA) of the array to the
 * result; other types: rc 13. The array stays the caller's; no returnDone here. */
KVR_EXPORT void returnArray(const CMPIArray *array, const CMPIResult *result, CMPIType type,
                            CMPIStatus *status);

KVR_EXPORT void addUINT16ToArray(CMPIStatus *status, CMPIUint16 value, CMPIArray *array,
                                 CMPICount index);
KVR_EXPORT void addSTRINGToArray(const CMPIBroker *broker, CMPIStatus *status, CMPIString *value,
                                 CMPIArray *array, CMPICount index);

/* Adds a one-element CMPI_uint64A argument holding *size to out. */
KVR_EXPORT void setSizesArgument(const CMPIBroker *broker, CMPIStatus *status, const char *name,
                                 const CMPIUint64 *size, CMPIArgs *out);

/* Releases string, instance, reference and dateTime elements, then the array. */
KVR_EXPORT void freeCMPIArray(CMPIArray *array);

/* *acc becomes acc followed by next; both inputs are released (not their
 * elements) when a new array was made. On failure *acc is left as it was. */
KVR_EXPORT void mergeCMPIArray(const CMPIBroker *broker, CMPIArray **acc, CMPIArray *next,
                               CMPIStatus *status);

/* New list of the instances or paths the array holds (still owned by the array). */
KVR_EXPORT KVRList *mapCMPIArrayToList(const CMPIBroker *broker, CMPIStatus *status,
                                       const CMPIArray *array);

/* Releases every instance or path element (by type), then frees the list. */
KVR_EXPORT void freeCMPIObjectList(const CMPIBroker *broker, KVRList *list, CMPIType type);

/* New array of arrayType from the list's element pointers; NULL for an empty list. */
KVR_EXPORT CMPIArray *convertListToArray(const CMPIBroker *broker, CMPIStatus *status,
                                         KVRList *list, CMPIType arrayType);

/* ---- Filers and records ---- */

/* Hands filer to *out when out is given and the status is OK, else frees it. */
KVR_EXPORT void returnOrFreeFiler(Filer *filer, Filer **out, CMPIStatus *status);

KVR_EXPORT void freeFCTPInfo(FCTPInfo *info);

/* ---- WWNs (results freed with kvrfree) ---- */

/* "50:0a:09:81" -> "500A0981" */
KVR_EXPORT char *encodeWWN(const CMPIBroker *broker, CMPIStatus *status, const char *text);
/* "500A0981" -> "50:0a:09:81" */
KVR_EXPORT char *decodeWWN(const CMPIBroker *broker, CMPIStatus *status, const char *text);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_CMPI_H */
