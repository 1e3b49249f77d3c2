// The model of KALIX_iSCSISessionSettings: the session parameters the filer's
// iSCSI node negotiates, from the node attributes table (instance 1, node 1).
#include <kvr_model.h>
#include <kvr_addresswalk.h>
#include <kvr_iscsimib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

// The table's base without a column number; column() adds the number, and mibCell gets the two
// indexes separately.
const char *const kNodeAttributes = ".1.3.6.1.3.9999.1.6.1.1";
// These two indexes choose the row to read and also become the "+1+1" at the end of the record's
// name, so changing either one changes the InstanceID.
constexpr unsigned long kInstance = 1;
constexpr unsigned long kNode = 1;

// Must start zeroed, as kvrcalloc gives it: the readers below leave a field alone when its column
// does not answer, and 0 is then what gets reported.
struct ISCSISessionSettings {
    CMPIUint32 mI, mN;
    char *mNodeName;   // "<node>+<i>+<n>"
    // Numbers hold the filer's values cut to 32 bits; the flags after them hold just 0 or 1.
    CMPIUint32 mMaxConnectionsPerSession, mMaxOutstandingR2T, mMaxUnsolicitedFirstDataBurstLength,
        mMaxDataBurstLength, mDefaultTimeToWaitPreference, mDefaultTimeToRetainPreference,
        mErrorRecoveryLevelPreference;
    char mInitialR2TPreference, mImmediateDataPreference, mDataSequenceInOrderPreference,
        mDataPDUInOrderPreference;
};

// Also used on a record whose name could not be allocated, before it has joined a list.
void freeSettings(void *p) {
    auto *s = static_cast<ISCSISessionSettings *>(p);
    if (s == nullptr)
        return;
    kvrfree(s->mNodeName);
    kvrfree(s);
}

// A missing column is only traced: it leaves its value 0.
void traceMissing(Call &call, const char *text) {
    // The trace call's own status is dropped, so neither the missing column nor a failed trace
    // changes the status of the request.
    CMPIStatus st = call.broker->eft->trace(call.broker, static_cast<CMPILevel>(3), "iSCSISessionSettings",
                                            text, nullptr);
    dropStatus(st);
}

// The text of one column at (1, 1); NULL when it does not answer.
Text column(cxServerInfo *conn, int number) {
    // For column 6 the base becomes kNodeAttributes followed by ".6". The string has to stay alive
    // until mibCell returns, which is why it is a named local.
    const std::string base = std::string(kNodeAttributes) + "." + std::to_string(number);
    return mibCell(conn, base.c_str(), kInstance, kNode);
}

// The text "1" sets the flag to 1 and another answer, such as "2", sets it to 0. Without an answer
// *out is not written, so a missing flag and a false one look the same in the instance and differ
// only in the trace.
void readFlag(Call &call, cxServerInfo *conn, int number, char *out, const char *missing) {
    Text v = column(conn, number);
    if (v == nullptr)
        return traceMissing(call, missing);
    *out = passesStringFilter("1", v.get()) != 0 ? 1 : 0;
}

// Reads the leading decimal digits: "262144" gives 262144. Empty text or text without a number is
// treated like a column that does not answer.
void readNumber(Call &call, cxServerInfo *conn, int number, CMPIUint32 *out, const char *missing) {
    Text v = column(conn, number);
    unsigned long n = 0;
    // The null test must come first, since sscanf would otherwise read through a null pointer. n
    // is used only when exactly one number was converted.
    if (v == nullptr || std::sscanf(v.get(), "%lu", &n) != 1)
        return traceMissing(call, missing);
    *out = static_cast<CMPIUint32>(n);
}

// For readers that return a number and not text. 0 counts as no answer, so a true 0 is traced as
// missing too; the reported value is 0 either way.
void readDefault(Call &call, unsigned long value, CMPIUint32 *out, const char *missing) {
    if (value == 0)
        return traceMissing(call, missing);
    *out = static_cast<CMPIUint32>(value);
}

