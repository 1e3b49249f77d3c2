// KALIX_AuthorizedSubject: the association of an initiator's storage hardware
// ID (PrivilegedElement) with its privilege in one igroup (Privilege), one
// per (igroup, initiator) pair of a filer.
#include <outside_model.h>

#include <kvr_masking.h>

#include <string>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"Privilege", "PrivilegedElement"};

// The InstanceID of an object of the call's filer; "" when it cannot be made.
std::string instanceID(Call &call, const std::string &name) {
    kalix::model::Text id(encodeInstanceID(call.filer, name.c_str()));
    return id != nullptr ? id.get() : "";
}

void subjects(Call &call, const char *igroup, const char *initiator, Objects &out) {
    KStatus k;
    KVRList *pairs = getAuthorizedPaths(call.filer, igroup, initiator, k.get());
    if (call.check(k)) {
        for (KVRListIter *p = KVRList_getFirst(pairs); p != nullptr; p = KVRList_getNext(pairs, p)) {
            const auto &a = *static_cast<const CXAuthorizedPath *>(KVRList_getElement(p));
            const std::string privilege = instanceID(call, std::string(a.mIGroup) + "|" + a.mInitiator);
            const std::string element = instanceID(call, a.mInitiator);
            if (privilege.empty() || element.empty()) {
                raiseNoMemory(call);
                break;
            }
            Object o;
            o.setRef("Privilege", Ref{"KALIX_AuthorizedPrivilege", {{"InstanceID", privilege}}})
                .setRef("PrivilegedElement", Ref{"KALIX_StorageHardwareID", {{"InstanceID", element}}});
            out.push_back(std::move(o));
        }
    }
    KVRList_free(pairs, freeCXAuthorizedPath);
}

void list(Call &call, const Filter &filter, Objects &out) {
    if (filterCode(filter) != 0)
        return raiseInvalidFilter(call);
    subjects(call, nullptr, nullptr, out);
}

// The privilege's name part "<igroup>|<initiator>" names the one pair.
void find(Call &call, const CMPIObjectPath *, const std::string &name, Objects &out) {
    const std::size_t bar = name.find('|');
    if (bar == std::string::npos || bar == 0 || bar + 1 == name.size())
        return;
    subjects(call, name.substr(0, bar).c_str(), name.substr(bar + 1).c_str(), out);
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_AuthorizedSubject",
    .notFound = "KALIX_AuthorizedSubject Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
    .find = find,
    .filerRef = "Privilege",
};
