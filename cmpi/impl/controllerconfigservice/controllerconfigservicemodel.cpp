// The model of KALIX_ControllerConfigurationService: one masking and mapping
// service per filer, with ExposePaths, HidePaths and DeleteProtocolController.
// A view is an igroup with the LUNs mapped to it. A change that fails part-way
// is undone on the filer, so a client finds it as asked or as it was.
#include <kvr_model.h>

#include "maskingrequests.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;
using ccs::CTRLCONFIGSERV_OPS_PARAMS;
using ccs::kClass;

constexpr const char *kNoMemory = "KALIX_ControllerConfigurationServiceInsufficient memory";
const char *const kNoConnection =
    "KALIX_ControllerConfigurationService Unable to create server connection";
const char *const kBadLU = "KALIX_ControllerConfigurationService:  Invalid Logial Unit specified. ";
const char *const kBadInitiator =
    "KALIX_ControllerConfigurationService:  Invalid Initiator specified. ";
const char *const kIGroupPrefix = "KALIX_PATH_";
// New names that another client took in the same second are skipped this
// many times before the create is given up.
constexpr int kNameAttempts = 8;

// Return values of the methods. They travel in the CMPIData result, beside the CMPIStatus that
// carries the error text, so a failing branch has to see to both.
constexpr CMPIUint32 kOK = 0;
constexpr CMPIUint32 kNotSupported = 1;
constexpr CMPIUint32 kFailed = 4;
constexpr CMPIUint32 kInvalidParameter = 5;
constexpr CMPIUint32 kInvalidLU = 4097;
constexpr CMPIUint32 kInvalidInitiator = 4098;

// The null pointer ends the list. A name added here also needs a branch in invokeMethodImpl, whose
// last else runs deleteProtocolController without comparing the name.
const char *const gSupportedMethods[] = {"ExposePaths", "HidePaths", "DeleteProtocolController",
                                         nullptr};

// This deleter and the two after it tie connections and igroup data to a scope, so the many early
// returns below need no cleanup code.
struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;

struct IGroupsFree {
    void operator()(KVRList *l) const { freeIGroupInfo(l); }
};
using IGroups = std::unique_ptr<KVRList, IGroupsFree>;

struct IGroupFree {
    void operator()(IGroupInfo *g) const { freeIGroup(g); }
};
using IGroupPtr = std::unique_ptr<IGroupInfo, IGroupFree>;

// Owns what the parameter readers fill in and gives it back through clearOPsParams at the end of
// the scope. Copying is off because two copies would release the same lists. Pointers taken from
// it, such as mSPCIGroup, must not be used after it is gone.
struct Params : CTRLCONFIGSERV_OPS_PARAMS {
    Params() = default;
    Params(const Params &) = delete;
    Params &operator=(const Params &) = delete;
    ~Params() { ccs::clearOPsParams(this); }
};

// A status for undo steps: each is tried, a failure is only logged (every
// raised error reaches the broker log).
struct UndoStatus {
    // Kept apart from Work::status so that an undo step cannot overwrite the error that made it
    // necessary; that first error is the one the client gets.
    CMPIStatus s = {CMPI_RC_OK, nullptr};
    UndoStatus() = default;
    UndoStatus(const UndoStatus &) = delete;
    UndoStatus &operator=(const UndoStatus &) = delete;
    ~UndoStatus() { dropStatus(s); }
};

template <class T>
T *at(KVRListIter *pos) {
    // The cast is unchecked, so T has to be what the list holds: char for LUN paths,
    // KALIXInitiator for initiators, CMPIUint16 for device accesses.
    return static_cast<T *>(KVRList_getElement(pos));
}

// One method call on one filer over one connection.
struct Work {
    const CMPIBroker *broker;
    CMPIStatus *status;
    const CMPIObjectPath *ref;
    const Filer *filer;
    // Borrowed from the ServerPtr of the running method and null until that is open. exposePaths
    // and hidePaths set it before they call a helper; deleteProtocolController passes its
    // connection directly and leaves this one null.
    cxServerInfo *conn;
    CMPIArgs *out;

    bool ok() const { return status->rc == CMPI_RC_OK; }
    void raise(CMPIrc rc, const char *text) const { raiseCMPIError(broker, status, rc, text); }
    void raiseK(KALIXStatus *k) const { raiseCMPIErrorKALIX(broker, status, k); }
    // Turns the shared status into a return value, so an error that was raised earlier gives
    // kFailed as well, even if the output parameter was added.
    CMPIUint32 outParam(const char *igroup) const {
        ccs::addSPCOutputParam(broker, filer, ref, igroup, out, status);
        return ok() ? kOK : kFailed;
    }
};

