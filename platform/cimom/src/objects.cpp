// The encapsulated CMPI objects the broker makes, their function tables and
// the ownership rules: an object lives until it is released or until its
// arena ends; a release of an object the broker keeps is ignored.
#include "internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <linux/futex.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kalix::cimom::detail {

// The contended path of lock: c is the value that the failed exchange saw, 1 for a plain holder or
// 2 when others may already be asleep. The acquire order on each exchange pairs with the release
// in unlock, so the new holder sees the list changes of the previous one.
void ObjLock::lockSlow(int c) noexcept {
    // Marks the word 2 before sleeping, so that the holder's unlock knows it must wake someone. If
    // the holder let go in between, this exchange returns 0 and the lock is already ours: the loop
    // is skipped.
    if (c != 2) c = word_.exchange(2, std::memory_order_acquire);
    while (c != 0) {
        // The kernel sleeps only while the word is still 2; if it changed after the exchange, the
        // call returns at once, so a wake-up cannot be missed. An early or interrupted return is
        // harmless, since the loop tests again.
        syscall(SYS_futex, reinterpret_cast<int *>(&word_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
        // Takes the lock as 2, not 1, because other threads may still be sleeping. The price is at
        // most one needless wake when this holder unlocks.
        c = word_.exchange(2, std::memory_order_acquire);
    }
}
// Wakes one sleeper. unlock has already set the word to 0, and the woken thread sets it back to 2,
// so its own unlock passes the wake on to the next one.
void ObjLock::wake() noexcept {
    syscall(SYS_futex, reinterpret_cast<int *>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

namespace {

// Counts per thread, each written by its own thread only, so that making an object never
// touches a cache line another thread writes; objectStats sums them.
struct Tally {
    // Children count in made and destroyed but not in released or freedAtEnd, which count the
    // object a caller released or an arena held. The columns are therefore not expected to add up
    // to each other.
    std::atomic<std::size_t> made{0}, released{0}, freedAtEnd{0}, ignored{0}, destroyed{0};
};
struct Tallies {
    // Guards the vector, not the counts in the tallies: those are atomics that are read while
    // their threads go on writing.
    std::mutex m;
    std::vector<Tally *> all;   // kept for the life of the process: counts outlive their threads
};
Tallies &tallies() {
    static auto *t = new Tallies;   // outlives every static user
    return *t;
}
Tally &myTally() {
    // The initialiser runs once per thread, at its first count, and registers the tally under the
    // lock; later calls just read the pointer. The pointer has no destructor, so a thread's end
    // leaves its tally in the list.
    KALIX_HOT_TLS thread_local Tally *t = [] {
        auto *x = new Tally;
        auto &all = tallies();
        std::lock_guard<std::mutex> g(all.m);
        all.all.push_back(x);
        return x;
    }();
    return *t;
}
// A separate load and store instead of an atomic add: correct only while the calling thread is the
// sole writer of the counter, so pass nothing but members of myTally().
inline void bump(std::atomic<std::size_t> &c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

// A parent's children are guarded by one of these, picked by the parent's address.
ObjLock &childLock(const Obj *parent) {
    // The locks are shared by unrelated parents whose addresses fall on the same index. ObjLock is
    // not recursive, so no code may take a second child lock while it holds one.
    static auto *locks = new ObjLock[64];
    // The shift drops low address bits that allocation alignment leaves mostly equal. For example,
    // address 0x1230 gives 0x123, which is 291, and 291 % 64 picks lock 35.
    return locks[(reinterpret_cast<std::uintptr_t>(parent) >> 4) % 64];
}

// The arena where this thread's new objects land; null means the process arena. It is a plain
// pointer and owns nothing.
KALIX_HOT_TLS thread_local Arena *tCurrent = nullptr;

// The fallback owner for threads that never set an arena. It is allocated and never deleted, so
// its destructor does not run at exit and objects in it stay until they are released.
Arena *processArena() {
    static Arena *a = [] {
        auto *x = new Arena;
        x->autoFree = false;
        return x;
    }();
    return a;
}

// Frees an object with everything below it. The caller must already have taken o out of its arena
// or parent, since no list is repaired here.
void destroyTree(Obj *o) {
    std::vector<Obj *> children;
    {
        std::lock_guard<ObjLock> g(childLock(o));
        // The children are taken out under the lock but destroyed after it is dropped: a child may
        // map to the same lock, and the recursive call would then wait for itself.
        children.swap(o->children);
    }
    for (Obj *c : children) {
        // The parent's list no longer holds this child, so the link is cut before the child goes.
        c->parent = nullptr;
        destroyTree(c);
    }
    bump(myTally().destroyed);
    delete o;
}

// Puts o at the head of the arena's list in constant time. The caller holds a->m, and o must not
// be in another list, because its old links are overwritten.
void linkLocked(Obj *o, Arena *a) {
    o->arena = a;
    o->prev = nullptr;
    o->next = a->first;
    if (a->first) a->first->prev = o;
    a->first = o;
}

// The caller holds the lock of o->arena, and that pointer must not be null. An object without prev
// is the head, so the arena's first pointer moves on instead of a neighbour's next.
void unlinkLocked(Obj *o) {
    Arena *a = o->arena;
    if (o->prev)
        o->prev->next = o->next;
    else
        a->first = o->next;
    if (o->next) o->next->prev = o->prev;
    o->prev = o->next = nullptr;
    // A null arena is what tells detach that there is no list left to touch.
    o->arena = nullptr;
}

// Takes an object out of its arena or away from its parent.
void detach(Obj *o) {
    // The arena is read before its lock is held, so it is read again once inside: another thread
    // may have emptied the arena or moved the object in between, and then there is nothing to
    // unlink.
    if (Arena *a = o->arena) {
        std::lock_guard<ObjLock> g(a->m);
        if (o->arena == a) unlinkLocked(o);
    }
    if (Obj *p = o->parent) {
        std::lock_guard<ObjLock> g(childLock(p));
        auto &v = p->children;
        // A linear search through the children, so releasing many children of one parent one at a
        // time costs more as the parent collects answers.
        v.erase(std::remove(v.begin(), v.end(), o), v.end());
        o->parent = nullptr;
    }
}

}  // namespace

// Sums the tallies while other threads may be counting, so the result is a close picture and not
// one exact moment. It is exact when no object is being made or freed.
ObjectStats countObjects() {
    ObjectStats st;
    std::size_t destroyed = 0;
    auto &t = tallies();
    std::lock_guard<std::mutex> g(t.m);
    for (const Tally *x : t.all) {
        st.made += x->made.load(std::memory_order_relaxed);
        st.releasedByCaller += x->released.load(std::memory_order_relaxed);
        st.freedAtEnd += x->freedAtEnd.load(std::memory_order_relaxed);
        st.ignoredReleases += x->ignored.load(std::memory_order_relaxed);
        destroyed += x->destroyed.load(std::memory_order_relaxed);
    }
    // Only the sums are meaningful here: an object made on one thread and freed on another leaves
    // the second thread with more destroyed than made.
    st.live = st.made - destroyed;
    return st;
}

// Frees the list whatever autoFree says. Arenas whose objects must stay are kept by never deleting
// them.
Arena::~Arena() { freeArenaObjects(this); }

Arena *newArena() { return new Arena; }

// Empties the arena in two steps: the whole list is cut off under the lock, then destroyed without
// it. The arena itself remains and can take new objects. Pinned objects are freed too, since
// pinned stops only releaseObj.
void freeArenaObjects(Arena *a) {
    Obj *list;
    {
        std::lock_guard<ObjLock> g(a->m);
        list = a->first;
        a->first = nullptr;
        // Clears the owner of each object while the lock is held, so that a detach that was
        // waiting for this lock finds the arena changed and leaves the cut-off list alone.
        for (Obj *o = list; o; o = o->next) o->arena = nullptr;
    }
    Tally &t = myTally();
    while (list) {
        Obj *o = list;
        // The next pointer is read before the object is destroyed, as it lives inside the object.
        list = o->next;
        o->prev = o->next = nullptr;
        bump(t.freedAtEnd);
        destroyTree(o);
    }
}

Arena *currentArena() { return tCurrent ? tCurrent : processArena(); }
void setCurrentArena(Arena *a) { tCurrent = a; }
// Clones go here and not into the current arena, so the end of a request does not take them. As
// this arena is never deleted, a clone that its caller does not release stays for the life of the
// process.
Arena *looseArena() {
    static Arena *a = [] {
        auto *x = new Arena;
        x->autoFree = false;
        return x;
    }();
    return a;
}

// Registers a newly made object and counts it, so it must be called once per object; moving one
// later is the work of moveToArena, which does not count.
void adopt(Obj *o, Arena *a) {
    bump(myTally().made);
    Arena *to = a ? a : currentArena();
    std::lock_guard<ObjLock> g(to->m);
    linkLocked(o, to);
}

// The child is freed with its parent at the latest, and may be released earlier by itself. Its
// arena stays null, so setCurrentArena and the end of an arena reach it only through the parent.
void adoptChild(Obj *o, Obj *parent) {
    bump(myTally().made);
    o->parent = parent;
    std::lock_guard<ObjLock> g(childLock(parent));
    parent->children.push_back(o);
}

// Changes the owner without counting a new object. The old lock is dropped before the new one is
// taken, so two arena locks are never held together and no lock order is needed. A null object or
// arena leaves everything as it was.
void moveToArena(Obj *o, Arena *a) {
    if (!o || !a) return;
    detach(o);
    std::lock_guard<ObjLock> g(a->m);
    linkLocked(o, a);
}

CMPIStatus releaseObj(Obj *o) {
    // Reached with null when a release function was given a null handle or one with a foreign
    // function table. The error text is itself a new string in the current arena.
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "release of an unknown object");
    // A pinned object answers with success, so a provider that releases what the broker lent it
    // sees no error and the object stays usable.
    if (o->pinned) {
        bump(myTally().ignored);
        return okStatus();
    }
    // Unlinking comes before destruction; otherwise the arena or the parent would keep a pointer
    // to freed memory and free it again at its end.
    detach(o);
    bump(myTally().released);
    destroyTree(o);
    return okStatus();
}

CMPIStatus errStatus(CMPIrc rc, const std::string &msg) {
    CMPIStatus st = {rc, nullptr};
    // The text becomes a broker string in the current arena and so lives no longer than that
    // arena. An empty text makes no object, which keeps ordinary answers such as "no such
    // property" cheap.
    if (!msg.empty()) st.msg = makeString(msg);
    return st;
}

// --- object kinds ----------------------------------------------------------------

namespace {

// The pattern of all object kinds here: Obj for ownership, c as the CMPI handle given to the
// provider, and the data behind it. The handle lies inside the object, so it dies with it.
struct StringObj : Obj {
    CMPIString c{};
    std::string s;
    const char *typeName() const override { return "CMPIString"; }
};
struct PathObj : Obj {
    CMPIObjectPath c{};
    PathData d;
    const char *typeName() const override { return "CMPIObjectPath"; }
};
// By interned name: the search compares one pointer per property.
const Property *findIn(const std::vector<Property> &v, const Name &name) {
    // Returns a pointer into the vector, valid until the vector is changed. Names match in any
    // case because same compares the folded entries.
    for (auto &p : v)
        if (p.name.same(name)) return &p;
    return nullptr;
}
// Room for as many properties as the last instance this thread delivered had: a provider
// builds one instance after another of the same class, so the vector grows once.
KALIX_HOT_TLS thread_local std::size_t tPropertyHint = 8;
// One bit of a word for a name in any case: a word with the bits of every name of a list
// tells most names that are not in it without a search (a provider sets new ones far more
// often than it sets one again).
inline std::uint64_t nameBit(const Name &n) {
    // The folded name's address chooses the bit, so all spellings share it. An address of 0x5010
    // gives 0x501, which is 1281, and 1281 & 63 is bit 1. Two names may share a bit: a set bit
    // means "search", a clear bit means "surely absent".
    return std::uint64_t{1} << ((reinterpret_cast<std::uintptr_t>(n.foldedId()) >> 4) & 63);
}
// Sets the value of a name: a new one is converted in its place at the end. A reference or
// an instance is converted aside first, since it may be the very object being changed.
// `names`, when given, holds the bits of every name of v and gains the new one's.
// Inlined into its two callers: the call and the saving of its registers cost as much as the
// search, and the instance's caller always gives `names`.
__attribute__((always_inline)) inline bool putIn(std::vector<Property> &v, const Name &name,
                                                 const CMPIValue *cv, CMPIType t, std::size_t room,
                                                 std::string &err, std::uint64_t *names = nullptr) {
    Property *found = nullptr;
    // The search is skipped when the bit is clear. Without a word of bits, as for path keys, the
    // list is searched each time.
    if (!names || (*names & nameBit(name))) found = const_cast<Property *>(findIn(v, name));
    // The bit is set before the conversion and stays set if that fails. An extra bit costs one
    // search later, while a missing one would let a duplicate property in.
    if (names) *names |= nameBit(name);
    // The array flag is removed, so arrays of references or instances are also converted aside.
    const CMPIType base = static_cast<CMPIType>(t & ~CMPI_ARRAY);
    if (found || base == CMPI_ref || base == CMPI_instance) {
        Value val;
        // Nothing has been changed yet, so a value that cannot be converted leaves the old one in
        // place.
        if (!toValue(cv, t, val, err)) return false;
        if (found) {
            // Replacing keeps the position and the first spelling of the name: setting "NAME"
            // after "Name" changes the value of "Name".
            found->value = std::move(val);
            return true;
        }
        if (v.empty()) v.reserve(room);
        v.push_back(Property{name, std::move(val)});
        return true;
    }
    if (v.empty()) v.reserve(room);
    // The value is built directly in its final slot, which saves a move. The reference p holds
    // only until the vector changes again.
    Property &p = v.emplace_back(name);
    if (toValue(cv, t, p.value, err)) return true;
    // Takes the half-made property out again, so a failed conversion leaves the list as it was
    // before the call.
    v.pop_back();
    return false;
}

struct InstObj : Obj {
    CMPIInstance c{};
    // Shared with the results it was delivered to and with its clones; written on a copy of
    // its own as soon as someone else holds it.
    std::shared_ptr<InstanceData> data;
    // Starts with all bits set, which is always correct but makes each set search. makeInstance
    // replaces it with the exact bits and a clone copies its source's word.
    std::uint64_t names = ~std::uint64_t{0};   // nameBit of every property of data, and maybe more
    const InstanceData &d() const { return *data; }
    // Call this before each write, and take references from its result: after a copy, those
    // obtained earlier through d() still point at the old shared record.
    InstanceData &mut() {
        if (data.use_count() > 1) data = std::make_shared<InstanceData>(*data);
        return *data;
    }
    // No value means no filter; an empty list is a filter that lets only key properties through.
    // The two must not be merged.
    std::optional<std::vector<Name>> filter;
    std::vector<Name> filterKeys;
    const char *typeName() const override { return "CMPIInstance"; }
};
struct ArgsObj : Obj {
    CMPIArgs c{};
    std::vector<Property> args;
    const char *typeName() const override { return "CMPIArgs"; }
};
// The elements of a broker array: a few in place (the arrays a provider makes mostly hold one
// to four), more on the heap, so that an array costs one allocation, not two.
class DataSlots {
public:
    // The storage moves from inPlace_ to heap_ when it grows, so pointers and iterators from
    // before an assign or push_back may be stale. The unique_ptr also makes the class impossible
    // to copy, so arrays are copied element by element.
    std::size_t size() const { return size_; }
    CMPIData &operator[](std::size_t i) { return data()[i]; }
    const CMPIData &operator[](std::size_t i) const { return data()[i]; }
    CMPIData *begin() { return data(); }
    CMPIData *end() { return data() + size_; }
    const CMPIData *begin() const { return data(); }
    const CMPIData *end() const { return data() + size_; }
    // Sets the size and gives all elements the same value; what was there is overwritten. For n =
    // 3 the elements stay in place, for n = 6 a heap block of exactly 6 is made.
    void assign(std::size_t n, const CMPIData &d) {
        if (n > capacity_) grow(n);
        std::fill_n(data(), n, d);
        size_ = n;
    }
    void push_back(const CMPIData &d) {
        // Doubles a full block: the fifth element takes the capacity from 4 to 8, the ninth from 8
        // to 16. Capacity starts at 4 and never shrinks, so doubling always makes room.
        if (size_ == capacity_) grow(capacity_ * 2);
        data()[size_++] = d;
    }

private:
    static constexpr std::size_t kInPlace = 4;
    // Not initialised: elements at or beyond size_ hold no meaningful value and must not be read.
    CMPIData inPlace_[kInPlace];
    std::unique_ptr<CMPIData[]> heap_;
    std::size_t size_ = 0, capacity_ = kInPlace;
    CMPIData *data() { return heap_ ? heap_.get() : inPlace_; }
    const CMPIData *data() const { return heap_ ? heap_.get() : inPlace_; }
    void grow(std::size_t n) {
        auto bigger = std::make_unique<CMPIData[]>(n);
        // Copies before heap_ is replaced, because data() may be pointing into the very block that
        // the next line frees.
        std::copy_n(data(), size_, bigger.get());
        heap_ = std::move(bigger);
        capacity_ = n;
    }
};
struct ArrayObj : Obj {
    CMPIArray c{};
    CMPIType elemType = CMPI_null;
    DataSlots elems;   // objects are referred to, not owned
    const char *typeName() const override { return "CMPIArray"; }
};
struct DateTimeObj : Obj {
    CMPIDateTime c{};
    DateTimeValue v;
    const char *typeName() const override { return "CMPIDateTime"; }
};
struct EnumObj : Obj {
    CMPIEnumeration c{};
    // The broker's own copy of the elements, from which clones and arrays are made. items holds
    // the handles made from them, in the same order, for eNext.
    std::vector<Value> values;
    std::vector<CMPIData> items;   // children of the enumeration
    size_t pos = 0;
    const char *typeName() const override { return "CMPIEnumeration"; }
};
struct ContextObj : Obj {
    CMPIContext c{};
    std::vector<Property> entries;
    // Only stored here for the callers of contextThreadArena; the context neither frees it nor
    // passes it to its clones.
    Arena *threadArena = nullptr;
    const char *typeName() const override { return "CMPIContext"; }
};
struct ResultObj : Obj {
    CMPIResult c{};
    // Borrowed: the result object writes into the sink but does not own it, so the sink must
    // outlive each delivery through this handle.
    ResultSink *sink = nullptr;
    const char *typeName() const override { return "CMPIResult"; }
};
struct SelectObj : Obj {
    CMPISelectExp c{};
    std::string query, lang;
    const char *typeName() const override { return "CMPISelectExp"; }
};

// The last step of making an object: links the handle back to it and hands it to its owner. Needs
// a type with a member c, whose function table the maker has set. With no parent it goes to the
// current arena; clones skip this helper, as they belong in the loose arena.
template <class T> void place(T *o, Obj *parent) {
    o->c.hdl = o;
    if (parent)
        adoptChild(o, parent);
    else
        adopt(o, nullptr);
}

CMPIData nullData(CMPIType t = CMPI_null, CMPIValueState s = CMPI_nullValue) {
    CMPIData d;
    // Clears the whole value union, so that a null value reads as a null pointer or zero whichever
    // member the provider looks at.
    std::memset(&d, 0, sizeof d);
    d.type = t;
    d.state = s;
    return d;
}

// A null pointer becomes an empty string, since std::string must not be built from null. Setting a
// null host or namespace therefore clears it.
std::string ownCopy(const char *s) { return s ? std::string(s) : std::string(); }

// --- CMPIString ---
extern CMPIStringFT stringFT;
// The address of the function table is the type tag: a null handle, another kind of object or one
// from elsewhere gives nullptr before hdl is read. The table is declared ahead because it in turn
// names the functions that use this check. The other kinds follow the same scheme.
StringObj *strObj(const CMPIString *s) {
    return (s && s->ft == &stringFT) ? static_cast<StringObj *>(s->hdl) : nullptr;
}
CMPIStatus strRelease(CMPIString *s) { return releaseObj(strObj(s)); }
CMPIString *strClone(const CMPIString *s, CMPIStatus *rc) {
    StringObj *o = strObj(s);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker string"));
        return nullptr;
    }
    auto *n = new StringObj;
    n->s = o->s;
    n->c.ft = &stringFT;
    n->c.hdl = n;
    // Into the loose arena: the clone outlives the request and the original, and belongs to the
    // caller until released.
    adopt(n, looseArena());
    setRc(rc, okStatus());
    return &n->c;
}
const char *strChars(const CMPIString *s, CMPIStatus *rc) {
    StringObj *o = strObj(s);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker string"));
        return nullptr;
    }
    setRc(rc, okStatus());
    // The characters belong to the string object and are gone when it is freed; the caller gets no
    // copy.
    return o->s.c_str();
}
// The entries are filled by position, so their order must match the CMPI table's declaration. This
// holds for each table below.
CMPIStringFT stringFT = {CMPICurrentVersion, strRelease, strClone, strChars};

// --- CMPIDateTime ---
extern CMPIDateTimeFT dateTimeFT;
DateTimeObj *dtObj(const CMPIDateTime *d) {
    return (d && d->ft == &dateTimeFT) ? static_cast<DateTimeObj *>(d->hdl) : nullptr;
}
CMPIStatus dtRelease(CMPIDateTime *d) { return releaseObj(dtObj(d)); }
CMPIDateTime *dtClone(const CMPIDateTime *d, CMPIStatus *rc) {
    DateTimeObj *o = dtObj(d);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker datetime"));
        return nullptr;
    }
    auto *n = new DateTimeObj;
    n->v = o->v;
    n->c.ft = &dateTimeFT;
    n->c.hdl = n;
    adopt(n, looseArena());
    setRc(rc, okStatus());
    return &n->c;
}
CMPIUint64 dtBinary(const CMPIDateTime *d, CMPIStatus *rc) {
    DateTimeObj *o = dtObj(d);
    setRc(rc, o ? okStatus() : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker datetime"));
    // Zero is also the answer for a bad handle, so a caller that must tell them apart has to look
    // at rc.
    return o ? o->v.usec : 0;
}
CMPIString *dtString(const CMPIDateTime *d, CMPIStatus *rc) {
    DateTimeObj *o = dtObj(d);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker datetime"));
        return nullptr;
    }
    setRc(rc, okStatus());
    // The text becomes a child of the datetime and lives as long as it does, unless released
    // earlier. Each call makes a new string.
    return makeString(dateTimeString(o->v), o);
}
CMPIBoolean dtIsInterval(const CMPIDateTime *d, CMPIStatus *rc) {
    DateTimeObj *o = dtObj(d);
    setRc(rc, o ? okStatus() : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker datetime"));
    return (o && o->v.interval) ? 1 : 0;
}
CMPIDateTimeFT dateTimeFT = {CMPICurrentVersion, dtRelease, dtClone, dtBinary, dtString,
                             dtIsInterval};

// --- CMPIObjectPath ---
extern CMPIObjectPathFT pathFT;
PathObj *pObj(const CMPIObjectPath *p) {
    return (p && p->ft == &pathFT) ? static_cast<PathObj *>(p->hdl) : nullptr;
}
// Declares o for the rest of the function and returns ret when the handle is not a path. It
// expects a parameter named rc, which may be null. The name makes it usable only once per scope.
#define PATH_OR_FAIL(p, ret)                                                              \
    PathObj *o = pObj(p);                                                                 \
    if (!o) {                                                                             \
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path"));     \
        return ret;                                                                       \
    }
CMPIStatus pRelease(CMPIObjectPath *p) { return releaseObj(pObj(p)); }
CMPIObjectPath *pClone(const CMPIObjectPath *p, CMPIStatus *rc) {
    PATH_OR_FAIL(p, nullptr)
    auto *n = new PathObj;
    // A full copy of the path data, so later changes to either path do not show in the other.
    // Strings handed out by the original are not carried over.
    n->d = o->d;
    n->c.ft = &pathFT;
    n->c.hdl = n;
    adopt(n, looseArena());
    setRc(rc, okStatus());
    return &n->c;
}
CMPIStatus pSetNs(CMPIObjectPath *p, const char *ns) {
    PathObj *o = pObj(p);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path");
    o->d.nameSpace = ownCopy(ns);
    return okStatus();
}
CMPIString *pGetNs(const CMPIObjectPath *p, CMPIStatus *rc) {
    PATH_OR_FAIL(p, nullptr)
    setRc(rc, okStatus());
    // The string is a copy taken now and owned by the path: a later setNameSpace does not change
    // it, and releasing the path frees it.
    return makeString(o->d.nameSpace, o);
}
CMPIStatus pSetHost(CMPIObjectPath *p, const char *h) {
    PathObj *o = pObj(p);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path");
    o->d.host = ownCopy(h);
    return okStatus();
}
CMPIString *pGetHost(const CMPIObjectPath *p, CMPIStatus *rc) {
    PATH_OR_FAIL(p, nullptr)
    setRc(rc, okStatus());
    return makeString(o->d.host, o);
}
CMPIStatus pSetClass(CMPIObjectPath *p, const char *cn) {
    PathObj *o = pObj(p);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path");
    o->d.className = ownCopy(cn);
    return okStatus();
}
CMPIString *pGetClass(const CMPIObjectPath *p, CMPIStatus *rc) {
    PATH_OR_FAIL(p, nullptr)
    setRc(rc, okStatus());
    return makeString(o->d.className, o);
}
CMPIStatus pAddKey(CMPIObjectPath *p, const char *name, const CMPIValue *v, CMPIType t) {
    PathObj *o = pObj(p);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path");
    if (!name || !*name) return errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "addKey without a name");
    std::string err;
    // A key that is already there, in any case, gets the new value instead of a second entry. The
    // 4 is the room reserved when the first key is added. No bits are given, so the keys are
    // searched each time.
    if (!putIn(o->d.keys, name, v, t, 4, err)) return errStatus(CMPI_RC_ERR_INVALID_DATA_TYPE, err);
    return okStatus();
}
CMPIData keyData(PathObj *o, const Value &v) {
    CMPIData d = toData(v, o);
    // The flag is added and not assigned, so a null key still shows as null as well as a key.
    d.state = static_cast<CMPIValueState>(d.state | CMPI_keyValue);
    return d;
}
CMPIData pGetKey(const CMPIObjectPath *p, const char *name, CMPIStatus *rc) {
    // A null name is treated as a key that does not exist, not as a bad parameter.
    PATH_OR_FAIL(p, nullData())
    const Property *k = name ? findIn(o->d.keys, name) : nullptr;
    if (!k) {
        setRc(rc, errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, ""));
        return nullData(CMPI_null, CMPI_notFound);
    }
    setRc(rc, okStatus());
    return keyData(o, k->value);
}
CMPIData pGetKeyAt(const CMPIObjectPath *p, CMPICount i, CMPIString **name, CMPIStatus *rc) {
    PATH_OR_FAIL(p, nullData())
    if (i >= o->d.keys.size()) {
        setRc(rc, errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, ""));
        if (name) *name = nullptr;
        return nullData(CMPI_null, CMPI_notFound);
    }
    // The caller's pointer is optional. The string is a child of the path, as is any object made
    // for the value, so both end with it.
    if (name) *name = makeString(o->d.keys[i].name, o);
    setRc(rc, okStatus());
    return keyData(o, o->d.keys[i].value);
}
CMPICount pKeyCount(const CMPIObjectPath *p, CMPIStatus *rc) {
    PATH_OR_FAIL(p, 0)
    setRc(rc, okStatus());
    return static_cast<CMPICount>(o->d.keys.size());
}
CMPIStatus pSetNsFrom(CMPIObjectPath *p, const CMPIObjectPath *src) {
    PathObj *o = pObj(p), *s = pObj(src);
    // Both handles are checked before anything is written, so a bad source leaves the target
    // unchanged.
    if (!o || !s) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path");
    o->d.nameSpace = s->d.nameSpace;
    return okStatus();
}
CMPIStatus pSetHostNsFrom(CMPIObjectPath *p, const CMPIObjectPath *src) {
    PathObj *o = pObj(p), *s = pObj(src);
    if (!o || !s) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path");
    o->d.nameSpace = s->d.nameSpace;
    o->d.host = s->d.host;
    return okStatus();
}
CMPIData pClassQ(const CMPIObjectPath *, const char *, CMPIStatus *rc) {
    // The handle is not even looked at: the answer is the same for a good and a bad one.
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "qualifiers are not kept"));
    return nullData();
}
CMPIData pPropQ(const CMPIObjectPath *, const char *, const char *, CMPIStatus *rc) {
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "qualifiers are not kept"));
    return nullData();
}
CMPIData pParamQ(const CMPIObjectPath *, const char *, const char *, const char *,
                 CMPIStatus *rc) {
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "qualifiers are not kept"));
    return nullData();
}
CMPIString *pToString(const CMPIObjectPath *p, CMPIStatus *rc) {
    PATH_OR_FAIL(p, nullptr)
    setRc(rc, okStatus());
    return makeString(o->d.toString(), o);
}
// pPropQ fills two neighbouring slots, since both take the same parameters and neither kind of
// qualifier is available.
CMPIObjectPathFT pathFT = {CMPICurrentVersion, pRelease,  pClone,    pSetNs,     pGetNs,
                           pSetHost,           pGetHost,  pSetClass, pGetClass,  pAddKey,
                           pGetKey,            pGetKeyAt, pKeyCount, pSetNsFrom, pSetHostNsFrom,
                           pClassQ,            pPropQ,    pPropQ,    pParamQ,    pToString};


