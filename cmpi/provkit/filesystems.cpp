// The file system settings a filer offers, the choice of one for a client's
// goal, and the volume operations of the file system models. Nothing here
// keeps state between calls.
#include "api_util.h"

#include <kvr_filesystems.h>

#include <cstring>
#include <string>

namespace {

using kvr::api::Connection;
using kvr::api::Element;
using kvr::api::Iterator;

// The address of a row is its identity: areFSSettingsSame compares pointers, and getFSSettingByID
// returns rows by position. Keep the Irongate row first, and hand out pointers to the rows, not
// copies.
const FileSystemSetting kSettings[] = {
    {"VREN-Irongate", KVR_FS_TYPE_VREN, 1, 0, KVR_FSSETTING_KEY(KVR_FSSETTING_CODE_IRONGATE)},
    {"VREN-NoIrongate", KVR_FS_TYPE_VREN, 0, 1, KVR_FSSETTING_KEY(KVR_FSSETTING_CODE_NOIRONGATE)},
};
constexpr unsigned kSettingCount = sizeof kSettings / sizeof kSettings[0];

// takeFileSystemOfflineNoCache takes this error as success, since the volume is then already in
// the wanted state.
constexpr int kAlreadyOffline = 13114;
// The most sessions asked for in one next request of isFileSystemInUse; further ones come with
// later batches.
constexpr int kMaxSessionBatch = 20;

// The loop in isFileSystemInUse ends on a failed status, so ok() must turn false after this call.
void fail(KALIXStatus *status, const char *text) { setKALIXStatus(status, 0, text); }
bool ok(const KALIXStatus *status) { return checkStatus(status) == 0; }

// The reply's own reason, without the filer's address.
void failWithReason(KALIXStatus *status, const cxElement *result) {
    const char *reason = getResultErrorString(result);
    fail(status, reason != nullptr ? reason : "Unknown error");
}

// The volumes of that UUID; the first is handed out (NULL when none).
VolumeInfo *firstVolume(const Filer *filer, const char *uuid, int full, const char *memoryText,
                        KALIXStatus *status) {
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        fail(status, memoryText);
        return nullptr;
    }
    VolumeInfo *volume = nullptr;
    // The full argument is handed on unchanged: getFSSettingFromVolume asks with 1,
    // getFileSystemFromUUID with 0.
    getVolumeInfo(status, filer, uuid, nullptr, nullptr, VOLUME_TYPE_ALL, full, list);
    if (ok(status)) {
        // The volume is taken out of the list before freeVolumeInfo disposes of the list and the
        // rest. The caller then owns it and must free it; NULL with a good status means that no
        // volume matched.
        volume = static_cast<VolumeInfo *>(KVRList_getFirstElement(list, nullptr, nullptr));
        if (volume != nullptr)
            KVRList_remove(list, volume);
    }
    freeVolumeInfo(list);
    return volume;
}

void raiseInvalid(const CMPIBroker *broker, CMPIStatus *status, const char *format,
                  const char *context, const char *name = nullptr) {
    // The name is passed even when it is NULL, so a format with a second %s needs a caller that
    // supplies it. Formats with a single %s use only the context.
    raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER, format, context, name);
}

// An optional uint16: true with *set false when absent; false once raised.
bool readU16(const CMPIBroker *broker, const CMPIInstance *goal, const char *name,
             const char *context, bool required, bool *set, CMPIUint16 *value,
             CMPIStatus *status) {
    CMPIData d = getEmbPropertyFromInst(broker, name, context, CMPI_uint16, goal,
                                        required ? 1 : 0, status);
    // A false return means that an error was raised, not that the property is absent. Callers must
    // return at once and look at set only after a true result.
    if (!kvr::statusOk(status))
        return false;
    *set = (d.state & CMPI_nullValue) == 0;
    // When the property is absent the value keeps its old content, so it may be read only if set
    // is true.
    if (*set)
        *value = d.value.uint16;
    return true;
}

