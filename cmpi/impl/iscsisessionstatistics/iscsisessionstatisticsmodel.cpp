// The model of KALIX_iSCSISessionStatistics: the counters of each live iSCSI
// session of a filer, from the session tables.
#include <kvr_model.h>
#include <kvr_addresswalk.h>
#include <kvr_iscsimib.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

// The two columns that, with the row number, identify a session. They stand apart from kColumns
// because a keys-only read needs them and nothing else. The session index is the only index passed
// to mibCell with them.
const char *const kTSIH = ".1.3.6.1.3.9999.1.11.1.1.6.1.1";
const char *const kISID = ".1.3.6.1.3.9999.1.11.1.1.7.1.1";
// The node name column, then the six counters, in record order.
const char *const kColumns[] = {
    ".1.3.6.1.3.9999.1.11.1.1.4.1.1", ".1.3.6.1.3.9999.1.11.2.1.1.1.1", ".1.3.6.1.3.9999.1.11.2.1.2.1.1",
    ".1.3.6.1.3.9999.1.11.2.1.5.1.1", ".1.3.6.1.3.9999.1.11.2.1.6.1.1", ".1.3.6.1.3.9999.1.11.3.1.1.1.1",
    ".1.3.6.1.3.9999.1.11.3.1.2.1.1",
};
// Values stay as the filer's text until a property is asked for. columns[i] is filled from
// kColumns[i], so both arrays must keep the same length and order.
struct ISCSISessionStats {
    CMPIUint32 mSessionIndex;
    char *mISID;
    char *mTSIH;
    // mElementName, then mComPDU, mRespPDU, mBytesTrans, mBytesRec, mDigestErrors, mConnTimeout.
    char *columns[7];
};

void freeStats(void *p) {
    auto *s = static_cast<ISCSISessionStats *>(p);
    if (s == nullptr)
        return;
    kvrfree(s->mISID);
    kvrfree(s->mTSIH);
    // A record may be only partly filled, after a keys-only read or when a column did not answer.
    // The slots not reached are still null from kvrcalloc.
    for (char *t : s->columns)
        kvrfree(t);
    kvrfree(s);
}

// "<tsih>+<isid>+<session index>"; std::to_string fits any index.
std::string localNameOf(const ISCSISessionStats &s) {
    // Both texts must be non-null, which holds for each record that getISCSISessionStats accepted.
    // TSIH "7", ISID "ab12" and index 3 give "7+ab12+3".
    return std::string(s.mTSIH) + "+" + s.mISID + "+" + std::to_string(s.mSessionIndex);
}

// Session s; false (and nothing to keep) when a column it reads does not answer.
bool getISCSISessionStats(cxServerInfo *conn, unsigned long s, bool keysOnly, ISCSISessionStats &rec) {
    Text tsih = mibCell(conn, kTSIH, s);
    // The ISID is not asked for when the TSIH is missing, so the single test of isid below covers
    // both.
    Text isid = tsih != nullptr ? mibCell(conn, kISID, s) : Text();
    if (isid == nullptr)
        return false;
    // Ownership moves into rec only when both keys are there. From here on a false return can
    // leave rec partly filled, and the caller has to release it with freeStats.
    rec.mTSIH = tsih.release();
    rec.mISID = isid.release();
    // The row number is itself the session index; no column is read for it.
    rec.mSessionIndex = static_cast<CMPIUint32>(s);
    if (keysOnly)
        return true;
    // One silent column rejects the whole session, unlike the session settings, where a missing
    // column leaves 0.
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        Text v = mibCell(conn, kColumns[i], s);
        if (v == nullptr)
            return false;
        rec.columns[i] = v.release();
    }
    return true;
}

// Appends session s when it reads; a session that does not is left out.
void addSession(Call &call, cxServerInfo *conn, unsigned long s, bool keysOnly, const char *tsihFilter,
                KVRList *records) {
    auto *rec = static_cast<ISCSISessionStats *>(kvrcalloc(1, sizeof(ISCSISessionStats)));
    if (rec == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionStatistics Failed to allocate provider");
        return;
    }
    // The read must come first: the filter compares the TSIH it stores. With a filter this also
    // checks that the row still belongs to the expected session, so an index now held by another
    // TSIH adds nothing. Both cases leave the call's status good.
    if (!getISCSISessionStats(conn, s, keysOnly, *rec) || passesStringFilter(tsihFilter, rec->mTSIH) == 0) {
        freeStats(rec);
        return;
    }
    if (KVRList_append(records, rec) == 0) {
        freeStats(rec);
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionStatistics Failed to add session");
    }
}

// Raises the failure itself, so callers only test for null and return.
ServerPtr connect(Call &call) {
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr)
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionStatistics Failed to allocate connection");
    return conn;
}

// "<node>t<portal tag>" of the session's endpoint.
PropValue elementName(Call &call, const ISCSISessionStats &s) {
    // columns[0] is the node name, which a keys-only record does not have, so this property needs
    // a full record. If the endpoint cannot be found, the whole call fails and not just this
    // property.
    Text name(getSessionEndpoint(nullptr, call.filer, s.mSessionIndex, s.columns[0]));
    if (name == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionStatistics Failed to get Endpoint");
        return PropValue::none();
    }
    return PropValue::chars(name.get());
}

// Counter i of the record as a 64-bit number.
template <std::size_t I>
PropValue counter(Call &call, const ISCSISessionStats &s) {
    CMPIUint64 v = 0;
    if (!readUnsigned(s.columns[I + 1], &v)) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionStatistics Failed to convert UINT64 value");
        return PropValue::none();
    }
    return PropValue::u64(v);
}

