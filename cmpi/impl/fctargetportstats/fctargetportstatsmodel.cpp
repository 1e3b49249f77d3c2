// The model of KALIX_FCTargetPortStats: one record per FC target port, with the filer-wide
// FC target counters (every port of a filer shows the same). Counters that cannot be read
// stay 0: a port's statistics are still listed.
#include <kvr_elementstats.h>

namespace {

using namespace kalix::elementstats;

constexpr const char *kClass = "KALIX_FCTargetPortStats";

enum Counter { KBytesTransferred, TotalIOs };

bool readCounters(Call &, cxServerInfo *conn, StorageSystemStats &rec) {
    char error[KALIX_PERF_ERROR_SIZE] = "";
    uint64_t ops = 0, read = 0, written = 0, partnerReads = 0, partnerWrites = 0;
    if (getFCTargetPortInfo(conn, &ops, &read, &written, &partnerReads, &partnerWrites, error) != 0) {
        rec.mCounters[KBytesTransferred] = (read + written) >> 10;
        rec.mCounters[TotalIOs] = ops + partnerReads + partnerWrites;
    }
    return true;
}

constexpr Kind kKind = {
    kClass, 6, "FCTargetPort",
    "KALIX_FCTargetPort", KVR_MODEL_FCTARGETPORT_FILE, "DeviceID",
    "KALIX_FCTargetPortStats Insufficient memory",
    "KALIX_FCTargetPortStats insufficient memory",
    "KALIX_FCTargetPortStats No such instance",
    "KALIX_FCTargetPortStats Could not create server conection",
    "KALIX_FCTargetPortStats Insufficient memory",
    "Insufficient memory",
    readCounters,
};

struct FCTargetPortStatsModel : StatsModelBase<kKind> {
    static constexpr bool traceExistsFailure = true;

    static constexpr Prop props[] = {
        idProp,
        typeProp,
        nameProp,
        timeProp,
        valueProp("TotalIOs", counter<TotalIOs>),
        valueProp("KBytesTransferred", counter<KBytesTransferred>),
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(FCTargetPortStatsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(FCTargetPortStatsModel);
