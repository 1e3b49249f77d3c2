// KALIX_FSQuotaManagementService: one quota service per filer, with the quota
// methods of the system (quotas on and off with a job that follows their
// start-up, entries added, changed, deleted and found, the quota report read
// page by page through a cursor). The library is also the progress model of
// its own quota jobs: the job library asks its getJobUpdate.
#include <kvr_model.h>

#include <kvr_libnames.h>
#include <kvr_loader.h>

#include "fsqparams.h"
#include "reportcursors.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;
using fsq::kService;
using fsq::Params;

// Publishes a constant service object for each filer and carries out its quota methods. A call
// enters at invokeMethodImpl, which resolves the filer from the object path, finds the method in
// kMethods and passes it a Work. Each method answers with its own number, while errors travel
// separately in the Call's status. Report paging is the one state that outlives a request:
// getQuotaReport takes a cursor out of the store, reads a page, then puts it back or ends the
// report. When quotas are switched on, a job is registered that getJobUpdate later answers for.
constexpr const char *kName = "KALIX Filesystem Quota Management Service";
// The method result for failures that have no narrower code of their own, such as the 1, 6 or 9
// used below.
constexpr CMPIUint32 kFailed = 0x0FFFFFFF;

// Carries no data: the properties are keys or constants, so a record only stands for "the service
// is there".
struct Service {
    int unused;
};

// Started, EnabledState and RequestedState are constants, so they do not follow whether quotas are
// on at the filer.
struct FSQuotaManagementServiceModel : ModelBase<Service> {
    static constexpr const char *className = "KALIX_FSQuotaManagementService";
    static constexpr const char *memoryMessage = "KALIX_FSQuotaManagementService Insufficient memory";
    static constexpr const char *notFoundMessage = "KALIX_FSQuotaManagementService instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");

    static constexpr Key keys[] = {
        fixedKey("Name", kName),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
        fixedKey("CreationClassName", "KALIX_FSQuotaManagementService"),
    };

    static constexpr Prop props[] = {
        keyProp("Name"),
        keyProp("CreationClassName"),
        keyProp("SystemCreationClassName"),
        keyProp("SystemName"),
        fixedChars("ElementName", kName),
        fixedChars("StartMode", "Automatic"),
        fixedBool("Started", false),
        fixedU16("EnabledDefault", 2),
        fixedU16("EnabledState", 5),
        fixedU16("RequestedState", 12),
    };

    // Must match the kvrcalloc in fill, as each record is a separate heap block owned by the list.
    static void freeList(KVRList *records) { KVRList_free(records, kvrfree); }

    // One service per filer.
    static void fill(Call &call, const Filter &, bool, KVRList *records) {
        void *one = kvrcalloc(1, sizeof(Service));
        // The order of the test keeps a null block out of the list. When the append fails the list
        // has not taken the block, so it is freed here.
        if (one == nullptr || KVRList_append(records, one) == 0) {
            kvrfree(one);
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        }
    }
    // The filer's service, when the path's Name is the service's.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        // A separate status keeps a missing Name key from failing the request: the list just stays
        // empty. The rc is read after dropStatus, so the code relies on dropStatus leaving it in
        // place.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        const char *name = getKeyAsConstChar(&st, path, "Name");
        dropStatus(st);
        // passesStringFilter gives 0 for a mismatch. The blank filter is enough because fill
        // ignores it and makes the same record for every request.
        if (st.rc == CMPI_RC_OK && name != nullptr && passesStringFilter(kName, name) != 0)
            fill(call, Filter{}, true, records);
    }
};

using ServiceFrame = Frame<FSQuotaManagementServiceModel>;

void trace(const CMPIBroker *b, const char *text) { logDebugStatus(b, kService, text); }

// What a method works with: the call (status, broker, the service's path as
// the namespace of what it builds), the service's filer and the arguments.
struct Work {
    Call &call;
    // Borrowed from the FilerPtr in invokeMethodImpl. Anything that must outlive the request needs
    // its own copy, as the report cursor has.
    const Filer *filer;
    const CMPIArgs *in;
    CMPIArgs *out;
};

