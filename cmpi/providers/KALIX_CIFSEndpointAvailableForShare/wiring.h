// Wiring of KALIX_CIFSEndpointAvailableForShare: the CIFS endpoints of a filer and its CIFS
// shares; an NFS export reaches no endpoint.
#pragma once

#include "share_assoc.h"

constexpr kvr::assoc::WrittenOut kCIFSEndpointAvailableForShareMissing = {
    "KALIX_CIFSEndpointAvailableForShareInstance not found",
    "KALIX_CIFSEndpointAvailableForShareInstance not found",
};

constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_CIFSEndpointAvailableForShare",
    .end1 = {.role = "AvailableSAP", .className = "KALIX_CIFSProtocolEndpoint",
             .model = KVR_MODEL_CIFSPROTOCOLENDPOINT_FILE,
             .hook = kvr::assoc::shares::shareFilterHook<SHARE_TYPE_CIFS>},
    .end2 = {.role = "ManagedElement", .className = "KALIX_FileShare", .model = KVR_MODEL_FILESHARE_FILE,
             .paths = kvr::assoc::shares::cifsSharePaths, .instances = kvr::assoc::shares::cifsShareInstances},
    .enumerated = 1,
    .writtenOut = &kCIFSEndpointAvailableForShareMissing,
};