// --- CMPIInstance ---
extern CMPIInstanceFT instFT;
InstObj *iObj(const CMPIInstance *i) {
    return (i && i->ft == &instFT) ? static_cast<InstObj *>(i->hdl) : nullptr;
}
bool inList(const std::vector<Name> &l, const Name &n) {
    for (auto &x : l)
        if (x.same(n)) return true;
    return false;
}
// The property filter keeps a property out unless the list, the key list or
// the instance's path names it: key properties are always kept.
bool visible(const InstObj *o, const Name &name) {
    // Without a filter the lists are not searched, which is the quick way for most instances a
    // provider has just built.
    if (!o->filter) return true;
    if (inList(*o->filter, name) || inList(o->filterKeys, name)) return true;
    // Keys come from the instance's current path, so setting another path can change which
    // properties a filter shows.
    return findIn(o->d().path.keys, name) != nullptr;
}
// Collects pointers into the shared record, in the order the properties were set. They are valid
// only until the instance is changed, so use them at once and do not store them.
std::vector<const Property *> visibleProps(const InstObj *o) {
    std::vector<const Property *> out;
    for (auto &p : o->d().properties)
        if (visible(o, p.name)) out.push_back(&p);
    return out;
}
// The counterpart of PATH_OR_FAIL for instances: defines o, and needs rc in the calling function.
#define INST_OR_FAIL(i, ret)                                                            \
    InstObj *o = iObj(i);                                                               \
    if (!o) {                                                                           \
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker instance"));      \
        return ret;                                                                     \
    }
CMPIStatus iRelease(CMPIInstance *i) { return releaseObj(iObj(i)); }
CMPIInstance *iClone(const CMPIInstance *i, CMPIStatus *rc) {
    INST_OR_FAIL(i, nullptr)
    auto *n = new InstObj;
    // Cloning copies a pointer, not the properties. Through mut, the first side that writes while
    // both hold the record gets its own copy.
    n->data = o->data;   // shared until either changes
    n->names = o->names;
    // The filter belongs to the handle and not to the shared record, so afterwards the clone and
    // the original can be filtered differently.
    n->filter = o->filter;
    n->filterKeys = o->filterKeys;
    n->c.ft = &instFT;
    n->c.hdl = n;
    adopt(n, looseArena());
    setRc(rc, okStatus());
    return &n->c;
}
CMPIData iGetProp(const CMPIInstance *i, const char *name, CMPIStatus *rc) {
    INST_OR_FAIL(i, nullData())
    const Property *p = name ? findIn(o->d().properties, name) : nullptr;
    // A property hidden by the filter gives the same answer as one that was never set.
    if (!p || !visible(o, p->name)) {
        setRc(rc, errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, ""));
        return nullData();
    }
    setRc(rc, okStatus());
    // Strings, arrays and other objects made for the value become children of the instance. They
    // are copies: changing one does not change the property.
    return toData(p->value, o);
}
CMPIData iGetPropAt(const CMPIInstance *i, CMPICount idx, CMPIString **name, CMPIStatus *rc) {
    INST_OR_FAIL(i, nullData())
    auto props = visibleProps(o);
    if (idx >= props.size()) {
        if (name) *name = nullptr;
        setRc(rc, errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, ""));
        return nullData();
    }
    if (name) *name = makeString(props[idx]->name, o);
    setRc(rc, okStatus());
    return toData(props[idx]->value, o);
}
CMPICount iPropCount(const CMPIInstance *i, CMPIStatus *rc) {
    INST_OR_FAIL(i, 0)
    setRc(rc, okStatus());
    return static_cast<CMPICount>(visibleProps(o).size());
}
CMPIStatus iSetProp(const CMPIInstance *i, const char *name, const CMPIValue *v, CMPIType t) {
    InstObj *o = iObj(i);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker instance");
    if (!name || !*name) return errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "setProperty without a name");
    std::string err;
    // The record is made private before the change, so instances already delivered keep their old
    // values. A property that the filter hides can still be set; it is stored and remains hidden.
    if (!putIn(o->mut().properties, name, v, t, tPropertyHint, err, &o->names))
        return errStatus(CMPI_RC_ERR_INVALID_DATA_TYPE, err);
    return okStatus();
}
CMPIStatus iSetPropOrigin(const CMPIInstance *i, const char *name, const CMPIValue *v,
                          const CMPIType t, const char *) {
    // The origin is dropped and the property is set as by setProperty.
    return iSetProp(i, name, v, t);
}
CMPIObjectPath *iGetPath(const CMPIInstance *i, CMPIStatus *rc) {
    INST_OR_FAIL(i, nullptr)
    setRc(rc, okStatus());
    // Made without a parent, so the path goes to the current arena and survives a release of the
    // instance, unlike the strings and values the other getters return. It is a copy: changing it
    // leaves the instance's own path alone.
    return makePath(o->d().path);
}
CMPIStatus iSetFilter(CMPIInstance *i, const char **list, const char **keys) {
    InstObj *o = iObj(i);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker instance");
    // Each call replaces the old filter as a whole. A null list removes it, and the properties it
    // hid are visible again, because the filter never deletes anything.
    o->filter.reset();
    o->filterKeys.clear();
    if (list) {
        o->filter.emplace();
        // Both lists must end with a null pointer; there is no count. The names are copied, so the
        // caller may free its arrays afterwards.
        for (const char **p = list; *p; ++p) o->filter->push_back(*p);
    }
    if (keys)
        for (const char **p = keys; *p; ++p) o->filterKeys.push_back(*p);
    return okStatus();
}
CMPIStatus iSetPath(CMPIInstance *i, const CMPIObjectPath *op) {
    InstObj *o = iObj(i);
    PathObj *p = pObj(op);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker instance");
    if (!p) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path");
    // Replaces the path with a copy, on a private record. The properties are not changed to match
    // the keys of the new path.
    o->mut().path = p->d;
    return okStatus();
}
CMPIInstanceFT instFT = {CMPICurrentVersion, iRelease, iClone,    iGetProp,  iGetPropAt, iPropCount,
                         iSetProp,           iGetPath, iSetFilter, iSetPath, iSetPropOrigin};