// Raises the status and hands back the method's own code, so a caller can do both in one return
// statement: a bad quota type, for example, gives INVALID_PARAMETER in the status and 6 as the
// result.
CMPIUint32 invalid(Work &w, CMPIUint32 code, const char *text) {
    w.call.raise(CMPI_RC_ERR_INVALID_PARAMETER, text);
    return code;
}

// Carries a failure from the filer library's status into the call's, and returns false when there
// was one.
bool check(Work &w, KStatus &k) { return w.call.check(k); }

// The filer of the service a path names, or NULL (absence with the status OK).
Filer *serviceFiler(Call &call, const CMPIObjectPath *path) {
    // Failures on the way to the filer stay in local statuses and are dropped. The caller then
    // sees only NULL with a good status, and reports the service as not found.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    const char *name = getKeyAsConstChar(&st, path, "Name");
    dropStatus(st);
    if (name == nullptr || passesStringFilter(kName, name) == 0)
        return nullptr;
    Text system(getKeyAsChar(&st, path, "SystemName"));
    dropStatus(st);
    if (system == nullptr)
        return nullptr;
    char *filerID = nullptr;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    // system must stay alive until the lookup is done. A name that cannot be decoded skips the
    // lookup.
    decodeSystemName(call.broker, &local, system.get(), &filerID);
    Filer *filer = local.rc == CMPI_RC_OK
                       ? getFilerByName(&local, call.broker, call.context, path, filerID, 0)
                       : nullptr;
    dropStatus(local);
    return filer;
}

// ---- quota jobs ----

// Registers the job that follows the volume's quota start-up; its ID, or ""
// when none could be made (the method's answer does not change).
std::string enableQuotasJob(Work &w, const MEInstance *me, const char *volume, const char *op) {
    const unsigned long lifetime = getConcreteJobLifetime();
    trace(w.call.broker, "Preparing Quota job");
    KStatus k;
    JobServiceImpl *jobs = getJobServiceImpl(k.get());
    if (jobs == nullptr)
        return "";
    // snprintf cuts a longer text at 511 characters and still ends it with a null. With op
    // "enabled", class C, host f1 and port 80 it reads "Quotas enabled on C on filer f1:80".
    char description[512];
    std::snprintf(description, sizeof description, "Quotas %s on %s on filer %s:%u", op,
                  me->mMEClass->mClassName, w.filer->mHost != nullptr ? w.filer->mHost : "",
                  static_cast<unsigned>(w.filer->mPort));
    // The job is tied to this library's own file name and to the volume, which is how getJobUpdate
    // comes to be asked about that volume later.
    Text id(jobs->mAddJob(KVR_MODEL_FSQMANAGEMENTSERVICE_FILE, w.filer, volume, 0, lifetime,
                          description, kService, nullptr, me->mMEClass->mClassName,
                          me->mVolumeMarker, k.get()));
    // Only traced, not raised: the quotas have already been switched on by now, and a missing job
    // must not turn that into a failure.
    if (k.failed() || id == nullptr) {
        trace(w.call.broker, "Failed to create job");
        trace(w.call.broker, k.text() != nullptr ? k.text() : "");
        return "";
    }
    return id.get();
}

// KVR_ALL_VOLUMES is a marker and not an allocated volume, so it must never reach freeVolume.
struct VolumeFree {
    void operator()(VolumeInfo *v) const {
        if (v != nullptr && v != KVR_ALL_VOLUMES)
            freeVolume(v);
    }
};
using VolumePtr = std::unique_ptr<VolumeInfo, VolumeFree>;