// Has no status to report through. A null pointer is the only sign of failure, and each caller
// turns it into an error of its own.
ServerPtr openConnection(const Filer *filer) {
    return ServerPtr(createServerInfo(filer->mHost, filer->mUserName, filer->mPwd,
                                      filer->mDevice, filer->mComType, filer->mPort));
}

// A request without an access list passes. Otherwise the list must be as long as the LUN list,
// with a missing LUN list counting as 0: two accesses for three LUNs are refused.
bool checkAccess(Work &w, KVRList *accesses, KVRList *luns) {
    if (accesses == nullptr)
        return true;
    const int lunCount = luns != nullptr ? KVRList_getLength(luns) : 0;
    if (KVRList_getLength(accesses) != lunCount) {
        w.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                "KALIX_ControllerConfigurationService LUNames size is not equal to DeviceAccesses "
                "size.");
        return false;
    }
    for (KVRListIter *p = KVRList_getFirst(accesses); p != nullptr;
         p = KVRList_getNext(accesses, p)) {
        const CMPIUint16 v = *at<CMPIUint16>(p);
        // Only 0 and 2 pass, and the first other value ends the check. Callers run it before
        // mapAllPaths, so a refusal leaves nothing to undo.
        if (v != 0 && v != 2) {
            w.raise(CMPI_RC_ERR_ACCESS_DENIED,
                    "KALIX_ControllerConfigurationService 'Read Only' and 'No Access' are not "
                    "supported.");
            return false;
        }
    }
    return true;
}

std::string lowerCase(const char *text) {
    std::string s(text != nullptr ? text : "");
    // tolower is undefined for negative values other than EOF, so a char that may be signed goes
    // through unsigned char first.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes back the first count initiators or LUN mappings of a list.
void undoInitiators(Work &w, const std::string &igroup, KVRList *inits, int count,
                    UndoStatus &undo) {
    // The entry at position count is the one that failed, and those after it were never tried.
    // With count 2 of 4, entries 0 and 1 are removed and the rest are left alone.
    KVRListIter *p = KVRList_getFirst(inits);
    for (int i = 0; i < count && p != nullptr; ++i, p = KVRList_getNext(inits, p))
        ccs::removeInitiatorFromIGroup(w.broker, w.conn, &undo.s, igroup.c_str(),
                                       at<KALIXInitiator>(p)->mName);
}

void undoLUNs(Work &w, const std::string &igroup, KVRList *luns, int count, UndoStatus &undo) {
    // Starts from the front again, in the order mapAllPaths used, so the first count entries are
    // exactly the ones that were mapped.
    KVRListIter *p = KVRList_getFirst(luns);
    for (int i = 0; i < count && p != nullptr; ++i, p = KVRList_getNext(luns, p))
        ccs::unmapIGroupFromLUN(w.broker, w.conn, igroup.c_str(), at<char>(p), &undo.s);
}

void undoCreate(Work &w, const std::string &igroup, UndoStatus &undo) {
    // Meant only for an igroup that this same call made. Used on an existing one it would delete
    // the client's view instead of restoring it.
    deleteIGroupForcibly(w.broker, w.conn, igroup.c_str(), &undo.s, kClass);
}

// Makes a new igroup for the initiators; its name, or "" when none was made.
std::string createView(Work &w, const KALIXInitiator &first) {
    KALIXStatus k = KALIX_STATUS_INIT;
    IGroups groups(getIGroupInfo(w.filer, nullptr, nullptr, nullptr, nullptr, nullptr, &k));
    if (checkStatus(&k) != 0) {
        w.raiseK(&k);
        clearKALIXStatus(&k);
        return "";
    }
    clearKALIXStatus(&k);
    // A starting point for the name, not a check: with 5 igroups on the filer the counter starts
    // at 6. The list itself is not searched, so a clash only shows when createIGroup reports it.
    unsigned long counter = static_cast<unsigned long>(KVRList_getLength(groups.get())) + 1;
    const std::string os = lowerCase(first.mOS);
    std::string name;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        Text made(ccs::assignRandomName(w.broker, w.status, kIGroupPrefix, &counter));
        if (made == nullptr || !w.ok())
            return "";
        ccs::createIGroup(w.broker, w.conn, first.mType, os.c_str(), made.get(), w.status);
        // Only a name clash earns another round; other failures fall through to the return below.
        // So does a clash in the last round, attempt 7 of 0 to 7, which leaves its error raised
        // for the client.
        if (w.status->rc == CMPI_RC_ERR_ALREADY_EXISTS && attempt + 1 < kNameAttempts) {
            // The status has to read OK again, or the test after the next assignRandomName would
            // end the loop at once.
            w.raise(CMPI_RC_OK, nullptr);
            continue;
        }
        if (!w.ok())
            return "";
        name = made.get();
        break;
    }
    // The igroup exists on the filer by now. If its element name cannot be stored, it has to be
    // deleted again, or an igroup that the client never hears of would stay behind.
    if (setIGroupElementName(w.broker, w.filer, name.c_str(), name.c_str(), w.status) == 0) {
        UndoStatus undo;
        undoCreate(w, name, undo);
        return "";
    }
    return name;
}

