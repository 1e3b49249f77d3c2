// The file sharing protocols, the share listing of a filer (CIFS shares in
// batches, then NFS export rules), the instance ID of a file share and the
// volume paths under /vol/. Nothing here keeps state between calls.
#include "api_util.h"

#include <kvr_fileshares.h>

#include <cstring>
#include <string>

namespace {

using kvr::api::Connection;
using kvr::api::Element;
using kvr::api::Iterator;

// Callers get pointers to these rows, and getFileExportSettings picks them by position, CIFS at 0
// and NFS at 1. Reordering the table would make it hand out the wrong protocol.
const FileExportSetting kProtocols[] = {
    {"cifs", SHARE_TYPE_CIFS, 3},
    {"nfs", SHARE_TYPE_NFS, 2},
};

constexpr const char *kNoMemory = "Insufficient memory";
// Sent as "maximum" with each next request. If the filer fills its batches, 250 shares take three
// of them, and a fourth, empty reply ends the listing.
constexpr int kMaxShareBatch = 100;
// The CIFS service is not licensed, not set up or not running: no CIFS shares.
constexpr int kNoCifsErrors[] = {13008, 13200, 13201};

// After this call ok() must report a failure, since the loops below stop on that test alone.
void fail(KALIXStatus *status, const char *text) { setKALIXStatus(status, 0, text); }

// The Text object owns the message until the function returns, so it outlives the fail call.
// Without a message the status still gets a text.
void failWithIP(KALIXStatus *status, const cxElement *result, const cxServerInfo *conn) {
    kvr::Text text(getErrorWithIP(result, conn));
    fail(status, text != nullptr ? text.get() : "Unknown error");
}

bool ok(const KALIXStatus *status) { return checkStatus(status) == 0; }

// The first volume of that UUID, or NULL (status good when there is none).
VolumeInfo *volumeByUUID(const Filer *filer, const char *uuid, KALIXStatus *status) {
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        fail(status, kNoMemory);
        return nullptr;
    }
    VolumeInfo *volume = nullptr;
    getVolumeInfo(status, filer, uuid, nullptr, nullptr, VOLUME_TYPE_ALL, 0, list);
    if (ok(status)) {
        // The volume is unlinked before the list is freed, because KVRList_free runs freeVolume on
        // what is still in the list and the returned pointer would dangle. The caller then owns
        // the volume and releases it with freeVolume.
        volume = static_cast<VolumeInfo *>(KVRList_getFirstElement(list, nullptr, nullptr));
        if (volume != nullptr)
            KVRList_remove(list, volume);
    }
    KVRList_free(list, freeVolume);
    return volume;
}

// Whether a share path lies on the volume (no volume: every path does).
bool onVolume(const char *path, const VolumeInfo *volume) {
    if (volume == nullptr)
        return true;
    if (path == nullptr)
        return false;
    constexpr std::size_t kPrefix = 5;   // "/vol/"
    if (std::strncmp(path, "/vol/", kPrefix) == 0) {
        const char *name = path + kPrefix;
        const char *end = std::strchr(name, '/');
        // The name ends at the next slash or at the end of the path. "/vol/vol1/home" gives "vol1"
        // with length 4.
        const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - name)
                                               : std::strlen(name);
        // Comparing the lengths first keeps a mere prefix from matching: a path on "vol10" has
        // length 5 and is not taken for "vol1".
        return volume->name != nullptr && std::strlen(volume->name) == len &&
               std::strncmp(name, volume->name, len) == 0;
    }
    // A path outside "/vol/", such as "/etc", counts as lying on the root volume, the same rule
    // getVolumeNameFromMount follows.
    return volume->isroot != 0;
}

bool appendShare(KVRList *result, ShareType type, const char *mount, const char *name,
                 KALIXStatus *status) {
    // Zeroed memory leaves both strings NULL, so freeShare can take a half-filled share on the
    // error path below.
    auto *share = static_cast<Share *>(kvrcalloc(1, sizeof(Share)));
    if (share != nullptr) {
        share->mType = type;
        share->mMount = kvrstrdup(mount);
        share->mShare = kvrstrdup(name);
    }
    // A NULL mount or name is legal and stays NULL; a NULL copy is an error only when there was
    // something to copy. Once the append succeeds the list owns the share, until then this
    // function does.
    if (share == nullptr || (mount != nullptr && share->mMount == nullptr) ||
        (name != nullptr && share->mShare == nullptr) || KVRList_append(result, share) == 0) {
        freeShare(share);
        fail(status, kNoMemory);
        return false;
    }
    return true;
}

