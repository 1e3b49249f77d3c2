/*
 * kvr_assoc.h - the association engine: everything an association provider
 * hands its requests to, with its wiring (association class; per end the end
 * class, the role name and the model library file name) and one paths and one
 * instances callback per end.
 *
 * The engine decides which end a request's source object belongs to, applies
 * the role, result-role and result-class filters, checks through the source
 * end's model (existsImpl) that the source exists and on which filer, and asks
 * the other end's model (getAssociatorPathImpl / getAssociatorInstanceImpl)
 * for the related objects, handing it two filter words of that model's own
 * vocabulary (the codes and records below).
 *
 * Results: every request function ends the CIMOM's result with exactly one
 * returnDone, also after an error, and never hands a NULL element to it.
 * Ownership: arrays returned to a caller belong to it (release with
 * freeCMPIArray); a Filer handed out by verifyObject is freed by the caller
 * with freeFiler in every case. The engine keeps no state: each call loads
 * and unloads the model libraries it needs.
 */
#ifndef PROVKIT_KVR_ASSOC_H
#define PROVKIT_KVR_ASSOC_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Filter words: codes and records handed to the other end's model ---- */

/* Concrete pool model. */
typedef enum ConcretePoolFilter {
    CONCRETEPOOL_FILTER_NONE = 0,
    CONCRETEPOOL_FILTER_NAME = 1,
    CONCRETEPOOL_FILTER_CONCRETEEXTENT = 2,
    CONCRETEPOOL_FILTER_QUORVEL = 3,
    CONCRETEPOOL_FILTER_LOGICALDISK = 4,
    CONCRETEPOOL_FILTER_STORAGEVOLUME = 5,
    CONCRETEPOOL_FILTER_DISKEXTENT = 6
} ConcretePoolFilter;

/* Disk extent model. */
typedef enum DiskFilterEnum {
    DISK_FILTER_NAME = 0,
    DISK_FILTER_STATE = 1,
    DISK_FILTER_RAID = 2,
    DISK_FILTER_CONCRETEPOOL = 3
} DiskFilterEnum;

/* Quorvel extent model. */
typedef enum QuorvelFilter {
    QUORVEL_FILTER_NONE = 0,
    QUORVEL_FILTER_NAME = 1,
    QUORVEL_FILTER_CONCRETEEXTENT = 2,
    QUORVEL_FILTER_CONCRETEPOOL = 3,
    QUORVEL_FILTER_LOGICALDISK = 4,
    QUORVEL_FILTER_STORAGEVOLUME = 5,
    QUORVEL_FILTER_SNAPSHOT = 6,
    QUORVEL_FILTER_VOLNAME = 7
} QuorvelFilter;

/* Storage hardware-ID model. */
typedef enum HardwareIDFilter {
    HARDWAREID_FILTER_NONE = 0,
    HARDWAREID_FILTER_NAME = 1,
    HARDWAREID_FILTER_OS = 2,
    HARDWAREID_FILTER_IGROUP = 3
} HardwareIDFilter;

/* Logical disk model. */
typedef enum LogicalDiskFilter {
    LOGICALDISK_FILTER_NONE = 0,
    LOGICALDISK_FILTER_NAME = 1,
    LOGICALDISK_FILTER_CONCRETEPOOL = 2,
    LOGICALDISK_FILTER_CONCRETEEXTENT = 3,
    LOGICALDISK_FILTER_QUORVEL = 4,
    LOGICALDISK_FILTER_VOLNAME = 5
} LogicalDiskFilter;

/* Snapshot model. */
typedef enum SnapshotFilter {
    SNAPSHOT_FILTER_NONE = 0,
    SNAPSHOT_FILTER_PATH = 1,
    SNAPSHOT_FILTER_QUORVEL = 2,
    SNAPSHOT_FILTER_CONCRETEEXTENT = 3
} SnapshotFilter;

