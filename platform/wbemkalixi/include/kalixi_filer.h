/* Filers, the filer file, instance IDs and the filer cache. */
#ifndef KVR_FILER_H
#define KVR_FILER_H

#include <stdio.h>
#include "kalixi_status.h"
#include "kalixi_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Transport of the management API. */
typedef enum CXTransport { CX_HTTP = 0, CX_HTTPS = 1 } CXTransport;

/* Device kind of a managed system. */
typedef enum CXDeviceType { CX_FILER = 0, CX_LUMBRA = 1, CX_AGENT = 2, CX_JQN = 3 } CXDeviceType;

/* One managed filer. mFilerID is its system ID and the key of the filer list (no ':'). */
typedef struct Filer {
    char *mFilerID;
    char *mHost;
    char *mUserName;
    char *mPwd;
    CXTransport mComType;
    unsigned int mPort;
    CXDeviceType mDevice;
} Filer;

/* New record with copies of the given texts (each may be NULL); NULL on failure. */
Filer *newFiler(const char *filerID, const char *host, const char *user, const char *pwd,
                CXTransport comType, unsigned int port, CXDeviceType device);
/* Deep copy, NULL for a NULL filer or on failure. */
Filer *copyFiler(const Filer *filer);
/* Frees a record (the password is wiped first). NULL-safe. */
void freeFiler(Filer *filer);
/* Frees a list of Filer records and the list. NULL-safe. */
void freeFilers(KVRList *filers);
/* Element adapters for KVRList_copy / KVRList_free over Filer lists:
 * KVRList_copy(list, copyFilerElement, freeFilerElement). */
void *copyFilerElement(const void *filer);
void freeFilerElement(void *filer);

/* Non-zero when both records name the same filer: equal filer IDs; when either ID is
 * missing, equal host and port. 0 when either record is NULL. */
int areFilersSame(const Filer *a, const Filer *b);
/* Non-zero when filerID (decoded from a key) denotes filer. */
int representsSameFiler(const char *filerID, const Filer *filer);

/* ---- The filer file --------------------------------------------------------------------
 * All files live in the data directory: the setting KALIX_DATA_DIR, default
 * "/var/lib/kalix" (made with mode 0700 when missing). Every file this library creates there
 * has mode 0600.
 *
 * Line encoding. The file line is made by the library from the record, never from the
 * caller's formatted text: the seven fields are escaped (so texts with ':' or line breaks
 * round-trip), then sealed with AES-256-GCM under a random nonce with the key file
 * "filers.key" (32 random bytes, made on first use), and written as
 * "KX1:" + base64(nonce | ciphertext | tag). A line that fails to authenticate is an error,
 * never a record.
 *
 * Why basicEncode does not encrypt: the caller's line buffer holds the lengths of the four
 * texts + 22 characters, which no sealed and encoded line fits. So basicEncode works within
 * the caller's buffer: it removes the clear password from the formatted line
 * "%s:%s:%s:%d:%d:%d:%s" in place (every character after the sixth ':' becomes '*'), never
 * writing beyond size or the line's own end; and writeFilerToDisk takes the record and writes
 * the sealed line itself. */

/* Each returns a new text (free with kvrfree), or NULL with a failure on status. */
char *buildDatFilePath(KALIXStatus *status);     /* the data directory itself */
char *buildFilerDatPath(KALIXStatus *status);    /* <dir>/filers.dat */
char *buildFilerTmpPath(KALIXStatus *status);    /* <dir>/filers.dat.tmp */
char *buildFilerBackPath(KALIXStatus *status);   /* <dir>/filers.dat.back */

/* See above. 1 when line held the seven fields (password masked), 0 otherwise (line
 * untouched). A NULL line or a size of 0 gives 0. */
int basicEncode(char *line, size_t size);

/* The sealed file line of a record (without the line break), new text; NULL with a failure. */
char *encodeFilerLine(const Filer *filer, KALIXStatus *status);
/* The record of one sealed line (a trailing line break is allowed); NULL with a failure. */
Filer *decodeFilerLine(const char *line, KALIXStatus *status);

/* Appends the sealed line of filer and a line break to fp and flushes it. 1 on success,
 * 0 with a failure on status. */
int writeFilerToDisk(FILE *fp, const Filer *filer, KALIXStatus *status);