// One batch of "cifs-shares"; false once the status failed.
bool takeCifsBatch(const cxElement *shares, const char *mountFilter, const char *shareFilter,
                   const VolumeInfo *volume, KVRList *result, KALIXStatus *status) {
    Iterator it(createIterator(shares));
    if (it == nullptr) {
        fail(status, kNoMemory);
        return false;
    }
    for (cxElement *s = getNextElement(it.get()); s != nullptr && ok(status);
         s = getNextElement(it.get())) {
        const char *mount = getStringElement(s, "mount-point");
        const char *name = getStringElement(s, "share-name");
        // A share must pass both filters and lie on the volume. The result of appendShare is not
        // read, because a failed append sets the status and the loop condition stops on it.
        if (passesStringFilter(mountFilter, mount) && passesStringFilter(shareFilter, name) &&
            onVolume(mount, volume))
            appendShare(result, SHARE_TYPE_CIFS, mount, name, status);
    }
    return ok(status);
}

int childCount(const cxElement *e) {
    // Counts with an iterator of its own, so takeCifsBatch can walk the same batch again from its
    // start.
    Iterator it(createIterator(e));
    int n = 0;
    if (it != nullptr)
        while (getNextElement(it.get()) != nullptr)
            ++n;
    return n;
}

// Every batch of the CIFS share listing until the filer ends it.
void listCifsShares(cxServerInfo *conn, const char *mountFilter, const char *shareFilter,
                    const VolumeInfo *volume, KVRList *result, KALIXStatus *status) {
    // The listing is a dialogue of start, next and end requests tied together by the tag from the
    // start reply. The share filter already goes out with the start request and is checked again
    // for each share, while the mount filter and the volume are checked only on this side.
    Element start(createElement("cifs-share-list-iter-start"));
    if (start == nullptr ||
        (shareFilter != nullptr && addStringElement(start.get(), "share-name", shareFilter) == 0)) {
        fail(status, "Failed to create API 'cifs-share-list-iter-start'");
        return;
    }
    Element started(invokeServerElement(conn, start.get()));
    if (checkResultStatus(started.get()) != 1) {
        const int num = getResultErrorNum(started.get());
        // These errors return with the status still good, so getAllShares goes on to the NFS
        // exports instead of failing the whole listing.
        for (int noCifs : kNoCifsErrors)
            if (num == noCifs)
                return;
        failWithIP(status, started.get(), conn);
        return;
    }
    const char *tagText = getStringElement(started.get(), "tag");
    // The next and the end request both need the tag, so it is kept as a string of its own.
    const std::string tag = tagText != nullptr ? tagText : "";

    // This request is built once and sent again unchanged for each batch; the filer moves forward
    // under the tag.
    Element next(createElement("cifs-share-list-iter-next"));
    if (next == nullptr || addStringElement(next.get(), "tag", tag.c_str()) == 0 ||
        addIntElement(next.get(), "maximum", kMaxShareBatch) == 0) {
        fail(status, "Failed to create API 'cifs-share-list-iter-next'");
    } else {
        std::string previous;
        for (int batch = 0; ok(status); ++batch) {
            // Tested before sending, so at most KVR_SHARE_LIST_MAX_BATCHES next requests go out.
            // The empty reply that ends a listing has to arrive within that number.
            if (batch == KVR_SHARE_LIST_MAX_BATCHES) {
                fail(status, "Filer did not end the CIFS share listing");
                break;
            }
            Element reply(invokeServerElement(conn, next.get()));
            if (checkResultStatus(reply.get()) != 1) {
                failWithIP(status, reply.get(), conn);
                break;
            }
            // A reply without "cifs-shares", or with an empty one, is the normal end of the
            // listing and leaves the status good.
            const cxElement *shares = getChildElement(reply.get(), "cifs-shares");
            if (shares == nullptr || childCount(shares) == 0)
                break;
            std::string print = kvr::api::fingerprint(shares);
            // A filer that keeps sending the same batch would add its shares again on each round
            // up to the cap. Only the batch directly before is compared, and the first batch has
            // none to compare with.
            if (batch > 0 && print == previous) {
                fail(status, "Filer repeated a batch of the CIFS share listing");
                break;
            }
            previous = std::move(print);
            if (!takeCifsBatch(shares, mountFilter, shareFilter, volume, result, status))
                break;
        }
    }
    // Reached also when the loop or the building of the next request failed, so that an iteration
    // that was started gets its end request. The reply is dropped and the status stays as it was.
    Element end(createElement("cifs-share-list-iter-end"));
    if (end != nullptr && addStringElement(end.get(), "tag", tag.c_str()) != 0)
        Element(invokeServerElement(conn, end.get()));
}

