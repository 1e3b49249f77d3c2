// Wiring of KALIX_ConcreteConfigCaps: a concrete pool and its configuration
// capabilities, both named by the pool UUID in their InstanceIDs.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ConcreteConfigCaps",
    .end1 = {.role = "ManagedElement", .className = "KALIX_ConcretePool", .model = KVR_MODEL_CONCRETEPOOL_FILE,
             .hook = kvr::assoc::keyTextHook<getNameFromPathInstanceID>},
    .end2 = {.role = "Capabilities", .className = "KALIX_ConcretePoolConfigCapabilities",
             .model = KVR_MODEL_CONCRETEPOOLCONFIGCAPABILITIES_FILE,
             .hook = kvr::assoc::instanceIDNameHook<CONCRETEPOOL_FILTER_NAME>},
    .enumerated = 1,
};
