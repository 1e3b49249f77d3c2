// Initiators, initiator groups, protocol controller and authorized privilege
// keys, and the object paths of the masking classes mapped back to the
// filer's records. The only shared state is the hardware-ID cache: every
// load-change-save of it holds the cache mutex from the load to the save.
#include "codec_util.h"
#include "process_mutexes.h"

#include <kvr_masking.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

using kvr::KStatus;
using kvr::KText;

// Stands in for the group name in initiator records built from the hardware-ID cache, and
// isCachedInitator recognises such a record by this text alone.
const char *const kCached = KALIX_CACHED_INITIATOR_GROUP;
// Prefix of the registry key that holds an igroup's ElementName. The igroup name is appended as it
// stands, so "ig1" gives "state.igroup.elementname.ig1".
const char *const kElementNameKey = "state.igroup.elementname.";
const char *const kMMNoMemory = "Mapping and Masking System: Insufficient memory";
// Differs from the text above only in its capital M. The cached listing and the removal from all
// igroups report this one, the igroup listings the other.
const char *const kMMNoMemoryCap = "Mapping and Masking System: Insufficient Memory";
// The error number of igroup-destroy that is turned into CMPI_RC_ERR_NOT_FOUND, so a caller can
// tell an absent igroup from a destroy that failed.
constexpr int kErrNoIGroup = 9003;
constexpr int kErrNoEntry = 2;   // no such registry key

// Deleter for requests and results. unique_ptr calls it only for a non-null pointer, so a failed
// create or invoke needs no special handling on the way out.
struct ElementFree {
    void operator()(cxElement *e) const { freeElement(e); }
};
using Element = std::unique_ptr<cxElement, ElementFree>;

struct ConnectionFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using Connection = std::unique_ptr<cxServerInfo, ConnectionFree>;

struct IGroupsFree {
    void operator()(KVRList *l) const { freeIGroupInfo(l); }
};
using IGroups = std::unique_ptr<KVRList, IGroupsFree>;

struct IGroupFree {
    void operator()(IGroupInfo *g) const { freeIGroup(g); }
};
using IGroup = std::unique_ptr<IGroupInfo, IGroupFree>;

// Scoped hold on the hardware-ID mutex. Declare it before the CacheList in the same scope: locals
// are destroyed in reverse order, so the list is then released while the mutex is still held.
struct CacheLock {
    CacheLock() { pthread_mutex_lock(kvrHardwareIdMutex()); }
    ~CacheLock() { pthread_mutex_unlock(kvrHardwareIdMutex()); }
    CacheLock(const CacheLock &) = delete;
    CacheLock &operator=(const CacheLock &) = delete;
};

// Releases the loaded cache on every return path. It writes nothing back; a change that was not
// passed to HardwareIDCache_save is lost here.
struct CacheList {
    KVRList *l = nullptr;
    ~CacheList() { HardwareIDCache_release(l); }
};

// A list whose remaining elements are freed with its element function.
struct OwnedList {
    // Null when the list could not be allocated. Users test this before they fill the list or take
    // from it.
    KVRList *l;
    KVRFreeFunc free;
    explicit OwnedList(KVRFreeFunc f) : l(KVRList_new()), free(f) {}
    ~OwnedList() {
        if (l != nullptr)
            KVRList_free(l, free);
    }
    // A copy would share the same list pointer and both destructors would free it, so copying is
    // ruled out.
    OwnedList(const OwnedList &) = delete;
    OwnedList &operator=(const OwnedList &) = delete;
    // Takes the first element out of the list.
    void *takeFirst() {
        // Removing the element hands its ownership to the caller, and the destructor then frees
        // only what is left. An empty list gives null, which callers pass on as "not found".
        KVRListIter *pos = KVRList_getFirst(l);
        return pos != nullptr ? KVRList_removeIter(l, &pos) : nullptr;
    }
};

// Yields an empty Connection both for a null filer and for a failed create, so callers need just
// one null test. The connection is destroyed when the returned object goes out of scope.
Connection openConnection(const Filer *filer) {
    if (filer == nullptr)
        return nullptr;
    return Connection(createServerInfo(filer->mHost, filer->mUserName, filer->mPwd,
                                       filer->mDevice, filer->mComType, filer->mPort));
}

void fail(KALIXStatus *status, const char *text) { setKALIXStatus(status, 0, text); }

void raise(const CMPIBroker *broker, CMPIStatus *status, const char *text,
           CMPIrc rc = CMPI_RC_ERR_FAILED) {
    raiseCMPIError(broker, status, rc, text);
}

// Sends a request; a failed result's text (with the filer's address) goes to
// *errorText and its number to *errorNum. False when it failed.
bool send(cxServerInfo *conn, const cxElement *request, std::string *errorText,
          int *errorNum = nullptr) {
    // The result is owned here and freed on return, which is why the error text and number must be
    // taken out before leaving. Neither the connection nor the request is released by this
    // function.
    Element result(invokeServerElement(conn, request));
    // Only a status of exactly 1 counts as passed. A missing result takes the same failure path as
    // a result that reports an error.
    if (result != nullptr && checkResultStatus(result.get()) == 1)
        return true;
    if (errorNum != nullptr)
        *errorNum = getResultErrorNum(result.get());
    // The text is copied into the caller's string, so it outlives both the result and this
    // temporary. A null text is replaced to keep the string assignment valid.
    KText text(getErrorWithIP(result.get(), conn));
    *errorText = text.p != nullptr ? text.p : "Unknown error";
    return false;
}

