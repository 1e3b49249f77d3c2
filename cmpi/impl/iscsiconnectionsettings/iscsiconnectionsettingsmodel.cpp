// The model of KALIX_iSCSIConnectionSettings: the connection parameters of
// each iSCSI portal, from the portal attributes table, with the filer's
// default initiator authentication.
#include <kvr_model.h>
#include <kvr_addresswalk.h>
#include <kvr_iscsimib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

// Base of the portal attributes table. The column number is appended to it, then the instance and
// portal indexes.
const char *const kPortalAttributes = ".1.3.6.1.3.9999.1.3.1.1";
// Only this one instance is walked. A filter naming another instance therefore finds nothing.
constexpr unsigned long kInstance = 1;

// mI and mP must be set before any column is read, because readNumber takes the row from them. The
// portal address is the one string the record owns. The rest starts at zero and stays so in a
// keys-only record.
struct ISCSIConnectionSettings {
    CMPIUint32 mI;
    CMPIUint32 mP;
    char *mPortalAddress;
    CMPIUint32 mMaxReceiveDataSegmentLength;
    CMPIUint16 mPrimaryHeaderDigestMethod, mPrimaryDataDigestMethod, mSecondaryHeaderDigestMethod,
        mSecondaryDataDigestMethod;
    CMPIUint16 mPrimaryAuthMech;
    CMPIUint8 mRequestingMarkersOnReceive;
};

// Takes a void pointer so that the list can call it for each of its records.
void freeSettings(void *p) {
    auto *s = static_cast<ISCSIConnectionSettings *>(p);
    if (s == nullptr)
        return;
    kvrfree(s->mPortalAddress);
    kvrfree(s);
}

// The filters of one collection; NULL passes.
struct Filters {
    // The members are borrowed texts, so the strings behind them have to outlive the walk over the
    // portals.
    const char *address = nullptr;
    const char *instance = nullptr;
    const char *portal = nullptr;
    const char *tag = nullptr;
};

// One portal column at (i, p); NULL when it does not answer.
Text column(cxServerInfo *conn, int number, unsigned long i, unsigned long p) {
    // Number 7 with i = 1 and p = 3 reads column 7 of portal 3. The string is a named local so
    // that the pointer given to mibCell stays valid during the call.
    const std::string base = std::string(kPortalAttributes) + "." + std::to_string(number);
    return mibCell(conn, base.c_str(), i, p);
}

// Reads column number as an unsigned number less `less`; false with the status raised.
template <class T>
bool readNumber(Call &call, cxServerInfo *conn, const ISCSIConnectionSettings &s, int number, T *out,
                unsigned less, const char *missing) {
    // A cell that does not answer and a cell without a leading number are treated alike: both
    // raise the message in missing, and out is left untouched.
    Text v = column(conn, number, s.mI, s.mP);
    unsigned long n = 0;
    if (v == nullptr || std::sscanf(v.get(), "%lu", &n) != 1) {
        call.raise(CMPI_RC_ERR_FAILED, missing);
        return false;
    }
    // A column of 0 stays 0 rather than wrapping.
    *out = static_cast<T>(n >= less ? n - less : 0);
    return true;
}

// "iscsi-initiator-get-default-auth": the authentication method of initiators
// without one of their own.
void getPrimaryAuthMech(Call &call, cxServerInfo *conn, ISCSIConnectionSettings &s) {
    // The answer is one setting for the whole filer, yet it is asked for again with each portal
    // that is fully read, and each record keeps its own copy.
    cxElement *request = createElement("iscsi-initiator-get-default-auth");
    if (request == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnectionSettings Unable to create input element");
        return;
    }
    cxElement *reply = invokeServerElement(conn, request);
    // The request is released as soon as the call is over, whatever the outcome. The reply is kept
    // until the end because the auth text and the error text are both taken from it.
    freeElement(request);
    if (checkResultStatus(reply) == 1) {
        // A text that matches none of the names below raises no error and leaves the method at the
        // 0 of the zero-filled record.
        const char *auth = getStringElement(reply, "auth-type");
        if (auth == nullptr)
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnectionSettings Unable to get auth-type from filer");
        else if (std::strcmp(auth, "CHAP") == 0 || std::strcmp(auth, "deny") == 0)
            s.mPrimaryAuthMech = 5;
        else if (std::strcmp(auth, "none") == 0)
            s.mPrimaryAuthMech = 2;
    } else {
        // The filer's own error text is preferred, with the fixed message as a fallback when there
        // is none. Text owns the string and frees it at the end of the branch.
        Text error(getErrorWithIP(reply, conn));
        call.raise(CMPI_RC_ERR_FAILED, error != nullptr ? error.get() : "KALIX_iSCSIConnectionSettings Unable to get auth-type from filer");
    }
    freeElement(reply);
}

