// KALIX_iSCSIPortalGroup: one target portal group per target portal of a
// filer, named "<tag>+<instance index>+<portal index>". Association requests
// name a portal tag (word 1).
#include <outside_model.h>
#include <kvr_addresswalk.h>

#include <string>

namespace {

using namespace kalix::outside;
using kalix::model::Text;

// Opens one connection to the filer, walks its target portals by index from 1 and adds an instance
// for each portal whose tag can be read and passes the filter. A failed connection ends the
// request with an error, while a portal without a readable tag is only skipped.
constexpr const char *kKeys[] = {"InstanceID"};

void list(Call &call, const Filter &filter, Objects &out) {
    const char *wanted = static_cast<const char *>(filter.word1);
    kalix::model::ServerPtr conn = kalix::model::openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIPortalGroup Unable to create server connection");
        return;
    }
    const int n = getNumTargetPortals(conn.get());
    for (int p = 1; p <= n; ++p) {
        char *tag = nullptr;
        if (getTargetPortalTagFromPortalIndex(conn.get(), static_cast<unsigned long>(p), &tag) == 0 ||
            tag == nullptr) {
            kvrfree(tag);
            continue;
        }
        // Ownership passes to tagText here, so the exits below need no kvrfree(); tag itself stays
        // usable until the end of the pass.
        Text tagText(tag);
        if (passesStringFilter(wanted, tag) == 0)
            continue;
        // Tag "1000" on portal 2 gives "1000+1+2". The portal index keeps the IDs apart when
        // several portals share a tag.
        const std::string local = std::string(tag) + "+1+" + std::to_string(p);
        Text id(encodeInstanceID(call.filer, local.c_str()));
        if (id == nullptr)
            return raiseNoMemory(call);
        Object o;
        o.set("InstanceID", PropValue::chars(id.get()))
            .set("ElementName", PropValue::chars(tag))
            .set("Description", PropValue::chars("KALIX_iSCSIPortalGroup"));
        out.push_back(std::move(o));
    }
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_iSCSIPortalGroup",
    .notFound = "KALIX_iSCSIPortalGroup Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
