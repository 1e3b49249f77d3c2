// The model of KALIX_CapacityUtilization and KALIX_CapacityUtilizationDrilldown:
// one record per node, storage system, pool, concrete extent and flexible
// volume of a filer, with the space figures of the kit's capacity accounting.
// The targets are listed by their own model libraries; a record's figures
// are those of its whole filer (node, system) or of its aggregate.
//
// One library serves both classes, so the entry points are its own: the
// class of the request path (or the association filter) chooses which.
#include <kvr_model.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace kalix::model;
using kvr::ArrayPtr;

// drilldownOf compares these names without regard to case, while recordPath writes them into new
// paths exactly as spelled here.
constexpr const char *kPlain = "KALIX_CapacityUtilization";
constexpr const char *kDrilldown = "KALIX_CapacityUtilizationDrilldown";

// One kind of thing that gets records. The class, library and key names tell keysOfModel where to
// list the keys, and typeText is the prefix that marks the kind in a record's InstanceID.
struct Target {
    int type;
    const char *className;
    const char *library;
    const char *keyName;
    const char *typeText;
};

// When no type is chosen, records come out in the order of this table. A typeText must be unique
// and hold no colon, because findRecord cuts the key at the colon after it and looks the text up
// here. Changing one makes paths already handed out unresolvable.
const Target kTargets[] = {
    {CAPACITY_UTILIZATION_TYPE_CLUSTER, "KALIX_Node", KVR_MODEL_NODE_FILE, "Name", "cluster"},
    {CAPACITY_UTILIZATION_TYPE_STORAGESYSTEM, "KALIX_StorageSystem",
     KVR_MODEL_STORAGESYSTEM_FILE, "Name", "system"},
    {CAPACITY_UTILIZATION_TYPE_CONCRETEPOOL, "KALIX_ConcretePool", KVR_MODEL_CONCRETEPOOL_FILE,
     "InstanceID", "pool"},
    {CAPACITY_UTILIZATION_TYPE_CONCRETEEXTENT, "KALIX_ConcreteExtent",
     KVR_MODEL_CONCRETEEXTENT_FILE, "DeviceID", "extent"},
    {CAPACITY_UTILIZATION_TYPE_QUORVELEXTENT, "KALIX_QuorvelExtent",
     KVR_MODEL_QUORVELEXTENT_FILE, "DeviceID", "quorvel"},
};

const Target *targetOfType(int type) {
    for (const Target &t : kTargets)
        if (t.type == type)
            return &t;
    return nullptr;
}

const Target *targetOfText(const std::string &text) {
    for (const Target &t : kTargets)
        if (text == t.typeText)
            return &t;
    return nullptr;
}

// instanceID and type have to be set before fillFigures runs, since recordAggregate picks its
// lookup by type and parses the id. The figures start at zero and stay so when only names are
// wanted or when a figure is not read for the kind.
struct Record {
    std::string instanceID;
    int type = 0;
    CMPIUint64 spareBytes = 0;
    CMPIUint32 spareDisks = 0;
    CMPIUint64 snapshotArea = 0, raidOverhead = 0, lun = 0, lunOccupied = 0, files = 0,
               free = 0, raw = 0;
    CMPIUint64 rightSize = 0, snapshotReserve = 0, spaceReserve = 0, snapshotUsed = 0,
               fsOverhead = 0;
};

struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;

// Owns a kit list together with its elements. The free function is a template argument, so each
// list type is tied to the call that releases it. Copying is deleted because two owners would free
// the same list twice.
template <void (*FreeAll)(KVRList *)>
struct Owned {
    KVRList *list = KVRList_new();
    Owned() = default;
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { FreeAll(list); }
    template <class T>
    T *first() const {
        // Gives NULL both for an empty list and for a first element that is NULL, so a caller that
        // must tell these apart asks KVRList_isEmpty first. The element is borrowed and dies with
        // this object.
        KVRListIter *p = list != nullptr ? KVRList_getFirst(list) : nullptr;
        return p != nullptr ? static_cast<T *>(KVRList_getElement(p)) : nullptr;
    }
};

