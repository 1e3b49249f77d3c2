// The model of KALIX_AuthorizedPrivilege: the right of one initiator to reach
// the LUNs of one igroup, one instance per (igroup, initiator) pair. Its
// InstanceID names the pair as "<igroup>|<initiator>".
#include <kvr_model.h>

#include <cstdint>
#include <string>

namespace {

using namespace kalix::model;

// Frees the list together with the pairs still in it. The list a fetch returned, the records list
// and the indication callbacks' list all go through here, so each may hold only CXAuthorizedPath
// elements.
void freePaths(KVRList *paths) { KVRList_free(paths, freeCXAuthorizedPath); }

// Moves every pair of a list into records.
void takePairs(Call &call, KVRList *pairs, KVRList *records) {
    // The loop has no step of its own: KVRList_removeIter takes the pair out and moves pos on.
    // Each pair thus belongs to one list at a time, and freeing both lists later frees no pair
    // twice.
    KVRListIter *pos = KVRList_getFirst(pairs);
    while (pos != nullptr && call.ok()) {
        void *pair = KVRList_removeIter(pairs, &pos);
        // A pair that could not be appended is in neither list by now, so it has to be freed here.
        // The raised error ends the loop; pairs not yet reached stay in the source list for the
        // caller to free.
        if (KVRList_append(records, pair) == 0) {
            freeCXAuthorizedPath(pair);
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_AuthorizedPrivilegeInsufficient memory");
        }
    }
}

// Fetches the matching pairs and hands them to records, which owns them from then on. A null name
// leaves that side of the pair open.
void pairsOf(Call &call, const char *igroup, const char *initiator, KVRList *records) {
    KStatus k;
    KVRList *pairs = getAuthorizedPaths(call.filer, igroup, initiator, k.get());
    if (call.check(k))
        takePairs(call, pairs, records);
    // Runs whether or not the fetch succeeded: after a full move only the emptied list is left,
    // after a failed append also the pairs that were not moved.
    freePaths(pairs);
}

struct AuthorizedPrivilegeModel : ModelBase<CXAuthorizedPath> {
    static constexpr const char *className = "KALIX_AuthorizedPrivilege";
    static constexpr const char *memoryMessage = "KALIX_AuthorizedPrivilegeInsufficient memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID",
                      [](Call &, const CXAuthorizedPath &p) {
                          // find() splits this text again, so separator and order must change in
                          // both places together.
                          return std::string(p.mIGroup) + "|" + p.mInitiator;
                      }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID", true),
        valueProp("Activities",
                  [](Call &, const CXAuthorizedPath &) {
                      // The same seven values for each pair; the record is not read.
                      return PropValue::u16Array({1, 2, 3, 4, 5, 6, 7});
                  }),
        fixedChars("ElementName", "Root Privilege"),
        fixedBool("PrivilegeGranted", true),
    };

    static void freeList(KVRList *records) { freePaths(records); }

    // Filter word 1: an initiator name, word 2: an igroup name (NULL: any).
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const char *initiator = filter.given ? static_cast<const char *>(filter.word1) : nullptr;
        const char *igroup = filter.given ? static_cast<const char *>(filter.word2) : nullptr;
        // The filter has the initiator first, pairsOf the igroup. Both are plain C strings, so the
        // compiler would not notice a swap.
        pairsOf(call, igroup, initiator, records);
    }

    // "<igroup>|<initiator>": the pair, while the filer still has it.
    static void find(Call &call, const CMPIObjectPath *, const char *name, KVRList *records) {
        // A null name becomes empty text, which has no bar and so ends below with no records and
        // no error raised.
        const std::string text = name != nullptr ? name : "";
        const std::size_t bar = text.find('|');
        // Both halves must be non-empty, since an empty name is not the null that means any.
        // "ig1|hostA" has its bar at 3 and gives "ig1" and "hostA"; "ig1|" has size 4, equal to
        // bar + 1, and finds nothing.
        if (bar == std::string::npos || bar == 0 || bar + 1 == text.size())
            return;
        const std::string igroup = text.substr(0, bar);
        const std::string initiator = text.substr(bar + 1);
        pairsOf(call, igroup.c_str(), initiator.c_str(), records);
    }
};

using PrivilegeFrame = kalix::model::Frame<AuthorizedPrivilegeModel>;

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(AuthorizedPrivilegeModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(AuthorizedPrivilegeModel);

// The indication callbacks: privileges are not polled (no list, no instance);
// two pairs are the same when both names are.
extern "C" {

CMPIInstance *getSingleInstance(const CMPIBroker *broker, CMPIStatus *status,
                                const CMPIObjectPath *ref, const Filer *filer,
                                const CXAuthorizedPath *record, const char **properties) {
    return ::kvr::guardValue<CMPIInstance *>(broker, status, nullptr, [&]() -> CMPIInstance * {
        Call call{broker, nullptr, status, ref, filer};
        call.clear();
        // A missing record is reported as a failure, with null returned; a present one is only
        // read here and stays the caller's.
        if (record == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, AuthorizedPrivilegeModel::memoryMessage);
            return nullptr;
        }
        return PrivilegeFrame::singleInstance(call, *record, properties);
    });
}

KVRList *enumIndElements(const CMPIBroker *broker, const CMPIContext *, const Filer *, int,
                         CMPIStatus *status) {
    // The cleared status tells this null list apart from a failed enumeration.
    clearCMPIError(broker, status);
    return nullptr;
}

void freeIndElements(KVRList *elements) {
    ::kvr::guardVoid([&] {
        // enumIndElements gives null, so null has to be accepted here.
        if (elements != nullptr)
            freePaths(elements);
    });
}

CMPIInstance *newInstanceFromIndElement(const CMPIBroker *broker, const CMPIContext *,
                                        const CMPIObjectPath *, const Filer *, void *,
                                        CMPIStatus *status) {
    clearCMPIError(broker, status);
    return nullptr;
}

// Returns 1 for the same pair and 0 otherwise, not an ordering as strcmp does: ("ig1", "hostA")
// against ("ig1", "hostB") gives 0. Two nulls count as equal, a null and a record do not.
int compareIndElements(void *a, void *b, int) {
    if (a == nullptr || b == nullptr)
        return a == b ? 1 : 0;
    const auto *x = static_cast<const CXAuthorizedPath *>(a);
    const auto *y = static_cast<const CXAuthorizedPath *>(b);
    return strCompare(x->mIGroup, y->mIGroup) == 0 && strCompare(x->mInitiator, y->mInitiator) == 0
               ? 1
               : 0;
}

} // extern "C"

// Functions with C linkage carry no parameter types in their symbols, so a signature that drifts
// from the expected callback type would still link; these checks stop it at compile time.
static_assert(std::is_same_v<decltype(&enumIndElements), KVREnumIndElementsFunc>);
static_assert(std::is_same_v<decltype(&freeIndElements), KVRFreeIndElementsFunc>);
static_assert(std::is_same_v<decltype(&newInstanceFromIndElement), KVRNewInstanceFromIndElementFunc>);
static_assert(std::is_same_v<decltype(&compareIndElements), KVRCompareIndElementsFunc>);
