/*
 * kvr_fileshares.h - the file sharing protocols the system exports, the
 * shares a filer reports (CIFS shares and NFS exports), the instance ID of a
 * file share and the volume paths under /vol/.
 *
 * Every text a function here returns is new and released with kvrfree; every
 * list is a KVRList. The protocol table is static: callers get pointers into
 * it and never free them.
 */
#ifndef PROVKIT_KVR_FILESHARES_H
#define PROVKIT_KVR_FILESHARES_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ShareType {
    SHARE_TYPE_UNKNOWN = 0,
    SHARE_TYPE_CIFS = 1,
    SHARE_TYPE_NFS = 2,
    SHARE_TYPE_ALL = 3 /* both; a filter value */
} ShareType;

/* One row of the protocol table. */
typedef struct FileExportSetting {
    const char *mName;          /* "cifs" or "nfs" */
    ShareType mShareType;
    CMPIUint16 mProtocolType;   /* CIM FileSharingProtocol */
} FileExportSetting;

/* One share as the filer reports it; owns both texts. */
typedef struct Share {
    ShareType mType;
    char *mMount;   /* the exported path */
    char *mShare;   /* the CIFS share name; for an NFS export the path again */
} Share;

/* The association filter word of the file share model: shares of that type
 * (SHARE_TYPE_ALL: both) whose mount equals mMount (NULL: any) on the volume
 * with the UUID mUUID (NULL: any). */
typedef struct FILESHAREFILTER {
    ShareType mType;
    const char *mMount;
    const char *mUUID;
} FILESHAREFILTER;

/* Upper bound on the batches of one share listing: a filer that never ends
 * its listing fails it instead of keeping the caller forever. */
#define KVR_SHARE_LIST_MAX_BATCHES 10000

/* ---- Protocol table ---- */

/* New list of row pointers: "nfs" for NFS or ALL, then "cifs" for CIFS or
 * ALL; NULL on failure. */
KVR_EXPORT KVRList *getFileExportSettings(const Filer *filer, ShareType type,
                                          KALIXStatus *status);
/* Frees the list, none of its rows. NULL-safe. */
KVR_EXPORT void freeFileExportSettings(KVRList *list);
/* The row whose name equals name exactly, else NULL. */
KVR_EXPORT const FileExportSetting *getFileExportSettingByName(const Filer *filer,
                                                               const char *name,
                                                               KALIXStatus *status);
/* The "nfs" row. */
KVR_EXPORT const FileExportSetting *getDefaultFileExportSetting(const Filer *filer,
                                                                KALIXStatus *status);
/* CIFS for a text beginning with 'C' or 'c', NFS for 'N' or 'n', else
 * SHARE_TYPE_UNKNOWN (also for NULL). */
KVR_EXPORT ShareType getShareTypeFromProtocol(const char *text);
/* The row whose FileSharingProtocol is the goal's; NULL when none is (status
 * untouched) or when the goal's property cannot be read (status raised). */
KVR_EXPORT const FileExportSetting *chooseBestFileExportSetting(const CMPIBroker *broker,
                                                                const Filer *filer,
                                                                const CMPIInstance *goal,
                                                                const char *context,
                                                                CMPIStatus *status);

/* ---- Shares ---- */

/* New list of Share: the CIFS shares (type CIFS or ALL), then the NFS exports
 * (NFS or ALL), on one connection. Each filter may be NULL: the mount filter
 * applies to both protocols, the share-name filter to CIFS shares only, the
 * UUID filter keeps the shares on that volume (a UUID no volume has gives an
 * empty list). Every batch of the CIFS listing is read. NULL on failure. */
KVR_EXPORT KVRList *getAllShares(const Filer *filer, ShareType type, const char *mountFilter,
                                 const char *shareFilter, const char *uuidFilter,
                                 KALIXStatus *status);
KVR_EXPORT void freeShare(Share *share);   /* NULL-safe */
KVR_EXPORT void freeShares(KVRList *list); /* NULL-safe */

/* New instance ID of the local name "<cifs|nfs>:<mount>:(<share>)"; NULL when
 * out of memory. */
KVR_EXPORT char *encodeFileShareID(const Filer *filer, const Share *share);
/* Splits an instance ID in place; on success every output is set, the texts
 * pointing into id. A mount holding ':' or a share name holding ')' does not
 * come back as it was encoded. */
KVR_EXPORT void decodeFileShareID(char *id, char **host, unsigned long *port, ShareType *type,
                                  char **mount, char **share, KALIXStatus *status);

/* ---- Share changes ---- */

/* One create, change or release of a share; every text is the caller's. */
typedef struct ExportManip {
    ShareType mType;            /* CIFS or NFS; anything else names no operation */
    const char *mVolumeUUID;    /* create only */
    const char *mFSPath;        /* create only: the path within the volume */
    const char *mComment;       /* CIFS, or NULL */
    const char *mShareName;     /* CIFS share name; NFS: the export path (change, release) */
    const char *mDefaultUser;   /* NFS anonymous user, or NULL */
    KVRList *mRootAccessHosts;  /* NFS root hosts (texts), or NULL: see createExportedShare */
} ExportManip;

/* 1 when a client's share path stays inside its volume: no ".." component and
 * no control character (NULL counts as safe: no path). */
KVR_EXPORT int isSafeSharePath(const char *path);

/* Creates the CIFS share or NFS export on the volume mVolumeUUID at mFSPath; on
 * success *path receives the new share's full path (kvrfree). An NFS export
 * needs an existing directory. Root hosts up to the first empty entry get root
 * access; every later non-empty host is listed as refused ("negate"). */
KVR_EXPORT void createExportedShare(const Filer *filer, const ExportManip *manip, char **path,
                                    KALIXStatus *status);
KVR_EXPORT void modifyExportedShare(const Filer *filer, const ExportManip *manip,
                                    KALIXStatus *status);
KVR_EXPORT void releaseExportedShare(const Filer *filer, const ExportManip *manip,
                                     KALIXStatus *status);
/* The status stays good when the filer can list the directory; else it carries
 * the filer's reason. The listing it opens is ended again. */
KVR_EXPORT void doesDirectoryExist(const Filer *filer, const char *path, KALIXStatus *status);

/* ---- Volume paths ---- */

/* New text: the volume of a mount "/vol/<volume>/..." (mount is cut in place
 * after the volume), or the root volume's name for any other mount. */
KVR_EXPORT char *getVolumeNameFromMount(const Filer *filer, char *mount, KALIXStatus *status);
/* New text "/vol/<volume>", with "/<path>" (one leading '/' of path dropped)
 * when a path is given; NULL when out of memory. */
KVR_EXPORT char *makeAbsolutePath(const char *volume, const char *path);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_FILESHARES_H */
