// KALIX_StorageVolume: one storage volume per LUN of a filer. DeviceID is the
// LUN's serial number, Name "CORVEX   LUN " + serial, which the masking and
// pool code decode back to the LUN.
#include <outside_model.h>

#include <kvr_assoc.h>
#include <kvr_keys.h>
#include <kvr_valuemaps.h>

namespace {

using namespace kalix::outside;

// A resize or a LUN going off line is a modification.
constexpr const char *kState[] = {"NumberOfBlocks", "OperationalStatus"};

// Sizes are turned into 512-byte blocks by integer division, so 1048576 bytes give 2048 blocks and
// a remainder is dropped. A LUN without a serial number gets an empty device ID and a Name that is
// just the prefix.
Object volumeOf(Call &call, const LunInfo &lun) {
    const std::string serial = lun.mSerialNumber != nullptr ? lun.mSerialNumber : "";
    Object o = deviceObject(call, serial.c_str());
    o        .set("Name", PropValue::chars(KVR_STORAGE_VOLUME_NAME_PREFIX + serial))
        .set("ElementName", PropValue::chars(lun.mPath))
        .set("BlockSize", PropValue::u64(512))
        .set("NumberOfBlocks", PropValue::u64(lun.mSize / 512))
        .set("ConsumableBlocks", PropValue::u64(lun.mSize / 512))
        .set("OperationalStatus",
             PropValue::u16Array({lun.mOnline != 0 ? kvr::cim::OperationalStatus::OK
                                                   : kvr::cim::OperationalStatus::Stopped}));
    return o;
}

// Path, volume and serial each narrow the query, and null leaves that one open; with all three
// null every LUN of the filer is asked for. Callers set at most one of them.
void luns(Call &call, const char *path, const char *volume, const char *serial, Objects &out) {
    Records records(freeLunInfo);
    if (!records.made(call))
        return;
    KStatus k;
    getLunInfo(k.get(), call.filer, path, volume, serial, 0, 0, records.get());
    if (call.check(k) && call.systemName() != nullptr)
        records.each<LunInfo>([&](const LunInfo &l) { out.push_back(volumeOf(call, l)); });
}

// The LUNs of the volumes (flexible and traditional) of the aggregate with that UUID.
void lunsOfPool(Call &call, const char *poolUUID, Objects &out) {
    // Goes from the UUID to the aggregate's name, from there to its volumes, and runs one LUN
    // query per volume.
    Records aggregates(freeAggregateInfo);
    if (!aggregates.made(call))
        return;
    KStatus k;
    getAggregateInfo(k.get(), call.filer, poolUUID, nullptr, AGGREGATE_TYPE_ALL, 1, aggregates.get());
    if (!call.check(k))
        return;
    aggregates.each<AggregateInfo>([&](const AggregateInfo &a) {
        Records volumes(freeVolumeInfo);
        // A return here leaves only this callback, not the walk over the aggregates, so later
        // callbacks must test call.ok() themselves to stop working after an error.
        if (!call.ok() || a.mName == nullptr || !volumes.made(call))
            return;
        KStatus kv;
        getVolumeInfo(kv.get(), call.filer, nullptr, nullptr, a.mName, VOLUME_TYPE_ALL, 0, volumes.get());
        if (!call.check(kv))
            return;
        volumes.each<VolumeInfo>([&](const VolumeInfo &v) {
            // The null check matters: luns() takes a null volume as no restriction and would add
            // every LUN of the filer.
            if (call.ok() && v.name != nullptr)
                luns(call, nullptr, v.name, nullptr, out);
        });
    });
}

void list(Call &call, const Filter &filter, Objects &out) {
    const char *text = filterText(filter);
    switch (filterCode(filter)) {
    case STORAGEVOLUME_FILTER_NONE:
        return luns(call, nullptr, nullptr, nullptr, out);
    case STORAGEVOLUME_FILTER_PATH:
        return luns(call, text, nullptr, nullptr, out);
    case STORAGEVOLUME_FILTER_CONCRETEPOOL:
        // A pool filter without a UUID lists nothing.
        if (text != nullptr)
            return lunsOfPool(call, text, out);
        return;
    default:
        return raiseInvalidFilter(call);
    }
}

// The serial number comes from the path's DeviceID, so the name argument is unused. Without a
// DeviceID no query is made, as a null serial would match all LUNs.
void find(Call &call, const CMPIObjectPath *path, const std::string &, Objects &out) {
    if (const char *serial = deviceIDOf(call, path))
        luns(call, nullptr, nullptr, serial, out);
}

// Nothing of a LUN is written through its storage volume: a request that
// would change a property is refused rather than answered as done.
void modify(Call &call, const Object &current, const CMPIInstance *instance, const char **properties) {
    // Compares the request with the volume as it is now. Properties outside the request's property
    // list are passed over.
    for (const auto &[name, value] : current.props()) {
        if (!isPropertyPresent(name.c_str(), properties))
            continue;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIData d = instance->ft->getProperty(instance, name.c_str(), &st);
        kalix::model::dropStatus(st);
        // A property that is missing from the instance or null does not count as a change.
        if (st.rc != CMPI_RC_OK || (d.state & CMPI_nullValue) != 0)
            continue;
        bool same = true;
        if (value.type == CMPI_chars) {
            // Text may arrive as a CMPI string or as plain chars. Any other type leaves c null and
            // counts as a difference.
            const char *c = d.type == CMPI_string && d.value.string != nullptr
                                ? d.value.string->ft->getCharPtr(d.value.string, nullptr)
                                : (d.type == CMPI_chars ? d.value.chars : nullptr);
            same = c != nullptr && value.text == c;
        } else if (value.type == CMPI_uint64) {
            // Both type and number must match: with 2048 blocks now, a NumberOfBlocks of 2048 is
            // accepted and 4096 is refused.
            same = d.type == CMPI_uint64 && d.value.uint64 == value.scalar.uint64;
        }
        if (!same) {
            // The first difference ends the check, so the message names one property even if
            // several differ.
            call.raise(CMPI_RC_ERR_NOT_SUPPORTED,
                       ("KALIX_StorageVolume " + name + " cannot be changed").c_str());
            return;
        }
    }
}

} // namespace

// C++ requires these designated initialisers to stay in the order in which Table declares its
// members.
const Table kalix::outside::kTable = {
    .className = "KALIX_StorageVolume",
    .notFound = "KALIX_StorageVolume Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kDeviceKeys,
    .list = list,
    .find = find,
    .state = kState,
    .modify = modify,
};