/* Storage volume model. */
typedef enum StorageVolumeFilter {
    STORAGEVOLUME_FILTER_NONE = 0,
    STORAGEVOLUME_FILTER_PATH = 1,
    STORAGEVOLUME_FILTER_CONCRETEPOOL = 2,
    STORAGEVOLUME_FILTER_QUORVEL = 3,
    STORAGEVOLUME_FILTER_CONCRETEEXTENT = 4,
    STORAGEVOLUME_FILTER_PROTOCOLCONTROLLER = 5,
    STORAGEVOLUME_FILTER_SETTING = 6,
    STORAGEVOLUME_FILTER_CLONED_LUNS = 7,
    STORAGEVOLUME_FILTER_PARENT_LUN = 8
} StorageVolumeFilter;

/* Plex and concrete extent models: what the filter text names. */
typedef enum DeviceNameType {
    DEVICENAME_NONE = 0,
    DEVICENAME_DISK = 1,
    DEVICENAME_RAID = 2,
    DEVICENAME_PLEX = 3,
    DEVICENAME_AGGREGATE = 4,
    DEVICENAME_QUORVEL_VOLUME = 5,
    DEVICENAME_CONCRETEPOOL = 6,
    DEVICENAME_LOGICALDISK = 7,
    DEVICENAME_STORAGEVOLUME = 8,
    DEVICENAME_SNAPSHOT = 9
} DeviceNameType;

/* SCSI FC endpoint and controller models. */
typedef enum SCSIFCProtocolFilterEnum {
    FCInitiator = 1,
    FCTarget = 2
} SCSIFCProtocolFilterEnum;

/* iSCSI protocol endpoint model. The record lives on the caller's stack for
 * one model call; the model only reads it. */
typedef struct ISCSIPROTOCOLENDPOINTFILTER {
    char *mNode;
    char *mPortalTag;
} ISCSIPROTOCOLENDPOINTFILTER;

/* iSCSI session model: TSIH text and the session index. */
typedef struct ISCSISESSIONFILTER {
    char *mTSIH;
    CMPIUint32 *mSSN;
} ISCSISESSIONFILTER;

/* iSCSI connection model: TSIH text and the session index. */
typedef struct ISCSICONNECTIONBYSESSIONFILTER {
    char *mTSIH;
    CMPIUint32 *mSessionIndex;
} ISCSICONNECTIONBYSESSIONFILTER;

/* ---- Add-association flag ---- */

/* 1: build association objects (references, enumeration, association
 * instance); any other value (2 by convention): the other end's objects
 * themselves (associators). */
#define KVR_ADD_ASSOCIATION 1
#define KVR_RELATED_OBJECTS 2

/* ---- Callbacks written by the providers ---- */

/* End callbacks: given a source object of their end and its filer, the
 * related objects of the other end (or association objects joining the
 * source to them). The returned array belongs to the caller. */
typedef CMPIArray *(*KVRAssocPathsCallback)(const CMPIBroker *broker, const CMPIContext *context,
                                            const CMPIObjectPath *source, const Filer *filer,
                                            int addAssoc, CMPIStatus *status);
typedef CMPIArray *(*KVRAssocInstancesCallback)(const CMPIBroker *broker,
                                                const CMPIContext *context,
                                                const CMPIObjectPath *source, const Filer *filer,
                                                int addAssoc, const char **properties,
                                                CMPIStatus *status);

/* Checks of the extended functions: an error set on the status drops the
 * object (and ends the walk); an instance check may add properties. */
typedef void (*KVRAssocPathCheck)(const CMPIBroker *broker, const CMPIContext *context,
                                  CMPIStatus *status, const Filer *filer,
                                  CMPIObjectPath *assocPath);
typedef void (*KVRAssocInstanceCheck)(const CMPIBroker *broker, const CMPIContext *context,
                                      CMPIStatus *status, const Filer *filer,
                                      const char **properties, CMPIInstance *assocInstance);

/* Makes an element record from an object path (indication elements). */
typedef void *(*KVRAssocElementMaker)(const CMPIBroker *broker, CMPIStatus *status,
                                      const CMPIObjectPath *path, int keysOnly);

