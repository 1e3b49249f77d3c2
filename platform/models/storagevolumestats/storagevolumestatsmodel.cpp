// KALIX_StorageVolumeStats: the block traffic of each LUN of a filer, from the "lun"
// counters of its path. The device ID is the LUN path, which the statistical-data
// association hands over as filter word.
#include <outside_model.h>
#include <outside_stats.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

constexpr stats::Kind kKind = {"StorageVolume", 8, "lun", stats::kVolumeCounters};

void luns(Call &call, const char *path, std::vector<stats::Element> &out) {
    Records records(freeLunInfo);
    if (!records.made(call))
        return;
    KStatus k;
    getLunInfo(k.get(), call.filer, path, nullptr, nullptr, 0, 0, records.get());
    if (call.check(k))
        records.each<LunInfo>([&](const LunInfo &l) {
            if (l.mPath != nullptr)
                out.push_back({l.mPath, l.mPath, l.mPath});
        });
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_StorageVolumeStats",
    .notFound = "KALIX_StorageVolumeStats Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = stats::list<kKind, luns>,
    .find = stats::find<kKind, luns>,
};
