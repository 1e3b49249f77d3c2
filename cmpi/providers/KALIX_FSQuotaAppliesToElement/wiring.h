// Wiring of KALIX_FSQuotaAppliesToElement: every operation is the library's own, since the
// element end is three classes (the volume's logical disk, Quorvel extent and local file system).
#pragma once

#include "quota_applies.h"

namespace applies = kvr::quota_applies;

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_FSQuotaAppliesToElement",
    .end1 = {.role = "Antecedent", .className = "CIM_EnabledLogicalElement", .model = KVR_MODEL_LOCALFILESYSTEM_FILE},
    .end2 = {.role = "Dependent", .className = "KALIX_FSQuotaConfigEntry", .model = KVR_MODEL_FSQCONFIGENTRY_FILE},
    .enumerated = 2,
    .own = {.enumInstanceNames = applies::enumInstanceNames,
            .enumInstances = applies::enumInstances,
            .getInstance = applies::getInstance,
            .references = applies::references,
            .referenceNames = applies::referenceNames,
            .associators = applies::associators,
            .associatorNames = applies::associatorNames},
};
