// The quota table of a volume: entry keys, entries as a client asks for them and as the filer
// holds them, their add/modify/delete/get/list requests; quota switching, quota state and
// qtree names. Nothing here keeps state between calls.
#include "quota_util.h"

#include <charconv>
#include <cstring>
#include <string>

namespace kvr::quota {

using kvr::api::Connection;
using kvr::api::Element;

void fail(KALIXStatus *status, const char *text) { setKALIXStatus(status, 0, text); }

// The text from getErrorWithIP is held by a kvr::Text until the end of the call. When no text
// comes back a fixed message is used, so the status still gets a reason.
void failWithIP(KALIXStatus *status, const cxElement *result, const cxServerInfo *conn) {
    kvr::Text text(getErrorWithIP(result, conn));
    fail(status, text != nullptr ? text.get() : "Quota subsystem:Unknown error");
}

// Used as a latch: readLimit refuses to start and findFilerQuotaEntries stops its walk once the
// status has failed.
bool ok(const KALIXStatus *status) { return checkStatus(status) == 0; }

// Frees the strings but not the struct, so it serves keys embedded in an entry as well as keys
// allocated alone. mRelativeTree is not freed, because it points into mAbsoluteTree; the reset
// then drops that pointer too.
void clearKeys(QuotaMOXIKeys *keys) {
    kvrfree(keys->mTypeKey);
    kvrfree(keys->mVolumeKey);
    kvrfree(keys->mTreeKey);
    kvrfree(keys->mTargetKey);
    kvrfree(keys->mAbsoluteTree);
    *keys = QuotaMOXIKeys{};
    keys->mType = QUOTA_TYPE_UNKNOWN;
}

// Overwrites keys without freeing what they held, so pass fresh or cleared keys. The four key
// strings end up non-null, a null argument becoming an empty string, which lets later code compare
// them without null checks. On false the keys are cleared and the status is failed.
bool buildKeys(QuotaMOXIKeys *keys, const char *type, const char *target, const char *volume,
               const char *tree, KALIXStatus *status) {
    auto orEmpty = [](const char *t) { return t != nullptr ? t : ""; };
    *keys = QuotaMOXIKeys{};
    keys->mTypeKey = kvrstrdup(orEmpty(type));
    keys->mTargetKey = kvrstrdup(orEmpty(target));
    keys->mTreeKey = kvrstrdup(orEmpty(tree));
    keys->mVolumeKey = kvrstrdup(orEmpty(volume));
    // The four copies are checked together; clearKeys then frees those that succeeded.
    if (keys->mTypeKey == nullptr || keys->mTargetKey == nullptr || keys->mTreeKey == nullptr ||
        keys->mVolumeKey == nullptr) {
        clearKeys(keys);
        fail(status, kNoMemory);
        return false;
    }
    // A type text that is not recognised is no error here: mType becomes QUOTA_TYPE_UNKNOWN and
    // both tree fields stay null.
    keys->mType = getQuotaTypeFromString(keys->mTypeKey);
    // For a tree quota the target itself names the tree. "*" yields a path built from the volume
    // alone, a target such as "/vol/v1/q1" is copied as it is, making the relative tree "v1/q1",
    // and other targets are joined to the volume.
    if (keys->mType == QUOTA_TYPE_TREE) {
        if (std::strcmp(keys->mTargetKey, "*") == 0)
            keys->mAbsoluteTree = makeAbsolutePath(keys->mVolumeKey, nullptr);
        else if (std::strncmp(keys->mTargetKey, "/vol/", 5) == 0)
            keys->mAbsoluteTree = kvrstrdup(keys->mTargetKey);
        else
            keys->mAbsoluteTree = makeAbsolutePath(keys->mVolumeKey, keys->mTargetKey);
    } else if ((keys->mType == QUOTA_TYPE_USER || keys->mType == QUOTA_TYPE_GROUP) &&
               keys->mTreeKey[0] != '\0') {
        // User and group quotas take their tree from the qtree key instead. With an empty qtree
        // both tree fields stay null, and passesTreeFilter then rejects the entry for any non-null
        // tree filter.
        keys->mAbsoluteTree = makeAbsolutePath(keys->mVolumeKey, keys->mTreeKey);
    }
    // Every absolute tree begins with "/vol/"; the relative one is what follows.
    if (keys->mAbsoluteTree != nullptr)
        keys->mRelativeTree = keys->mAbsoluteTree + 5;
    return true;
}

// Opens a connection for this one request and returns the reply only if it passed. Null normally
// comes with a failed status; the exception is an error number equal to a non-zero quietErrno,
// where null is returned and the status is left alone. Callers that pass such a number must tell
// the two apart by the status.
Element askFiler(const Filer *filer, const cxElement *request, KALIXStatus *status, int quietErrno) {
    Connection conn = kvr::api::open(filer);
    if (conn == nullptr) {
        fail(status, kNoConnection);
        return nullptr;
    }
    Element reply(invokeServerElement(conn.get(), request));
    if (checkResultStatus(reply.get()) == 1)
        return reply;
    // A quietErrno of 0 switches the exception off, so each refusal is reported. The message is
    // built while conn is still open, since failWithIP needs it.
    if (quietErrno == 0 || getResultErrorNum(reply.get()) != quietErrno)
        failWithIP(status, reply.get(), conn.get());
    return nullptr;
}

// Asks the filer on first use only. asked_ is set before the call and apart from the name, so a
// lookup that gave null is remembered and not repeated. The returned pointer belongs to this
// object and lasts no longer than it does.
const char *RootVolume::get(const Filer *filer, KALIXStatus *status) {
    if (!asked_) {
        asked_ = true;
        name_.reset(getRootVolumeName(status, filer));
    }
    return name_.get();
}

// Turns one decimal text of the reply into a number times scale: "2048" with scale 1024 gives
// 2097152. On false *out is left as it was and the status has failed, either here or before the
// call.
bool readLimit(const cxElement *reply, const char *name, CMPIUint64 scale, CMPIUint64 *out,
               KALIXStatus *status) {
    if (!ok(status))
        return false;
    const char *text = getStringElement(reply, name);
    if (text == nullptr) {
        fail(status, "Quota subsystem:Failed to find threshold element in 'quota-get-entry result'");
        return false;
    }
    // Only the first character is looked at, so a text that starts with a minus sign means no
    // limit, whatever follows it.
    if (text[0] == '-') {
        *out = KVR_QUOTA_UNLIMITED;
        return true;
    }
    CMPIUint64 value = 0;
    const char *end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, value);
    // Overflow is tested before the general check so that it gets the out-of-range message rather
    // than the format one.
    if (ec == std::errc::result_out_of_range) {
        fail(status, kOutOfRange);
        return false;
    }
    // The whole text must be digits. An empty text, a leading blank or plus sign, and a trailing
    // unit as in "10k" are all refused.
    if (ec != std::errc() || p != end || p == text) {
        fail(status, "Quota subsystem:Failed to format quota entry threshhold");
        return false;
    }
    // A figure too large for bytes is refused rather than wrapped to a small limit.
    if (value > (KVR_QUOTA_UNLIMITED - 1) / scale) {
        // Subtracting 1 in the bound also keeps the scaled figure below KVR_QUOTA_UNLIMITED, so a
        // real limit can't be mistaken for the no-limit mark.
        fail(status, kOutOfRange);
        return false;
    }
    *out = value * scale;
    return true;
}