// An optional array of at most one uint64 element, which must be 0.
bool checkZeroArray(const CMPIBroker *broker, const CMPIInstance *goal, const char *name,
                    const char *context, CMPIStatus *status) {
    CMPIData d = getEmbPropertyFromInst(broker, name, context, CMPI_uint64A, goal, 0, status);
    if (!kvr::statusOk(status))
        return false;
    // The null test comes before the test for a good value, because an absent property is
    // acceptable here but its state is not CMPI_goodValue.
    if (d.state & CMPI_nullValue)
        return true;
    if (d.state != CMPI_goodValue || d.value.array == nullptr) {
        raiseInvalid(broker, status, "%s : %s property bad value returned from CMPI", context, name);
        return false;
    }
    CMPIArray *a = d.value.array;
    const CMPICount n = a->ft->getSize(a, nullptr);
    if (n == 0)
        return true;
    // An empty array and a single 0 pass. Two zeros fail on the count alone, and a single 5 fails
    // on the value check further down.
    if (n > 1) {
        raiseInvalid(broker, status, "%s : %s property has too many elements", context, name);
        return false;
    }
    // The state of the element is checked before its value, because the value means something only
    // when the state is good.
    CMPIData e = a->ft->getElementAt(a, 0, nullptr);
    if (e.state != CMPI_goodValue) {
        raiseInvalid(broker, status, "%s : %s property bad value returned from CMPI", context, name);
        return false;
    }
    if (e.value.uint64 != 0) {
        raiseInvalid(broker, status, "%s : %s property element [0]  - expected value 0", context,
                     name);
        return false;
    }
    return true;
}

// An optional uint16 array that must not hold refused; message when it does.
bool checkExcluded(const CMPIBroker *broker, const CMPIInstance *goal, const char *name,
                   const char *context, CMPIUint16 refused, const char *message,
                   CMPIStatus *status) {
    CMPIData d = getEmbPropertyFromInst(broker, name, context, CMPI_uint16A, goal, 0, status);
    if (!kvr::statusOk(status))
        return false;
    // An absent array excludes nothing, so it passes.
    if ((d.state & CMPI_nullValue) || d.value.array == nullptr)
        return true;
    CMPIArray *a = d.value.array;
    const CMPICount n = a->ft->getSize(a, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIData e = a->ft->getElementAt(a, i, nullptr);
        // Null elements are skipped before the state check, which would otherwise reject the whole
        // array because of them.
        if (e.state & CMPI_nullValue)
            continue;
        if (e.state != CMPI_goodValue) {
            raiseInvalid(broker, status, "%s : %s property -  bad element detected from CMPI",
                         context, name);
            return false;
        }
        // The value is a union, so the type must be confirmed before the uint16 member is read.
        if (e.type != CMPI_uint16) {
            raiseInvalid(broker, status, "%s : %s property elements must be uint16", context, name);
            return false;
        }
        // A single refused value fails the goal, whatever other values stand beside it. The
        // message may hold only one %s, as just the context is passed.
        if (e.value.uint16 == refused) {
            raiseInvalid(broker, status, message, context);
            return false;
        }
    }
    return true;
}

const FileSystemSetting *chooseSetting(const CMPIBroker *broker, const CMPIInstance *goal,
                                       const char *context, CMPIStatus *status) {
    bool set = false;
    CMPIUint16 fsType = 0;
    // This is the only property read as required. The checks run in a fixed order and stop at the
    // first failure, so a goal with several bad properties reports just the first.
    if (!readU16(broker, goal, "ActualFileSystemType", context, true, &set, &fsType, status))
        return nullptr;
    if (!set || fsType != KVR_FS_TYPE_VREN) {
        raiseInvalid(broker, status, "%s : ActualFileSystemType property invalid file system type",
                     context);
        return nullptr;
    }
    CMPIUint16 v = 0;
    // The default holds when CopyTarget is absent and for its values 0 and 1; only 5 switches to
    // the Irongate row.
    char irongate = 0;
    if (!readU16(broker, goal, "CopyTarget", context, false, &set, &v, status))
        return nullptr;
    if (set) {
        if (v == 5) {
            irongate = 1;
        } else if (v != 0 && v != 1) {
            raiseInvalid(broker, status, "%s : CopyTarget property must be 0,1,5, or unspecified",
                         context);
            return nullptr;
        }
    }
    if (!readU16(broker, goal, "DataExtentsSharing", context, false, &set, &v, status))
        return nullptr;
    // From here on the properties are only checked and do not affect which row is chosen. The
    // variable v may still hold the CopyTarget value, hence the test of set first.
    if (set && v != 1) {
        raiseInvalid(broker, status, "%s : DataExtentsSharing property must be 1, or unspecified",
                     context);
        return nullptr;
    }
    if (!readU16(broker, goal, "FilenameCaseAttributes", context, false, &set, &v, status))
        return nullptr;
    if (set && v != 0 && v != 1) {
        raiseInvalid(broker, status,
                     "%s : FilenameCaseAttributes property must be 0,1, or unspecified", context);
        return nullptr;
    }
    // The object counts and sizes share one rule: absent, empty or a single 0. The first one that
    // breaks it has raised the error, and the rest are not read.
    for (const char *name : {"NumberOfObjects", "NumberOfObjectsMax", "NumberOfObjectsMin",
                             "ObjectSize", "ObjectSizeMax", "ObjectSizeMin"})
        if (!checkZeroArray(broker, goal, name, context, status))
            return nullptr;
    // The second check runs only if the first passed, so no second error is raised over the first.
    if (!checkExcluded(broker, goal, "FilenameStreamFormats", context, 6,
                       "%s : FilenameStreamFormats cannot specify UCS-32 support", status) ||
        !checkExcluded(broker, goal, "FilenameFormats", context, 3,
                       "%s : FilenameFormats cannot specify VMS support", status))
        return nullptr;
    // A goal with CopyTarget 5 ends at "VREN-Irongate", one without CopyTarget at
    // "VREN-NoIrongate". The result is a table row that the caller must not free.
    for (const FileSystemSetting &row : kSettings)
        if (row.mFileSystemType == fsType && row.mIrongate == irongate)
            return &row;
    return nullptr;
}

