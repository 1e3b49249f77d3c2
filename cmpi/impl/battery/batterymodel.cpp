// The model of KALIX_Battery: one battery per record the filer reports. The
// device is named after the storage system, so every battery of a filer has
// the same path, and that path reads back as the first of them.
#include <kvr_model.h>

#include <cstring>

namespace {

using namespace kalix::model;

const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint32, "TimeOnBattery"},
    {CMPI_uint32, "EstimatedRunTime"},
    {CMPI_uint16, "EstimatedChargeRemaining"},
    {CMPI_uint16, "Chemistry"},
    {CMPI_uint32, "DesignCapacity"},
    {CMPI_uint32, "FullChargeCapacity"},
    {CMPI_uint64, "DesignVoltage"},
    {CMPI_string, "SmartBatteryVersion"},
    {CMPI_uint32, "TimeToFullCharge"},
    {CMPI_uint32, "ExpectedLife"},
    {CMPI_uint32, "MaxRechargeTime"},
    {CMPI_uint32, "RechargeCount"},
    {CMPI_uint32, "MaxRechargeCount"},
    {CMPI_uint32, "RemainingCapacity"},
    {CMPI_uint8, "RemainingCapacityMaxError"},
    {0, nullptr},
};

void getBatteries(Call &call, KVRList *records) {
    KStatus k;
    getBatteryInfo(call.broker, k.get(), call.filer, records);
    call.check(k);
}

struct BatteryModel : ModelBase<BatteryInfo> {
    static constexpr const char *className = "KALIX_Battery";
    static constexpr const char *memoryMessage = "KALIX_BatteryInsufficient memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        fixedKey("CreationClassName", "KALIX_Battery"),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
        systemNameKey("DeviceID"),
    };

    static constexpr Prop props[] = {
        fixedChars("CreationClassName", "KALIX_Battery"),
        keyProp("SystemName"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        keyProp("DeviceID"),
        valueProp("ElementName", [](Call &, const BatteryInfo &b) { return PropValue::chars(b.elementName); }),
        valueProp("Description", [](Call &, const BatteryInfo &b) { return PropValue::chars(b.description); }),
        valueProp("BatteryStatus", [](Call &, const BatteryInfo &b) { return PropValue::u16(b.batteryStatus); }),
    };

    static void freeList(KVRList *list) { freeBatteryInfo(list); }

    // Association filter words are not read.
    static void fill(Call &call, const Filter &, bool, KVRList *records) { getBatteries(call, records); }

    // Every battery of the filer has this one path: its first battery answers. A DeviceID
    // other than the system name names none.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        const char *device = getKeyAsConstChar(&local, path, "DeviceID");
        dropStatus(local);
        const char *name = call.systemName();
        if (name == nullptr || device == nullptr || std::strcmp(device, name) != 0)
            return;
        getBatteries(call, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(BatteryModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(BatteryModel);