// --- CMPIArgs ---
extern CMPIArgsFT argsFT;
ArgsObj *aObj(const CMPIArgs *a) {
    return (a && a->ft == &argsFT) ? static_cast<ArgsObj *>(a->hdl) : nullptr;
}
CMPIStatus aRelease(CMPIArgs *a) { return releaseObj(aObj(a)); }
CMPIArgs *aClone(const CMPIArgs *a, CMPIStatus *rc) {
    ArgsObj *o = aObj(a);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not broker arguments"));
        return nullptr;
    }
    auto *n = new ArgsObj;
    // The values are owned copies, so the clone shares no object with the original.
    n->args = o->args;
    n->c.ft = &argsFT;
    n->c.hdl = n;
    adopt(n, looseArena());
    setRc(rc, okStatus());
    return &n->c;
}
CMPIStatus aAdd(const CMPIArgs *a, const char *name, const CMPIValue *v, const CMPIType t) {
    ArgsObj *o = aObj(a);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not broker arguments");
    if (!name || !*name) return errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "addArg without a name");
    Value val;
    std::string err;
    // Converted before the list is touched: a value that cannot be taken leaves an existing
    // argument as it was.
    if (!toValue(v, t, val, err)) return errStatus(CMPI_RC_ERR_INVALID_DATA_TYPE, err);
    for (auto &p : o->args)
        if (sameName(p.name, name)) {
            p.value = val;
            return okStatus();
        }
    o->args.push_back({name, val});
    return okStatus();
}
CMPIData aGet(const CMPIArgs *a, const char *name, CMPIStatus *rc) {
    ArgsObj *o = aObj(a);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not broker arguments"));
        return nullData();
    }
    for (auto &p : o->args)
        if (name && sameName(p.name, name)) {
            setRc(rc, okStatus());
            return toData(p.value, o);
        }
    setRc(rc, errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, ""));
    return nullData();
}
CMPIData aGetAt(const CMPIArgs *a, CMPICount i, CMPIString **name, CMPIStatus *rc) {
    ArgsObj *o = aObj(a);
    if (!o || i >= o->args.size()) {
        if (name) *name = nullptr;
        // One branch serves two failures, and the code tells which: a bad handle or an index past
        // the end.
        setRc(rc, o ? errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, "")
                    : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not broker arguments"));
        return nullData();
    }
    if (name) *name = makeString(o->args[i].name, o);
    setRc(rc, okStatus());
    return toData(o->args[i].value, o);
}
CMPICount aCount(const CMPIArgs *a, CMPIStatus *rc) {
    ArgsObj *o = aObj(a);
    setRc(rc, o ? okStatus() : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not broker arguments"));
    return o ? static_cast<CMPICount>(o->args.size()) : 0;
}
CMPIArgsFT argsFT = {CMPICurrentVersion, aRelease, aClone, aAdd, aGet, aGetAt, aCount};

// --- CMPIArray ---
extern CMPIArrayFT arrayFT;
ArrayObj *arObj(const CMPIArray *a) {
    return (a && a->ft == &arrayFT) ? static_cast<ArrayObj *>(a->hdl) : nullptr;
}
CMPIStatus arRelease(CMPIArray *a) { return releaseObj(arObj(a)); }
CMPIArray *arClone(const CMPIArray *a, CMPIStatus *rc) {
    ArrayObj *o = arObj(a);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker array"));
        return nullptr;
    }
    Value v;
    std::string err;
    CMPIValue cv;
    // The array is passed through the ordinary value conversion, which copies each element deeply.
    // The const_cast is needed for the union member only; the array is read, not changed.
    cv.array = const_cast<CMPIArray *>(a);
    // Done before the clone is allocated, so an element that cannot be converted leaves nothing
    // behind to free.
    if (!toValue(&cv, static_cast<CMPIType>(o->elemType | CMPI_ARRAY), v, err)) {
        setRc(rc, errStatus(CMPI_RC_ERR_FAILED, err));
        return nullptr;
    }
    auto *n = new ArrayObj;
    n->elemType = o->elemType;
    n->c.ft = &arrayFT;
    n->c.hdl = n;
    adopt(n, looseArena());
    // Here the elements are children of the clone, so one release frees them all. For other arrays
    // the elements belong to somebody else.
    for (auto &e : v.elems) n->elems.push_back(toData(e, n));   // the clone's own copies
    setRc(rc, okStatus());
    return &n->c;
}
CMPICount arSize(const CMPIArray *a, CMPIStatus *rc) {
    ArrayObj *o = arObj(a);
    setRc(rc, o ? okStatus() : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker array"));
    return o ? static_cast<CMPICount>(o->elems.size()) : 0;
}
CMPIType arType(const CMPIArray *a, CMPIStatus *rc) {
    ArrayObj *o = arObj(a);
    setRc(rc, o ? okStatus() : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker array"));
    return o ? o->elemType : static_cast<CMPIType>(CMPI_null);
}
CMPIData arGet(const CMPIArray *a, CMPICount i, CMPIStatus *rc) {
    ArrayObj *o = arObj(a);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker array"));
        return nullData();
    }
    if (i >= o->elems.size()) {
        setRc(rc, errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, "array index out of range"));
        // Still carries the element type, so the caller can see what the array holds even when the
        // index is wrong.
        return nullData(o->elemType);
    }
    setRc(rc, okStatus());
    // Returns the stored element itself: for strings and other objects this is the same handle on
    // each call, not a new copy.
    return o->elems[i];
}
// The types whose value is a pointer to another object, for which a null pointer means "no value".
// For numbers and booleans a zero is a good value.
bool isEncapsulated(CMPIType t) {
    return t == CMPI_string || t == CMPI_ref || t == CMPI_instance || t == CMPI_dateTime ||
           t == CMPI_args || t == CMPI_filter || t == CMPI_enumeration;
}
// The element is stored as given, without a copy: two arrays may hold the
// same objects, and releasing an array leaves its elements alone.
CMPIStatus arSet(CMPIArray *a, CMPICount i, const CMPIValue *v, CMPIType t) {
    ArrayObj *o = arObj(a);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker array");
    if (i >= o->elems.size()) return errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, "array index out of range");
    // Starts as a null of the element type, so a null value pointer clears the element.
    CMPIData d = nullData(o->elemType);
    if (t == CMPI_chars && o->elemType == CMPI_string) {
        if (v) {   // the value pointer is the characters
            // Characters are the one case where a new object is made. The string goes to the
            // current arena, not to the array, so it lasts as long as that arena.
            d.value.string = makeString(reinterpret_cast<const char *>(v));
            d.state = CMPI_goodValue;
        }
        o->elems[i] = d;
        return okStatus();
    }
    // No number is widened or narrowed: a uint16 set into a uint32 array is refused, and the
    // element keeps its old value.
    if (t != o->elemType)
        return errStatus(CMPI_RC_ERR_TYPE_MISMATCH, "element of type " + typeName(t) +
                                                        " in an array of " + typeName(o->elemType));
    if (v) {
        d.value = *v;
        // The object members of the union are all pointers, so testing one of them tests whichever
        // was set.
        d.state = (isEncapsulated(t) && !v->inst) ? CMPI_nullValue : CMPI_goodValue;
    }
    o->elems[i] = d;
    return okStatus();
}
CMPIArrayFT arrayFT = {CMPICurrentVersion, arRelease, arClone, arSize, arType, arGet, arSet};