// Disk figures are multiplied by 1024 and file counts are taken as they are; sendEntry divides by
// the same factors, so the two must change together. Reading stops at the first failure, which may
// leave limits partly filled.
bool readLimits(const cxElement *reply, QuotaLimits *limits, KALIXStatus *status) {
    return readLimit(reply, "disk-limit", 1024, &limits->mDiskLimit, status) &&
           readLimit(reply, "file-limit", 1, &limits->mFileLimit, status) &&
           readLimit(reply, "soft-disk-limit", 1024, &limits->mSoftDiskLimit, status) &&
           readLimit(reply, "soft-file-limit", 1, &limits->mSoftFileLimit, status);
}

void setUnlimited(QuotaLimits *limits) {
    limits->mDiskLimit = limits->mFileLimit = KVR_QUOTA_UNLIMITED;
    limits->mSoftDiskLimit = limits->mSoftFileLimit = KVR_QUOTA_UNLIMITED;
}

// These four values identify an entry in the add, modify, delete and get requests. Reading stops
// at the first element that can't be added, so on false the request is incomplete and must not be
// sent.
bool addKeyElements(cxElement *request, const QuotaMOXIKeys *keys) {
    return addStringElement(request, "qtree", keys->mTreeKey) != 0 &&
           addStringElement(request, "quota-target", keys->mTargetKey) != 0 &&
           addStringElement(request, "quota-type", keys->mTypeKey) != 0 &&
           addStringElement(request, "volume", keys->mVolumeKey) != 0;
}

