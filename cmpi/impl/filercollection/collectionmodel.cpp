// The per-filer collections: the block statistics manifests, the capacity
// utilization records and the statistics records of one filer each hang
// from one instance of their collection. The collections hold no data; the
// library of each class is this source built with that class's row.
#include <kvr_model.h>

#include <cstdio>
#include <string>

namespace {

using namespace kalix::model;

struct Row {
    const char *className;
    const char *memoryText;
    // The local part of the InstanceID is the storage system's ID; otherwise
    // it is the class name.
    bool bySystemID;
    bool isDefault;   // IsDefault true; else the two sample times
};

constexpr Row kRows[] = {
    {"KALIX_BlockStatisticsManifestCollection",
     "KALIX_BlockStatisticsManifestCollection Insufficient memory", true, true},
    {"KALIX_CapacityUtilizationCollection",
     "KALIX_CapacityUtilizationCollection Insufficient memory", true, false},
    {"KALIX_StatisticsCollection", "KALIX_StatisticsCollection Insufficient memory", false,
     false},
};
constexpr const Row &kRow = kRows[KVR_COLLECTION];

struct Collection {
    char *localName;
};

void freeCollection(void *c) {
    if (c == nullptr)
        return;
    kvrfree(static_cast<Collection *>(c)->localName);
    kvrfree(c);
}

// The local part of call.filer's collection; empty with the status raised
// when the storage system cannot be read, or is off line.
std::string localPart(Call &call) {
    if (!kRow.bySystemID)
        return kRow.className;
    KALIXStorageSystem *system =
        getKALIXStorageSystem(call.broker, call.status, call.filer, 0, 0, 1);
    std::string id;
    if (system != nullptr && system->mSysInfo != nullptr && system->mSysInfo->mSysId != nullptr)
        id = system->mSysInfo->mSysId;
    freeKALIXStorageSystem(system);
    if (call.ok() && system == nullptr) {
        // The kit only traces an off-line system; the collection cannot be named without it.
        char text[160];
        std::snprintf(text, sizeof text, "Storage System %.128s is off-line.",
                      call.filer->mHost != nullptr ? call.filer->mHost : "");
        call.raise(CMPI_RC_ERR_FAILED, text);
    }
    return id;
}

bool setDateTime(Call &call, CMPIInstance *inst, const char *name, bool interval) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIDateTime *dt = interval ? call.broker->eft->newDateTimeFromBinary(call.broker, 0, 1, &st)
                                : call.broker->eft->newDateTime(call.broker, &st);
    if (dt == nullptr || st.rc != CMPI_RC_OK) {
        dropStatus(st);
        call.raise(CMPI_RC_ERR_FAILED, kRow.memoryText);
        return false;
    }
    st = inst->ft->setProperty(inst, name, reinterpret_cast<CMPIValue *>(&dt), CMPI_dateTime);
    dt->ft->release(dt);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, kRow.memoryText);
        dropStatus(st);
        return false;
    }
    return true;
}

struct CollectionModel : ModelBase<Collection> {
    static constexpr const char *className = kRow.className;
    static constexpr const char *memoryMessage = kRow.memoryText;
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr MemoryText memoryTexts[] = {{MemoryStep::InstanceID, kRow.memoryText}};

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const Collection &c) {
            return std::string(c.localName);
        }),
    };

    static bool sampleTimes(Call &call, CMPIInstance *inst, const CMPIObjectPath *,
                            const Collection &) {
        if (kRow.isDefault)
            return true;
        return setDateTime(call, inst, "SampleInterval", true) &&
               setDateTime(call, inst, "TimeLastSampled", false);
    }
    static bool defaultFlag(Call &call, CMPIInstance *inst, const CMPIObjectPath *,
                            const Collection &) {
        if (!kRow.isDefault)
            return true;
        return setFixedProperty(call, inst, "IsDefault", CMPI_boolean, nullptr, 1);
    }

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        fixedChars("ElementName", kRow.className),
        customProp("IsDefault", defaultFlag),
        customPair("SampleInterval", "TimeLastSampled", sampleTimes),
    };

    static void freeList(KVRList *records) { KVRList_free(records, freeCollection); }

    static void append(Call &call, const std::string &local, KVRList *records) {
        auto *c = static_cast<Collection *>(kvrcalloc(1, sizeof(Collection)));
        if (c != nullptr)
            c->localName = kvrstrdup(local.c_str());
        if (c == nullptr || c->localName == nullptr || KVRList_append(records, c) == 0) {
            freeCollection(c);
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        }
    }

    // The filer's one collection, for enumerations and both association words alike.
    static void fill(Call &call, const Filter &, bool, KVRList *records) {
        const std::string local = localPart(call);
        if (call.ok())
            append(call, local, records);
    }

    static void find(Call &call, const CMPIObjectPath *, const char *localName,
                     KVRList *records) {
        // The local part names the collection: the system ID, or the class name of the
        // statistics collection; any other text names none.
        const std::string local = localPart(call);
        if (!call.ok())
            return;
        if (strCompare(local.c_str(), localName) == 0)
            append(call, local, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(CollectionModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(CollectionModel);
