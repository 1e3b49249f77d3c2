// Wiring of KALIX_LocalFSResidesOnExtent: the file system of a volume and the volume's logical
// disk, both found by the volume's UUID.
#pragma once

#include "share_assoc.h"

namespace residesonextent {
inline constexpr char kDeviceID[] = "DeviceID";
inline constexpr char kName[] = "Name";
}

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_LocalFSResidesOnExtent",
    .end1 = {.role = "Antecedent", .className = "KALIX_LogicalDisk", .model = KVR_MODEL_LOGICALDISK_FILE,
             .hook = kvr::assoc::shares::keyTextHook<residesonextent::kDeviceID>},
    .end2 = {.role = "Dependent", .className = "KALIX_LocalFS", .model = KVR_MODEL_LOCALFILESYSTEM_FILE,
             .hook = kvr::assoc::shares::codeAndKeyHook<LOGICALDISK_FILTER_NAME, residesonextent::kName>},
    .enumerated = 1,
};
