// KALIX_DiskPrimordialPool: a filer's disks as three primordial pools by disk
// state (spare, present, other). The InstanceID's name part carries the state
// word; existsImpl answers the state (1 spare, 2 present, 3 other).
#include <outside_model.h>

#include <cstdint>
#include <string>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

struct PoolKind {
    int state;
    const char *word;
    const char **include;
    const char **exclude;
    const char *elementName;
};

const PoolKind kKinds[] = {
    {DISK_STATE_SPARE, "Spare", gSpareIncludeFilter, nullptr, "Spare disks"},
    {DISK_STATE_PRESENT, "Present", gPresentIncludeFilter, nullptr, "Disks in use"},
    {DISK_STATE_OTHER, "Other", nullptr, gOtherExcludeFilter, "Other disks"},
};

void addPool(Call &call, const PoolKind &kind, Objects &out) {
    Records disks(freeDiskInfo);
    if (!disks.made(call))
        return;
    KStatus k;
    getDiskInfo(k.get(), call.filer, nullptr, kind.include, kind.exclude, disks.get());
    if (!call.check(k))
        return;
    CMPIUint64 total = 0;
    disks.each<DiskInfo>([&](const DiskInfo &d) {
        total += d.mPhysicalSpace;
    });
    const std::string local = std::string("DiskPrimordialPool:") + kind.word;
    char *id = encodeInstanceID(call.filer, local.c_str());
    if (id == nullptr)
        return raiseNoMemory(call);
    Object o;
    o.set("InstanceID", PropValue::chars(id))
        .set("PoolID", PropValue::chars(local))
        .set("ElementName", PropValue::chars(kind.elementName))
        .set("Primordial", PropValue::boolean(true))
        .set("TotalManagedSpace", PropValue::u64(total))
        // Space on a spare disk is free to use; present disks are taken by their pools.
        .set("RemainingManagedSpace", PropValue::u64(kind.state == DISK_STATE_SPARE ? total : 0));
    kvrfree(id);
    out.push_back(std::move(o));
}

// Filter word 1: a disk state (1 to 3), 0 for all three; word 2 is not read.
void list(Call &call, const Filter &filter, Objects &out) {
    const std::intptr_t state = filterCode(filter);
    if (state < 0 || state > DISK_STATE_OTHER)
        return raiseInvalidFilter(call);
    for (const PoolKind &kind : kKinds)
        if (call.ok() && (state == 0 || state == kind.state))
            addPool(call, kind, out);
}

// The state whose word ends the pool's PoolID.
int stateOf(const Object &o) {
    const std::string id = o.text("PoolID");
    for (const PoolKind &kind : kKinds)
        if (id == std::string("DiskPrimordialPool:") + kind.word)
            return kind.state;
    return 0;
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_DiskPrimordialPool",
    .notFound = "KALIX_DiskPrimordialPool Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
    .existsValue = stateOf,
};
