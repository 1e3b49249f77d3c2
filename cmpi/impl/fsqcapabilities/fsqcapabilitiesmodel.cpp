// The model of KALIX_FSQuotaCapabilities: the one fixed description per filer of what its
// quota support can do (tree targets, user and group principals, disk and file limits, default
// quotas; no per-entry activation, monitoring or grace period).
#include <kvr_model.h>
#include <kvr_guards.h>

#include <cstring>
#include <string>

namespace {

using namespace kalix::model;

// Publishes one constant object per filer, whose properties are fixed apart from the key, which is
// built from the filer and this name. Enumerations and associations go through fill, which adds
// the object unconditionally, while a lookup goes through find, which adds it only when the name
// matches. Both share append, and the list only borrows the static object.
constexpr const char *kName = "Capabilities";

// The one row every filer has.
struct FSQCapabilities {
    const char *mName;
};
// Static storage lets each request list this same object without allocating. It is const, so
// requests share it without locking.
const FSQCapabilities gCapabilities{kName};

struct FSQCapabilitiesModel : ModelBase<FSQCapabilities> {
    static constexpr const char *className = "KALIX_FSQuotaCapabilities";
    static constexpr const char *memoryMessage = "KALIX_FSQuotaCapabilities Insufficient memory";
    static constexpr const char *notFoundMessage = "KALIX_FSQuotaCapabilities No such instance";
    // Replaces the general memory message when the step that fails is the building of the
    // InstanceID.
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::InstanceID, "KALIX_FSQuotaCapabilities Unable to encode InstanceID"},
    };
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const FSQCapabilities &c) { return std::string(c.mName); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        fixedChars("ElementName", kName),
        valueProp("SupportedTargetTypes", [](Call &, const FSQCapabilities &) { return PropValue::u16Array({4}); }),
        valueProp("SupportedPrincipalTypes",
                  [](Call &, const FSQCapabilities &) { return PropValue::u16Array({1, 2, 3, 4, 5}); }),
        fixedU16("ConflictingEntriesUsage", 3),
        valueProp("SupportedResourceTypes",
                  [](Call &, const FSQCapabilities &) { return PropValue::u16Array({2, 5}); }),
        valueProp("DefaultSupported", [](Call &, const FSQCapabilities &) { return PropValue::u16Array({1, 2, 3}); }),
        fixedBool("IsActiveSettingPerEntrySupported", false),
        fixedBool("IsMonitoredSettingPerEntrySupported", false),
        fixedBool("IsGracePeriodSupported", false),
    };

    // The null destructor matters: the element is gCapabilities itself, and freeing it would
    // release static memory.
    static void freeList(KVRList *list) { KVRList_free(list, nullptr); }

    // A nonzero result from KVRList_append means the element was added. The const_cast fits the
    // list's pointer type and gives no leave to change the object.
    static bool append(Call &call, KVRList *records) {
        if (KVRList_append(records, const_cast<FSQCapabilities *>(&gCapabilities)) != 0)
            return true;
        call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        return false;
    }

    // Associations ask for the filer's one object whatever their filter words.
    static void fill(Call &call, const Filter &, bool, KVRList *records) { append(call, records); }

    // The match is exact and case-sensitive. A null or different name leaves the list empty with
    // no status raised, so absence is not mistaken here for a failure.
    static void find(Call &call, const CMPIObjectPath *, const char *localName, KVRList *records) {
        if (localName != nullptr && std::strcmp(localName, kName) == 0)
            append(call, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(FSQCapabilitiesModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(FSQCapabilitiesModel);
