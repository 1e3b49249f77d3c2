/*
 * outside_model.h - the skeleton of the model libraries that stand in for
 * models outside the system (platform/models/<class>).
 *
 * A library is the skeleton (entry points compiled once, linked into each)
 * plus one table of its own, kTable, defined in its single source file:
 * the class, its keys, which key names the filer, and a lister that turns
 * the storage-access library's records into Objects for the filter words its
 * callers pass. The skeleton builds every path and instance from the Objects,
 * answers existsImpl and getInstanceImpl by listing the path's filer and
 * matching the path's keys, and, for the libraries that link those parts,
 * serves the indication callbacks and setInstanceImpl.
 *
 * Entry point groups, chosen per library in CMake (kalix_outside_model):
 *   always      getInstanceImpl, enumInstancesImpl, enumInstNamesImpl,
 *               existsImpl, getAssociatorPathImpl, getAssociatorInstanceImpl
 *   INDICATIONS enumIndElements, freeIndElements, newInstanceFromIndElement,
 *               compareIndElements (keys and Table::state compared)
 *   MODIFY      setInstanceImpl (Table::modify writes the change)
 *   DELETE      deleteInstanceImpl (Table::remove takes the object off the filer)
 *   METHODS     invokeMethodImpl (Table::methods, run on the existing object's filer)
 *
 * Status rule as for every model: each entry point sets the caller's status;
 * on return it is CMPI_RC_OK exactly when the call succeeded. Arrays,
 * instances and the Filer of existsImpl belong to the caller.
 */
#ifndef KALIX_OUTSIDE_MODEL_H
#define KALIX_OUTSIDE_MODEL_H

#include <kvr_model.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalix::outside {

using model::Call;
using model::FilerKey;
using model::Filter;
using model::KStatus;
using model::PropValue;

// One object of the class: its properties in the order they are set, its key
// properties among them (as texts).
// A reference an object holds (the ends of an association): the class and
// the text keys, in order, of the object it names, in the request's namespace.
struct Ref {
    std::string className;
    std::vector<std::pair<std::string, std::string>> keys;
};

class Object {
public:
    // A value of type CMPI_null (PropValue::none(), a NULL text) is not kept.
    Object &set(const char *name, PropValue value);
    const PropValue *get(std::string_view name) const;
    // The text of a property; empty when it is not a text or not set.
    std::string text(std::string_view name) const;
    const std::vector<std::pair<std::string, PropValue>> &props() const { return props_; }
    // A reference property (a key where the table names it), set after the others.
    Object &setRef(const char *name, Ref ref);
    const Ref *ref(std::string_view name) const;
    const std::vector<std::pair<std::string, Ref>> &refs() const { return refs_; }

private:
    std::vector<std::pair<std::string, PropValue>> props_;
    std::vector<std::pair<std::string, Ref>> refs_;
};
using Objects = std::vector<Object>;

struct Table {
    const char *className;
    const char *notFound;             // rc 6 of getInstanceImpl and setInstanceImpl
    FilerKey filerKey;                // the key that names the object's filer
    std::span<const char *const> keys;  // path keys in order; text properties of each object
    // Appends the objects on call.filer that the filter words select
    // (filter.given is false for an enumeration); failures raised on call.
    void (*list)(Call &call, const Filter &filter, Objects &out);
    // The candidates for the object a path names (localName: the local part
    // of an instance-ID filer key); NULL: every object of the filer. Only
    // candidates whose keys equal the path's count.
    void (*find)(Call &call, const CMPIObjectPath *path, const std::string &localName,
                 Objects &out) = nullptr;
    // existsImpl's answer for a found object; NULL: 1.
    int (*existsValue)(const Object &object) = nullptr;
    // Indications: the properties whose change is a modification.
    std::span<const char *const> state = {};
    // setInstanceImpl: writes what the client changed in instance (the
    // properties listed, NULL: all) to the object's filer, call.filer;
    // failures raised on call.
    void (*modify)(Call &call, const Object &current, const CMPIInstance *instance,
                   const char **properties) = nullptr;
    // deleteInstanceImpl: takes the object off its filer, call.filer;
    // failures raised on call.
    void (*remove)(Call &call, const Object &current) = nullptr;
    // An association class: the reference key whose object filerKey is read
    // from (NULL: filerKey is a key of the path itself).
    const char *filerRef = nullptr;
    // invokeMethodImpl: the extrinsic methods, each run with call.filer the
    // filer of the object the path names (a NULL handler answers 1).
    std::span<const model::Method> methods = {};
};

