// The model of KALIX_FileExportService: one file export service per filer,
// whose methods create, change and release CIFS shares and NFS exports. The
// share requests themselves are the kit's; the shares as objects come from
// the file share model, which finds a new share again by its path.
#include <kvr_model.h>
#include <kvr_guards.h>

#include <cstring>
#include <string>

namespace {

using namespace kalix::model;

// Offers a single fixed service instance and carries out its share methods. A call comes in
// through invokeMethodImpl, and invokeMethod checks that the service exists and looks up the
// handler. The handler gathers its arguments into an FESInputParams, fills an ExportManip that
// borrows those texts, and sends it to the filer. Create and modify then look the share up through
// the file share model to hand its reference back. Errors travel in call.status, and the readers
// stop at the first one, so their order decides which error a client sees.
constexpr const char *kClass = "KALIX_FileExportService";
constexpr const char *kServiceName = "KALIX File Export Service";
constexpr const char *kStorageSystem = "KALIX_StorageSystem";
constexpr const char *kNoMemory = "KALIX_FileExportService: Insufficient memory";
constexpr const char *kNotCreated = "KALIX_FileExportServiceShare was not created";

// The method's return value, separate from the CMPI status. kFailed goes with a raised status,
// while kNotSupported is returned with the status left as it was.
constexpr CMPIUint32 kDone = 0;
constexpr CMPIUint32 kNotSupported = 1;
constexpr CMPIUint32 kFailed = 4;

// The one service row of every filer.
struct Service {};
// Has no data; its address is simply the element that tells the kit an instance exists. It is
// shared by all calls and must not be freed.
const Service gService{};

// What one method call read from its arguments; released on every path.
struct FESInputParams {
    // The char pointers here are owned copies. Each starts as null, and null later means that the
    // client did not give the argument.
    char *mVolumeUUID = nullptr;
    char *mNewSharedElementPath = nullptr;
    char *mNewShareName = nullptr;
    char *mNewComment = nullptr;
    // Borrowed from the table of export settings, so clear() forgets the pointer without freeing
    // it.
    const FileExportSetting *mNewGoal = nullptr;
    char *mNewDefaultUserID = nullptr;
    // Null means that the argument was absent, while an empty list means that the client sent an
    // empty array.
    KVRList *mNewAccessRootURIs = nullptr;
    char *mExistingShareName = nullptr;
    ShareType mExistingShareType = SHARE_TYPE_UNKNOWN;

    FESInputParams() = default;
    // A copy would hold the same pointers and both destructors would free them.
    FESInputParams(const FESInputParams &) = delete;
    FESInputParams &operator=(const FESInputParams &) = delete;
    ~FESInputParams() { clear(); }

