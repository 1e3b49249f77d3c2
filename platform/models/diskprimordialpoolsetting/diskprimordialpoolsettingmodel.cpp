// KALIX_DiskPrimordialPoolSetting: per RAID level an unmirrored setting (the
// default) and a mirrored one.
// Filter word 1 is a RAID level ("raid0", "raid4", "raid_qx"; NULL: every
// level); within a level the default comes first.
#include <outside_model.h>

#include <string>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

struct Level {
    const char *name;
    CMPIUint16 packageRedundancy;
};

const Level kLevels[] = {{"raid0", 0}, {"raid4", 1}, {"raid_qx", 2}};

void list(Call &call, const Filter &filter, Objects &out) {
    const char *level = filter.given ? static_cast<const char *>(filter.word1) : nullptr;
    for (const Level &l : kLevels) {
        if (level != nullptr && strCompare(level, l.name) != 0)
            continue;
        for (bool mirrored : {false, true}) {
            const std::string local = std::string(l.name) + (mirrored ? ":Mirrored" : ":Default");
            char *id = encodeInstanceID(call.filer, local.c_str());
            if (id == nullptr) {
                raiseNoMemory(call);
                break;
            }
            Object o;
            o.set("InstanceID", PropValue::chars(id))
                .set("ElementName", PropValue::chars(local))
                .set("DataRedundancyGoal", PropValue::u16(mirrored ? 2 : 1))
                .set("PackageRedundancyGoal", PropValue::u16(l.packageRedundancy))
                .set("NoSinglePointOfFailure", PropValue::boolean(mirrored));
            kvrfree(id);
            out.push_back(std::move(o));
        }
    }
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_DiskPrimordialPoolSetting",
    .notFound = "KALIX_DiskPrimordialPoolSetting Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
