// The model of KALIX_ConcreteExtentStats: one record per on-line concrete extent of a filer
// (an aggregate or a traditional volume, by its UUID), with the aggregate's transfer
// counters; StatisticTime is the filer's time of the reading.
#include <kvr_elementstats.h>

namespace {

using namespace kalix::elementstats;

constexpr const char *kClass = "KALIX_ConcreteExtentStats";

enum Counter { TotalIOs, KBytesTransferred };

bool readCounters(Call &, cxServerInfo *, StorageSystemStats &) { return true; }

constexpr Kind kKind = {
    kClass, 9, "ConcreteExtent",
    "KALIX_ConcreteExtent", KVR_MODEL_CONCRETEEXTENT_FILE, "DeviceID",
    "KALIX_ConcreteExtentStats Insufficient memory",
    "KALIX_ConcreteExtentStats insufficient memory",
    "Instance not found.",
    "createConcreteExtentStats: Unable to create server info.",
    "createConcreteExtentStats: Unable to allocate device ID",
    "KALIX_ConcreteExtentStats Insufficient memory",
    readCounters,
};

// One counter of the aggregate: a traditional volume's are read as volume counters.
bool aggregateCounter(Call &call, cxServerInfo *conn, const std::string &name, int type, const char *counter,
                      CMPIUint64 *value, CMPIUint64 *timestamp) {
    char error[KALIX_PERF_ERROR_SIZE] = "";
    uint64_t v = 0, t = 0;
    int read = 0;
    if (type == AGGREGATE_TYPE_AGGR)
        read = perfGetObjectInstanceAGGR(conn, counter, name.c_str(), &v, timestamp != nullptr ? &t : nullptr, error);
    else if (type == AGGREGATE_TYPE_TRAD)
        read = perfGetObjectInstanceVOL(conn, counter, name.c_str(), &v, timestamp != nullptr ? &t : nullptr, error);
    else {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_ConcreteExtentStats invalid aggregate type");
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

bool aggregateCounters(Call &call, cxServerInfo *conn, const std::string &name, int type, StorageSystemStats &rec) {
    auto &c = rec.mCounters;
    CMPIUint64 reads = 0, writes = 0, cpReads = 0;
    if (!aggregateCounter(call, conn, name, type, "total_transfers", &c[TotalIOs], &rec.mTimestamp) ||
        !aggregateCounter(call, conn, name, type, "user_read_blocks", &reads, nullptr) ||
        !aggregateCounter(call, conn, name, type, "user_write_blocks", &writes, nullptr) ||
        !aggregateCounter(call, conn, name, type, "cp_read_blocks", &cpReads, nullptr))
        return false;
    c[KBytesTransferred] = (reads + writes + cpReads) >> 2;
    return true;
}

bool online(Call &call, const std::string &uuid, bool) { return volumeOnline(call, uuid, KVR_ONLINE_AGGREGATE); }

bool makeRecord(Call &call, const std::string &uuid, bool counters, KVRList *records) {
    std::unique_ptr<StorageSystemStats> rec(new (std::nothrow) StorageSystemStats);
    if (rec == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kKind.noRecord);
        return false;
    }
    rec->mName = uuid;
    rec->mElementType = kKind.elementType;
    if (counters) {
        ServerPtr conn = connectFiler(call, kKind.noConnection);
        if (conn == nullptr)
            return false;
        KStatus k;
        KVRList *aggregates = KVRList_new();
        if (aggregates == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, kKind.memory);
            return false;
        }
        getAggregateInfo(k.get(), call.filer, uuid.c_str(), nullptr, AGGREGATE_TYPE_ALL, 1, aggregates);
        const auto *a = static_cast<const AggregateInfo *>(KVRList_getFirstElement(aggregates, nullptr, nullptr));
        const std::string name = a != nullptr && a->mName != nullptr ? a->mName : "";
        const int type = a != nullptr ? a->mType : 0;
        freeAggregateInfo(aggregates);
        if (!call.check(k))
            return false;
        if (a == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_ConcreteExtentStats enumerated Aggregate does not exist");
            return false;
        }
        if (!aggregateCounters(call, conn.get(), name, type, *rec))
            return false;
    }
    if (KVRList_append(records, rec.get()) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, kKind.memory);
        return false;
    }
    rec.release();
    return true;
}

// The filer's time of the reading as a point in time.
bool readingTime(Call &call, CMPIInstance *inst, const CMPIObjectPath *, const StorageSystemStats &r) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIDateTime *dt = call.broker->eft->newDateTimeFromBinary(call.broker, r.mTimestamp * 1000000ull, 0, &st);
    if (dt == nullptr || st.rc != CMPI_RC_OK) {
        dropStatus(st);
        if (call.broker->eft->logMessage != nullptr)
            call.broker->eft->logMessage(call.broker, CMPI_SEV_ERROR, kClass, "StatisticTime Unable to get current time!",
                                         nullptr);
        return true;
    }
    st = inst->ft->setProperty(inst, "StatisticTime", reinterpret_cast<CMPIValue *>(&dt), CMPI_dateTime);
    dt->ft->release(dt);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, kKind.memory);
        dropStatus(st);
        return false;
    }
    return true;
}

struct ConcreteExtentStatsModel : OnlineStatsModelBase<kKind, online, makeRecord> {
    static constexpr Prop props[] = {
        idProp,
        customProp("StatisticTime", readingTime),
        nameProp,
        valueProp("TotalIOs", counter<TotalIOs>),
        valueProp("KBytesTransferred", counter<KBytesTransferred>),
        typeProp,
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ConcreteExtentStatsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ConcreteExtentStatsModel);