    void clear() {
        // Goes through the addresses of the fields so that each can be set to null after it is
        // freed, which lets clear() run more than once. A new owned text has to be added to this
        // list or it leaks.
        for (char **text : {&mVolumeUUID, &mNewSharedElementPath, &mNewShareName, &mNewComment,
                            &mNewDefaultUserID, &mExistingShareName}) {
            kvrfree(*text);
            *text = nullptr;
        }
        // The list's elements are separate string copies, so the element destructor is kvrfree.
        KVRList_free(mNewAccessRootURIs, kvrfree);
        mNewAccessRootURIs = nullptr;
        mNewGoal = nullptr;
        mExistingShareType = SHARE_TYPE_UNKNOWN;
    }
};

// ---- Argument readers ----
// Each returns false with the status raised; a reader never runs on a failed status.

bool present(Call &call, const CMPIArgs *in, const char *name, CMPIData *d) {
    return isParamPresent(kClass, call.broker, in, name, d, call.status) != 0;
}

void raiseNamed(Call &call, const char *format, const char *name) {
    raiseFormattedError(call.broker, call.status, CMPI_RC_ERR_INVALID_PARAMETER, format, name, nullptr);
}

bool copyText(Call &call, const char *text, char **out) {
    // A null text counts as success and leaves *out untouched, so an optional argument without a
    // value stays null.
    if (text == nullptr)
        return true;
    *out = kvrstrdup(text);
    if (*out == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    return true;
}

// The argument's data when it was given with a value; an absent required one is
// refused with missing (its %s the name).
bool argument(Call &call, const CMPIArgs *in, const char *name, bool required, const char *missing,
              CMPIData *d, bool *given) {
    *given = present(call, in, name, d) && d->type != CMPI_null;
    // Checked before given is looked at: a failed lookup also yields false, and it would otherwise
    // be reported as a missing argument and hide the real error.
    if (!call.ok())
        return false;
    if (!*given && required) {
        raiseNamed(call, missing, name);
        return false;
    }
    return true;
}

// Accepts both CMPI string forms and leaves a kvrstrdup copy in *out, which the caller's
// FESInputParams then owns.
bool readString(Call &call, const CMPIArgs *in, const char *name, bool required, char **out) {
    CMPIData d{};
    bool given = false;
    if (!argument(call, in, name, required, "KALIX_FileExportService: parameter '%s' Required", &d, &given))
        return false;
    if (!given)
        return true;
    // CMPI_chars holds a bare C string, while CMPI_string below holds an object whose text has to
    // be fetched through its function table.
    if (d.type == CMPI_chars)
        return copyText(call, d.value.chars, out);
    if (d.type != CMPI_string) {
        raiseNamed(call, "KALIX_FileExportService: parameter '%s' must be STRING type", name);
        return false;
    }
    return copyText(call, d.value.string != nullptr ? d.value.string->ft->getCharPtr(d.value.string, nullptr)
                                                    : nullptr,
                    out);
}

// The path written to *out still belongs to the argument list: it is neither copied nor to be
// released, and it is valid while the arguments are.
bool readReference(Call &call, const CMPIArgs *in, const char *name, bool required,
                   const CMPIObjectPath **out) {
    CMPIData d{};
    bool given = false;
    if (!argument(call, in, name, required, "KALIX_FileExportService: parameter '%s' required", &d, &given))
        return false;
    if (!given)
        return true;
    if (d.type != CMPI_ref) {
        raiseNamed(call, "KALIX_FileExportService: parameter '%s' must be REFERENCE type", name);
        return false;
    }
    // An argument can have the reference type and yet hold a null pointer. This is refused when it
    // is required; when it is optional the caller gets null, just as if it were absent.
    if (d.value.ref == nullptr && required) {
        raiseNamed(call, "KALIX_FileExportService: parameter '%s' Required", name);
        return false;
    }
    *out = d.value.ref;
    return true;
}

// Serves as the default refusal of checkPath, for the path a client asks to share; kExportOutside
// is used when the path comes out of an existing export's ID.
constexpr const char *kPathOutside =
    "KALIX_FileExportService: SharedElementPath must name a directory inside the Root filesystem";
constexpr const char *kExportOutside = "KALIX_FileExportService: TheShare must name an export inside its volume";

// A client's path may not leave its volume.
bool checkPath(Call &call, const char *path, const char *refusal = kPathOutside) {
    // A non-zero result lets the path through; zero turns into an invalid-parameter error with the
    // caller's message.
    if (isSafeSharePath(path) != 0)
        return true;
    call.raise(CMPI_RC_ERR_INVALID_PARAMETER, refusal);
    return false;
}

// Returns false both for another class and for a failed lookup. Callers therefore test call.ok()
// before raising their own message, so that the lookup's error is not replaced.
bool isClass(Call &call, const CMPIObjectPath *path, const char *className) {
    kvr::Text cls(getObjectPathClass(call.broker, path, call.status));
    if (!call.ok())
        return false;
    return strCompare(cls.get(), className) == 0;
}

// Has three outcomes: a given Goal is matched to one of the known settings, an absent one is
// replaced by the filer's default if withDefault is set, and otherwise mNewGoal stays null.
bool readGoal(Call &call, const CMPIArgs *in, bool withDefault, FESInputParams &p) {
    CMPIData d{};
    const bool given = present(call, in, "Goal", &d);
    if (!call.ok())
        return false;
    if (given) {
        // Both tests are needed before d.value.inst is used, because value is a union whose member
        // is meaningful for the matching type alone. A Goal sent as an explicit null fails the
        // type test and is refused as well.
        if (d.type != CMPI_instance || d.value.inst == nullptr) {
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_FileExportService: parameter 'Goal' must be an embedded instance");
            return false;
        }
        p.mNewGoal = chooseBestFileExportSetting(call.broker, call.filer, d.value.inst,
                                                 "KALIX_FileExportService.Goal", call.status);
        return call.ok();
    }
    if (withDefault) {
        // The default comes with a status of its own, which check carries over to the call.
        KStatus k;
        p.mNewGoal = getDefaultFileExportSetting(call.filer, k.get());
        return call.check(k);
    }
    return true;
}

// Checks the reference in three steps: its class, then that CSName decodes to this service's
// filer, and last its Name, which becomes mVolumeUUID. An absent optional Root leaves mVolumeUUID
// null.
bool readRoot(Call &call, const CMPIArgs *in, bool required, FESInputParams &p) {
    const CMPIObjectPath *root = nullptr;
    if (!readReference(call, in, "Root", required, &root))
        return false;
    if (root == nullptr)
        return true;
    if (!isClass(call, root, "KALIX_LocalFS")) {
        // Keeps the first error: if the class could not be read, the status is already raised and
        // stays.
        if (call.ok())
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_FileExportService: parameter Root must be a reference to: KALIX_LocalFS");
        return false;
    }
    Text system(getKeyAsChar(call.status, root, "CSName"));
    char *filerID = nullptr;
    if (call.ok() && system != nullptr)
        decodeSystemName(call.broker, call.status, system.get(), &filerID);
    // The order of the tests matters, since filerID is still null when CSName was missing or could
    // not be decoded. All of these cases end in the same message.
    if (!call.ok() || filerID == nullptr || representsSameFiler(filerID, call.filer) == 0) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_FileExportService: parameter Root is not managed by this service instance");
        return false;
    }
    // The returned text is handed to p, whose clear() frees it, so it is not wrapped here as
    // CSName is.
    p.mVolumeUUID = getKeyAsChar(call.status, root, "Name");
    if (!call.ok() || p.mVolumeUUID == nullptr) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_FileExportService: parameter Root must be a reference to:KALIX_LocalFS with a valid "
                   "Name on the system");
        return false;
    }
    return true;
}

