// KALIX_StorageHardwareID: one hardware ID per initiator of a filer, those of
// its igroups and those only the hardware-ID cache holds. The InstanceID's
// name part is the initiator name.
#include <outside_model.h>

#include <kvr_assoc.h>
#include <kvr_masking.h>

#include <string>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

// CIM IDType: 2 a port WWN, 5 an iSCSI name.
CMPIUint16 idType(const KALIXInitiator &i) { return strCompare(i.mType, "fcp") == 0 ? 2 : 5; }

// Null for igroup or name means no restriction by it. The list path sets at most the igroup and
// the find path only the name, so both share this one conversion to objects.
void initiators(Call &call, const char *igroup, const char *name, Objects &out) {
    KVRList *found = KVRList_new();
    if (found == nullptr)
        return raiseNoMemory(call);
    KStatus k;
    getAllInitiators(call.filer, igroup, name, nullptr, 1, found, k.get());
    if (call.check(k)) {
        for (KVRListIter *p = KVRList_getFirst(found); p != nullptr && call.ok();
             p = KVRList_getNext(found, p)) {
            const auto &i = *static_cast<const KALIXInitiator *>(KVRList_getElement(p));
            char *id = encodeInstanceID(call.filer, i.mName);
            // Leaves the loop instead of returning, because found and its initiators are released
            // only after it.
            if (id == nullptr) {
                raiseNoMemory(call);
                break;
            }
            Object o;
            o.set("InstanceID", PropValue::chars(id))
                .set("StorageID", PropValue::chars(i.mName))
                .set("IDType", PropValue::u16(idType(i)))
                .set("ElementName", PropValue::chars(i.mName));
            // Freed once the property is set; from here on the object must not depend on this
            // buffer.
            kvrfree(id);
            out.push_back(std::move(o));
        }
    }
    // Reached after a failed query as well, so the list is released on every path that created it.
    KVRList_free(found, freeKALIXInitiator);
}

void list(Call &call, const Filter &filter, Objects &out) {
    switch (filterCode(filter)) {
    case HARDWAREID_FILTER_NONE:
        return initiators(call, nullptr, nullptr, out);
    case HARDWAREID_FILTER_IGROUP:
        // A null igroup would ask for the initiators of the whole filer, as the unfiltered case
        // does, so an igroup filter without text lists nothing.
        if (filterText(filter) != nullptr)
            return initiators(call, filterText(filter), nullptr, out);
        return;
    default:
        return raiseInvalidFilter(call);
    }
}

// Looks up by the name part of the InstanceID, so the object path is not needed. An empty name
// gives no object and sends no query.
void find(Call &call, const CMPIObjectPath *, const std::string &name, Objects &out) {
    if (!name.empty())
        initiators(call, nullptr, name.c_str(), out);
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_StorageHardwareID",
    .notFound = "KALIX_StorageHardwareID Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
    .find = find,
};