bool getConnectionSettingData(Call &call, cxServerInfo *conn, ISCSIConnectionSettings &s) {
    Text markers;
    // The chain stops at the first column that fails, so the status names that column and later
    // ones are not read. The two secondary digests are read less 1 and the other three numbers as
    // they are: a secondary column of 2 is stored as 1.
    if (!readNumber(call, conn, s, 7, &s.mMaxReceiveDataSegmentLength, 0,
                    "KALIX_iSCSIConnectionSettings Unable to get MaxReceiveDataSegmentLength") ||
        !readNumber(call, conn, s, 8, &s.mPrimaryHeaderDigestMethod, 0,
                    "KALIX_iSCSIConnectionSettings Unable to get PrimaryHeaderDigestMethod") ||
        !readNumber(call, conn, s, 9, &s.mPrimaryDataDigestMethod, 0,
                    "KALIX_iSCSIConnectionSettings Unable to get PrimaryDataDigestMethod") ||
        !readNumber(call, conn, s, 10, &s.mSecondaryHeaderDigestMethod, 1,
                    "KALIX_iSCSIConnectionSettings Unable to get SecondaryHeaderDigestMethod") ||
        !readNumber(call, conn, s, 11, &s.mSecondaryDataDigestMethod, 1,
                    "KALIX_iSCSIConnectionSettings Unable to get SecondaryDataDigestMethod"))
        return false;
    markers = column(conn, 12, s.mI, s.mP);
    if (markers == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnectionSettings Unable to get RequestingMarkersOnReceive");
        return false;
    }
    // The string filter is used here as a comparison: the text "1" sets the flag and any other
    // text clears it.
    s.mRequestingMarkersOnReceive = passesStringFilter("1", markers.get()) != 0 ? 1 : 0;
    // This step returns nothing and reports only through the call, so the result of the whole
    // function has to come from call.ok().
    getPrimaryAuthMech(call, conn, s);
    return call.ok();
}

// Whether portal p passes: a tag filter alone when given, else the address and indexes.
bool passes(Call &call, cxServerInfo *conn, const Filters &f, const char *address, unsigned long p) {
    // With a tag, the address, instance and portal filters are ignored.
    if (f.tag != nullptr) {
        char *tag = nullptr;
        // A portal whose tag cannot be read does not pass, and no error is raised for it. The
        // pointer is freed even then, since a text may have been set despite the failing code.
        if (getTargetPortalTagFromPortalIndex(conn, p, &tag) == 0 || tag == nullptr) {
            kvrfree(tag);
            return false;
        }
        // Takes ownership of the tag so that it is freed after the comparison on the next line has
        // used it.
        Text owned(tag);
        return passesStringFilter(f.tag, tag) != 0;
    }
    // The index filters can raise the status while reading their text, so call.ok() is asked after
    // each one: a filter that caused an error must not count as passed. The address goes first
    // because it needs no conversion.
    return passesStringFilter(f.address, address) != 0 &&
           passesIndexFilter(call.broker, call.status, f.instance, kInstance) != 0 && call.ok() &&
           passesIndexFilter(call.broker, call.status, f.portal, p) != 0 && call.ok();
}

void getISCSIConnectionSettings(Call &call, const Filters &f, bool keysOnly, KVRList *records) {
    ServerPtr conn = openFilerConnection(call.filer);
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnectionSettings Failed to allocate connection");
        return;
    }
    const int n = getNumPortals(conn.get());
    // Portal indexes start at 1. The status test ends the walk after an error raised by a filter
    // or by a failed append.
    for (int p = 1; p <= n && call.ok(); ++p) {
        char *address = nullptr;
        // Column 5 holds the portal address. It is read even for keys only, as it is part of the
        // instance name. A portal without an address is passed over, so the records can have gaps
        // in their indexes.
        if (getObjectID2(conn.get(), (std::string(kPortalAttributes) + ".5").c_str(), kInstance,
                         static_cast<unsigned long>(p), &address) == 0 || address == nullptr) {
            kvrfree(address);
            continue;
        }
        // Owns the address from here on, so a portal that fails the filters frees it on the way to
        // the next one. The raw pointer is used only until the text is released into the record.
        Text addressText(address);
        if (!passes(call, conn.get(), f, address, static_cast<unsigned long>(p)))
            continue;
        auto *s = static_cast<ISCSIConnectionSettings *>(kvrcalloc(1, sizeof(ISCSIConnectionSettings)));
        if (s == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnectionSettings Unable to allocate Connection Settings");
            return;
        }
        s->mI = kInstance;
        s->mP = static_cast<CMPIUint32>(p);
        s->mPortalAddress = addressText.release();
        // An error on one portal ends the whole walk, with the status already raised by the
        // reader. Records appended earlier stay in the list, whose owner frees them.
        if (!keysOnly && !getConnectionSettingData(call, conn.get(), *s)) {
            freeSettings(s);
            return;
        }
        // Once appended, the record belongs to the list. If the append fails it is still ours and
        // must be freed.
        if (KVRList_append(records, s) == 0) {
            freeSettings(s);
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnectionSettings unable to append to list");
        }
    }
}

