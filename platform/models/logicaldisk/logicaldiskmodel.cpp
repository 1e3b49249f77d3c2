// KALIX_LogicalDisk: one logical disk per volume of a filer, flexible and
// traditional, on line or not. DeviceID is the volume's UUID, which the
// volume, setting and statistics models read back.
#include <outside_model.h>

#include <kvr_assoc.h>
#include <kvr_valuemaps.h>

namespace {

using namespace kalix::outside;


// Turns volume records into logical disks. Listing, lookup and the walk over an aggregate all end
// in volumes(), and differ only in the UUID, name, aggregate or type they pass to its query. The
// volume state decides the disk's status: "online" gives OK, "failed" gives Error and other states
// give Stopped.
CMPIUint16 operationalStatus(const VolumeInfo &v) {
    if (strCompare(v.state, "online") == 0)
        return kvr::cim::OperationalStatus::OK;
    if (strCompare(v.state, "failed") == 0)
        return kvr::cim::OperationalStatus::Error;
    return kvr::cim::OperationalStatus::Stopped;
}

// Sizes are reported in 512-byte blocks: a volume of 1073741824 bytes has 2097152 of them. A
// remainder smaller than a block is dropped.
Object diskOf(Call &call, const VolumeInfo &v) {
    Object o = deviceObject(call, v.uuid);
    o        .set("Name", PropValue::chars(v.name))
        .set("ElementName", PropValue::chars(v.name))
        .set("BlockSize", PropValue::u64(512))
        .set("NumberOfBlocks", PropValue::u64(v.sizetotal / 512))
        .set("ConsumableBlocks", PropValue::u64(v.sizetotal / 512))
        .set("OperationalStatus", PropValue::u16Array({operationalStatus(v)}));
    return o;
}

void volumes(Call &call, const char *uuid, const char *name, const char *aggregate, int type,
             Objects &out) {
    Records records(freeVolumeInfo);
    if (!records.made(call))
        return;
    KStatus k;
    getVolumeInfo(k.get(), call.filer, uuid, name, aggregate, type, 0, records.get());
    if (call.check(k) && call.systemName() != nullptr)
        records.each<VolumeInfo>([&](const VolumeInfo &v) {
            // The UUID becomes the DeviceID, which is a key, so a volume without one cannot be
            // addressed and is left out.
            if (v.uuid != nullptr)
                out.push_back(diskOf(call, v));
        });
}

// The volumes on the aggregate (or traditional volume) with that UUID.
void volumesOnExtent(Call &call, const char *aggregateUUID, Objects &out) {
    Records aggregates(freeAggregateInfo);
    if (!aggregates.made(call))
        return;
    KStatus k;
    getAggregateInfo(k.get(), call.filer, aggregateUUID, nullptr, AGGREGATE_TYPE_ALL, 1,
                     aggregates.get());
    if (!call.check(k))
        return;
    // The volume query takes an aggregate's name, not its UUID, which is why the aggregate is
    // looked up first. Once a query has failed, the remaining aggregates are passed over.
    aggregates.each<AggregateInfo>([&](const AggregateInfo &a) {
        if (call.ok() && a.mName != nullptr)
            volumes(call, nullptr, nullptr, a.mName, VOLUME_TYPE_ALL, out);
    });
}

void list(Call &call, const Filter &filter, Objects &out) {
    const char *text = filterText(filter);
    switch (filterCode(filter)) {
    case LOGICALDISK_FILTER_NONE:
        return volumes(call, nullptr, nullptr, nullptr, VOLUME_TYPE_ALL, out);
    // The text for this code is used as a UUID; LOGICALDISK_FILTER_VOLNAME is the one that
    // searches by name. In both, a missing text gives an empty result, not an error.
    case LOGICALDISK_FILTER_NAME:
        if (text != nullptr)
            volumes(call, text, nullptr, nullptr, VOLUME_TYPE_ALL, out);
        return;
    case LOGICALDISK_FILTER_CONCRETEEXTENT:
        if (text != nullptr)
            volumesOnExtent(call, text, out);
        return;
    // Also a UUID lookup, but limited to flexible volumes, so the UUID of a traditional volume
    // finds nothing.
    case LOGICALDISK_FILTER_QUORVEL:
        if (text != nullptr)
            volumes(call, text, nullptr, nullptr, VOLUME_TYPE_FLEX, out);
        return;
    case LOGICALDISK_FILTER_VOLNAME:
        if (text != nullptr)
            volumes(call, nullptr, text, nullptr, VOLUME_TYPE_ALL, out);
        return;
    default:
        return raiseInvalidFilter(call);
    }
}

void find(Call &call, const CMPIObjectPath *path, const std::string &, Objects &out) {
    // The null test matters: a query with no UUID, name or aggregate is the one list() uses to
    // fetch all volumes.
    if (const char *uuid = deviceIDOf(call, path))
        volumes(call, uuid, nullptr, nullptr, VOLUME_TYPE_ALL, out);
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_LogicalDisk",
    .notFound = "KALIX_LogicalDisk Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kDeviceKeys,
    .list = list,
    .find = find,
};