// --- CMPIEnumeration ---
extern CMPIEnumerationFT enumFT;
EnumObj *eObj(const CMPIEnumeration *e) {
    return (e && e->ft == &enumFT) ? static_cast<EnumObj *>(e->hdl) : nullptr;
}
CMPIStatus eRelease(CMPIEnumeration *e) { return releaseObj(eObj(e)); }
CMPIEnumeration *eClone(const CMPIEnumeration *e, CMPIStatus *rc) {
    EnumObj *o = eObj(e);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker enumeration"));
        return nullptr;
    }
    auto *n = new EnumObj;
    n->values = o->values;
    // The clone continues from where the original stands; after that the two advance separately.
    n->pos = o->pos;
    n->c.ft = &enumFT;
    n->c.hdl = n;
    adopt(n, looseArena());
    // The handles are made again for the clone. Sharing the original's items would leave the clone
    // with dead pointers once the original is released.
    for (auto &v : n->values) n->items.push_back(toData(v, n));
    setRc(rc, okStatus());
    return &n->c;
}
CMPIData eNext(const CMPIEnumeration *e, CMPIStatus *rc) {
    EnumObj *o = eObj(e);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker enumeration"));
        return nullData();
    }
    if (o->pos >= o->items.size()) {
        setRc(rc, errStatus(CMPI_RC_NO_MORE_ELEMENTS, ""));
        return nullData();
    }
    setRc(rc, okStatus());
    // Moves the position forward although the handle is const. The element remains owned by the
    // enumeration and is freed with it.
    return o->items[o->pos++];
}
CMPIBoolean eHasNext(const CMPIEnumeration *e, CMPIStatus *rc) {
    EnumObj *o = eObj(e);
    setRc(rc, o ? okStatus() : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker enumeration"));
    return (o && o->pos < o->items.size()) ? 1 : 0;
}
// The array holds copies of its own, so releasing its elements leaves the
// enumeration intact.
CMPIArray *eToArray(const CMPIEnumeration *e, CMPIStatus *rc) {
    EnumObj *o = eObj(e);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker enumeration"));
        return nullptr;
    }
    // An array has one element type, and it is taken from the first value. An empty enumeration
    // has none to ask, so its array is declared as one of instances.
    CMPIType et = o->values.empty() ? static_cast<CMPIType>(CMPI_instance) : o->values[0].type;
    CMPIArray *a = makeArray(et, static_cast<CMPICount>(o->values.size()));
    ArrayObj *ao = arObj(a);
    // Built from all values, whatever eNext has already passed, and the position does not move.
    // With a null owner the elements land in the current arena beside the array.
    for (size_t i = 0; i < o->values.size(); ++i) ao->elems[i] = toData(o->values[i], nullptr);
    setRc(rc, okStatus());
    return a;
}
CMPIEnumerationFT enumFT = {CMPICurrentVersion, eRelease, eClone, eNext, eHasNext, eToArray};

