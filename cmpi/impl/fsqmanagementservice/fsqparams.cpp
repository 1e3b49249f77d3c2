// Readers of the quota service's method arguments and writers of its
// composite out-parameters. Every reader returns at once when the status
// already failed, so the first failure's code and text reach the client.
#include "fsqparams.h"

#include <kvr_guards.h>
#include <kvr_libnames.h>

#include <iterator>

namespace fsq {

namespace {

// Turns the input arguments of the quota methods into a Params record, and adds composite results
// to the output arguments. The public readers call small typed helpers in a fixed order, and all
// of them share one status, so a helper called after a failure does nothing. Strings are copied,
// so that Params can own and free them independently of the argument list. A null or zero result
// can mean either an absent optional argument or a failure, and only the status tells the two
// apart. The two writers at the end follow the same status rule before they add anything.
bool failed(const CMPIStatus *st) { return st->rc != CMPI_RC_OK; }

// Fails the status with CMPI_RC_ERR_INVALID_PARAMETER. The second text stays null for formats that
// hold a single %s.
void invalid(const CMPIBroker *b, CMPIStatus *st, const char *format, const char *a1,
             const char *a2 = nullptr) {
    raiseFormattedError(b, st, CMPI_RC_ERR_INVALID_PARAMETER, format, a1, a2);
}

// Whether the argument is there; a required one that is not fails with text.
bool present(const CMPIBroker *b, const CMPIArgs *in, const char *name, bool required,
             CMPIData *d, CMPIStatus *st, const char *missing) {
    if (isParamPresent(kService, b, in, name, d, st) != 0)
        return true;
    // A lookup that failed by itself keeps its own error; the "missing" text is raised only when
    // the status is still good.
    if (!failed(st) && required)
        invalid(b, st, missing, name);
    return false;
}

// Takes exactly one text, the parameter name, because present() passes nothing else to the format.
constexpr const char *kMissing = "KALIX_FSQuotaManagementService: Required %s parameter missing";

// Returns a copy the caller owns, or nullptr. The required flag checks only that the argument is
// there, not that it holds a value.
char *readString(const CMPIBroker *b, const CMPIArgs *in, const char *name, bool required,
                 CMPIStatus *st) {
    CMPIData d;
    if (failed(st) || !present(b, in, name, required, &d, st, kMissing))
        return nullptr;
    // An argument sent as NULL is accepted: it gives nullptr and leaves the status good, just like
    // an absent optional one.
    if (d.type == CMPI_null)
        return nullptr;
    if (d.type != CMPI_string) {
        invalid(b, st, "KALIX_FSQuotaManagementService: %s parameter must be type String or NULL", name);
        return nullptr;
    }
    const char *text = getStringFromCMPIData(&d);
    if (text == nullptr)
        return nullptr;
    // The copy comes from kvrstrdup because Params::clear releases it with kvrfree; the text
    // inside d must not be handed over.
    char *copy = kvrstrdup(text);
    if (copy == nullptr)
        raiseCMPIError(b, st, CMPI_RC_ERR_FAILED, "KALIX_FSQuotaManagementService Insufficient Memory");
    return copy;
}

// A scalar of exactly one CMPI type; 0 when absent.
template <class T>
T readScalar(const CMPIBroker *b, const CMPIArgs *in, const char *name, bool required,
             CMPIType type, const char *typeText, T CMPIValue::*member, CMPIStatus *st) {
    // The zero returned on failure is also a valid value, so callers have to look at the status
    // before they use it.
    CMPIData d;
    if (failed(st) || !present(b, in, name, required, &d, st, kMissing))
        return T{};
    // There is no widening or narrowing: a UINT32 sent for a UINT16 argument is refused even if
    // its value would fit.
    if (d.type != type) {
        invalid(b, st, "KALIX_FSQuotaManagementService: %s parameter must be type %s or NULL", name,
                typeText);
        return T{};
    }
    // The member pointer picks the union field and has to match the CMPIType passed beside it, as
    // &CMPIValue::uint16 goes with CMPI_uint16.
    return d.value.*member;
}

// The instance returned is the argument's own, not a copy, so it is not for the caller to free.
const CMPIInstance *readInstance(const CMPIBroker *b, const CMPIArgs *in, const char *name,
                                 bool required, CMPIStatus *st) {
    CMPIData d;
    if (failed(st) || !present(b, in, name, required, &d, st, kMissing))
        return nullptr;
    if (d.type != CMPI_instance) {
        invalid(b, st, "KALIX_FSQuotaManagementService: %s parameter must be an embedded instance", name);
        return nullptr;
    }
    return d.value.inst;
}

// The string key of an embedded instance of that class (a copy).
char *readInstanceKey(const CMPIBroker *b, const CMPIArgs *in, const char *name, bool required,
                      const char *className, const char *key, CMPIStatus *st) {
    const CMPIInstance *inst = readInstance(b, in, name, required, st);
    // An absent optional instance ends here with a good status, which leaves the key null.
    if (inst == nullptr || failed(st))
        return nullptr;
    CMPIData d = getEmbPropertyFromInst(b, key, className, CMPI_string, inst, 1, st);
    if (failed(st))
        return nullptr;
    const char *text = getStringFromCMPIData(&d);
    // Once the instance is given, its key becomes mandatory, even when the instance itself was
    // optional.
    if (text == nullptr) {
        invalid(b, st, "KALIX_FSQuotaManagementService: %s.%s cannot be NULL", className, key);
        return nullptr;
    }
    char *copy = kvrstrdup(text);
    if (copy == nullptr)
        raiseCMPIError(b, st, CMPI_RC_ERR_FAILED, "KALIX_FSQuotaManagementService: Insufficient memory");
    return copy;
}

// A reference to a managed element of one of the allowed kinds, which must exist.
template <std::size_t N>
MEInstance *readElement(const CMPIBroker *b, const CMPIContext *c, const CMPIArgs *in,
                        const char *name, bool required, const METype (&allowed)[N],
                        CMPIStatus *st) {
    // The array size N is deduced from the list of allowed kinds, so a longer or shorter list
    // needs no separate count.
    CMPIData d;
    if (failed(st) ||
        !present(b, in, name, required, &d, st,
                 "KALIX_FSQuotaManagementService: Required '%s' parameter missing"))
        return nullptr;
    if (d.type != CMPI_ref || d.value.ref == nullptr) {
        invalid(b, st, "KALIX_FSQuotaManagementService: '%s' parameter must be type REFERENCE", name);
        return nullptr;
    }
    const MEClass *row = getQuotaMEClassFromPath(b, d.value.ref, allowed, static_cast<int>(N), st);
    if (failed(st))
        return nullptr;
    // A null row with a good status means that the path's class is not among the allowed kinds, so
    // the error is raised here.
    if (row == nullptr) {
        invalid(b, st, "KALIX_FSQuotaManagementService: '%s' type not supported", name);
        return nullptr;
    }
    // The result ends up in Params::mME and is released there with freeMEInstance.
    return convertObjectPathToQuotaMEInstance(b, c, d.value.ref, row, st);
}

void trace(const CMPIBroker *b, const char *text) { logDebugStatus(b, kService, text); }

ClientQuotaEntry *readQuotaEntry(const CMPIBroker *b, const Filer *filer, const CMPIArgs *in,
                                 CMPIStatus *st) {
    trace(b, "Retreiving QuotaEntry parameter");
    // The entry is always required, so a null instance here comes with a failed status.
    const CMPIInstance *inst = readInstance(b, in, "QuotaEntry", true, st);
    if (inst == nullptr || failed(st))
        return nullptr;
    return newClientQuotaEntryFromInst(b, filer, inst, st);
}

} // namespace

void Params::clear() {
    freeMEInstance(mME);
    freeClientQuotaEntry(mQuotaEntry);
    // The loop walks the addresses of the members, so each one can be reset after it is freed.
    // That matters because a reader may clear the record on failure and the destructor then clears
    // it again. A new string member has to be added to this list.
    for (char **text : {&mEntryID, &mGroupInstID, &mUserInstID, &mTree, &mCursor, &mIdentityID}) {
        kvrfree(*text);
        *text = nullptr;
    }
    mME = nullptr;
    mQuotaEntry = nullptr;
}

void readEnableQuotas(const CMPIBroker *b, const CMPIContext *c, const CMPIArgs *in, Params &p,
                      CMPIStatus *st) {
    trace(b, "Retrieving EnableQuotas parameters");
    // Any nonzero CMPIBoolean becomes exactly 1. A failed read gives 0, the same as a false OnOff.
    p.mOnOff = readScalar<CMPIBoolean>(b, in, "OnOff", true, CMPI_boolean, "BOOLEAN",
                                       &CMPIValue::boolean, st) != 0 ? 1 : 0;
    p.mME = readElement(b, c, in, "Element", true, kEnableQuotaMEs, st);
}

void readAddQuotaEntry(const CMPIBroker *b, const Filer *filer, const CMPIArgs *in, Params &p,
                       CMPIStatus *st) {
    trace(b, "Retrieving AddQuotaEntry parameters");
    p.mQuotaEntry = readQuotaEntry(b, filer, in, st);
}

void readModifyQuotaEntry(const CMPIBroker *b, const Filer *filer, const CMPIArgs *in,
                          Params &p, CMPIStatus *st) {
    trace(b, "Retrieving ModifyQuotaEntry parameters");
    p.mEntryID = readString(b, in, "EntryID", true, st);
    // Without an EntryID that could be read, the embedded entry is not looked at.
    if (!failed(st))
        p.mQuotaEntry = readQuotaEntry(b, filer, in, st);
    // Drops the EntryID copy when the entry after it fails, so the caller gets no half-filled
    // record.
    if (failed(st))
        p.clear();
}

void readDeleteQuotaEntry(const CMPIBroker *b, const CMPIArgs *in, Params &p, CMPIStatus *st) {
    trace(b, "Retrieving DeleteQuotaEntry parameters");
    p.mEntryID = readString(b, in, "EntryID", true, st);
}

void readFindQuotaEntries(const CMPIBroker *b, const CMPIContext *c, const CMPIArgs *in,
                          Params &p, CMPIStatus *st) {
    trace(b, "Retrieving FindQuotaEntries parameters");
    p.mQuotaType = readScalar<CMPIUint16>(b, in, "QuotaType", true, CMPI_uint16, "UINT16",
                                          &CMPIValue::uint16, st);
    // Only a storage system is accepted here, as kFindQuotaMEs lists no other kind.
    p.mME = readElement(b, c, in, "ElementID", true, kFindQuotaMEs, st);
    p.mIdentityID = readString(b, in, "IdentityID", false, st);
    p.mTree = readString(b, in, "Tree", false, st);
    if (failed(st))
        p.clear();
}

void readGetQuotaReport(const CMPIBroker *b, const CMPIContext *c, const CMPIArgs *in,
                        Params &p, CMPIStatus *st) {
    trace(b, "Retrieving GetQuotaReport parameters");
    // NRecords is the only required argument. A call that sends just NRecords = 100 succeeds with
    // mNRecords at 100 and the cursor, user, group, element and tree null.
    p.mNRecords = readScalar<CMPIUint64>(b, in, "NRecords", true, CMPI_uint64, "UINT64",
                                         &CMPIValue::uint64, st);
    p.mCursor = readString(b, in, "Cursor", false, st);
    // User and Group are embedded instances of the same class, so only the argument name tells
    // them apart.
    p.mUserInstID = readInstanceKey(b, in, "User", false, "KALIX_FSDomainIdentity", "InstanceID", st);
    p.mGroupInstID = readInstanceKey(b, in, "Group", false, "KALIX_FSDomainIdentity", "InstanceID", st);
    p.mME = readElement(b, c, in, "Element", false, kQuotaReportMEs, st);
    p.mTree = readString(b, in, "Tree", false, st);
    if (failed(st))
        p.clear();
}

void setQuotaJobParam(const CMPIBroker *b, const CMPIObjectPath *ns, const char *jobID,
                      CMPIArgs *out, CMPIStatus *st) {
    kvr::PathPtr path(createJobObjectPath(b, ns, jobID, st));
    if (path == nullptr || failed(st))
        return;
    CMPIValue v;
    // The value only borrows the path; the guard keeps it alive across the addArg call.
    v.ref = path.get();
    out->ft->addArg(out, "Job", &v, CMPI_ref);
}

void setReportRecsParam(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *ns,
                        const Filer *filer, KVRList *records, CMPIArgs *out, CMPIStatus *st) {
    // Declared before the array guard, so the model outlives it: locals are destroyed in reverse
    // order.
    kvr::AssocModel model(KVR_MODEL_FSQREPORTRECORD_FILE);
    if (!model.loaded()) {
        raiseCMPIErrorKALIX(b, st, model.status().get());
        return;
    }
    kvr::ArrayPtr recs(model->mGetInstances(b, c, st, ns, filer, records, nullptr, nullptr));
    // A null array with a good status adds no ReportRecs argument at all.
    if (failed(st) || recs == nullptr)
        return;
    CMPIValue v;
    v.array = recs.get();
    *st = out->ft->addArg(out, "ReportRecs", &v, CMPI_instanceA);
}

} // namespace fsq
