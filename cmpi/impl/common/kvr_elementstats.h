// The frame of the element statistics models: one record per element of a filer (a node, an
// FC target port) as the element's model lists it, keyed "<type text>:<element key>" inside
// the filer's instance ID. A record made for a path carries no counters; one made for an
// instance reads them over a management connection of its own.
#pragma once

#include <kvr_model.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace kalix::elementstats {

using namespace kalix::model;

// The counters of either model, in the order the model's table names them.
struct StorageSystemStats {
    std::string mName;          // the element's key
    std::string mElementName;   // what the element is called, where the model names it
    CMPIUint16 mElementType = 0;
    CMPIUint64 mTimestamp = 0;  // the filer's time of a reading, where the model keeps it
    std::array<CMPIUint64, 9> mCounters{};
};

inline void freeStorageSystemStats(void *p) { delete static_cast<StorageSystemStats *>(p); }

inline void freeStatsList(KVRList *list) {
    if (list != nullptr)
        KVRList_free(list, freeStorageSystemStats);
}

struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;

// A management connection of its own to call.filer; NULL with noConnection raised.
inline ServerPtr connectFiler(Call &call, const char *noConnection) {
    const Filer *f = call.filer;
    ServerPtr conn(_createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType, f->mPort,
                                     __FILE__, __LINE__));
    if (conn == nullptr)
        call.raise(CMPI_RC_ERR_FAILED, noConnection);
    return conn;
}

// Whether the volume or aggregate of that UUID is on line; a failing test counts as off line.
inline bool volumeOnline(Call &call, const std::string &uuid, int kind) {
    KStatus k;
    return isVolumeOnline(call.filer, uuid.c_str(), kind, k.get()) > 0 && !k.failed();
}

// One kind of element statistics: class, element type, type text, the elements' class, model
// and key, messages, and how its counters are read (false with the status raised).
struct Kind {
    const char *className;
    CMPIUint16 elementType;
    const char *typeText;
    const char *elementClass;
    const char *elementModel;
    const char *elementKey;
    const char *memory;         // memory failures of the frame's steps
    const char *idMemory;       // the InstanceID could not be encoded
    const char *notFound;       // getInstanceImpl found nothing
    const char *noConnection;   // the connection could not be made
    const char *noRecord;       // a record could not be made
    const char *noAppend;       // logged when a record could not be listed
    bool (*readCounters)(Call &call, cxServerInfo *conn, StorageSystemStats &rec);
};

// Reads one performance counter into *value; a failure is raised with the reader's text.
inline bool perfCounter(Call &call, cxServerInfo *conn, const char *object, const char *counter,
                        CMPIUint64 *value) {
    char error[KALIX_PERF_ERROR_SIZE] = "";
    uint64_t v = 0;
    if (perfGetCounter(conn, object, counter, &v, nullptr, error) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, error);
        return false;
    }
    *value = v;
    return true;
}

// The records of call.filer's elements whose key equals the filter (none: all), appended to
// records; counters only when asked for.
inline void collect(Call &call, const Kind &kind, const char *filter, bool counters, KVRList *records) {
    for (const std::string &name : keysOfModel(call, kind.elementClass, kind.elementModel, kind.elementKey)) {
        if (!call.ok())
            return;
        if (filter != nullptr && name != filter)
            continue;
        std::unique_ptr<StorageSystemStats> rec(new (std::nothrow) StorageSystemStats);
        if (rec == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, kind.noRecord);
            return;
        }
        rec->mName = name;
        rec->mElementType = kind.elementType;
        if (counters) {
            ServerPtr conn = connectFiler(call, kind.noConnection);
            if (conn == nullptr || !kind.readCounters(call, conn.get(), *rec))
                return;
        }
        if (KVRList_append(records, rec.get()) == 0) {
            if (call.broker != nullptr && call.broker->eft != nullptr && call.broker->eft->logMessage != nullptr)
                call.broker->eft->logMessage(call.broker, CMPI_SEV_ERROR, kind.className, kind.noAppend, nullptr);
            continue;
        }
        rec.release();
    }
}

// The device ID of a path's InstanceID; only it decides, not the type text.
inline std::string deviceOfPath(Call &call, const CMPIObjectPath *path, bool *ok) {
    *ok = false;
    Text id(getKeyAsChar(call.status, path, "InstanceID"));
    if (!call.ok() || id == nullptr)
        return {};
    char *host = nullptr, *dev = nullptr, *type = nullptr;
    unsigned long port = 0;
    decodeStatsID(call.broker, call.status, id.get(), &host, &port, &dev, &type);
    if (!call.ok() || dev == nullptr)
        return {};
    *ok = true;
    return dev;
}