// The class a path names: 0 plain, 1 drill-down, -1 (raised) neither.
int drilldownOf(Call &call, const CMPIObjectPath *path) {
    // A NULL path, a path without a name and a name without text all end as a NULL text, and so
    // share the first error below.
    CMPIString *name = path != nullptr ? path->ft->getClassName(path, nullptr) : nullptr;
    const char *text = name != nullptr ? name->ft->getCharPtr(name, nullptr) : nullptr;
    int answer = -1;
    if (text == nullptr)
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_CapacityUtilizationClass object path class name is NULL");
    else if (strcasecmp(text, kPlain) == 0)
        answer = 0;
    else if (strcasecmp(text, kDrilldown) == 0)
        answer = 1;
    else
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_CapacityUtilization Object path must be a KALIX_CapacityUtilization "
                   "or KALIX_CapacityUtilizationDrilldown");
    // text was obtained from name, so the release has to wait until the comparisons are done.
    if (name != nullptr)
        name->ft->release(name);
    return answer;
}

// The local part of the id after the record's type text.
bool localName(Call &call, const Record &rec, std::string *out) {
    // The cut is at the first colon only: "pool:abc" has it at 4 and leaves "abc", while later
    // colons stay in the id. A colon at 0 means an empty type text and is refused.
    const std::size_t colon = rec.instanceID.find(':');
    if (colon == std::string::npos || colon == 0) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_CapacityUtilization Failed to extract the Instance ID portion of key");
        return false;
    }
    std::string id = rec.instanceID.substr(colon + 1);
    if (id.empty()) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_CapacityUtilization Failed to extract the device ID portion of Key");
        return false;
    }
    KStatus k;
    char *name = nullptr;
    // The parser gets a writable private copy of the id. Its result is copied to out before that
    // copy goes out of scope.
    if (getFilerAndNameFromInstanceId(k.get(), id.data(), nullptr, nullptr, &name) == 0 ||
        name == nullptr) {
        call.check(k);
        return false;
    }
    *out = name;
    return true;
}

using AggregateList = Owned<freeAggregateInfo>;
using VolumeList = Owned<freeVolumeInfo>;

// The aggregate of a pool, concrete extent or flexible volume record; NULL
// for the node and system records and for a volume whose aggregate is gone.
const AggregateInfo *recordAggregate(Call &call, const Record &rec, AggregateList &aggregates) {
    // For the node and system kinds NULL comes back with the status still OK. The caller therefore
    // has to look at the status, not at the pointer, to recognise a failure.
    if (rec.type != CAPACITY_UTILIZATION_TYPE_CONCRETEPOOL &&
        rec.type != CAPACITY_UTILIZATION_TYPE_CONCRETEEXTENT &&
        rec.type != CAPACITY_UTILIZATION_TYPE_QUORVELEXTENT)
        return nullptr;
    std::string uuid;
    if (!localName(call, rec, &uuid))
        return nullptr;
    if (aggregates.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization insufficient memory");
        return nullptr;
    }
    KStatus k;
    // A pool or concrete extent id carries the UUID of the aggregate itself, so one read is
    // enough. A flexible volume id carries the volume's UUID, and its aggregate is found in a
    // second read, by the name the volume gives.
    if (rec.type != CAPACITY_UTILIZATION_TYPE_QUORVELEXTENT) {
        getAggregateInfo(k.get(), call.filer, uuid.c_str(), nullptr, AGGREGATE_TYPE_ALL, 1,
                         aggregates.list);
        if (!call.check(k))
            return nullptr;
        // An aggregate that is not found is an error here, unlike in the volume branch, where the
        // record survives without one.
        if (KVRList_isEmpty(aggregates.list)) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Concrete Pool not found ");
            return nullptr;
        }
        const auto *a = aggregates.first<const AggregateInfo>();
        if (a == nullptr)
            call.raise(CMPI_RC_ERR_FAILED,
                       "KALIX_CapacityUtilization Concrete Pool aggregate is NULL");
        else if (a->mUUID == nullptr)
            call.raise(CMPI_RC_ERR_FAILED,
                       "KALIX_CapacityUtilization NULL Concrete Pool UUID detected");
        // The element belongs to the caller's aggregates list, so the pointer is good only while
        // that list lives. The status check folds in the two errors raised just above.
        return call.ok() ? a : nullptr;
    }
    // This list is freed on return. That is fine for v, which is used only within this function,
    // whereas the aggregate returned at the end lives in the caller's list.
    VolumeList volumes;
    if (volumes.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Insufficient memory");
        return nullptr;
    }
    getVolumeInfo(k.get(), call.filer, uuid.c_str(), nullptr, nullptr, VOLUME_TYPE_FLEX, 0,
                  volumes.list);
    if (!call.check(k))
        return nullptr;
    if (KVRList_isEmpty(volumes.list)) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Quorvel not found ");
        return nullptr;
    }
    const auto *v = volumes.first<const VolumeInfo>();
    if (v == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Quorvel is NULL");
        return nullptr;
    }
    if (v->uuid == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization NULL Quorvel UUID detected");
        return nullptr;
    }
    // A second status keeps a failed aggregate read away from the call. The result is then NULL
    // with the call still OK, which fillFigures takes as a volume without an aggregate and leaves
    // its figures at zero.
    KStatus ka;
    getAggregateInfo(ka.get(), call.filer, nullptr, v->aggregate, AGGREGATE_TYPE_AGGR, 0,
                     aggregates.list);
    return ka.failed() ? nullptr : aggregates.first<const AggregateInfo>();
}