// Builds a record that the caller releases with freeFilerQuotaEntry. limits is dereferenced and
// must not be null, while a null error simply leaves mErrorStr unset.
FilerQuotaEntry *makeFilerEntry(const Filer *filer, RootVolume &root, const char *type,
                                const char *target, const char *volume, const char *tree,
                                const char *error, const QuotaLimits *limits,
                                KALIXStatus *status) {
    auto *entry = newKeyedRecord<FilerQuotaEntry>(filer, root, type, target, volume, tree, status);
    if (entry == nullptr)
        return nullptr;
    // The entry is already allocated with its keys here, so a failed copy of the error text has to
    // release all of it.
    if (error != nullptr && (entry->mErrorStr = kvrstrdup(error)) == nullptr) {
        freeFilerQuotaEntry(entry);
        fail(status, kNoMemory);
        return nullptr;
    }
    entry->mLimits = *limits;
    return entry;
}

} // namespace kvr::quota

namespace {

using namespace kvr::quota;
using kvr::api::Connection;
using kvr::api::Element;
using kvr::api::Iterator;

constexpr int kNoSuchEntry = 13053;

struct TypeName {
    const char *text;
    QuotaTypeEnum type;
};
constexpr TypeName kTypes[] = {
    {"user", QUOTA_TYPE_USER}, {"group", QUOTA_TYPE_GROUP}, {"tree", QUOTA_TYPE_TREE}};

// An unlimited value adds no element and still counts as success; a limit of 0 is sent as "0".
// Division drops the remainder, so 1536 with divisor 1024 goes out as "1".
bool addLimit(cxElement *request, const char *name, CMPIUint64 value, CMPIUint64 divisor) {
    if (value == KVR_QUOTA_UNLIMITED)
        return true;
    return addStringElement(request, name, std::to_string(value / divisor).c_str()) != 0;
}

// Shared by add and modify, which differ in the api name and in whose keys they pass. The reply's
// content is dropped, so the outcome reaches the caller through status alone.
void sendEntry(const Filer *filer, const char *api, const QuotaMOXIKeys *keys,
               const QuotaLimits *limits, KALIXStatus *status) {
    Element request(createElement(api));
    if (request == nullptr) {
        fail(status, "Quota subsystem:Failed to create quota API");
        return;
    }
    if (!addKeyElements(request.get(), keys) ||
        !addLimit(request.get(), "disk-limit", limits->mDiskLimit, 1024) ||
        !addLimit(request.get(), "file-limit", limits->mFileLimit, 1) ||
        !addLimit(request.get(), "soft-disk-limit", limits->mSoftDiskLimit, 1024) ||
        !addLimit(request.get(), "soft-file-limit", limits->mSoftFileLimit, 1)) {
        fail(status, "Quota subsystem:Failed to add parameters to quota API");
        return;
    }
    askFiler(filer, request.get(), status);
}

// Whether a tree filter passes a tree: NULL passes all, the any-tree value every tree.
bool passesTreeFilter(const char *filter, const char *tree) {
    if (filter == nullptr)
        return true;
    // An entry without a tree fails every non-null filter, the any-tree value included.
    if (tree == nullptr)
        return false;
    // This compares pointers, not text: callers must pass KVR_QUOTA_ANY_TREE itself, since a copy
    // of its text would be treated as an ordinary tree name. It has to come before strcmp for the
    // same reason.
    if (filter == KVR_QUOTA_ANY_TREE)
        return true;
    return std::strcmp(filter, tree) == 0;
}

// All filters must pass. hasTarget matches anywhere in the target, so "adm" accepts "sysadmin",
// whereas the tree filters need the full path. The target key must be non-null for strstr, but the
// two trees may be null.
bool passesEntryFilters(const QuotaMOXIKeys *k, const QuotaTypeEnum *type, const char *target,
                        const char *hasTarget, const char *volume, const char *relativeTree,
                        const char *absoluteTree) {
    return (type == nullptr || *type == k->mType) && passesStringFilter(volume, k->mVolumeKey) &&
           passesStringFilter(target, k->mTargetKey) &&
           (hasTarget == nullptr || std::strstr(k->mTargetKey, hasTarget) != nullptr) &&
           passesTreeFilter(relativeTree, k->mRelativeTree) &&
           passesTreeFilter(absoluteTree, k->mAbsoluteTree);
}

// The passed reply to a request that names one volume, or NULL with the status failed.
Element askAboutVolume(const Filer *filer, const char *api, const char *volume, const char *createFailure,
                       const char *addFailure, KALIXStatus *status) {
    Element request(createElement(api));
    if (request == nullptr) {
        fail(status, createFailure);
        return nullptr;
    }
    if (addStringElement(request.get(), "volume", volume) == 0) {
        fail(status, addFailure);
        return nullptr;
    }
    return askFiler(filer, request.get(), status);
}

constexpr const char *kNoQuotaApi = "Quota subsystem:Failed to create quota API";
constexpr const char *kNoVolumeParameter = "Quota subsystem: Failed to add 'volume' parameter";

struct StateName {
    const char *text;
    QuotaStatusEnum state;
};
constexpr StateName kStates[] = {{"on", QUOTA_STATUS_ON},
                                 {"off", QUOTA_STATUS_OFF},
                                 {"resizing", QUOTA_STATUS_RESIZING},
                                 {"initializing", QUOTA_STATUS_INITIALIZING},
                                 {"shutting down", QUOTA_STATUS_SHUTTING_DOWN}};

} // namespace

