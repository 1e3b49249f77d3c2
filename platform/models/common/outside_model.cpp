// The skeleton's instance and associator entry points, and the steps every
// outside model shares: paths and instances from Objects, the object a path
// names, arrays of the listed objects.
#include "outside_model.h"

#include <kvr_guards.h>
#include <kvr_loader.h>

#include <cstring>
#include <type_traits>

namespace kalix::outside {

using model::FilerPtr;
using model::PathPtr;

namespace {

// Replaces the value of that name, or adds it at the end.
template <class V>
void put(std::vector<std::pair<std::string, V>> &values, const char *name, V value) {
    // A linear search keeps the entries in the order they were first set; replacing a value leaves
    // its place unchanged. Setting A, B and then A again yields A, B with the new A.
    for (auto &[n, v] : values)
        if (n == name) {
            v = std::move(value);
            return;
        }
    values.emplace_back(name, std::move(value));
}

// The pointer leads into the vector, so it holds until the next entry is added to the object.
template <class V>
const V *lookUp(const std::vector<std::pair<std::string, V>> &values, std::string_view name) {
    for (const auto &[n, v] : values)
        if (n == name)
            return &v;
    return nullptr;
}

} // namespace

// A null value is dropped, so the property stays absent. It does not erase a value set earlier
// under the same name.
Object &Object::set(const char *name, PropValue value) {
    if (value.type != CMPI_null)
        put(props_, name, std::move(value));
    return *this;
}

const PropValue *Object::get(std::string_view name) const { return lookUp(props_, name); }

// A missing property and one that is not a text both read as an empty string; call get to tell
// them apart.
std::string Object::text(std::string_view name) const {
    const PropValue *v = get(name);
    return v != nullptr && v->type == CMPI_chars ? v->text : std::string();
}

Object &Object::setRef(const char *name, Ref ref) {
    put(refs_, name, std::move(ref));
    return *this;
}

const Ref *Object::ref(std::string_view name) const { return lookUp(refs_, name); }

void raiseNoMemory(Call &call) {
    call.raise(CMPI_RC_ERR_FAILED, (std::string(kTable.className) + " Insufficient memory").c_str());
}

bool Records::made(Call &call) const {
    if (list_ == nullptr)
        raiseNoMemory(call);
    return list_ != nullptr;
}

// The deleter destroyServerInfo travels with the pointer, so the connection is freed when the
// caller's Server goes. A null result has already raised the error, so the caller need not raise
// its own.
Server connectFiler(Call &call) {
    const Filer *f = call.filer;
    Server conn(createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType, f->mPort),
                destroyServerInfo);
    if (conn == nullptr)
        raiseNoMemory(call);
    return conn;
}

Object deviceObject(Call &call, const char *deviceID) {
    Object o;
    o.set("DeviceID", PropValue::chars(deviceID))
        .set("CreationClassName", PropValue::chars(kTable.className))
        .set("SystemCreationClassName", PropValue::chars("KALIX_StorageSystem"))
        .set("SystemName", PropValue::chars(call.systemName()));
    return o;
}

void listService(Call &call, const Filter &, Objects &out) {
    const char *system = call.systemName();
    if (system == nullptr)
        return;
    Object o;
    o.set("Name", PropValue::chars(system))
        .set("SystemCreationClassName", PropValue::chars("KALIX_StorageSystem"))
        .set("SystemName", PropValue::chars(system))
        .set("CreationClassName", PropValue::chars(kTable.className))
        .set("ElementName", PropValue::chars(kTable.className));
    out.push_back(std::move(o));
}

const char *deviceIDOf(Call &call, const CMPIObjectPath *path) {
    const char *id = getKeyAsConstChar(call.status, path, "DeviceID");
    return call.ok() && id != nullptr && *id != '\0' ? id : nullptr;
}

