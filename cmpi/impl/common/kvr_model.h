/*
 * kvr_model.h - the frame that every model library is written on.
 *
 * A model library serves one CIM class. Written on this frame it gives only
 * what is its own: its record type, its keys, its properties, how it reads
 * its records from a filer, and its messages. The frame carries the shared
 * steps: building paths and instances in the request's namespace, the
 * property-list test, the existence test behind existsImpl and
 * getInstanceImpl, the one enumeration behind the four array entry points,
 * the indication element callbacks, and method dispatch.
 *
 * A model is a struct deriving from ModelBase<Record> that declares:
 *
 *   static constexpr const char *className;       "KALIX_<Class>"
 *   static constexpr const char *memoryMessage;   code 1 of a memory failure
 *   static constexpr const char *notFoundMessage; code 6 of getInstanceImpl
 *   static constexpr NotFound notFound;           KeepFailure or Always
 *   static constexpr FilerKey filerKey;           the key that names the filer
 *   static constexpr Key keys[];                  path keys, in order
 *   static constexpr Prop props[];                properties, in order
 *   static void freeList(KVRList *records);       frees the records and the list
 *   // Appends the class's records on call.filer that pass the filter (an
 *   // enumeration passes none); failures are raised on call.
 *   static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records);
 *   // Appends the records whose own key the path names (the filer is found).
 *   static void find(Call &call, const CMPIObjectPath *path, const char *localName,
 *                    KVRList *records);
 *   // or, for a model whose existence test (existsImpl) needs only the keys:
 *   static void find(Call &call, const CMPIObjectPath *path, const char *localName,
 *                    bool keysOnly, KVRList *records);
 *
 * and, where it has them:
 *
 *   static constexpr const EmptyCMPIProperty *empties;  properties never filled
 *   static constexpr bool emptyGivesNull = true;        no records: no array
 *   static constexpr bool traceExistsFailure = true;    existsImpl traces failures
 *   static constexpr bool fixedKeysMustMatch = true;    a path whose fixed key (a class
 *                                                       name) differs names nothing
 *   static int existsValue(const Record &);             existsImpl's answer (else 1)
 *   static bool sameKeys(const Record &, const Record &);   indication pairing
 *   static bool sameState(const Record &, const Record &);  indication changes
 *   static constexpr Method methods[];                  for invokeMethodImpl
 *   static constexpr MethodTarget methodTarget;         what a method runs on (Path)
 *   static constexpr const char *methodKeyMessage;      PathFiler: code 6, key unusable
 *   static constexpr const char *methodFilerMessage;    PathFiler: code 6, filer unknown
 *   static constexpr bool pollFullRecords = true;       indication polls read full records
 *   static constexpr MemoryText memoryTexts[];          memory texts by frame step
 *
 * memoryMessage is the text of every memory failure the frame raises for the
 * model. A model whose class words some of them apart lists those steps in
 * memoryTexts, each text exactly as its clients see it, e.g.
 *
 *   static constexpr MemoryText memoryTexts[] = {
 *       {MemoryStep::ExistsList, "KALIX_<Class>Insufficient Memory"},
 *       {MemoryStep::ObjectPath, "Insufficient Memory to allocate ObjectPath for <Class>"},
 *   };
 *
 * A step left out raises memoryMessage, except ObjectPath: without a row the
 * failure of createCMPIObjectPath stands as it was raised.
 *
 * Its entry points are one-line C functions that hand over to Frame<Model>;
 * the macros at the end of this header write them, at file scope, one group
 * at a time (a model writes a group itself when its bodies are its own):
 *
 *   KVR_MODEL_INSTANCE_ENTRY_POINTS(Model)    getInstanceImpl, enumInstancesImpl,
 *                                             enumInstNamesImpl, existsImpl
 *   KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(Model)  getAssociatorPathImpl,
 *                                             getAssociatorInstanceImpl
 *   KVR_MODEL_METHOD_ENTRY_POINT(Model)       invokeMethodImpl
 *   KVR_MODEL_INDICATION_ENTRY_POINTS(Model)  enumIndElements, freeIndElements,
 *                                             newInstanceFromIndElement,
 *                                             compareIndElements
 *
 * Status rule: every entry point sets the caller's status itself; on return
 * it is CMPI_RC_OK exactly when the entry point succeeded. Each step runs only
 * while the status is OK and the first failure stays in it.
 *
 * Everything a model returns belongs to its caller (arrays with their
 * elements, instances, the Filer of existsImpl). The Filer handed to an
 * enumeration, association, indication or job entry point stays the caller's.
 */
#ifndef KVR_MODEL_H
#define KVR_MODEL_H

#include <provkit.h>
#include <kvr_guards.h>

#include "kvr_constants.h"

#include <cstddef>
#include <strings.h>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kalix::model {

// ---- Ownership (the system's guards, kvr_guards.h) ----

using kvr::CmpiRelease;
using kvr::FilerPtr;
using kvr::InstancePtr;
using kvr::KStatus;
using kvr::KvrFree;
using kvr::PathPtr;
using kvr::Text;