// Every figure of the record, each step only while the status is OK.
void fillFigures(Call &call, Record &rec, bool drilldown) {
    // Each record opens its own connection, closed by ServerPtr on every way out, so listing with
    // figures costs one connection per record.
    const Filer *f = call.filer;
    ServerPtr server(_createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType,
                                       f->mPort, __FILE__, __LINE__));
    if (server == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Could not create server connection");
        return;
    }
    // Declared here rather than in recordAggregate because aggr points into this list and is read
    // by the calls down to the end of the function.
    AggregateList aggregates;
    const AggregateInfo *aggr = recordAggregate(call, rec, aggregates);
    if (!call.ok())
        return;
    const CMPIBroker *b = call.broker;
    CMPIStatus *s = call.status;
    cxServerInfo *conn = server.get();
    // Node and system records take the same branch and the same calls, so both report figures for
    // the whole filer.
    const bool whole = rec.type == CAPACITY_UTILIZATION_TYPE_CLUSTER ||
                       rec.type == CAPACITY_UTILIZATION_TYPE_STORAGESYSTEM;
    const bool pool = rec.type == CAPACITY_UTILIZATION_TYPE_CONCRETEPOOL;
    if (whole) {
        // The order of these reads matters only for errors: after the first failure the later ones
        // are skipped, so the status keeps the first cause. Figures read before the failure remain
        // in rec, but collect does not add such a record.
        rec.spareBytes = getSystemSpareBytes(b, f, s);
        if (call.ok())
            rec.spareDisks = getSystemSpareDisksCount(b, f, s);
        if (call.ok())
            getSnapshotAreaBytesForSystem(b, s, f, conn, &rec.snapshotArea);
        if (call.ok())
            getRAIDOverheadBytesForSystem(b, s, conn, f, &rec.raidOverhead);
        if (call.ok())
            getLUNBytes(b, f, s, nullptr, &rec.lun, &rec.lunOccupied);
        if (call.ok())
            getFilesBytesForSystem(b, s, f, conn, &rec.files);
        if (call.ok())
            getFreeBytesForSystem(b, s, f, conn, &rec.free);
        if (call.ok())
            getRawBytesForSystem(b, s, f, &rec.raw);
        // The extra reads are made for the drill-down class alone; recordInstance leaves their
        // properties out of a plain instance, so a plain request does not pay for them.
        if (drilldown && call.ok())
            getRightSizeBytesFromSystem(b, s, f, &rec.rightSize);
        if (drilldown && call.ok())
            getDrilldownDataBySystem(b, s, f, conn, &rec.snapshotReserve, &rec.spaceReserve,
                                     &rec.snapshotUsed, &rec.fsOverhead);
        return;
    }
    // A flexible volume whose aggregate has gone between two reads keeps
    // zero figures rather than failing the whole listing.
    if (aggr == nullptr)
        return;
    // Whole-filer records have already returned, so the else branch covers concrete extents and
    // flexible volumes.
    if (pool)
        getSnapshotAreaBytesForConcretePool(b, s, f, conn, aggr, &rec.snapshotArea);
    else
        getSnapshotAreaBytesForStorageExtent(b, s, f, conn, aggr, &rec.snapshotArea);
    // RAID overhead and raw bytes are read for pools only. Both kinds of extent report zero for
    // them, as they do for spare bytes and spare disks, which belong to the whole-filer branch.
    if (pool && call.ok())
        getRAIDOverheadBytesForConcretePool(b, s, f, aggr, &rec.raidOverhead);
    if (call.ok())
        getLUNBytesForConcretePoolOrExtent(b, s, f, aggr, &rec.lun, &rec.lunOccupied);
    if (call.ok())
        getFilesBytesForConcretePoolOrExtent(b, s, f, conn, aggr, &rec.files);
    if (call.ok())
        getFreeBytesForConcretePoolOrExtent(b, s, f, conn, aggr, &rec.free);
    if (pool && call.ok())
        getRawBytesForConcretePool(b, s, f, aggr, &rec.raw);
    if (drilldown && call.ok())
        getRightSizeBytesFromAggregate(b, s, f, aggr, &rec.rightSize);
    if (drilldown && call.ok())
        getUtilDrilldownDataByAggregate(b, s, f, conn, aggr, &rec.snapshotReserve,
                                        &rec.spaceReserve, &rec.snapshotUsed, &rec.fsOverhead);
}

