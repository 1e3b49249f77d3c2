// Wiring of KALIX_FSSettingCapabilities: the file system capabilities and the settings they
// define.
#pragma once

#include "share_assoc.h"

// Stays at namespace scope and ahead of the wiring, whose constexpr initializer takes its address;
// a constant expression may only point to an object with static storage.
constexpr kvr::assoc::WrittenOut kFSSettingCapabilitiesMissing = {
    "KALIX_FSSettingCapabilities Instance not found",
    "KALIX_FSSettingCapabilities Instance not found",
};

// The setting is the part and the capabilities are the group, so role, class and model must move
// together if an end changes. C++ requires these designated initializers to keep the member order
// of the struct.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FSSettingCapabilities",
    .end1 = {.role = "PartComponent", .className = "KALIX_FSSetting", .model = KVR_MODEL_FILESYSTEMSETTING_FILE},
    .end2 = {.role = "GroupComponent", .className = "KALIX_FSCapabilities", .model = KVR_MODEL_FSCAPABILITIES_FILE},
    .enumerated = 2,
    .instanceCheck = kvr::assoc::shares::settingCapabilitiesCheck,
    .writtenOut = &kFSSettingCapabilitiesMissing,
};