// Returns 0 when the switch was made, 1 when the element belongs to another filer or is no single
// volume, and kFailed otherwise. All checks come before setVolumeQuotas, so a refused call changes
// nothing on the filer.
CMPIUint32 enableQuotas(Work &w) {
    trace(w.call.broker, "Calling EnableQuotas");
    Params p;
    fsq::readEnableQuotas(w.call.broker, w.call.context, w.in, p, w.call.status);
    if (!w.call.ok())
        return kFailed;
    if (p.mME == nullptr)
        return invalid(w, kFailed, "KALIX_FSQuotaManagementService: ManagedElement is a required parameter");
    // areFilersSame gives 0 for different filers. Without this test, a volume name taken from
    // another filer's element would be applied to this one.
    if (areFilersSame(getMEInstanceFiler(p.mME), w.filer) == 0)
        return invalid(w, 1, "KALIX_FSQuotaManagementService: ManagedElement is not managed by this service instance");
    VolumePtr volume(getMEInstanceVolume(w.call.broker, p.mME, w.call.status));
    if (!w.call.ok())
        return kFailed;
    // The marker for all volumes is refused as well, because the next step needs one volume's
    // name.
    if (volume == nullptr || volume.get() == KVR_ALL_VOLUMES)
        return invalid(w, 1, "KALIX_FSQuotaManagementService: Element volume not found");
    KStatus k;
    setVolumeQuotas(w.filer, volume->name, p.mOnOff, k.get());
    if (!check(w, k))
        return kFailed;
    // Only switching on has a start-up to follow. Any other value returns 0 without a job, as does
    // an empty ID.
    if (p.mOnOff == 1) {
        const std::string id = enableQuotasJob(w, p.mME, volume->name, "enabled");
        if (!id.empty())
            fsq::setQuotaJobParam(w.call.broker, w.call.ref, id.c_str(), w.out, w.call.status);
    }
    return 0;
}

// ---- quota entries ----

struct EntryFree {
    // unique_ptr calls its deleter only for a non-null pointer, so no null test is needed here.
    void operator()(FilerQuotaEntry *e) const { freeFilerQuotaEntry(e); }
};
using EntryPtr = std::unique_ptr<FilerQuotaEntry, EntryFree>;
struct KeysFree {
    void operator()(QuotaMOXIKeys *k) const { freeQuotaMOXIKeys(k); }
};

// The filer's entry an EntryID names, or NULL with the status raised.
FilerQuotaEntry *entryFromID(Work &w, const char *entryID) {
    // Decoding works on a private copy because the caller's text is const. The copy is kept to the
    // end of the method, beyond the use of filerID.
    Text id(kvrstrdup(entryID));
    if (id == nullptr) {
        w.call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSQuotaManagementService Insufficient memory");
        return nullptr;
    }
    char *filerID = nullptr;
    unsigned long port = 0;
    QuotaMOXIKeys *raw = nullptr;
    KStatus k;
    decodeFSQConfigEntryID(id.get(), &filerID, &port, &raw, k.get());
    // Takes ownership before the status is tested, so keys handed back by a failing decode are
    // freed too.
    std::unique_ptr<QuotaMOXIKeys, KeysFree> keys(raw);
    if (!check(w, k))
        return nullptr;
    // An ID without a filer, or with another filer's, counts as not found. Otherwise its keys
    // could select an entry of the same name on this filer.
    if (filerID == nullptr || representsSameFiler(filerID, w.filer) == 0) {
        w.call.raise(CMPI_RC_ERR_NOT_FOUND,
                     "KALIX_FSQuotaManagementService: Quota config entry does not reside on this filer");
        return nullptr;
    }
    // The 0 asks for the keys without the limits. That is enough, since the callers use the entry
    // only to get its keys.
    FilerQuotaEntry *entry = getFilerQuotaEntry(w.filer, keys.get(), 0, k.get());
    // A missing entry is raised as NOT_FOUND, which deleteQuotaEntry turns into its result 1.
    if (entry == nullptr)
        w.call.raise(CMPI_RC_ERR_NOT_FOUND, "KALIX_FSQuotaManagementService: Quota config entry not found");
    return entry;
}

// Turns a failed argument read into a result: 3 for an invalid argument, kFailed for the rest. It
// relies on the status the reader has just raised, so call it before anything else touches the
// status.
CMPIUint32 readerCode(Work &w) {
    return w.call.status->rc == CMPI_RC_ERR_INVALID_PARAMETER ? 3 : kFailed;
}