// Borrowed pointers only: name, value and failure must stay valid until sendOwnRequest returns.
struct Child {
    const char *name;
    const char *value;
    const char *failure;   // raised when the child cannot be added
};

// One request of text children on a connection of its own; 1 when it passed,
// 0 with the status raised.
int sendOwnRequest(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status,
                   const char *name, const char *createFailure,
                   std::initializer_list<Child> children) {
    Connection conn = openConnection(filer);
    if (conn == nullptr) {
        raise(broker, status, "Failed to create Server connection.");
        return 0;
    }
    // Declared after the connection, so the request is freed before the connection is destroyed.
    Element req(createElement(name));
    if (req == nullptr) {
        raise(broker, status, createFailure);
        return 0;
    }
    // Children are added in the order listed. The first one that cannot be added ends the call
    // before anything is sent, with that child's own failure text raised.
    for (const Child &c : children) {
        if (addStringElement(req.get(), c.name, c.value) == 0) {
            raise(broker, status, c.failure);
            return 0;
        }
    }
    std::string error;
    if (!send(conn.get(), req.get(), &error)) {
        raise(broker, status, error.c_str());
        return 0;
    }
    return 1;
}

// Linear search by name alone; group, type and OS play no part. An initiator in two igroups
// therefore counts as present once either record is in the list.
bool initiatorInList(KVRList *list, const char *name) {
    for (KVRListIter *pos = KVRList_getFirst(list); pos != nullptr;
         pos = KVRList_getNext(list, pos)) {
        const auto *i = static_cast<const KALIXInitiator *>(KVRList_getElement(pos));
        if (i != nullptr && strCompare(i->mName, name) == 0)
            return true;
    }
    return false;
}

// Takes ownership of the record whatever the outcome: the list holds it on success and it is freed
// on failure. Null is accepted and reported as failure, so the result of newKALIXInitiator can be
// passed in directly.
bool appendInitiator(KVRList *dest, KALIXInitiator *i) {
    if (i == nullptr)
        return false;
    if (KVRList_append(dest, i) == 0) {
        freeKALIXInitiator(i);
        return false;
    }
    return true;
}

// Adds one record per matching initiator of the igroup and returns how many were added, not the
// length of dest. On memory failure the records added so far stay in dest and status carries the
// error.
int appendIGroupInitiators(const IGroupInfo *g, const char *nameFilter, int skipDuplicates,
                           KVRList *dest, KALIXStatus *status) {
    int n = 0;
    for (KVRListIter *pos = KVRList_getFirst(g->mInitiators);
         pos != nullptr && checkStatus(status) == 0; pos = KVRList_getNext(g->mInitiators, pos)) {
        const char *name = static_cast<const char *>(KVRList_getElement(pos));
        // The name filter is applied to each initiator here, because an igroup in the list can
        // hold other initiators besides the one asked for.
        if (name == nullptr || !passesStringFilter(nameFilter, name))
            continue;
        // The search covers all of dest, including records from igroups handled earlier. With
        // "iqn.a" in both ig1 and ig2, a nonzero skipDuplicates leaves only the ig1 record, while
        // 0 gives one record for each igroup.
        if (skipDuplicates != 0 && initiatorInList(dest, name))
            continue;
        if (!appendInitiator(dest, newKALIXInitiator(name, g->mType, g->mName, g->mOS))) {
            fail(status, kMMNoMemory);
            break;
        }
        ++n;
    }
    return n;
}

// The cached IDs of the filer that are in no igroup of dest; a cached ID that
// dest already holds has joined an igroup and leaves the cache.
int appendCachedInitiators(const Filer *filer, const char *igroupFilter, const char *nameFilter,
                           const char *osFilter, KVRList *dest, KALIXStatus *status) {
    // Cached IDs belong to no igroup, so a listing restricted by an igroup filter has none to add,
    // and the cache is neither locked nor loaded.
    if (igroupFilter != nullptr)
        return 0;
    CacheLock lock;
    CacheList cache;
    // A null cache adds nothing. Any error of the load is left in status for the caller to check.
    cache.l = HardwareIDCache_load(status);
    if (cache.l == nullptr)
        return 0;
    int n = 0;
    bool marked = false;
    for (KVRListIter *pos = KVRList_getFirst(cache.l);
         pos != nullptr && checkStatus(status) == 0; pos = KVRList_getNext(cache.l, pos)) {
        auto *e = static_cast<HardwareIDEntry *>(KVRList_getElement(pos));
        // The cache holds entries of more than one filer, so the filer ID is compared first.
        // Entries that fail a filter are passed over and are never marked for deletion by this
        // listing.
        if (e == nullptr || strCompare(e->mFilerID, filer->mFilerID) != 0 ||
            !passesStringFilter(nameFilter, e->mName) || !passesStringFilter(osFilter, e->mOS))
            continue;
        // Relies on dest already holding the igroup initiators of this filer, which is why
        // getAllInitiators runs getFilerInitiators first. With dest empty, an ID that has joined
        // an igroup would be listed as still cached.
        if (initiatorInList(dest, e->mName)) {
            // Marking leaves the list intact while it is being walked, so the iterator stays
            // usable for the next step.
            HardwareIDCache_markForDelete(e);
            marked = true;
            continue;
        }
        if (!appendInitiator(dest, newKALIXInitiator(e->mName, e->mType, kCached, e->mOS))) {
            fail(status, kMMNoMemoryCap);
            break;
        }
        ++n;
    }
    // A cache that cannot be saved keeps the entry until the next listing;
    // only the save's own failure is forgiven, never the listing's.
    if (marked) {
        // A separate status keeps a failed save out of the caller's status, and also keeps an
        // error already recorded by the loop from being overwritten.
        KALIXStatus saved = KALIX_STATUS_INIT;
        HardwareIDCache_save(&saved, cache.l);
        clearKALIXStatus(&saved);
    }
    return n;
}