// The principal name of an FSDomainIdentity ID: "<U|G...>:<name>[:...]".
bool principalName(Call &call, char *id, std::string *name) {
    // Takes the local part of the ID and cuts out what stands between its first and second colon.
    // For "U:alice:1001" start is at index 2 and end at index 7, so the name is the five
    // characters "alice".
    KStatus k;
    char *local = nullptr;
    if (getFilerAndNameFromInstanceId(k.get(), id, nullptr, nullptr, &local) == 0 || k.failed())
        return call.check(k);
    char *colon = local != nullptr ? std::strchr(local, ':') : nullptr;
    if (colon == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED,
                   "KALIX_FSDomainIdentity: Failed to isolate principal type marker from InstanceID");
        return false;
    }
    // Just the first character of the marker is tested, so longer markers that begin with U or G
    // pass as well.
    if (local[0] != 'U' && local[0] != 'G') {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSDomainIdentity: Invalid principal type marker from InstanceID");
        return false;
    }
    const char *start = colon + 1;
    const char *end = std::strchr(start, ':');
    // Refuses an empty name in both shapes: "U:" ends right after the colon, and in "U::1001" the
    // second colon follows at once.
    if (*start == '\0' || end == start) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSDomainIdentity: Failed to isolate principal name from InstanceID");
        return false;
    }
    // Without a second colon the name runs to the end of the text: "G:staff" gives "staff".
    name->assign(start, end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start));
    return true;
}

