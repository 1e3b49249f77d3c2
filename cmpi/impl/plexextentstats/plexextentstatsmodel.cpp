// The model of KALIX_PlexExtentStats: one record per plex of an on-line aggregate of a filer,
// with the transfer counters of the aggregate that holds it; a plex whose aggregate cannot be
// found fails names and instances alike.
#include <kvr_elementstats.h>

namespace {

using namespace kalix::elementstats;

constexpr const char *kClass = "KALIX_PlexExtentStats";

constexpr Kind kKind = {
    kClass, 9, "PlexExtent",
    "KALIX_PlexExtent", KVR_MODEL_PLEXEXTENT_FILE, "DeviceID",
    "KALIX_PlexExtentStats Insufficient memory",
    "KALIX_PlexExtentStats insufficient memory",
    "Instance not found.",
    "createPlexExtentStats: Unable to create server info.",
    "createPlexExtentStats: Unable to allocate PlexExtentStats",
    "KALIX_PlexExtentStats Insufficient memory",
    noCounters,
};

// A plex counts as on line while the aggregate that holds it is: an off-line aggregate (or
// traditional volume) has no counters on the filer, and one such plex would otherwise fail the
// statistics of every other. A plex whose aggregate cannot be found is left to makeRecord, which
// fails on it.
bool online(Call &call, const std::string &plex, bool) {
    KStatus k;
    Text uuid(getAggregateUUIDFromPlexName(k.get(), call.filer, plex.c_str()));
    if (k.failed() || uuid == nullptr)
        return true;
    return volumeOnline(call, uuid.get(), KVR_ONLINE_AGGREGATE);
}

bool makeRecord(Call &call, const std::string &plex, bool counters, KVRList *records) {
    std::unique_ptr<StorageSystemStats> rec = newRecord(call, kKind, plex);
    if (rec == nullptr)
        return false;
    ServerPtr conn = connectFiler(call, kKind.noConnection);
    if (conn == nullptr)
        return false;
    KStatus k;
    Text uuid(getAggregateUUIDFromPlexName(k.get(), call.filer, plex.c_str()));
    if (!call.check(k))
        return false;
    std::string name;
    int type = 0;
    if (!aggregateOf(call, kKind, uuid != nullptr ? uuid.get() : "", "KALIX_PlexExtentStatsPlex aggregate not found",
                     &name, &type) ||
        (counters && !aggregateCounters(call, kKind, conn.get(), name, type, *rec)))
        return false;
    return appendRecord(call, kKind, std::move(rec), records);
}

struct PlexExtentStatsModel : OnlineStatsModelBase<kKind, online, makeRecord> {
    static constexpr Prop props[] = {
        idProp,
        customProp("StatisticTime", readingTime<kKind>),
        fixedChars("ElementName", "KALIX_PlexExtent"),
        valueProp("TotalIOs", counter<AggregateTotalIOs>),
        valueProp("KBytesTransferred", counter<AggregateKBytesTransferred>),
        typeProp,
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(PlexExtentStatsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(PlexExtentStatsModel);
