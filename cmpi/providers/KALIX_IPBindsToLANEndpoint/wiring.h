// Wiring of KALIX_IPBindsToLANEndpoint: a LAN endpoint and the IP endpoints of its interface.
#pragma once

#include "network_assoc.h"

namespace network = kvr::assoc::network;

// Both messages are the same text, whichever case applies.
inline constexpr kvr::assoc::WrittenOut kWrittenOut = {
    .firstMissing = "KALIX_IPBindsToLANEndpoint Instance not found",
    .secondMissing = "KALIX_IPBindsToLANEndpoint Instance not found",
};
// Ethernet frames.
inline constexpr kvr::assoc::AddedProperty kAdded[] = {
    {"FrameType", CMPI_uint16, network::fixedValue<1>}};
// Holds just the {0, nullptr} entry, since standard C++ allows no array of length zero.
inline constexpr EmptyCMPIProperty kNoEmpties[] = {{0, nullptr}};

// Both ends share interfaceHook but differ in the decoder, because LAN and IP endpoint names are
// decoded differently; swapping the decoders would break the match by interface.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_IPBindsToLANEndpoint",
    .end1 = {.role = "Antecedent", .className = "KALIX_LANEndpoint", .model = KVR_MODEL_LANENDPOINT_FILE,
             .hook = network::interfaceHook<decodeLANEndpointName>},
    .end2 = {.role = "Dependent", .className = "KALIX_IPProtocolEndPoint", .model = KVR_MODEL_IPPROTOCOLENDPOINT_FILE,
             .hook = network::interfaceHook<decodeIPProtName>},
    .enumerated = 1,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kAdded, kNoEmpties>,
    .writtenOut = &kWrittenOut,
};