void listNfsExports(cxServerInfo *conn, const char *mountFilter, const VolumeInfo *volume,
                    KVRList *result, KALIXStatus *status) {
    // Unlike the CIFS listing this is a single request whose reply holds all the rules, so there
    // is no tag and nothing to end.
    Element request(createElement("nfs-exportfs-list-rules"));
    if (request == nullptr) {
        fail(status, "Failed to create API 'nfs-exportfs-list-rules'");
        return;
    }
    Element reply(invokeServerElement(conn, request.get()));
    if (checkResultStatus(reply.get()) != 1) {
        failWithIP(status, reply.get(), conn);
        return;
    }
    const cxElement *rules = getChildElement(reply.get(), "rules");
    if (rules == nullptr)
        return;
    Iterator it(createIterator(rules));
    if (it == nullptr) {
        fail(status, kNoMemory);
        return;
    }
    for (cxElement *r = getNextElement(it.get()); r != nullptr && ok(status);
         r = getNextElement(it.get())) {
        // A rule without a path name is listed as "/", which onVolume assigns to the root volume.
        const char *path = getStringElement(r, "pathname");
        if (path == nullptr)
            path = "/";
        // An export has no separate share name, so its path is stored as both mount and name.
        if (passesStringFilter(mountFilter, path) && onVolume(path, volume))
            appendShare(result, SHARE_TYPE_NFS, path, path, status);
    }
}

} // namespace

extern "C" {

KVRList *getFileExportSettings(const Filer *, ShareType type, KALIXStatus *status) {
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        fail(status, kNoMemory);
        return nullptr;
    }
    bool added = true;
    // For SHARE_TYPE_ALL the NFS row comes first and the CIFS row second. The const_cast only
    // satisfies the list's interface; the rows are shared constants that users of the list must
    // not change.
    if (type == SHARE_TYPE_NFS || type == SHARE_TYPE_ALL)
        added = KVRList_append(list, const_cast<FileExportSetting *>(&kProtocols[1])) != 0;
    if (added && (type == SHARE_TYPE_CIFS || type == SHARE_TYPE_ALL))
        added = KVRList_append(list, const_cast<FileExportSetting *>(&kProtocols[0])) != 0;
    if (!added) {
        freeFileExportSettings(list);
        fail(status, kNoMemory);
        return nullptr;
    }
    return list;
}

// No element destructor is passed, because the elements are rows of kProtocols and not heap
// memory.
void freeFileExportSettings(KVRList *list) { KVRList_free(list, nullptr); }

const FileExportSetting *getFileExportSettingByName(const Filer *, const char *name,
                                                    KALIXStatus *) {
    // The match is exact and case sensitive, so "NFS" finds nothing. An unknown or NULL name gives
    // NULL and leaves the status alone.
    for (const FileExportSetting &row : kProtocols)
        if (name != nullptr && std::strcmp(row.mName, name) == 0)
            return &row;
    return nullptr;
}

const FileExportSetting *getDefaultFileExportSetting(const Filer *filer, KALIXStatus *status) {
    const FileExportSetting *row = getFileExportSettingByName(filer, "nfs", status);
    if (row != nullptr)
        return row;
    // Clears whatever the first lookup left in the status, so that the result of the CIFS lookup
    // stands by itself.
    clearKALIXStatus(status);
    return getFileExportSettingByName(filer, "cifs", status);
}