// Follows the reference to its InstanceID and keeps the principal's name, not the ID. Without the
// argument mNewDefaultUserID stays null and the call goes on.
bool readDefaultUser(Call &call, const CMPIArgs *in, FESInputParams &p) {
    const CMPIObjectPath *user = nullptr;
    if (!readReference(call, in, "DefaultUserID", false, &user))
        return false;
    if (user == nullptr)
        return true;
    if (!isClass(call, user, "KALIX_FSDomainIdentity")) {
        if (call.ok())
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_FileExportService: parameter DefaultUserID must be a reference to: "
                       "KALIX_FSDomainIdentity");
        return false;
    }
    Text id(getKeyAsChar(call.status, user, "InstanceID"));
    if (!call.ok())
        return false;
    std::string name;
    if (!principalName(call, id.get(), &name))
        return false;
    p.mNewDefaultUserID = kvrstrdup(name.c_str());
    if (p.mNewDefaultUserID == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_FileExportService insufficient memory");
        return false;
    }
    return true;
}

// Copies the string array into a list of its own. An absent or null argument leaves
// mNewAccessRootURIs null, so it can be told apart from an empty array, which gives an empty list.
bool readRootHosts(Call &call, const CMPIArgs *in, FESInputParams &p) {
    CMPIData d{};
    const bool given = present(call, in, "RootAccessHosts", &d);
    if (!call.ok())
        return false;
    if (!given || d.type == CMPI_null)
        return true;
    if (d.type != CMPI_stringA || d.value.array == nullptr) {
        raiseNamed(call, "KALIX_FileExportService: parameter '%s' parameter must be string array", "RootAccessHosts");
        return false;
    }
    KVRList *hosts = KVRList_new();
    // A list that could not be created skips the loop and joins the clean-up below, which reports
    // it as lack of memory.
    bool ok = hosts != nullptr;
    const CMPICount n = d.value.array->ft->getSize(d.value.array, nullptr);
    for (CMPICount i = 0; ok && i < n; ++i) {
        CMPIData e = d.value.array->ft->getElementAt(d.value.array, i, nullptr);
        // An element that is null or not in a good state is kept as an empty text, so the list has
        // as many entries as the array.
        const char *text = e.state == CMPI_goodValue && e.value.string != nullptr
                               ? e.value.string->ft->getCharPtr(e.value.string, nullptr)
                               : nullptr;
        char *copy = kvrstrdup(text != nullptr ? text : "");
        ok = copy != nullptr && KVRList_append(hosts, copy) != 0;
        // The list did not take this copy, so freeing the list would not free it.
        if (!ok)
            kvrfree(copy);
    }
    if (!ok) {
        KVRList_free(hosts, kvrfree);
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    // The list is handed over once it is complete; p does not see a half-filled one.
    p.mNewAccessRootURIs = hosts;
    return true;
}

// Decodes the InstanceID of TheShare into its parts, keeps the type and name for the request, and
// uses the host to make sure that the share is on this filer.
bool readShare(Call &call, const CMPIArgs *in, FESInputParams &p) {
    const CMPIObjectPath *share = nullptr;
    if (!readReference(call, in, "TheShare", true, &share))
        return false;
    constexpr const char *kBadShare =
        "KALIX_FileExportService: parameter TheShare must be a reference to:KALIX_FileShare with a valid "
        "InstanceID on the system";
    if (!isClass(call, share, "KALIX_FileShare")) {
        if (call.ok())
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER, kBadShare);
        return false;
    }
    Text id(getKeyAsChar(call.status, share, "InstanceID"));
    if (!call.ok() || id == nullptr) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER, kBadShare);
        return false;
    }
    char *host = nullptr, *mount = nullptr, *name = nullptr;
    unsigned long port = 0;
    ShareType type = SHARE_TYPE_UNKNOWN;
    KStatus k;
    decodeFileShareID(id.get(), &host, &port, &type, &mount, &name, k.get());
    if (!call.check(k))
        return false;
    // Without this test the name alone would be used against the service's own filer, and a share
    // of another filer could hit one of the same name here.
    if (representsSameFiler(host, call.filer) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_FileExportService: TheShare is not managed by this service instance");
        return false;
    }
    // An NFS export is named by its path, which goes to the filer as it stands.
    if (type == SHARE_TYPE_NFS && !checkPath(call, name, kExportOutside))
        return false;
    p.mExistingShareType = type;
    // Copied because p must own its texts, so that the name can outlive the decoded ID, which goes
    // out of scope here.
    return copyText(call, name, &p.mExistingShareName);
}

