// KALIX_BlockStatisticsManifest: which counters the statistics lines of each element type
// carry. A filer that keeps manifests of its own has those; otherwise it has one manifest of
// the agent's per element type, including every counter that type's statistics carry.
#include <outside_model.h>
#include <outside_stats.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kalix::outside;
using kalix::model::Text;

constexpr const char *kKeys[] = {"InstanceID"};

// The name part of the InstanceID is "Manifest:" followed by the manifest's name, so names must
// differ within a filer for the IDs to stay distinct.
void addManifest(Call &call, const char *name, CMPIUint16 elementType, const std::vector<std::string> &counters,
                 Objects &out) {
    Text id(encodeInstanceID(call.filer, (std::string("Manifest:") + name).c_str()));
    if (id == nullptr)
        return raiseNoMemory(call);
    Object o;
    o.set("InstanceID", PropValue::chars(id.get()))
        .set("ElementName", PropValue::chars(name))
        .set("ElementType", PropValue::u16(elementType));
    // Walks the known counters and not the manifest's own list, so each object carries the same
    // Include properties, true or false. With counters holding one known name, that one is true
    // and the rest false; a name outside kBlockCounters has no effect.
    for (const char *counter : stats::kBlockCounters) {
        const bool included = std::find(counters.begin(), counters.end(), counter) != counters.end();
        o.set(("Include" + std::string(counter)).c_str(), PropValue::boolean(included));
    }
    out.push_back(std::move(o));
}

void list(Call &call, const Filter &, Objects &out) {
    Records kept(freeStatsManifestInfo);
    if (!kept.made(call))
        return;
    KStatus k;
    const int own = getStatsManifestInfo(k.get(), call.filer, kept.get());
    // Tested before own is used, so that a failed read is not taken for a filer without manifests,
    // which would list the defaults.
    if (!call.check(k))
        return;
    if (own == 0) {
        for (const stats::DefaultManifest &m : stats::defaultManifests())
            if (call.ok())
                addManifest(call, m.name, m.elementType, {m.counters.begin(), m.counters.end()}, out);
        return;
    }
    kept.each<StatsManifestInfo>([&](const StatsManifestInfo &m) {
        std::vector<std::string> counters;
        for (KVRListIter *p = KVRList_getFirst(m.mCounters); p != nullptr; p = KVRList_getNext(m.mCounters, p))
            counters.emplace_back(static_cast<const char *>(KVRList_getElement(p)));
        if (call.ok())
            addManifest(call, m.mName, m.mElementType, counters, out);
    });
}

} // namespace

// Without a find entry, objectNamed lists the filer's manifests and compares InstanceID, so
// looking up one builds them all.
const Table kalix::outside::kTable = {
    .className = "KALIX_BlockStatisticsManifest",
    .notFound = "KALIX_BlockStatisticsManifest Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
