// A model library written on the model frame, for the frame's tests: the
// class KALIX_TestElement, one element per "disk" of a filer. It answers by
// filer ID without talking to a filer: an ID "<name>-<n>" has n elements
// disk0, disk1, ... whose RAID states run present, spare, zeroing, present...;
// an ID with "broken" in it fails like an unreachable filer. Looking up the
// element "throws" throws an exception and "nomem" std::bad_alloc, as a model
// that meets a fault of its own would.
#include <kvr_model.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using namespace kalix::model;

// A record owns both strings as heap copies, so it has to be freed with freeElement and not by a
// plain kvrfree.
struct Element {
    char *mName;
    char *mRaidState;
    CMPIUint64 mBlocks;
};

// Takes void * so that it can be passed to KVRList_free. It also serves half-built records, whose
// uncopied strings are still null from kvrcalloc.
void freeElement(void *e) {
    Element *el = static_cast<Element *>(e);
    if (el == nullptr)
        return;
    kvrfree(el->mName);
    kvrfree(el->mRaidState);
    kvrfree(el);
}

// The storage the test model stands for: what a getter of the storage-access
// library would append for this filer.
bool readElements(const Filer *filer, KVRList *list, KStatus &status) {
    const char *id = filer != nullptr ? filer->mFilerID : nullptr;
    // A null ID is treated like a broken filer and shown as "?" in the message.
    if (id == nullptr || std::strstr(id, "broken") != nullptr) {
        setKALIXStatus(status.get(), 0,
                       (std::string("filer ") + (id ? id : "?") + " does not answer").c_str());
        return false;
    }
    // Searches from the end, so "sysa-3" gives "3" and a count of 3. Without a dash, or with text
    // after it that is no number, the count is 0 and the read succeeds with no elements.
    const char *dash = std::strrchr(id, '-');
    int count = dash != nullptr ? std::atoi(dash + 1) : 0;
    static const char *const states[] = {"present", "spare", "zeroing"};
    for (int i = 0; i < count; ++i) {
        Element *e = static_cast<Element *>(kvrcalloc(1, sizeof(Element)));
        if (e == nullptr)
            return false;
        e->mName = kvrstrdup(("disk" + std::to_string(i)).c_str());
        e->mRaidState = kvrstrdup(states[i % 3]);
        e->mBlocks = 1000ULL * static_cast<CMPIUint64>(i + 1);
        // The record is not in the list yet when one of these fails, so it is freed here. Those
        // appended earlier stay in the list, which the caller frees.
        if (e->mName == nullptr || e->mRaidState == nullptr || !KVRList_append(list, e)) {
            freeElement(e);
            setKALIXStatus(status.get(), 0, "Insufficient memory.");
            return false;
        }
    }
    return true;
}

// Filter codes of the association entry points.
enum TestFilter { TEST_FILTER_NAME = 0, TEST_FILTER_STATE = 1 };

// State 0 means no restriction. A value that is neither spare nor present is handled as other,
// which passes what the exclude filter does not match, such as "zeroing".
bool passesState(const Element &e, std::intptr_t state) {
    switch (state) {
    case 0:
        return true;
    case DISK_STATE_SPARE:
        return containsString(e.mRaidState, gSpareIncludeFilter) != 0;
    case DISK_STATE_PRESENT:
        return containsString(e.mRaidState, gPresentIncludeFilter) != 0;
    default:
        return containsString(e.mRaidState, gOtherExcludeFilter) == 0;
    }
}

// The exact match on "present" comes first, then the changing states; whatever is left gets 15, as
// "spare" does.
CMPIUint16 opStatus(const Element &e) {
    if (strCompare(e.mRaidState, "present") == 0)
        return 2;
    if (containsString(e.mRaidState, gChangingIncludeFilter))
        return 11;
    return 15;
}

CMPIData resetMethod(Call &call, const CMPIArgs *, CMPIArgs *out) {
    FilerPtr filer(filerFromSystemNameKey(call, call.ref, "SystemName"));
    if (filer == nullptr)
        return methodResult(4);
    KVRList *list = KVRList_new();
    KStatus k;
    // The result is not looked at here because the failure travels in k. The length is taken
    // before the list is freed, and k is checked only afterwards, so the list is released on both
    // ways out.
    readElements(filer.get(), list, k);
    CMPIUint32 count = static_cast<CMPIUint32>(KVRList_getLength(list));
    KVRList_free(list, freeElement);
    if (!call.check(k))
        return methodResult(4);
    CMPIValue v;
    v.uint32 = count;
    out->ft->addArg(out, "Count", &v, CMPI_uint32);
    return methodResult(0);
}

// The table is handed on as a bare pointer without a length, so the entry with the null name marks
// its end.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "Name"},
    {CMPI_uint16, "Access"},
    {0, nullptr},
};

