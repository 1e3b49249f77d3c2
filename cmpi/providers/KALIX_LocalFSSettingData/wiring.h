// Wiring of KALIX_LocalFSSettingData: each file system and the setting of its volume, with
// IsDefault and IsCurrent.
#pragma once

#include "share_assoc.h"

namespace localfssetting {
// A named array, because a string literal cannot be a template argument of keyTextHook.
inline constexpr char kName[] = "Name";
}

// One text serves both cases.
constexpr kvr::assoc::WrittenOut kLocalFSSettingDataMissing = {
    "KALIX_LocalFSSettingDataInstance not found",
    "KALIX_LocalFSSettingDataInstance not found",
};

// The file system end needs just a hook on its Name key, while the setting end supplies its own
// paths and instances functions. settingDataCheck is set as the instance check.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_LocalFSSettingData",
    .end1 = {.role = "ManagedElement", .className = "KALIX_LocalFS", .model = KVR_MODEL_LOCALFILESYSTEM_FILE,
             .hook = kvr::assoc::shares::keyTextHook<localfssetting::kName>},
    .end2 = {.role = "SettingData", .className = "KALIX_FSSetting", .model = KVR_MODEL_FILESYSTEMSETTING_FILE,
             .paths = kvr::assoc::shares::settingFileSystemPaths,
             .instances = kvr::assoc::shares::settingFileSystemInstances},
    .enumerated = 1,
    .instanceCheck = kvr::assoc::shares::settingDataCheck,
    .writtenOut = &kLocalFSSettingDataMissing,
};