std::vector<CMPIUint16> u16Values(KVRList *list) {
    std::vector<CMPIUint16> out;
    for (KVRListIter *p = KVRList_getFirst(list); p != nullptr; p = KVRList_getNext(list, p))
        out.push_back(*static_cast<const unsigned short *>(KVRList_getElement(p)));
    return out;
}

void freeTextList(KVRList *list) { KVRList_free(list, kvrfree); }

void raiseInvalidFilter(Call &call) {
    call.raise(CMPI_RC_ERR_FAILED, (std::string(kTable.className) + " Invalid filter type").c_str());
}

bool sameValue(const PropValue *a, const PropValue *b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->type != b->type || a->text != b->text || a->u16s != b->u16s || a->texts != b->texts)
        return false;
    // The types are equal by now, so both unions hold the same member. A further scalar type needs
    // its own case: default would report two different values of it as equal.
    switch (a->type) {
    case CMPI_boolean: return a->scalar.boolean == b->scalar.boolean;
    case CMPI_uint8: return a->scalar.uint8 == b->scalar.uint8;
    case CMPI_uint16: return a->scalar.uint16 == b->scalar.uint16;
    case CMPI_uint32: return a->scalar.uint32 == b->scalar.uint32;
    case CMPI_uint64:
    case CMPI_dateTime: return a->scalar.uint64 == b->scalar.uint64;
    case CMPI_sint32: return a->scalar.sint32 == b->scalar.sint32;
    case CMPI_sint64: return a->scalar.sint64 == b->scalar.sint64;
    default: return true;   // texts and arrays compared above
    }
}

// A key held as a reference on one side and not on the other makes the objects differ. References
// are compared by class name and keys, unlike in refMatches, which looks at the keys alone.
bool sameKeys(const Object &a, const Object &b) {
    for (const char *key : kTable.keys) {
        const Ref *ra = a.ref(key);
        const Ref *rb = b.ref(key);
        if ((ra == nullptr) != (rb == nullptr) || a.text(key) != b.text(key))
            return false;
        if (ra != nullptr && (ra->className != rb->className || ra->keys != rb->keys))
            return false;
    }
    return true;
}

namespace {

// m points into the message st holds, so raise has to run before dropStatus. Without a message the
// class name stands in as the text.
void raiseFrom(Call &call, CMPIStatus &st) {
    const char *m = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
    call.raise(st.rc, m != nullptr ? m : kTable.className);
    model::dropStatus(st);
}

// The path a reference names, in the request's namespace.
CMPIObjectPath *refPath(Call &call, const Ref &ref) {
    // PathPtr frees the half-built path on the early returns; release at the end passes it to the
    // caller.
    PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref, ref.className.c_str()));
    if (path == nullptr || !call.ok())
        return nullptr;
    for (const auto &[key, value] : ref.keys) {
        CMPIStatus st = path->ft->addKey(path.get(), key.c_str(),
                                         reinterpret_cast<const CMPIValue *>(value.c_str()),
                                         CMPI_chars);
        if (st.rc != CMPI_RC_OK) {
            raiseFrom(call, st);
            return nullptr;
        }
    }
    return path.release();
}

// Sets a reference as a key of a path or a property of an instance.
template <class Add>
bool addRef(Call &call, const Ref &ref, Add add) {
    // target is released when this returns, so what add stores must not depend on it. add returns
    // the CMPI status, and a failure is raised here for both kinds of caller.
    PathPtr target(refPath(call, ref));
    if (target == nullptr)
        return false;
    CMPIValue v;
    v.ref = target.get();
    CMPIStatus st = add(&v);
    if (st.rc != CMPI_RC_OK) {
        raiseFrom(call, st);
        return false;
    }
    return true;
}