extern "C" {

// Returns QUOTA_TYPE_UNKNOWN when the text matches no row of kTypes.
QuotaTypeEnum getQuotaTypeFromString(const char *text) {
    for (const TypeName &t : kTypes)
        if (strCompare(text, t.text) == 0)
            return t.type;
    return QUOTA_TYPE_UNKNOWN;
}

// For keys allocated on their own. Never pass the keys returned by getClientQuotaEntryKeys or
// getFilerQuotaEntryKeys: those lie inside an entry and are released with it.
void freeQuotaMOXIKeys(QuotaMOXIKeys *keys) {
    if (keys == nullptr)
        return;
    clearKeys(keys);
    kvrfree(keys);
}

// Disk limits are given in the unit that sendEntry divides by 1024, and KVR_QUOTA_UNLIMITED marks
// a limit to leave out. The caller releases the entry with freeClientQuotaEntry.
ClientQuotaEntry *createClientQuotaEntry(const Filer *filer, const char *target, const char *type,
                                         const char *volume, const char *tree, CMPIUint64 diskLimit,
                                         CMPIUint64 fileLimit, CMPIUint64 softDiskLimit,
                                         CMPIUint64 softFileLimit, KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<ClientQuotaEntry *>(nullptr), [&]() -> ClientQuotaEntry * {
        RootVolume root;
        // This function takes target before type, while newKeyedRecord takes type before target.
        // Both are plain strings, so a swap would compile unnoticed.
        auto *entry = newKeyedRecord<ClientQuotaEntry>(filer, root, type, target, volume, tree, status);
        if (entry == nullptr)
            return nullptr;
        // The values are assigned by position and share one type, so they must follow the order in
        // which QuotaLimits declares its members.
        entry->mQuotaLimits = {diskLimit, fileLimit, softDiskLimit, softFileLimit};
        return entry;
    });
}