// A request that names the volume, with an optional CIFS delay; the reply.
Element sendVolumeRequest(cxServerInfo *conn, const char *request, const VolumeInfo *volume,
                          const int *cifsDelay, const char *createText, const char *nameText,
                          const char *delayText, KALIXStatus *status) {
    Element req(createElement(request));
    if (req == nullptr) {
        fail(status, createText);
        return nullptr;
    }
    // The volume and its name are tested here as well as the result of adding the parameter, so a
    // request that names no volume is never sent, whatever adding a NULL string returns.
    if (addStringElement(req.get(), "name", volume != nullptr ? volume->name : nullptr) == 0 ||
        volume == nullptr || volume->name == nullptr) {
        fail(status, nameText);
        return nullptr;
    }
    // A NULL delay leaves the parameter out, and then delayText is not used either;
    // destroyFileSystem passes NULL for both.
    if (cifsDelay != nullptr && addIntElement(req.get(), "cifs-delay", *cifsDelay) == 0) {
        fail(status, delayText);
        return nullptr;
    }
    // The reply is returned unjudged. Callers still have to check its result status, and they
    // differ in which errors they accept.
    return Element(invokeServerElement(conn, req.get()));
}

// Whether one batch of "cifs-sessions" has a session on the volume.
bool batchUsesVolume(const cxElement *sessions, const char *volume, KALIXStatus *status) {
    Iterator it(createIterator(sessions));
    if (it == nullptr) {
        fail(status, "Failed to create cifs-session iterator");
        return false;
    }
    for (cxElement *s = getNextElement(it.get()); s != nullptr; s = getNextElement(it.get())) {
        const cxElement *volumes = getChildElement(s, "volumes-list");
        // A session without a volume list uses no volume and is passed over.
        if (volumes == nullptr)
            continue;
        Iterator vit(createIterator(volumes));
        if (vit == nullptr) {
            fail(status, "Failed to locate cifs-session 'volumes-list'");
            return false;
        }
        for (cxElement *v = getNextElement(vit.get()); v != nullptr; v = getNextElement(vit.get())) {
            const char *name = getStringElement(v, "volume");
            // An unnamed volume could be the one in question, so it fails the check instead of
            // being skipped.
            if (name == nullptr) {
                fail(status, "Failed to isolate volume name from cifs-session");
                return false;
            }
            // The first match settles the answer, and the rest of the batch is not read. A false
            // result can also come from a failure, so the status must be consulted with it.
            if (volume != nullptr && std::strcmp(name, volume) == 0)
                return true;
        }
    }
    return false;
}

bool hasChildren(const cxElement *e) {
    Iterator it(createIterator(e));
    // Looking for the first child is enough to tell an empty batch, which marks the end of the
    // session listing, from a filled one.
    return it != nullptr && getNextElement(it.get()) != nullptr;
}

} // namespace

