// Internal records of the broker: CMPI objects, their owners, and the
// pieces the request layer and the broker tables share.
#ifndef KALIX_CIMOM_INTERNAL_H
#define KALIX_CIMOM_INTERNAL_H

#include "kalix_cimom.h"

#include <atomic>
#include <mutex>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

// The thread-local state every broker call touches: the library is linked by the programs that
// use it, never loaded later, so its per-thread data can sit in the static block and be reached
// without a call into the dynamic linker.
#define KALIX_HOT_TLS __attribute__((tls_model("initial-exec")))

namespace kalix::cimom::detail {

// The lock of the object bookkeeping, taken a score of times for every instance a provider
// builds: free, it is one atomic exchange each way with no call; held, waiters sleep on the
// word as in any futex mutex (0 free, 1 held, 2 held with sleepers).
class ObjLock {
public:
    void lock() noexcept {
        int c = 0;
        if (!word_.compare_exchange_strong(c, 1, std::memory_order_acquire)) lockSlow(c);
    }
    void unlock() noexcept {
        if (word_.exchange(0, std::memory_order_release) == 2) wake();
    }

private:
    void lockSlow(int c) noexcept;
    void wake() noexcept;
    std::atomic<int> word_{0};
};

struct Arena;

// Every broker-made CMPI object. Its owner is an arena (a request, a scope,
// an attached thread, the process, or nobody for clones) or a parent object
// whose answers it holds (the strings a path hands out for its keys).
struct Obj {
    virtual ~Obj() = default;
    virtual const char *typeName() const = 0;
    Arena *arena = nullptr;
    Obj *parent = nullptr;
    std::vector<Obj *> children;
    bool pinned = false;   // the broker still owns it: release is ignored
    Obj *prev = nullptr, *next = nullptr;   // the arena's list
};

// The objects of one owner, in an intrusive list under the arena's own lock: requests on
// different threads never wait for each other here.
struct Arena {
    ObjLock m;
    Obj *first = nullptr;
    bool autoFree = true;   // freed at its end (not so for clones)
    ~Arena();
};

// Ownership bookkeeping: an arena's list under its lock, a parent's children under a lock
// picked by the parent's address.
void adopt(Obj *o, Arena *a);         // into an arena (nullptr: the current one)
void adoptChild(Obj *o, Obj *parent);
void moveToArena(Obj *o, Arena *a);
// Releases an object for its caller: frees it once, ignores pinned ones.
CMPIStatus releaseObj(Obj *o);
Arena *currentArena();
Arena *looseArena();     // clones: the caller's until it releases them
void setCurrentArena(Arena *a);
void freeArenaObjects(Arena *a);   // frees every object of the arena
Arena *newArena();

// The counts of every thread so far.
ObjectStats countObjects();

// Status helpers.
inline CMPIStatus okStatus() { return CMPIStatus{CMPI_RC_OK, nullptr}; }
CMPIStatus errStatus(CMPIrc rc, const std::string &msg);
inline void setRc(CMPIStatus *rc, CMPIStatus st) {
    if (rc) *rc = st;
}

// Object makers. Each lands in the current arena unless a parent is given.
CMPIString *makeString(const std::string &s, Obj *parent = nullptr);
CMPIObjectPath *makePath(const PathData &p, Obj *parent = nullptr);
CMPIObjectPath *makePath(PathData &&p, Obj *parent = nullptr);
CMPIInstance *makeInstance(const InstanceData &i, Obj *parent = nullptr);
CMPIInstance *makeInstance(InstanceData &&i, Obj *parent = nullptr);
CMPIArgs *makeArgs(const std::vector<Property> &a, Obj *parent = nullptr);
CMPIArray *makeArray(CMPIType elemType, CMPICount n, Obj *parent = nullptr);
CMPIDateTime *makeDateTime(DateTimeValue d, Obj *parent = nullptr);
CMPIEnumeration *makeEnumeration(const std::vector<Value> &items);
CMPIContext *makeContext(const std::string &ns, Obj *parent = nullptr);
CMPISelectExp *makeSelectExp(const std::string &query, const std::string &lang);

void pin(const void *cmpiObject);   // any of the objects above

// Conversions between CMPI values and owned values.
bool toValueSlow(const CMPIValue *v, CMPIType type, Value &out, std::string &err);
// The kinds a provider sets most (characters, numbers, booleans) here, in its caller (always:
// the compiler left it a function of its own); the rest in toValueSlow.
__attribute__((always_inline)) inline bool toValue(const CMPIValue *v, CMPIType type, Value &out,
                                                   std::string &err) {
    if (type == CMPI_chars) {
        // as in every CMPI broker, the value pointer is the characters themselves
        const char *c = reinterpret_cast<const char *>(v);
        out.type = CMPI_string;
        out.null = c == nullptr;
        if (c) out.str.assign(c);
        return true;
    }
    if (!v) return toValueSlow(v, type, out, err);
    // Read only the member of the type: callers may point at a plain scalar. out is new, so
    // the rest of its scalar is already zero.
    CMPIValue &s = out.scalar;
    switch (type) {
    case CMPI_boolean: s.boolean = v->boolean; break;
    case CMPI_char16: s.char16 = v->char16; break;
    case CMPI_real32: s.real32 = v->real32; break;
    case CMPI_real64: s.real64 = v->real64; break;
    case CMPI_uint8: s.uint8 = v->uint8; break;
    case CMPI_uint16: s.uint16 = v->uint16; break;
    case CMPI_uint32: s.uint32 = v->uint32; break;
    case CMPI_uint64: s.uint64 = v->uint64; break;
    case CMPI_sint8: s.sint8 = v->sint8; break;
    case CMPI_sint16: s.sint16 = v->sint16; break;
    case CMPI_sint32: s.sint32 = v->sint32; break;
    case CMPI_sint64: s.sint64 = v->sint64; break;
    default: return toValueSlow(v, type, out, err);
    }
    out.type = type;
    out.null = false;
    return true;
}
CMPIData toData(const Value &v, Obj *owner);
// The object behind a CMPI handle, when it is one of ours.
Obj *objOf(const void *cmpiObject);
const char *charsOf(const CMPIString *s);
const PathData *pathOf(const CMPIObjectPath *op);
bool instDataOf(const CMPIInstance *ci, InstanceData &out);   // visible properties
bool dateTimeOf(const CMPIDateTime *d, DateTimeValue &out);
std::vector<Property> *argsOf(const CMPIArgs *a);
std::vector<Property> *contextEntries(const CMPIContext *c);
Arena *contextThreadArena(const CMPIContext *c);
void setContextThreadArena(const CMPIContext *c, Arena *a);
const std::string *selectQuery(const CMPISelectExp *se);

// Name comparison used for classes, keys and properties (CIM names are
// not case-sensitive).
bool sameName(const std::string &a, const std::string &b);
bool sameName(const std::string &a, std::string_view b);
inline bool sameName(const std::string &a, const char *b) { return b && sameName(a, std::string_view(b)); }
bool sameName(const char *a, const char *b);
inline bool sameName(const Name &a, const Name &b) { return a.same(b); }
inline bool sameName(const Name &a, std::string_view b) { return sameName(a.str(), b); }
inline bool sameName(const Name &a, const std::string &b) { return sameName(a.str(), std::string_view(b)); }
inline bool sameName(const Name &a, const char *b) { return b && sameName(a.str(), std::string_view(b)); }

// The broker.
CMPIBroker *theBroker();
void applyEnvSettings();

// Log.
void writeLog(bool trace, int sevOrLevel, const char *id, const char *text,
              const char *str);
void recordIndication(const std::string &ns, const InstanceData &ind);

// Requests from the broker's up-calls.
struct UpcallRequest;
CMPIEnumeration *upcallEnumeration(const Outcome &o, bool instances, CMPIStatus *rc);

// Result records. A delivered instance shares its record with the broker instance until
// either changes (copy on write), so delivery copies nothing; the request's end moves it out.
struct ResultSink {
    Expect expect = Expect::Any;
    int done = 0;
    std::vector<std::string> violations;
    std::vector<std::shared_ptr<InstanceData>> instances;
    std::vector<PathData> paths;
    std::vector<Value> data;
    ObjLock m;
};
CMPIResult *makeResult(ResultSink *sink);
void finishSink(const ResultSink &sink, const CMPIStatus &st, Outcome &out);
// The same for a sink that nothing delivers to any more: its records are moved, not copied.
void finishSink(ResultSink &&sink, const CMPIStatus &st, Outcome &out);

}  // namespace kalix::cimom::detail

#endif
