// Test association between the two test models: groups and their parts.
#pragma once

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_TestGroupPart",
    .end1 = {.role = "GroupComponent", .className = "KALIX_TestGroup",
             .model = "libassoctestgroupmodel.so"},
    .end2 = {.role = "PartComponent", .className = "KALIX_TestPart",
             .model = "libassoctestpartmodel.so"},
    .enumerated = 1,
};
