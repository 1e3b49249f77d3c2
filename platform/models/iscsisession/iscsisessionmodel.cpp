// KALIX_iSCSISession: the live iSCSI sessions of a filer, from the session
// table, one per row. Association requests name one session (TSIH and index)
// or a target portal tag (the sessions that came in through that portal).
#include <outside_model.h>
#include <kvr_addresswalk.h>
#include <kvr_iscsimib.h>

#include <string>

namespace {

using namespace kalix::outside;
using kalix::model::mibCell;
using kalix::model::Text;

// Reads the session table over one connection, from row 1 to the session count, and turns rows
// that have both a TSIH and an ISID into instances. Filter word 1 narrows the walk to one session;
// without it, a text filter keeps the sessions of one portal tag. The row index doubles as the
// session number in the cell reads, the tag lookup, the connection count and the instance ID.
constexpr const char *kKeys[] = {"InstanceID"};
const char *const kInitiator = ".1.3.6.1.3.9999.1.11.1.1.4.1.1";
const char *const kTSIH = ".1.3.6.1.3.9999.1.11.1.1.6.1.1";
const char *const kISID = ".1.3.6.1.3.9999.1.11.1.1.7.1.1";

void list(Call &call, const Filter &filter, Objects &out) {
    const auto *one = static_cast<const ISCSISESSIONFILTER *>(filter.word1);
    const char *tag = filterText(filter);
    kalix::model::ServerPtr conn = kalix::model::openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISession Unable to create server connection");
        return;
    }
    const int n = getNumSessions(conn.get());
    for (int i = 1; i <= n; ++i) {
        const auto s = static_cast<unsigned long>(i);
        // Tested before any table read, so asking for session 3 costs no lookups on the other
        // rows. A filter without a session number matches nothing.
        if (one != nullptr && (one->mSSN == nullptr || *one->mSSN != s))
            continue;
        Text tsih = mibCell(conn.get(), kTSIH, s);
        Text isid = mibCell(conn.get(), kISID, s);
        if (tsih == nullptr || isid == nullptr)
            continue;
        // The TSIH must match as well, so a row index now held by another session does not answer
        // for the one requested.
        if (one != nullptr && passesStringFilter(one->mTSIH, tsih.get()) == 0)
            continue;
        // A session whose portal tag cannot be found is left out here, since it cannot be shown to
        // belong to the portal.
        if (one == nullptr && tag != nullptr) {
            Text sessionTag(getTargetPortalTagBySessionID(conn.get(), s));
            if (sessionTag == nullptr || std::string(sessionTag.get()) != tag)
                continue;
        }
        Text id(encodeISCSISessionID(call.filer, tsih.get(), isid.get(), s));
        if (id == nullptr)
            return raiseNoMemory(call);
        Text initiator = mibCell(conn.get(), kInitiator, s);
        // Used only if the TSIH text parses as a number; otherwise the property is set to none and
        // the session is still listed.
        CMPIUint32 tsihNumber = 0;
        Object o;
        o.set("InstanceID", PropValue::chars(id.get()))
            .set("ElementName", PropValue::chars(initiator.get()))
            .set("EndPointName", PropValue::chars(initiator.get()))
            .set("SessionType", PropValue::u16(2))   // normal
            .set("TSIH", kalix::model::readUnsigned(tsih.get(), &tsihNumber) ? PropValue::u32(tsihNumber)
                                                                             : PropValue::none())
            .set("CurrentConnections",
                 PropValue::u32(static_cast<CMPIUint32>(getNumConnectionsPerSession(conn.get(), s))));
        out.push_back(std::move(o));
    }
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_iSCSISession",
    .notFound = "KALIX_iSCSISession Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