void freeClientQuotaEntry(ClientQuotaEntry *entry) {
    if (entry == nullptr)
        return;
    clearKeys(&entry->mKeys);
    kvrfree(entry);
}

// The result points into the entry: it is valid until the entry is freed and is not to be freed
// itself.
QuotaMOXIKeys *getClientQuotaEntryKeys(ClientQuotaEntry *entry) {
    return entry != nullptr ? &entry->mKeys : nullptr;
}

void addFilerQuotaEntry(const Filer *filer, const ClientQuotaEntry *entry, KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        sendEntry(filer, "quota-add-entry", &entry->mKeys, &entry->mQuotaLimits, status);
        return 0;
    });
}

// keys selects the entry to change and entry supplies only the new limits; the keys inside entry
// are not consulted.
void modifyFilerQuotaEntry(const Filer *filer, const QuotaMOXIKeys *keys, const ClientQuotaEntry *entry,
                           KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        sendEntry(filer, "quota-modify-entry", keys, &entry->mQuotaLimits, status);
        return 0;
    });
}

void deleteFilerQuotaEntry(const Filer *filer, const QuotaMOXIKeys *keys, KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        Element request(createElement("quota-delete-entry"));
        if (request == nullptr) {
            fail(status, "Quota subsystem:Failed to create 'quota-delete-entry' API");
            return 0;
        }
        if (!addKeyElements(request.get(), keys)) {
            fail(status, "Quota subsystem:Failed to add parameters to 'quota-delete'");
            return 0;
        }
        askFiler(filer, request.get(), status);
        return 0;
    });
}

// There are three outcomes: an entry that the caller frees, null with a failed status, and null
// with the status left alone when the filer has no such entry.
FilerQuotaEntry *getFilerQuotaEntry(const Filer *filer, const QuotaMOXIKeys *keys, int includeLimits,
                                    KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<FilerQuotaEntry *>(nullptr), [&]() -> FilerQuotaEntry * {
        Element request(createElement("quota-get-entry"));
        if (request == nullptr) {
            fail(status, "Quota subsystem:Failed to create 'quota-get-entry' API");
            return nullptr;
        }
        if (!addKeyElements(request.get(), keys)) {
            fail(status, "Quota subsystem:Failed to add parameters to 'quota-get-entry'");
            return nullptr;
        }
        // The filer's "no such entry" is an absent entry, not a failure.
        Element reply = askFiler(filer, request.get(), status, kNoSuchEntry);
        if (reply == nullptr)
            return nullptr;
        const char *error = nullptr;
        if (const cxElement *e = getChildElement(reply.get(), "quota-error"))
            error = getStringElement(e, "quota-error");
        QuotaLimits limits;
        // Without includeLimits the limits stay at this unlimited default, so a caller can't tell
        // "not asked for" from "no limit" by the values.
        setUnlimited(&limits);
        if (includeLimits != 0) {
            CMPIUint64 threshold = 0;
            if (!readLimits(reply.get(), &limits, status) ||
                !readLimit(reply.get(), "threshold", 1024, &threshold, status))
                return nullptr;
        }
        // The keys of the result are copied from the request's keys, not read back from the reply.
        RootVolume root;
        return makeFilerEntry(filer, root, keys->mTypeKey, keys->mTargetKey, keys->mVolumeKey,
                              keys->mTreeKey, error, &limits, status);
    });
}

