// KALIX_ProtocolControllerForUnit: a LUN (Dependent, its storage volume)
// mapped to an igroup (Antecedent, its protocol controller), with the LUN
// number the igroup's hosts see as DeviceNumber. Mappings whose LUN the
// filer no longer has are left out.
#include <outside_model.h>

#include <kvr_masking.h>

#include <map>
#include <string>

namespace {

using namespace kalix::outside;

// Joins the filer's LUNs with the mappings held in its igroups. units() first indexes the LUN
// serial numbers by path, then walks the mapped LUNs of each igroup and adds an association for
// those whose path is in the index. list() runs it over all igroups, while find() takes one igroup
// from the Antecedent key and returns its mappings without looking at Dependent.
constexpr const char *kKeys[] = {"Antecedent", "Dependent"};
constexpr const char *kState[] = {"DeviceNumber"};

// The system name goes straight into a key value, so it must not be null; units() tests that
// before anything else.
Ref deviceRef(Call &call, const char *cls, const std::string &deviceID) {
    return Ref{cls,
               {{"DeviceID", deviceID},
                {"CreationClassName", cls},
                {"SystemCreationClassName", "KALIX_StorageSystem"},
                {"SystemName", call.systemName()}}};
}

void units(Call &call, const char *igroup, Objects &out) {
    if (call.systemName() == nullptr)
        return;
    Records luns(freeLunInfo);
    if (!luns.made(call))
        return;
    KStatus k;
    getLunInfo(k.get(), call.filer, nullptr, nullptr, nullptr, 0, 0, luns.get());
    if (!call.check(k))
        return;
    // A mapping knows its LUN only by path, but the storage volume's DeviceID is the serial
    // number. Fetching all LUNs once and indexing them avoids a query per mapping.
    std::map<std::string, std::string> serials;
    luns.each<LunInfo>([&](const LunInfo &l) {
        if (l.mPath != nullptr && l.mSerialNumber != nullptr)
            serials[l.mPath] = l.mSerialNumber;
    });
    KVRList *groups = getIGroupInfo(call.filer, nullptr, igroup, nullptr, nullptr, nullptr, k.get());
    if (call.check(k)) {
        for (KVRListIter *g = KVRList_getFirst(groups); g != nullptr; g = KVRList_getNext(groups, g)) {
            const auto &info = *static_cast<const IGroupInfo *>(KVRList_getElement(g));
            for (KVRListIter *m = KVRList_getFirst(info.mMappedLUNs); m != nullptr;
                 m = KVRList_getNext(info.mMappedLUNs, m)) {
                const auto &mapped = *static_cast<const MappedLUN *>(KVRList_getElement(m));
                // A null path is replaced by "" because a std::string must not be built from a
                // null pointer.
                auto serial = serials.find(mapped.mPath != nullptr ? mapped.mPath : "");
                if (serial == serials.end())
                    continue;
                Object o;
                // LUN 5 mapped to igroup "hosts1" gives DeviceNumber "5" and an Antecedent with
                // DeviceID "SPC:hosts1". The prefix must match the one the protocol controller
                // model writes, or the reference leads nowhere.
                o.set("DeviceNumber", PropValue::chars(std::to_string(mapped.mLunID)))
                    .setRef("Antecedent", deviceRef(call, "KALIX_ProtocolController",
                                                    std::string("SPC:") + info.mName))
                    .setRef("Dependent", deviceRef(call, "KALIX_StorageVolume", serial->second));
                out.push_back(std::move(o));
            }
        }
    }
    freeIGroupInfo(groups);
}

void list(Call &call, const Filter &filter, Objects &out) {
    if (filterCode(filter) != 0)
        return raiseInvalidFilter(call);
    units(call, nullptr, out);
}

void find(Call &call, const CMPIObjectPath *path, const std::string &, Objects &out) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIData d = path->ft->getKey(path, "Antecedent", &st);
    kalix::model::dropStatus(st);
    // An Antecedent that is absent, null or not a reference matches nothing, and no error is
    // raised.
    if (st.rc != CMPI_RC_OK || d.type != CMPI_ref || d.value.ref == nullptr)
        return;
    KStatus k;
    char *igroup = nullptr;
    decodeProtocolControllerDeviceID(deviceIDOf(call, d.value.ref), &igroup, k.get());
    // units() reads a null igroup as all igroups, so a DeviceID that yields no name must not get
    // that far.
    if (igroup != nullptr)
        units(call, igroup, out);
    kvrfree(igroup);
}

} // namespace

// SystemName is not a key of this class. It sits inside the Antecedent reference, where
// deviceRef() puts it, which is why .filerRef is set beside .filerKey.
const Table kalix::outside::kTable = {
    .className = "KALIX_ProtocolControllerForUnit",
    .notFound = "KALIX_ProtocolControllerForUnit Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kKeys,
    .list = list,
    .find = find,
    .state = kState,
    .filerRef = "Antecedent",
};