// The records of one target kind on call.filer whose key passes keyValue.
void collect(Call &call, const Target &t, const char *keyValue, bool figures, bool drilldown,
             std::vector<Record> &out) {
    // Needs call.filer to be set. A failure while listing stays on the status, and if no keys came
    // back the loop below does not run, so callers check the status after collect returns.
    const std::vector<std::string> keys = keysOfModel(call, t.className, t.library, t.keyName);
    for (const std::string &k : keys) {
        const char *key = k.c_str();
        if (!call.ok())
            return;
        // The filter is matched against the key as the target's model gives it, before the type
        // text and any encoding are added. A full InstanceID such as "pool:abc" is therefore the
        // wrong thing to pass as keyValue.
        if (passesStringFilter(keyValue, key) == 0)
            continue;
        Record rec;
        rec.type = t.type;
        std::string id = key;
        // The comparison picks both extent kinds and so relies on the order of the type constants.
        // Their DeviceID keys are encoded together with the filer, because findRecord later has to
        // get the filer back out of the id.
        if (t.type >= CAPACITY_UTILIZATION_TYPE_CONCRETEEXTENT) {
            Text encoded(encodeInstanceID(call.filer, key));
            if (encoded == nullptr) {
                call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilizationCould not encode instanceID.");
                return;
            }
            id = encoded.get();
        }
        // A pool with key "abc" becomes "pool:abc". localName and findRecord take this form apart
        // again, so the three have to change together.
        rec.instanceID = std::string(t.typeText) + ":" + id;
        // Figures are filled before the record is stored, so a record whose reads failed never
        // reaches out. Records stored earlier stay there, and the caller drops them on a bad
        // status.
        if (figures) {
            fillFigures(call, rec, drilldown);
            if (!call.ok())
                return;
        }
        out.push_back(std::move(rec));
    }
}

void collectFiltered(Call &call, const CapacityUtilizationFilter &filter, bool figures,
                     std::vector<Record> &out) {
    const bool drilldown = filter.mDrilldown != 0;
    // All kinds are gathered into one list, and the first failing kind ends the walk. Any other
    // type has to be in kTargets, or the request fails.
    if (filter.mType == CAPACITY_UTILIZATION_TYPE_ALL) {
        for (const Target &t : kTargets) {
            collect(call, t, filter.mKeyValue, figures, drilldown, out);
            if (!call.ok())
                return;
        }
        return;
    }
    const Target *t = targetOfType(filter.mType);
    if (t == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Invalid filter type");
        return;
    }
    collect(call, *t, filter.mKeyValue, figures, drilldown, out);
}

