// LUN clones and their parents, LUN paths from serial numbers and storage
// volume keys, and the disk state in a disk's InstanceID.
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"
#include "codec_util.h"
#include "textsplit.h"

using kvr::FieldCursor;
using kvr::KStatus;
using kvr::KText;
using kvr::fail;
using kvr::statusOk;

namespace {

// The longest parent LUN path built from a backing snapshot.
constexpr std::size_t kMaxParentPath = 255;

// Disk states as the disk models number them.
constexpr int kDiskInvalid = 0;
constexpr int kDiskSpare = 1;
constexpr int kDiskPresent = 2;
constexpr int kDiskOther = 3;

// A list of LunInfo records, freed with its records at the end of the call.
struct LunList {
    // Allocation can fail, so code that declares a LunList tests list for null before reading into
    // it. Copying is deleted because two owners would free the same records twice.
    KVRList *list = KVRList_new();
    LunList() = default;
    LunList(const LunList &) = delete;
    LunList &operator=(const LunList &) = delete;
    ~LunList() { freeLunInfo(list); }
};

// Reads the LUNs into list; false (raised) when the filer could not be read.
bool readLuns(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
              const char *pathFilter, int clonedOnly, KVRList *list) {
    KStatus ks;
    // A false return and a failed status both count as failure, because either one alone means the
    // list cannot be relied on.
    if (!getLunInfo(ks.get(), filer, pathFilter, nullptr, nullptr, clonedOnly, 0, list) ||
        checkStatus(ks.get())) {
        raiseCMPIErrorKALIX(broker, status, ks.get());
        return false;
    }
    return true;
}

// The parent LUN path "/vol/<volume>/<lun>" named by a backing snapshot, or
// an empty text when the snapshot does not name both parts (or the path would
// be longer than a LUN path can be). false when the copy could not be made.
bool parentPathOf(const CMPIBroker *broker, CMPIStatus *status, const char *backingSnapshot,
                  std::string *parent) {
    parent->clear();
    // The parser takes a writable char *, so it gets a private copy and the record's own snapshot
    // text stays untouched.
    KText copy(kvrstrdup(backingSnapshot));
    if (copy.p == nullptr) {
        fail(broker, status, "Insufficient memory.");
        return false;
    }
    char *volume = nullptr;
    char *lun = nullptr;
    // Success is judged by reading status back, so status must be OK on entry; an earlier failure
    // would look like a parse error here.
    getLunNameFromBackingSnapshot(broker, status, copy.p, &volume, &lun);
    if (!statusOk(status))
        return false;
    if (volume == nullptr || lun == nullptr)
        return true;
    // For example "/vol/v1/.snapshot/s1/lunA" gives volume "v1" and lun "lunA", joined as
    // "/vol/v1/lunA".
    std::string path = std::string("/vol/") + volume + "/" + lun;
    // A path of 255 characters is kept. One of 256 leaves parent empty and still returns true, so
    // callers test for an empty parent as well as for false.
    if (path.size() <= kMaxParentPath)
        *parent = std::move(path);
    return true;
}

} // namespace

