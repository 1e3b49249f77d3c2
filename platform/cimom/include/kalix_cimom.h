/*
 * The stand-in CIMOM: a CMPI broker, provider loading by class name and
 * strictly checked requests, usable in-process (tests) and behind the
 * command kalix-cimom.
 *
 * Ownership: every CMPI object the broker makes during a request (or while
 * a Scope lives, or on an attached thread) is freed when that ends unless
 * the provider released it first; clones belong to whoever asked for them.
 * The C++ records below (Value, PathData, InstanceData, Outcome) are plain
 * copies owned by the caller.
 */
#ifndef KALIX_CIMOM_H
#define KALIX_CIMOM_H

#include <cmpidt.h>
#include <cmpift.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The process broker; made on first use. */
const CMPIBroker *kalixCimomBroker(void);
/* Teaches classPathIsA and isOfType that child derives from parent. */
void kalixCimomAddClass(const char *child, const char *parent);
/* Scales threadSleep and timedCondWait waits (0.001 turns minutes into
 * tenths of a second); values <= 0 are refused and leave it unchanged. */
void kalixCimomSetTimeScale(double scale);
/* Turns CMPI_MB_OSEncapsulationSupport on (1) or off (0). */
void kalixCimomSetOSEncapsulation(int on);
/* Directory in which libKALIX_<Class>.so is looked for. */
void kalixCimomSetProviderDir(const char *dir);

