// The model of KALIX_iSCSIConnection: one object per connection of every
// live iSCSI session of a filer, from the session and connection tables.
#include <kvr_model.h>
#include <kvr_addresswalk.h>
#include <kvr_iscsimib.h>
#include <kvr_valuemaps.h>

#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;
namespace cim = kvr::cim;

// Base identifiers that mibCell completes with an index: the session column takes the session
// alone, the two connection columns take session and connection.
const char *const kSsnTSIH = ".1.3.6.1.3.9999.1.11.1.1.6.1.1";
const char *const kCxnCid = ".1.3.6.1.3.9999.1.12.1.1.2.1.1";
const char *const kCxnPort = ".1.3.6.1.3.9999.1.12.1.1.7.1.1";
// Columns 11 to 17 of the connection table, in record order.
const char *const kCxnColumns[] = {
    ".1.3.6.1.3.9999.1.12.1.1.11.1.1", ".1.3.6.1.3.9999.1.12.1.1.12.1.1", ".1.3.6.1.3.9999.1.12.1.1.13.1.1",
    ".1.3.6.1.3.9999.1.12.1.1.14.1.1", ".1.3.6.1.3.9999.1.12.1.1.15.1.1", ".1.3.6.1.3.9999.1.12.1.1.16.1.1",
    ".1.3.6.1.3.9999.1.12.1.1.17.1.1",
};

// The record owns its strings, and the column values stay as raw text until a property is built.
// It starts zero-filled, so a half-read record can be freed at any point.
struct ISCSIConnection {
    char *CxnCid;
    char *SsnTSIH;
    CMPIUint32 SsnIndex;
    CMPIUint32 CxnIndex;
    // MaxRecvDataSegLength, MaxXmitDataSegLength, HeaderIntegrity, DataIntegrity,
    // RecvMarker, SendMarker, VersionActive; NULL when only keys were read.
    char *columns[7];
    char *CxnPort;
};

// Also used on records that were abandoned midway, where some of the strings are still null. A new
// string member must be added here, or it leaks with each record.
void freeConnection(void *p) {
    auto *c = static_cast<ISCSIConnection *>(p);
    if (c == nullptr)
        return;
    kvrfree(c->CxnCid);
    kvrfree(c->SsnTSIH);
    for (char *t : c->columns)
        kvrfree(t);
    kvrfree(c->CxnPort);
    kvrfree(c);
}

// Done means the record is complete and passed the filters. Skip drops only this connection, while
// NoSession tells the caller to give up on the whole session.
enum class Read { Done, NoSession, Skip };

// A null member places no restriction. The texts are borrowed from the caller and must stay alive
// while the filters are in use.
struct Filters {
    const char *tsih = nullptr;
    const char *cid = nullptr;
    const char *port = nullptr;
};

// Connection c of session s into the zero-filled record, with the filters applied.
Read setRawConnectionByConnection(cxServerInfo *conn, unsigned long s, unsigned long c, bool keysOnly,
                                  const Filters &f, ISCSIConnection &rec) {
    // The session's TSIH is read before the connection cells, so a session that does not answer
    // costs one lookup and the caller can stop without trying its other connections.
    Text tsih = mibCell(conn, kSsnTSIH, s);
    if (tsih == nullptr)
        return Read::NoSession;
    // From here the record owns the text, so it is released by freeConnection even if a later step
    // gives up.
    rec.SsnTSIH = tsih.release();
    Text cid = mibCell(conn, kCxnCid, s, c);
    Text port = mibCell(conn, kCxnPort, s, c);
    // Both texts are needed even for keys only: the connection identifier is part of the instance
    // name and the port may be filtered on. If just one was read, its Text frees it on return.
    if (cid == nullptr || port == nullptr)
        return Read::Skip;
    rec.CxnCid = cid.release();
    rec.CxnPort = port.release();
    rec.SsnIndex = static_cast<CMPIUint32>(s);
    rec.CxnIndex = static_cast<CMPIUint32>(c);
    if (!keysOnly) {
        // The loop position ties three things together: the identifier in kCxnColumns, the slot in
        // the record and the fixed slot numbers used by the properties. For example i = 2 reads
        // column 13, which HeaderDigestMethod takes from columns[2]. Reordering one means
        // reordering all.
        for (std::size_t i = 0; i < std::size(kCxnColumns); ++i) {
            Text v = mibCell(conn, kCxnColumns[i], s, c);
            if (v == nullptr)
                return Read::Skip;
            rec.columns[i] = v.release();
        }
    }
    // The filters compare the texts stored in the record, so they run after the reads. A rejected
    // connection is therefore a Skip, and the caller frees whatever was read.
    if (passesStringFilter(f.cid, rec.CxnCid) == 0 || passesStringFilter(f.tsih, rec.SsnTSIH) == 0 ||
        passesStringFilter(f.port, rec.CxnPort) == 0)
        return Read::Skip;
    return Read::Done;
}