// ---- One call of an entry point ----

class Call {
public:
    Call(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s, const CMPIObjectPath *r,
         const Filer *f)
        : broker(b), context(c), status(s), ref(r), filer(f) {}
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    const CMPIBroker *broker;
    const CMPIContext *context;
    CMPIStatus *status;
    // The namespace (and host) of every path the model builds.
    const CMPIObjectPath *ref;
    // The filer of the call: the caller's, or the one a path named.
    const Filer *filer;

    bool ok() const { return status->rc == CMPI_RC_OK; }
    void raise(CMPIrc rc, const char *text) const { raiseCMPIError(broker, status, rc, text); }
    void clear() const { clearCMPIError(broker, status); }
    // Raises a failed storage-access status as CMPI_RC_ERR_FAILED with its
    // text; false then. The status is left for its owner to clear.
    bool check(KStatus &k) const {
        if (!k.failed())
            return true;
        raiseCMPIErrorKALIX(broker, status, k.get());
        return false;
    }
    // "KALIX:<filer ID>" of call.filer, made once per call; NULL with the
    // status raised when it cannot be made.
    const char *systemName();
    // Whether call.filer has a spare disk (filerHasSpares), asked once per call and filer:
    // the answer reads the filer's whole disk list, and every object of one enumeration
    // reports the same answer.
    bool hasSpares() {
        const char *id = filer != nullptr ? filer->mFilerID : nullptr;
        if (spares_ < 0 || sparesFiler_ != (id != nullptr ? id : "")) {
            spares_ = ::filerHasSpares(filer) == 1 ? 1 : 0;
            sparesFiler_ = id != nullptr ? id : "";
        }
        return spares_ == 1;
    }

private:
    Text systemName_;
    int spares_ = -1;
    std::string sparesFiler_;
};

// The two filter words of an association request; an enumeration has none.
struct Filter {
    bool given = false;
    void *word1 = nullptr;
    void *word2 = nullptr;
};

// Which key of a path names the object's filer.
struct FilerKey {
    enum Kind { SystemName, InstanceID } kind;
    const char *name;
    static constexpr FilerKey systemName(const char *key) { return {SystemName, key}; }
    static constexpr FilerKey instanceID(const char *key) { return {InstanceID, key}; }
};

// The frame steps whose memory failure a model may word apart (memoryTexts).
enum class MemoryStep {
    EnumList,         // the record list of an enumeration or association request
    ExistsList,       // the record list of the existence test
    IndicationList,   // the element list of enumIndElements
    ObjectPath,       // createCMPIObjectPath of a record's path
    InstanceID,       // encodeInstanceID of an InstanceID key
};

struct MemoryText {
    MemoryStep step;
    const char *text;
};

// What getInstanceImpl answers when nothing was found: KeepFailure raises the
// not-found error only while the status is OK (a failure keeps its own code
// and text); Always turns every failure into code 6.
enum class NotFound { KeepFailure, Always };

// ---- Property values ----

// A property value that a model hands the frame. Texts and arrays are held
// by value; a NULL text leaves the property unset rather than showing "NULL".
struct PropValue {
    CMPIType type = CMPI_null;   // CMPI_null: the property is not set
    CMPIValue scalar{};
    std::string text;
    std::vector<CMPIUint16> u16s;
    std::vector<std::string> texts;

    static PropValue none() { return {}; }
    static PropValue chars(const char *t);
    static PropValue chars(const std::string &t);
    static PropValue boolean(bool b);
    static PropValue u8(CMPIUint8 v);
    static PropValue u16(CMPIUint16 v);
    static PropValue u32(CMPIUint32 v);
    static PropValue u64(CMPIUint64 v);
    static PropValue s32(CMPISint32 v);
    static PropValue s64(CMPISint64 v);
    static PropValue u16Array(std::vector<CMPIUint16> v);
    static PropValue charsArray(std::vector<std::string> v);
    // A point in time, in microseconds since the epoch (CMPI_dateTime).
    static PropValue dateTime(CMPIUint64 microseconds);
};

// Sets one property (arrays are made, set and released); false with the
// status raised when the broker refuses.
bool setPropertyValue(Call &call, CMPIInstance *instance, const char *name,
                      const PropValue &value);

// Copies the key of that name from path to the instance as CMPI_string
// (getObjectPathKey); with releaseString the key's string is released after.
bool copyKeyProperty(Call &call, CMPIInstance *instance, const CMPIObjectPath *path,
                     const char *name, bool releaseString);

// Sets a key's text, as the path was given it, as the property of that name (CMPI_chars).
bool setKeyText(Call &call, CMPIInstance *instance, const char *name, const char *chars);

// ---- Keys and properties of a model ----

// Key value sources, in the order the model adds them (all CMPI_chars).
enum class KeyKind { Fixed, SystemName, InstanceID, Text };

template <class R>
using TextOf = std::string (*)(Call &, const R &);

template <class R>
struct Key {
    const char *name;
    KeyKind kind;
    const char *fixed;   // Fixed
    TextOf<R> text;      // Text; for InstanceID the local name
};