// Returns 0 when added, 2 when an entry with the same keys exists, 3 for invalid arguments and
// kFailed otherwise.
CMPIUint32 addQuotaEntry(Work &w) {
    trace(w.call.broker, "Calling AddQuotaEntry");
    Params p;
    fsq::readAddQuotaEntry(w.call.broker, w.filer, w.in, p, w.call.status);
    if (!w.call.ok())
        return readerCode(w);
    KStatus k;
    // Looks for an entry under the new entry's own keys. NULL with a good status means the place
    // is free, so the status must be tested before the pointer.
    EntryPtr existing(getFilerQuotaEntry(w.filer, getClientQuotaEntryKeys(p.mQuotaEntry), 0, k.get()));
    if (!check(w, k))
        return kFailed;
    if (existing != nullptr) {
        w.call.raise(CMPI_RC_ERR_ALREADY_EXISTS, "KALIX_FSQuotaManagementService: 'QuotaEntry' already exists");
        return 2;
    }
    addFilerQuotaEntry(w.filer, p.mQuotaEntry, k.get());
    return check(w, k) ? 0 : kFailed;
}

// EntryID selects the entry to change and QuotaEntry brings the new values. The keys sent to the
// filer are those of the entry found there, not those of the new values.
CMPIUint32 modifyQuotaEntry(Work &w) {
    Params p;
    fsq::readModifyQuotaEntry(w.call.broker, w.filer, w.in, p, w.call.status);
    if (!w.call.ok())
        return readerCode(w);
    if (p.mEntryID == nullptr)
        return invalid(w, kFailed, "KALIX_FSQuotaManagementServiceEntryID cannot be NULL");
    EntryPtr entry(entryFromID(w, p.mEntryID));
    if (entry == nullptr)
        return kFailed;
    KStatus k;
    modifyFilerQuotaEntry(w.filer, getFilerQuotaEntryKeys(entry.get()), p.mQuotaEntry, k.get());
    return check(w, k) ? 0 : kFailed;
}

// Returns 0 when deleted, 1 when the entry is not found, 2 when the lookup or the delete fails
// otherwise, and kFailed for unusable arguments.
CMPIUint32 deleteQuotaEntry(Work &w) {
    trace(w.call.broker, "Calling DeleteQuotaEntry");
    Params p;
    fsq::readDeleteQuotaEntry(w.call.broker, w.in, p, w.call.status);
    if (!w.call.ok())
        return kFailed;
    if (p.mEntryID == nullptr)
        return invalid(w, kFailed, "KALIX_FSQuotaManagementServiceEntry ID cannot be NULL");
    EntryPtr entry(entryFromID(w, p.mEntryID));
    // An ID of another filer also raises NOT_FOUND and so gives 1, while an ID that runs out of
    // memory when copied gives 2.
    if (entry == nullptr)
        return w.call.status->rc == CMPI_RC_ERR_NOT_FOUND ? 1 : 2;
    KStatus k;
    deleteFilerQuotaEntry(w.filer, getFilerQuotaEntryKeys(entry.get()), k.get());
    return check(w, k) ? 0 : 2;
}

// The name of the principal a KALIX_FSDomainIdentity InstanceID names among
// the filer's quota entries; false with the status raised.
bool principalFilter(Work &w, const char *instanceID, const QuotaTypeEnum *required,
                     const char *argument, std::string *name) {
    Text id(kvrstrdup(instanceID));
    if (id == nullptr) {
        w.call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSQuotaManagementService Insufficient memory");
        return false;
    }
    char *host = nullptr, *principal = nullptr;
    unsigned long port = 0;
    // Filled in by the decoding and then handed by address to the principal search. The comparison
    // with required comes after both.
    QuotaTypeEnum type = QUOTA_TYPE_UNKNOWN;
    KStatus k;
    decodePrincipalEntryID(id.get(), &host, &port, &principal, &type, k.get());
    if (!check(w, k))
        return false;
    KVRList *found = findFilerQuotaPrincipals(w.filer, principal, &type, k.get());
    // Frees the list on each way out, so it is set up before the first test that can return.
    struct ListFree {
        KVRList *l;
        ~ListFree() { KVRList_free(l, reinterpret_cast<KVRFreeFunc>(freeQuotaPrincipal)); }
    } guard{found};
    if (!check(w, k))
        return false;
    // A null required accepts either kind, as findQuotaEntries needs. getQuotaReport passes one,
    // so a group identity given as its User is refused there with result 7.
    if (required != nullptr && type != *required) {
        raiseFormattedError(w.call.broker, w.call.status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "KALIX_FSQuotaManagementService: %s does not represent a system %s",
                            argument, *required == QUOTA_TYPE_GROUP ? "group" : "user");
        return false;
    }
    // Points into the list that guard frees on return, so the name is copied into the caller's
    // string before that. Only the first match is used.
    const auto *first = static_cast<const QuotaPrincipal *>(KVRList_getFirstElement(found, nullptr, nullptr));
    if (first == nullptr || first->mPrincipalName == nullptr) {
        raiseFormattedError(w.call.broker, w.call.status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "KALIX_FSQuotaManagementService: %s principal not found", argument, nullptr);
        return false;
    }
    *name = first->mPrincipalName;
    return true;
}