// Removes one initiator from one igroup over a connection opened for this request alone. Nothing
// is returned; success shows only as a status that stays clear.
void removeIGroupInitiator(const Filer *filer, const char *igroup, const char *name,
                           KALIXStatus *status) {
    Connection conn = openConnection(filer);
    if (conn == nullptr) {
        fail(status, "Mapping and Masking System: create server connection failed");
        return;
    }
    Element req(createElement("igroup-remove"));
    if (req == nullptr) {
        fail(status, "Mapping and Masking System: Failed to create 'igroup-remove' request");
        return;
    }
    if (addStringElement(req.get(), "initiator-group-name", igroup) == 0) {
        fail(status, "Mapping and Masking System: Failed to add 'initiator-group-name' parameter");
        return;
    }
    if (addStringElement(req.get(), "initiator", name) == 0) {
        fail(status, "Mapping and Masking System: Failed to add 'initiator' parameter");
        return;
    }
    // Sent with every removal, as a text child with the value "true" and not through
    // addBoolElement as in the igroup destroy.
    if (addStringElement(req.get(), "force", "true") == 0) {
        fail(status, "Mapping and Masking System: Failed to add 'force' parameter");
        return;
    }
    std::string error;
    if (!send(conn.get(), req.get(), &error))
        fail(status, error.c_str());
}

// Works on a snapshot: the memberships are listed first and then removed one by one. The first
// failed removal stops the loop, so earlier igroups have lost the initiator while later ones still
// have it.
void removeInitiatorFromAllIGroups(const Filer *filer, const char *name, KALIXStatus *status) {
    OwnedList found(freeKALIXInitiator);
    if (found.l == nullptr) {
        fail(status, kMMNoMemoryCap);
        return;
    }
    // The 0 keeps duplicates. Each record names a different igroup to remove the initiator from,
    // and skipping repeats would leave it in all but the first.
    getFilerInitiators(filer, nullptr, name, nullptr, 0, found.l, status);
    for (KVRListIter *pos = KVRList_getFirst(found.l);
         pos != nullptr && checkStatus(status) == 0; pos = KVRList_getNext(found.l, pos)) {
        const auto *i = static_cast<const KALIXInitiator *>(KVRList_getElement(pos));
        removeIGroupInitiator(filer, i->mGroup, i->mName, status);
    }
}

// Shared by the set and the delete of an ElementName, so both address the same key. The name must
// not be null, as it is appended to a std::string.
std::string elementNameKey(const char *igroup) { return std::string(kElementNameKey) + igroup; }

// Runs over the caller's connection, unlike the requests that go through sendOwnRequest.
void deleteIGroupElementName(const CMPIBroker *broker, cxServerInfo *conn, const char *igroup,
                             CMPIStatus *status) {
    const std::string key = elementNameKey(igroup);
    Element req(createElement("registry-delete"));
    if (req == nullptr) {
        raise(broker, status, "registry-delete api creation failed.");
        return;
    }
    if (addStringElement(req.get(), "registry-key", key.c_str()) == 0) {
        raise(broker, status, "Failed to add registry-key parameter.");
        return;
    }
    // An igroup made outside this system has no ElementName to remove; its
    // destroy has succeeded all the same.
    std::string error;
    // Starts at 0, which differs from kErrNoEntry, so a failure that occurs without a number being
    // set is still raised.
    int errorNum = 0;
    if (!send(conn, req.get(), &error, &errorNum) && errorNum != kErrNoEntry)
        raise(broker, status, error.c_str());
}

CXAuthorizedPath *newCXAuthorizedPath(const char *igroup, const char *initiator) {
    // Zeroed memory lets the failure path below free the half-filled record: a field that was not
    // copied is null, not garbage.
    auto *p = static_cast<CXAuthorizedPath *>(kvrcalloc(1, sizeof(CXAuthorizedPath)));
    if (p == nullptr)
        return nullptr;
    p->mIGroup = kvrstrdup(igroup);
    p->mInitiator = kvrstrdup(initiator);
    if (p->mIGroup == nullptr || p->mInitiator == nullptr) {
        freeCXAuthorizedPath(p);
        return nullptr;
    }
    return p;
}