enum class PropKind { KeyCopy, Fixed, Value, Custom };

template <class R>
struct Prop {
    const char *name;
    PropKind kind;
    bool releaseKeyString = false;                      // KeyCopy
    CMPIType fixedType = CMPI_null;                     // Fixed
    const char *fixedText = nullptr;
    CMPIUint64 fixedNumber = 0;
    PropValue (*value)(Call &, const R &) = nullptr;    // Value
    // Custom: sets what it likes on the instance; false with the status raised.
    bool (*custom)(Call &, CMPIInstance *, const CMPIObjectPath *, const R &) = nullptr;
    // Custom: a second property it sets; it runs when either is listed.
    const char *alsoSets = nullptr;
};

// An extrinsic method: a NULL handler is declared by the class but not
// carried out (result 1, status OK).
struct Method {
    const char *name;
    CMPIData (*handler)(Call &call, const CMPIArgs *in, CMPIArgs *out);
};

// What a method of the model runs on (call.filer):
// Path      no filer; the handler reads what it needs from call.ref;
// Existing  the filer of an object that passed the existence test; no method
//           runs for an object that is not there (the status as the test left it);
// PathFiler the filer the path's system-name key names, without reading the
//           object; a key that names no filer is CMPI_RC_ERR_NOT_FOUND with the
//           model's methodKeyMessage, a filer that is not registered with its
//           methodFilerMessage.
enum class MethodTarget { Path, Existing, PathFiler };

// The CMPIData of a method result code.
CMPIData methodResult(CMPIUint32 code);

// What a method answers when it has no result (its status tells why).
inline CMPIData noMethodResult() {
    CMPIData d;
    d.type = 0;
    d.state = CMPI_badValue;
    d.value.uint64 = 0;
    return d;
}

// Compares name with each method (strCompare): unknown names raise
// CMPI_RC_ERR_METHOD_NOT_FOUND with the name; a declared but unserved method
// answers 1 with the status OK; a served one answers what its handler gives.
// call.ref is the object path the method was invoked on.
CMPIData dispatchMethod(Call &call, const Method *methods, std::size_t count,
                        const char *name, const CMPIArgs *in, CMPIArgs *out);

// Builders, inherited by every model so that its tables read as plain rows.
template <class R>
struct ModelBase {
    using Record = R;
    using Key = model::Key<R>;
    using Prop = model::Prop<R>;
    using Call = model::Call;
    using Filter = model::Filter;

    static constexpr Key fixedKey(const char *name, const char *value) {
        return {name, KeyKind::Fixed, value, nullptr};
    }
    static constexpr Key systemNameKey(const char *name) {
        return {name, KeyKind::SystemName, nullptr, nullptr};
    }
    static constexpr Key instanceIDKey(const char *name, TextOf<R> localName) {
        return {name, KeyKind::InstanceID, nullptr, localName};
    }
    static constexpr Key textKey(const char *name, TextOf<R> text) {
        return {name, KeyKind::Text, nullptr, text};
    }

    static constexpr Prop keyProp(const char *name, bool releaseKeyString = false) {
        Prop p{name, PropKind::KeyCopy};
        p.releaseKeyString = releaseKeyString;
        return p;
    }
    static constexpr Prop fixedChars(const char *name, const char *text) {
        Prop p{name, PropKind::Fixed};
        p.fixedType = CMPI_chars;
        p.fixedText = text;
        return p;
    }
    static constexpr Prop fixedU16(const char *name, CMPIUint16 v) {
        return fixedNumber(name, CMPI_uint16, v);
    }
    static constexpr Prop fixedU32(const char *name, CMPIUint32 v) {
        return fixedNumber(name, CMPI_uint32, v);
    }
    static constexpr Prop fixedU64(const char *name, CMPIUint64 v) {
        return fixedNumber(name, CMPI_uint64, v);
    }
    static constexpr Prop fixedBool(const char *name, bool v) {
        return fixedNumber(name, CMPI_boolean, v ? 1 : 0);
    }
    static constexpr Prop valueProp(const char *name, PropValue (*value)(Call &, const R &)) {
        Prop p{name, PropKind::Value};
        p.value = value;
        return p;
    }
    static constexpr Prop customProp(const char *name,
                                     bool (*custom)(Call &, CMPIInstance *,
                                                    const CMPIObjectPath *, const R &)) {
        Prop p{name, PropKind::Custom};
        p.custom = custom;
        return p;
    }
    // A custom setter of two properties, run when either is listed.
    static constexpr Prop customPair(const char *name, const char *alsoSets,
                                     bool (*custom)(Call &, CMPIInstance *,
                                                    const CMPIObjectPath *, const R &)) {
        Prop p = customProp(name, custom);
        p.alsoSets = alsoSets;
        return p;
    }

private:
    static constexpr Prop fixedNumber(const char *name, CMPIType type, CMPIUint64 v) {
        Prop p{name, PropKind::Fixed};
        p.fixedType = type;
        p.fixedNumber = v;
        return p;
    }
};