// The connections of session s that pass the filters, appended to records.
void addRawConnectionsBySession(Call &call, cxServerInfo *conn, unsigned long s, bool keysOnly,
                                const Filters &f, KVRList *records) {
    // Connection indexes start at 1, so a count of 3 tries 1, 2 and 3, and a count of 0 adds
    // nothing.
    const int cmax = getNumConnectionsPerSession(conn, s);
    for (int c = 1; c <= cmax && call.ok(); ++c) {
        auto *rec = static_cast<ISCSIConnection *>(kvrcalloc(1, sizeof(ISCSIConnection)));
        if (rec == nullptr)
            continue;
        // The record belongs to this loop until the append succeeds; each other way out has to
        // free it.
        const Read r = setRawConnectionByConnection(conn, s, static_cast<unsigned long>(c), keysOnly, f, *rec);
        if (r != Read::Done) {
            freeConnection(rec);
            if (r == Read::NoSession)
                return;   // a session whose TSIH does not answer gives no connection
            continue;
        }
        // A failed append raises the status, which ends this loop and also the session loop in
        // getConnections, since both test call.ok().
        if (KVRList_append(records, rec) == 0) {
            freeConnection(rec);
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnection Failed to add connection to result list");
        }
    }
}

void getConnections(Call &call, const ISCSICONNECTIONBYSESSIONFILTER *session, const char *port,
                    bool keysOnly, KVRList *records) {
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnection Failed to open Filer ");
        return;
    }
    // A session filter wins over a port: the port is not looked at when a session is given. With
    // neither, the walk below covers each session of the filer.
    if (session != nullptr) {
        // A filter without a session index matches nothing, so the list stays empty and no error
        // is raised. The test also protects the dereference below.
        if (session->mSessionIndex == nullptr)
            return;
        Filters f;
        f.tsih = session->mTSIH;
        // The TSIH filter guards against an index that now belongs to a different session: the
        // index picks the row, and the TSIH must still match.
        addRawConnectionsBySession(call, conn.get(), *session->mSessionIndex, keysOnly, f, records);
        return;
    }
    Filters f;
    f.port = port;
    const int n = getNumSessions(conn.get());
    for (int s = 1; s <= n && call.ok(); ++s)
        addRawConnectionsBySession(call, conn.get(), static_cast<unsigned long>(s), keysOnly, f, records);
}

// "<cid>:<tsih>:<session>:<connection>"; std::to_string fits any index.
std::string localNameOf(const ISCSIConnection &c) {
    // Connection identifier 1 in the session with TSIH 5, session index 2 and connection index 1
    // gives "1:5:2:1". The first two texts must not be null, which holds for any record that came
    // back as Done. The find method depends on this order and on the colons.
    return std::string(c.CxnCid) + ":" + c.SsnTSIH + ":" + std::to_string(c.SsnIndex) + ":" +
           std::to_string(c.CxnIndex);
}

// T picks the width that readUnsigned parses into. On failure the status is raised and the caller
// must not use the number.
template <class T>
bool convert(Call &call, const char *text, T *out, const char *message) {
    if (readUnsigned(text, out))
        return true;
    call.raise(CMPI_RC_ERR_FAILED, message);
    return false;
}

// A malformed number yields no value and a failed status. This happens when the property is built,
// not when the record is read, so a keys-only request cannot fail this way.
PropValue u32Column(Call &call, const char *text) {
    CMPIUint32 v = 0;
    if (!convert(call, text, &v, "KALIX_iSCSIConnection Failed to convert UINT32 value"))
        return PropValue::none();
    return PropValue::u32(v);
}

// The flag is set only for HeaderDigestMethod, whose numbering in the MIB starts one higher than
// in the class.
PropValue u16Column(Call &call, const char *text, bool lessOneRead) {
    CMPIUint16 v = 0;
    if (!convert(call, text, &v, "KALIX_iSCSIConnection Failed to convert UINT16 value"))
        return PropValue::none();
    return PropValue::u16(lessOneRead ? lessOne(v) : v);
}

PropValue boolColumn(Call &call, const char *text) {
    CMPIUint32 v = 0;
    if (!convert(call, text, &v, "KALIX_iSCSIConnection Failed to convert Boolean value"))
        return PropValue::none();
    return PropValue::boolean(v != 0);
}

// The entry with the null name ends the table, so new properties go before it.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "OtherHeaderDigestMethod"}, {CMPI_string, "OtherDataDigestMethod"},
    {CMPI_uint16, "Directionality"}, {CMPI_uint16, "AggregationBehavior"},
    {CMPI_uint16, "EnabledState"}, {CMPI_string, "OtherEnabledState"},
    {CMPI_dateTime, "TimeOfLastStateChange"}, {CMPI_dateTime, "InstallDate"},
    {CMPI_string, "Name"}, {CMPI_uint16A, "OperationalStatus"},
    {CMPI_stringA, "StatusDescriptions"}, {CMPI_string, "Status"},
    {CMPI_uint16, "HealthState"}, {CMPI_string, "ElementName"},
    {0, nullptr},
};

