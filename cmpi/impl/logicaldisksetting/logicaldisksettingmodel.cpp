// The model of KALIX_LogicalDiskSetting: one setting per volume of a filer
// (flexible and traditional), the redundancy its logical disk offers. Filter
// word 1 is a volume UUID (the logical disk's DeviceID); CreateSetting is
// declared by the class and not carried out.
#include <kvr_model.h>

#include <cstdint>

namespace {

using namespace kalix::model;

// Derives one redundancy setting from each volume of a filer. fill and find both end in settings,
// which reads the volumes into a temporary list and appends a new record with a copy of the UUID
// to the caller's list; they differ only in how the UUID is chosen, NULL standing for every
// volume. The UUID is the name part of InstanceID and the tail of ElementName, so a path made from
// a record leads find back to the same volume. The records belong to the list and are released
// through freeList.
struct LogicalDiskSetting {
    char *mUUID;
    std::uint16_t mDataRedundancyMin;
    std::uint16_t mDataRedundancyMax;
    std::uint16_t mdataRedundancyGoal;
    std::uint16_t mPkgRedundancyMin;
    std::uint16_t mPkgRedundancyMax;
    std::uint16_t mPkgRedundancyGoal;
};

} // namespace

// Stands outside the unnamed namespace, with C linkage and default visibility, so that it can be
// reached by name from elsewhere. The record type is local to this source, hence the void *
// parameter, which also suits KVRList_free. NULL is accepted, and settings relies on that when an
// allocation fails.
extern "C" __attribute__((visibility("default"))) void freeLogicalDiskSetting(void *p) {
    auto *s = static_cast<LogicalDiskSetting *>(p);
    if (s == nullptr)
        return;
    kvrfree(s->mUUID);
    kvrfree(s);
}

namespace {

// The entry with the null name ends the table, as only a pointer to it is passed on. Add new
// properties before it.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint8, "DeltaReservationMax"},
    {CMPI_uint8, "DeltaReservationMin"},
    {CMPI_uint8, "DeltaReservationGoal"},
    {CMPI_uint16, "ExtentStripeLength"},
    {CMPI_uint16, "ExtentStripeLengthMin"},
    {CMPI_uint16, "ExtentStripeLengthMax"},
    {CMPI_uint16, "ParityLayout"},
    {CMPI_uint64, "UserDataStripeDepth"},
    {CMPI_uint64, "UserDataStripeDepthMin"},
    {CMPI_uint64, "UserDataStripeDepthMax"},
    {0, nullptr},
};

// A custom property because building the text allocates memory and can fail. UUID "ab12" gives
// "KALIX_LogicalDiskSetting:ab12"; a missing UUID leaves the prefix alone.
bool setElementName(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                    const LogicalDiskSetting &s) {
    Text name(prependText("KALIX_LogicalDiskSetting:", s.mUUID != nullptr ? s.mUUID : ""));
    if (name == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_LogicalDiskSetting could not encode element name");
        return false;
    }
    return setPropertyValue(call, instance, "ElementName", PropValue::chars(name.get()));
}

struct LogicalDiskSettingModel : ModelBase<LogicalDiskSetting> {
    static constexpr const char *className = "KALIX_LogicalDiskSetting";
    static constexpr const char *memoryMessage = "KALIX_LogicalDiskSetting Insufficient Memory";
    static constexpr const char *notFoundMessage = "KALIX_LogicalDiskSetting Instance not found";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::InstanceID, "Insufficient Memory to allocate InstanceID"},
    };
    static constexpr Method methods[] = {
        {"CreateSetting", nullptr},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const LogicalDiskSetting &s) {
            // This is the part of InstanceID that find receives back as uuid, so the two have to
            // stay the same text.
            return std::string(s.mUUID != nullptr ? s.mUUID : "");
        }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        customProp("ElementName", setElementName),
        fixedBool("NoSinglePointOfFailure", true),
        fixedU16("DataRedundancyMin", 1),
        fixedU16("DataRedundancyMax", 1),
        fixedU16("DataRedundancyGoal", 1),
        valueProp("PackageRedundancyMin",
                  [](Call &, const LogicalDiskSetting &s) { return PropValue::u16(s.mPkgRedundancyMin); }),
        valueProp("PackageRedundancyMax",
                  [](Call &, const LogicalDiskSetting &s) { return PropValue::u16(s.mPkgRedundancyMax); }),
        fixedU16("PackageRedundancyGoal", 2),
        fixedU16("ChangeableType", 0),
        fixedChars("Caption", "KALIX_LogicalDiskSetting"),
        fixedChars("Description", "KALIX_LogicalDiskSetting"),
    };

    static void freeList(KVRList *list) { KVRList_free(list, freeLogicalDiskSetting); }

    // One setting per volume in the filer's order; uuid NULL: every volume.
    static void settings(Call &call, const char *uuid, KVRList *records) {
        // The destructor releases the volume list on every way out of the function, the early
        // returns included. Nothing may therefore keep a pointer into a volume record after
        // settings returns.
        struct Volumes {
            KVRList *list = KVRList_new();
            ~Volumes() { freeVolumeInfo(list); }
        } volumes;
        if (volumes.list == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
            return;
        }
        KStatus k;
        // The brief form, flag 0, is enough because only the UUID is taken from each volume.
        getVolumeInfo(k.get(), call.filer, uuid, nullptr, nullptr, VOLUME_TYPE_ALL, 0, volumes.list);
        // On a failed read nothing has been appended yet, so records is as the caller passed it.
        if (!call.check(k))
            return;
        // The status is tested on each round, so the walk ends as soon as the call has failed.
        for (KVRListIter *p = KVRList_getFirst(volumes.list); p != nullptr && call.ok();
             p = KVRList_getNext(volumes.list, p)) {
            const auto *v = static_cast<const VolumeInfo *>(KVRList_getElement(p));
            auto *s = static_cast<LogicalDiskSetting *>(kvrcalloc(1, sizeof(LogicalDiskSetting)));
            if (s != nullptr)
                s->mUUID = kvrstrdup(v->uuid != nullptr ? v->uuid : "");
            // Catches both allocations at once: the record itself and the copy of its UUID.
            // Settings appended in earlier rounds stay in records, for its owner to free.
            if (s == nullptr || s->mUUID == nullptr) {
                freeLogicalDiskSetting(s);
                call.raise(CMPI_RC_ERR_FAILED, "KALIX_LogicalDiskSetting insufficient memory");
                return;
            }
            if (KVRList_append(records, s) == 0)
                freeLogicalDiskSetting(s);
        }
    }

    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        // word1 is read only when a filter was given. Without one, or with a NULL word1, the
        // result is a setting for every volume; with a UUID it is the setting of that volume.
        settings(call, filter.given ? static_cast<const char *>(filter.word1) : nullptr, records);
    }

    // An empty name part would pass every volume.
    static void find(Call &call, const CMPIObjectPath *, const char *uuid, KVRList *records) {
        // Returning without raising leaves records empty, which tells the caller that there is no
        // such instance.
        if (uuid != nullptr && *uuid != '\0')
            settings(call, uuid, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(LogicalDiskSettingModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(LogicalDiskSettingModel);
// Goes with the methods table: a class that declares a method needs this entry point besides the
// two above.
KVR_MODEL_METHOD_ENTRY_POINT(LogicalDiskSettingModel);
