/*
 * kvr_lunpath.h - LUNs behind clones, serial numbers and storage volume keys,
 * and the disk state carried in a disk's InstanceID.
 *
 * A LUN clone's backing snapshot is the file
 * "/vol/<volume>/.snapshot/<snapshot>/<lun>"; its parent LUN is
 * "/vol/<volume>/<lun>". LUNs are read from the filer for every call.
 *
 * Every failure is raised on the caller's CMPIStatus with CMPI_RC_ERR_FAILED
 * (storage-access failures with their own text). LunInfo records handed to a
 * destination list belong to that list (free it with freeLunInfo).
 */
#ifndef PROVKIT_KVR_LUNPATH_H
#define PROVKIT_KVR_LUNPATH_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* getDiskTypeFromPath answers the disk states of the models' DiskStateEnum
 * (kvr_constants.h): 0 invalid, 1 spare, 2 present, 3 other. The enumeration
 * itself lives with the models so that a library may include both headers. */

/* Splits a writable backing snapshot path in place: *volume is its second
 * component and *lun its fifth. A path without a leading '/' sets nothing; a
 * path of only "/<prefix>/<volume>" sets the volume alone without error. */
KVR_EXPORT void getLunNameFromBackingSnapshot(const CMPIBroker *broker, CMPIStatus *status,
                                              char *path, char **volume, char **lun);

/* Appends to dest the LunInfo of the LUN that backs the clone at lunPath;
 * nothing for a NULL path or a LUN that is not a clone. */
KVR_EXPORT void getParentStorageVolume(const CMPIBroker *broker, const Filer *filer,
                                       const char *lunPath, KVRList *dest,
                                       CMPIStatus *status);

/* New copy of the path of the first LUN with that serial number, NULL (status
 * OK) when no LUN has it. */
KVR_EXPORT char *getLUNPathFromSerialNumber(const CMPIBroker *broker, const Filer *filer,
                                            const char *serialNumber, CMPIStatus *status);

/* New text: the LUN path of the storage volume named by the path's
 * "DeviceID" key; NULL on any failure. */
KVR_EXPORT char *getLunPath(const CMPIBroker *broker, const Filer *filer,
                            const CMPIObjectPath *path, CMPIStatus *status);

/* The disk state (1 spare, 2 present, 3 other) of a disk object path's
 * "InstanceID"; 0 on failure. */
KVR_EXPORT int getDiskTypeFromPath(const CMPIObjectPath *path, const CMPIBroker *broker,
                                   CMPIStatus *status);

/* 1 when the clone's backing snapshot belongs to the LUN at parentPath. */
KVR_EXPORT int isParentLun(const CMPIBroker *broker, CMPIStatus *status,
                           const char *parentPath, const LunInfo *clone);

/* Moves the LunInfo of every clone of parentPath (of every clone of the filer
 * when parentPath is NULL) into dest. */
KVR_EXPORT void getAllClonedStorageVolumes(const CMPIBroker *broker, const Filer *filer,
                                           const char *parentPath, KVRList *dest,
                                           CMPIStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_LUNPATH_H */