// Adds the initiators and maps the LUNs to the igroup (a new one when igroup
// is NULL). On failure every step taken is undone. The igroup worked on.
std::string mapAllPaths(Work &w, const char *igroup, KVRList *luns, KVRList *inits) {
    std::string name;
    bool created = false;
    IGroupPtr existing;
    if (igroup == nullptr) {
        // Reads the first entry without a test, so a call with a null igroup needs a list that is
        // not empty; createNewView makes sure of that. This one initiator gives the new igroup its
        // type and OS.
        auto *first = at<KALIXInitiator>(KVRList_getFirst(inits));
        name = createView(w, *first);
        if (name.empty())
            return name;
        created = true;
    } else {
        name = igroup;
        KALIXStatus k = KALIX_STATUS_INIT;
        // Fetched for the type comparison below. The lookup's own error is dropped, so a failed
        // lookup and an unknown igroup end in the same message.
        existing.reset(findIGroupInfo(w.filer, nullptr, igroup, nullptr, nullptr, nullptr, &k));
        clearKALIXStatus(&k);
        if (existing == nullptr) {
            w.raise(CMPI_RC_ERR_FAILED, " SPC doesn't exist.");
            return name;
        }
    }
    // These count completed steps only, since the undo must not touch the entry that failed. If
    // the third of four LUNs cannot be mapped, mapped is 2 and the first two are unmapped.
    int added = 0, mapped = 0;
    bool initiatorFailed = false, lunFailed = false;
    for (KVRListIter *p = KVRList_getFirst(inits); p != nullptr && w.ok();
         p = KVRList_getNext(inits, p)) {
        const auto *i = at<KALIXInitiator>(p);
        // A type mismatch is found without asking the filer, but it counts as a failed step like
        // any other: the initiators added before it are taken out again.
        if (existing != nullptr && strCompare(i->mType, existing->mType) != 0) {
            w.raise(CMPI_RC_ERR_FAILED, " Initiators have different types.");
        } else {
            ccs::addInitiatorToIGroup(w.broker, w.conn, name.c_str(), i->mName, w.status);
        }
        if (!w.ok())
            initiatorFailed = true;
        else
            ++added;
    }
    // Runs only when all initiators went in, because ok() is false after a failed one. So at most
    // one of the two flags can be set.
    for (KVRListIter *p = KVRList_getFirst(luns); p != nullptr && w.ok();
         p = KVRList_getNext(luns, p)) {
        ccs::mapIGroupToLUN(w.broker, w.conn, name.c_str(), at<char>(p), w.status);
        if (!w.ok())
            lunFailed = true;
        else
            ++mapped;
    }
    if (initiatorFailed || lunFailed) {
        UndoStatus undo;
        // Undoing just the list that failed is enough. For a new view undoCreate removes the
        // igroup afterwards, and for an existing one modifyView passes a single list. A caller
        // that gave both lists for an existing igroup would need the initiators undone after a LUN
        // failure too.
        if (initiatorFailed)
            undoInitiators(w, name, inits, added, undo);
        else
            undoLUNs(w, name, luns, mapped, undo);
        if (created)
            undoCreate(w, name, undo);
    }
    return name;
}

CMPIUint32 createNewView(Work &w, Params &p) {
    if (p.mInitiatorPortIDs == nullptr || KVRList_isEmpty(p.mInitiatorPortIDs)) {
        w.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                "KALIX_ControllerConfigurationService: InitiatorPortIDs cannot be empty creating "
                "a view");
        return kInvalidParameter;
    }
    // Tested before the first call that changes the filer, so a refused access list needs no undo.
    if (!checkAccess(w, p.mDeviceAccesses, p.mLUPaths))
        return kInvalidParameter;
    const std::string igroup = mapAllPaths(w, nullptr, p.mLUPaths, p.mInitiatorPortIDs);
    if (!w.ok())
        return kFailed;
    KALIXStatus k = KALIX_STATUS_INIT;
    // The cache is updated only after the filer has taken the whole change, so a view that was
    // undone never gets into it. The 1 goes with a new igroup; modifyView passes 0.
    if (updateCachedMappingInfo(w.filer, 1, igroup.c_str(), p.mLUPaths, p.mInitiatorPortIDs,
                                &k) == 0 || checkStatus(&k) != 0)
        w.raiseK(&k);
    clearKALIXStatus(&k);
    if (w.ok())
        ccs::updateCachedLUNs(w.broker, w.filer, p.mLUPaths, w.status);
    return w.ok() ? w.outParam(igroup.c_str()) : kFailed;
}