void freeLunElement(void *l) { freeLun(l); }

// The filer named by a path's "SystemName" key; noKey is raised when the key
// has no value.
Filer *filerOfSystemNameKey(const CMPIBroker *broker, CMPIStatus *status,
                            const CMPIObjectPath *path, const char *noKey) {
    // Owns the key's text for the whole call, so it is still alive while the decoded filer ID is
    // used for the lookup.
    KText systemName(getKeyAsChar(status, path, "SystemName"));
    if (status->rc != CMPI_RC_OK)
        return nullptr;
    if (systemName.p == nullptr) {
        raise(broker, status, noKey);
        return nullptr;
    }
    char *filerID = nullptr;
    decodeSystemName(broker, status, systemName.p, &filerID);
    if (status->rc != CMPI_RC_OK)
        return nullptr;
    // The caller owns the filer that comes back and must either free it or hand it on through
    // returnOrFreeFiler. Null means that no filer can be used.
    return getFilerByName(status, broker, nullptr, path, filerID, 0);
}

} // namespace

extern "C" {

// ---- Initiators ----

KALIXInitiator *newKALIXInitiator(const char *name, const char *type, const char *group,
                                  const char *os) {
    auto *i = static_cast<KALIXInitiator *>(kvrcalloc(1, sizeof(KALIXInitiator)));
    if (i == nullptr)
        return nullptr;
    i->mName = kvrstrdup(name);
    i->mType = kvrstrdup(type);
    i->mGroup = kvrstrdup(group);
    i->mOS = kvrstrdup(os);
    // All four strings are required. If a single copy fails the whole record is dropped, so
    // readers of a finished record never meet a null field.
    if (i->mName == nullptr || i->mType == nullptr || i->mGroup == nullptr || i->mOS == nullptr) {
        freeKALIXInitiator(i);
        return nullptr;
    }
    return i;
}

// Takes void* so that it can serve as the element function of a KVRList. Null is accepted.
void freeKALIXInitiator(void *p) {
    auto *i = static_cast<KALIXInitiator *>(p);
    if (i == nullptr)
        return;
    kvrfree(i->mName);
    kvrfree(i->mType);
    kvrfree(i->mOS);
    kvrfree(i->mGroup);
    kvrfree(i);
}

int isCachedInitator(const KALIXInitiator *initiator) {
    return initiator != nullptr && initiator->mGroup != nullptr &&
           std::strcmp(initiator->mGroup, kCached) == 0;
}

const char *getDefaultSettingOS(void) { return "default"; }

// Lists only what the filer's igroups hold; cached IDs are added by getAllInitiators. Records are
// appended to whatever dest already contains, and the caller owns them even when status reports an
// error.
int getFilerInitiators(const Filer *filer, const char *igroupFilter, const char *nameFilter,
                       const char *osFilter, int skipDuplicates, KVRList *dest,
                       KALIXStatus *status) {
    IGroups groups(getIGroupInfo(filer, nullptr, igroupFilter, nameFilter, nullptr, osFilter,
                                 status));
    // A null list counts as zero initiators. The caller has to check status to tell a failed query
    // from an empty one.
    if (groups == nullptr)
        return 0;
    int n = 0;
    for (KVRListIter *pos = KVRList_getFirst(groups.get());
         pos != nullptr && checkStatus(status) == 0; pos = KVRList_getNext(groups.get(), pos)) {
        const auto *g = static_cast<const IGroupInfo *>(KVRList_getElement(pos));
        n += appendIGroupInitiators(g, nameFilter, skipDuplicates, dest, status);
    }
    return n;
}

int getAllInitiators(const Filer *filer, const char *igroupFilter, const char *nameFilter,
                     const char *osFilter, int skipDuplicates, KVRList *dest,
                     KALIXStatus *status) {
    int n = getFilerInitiators(filer, igroupFilter, nameFilter, osFilter, skipDuplicates, dest,
                               status);
    // The cached part is skipped after a failed igroup listing. With dest incomplete, IDs that
    // have joined an igroup would look as if they were only cached.
    if (checkStatus(status) == 0)
        n += appendCachedInitiators(filer, igroupFilter, nameFilter, osFilter, dest, status);
    return n;
}

void addInitiator(const Filer *filer, const char *name, const char *type, const char *os,
                  KALIXStatus *status) {
    CacheLock lock;
    CacheList cache;
    cache.l = HardwareIDCache_load(status);
    if (cache.l == nullptr)
        return;
    HardwareIDCache_add(status, filer->mFilerID, name, os, type, cache.l);
    // Saving only after a successful add keeps a list that was not properly updated from being
    // written back.
    if (checkStatus(status) == 0)
        HardwareIDCache_save(status, cache.l);
}

void deleteCachedInitiator(const Filer *filer, const char *name, KALIXStatus *status) {
    CacheLock lock;
    CacheList cache;
    cache.l = HardwareIDCache_load(status);
    if (cache.l == nullptr)
        return;
    // Comparing the length before and after the removal shows whether an entry was dropped. If the
    // name was not cached, the save is skipped.
    const int before = KVRList_getLength(cache.l);
    HardwareIDCache_remove(status, filer->mFilerID, name, 0, cache.l);
    if (checkStatus(status) == 0 && KVRList_getLength(cache.l) != before)
        HardwareIDCache_save(status, cache.l);
}

void deleteInitiator(const Filer *filer, const char *name, KALIXStatus *status) {
    // The cache lock is taken and released inside this call, so it is not held during the igroup
    // requests that follow. If the cache step fails, the igroups are left untouched.
    deleteCachedInitiator(filer, name, status);
    if (checkStatus(status) == 0)
        removeInitiatorFromAllIGroups(filer, name, status);
}

// ---- Initiator groups ----

void deleteIGroupForcibly(const CMPIBroker *broker, cxServerInfo *server, const char *igroupName,
                          CMPIStatus *status, const char *traceComponent) {
    // The trace entry is checked before the call because a broker need not supply it. The trace's
    // own status is dropped, so a failed trace does not stop the destroy.
    if (broker != nullptr && broker->eft != nullptr && broker->eft->trace != nullptr) {
        CMPIStatus st = broker->eft->trace(broker, CMPI_LEV_INFO, traceComponent,
                                           "Invoking igroup-destroy operation", nullptr);
        kvr::dropStatus(st);
    }
    Element req(createElement("igroup-destroy"));
    if (req == nullptr) {
        raise(broker, status, " Could not create 'igroup-destroy' API");
        return;
    }
    if (addStringElement(req.get(), "initiator-group-name", igroupName) == 0) {
        raise(broker, status, " Could not add initiator-group-name parameter");
        return;
    }
    if (addBoolElement(req.get(), "force", 1) == 0) {
        raise(broker, status, " Could not add force parameter");
        return;
    }
    std::string error;
    int errorNum = 0;
    if (!send(server, req.get(), &error, &errorNum)) {
        raise(broker, status, error.c_str(),
              errorNum == kErrNoIGroup ? CMPI_RC_ERR_NOT_FOUND : CMPI_RC_ERR_FAILED);
        return;
    }
    // The destroy has passed, so any earlier error in status is cleared. What the caller sees
    // afterwards comes from the ElementName removal alone.
    clearCMPIError(broker, status);
    // Comes after the destroy, so a failed destroy leaves the igroup with its ElementName. An
    // error raised here means the igroup is already gone and only the registry entry may remain.
    deleteIGroupElementName(broker, server, igroupName, status);
}

// Returns 1 when the filer accepted the rename, or 0 with status raised. Note that the new name is
// the first child and the old name the second.
int renameIGroup(const CMPIBroker *broker, const Filer *filer, const char *oldName,
                 const char *newName, CMPIStatus *status) {
    return sendOwnRequest(broker, filer, status, "igroup-rename",
                          "igroup-rename api creation failed.",
                          {{"initiator-group-new-name", newName,
                            "Failed to add initiator-group-new-name parameter."},
                           {"initiator-group-name", oldName,
                            "Failed to add initiator-group-name parameter."}});
}

int setIGroupElementName(const CMPIBroker *broker, const Filer *filer, const char *igroupName,
                         const char *elementName, CMPIStatus *status) {
    // Must come before the key is built, since appending a null pointer to a std::string is
    // undefined.
    if (igroupName == nullptr) {
        raise(broker, status, "Insufficient memory.");
        return 0;
    }
    // A named local, because the child below keeps only its c_str() pointer, which has to stay
    // valid until the request is sent.
    const std::string key = elementNameKey(igroupName);
    return sendOwnRequest(broker, filer, status, "registry-set",
                          "registry-set api creation failed.",
                          {{"registry-key", key.c_str(), "Failed to add registry-key parameter."},
                           {"registry-value", elementName,
                            "Failed to add registry-value parameter."}});
}

// ---- Keys ----

char *encodeProtocolControllerDeviceID(const char *igroupName, KALIXStatus *status) {
    // A null name gives a null ID without an error, whereas a failed allocation gives null with
    // status set. Otherwise the caller owns the new string, for example "SPC:ig1" for "ig1".
    if (igroupName == nullptr)
        return nullptr;
    char *id = newDelimitedStringCat("SPC", ":", igroupName);
    if (id == nullptr)
        fail(status, "KALIX_ProtocolController Insufficient memory");
    return id;
}

// Reverses the encoding above by taking all that follows the first separating colon. "SPC:ig1"
// gives "ig1", and "SPC:a:b" gives "a:b", so colons inside an igroup name survive. The text before
// the colon is not compared with "SPC".
void decodeProtocolControllerDeviceID(const char *deviceID, char **igroupName,
                                      KALIXStatus *status) {
    if (igroupName == nullptr)
        return;
    *igroupName = nullptr;
    const char *p = deviceID != nullptr ? deviceID : "";
    // Leading colons are skipped, so ":SPC:ig1" also gives "ig1". A null, empty or all-colon ID
    // ends up at the terminator and is reported as malformed.
    while (*p == ':')
        ++p;
    if (*p == '\0') {
        fail(status, "Malformed input SPCName does not follow the format SPC:SPCName");
        return;
    }
    const char *colon = std::strchr(p, ':');
    // An ID such as "SPC" or "SPC:" has no name part. That leaves *igroupName null with no error,
    // so callers must test the pointer as well as the status.
    if (colon == nullptr || colon[1] == '\0')
        return;
    *igroupName = kvrstrdup(colon + 1);
    if (*igroupName == nullptr)
        fail(status, "KALIX_ProtocolController Insufficient memory");
}

CMPIObjectPath *newProtocolControllerObjectPath(const CMPIBroker *broker,
                                                const CMPIObjectPath *namespacePath,
                                                const char *igroupName, const char *systemName,
                                                CMPIStatus *status) {
    const char *const cls = "KALIX_ProtocolController";
    CMPIObjectPath *path = createCMPIObjectPath(broker, status, namespacePath, cls);
    // The path is returned even when status is bad, here and further down. Callers must judge the
    // outcome by status, not by a non-null path.
    if (path == nullptr || status->rc != CMPI_RC_OK)
        return path;
    KStatus k;
    KText deviceID(encodeProtocolControllerDeviceID(igroupName, k.get()));
    if (checkStatus(k.get()) != 0) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return path;
    }
    const struct {
        const char *name;
        const char *value;
    } keys[] = {
        {"DeviceID", deviceID.p},
        {"CreationClassName", cls},
        {"SystemCreationClassName", "KALIX_StorageSystem"},
        {"SystemName", systemName},
    };
    for (const auto &key : keys) {
        // For CMPI_chars the value argument is the character pointer itself, cast to CMPIValue*,
        // and not the address of a CMPIValue.
        CMPIStatus st = path->ft->addKey(path, key.name,
                                         reinterpret_cast<const CMPIValue *>(key.value),
                                         CMPI_chars);
        // Stops at the first key that fails and hands its status to the caller; the path then has
        // only the keys added before it.
        if (st.rc != CMPI_RC_OK) {
            kvr::assignStatus(status, st);
            break;
        }
    }
    return path;
}

