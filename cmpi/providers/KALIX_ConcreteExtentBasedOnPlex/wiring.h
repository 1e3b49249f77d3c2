// Wiring of KALIX_ConcreteExtentBasedOnPlex: the plexes under a concrete extent.
#pragma once

// Describes how plexes pair with the concrete extent built on them, and which extra properties the
// association instance carries. The two property lists feed the instance check in the wiring. This
// one ends with a null-name row, which must stay last.
constexpr EmptyCMPIProperty kConcreteExtentBasedOnPlexEmpties[] = {
    {CMPI_uint64, "BlockSize"},
    {CMPI_boolean, "LBAMappingIncludesCheckData"},
    {CMPI_boolean, "LBAsMappedByDecrementing"},
    {CMPI_uint64, "NumberOfBlocks"},
    {CMPI_uint64, "UnitsBeforeCheckDataInterleave"},
    {CMPI_uint64, "UnitsOfCheckData"},
    {CMPI_uint64, "UnitsOfUserData"},
    {CMPI_uint64, "EndingAddress"},
    {CMPI_uint64, "StartingAddress"},
    {0, nullptr},
};
// Unlike the list above, this one has no null-name end row.
constexpr kvr::assoc::AddedProperty kConcreteExtentBasedOnPlexAdded[] = {
    {"OrderIndex", CMPI_uint16},
    {"UserDataStripeDepth", CMPI_uint64},
};
// Both texts are identical, so the message does not tell which end was missing.
constexpr kvr::assoc::WrittenOut kConcreteExtentBasedOnPlexMissing = {
    "KALIX_ConcreteExtentBasedOnPlex Instance not found",
    "KALIX_ConcreteExtentBasedOnPlex Instance not found",
};

// Each hook sits on the end whose DeviceID it reads, so its device-name argument must match that
// end's class.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ConcreteExtentBasedOnPlex",
    .end1 = {.role = "Antecedent", .className = "KALIX_PlexExtent", .model = KVR_MODEL_PLEXEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<DEVICENAME_PLEX>},
    .end2 = {.role = "Dependent", .className = "KALIX_ConcreteExtent", .model = KVR_MODEL_CONCRETEEXTENT_FILE,
             .hook = kvr::assoc::deviceIDHook<DEVICENAME_AGGREGATE>},
    .enumerated = 2,
    // The dependent object is looked up first.
    .getInstanceEnd2First = true,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kConcreteExtentBasedOnPlexAdded,
                                                      kConcreteExtentBasedOnPlexEmpties>,
    .writtenOut = &kConcreteExtentBasedOnPlexMissing,
};