// Sets a fixed property value.
bool setFixedProperty(Call &call, CMPIInstance *instance, const char *name, CMPIType type,
                      const char *text, CMPIUint64 number);

// ---- Finding the filer of a path ----

// The filer named by a system-name key ("KALIX:<filer ID>"): a copy of the
// registered Filer, or NULL with the status raised (getFilerByName's
// CMPI_RC_ERR_NOT_FOUND "KALIX_FilerData Instance not found" when none).
Filer *filerFromSystemNameKey(Call &call, const CMPIObjectPath *path, const char *key);

// The filer named by an instance-ID key ("<prefix>:<filer ID>:<local name>"),
// and the local name into *localName. An ID that does not split is raised
// from the storage-access status.
Filer *filerFromInstanceIDKey(Call &call, const CMPIObjectPath *path, const char *key,
                              std::string *localName);

// The filer a method's path names by its system-name key, for a method that
// runs without reading its object: NULL with CMPI_RC_ERR_NOT_FOUND and
// keyMessage when the key names no filer (a key that cannot be read keeps its
// own failure), with filerMessage when the filer is not registered.
Filer *filerOfMethodPath(Call &call, const CMPIObjectPath *path, const char *key,
                         const char *keyMessage, const char *filerMessage);

// Whether the path's key of that name is exactly "KALIX:<filer ID>" of
// call.filer: a key that merely decodes to a registered filer names nothing.
bool isOwnSystemName(Call &call, const CMPIObjectPath *path, const char *key);

// A model with one object per filer, named by the filer alone (its key is
// the system name in M::filerKey): the record, the list and the lookups.
// The filter words are not read.
struct FilerOnly {
    int unused;
};
bool appendFilerOnly(Call &call, KVRList *records, const char *memoryMessage);
template <class M>
struct OnePerFiler : ModelBase<FilerOnly> {
    static void freeList(KVRList *list) { KVRList_free(list, kvrfree); }
    static void fill(Call &call, const Filter &, bool, KVRList *records) {
        appendFilerOnly(call, records, M::memoryMessage);
    }
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        if (isOwnSystemName(call, path, M::filerKey.name))
            appendFilerOnly(call, records, M::memoryMessage);
    }
};

// Writes a failure of a local status to the broker trace (level 0, no
// component), as existsImpl does.
void traceFailure(const CMPIBroker *broker, const CMPIStatus &status);

// Releases the message of a local status.
void dropStatus(CMPIStatus &status);

// One key of every path another model library lists on call.filer (its enumInstNamesImpl)
// for a path of className in the request's namespace, in its order; paths whose key is null
// are left out. A failure is raised on call (a library that cannot be loaded as
// CMPI_RC_ERR_FAILED with the loader's text) and ends the list.
std::vector<std::string> keysOfModel(Call &call, const char *className, const char *library,
                                     const char *keyName);

// ---- The frame ----

template <class M>
class Frame {
public:
    using R = typename M::Record;

    // The records of one step, freed with the model's own free function.
    class Records {
    public:
        Records() : list_(KVRList_new()) {}
        ~Records() {
            if (list_ != nullptr)
                M::freeList(list_);
        }
        Records(const Records &) = delete;
        Records &operator=(const Records &) = delete;
        KVRList *get() const { return list_; }
        KVRList *release() {
            KVRList *l = list_;
            list_ = nullptr;
            return l;
        }
        const R *first() const {
            KVRListIter *pos = KVRList_getFirst(list_);
            return pos != nullptr ? static_cast<const R *>(KVRList_getElement(pos)) : nullptr;
        }
    private:
        KVRList *list_;
    };

    // The model's own memory text of a step; NULL when it gives none.
    static constexpr const char *ownMemoryText(MemoryStep step) {
        if constexpr (requires { M::memoryTexts; }) {
            for (const MemoryText &t : M::memoryTexts)
                if (t.step == step)
                    return t.text;
        }
        return nullptr;
    }

    // The memory text of a step: the model's own, else memoryMessage.
    static constexpr const char *memoryText(MemoryStep step) {
        const char *text = ownMemoryText(step);
        return text != nullptr ? text : M::memoryMessage;
    }

    // The texts a record's path was given for its keys, so that the properties repeating a
    // key are set from them instead of from the path (a broker string per key).
    struct KeyTexts {
        static constexpr std::size_t count = std::size(M::keys);
        const char *chars[count] = {};
        std::string owned[count];
        const char *of(const char *name) const {
            for (std::size_t i = 0; i < count; ++i)
                if (chars[i] != nullptr && strcasecmp(M::keys[i].name, name) == 0)
                    return chars[i];
            return nullptr;
        }
    };

