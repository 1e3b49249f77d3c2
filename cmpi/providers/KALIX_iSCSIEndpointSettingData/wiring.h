// Wiring of KALIX_iSCSIEndpointSettingData: an iSCSI endpoint and the connection settings of its portal.
#pragma once

#include "network_assoc.h"

namespace network = kvr::assoc::network;

// Setting this also makes formOf turn on its third field, besides supplying the two texts.
inline constexpr kvr::assoc::WrittenOut kWrittenOut = {
    .firstMissing = "KALIX_iSCSIEndpointSettingData Instance not found",
    .secondMissing = "KALIX_iSCSIEndpointSettingData Instance not found",
};
// Both rows take their number from fixedValue<1> and are written as uint16.
inline constexpr kvr::assoc::AddedProperty kAdded[] = {
    {"IsCurrent", CMPI_uint16, network::fixedValue<1>}, {"IsDefault", CMPI_uint16, network::fixedValue<1>}};
// Only the terminator: this association has no properties to add as empty, but the check still
// needs a list.
inline constexpr EmptyCMPIProperty kNoEmpties[] = {{0, nullptr}};

// Enumeration and getInstance both start at the endpoint, so both run endpointTagHook<1>;
// settingsEndpointHook serves requests whose source is a settings object.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_iSCSIEndpointSettingData",
    .end1 = {.role = "ManagedElement", .className = "KALIX_iSCSIProtocolEndpoint",
             .model = KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, .hook = network::endpointTagHook<1>},
    .end2 = {.role = "SettingData", .className = "KALIX_iSCSIConnectionSettings",
             .model = KVR_MODEL_ISCSICONNECTIONSETTINGS_FILE, .hook = network::settingsEndpointHook},
    .enumerated = 1,
    .instanceCheck = kvr::assoc::addedPropertiesCheck<kAdded, kNoEmpties>,
    .writtenOut = &kWrittenOut,
};
