// The model of KALIX_ConcretePoolConfigCapabilities: what can be configured in
// each pool (aggregate or traditional volume) of a filer, as fixed lists.
#include <kvr_model.h>
#include <kvr_pools.h>

#include <vector>

namespace {

using namespace kalix::model;

// Each list's first value is the number of values that follow.
const CMPIUint16 gSupportedStorageElementTypes[] = {3, 2, 4, 5};
const CMPIUint16 gSupportedAsynchronousActions[] = {4, 2, 4, 8, 9};
const CMPIUint16 gSupportedSynchronousActions[] = {6, 3, 5, 6, 7, 8, 9};
const CMPIUint16 gSupportedStoragePoolFeatures[] = {2, 2, 3};
const CMPIUint16 gSupportedStorageElementFeatures[] = {10, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13};

template <const CMPIUint16 *Table>
PropValue listOf(Call &, const ConcretePool &) {
    return PropValue::u16Array(std::vector<CMPIUint16>(Table + 1, Table + 1 + Table[0]));
}

struct PoolConfigCapsModel : ModelBase<ConcretePool> {
    static constexpr const char *className = "KALIX_ConcretePoolConfigCapabilities";
    static constexpr const char *memoryMessage = "KALIX_ConcretePool Insufficient memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::ExistsList, "KALIX_ConcretePoolInsufficient memory"},
        {MemoryStep::InstanceID, "KALIX_ConcretePoolConfigCapabilitiesFailed to format the InstanceID"},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ConcretePool &p) {
            return std::string(p.mUUID != nullptr ? p.mUUID : "");
        }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName",
                  [](Call &, const ConcretePool &p) { return PropValue::chars(p.mUUID); }),
        valueProp("SupportedStorageElementTypes", listOf<gSupportedStorageElementTypes>),
        valueProp("SupportedAsynchronousActions", listOf<gSupportedAsynchronousActions>),
        valueProp("SupportedSynchronousActions", listOf<gSupportedSynchronousActions>),
        valueProp("SupportedStoragePoolFeatures", listOf<gSupportedStoragePoolFeatures>),
        valueProp("SupportedStorageElementFeatures", listOf<gSupportedStorageElementFeatures>),
    };

    static void freeList(KVRList *list) {
        KVRList_free(list, [](void *p) { freeConcretePool(static_cast<ConcretePool *>(p)); });
    }

    // Filter word 1 is a pool UUID (NULL: every pool); word 2 is not read.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        getConcretePoolsInFiler(call.broker, call.status, call.filer,
                                filter.given ? static_cast<const char *>(filter.word1) : nullptr,
                                nullptr, 0, records);
    }
    static void find(Call &call, const CMPIObjectPath *, const char *uuid, KVRList *records) {
        if (uuid != nullptr && *uuid != '\0')
            getConcretePoolsInFiler(call.broker, call.status, call.filer, uuid, nullptr, 0,
                                    records);
    }
    // 1 for an aggregate, 2 for a traditional volume, as the pool model answers.
    static int existsValue(const ConcretePool &p) { return p.mType; }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(PoolConfigCapsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(PoolConfigCapsModel);