// --- CMPIContext ---
extern CMPIContextFT contextFT;
ContextObj *cObj(const CMPIContext *c) {
    return (c && c->ft == &contextFT) ? static_cast<ContextObj *>(c->hdl) : nullptr;
}
CMPIStatus cRelease(CMPIContext *c) { return releaseObj(cObj(c)); }
CMPIContext *cClone(const CMPIContext *c, CMPIStatus *rc) {
    ContextObj *o = cObj(c);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker context"));
        return nullptr;
    }
    auto *n = new ContextObj;
    // The entries are copied but the thread arena is not, so it is null in the clone.
    n->entries = o->entries;
    n->c.ft = &contextFT;
    n->c.hdl = n;
    adopt(n, looseArena());
    setRc(rc, okStatus());
    return &n->c;
}
CMPIData cGet(const CMPIContext *c, const char *name, CMPIStatus *rc) {
    ContextObj *o = cObj(c);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker context"));
        return nullData();
    }
    for (auto &p : o->entries)
        if (name && sameName(p.name, name)) {
            setRc(rc, okStatus());
            return toData(p.value, o);
        }
    setRc(rc, errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, ""));
    return nullData();
}
CMPIData cGetAt(const CMPIContext *c, CMPICount i, CMPIString **name, CMPIStatus *rc) {
    ContextObj *o = cObj(c);
    if (!o || i >= o->entries.size()) {
        if (name) *name = nullptr;
        setRc(rc, o ? errStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, "")
                    : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker context"));
        return nullData();
    }
    if (name) *name = makeString(o->entries[i].name, o);
    setRc(rc, okStatus());
    return toData(o->entries[i].value, o);
}
CMPICount cCount(const CMPIContext *c, CMPIStatus *rc) {
    ContextObj *o = cObj(c);
    setRc(rc, o ? okStatus() : errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker context"));
    return o ? static_cast<CMPICount>(o->entries.size()) : 0;
}
CMPIStatus cAdd(const CMPIContext *c, const char *name, const CMPIValue *v, const CMPIType t) {
    ContextObj *o = cObj(c);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker context");
    if (!name || !*name) return errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "addEntry without a name");
    Value val;
    std::string err;
    // Conversion comes first, so a failed add leaves the entry as it was. The value is a copy, and
    // the caller keeps its own object.
    if (!toValue(v, t, val, err)) return errStatus(CMPI_RC_ERR_INVALID_DATA_TYPE, err);
    for (auto &p : o->entries)
        if (sameName(p.name, name)) {
            p.value = val;
            return okStatus();
        }
    o->entries.push_back({name, val});
    return okStatus();
}
CMPIContextFT contextFT = {CMPICurrentVersion, cRelease, cClone, cGet, cGetAt, cCount, cAdd};

