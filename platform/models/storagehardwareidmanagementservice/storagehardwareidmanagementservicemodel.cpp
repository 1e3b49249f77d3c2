// KALIX_StorageHardwareIDManagementService: one service per filer. A client
// registers a host's initiator before it belongs to any igroup
// (CreateStorageHardwareID, kept in the hardware-ID cache) and deletes a
// hardware ID from the cache and from every igroup (DeleteStorageHardwareID).
#include <outside_model.h>

#include <kvr_masking.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

using namespace kalix::outside;
using kalix::model::methodResult;

constexpr const char *kClass = "KALIX_StorageHardwareIDManagementService";
// These are the two accepted IDType values, the same ones KALIX_StorageHardwareID reports. With
// any other type initiatorName returns "" and the create request is refused.
constexpr CMPIUint16 kPortWWN = 2;
constexpr CMPIUint16 kISCSIName = 5;

// The initiator name of a StorageID of that type; "" when it is not one.
std::string initiatorName(Call &call, const char *id, CMPIUint16 type) {
    if (id == nullptr || isCacheableHardwareIDText(id) == 0)
        return "";
    // An iSCSI name is kept as given. The prefix test is case-sensitive, so "iqn.x" passes and
    // "IQN.x" does not.
    if (type == kISCSIName)
        return (std::strncmp(id, "iqn.", 4) == 0 || std::strncmp(id, "eui.", 4) == 0) ? id : "";
    // A port WWN must be 16 bare hex digits: "10000000c9123456" fits, while the same value with
    // colons has 23 characters and is refused.
    if (type != kPortWWN || std::strlen(id) != 16)
        return "";
    for (const char *p = id; *p != '\0'; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return "";
    // The decoded form, not the client's text, becomes the initiator name used for the lookup, the
    // add and the InstanceID.
    kalix::model::Text wwn(decodeWWN(call.broker, call.status, id));
    return wwn != nullptr ? wwn.get() : "";
}

// Sets the CIM status and the matching method result together: 5 for an invalid parameter, 4 for
// anything else, such as an initiator that already exists.
CMPIData refuse(Call &call, CMPIrc rc, const char *text) {
    call.raise(rc, text);
    return methodResult(rc == CMPI_RC_ERR_INVALID_PARAMETER ? 5 : 4);
}

// Checks the parameters, turns StorageID into an initiator name, looks for a duplicate, adds the
// initiator and finally returns a reference to it in HardwareID.
CMPIData createStorageHardwareID(Call &call, const CMPIArgs *in, CMPIArgs *out) {
    CMPIData id, type;
    const bool haveID = isParamPresent(kClass, call.broker, in, "StorageID", &id, call.status) != 0;
    const bool haveType =
        call.ok() && isParamPresent(kClass, call.broker, in, "IDType", &type, call.status) != 0;
    if (!call.ok())
        return methodResult(4);
    // The presence flags are tested first because id and type are uninitialised until a parameter
    // has been found.
    if (!haveID || id.type != CMPI_string || !haveType || type.type != CMPI_uint16)
        return refuse(call, CMPI_RC_ERR_INVALID_PARAMETER,
                      "KALIX_StorageHardwareIDManagementService StorageID and IDType are required");
    const std::string name = initiatorName(call, getStringFromCMPIData(&id), type.value.uint16);
    if (name.empty())
        return refuse(call, CMPI_RC_ERR_INVALID_PARAMETER,
                      "KALIX_StorageHardwareIDManagementService StorageID does not fit IDType");
    KVRList *found = KVRList_new();
    KStatus k;
    const int known = found != nullptr
                          ? getAllInitiators(call.filer, nullptr, name.c_str(), nullptr, 1, found, k.get())
                          : 0;
    KVRList_free(found, freeKALIXInitiator);
    // The status is checked before the count, since a failed lookup could otherwise pass for a
    // name that is still free.
    if (!call.check(k))
        return methodResult(4);
    if (known != 0)
        return refuse(call, CMPI_RC_ERR_ALREADY_EXISTS,
                      "KALIX_StorageHardwareIDManagementService StorageID already exists");
    // Only types 2 and 5 get past initiatorName, so "iscsi" here always stands for type 5.
    addInitiator(call.filer, name.c_str(), type.value.uint16 == kPortWWN ? "fcp" : "iscsi",
                 getDefaultSettingOS(), k.get());
    if (!call.check(k))
        return methodResult(4);
    kalix::model::PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref,
                                                    "KALIX_StorageHardwareID"));
    kalix::model::Text instanceID(encodeInstanceID(call.filer, name.c_str()));
    if (path == nullptr || instanceID == nullptr || !call.ok()) {
        raiseNoMemory(call);
        return methodResult(4);
    }
    // With CMPI_chars the string pointer itself is passed in place of a CMPIValue pointer, hence
    // the cast.
    path->ft->addKey(path.get(), "InstanceID",
                     reinterpret_cast<const CMPIValue *>(instanceID.get()), CMPI_chars);
    CMPIValue v;
    v.ref = path.get();
    CMPIStatus st = out->ft->addArg(out, "HardwareID", &v, CMPI_ref);
    kalix::model::dropStatus(st);
    return methodResult(0);
}

CMPIData deleteStorageHardwareID(Call &call, const CMPIArgs *in, CMPIArgs *) {
    CMPIData ref;
    if (isParamPresent(kClass, call.broker, in, "HardwareID", &ref, call.status) == 0 ||
        ref.type != CMPI_ref) {
        // An error already set while reading the parameter is kept; only a plainly missing or
        // wrongly typed one is reported as invalid.
        if (call.ok())
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_StorageHardwareIDManagementService HardwareID is required");
        // The result follows the status set above: 5 for the invalid parameter, 4 for another
        // failure.
        return methodResult(call.status->rc == CMPI_RC_ERR_INVALID_PARAMETER ? 5 : 4);
    }
    KALIXInitiator *initiator =
        mapStorageHardwareIDtoInitiator(call.broker, call.status, ref.value.ref, nullptr);
    // Null without an error means that no initiator matches the reference, which is reported as
    // not found.
    if (initiator == nullptr) {
        if (call.ok())
            call.raise(CMPI_RC_ERR_NOT_FOUND, "KALIX_StorageHardwareID Instance not found");
        return methodResult(4);
    }
    KStatus k;
    deleteInitiator(call.filer, initiator->mName, k.get());
    // Released only after the delete call, which still reads mName from it.
    freeKALIXInitiator(initiator);
    return methodResult(call.check(k) ? 0 : 4);
}

// Entries with nullptr have no handler, the same form the replication service uses for methods
// that answer 1 (not supported).
constexpr kalix::model::Method kMethods[] = {
    {"CreateStorageHardwareID", createStorageHardwareID},
    {"DeleteStorageHardwareID", deleteStorageHardwareID},
    {"CreateHardwareIDCollection", nullptr},
    {"DeleteHardwareIDCollection", nullptr},
    {"AddHardwareIDsToCollection", nullptr},
};

} // namespace

const Table kalix::outside::kTable = {
    .className = kClass,
    .notFound = "KALIX_StorageHardwareIDManagementService Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kServiceKeys,
    .list = listService,
    .methods = kMethods,
};
