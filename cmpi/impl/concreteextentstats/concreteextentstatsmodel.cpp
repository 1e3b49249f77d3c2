// The model of KALIX_ConcreteExtentStats: one record per on-line concrete extent of a filer
// (an aggregate or a traditional volume, by its UUID), with the aggregate's transfer
// counters; StatisticTime is the filer's time of the reading.
#include <kvr_elementstats.h>

namespace {

using namespace kalix::elementstats;

constexpr const char *kClass = "KALIX_ConcreteExtentStats";

constexpr Kind kKind = {
    kClass, 9, "ConcreteExtent",
    "KALIX_ConcreteExtent", KVR_MODEL_CONCRETEEXTENT_FILE, "DeviceID",
    "KALIX_ConcreteExtentStats Insufficient memory",
    "KALIX_ConcreteExtentStats insufficient memory",
    "Instance not found.",
    "createConcreteExtentStats: Unable to create server info.",
    "createConcreteExtentStats: Unable to allocate device ID",
    "KALIX_ConcreteExtentStats Insufficient memory",
    noCounters,
};

bool online(Call &call, const std::string &uuid, bool) { return volumeOnline(call, uuid, KVR_ONLINE_AGGREGATE); }

bool makeRecord(Call &call, const std::string &uuid, bool counters, KVRList *records) {
    std::unique_ptr<StorageSystemStats> rec = newRecord(call, kKind, uuid);
    if (rec == nullptr)
        return false;
    if (counters) {
        ServerPtr conn = connectFiler(call, kKind.noConnection);
        if (conn == nullptr)
            return false;
        std::string name;
        int type = 0;
        if (!aggregateOf(call, kKind, uuid, "KALIX_ConcreteExtentStats enumerated Aggregate does not exist", &name,
                         &type) ||
            !aggregateCounters(call, kKind, conn.get(), name, type, *rec))
            return false;
    }
    return appendRecord(call, kKind, std::move(rec), records);
}

struct ConcreteExtentStatsModel : OnlineStatsModelBase<kKind, online, makeRecord> {
    static constexpr Prop props[] = {
        idProp,
        customProp("StatisticTime", readingTime<kKind>),
        nameProp,
        valueProp("TotalIOs", counter<AggregateTotalIOs>),
        valueProp("KBytesTransferred", counter<AggregateKBytesTransferred>),
        typeProp,
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ConcreteExtentStatsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ConcreteExtentStatsModel);