// Whether a reference the path carries names the object ref names.
bool refMatches(const CMPIData &d, const Ref &ref) {
    if (d.type != CMPI_ref || (d.state & CMPI_nullValue) != 0 || d.value.ref == nullptr)
        return false;
    // Keys the path carries beyond those in ref are not looked at, and neither is the class name.
    // A ref with just InstanceID matches when that one key is there as a text and equal.
    for (const auto &[key, value] : ref.keys) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIData k = d.value.ref->ft->getKey(d.value.ref, key.c_str(), &st);
        model::dropStatus(st);
        const char *c = k.type == CMPI_string && k.value.string != nullptr
                            ? k.value.string->ft->getCharPtr(k.value.string, nullptr)
                            : (k.type == CMPI_chars ? k.value.chars : nullptr);
        if (st.rc != CMPI_RC_OK || c == nullptr || value != c)
            return false;
    }
    return true;
}

CMPIObjectPath *pathOf(Call &call, const Object &object) {
    PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref, kTable.className));
    if (path == nullptr || !call.ok())
        return nullptr;
    // The path gets exactly the table's keys. One that the object holds neither as a reference nor
    // as a text goes in as an empty string, since text returns that, so plain key properties have
    // to be texts.
    for (const char *key : kTable.keys) {
        if (const Ref *ref = object.ref(key)) {
            if (!addRef(call, *ref, [&](const CMPIValue *v) {
                    return path->ft->addKey(path.get(), key, v, CMPI_ref);
                }))
                return nullptr;
            continue;
        }
        const std::string value = object.text(key);
        CMPIStatus st = path->ft->addKey(path.get(), key,
                                         reinterpret_cast<const CMPIValue *>(value.c_str()),
                                         CMPI_chars);
        if (st.rc != CMPI_RC_OK) {
            raiseFrom(call, st);
            return nullptr;
        }
    }
    return path.release();
}

// Whether every key of the table that the path carries as a text equals the
// object's; a path that lacks a key or carries another type names nothing.
bool keysMatch(const CMPIObjectPath *path, const Object &object) {
    // The object decides how a key is compared: a reference goes through refMatches, anything else
    // must be a text in the path. For KALIX_AuthorizedSubject both keys are references.
    for (const char *key : kTable.keys) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIData d = path->ft->getKey(path, key, &st);
        if (const Ref *ref = object.ref(key)) {
            const bool same = st.rc == CMPI_RC_OK && refMatches(d, *ref);
            model::dropStatus(st);
            if (!same)
                return false;
            continue;
        }
        const bool text = st.rc == CMPI_RC_OK && (d.state & CMPI_nullValue) == 0 &&
                          (d.type == CMPI_string || d.type == CMPI_chars);
        model::dropStatus(st);
        if (!text)
            return false;
        const char *c = d.type == CMPI_string
                            ? (d.value.string != nullptr ? d.value.string->ft->getCharPtr(d.value.string, nullptr) : nullptr)
                            : d.value.chars;
        if (c == nullptr || object.text(key) != c)
            return false;
    }
    return true;
}

// Lists the objects and turns them into instances or paths. Null means no array was made. A
// failure while filling ends the loop and returns the array as far as it got, so the status and
// not the array tells whether it is complete.
CMPIArray *arrayOf(Call &call, const Filter &filter, bool instances, const char **properties) {
    call.clear();
    Objects objects;
    kTable.list(call, filter, objects);
    if (!call.ok())
        return nullptr;
    CMPIArray *array = call.broker->eft->newArray(call.broker, static_cast<CMPICount>(objects.size()),
                                                  instances ? CMPI_instanceA : CMPI_refA, call.status);
    if (array == nullptr || !call.ok()) {
        freeCMPIArray(array);
        // Null without an error status is taken as a lack of memory, so that the caller does not
        // see a null with a good status.
        if (call.ok())
            raiseNoMemory(call);
        return nullptr;
    }
    for (CMPICount i = 0; i < objects.size() && call.ok(); ++i) {
        CMPIValue value;
        CMPIType type = instances ? CMPI_instance : CMPI_ref;
        if (instances)
            value.inst = instanceOf(call, objects[i], properties);
        else
            value.ref = pathOf(call, objects[i]);
        // CMPIValue is a union, so testing inst tests ref as well when paths are being built.
        if (value.inst == nullptr || !call.ok()) {
            if (instances)
                model::CmpiRelease<CMPIInstance>()(value.inst);
            else
                model::CmpiRelease<CMPIObjectPath>()(value.ref);
            if (call.ok())
                raiseNoMemory(call);
            break;
        }
        CMPIStatus st = array->ft->setElementAt(array, i, &value, type);
        // A value the array refused still belongs to this loop and is released here; one it
        // accepted is left to the array.
        if (st.rc != CMPI_RC_OK) {
            if (instances)
                model::CmpiRelease<CMPIInstance>()(value.inst);
            else
                model::CmpiRelease<CMPIObjectPath>()(value.ref);
            raiseFrom(call, st);
        }
    }
    return array;
}

} // namespace