bool setSampleInterval(Call &call, CMPIInstance *instance, const CMPIObjectPath *, const ISCSISessionStats &) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The colon before the last three digits marks a CIM interval, not a point in time; this one
    // has length zero.
    CMPIDateTime *interval = call.broker->eft->newDateTimeFromChars(call.broker, "00000000000000.000000:000", &st);
    if (interval == nullptr || st.rc != CMPI_RC_OK) {
        dropStatus(st);
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionStatistics Insufficient memory");
        return false;
    }
    CMPIValue v;
    v.dateTime = interval;
    st = instance->ft->setProperty(instance, "SampleInterval", &v, CMPI_dateTime);
    // Released before the status is looked at, so the success and failure paths both give it back.
    interval->ft->release(interval);
    if (st.rc != CMPI_RC_OK) {
        // The code is taken from st before dropStatus gives the status up.
        call.raise(st.rc, "KALIX_iSCSISessionStatistics Insufficient memory");
        dropStatus(st);
        return false;
    }
    return true;
}

// The entry with a null name ends the list and has to stay last.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_dateTime, "StartStatisticTime"}, {CMPI_dateTime, "StatisticTime"}, {0, nullptr}};

struct ISCSISessionStatisticsModel : ModelBase<ISCSISessionStats> {
    static constexpr const char *className = "KALIX_iSCSISessionStatistics";
    static constexpr const char *memoryMessage = "KALIX_iSCSISessionStatistics Failed to allocate provider";
    static constexpr const char *notFoundMessage = "Instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::EnumList, "KALIX_iSCSISessionStatistics Failed to allocate result list"},
        {MemoryStep::InstanceID, "KALIX_iSCSISessionStatistics Failed to encode InstanceID"},
        {MemoryStep::ObjectPath, "KALIX_iSCSISessionStatistics Failed to construct instance ID"},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ISCSISessionStats &s) { return localNameOf(s); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName", elementName),
        valueProp("CommandPDUsTransferred", counter<0>),
        valueProp("ResponsePDUsTransferred", counter<1>),
        valueProp("BytesTransmitted", counter<2>),
        valueProp("BytesReceived", counter<3>),
        valueProp("DigestErrors", counter<4>),
        valueProp("ConnectionTimeoutErrors", counter<5>),
        customProp("SampleInterval", setSampleInterval),
        fixedChars("Caption", "KALIX_iSCSISessionStatistics"),
        fixedChars("Description", "KALIX_iSCSISessionStatistics"),
    };

    // Gives the list code the release function that matches these records; a plain kvrfree would
    // lose the texts they own.
    static void freeList(KVRList *records) { KVRList_free(records, freeStats); }

    // Association: word 1 the TSIH text, word 2 the session index; both required.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        // Tested before connecting, so an incomplete association costs no connection. The null
        // test also protects the dereference of word2 below. Without a given filter, all sessions
        // are listed.
        if (filter.given && (filter.word1 == nullptr || filter.word2 == nullptr)) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionStatistics Associator TSIH and Index cannot be NULL");
            return;
        }
        ServerPtr conn = connect(call);
        if (conn == nullptr)
            return;
        if (filter.given) {
            // word2 points to a CMPIUint32, not to text. Just this one row is read, and the TSIH
            // in word1 has to match it.
            addSession(call, conn.get(), *static_cast<const CMPIUint32 *>(filter.word2), keysOnly,
                       static_cast<const char *>(filter.word1), records);
            return;
        }
        // The count is taken once. A row that no longer answers when its turn comes is left out by
        // addSession, and the walk goes on; a raised failure ends it.
        const int n = getNumSessions(conn.get());
        for (int s = 1; s <= n && call.ok(); ++s)
            addSession(call, conn.get(), static_cast<unsigned long>(s), keysOnly, nullptr, records);
    }

    // The session of the index whose TSIH and ISID are the ID's.
    static void find(Call &call, const CMPIObjectPath *, const char *localName, bool keysOnly,
                     KVRList *records) {
        ServerPtr conn = connect(call);
        if (conn == nullptr)
            return;
        // The decoder gets a writable copy because localName is const and is needed unchanged for
        // the comparison at the end.
        Text copy(kvrstrdup(localName));
        if (copy == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
            return;
        }
        char *tsih = nullptr;
        char *isid = nullptr;
        unsigned long s = 0;
        // Yields the row to read and the two texts to check it against. The row number alone is
        // not enough, as it may by now belong to another session.
        decodeSessionID(call.broker, call.status, copy.get(), &tsih, &isid, &s);
        if (!call.ok())
            return;
        auto *rec = static_cast<ISCSISessionStats *>(kvrcalloc(1, sizeof(ISCSISessionStats)));
        if (rec == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
            return;
        }
        // The order matters: the comparisons need the texts the read stores, and the append comes
        // last so that only a matching record joins the list. If any step fails the record is
        // still owned here and is freed; after a successful append the list owns it.
        if (!getISCSISessionStats(conn.get(), s, keysOnly, *rec) || strCompare(rec->mTSIH, tsih) != 0 ||
            strCompare(rec->mISID, isid) != 0 || KVRList_append(records, rec) == 0)
            freeStats(rec);
        // Decoding may accept more than one spelling of an ID, so the full name is rebuilt and
        // compared. A record that calls itself "7+ab12+3" is dropped if the ID asked for was
        // "7+ab12+03".
        keepNamed<ISCSISessionStats>(records, localName, localNameOf, freeStats);
    }
};

} // namespace

// The model declares no sameKeys or sameState to compare two polls with, and no indication entry
// points are made for it.
KVR_MODEL_INSTANCE_ENTRY_POINTS(ISCSISessionStatisticsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ISCSISessionStatisticsModel);