// Splits the name part at "|": "ig1|iqn.a" gives igroup "ig1" and initiator "iqn.a". Both results
// point into the buffer behind name, which strtok_r cuts up in place, so they must not be freed
// and are valid only as long as that buffer.
void decodeAuthorizedPrivilegeInstanceID(char *instanceID, char **host, unsigned long *port,
                                         char **igroup, char **initiator, KALIXStatus *status) {
    char *name = nullptr;
    if (getFilerAndNameFromInstanceId(status, instanceID, host, port, &name) == 0)
        return;
    char *save = nullptr;
    // strtok_r skips leading separators and treats a run of them as one, so an empty igroup is not
    // detected as such: "|iqn.a" yields "iqn.a" as the igroup and then fails on the missing
    // initiator.
    char *g = name != nullptr ? strtok_r(name, "|", &save) : nullptr;
    if (g == nullptr) {
        fail(status, "Failed to parse igroup portion of KALIX_AuthorizedPrivilege.InstanceID");
        return;
    }
    char *i = strtok_r(nullptr, "|", &save);
    if (i == nullptr) {
        fail(status, "Failed to parse initiator portion of KALIX_AuthorizedPrivilege.InstanceID");
        return;
    }
    // The outputs are written only after both parts have been found, so a failed parse leaves the
    // caller's igroup and initiator values unchanged.
    if (igroup != nullptr)
        *igroup = g;
    if (initiator != nullptr)
        *initiator = i;
}