/* ---- Builders and tests ---- */

/* New path of assocClass in the namespace and host of nsPath with the keys
 * role1 = ref1 and role2 = ref2 (CMPI_ref). Stops at the first failing step
 * and returns what was made (NULL when no path could be made). */
KVR_EXPORT CMPIObjectPath *newAssociationPathFromKeys(CMPIStatus *status,
                                                      const CMPIBroker *broker,
                                                      const CMPIObjectPath *nsPath,
                                                      const char *assocClass, const char *role1,
                                                      const CMPIObjectPath *ref1,
                                                      const char *role2,
                                                      const CMPIObjectPath *ref2);

/* New instance on such a path, filtered to properties; role1 and role2 are
 * set only when the list names them (NULL = all). The caller releases it. */
KVR_EXPORT CMPIInstance *newAssociationInstFromKeys(CMPIStatus *status, const CMPIBroker *broker,
                                                    const CMPIObjectPath *nsPath,
                                                    const char *assocClass, const char *role1,
                                                    const CMPIObjectPath *ref1,
                                                    const char *role2,
                                                    const CMPIObjectPath *ref2,
                                                    const char **properties);

/* Association instance with the roles "ManagedElement" and "SettingData",
 * then "IsDefault" and "IsCurrent" (CMPI_uint16), each when wanted. */
KVR_EXPORT CMPIInstance *settingDataInstFromKeys(const CMPIBroker *broker, CMPIStatus *status,
                                                 const Filer *filer,
                                                 const CMPIObjectPath *nsPath,
                                                 const CMPIObjectPath *managedElement,
                                                 const CMPIObjectPath *settingData,
                                                 const char **properties,
                                                 const char *assocClass, CMPIUint16 isCurrent,
                                                 CMPIUint16 isDefault);

/* Non-zero when no role was requested or the requested role equals role. */
KVR_EXPORT int passesRoleFilter(const char *role, const char *requestedRole);

/* Non-zero when the path's class is className or a subclass of it. */
KVR_EXPORT int classIsA(CMPIStatus *status, const CMPIBroker *broker,
                        const CMPIObjectPath *path, const char *className);

/* 1 when the path's class name equals className exactly; 0 otherwise (also
 * for a NULL className or an unreadable class name). */
KVR_EXPORT int classIsExact(CMPIStatus *status, const char *className,
                            const CMPIObjectPath *path);

/* The answer of the model's existsImpl for path: 0 absent (also when the
 * model cannot be loaded, which is raised on status); any other value means
 * present. *filer may hold a copy of the owning filer in either case: the
 * caller frees it with freeFiler. */
KVR_EXPORT int verifyObject(const CMPIBroker *broker, const CMPIContext *context,
                            const CMPIObjectPath *path, const char *modelLib, Filer **filer,
                            CMPIStatus *status);

/* ---- Given-path functions (the providers' end callbacks call these) ---- */

/* Related objects of source from otherModel's getAssociatorPathImpl. With
 * addAssoc 1 each becomes an association path (sourceRole = source,
 * otherRole = the related object), else the model's array is returned as it
 * is. NULL on failure (partial arrays are released). */
KVR_EXPORT CMPIArray *getPathsFromGivenPath(const CMPIBroker *broker, const CMPIContext *context,
                                            const CMPIObjectPath *source, const Filer *filer,
                                            void *filter1, void *filter2, int addAssoc,
                                            const char *otherModel, const char *assocClass,
                                            const char *sourceRole, const char *otherRole,
                                            CMPIStatus *status);
KVR_EXPORT CMPIArray *getExtendedPathsFromGivenPath(const CMPIBroker *broker,
                                                    const CMPIContext *context,
                                                    const CMPIObjectPath *source,
                                                    const Filer *filer, void *filter1,
                                                    void *filter2, int addAssoc,
                                                    const char *otherModel,
                                                    const char *assocClass,
                                                    const char *sourceRole,
                                                    const char *otherRole,
                                                    KVRAssocPathCheck check,
                                                    CMPIStatus *status);