extern "C" {

// Walks the path one '/' field at a time: prefix, volume, snapshot directory, snapshot name, LUN.
// A null path or one without a leading '/' returns silently with the outputs unwritten, so callers
// must set them to null first. The prefix and directory fields only have to exist; their text is
// not compared.
void getLunNameFromBackingSnapshot(const CMPIBroker *broker, CMPIStatus *status, char *path,
                                   char **volume, char **lun) {
    if (path == nullptr || path[0] != '/')
        return;
    FieldCursor cur(path + 1);
    if (cur.field('/') == nullptr) {
        fail(broker, status, "Failed to extract volume prefix.");
        return;
    }
    char *vol = cur.field('/');
    if (vol == nullptr) {
        fail(broker, status, "Failed to extract volume name.");
        return;
    }
    // Stored before the later fields are checked, so a volume can be set even when the call then
    // fails or finds no LUN.
    if (volume != nullptr)
        *volume = vol;
    // Without a snapshot directory the path names a volume alone.
    if (cur.field('/') == nullptr)
        return;
    if (cur.field('/') == nullptr) {
        fail(broker, status, "Failed to extract snapshot name.");
        return;
    }
    char *name = cur.field('/');
    if (name == nullptr) {
        fail(broker, status, "Lun name is NULL.");
        return;
    }
    if (lun != nullptr)
        *lun = name;
}

// Works in two reads: the first finds the clone's backing snapshot, the second looks up the LUN at
// the path derived from it. A LUN without a backing snapshot, or a parent that is not found,
// leaves dest unchanged and raises nothing.
void getParentStorageVolume(const CMPIBroker *broker, const Filer *filer, const char *lunPath,
                            KVRList *dest, CMPIStatus *status) {
    if (lunPath == nullptr)
        return;
    // Declared outside the block so the path outlives the clone's list, which is freed before the
    // second read.
    std::string parent;
    {
        LunList clone;
        if (clone.list == nullptr) {
            fail(broker, status, "Insufficient memory");
            return;
        }
        if (!readLuns(broker, status, filer, lunPath, 0, clone.list))
            return;
        auto *first = static_cast<LunInfo *>(KVRList_getFirstElement(clone.list, nullptr, nullptr));
        if (first == nullptr || first->mBackingSnapshot == nullptr)
            return;
        if (!parentPathOf(broker, status, first->mBackingSnapshot, &parent) || parent.empty())
            return;
    }

    LunList found;
    if (found.list == nullptr) {
        fail(broker, status, "Insufficient memory");
        return;
    }
    if (!readLuns(broker, status, filer, parent.c_str(), 0, found.list))
        return;
    KVRListIter *pos = KVRList_getFirst(found.list);
    if (pos == nullptr)
        return;
    // Taking the record out of found keeps the list's destructor from freeing it. From here it
    // belongs to dest, or is freed below if the append fails.
    void *record = KVRList_removeIter(found.list, &pos);
    if (!KVRList_append(dest, record)) {
        freeLun(record);
        fail(broker, status, "Insufficient memory");
    }
}

// Reads every LUN unfiltered and returns a copy of the first matching path, which the caller must
// free. No match gives null without raising an error.
char *getLUNPathFromSerialNumber(const CMPIBroker *broker, const Filer *filer,
                                 const char *serialNumber, CMPIStatus *status) {
    LunList luns;
    if (luns.list == nullptr) {
        fail(broker, status, "Insufficient memory");
        return nullptr;
    }
    if (!readLuns(broker, status, filer, nullptr, 0, luns.list))
        return nullptr;
    for (KVRListIter *pos = KVRList_getFirst(luns.list); pos != nullptr;
         pos = KVRList_getNext(luns.list, pos)) {
        auto *lun = static_cast<const LunInfo *>(KVRList_getElement(pos));
        if (strCompare(lun->mSerialNumber, serialNumber) != 0)
            continue;
        char *copy = kvrstrdup(lun->mPath);
        // A null copy is an allocation failure only if the record had a path to copy.
        if (copy == nullptr && lun->mPath != nullptr)
            fail(broker, status, "Insufficient memory");
        return copy;
    }
    return nullptr;
}

char *getLunPath(const CMPIBroker *broker, const Filer *filer, const CMPIObjectPath *path,
                 CMPIStatus *status) {
    KText deviceID(getKeyAsChar(status, path, "DeviceID"));
    if (!statusOk(status))
        return nullptr;
    char *lunPath = nullptr;
    const char *serial = nullptr;
    // Unlike getLUNPathFromSerialNumber, this raises an error when the serial number has no LUN
    // path.
    decodeStorageVolumeDeviceID(broker, filer, status, deviceID.p, &lunPath, &serial);
    if (!statusOk(status)) {
        kvrfree(lunPath);
        return nullptr;
    }
    return lunPath;
}

// Derives the state from words inside the name part of InstanceID. Each return of kDiskInvalid
// follows a failed status, so callers can tell the cause from status.
int getDiskTypeFromPath(const CMPIObjectPath *path, const CMPIBroker *broker,
                        CMPIStatus *status) {
    KText id(getKeyAsChar(status, path, "InstanceID"));
    if (!statusOk(status))
        return kDiskInvalid;
    KStatus ks;
    char *host = nullptr;
    char *name = nullptr;
    unsigned long port = 0;
    if (!getFilerAndNameFromInstanceId(ks.get(), id.p, &host, &port, &name) ||
        checkStatus(ks.get())) {
        raiseCMPIErrorKALIX(broker, status, ks.get());
        return kDiskInvalid;
    }
    const char *n = name != nullptr ? name : "";
    // The match is a case-sensitive substring search and the order decides ties: a name holding
    // both "Present" and "Spare" counts as present. A null name was turned into "" above, matches
    // none and ends as an invalid state.
    if (std::strstr(n, "Present") != nullptr)
        return kDiskPresent;
    if (std::strstr(n, "Spare") != nullptr)
        return kDiskSpare;
    if (std::strstr(n, "Other") != nullptr)
        return kDiskOther;
    fail(broker, status, "Invalid Disk State");
    return kDiskInvalid;
}

// Rebuilds the parent path from the clone's snapshot and compares it with parentPath. Zero also
// covers a failure to build that path, so callers must check status to tell the two apart.
int isParentLun(const CMPIBroker *broker, CMPIStatus *status, const char *parentPath,
                const LunInfo *clone) {
    // A LUN that is not a clone has no parent.
    if (clone == nullptr || clone->mBackingSnapshot == nullptr)
        return 0;
    std::string parent;
    if (!parentPathOf(broker, status, clone->mBackingSnapshot, &parent) || parent.empty())
        return 0;
    return strCompare(parent.c_str(), parentPath) == 0 ? 1 : 0;
}

// Moves matching clones from a temporary list into dest; a null parentPath takes every clone.
void getAllClonedStorageVolumes(const CMPIBroker *broker, const Filer *filer,
                                const char *parentPath, KVRList *dest, CMPIStatus *status) {
    LunList clones;
    if (clones.list == nullptr) {
        fail(broker, status, "Insufficient memory.");
        return;
    }
    if (!readLuns(broker, status, filer, nullptr, 1, clones.list))
        return;
    KVRListIter *pos = KVRList_getFirst(clones.list);
    // The status test ends the loop after a failure in isParentLun or the append. Records moved
    // before that stay in dest.
    while (pos != nullptr && statusOk(status)) {
        auto *lun = static_cast<LunInfo *>(KVRList_getElement(pos));
        bool wanted = parentPath == nullptr ||
                      (lun->mBackingSnapshot != nullptr &&
                       isParentLun(broker, status, parentPath, lun) == 1);
        if (!wanted) {
            pos = KVRList_getNext(clones.list, pos);
            continue;
        }
        // The removal also updates pos, so this branch must not advance it again or a record would
        // be skipped.
        void *record = KVRList_removeIter(clones.list, &pos);
        if (!KVRList_append(dest, record)) {
            freeLun(record);
            fail(broker, status, "Insufficient memory.");
        }
    }
}

} // extern "C"
