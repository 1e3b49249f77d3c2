// The skeleton's indication callbacks: one element per listed object, paired
// by its keys and changed when a property of Table::state differs.
#include "outside_model.h"

#include <kvr_guards.h>
#include <kvr_loader.h>

#include <new>
#include <type_traits>

using namespace kalix::outside;

namespace {

// Deletes the objects first, then frees the list with no element callback, as the objects are
// already gone by then.
void freeElements(KVRList *elements) {
    for (KVRListIter *p = KVRList_getFirst(elements); p != nullptr; p = KVRList_getNext(elements, p))
        delete static_cast<Object *>(KVRList_getElement(p));
    KVRList_free(elements, nullptr);
}

} // namespace

extern "C" {

KVR_EXPORT KVRList *enumIndElements(const CMPIBroker *b, const CMPIContext *c, const Filer *f,
                                    int, CMPIStatus *s) {
    return kvr::guardValue<KVRList *>(b, s, nullptr, [&]() -> KVRList * {
        // There is no request path here, so call.ref stays null; newInstanceFromIndElement gets
        // the path later, when instanceOf needs it.
        Call call{b, c, s, nullptr, f};
        call.clear();
        Objects objects;
        kTable.list(call, Filter{}, objects);
        if (!call.ok())
            return nullptr;
        // An empty listing still returns a list; nullptr stands for a failure with the status set.
        KVRList *elements = KVRList_new();
        if (elements == nullptr) {
            raiseNoMemory(call);
            return nullptr;
        }
        for (Object &o : objects) {
            Object *element = new (std::nothrow) Object(std::move(o));
            // An element that could not be appended is not in the list, so it is deleted on its
            // own before freeElements deletes those already there. Deleting null does nothing,
            // which covers a failed new.
            if (element == nullptr || KVRList_append(elements, element) == 0) {
                delete element;
                freeElements(elements);
                raiseNoMemory(call);
                return nullptr;
            }
        }
        return elements;
    });
}

KVR_EXPORT void freeIndElements(KVRList *elements) {
    kvr::guardVoid([&] {
        if (elements != nullptr)
            freeElements(elements);
    });
}

KVR_EXPORT CMPIInstance *newInstanceFromIndElement(const CMPIBroker *b, const CMPIContext *c,
                                                   const CMPIObjectPath *p, const Filer *f, void *e,
                                                   CMPIStatus *s) {
    return kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&]() -> CMPIInstance * {
        Call call{b, c, s, p, f};
        call.clear();
        if (e == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, kTable.notFound);
            return nullptr;
        }
        // The element is read and not taken over: it stays with the list until freeIndElements.
        return instanceOf(call, *static_cast<const Object *>(e), nullptr);
    });
}

// 1 when both are the same object in the same watched state (keys only: the
// same object); both NULL are equal, one NULL is not.
KVR_EXPORT int compareIndElements(void *a, void *b, int keysOnly) {
    return kvr::guardQuiet(0, [&]() -> int {
        if (a == nullptr || b == nullptr)
            return a == b ? 1 : 0;
        const Object &x = *static_cast<const Object *>(a);
        const Object &y = *static_cast<const Object *>(b);
        if (!sameKeys(x, y))
            return 0;
        if (keysOnly != 0)
            return 1;
        // A property missing from both sides counts as equal, one missing from a single side as a
        // change. With an empty state list, equal keys are enough.
        for (const char *name : kTable.state)
            if (!sameValue(x.get(name), y.get(name)))
                return 0;
        return 1;
    });
}

} // extern "C"

// A signature that drifts from the loader's function type fails to compile here; extern "C" names
// carry no parameter types, so linking would not notice.
static_assert(std::is_same_v<decltype(&enumIndElements), KVREnumIndElementsFunc>);
static_assert(std::is_same_v<decltype(&freeIndElements), KVRFreeIndElementsFunc>);
static_assert(std::is_same_v<decltype(&newInstanceFromIndElement), KVRNewInstanceFromIndElementFunc>);
static_assert(std::is_same_v<decltype(&compareIndElements), KVRCompareIndElementsFunc>);