// Returns 0 with the entries, 2 for an identity that does not resolve, 3 for an element of another
// filer, 6 for an unknown quota type and kFailed otherwise.
CMPIUint32 findQuotaEntries(Work &w) {
    trace(w.call.broker, "Calling FindQuotaEntries");
    Params p;
    fsq::readFindQuotaEntries(w.call.broker, w.call.context, w.in, p, w.call.status);
    if (!w.call.ok())
        return kFailed;
    QuotaTypeEnum type = QUOTA_TYPE_UNKNOWN;
    // The types inside a qtree, 5 and 6, map to the same values as 2 and 3. Type 5 therefore
    // filters just as 2 does, and only the tree argument narrows the search to a qtree.
    switch (p.mQuotaType) {
    case 0: break;
    case 2: case 5: type = QUOTA_TYPE_USER; break;
    case 3: case 6: type = QUOTA_TYPE_GROUP; break;
    case 4: type = QUOTA_TYPE_TREE; break;
    default:
        return invalid(w, 6, "KALIX_FSQuotaManagementService: QuotaTypeunsupported group type");
    }
    if (areFilersSame(getMEInstanceFiler(p.mME), w.filer) == 0)
        return invalid(w, 3, "KALIX_FSQuotaManagementService: ElementID is not managed by this service instance");
    std::string principal;
    if (p.mIdentityID != nullptr && !principalFilter(w, p.mIdentityID, nullptr, "User", &principal))
        return 2;
    // Fields left null do not restrict the search. The filter points at type and principal, so
    // both must stay alive and unchanged until mGetInstances returns.
    FSQEntryFilter filter = {};
    filter.mType = p.mQuotaType != 0 ? &type : nullptr;
    filter.mHasTarget = p.mIdentityID != nullptr ? principal.c_str() : nullptr;
    filter.mAbsoluteTree = p.mTree;
    kvr::AssocModel entries(KVR_MODEL_FSQCONFIGENTRY_FILE);
    if (!entries.loaded()) {
        raiseCMPIErrorKALIX(w.call.broker, w.call.status, entries.status().get());
        return kFailed;
    }
    // The filter goes in as the first word, which the config entry model's fill reads back as an
    // FSQEntryFilter.
    kvr::ArrayPtr found(entries->mGetInstances(w.call.broker, w.call.context, w.call.status,
                                               w.call.ref, w.filer, &filter, nullptr, nullptr));
    if (!w.call.ok())
        return kFailed;
    // That model gives NULL when nothing matches, so an empty array is made to let the client see
    // an empty result instead of a missing argument.
    if (found == nullptr)
        found.reset(w.call.broker->eft->newArray(w.call.broker, 0, CMPI_instance, w.call.status));
    if (found == nullptr || !w.call.ok())
        return kFailed;
    CMPIValue v;
    v.array = found.get();
    w.out->ft->addArg(w.out, "QuotaEntries", &v, CMPI_instanceA);
    return 0;
}

// ---- the quota report ----

// Who asks: a cursor answers only the client that started its report.
std::string clientOf(const CMPIContext *ctx) {
    // A missing context, or a principal that is absent or not a string, gives an empty name and no
    // error.
    if (ctx == nullptr)
        return "";
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIData d = ctx->ft->getEntry(ctx, CMPIPrincipal, &st);
    dropStatus(st);
    const char *who = st.rc == CMPI_RC_OK ? getStringFromCMPIData(&d) : nullptr;
    return who != nullptr ? who : "";
}