CMPIUint32 modifyView(Work &w, Params &p) {
    const bool haveLUNs = p.mLUPaths != nullptr;
    const bool haveInits = p.mInitiatorPortIDs != nullptr;
    // True when both lists are given and also when neither is. The undo in mapAllPaths depends on
    // this, as it takes back only one list on an existing igroup.
    if (haveLUNs == haveInits) {
        w.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                "KALIX_ControllerConfigurationService Modify operation can only specify ONE of "
                "the following parameters:LUNames, InitiatorPortIDs");
        return kInvalidParameter;
    }
    if (haveLUNs && !checkAccess(w, p.mDeviceAccesses, p.mLUPaths))
        return kFailed;
    const std::string igroup = mapAllPaths(w, p.mSPCIGroup, haveLUNs ? p.mLUPaths : nullptr,
                                           haveInits ? p.mInitiatorPortIDs : nullptr);
    if (!w.ok())
        return kFailed;
    KALIXStatus k = KALIX_STATUS_INIT;
    if (updateCachedMappingInfo(w.filer, 0, igroup.c_str(), haveLUNs ? p.mLUPaths : nullptr,
                                haveInits ? p.mInitiatorPortIDs : nullptr, &k) == 0 ||
        checkStatus(&k) != 0)
        w.raiseK(&k);
    clearKALIXStatus(&k);
    // The LUN cache is touched only if the request carried LUNs; a change of initiators alone
    // skips it.
    if (w.ok() && haveLUNs)
        ccs::updateCachedLUNs(w.broker, w.filer, p.mLUPaths, w.status);
    return w.ok() ? w.outParam(igroup.c_str()) : kFailed;
}

// deleted is 1 when the igroup itself is gone from the filer and 0 when only some entries left it.
// Both lists are null when a whole view was deleted.
void updateUnmapped(Work &w, int deleted, const char *igroup, KVRList *luns, KVRList *inits) {
    KALIXStatus k = KALIX_STATUS_INIT;
    if (updateCachedUnMappingInfo(w.filer, deleted, igroup, luns, inits, &k) == 0 ||
        checkStatus(&k) != 0)
        w.raiseK(&k);
    clearKALIXStatus(&k);
}

CMPIUint32 removeLUsFromView(Work &w, Params &p) {
    const char *igroup = p.mSPCIGroup;
    // Every entry is checked before the first unmap, so that a bad entry
    // leaves the view as it was.
    for (KVRListIter *q = KVRList_getFirst(p.mLUPaths); q != nullptr;
         q = KVRList_getNext(p.mLUPaths, q)) {
        if (*at<char>(q) == '\0') {
            w.raise(CMPI_RC_ERR_INVALID_PARAMETER, kBadLU);
            return kInvalidLU;
        }
    }
    int unmapped = 0;
    for (KVRListIter *q = KVRList_getFirst(p.mLUPaths); q != nullptr && w.ok();
         q = KVRList_getNext(p.mLUPaths, q)) {
        ccs::unmapIGroupFromLUN(w.broker, w.conn, igroup, at<char>(q), w.status);
        if (w.ok())
            ++unmapped;
    }
    if (!w.ok()) {
        // Maps the entries unmapped so far back in list order. If the last of three fails,
        // unmapped is 2 and the first two are mapped again; the failed one is taken to be still in
        // place.
        UndoStatus undo;
        KVRListIter *q = KVRList_getFirst(p.mLUPaths);
        for (int i = 0; i < unmapped && q != nullptr; ++i, q = KVRList_getNext(p.mLUPaths, q))
            ccs::mapIGroupToLUN(w.broker, w.conn, igroup, at<char>(q), &undo.s);
        return kFailed;
    }
    const CMPIUint32 code = w.outParam(igroup);
    if (w.ok())
        updateUnmapped(w, 0, igroup, p.mLUPaths, nullptr);
    if (w.ok())
        ccs::updateCachedLUNs(w.broker, w.filer, p.mLUPaths, w.status);
    return code;
}

