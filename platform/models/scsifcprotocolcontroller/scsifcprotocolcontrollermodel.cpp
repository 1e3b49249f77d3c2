// KALIX_SCSIFCProtocolController: the one SCSI target controller of a filer's FCP service,
// behind all its FC target ports; a filer without target adapters has none. Related to a
// target port or to the storage system (filter word 2), it is that filer's controller.
#include <outside_model.h>

#include <kvr_assoc.h>
#include <kvr_fcports.h>


namespace {

using namespace kalix::outside;

constexpr const char *kDeviceID = "FCP";

void controller(Call &call, Objects &out) {
    const Filer *f = call.filer;
    Server conn = connectFiler(call);
    if (conn == nullptr)
        return;
    KVRList *adapters = getFCTPList(call.broker, f, conn.get(), nullptr, call.status);
    const int count = adapters != nullptr ? KVRList_getLength(adapters) : 0;
    freeFCTPList(adapters);
    if (!call.ok() || count == 0)
        return;
    Object o = deviceObject(call, kDeviceID);
    o.set("ElementName", PropValue::chars("FCP target controller"))
        .set("Name", PropValue::chars(call.systemName()))
        .set("EnabledState", PropValue::u16(2))
        .set("OperationalStatus", PropValue::u16Array({2}))
        .set("MaxUnitsControlled", PropValue::u32(4096));
    out.push_back(std::move(o));
}

void list(Call &call, const Filter &filter, Objects &out) {
    switch (filterCode(filter)) {
    case 0:
    case FCTarget:
        return controller(call, out);
    default:
        return raiseInvalidFilter(call);
    }
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_SCSIFCProtocolController",
    .notFound = "KALIX_SCSIFCProtocolController Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kDeviceKeys,
    .list = list,
};