struct ReportFree {
    void operator()(KVRList *l) const {
        KVRList_free(l, reinterpret_cast<KVRFreeFunc>(freeQuotaReport));
    }
};

// Reads one page of a report. Without a Cursor it starts a report, and with one it resumes.
// Returns 0 while more pages follow and 10 on the last; 1 means an unknown cursor or a failed
// read, 7 and 8 a bad user or group, 9 a bad element, and kFailed other failures.
CMPIUint32 getQuotaReport(Work &w) {
    Params p;
    fsq::readGetQuotaReport(w.call.broker, w.call.context, w.in, p, w.call.status);
    if (!w.call.ok())
        return kFailed;
    const std::string client = clientOf(w.call.context);
    std::string token;
    fsq::Cursor cursor;
    if (p.mCursor == nullptr) {
        if (p.mME == nullptr)
            return invalid(w, 9, "KALIX_FSQuotaManagementService: ManagedElement required when starting a quota report ");
        if (areFilersSame(getMEInstanceFiler(p.mME), w.filer) == 0)
            return invalid(w, 9, "KALIX_FSQuotaManagementService: ManagedElement is not managed by this service instance");
        VolumePtr volume(getMEInstanceVolume(w.call.broker, p.mME, w.call.status));
        if (!w.call.ok())
            return kFailed;
        if (volume == nullptr)
            return invalid(w, 9, "KALIX_FSQuotaManagementService: ManagedElement not found");
        KStatus k;
        // The marker for all volumes is accepted here, unlike in enableQuotas, and is passed on as
        // a null volume name.
        Text tag(startQuotaReport(w.filer, volume.get() != KVR_ALL_VOLUMES ? volume->name : nullptr,
                                  p.mTree, k.get()));
        // A null tag with a good status still needs an error raised, so that kFailed does not go
        // out with an OK status.
        if (!check(w, k) || tag == nullptr) {
            if (w.call.ok())
                w.call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSQuotaManagementService: No quota report started");
            return kFailed;
        }
        // The cursor gets its own copy of the filer because w.filer is released when this request
        // ends, while the report lasts until its final page.
        cursor = fsq::Cursor{tag.get(), FilerPtr(copyFiler(w.filer)), client};
        // The filer has already started the report and Finish is not yet in place, so it has to be
        // ended by hand on this path.
        if (cursor.filer == nullptr) {
            endQuotaReport(w.filer, tag.get());
            w.call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSQuotaManagementService Insufficient memory");
            return kFailed;
        }
        token = fsq::newCursorToken();
    } else {
        // The token is looked up together with the client and the filer. On a miss this request
        // holds no report, so there is nothing to end.
        std::optional<fsq::Cursor> kept = fsq::takeCursor(p.mCursor, client, w.filer);
        if (!kept) {
            w.call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                         "KALIX_FSQuotaManagementService: Cursor is unknown or has expired");
            return 1;
        }
        cursor = std::move(*kept);
        // The client's token is reused, so one Cursor value serves the whole report.
        token = p.mCursor;
    }
    // From here the report is this request's: it is handed back for the next
    // page, or its filer iterator is ended.
    bool keep = false;
    // Holds references and is declared after what it refers to, so its destructor runs first and
    // sees the final value of keep. As keep starts false, an early return or an exception ends the
    // report.
    struct Finish {
        fsq::Cursor &c;
        const std::string &token;
        bool &keep;
        ~Finish() {
            if (keep)
                fsq::keepCursor(token, std::move(c));
            else
                endQuotaReport(c.filer.get(), c.tag.c_str());
        }
    } finish{cursor, token, keep};

    std::string user, group;
    static constexpr QuotaTypeEnum kUser = QUOTA_TYPE_USER, kGroup = QUOTA_TYPE_GROUP;
    // On a first call keep stays false: the client has not been given the token yet and could
    // never resume, so the new report is ended.
    if (p.mUserInstID != nullptr && !principalFilter(w, p.mUserInstID, &kUser, "User", &user)) {
        keep = p.mCursor != nullptr;   // nothing was read: the client may page on
        return 7;
    }
    if (p.mGroupInstID != nullptr && !principalFilter(w, p.mGroupInstID, &kGroup, "Group", &group)) {
        keep = p.mCursor != nullptr;
        return 8;
    }
    std::unique_ptr<KVRList, ReportFree> records(KVRList_new());
    if (records == nullptr) {
        w.call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSQuotaManagementService Insufficient memory");
        return kFailed;
    }
    CMPIUint64 count = 0;
    KStatus k;
    // A principal that was not asked for is passed as null, not as an empty name. The return value
    // tells whether records remain, and count receives the number for this page.
    const int more = nextQuotaReport(w.filer, p.mNRecords, cursor.tag.c_str(),
                                     p.mUserInstID != nullptr ? user.c_str() : nullptr,
                                     p.mGroupInstID != nullptr ? group.c_str() : nullptr, &count,
                                     records.get(), k.get());
    if (!check(w, k))
        return 1;   // a report that failed part-way is ended: its position is lost
    // Set only after a good read, and before the output is built, so a failure in building it does
    // not end the report.
    keep = more != 0;
    fsq::setReportRecsParam(w.call.broker, w.call.context, w.call.ref, w.filer, records.get(),
                            w.out, w.call.status);
    if (w.call.ok()) {
        CMPIValue v;
        v.string = nullptr;
        // For CMPI_chars the value argument is the character pointer itself, not the address of a
        // CMPIValue holding it, hence the cast. The token is returned on the last page too.
        w.out->ft->addArg(w.out, "Cursor", reinterpret_cast<const CMPIValue *>(token.c_str()),
                          CMPI_chars);
        v.uint64 = count;
        w.out->ft->addArg(w.out, "NRecords", &v, CMPI_uint64);
    }
    // For a report of three pages the calls return 0, 0 and 10. After the 10, Finish ends the
    // report, so its token cannot be resumed.
    return more != 0 ? 0 : 10;
}