// Builds the path from the keys first, because the new instance is made from it, then adds plain
// properties and after them references. An error raised part way releases the instance and returns
// null.
CMPIInstance *instanceOf(Call &call, const Object &object, const char **properties) {
    PathPtr path(pathOf(call, object));
    if (path == nullptr)
        return nullptr;
    CMPIInstance *instance = newCMPIInstance(call.broker, path.get(), call.status, properties);
    if (instance == nullptr)
        return nullptr;
    for (const auto &[name, value] : object.props()) {
        if (!call.ok())
            break;
        if (isPropertyPresent(name.c_str(), properties))
            model::setPropertyValue(call, instance, name.c_str(), value);
    }
    for (const auto &[name, ref] : object.refs()) {
        if (!call.ok())
            break;
        if (isPropertyPresent(name.c_str(), properties))
            addRef(call, ref, [&](const CMPIValue *v) {
                return instance->ft->setProperty(instance, name.c_str(), v, CMPI_ref);
            });
    }
    if (!call.ok()) {
        model::CmpiRelease<CMPIInstance>()(instance);
        return nullptr;
    }
    return instance;
}

// Has three outcomes: true with out filled, false with a good status when the path names nothing,
// and false with an error status when a step failed. out and filerOut are written on success
// alone, so callers must test the result before using them.
bool objectNamed(Call &call, const CMPIObjectPath *path, Object *out, FilerPtr *filerOut) {
    std::string localName;
    // An association's filer is that of the object one of its references names.
    const CMPIObjectPath *keyed = path;
    if (kTable.filerRef != nullptr) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIData d = path->ft->getKey(path, kTable.filerRef, &st);
        model::dropStatus(st);
        if (st.rc != CMPI_RC_OK || d.type != CMPI_ref || d.value.ref == nullptr)
            return false;
        // From here the filer key is read from the referenced path. For KALIX_AuthorizedSubject
        // that is Privilege, whose InstanceID yields the filer and a local name such as ig1|host1;
        // its find splits that at index 3 into ig1 and host1.
        keyed = d.value.ref;
    }
    // localName is filled on the InstanceID branch; with SystemName, find gets it empty.
    FilerPtr filer(kTable.filerKey.kind == FilerKey::SystemName
                       ? model::filerFromSystemNameKey(call, keyed, kTable.filerKey.name)
                       : model::filerFromInstanceIDKey(call, keyed, kTable.filerKey.name, &localName));
    if (filer == nullptr || !call.ok())
        return false;
    // call borrows the filer for the listing. The pointer is cleared before the returns below, as
    // filer may be freed then while call lives on in the caller.
    call.filer = filer.get();
    Objects candidates;
    // find may narrow the work, for instance to one pair, but its answer is not final: the
    // candidates still go through keysMatch, so it may return more than the wanted object.
    if (kTable.find != nullptr)
        kTable.find(call, path, localName, candidates);
    else
        kTable.list(call, Filter{}, candidates);
    call.filer = nullptr;
    if (!call.ok())
        return false;
    for (Object &o : candidates)
        if (keysMatch(path, o)) {
            *out = std::move(o);
            if (filerOut != nullptr)
                *filerOut = std::move(filer);
            return true;
        }
    return false;
}

