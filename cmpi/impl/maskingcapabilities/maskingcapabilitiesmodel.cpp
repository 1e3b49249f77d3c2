// The model of KALIX_MaskingCapabilities: one instance per filer, every value
// fixed, describing what the controller configuration service supports.
// Association requests get the filer's one instance whatever they filter on.
#include <kvr_model.h>

namespace {

using namespace kalix::model;

// Every property of this model is fixed or comes from the system name, so a record carries no
// data. It exists only so that the list has one element to stand for the instance.
struct Capabilities {
    int unused;
};

// The entry with the null name ends the table, so new entries go before it.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_boolean, "AttachDeviceSupported"},
    {CMPI_stringA, "OtherValidHardwareIDTypes"},
    {CMPI_boolean, "ProtocolControllerRequiresAuthorizedIdentity"},
    {0, nullptr},
};

struct MaskingCapabilitiesModel : ModelBase<Capabilities> {
    static constexpr const char *className = "KALIX_MaskingCapabilities";
    static constexpr const char *memoryMessage = "KALIX_MaskingCapabilities Insufficient memory";
    static constexpr const char *notFoundMessage = "KALIX_MaskingCapabilities Instance not found";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    // The InstanceID is the system name itself.
    static constexpr FilerKey filerKey = FilerKey::systemName("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    // The same InstanceID name is used to pick the filer, to build the key and to publish the
    // property, so a rename has to reach all three places.
    static constexpr Key keys[] = {systemNameKey("InstanceID")};

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        fixedChars("ElementName", "KALIX_MaskingCapabilities"),
        valueProp("ValidHardwareIDTypes",
                  [](Call &, const Capabilities &) { return PropValue::u16Array({2, 3, 4, 5}); }),
        fixedU16("PortsPerView", 4),
        fixedBool("ClientSelectableDeviceNumbers", false),
        fixedBool("OneHardwareIDPerView", false),
        fixedBool("PrivilegeDeniedSupported", false),
        fixedBool("UniqueUnitNumbersPerPort", true),
        fixedBool("ProtocolControllerSupportsCollections", false),
        fixedBool("ExposePathsSupported", true),
        fixedBool("CreateProtocolControllerSupported", false),
        fixedU16("MaximumMapCount", 0),
        fixedBool("SPCAllowsNoLUs", true),
        fixedBool("SPCAllowsNoTargets", false),
        fixedBool("SPCAllowsNoInitiators", false),
        fixedBool("SPCSupportsDefaultViews", false),
        fixedChars("Caption", "KALIX_MaskingCapabilities"),
        fixedChars("Description", "KALIX_MaskingCapabilities"),
    };

    // A plain kvrfree per element is enough because a record is one kvrcalloc block with no
    // pointers inside. A member that owns memory would need its own free function here.
    static void freeList(KVRList *records) { KVRList_free(records, kvrfree); }

    // Both the filter and the keys-only flag are ignored, so each successful call adds exactly one
    // record, whether names or whole instances are wanted.
    static void fill(Call &call, const Filter &, bool, KVRList *records) {
        void *one = kvrcalloc(1, sizeof(Capabilities));
        // A result of 0 from the append means the list did not take the record, so it still
        // belongs to this function and is freed before the error is raised. After a successful
        // append, freeList releases it.
        if (one == nullptr || KVRList_append(records, one) == 0) {
            kvrfree(one);
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        }
    }
    // The filer named by the InstanceID has its one instance.
    static void find(Call &call, const CMPIObjectPath *, const char *, KVRList *records) {
        // The path is not looked at here, and the empty filter and true are mere placeholders,
        // since fill reads neither.
        fill(call, Filter{}, true, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(MaskingCapabilitiesModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(MaskingCapabilitiesModel);