    // Path of the record in the reference path's namespace, keys in the
    // model's order; NULL with the status raised. kept, when given, gets the keys' texts.
    static CMPIObjectPath *singlePath(Call &call, const R &record, KeyTexts *kept = nullptr) {
        PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref, M::className));
        if (path == nullptr || !call.ok()) {
            if (const char *text = ownMemoryText(MemoryStep::ObjectPath))
                call.raise(CMPI_RC_ERR_FAILED, text);
            return nullptr;
        }
        for (std::size_t i = 0; i < std::size(M::keys); ++i) {
            const auto &key = M::keys[i];
            std::string value;
            const char *chars = nullptr;
            Text owned;
            switch (key.kind) {
            case KeyKind::Fixed:
                chars = key.fixed;
                break;
            case KeyKind::SystemName:
                chars = call.systemName();
                break;
            case KeyKind::InstanceID:
                owned.reset(encodeInstanceID(call.filer, key.text(call, record).c_str()));
                if (owned == nullptr)
                    call.raise(CMPI_RC_ERR_FAILED, memoryText(MemoryStep::InstanceID));
                chars = owned.get();
                break;
            case KeyKind::Text:
                value = key.text(call, record);
                chars = value.c_str();
                break;
            }
            if (!call.ok())
                return nullptr;
            CMPIStatus st = path->ft->addKey(path.get(), key.name,
                                             reinterpret_cast<const CMPIValue *>(chars),
                                             CMPI_chars);
            if (st.rc != CMPI_RC_OK) {
                call.raise(st.rc, st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr)
                                                    : M::memoryMessage);
                dropStatus(st);
                return nullptr;
            }
            if (kept != nullptr) {
                if (key.kind == KeyKind::Text)
                    kept->owned[i] = std::move(value);
                else if (key.kind == KeyKind::InstanceID)
                    kept->owned[i] = chars;
                kept->chars[i] = (key.kind == KeyKind::Text || key.kind == KeyKind::InstanceID)
                                     ? kept->owned[i].c_str()
                                     : chars;
            }
        }
        return path.release();
    }

    // Instance of the record with the listed properties (NULL: all), then
    // the properties the model never fills. NULL when it cannot be made; an
    // instance that is returned with a failed status is the caller's to release.
    static CMPIInstance *singleInstance(Call &call, const R &record, const char **properties) {
        KeyTexts keyTexts;
        PathPtr path(singlePath(call, record, &keyTexts));
        if (path == nullptr)
            return nullptr;
        CMPIInstance *instance = newCMPIInstance(call.broker, path.get(), call.status,
                                                 properties);
        if (instance == nullptr)
            return nullptr;
        for (const auto &prop : M::props) {
            if (!call.ok())
                break;
            if (!isPropertyPresent(prop.name, properties) &&
                (prop.alsoSets == nullptr || !isPropertyPresent(prop.alsoSets, properties)))
                continue;
            switch (prop.kind) {
            case PropKind::KeyCopy:
                if (const char *chars = keyTexts.of(prop.name))
                    setKeyText(call, instance, prop.name, chars);
                else
                    copyKeyProperty(call, instance, path.get(), prop.name, prop.releaseKeyString);
                break;
            case PropKind::Fixed:
                setFixedProperty(call, instance, prop.name, prop.fixedType, prop.fixedText,
                                 prop.fixedNumber);
                break;
            case PropKind::Value:
                setPropertyValue(call, instance, prop.name, prop.value(call, record));
                break;
            case PropKind::Custom:
                prop.custom(call, instance, path.get(), record);
                break;
            }
        }
        if constexpr (requires { M::empties; })
            addEmptyPropertyArray(call.broker, call.status, instance, M::empties, properties);
        return instance;
    }

    // Whether the path's fixed keys (class names) are the model's: a model whose find
    // reads only its own key would otherwise answer for a path naming another class. A
    // key the path does not carry is not compared; class names compare without case.
    static bool fixedKeysMatch(const CMPIObjectPath *path) {
        for (const auto &key : M::keys) {
            if (key.kind != KeyKind::Fixed)
                continue;
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            CMPIData d = path->ft->getKey(path, key.name, &st);
            const bool given = st.rc == CMPI_RC_OK && d.type == CMPI_string &&
                               (d.state & CMPI_nullValue) == 0 && d.value.string != nullptr;
            dropStatus(st);
            const char *chars = given ? d.value.string->ft->getCharPtr(d.value.string, nullptr)
                                      : nullptr;
            if (chars != nullptr && strcasecmp(chars, key.fixed) != 0)
                return false;
        }
        return true;
    }

    // The existence test behind existsImpl and getInstanceImpl: the filer
    // from the path's filer key, then the records the path's own key names.
    // Found: the model's answer (1 unless it names another), the instance
    // when asked for, else the Filer into *filerOut.
    static int exists(Call &call, const CMPIObjectPath *path, bool wantInstance,
                      const char **properties, CMPIInstance **instanceOut, Filer **filerOut) {
        std::string localName;
        FilerPtr filer(M::filerKey.kind == FilerKey::SystemName
                           ? filerFromSystemNameKey(call, path, M::filerKey.name)
                           : filerFromInstanceIDKey(call, path, M::filerKey.name, &localName));
        if (filer == nullptr || !call.ok())
            return 0;
        // The call works on the path's filer until it returns.
        struct UseFiler {
            Call &call;
            ~UseFiler() { call.filer = nullptr; }
        } use{call};
        call.filer = filer.get();
        Records records;
        if (records.get() == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryText(MemoryStep::ExistsList));
            return 0;
        }
        if constexpr (requires { M::find(call, path, "", true, records.get()); })
            M::find(call, path, localName.c_str(), !wantInstance, records.get());
        else
            M::find(call, path, localName.c_str(), records.get());
        const R *first = call.ok() ? records.first() : nullptr;
        if (first == nullptr)
            return 0;
        if constexpr (requires { M::fixedKeysMustMatch; }) {
            if (M::fixedKeysMustMatch && !fixedKeysMatch(path))
                return 0;
        }
        int found = 1;
        if constexpr (requires { M::existsValue(*first); })
            found = M::existsValue(*first);
        if (found == 0)
            return 0;
        if (wantInstance) {
            const CMPIObjectPath *ref = call.ref;
            call.ref = path;
            CMPIInstance *instance = singleInstance(call, *first, properties);
            call.ref = ref;
            if (!call.ok()) {
                CmpiRelease<CMPIInstance>()(instance);
                return 0;
            }
            *instanceOut = instance;
        } else if (filerOut != nullptr) {
            *filerOut = filer.release();
        }
        return found;
    }

    // ---- Entry points ----

    static int existsImpl(const CMPIBroker *broker, const CMPIContext *context,
                          const CMPIObjectPath *path, Filer **filerOut) {
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        Call call{broker, context, &local, path, nullptr};
        int found = exists(call, path, false, nullptr, nullptr, filerOut);
        if constexpr (requires { M::traceExistsFailure; }) {
            if (M::traceExistsFailure && local.rc != CMPI_RC_OK)
                traceFailure(broker, local);
        }
        dropStatus(local);
        return found;
    }

    static CMPIInstance *getInstance(const CMPIBroker *broker, const CMPIContext *context,
                                     CMPIStatus *status, const CMPIObjectPath *path,
                                     const char **properties) {
        Call call{broker, context, status, path, nullptr};
        call.clear();
        CMPIInstance *instance = nullptr;
        if (exists(call, path, true, properties, &instance, nullptr) != 0 && instance != nullptr)
            return instance;
        if (M::notFound == NotFound::Always || call.ok())
            call.raise(CMPI_RC_ERR_NOT_FOUND, M::notFoundMessage);
        return nullptr;
    }

    // The one enumeration behind the four array entry points.
    static CMPIArray *doEnumWork(Call &call, const Filter &filter, bool instances,
                                 const char **properties) {
        call.clear();
        Records records;
        if (records.get() == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryText(MemoryStep::EnumList));
            return nullptr;
        }
        M::fill(call, filter, !instances, records.get());
        if (!call.ok())
            return nullptr;
        const int n = KVRList_getLength(records.get());
        bool nullWhenEmpty = false;
        if constexpr (requires { M::emptyGivesNull; })
            nullWhenEmpty = M::emptyGivesNull;
        if (n == 0 && nullWhenEmpty)
            return nullptr;
        CMPIArray *array = call.broker->eft->newArray(
            call.broker, static_cast<CMPICount>(n), instances ? CMPI_instanceA : CMPI_refA,
            call.status);
        if (array == nullptr || !call.ok()) {
            if (array != nullptr)
                freeCMPIArray(array);
            if (call.ok())
                call.raise(CMPI_RC_ERR_FAILED, M::memoryMessage);
            return nullptr;
        }
        CMPICount index = 0;
        for (KVRListIter *pos = KVRList_getFirst(records.get()); pos != nullptr && call.ok();
             pos = KVRList_getNext(records.get(), pos), ++index) {
            const R &record = *static_cast<const R *>(KVRList_getElement(pos));
            CMPIValue value;
            CMPIType type;
            if (instances) {
                value.inst = singleInstance(call, record, properties);
                type = CMPI_instance;
            } else {
                value.ref = singlePath(call, record);
                type = CMPI_ref;
            }
            if (!call.ok() || value.inst == nullptr) {
                releaseElement(value, type);
                if (call.ok())
                    call.raise(CMPI_RC_ERR_FAILED, M::memoryMessage);
                break;
            }
            CMPIStatus st = array->ft->setElementAt(array, index, &value, type);
            if (st.rc != CMPI_RC_OK) {
                releaseElement(value, type);
                call.raise(st.rc, M::memoryMessage);
                dropStatus(st);
            }
        }
        return array;
    }

    static CMPIArray *enumInstances(const CMPIBroker *broker, const CMPIContext *context,
                                    CMPIStatus *status, const CMPIObjectPath *ref,
                                    const Filer *filer, const char **properties) {
        Call call{broker, context, status, ref, filer};
        return doEnumWork(call, Filter{}, true, properties);
    }

    static CMPIArray *enumInstNames(const CMPIBroker *broker, const CMPIContext *context,
                                    CMPIStatus *status, const CMPIObjectPath *ref,
                                    const Filer *filer) {
        Call call{broker, context, status, ref, filer};
        return doEnumWork(call, Filter{}, false, nullptr);
    }

    static CMPIArray *associatorPaths(const CMPIBroker *broker, const CMPIContext *context,
                                      CMPIStatus *status, const CMPIObjectPath *ref,
                                      const Filer *filer, void *word1, void *word2) {
        Call call{broker, context, status, ref, filer};
        return doEnumWork(call, Filter{true, word1, word2}, false, nullptr);
    }

    static CMPIArray *associatorInstances(const CMPIBroker *broker, const CMPIContext *context,
                                          CMPIStatus *status, const CMPIObjectPath *ref,
                                          const Filer *filer, void *word1, void *word2,
                                          const char **properties) {
        Call call{broker, context, status, ref, filer};
        return doEnumWork(call, Filter{true, word1, word2}, true, properties);
    }

    static CMPIData invokeMethod(const CMPIBroker *broker, const CMPIContext *context,
                                 CMPIStatus *status, const CMPIObjectPath *path,
                                 const char *name, const CMPIArgs *in, CMPIArgs *out) {
        Call call{broker, context, status, path, nullptr};
        call.clear();
        MethodTarget target = MethodTarget::Path;
        if constexpr (requires { M::methodTarget; })
            target = M::methodTarget;
        FilerPtr filer;
        if (target == MethodTarget::Existing) {
            Filer *found = nullptr;
            const int there = exists(call, path, false, nullptr, nullptr, &found);
            filer.reset(found);
            if (there == 0 || filer == nullptr || !call.ok())
                return noMethodResult();
        } else if (target == MethodTarget::PathFiler) {
            if constexpr (requires { M::methodKeyMessage; M::methodFilerMessage; }) {
                filer.reset(filerOfMethodPath(call, path, M::filerKey.name, M::methodKeyMessage,
                                              M::methodFilerMessage));
                if (filer == nullptr)
                    return methodResult(1);
            }
        }
        call.filer = filer.get();
        return dispatchMethod(call, M::methods, std::size(M::methods), name, in, out);
    }

    // ---- Indication element callbacks ----

    static KVRList *enumIndElements(const CMPIBroker *broker, const CMPIContext *context,
                                    const Filer *filer, int keysOnly, CMPIStatus *status) {
        Call call{broker, context, status, nullptr, filer};
        call.clear();
        Records records;
        if (records.get() == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, memoryText(MemoryStep::IndicationList));
            return nullptr;
        }
        bool keys = keysOnly != 0;
        if constexpr (requires { M::pollFullRecords; })
            keys = keys && !M::pollFullRecords;
        M::fill(call, Filter{}, keys, records.get());
        return call.ok() ? records.release() : nullptr;
    }

    static void freeIndElements(KVRList *elements) {
        if (elements != nullptr)
            M::freeList(elements);
    }

    static CMPIInstance *newInstanceFromIndElement(const CMPIBroker *broker,
                                                   const CMPIContext *context,
                                                   const CMPIObjectPath *ref, const Filer *filer,
                                                   void *element, CMPIStatus *status) {
        Call call{broker, context, status, ref, filer};
        call.clear();
        if (element == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, M::memoryMessage);
            return nullptr;
        }
        return singleInstance(call, *static_cast<const R *>(element), nullptr);
    }

    // 1 when both elements are the same object in the same watched state
    // (keys only: the same object); both NULL are equal, one NULL is not.
    static int compareIndElements(void *a, void *b, int keysOnly) {
        if (a == nullptr || b == nullptr)
            return a == b ? 1 : 0;
        const R &x = *static_cast<const R *>(a);
        const R &y = *static_cast<const R *>(b);
        if (!M::sameKeys(x, y))
            return 0;
        return keysOnly != 0 || M::sameState(x, y) ? 1 : 0;
    }