// Fills everything but the key. Each column is read on its own, so one that is missing does not
// keep the later ones from being read. The numbers passed are column numbers of the node
// attributes table and must stay paired with their fields.
void getNonKeyData(Call &call, cxServerInfo *conn, ISCSISessionSettings &s) {
    readFlag(call, conn, 6, &s.mInitialR2TPreference, "Unable to get InitialR2TPreference");
    readFlag(call, conn, 7, &s.mImmediateDataPreference, "Unable to get ImmediateDataPreference");
    readNumber(call, conn, 8, &s.mMaxOutstandingR2T, "Unable to get MaxOutstandingR2T");
    readNumber(call, conn, 9, &s.mMaxUnsolicitedFirstDataBurstLength,
               "Unable to get MaxUnsolicitedFirstDataBurstLength");
    readNumber(call, conn, 10, &s.mMaxDataBurstLength, "Unable to get MaxDataBurstLength");
    readFlag(call, conn, 12, &s.mDataSequenceInOrderPreference, "Unable to get DataSequenceInOrderPreference");
    readFlag(call, conn, 13, &s.mDataPDUInOrderPreference, "Unable to get DataPDUInOrderPreference");
    readNumber(call, conn, 16, &s.mErrorRecoveryLevelPreference, "Unable to get ErrorRecoveryLevelPreference");
    // The three defaults have readers of their own; a status they raise is not the request's.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    // Only the returned number decides. The status in local is shared by the three calls, is not
    // looked at, and is dropped after the last of them.
    readDefault(call, getMaxConnectionsPerSession(call.broker, &local, conn, kInstance, kNode),
                &s.mMaxConnectionsPerSession, "Unable to get Max Connections per session");
    readDefault(call, getDefaultTimeToRetainPreference(call.broker, &local, conn, kInstance, kNode),
                &s.mDefaultTimeToRetainPreference, "Unable to get DefaultTimeToRetainPreference");
    readDefault(call, getDefaultTimeToWaitPreference(call.broker, &local, conn, kInstance, kNode),
                &s.mDefaultTimeToWaitPreference, "Unable to get DefaultTimeToWaitPreference");
    dropStatus(local);
}

// The node's one element when its name and indexes pass the filters (NULL passes).
void getISCSISessionSettings(Call &call, const char *nodeFilter, const char *iFilter, const char *nFilter,
                             bool keysOnly, KVRList *records) {
    // Released by its smart pointer on each return below, so the early exits need no cleanup of
    // their own.
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionSettings Failed to allocate connection");
        return;
    }
    // A name that does not pass the filter ends the work with an empty list and a good status:
    // nothing matches, which is not a failure. The name is tested before a record is allocated, so
    // there is nothing to free yet.
    Text node(getISCSINodeName(call.broker, call.status, call.filer));
    if (!call.ok() || node == nullptr || passesStringFilter(nodeFilter, node.get()) == 0)
        return;
    // passesIndexFilter can put a failure in call.status. The second filter is therefore tried
    // only while the call is still good, so that it cannot overwrite the first one's failure.
    const bool iPasses = passesIndexFilter(call.broker, call.status, iFilter, kInstance) != 0;
    const bool nPasses = call.ok() && passesIndexFilter(call.broker, call.status, nFilter, kNode) != 0;
    if (!call.ok() || !iPasses || !nPasses)
        return;
    auto *s = static_cast<ISCSISessionSettings *>(kvrcalloc(1, sizeof(ISCSISessionSettings)));
    if (s == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionSettings Unable to insufficient memory structure");
        return;
    }
    s->mI = kInstance;
    s->mN = kNode;
    // A node named "iqn.a" becomes "iqn.a+1+1". This text serves as the local part of the
    // InstanceID and as ElementName, and find compares against it exactly.
    const std::string encoded = std::string(node.get()) + "+" + std::to_string(kInstance) + "+" +
                                std::to_string(kNode);
    // The record needs a copy from the kvr allocator because freeSettings releases it with
    // kvrfree, while encoded ends with this function.
    s->mNodeName = kvrstrdup(encoded.c_str());
    // A record without a name must not reach the list: the key function and find build a
    // std::string from mNodeName with no null test.
    if (s->mNodeName == nullptr) {
        freeSettings(s);
        call.raise(CMPI_RC_ERR_FAILED, "Could not allocate space for encoded portal address");
        return;
    }
    // With keysOnly the parameters stay 0 from the allocation, which saves the column reads; only
    // the name and the indexes are meaningful then.
    if (!keysOnly)
        getNonKeyData(call, conn.get(), *s);
    // Until the append succeeds the record still belongs to this function.
    if (KVRList_append(records, s) == 0) {
        freeSettings(s);
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSISessionSettings unable to append to list!");
    }
}