bool existingObject(Call &call, const CMPIObjectPath *path, Object *out, FilerPtr *filerOut) {
    if (objectNamed(call, path, out, filerOut))
        return true;
    // An error from the lookup is kept; not found is raised when the lookup ended without one.
    if (call.ok())
        call.raise(CMPI_RC_ERR_NOT_FOUND, kTable.notFound);
    return false;
}

} // namespace kalix::outside

using namespace kalix::outside;

extern "C" {

KVR_EXPORT CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                         const CMPIObjectPath *p, const char **props) {
    return kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&]() -> CMPIInstance * {
        Call call{b, c, s, p, nullptr};
        call.clear();
        Object object;
        kalix::model::FilerPtr filer;
        if (objectNamed(call, p, &object, &filer)) {
            // objectNamed left call.filer null and gave the filer to this function, so it is set
            // again while the instance is built and cleared before the FilerPtr frees it.
            call.filer = filer.get();
            CMPIInstance *instance = instanceOf(call, object, props);
            call.filer = nullptr;
            if (instance != nullptr && call.ok())
                return instance;
            kalix::model::CmpiRelease<CMPIInstance>()(instance);
            return nullptr;
        }
        // A failure keeps its own code and text.
        if (call.ok())
            call.raise(CMPI_RC_ERR_NOT_FOUND, kTable.notFound);
        return nullptr;
    });
}

KVR_EXPORT CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                        const CMPIObjectPath *p, const Filer *f, const char **props) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        return arrayOf(call, Filter{}, true, props);
    });
}

KVR_EXPORT CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                        const CMPIObjectPath *p, const Filer *f) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        return arrayOf(call, Filter{}, false, nullptr);
    });
}

KVR_EXPORT int existsImpl(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *p,
                          Filer **filerOut) {
    return kvr::guardQuiet(0, [&]() -> int {
        // This entry point has no status to report through, so errors land in a local one and are
        // dropped; a failed lookup then reads as 0, like a missing object.
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        Call call{b, c, &local, p, nullptr};
        Object object;
        kalix::model::FilerPtr filer;
        int found = objectNamed(call, p, &object, &filer) ? 1 : 0;
        // existsValue can replace the 1 with a value of its own. A 0 from it counts as not found,
        // and the filer is then freed and not handed out.
        if (found != 0 && kTable.existsValue != nullptr)
            found = kTable.existsValue(object);
        // The caller takes ownership of the released filer; *filerOut stays untouched when the
        // result is 0.
        if (found != 0 && filerOut != nullptr)
            *filerOut = filer.release();
        kalix::model::dropStatus(local);
        return found;
    });
}

KVR_EXPORT CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c,
                                            CMPIStatus *s, const CMPIObjectPath *p, const Filer *f,
                                            void *w1, void *w2) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        // w1 and w2 pass through here unread, so the table's list must honour or refuse the
        // filter. KALIX_AuthorizedSubject, for instance, raises an error on a nonzero filterCode.
        return arrayOf(call, Filter{true, w1, w2}, false, nullptr);
    });
}

KVR_EXPORT CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c,
                                                CMPIStatus *s, const CMPIObjectPath *p,
                                                const Filer *f, void *w1, void *w2,
                                                const char **props) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        return arrayOf(call, Filter{true, w1, w2}, true, props);
    });
}

} // extern "C"

static_assert(std::is_same_v<decltype(&getInstanceImpl), KVRGetInstanceFunc>);
static_assert(std::is_same_v<decltype(&enumInstancesImpl), KVREnumInstancesFunc>);
static_assert(std::is_same_v<decltype(&enumInstNamesImpl), KVREnumInstNamesFunc>);
static_assert(std::is_same_v<decltype(&existsImpl), KVRExistsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorPathImpl), KVRGetAssocPathsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>);
