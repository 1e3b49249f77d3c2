// The same test association in the written-out form.
#pragma once

// Gives the written-out association its two not-found texts, which differ only in the space before
// "Instance"; it stands before the wiring because the wiring's constant initializer takes its
// address.
constexpr kvr::assoc::WrittenOut kTestWrittenOut = {
    "KALIX_TestGroupPartWrittenInstance not found",
    "KALIX_TestGroupPartWritten Instance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_TestGroupPartWritten",
    .end1 = {.role = "GroupComponent", .className = "KALIX_TestGroup",
             .model = "libassoctestgroupmodel.so"},
    .end2 = {.role = "PartComponent", .className = "KALIX_TestPart",
             .model = "libassoctestpartmodel.so"},
    .enumerated = 1,
    .writtenOut = &kTestWrittenOut,
};
