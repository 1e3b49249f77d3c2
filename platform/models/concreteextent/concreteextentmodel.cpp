// KALIX_ConcreteExtent: one concrete extent per aggregate and traditional
// volume of a filer. DeviceID is the aggregate's UUID, which the plex,
// Quorvel, capacity and statistics models read back.
#include <outside_model.h>

#include <kvr_assoc.h>

namespace {

using namespace kalix::outside;


// Needs a non-NULL mUUID and a system name on the call, since both go into the path keys that
// deviceObject sets; extents checks them first.
Object extentOf(Call &call, const AggregateInfo &a) {
    const std::vector<CMPIUint16> status = u16Values(a.mExtentStatus);
    Object o = deviceObject(call, a.mUUID);
    // Both block counts are mSizeTotal in units of BlockSize, remainder dropped: 1048576 gives
    // 2048 blocks, 1000 gives 1. An empty status list becomes none(), which Object::set does not
    // keep, so ExtentStatus is then left out.
    o        .set("Name", PropValue::chars(a.mName))
        .set("ElementName", PropValue::chars(a.mName))
        .set("BlockSize", PropValue::u64(512))
        .set("NumberOfBlocks", PropValue::u64(a.mSizeTotal / 512))
        .set("ConsumableBlocks", PropValue::u64(a.mSizeTotal / 512))
        .set("Primordial", PropValue::boolean(false))
        .set("HealthState", PropValue::u16(a.mHealthState))
        .set("ExtentStatus", status.empty() ? PropValue::none() : PropValue::u16Array(status));
    return o;
}

// Every lookup in this model ends here. The uuid or the name narrows the read; with both NULL all
// aggregates are asked for.
void extents(Call &call, const char *uuid, const char *name, Objects &out) {
    Records records(freeAggregateInfo);
    if (!records.made(call))
        return;
    KStatus k;
    getAggregateInfo(k.get(), call.filer, uuid, name, AGGREGATE_TYPE_ALL, 1, records.get());
    // The system name is a key of each object, so without it no record is turned into one. A
    // record without a UUID is skipped because it would have no DeviceID.
    if (call.check(k) && call.systemName() != nullptr)
        records.each<AggregateInfo>([&](const AggregateInfo &a) {
            if (a.mUUID != nullptr)
                out.push_back(extentOf(call, a));
        });
}

// The extent that holds the volume with that UUID (of the given type).
void extentOfVolume(Call &call, const char *volumeUUID, int type, Objects &out) {
    Records volumes(freeVolumeInfo);
    if (!volumes.made(call))
        return;
    KStatus k;
    getVolumeInfo(k.get(), call.filer, volumeUUID, nullptr, nullptr, type, 0, volumes.get());
    if (!call.check(k))
        return;
    // The volume's record gives only the aggregate's name, so the extent takes a second read by
    // name. After a failure the remaining records are passed over.
    volumes.each<VolumeInfo>([&](const VolumeInfo &v) {
        if (call.ok() && v.aggregate != nullptr)
            extents(call, nullptr, v.aggregate, out);
    });
}

// Goes from plex name to aggregate UUID to extent; a plex without a UUID adds nothing and raises
// nothing.
void extentOfPlex(Call &call, const char *plex, Objects &out) {
    KStatus k;
    kalix::model::Text uuid(getAggregateUUIDFromPlexName(k.get(), call.filer, plex));
    if (call.check(k) && uuid != nullptr)
        extents(call, uuid.get(), nullptr, out);
}

// A known code without its text selects nothing and leaves the status alone; only an unknown code
// is an error.
void list(Call &call, const Filter &filter, Objects &out) {
    const char *text = filterText(filter);
    switch (filterCode(filter)) {
    case DEVICENAME_NONE:
        return extents(call, nullptr, nullptr, out);
    case DEVICENAME_PLEX:
        if (text != nullptr)
            extentOfPlex(call, text, out);
        return;
    case DEVICENAME_AGGREGATE:
        if (text != nullptr)
            extents(call, text, nullptr, out);
        return;
    case DEVICENAME_QUORVEL_VOLUME:
        if (text != nullptr)
            extentOfVolume(call, text, VOLUME_TYPE_FLEX, out);
        return;
    case DEVICENAME_LOGICALDISK:
        if (text != nullptr)
            extentOfVolume(call, text, VOLUME_TYPE_ALL, out);
        return;
    default:
        return raiseInvalidFilter(call);
    }
}

// Without a DeviceID nothing is read; passing NULL on to extents would read all the aggregates
// instead.
void find(Call &call, const CMPIObjectPath *path, const std::string &, Objects &out) {
    if (const char *uuid = deviceIDOf(call, path))
        extents(call, uuid, nullptr, out);
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_ConcreteExtent",
    .notFound = "KALIX_ConcreteExtent Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kDeviceKeys,
    .list = list,
    .find = find,
};