// A new record of the element with that key; NULL with the kind's noRecord raised.
inline std::unique_ptr<StorageSystemStats> newRecord(Call &call, const Kind &kind, const std::string &key) {
    std::unique_ptr<StorageSystemStats> rec(new (std::nothrow) StorageSystemStats);
    if (rec == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kind.noRecord);
        return rec;
    }
    rec->mName = key;
    rec->mElementType = kind.elementType;
    return rec;
}

// Hands the record over to the list; false with the kind's memory text raised.
inline bool appendRecord(Call &call, const Kind &kind, std::unique_ptr<StorageSystemStats> rec, KVRList *records) {
    if (KVRList_append(records, rec.get()) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, kind.memory);
        return false;
    }
    rec.release();
    return true;
}

// The fill and find of a model whose records are the on-line elements of its kind: online
// answers for a UUID (listing: while the model enumerates), make appends the record of one.
using OnlineTest = bool (*)(Call &call, const std::string &uuid, bool listing);
using MakeRecord = bool (*)(Call &call, const std::string &uuid, bool counters, KVRList *records);

// Every on-line element; a UUID as filter word: that one, when on line.
inline void fillOnline(Call &call, const Kind &kind, const char *uuid, bool counters, KVRList *records,
                       OnlineTest online, MakeRecord make) {
    if (uuid != nullptr) {
        if (online(call, uuid, false))
            make(call, uuid, counters, records);
        return;
    }
    for (const std::string &id : keysOfModel(call, kind.elementClass, kind.elementModel, kind.elementKey)) {
        if (!call.ok())
            return;
        if (online(call, id, true) && !make(call, id, counters, records))
            return;
    }
}

inline void findOnline(Call &call, const CMPIObjectPath *path, bool counters, KVRList *records, OnlineTest online,
                       MakeRecord make) {
    bool ok = false;
    const std::string uuid = deviceOfPath(call, path, &ok);
    if (ok && online(call, uuid, false))
        make(call, uuid, counters, records);
}

// Sets StatisticTime to the broker's time now.
inline bool setStatisticTime(Call &call, CMPIInstance *inst, const char *memoryText) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIDateTime *dt = call.broker->eft->newDateTime(call.broker, &st);
    if (dt == nullptr || st.rc != CMPI_RC_OK) {
        dropStatus(st);
        call.raise(CMPI_RC_ERR_FAILED, memoryText);
        return false;
    }
    st = inst->ft->setProperty(inst, "StatisticTime", reinterpret_cast<CMPIValue *>(&dt), CMPI_dateTime);
    dt->ft->release(dt);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, memoryText);
        dropStatus(st);
        return false;
    }
    return true;
}

// The model of one kind; the counters' property names come from the kind's own file.
template <const Kind &K>
struct StatsModelBase : ModelBase<StorageSystemStats> {
    static constexpr const char *className = K.className;
    static constexpr const char *memoryMessage = K.memory;
    static constexpr const char *notFoundMessage = K.notFound;
    static constexpr MemoryText memoryTexts[] = {{MemoryStep::InstanceID, K.idMemory}};
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr bool emptyGivesNull = true;

    static std::string localName(Call &, const StorageSystemStats &r) {
        return std::string(K.typeText) + ":" + r.mName;
    }

    static constexpr Key keys[] = {instanceIDKey("InstanceID", localName)};

    // The first properties of every instance and the last, around the model's counters.
    static constexpr Prop idProp = keyProp("InstanceID");
    static constexpr Prop typeProp = fixedU16("ElementType", K.elementType);
    static constexpr Prop nameProp = fixedChars("ElementName", K.className);
    static constexpr Prop timeProp = customProp(
        "StatisticTime", [](Call &call, CMPIInstance *inst, const CMPIObjectPath *, const StorageSystemStats &) {
            return setStatisticTime(call, inst, K.memory);
        });
    template <std::size_t I>
    static PropValue counter(Call &, const StorageSystemStats &r) {
        return PropValue::u64(r.mCounters[I]);
    }

    static void freeList(KVRList *list) { freeStatsList(list); }

    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        collect(call, K, static_cast<const char *>(filter.word1), !keysOnly, records);
    }

    static void find(Call &call, const CMPIObjectPath *path, const char *, bool keysOnly, KVRList *records) {
        bool ok = false;
        const std::string dev = deviceOfPath(call, path, &ok);
        if (ok)
            collect(call, K, dev.c_str(), !keysOnly, records);
    }
};

// The counters of an extent's aggregate, where aggregateCounters puts them.
enum AggregateCounter { AggregateTotalIOs, AggregateKBytesTransferred };

// The counter reader of a kind whose models read their counters themselves.
inline bool noCounters(Call &, cxServerInfo *, StorageSystemStats &) { return true; }