CMPIUint32 removeInitiatorsFromView(Work &w, Params &p) {
    const char *igroup = p.mSPCIGroup;
    for (KVRListIter *q = KVRList_getFirst(p.mInitiatorPortIDs); q != nullptr;
         q = KVRList_getNext(p.mInitiatorPortIDs, q)) {
        // The whole list is checked before the first removal, so a nameless initiator at its end
        // cannot leave the earlier ones removed.
        if (at<KALIXInitiator>(q)->mName == nullptr) {
            w.raise(CMPI_RC_ERR_INVALID_PARAMETER, kBadInitiator);
            return kInvalidInitiator;
        }
    }
    int removed = 0;
    for (KVRListIter *q = KVRList_getFirst(p.mInitiatorPortIDs); q != nullptr && w.ok();
         q = KVRList_getNext(p.mInitiatorPortIDs, q)) {
        ccs::removeInitiatorFromIGroup(w.broker, w.conn, w.status, igroup,
                                       at<KALIXInitiator>(q)->mName);
        if (w.ok())
            ++removed;
    }
    if (!w.ok()) {
        // Adds back the first removed entries under a status of its own, so w.status still holds
        // the removal error when kFailed is returned.
        UndoStatus undo;
        KVRListIter *q = KVRList_getFirst(p.mInitiatorPortIDs);
        for (int i = 0; i < removed && q != nullptr;
             ++i, q = KVRList_getNext(p.mInitiatorPortIDs, q))
            ccs::addInitiatorToIGroup(w.broker, w.conn, igroup, at<KALIXInitiator>(q)->mName,
                                      &undo.s);
        return kFailed;
    }
    // Only the number of remaining initiators is of interest, but getFilerInitiators wants a list
    // to fill. It is freed before the number is used.
    KVRList *left = KVRList_new();
    if (left == nullptr) {
        ccs::raiseCMPIErrorMemory(w.broker, w.status);
        return kFailed;
    }
    KALIXStatus k = KALIX_STATUS_INIT;
    const int remaining = getFilerInitiators(w.filer, igroup, nullptr, nullptr, 0, left, &k);
    // Read before clearKALIXStatus resets the outcome. A failed query must not pass for an empty
    // igroup, so without a good answer the igroup is kept, even if remaining is 0.
    const bool queried = checkStatus(&k) == 0;
    clearKALIXStatus(&k);
    KVRList_free(left, freeKALIXInitiator);
    int deleted = 0;
    // A view whose last initiator has gone is deleted as a whole. Hiding both of two initiators
    // gives remaining 0 and deleted 1; hiding one of them gives remaining 1, and the igroup stays.
    if (queried && remaining == 0) {
        deleteIGroupForcibly(w.broker, w.conn, igroup, w.status, kClass);
        if (!w.ok())
            return kFailed;
        deleted = 1;
    }
    const CMPIUint32 code = w.outParam(igroup);
    if (w.ok())
        updateUnmapped(w, deleted, igroup, nullptr, p.mInitiatorPortIDs);
    return code;
}

// Reached from hidePaths when the request names a view but neither list. It differs from
// deleteProtocolController in adding the igroup as an output parameter at the end.
CMPIUint32 deleteView(Work &w, const char *igroup) {
    deleteIGroupForcibly(w.broker, w.conn, igroup, w.status, kClass);
    if (!w.ok())
        return kFailed;
    updateUnmapped(w, 1, igroup, nullptr, nullptr);
    return w.ok() ? w.outParam(igroup) : kFailed;
}

// A LUN name that names no LUN is refused before the filer is touched.
bool lunNamesResolved(Work &w, KVRList *paths) {
    for (KVRListIter *q = KVRList_getFirst(paths); q != nullptr; q = KVRList_getNext(paths, q)) {
        if (*at<char>(q) == '\0') {
            w.raise(CMPI_RC_ERR_INVALID_PARAMETER, kBadLU);
            return false;
        }
    }
    return true;
}

// The parameters are read and tested before the connection is opened, so a bad request never
// reaches the filer. A request without an igroup makes a new view, one with an igroup changes that
// view.
CMPIUint32 exposePaths(Work &w, const CMPIArgs *in) {
    ccs::trace(w.broker, "ExposePaths operation starting...");
    Params p;
    ccs::getExposeOPParams(w.broker, w.filer, in, &p, w.status);
    if (!w.ok() || !lunNamesResolved(w, p.mLUPaths))
        return kFailed;
    ServerPtr conn = openConnection(w.filer);
    if (conn == nullptr) {
        w.raise(CMPI_RC_ERR_FAILED, kNoConnection);
        return kFailed;
    }
    w.conn = conn.get();
    return p.mSPCIGroup == nullptr ? createNewView(w, p) : modifyView(w, p);
}