// --- CMPIResult ---
extern CMPIResultFT resultFT;
ResultObj *rObj(const CMPIResult *r) {
    return (r && r->ft == &resultFT) ? static_cast<ResultObj *>(r->hdl) : nullptr;
}
CMPIStatus rRelease(CMPIResult *r) { return releaseObj(rObj(r)); }
CMPIResult *rClone(const CMPIResult *, CMPIStatus *rc) {
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "a result cannot be cloned"));
    return nullptr;
}
const char *expectName(Expect e) {
    switch (e) {
    case Expect::Instances: return "instances";
    case Expect::Paths: return "object paths";
    case Expect::Data: return "data";
    case Expect::Nothing: return "nothing";
    default: return "anything";
    }
}
// The common checks of every delivery; a broken rule is recorded and
// answered with an error.
CMPIStatus deliveryCheck(ResultSink *s, const char *what, bool isNull, Expect kind) {
    std::string v;
    if (isNull)
        v = std::string(what) + " with NULL";
    else if (s->done > 0)
        v = std::string(what) + " after returnDone";
    else if (s->expect != Expect::Any && s->expect != kind)
        v = std::string(what) + " in a request that returns " + expectName(s->expect);
    if (v.empty()) return okStatus();
    s->violations.push_back(v);
    return errStatus(CMPI_RC_ERR_FAILED, v);
}
CMPIStatus rData(const CMPIResult *r, const CMPIValue *v, const CMPIType t) {
    ResultObj *o = rObj(r);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker result");
    std::lock_guard<ObjLock> g(o->sink->m);
    // A null value is allowed here, unlike a null instance or path, so false is passed for it.
    CMPIStatus st = deliveryCheck(o->sink, "returnData", false, Expect::Data);
    if (st.rc != CMPI_RC_OK) return st;
    Value val;
    std::string err;
    if (!toValue(v, t, val, err)) return errStatus(CMPI_RC_ERR_INVALID_DATA_TYPE, err);
    // The sink keeps an owned value, so the provider may release what it passed as soon as this
    // returns.
    o->sink->data.push_back(val);
    return okStatus();
}
CMPIStatus rInstance(const CMPIResult *r, const CMPIInstance *i) {
    ResultObj *o = rObj(r);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker result");
    std::lock_guard<ObjLock> g(o->sink->m);
    // The null check belongs to the delivery rules, so it goes down as a violation. A handle that
    // is not ours gets an error but is not recorded.
    CMPIStatus st = deliveryCheck(o->sink, "returnInstance", i == nullptr, Expect::Instances);
    if (st.rc != CMPI_RC_OK) return st;
    InstObj *io = iObj(i);
    if (!io) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker instance");
    // Keeps the guess for the next instance within 4 to 64: one with 2 properties gives 4 and one
    // with 200 gives 64, so a single odd instance cannot cause large reservations. It counts all
    // properties, hidden ones too.
    tPropertyHint = std::clamp<std::size_t>(io->d().properties.size(), 4, 64);
    if (!io->filter) {
        o->sink->instances.push_back(io->data);   // shared: whoever changes it next copies
        return okStatus();
    }
    // A filter belongs to the handle and would be lost with it, so a filtered instance is
    // delivered as a new record with just the visible properties.
    auto d = std::make_shared<InstanceData>();
    instDataOf(i, *d);
    o->sink->instances.push_back(std::move(d));
    return okStatus();
}
CMPIStatus rPath(const CMPIResult *r, const CMPIObjectPath *p) {
    ResultObj *o = rObj(r);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker result");
    std::lock_guard<ObjLock> g(o->sink->m);
    CMPIStatus st = deliveryCheck(o->sink, "returnObjectPath", p == nullptr, Expect::Paths);
    if (st.rc != CMPI_RC_OK) return st;
    PathObj *po = pObj(p);
    if (!po) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object path");
    o->sink->paths.push_back(po->d);
    return okStatus();
}
CMPIStatus rDone(const CMPIResult *r) {
    ResultObj *o = rObj(r);
    if (!o) return errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker result");
    std::lock_guard<ObjLock> g(o->sink->m);
    // The violation is recorded at exactly the second call, so a third and fourth do not repeat
    // it, although each of them still gets the error.
    if (++o->sink->done == 2) o->sink->violations.push_back("returnDone called more than once");
    return o->sink->done > 1 ? errStatus(CMPI_RC_ERR_FAILED, "returnDone called more than once")
                             : okStatus();
}
CMPIStatus rError(const CMPIResult *, const CMPIError *) {
    return errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "returnError is not supported");
}
CMPIResultFT resultFT = {CMPICurrentVersion, rRelease, rClone, rData, rInstance, rPath, rDone,
                         rError};

