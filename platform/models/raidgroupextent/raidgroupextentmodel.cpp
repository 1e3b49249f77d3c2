// KALIX_RAIDGroupExtent: one extent per RAID group of every plex of a filer,
// with the plex's health and extent status; reached through its entry
// provider, whose indications watch those and the group's disk count.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

// ExtentStripeLength carries the group's disk count, so a disk joining or leaving a group shows up
// as a change of state.
constexpr const char *kState[] = {"HealthState", "ExtentStatus", "ExtentStripeLength"};

struct PlexFree {
    void operator()(PlexInfo *p) const { freePlexInfo(p); }
};

// Asks for the plex once and then for the disk names of each of its RAID groups. A failed query
// ends the walk, but extents already appended stay in out.
void groupsOfPlex(Call &call, const char *plexName, Objects &out) {
    KStatus k;
    std::unique_ptr<PlexInfo, PlexFree> plex(getPlexInfo(k.get(), call.filer, plexName, 0));
    if (!call.check(k) || plex == nullptr)
        return;
    // Extent status and health are known per plex, not per group, so all groups of one plex report
    // the same values.
    const std::vector<CMPIUint16> status = u16Values(plex->mExtentStatus);
    for (KVRListIter *p = KVRList_getFirst(plex->mRaidNames); p != nullptr && call.ok();
         p = KVRList_getNext(plex->mRaidNames, p)) {
        const char *group = static_cast<const char *>(KVRList_getElement(p));
        // A fresh list for each group keeps the length below a count of that group's disks alone:
        // 8 disk names give an ExtentStripeLength of 8.
        Records disks(freeTextList);
        if (group == nullptr || !disks.made(call))
            continue;
        KStatus kd;
        getAllDiskNamesInRAID(kd.get(), call.filer, group, disks.get());
        if (!call.check(kd))
            return;
        Object o = deviceObject(call, group);
        o            .set("Name", PropValue::chars(group))
            .set("ElementName", PropValue::chars(plex->mName))
            .set("ExtentStripeLength",
                 PropValue::u64(static_cast<CMPIUint64>(KVRList_getLength(disks.get()))))
            .set("HealthState", PropValue::u16(plex->mHealthState))
            .set("ExtentStatus", status.empty() ? PropValue::none() : PropValue::u16Array(status));
        out.push_back(std::move(o));
    }
}

void list(Call &call, const Filter &filter, Objects &out) {
    if (filterCode(filter) != 0)
        return raiseInvalidFilter(call);
    Records plexes(freeTextList);
    if (!plexes.made(call) || call.systemName() == nullptr)
        return;
    KStatus k;
    getAllPlexNames(k.get(), call.filer, nullptr, nullptr, nullptr, plexes.get());
    if (!call.check(k))
        return;
    // The records are plain C strings, so each callback gets a reference to the first character
    // and &name is the whole plex name.
    plexes.each<char>([&](const char &name) {
        if (call.ok())
            groupsOfPlex(call, &name, out);
    });
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_RAIDGroupExtent",
    .notFound = "KALIX_RAIDGroupExtent Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kDeviceKeys,
    .list = list,
    .state = kState,
};