CMPIUint32 hidePaths(Work &w, const CMPIArgs *in) {
    ccs::trace(w.broker, " HidePaths operation starting");
    Params p;
    ccs::getHideOPParams(w.broker, w.filer, in, &p, w.status);
    if (!w.ok())
        return kFailed;
    // Every action below works on an existing igroup, so unlike exposePaths this method has no
    // meaning for a request without one.
    if (p.mSPCIGroup == nullptr) {
        w.raise(CMPI_RC_ERR_FAILED,
                "KALIX_ControllerConfigurationService: One ProtocolController must be specified");
        return kInvalidParameter;
    }
    ServerPtr conn = openConnection(w.filer);
    if (conn == nullptr) {
        w.raise(CMPI_RC_ERR_FAILED, kNoConnection);
        return kFailed;
    }
    w.conn = conn.get();
    // The lists choose the action: LUNs alone are unmapped, initiators alone are removed, both
    // together are refused, and neither deletes the whole view. A list that is present but empty
    // counts as given, so it does not lead to deleteView.
    const bool haveLUNs = p.mLUPaths != nullptr;
    const bool haveInits = p.mInitiatorPortIDs != nullptr;
    if (haveLUNs && haveInits) {
        w.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                "KALIX_ControllerConfigurationService HidePaths can only specify ONE of the "
                "following parameters:LUNames, InitiatorPortIDs");
        return kFailed;
    }
    if (haveLUNs)
        return removeLUsFromView(w, p);
    if (haveInits)
        return removeInitiatorsFromView(w, p);
    return deleteView(w, p.mSPCIGroup);
}