#ifdef __cplusplus
}

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalix::cimom {

struct PathData;
struct InstanceData;

struct DateTimeValue {
    CMPIUint64 usec = 0;   // since the epoch (UTC), or the length of an interval
    bool interval = false;
};

// The text of a string value: up to 23 characters in place, longer ones on the heap, so
// that most names, keys and labels a provider sets cost no allocation. Reads as a string.
class Text {
public:
    Text() noexcept { setInline(0); }
    Text(const char *s) { init(s, s ? std::char_traits<char>::length(s) : 0); }
    Text(std::string_view s) { init(s.data(), s.size()); }
    explicit Text(const std::string &s) { init(s.data(), s.size()); }
    Text(const Text &o) {
        if (o.onHeap())
            init(o.heap_.ptr, o.heap_.len);
        else
            std::memcpy(raw_, o.raw_, sizeof raw_);   // a fixed size: three moves, no call
    }
    Text(Text &&o) noexcept {
        std::memcpy(raw_, o.raw_, sizeof raw_);
        o.setInline(0);
    }
    ~Text() {
        if (onHeap()) delete[] heap_.ptr;
    }
    Text &operator=(const Text &o) {
        if (this != &o) assign(o.data(), o.size());
        return *this;
    }
    Text &operator=(Text &&o) noexcept {
        if (this != &o) {
            if (onHeap()) delete[] heap_.ptr;
            std::memcpy(raw_, o.raw_, sizeof raw_);
            o.setInline(0);
        }
        return *this;
    }
    Text &operator=(const char *s) { return assign(s, s ? std::char_traits<char>::length(s) : 0); }
    Text &operator=(std::string_view s) { return assign(s.data(), s.size()); }
    Text &operator=(const std::string &s) { return assign(s.data(), s.size()); }
    Text &assign(const char *s) { return *this = s; }
    Text &assign(const char *s, std::size_t n) {
        Text t;
        t.init(s, n);
        return *this = std::move(t);
    }

    const char *data() const { return onHeap() ? heap_.ptr : raw_; }
    const char *c_str() const { return data(); }
    std::size_t size() const {
        if (onHeap()) return heap_.len;
        // never more than in place (and the compiler knows it)
        return kInline - std::min<std::size_t>(static_cast<unsigned char>(raw_[kInline]), kInline);
    }
    std::size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    const char *begin() const { return data(); }
    const char *end() const { return data() + size(); }
    char operator[](std::size_t i) const { return data()[i]; }
    std::string_view view() const { return {data(), size()}; }
    std::string str() const { return std::string(data(), size()); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }

    friend bool operator==(const Text &a, const Text &b) { return a.view() == b.view(); }
    friend bool operator==(const Text &a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Text &a, const std::string &b) { return a.view() == b; }
    friend bool operator==(const Text &a, const char *b) { return b && a.view() == b; }
    friend std::strong_ordering operator<=>(const Text &a, const Text &b) { return a.view() <=> b.view(); }
    friend std::ostream &operator<<(std::ostream &os, const Text &t) { return os << t.view(); }
    friend std::string operator+(const std::string &a, const Text &b) { return a + std::string(b.view()); }
    friend std::string operator+(const char *a, const Text &b) { return a + std::string(b.view()); }
    friend std::string operator+(const Text &a, const std::string &b) { return a.str() + b; }
    friend std::string operator+(const Text &a, const char *b) { return a.str() + b; }

private:
    static constexpr std::size_t kInline = 23;        // characters in place; raw_[23] ends them
    static constexpr unsigned char kHeap = 0x80;
    struct Heap {
        char *ptr;
        std::size_t len;
    };
    union {
        char raw_[kInline + 1];   // in place: raw_[23] = 23 - size, so a full one ends in 0
        Heap heap_;
    };
    bool onHeap() const { return static_cast<unsigned char>(raw_[kInline]) == kHeap; }
    void setInline(std::size_t n) {
        raw_[n] = '\0';
        raw_[kInline] = static_cast<char>(kInline - n);
    }
    void init(const char *s, std::size_t n) {
        if (n <= kInline) {
            if (n) std::memcpy(raw_, s, n);
            setInline(n);
            return;
        }
        char *p = new char[n + 1];
        std::memcpy(p, s, n);
        p[n] = '\0';
        heap_.ptr = p;
        heap_.len = n;
        raw_[kInline] = static_cast<char>(kHeap);
    }
};

// What few values hold beside their scalar or text: a reference's path, an embedded instance
// or an array's elements. A value keeps one word for all three, the kind in its low bits:
// each view below (`ref`, `inst`, `elems`) sees only its own kind, and any of them, set or
// freed, frees whatever the word held before.
namespace slot {
using Word = std::uintptr_t;
enum Kind : Word { kNone = 0, kPath = 1, kInstance = 2, kList = 3 };
constexpr Word kKindBits = 3;
inline Kind kindOf(Word w) { return static_cast<Kind>(w & kKindBits); }
inline void *pointerOf(Word w) { return reinterpret_cast<void *>(w & ~kKindBits); }
inline Word make(void *p, Kind k) { return reinterpret_cast<Word>(p) | k; }
void release(Word w) noexcept;   // whatever kind it is
Word copy(Word w);               // records shared (counted), elements copied
}  // namespace slot

// A counted record (a reference's path, an embedded instance) held in common by the values
// that hold it, like a std::shared_ptr, in one tagged word.
template <class T, slot::Kind K>
class Shared {
public:
    Shared() noexcept = default;
    Shared(std::nullptr_t) noexcept {}
    template <class... A>
    static Shared make(A &&...a) {
        Shared s;
        s.w_ = slot::make(new Block(std::forward<A>(a)...), K);
        return s;
    }
    Shared(const Shared &o) noexcept : w_(o.block() ? retain(o.w_) : 0) {}
    Shared(Shared &&o) noexcept : w_(o.block() ? std::exchange(o.w_, 0) : 0) {}
    Shared &operator=(Shared o) noexcept {
        std::swap(w_, o.w_);   // o frees what this held, of any kind
        return *this;
    }
    ~Shared() { slot::release(w_); }
    T *get() const noexcept { return block() ? &block()->value : nullptr; }
    T &operator*() const noexcept { return block()->value; }
    T *operator->() const noexcept { return &block()->value; }
    explicit operator bool() const noexcept { return block() != nullptr; }
    friend bool operator==(const Shared &a, std::nullptr_t) noexcept { return !a; }

    // For the slot functions.
    static slot::Word retain(slot::Word w) noexcept {
        static_cast<Block *>(slot::pointerOf(w))->refs.fetch_add(1, std::memory_order_relaxed);
        return w;
    }
    static void drop(slot::Word w) noexcept {
        auto *b = static_cast<Block *>(slot::pointerOf(w));
        if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
    }

private:
    struct Block {
        template <class... A>
        explicit Block(A &&...a) : value(std::forward<A>(a)...) {}
        std::atomic<long> refs{1};
        T value;
    };
    Block *block() const noexcept {
        return slot::kindOf(w_) == K ? static_cast<Block *>(slot::pointerOf(w_)) : nullptr;
    }
    slot::Word w_ = 0;
};

struct Value;

// The elements of an array value, read and grown like a std::vector, in one tagged word: a
// block with the count and the elements.
class ValueList {
public:
    ValueList() noexcept = default;
    ValueList(const ValueList &o) : w_(o.block() ? slot::copy(o.w_) : 0) {}
    ValueList(ValueList &&o) noexcept : w_(o.block() ? std::exchange(o.w_, 0) : 0) {}
    ValueList(std::vector<Value> &&v);
    ValueList &operator=(ValueList o) noexcept {
        std::swap(w_, o.w_);   // o frees what this held, of any kind
        return *this;
    }
    ~ValueList() { slot::release(w_); }

    std::size_t size() const noexcept { return block() ? block()->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    Value *data() noexcept;
    const Value *data() const noexcept;
    Value *begin() noexcept { return data(); }
    Value *end() noexcept;
    const Value *begin() const noexcept { return data(); }
    const Value *end() const noexcept;
    Value &operator[](std::size_t i) noexcept;
    const Value &operator[](std::size_t i) const noexcept;
    Value &at(std::size_t i);
    const Value &at(std::size_t i) const;
    Value &front() noexcept { return *data(); }
    Value &back() noexcept;
    const Value &front() const noexcept { return *data(); }
    const Value &back() const noexcept;
    void reserve(std::size_t n);
    void push_back(const Value &v);
    void push_back(Value &&v);
    void clear() noexcept;

    // For the slot functions.
    static slot::Word copyOf(slot::Word w);
    static void drop(slot::Word w) noexcept;

private:
    struct Block {
        std::size_t size, cap;
    };
    static Value *items(Block *b) noexcept;
    Block *block() const noexcept {
        return slot::kindOf(w_) == slot::kList ? static_cast<Block *>(slot::pointerOf(w_)) : nullptr;
    }
    slot::Word w_ = 0;
};

// A CIM value held as owned data. Arrays keep their elements in `elems`
// and carry the array flag in `type`.
struct Value {
    CMPIType type = CMPI_null;
    bool null = true;
    bool interval = false;               // dateTime: a length of time, not a point in it
    CMPIValue scalar{};                  // numbers, boolean, char16; a dateTime's microseconds
    Text str;                            // string
    union {                              // one word, the kind in it (see slot)
        struct {
            slot::Word w_;
        } held_ = {0};
        Shared<PathData, slot::kPath> ref;           // ref
        Shared<InstanceData, slot::kInstance> inst;  // instance
        ValueList elems;                             // arrays
    };

    // Each member starts from its own initializer above; a default constructor of our own keeps
    // `Value{}` and every property made for a name from clearing the whole record first.
    Value() noexcept {}
    Value(const Value &o)
        : type(o.type), null(o.null), interval(o.interval), scalar(o.scalar), str(o.str),
          held_{slot::copy(o.held_.w_)} {}
    Value(Value &&o) noexcept
        : type(o.type), null(o.null), interval(o.interval), scalar(o.scalar), str(std::move(o.str)),
          held_{std::exchange(o.held_.w_, 0)} {}
    Value &operator=(const Value &o) {
        if (this != &o) *this = Value(o);
        return *this;
    }
    Value &operator=(Value &&o) noexcept {
        if (this != &o) {
            type = o.type;
            null = o.null;
            interval = o.interval;
            scalar = o.scalar;
            str = std::move(o.str);
            std::swap(held_.w_, o.held_.w_);   // o frees what this held
        }
        return *this;
    }
    ~Value() { slot::release(held_.w_); }

    static Value ofString(const std::string &s);
    static Value ofBool(bool b);
    static Value ofUint(CMPIType type, CMPIUint64 v);
    static Value ofSint(CMPIType type, CMPISint64 v);
    static Value ofReal(CMPIType type, double v);
    static Value ofRef(const PathData &p);
    static Value ofInstance(const InstanceData &i);
    static Value ofDateTime(DateTimeValue d);
    static Value nullOf(CMPIType type);

    bool isArray() const { return (type & CMPI_ARRAY) != 0; }
    DateTimeValue dt() const { return {scalar.uint64, interval}; }
    void setDateTime(DateTimeValue d) {
        scalar = CMPIValue{};
        scalar.uint64 = d.usec;
        interval = d.interval;
    }
    CMPIUint64 asUint() const;   // any integer type, booleans as 0/1
    CMPISint64 asSint() const;
    double asReal() const;
    // Readable text: strings unquoted, refs in path form, arrays "a,b".
    std::string text() const;
};

inline Value *ValueList::items(Block *b) noexcept { return reinterpret_cast<Value *>(b + 1); }
inline Value *ValueList::data() noexcept { return block() ? items(block()) : nullptr; }
inline const Value *ValueList::data() const noexcept { return block() ? items(block()) : nullptr; }
inline Value *ValueList::end() noexcept { return data() + size(); }
inline const Value *ValueList::end() const noexcept { return data() + size(); }
inline Value &ValueList::operator[](std::size_t i) noexcept { return data()[i]; }
inline const Value &ValueList::operator[](std::size_t i) const noexcept { return data()[i]; }
inline Value &ValueList::back() noexcept { return data()[size() - 1]; }
inline const Value &ValueList::back() const noexcept { return data()[size() - 1]; }
inline void ValueList::drop(slot::Word w) noexcept {
    auto *b = static_cast<Block *>(slot::pointerOf(w));
    std::destroy_n(items(b), b->size);
    ::operator delete(b);
}
inline void ValueList::clear() noexcept {
    if (Block *b = block()) {
        std::destroy_n(items(b), b->size);
        b->size = 0;
    }
}
inline void ValueList::reserve(std::size_t n) {
    Block *old = block();
    if (n <= (old ? old->cap : 0)) return;
    static_assert(alignof(Value) <= alignof(Block) && sizeof(Block) % alignof(Value) == 0);
    auto *nb = static_cast<Block *>(::operator new(sizeof(Block) + n * sizeof(Value)));
    nb->cap = n;
    nb->size = 0;
    if (old) {
        std::uninitialized_move_n(items(old), old->size, items(nb));   // Value moves never throw
        nb->size = old->size;
        drop(w_);
    } else {
        slot::release(w_);   // the word held a record of another kind: the value is an array now
    }
    w_ = slot::make(nb, slot::kList);
}
inline void ValueList::push_back(Value &&v) {
    if (size() == (block() ? block()->cap : 0)) {
        Value kept(std::move(v));   // v may be one of the elements, which growing moves
        reserve(size() ? 2 * size() : 1);
        new (items(block()) + block()->size) Value(std::move(kept));
    } else {
        new (items(block()) + block()->size) Value(std::move(v));
    }
    ++block()->size;
}
inline void ValueList::push_back(const Value &v) {
    Value copy(v);   // v may be one of the elements, which growing moves
    push_back(std::move(copy));
}
inline slot::Word ValueList::copyOf(slot::Word w) {
    const Block *b = static_cast<const Block *>(slot::pointerOf(w));
    if (b->size == 0) return 0;
    ValueList l;
    l.reserve(b->size);
    std::uninitialized_copy_n(items(const_cast<Block *>(b)), b->size, items(l.block()));
    l.block()->size = b->size;
    return std::exchange(l.w_, 0);
}
inline ValueList::ValueList(std::vector<Value> &&v) {
    if (v.empty()) return;
    reserve(v.size());
    std::uninitialized_move_n(v.begin(), v.size(), items(block()));
    block()->size = v.size();
}
inline Value &ValueList::at(std::size_t i) {
    if (i >= size()) throw std::out_of_range("ValueList::at");
    return data()[i];
}
inline const Value &ValueList::at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("ValueList::at");
    return data()[i];
}

// A property, key, argument or context entry name. Each spelling is kept once for the life
// of the process, so a name is one pointer, is copied for nothing, and two names alike but
// for case (CIM names are not case-sensitive) share one folded form.
class Name {
public:
    struct Entry {
        std::string text;
        const Entry *folded;   // the lower-case spelling's entry
    };
    Name() noexcept : entry_(&kEmpty) {}
    Name(std::string_view s);
    Name(const std::string &s) : Name(std::string_view(s)) {}
    Name(const char *s) : Name(s ? std::string_view(s) : std::string_view()) {}

    const std::string &str() const { return entry_->text; }
    operator const std::string &() const { return entry_->text; }
    const char *c_str() const { return entry_->text.c_str(); }
    std::size_t size() const { return entry_->text.size(); }
    bool empty() const { return entry_->text.empty(); }
    // The same name in any case.
    bool same(const Name &o) const { return entry_->folded == o.entry_->folded; }
    // One address for all spellings of the name alike but for case.
    const void *foldedId() const { return entry_->folded; }

    // Exact spelling, as for the string it was.
    friend bool operator==(const Name &a, const Name &b) { return a.entry_ == b.entry_; }
    friend bool operator==(const Name &a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const Name &a, const std::string &b) { return a.str() == b; }
    friend bool operator==(const Name &a, const char *b) { return b && a.str() == b; }
    friend std::strong_ordering operator<=>(const Name &a, const Name &b) { return a.str() <=> b.str(); }
    friend std::ostream &operator<<(std::ostream &os, const Name &n) { return os << n.str(); }
    friend std::string operator+(const std::string &a, const Name &b) { return a + b.str(); }
    friend std::string operator+(const char *a, const Name &b) { return a + b.str(); }
    friend std::string operator+(char a, const Name &b) { return a + b.str(); }
    friend std::string operator+(const Name &a, const std::string &b) { return a.str() + b; }
    friend std::string operator+(const Name &a, const char *b) { return a.str() + b; }

private:
    static const Entry kEmpty;
    const Entry *entry_;
};

struct Property {
    Name name;
    Value value;
};

struct PathData {
    Name host;               // interned, as the class name: a path copies pointers, never texts
    Name nameSpace;
    Name className;
    std::vector<Property> keys;

    const Value *key(const std::string &name) const;   // case-insensitive
    void setKey(const std::string &name, const Value &v);
    // [//host/]namespace:Class.Key="v",Num=5,Ref=ns:Other.K="x"
    std::string toString() const;
};

struct InstanceData {
    PathData path;
    std::vector<Property> properties;

    const Value *property(const std::string &name) const;   // case-insensitive
    void setProperty(const std::string &name, const Value &v);
    void setProperty(const std::string &name, Value &&v);
    // instance of KALIX_X { Name = "a"; ... };
    std::string toMof(int indent = 0) const;
};

namespace slot {
inline void release(Word w) noexcept {
    switch (kindOf(w)) {
    case kNone: break;
    case kPath: Shared<PathData, kPath>::drop(w); break;
    case kInstance: Shared<InstanceData, kInstance>::drop(w); break;
    case kList: ValueList::drop(w); break;
    }
}
inline Word copy(Word w) {
    switch (kindOf(w)) {
    case kPath: return Shared<PathData, kPath>::retain(w);
    case kInstance: return Shared<InstanceData, kInstance>::retain(w);
    case kList: return ValueList::copyOf(w);
    default: return 0;
    }
}
}  // namespace slot

// Text forms shared by the broker and the command.
std::optional<PathData> parsePath(const std::string &text, const std::string &defaultNs,
                                  std::string *error);
// NAME=TYPE:VALUE (TYPE[] for arrays, VALUE split at ','; NAME=TYPE alone is null)
std::optional<Property> parseTypedArgument(const std::string &text, const std::string &defaultNs,
                                           std::string *error);
std::optional<CMPIType> typeFromName(const std::string &name);
std::string typeName(CMPIType type);
std::string mofValue(const Value &v, int indent = 0);
std::string dateTimeString(DateTimeValue d);
std::optional<DateTimeValue> parseDateTime(const std::string &text);
// CMPI object <-> owned data
PathData toPathData(const CMPIObjectPath *op);
InstanceData toInstanceData(const CMPIInstance *inst);

// What one request gave back, after the strict result checks.
struct Outcome {
    CMPIrc rc = CMPI_RC_OK;        // the provider's status (or the CIMOM's own)
    std::string message;           // its text
    std::vector<std::string> violations;   // broken result rules
    int doneCount = 0;
    std::vector<InstanceData> instances;
    std::vector<PathData> paths;
    std::vector<Value> data;       // returnData
    std::vector<Property> outArgs; // invokeMethod
    bool ok() const { return rc == CMPI_RC_OK && violations.empty(); }
    // A broken rule fails an otherwise good request with CMPI_RC_ERR_FAILED.
    CMPIrc effectiveRc() const;
    std::string effectiveMessage() const;
};

struct AssocOptions {
    std::optional<std::string> assocClass, resultClass, role, resultRole;
    std::optional<std::vector<std::string>> propertyList;
};

using PropertyList = std::optional<std::vector<std::string>>;

// Requests, each to the provider of the path's class (the association
// class for associators and references).
Outcome enumerateInstanceNames(const PathData &classPath);
Outcome enumerateInstances(const PathData &classPath, const PropertyList &props = {});
Outcome getInstance(const PathData &path, const PropertyList &props = {});
Outcome createInstance(const PathData &path, const InstanceData &inst);
Outcome modifyInstance(const PathData &path, const InstanceData &inst,
                       const PropertyList &props = {});
Outcome deleteInstance(const PathData &path);
Outcome associators(const PathData &path, const AssocOptions &o);
Outcome associatorNames(const PathData &path, const AssocOptions &o);
Outcome references(const PathData &path, const AssocOptions &o);
Outcome referenceNames(const PathData &path, const AssocOptions &o);
Outcome invokeMethod(const PathData &path, const std::string &method,
                     const std::vector<Property> &in);

struct Filter {
    std::string providerClass;    // whose indication MI is asked
    std::string query;
    std::string indicationClass;  // the FROM class of the query
    std::string nameSpace = "root/kalix";
};
// FROM class and default provider class of a query (see kalix-cimom --help).
Filter filterFromQuery(const std::string &query, const std::string &nameSpace,
                       const std::string &providerClass = "");
Outcome authorizeFilter(const Filter &f, const std::string &owner = "kalix-cimom");
Outcome activateFilter(const Filter &f, bool firstActivation = true);
Outcome deActivateFilter(const Filter &f, bool lastActivation = true);
Outcome enableIndications(const std::string &providerClass);
Outcome disableIndications(const std::string &providerClass);

// MIs, made once per process by the class's factory; NULL with the reason
// in *error when the library, the factory or the MI is not there.
CMPIInstanceMI *instanceMI(const std::string &cls, Outcome *error);
CMPIAssociationMI *associationMI(const std::string &cls, Outcome *error);
CMPIMethodMI *methodMI(const std::string &cls, Outcome *error);
CMPIIndicationMI *indicationMI(const std::string &cls, Outcome *error);
// Calls every MI's cleanup (terminating); done at exit as well.
void shutdown();

// While a Scope lives on this thread, broker objects made on it are its
// own and are freed when it ends (as at the end of a request).
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
private:
    void *arena_;
    void *previous_;
};

