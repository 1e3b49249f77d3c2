// The model of KALIX_SynchronizationAspect: one aspect per LUN clone whose
// parent LUN is on the same filer, telling which LUN it came from, when its
// backing snapshot was taken and how far it has been split from the parent.
// Association filter word 1 is the path of one LUN (the storage volume at
// the other end); the aspect of that LUN is its only answer.
#include <kvr_model.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kalix::model;

constexpr const char *kNoMemory = "KALIX_SynchronizationAspectInsufficient memory.";

struct Aspect {
    std::string serial;         // the clone's serial number (the key)
    std::string path;           // the clone's LUN path
    std::string backing;        // its backing snapshot file
    std::string parentSerial;   // the parent LUN's serial number
    bool detailed = false;      // point in time and copy status were read
    std::uint64_t seconds = 0;  // the backing snapshot's time; 0 unknown
    CMPIUint16 copyStatus = 2;
};

void freeAspect(void *p) { delete static_cast<Aspect *>(p); }

struct LunList {
    KVRList *list = KVRList_new();
    ~LunList() { freeLunInfo(list); }
    LunList() = default;
    LunList(const LunList &) = delete;
    LunList &operator=(const LunList &) = delete;
};

using Element = kvr::ElementPtr;
using Connection = kvr::ConnectionPtr;
using Iterator = kvr::IteratorPtr;

// Releases from 7.3.1 on list clone states; older ones report split progress
// and keep the snapshot time in the volume's snapshot list.
bool newRelease(Call &call, bool *isNew) {
    int major = 0, minor = 0, micro = 0;
    KStatus k;
    getSystemVersion(call.filer, k.get(), &major, &minor, &micro);
    if (!call.check(k))
        return false;
    *isNew = major > 7 || (major == 7 && (minor > 3 || (minor == 3 && micro > 0)));
    return true;
}

bool readLuns(Call &call, const char *path, int clonedOnly, KVRList *out) {
    if (out == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    KStatus k;
    getLunInfo(k.get(), call.filer, path, nullptr, nullptr, clonedOnly, 0, out);
    return call.check(k);
}

std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The backing snapshot file is "/vol/<volume>/.snapshot/<snapshot>/<lun>":
// the snapshot is matched by its name part; a backing text that is a bare
// snapshot name is matched whole.
bool backs(const SnapshotInfo &snap, const std::string &backing) {
    if (snap.mName == nullptr)
        return false;
    const std::vector<std::string> parts = components(backing);
    if (parts.size() >= 4 && parts[2] == ".snapshot")
        return parts[3] == snap.mName;
    return backing == snap.mName;
}

// Seconds since the epoch when the clone's backing snapshot was taken, read
// from the snapshots of the volume that holds it; 0 when none is found.
bool pointInTime(Call &call, Aspect &a, bool isNew) {
    a.seconds = 0;
    if (isNew)
        return true;
    std::vector<std::string> parts = components(a.backing);
    if (parts.size() < 4 || parts[2] != ".snapshot")
        parts = components(a.path);
    if (parts.size() < 2)
        return true;
    struct Volumes {
        KVRList *list = KVRList_new();
        ~Volumes() { freeVolumeInfo(list); }
    } volumes;
    if (volumes.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    KStatus k;
    getVolumeInfo(k.get(), call.filer, nullptr, parts[1].c_str(), nullptr, VOLUME_TYPE_ALL, 1,
                  volumes.list);
    if (!call.check(k))
        return false;
    const auto *volume =
        static_cast<const VolumeInfo *>(KVRList_getFirstElement(volumes.list, nullptr, nullptr));
    if (volume == nullptr || volume->mSnapshots == nullptr)
        return true;
    for (KVRListIter *p = KVRList_getFirst(volume->mSnapshots); p != nullptr;
         p = KVRList_getNext(volume->mSnapshots, p)) {
        const auto *snap = static_cast<const SnapshotInfo *>(KVRList_getElement(p));
        if (snap != nullptr && backs(*snap, a.backing)) {
            a.seconds = snap->mAccessTime;
            break;
        }
    }
    return true;
}

bool raiseResult(Call &call, const cxElement *result) {
    const char *reason = getResultErrorString(result);
    call.raise(CMPI_RC_ERR_FAILED, reason != nullptr ? reason : "");
    return false;
}

// 3 while the clone is being made or split, 4 when done, 2 otherwise.
bool copyStatus(Call &call, Aspect &a, bool isNew) {
    a.copyStatus = 2;
    Connection conn(createServerInfo(call.filer->mHost, call.filer->mUserName, call.filer->mPwd,
                                     call.filer->mDevice, call.filer->mComType, call.filer->mPort));
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_SynchronizationAspectFailed to create connection to server.");
        return false;
    }
    if (isNew) {
        Element request(createElement("clone-list-status"));
        if (request == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED,
                       "KALIX_SynchronizationAspectFailed to create 'clone-list-status' API.");
            return false;
        }
        Element result(invokeServerElement(conn.get(), request.get()));
        if (checkResultStatus(result.get()) != 1)
            return raiseResult(call, result.get());
        const cxElement *status = getChildElement(result.get(), "status");
        if (status == nullptr)
            return true;
        Iterator children(createIterator(status));
        if (children == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED,
                       "KALIX_SynchronizationAspectFailed to create clone status iterator.");
            return false;
        }
        while (const cxElement *op = getNextElement(children.get())) {
            const char *file = getStringElement(op, "destination-file");
            if (file == nullptr || a.path != file)
                continue;
            const char *state = getStringElement(op, "clone-state");
            if (state != nullptr && std::strcmp(state, "running") == 0)
                a.copyStatus = 3;
            else if (state != nullptr && std::strcmp(state, "completed") == 0)
                a.copyStatus = 4;
            break;
        }
        return true;
    }
    Element request(createElement("lun-clone-split-status-list-info"));
    if (request == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_SynchronizationAspectFailed to create "
                                       "'lun-clone-split-status-list-info' API.");
        return false;
    }
    if (addStringElement(request.get(), "path", a.path.c_str()) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_SynchronizationAspectFailed to add path parameter");
        return false;
    }
    Element result(invokeServerElement(conn.get(), request.get()));
    // No split running: the split has finished.
    if (getResultErrorNum(result.get()) == 9093) {
        a.copyStatus = 4;
        return true;
    }
    if (checkResultStatus(result.get()) != 1)
        return raiseResult(call, result.get());
    const cxElement *status = getChildElement(result.get(), "status");
    if (status == nullptr)
        return true;
    // Filers put the block counts inside "status" or beside it.
    const cxElement *counts =
        getChildElement(status, "blocks-total") != nullptr ? status : result.get();
    const long long total = getIntElement(counts, "blocks-total", 0);
    const long long done = getIntElement(counts, "blocks-completed", 0);
    if (total != 0 && done == total)
        a.copyStatus = 4;
    else if (total != 0 && done < total)
        a.copyStatus = 3;
    return true;
}