extern "C" {

unsigned getNumFSSettings(const Filer *) { return kSettingCount; }

const FileSystemSetting *getFSSettingAt(const Filer *, unsigned index) {
    // Valid indexes run from 0 to getNumFSSettings minus 1, here 0 and 1; anything above gives
    // NULL.
    return index < kSettingCount ? &kSettings[index] : nullptr;
}

const FileSystemSetting *getFSSettingByID(const Filer *, const void *key) {
    if (key == nullptr)
        return nullptr;
    // A key is either a small code dressed up as a pointer or the address of a name. The code test
    // must come first, since strcmp on a code would read from an invalid address. Any code other
    // than the Irongate one gives the second row.
    if (KVR_FSSETTING_IS_CODE(key))
        return reinterpret_cast<uintptr_t>(key) == KVR_FSSETTING_CODE_IRONGATE ? &kSettings[0]
                                                                               : &kSettings[1];
    const char *name = static_cast<const char *>(key);
    for (const FileSystemSetting &row : kSettings)
        if (std::strcmp(row.mName, name) == 0)
            return &row;
    return nullptr;
}

// Comparing addresses suffices because the functions here hand out pointers into kSettings; a
// copied row would count as different from its original.
int areFSSettingsSame(const FileSystemSetting *a, const FileSystemSetting *b) { return a == b; }

int passesFSSettingFilter(const FileSystemSetting *setting, const VolumeInfo *volume) {
    // No setting means no filter, so everything passes, even a NULL volume. With a setting given,
    // a NULL volume is turned away.
    if (setting == nullptr)
        return 1;
    if (volume == nullptr)
        return 0;
    // Both flags are reduced to true or false first, so nonzero values that differ still count as
    // equal.
    return (setting->mIrongate != 0) == (volume->isIrongate != 0);
}

const FileSystemSetting *getFSSettingFromVolume(const Filer *filer, const char *uuid,
                                                KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<const FileSystemSetting *>(nullptr),
                           [&]() -> const FileSystemSetting * {
        VolumeInfo *volume = firstVolume(filer, uuid, 1, "KALIX_FSSetting Insufficient memory",
                                         status);
        if (volume == nullptr)
            return nullptr;
        // The code is worked out before the volume is freed, since the flag cannot be read
        // afterwards. The row returned is static and does not depend on the volume.
        const int code = volume->isIrongate != 0 ? KVR_FSSETTING_CODE_IRONGATE
                                                 : KVR_FSSETTING_CODE_NOIRONGATE;
        freeVolume(volume);
        return getFSSettingByID(filer, KVR_FSSETTING_KEY(code));
    });
}

const FileSystemSetting *chooseBestFileSystemSetting(const CMPIBroker *broker, const Filer *,
                                                     const CMPIInstance *goal,
                                                     const char *context, CMPIStatus *status) {
    return kvr::guardValue<const FileSystemSetting *>(broker, status, nullptr, [&] {
        // The context is printed with %s in the error messages, so NULL is replaced by an empty
        // string.
        return chooseSetting(broker, goal, context != nullptr ? context : "", status);
    });
}

void takeFileSystemOfflineNoCache(const Filer *filer, const VolumeInfo *volume, int cifsDelay,
                                  KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        Connection conn = kvr::api::open(filer);
        if (conn == nullptr) {
            fail(status, "KALIX_FSConfigurationService Failed to create Server connection");
            return 0;
        }
        Element reply = sendVolumeRequest(
            conn.get(), "volume-offline", volume, &cifsDelay,
            "KALIX_FSConfigurationService volume-offline api create failed",
            "KALIX_FSConfigurationService failed to add name parameter",
            "KALIX_FSConfigurationService failed to add cifs-delay parameter", status);
        // A reply of NULL is passed over here, because a request that could not be built has
        // already set the status. Among the filer's errors only "already offline" is accepted; the
        // others are reported with the filer's reason.
        if (reply != nullptr && checkResultStatus(reply.get()) != 1 &&
            getResultErrorNum(reply.get()) != kAlreadyOffline)
            failWithReason(status, reply.get());
        return 0;
    });
}