// --- CMPISelectExp ---
extern CMPISelectExpFT selectFT;
SelectObj *sObj(const CMPISelectExp *s) {
    return (s && s->ft == &selectFT) ? static_cast<SelectObj *>(s->hdl) : nullptr;
}
CMPIStatus sRelease(CMPISelectExp *s) { return releaseObj(sObj(s)); }
CMPISelectExp *sClone(const CMPISelectExp *s, CMPIStatus *rc) {
    SelectObj *o = sObj(s);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker select expression"));
        return nullptr;
    }
    auto *n = new SelectObj;
    // The query is kept as text and copied; nothing is parsed here.
    n->query = o->query;
    n->lang = o->lang;
    n->c.ft = &selectFT;
    n->c.hdl = n;
    adopt(n, looseArena());
    setRc(rc, okStatus());
    return &n->c;
}
CMPIBoolean sEvaluate(const CMPISelectExp *, const CMPIInstance *, CMPIStatus *rc) {
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "queries are not evaluated"));
    return 0;
}
CMPIString *sGetString(const CMPISelectExp *s, CMPIStatus *rc) {
    SelectObj *o = sObj(s);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker select expression"));
        return nullptr;
    }
    setRc(rc, okStatus());
    // Returns the text as it was given, in a new string owned by the expression.
    return makeString(o->query, o);
}
CMPISelectCond *sCond(const CMPISelectExp *, CMPIStatus *rc) {
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "query conditions are not supported"));
    return nullptr;
}
CMPIBoolean sEvalAcc(const CMPISelectExp *, CMPIAccessor *, void *, CMPIStatus *rc) {
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "queries are not evaluated"));
    return 0;
}
CMPISelectExpFT selectFT = {CMPICurrentVersion, sRelease, sClone, sEvaluate, sGetString,
                            sCond,              sCond,    sEvalAcc};

// The first two members that all CMPI handles here have in common, in this order. It lets objOf
// read the function table before it knows the kind.
struct AnyObject {
    void *hdl;
    const void *ft;
};

}  // namespace

// --- shared entry points --------------------------------------------------------

Obj *objOf(const void *cmpiObject) {
    if (!cmpiObject) return nullptr;
    auto *a = static_cast<const AnyObject *>(cmpiObject);
    const void *ft = a->ft;
    // Every new object kind needs its table in this list; otherwise pin and other users of objOf
    // silently treat its handles as unknown.
    if (ft == &stringFT || ft == &pathFT || ft == &instFT || ft == &argsFT || ft == &arrayFT ||
        ft == &dateTimeFT || ft == &enumFT || ft == &contextFT || ft == &resultFT ||
        ft == &selectFT)
        return static_cast<Obj *>(a->hdl);
    return nullptr;
}

void pin(const void *cmpiObject) {
    if (Obj *o = objOf(cmpiObject)) o->pinned = true;
}

const char *charsOf(const CMPIString *s) {
    StringObj *o = strObj(s);
    return o ? o->s.c_str() : nullptr;
}
const PathData *pathOf(const CMPIObjectPath *op) {
    PathObj *o = pObj(op);
    // Points into the path object: valid until it is freed, and later changes to the path show
    // through it.
    return o ? &o->d : nullptr;
}
bool instDataOf(const CMPIInstance *ci, InstanceData &out) {
    InstObj *o = iObj(ci);
    if (!o) return false;
    // Copies what the filter lets through, replacing whatever out held. On a handle that is not an
    // instance, out is untouched and the answer is false.
    out.path = o->d().path;
    out.properties.clear();
    for (auto *p : visibleProps(o)) out.properties.push_back(*p);
    return true;
}
std::vector<Property> *argsOf(const CMPIArgs *a) {
    ArgsObj *o = aObj(a);
    // Gives direct access to the stored list, so changes by the caller are seen by the provider.
    // null means the handle was not ours.
    return o ? &o->args : nullptr;
}
std::vector<Property> *contextEntries(const CMPIContext *c) {
    ContextObj *o = cObj(c);
    return o ? &o->entries : nullptr;
}
Arena *contextThreadArena(const CMPIContext *c) {
    ContextObj *o = cObj(c);
    return o ? o->threadArena : nullptr;
}
void setContextThreadArena(const CMPIContext *c, Arena *a) {
    if (ContextObj *o = cObj(c)) o->threadArena = a;
}
const std::string *selectQuery(const CMPISelectExp *se) {
    SelectObj *o = sObj(se);
    return o ? &o->query : nullptr;
}
bool dateTimeOf(const CMPIDateTime *d, DateTimeValue &out) {
    DateTimeObj *o = dtObj(d);
    if (!o) return false;
    out = o->v;
    return true;
}