// The protocol parameters of a share type.
bool readProtocolParams(Call &call, const CMPIArgs *in, ShareType type, bool nameRequired, FESInputParams &p) {
    // The type decides which arguments are looked at: ElementName and Comment for CIFS,
    // DefaultUserID and RootAccessHosts for NFS. Arguments of the other protocol are not read and
    // so raise no error.
    if (type == SHARE_TYPE_CIFS)
        return readString(call, in, "ElementName", nameRequired, &p.mNewShareName) &&
               readString(call, in, "Comment", false, &p.mNewComment);
    // The && stops at the first failing reader, which keeps the next one from running on a failed
    // status.
    if (type == SHARE_TYPE_NFS)
        return readDefaultUser(call, in, p) && readRootHosts(call, in, p);
    return true;
}

bool getCreateExportedShareParams(Call &call, const CMPIArgs *in, FESInputParams &p) {
    // The goal has to be read before the protocol arguments, because its share type selects them.
    // The default is allowed here, so a client may leave Goal out.
    if (!readRoot(call, in, true, p) || !readGoal(call, in, true, p))
        return false;
    const ShareType type = p.mNewGoal != nullptr ? p.mNewGoal->mShareType : SHARE_TYPE_UNKNOWN;
    return readString(call, in, "SharedElementPath", false, &p.mNewSharedElementPath) &&
           checkPath(call, p.mNewSharedElementPath) && readProtocolParams(call, in, type, true, p);
}

bool getModifyExportedShareParams(Call &call, const CMPIArgs *in, FESInputParams &p) {
    // TheShare comes before the protocol arguments because its type selects them. ElementName is
    // optional here, and Goal is read without a default, so null means that there is no goal to
    // compare.
    return readRoot(call, in, false, p) && readShare(call, in, p) &&
           readString(call, in, "SharedElementPath", false, &p.mNewSharedElementPath) &&
           readProtocolParams(call, in, p.mExistingShareType, false, p) && readGoal(call, in, false, p);
}

bool getReleaseExportedShareParams(Call &call, const CMPIArgs *in, FESInputParams &p) {
    // Needs nothing but the share itself; Root and Goal are not looked at.
    return readShare(call, in, p);
}

// ---- The methods ----

// The one share of that type and mount, as the file share model names it; NULL when
// there is none or more than one.
CMPIObjectPath *findFileSharebyMount(Call &call, ShareType type, const char *mount) {
    // Loads the file share model and asks it for paths filtered by type and mount, so that the
    // reference has the same keys as that model gives elsewhere.
    kvr::AssocModel shares(KVR_MODEL_FILESHARE_FILE);
    if (!shares.loaded()) {
        raiseCMPIErrorKALIX(call.broker, call.status, shares.status().get());
        return nullptr;
    }
    FILESHAREFILTER filter{type, mount, nullptr};
    kvr::ArrayPtr found(shares->mGetPaths(call.broker, call.context, call.status, call.ref, call.filer, &filter,
                                          nullptr));
    // Zero matches and several matches are treated alike. The status stays OK in that case, and
    // setShareOutput raises the error.
    if (!call.ok() || found == nullptr || found->ft->getSize(found.get(), nullptr) != 1)
        return nullptr;
    CMPIData d = found->ft->getElementAt(found.get(), 0, nullptr);
    if (d.type != CMPI_ref || d.value.ref == nullptr)
        return nullptr;
    // The path belongs to the array, which is released on return, so the caller gets a clone that
    // it must release itself.
    return d.value.ref->ft->clone(d.value.ref, nullptr);
}

