// The model of KALIX_ReplicationServiceCapabilities: one per filer, keyed by the
// storage system's name, with the replication types and actions the filer
// offers. Its twenty methods all answer 1 (not supported); those that ask
// about groups, consistency and connections answer without finding the object.
#include <kvr_model.h>

#include <iterator>

namespace {

using namespace kalix::model;

// The null name ends the list. Generation is kept out of the props table below, so it is either
// empty here or given a value there, not both.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint64, "Generation"},
    {0, nullptr},
};

// invoke compares against these names before it looks for the filer, so a name listed here does
// not reach the methods table of the model. The null pointer at the end stops that loop and must
// stay last.
const char *const gUnsupportedMethods[] = {
    "GetDefaultConsistency",
    "GetDefaultGroupPersistency",
    "GetSupportedConnectionFeatures",
    "GetSupportedConsistency",
    "GetSupportedGroupCopyStates",
    "GetSupportedGroupFeatures",
    "GetSupportedGroupOperations",
    "GetSupportedThinProvisioningFeatures",
    "GetSynchronizationSupported",
    nullptr,
};

// Holds constants and tables only, with no state for each object. Frame and the entry point macros
// take the struct as a template or macro argument and work from its members, so the member names
// are part of the contract and must not be changed here alone.
struct ReplicationServiceCapsModel : OnePerFiler<ReplicationServiceCapsModel> {
    static constexpr const char *className = "KALIX_ReplicationServiceCapabilities";
    static constexpr const char *memoryMessage =
        "KALIX_ReplicationServiceCapabilities: Insufficient memory.";
    static constexpr const char *notFoundMessage =
        "KALIX_ReplicationServiceCapabilities: instance not found.";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    // InstanceID holds the storage system's name. It is the same property that the keys table
    // fills, so the path a client gets back leads to the same filer again.
    static constexpr FilerKey filerKey = FilerKey::systemName("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    // Tried in this order once the object is found; each answers 1.
    static constexpr Method methods[] = {
        {"ConvertReplicationTypeToSyncType", nullptr},
        {"ConvertSyncTypeToReplicationType", nullptr},
        {"GetDefaultReplicationSettingData", nullptr},
        {"GetSupportedCopyStates", nullptr},
        {"GetSupportedFeatures", nullptr},
        {"GetSupportedListOperations", nullptr},
        {"GetSupportedMaximum", nullptr},
        {"GetSupportedOperations", nullptr},
        {"GetSupportedReplicationSettingData", nullptr},
        {"GetSupportedSettingsDefineStateOperations", nullptr},
        {"GetSupportedWaitForCopyStates", nullptr},
    };

    static constexpr Key keys[] = {
        systemNameKey("InstanceID"),
    };

    // The getters ignore both arguments, so every filer reports the same capabilities and only
    // InstanceID differs. A single value such as {2} is still given as an array, because these
    // properties are arrays.
    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        fixedChars("Caption", "KALIX_ReplicationServiceCapabilities"),
        fixedChars("Description", "KALIX_ReplicationServiceCapabilities"),
        fixedChars("ElementName", "Replication Service Capabilities"),
        valueProp("SupportedAsynchronousActions",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({2, 5}); }),
        valueProp("SupportedSynchronousActions",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({2}); }),
        valueProp("SupportedReplicationTypes",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({6, 7, 10, 11}); }),
        valueProp("SupportedStorageObjects",
                  [](Call &, const FilerOnly &) { return PropValue::u16Array({2}); }),
    };
};

using F = Frame<ReplicationServiceCapsModel>;

// Answers in two stages: first the names that need no object, then, once the filer is found, the
// names in the model's methods table.
CMPIData invoke(const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *status,
                const CMPIObjectPath *path, const char *name, const CMPIArgs *in, CMPIArgs *out) {
    // The filer is null at first, which is enough for the name comparison; it is set below, before
    // dispatchMethod needs it.
    Call call{broker, context, status, path, nullptr};
    call.clear();
    // The 1 is the method's own return value and no error is raised, so these methods give the
    // same answer even for a path that names no existing filer.
    for (const char *const *m = gUnsupportedMethods; *m != nullptr; ++m)
        if (strCompare(name, *m) == 0)
            return methodResult(1);
    Filer *found = nullptr;
    const int there = F::existsImpl(broker, context, path, &found);
    // Takes ownership before the test below, so a filer that was handed out is released on each
    // way out of the function.
    FilerPtr filer(found);
    if (there == 0 || filer == nullptr) {
        call.raise(CMPI_RC_ERR_NOT_FOUND, "KALIX_ReplicationServiceCapabilities: Instance not found.");
        return noMethodResult();
    }
    // The call only borrows the pointer; the local owner keeps the filer alive until
    // dispatchMethod has returned.
    call.filer = filer.get();
    // The size is passed along because this table, unlike gUnsupportedMethods, has no null entry
    // to end it.
    return dispatchMethod(call, ReplicationServiceCapsModel::methods,
                          std::size(ReplicationServiceCapsModel::methods), name, in, out);
}

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ReplicationServiceCapsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ReplicationServiceCapsModel);

// C linkage keeps the name unmangled, so it can be looked up by its plain name. The work is done
// in invoke; noMethodResult() is the value handed to the guard for a call that yields none.
extern "C" CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                     const CMPIObjectPath *p, const char *m, const CMPIArgs *in,
                                     CMPIArgs *out) {
    return kvr::guardValue(b, s, noMethodResult(), [&] { return invoke(b, c, s, p, m, in, out); });
}
// With C linkage the linker does not see parameter types, so a signature that differs from the
// expected function type has to be caught here.
static_assert(std::is_same_v<decltype(&invokeMethodImpl), KVRInvokeMethodFunc>);