// ---- Authorized paths ----

void freeCXAuthorizedPath(void *p) {
    auto *path = static_cast<CXAuthorizedPath *>(p);
    if (path == nullptr)
        return;
    kvrfree(path->mIGroup);
    kvrfree(path->mInitiator);
    kvrfree(path);
}

// Produces one record for each pair of igroup and matching initiator, so an initiator in three
// igroups gives three records. Records already appended stay in dest when an error ends the walk.
void getCXAuthorizedPaths(const Filer *filer, const char *, const char *igroupFilter,
                          const char *initiatorFilter, KVRList *dest, KALIXStatus *status) {
    IGroups groups(getIGroupInfo(filer, nullptr, igroupFilter, initiatorFilter, nullptr, nullptr,
                                 status));
    if (groups == nullptr)
        return;
    for (KVRListIter *gp = KVRList_getFirst(groups.get()); gp != nullptr && checkStatus(status) == 0;
         gp = KVRList_getNext(groups.get(), gp)) {
        const auto *g = static_cast<const IGroupInfo *>(KVRList_getElement(gp));
        for (KVRListIter *ip = KVRList_getFirst(g->mInitiators);
             ip != nullptr && checkStatus(status) == 0; ip = KVRList_getNext(g->mInitiators, ip)) {
            const char *name = static_cast<const char *>(KVRList_getElement(ip));
            if (name == nullptr || !passesStringFilter(initiatorFilter, name))
                continue;
            CXAuthorizedPath *p = newCXAuthorizedPath(g->mName, name);
            // Covers a failed allocation and a failed append alike, as freeCXAuthorizedPath
            // accepts null. Setting the status then ends both loops through their checkStatus
            // conditions.
            if (p == nullptr || KVRList_append(dest, p) == 0) {
                freeCXAuthorizedPath(p);
                fail(status, kMMNoMemory);
            }
        }
    }
}