private:
    static void releaseElement(CMPIValue &value, CMPIType type) {
        if (type == CMPI_instance)
            CmpiRelease<CMPIInstance>()(value.inst);
        else
            CmpiRelease<CMPIObjectPath>()(value.ref);
    }
};

} // namespace kalix::model

// ---- The entry points of a model library ----
// Each group defines the C functions the kit's loader looks up, handing over
// to Frame<Model> under the catch-all (an exception becomes CMPI_RC_ERR_FAILED
// on the caller's status), and checks them against the loader's function types.

#define KVR_MODEL_INSTANCE_ENTRY_POINTS(Model)                                                    \
    extern "C" {                                                                                  \
    CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,       \
                                  const CMPIObjectPath *p, const char **props) {                  \
        return ::kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&] {                             \
            return ::kalix::model::Frame<Model>::getInstance(b, c, s, p, props);                  \
        });                                                                                       \
    }                                                                                             \
    CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,        \
                                 const CMPIObjectPath *p, const Filer *f, const char **props) {   \
        return ::kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {                                \
            return ::kalix::model::Frame<Model>::enumInstances(b, c, s, p, f, props);             \
        });                                                                                       \
    }                                                                                             \
    CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,        \
                                 const CMPIObjectPath *p, const Filer *f) {                       \
        return ::kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {                                \
            return ::kalix::model::Frame<Model>::enumInstNames(b, c, s, p, f);                    \
        });                                                                                       \
    }                                                                                             \
    int existsImpl(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *p,            \
                   Filer **f) {                                                                   \
        return ::kvr::guardQuiet(0, [&] {                                                         \
            return ::kalix::model::Frame<Model>::existsImpl(b, c, p, f);                          \
        });                                                                                       \
    }                                                                                             \
    }                                                                                             \
    static_assert(std::is_same_v<decltype(&getInstanceImpl), KVRGetInstanceFunc>);               \
    static_assert(std::is_same_v<decltype(&enumInstancesImpl), KVREnumInstancesFunc>);           \
    static_assert(std::is_same_v<decltype(&enumInstNamesImpl), KVREnumInstNamesFunc>);           \
    static_assert(std::is_same_v<decltype(&existsImpl), KVRExistsFunc>)