CMPIObjectPath *recordPath(Call &call, const Record &rec, bool drilldown) {
    // The path is built from call.ref, which is why findRecord sets that member before it asks for
    // an instance. The caller owns the path returned.
    PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref,
                                      drilldown ? kDrilldown : kPlain));
    if (path == nullptr || !call.ok())
        return nullptr;
    // With CMPI_chars the value argument is the character pointer itself, cast to CMPIValue, not
    // the address of a CMPIValue that holds it.
    CMPIStatus st = path->ft->addKey(path.get(), "InstanceID",
                                     reinterpret_cast<const CMPIValue *>(rec.instanceID.c_str()),
                                     CMPI_chars);
    if (st.rc != CMPI_RC_OK) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Insufficient memory");
        dropStatus(st);
        return nullptr;
    }
    return path.release();
}

CMPIInstance *recordInstance(Call &call, const Record &rec, bool drilldown,
                             const char **properties) {
    // The path serves only to create the instance and is released on return. The instance stays in
    // its own guard until all properties are set, so a failed property does not leak it.
    PathPtr path(recordPath(call, rec, drilldown));
    if (path == nullptr)
        return nullptr;
    InstancePtr inst(newCMPIInstance(call.broker, path.get(), call.status, properties));
    if (inst == nullptr || !call.ok())
        return nullptr;
    // The last column marks what only the drill-down class has: a plain instance gets at most the
    // first 11 entries, a drill-down one up to all 16. A new drill-down figure needs true here, or
    // it would also be set on plain instances.
    const struct {
        const char *name;
        PropValue value;
        bool drilldownOnly;
    } props[] = {
        {"InstanceID", PropValue::chars(rec.instanceID), false},
        {"ElementType", PropValue::u8(static_cast<CMPIUint8>(rec.type)), false},
        {"SpareBytes", PropValue::u64(rec.spareBytes), false},
        {"SpareDisks", PropValue::u16(static_cast<CMPIUint16>(rec.spareDisks)), false},
        {"SnapshotAreaBytes", PropValue::u64(rec.snapshotArea), false},
        {"RAIDOverheadBytes", PropValue::u64(rec.raidOverhead), false},
        {"LUNBytes", PropValue::u64(rec.lun), false},
        {"LUNOccupiedBytes", PropValue::u64(rec.lunOccupied), false},
        {"FilesBytes", PropValue::u64(rec.files), false},
        {"FreeBytes", PropValue::u64(rec.free), false},
        {"RawBytes", PropValue::u64(rec.raw), false},
        {"RightSizeBytes", PropValue::u64(rec.rightSize), true},
        {"SnapshotReserveBytes", PropValue::u64(rec.snapshotReserve), true},
        {"SpaceReserveBytes", PropValue::u64(rec.spaceReserve), true},
        {"SnapshotUsedBytes", PropValue::u64(rec.snapshotUsed), true},
        {"FSOverheadBytes", PropValue::u64(rec.fsOverhead), true},
    };
    for (const auto &p : props) {
        if (p.drilldownOnly && !drilldown)
            continue;
        if (isPropertyPresent(p.name, properties) == 0)
            continue;
        if (!setPropertyValue(call, inst.get(), p.name, p.value))
            return nullptr;
    }
    return inst.release();
}