// Null always means failure with status set; no match gives an empty list. The caller frees the
// list with freeCXAuthorizedPath as its element function.
KVRList *getAuthorizedPaths(const Filer *filer, const char *igroupFilter,
                            const char *initiatorFilter, KALIXStatus *status) {
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        fail(status, "KALIX_AuthorizedPrivilege Insufficient memory");
        return nullptr;
    }
    getCXAuthorizedPaths(filer, nullptr, igroupFilter, initiatorFilter, list, status);
    if (checkStatus(status) != 0) {
        // A partly filled list is thrown away as a whole, so the caller never receives an
        // incomplete result.
        KVRList_free(list, freeCXAuthorizedPath);
        return nullptr;
    }
    return list;
}

CXAuthorizedPath *getControllerByInstanceID(const CMPIBroker *broker, const Filer *filer,
                                            const char *igroup, const char *initiator,
                                            CMPIStatus *status) {
    KStatus k;
    KVRList *list = getAuthorizedPaths(filer, igroup, initiator, k.get());
    if (list == nullptr) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return nullptr;
    }
    KVRListIter *pos = KVRList_getFirst(list);
    // The first match is taken out before the list is freed, otherwise the returned record would
    // be freed with it. With no match the result is null and status is left unraised.
    auto *first = pos != nullptr ? static_cast<CXAuthorizedPath *>(KVRList_removeIter(list, &pos))
                                 : nullptr;
    KVRList_free(list, freeCXAuthorizedPath);
    return first;
}

// ---- Object paths to records ----

CXAuthorizedPath *mapAuthorizedPrivilegeToAuthorizedPath(const CMPIBroker *broker,
                                                         CMPIStatus *status,
                                                         const CMPIObjectPath *path,
                                                         Filer **filerOut) {
    // Has to stay in scope until the lookup is done, because the igroup and initiator decoded from
    // it are not copies.
    KText id(getKeyAsChar(status, path, "InstanceID"));
    if (status->rc != CMPI_RC_OK || id.p == nullptr)
        return nullptr;
    char *host = nullptr, *igroup = nullptr, *initiator = nullptr;
    unsigned long port = 0;
    KStatus k;
    decodeAuthorizedPrivilegeInstanceID(id.p, &host, &port, &igroup, &initiator, k.get());
    if (checkStatus(k.get()) != 0) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return nullptr;
    }
    Filer *filer = getFilerByName(status, broker, nullptr, path, host, port);
    if (filer == nullptr)
        return nullptr;
    CXAuthorizedPath *found = getControllerByInstanceID(broker, filer, igroup, initiator, status);
    // Comes after the last use of filer, which may no longer exist once this call returns if the
    // caller did not ask for it.
    returnOrFreeFiler(filer, filerOut, status);
    return found;
}

KALIXInitiator *mapStorageHardwareIDtoInitiator(const CMPIBroker *broker, CMPIStatus *status,
                                                const CMPIObjectPath *path, Filer **filerOut) {
    // Follows the same course as the privilege mapping above, but the name part is used whole as
    // the initiator name, and cached IDs are searched as well as igroups.
    KText id(getKeyAsChar(status, path, "InstanceID"));
    if (status->rc != CMPI_RC_OK || id.p == nullptr)
        return nullptr;
    char *host = nullptr, *name = nullptr;
    unsigned long port = 0;
    KStatus k;
    if (getFilerAndNameFromInstanceId(k.get(), id.p, &host, &port, &name) == 0) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return nullptr;
    }
    Filer *filer = getFilerByName(status, broker, nullptr, path, host, port);
    if (filer == nullptr)
        return nullptr;
    KALIXInitiator *found = nullptr;
    {
        OwnedList list(freeKALIXInitiator);
        if (list.l == nullptr) {
            raise(broker, status, "KALIX_StorageHardwareID Insufficient Memory");
        } else {
            // Skips duplicates because a single record is wanted. Igroup members come before
            // cached IDs in the list, so the first element is an igroup record if there is one.
            getAllInitiators(filer, nullptr, name, nullptr, 1, list.l, k.get());
            if (checkStatus(k.get()) != 0)
                raiseCMPIErrorKALIX(broker, status, k.get());
            else
                found = static_cast<KALIXInitiator *>(list.takeFirst());
        }
    }
    returnOrFreeFiler(filer, filerOut, status);
    return found;
}