// Appends the matching entries to list and returns how many were added. A failure midway keeps the
// entries already appended and counts them, so check the status as well as the count.
unsigned int findFilerQuotaEntries(const Filer *filer, const QuotaTypeEnum *type, const char *target,
                                   const char *hasTarget, const char *volume, const char *relativeTree,
                                   const char *absoluteTree, int includeLimits, KVRList *list,
                                   KALIXStatus *status) {
    // Declared outside the lambda so that the number reached survives an early return from it.
    unsigned int count = 0;
    kvr::guardKalix(status, 0, [&] {
        Connection conn = kvr::api::open(filer);
        if (conn == nullptr) {
            fail(status, kNoConnection);
            return 0;
        }
        Element request(createElement("quota-list-entries"));
        if (request == nullptr) {
            fail(status, "Quota subsystem:Failed to create 'quota-list-entries' API");
            return 0;
        }
        if (addStringElement(request.get(), "include-output-entry", "true") == 0) {
            fail(status, "Quota subsystem:Failed to add 'include-output-entry' parameter");
            return 0;
        }
        Element reply(invokeServerElement(conn.get(), request.get()));
        if (checkResultStatus(reply.get()) != 1) {
            failWithIP(status, reply.get(), conn.get());
            return 0;
        }
        const cxElement *entries = getChildElement(reply.get(), "quota-entries");
        if (entries == nullptr) {
            fail(status, "Quota subsystem:Missing 'quota-entries' tag");
            return 0;
        }
        Iterator it(createIterator(entries));
        if (it == nullptr) {
            fail(status, "Quota subsystem: Failed to create entries' iterator");
            return 0;
        }
        // One RootVolume serves the whole walk, so the root volume name is looked up at most once,
        // however many entries there are.
        RootVolume root;
        QuotaLimits unlimited;
        setUnlimited(&unlimited);
        for (cxElement *e = getNextElement(it.get()); e != nullptr && ok(status);
             e = getNextElement(it.get())) {
            const char *reason = nullptr;
            if (const cxElement *qe = getChildElement(e, "quota-error"))
                reason = getStringElement(qe, "reason");
            FilerQuotaEntry *entry =
                makeFilerEntry(filer, root, getStringElement(e, "quota-type"), getStringElement(e, "quota-target"),
                               getStringElement(e, "volume"), getStringElement(e, "qtree"), reason, &unlimited,
                               status);
            if (entry == nullptr) {
                // Stops a null entry from ending the walk silently: if the status has not failed
                // yet, it is failed here.
                if (ok(status))
                    fail(status, kNoMemory);
                break;
            }
            // Filtering waits until the entry is built because the trees are derived from its
            // keys. It comes before the limits are fetched, so rejected entries cost no extra
            // request.
            if (!passesEntryFilters(&entry->mKeys, type, target, hasTarget, volume, relativeTree,
                                    absoluteTree)) {
                freeFilerQuotaEntry(entry);
                continue;
            }
            // The limits need one more request per matching entry, so includeLimits makes the cost
            // grow with the number of matches.
            if (includeLimits != 0) {
                Element get(createElement("quota-get-entry"));
                if (get == nullptr) {
                    fail(status, "Quota subsystem:Failed to create 'quota-get-entry' API");
                } else if (!addKeyElements(get.get(), &entry->mKeys)) {
                    fail(status, "Quota subsystem:Failed to add parameters to 'quota-get-entry'");
                } else {
                    // Sent over the connection already open for the listing; askFiler would open a
                    // new one for each entry.
                    Element limits(invokeServerElement(conn.get(), get.get()));
                    if (checkResultStatus(limits.get()) != 1)
                        failWithIP(status, limits.get(), conn.get());
                    else
                        readLimits(limits.get(), &entry->mLimits, status);
                }
                // The entry is not in the list yet, so it must be freed here before leaving the
                // loop.
                if (!ok(status)) {
                    freeFilerQuotaEntry(entry);
                    break;
                }
            }
            // A successful append hands the entry over to the list. After a failed one it still
            // belongs to this function and is freed.
            if (KVRList_append(list, entry) == 0) {
                freeFilerQuotaEntry(entry);
                fail(status, kNoMemory);
                break;
            }
            ++count;
        }
        return 0;
    });
    return count;
}

