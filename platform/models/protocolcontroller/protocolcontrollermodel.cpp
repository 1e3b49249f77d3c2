// KALIX_ProtocolController: one controller per igroup of a filer, DeviceID
// "SPC:<igroup>". Its ElementName lives in the filer's registry; deleting
// the controller destroys the igroup with its mappings.
#include <outside_model.h>

#include <kvr_masking.h>

#include <memory>
#include <string>

namespace {

using namespace kalix::outside;

// Presents igroups as controllers and carries changes back to them. Listing and lookup go through
// igroups(), which queries the filer and passes the accepted records to controllerOf(). modify()
// and remove() take the igroup from the Name of the current object, so controllerOf() must keep
// storing the plain igroup name there, without the "SPC:" prefix.
constexpr const char *kState[] = {"ElementName"};
constexpr const char *kClass = "KALIX_ProtocolController";

Object controllerOf(Call &call, const IGroupInfo &g) {
    const std::string deviceID = std::string("SPC:") + (g.mName != nullptr ? g.mName : "");
    Object o = deviceObject(call, deviceID.c_str());
    // An igroup "hosts1" with no registry alias gets DeviceID "SPC:hosts1", and "hosts1" as both
    // Name and ElementName.
    o.set("Name", PropValue::chars(g.mName))
        .set("ElementName", PropValue::chars(g.mRegistryAlias != nullptr ? g.mRegistryAlias : g.mName))
        // 2 Enabled; the igroup's initiator type as the controller's protocol.
        .set("EnabledState", PropValue::u16(2))
        .set("Description", PropValue::chars(g.mType));
    return o;
}

// The igroups that pass the test, as controllers.
template <class Pass>
void igroups(Call &call, const char *name, Objects &out, Pass pass) {
    KStatus k;
    KVRList *groups = getIGroupInfo(call.filer, nullptr, name, nullptr, nullptr, nullptr, k.get());
    // A failed check skips the walk instead of returning, because the list still has to reach
    // freeIGroupInfo().
    if (call.check(k) && call.systemName() != nullptr) {
        for (KVRListIter *p = KVRList_getFirst(groups); p != nullptr; p = KVRList_getNext(groups, p)) {
            const auto &g = *static_cast<const IGroupInfo *>(KVRList_getElement(p));
            if (pass(g))
                out.push_back(controllerOf(call, g));
        }
    }
    freeIGroupInfo(groups);
}

void list(Call &call, const Filter &filter, Objects &out) {
    const char *text = filterText(filter);
    switch (filterCode(filter)) {
    case MMPC_FILTER_NONE:
        return igroups(call, nullptr, out, [](const IGroupInfo &) { return true; });
    case MMPC_FILTER_PROTOCOL:
        // The type is compared here, after all igroups have been fetched.
        return igroups(call, nullptr, out,
                       [&](const IGroupInfo &g) { return strCompare(g.mType, text) == 0; });
    case MMPC_FILTER_IGROUP:
        // A null name would make the query return all igroups, as for MMPC_FILTER_NONE, so a
        // missing text has to give an empty result.
        if (text != nullptr)
            return igroups(call, text, out, [](const IGroupInfo &) { return true; });
        return;
    default:
        return raiseInvalidFilter(call);
    }
}

void find(Call &call, const CMPIObjectPath *path, const std::string &, Objects &out) {
    const char *deviceID = deviceIDOf(call, path);
    KStatus k;
    char *igroup = nullptr;
    decodeProtocolControllerDeviceID(deviceID, &igroup, k.get());
    // Without a decoded name the query would list all controllers. The decoding status is not
    // passed to the call, so a DeviceID that yields no igroup gives an empty result and not an
    // error.
    if (igroup != nullptr)
        igroups(call, igroup, out, [](const IGroupInfo &) { return true; });
    kvrfree(igroup);
}

// Only the ElementName can be changed; it is kept in the filer's registry.
void modify(Call &call, const Object &current, const CMPIInstance *instance, const char **properties) {
    if (!isPropertyPresent("ElementName", properties))
        return;
    char *wanted = getPropertyAsChar(call.broker, call.status, instance, "ElementName");
    // An unchanged value is not written. For an igroup without an alias the current ElementName is
    // its own name, so setting it to that name stores nothing in the registry.
    if (wanted != nullptr && current.text("ElementName") != wanted)
        setIGroupElementName(call.broker, call.filer, current.text("Name").c_str(), wanted,
                             call.status);
    kvrfree(wanted);
}

void remove(Call &call, const Object &current) {
    const Filer *f = call.filer;
    // The unique_ptr closes over destroyServerInfo, so the connection is released on each return
    // below.
    std::unique_ptr<cxServerInfo, void (*)(cxServerInfo *)> conn(
        createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType, f->mPort),
        destroyServerInfo);
    if (conn == nullptr) {
        raiseNoMemory(call);
        return;
    }
    const std::string igroup = current.text("Name");
    deleteIGroupForcibly(call.broker, conn.get(), igroup.c_str(), call.status, kClass);
    // The cached mappings may be updated only after the deletion has succeeded; otherwise the
    // cache would no longer match an igroup that still exists.
    if (!call.ok())
        return;
    KStatus k;
    updateCachedUnMappingInfo(f, 1, igroup.c_str(), nullptr, nullptr, k.get());
    call.check(k);
}

} // namespace

// The property listed in .state is the one that modify() can write.
const Table kalix::outside::kTable = {
    .className = kClass,
    .notFound = "KALIX_ProtocolController Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kDeviceKeys,
    .list = list,
    .find = find,
    .state = kState,
    .modify = modify,
    .remove = remove,
};