/* As above with instances: with addAssoc 1 association instances built from
 * the model's related paths, else getAssociatorInstanceImpl's array. */
KVR_EXPORT CMPIArray *getInstancesFromGivenPath(const CMPIBroker *broker,
                                                const CMPIContext *context,
                                                const CMPIObjectPath *source, const Filer *filer,
                                                void *filter1, void *filter2, int addAssoc,
                                                const char **properties, const char *otherModel,
                                                const char *assocClass, const char *sourceRole,
                                                const char *otherRole, CMPIStatus *status);
KVR_EXPORT CMPIArray *getExtendedInstancesFromGivenPath(const CMPIBroker *broker,
                                                        const CMPIContext *context,
                                                        const CMPIObjectPath *source,
                                                        const Filer *filer, void *filter1,
                                                        void *filter2, int addAssoc,
                                                        const char **properties,
                                                        const char *otherModel,
                                                        const char *assocClass,
                                                        const char *sourceRole,
                                                        const char *otherRole,
                                                        KVRAssocInstanceCheck check,
                                                        CMPIStatus *status);

/* ---- Request functions (called from the providers' MI functions) ---- */

/* Association objects of every managed filer, from the objects of the
 * enumerated end (modelLib) through that end's callback. The first failing
 * filer ends the walk with its error; what was delivered stays delivered. */
KVR_EXPORT CMPIStatus enumerateAssociations(const CMPIBroker *broker, const CMPIContext *context,
                                            const CMPIResult *result, const CMPIObjectPath *path,
                                            int withInstances, const char **properties,
                                            const char *modelLib,
                                            KVRAssocPathsCallback pathsCallback,
                                            KVRAssocInstancesCallback instancesCallback);

/* The same gathered into *out (NULL after a failure) instead of a result. */
KVR_EXPORT CMPIStatus enumerateAssociationsWithArray(const CMPIBroker *broker,
                                                     const CMPIContext *context, CMPIArray **out,
                                                     const CMPIObjectPath *path,
                                                     int withInstances, const char **properties,
                                                     const char *modelLib,
                                                     KVRAssocPathsCallback pathsCallback,
                                                     KVRAssocInstancesCallback instancesCallback);

/* A provider's own form of the engine's requests: its texts of getInstance's
 * code 6 (NULL: "First/Second instance of association not found") and the
 * step order of enumerations (filersBeforeModel: the filer list is taken
 * before the model is loaded, so a missing list is reported without a load).
 * With skipFilerLogId an enumeration logs a filer whose objects the model cannot
 * list (severity 1, that message id) and goes on with the next filer. */
typedef struct KVRAssocForm {
    const char *firstMissing;
    const char *secondMissing;
    int filersBeforeModel;
    const char *skipFilerLogId;
} KVRAssocForm;

/* enumerateAssociations in the given form (NULL: the engine's own). */
KVR_EXPORT CMPIStatus enumerateAssociationsInForm(
    const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
    const CMPIObjectPath *path, int withInstances, const char **properties,
    const char *modelLib, KVRAssocPathsCallback pathsCallback,
    KVRAssocInstancesCallback instancesCallback, const KVRAssocForm *form);

/* References and reference names (withInstances 0: callbacks of paths). The
 * result class is not applied. */
KVR_EXPORT CMPIStatus associationReferences(
    const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
    const CMPIObjectPath *source, const char *resultClass, const char *role, int withInstances,
    const char **properties, const char *class1, const char *class2, const char *model1,
    const char *model2, const char *role1, const char *role2,
    KVRAssocInstancesCallback instancesCallback1, KVRAssocInstancesCallback instancesCallback2,
    KVRAssocPathsCallback pathsCallback1, KVRAssocPathsCallback pathsCallback2);