void freeFilerQuotaEntry(FilerQuotaEntry *entry) {
    if (entry == nullptr)
        return;
    clearKeys(&entry->mKeys);
    kvrfree(entry->mErrorStr);
    kvrfree(entry->mLine);
    kvrfree(entry);
}

QuotaMOXIKeys *getFilerQuotaEntryKeys(FilerQuotaEntry *entry) {
    return entry != nullptr ? &entry->mKeys : nullptr;
}
// Points into the entry, so writes through it change the entry's own limits.
QuotaLimits *getFilerQuotaEntryLimits(FilerQuotaEntry *entry) {
    return entry != nullptr ? &entry->mLimits : nullptr;
}
const char *getFilerQuotaError(const FilerQuotaEntry *entry) {
    return entry != nullptr ? entry->mErrorStr : nullptr;
}
QuotaTypeEnum getFilerQuotaEntryType(const QuotaMOXIKeys *keys) {
    return keys != nullptr ? keys->mType : QUOTA_TYPE_UNKNOWN;
}
const char *getFilerQuotaEntryVolume(const QuotaMOXIKeys *keys) {
    return keys != nullptr ? keys->mVolumeKey : nullptr;
}
const char *getFilerQuotaEntryTarget(const QuotaMOXIKeys *keys) {
    return keys != nullptr ? keys->mTargetKey : nullptr;
}
const char *getFilerQuotaEntryAbsoluteTree(const QuotaMOXIKeys *keys) {
    return keys != nullptr ? keys->mAbsoluteTree : nullptr;
}
// Points into the absolute tree's string just after "/vol/", so it must not be freed and is gone
// once the keys are cleared.
const char *getFilerQuotaEntryRelativeTree(const QuotaMOXIKeys *keys) {
    return keys != nullptr ? keys->mRelativeTree : nullptr;
}
// "*" is the same target text for which buildKeys uses the volume's own path. Null keys give 0.
int isQuotaEntryTargetDefault(const QuotaMOXIKeys *keys) {
    return keys != nullptr && strCompare(keys->mTargetKey, "*") == 0;
}

// Only resets fields and frees nothing, so whatever the pointers referred to must be released by
// its owner. Limits start as unlimited rather than 0, which would read as a real limit of nothing.
void clearFSQCEInst(FSQCEInst *inst) {
    if (inst == nullptr)
        return;
    inst->mKeys = nullptr;
    inst->mType = QUOTA_TYPE_UNKNOWN;
    inst->mTreeName = inst->mPrincipalID = inst->mManagedElement = nullptr;
    inst->mDefault = 0;
    inst->mHardDiskLimit = inst->mHardFileLimit = KVR_QUOTA_UNLIMITED;
    inst->mSoftDiskLimit = inst->mSoftFileLimit = KVR_QUOTA_UNLIMITED;
    inst->mError = nullptr;
}

// ---- Quota state and qtree names ----

void setVolumeQuotas(const Filer *filer, const char *volume, int on, KALIXStatus *status) {
    // Any non-zero on sends "quota-on". The reply is dropped, so success or failure shows in
    // status alone.
    kvr::guardKalix(status, 0, [&] {
        askAboutVolume(filer, on != 0 ? "quota-on" : "quota-off", volume, kNoQuotaApi, kNoVolumeParameter, status);
        return 0;
    });
}

void resizeVolumeQuotas(const Filer *filer, const char *volume, KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        askAboutVolume(filer, "quota-resize", volume, kNoQuotaApi, kNoVolumeParameter, status);
        return 0;
    });
}

