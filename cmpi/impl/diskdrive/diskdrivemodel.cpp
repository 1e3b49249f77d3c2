// The model of KALIX_DiskDrive: each disk of a filer as a drive, with its type,
// interconnect, speed, health and operational status. A change of RAID state is
// reported as the old drive gone and a new one come (the state is part of the
// indication key).
#include "diskrecords.h"

#include <kvr_valuemaps.h>

namespace {

using namespace kalix::model;
namespace cim = kvr::cim;

bool raidStateIs(const DiskInfo &d, const char *state) {
    return strCompare(d.mRaidState, state) == 0;
}

// A state word not listed here falls to Unknown like a missing one. sameState compares this
// result, so moving a word to another group also changes what counts as a change of state.
CMPIUint16 healthState(const DiskInfo &d) {
    if (d.mRaidState == nullptr)
        return cim::HealthState::Unknown;
    if (raidStateIs(d, "present"))
        return cim::HealthState::OK;
    if (raidStateIs(d, "copy") || raidStateIs(d, "pending") || raidStateIs(d, "reconstructing"))
        return cim::HealthState::DegradedWarning;
    if (raidStateIs(d, "broken"))
        return cim::HealthState::NonRecoverableError;
    return cim::HealthState::Unknown;
}

// The two flags are tested before the RAID state, so a broken disk with mIsPrefailed set gives
// PredictiveFailure, not Error. Whatever neither test catches is reported as OK, spares included.
CMPIUint16 operationalStatus(const DiskInfo &d) {
    if (d.mIsPrefailed != 0 || d.mIsReplacing != 0)
        return cim::OperationalStatus::PredictiveFailure;
    if (raidStateIs(d, "broken"))
        return cim::OperationalStatus::Error;
    return cim::OperationalStatus::OK;
}

// CIM_DiskDrive DiskType and InterconnectType of each disk type the filer reports.
struct DiskTypeRow {
    const char *type;
    CMPIUint16 diskType;       // 1 Other, 2 Hard Disk Drive, 3 Solid State Drive
    CMPIUint16 interconnect;   // 3 ATA, 4 SATA, 5 SAS, 6 FC; 0 Unknown
};

// A BSAS disk, for example, gives DiskType 2 and InterconnectType 4, an SSD gives 3 and 0. A new
// disk type needs a row here, or both properties come out as 0.
constexpr DiskTypeRow kDiskTypes[] = {
    {"ATA", 2, 3},  {"EATA", 2, 3}, {"XATA", 2, 3},  {"FCAL", 2, 6},
    {"SAS", 2, 5},  {"XSAS", 2, 5}, {"FSAS", 2, 5},  {"BSAS", 2, 4},
    {"MSATA", 2, 4}, {"SATA", 2, 4}, {"SCSI", 2, 0}, {"SSD", 3, 0},
    {"LUN", 1, 0},
};

// The result points into the constant table, so it stays valid and must not be freed. It is NULL
// for a type without a row, which both callers must test before reading a column.
const DiskTypeRow *diskTypeRow(const DiskInfo &d) {
    for (const DiskTypeRow &row : kDiskTypes)
        if (strCompare(d.mDiskType, row.type) == 0)
            return &row;
    return nullptr;
}

// The property is an array, so the one status is wrapped as a single element. The error is raised
// on the call before false is returned, so the failure carries its own text.
bool setOperationalStatus(Call &call, CMPIInstance *instance, const CMPIObjectPath *,
                          const DiskInfo &d) {
    if (setPropertyValue(call, instance, "OperationalStatus",
                         PropValue::u16Array({operationalStatus(d)})))
        return true;
    call.raise(CMPI_RC_ERR_FAILED, "Unable to set OperationalStatus property");
    return false;
}

struct DiskDriveModel : disks::DiskModelBase {
    static constexpr const char *className = "KALIX_DiskDrive";
    static constexpr FilerKey filerKey = FilerKey::instanceID("DeviceID");
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::InstanceID, "Unable to encode device ID"},
    };

    // A disk without a name gets an empty local name through nameOf. The shared find step refuses
    // an empty name, so such a disk cannot be looked up again by its key.
    static constexpr Key keys[] = {
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        fixedKey("CreationClassName", "KALIX_DiskDrive"),
        systemNameKey("SystemName"),
        instanceIDKey("DeviceID", disks::nameOf),
    };

    static constexpr Prop props[] = {
        fixedChars("CreationClassName", "KALIX_DiskDrive"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        keyProp("SystemName", true),
        keyProp("DeviceID", true),
        valueProp("Name", [](Call &, const DiskInfo &d) { return PropValue::chars(d.mName); }),
        customProp("OperationalStatus", setOperationalStatus),
        fixedChars("Description", "KALIX_DiskDrive"),
        fixedChars("Caption", "KALIX_DiskDrive"),
        valueProp("HealthState",
                  [](Call &, const DiskInfo &d) { return PropValue::u16(healthState(d)); }),
        valueProp("DiskType",
                  [](Call &, const DiskInfo &d) {
                      const DiskTypeRow *row = diskTypeRow(d);
                      return PropValue::u16(row != nullptr ? row->diskType : 0);
                  }),
        valueProp("InterconnectType",
                  [](Call &, const DiskInfo &d) {
                      // Here 0 does not tell an unlisted type from a listed one, since the SCSI,
                      // SSD and LUN rows hold 0 as well. In DiskType above, 0 comes from unlisted
                      // types alone.
                      const DiskTypeRow *row = diskTypeRow(d);
                      return PropValue::u16(row != nullptr ? row->interconnect : 0);
                  }),
        valueProp("RPM",
                  [](Call &, const DiskInfo &d) {
                      return PropValue::u32(static_cast<CMPIUint32>(d.mDiskRPM));
                  }),
        fixedU16("EnabledState", cim::EnabledState::NotApplicable),
        fixedU16("RequestedState", cim::RequestedState::NotApplicable),
        fixedU16("EnabledDefault", cim::EnabledDefault::Enabled),
    };

    // The block count is part of the identity too: a disk that keeps its name and RAID state but
    // reports another mPhysicalBlocks is taken as a different drive.
    static bool sameKeys(const DiskInfo &a, const DiskInfo &b) {
        return strCompare(a.mName, b.mName) == 0 && strCompare(a.mRaidState, b.mRaidState) == 0 &&
               a.mPhysicalBlocks == b.mPhysicalBlocks;
    }
    // healthState reads nothing but mRaidState, which sameKeys already compares. The prefailed and
    // replacing flags are compared in neither test.
    static bool sameState(const DiskInfo &a, const DiskInfo &b) {
        return healthState(a) == healthState(b);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(DiskDriveModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(DiskDriveModel);
// The indication entry points go with sameKeys and sameState, which this model defines.
KVR_MODEL_INDICATION_ENTRY_POINTS(DiskDriveModel);