// ---- dispatch ----

using MethodFn = CMPIUint32 (*)(Work &);
struct MethodRow {
    const char *name;
    MethodFn fn;   // NULL: declared but not supported
};

// Changes nothing at the filer and raises no status: the 2 is the whole answer.
CMPIUint32 initializeQuotas(Work &w) {
    trace(w.call.broker, "Calling InitializeQuotas");
    return 2;
}

// The one place that ties method names to code. A name listed with a null function gives
// NOT_SUPPORTED, and a name missing here gives METHOD_NOT_FOUND.
constexpr MethodRow kMethods[] = {
    {"EnableQuotas", enableQuotas},
    {"AddQuotaEntry", addQuotaEntry},
    {"ModifyQuotaEntry", modifyQuotaEntry},
    {"DeleteQuotaEntry", deleteQuotaEntry},
    {"FindQuotaEntries", findQuotaEntries},
    {"GetQuotaReport", getQuotaReport},
    {"InitializeQuotas", initializeQuotas},
    {"StartService", nullptr},
    {"StopService", nullptr},
    {"RequestStateChange", nullptr},
};

// Marked as a bad value to show that no method ran. Once the service has been found, failures
// return a number instead.
CMPIData noValue() {
    CMPIData d;
    d.type = CMPI_uint32;
    d.state = CMPI_badValue;
    d.value.uint64 = 0;
    return d;
}

} // namespace

// Only the instance entry points come from the macro. The association and method entry points are
// written out below, as they ignore filter words and dispatch through kMethods.
KVR_MODEL_INSTANCE_ENTRY_POINTS(FSQuotaManagementServiceModel);

extern "C" {

// Both filter words are ignored: the answer is the filer's one service.
KVR_EXPORT CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c,
                                            CMPIStatus *s, const CMPIObjectPath *p, const Filer *f,
                                            void *, void *) {
    return ::kvr::guardValue<CMPIArray *>(
        b, s, nullptr, [&] { return ServiceFrame::enumInstNames(b, c, s, p, f); });
}