// Hands the share and its path back; kDone when both reached the client.
CMPIUint32 setShareOutput(Call &call, ShareType type, const char *mount, CMPIArgs *out) {
    // Used by create and modify alike. The clone is held by a smart pointer, so it is released on
    // each return below.
    PathPtr share(findFileSharebyMount(call, type, mount));
    // Tested before the null check, so that an error from the lookup is not replaced by the
    // message that no share was created.
    if (!call.ok())
        return kFailed;
    if (share == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNotCreated);
        return kFailed;
    }
    CMPIValue v;
    v.ref = share.get();
    CMPIStatus st = out->ft->addArg(out, "TheShare", &v, CMPI_ref);
    // For CMPI_chars the value argument is the C string itself, not the address of a CMPIValue,
    // hence the cast. It is added after TheShare has succeeded, so st holds the first error.
    if (st.rc == CMPI_RC_OK)
        st = out->ft->addArg(out, "SharedElementPath", reinterpret_cast<const CMPIValue *>(mount), CMPI_chars);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, kNoMemory);
        dropStatus(st);
        return kFailed;
    }
    return kDone;
}

// Creates the share for the type the goal stands for, then returns the reference and path of what
// the filer made.
CMPIData createExportedShareMethod(Call &call, const CMPIArgs *in, CMPIArgs *out) {
    FESInputParams p;
    if (!getCreateExportedShareParams(call, in, p))
        return methodResult(kFailed);
    const ShareType type = p.mNewGoal != nullptr ? p.mNewGoal->mShareType : SHARE_TYPE_UNKNOWN;
    // Zeroed first, so that a field without an argument reaches the filer request as null. The
    // request merely borrows the texts of p, which lives until the method returns.
    ExportManip request{};
    request.mType = type;
    request.mVolumeUUID = p.mVolumeUUID;
    request.mFSPath = p.mNewSharedElementPath;
    request.mShareName = p.mNewShareName;
    request.mComment = p.mNewComment;
    request.mDefaultUser = p.mNewDefaultUserID;
    request.mRootAccessHosts = p.mNewAccessRootURIs;
    KStatus k;
    char *made = nullptr;
    createExportedShare(call.filer, &request, &made, k.get());
    // Takes ownership before the status is checked, so that a path returned along with an error is
    // freed too.
    Text path(made);
    if (!call.check(k))
        return methodResult(kFailed);
    // Searches by the path the request returned, not by the SharedElementPath the client asked
    // for.
    return methodResult(setShareOutput(call, type, path.get(), out));
}

