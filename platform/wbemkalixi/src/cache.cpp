// The filer cache: one entry per filer ID, each with its own lock, made on demand.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "element.h"
#include "internal.h"

namespace {

// Shared through shared_ptr, so an entry erased from the map lives on until the last thread using
// it lets go; only then does the destructor free its texts.
struct Entry {
    std::mutex lock;
    bool filled = false;
    FilerCacheEntry data{};

    ~Entry() {
        kvrfree(data.mFilerID);
        kvrfree(data.mFilerDevices.mISCSINodeName);
    }
};

// Guards the map itself, not the entries in it. It is held only for a lookup, insert or erase and
// never while a filer is asked, so a slow filer holds up only the threads that need its own entry.
std::mutex gMapLock;
std::map<std::string, std::shared_ptr<Entry>> gEntries;

// The entries this thread holds locked; release finds them here, also after a delete.
thread_local std::map<std::string, std::shared_ptr<Entry>> tHeld;

struct CloningNode {
    std::mutex lock;
};
std::mutex gCloningLock;
std::map<std::string, std::shared_ptr<CloningNode>> gCloning;
thread_local std::map<std::string, std::shared_ptr<CloningNode>> tCloningHeld;

// Finds or makes the entry but does not lock it or ask the filer. A new entry starts with
// file-system status 5 (OK) and filled false, so the first lock reads the filer.
std::shared_ptr<Entry> entryFor(const std::string &id) {
    std::lock_guard g(gMapLock);
    auto &e = gEntries[id];
    if (!e) {
        e = std::make_shared<Entry>();
        e->data.mFilerID = kvrstrdup(id.c_str());
        e->data.mFilerSpecificData.mFileSystemStatus = 5;
    }
    return e;
}

// Reads the filer's data into the entry (its lock held). false with a reason when the filer
// could not be asked; a filer without iSCSI is no failure.
bool fill(Entry &e, const Filer *filer, std::string *why) {
    cxServerInfo *conn = _createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                           filer->mComType, filer->mPort, __FILE__, __LINE__);
    if (conn == nullptr) {
        *why = "Failed to create Server connection";
        return false;
    }
    cxElement *req = _createElement("iscsi-node-get-name", __FILE__, __LINE__);
    cxElement *out = req != nullptr ? _invokeServerElement(conn, req, __FILE__, __LINE__) : nullptr;
    bool reached = out != nullptr;
    // The old name goes before the answer is examined, so after any failure the field is NULL
    // rather than stale.
    kvrfree(e.data.mFilerDevices.mISCSINodeName);
    e.data.mFilerDevices.mISCSINodeName = nullptr;
    if (checkResultStatus(out) == 1) {
        const char *name = getStringElement(out, "node-name");
        if (name != nullptr && *name != '\0') e.data.mFilerDevices.mISCSINodeName = kvrstrdup(name);
    } else if (out != nullptr) {
        // An error number outside this range came from the filer itself. It still counts as
        // reached, so the entry becomes filled with a NULL name and later locks do not ask again.
        int err = getResultErrorNum(out);
        // Errors the client makes itself mean the filer was not reached.
        if (err >= CX_ERR_LOGIN_REFUSED && err <= CX_ERR_BAD_REPLY) {
            reached = false;
            const char *r = getResultErrorString(out);
            *why = r != nullptr ? r : "filer not reached";
        }
    }
    if (out == nullptr) *why = "Insufficient memory";
    freeElement(out);
    freeElement(req);
    destroyServerInfo(conn);
    e.filled = reached;
    return reached;
}

bool validFiler(const Filer *filer) {
    return filer != nullptr && filer->mFilerID != nullptr && filer->mFilerID[0] != '\0';
}

}  // namespace