// A non-null result is released with freeQuotaStatus. A state text that is missing or not in
// kStates fails the status instead of being returned as unknown, so new states need a row in that
// table.
QuotaStatus *getQuotaStatus(const Filer *filer, const char *volume, KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<QuotaStatus *>(nullptr), [&]() -> QuotaStatus * {
        Element reply = askAboutVolume(filer, "quota-status", volume, "Quota subsystem:Failed to create 'quota-status' API",
                                       "Quota subsystem: Failed to add 'pVolume' parameter", status);
        if (reply == nullptr)
            return nullptr;
        const char *state = getStringElement(reply.get(), "status");
        if (state == nullptr) {
            fail(status, "Quota subsystem:Quota Status unknown");
            return nullptr;
        }
        // Doubles as the "no match" mark tested after the loop, so no row of kStates may map to
        // it.
        QuotaStatusEnum mapped = QUOTA_STATUS_UKNOWN;
        for (const StateName &s : kStates)
            if (strCompare(state, s.text) == 0)
                mapped = s.state;
        if (mapped == QUOTA_STATUS_UKNOWN) {
            fail(status, "Quota subsystem:Unexpected quota status state");
            return nullptr;
        }
        // Zeroed memory leaves mErrorOccured at 0 and mQuotaErrors null when the reply has no
        // "quota-errors" element.
        auto *out = static_cast<QuotaStatus *>(kvrcalloc(1, sizeof(QuotaStatus)));
        if (out == nullptr) {
            fail(status, kNoMemory);
            return nullptr;
        }
        out->mState = mapped;
        out->mPercentComplete = getIntElement(reply.get(), "percent-complete", 0);
        if (const char *errors = getStringElement(reply.get(), "quota-errors")) {
            // Set when the element has a text at all, before the copy is tried.
            out->mErrorOccured = 1;
            if ((out->mQuotaErrors = kvrstrdup(errors)) == nullptr) {
                freeQuotaStatus(out);
                fail(status, kNoMemory);
                return nullptr;
            }
        }
        return out;
    });
}

void freeQuotaStatus(QuotaStatus *status) {
    if (status == nullptr)
        return;
    kvrfree(status->mQuotaErrors);
    kvrfree(status);
}

// Walks the volume's qtrees and returns a copy of the first matching name, which the caller owns.
// Null without a failed status means that the reply had no "qtrees" element or no named qtree with
// that ID.
char *getQtreeNameFromID(const Filer *filer, const char *volume, int qtreeID, KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<char *>(nullptr), [&]() -> char * {
        Element reply = askAboutVolume(filer, "qtree-list", volume, "Quota subsystem:Failed to create 'qree-list' API",
                                       "Quota subsystem:Failed to add parameters to 'qtree-list'", status);
        if (reply == nullptr)
            return nullptr;
        const cxElement *qtrees = getChildElement(reply.get(), "qtrees");
        if (qtrees == nullptr)
            return nullptr;
        Iterator it(createIterator(qtrees));
        if (it == nullptr) {
            fail(status, "Quota subsystem:Failed to create iterator for qtrees");
            return nullptr;
        }
        for (cxElement *q = getNextElement(it.get()); q != nullptr; q = getNextElement(it.get())) {
            const char *name = getStringElement(q, "qtree");
            // The id's presence is tested on its own, so a qtree without one is skipped even when
            // qtreeID is -1, the value passed to getIntElement as its last argument.
            if (getStringElement(q, "id") == nullptr || getIntElement(q, "id", -1) != qtreeID ||
                name == nullptr)
                continue;
            // The name has to be copied because the reply it was read from is released when the
            // lambda returns.
            char *copy = kvrstrdup(name);
            if (copy == nullptr)
                fail(status, kNoMemory);
            return copy;
        }
        return nullptr;
    });
}

} // extern "C"