#define KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(Model)                                                  \
    extern "C" {                                                                                  \
    CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,    \
                                     const CMPIObjectPath *p, const Filer *f, void *w1,           \
                                     void *w2) {                                                  \
        return ::kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {                                \
            return ::kalix::model::Frame<Model>::associatorPaths(b, c, s, p, f, w1, w2);          \
        });                                                                                       \
    }                                                                                             \
    CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c,               \
                                         CMPIStatus *s, const CMPIObjectPath *p, const Filer *f,  \
                                         void *w1, void *w2, const char **props) {                \
        return ::kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {                                \
            return ::kalix::model::Frame<Model>::associatorInstances(b, c, s, p, f, w1, w2,       \
                                                                     props);                      \
        });                                                                                       \
    }                                                                                             \
    }                                                                                             \
    static_assert(std::is_same_v<decltype(&getAssociatorPathImpl), KVRGetAssocPathsFunc>);       \
    static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>)

#define KVR_MODEL_METHOD_ENTRY_POINT(Model)                                                       \
    extern "C" {                                                                                  \
    CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,           \
                              const CMPIObjectPath *p, const char *m, const CMPIArgs *in,         \
                              CMPIArgs *out) {                                                    \
        return ::kvr::guardValue(b, s, ::kalix::model::noMethodResult(), [&] {                    \
            return ::kalix::model::Frame<Model>::invokeMethod(b, c, s, p, m, in, out);            \
        });                                                                                       \
    }                                                                                             \
    }                                                                                             \
    static_assert(std::is_same_v<decltype(&invokeMethodImpl), KVRInvokeMethodFunc>)