// The name and type of the aggregate (or traditional volume) of that UUID; false with the
// status raised, missing when there is none.
inline bool aggregateOf(Call &call, const Kind &kind, const std::string &uuid, const char *missing, std::string *name,
                        int *type) {
    KStatus k;
    KVRList *aggregates = KVRList_new();
    if (aggregates == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kind.memory);
        return false;
    }
    getAggregateInfo(k.get(), call.filer, uuid.c_str(), nullptr, AGGREGATE_TYPE_ALL, 1, aggregates);
    const auto *a = static_cast<const AggregateInfo *>(KVRList_getFirstElement(aggregates, nullptr, nullptr));
    const bool found = a != nullptr;
    if (found) {
        *name = a->mName != nullptr ? a->mName : "";
        *type = a->mType;
    }
    freeAggregateInfo(aggregates);
    if (!call.check(k))
        return false;
    if (!found)
        call.raise(CMPI_RC_ERR_FAILED, missing);
    return found;
}

// One counter of the aggregate: a traditional volume's are read as volume counters.
inline bool aggregateCounter(Call &call, const Kind &kind, cxServerInfo *conn, const std::string &name, int type,
                             const char *counter, CMPIUint64 *value, CMPIUint64 *timestamp) {
    char error[KALIX_PERF_ERROR_SIZE] = "";
    uint64_t v = 0, t = 0;
    int read = 0;
    if (type == AGGREGATE_TYPE_AGGR)
        read = perfGetObjectInstanceAGGR(conn, counter, name.c_str(), &v, timestamp != nullptr ? &t : nullptr, error);
    else if (type == AGGREGATE_TYPE_TRAD)
        read = perfGetObjectInstanceVOL(conn, counter, name.c_str(), &v, timestamp != nullptr ? &t : nullptr, error);
    else {
        call.raise(CMPI_RC_ERR_FAILED, (std::string(kind.className) + " invalid aggregate type").c_str());
        return false;
    }
    if (read == 0) {
        call.raise(CMPI_RC_ERR_FAILED, error);
        return false;
    }
    *value = v;
    if (timestamp != nullptr)
        *timestamp = t;
    return true;
}

// TotalIOs (with the filer's time of the reading) and KBytesTransferred of an aggregate.
inline bool aggregateCounters(Call &call, const Kind &kind, cxServerInfo *conn, const std::string &name, int type,
                              StorageSystemStats &rec) {
    auto &c = rec.mCounters;
    CMPIUint64 reads = 0, writes = 0, cpReads = 0;
    if (!aggregateCounter(call, kind, conn, name, type, "total_transfers", &c[AggregateTotalIOs], &rec.mTimestamp) ||
        !aggregateCounter(call, kind, conn, name, type, "user_read_blocks", &reads, nullptr) ||
        !aggregateCounter(call, kind, conn, name, type, "user_write_blocks", &writes, nullptr) ||
        !aggregateCounter(call, kind, conn, name, type, "cp_read_blocks", &cpReads, nullptr))
        return false;
    c[AggregateKBytesTransferred] = (reads + writes + cpReads) >> 2;
    return true;
}

// The filer's time of the reading as a point in time.
template <const Kind &K>
bool readingTime(Call &call, CMPIInstance *inst, const CMPIObjectPath *, const StorageSystemStats &r) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIDateTime *dt = call.broker->eft->newDateTimeFromBinary(call.broker, r.mTimestamp * 1000000ull, 0, &st);
    if (dt == nullptr || st.rc != CMPI_RC_OK) {
        dropStatus(st);
        if (call.broker->eft->logMessage != nullptr)
            call.broker->eft->logMessage(call.broker, CMPI_SEV_ERROR, K.className, "StatisticTime Unable to get current time!",
                                         nullptr);
        return true;
    }
    st = inst->ft->setProperty(inst, "StatisticTime", reinterpret_cast<CMPIValue *>(&dt), CMPI_dateTime);
    dt->ft->release(dt);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, K.memory);
        dropStatus(st);
        return false;
    }
    return true;
}

// The model of a kind whose records are the on-line elements: an empty list is an empty array.
template <const Kind &K, OnlineTest Online, MakeRecord Make>
struct OnlineStatsModelBase : StatsModelBase<K> {
    static constexpr bool emptyGivesNull = false;

    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        fillOnline(call, K, static_cast<const char *>(filter.word1), !keysOnly, records, Online, Make);
    }

    static void find(Call &call, const CMPIObjectPath *path, const char *, bool keysOnly, KVRList *records) {
        findOnline(call, path, !keysOnly, records, Online, Make);
    }
};

} // namespace kalix::elementstats