struct ISCSIConnectionModel : ModelBase<ISCSIConnection> {
    static constexpr const char *className = "KALIX_iSCSIConnection";
    static constexpr const char *memoryMessage = "KALIX_iSCSIConnection Failed to allocate Connection";
    static constexpr const char *notFoundMessage = "Instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::EnumList, "KALIX_iSCSIConnection Failed to allocate result list"},
        {MemoryStep::InstanceID, "KALIX_iSCSIConnection failed to create InstanceID"},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ISCSIConnection &c) { return localNameOf(c); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ConnectionID", [](Call &call, const ISCSIConnection &c) { return u32Column(call, c.CxnCid); }),
        valueProp("MaxReceiveDataSegmentLength",
                  [](Call &call, const ISCSIConnection &c) { return u32Column(call, c.columns[0]); }),
        valueProp("MaxTransmitDataSegmentLength",
                  [](Call &call, const ISCSIConnection &c) { return u32Column(call, c.columns[1]); }),
        // The MIB counts header digests from 1, the class from 0.
        valueProp("HeaderDigestMethod",
                  [](Call &call, const ISCSIConnection &c) { return u16Column(call, c.columns[2], true); }),
        valueProp("DataDigestMethod",
                  [](Call &call, const ISCSIConnection &c) { return u16Column(call, c.columns[3], false); }),
        valueProp("ReceivingMarkers", [](Call &call, const ISCSIConnection &c) { return boolColumn(call, c.columns[4]); }),
        valueProp("SendingMarkers", [](Call &call, const ISCSIConnection &c) { return boolColumn(call, c.columns[5]); }),
        valueProp("ActiveiSCSIVersion",
                  [](Call &call, const ISCSIConnection &c) { return boolColumn(call, c.columns[6]); }),
        fixedU16("AuthenticationMethodUsed", 2),
        fixedBool("MutualAuthentication", false),
        fixedU16("RequestedState", cim::RequestedState::NotApplicable),
        fixedU16("EnabledDefault", cim::EnabledDefault::Enabled),
        fixedChars("Caption", "KALIX_iSCSIConnection"),
        fixedChars("Description", "KALIX_iSCSIConnection"),
    };

    static void freeList(KVRList *records) { KVRList_free(records, freeConnection); }

    // Word 1: an ISCSICONNECTIONBYSESSIONFILTER (one session); else word 2: a port text.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        // The filter words are untyped, so nothing checks these casts: whoever fills the filter
        // must put a session filter in word 1 and a port text in word 2. Both null selects all
        // live sessions.
        getConnections(call, static_cast<const ISCSICONNECTIONBYSESSIONFILTER *>(filter.word1),
                       static_cast<const char *>(filter.word2), keysOnly, records);
    }

    static void find(Call &call, const CMPIObjectPath *, const char *localName, bool keysOnly,
                     KVRList *records) {
        // Decoding gets a writable copy because the original name is needed again at the end for
        // keepNamed. The copy stays alive for the whole method, as do the decoded parts used as
        // filters.
        Text copy(kvrstrdup(localName));
        if (copy == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
            return;
        }
        char *cid = nullptr;
        char *tsih = nullptr;
        unsigned long s = 0;
        unsigned long c = 0;
        // A name that cannot be decoded is reported through call.status, so it has to be checked
        // before the indexes are used.
        decodeConnectionName(call.broker, call.status, copy.get(), &cid, &tsih, &s, &c);
        if (!call.ok())
            return;
        ServerPtr conn = openFilerConnection(call.filer);
        if (conn == nullptr)
            return;
        auto *rec = static_cast<ISCSIConnection *>(kvrcalloc(1, sizeof(ISCSIConnection)));
        if (rec == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
            return;
        }
        // The two indexes alone could by now point at another connection. Requiring the TSIH and
        // connection identifier from the name as well makes sure that the row is still the one
        // that was named.
        Filters f;
        f.tsih = tsih;
        f.cid = cid;
        // Evaluation stops at the first failure, so the append is tried only for a complete
        // record, and the record is freed exactly when the list did not take it.
        if (setRawConnectionByConnection(conn.get(), s, c, keysOnly, f, *rec) != Read::Done ||
            KVRList_append(records, rec) == 0)
            freeConnection(rec);
        // The name is rebuilt from the record by localNameOf and held against the one asked for,
        // so a name that merely decodes to the same row is not enough.
        keepNamed<ISCSIConnection>(records, localName, localNameOf, freeConnection);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ISCSIConnectionModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ISCSIConnectionModel);
