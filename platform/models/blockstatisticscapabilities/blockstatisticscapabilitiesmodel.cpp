// KALIX_BlockStatisticsCapabilities: what the block statistics service of a filer offers, one
// per filer: the element types it gives statistics of, and GetStatisticsCollection as its only
// method, answered synchronously.
#include <outside_model.h>

namespace {

using namespace kalix::outside;
using kalix::model::Text;

constexpr const char *kKeys[] = {"InstanceID"};

// SynchronousMethodsSupported: GetStatisticsCollection.
constexpr CMPIUint16 kGetStatisticsCollection = 4;
// The one time counter the statistics carry, the filer's CPU idle time, counts hundredths
// of a second.
constexpr CMPIUint64 kClockTickMicroseconds = 10000;

void list(Call &call, const Filter &, Objects &out) {
    if (call.filer->mFilerID == nullptr)
        return;
    Text id(encodeInstanceID(call.filer, call.filer->mFilerID));
    if (id == nullptr)
        return raiseNoMemory(call);
    Object o;
    o.set("InstanceID", PropValue::chars(id.get()))
        .set("ElementName", PropValue::chars("KALIX Block Statistics Capabilities"))
        .set("ElementTypesSupported", PropValue::u16Array({3, 5, 6, 8, 9, 10}))
        .set("SynchronousMethodsSupported", PropValue::u16Array({kGetStatisticsCollection}))
        .set("AsynchronousMethodsSupported", PropValue::u16Array({}))
        .set("ClockTickInterval", PropValue::u64(kClockTickMicroseconds));
    out.push_back(std::move(o));
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_BlockStatisticsCapabilities",
    .notFound = "KALIX_BlockStatisticsCapabilities Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
