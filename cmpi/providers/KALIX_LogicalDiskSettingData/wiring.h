// Wiring of KALIX_LogicalDiskSettingData: a logical disk and the setting of its
// volume, found by the volume UUID (the disk's DeviceID, the setting's name
// part). Every setting is the disk's current and default one.
#pragma once

namespace logicaldisksettingdata {

inline CMPIUint64 one(const CMPIBroker *, CMPIStatus *, const Filer *, const CMPIInstance *) {
    return 1;
}

} // namespace logicaldisksettingdata

constexpr kvr::assoc::AddedProperty kLogicalDiskSettingDataAdded[] = {
    {"IsCurrent", CMPI_uint16, logicaldisksettingdata::one},
    {"IsDefault", CMPI_uint16, logicaldisksettingdata::one},
};
constexpr EmptyCMPIProperty kLogicalDiskSettingDataEmpties[] = {{0, nullptr}};
constexpr kvr::assoc::WrittenOut kLogicalDiskSettingDataMissing = {
    "KALIX_LogicalDiskSettingDataInstance not found",
    "KALIX_LogicalDiskSettingDataInstance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_LogicalDiskSettingData",
    .end1 = {.role = "ManagedElement", .className = "KALIX_LogicalDisk", .model = KVR_MODEL_LOGICALDISK_FILE,
             .hook = kvr::assoc::keyTextHook<kvr::assoc::getDeviceIDKey>},
    .end2 = {.role = "SettingData", .className = "KALIX_LogicalDiskSetting",
             .model = KVR_MODEL_LOGICALDISKSETTING_FILE,
             .hook = kvr::assoc::instanceIDNameHook<LOGICALDISK_FILTER_NAME>},
    .enumerated = 1,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kLogicalDiskSettingDataAdded,
                                                      kLogicalDiskSettingDataEmpties>,
    .writtenOut = &kLogicalDiskSettingDataMissing,
};