// The free, instance and compare callbacks of the indication machine, inside
// an extern "C" block; a model with an element poll of its own writes
// enumIndElements beside them.
#define KVR_MODEL_INDICATION_ELEMENT_CALLBACKS(Model)                                             \
    void freeIndElements(KVRList *l) {                                                            \
        ::kvr::guardVoid([&] { ::kalix::model::Frame<Model>::freeIndElements(l); });              \
    }                                                                                             \
    CMPIInstance *newInstanceFromIndElement(const CMPIBroker *b, const CMPIContext *c,            \
                                            const CMPIObjectPath *p, const Filer *f, void *e,     \
                                            CMPIStatus *s) {                                      \
        return ::kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&] {                             \
            return ::kalix::model::Frame<Model>::newInstanceFromIndElement(b, c, p, f, e, s);     \
        });                                                                                       \
    }                                                                                             \
    int compareIndElements(void *a, void *b, int keysOnly) {                                      \
        return ::kvr::guardQuiet(0, [&] {                                                         \
            return ::kalix::model::Frame<Model>::compareIndElements(a, b, keysOnly);              \
        });                                                                                       \
    }

#define KVR_MODEL_INDICATION_ENTRY_POINTS(Model)                                                  \
    extern "C" {                                                                                  \
    KVRList *enumIndElements(const CMPIBroker *b, const CMPIContext *c, const Filer *f,           \
                             int keysOnly, CMPIStatus *s) {                                       \
        return ::kvr::guardValue<KVRList *>(b, s, nullptr, [&] {                                  \
            return ::kalix::model::Frame<Model>::enumIndElements(b, c, f, keysOnly, s);           \
        });                                                                                       \
    }                                                                                             \
    KVR_MODEL_INDICATION_ELEMENT_CALLBACKS(Model)                                                 \
    }                                                                                             \
    static_assert(std::is_same_v<decltype(&enumIndElements), KVREnumIndElementsFunc>);           \
    static_assert(std::is_same_v<decltype(&freeIndElements), KVRFreeIndElementsFunc>);           \
    static_assert(std::is_same_v<decltype(&newInstanceFromIndElement),                           \
                                 KVRNewInstanceFromIndElementFunc>);                              \
    static_assert(std::is_same_v<decltype(&compareIndElements), KVRCompareIndElementsFunc>)

#endif /* KVR_MODEL_H */
