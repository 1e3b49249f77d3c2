// The model of KALIX_StorageConfigurationCapabilities: one per filer, keyed by
// the storage system's name, with the configuration actions, element types,
// features and copy types the filer supports.
#include <kvr_model.h>

namespace {

using namespace kalix::model;

// Answers with a single placeholder record per filer, since none of the published values depends
// on stored data. fill appends one zeroed record, find delegates to it, and the property functions
// ignore the record, returning constants or the system name held by the Call.
struct FilerOnly {
    int unused;
};

struct StorageConfigCapsModel : ModelBase<FilerOnly> {
    static constexpr const char *className = "KALIX_StorageConfigurationCapabilities";
    static constexpr const char *memoryMessage =
        "KALIX_StorageConfigurationCapabilities Insufficient memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("InstanceID");

    static constexpr Key keys[] = {
        systemNameKey("InstanceID"),
    };

    // InstanceID is read from call and not from the record, so a property that varies by filer
    // needs its source in call or a real member in the record.
    static constexpr Prop props[] = {
        valueProp("InstanceID",
                  [](Call &call, const FilerOnly &) { return PropValue::chars(call.systemName()); }),
        fixedChars("ElementName", "Storage Configuration Capabilities"),
        valueProp("SupportedSynchronousActions",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({3, 5, 6, 7}); }),
        valueProp("SupportedAsynchronousActions",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({2, 4}); }),
        valueProp("SupportedStorageElementTypes",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({2, 4, 5, 7}); }),
        valueProp("SupportedStoragePoolFeatures",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({2, 3}); }),
        valueProp("SupportedStorageElementFeatures",
                  [](Call &, const FilerOnly &) {
                      return PropValue::u16Array({2, 3, 4, 5, 6, 8, 9, 10, 12, 13});
                  }),
        valueProp("SupportedCopyTypes",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({2, 4, 5}); }),
        fixedChars("Caption", "KALIX_StorageConfigurationCapabilities"),
        fixedChars("Description", "KALIX_StorageConfigurationCapabilities"),
    };

    // The record comes from kvrcalloc and owns nothing, so kvrfree alone releases it. A member
    // with a destructor would need another pair of functions.
    static void freeList(KVRList *list) { KVRList_free(list, kvrfree); }

    // One object per filer; the filter words are not read.
    static void fill(Call &call, const Filter &, bool, KVRList *records) {
        void *one = kvrcalloc(1, sizeof(FilerOnly));
        // The order matters: nothing is appended when the allocation failed. After a failed append
        // the list has not taken the record, so it is freed here.
        if (one == nullptr || KVRList_append(records, one) == 0) {
            kvrfree(one);
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        }
    }
    // Found once the key names a registered filer.
    static void find(Call &call, const CMPIObjectPath *, const char *, KVRList *records) {
        // An empty Filter is enough because fill does not read it. The key text is ignored too, as
        // there is only one object to find.
        fill(call, Filter{}, false, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(StorageConfigCapsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(StorageConfigCapsModel);
