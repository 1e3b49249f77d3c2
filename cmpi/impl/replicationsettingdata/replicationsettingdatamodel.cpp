// The model of KALIX_ReplicationSettingData: one per filer, keyed "KALIX:<filer ID>",
// the fixed settings of the filer's copy services.
#include <kvr_model.h>

namespace {

using namespace kalix::model;

// The null name ends the list. None of these names occurs in the props table; when a property gets
// a value there, take it out here.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "ElementName"},
    {CMPI_string, "Caption"},
    {CMPI_uint16, "ChangeableType"},
    {CMPI_string, "ConfigurationName"},
    {CMPI_dateTime, "DeltaUpdateInterval"},
    {CMPI_string, "Description"},
    {CMPI_string, "Generation"},
    {CMPI_uint16, "UnequalGroupsAction"},
    {CMPI_uint16, "Pairing"},
    {CMPI_boolean, "ConsistentPointInTime"},
    {CMPI_uint16, "OnGroupOrListError"},
    {0, nullptr},
};

// Every value is a compile-time constant, so the instances of two filers differ only in InstanceID
// and nothing has to be asked of the filer to fill the settings.
struct ReplicationSettingDataModel : OnePerFiler<ReplicationSettingDataModel> {
    static constexpr const char *className = "KALIX_ReplicationSettingData";
    static constexpr const char *memoryMessage = "KALIX_ReplicationSettingDataInsufficient memory.";
    static constexpr const char *notFoundMessage = "KALIX_ReplicationSettingDataNo such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        systemNameKey("InstanceID"),
    };

    // CopyPriority 0 is a real value and not a missing one, which is why it stands here and not in
    // kEmpties. Each number is reported as a 16-bit unsigned property.
    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        fixedU16("DesiredCopyMethodology", 2),
        fixedU16("TargetElementSupplier", 4),
        fixedU16("ThinProvisioningPolicy", 7),
        fixedU16("Multihop", 1),
        fixedU16("CopyPriority", 0),
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ReplicationSettingDataModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ReplicationSettingDataModel);