// The igroup of the required "ProtocolController" reference; NULL with the
// status raised.
char *getIGroupFromProtocolController(Work &w, const CMPIArgs *in) {
    const char *const name = "ProtocolController";
    ccs::trace(w.broker, "Extracting ProtocolController parameter");
    // Left unset on purpose of use: it may be read only after isParamPresent has reported the
    // parameter as present.
    CMPIData data;
    if (isParamPresent(kClass, w.broker, in, name, &data, w.status) == 0) {
        raiseFormattedError(w.broker, w.status, CMPI_RC_ERR_NOT_FOUND,
                            "%s: Parameter '%s' is missing.", kClass, name);
        return nullptr;
    }
    // The value is a union, so the type has to be known before value.ref is read.
    if (data.type != CMPI_ref) {
        raiseFormattedError(w.broker, w.status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s: Parameter '%s' must be of type, Reference.", kClass, name);
        return nullptr;
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    const char *deviceID = getKeyAsConstChar(&st, data.value.ref, "DeviceID");
    // The lookup status can go, because a null deviceID is enough of a sign and gets its own
    // message below.
    dropStatus(st);
    if (deviceID == nullptr) {
        w.raise(CMPI_RC_ERR_FAILED,
                "KALIX_ControllerConfigurationService: ProtocolController element has NULL "
                "DeviceID key.");
        return nullptr;
    }
    KALIXStatus k = KALIX_STATUS_INIT;
    // The decoded name passes to the caller, who has to free it; deleteProtocolController holds it
    // in a Text.
    char *igroup = nullptr;
    decodeProtocolControllerDeviceID(deviceID, &igroup, &k);
    if (checkStatus(&k) != 0)
        w.raiseK(&k);
    else if (igroup == nullptr)
        w.raise(CMPI_RC_ERR_FAILED, "KALIX_ControllerConfigurationService: Insufficient Memory.");
    clearKALIXStatus(&k);
    return igroup;
}

// The value of "DeleteUnits" has no effect: the LUNs are never deleted.
bool checkDeleteUnitsParam(Work &w, const CMPIArgs *in) {
    ccs::trace(w.broker, "Extracting DeleteUnits parameter");
    CMPIData data;
    // The parameter is optional, so its absence is fine unless the lookup itself raised an error.
    // That is why this returns ok() and not simply true.
    if (isParamPresent(kClass, w.broker, in, "DeleteUnits", &data, w.status) == 0)
        return w.ok();
    if (data.type != CMPI_boolean) {
        raiseFormattedError(w.broker, w.status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s: Parameter '%s' must be of type boolean.", kClass, "DeleteUnits");
        return false;
    }
    return true;
}

CMPIUint32 deleteProtocolController(Work &w, const CMPIArgs *in) {
    ccs::trace(w.broker, "DeleteProtocolController operation starting...");
    // Both parameters are examined before a connection is opened. The out arguments stay untouched
    // here, so success is told by the return value alone.
    Text igroup(getIGroupFromProtocolController(w, in));
    if (igroup == nullptr || !checkDeleteUnitsParam(w, in))
        return kFailed;
    ServerPtr conn = openConnection(w.filer);
    if (conn == nullptr) {
        w.raise(CMPI_RC_ERR_FAILED,
                "KALIX_ControllerConfigurationService: Unable to create server connection.");
        return kFailed;
    }
    deleteIGroupForcibly(w.broker, conn.get(), igroup.get(), w.status, kClass);
    if (!w.ok())
        return kFailed;
    updateUnmapped(w, 1, igroup.get(), nullptr, nullptr);
    return w.ok() ? kOK : kFailed;
}

// What a path that names no service answers: without a SystemName, and with
// a Name other than the SystemName.
struct NoService {
    CMPIrc nullRc;
    const char *nullText;
    const char *otherName;
};

// The two tables differ in their answer to a missing SystemName: an instance request gets
// CMPI_RC_ERR_FAILED, a method call CMPI_RC_ERR_NOT_FOUND. A Name that does not match gives
// CMPI_RC_ERR_NOT_FOUND with either table.
const NoService kInstanceNoService = {
    CMPI_RC_ERR_FAILED, "KALIX_ControllerConfigurationService SystemName key property is null",
    "KALIX_ControllerConfigurationServiceInstance not found"};
const NoService kMethodNoService = {
    CMPI_RC_ERR_NOT_FOUND, "KALIX_ControllerConfigurationService Instance not found",
    "KALIX_ControllerConfigurationService Instance not found"};

// The service a path names: its SystemName must name a managed filer and its
// Name must be that system name. The filer, or NULL with the status raised.
Filer *serviceFiler(Call &call, const CMPIObjectPath *path, const NoService &none) {
    CMPIStatus keyStatus = {CMPI_RC_OK, nullptr};
    Text systemName(getKeyAsChar(&keyStatus, path, "SystemName"));
    dropStatus(keyStatus);
    // Must come before the comparison below, where systemName serves as the filter: a null filter
    // lets any Name through.
    if (systemName == nullptr) {
        call.raise(none.nullRc, none.nullText);
        return nullptr;
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    const char *name = getKeyAsConstChar(&st, path, "Name");
    dropStatus(st);
    if (passesStringFilter(systemName.get(), name) == 0) {
        call.raise(CMPI_RC_ERR_NOT_FOUND, none.otherName);
        return nullptr;
    }
    char *filerID = nullptr;
    decodeSystemName(call.broker, call.status, systemName.get(), &filerID);
    if (!call.ok())
        return nullptr;
    // The filer returned is the caller's to free, and both callers put it into a FilerPtr at once.
    return getFilerByName(call.status, call.broker, call.context, path, filerID, 0);
}

struct Service {
    // Carries no data. The keys and properties below come from constants and the system name, and
    // the record only gives the list one element to build an instance from.
    int unused;
};

struct ControllerConfigServiceModel : ModelBase<Service> {
    static constexpr const char *className = "KALIX_ControllerConfigurationService";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage =
        "KALIX_ControllerConfigurationServiceInstance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");

    // Name and SystemName are both filled with the system name, which is the same rule
    // serviceFiler applies to an incoming path.
    static constexpr Key keys[] = {
        systemNameKey("Name"),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
        fixedKey("CreationClassName", "KALIX_ControllerConfigurationService"),
    };

    static constexpr Prop props[] = {
        keyProp("Name"),
        keyProp("CreationClassName"),
        keyProp("SystemCreationClassName"),
        keyProp("SystemName"),
        fixedU16("EnabledDefault", 2),
        fixedU16("EnabledState", 5),
        fixedU16("RequestedState", 12),
        fixedChars("Caption", "KALIX_ControllerConfigurationService"),
        fixedChars("Description", "KALIX_ControllerConfigurationService"),
        fixedChars("ElementName", "KALIX_ControllerConfigurationService"),
        fixedChars("StartMode", "Automatic"),
        fixedBool("Started", true),
    };

    static void freeList(KVRList *records) { KVRList_free(records, kvrfree); }

    // One service per filer.
    static void fill(Call &call, const Filter &, bool, KVRList *records) {
        void *one = kvrcalloc(1, sizeof(Service));
        // The record belongs to this function until the append succeeds. On failure it is freed
        // here, as freeList would never see it.
        if (one == nullptr || KVRList_append(records, one) == 0) {
            kvrfree(one);
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        }
    }
    static void find(Call &call, const CMPIObjectPath *, const char *, KVRList *records) {
        // The path and the key are ignored: a filer has one service, so a search gives the same
        // record as a listing.
        fill(call, Filter{}, true, records);
    }
};

using ServiceFrame = kalix::model::Frame<ControllerConfigServiceModel>;

int serviceExists(Call &call, const CMPIObjectPath *path, const char **properties,
                  CMPIInstance **instanceOut, Filer **filerOut) {
    // Frees the filer on return unless it is released to filerOut. That happens only when no
    // instance was asked for; a caller passing both pointers gets the instance and no filer.
    FilerPtr filer(serviceFiler(call, path, kInstanceNoService));
    if (filer == nullptr || !call.ok())
        return 0;
    if (instanceOut != nullptr) {
        // Lent to call just while the instance is built. It is set back to null afterwards because
        // the FilerPtr frees the filer on return, while call lives on in the caller.
        call.filer = filer.get();
        const Service one{0};
        *instanceOut = ServiceFrame::singleInstance(call, one, properties);
        call.filer = nullptr;
        if (!call.ok()) {
            // An instance may have been made although the status failed. It is released and the
            // pointer cleared, so the caller cannot hand out a half-filled one.
            CmpiRelease<CMPIInstance>()(*instanceOut);
            *instanceOut = nullptr;
            return 0;
        }
    } else if (filerOut != nullptr) {
        *filerOut = filer.release();
    }
    return 1;
}

} // namespace

// The entry points are the model's own (the method dispatch and the existence
// test differ from the frame's); each catches what the body throws.
extern "C" {

CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                              const CMPIObjectPath *p, const char **props) {
    return ::kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&]() -> CMPIInstance * {
        Call call{b, c, s, p, nullptr};
        call.clear();
        CMPIInstance *instance = nullptr;
        if (serviceExists(call, p, props, &instance, nullptr) != 0)
            return instance;
        // An error raised by serviceFiler or while building the instance is more exact and is
        // kept. The general text is only for a zero result with a clear status.
        if (call.ok())
            call.raise(CMPI_RC_ERR_NOT_FOUND, ControllerConfigServiceModel::notFoundMessage);
        return nullptr;
    });
}