/* Appends one new Filer per line of "filers.dat" to list, in file order. No file: success,
 * nothing appended. Any line that does not decode: failure, and nothing is appended. */
int getFilersFromDiskFile(KVRList *list, KALIXStatus *status);
/* The same for a file named by path. */
int getFilersFromFile(const char *path, KVRList *list, KALIXStatus *status);

/* Copies the file from to the file to (made with mode 0600, replaced when it exists).
 * A missing source succeeds and leaves an empty destination. 1 on success. */
int copyFilerDat(const char *from, const char *to, KALIXStatus *status);

/* Opens a file of the data directory as fopen would with mode ("rb", "ab", "wb", "w+b",
 * "a+b"), but a file it creates gets mode 0600, and an existing file opened for writing is
 * set to 0600. NULL with errno set on failure. Use it for the work copy and every other
 * file written there. */
FILE *kvrOpenDataFile(const char *path, const char *mode);

/* ---- Instance IDs ---------------------------------------------------------------------- */

#define KALIX_INSTANCE_PREFIX "KALIX"

/* New text "KALIX:<filer ID>:<name>"; name is kept unchanged (it may hold ':' and '+').
 * NULL for a NULL filer or filer ID, a filer ID with ':', or on failure. A NULL name is "". */
char *encodeInstanceID(const Filer *filer, const char *name);

/* Splits the writable id in place at its first two ':': *host = the filer ID, *name = the
 * rest (may hold ':'). Both point into id. *port is set to 0 (the port is not encoded).
 * 1 on success; 0 with a failure on status when id is NULL, lacks the two ':' or has an
 * empty filer ID. Any output pointer may be NULL. */
int getFilerAndNameFromInstanceId(KALIXStatus *status, char *id, char **host,
                                  unsigned long *port, char **name);

/* ---- Filer cache ----------------------------------------------------------------------- */

typedef struct FilerDevices {
    char *mISCSINodeName;     /* NULL: iSCSI is not enabled or could not be read */
    int mISCSIIgroupState;
} FilerDevices;

typedef struct FilerSpecificData {
    unsigned short mFileSystemStatus;   /* a CIM HealthState; 5 (OK) unless known otherwise */
} FilerSpecificData;

typedef struct FilerCacheEntry {
    char *mFilerID;
    FilerDevices mFilerDevices;
    FilerSpecificData mFilerSpecificData;
} FilerCacheEntry;

/* The entry of filer, locked for the calling thread, made and filled on demand (the iSCSI
 * node name by "iscsi-node-get-name"; NULL when that request fails). NULL with a failure on
 * status for a NULL filer or filer ID. Release it with FilerCache_releaseEntry on the same
 * thread, and do nothing else with the library meanwhile. */
FilerCacheEntry *FilerCache_lockEntry(const Filer *filer, KALIXStatus *status);
/* Unlocks the entry that this thread locked for filer. */
void FilerCache_releaseEntry(const Filer *filer);
/* The entry's FilerSpecificData, NULL for a NULL entry. */
FilerSpecificData *FilerCache_getFilerSpecificData(FilerCacheEntry *entry);
/* Tells the cache of a new filer. fillNow 1: read the filer's data now (a failed read is a
 * failure on status, and the entry stays, to be filled on the next lock); 0: only make the
 * entry. 1 on success. */
int FilerCache_addEntry(const Filer *filer, int fillNow, KALIXStatus *status);
/* Drops the filer's entry (a holder of its lock keeps it until release). 1 when one existed. */
int FilerCache_deleteEntry(const Filer *filer);
/* A volume was destroyed; the cache holds no volume data, so this only checks its arguments.
 * 1 on success. */
int FilerCache_deleteVolume(const Filer *filer, const char *volumeName, KALIXStatus *status);

/* Per-filer mutex that serialises cloning operations. add: 1 when the node exists afterwards
 * (adding twice is fine); delete: 1 when one was removed. */
int addCloningMutexNode(const Filer *filer);
int deleteCloningMutexNode(const Filer *filer);
/* Lock and unlock a filer's cloning mutex; lock gives 0 when the filer has no node. */
int lockCloningMutex(const Filer *filer);
void unlockCloningMutex(const Filer *filer);

#ifdef __cplusplus
}
#endif

#endif