IGroupInfo *mapProtocolControllerToIGroupInfo(const CMPIBroker *broker, CMPIStatus *status,
                                              const CMPIObjectPath *path, Filer **filerOut) {
    // From here on the filer is owned by this function, so each later exit must free it or pass it
    // to returnOrFreeFiler.
    Filer *filer = filerOfSystemNameKey(broker, status, path, "Insufficient memory");
    if (filer == nullptr)
        return nullptr;
    const char *deviceID = getKeyAsConstChar(status, path, "DeviceID");
    if (status->rc != CMPI_RC_OK) {
        freeFiler(filer);
        return nullptr;
    }
    IGroupInfo *found = nullptr;
    KStatus k;
    KText igroup;
    decodeProtocolControllerDeviceID(deviceID, igroup.out(), k.get());
    // An ID without a name part skips the lookup and gives null with no error, the same answer as
    // for an igroup that is not found.
    if (checkStatus(k.get()) == 0 && igroup.p != nullptr)
        found = findIGroupInfo(filer, nullptr, igroup.p, nullptr, nullptr, nullptr, k.get());
    if (checkStatus(k.get()) != 0)
        raiseCMPIErrorKALIX(broker, status, k.get());
    returnOrFreeFiler(filer, filerOut, status);
    return found;
}

LunInfo *mapStorageVolumeToLunInfo(const CMPIBroker *broker, CMPIStatus *status,
                                   const CMPIObjectPath *path, Filer **filerOut) {
    Filer *filer =
        filerOfSystemNameKey(broker, status, path, "KALIX_StorageVolume: Insufficient memory");
    if (filer == nullptr)
        return nullptr;
    LunInfo *found = nullptr;
    const char *deviceID = getKeyAsConstChar(status, path, "DeviceID");
    KText lunPath;
    const char *serial = nullptr;
    // Each step runs only while status is still good, so all failures fall through to the single
    // returnOrFreeFiler at the end and the filer is not leaked.
    if (status->rc == CMPI_RC_OK)
        decodeStorageVolumeDeviceID(broker, filer, status, deviceID, lunPath.out(), &serial);
    if (status->rc == CMPI_RC_OK && lunPath.p != nullptr) {
        OwnedList list(freeLunElement);
        if (list.l == nullptr)
            raise(broker, status, "Insufficient memory");
        else {
            getStorageVolumes(broker, filer, nullptr, lunPath.p, nullptr, nullptr, list.l, status);
            if (status->rc == CMPI_RC_OK)
                found = static_cast<LunInfo *>(list.takeFirst());
        }
    }
    returnOrFreeFiler(filer, filerOut, status);
    return found;
}

// Without an igroup name the matching LUNs go straight into dest. With one, the filer's LUNs are
// read into a private list and those whose path is mapped to the igroup are moved across. The
// caller owns what dest receives.
void getStorageVolumes(const CMPIBroker *broker, const Filer *filer, const char *igroupName,
                       const char *lunFilter1, const char *lunFilter2, const char *lunFilter3,
                       KVRList *dest, CMPIStatus *status) {
    KStatus k;
    if (igroupName == nullptr) {
        getLunInfo(k.get(), filer, lunFilter1, lunFilter2, lunFilter3, 0, 0, dest);
        if (checkStatus(k.get()) != 0)
            raiseCMPIErrorKALIX(broker, status, k.get());
        return;
    }
    IGroup group(findIGroupInfo(filer, nullptr, igroupName, nullptr, nullptr, nullptr, k.get()));
    if (checkStatus(k.get()) != 0) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return;
    }
    // An unknown igroup and one with no mapped LUNs both give an empty result without an error,
    // and the LUN query is saved.
    if (group == nullptr || KVRList_isEmpty(group->mMappedLUNs))
        return;
    OwnedList luns(freeLunElement);
    if (luns.l == nullptr) {
        raise(broker, status, "KALIX_StorageVolume: Insufficient memory");
        return;
    }
    getLunInfo(k.get(), filer, nullptr, nullptr, lunFilter3, 0, 0, luns.l);
    if (checkStatus(k.get()) != 0) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return;
    }
    // The outer loop follows the igroup's mappings, so dest receives the LUNs in mapping order. A
    // mapping whose path matches no LUN is silently passed over.
    for (KVRListIter *mp = KVRList_getFirst(group->mMappedLUNs);
         mp != nullptr && status->rc == CMPI_RC_OK; mp = KVRList_getNext(group->mMappedLUNs, mp)) {
        const auto *mapped = static_cast<const MappedLUN *>(KVRList_getElement(mp));
        if (mapped == nullptr || mapped->mPath == nullptr)
            continue;
        for (KVRListIter *lp = KVRList_getFirst(luns.l); lp != nullptr;
             lp = KVRList_getNext(luns.l, lp)) {
            auto *lun = static_cast<LunInfo *>(KVRList_getElement(lp));
            if (lun == nullptr || lun->mPath == nullptr ||
                std::strcmp(lun->mPath, mapped->mPath) != 0)
                continue;
            // The LUN leaves the private list before it is appended to dest, so it never has two
            // owners; if it stayed, the list's destructor would free a record that dest still
            // uses. A second mapping of the same path then finds nothing, and the LUN is listed
            // once.
            KVRList_removeIter(luns.l, &lp);
            if (KVRList_append(dest, lun) == 0) {
                // At this point neither list owns the LUN, so it has to be freed by hand. The
                // raised status then ends the outer loop.
                freeLun(lun);
                raise(broker, status, "KALIX_StorageVolume: Insufficient memory");
            }
            // Leaves the inner loop right after the removal, so the iterator changed by
            // KVRList_removeIter is not used again.
            break;
        }
    }
}

} // extern "C"