ShareType getShareTypeFromProtocol(const char *text) {
    if (text == nullptr)
        return SHARE_TYPE_UNKNOWN;
    // Only the first letter counts, in either case: "CIFS", "cifs" and "c" all mean CIFS.
    // decodeFileShareID relies on this for the prefix of an instance ID.
    if (text[0] == 'C' || text[0] == 'c')
        return SHARE_TYPE_CIFS;
    if (text[0] == 'N' || text[0] == 'n')
        return SHARE_TYPE_NFS;
    return SHARE_TYPE_UNKNOWN;
}

const FileExportSetting *chooseBestFileExportSetting(const CMPIBroker *broker, const Filer *filer,
                                                     const CMPIInstance *goal,
                                                     const char *context, CMPIStatus *status) {
    return kvr::guardValue<const FileExportSetting *>(broker, status, nullptr, [&]()
                                                      -> const FileExportSetting * {
        CMPIData d = getEmbPropertyFromInst(broker, "FileSharingProtocol", context, CMPI_uint16,
                                            goal, 1, status);
        // Returns NULL both when reading the property raised an error and when its value is not
        // good; the CMPI status tells the two apart.
        if (!kvr::statusOk(status) || d.state != CMPI_goodValue)
            return nullptr;
        kvr::KStatus k;
        KVRList *rows = getFileExportSettings(filer, SHARE_TYPE_ALL, k.get());
        if (rows == nullptr) {
            raiseCMPIErrorKALIX(broker, status, k.get());
            return nullptr;
        }
        const FileExportSetting *found = nullptr;
        for (KVRListIter *p = KVRList_getFirst(rows); p != nullptr && found == nullptr;
             p = KVRList_getNext(rows, p)) {
            const auto *row = static_cast<const FileExportSetting *>(KVRList_getElement(p));
            // Value 2 finds the NFS row and 3 the CIFS row. Any other value finds none and returns
            // NULL without raising an error.
            if (row->mProtocolType == d.value.uint16)
                found = row;
        }
        // Freeing the list does not touch its rows, so found still points into kProtocols and
        // stays valid for the caller.
        freeFileExportSettings(rows);
        return found;
    });
}

KVRList *getAllShares(const Filer *filer, ShareType type, const char *mountFilter,
                      const char *shareFilter, const char *uuidFilter, KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<KVRList *>(nullptr), [&]() -> KVRList * {
        KVRList *result = KVRList_new();
        if (result == nullptr) {
            fail(status, kNoMemory);
            return nullptr;
        }
        struct VolumeFree {
            void operator()(VolumeInfo *v) const { freeVolume(v); }
        };
        // The owner releases the volume on each way out, while the raw result list has to be freed
        // by hand on the error paths.
        std::unique_ptr<VolumeInfo, VolumeFree> volume;
        if (uuidFilter != nullptr) {
            volume.reset(volumeByUUID(filer, uuidFilter, status));
            if (!ok(status)) {
                freeShares(result);
                return nullptr;
            }
            // A UUID that no volume has is not an error: the caller gets an empty list, and no
            // connection is opened for it.
            if (volume == nullptr)
                return result;
        }
        Connection conn = kvr::api::open(filer);
        if (conn == nullptr) {
            freeShares(result);
            fail(status, "Unable to create filer connection");
            return nullptr;
        }
        if (type == SHARE_TYPE_CIFS || type == SHARE_TYPE_ALL)
            listCifsShares(conn.get(), mountFilter, shareFilter, volume.get(), result, status);
        // NFS exports are fetched only while the status is good, so a CIFS failure is not followed
        // by a second request.
        if (ok(status) && (type == SHARE_TYPE_NFS || type == SHARE_TYPE_ALL))
            listNfsExports(conn.get(), mountFilter, volume.get(), result, status);
        // All or nothing: shares collected before the failure are freed, and the caller gets
        // either a complete list that it owns or NULL.
        if (!ok(status)) {
            freeShares(result);
            return nullptr;
        }
        return result;
    });
}

void freeShare(Share *share) {
    if (share == nullptr)
        return;
    kvrfree(share->mMount);
    kvrfree(share->mShare);
    kvrfree(share);
}

void freeShares(KVRList *list) {
    KVRList_free(list, [](void *s) { freeShare(static_cast<Share *>(s)); });
}

