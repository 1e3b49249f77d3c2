// The model of KALIX_DiskSoftware: the firmware of each disk of a filer, one
// software identity per disk, keyed like the disk's drive.
#include "diskrecords.h"

namespace {

using namespace kalix::model;

// The table is handed on as a bare pointer without a length, so the {0, nullptr} row must stay
// last to mark its end. Properties that props fills are not listed here.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16, "BuildNumber"},
    {CMPI_stringA, "ClassificationDescriptions"},
    {CMPI_uint16A, "Classifications"},
    {CMPI_stringA, "Languages"},
    {CMPI_uint16, "MajorVersion"},
    {CMPI_string, "Manufacturer"},
    {CMPI_uint16, "MinorVersion"},
    {CMPI_dateTime, "ReleaseDate"},
    {CMPI_uint16, "RevisionNumber"},
    {CMPI_string, "SerialNumber"},
    {CMPI_stringA, "TargetOperatingSystems"},
    {CMPI_string, "TargetType"},
    {CMPI_uint16, "HealthState"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_string, "Name"},
    {CMPI_uint16A, "OperationalStatus"},
    {CMPI_string, "Status"},
    {CMPI_stringA, "StatusDescriptions"},
    {CMPI_string, "ElementName"},
    {0, nullptr},
};

// Getting, finding and freeing the records come from the base shared with the drive model, so a
// change there reaches both classes.
struct DiskSoftwareModel : disks::DiskModelBase {
    static constexpr const char *className = "KALIX_DiskSoftware";
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::InstanceID, "Unable to encode instance ID"},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", disks::nameOf),
    };

    // The firmware revision goes into VersionString as one text and is not split, so MajorVersion,
    // MinorVersion and RevisionNumber stay in kEmpties.
    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("VersionString",
                  [](Call &, const DiskInfo &d) { return PropValue::chars(d.mFirmwareRev); }),
        fixedChars("Description", "KALIX_DiskSoftware"),
        fixedChars("Caption", "KALIX_DiskSoftware"),
    };
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(DiskSoftwareModel);
// No indication line follows, as this model defines neither sameKeys nor sameState.
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(DiskSoftwareModel);