int existsImpl(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *p, Filer **f) {
    return ::kvr::guardQuiet(0, [&] {
        // This entry point has no status parameter, so errors collect in a local one, which is
        // traced and dropped. The caller sees only 0, whether the service is missing or the check
        // failed.
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        Call call{b, c, &local, p, nullptr};
        const int found = serviceExists(call, p, nullptr, nullptr, f);
        if (local.rc != CMPI_RC_OK)
            traceFailure(b, local);
        dropStatus(local);
        return found;
    });
}

CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                             const CMPIObjectPath *p, const Filer *f, const char **props) {
    return ::kvr::guardValue<CMPIArray *>(
        b, s, nullptr, [&] { return ServiceFrame::enumInstances(b, c, s, p, f, props); });
}

CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                             const CMPIObjectPath *p, const Filer *f) {
    return ::kvr::guardValue<CMPIArray *>(
        b, s, nullptr, [&] { return ServiceFrame::enumInstNames(b, c, s, p, f); });
}

// Both filter words are ignored: the answer is the filer's one service.
CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                 const CMPIObjectPath *p, const Filer *f, void *, void *) {
    return enumInstNamesImpl(b, c, s, p, f);
}

CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                     const CMPIObjectPath *p, const Filer *f, void *, void *,
                                     const char **props) {
    return enumInstancesImpl(b, c, s, p, f, props);
}

CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                          const CMPIObjectPath *p, const char *method, const CMPIArgs *in,
                          CMPIArgs *out) {
    // The answer when no method ran: a null value marked bad, with the reason in the status.
    // guardValue gets it as its fallback as well.
    CMPIData none;
    none.type = CMPI_null;
    none.state = CMPI_badValue;
    none.value.uint64 = 0;
    return ::kvr::guardValue<CMPIData>(b, s, none, [&]() -> CMPIData {
        ccs::trace(b, "invokeMethodImpl called");
        // An unknown method leaves the status as the caller gave it.
        if (isUnsupportedMethod(method, const_cast<const char **>(gSupportedMethods)) == 0)
            return methodResult(kNotSupported);
        Call call{b, c, s, p, nullptr};
        call.clear();
        // Has to stay in scope until the method is done, because Work only borrows the filer. The
        // connection in Work starts as null; each method opens its own.
        FilerPtr filer(serviceFiler(call, p, kMethodNoService));
        if (filer == nullptr || !call.ok())
            return none;
        Work w{b, s, p, filer.get(), nullptr, out};
        CMPIUint32 code = kFailed;
        if (strCompare(method, "ExposePaths") == 0)
            code = exposePaths(w, in);
        else if (strCompare(method, "HidePaths") == 0)
            code = hidePaths(w, in);
        else
            code = deleteProtocolController(w, in);
        return methodResult(code);
    });
}

} // extern "C"

// Names with C linkage carry no parameter types, so the linker would accept an entry point with
// the wrong signature. These checks turn such a mismatch into a compile error.
static_assert(std::is_same_v<decltype(&getInstanceImpl), KVRGetInstanceFunc>);
static_assert(std::is_same_v<decltype(&enumInstancesImpl), KVREnumInstancesFunc>);
static_assert(std::is_same_v<decltype(&enumInstNamesImpl), KVREnumInstNamesFunc>);
static_assert(std::is_same_v<decltype(&existsImpl), KVRExistsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorPathImpl), KVRGetAssocPathsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>);
static_assert(std::is_same_v<decltype(&invokeMethodImpl), KVRInvokeMethodFunc>);
