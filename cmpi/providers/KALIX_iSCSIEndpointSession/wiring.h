// Wiring of KALIX_iSCSIEndpointSession: an iSCSI endpoint and the sessions that came in through its portal.
#pragma once

#include "network_assoc.h"

namespace network = kvr::assoc::network;

inline constexpr kvr::assoc::WrittenOut kWrittenOut = {
    .firstMissing = "KALIX_iSCSIEndpointSessionInstance not found",
    .secondMissing = "KALIX_iSCSIEndpointSessionInstance not found",
};
// The endpoint is both source and sink of the session.
inline constexpr kvr::assoc::AddedProperty kAdded[] = {
    {"SourceOrSink", CMPI_uint16, network::fixedValue<4>}};
inline constexpr EmptyCMPIProperty kNoEmpties[] = {{0, nullptr}};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_iSCSIEndpointSession",
    .end1 = {.role = "Antecedent", .className = "KALIX_iSCSIProtocolEndpoint",
             .model = KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, .hook = network::endpointTagHook<2>},
    .end2 = {.role = "Dependent", .className = "KALIX_iSCSISession", .model = KVR_MODEL_ISCSISESSION_FILE,
             .hook = network::sessionEndpointHook},
    .enumerated = 1,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kAdded, kNoEmpties>,
    .writtenOut = &kWrittenOut,
};