KVR_EXPORT CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c,
                                                CMPIStatus *s, const CMPIObjectPath *p,
                                                const Filer *f, void *, void *, const char **props) {
    return ::kvr::guardValue<CMPIArray *>(
        b, s, nullptr, [&] { return ServiceFrame::enumInstances(b, c, s, p, f, props); });
}

KVR_EXPORT CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                     const CMPIObjectPath *p, const char *method,
                                     const CMPIArgs *in, CMPIArgs *out) {
    return ::kvr::guardValue<CMPIData>(b, s, noValue(), [&]() -> CMPIData {
        Call call{b, c, s, p, nullptr};
        // Starts from a good status, so the call.ok() tests below speak only of this request.
        call.clear();
        // Done on each method call, whichever it is, so reports that clients have abandoned are
        // cleared without a timer.
        fsq::expireCursors();
        FilerPtr filer(serviceFiler(call, p));
        if (filer == nullptr) {
            // serviceFiler reports absence by NULL alone, so the error is raised here.
            if (call.ok())
                call.raise(CMPI_RC_ERR_NOT_FOUND, "KALIX_FSQuotaManagementService Instance does not exist");
            return noValue();
        }
        for (const MethodRow &row : kMethods) {
            // A null method name matches no row and ends in METHOD_NOT_FOUND.
            if (method == nullptr || std::strcmp(row.name, method) != 0)
                continue;
            if (row.fn == nullptr) {
                call.raise(CMPI_RC_ERR_NOT_SUPPORTED, "KALIX_FSQuotaManagementService Method is not supported");
                return methodResult(kFailed);
            }
            Work w{call, filer.get(), in, out};
            return methodResult(row.fn(w));
        }
        call.raise(CMPI_RC_ERR_METHOD_NOT_FOUND, "KALIX_FSQuotaManagementService Method does not exist");
        return methodResult(kFailed);
    });
}

// The progress of a quota job: the volume's quota state.
KVR_EXPORT ProviderUpdate getJobUpdate(const Filer *filer, const char *volume, unsigned int,
                                       int checkOnly, KALIXStatus *status) {
    const ProviderUpdate none = {JOB_STATE_UNKNOWN, 0};
    return ::kvr::guardKalix(status, none, [&]() -> ProviderUpdate {
        // Returns before the filer is asked anything, so a check costs no request to it.
        if (checkOnly != 0)
            return none;
        QuotaStatus *q = getQuotaStatus(filer, volume, status);
        if (q == nullptr)
            return none;
        ProviderUpdate answer = none;
        switch (q->mState) {
        case QUOTA_STATUS_ON:
            answer = {JOB_STATE_COMPLETED, 100};
            break;
        // Both states count as running, and the filer's percentage becomes the job's progress.
        case QUOTA_STATUS_RESIZING:
        case QUOTA_STATUS_INITIALIZING:
            answer = {JOB_STATE_RUNNING, static_cast<unsigned short>(q->mPercentComplete)};
            break;
        // The job exists because quotas were switched on, so finding them off means the start-up
        // stopped. The state stays unknown and the reason goes into the status: the filer's own
        // text if it reported an error, a general one if not.
        case QUOTA_STATUS_OFF:
            setKALIXStatus(status, 0, q->mErrorOccured != 0 && q->mQuotaErrors != nullptr
                                          ? q->mQuotaErrors
                                          : "Quotas halted for unknown reason");
            break;
        case QUOTA_STATUS_SHUTTING_DOWN:
            setKALIXStatus(status, 0, "Quota's shutting down");
            break;
        default:
            setKALIXStatus(status, 0, "Quota Status unknown");
            break;
        }
        // Comes after the switch because the error text and the percentage are read from q.
        freeQuotaStatus(q);
        return answer;
    });
}

} // extern "C"

// C linkage leaves parameter types out of the symbol name, so a function that no longer fits the
// type its callers use would still link. These checks turn such a mismatch into a compile error.
static_assert(std::is_same_v<decltype(&getAssociatorPathImpl), KVRGetAssocPathsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>);
static_assert(std::is_same_v<decltype(&invokeMethodImpl), KVRInvokeMethodFunc>);
static_assert(std::is_same_v<decltype(&getJobUpdate), KVRGetJobUpdateFunc>);