// Paths or instances of the records the filter selects; no array for none.
CMPIArray *doEnumWork(Call &call, const CapacityUtilizationFilter &filter, bool instances,
                      const char **properties) {
    std::vector<Record> records;
    // The instances flag doubles as the figures flag, so listing paths opens no connection for
    // figures. Everything is collected before the array is made, because newArray needs the count
    // and a late failure must not give a partial answer.
    collectFiltered(call, filter, instances, records);
    if (!call.ok() || records.empty())
        return nullptr;
    const bool drilldown = filter.mDrilldown != 0;
    ArrayPtr array(call.broker->eft->newArray(call.broker,
                                              static_cast<CMPICount>(records.size()),
                                              instances ? CMPI_instanceA : CMPI_refA,
                                              call.status));
    // NULL with an OK status means "no records" to the caller. An array that could not be made
    // without a status being set therefore has to raise an error of its own.
    if (array == nullptr || !call.ok()) {
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Insufficient memory");
        return nullptr;
    }
    for (CMPICount i = 0; i < records.size(); ++i) {
        CMPIValue v;
        CMPIStatus st;
        if (instances) {
            v.inst = recordInstance(call, records[i], drilldown, properties);
            if (v.inst == nullptr)
                return nullptr;
            // Once stored, the element is left to the array. If storing fails nobody else holds
            // it, so it is released here, and ArrayPtr then releases the array with the elements
            // set before.
            st = array->ft->setElementAt(array.get(), i, &v, CMPI_instance);
            if (st.rc != CMPI_RC_OK)
                v.inst->ft->release(v.inst);
        } else {
            v.ref = recordPath(call, records[i], drilldown);
            if (v.ref == nullptr)
                return nullptr;
            st = array->ft->setElementAt(array.get(), i, &v, CMPI_ref);
            if (st.rc != CMPI_RC_OK)
                v.ref->ft->release(v.ref);
        }
        if (st.rc != CMPI_RC_OK) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Insufficient memory");
            dropStatus(st);
            return nullptr;
        }
    }
    return array.release();
}

// Whether the path names a record: its type (1 to 5), or 0. A found record's
// instance goes to *instanceOut when asked for, else its filer to *filerOut.
int findRecord(Call &call, const CMPIObjectPath *path, const char **properties,
               CMPIInstance **instanceOut, Filer **filerOut) {
    // A missing key gives 0, and any error already on the status is left as it is.
    const char *key = getKeyAsConstChar(call.status, path, "InstanceID");
    if (!call.ok() || key == nullptr)
        return 0;
    std::string id = key;
    // For "pool:abc" start is 0 and colon is 4, so the type text is "pool" and the device part
    // "abc". An empty key, or one of colons alone, has no start and is refused like a key without
    // a separating colon.
    std::size_t start = id.find_first_not_of(':');
    const std::size_t colon = start == std::string::npos ? std::string::npos : id.find(':', start);
    if (start == std::string::npos || colon == std::string::npos) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_CapacityUtilization Failed to identify element type in key");
        return 0;
    }
    const Target *t = targetOfText(id.substr(start, colon - start));
    if (t == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Element type unknown");
        return 0;
    }
    std::string device = id.substr(colon + 1);
    if (device.empty()) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_CapacityUtilization Failed to extract instance device id in key");
        return 0;
    }
    char *filerID = nullptr;
    // Storage system ids have a decoder of their own; the other four kinds share the general one.
    // Either way only the filer is wanted here, as the record itself is found by comparing whole
    // ids below.
    if (t->type == CAPACITY_UTILIZATION_TYPE_STORAGESYSTEM) {
        decodeSystemName(call.broker, call.status, device.data(), &filerID);
    } else {
        KStatus k;
        if (getFilerAndNameFromInstanceId(k.get(), device.data(), &filerID, nullptr, nullptr) == 0)
            call.check(k);
    }
    if (!call.ok() || filerID == nullptr)
        return 0;
    FilerPtr filer(getFilerByName(call.status, call.broker, call.context, path, filerID, 0));
    if (filer == nullptr || !call.ok())
        return 0;
    const int drilldown = drilldownOf(call, path);
    if (drilldown < 0)
        return 0;
    // call only borrows the filer, which FilerPtr owns. The pointer is cleared again before the
    // filer is released or handed over, so that call does not keep it.
    call.filer = filer.get();
    const CMPIObjectPath *ref = call.ref;
    call.ref = path;
    // Names first, figures only for the record asked for: another record's
    // failing read must not make this one unreadable.
    std::vector<Record> records;
    // No key filter is passed, so every record of this one kind is listed by name and the wanted
    // one picked by its id.
    collect(call, *t, nullptr, false, drilldown != 0, records);
    int answer = 0;
    for (Record &rec : records) {
        // The whole id has to match the key exactly, case included. The status test keeps a failed
        // listing from yielding a match.
        if (!call.ok() || rec.instanceID != key)
            continue;
        answer = rec.type;
        if (instanceOut != nullptr) {
            fillFigures(call, rec, drilldown != 0);
            if (call.ok())
                *instanceOut = recordInstance(call, rec, drilldown != 0, properties);
        }
        break;
    }
    call.ref = ref;
    call.filer = nullptr;
    if (!call.ok())
        return 0;
    // The filer is handed over only for a found record and only when no instance was asked for;
    // the receiver then owns it. In the other cases FilerPtr releases it.
    if (answer != 0 && instanceOut == nullptr && filerOut != nullptr)
        *filerOut = filer.release();
    return answer;
}