CMPIString *makeString(const std::string &s, Obj *parent) {
    auto *o = new StringObj;
    o->s = s;
    o->c.ft = &stringFT;
    place(o, parent);
    return &o->c;
}
// Copies once and then moves the copy in, so both overloads build the object in one place.
CMPIObjectPath *makePath(const PathData &p, Obj *parent) { return makePath(PathData(p), parent); }
CMPIObjectPath *makePath(PathData &&p, Obj *parent) {
    auto *o = new PathObj;
    o->d = std::move(p);
    o->c.ft = &pathFT;
    place(o, parent);
    return &o->c;
}
CMPIInstance *makeInstance(const InstanceData &i, Obj *parent) {
    return makeInstance(InstanceData(i), parent);
}
CMPIInstance *makeInstance(InstanceData &&i, Obj *parent) {
    auto *o = new InstObj;
    o->data = std::make_shared<InstanceData>(std::move(i));
    // Clears the default of all ones before collecting the real bits; without this the first sets
    // would all search for names that are not there.
    o->names = 0;
    for (auto &p : o->data->properties) o->names |= nameBit(p.name);
    o->c.ft = &instFT;
    place(o, parent);
    return &o->c;
}
CMPIArgs *makeArgs(const std::vector<Property> &a, Obj *parent) {
    auto *o = new ArgsObj;
    o->args = a;
    o->c.ft = &argsFT;
    place(o, parent);
    return &o->c;
}
CMPIArray *makeArray(CMPIType elemType, CMPICount n, Obj *parent) {
    auto *o = new ArrayObj;
    // Accepts an array type as well as an element type, so toData can pass a value's type
    // unchanged: a string array type and plain string both make an array of strings.
    o->elemType = static_cast<CMPIType>(elemType & ~CMPI_ARRAY);
    // Elements are kept as string objects, since a raw character pointer would have no owner.
    if (o->elemType == CMPI_chars) o->elemType = CMPI_string;
    // All elements start as nulls of the element type, so an element that is never set reads as
    // null and not as garbage.
    o->elems.assign(n, nullData(o->elemType));
    o->c.ft = &arrayFT;
    place(o, parent);
    return &o->c;
}
CMPIDateTime *makeDateTime(DateTimeValue d, Obj *parent) {
    auto *o = new DateTimeObj;
    o->v = d;
    o->c.ft = &dateTimeFT;
    place(o, parent);
    return &o->c;
}
CMPIEnumeration *makeEnumeration(const std::vector<Value> &items) {
    auto *o = new EnumObj;
    o->values = items;
    o->c.ft = &enumFT;
    place(o, nullptr);
    // The handles are made from the enumeration's own copy and become its children, so one release
    // frees the enumeration with all its elements.
    for (auto &v : o->values) o->items.push_back(toData(v, o));
    return &o->c;
}
CMPIContext *makeContext(const std::string &ns, Obj *parent) {
    auto *o = new ContextObj;
    o->c.ft = &contextFT;
    // A new context is never empty: these three entries come first, in this order, and cAdd
    // replaces them when the same name is added.
    o->entries.push_back({CMPIInitNameSpace, Value::ofString(ns)});
    o->entries.push_back({CMPIPrincipal, Value::ofString("kalix-cimom")});
    o->entries.push_back({CMPIInvocationFlags, Value::ofUint(CMPI_uint32, 0)});
    place(o, parent);
    return &o->c;
}
CMPISelectExp *makeSelectExp(const std::string &query, const std::string &lang) {
    auto *o = new SelectObj;
    o->query = query;
    o->lang = lang;
    o->c.ft = &selectFT;
    place(o, nullptr);
    return &o->c;
}
CMPIResult *makeResult(ResultSink *sink) {
    auto *o = new ResultObj;
    o->sink = sink;
    o->c.ft = &resultFT;
    place(o, nullptr);
    // Pinned so that a provider's release cannot end the result while deliveries may still come.
    // The end of its arena frees it.
    o->pinned = true;
    return &o->c;
}

void finishSink(const ResultSink &sink, const CMPIStatus &st, Outcome &out) {
    out.rc = st.rc;
    // The text is copied out of the status string, which must therefore still be alive: finish the
    // sink before freeing the arena that holds it.
    const char *m = st.msg ? charsOf(st.msg) : nullptr;
    out.message = m ? m : "";
    out.doneCount = sink.done;
    out.violations = sink.violations;
    // Added to the outcome and not to the sink, so finishing the same sink twice does not double
    // the entry.
    if (sink.done == 0) out.violations.push_back("returnDone was never called");
    out.instances.reserve(sink.instances.size());
    // Each record is copied because the sink stays as it is and may still be shared with live
    // instances.
    for (auto &i : sink.instances) out.instances.push_back(*i);
    out.paths = sink.paths;
    out.data = sink.data;
}
void finishSink(ResultSink &&sink, const CMPIStatus &st, Outcome &out) {
    out.rc = st.rc;
    const char *m = st.msg ? charsOf(st.msg) : nullptr;
    out.message = m ? m : "";
    out.doneCount = sink.done;
    out.violations = std::move(sink.violations);
    if (sink.done == 0) out.violations.push_back("returnDone was never called");
    out.instances.reserve(sink.instances.size());
    // Records nothing else holds any more (the broker instance was released or its request
    // ended) are moved; the others are copied.
    for (auto &i : sink.instances) {
        // A count of 1 means that the sink is the only holder. While a broker instance or a clone
        // still shares the record, moving would empty it under them. To gain from the move, let
        // the request's instances go first.
        if (i.use_count() == 1)
            out.instances.push_back(std::move(*i));
        else
            out.instances.push_back(*i);
    }
    // The moved records are hollow by now, so they are dropped and cannot be read through the sink
    // by mistake.
    sink.instances.clear();
    out.paths = std::move(sink.paths);
    out.data = std::move(sink.data);
}

// --- conversions ----------------------------------------------------------------

// out is a new, empty value.
bool toValueSlow(const CMPIValue *v, CMPIType type, Value &out, std::string &err) {
    // Characters are handled in full by toValue, before it could come back here, so the two
    // functions do not call each other without end.
    if (type == CMPI_chars) return toValue(v, type, out, err);
    if (type & CMPI_ARRAY) {
        CMPIType et = static_cast<CMPIType>(type & ~CMPI_ARRAY);
        if (et == CMPI_chars) et = CMPI_string;
        out.type = static_cast<CMPIType>(et | CMPI_ARRAY);
        // The type is already set, so a null array comes out as a null that still knows it is an
        // array of that type.
        if (!v || !v->array) return true;
        ArrayObj *a = arObj(v->array);
        if (!a) {
            err = "not a broker array";
            return false;
        }
        out.null = false;
        out.elems.reserve(a->elems.size());
        for (auto &d : a->elems) {
            Value e;
            // Unset, bad and missing elements all become nulls of the element type, so the list
            // keeps its length and positions.
            if (d.state & (CMPI_nullValue | CMPI_badValue | CMPI_notFound)) {
                e = Value::nullOf(a->elemType);
            } else if (!toValue(&d.value, d.type, e, err)) {
                return false;
            }
            out.elems.push_back(std::move(e));
        }
        return true;
    }
    out.type = type;
    switch (type) {
    case CMPI_string: {
        if (!v || !v->string) return true;
        const char *c = charsOf(v->string);
        if (!c) {
            err = "not a broker string";
            return false;
        }
        out.null = false;
        // Copies the characters, so the value does not depend on the string object afterwards.
        out.str = c;
        return true;
    }
    case CMPI_ref: {
        if (!v || !v->ref) return true;
        const PathData *p = pathOf(v->ref);
        if (!p) {
            err = "not a broker object path";
            return false;
        }
        // The path is copied with its keys, which is what lets a property hold a reference to a
        // path that is later changed or released.
        out = Value::ofRef(*p);
        return true;
    }
    case CMPI_instance: {
        if (!v || !v->inst) return true;
        InstanceData d;
        // Goes through the filter, so an embedded instance carries only its visible properties
        // from here on.
        if (!instDataOf(v->inst, d)) {
            err = "not a broker instance";
            return false;
        }
        out = Value::ofInstance(d);
        return true;
    }
    case CMPI_dateTime: {
        if (!v || !v->dateTime) return true;
        DateTimeValue d;
        if (!dateTimeOf(v->dateTime, d)) {
            err = "not a broker datetime";
            return false;
        }
        out = Value::ofDateTime(d);
        return true;
    }
    case CMPI_boolean: case CMPI_char16: case CMPI_real32: case CMPI_real64:
    case CMPI_uint8: case CMPI_uint16: case CMPI_uint32: case CMPI_uint64:
    case CMPI_sint8: case CMPI_sint16: case CMPI_sint32: case CMPI_sint64:
        if (!v) return true;   // a null of the type
        // With a value present, toValue handles each of these types itself and does not return
        // here.
        return toValue(v, type, out, err);
    case CMPI_null:
        return true;
    default:
        // Types without a case end here, with an error instead of a value that could not be read
        // back.
        err = "values of type " + typeName(type) + " are not supported";
        return false;
    }
}

// The way back from an owned value to what a provider sees. Each object made goes to owner, or to
// the current arena when owner is null, so the data is valid only as long as that one lives.
CMPIData toData(const Value &v, Obj *owner) {
    CMPIData d = nullData(v.type);
    // A null keeps its type and makes no object.
    if (v.null) return d;
    d.state = CMPI_goodValue;
    if (v.isArray()) {
        CMPIArray *a = makeArray(v.type, static_cast<CMPICount>(v.elems.size()), owner);
        ArrayObj *ao = arObj(a);
        // elements belong to the owner, not to the array (an array release
        // never takes its elements with it)
        for (size_t i = 0; i < v.elems.size(); ++i) ao->elems[i] = toData(v.elems[i], owner);
        d.value.array = a;
        return d;
    }
    switch (v.type) {
    case CMPI_string: d.value.string = makeString(v.str, owner); break;
    case CMPI_ref: d.value.ref = makePath(*v.ref, owner); break;
    case CMPI_instance: d.value.inst = makeInstance(*v.inst, owner); break;
    case CMPI_dateTime: d.value.dateTime = makeDateTime(v.dt(), owner); break;
    // Plain numbers and booleans need no object: the whole union is copied, and the reader picks
    // the member that matches the type.
    default: d.value = v.scalar; break;
    }
    return d;
}

}  // namespace kalix::cimom::detail