extern "C" {

// On success the entry stays locked after the return, and the pointer is valid until this thread
// calls FilerCache_releaseEntry with the same filer ID.
FilerCacheEntry *FilerCache_lockEntry(const Filer *filer, KALIXStatus *status) {
    if (!validFiler(filer)) {
        kvr::fail(status, "FilerCache: no filer given");
        return nullptr;
    }
    std::string id = filer->mFilerID;
    // std::mutex is not recursive, so a second lock by the same thread has to be refused here
    // instead of blocking on itself.
    if (tHeld.count(id) != 0) {
        kvr::fail(status, "FilerCache: entry of " + id + " is already locked by this thread");
        return nullptr;
    }
    try {
        std::shared_ptr<Entry> e = entryFor(id);
        e->lock.lock();
        if (!e->filled) {
            std::string why;
            // The result is ignored on purpose: the caller still gets the entry, and filled stays
            // false, so the next lock tries the filer again.
            fill(*e, filer, &why);  // a filer that cannot be reached leaves the name NULL
        }
        tHeld[id] = e;
        return &e->data;
    } catch (...) {
        kvr::fail(status, "Insufficient memory");
        return nullptr;
    }
}

void FilerCache_releaseEntry(const Filer *filer) {
    if (!validFiler(filer)) return;
    auto it = tHeld.find(filer->mFilerID);
    if (it == tHeld.end()) return;
    // The local reference keeps the mutex alive through the unlock, even when the entry has left
    // gEntries and this is its last owner.
    std::shared_ptr<Entry> e = std::move(it->second);
    tHeld.erase(it);
    e->lock.unlock();
}

FilerSpecificData *FilerCache_getFilerSpecificData(FilerCacheEntry *entry) {
    return entry != nullptr ? &entry->mFilerSpecificData : nullptr;
}

// With fillNow 0 this only makes sure the entry exists. Otherwise it reads the filer again even if
// the entry was already filled, and the calling thread must not hold that entry locked.
int FilerCache_addEntry(const Filer *filer, int fillNow, KALIXStatus *status) {
    if (!validFiler(filer)) {
        kvr::fail(status, "FilerCache: no filer given");
        return 0;
    }
    try {
        std::shared_ptr<Entry> e = entryFor(filer->mFilerID);
        if (!fillNow) return 1;
        std::lock_guard g(e->lock);
        std::string why;
        if (!fill(*e, filer, &why)) {
            kvr::fail(status, "FilerCache: unable to read " + std::string(filer->mHost ? filer->mHost : "") +
                                  ": " + why);
            return 0;
        }
        return 1;
    } catch (...) {
        kvr::fail(status, "Insufficient memory");
        return 0;
    }
}

// Erases only the map's reference. A thread holding the entry can go on using and releasing it,
// while the next lookup of the ID makes a fresh one.
int FilerCache_deleteEntry(const Filer *filer) {
    if (!validFiler(filer)) return 0;
    std::lock_guard g(gMapLock);
    return gEntries.erase(filer->mFilerID) != 0;
}

int FilerCache_deleteVolume(const Filer *filer, const char *volumeName, KALIXStatus *status) {
    if (!validFiler(filer) || volumeName == nullptr) {
        kvr::fail(status, "FilerCache: no filer or volume given");
        return 0;
    }
    return 1;
}

int addCloningMutexNode(const Filer *filer) {
    if (!validFiler(filer)) return 0;
    try {
        std::lock_guard g(gCloningLock);
        auto &n = gCloning[filer->mFilerID];
        if (!n) n = std::make_shared<CloningNode>();
        return 1;
    } catch (...) {
        return 0;
    }
}

int deleteCloningMutexNode(const Filer *filer) {
    if (!validFiler(filer)) return 0;
    std::lock_guard g(gCloningLock);
    return gCloning.erase(filer->mFilerID) != 0;
}

// Returns 0 unless addCloningMutexNode has made a node for the filer, and also when this thread
// already holds it. Otherwise it blocks until the mutex is free.
int lockCloningMutex(const Filer *filer) {
    if (!validFiler(filer) || tCloningHeld.count(filer->mFilerID) != 0) return 0;
    std::shared_ptr<CloningNode> n;
    {
        std::lock_guard g(gCloningLock);
        auto it = gCloning.find(filer->mFilerID);
        if (it == gCloning.end()) return 0;
        // Copying the reference lets gCloningLock go before the wait below, so other filers' nodes
        // stay usable and a delete meanwhile cannot destroy the mutex.
        n = it->second;
    }
    n->lock.lock();
    try {
        tCloningHeld[filer->mFilerID] = n;
    } catch (...) {
        // Without a record in tCloningHeld, unlockCloningMutex could not find the node, so the
        // mutex is given back before reporting failure.
        n->lock.unlock();
        return 0;
    }
    return 1;
}

void unlockCloningMutex(const Filer *filer) {
    if (!validFiler(filer)) return;
    auto it = tCloningHeld.find(filer->mFilerID);
    if (it == tCloningHeld.end()) return;
    std::shared_ptr<CloningNode> n = std::move(it->second);
    tCloningHeld.erase(it);
    n->lock.unlock();
}

}  // extern "C"
