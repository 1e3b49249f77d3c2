/*
 * kvr_filesystems.h - the file system settings a filer offers (the VREN file
 * system with or without the Irongate compliance feature), the choice of one
 * for a client's goal, and the volume operations of the file system models:
 * off line, destroy, read by UUID and whether a CIFS session uses a volume.
 *
 * The settings table is static; functions hand out pointers into it.
 */
#ifndef PROVKIT_KVR_FILESYSTEMS_H
#define PROVKIT_KVR_FILESYSTEMS_H

#include <stdint.h>

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A setting key, and the filter word of the file system setting model: a
 * small code (1 and 3: "VREN-NoIrongate", 2: "VREN-Irongate") carried in the
 * pointer itself, or a text (a setting name, or for the model a volume UUID). */
#define KVR_FSSETTING_CODE_NOIRONGATE_ALT 1
#define KVR_FSSETTING_CODE_IRONGATE 2
#define KVR_FSSETTING_CODE_NOIRONGATE 3
#define KVR_FSSETTING_KEY(code) ((const void *)(uintptr_t)(code))
/* Non-zero when the key is one of the codes rather than a text. */
#define KVR_FSSETTING_IS_CODE(key) ((uintptr_t)(key) >= 1 && (uintptr_t)(key) <= 3)

typedef struct FileSystemSetting {
    const char *mName;          /* also the local part of its InstanceID */
    CMPIUint16 mFileSystemType; /* CIM ActualFileSystemType */
    char mIrongate;
    char mDefault;
    const void *mFilter;        /* the row's code as a setting key */
} FileSystemSetting;

/* The VREN file system's ActualFileSystemType. */
#define KVR_FS_TYPE_VREN 14
/* Batches of one CIFS session walk at most; a filer that never ends the walk
 * fails it. */
#define KVR_SESSION_LIST_MAX_BATCHES 10000

KVR_EXPORT unsigned getNumFSSettings(const Filer *filer);
/* The row at index, NULL for an index of 2 or more. */
KVR_EXPORT const FileSystemSetting *getFSSettingAt(const Filer *filer, unsigned index);
/* The row of a code or of a name (compared exactly), else NULL. */
KVR_EXPORT const FileSystemSetting *getFSSettingByID(const Filer *filer, const void *key);
KVR_EXPORT int areFSSettingsSame(const FileSystemSetting *a, const FileSystemSetting *b);
/* True without a row; else when the row's and the volume's Irongate flags agree. */
KVR_EXPORT int passesFSSettingFilter(const FileSystemSetting *setting, const VolumeInfo *volume);
/* The row of the volume with that UUID; NULL when the filer has no such
 * volume (status good) or on failure. */
KVR_EXPORT const FileSystemSetting *getFSSettingFromVolume(const Filer *filer, const char *uuid,
                                                           KALIXStatus *status);
/* The row that satisfies the goal, or NULL with the status raised. */
KVR_EXPORT const FileSystemSetting *chooseBestFileSystemSetting(const CMPIBroker *broker,
                                                                const Filer *filer,
                                                                const CMPIInstance *goal,
                                                                const char *context,
                                                                CMPIStatus *status);

/* ---- Volume operations ---- */

/* Takes the volume off line; one already off line is no failure. */
KVR_EXPORT void takeFileSystemOfflineNoCache(const Filer *filer, const VolumeInfo *volume,
                                             int cifsDelay, KALIXStatus *status);
/* Destroys the volume and drops it from the filer cache. */
KVR_EXPORT void destroyFileSystem(const Filer *filer, const VolumeInfo *volume,
                                  KALIXStatus *status);
/* New record of the volume with that UUID (freeVolume), NULL when none. */
KVR_EXPORT VolumeInfo *getFileSystemFromUUID(const Filer *filer, const char *uuid,
                                             KALIXStatus *status);
/* 1 when a CIFS session of the filer uses the volume, else 0. */
KVR_EXPORT int isFileSystemInUse(const Filer *filer, const VolumeInfo *volume,
                                 KALIXStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_FILESYSTEMS_H */
