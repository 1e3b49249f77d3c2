// KALIX_DiskExtentStats: the traffic of each disk of a filer, from the "disk" counters of
// its name, which is also its disk extent's DeviceID.
#include <outside_model.h>
#include <outside_stats.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

// The block counters count 512-byte blocks.
constexpr stats::Counter kCounters[] = {
    {"TotalIOs", {"total_transfers", nullptr}},
    {"KBytesTransferred", {"user_read_blocks", "user_write_blocks"}, 1},
    {"ReadIOs", {"user_reads", nullptr}},
    {"WriteIOs", {"user_writes", nullptr}},
    {"KBytesRead", {"user_read_blocks", nullptr}, 1},
    {"KBytesWritten", {"user_write_blocks", nullptr}, 1},
};

constexpr stats::Kind kKind = {"DiskExtent", 10, "disk", kCounters};

void disks(Call &call, const char *name, std::vector<stats::Element> &out) {
    Records records(freeDiskInfo);
    if (!records.made(call))
        return;
    KStatus k;
    getDiskInfo(k.get(), call.filer, name, nullptr, nullptr, records.get());
    if (call.check(k))
        records.each<DiskInfo>([&](const DiskInfo &d) {
            if (d.mName != nullptr)
                out.push_back({d.mName, d.mName, d.mName});
        });
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_DiskExtentStats",
    .notFound = "KALIX_DiskExtentStats Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = stats::list<kKind, disks>,
    .find = stats::find<kKind, disks>,
};
