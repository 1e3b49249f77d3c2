// The model of KALIX_LocalFS: one instance per volume of a filer (flexible and
// traditional alike), keyed by the volume's UUID. Association filters select a
// volume by UUID (word 1), by name (word 2) or by both.
#include <kvr_model.h>
#include <kvr_guards.h>

#include <string>
#include <vector>

namespace {

using namespace kalix::model;

// Publishes the volumes of a filer as file system instances. fill and find both go through
// volumes, which has getVolumeInfo put the matching records into the caller's list and passes a
// failure on to the call; keys and properties are then computed from each record. The UUID serves
// as the Name key, so find can hand the Name of a path straight back as the volume to look for.
// getNameKey_LocalFileSystem offers the same records to C callers, without a Call and with the
// failure on a CMPIStatus.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "OtherPersistenceType"},
    {CMPI_string, "OtherEnabledState"},
    {CMPI_dateTime, "TimeOfLastStateChange"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_stringA, "StatusDescriptions"},
    {CMPI_string, "Status"},
    {CMPI_uint16, "HealthState"},
    {CMPI_string, "ElementName"},
    {CMPI_uint64, "NumberOfFiles"},
    {CMPI_string, "CompressionMethod"},
    {CMPI_string, "EncryptionMethod"},
    {0, nullptr},
};

// A NULL uuid or name does not narrow the search, so NULL for both reads every volume. The flag
// before records is 1 here, while getNameKey_LocalFileSystem passes 0 for its brief records.
void volumes(Call &call, const char *uuid, const char *name, KVRList *records) {
    kvr::KStatus k;
    getVolumeInfo(k.get(), call.filer, uuid, name, nullptr, VOLUME_TYPE_ALL, 1, records);
    call.check(k);
}

// A custom property because its value has to be gathered in a temporary list first, and that can
// fail. False means that the status has been raised.
bool setOperationalStatus(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                          const VolumeInfo &v) {
    KVRList *states = KVRList_new();
    if (states == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_LocalFS Insufficient memory to allocate OperationalStatus");
        return false;
    }
    // This call reports through call.status and not through a result, which is why call.ok() is
    // asked further down.
    addVolumeOperationalStatusStates(call.broker, call.status, v.state, v.raidstatus, v.isroot,
                                     states);
    std::vector<CMPIUint16> values;
    // Copies the numbers out of the list, so that it can be freed before the property is set.
    // Elements without a value are skipped.
    for (KVRListIter *p = KVRList_getFirst(states); p != nullptr; p = KVRList_getNext(states, p))
        if (const auto *value = static_cast<const CMPIUint16 *>(KVRList_getElement(p)))
            values.push_back(*value);
    // Freed before the status is looked at, so the failure path does not leak the list.
    KVRList_free(states, kvrfree);
    if (!call.ok())
        return false;
    return setPropertyValue(call, instance, "OperationalStatus",
                            PropValue::u16Array(std::move(values)));
}

// A std::string must not be built from a null pointer, so a missing text becomes the empty string.
std::string text(const char *t) { return t != nullptr ? t : ""; }

struct LocalFileSystemModel : ModelBase<VolumeInfo> {
    static constexpr const char *className = "KALIX_LocalFS";
    static constexpr const char *memoryMessage = "Allocate result list failed";
    static constexpr const char *notFoundMessage = "Instance not found";
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::ExistsList, "Failed to allocate volumes result list"},
    };
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr FilerKey filerKey = FilerKey::systemName("CSName");
    static constexpr bool fixedKeysMustMatch = true;
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    // Name holds the UUID and not the volume's name, which appears in Root and Caption. find
    // depends on this when it reads Name from a path.
    static constexpr Key keys[] = {
        fixedKey("CSCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("CSName"),
        fixedKey("CreationClassName", "KALIX_LocalFS"),
        textKey("Name", [](Call &, const VolumeInfo &v) { return text(v.uuid); }),
    };

    static constexpr Prop props[] = {
        keyProp("Name"),
        keyProp("CreationClassName"),
        keyProp("CSCreationClassName"),
        keyProp("CSName"),
        valueProp("Root", [](Call &, const VolumeInfo &v) {
            // A volume named "vol1" gives "/vol/vol1"; a volume without a name gives "/vol/".
            return PropValue::chars("/vol/" + text(v.name));
        }),
        fixedU64("BlockSize", 4096),
        customProp("OperationalStatus", setOperationalStatus),
        valueProp("FileSystemSize", [](Call &, const VolumeInfo &v) { return PropValue::u64(v.sizetotal); }),
        valueProp("AvailableSpace", [](Call &, const VolumeInfo &v) { return PropValue::u64(v.sizeavail); }),
        valueProp("ReadOnly", [](Call &, const VolumeInfo &v) {
            // Decided from the name alone: "vol1" gives false, a name with ".snapshot" anywhere in
            // it gives true. The comparison is with npos because a match at the very start has
            // position 0.
            return PropValue::boolean(text(v.name).find(".snapshot") != std::string::npos);
        }),
        fixedBool("CaseSensitive", true),
        fixedBool("CasePreserved", true),
        valueProp("CodeSet", [](Call &, const VolumeInfo &) {
            return PropValue::u16Array({1, 2, 3, 5, 6, 7, 8});
        }),
        fixedU32("MaxFileNameLength", 64),
        fixedU32("ClusterSize", 0),
        fixedChars("FileSystemType", "VREN"),
        fixedU16("PersistenceType", 2),
        fixedU16("IsFixedSize", 2),
        fixedU64("ResizeIncrement", 0),
        fixedU16("EnabledDefault", 2),
        fixedU16("EnabledState", 5),
        fixedU16("RequestedState", 12),
        fixedU16("LocalAccessDefinitionRequired", 4),
        fixedChars("PathNameSeparatorString", "/"),
        valueProp("Caption", [](Call &, const VolumeInfo &v) { return PropValue::chars(v.name); }),
    };

    static void freeList(KVRList *list) { freeVolumeInfo(list); }

    // Word 1 a volume UUID, word 2 a volume name; either may be NULL.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        volumes(call, static_cast<const char *>(filter.word1),
                static_cast<const char *>(filter.word2), records);
    }

    // The volume whose UUID is the path's Name.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        Text uuid(getKeyAsChar(call.status, path, "Name"));
        // Without this return a path lacking Name would reach volumes with NULL for both selectors
        // and bring back every volume of the filer.
        if (!call.ok() || uuid == nullptr)
            return;
        volumes(call, uuid.get(), nullptr, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(LocalFileSystemModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(LocalFileSystemModel);

// The filer's volume records (all types, brief) into the caller's list; their
// number, 0 with the status raised when they cannot be read.
extern "C" KVR_EXPORT int getNameKey_LocalFileSystem(const CMPIBroker *broker, CMPIStatus *status,
                                                     const Filer *filer, KVRList *dest) {
    // An exception must not leave a function with C linkage, so the body runs inside guardValue.
    // The 0 given to it is the same value the failure path below returns.
    return kvr::guardValue(broker, status, 0, [&] {
        kvr::KStatus k;
        getVolumeInfo(k.get(), filer, nullptr, nullptr, nullptr, VOLUME_TYPE_ALL, 0, dest);
        if (k.failed()) {
            raiseCMPIErrorKALIX(broker, status, k.get());
            // A filer without volumes also gives 0, so the caller has to look at the status to
            // tell the two apart.
            return 0;
        }
        // This is the length of the whole list, so it is the number of volumes read only if dest
        // was empty on entry.
        return KVRList_getLength(dest);
    });
}