KVR_EXPORT CMPIStatus associationAssociatorNames(
    const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
    const CMPIObjectPath *source, const char *resultClass, const char *role,
    const char *resultRole, const char *class1, const char *class2, const char *model1,
    const char *model2, const char *role1, const char *role2,
    KVRAssocPathsCallback pathsCallback1, KVRAssocPathsCallback pathsCallback2);

KVR_EXPORT CMPIStatus associationAssociators(
    const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
    const CMPIObjectPath *source, const char *resultClass, const char *role,
    const char *resultRole, const char **properties, const char *class1, const char *class2,
    const char *model1, const char *model2, const char *role1, const char *role2,
    KVRAssocInstancesCallback instancesCallback1, KVRAssocInstancesCallback instancesCallback2);

/* One association instance named by path: both referenced objects must exist
 * (rc 6 "First instance of association not found" / "Second instance of
 * association not found") and be related: the object of role2 must be among
 * those that model2 relates to the object of role1 (filter words 0 and 0),
 * else rc 6 "Second instance of association not found". */
KVR_EXPORT CMPIStatus getAssociationInstance(const CMPIBroker *broker, const CMPIContext *context,
                                             const CMPIResult *result, const CMPIObjectPath *path,
                                             const char **properties, const char *assocClass,
                                             const char *model1, const char *model2,
                                             const char *role1, const char *role2);

/* The same with an instance check that may add properties (or NULL). */
KVR_EXPORT CMPIStatus getExtendedAssociationInstance(
    const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
    const CMPIObjectPath *path, const char **properties, const char *assocClass,
    const char *model1, const char *model2, const char *role1, const char *role2,
    KVRAssocInstanceCheck check);

/* The same, with the related objects of the first reference taken from
 * relatedOfFirst (called with addAssoc 2 and the first object's filer), so
 * that a provider whose end callbacks pass filter words tests the relation
 * with them. A NULL relatedOfFirst asks model2 with filter words 0 and 0. */
KVR_EXPORT CMPIStatus getRelatedAssociationInstance(
    const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
    const CMPIObjectPath *path, const char **properties, const char *assocClass,
    const char *model1, const char *model2, const char *role1, const char *role2,
    KVRAssocPathsCallback relatedOfFirst, KVRAssocInstanceCheck check);

/* getRelatedAssociationInstance in the given form (NULL: the engine's own). */
KVR_EXPORT CMPIStatus getRelatedAssociationInstanceInForm(
    const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
    const CMPIObjectPath *path, const char **properties, const char *assocClass,
    const char *model1, const char *model2, const char *role1, const char *role2,
    KVRAssocPathsCallback relatedOfFirst, KVRAssocInstanceCheck check, const KVRAssocForm *form);

/* Delivers the elements of array (CMPI_refA or CMPI_instanceA) whose class is
 * resultClass or a subclass (all for a NULL resultClass), then returnDone.
 * The input array stays the caller's. */
KVR_EXPORT CMPIStatus applyResultClass(const CMPIBroker *broker, const CMPIContext *context,
                                       const CMPIResult *result, CMPIArray *array,
                                       CMPIType arrayType, const char *resultClass);

/* The same filtering on the caller's status, without returnDone. */
KVR_EXPORT void applyResultClassStatus(const CMPIBroker *broker, const CMPIContext *context,
                                       const CMPIResult *result, CMPIArray *array,
                                       CMPIType arrayType, const char *resultClass,
                                       CMPIStatus *status);

/* Reads the reference property name of instance and hands the referenced
 * path to maker (keys-only 0); its result, or NULL. */
KVR_EXPORT void *retrieveDataFromInstanceProperty(const CMPIBroker *broker,
                                                  const CMPIInstance *instance,
                                                  const char *name, KVRAssocElementMaker maker,
                                                  CMPIStatus *status);

/* 1 when the two paths name the same object: the same class (case ignored)
 * and the same keys with equal values (references compared the same way);
 * host and namespace are not compared. */
KVR_EXPORT int sameObjectPath(const CMPIObjectPath *a, const CMPIObjectPath *b);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_ASSOC_H */
