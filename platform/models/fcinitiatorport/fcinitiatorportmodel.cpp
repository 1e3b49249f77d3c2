// KALIX_FCInitiatorPort: one port per FC host adapter that "sysconfig -v" shows. Its
// DeviceID is the adapter's node WWN without colons or blanks, in upper case: the text
// the SCSI FC endpoint of the port carries after "KALIX_FCInitiatorPort.".
#include <outside_model.h>

#include <kvr_fcports.h>


namespace {

using namespace kalix::outside;

// A port whose status changes is modified.
constexpr const char *kState[] = {"OperationalStatus"};

// The filer's initiator ports (only the one of that WWN, when given).
void ports(Call &call, const char *wwn, Objects &out) {
    const Filer *f = call.filer;
    Server conn = connectFiler(call);
    if (conn == nullptr)
        return;
    KVRList *list = doSysConfig(call.broker, call.status, f, conn.get(), 0, wwn);
    for (KVRListIter *p = KVRList_getFirst(list); p != nullptr && call.ok(); p = KVRList_getNext(list, p)) {
        const auto &port = *static_cast<const FCInitiatorPort *>(KVRList_getElement(p));
        if (port.mDeviceID == nullptr)
            continue;
        Object o = deviceObject(call, port.mDeviceID);
        o.set("ElementName", PropValue::chars(port.mElementName))
            .set("PermanentAddress", PropValue::chars(port.mDeviceID))
            .set("UsageRestriction", PropValue::u16(port.mUsageRestriction))
            .set("PortType", PropValue::u16(port.mPortType))
            .set("LinkTechnology", PropValue::u16(port.mLinkTechnology))
            .set("Speed", PropValue::u64(port.mSpeed))
            .set("MaxSpeed", PropValue::u64(port.mMaxSpeed))
            .set("SupportedMaximumTransmissionUnit", PropValue::u64(port.mSupportedMaxTransUnit))
            .set("OperationalStatus", PropValue::u16Array(u16Values(port.mOpStatus)))
            .set("SupportedFC4Types", PropValue::u16Array(u16Values(port.mSupportedFC4Types)))
            .set("ActiveFC4Types", PropValue::u16Array(u16Values(port.mActiveFC4Types)));
        out.push_back(std::move(o));
    }
    KVRList_free(list, freeFCInitiatorPort);
}

// No filter words: every port of the filer; a first word that is a WWN text: that port.
// A small code is no text.
void list(Call &call, const Filter &filter, Objects &out) {
    const std::intptr_t code = filterCode(filter);
    if (code == 0)
        return ports(call, nullptr, out);
    if (code > 0 && code < 4096)
        return raiseInvalidFilter(call);
    ports(call, static_cast<const char *>(filter.word1), out);
}

void find(Call &call, const CMPIObjectPath *path, const std::string &, Objects &out) {
    if (const char *wwn = deviceIDOf(call, path))
        ports(call, wwn, out);
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_FCInitiatorPort",
    .notFound = "KALIX_FCInitiatorPort Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kDeviceKeys,
    .list = list,
    .find = find,
    .state = kState,
};