// The one table of the library being built.
extern const Table kTable __attribute__((visibility("hidden")));

// ---- Helpers for tables ----

// The filter words as a code and a text; an enumeration has code 0 and no text.
inline std::intptr_t filterCode(const Filter &f) { return reinterpret_cast<std::intptr_t>(f.word1); }
inline const char *filterText(const Filter &f) { return static_cast<const char *>(f.word2); }

// The records of one storage-access getter, freed with its list free function.
class Records {
public:
    explicit Records(void (*freeList)(KVRList *)) : list_(KVRList_new()), free_(freeList) {}
    ~Records() {
        if (list_ != nullptr)
            free_(list_);
    }
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;
    KVRList *get() const { return list_; }
    // false (status raised with the table's class name) when the list could not be made.
    bool made(Call &call) const;
    template <class T, class F> void each(F &&f) const {
        for (KVRListIter *p = KVRList_getFirst(list_); p != nullptr; p = KVRList_getNext(list_, p))
            f(*static_cast<const T *>(KVRList_getElement(p)));
    }

private:
    KVRList *list_;
    void (*free_)(KVRList *);
};

// The path keys of a device class, in the order its paths carry them.
inline constexpr const char *kDeviceKeys[] = {"DeviceID", "CreationClassName",
                                              "SystemCreationClassName", "SystemName"};
// An object of the table's class with those keys set: DeviceID, the class,
// "KALIX_StorageSystem" and call.filer's system name.
Object deviceObject(Call &call, const char *deviceID);
// The path keys of a service class, in the order its paths carry them.
inline constexpr const char *kServiceKeys[] = {"Name", "SystemCreationClassName", "SystemName",
                                               "CreationClassName"};
// The one service of the table's class on call.filer into out: Name and
// SystemName the filer's system name, ElementName the class.
void listService(Call &call, const Filter &filter, Objects &out);
// The path's DeviceID key; NULL when it is missing or empty.
const char *deviceIDOf(Call &call, const CMPIObjectPath *path);
// The unsigned 16-bit values of a storage-access list, in list order.
std::vector<CMPIUint16> u16Values(KVRList *list);

// A list of texts (names) freed with kvrfree.
void freeTextList(KVRList *list);

// "<class> Insufficient memory" raised on call.
void raiseNoMemory(Call &call);

// A management connection to call.filer, closed when it goes; NULL (raiseNoMemory) when it
// cannot be made.
using Server = std::unique_ptr<cxServerInfo, void (*)(cxServerInfo *)>;
Server connectFiler(Call &call);
// "<class> Invalid filter type" raised on call.
void raiseInvalidFilter(Call &call);

// The object's keys and property values equal (indication pairing).
bool sameKeys(const Object &a, const Object &b);
bool sameValue(const PropValue *a, const PropValue *b);

// ---- The skeleton's own steps, shared by its entry point groups ----

CMPIInstance *instanceOf(Call &call, const Object &object, const char **properties);
// The object that path names, on its filer (into *filerOut when given);
// false when none (a failure raised on call).
bool objectNamed(Call &call, const CMPIObjectPath *path, Object *out, model::FilerPtr *filerOut);
// objectNamed, with the table's not-found error raised when there is none.
bool existingObject(Call &call, const CMPIObjectPath *path, Object *out,
                    model::FilerPtr *filerOut);

} // namespace kalix::outside

#endif