char *encodeFileShareID(const Filer *filer, const Share *share) {
    return kvr::guardQuiet(static_cast<char *>(nullptr), [&]() -> char * {
        if (share == nullptr)
            return nullptr;
        // An NFS share of "/vol/vol1" becomes "nfs:/vol/vol1:(/vol/vol1)"; any type other than NFS
        // is written as "cifs". decodeFileShareID takes this form apart again, so the two must
        // change together.
        std::string local = share->mType == SHARE_TYPE_NFS ? "nfs" : "cifs";
        local += ":";
        local += share->mMount != nullptr ? share->mMount : "";
        local += ":(";
        local += share->mShare != nullptr ? share->mShare : "";
        local += ")";
        return encodeInstanceID(filer, local.c_str());
    });
}

void decodeFileShareID(char *id, char **host, unsigned long *port, ShareType *type, char **mount,
                       char **share, KALIXStatus *status) {
    char *h = nullptr;
    unsigned long p = 0;
    char *name = nullptr;
    // When the parser has already set an error its message is kept; the general text is used only
    // if the status is still good.
    if (getFilerAndNameFromInstanceId(status, id, &h, &p, &name) == 0 || !ok(status) ||
        name == nullptr) {
        if (ok(status))
            fail(status, "Unable to isolate share protocol in 'InstanceID'");
        return;
    }
    char *colon = std::strchr(name, ':');
    if (colon == nullptr) {
        fail(status, "Unable to isolate share protocol in 'InstanceID'");
        return;
    }
    *colon = '\0';
    // The name is cut in place by writing terminators over the separators.
    // "cifs:/vol/vol1/home:(home)" yields the type CIFS, the mount "/vol/vol1/home" and the share
    // "home".
    const ShareType t = getShareTypeFromProtocol(name);
    if (t == SHARE_TYPE_UNKNOWN) {
        fail(status, "Unknown share type in 'InstanceID' key");
        return;
    }
    char *m = colon + 1;
    char *next = std::strchr(m, ':');
    if (next == nullptr) {
        fail(status, "Unable to isolate mount name in 'InstanceID'");
        return;
    }
    *next = '\0';
    char *rest = next + 1;
    char *close = std::strchr(rest, ')');
    if (rest[0] != '(' || close == nullptr) {
        fail(status, "Unable to isolate share name in 'InstanceID'");
        return;
    }
    *close = '\0';
    // Outputs are written only after all parts were parsed, so a failure leaves the caller's
    // variables untouched; a NULL pointer skips that output. The mount and the share point into
    // the middle of the cut name and must not be freed on their own.
    if (host != nullptr)
        *host = h;
    if (port != nullptr)
        *port = p;
    if (type != nullptr)
        *type = t;
    if (mount != nullptr)
        *mount = m;
    if (share != nullptr)
        *share = rest + 1;
}

char *getVolumeNameFromMount(const Filer *filer, char *mount, KALIXStatus *status) {
    if (mount == nullptr || std::strncmp(mount, "/vol/", 5) != 0)
        return getRootVolumeName(status, filer);
    char *name = mount + 5;
    // This cuts the caller's own string: after the call "/vol/vol1/home" reads "/vol/vol1". Pass a
    // copy if the full mount is still needed.
    if (char *slash = std::strchr(name, '/'))
        *slash = '\0';
    // Catches "/vol/" and "/vol//home", where no volume name follows the prefix.
    if (name[0] == '\0') {
        fail(status, "Invalid mount format");
        return nullptr;
    }
    char *copy = kvrstrdup(name);
    if (copy == nullptr)
        fail(status, kNoMemory);
    return copy;
}

char *makeAbsolutePath(const char *volume, const char *path) {
    return kvr::guardQuiet(static_cast<char *>(nullptr), [&]() -> char * {
        std::string out = "/vol/";
        out += volume != nullptr ? volume : "";
        if (path != nullptr) {
            out += "/";
            // Drops one leading slash, so "home" and "/home" on "vol1" both give "/vol/vol1/home".
            // A NULL path gives "/vol/vol1", an empty one "/vol/vol1/".
            out += path[0] == '/' ? path + 1 : path;
        }
        return kvrstrdup(out.c_str());
    });
}

} // extern "C"