// Appends the aspect of clone under parent; details only for instances.
bool addAspect(Call &call, const LunInfo &clone, const LunInfo &parent, bool keysOnly,
               const bool *isNew, KVRList *records) {
    auto a = std::make_unique<Aspect>();
    a->serial = clone.mSerialNumber != nullptr ? clone.mSerialNumber : "";
    a->path = clone.mPath != nullptr ? clone.mPath : "";
    a->backing = clone.mBackingSnapshot != nullptr ? clone.mBackingSnapshot : "";
    a->parentSerial = parent.mSerialNumber != nullptr ? parent.mSerialNumber : "";
    if (!keysOnly) {
        if (!pointInTime(call, *a, *isNew) || !copyStatus(call, *a, *isNew))
            return false;
        a->detailed = true;
    }
    if (KVRList_append(records, a.get()) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    a.release();
    return true;
}

template <class F>
void eachLun(KVRList *list, F f) {
    for (KVRListIter *p = KVRList_getFirst(list); p != nullptr; p = KVRList_getNext(list, p))
        if (!f(*static_cast<const LunInfo *>(KVRList_getElement(p))))
            return;
}

// Every clone under its parent, parents in the filer's LUN order. The LUNs
// and the clones are read once for the whole walk.
void allAspects(Call &call, bool keysOnly, KVRList *records) {
    if (call.systemName() == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_SynchronizationAspectFailed to encode System Name.");
        return;
    }
    LunList luns, clones;
    if (!readLuns(call, nullptr, 0, luns.list) || !readLuns(call, nullptr, 1, clones.list))
        return;
    if (KVRList_getLength(clones.list) == 0)
        return;
    bool isNew = false;
    if (!keysOnly && !newRelease(call, &isNew))
        return;
    eachLun(luns.list, [&](const LunInfo &parent) {
        eachLun(clones.list, [&](const LunInfo &clone) {
            if (parent.mPath != nullptr &&
                isParentLun(call.broker, call.status, parent.mPath, &clone) == 1)
                addAspect(call, clone, parent, keysOnly, &isNew, records);
            return call.ok();
        });
        return call.ok();
    });
}

// The aspect of the clone at lunPath; none when it is no clone or its parent is gone.
void aspectOfLun(Call &call, const char *lunPath, bool keysOnly, KVRList *records) {
    LunList parent;
    if (parent.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return;
    }
    getParentStorageVolume(call.broker, call.filer, lunPath, parent.list, call.status);
    const auto *p = static_cast<const LunInfo *>(KVRList_getFirstElement(parent.list, nullptr, nullptr));
    if (!call.ok() || p == nullptr)
        return;
    LunList clone;
    if (!readLuns(call, lunPath, 1, clone.list))
        return;
    const auto *c = static_cast<const LunInfo *>(KVRList_getFirstElement(clone.list, nullptr, nullptr));
    if (c == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_SynchronizationAspect: Lun is null.");
        return;
    }
    bool isNew = false;
    if (!keysOnly && !newRelease(call, &isNew))
        return;
    addAspect(call, *c, *p, keysOnly, &isNew, records);
}

bool setPointInTime(Call &call, CMPIInstance *instance, const CMPIObjectPath *, const Aspect &a) {
    if (!a.detailed)
        return true;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIDateTime *dt = call.broker->eft->newDateTimeFromBinary(
        call.broker, static_cast<CMPIUint64>(a.seconds) * 1000000ULL, 0, &st);
    if (dt == nullptr || st.rc != CMPI_RC_OK) {
        dropStatus(st);
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    st = instance->ft->setProperty(instance, "WhenPointInTime", reinterpret_cast<CMPIValue *>(&dt),
                                   CMPI_dateTime);
    dt->ft->release(dt);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, kNoMemory);
        dropStatus(st);
        return false;
    }
    return true;
}