// The description of the class that the frame works from: static tables for keys, properties and
// methods, and static functions to read, find and compare records. No object of it is made here;
// the macros at the end take the type itself.
struct TestElementModel : ModelBase<Element> {
    static constexpr const char *className = "KALIX_TestElement";
    static constexpr const char *memoryMessage = "KALIX_TestElement Insufficient Memory";
    static constexpr const char *notFoundMessage = "KALIX_TestElement No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    // The exists entry point answers 0 for a failed read as well as for a missing element, so the
    // trace is what tells them apart.
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
        fixedKey("CreationClassName", "KALIX_TestElement"),
        textKey("DeviceID", [](Call &, const Element &e) { return std::string(e.mName); }),
    };

    // A keyProp takes its text from the key of the same name in keys, so a name used there must
    // also be listed above.
    static constexpr Prop props[] = {
        fixedChars("CreationClassName", "KALIX_TestElement"),
        fixedChars("SystemCreationClassName", "KALIX_StorageSystem"),
        keyProp("SystemName"),
        keyProp("DeviceID"),
        valueProp("ElementName", [](Call &, const Element &e) { return PropValue::chars(e.mName); }),
        valueProp("Caption", [](Call &, const Element &e) { return PropValue::chars(e.mRaidState); }),
        fixedChars("Description", "KALIX_TestElement"),
        fixedU16("EnabledState", 5),
        valueProp("OperationalStatus",
                  [](Call &, const Element &e) { return PropValue::u16Array({opStatus(e)}); }),
        valueProp("NumberOfBlocks", [](Call &, const Element &e) { return PropValue::u64(e.mBlocks); }),
        fixedU64("BlockSize", 512),
        fixedBool("Primordial", true),
    };

    // A null function marks a method that is known but not served, which is answered differently
    // from a name missing here.
    static constexpr Method methods[] = {
        {"Reset", resetMethod},
        {"Format", nullptr},
    };

    static void freeList(KVRList *list) { KVRList_free(list, freeElement); }

    // Reads all elements into a list of its own and moves the matching ones to records. Without a
    // given filter the code is 0, the name filter.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        std::intptr_t code = filter.given ? reinterpret_cast<std::intptr_t>(filter.word1) : 0;
        if (code != TEST_FILTER_NAME && code != TEST_FILTER_STATE) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_TestElement Invalid Filter type");
            return;
        }
        KVRList *all = KVRList_new();
        KStatus k;
        readElements(call.filer, all, k);
        // Passes a failure on to the call; the loop is then skipped, and whatever was read before
        // the failure is freed below.
        if (call.check(k)) {
            KVRListIter *pos = KVRList_getFirst(all);
            while (pos != nullptr) {
                Element *e = static_cast<Element *>(KVRList_getElement(pos));
                bool keep = code == TEST_FILTER_NAME
                                ? passesStringFilter(static_cast<const char *>(filter.word2),
                                                     e->mName)
                                : passesState(*e, reinterpret_cast<std::intptr_t>(filter.word2));
                if (keep) {
                    // Removing moves pos on to the next element, so KVRList_getNext belongs in the
                    // other branch alone. The element leaves one list before it joins the other,
                    // as an element in both would be freed twice.
                    KVRList_removeIter(all, &pos);
                    KVRList_append(records, e);
                } else {
                    pos = KVRList_getNext(all, pos);
                }
            }
        }
        // Frees what was not moved: the rejected elements, or a partial read.
        KVRList_free(all, freeElement);
    }

    // Looks up by running fill with a name filter. An unknown name such as "disk9" raises nothing
    // and leaves records empty.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        const char *name = getKeyAsConstChar(call.status, path, "DeviceID");
        if (!call.ok())
            return;
        // Both exceptions are thrown before fill makes its list, so no records are lost on the way
        // out.
        if (name != nullptr && std::strcmp(name, "throws") == 0)
            throw std::runtime_error("KALIX_TestElement lookup threw");
        if (name != nullptr && std::strcmp(name, "nomem") == 0)
            throw std::bad_alloc();
        // A null name would let every element pass the filter, so it must not be handed on as
        // null.
        Filter byName{true, reinterpret_cast<void *>(TEST_FILTER_NAME),
                      const_cast<char *>(name != nullptr ? name : "")};
        fill(call, byName, false, records);
    }

    // The disk state, as association providers read it.
    static int existsValue(const Element &e) {
        // Never gives 0, since that answer means the element does not exist.
        if (containsString(e.mRaidState, gPresentIncludeFilter))
            return DISK_STATE_PRESENT;
        if (containsString(e.mRaidState, gSpareIncludeFilter))
            return DISK_STATE_SPARE;
        return DISK_STATE_OTHER;
    }

    // mName is the one key taken from the record. The filer is not compared, so both elements have
    // to come from the same one.
    static bool sameKeys(const Element &a, const Element &b) {
        return strCompare(a.mName, b.mName) == 0;
    }
    // The size counts as state too: the same disk with another block count is reported as changed.
    static bool sameState(const Element &a, const Element &b) {
        return strCompare(a.mRaidState, b.mRaidState) == 0 && a.mBlocks == b.mBlocks;
    }
};

} // namespace

// Placed outside the unnamed namespace, whose names have internal linkage and could not be found
// by a loader.
KVR_MODEL_INSTANCE_ENTRY_POINTS(TestElementModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(TestElementModel);
KVR_MODEL_METHOD_ENTRY_POINT(TestElementModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(TestElementModel);