// Settles all checks first, namely same protocol, same name and share present on the volume, and
// sends the change afterwards, so a refused call leaves the share as it was.
CMPIData modifyExportedShareMethod(Call &call, const CMPIArgs *in, CMPIArgs *out) {
    FESInputParams p;
    if (!getModifyExportedShareParams(call, in, p))
        return methodResult(kFailed);
    // The goal serves just for this comparison; none of its values go into the request.
    if (p.mNewGoal != nullptr && p.mNewGoal->mShareType != p.mExistingShareType) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_FileExportService: Goal and TheShare must represent the same FileSharingProtocol");
        return methodResult(kFailed);
    }
    // Giving the current name again is allowed, so a client can send back the values it has read.
    if (p.mNewShareName != nullptr && strCompare(p.mNewShareName, p.mExistingShareName) != 0) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                   "KALIX_FileExportService: ElementName cannot change the share name of the TheShare parameter");
        return methodResult(kFailed);
    }
    KStatus k;
    // The volume filter is null when Root was not given; with a Root, a share on another volume is
    // not found and is refused below.
    KVRList *found = getAllShares(call.filer, p.mExistingShareType, nullptr, p.mExistingShareName, p.mVolumeUUID,
                                  k.get());
    if (!call.check(k))
        return methodResult(kFailed);
    // NFS exports are named by their path, which the share-name filter leaves alone.
    Share *kept = nullptr;
    for (KVRListIter *pos = KVRList_getFirst(found); pos != nullptr && kept == nullptr;
         pos = KVRList_getNext(found, pos)) {
        auto *s = static_cast<Share *>(KVRList_getElement(pos));
        // Compares the name itself, since for NFS the list can hold exports other than the one
        // wanted.
        if (strCompare(s->mShare, p.mExistingShareName) == 0)
            kept = s;
    }
    // Has to happen before freeShares, which frees the shares still in the list; kept would
    // otherwise point to freed memory.
    if (kept != nullptr)
        KVRList_remove(found, kept);
    freeShares(found);
    // From here on the smart pointer owns the kept share. It has to live to the end, because its
    // mMount is used for the output.
    std::unique_ptr<Share, void (*)(Share *)> share(kept, freeShare);
    if (share == nullptr) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_FileExportService: TheShare does not reside on the Root filesystem");
        return methodResult(kFailed);
    }
    // Volume and path stay null in this request: the share is named by its type and name, and null
    // comment, user or host fields are arguments the client did not give.
    ExportManip request{};
    request.mType = p.mExistingShareType;
    request.mShareName = p.mExistingShareName;
    request.mComment = p.mNewComment;
    request.mDefaultUser = p.mNewDefaultUserID;
    request.mRootAccessHosts = p.mNewAccessRootURIs;
    modifyExportedShare(call.filer, &request, k.get());
    if (!call.check(k))
        return methodResult(kFailed);
    return methodResult(setShareOutput(call, p.mExistingShareType, share->mMount, out));
}

// Has no output arguments, since no share is left to refer to; the result follows from the status
// alone.
CMPIData releaseExportedShareMethod(Call &call, const CMPIArgs *in, CMPIArgs *) {
    FESInputParams p;
    if (!getReleaseExportedShareParams(call, in, p))
        return methodResult(kFailed);
    ExportManip request{};
    request.mType = p.mExistingShareType;
    request.mShareName = p.mExistingShareName;
    KStatus k;
    releaseExportedShare(call.filer, &request, k.get());
    return methodResult(call.check(k) ? kDone : kFailed);
}