// A CMPIResult that records what a provider delivers, for calling MI
// functions or request frames directly.
enum class Expect { Any, Instances, Paths, Data, Nothing };
class Recorder {
public:
    explicit Recorder(Expect expect = Expect::Any);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    CMPIResult *result();
    // The outcome so far with the given final status; checks the done count.
    Outcome outcome(const CMPIStatus &st) const;
    // The same, handing over the delivered records: the recorder is empty after it.
    Outcome take(const CMPIStatus &st);
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Objects made in the current scope (or the process arena); the broker
// owns them: releasing them is allowed and frees them once.
CMPIContext *newContext(const std::string &nameSpace = "root/kalix");
CMPIObjectPath *newObjectPath(const PathData &p);
CMPIInstance *newInstance(const InstanceData &i);
CMPIArgs *newArgs(const std::vector<Property> &args);

// Settings (the environment gives the first values).
void setProviderDir(const std::string &dir);
std::string providerDir();
void setTimeScale(double scale);
double timeScale();
void setOSEncapsulation(bool on);
void addClass(const std::string &child, const std::string &parent);
bool classIsA(const std::string &cls, const std::string &ancestor);
// Log: severities up to this rank are written (0 none, 1 error, 2 warning,
// 3 info, 4 debug); traces up to this level (-1 none). Every line is kept
// in memory either way.
void setLogRank(int rank);
void setTraceLevel(int level);
void setLogFile(const std::string &path);   // "" or "-" = stderr

struct LogLine {
    bool trace = false;
    int severity = 0;       // log severity, or trace level
    std::string id;         // message id or component
    std::string text;
    std::string line;       // as written
};
std::vector<LogLine> logLines();
void clearLog();

struct DeliveredIndication {
    std::string nameSpace;
    InstanceData instance;
};
std::vector<DeliveredIndication> indications();
void clearIndications();
// Waits until at least n indications were delivered (real seconds).
bool waitForIndications(std::size_t n, double seconds);

struct ObjectStats {
    std::size_t made = 0;             // every broker object ever made
    std::size_t releasedByCaller = 0; // freed by a release
    std::size_t freedAtEnd = 0;       // freed when their scope ended
    std::size_t ignoredReleases = 0;  // releases of objects the broker keeps
    std::size_t live = 0;
};
ObjectStats objectStats();

}  // namespace kalix::cimom
#endif
#endif
