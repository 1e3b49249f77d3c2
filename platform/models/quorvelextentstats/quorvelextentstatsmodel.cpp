// KALIX_QuorvelExtentStats: the block traffic of each flexible volume of a filer, from the
// "volume" counters of its name. The device ID is the volume's UUID, the DeviceID of its
// Quorvel extent.
#include <outside_model.h>
#include <outside_stats.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

constexpr stats::Kind kKind = {"QuorvelExtent", 9, "volume", stats::kVolumeCounters};

void volumes(Call &call, const char *uuid, std::vector<stats::Element> &out) {
    Records records(freeVolumeInfo);
    if (!records.made(call))
        return;
    KStatus k;
    getVolumeInfo(k.get(), call.filer, uuid, nullptr, nullptr, VOLUME_TYPE_FLEX, 0, records.get());
    if (call.check(k))
        records.each<VolumeInfo>([&](const VolumeInfo &v) {
            if (v.uuid != nullptr && v.name != nullptr)
                out.push_back({v.uuid, v.name, v.name});
        });
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_QuorvelExtentStats",
    .notFound = "KALIX_QuorvelExtentStats Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = stats::list<kKind, volumes>,
    .find = stats::find<kKind, volumes>,
};