// A path of neither class gives -1, which turns into a plain filter here, but the error is on the
// status. enumerate must check that before it uses the filter.
CapacityUtilizationFilter enumerationFilter(Call &call) {
    const int drilldown = drilldownOf(call, call.ref);
    return {CAPACITY_UTILIZATION_TYPE_ALL, nullptr, drilldown > 0 ? 1 : 0};
}

// The class comes from the filter's mDrilldown, not from the path. word1 is untyped, so whoever
// passes it has to make it point to a CapacityUtilizationFilter; only NULL is caught.
CMPIArray *associated(Call &call, void *word1, bool instances, const char **properties) {
    call.clear();
    if (word1 == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_CapacityUtilization Invalid filter type");
        return nullptr;
    }
    return doEnumWork(call, *static_cast<const CapacityUtilizationFilter *>(word1), instances,
                      properties);
}

CMPIArray *enumerate(Call &call, bool instances, const char **properties) {
    call.clear();
    const CapacityUtilizationFilter filter = enumerationFilter(call);
    if (!call.ok())
        return nullptr;
    return doEnumWork(call, filter, instances, properties);
}

} // namespace

extern "C" {

CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                              const CMPIObjectPath *p, const char **props) {
    return kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&]() -> CMPIInstance * {
        // The filer starts as NULL because it is not given here: findRecord works it out from the
        // key.
        Call call{b, c, s, p, nullptr};
        call.clear();
        CMPIInstance *instance = nullptr;
        if (findRecord(call, p, props, &instance, nullptr) != 0 && instance != nullptr &&
            call.ok())
            return instance;
        if (instance != nullptr)
            instance->ft->release(instance);
        // NOT_FOUND is used only when nothing else was raised. A key with an unknown element type
        // keeps its CMPI_RC_ERR_FAILED, while a well-formed id that matches no record ends here.
        if (call.ok())
            call.raise(CMPI_RC_ERR_NOT_FOUND, "KALIX_CapacityUtilization No such instance");
        return nullptr;
    });
}

CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                             const CMPIObjectPath *p, const Filer *f, const char **props) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {
        Call call{b, c, s, p, f};
        return enumerate(call, true, props);
    });
}

CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                             const CMPIObjectPath *p, const Filer *f) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {
        Call call{b, c, s, p, f};
        return enumerate(call, false, nullptr);
    });
}

int existsImpl(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *p, Filer **f) {
    return kvr::guardQuiet(0, [&] {
        // The caller passes no status, so errors go into a local one, are traced and then dropped.
        // To the caller a failed lookup looks the same as a missing record: 0.
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        Call call{b, c, &local, p, nullptr};
        const int found = findRecord(call, p, nullptr, nullptr, f);
        if (local.rc != CMPI_RC_OK)
            traceFailure(b, local);
        dropStatus(local);
        return found;
    });
}

CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                 const CMPIObjectPath *p, const Filer *f, void *w1, void *) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {
        Call call{b, c, s, p, f};
        return associated(call, w1, false, nullptr);
    });
}

CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                     const CMPIObjectPath *p, const Filer *f, void *w1, void *,
                                     const char **props) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {
        Call call{b, c, s, p, f};
        return associated(call, w1, true, props);
    });
}

} // extern "C"

// extern "C" names carry no parameter types, so the linker would not notice an entry point whose
// signature has drifted from its function type. These checks turn that into a compile error.
static_assert(std::is_same_v<decltype(&getInstanceImpl), KVRGetInstanceFunc>);
static_assert(std::is_same_v<decltype(&enumInstancesImpl), KVREnumInstancesFunc>);
static_assert(std::is_same_v<decltype(&enumInstNamesImpl), KVREnumInstNamesFunc>);
static_assert(std::is_same_v<decltype(&existsImpl), KVRExistsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorPathImpl), KVRGetAssocPathsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>);