// The record type is the empty Service, so every property is either a constant or derived from a
// key.
struct FileExportServiceModel : ModelBase<Service> {
    static constexpr const char *className = kClass;
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "KALIX_FileExportService instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");

    // Three of the keys are constants, and find checks these itself; SystemName is the one that
    // tells the services of different filers apart.
    static constexpr Key keys[] = {
        fixedKey("Name", kServiceName),
        fixedKey("SystemCreationClassName", kStorageSystem),
        systemNameKey("SystemName"),
        fixedKey("CreationClassName", kClass),
    };

    static constexpr Prop props[] = {
        keyProp("Name"),
        keyProp("CreationClassName"),
        keyProp("SystemCreationClassName"),
        keyProp("SystemName"),
        fixedChars("StartMode", "automatic"),
        fixedBool("Started", true),
        fixedU16("EnabledDefault", 2),
        fixedU16("EnabledState", 5),
        fixedU16("RequestedState", 12),
        fixedChars("ElementName", "File Export Service"),
        fixedChars("Caption", "File Export Service"),
    };

    // A null handler marks a method that is known but not supported, which gives kNotSupported. A
    // name missing from this table is an error instead, so these entries matter although they do
    // nothing.
    static constexpr Method methods[] = {
        {"CreateExportedShare", createExportedShareMethod},
        {"ModifyExportedShare", modifyExportedShareMethod},
        {"ReleaseExportedShare", releaseExportedShareMethod},
        {"StartService", nullptr},
        {"StopService", nullptr},
        {"RequestStateChange", nullptr},
    };

    // The row is static: the list is freed without it.
    static void freeList(KVRList *list) { KVRList_free(list, nullptr); }

    // The cast fits the list's non-const element type; nothing may write to or free the shared row
    // through it.
    static void append(Call &call, KVRList *records) {
        if (KVRList_append(records, const_cast<Service *>(&gService)) == 0)
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
    }

    // Associations ignore both filter words: every filer has its one service.
    static void fill(Call &call, const Filter &, bool, KVRList *records) { append(call, records); }

    // The service is there when the path's fixed keys are its own.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        for (const char *key : {"Name", "CreationClassName", "SystemCreationClassName"}) {
            // A fresh status for each key makes a missing key mean "not this service" instead of
            // failing the whole call.
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            const char *value = getKeyAsConstChar(&st, path, key);
            const bool own = st.rc == CMPI_RC_OK && value != nullptr;
            dropStatus(st);
            // Chooses by the key's first letter: 'N' is Name, 'C' is CreationClassName, and what
            // remains is SystemCreationClassName. Another key added to the loop with one of these
            // letters would get the wrong value.
            const char *expected = key[0] == 'N' ? kServiceName : key[0] == 'C' ? kClass : kStorageSystem;
            if (!own || passesStringFilter(expected, value) == 0)
                return;
        }
        append(call, records);
    }
};

// The service must exist before any method, known or not, is looked at.
CMPIData invokeMethod(const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *status,
                      const CMPIObjectPath *path, const char *name, const CMPIArgs *in, CMPIArgs *out) {
    // Starts without a filer, because it is the existence check that finds out which filer the
    // path belongs to.
    Call call{broker, context, status, path, nullptr};
    call.clear();
    Filer *found = nullptr;
    const int there = Frame<FileExportServiceModel>::exists(call, path, false, nullptr, nullptr, &found);
    // Wrapped at once so that the filer is released on each return, including the error ones.
    FilerPtr filer(found);
    // A failed check and a missing service are kept apart: the first keeps its own error, the
    // second becomes "not found".
    if (!call.ok())
        return noMethodResult();
    if (there == 0 || filer == nullptr) {
        call.raise(CMPI_RC_ERR_NOT_FOUND, "KALIX_FileExportService instance does not exist");
        return noMethodResult();
    }
    // The handlers reach the filer through this borrowed pointer, which is valid until filer goes
    // out of scope at the end of the call.
    call.filer = filer.get();
    for (const Method &m : FileExportServiceModel::methods) {
        if (strCompare(m.name, name) != 0)
            continue;
        // The first entry with the name decides, and the loop ends without looking at the rest.
        return m.handler != nullptr ? m.handler(call, in, out) : methodResult(kNotSupported);
    }
    call.raise(CMPI_RC_ERR_METHOD_NOT_FOUND, "KALIX_FileExportService Method does not exist");
    return noMethodResult();
}

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(FileExportServiceModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(FileExportServiceModel);

// Has C linkage, so it goes by its plain name; the work runs inside guardValue, with an empty
// method result as the value to fall back on.
extern "C" CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                     const CMPIObjectPath *p, const char *m, const CMPIArgs *in,
                                     CMPIArgs *out) {
    return kvr::guardValue(b, s, noMethodResult(), [&] { return invokeMethod(b, c, s, p, m, in, out); });
}
// Makes the build fail if the parameters or the return type drift from the function type the kit
// declares.
static_assert(std::is_same_v<decltype(&invokeMethodImpl), KVRInvokeMethodFunc>);