// The field is a template argument, so each use gives a plain function of its own that the
// constexpr property table can hold, with no capture needed.
template <CMPIUint32 ISCSISessionSettings::*Field>
PropValue u32(Call &, const ISCSISessionSettings &s) {
    return PropValue::u32(s.*Field);
}
template <char ISCSISessionSettings::*Field>
PropValue flag(Call &, const ISCSISessionSettings &s) {
    return PropValue::boolean(s.*Field != 0);
}

struct ISCSISessionSettingsModel : ModelBase<ISCSISessionSettings> {
    static constexpr const char *className = "KALIX_iSCSISessionSettings";
    static constexpr const char *memoryMessage = "KALIX_iSCSISessionSettings Unable to insufficient memory structure";
    static constexpr const char *notFoundMessage = "Instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    // Identity is an InstanceID and not a set of path keys, so find works from localName and
    // leaves the object path unused.
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::EnumList, "KALIX_iSCSISessionSettingsCould not create list"},
        {MemoryStep::ExistsList, "KALIX_iSCSISessionSettingsCould not create list"},
        {MemoryStep::IndicationList, "KALIX_iSCSISessionSettingsCould not create list"},
        {MemoryStep::InstanceID, "could not encode instance ID"},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ISCSISessionSettings &s) { return std::string(s.mNodeName); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName", [](Call &, const ISCSISessionSettings &s) { return PropValue::chars(s.mNodeName); }),
        valueProp("MaxConnectionsPerSession", u32<&ISCSISessionSettings::mMaxConnectionsPerSession>),
        valueProp("MaxOutstandingR2T", u32<&ISCSISessionSettings::mMaxOutstandingR2T>),
        valueProp("MaxUnsolicitedFirstDataBurstLength", u32<&ISCSISessionSettings::mMaxUnsolicitedFirstDataBurstLength>),
        valueProp("MaxDataBurstLength", u32<&ISCSISessionSettings::mMaxDataBurstLength>),
        valueProp("DefaultTimeToWaitPreference", u32<&ISCSISessionSettings::mDefaultTimeToWaitPreference>),
        valueProp("DefaultTimeToRetainPreference", u32<&ISCSISessionSettings::mDefaultTimeToRetainPreference>),
        valueProp("ErrorRecoveryLevelPreference", u32<&ISCSISessionSettings::mErrorRecoveryLevelPreference>),
        valueProp("InitialR2TPreference", flag<&ISCSISessionSettings::mInitialR2TPreference>),
        valueProp("ImmediateDataPreference", flag<&ISCSISessionSettings::mImmediateDataPreference>),
        valueProp("DataSequenceInOrderPreference", flag<&ISCSISessionSettings::mDataSequenceInOrderPreference>),
        valueProp("DataPDUInOrderPreference", flag<&ISCSISessionSettings::mDataPDUInOrderPreference>),
    };

    static void freeList(KVRList *records) { KVRList_free(records, freeSettings); }

    // Filter word 1: an iSCSI node name.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        // Null index filters pass, so the node name alone decides here. The result is at most one
        // record.
        getISCSISessionSettings(call, static_cast<const char *>(filter.word1), nullptr, nullptr, keysOnly,
                                records);
    }

    // The local name is "<node>+<i>+<n>"; the node name may hold any other character.
    static void find(Call &call, const CMPIObjectPath *, const char *localName, bool keysOnly,
                     KVRList *records) {
        // A local name that cannot be split gives an empty list with no failure raised here.
        // "iqn.a+1+1" splits into head "iqn.a", a "1" and b "1".
        PlusName name;
        if (!splitPlusName(localName, &name))
            return;
        getISCSISessionSettings(call, name.head.c_str(), name.a.c_str(), name.b.c_str(), keysOnly, records);
        // Compares the rebuilt name with the one asked for, character by character. An ID ending
        // in "+01+1" would be dropped here even if its index passed the filter as 1, because the
        // record spells itself "+1+1". Dropped records are released through freeSettings.
        keepNamed<ISCSISessionSettings>(records, localName, [](const ISCSISessionSettings &s) { return std::string(s.mNodeName); },
                  freeSettings);
    }

    // The node name coming or going is what a poll reports; values never are.
    static bool sameKeys(const ISCSISessionSettings &a, const ISCSISessionSettings &b) {
        return strCompare(a.mNodeName, b.mNodeName) == 0;
    }
    // Holds for any two records, so once sameKeys has matched them there is no state left that
    // could differ.
    static bool sameState(const ISCSISessionSettings &, const ISCSISessionSettings &) { return true; }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ISCSISessionSettingsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ISCSISessionSettingsModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(ISCSISessionSettingsModel);