void destroyFileSystem(const Filer *filer, const VolumeInfo *volume, KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        Connection conn = kvr::api::open(filer);
        if (conn == nullptr) {
            fail(status, " Failed to create Server connection");
            return 0;
        }
        Element reply = sendVolumeRequest(conn.get(), "volume-destroy", volume, nullptr,
                                          " volume-destroy api creation failed",
                                          " failed to add name parameter", nullptr, status);
        // Returning here also covers a NULL volume or name, which sendVolumeRequest refuses, so
        // volume->name can be used for the cache further down.
        if (reply == nullptr)
            return 0;
        if (checkResultStatus(reply.get()) != 1) {
            failWithReason(status, reply.get());
            return 0;
        }
        // The volume is gone on the filer whatever the cache says.
        kvr::KStatus cache;
        // The cache gets a status of its own, so a failed removal does not make a successful
        // destroy look failed. It runs only after the filer has confirmed the destroy.
        FilerCache_deleteVolume(filer, volume->name, cache.get());
        return 0;
    });
}

VolumeInfo *getFileSystemFromUUID(const Filer *filer, const char *uuid, KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<VolumeInfo *>(nullptr), [&] {
        // The volume belongs to the caller, who must free it. An unknown UUID gives NULL with a
        // good status.
        return firstVolume(filer, uuid, 0, "Insufficient memory", status);
    });
}

int isFileSystemInUse(const Filer *filer, const VolumeInfo *volume, KALIXStatus *status) {
    // The result 0 means either that no session uses the volume or that the check failed, so
    // callers must look at the status before they treat the volume as unused.
    return kvr::guardKalix(status, 0, [&] {
        Connection conn = kvr::api::open(filer);
        if (conn == nullptr) {
            fail(status, "KALIX_FSConfigurationServiceFailed to allocate server connection");
            return 0;
        }
        Element start(createElement("cifs-session-list-iter-start"));
        if (start == nullptr) {
            fail(status, "Failed to create the cifs session start API ");
            return 0;
        }
        Element started(invokeServerElement(conn.get(), start.get()));
        if (checkResultStatus(started.get()) != 1) {
            failWithReason(status, started.get());
            return 0;
        }
        const char *tagText = getStringElement(started.get(), "tag");
        // Without a tag neither the next nor the end request can refer to this iteration, so the
        // check fails here.
        if (tagText == nullptr) {
            fail(status, "failed to find cifs-session iteration tag");
            return 0;
        }
        const std::string tag = tagText;
        // Built once and sent again for each batch; the filer keeps the position under the tag.
        Element next(createElement("cifs-session-list-iter-next"));
        if (next == nullptr || addStringElement(next.get(), "tag", tag.c_str()) == 0 ||
            addIntElement(next.get(), "maximum", kMaxSessionBatch) == 0) {
            fail(status, "Failed to cifs-sessions-next API");
            return 0;
        }
        int inUse = 0;
        std::string previous;
        // Stops at the first batch with a session on the volume, as further sessions cannot change
        // the answer.
        for (int batch = 0; ok(status) && inUse == 0; ++batch) {
            // Bounds the loop when the filer never sends an empty batch. Running into the cap is
            // an error and not a "not in use", because the listing was not seen to its end.
            if (batch == KVR_SESSION_LIST_MAX_BATCHES) {
                fail(status, "Filer did not end the CIFS session listing");
                break;
            }
            Element reply(invokeServerElement(conn.get(), next.get()));
            if (checkResultStatus(reply.get()) != 1) {
                failWithReason(status, reply.get());
                break;
            }
            const cxElement *sessions = getChildElement(reply.get(), "cifs-sessions");
            if (sessions == nullptr || !hasChildren(sessions))
                break;
            std::string print = kvr::api::fingerprint(sessions);
            // Two equal batches in a row mean that the filer is not moving forward, so the loop
            // stops here instead of asking on until the cap.
            if (batch > 0 && print == previous) {
                fail(status, "Filer repeated a batch of the CIFS session listing");
                break;
            }
            previous = std::move(print);
            if (batchUsesVolume(sessions, volume != nullptr ? volume->name : nullptr, status))
                inUse = 1;
        }
        // Sent after a hit, a normal end and a failure in the loop alike, since a hit usually
        // leaves the listing unfinished on the filer. Its own outcome is ignored and does not
        // change the answer.
        Element end(createElement("cifs-session-list-iter-end"));
        if (end != nullptr && addStringElement(end.get(), "tag", tag.c_str()) != 0)
            Element(invokeServerElement(conn.get(), end.get()));
        return ok(status) ? inUse : 0;
    });
}

} // extern "C"