std::string quoted(const char *value) {
    std::string out = "\"";
    for (const char *c = value; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

// The parent LUN's storage volume path as text: "<namespace>:KALIX_StorageVolume."
// and its keys in name order. Written here rather than by the CIMOM, whose
// text forms differ (host, key order), so that a client reads the same path
// whichever CIMOM serves it.
PropValue sourceElement(Call &call, const Aspect &a) {
    Text deviceID(getStorageVolumeEncodedDeviceID(call.broker, call.status, a.parentSerial.c_str()));
    const char *system = call.systemName();
    if (deviceID == nullptr || system == nullptr || !call.ok())
        return PropValue::none();
    std::string text;
    Text ns(getNamespaceAsChar(call.broker, call.ref, call.status));
    if (!call.ok())
        return PropValue::none();
    if (ns != nullptr && *ns != '\0')
        text = std::string(ns.get()) + ":";
    text += "KALIX_StorageVolume.CreationClassName=\"KALIX_StorageVolume\",DeviceID=" +
            quoted(deviceID.get()) +
            ",SystemCreationClassName=\"KALIX_StorageSystem\",SystemName=" + quoted(system);
    return PropValue::chars(text);
}

struct SynchronizationAspectModel : ModelBase<Aspect> {
    static constexpr const char *className = "KALIX_SynchronizationAspect";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "KALIX_SynchronizationAspectNo such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::InstanceID, "KALIX_SynchronizationAspectInstanceID is NULL."},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const Aspect &a) { return a.serial; }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("CopyStatus", [](Call &, const Aspect &a) {
            return a.detailed ? PropValue::u16(a.copyStatus) : PropValue::none();
        }),
        fixedU16("SyncType", 8),
        valueProp("ElementName", [](Call &, const Aspect &a) { return PropValue::chars(a.path); }),
        fixedU16("CopyMethodology", 2),
        customProp("WhenPointInTime", setPointInTime),
        valueProp("SourceElement", sourceElement),
    };

    static void freeList(KVRList *list) { KVRList_free(list, freeAspect); }

    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        if (!filter.given) {
            allAspects(call, keysOnly, records);
            return;
        }
        if (filter.word1 != nullptr)
            aspectOfLun(call, static_cast<const char *>(filter.word1), keysOnly, records);
    }

    // The key's name part is the clone's serial number.
    static void find(Call &call, const CMPIObjectPath *, const char *serial, bool keysOnly,
                     KVRList *records) {
        if (serial == nullptr || *serial == '\0')
            return;
        Text path(getLUNPathFromSerialNumber(call.broker, call.filer, serial, call.status));
        if (path == nullptr || !call.ok())
            return;
        LunList clone, luns;
        if (!readLuns(call, path.get(), 1, clone.list))
            return;
        const auto *c = static_cast<const LunInfo *>(KVRList_getFirstElement(clone.list, nullptr, nullptr));
        if (c == nullptr || !readLuns(call, nullptr, 0, luns.list))
            return;
        const LunInfo *parent = nullptr;
        eachLun(luns.list, [&](const LunInfo &l) {
            if (l.mPath != nullptr && isParentLun(call.broker, call.status, l.mPath, c) == 1)
                parent = &l;
            return parent == nullptr && call.ok();
        });
        if (parent == nullptr || !call.ok())
            return;
        bool isNew = false;
        if (!keysOnly && !newRelease(call, &isNew))
            return;
        addAspect(call, *c, *parent, keysOnly, &isNew, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(SynchronizationAspectModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(SynchronizationAspectModel);