// "<portal address>+<i>+<p>".
std::string localNameOf(const ISCSIConnectionSettings &s) {
    // Portal 3 gives its address followed by "+1+3". The address is never null here, since a
    // portal without one gets no record. The find method splits names of this form.
    return std::string(s.mPortalAddress) + "+" + std::to_string(s.mI) + "+" + std::to_string(s.mP);
}

// The member pointer is a template argument, so each field gets its own plain function with the
// signature that valueProp is given, without a lambda for each.
template <CMPIUint16 ISCSIConnectionSettings::*Field>
PropValue u16(Call &, const ISCSIConnectionSettings &s) {
    return PropValue::u16(s.*Field);
}

// The entry with the null name marks the end of the table and must stay last.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "OtherPrimaryHeaderDigestMethod"}, {CMPI_string, "OtherPrimaryDataDigestMethod"},
    {CMPI_string, "OtherSecondaryHeaderDigestMethod"}, {CMPI_string, "OtherSecondaryDataDigestMethod"},
    {0, nullptr},
};

struct ISCSIConnectionSettingsModel : ModelBase<ISCSIConnectionSettings> {
    static constexpr const char *className = "KALIX_iSCSIConnectionSettings";
    static constexpr const char *memoryMessage = "KALIX_iSCSIConnectionSettings Unable to allocate Connection Settings";
    static constexpr const char *notFoundMessage = "KALIX_iSCSIConnectionSettings Instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::EnumList, "KALIX_iSCSIConnectionSettings failed to allocate result list"},
        {MemoryStep::ExistsList, "KALIX_iSCSIConnectionSettings failed to allocate result list"},
        {MemoryStep::InstanceID, "KALIX_iSCSIConnectionSettings could not encode instance ID"},
    };

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ISCSIConnectionSettings &s) { return localNameOf(s); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName",
                  [](Call &, const ISCSIConnectionSettings &s) { return PropValue::chars(s.mPortalAddress); }),
        valueProp("MaxReceiveDataSegmentLength",
                  [](Call &, const ISCSIConnectionSettings &s) { return PropValue::u32(s.mMaxReceiveDataSegmentLength); }),
        valueProp("PrimaryHeaderDigestMethod", u16<&ISCSIConnectionSettings::mPrimaryHeaderDigestMethod>),
        valueProp("PrimaryDataDigestMethod", u16<&ISCSIConnectionSettings::mPrimaryDataDigestMethod>),
        valueProp("SecondaryHeaderDigestMethod", u16<&ISCSIConnectionSettings::mSecondaryHeaderDigestMethod>),
        valueProp("SecondaryDataDigestMethod", u16<&ISCSIConnectionSettings::mSecondaryDataDigestMethod>),
        valueProp("RequestingMarkersOnReceive", [](Call &, const ISCSIConnectionSettings &s) {
            return PropValue::boolean(s.mRequestingMarkersOnReceive != 0);
        }),
        valueProp("PrimaryAuthenticationMethod", u16<&ISCSIConnectionSettings::mPrimaryAuthMech>),
        fixedU16("SecondaryAuthenticationMethod", 2),
        fixedChars("Caption", "KALIX_iSCSIConnectionSettings"),
        fixedChars("Description", "KALIX_iSCSIConnectionSettings"),
    };

    static void freeList(KVRList *records) { KVRList_free(records, freeSettings); }

    // Filter word 1: a target portal tag text.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        // With a filter, its tag alone decides. Without one, instance "1" equals kInstance, so
        // each portal that has an address is listed.
        Filters f;
        if (filter.given)
            f.tag = static_cast<const char *>(filter.word1);
        else
            f.instance = "1";
        getISCSIConnectionSettings(call, f, keysOnly, records);
    }

    // The local name is "<portal address>+<i>+<p>".
    static void find(Call &call, const CMPIObjectPath *, const char *localName, bool keysOnly,
                     KVRList *records) {
        // The filters below point into the strings of this object, so it has to stay in scope
        // until the walk is done.
        PlusName name;
        // A name that does not split into its three parts leaves the list empty, without raising
        // an error here.
        if (!splitPlusName(localName, &name))
            return;
        Filters f;
        f.address = name.head.c_str();
        f.instance = name.a.c_str();
        f.portal = name.b.c_str();
        // There is no direct lookup: the same walk as for an enumeration visits all portals, and
        // the three filters narrow it down to the named one.
        getISCSIConnectionSettings(call, f, keysOnly, records);
        // A last comparison by full name: each record's name is rebuilt with localNameOf and held
        // against the requested text, and freeSettings is passed along for the records that do not
        // match.
        keepNamed<ISCSIConnectionSettings>(records, localName, localNameOf, freeSettings);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ISCSIConnectionSettingsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ISCSIConnectionSettingsModel);
