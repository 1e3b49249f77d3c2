// The broker function tables: object making, up-calls, log and trace,
// indication delivery and the operating-system services on pthreads.
#include "internal.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace kalix::cimom {
// the request layer (cimom.cpp)
Outcome routeUpcall(const std::string &op, const CMPIContext *ctx, const CMPIObjectPath *cop,
                    const CMPIInstance *inst, const char **props, const AssocOptions &ao,
                    const char *method, const CMPIArgs *in, CMPIArgs *out);
}

namespace kalix::cimom::detail {

// --- settings ---------------------------------------------------------------------

namespace {

// One mutex guards all four values, so a reader takes them through settings() with m held. The
// defaults write ERROR, WARNING and INFO lines (ranks 1 to 3) to stderr, hold back debug lines
// (rank 4), and write no trace line of level 0 or above.
struct Settings {
    std::mutex m;
    double timeScale = 1.0;
    int logRank = 3;
    int traceLevel = -1;
    FILE *logFile = nullptr;   // nullptr: stderr
};

// Built on first use and never deleted, so a thread that still logs or sleeps while the process
// exits finds the mutex and values intact. The log, indication and context stores below follow the
// same pattern.
Settings &settings() {
    static auto *s = new Settings;
    return *s;
}

// Takes the settings mutex itself, so it must not be called with that mutex held: std::mutex is
// not recursive.
double scale() {
    auto &s = settings();
    std::lock_guard<std::mutex> g(s.m);
    return s.timeScale;
}

// A line not written keeps its time and is put into words only when it is read: most trace
// lines are never read, and formatting each cost more than the call that traced it.
struct StoredLine {
    // l.line stays empty until the line is formatted; that emptiness is how logLines() knows there
    // is work left.
    LogLine l;
    struct timespec ts;
};
struct LogStore {
    std::mutex m;
    std::deque<StoredLine> lines;
};
LogStore &logStore() {
    static auto *l = new LogStore;
    return *l;
}
const size_t kMaxLogLines = 20000;

// cv is notified after list grows; waitForIndications() sleeps on it with m as its lock.
struct IndicationStore {
    std::mutex m;
    std::condition_variable cv;
    std::vector<DeliveredIndication> list;
};
IndicationStore &indStore() {
    static auto *s = new IndicationStore;
    return *s;
}

// Turns severities into an order that can be compared with logRank, where a smaller rank is more
// severe. An unknown severity ranks 4 like debug, so it is written only when logRank is 4 or more.
int rankOfSeverity(int sev) {
    switch (sev) {
    case CMPI_SEV_ERROR: return 1;
    case CMPI_SEV_WARNING: return 2;
    case CMPI_SEV_INFO: return 3;
    default: return 4;
    }
}
const char *severityName(int sev) {
    switch (sev) {
    case CMPI_SEV_ERROR: return "ERROR";
    case CMPI_SEV_WARNING: return "WARNING";
    case CMPI_SEV_INFO: return "INFO";
    case CMPI_DEV_DEBUG: return "DEBUG";
    default: return "SEVERITY?";
    }
}

// The line as written: time stamp, kind, id, text.
std::string formatLine(const LogLine &l, const struct timespec &ts) {
    struct tm tmv;
    // UTC, to match the Z at the end of the stamp, and the _r form because several threads may
    // format at the same time.
    gmtime_r(&ts.tv_sec, &tmv);
    char stamp[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Nanoseconds are cut, not
    // rounded, to milliseconds: 45678901 ns prints as .045.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tmv.tm_year + 1900,
                  tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
                  ts.tv_nsec / 1000000L);
    // For a trace line the severity field holds the trace level, so level 2 prints as TRACE2; for
    // a log line it is looked up by name.
    char kind[32];
    if (l.trace)
        std::snprintf(kind, sizeof kind, "TRACE%d", l.severity);
    else
        std::snprintf(kind, sizeof kind, "%s", severityName(l.severity));
    return std::string(stamp) + " " + kind + " [" + (l.id.empty() ? "-" : l.id) + "] " + l.text;
}

}  // namespace

// Stores every line and writes only those the settings let through. Null strings count as empty,
// and str is joined to text with one space. The settings lock is released before the store lock is
// taken, so the two are never held together; a caller must hold neither.
void writeLog(bool trace, int sevOrLevel, const char *id, const char *text, const char *str) {
    StoredLine s;
    LogLine &l = s.l;
    l.trace = trace;
    l.severity = sevOrLevel;
    l.id = id ? id : "";
    l.text = text ? text : "";
    if (str) {
        if (!l.text.empty()) l.text += ' ';
        l.text += str;
    }
    // The time is taken before any lock, so a wait for the lock does not shift it. Lines from
    // different threads can therefore be stored slightly out of time order.
    clock_gettime(CLOCK_REALTIME, &s.ts);
    {
        auto &st = settings();
        std::lock_guard<std::mutex> g(st.m);
        // Both tests let through values up to the limit. With traceLevel 2, levels 1 and 2 are
        // written and level 3 is only stored; with logRank 2, errors and warnings are written and
        // INFO is only stored.
        const bool write = trace ? sevOrLevel <= st.traceLevel : rankOfSeverity(sevOrLevel) <= st.logRank;
        if (write) {
            // Formatting the line here also fills the stored copy, so logLines() does not format
            // it again. The settings lock is held through the write, which keeps lines of two
            // threads apart and stops setLogFile() from closing the file under it.
            l.line = formatLine(l, s.ts);
            FILE *out = st.logFile ? st.logFile : stderr;
            std::fprintf(out, "%s\n", l.line.c_str());
            // Flushed line by line, so the message is out even when the process stops right after,
            // as osLockMutex does with abort().
            std::fflush(out);
        }
    }
    auto &ls = logStore();
    std::lock_guard<std::mutex> g(ls.m);
    ls.lines.push_back(std::move(s));
    if (ls.lines.size() > kMaxLogLines) ls.lines.pop_front();
}

// Keeps a copy of the instance, so the caller's object may go away afterwards. The lock is dropped
// before the notify so that a woken waiter can take it at once, and all waiters are woken because
// each may be waiting for a different count.
void recordIndication(const std::string &ns, const InstanceData &ind) {
    auto &s = indStore();
    {
        std::lock_guard<std::mutex> g(s.m);
        s.list.push_back({ns, ind});
    }
    s.cv.notify_all();
}

// --- OS encapsulation -------------------------------------------------------------

namespace {

// Hands the pthread_t back as an opaque pointer that osJoinThread and osCancelThread cast back.
// Null means that start was null or the thread could not be created. The handle of a detached
// thread must not be joined.
void *osNewThread(void *(*start)(void *), void *parm, int detached) {
    if (!start) return nullptr;
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&t, &attr, start, parm);
    // The attributes are used only at creation, so they can go whether or not the thread started.
    pthread_attr_destroy(&attr);
    if (rc != 0) return nullptr;
    static_assert(sizeof(pthread_t) <= sizeof(void *), "thread handle must fit a pointer");
    return reinterpret_cast<void *>(t);
}
int osJoinThread(void *thread, void **retval) {
    return pthread_join(reinterpret_cast<pthread_t>(thread), retval);
}
int osExitThread(void *rc) { pthread_exit(rc); }
// Only asks for the cancellation; the thread ends when it reaches a cancellation point, so a
// caller that needs it gone must still join it.
int osCancelThread(void *thread) { return pthread_cancel(reinterpret_cast<pthread_t>(thread)); }

// Returns an absolute CLOCK_REALTIME deadline, the clock that a condition with default attributes
// is measured against. A negative span counts as zero, which gives a deadline of now.
struct timespec scaledFromNow(double seconds) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (seconds < 0) seconds = 0;
    double whole = std::floor(seconds);
    long long s = static_cast<long long>(now.tv_sec) + static_cast<long long>(whole);
    long long ns = now.tv_nsec + static_cast<long long>((seconds - whole) * 1e9);
    // Carries full seconds out of the nanoseconds, since a timespec needs tv_nsec below one
    // billion. From 100 s 700000000 ns plus 2.5 s: the sum is 102 s 1200000000 ns, which becomes
    // 103 s 200000000 ns.
    s += ns / 1000000000LL;
    ns %= 1000000000LL;
    struct timespec out;
    out.tv_sec = static_cast<time_t>(s);
    out.tv_nsec = static_cast<long>(ns);
    return out;
}

// Sleeps for the scaled time: 1500 ms at scale 0.1 is about 0.15 s, so tv_sec is 0 and tv_nsec
// about 150000000.
int osThreadSleep(CMPIUint32 msec) {
    double secs = msec / 1000.0 * scale();
    struct timespec req;
    req.tv_sec = static_cast<time_t>(secs);
    req.tv_nsec = static_cast<long>((secs - static_cast<double>(req.tv_sec)) * 1e9);
    // When a signal interrupts the sleep, nanosleep stores the time left in req, so the next round
    // sleeps only the rest and not the whole span again.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
    return 0;
}

// One mutex serves every once flag, so two unrelated init functions never run at the same time.
std::mutex &onceLock() {
    static auto *m = new std::mutex;
    return *m;
}
// The flag must start at 0. init runs with the lock held, so a second caller returns only after
// init has finished and its results can be seen. init must not call this function itself, because
// the lock is not recursive.
int osThreadOnce(int *once, void (*init)(void)) {
    if (!once || !init) return EINVAL;
    std::lock_guard<std::mutex> g(onceLock());
    if (*once == 0) {
        init();
        *once = 1;
    }
    return 0;
}
// *key is written only on success. On thread exit, pthreads calls cleanup for a value that is not
// null; a null cleanup is allowed and means none.
int osCreateKey(unsigned int *key, void (*cleanup)(void *)) {
    if (!key) return EINVAL;
    pthread_key_t k;
    int rc = pthread_key_create(&k, cleanup);
    static_assert(sizeof(pthread_key_t) == sizeof(unsigned int), "thread key is an unsigned int");
    if (rc == 0) *key = static_cast<unsigned int>(k);
    return rc;
}
// Deleting a key does not run its cleanup for values that threads still hold; the caller must
// release those first.
int osDestroyKey(unsigned int key) { return pthread_key_delete(static_cast<pthread_key_t>(key)); }
void *osGetSpecific(unsigned int key) {
    return pthread_getspecific(static_cast<pthread_key_t>(key));
}
int osSetSpecific(unsigned int key, void *value) {
    return pthread_setspecific(static_cast<pthread_key_t>(key), value);
}

// Broker mutexes check their owner: a re-entry or a foreign unlock is a
// provider fault that would hang or corrupt a real CIMOM, so it is logged
// and stops the process loudly instead of deadlocking a test.
void *osNewMutex(int) {
    auto *m = new pthread_mutex_t;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // This type makes a second lock by the owner return EDEADLK and a foreign unlock return EPERM.
    // With the default type, the checks in osLockMutex and osUnlockMutex would have nothing to
    // test.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    return m;
}
// Pairs with the new in osNewMutex. No thread may hold or wait for the mutex at this point; null
// is ignored.
void osDestroyMutex(void *m) {
    if (!m) return;
    auto *pm = static_cast<pthread_mutex_t *>(m);
    pthread_mutex_destroy(pm);
    delete pm;
}
void osLockMutex(void *m) {
    if (!m) return;
    int rc = pthread_mutex_lock(static_cast<pthread_mutex_t *>(m));
    // The message must come before the abort, as it is the only hint to which rule was broken.
    if (rc == EDEADLK) {
        writeLog(false, CMPI_SEV_ERROR, "kalix-cimom", "lockMutex: the mutex is already held by this thread",
                 nullptr);
        std::abort();
    }
}
// Unlike a re-entry, a foreign unlock is logged and the process goes on, with the mutex left as it
// was. EPERM also covers a mutex that nobody holds.
void osUnlockMutex(void *m) {
    if (!m) return;
    if (pthread_mutex_unlock(static_cast<pthread_mutex_t *>(m)) == EPERM)
        writeLog(false, CMPI_SEV_ERROR, "kalix-cimom",
                 "unlockMutex: the mutex is not held by this thread", nullptr);
}
// Default attributes tie the condition to the realtime clock, which osTimedCondWait relies on when
// it builds its deadline.
void *osNewCondition(int) {
    auto *c = new pthread_cond_t;
    pthread_cond_init(c, nullptr);
    return c;
}
void osDestroyCondition(void *c) {
    if (!c) return;
    auto *pc = static_cast<pthread_cond_t *>(c);
    pthread_cond_destroy(pc);
    delete pc;
}
// The caller must hold m. It is released during the wait and held again on return. A wake-up may
// come without a signal, so the caller has to test its own condition in a loop.
int osCondWait(void *c, void *m) {
    if (!c || !m) return EINVAL;
    return pthread_cond_wait(static_cast<pthread_cond_t *>(c), static_cast<pthread_mutex_t *>(m));
}
// The absolute deadline is scaled around now, so a wait of minutes passes
// in a fraction under a small time scale.
int osTimedCondWait(void *c, void *m, struct timespec *wait) {
    if (!c || !m || !wait) return EINVAL;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond part may be negative and the sum still comes out right: from 100.7 s to 110.2
    // s is 10 - 0.5 = 9.5 s, which at scale 0.1 becomes a wait of 0.95 s. A deadline already past
    // gives a negative value, which scaledFromNow turns into now, so the wait times out at once.
    double remaining = static_cast<double>(wait->tv_sec - now.tv_sec) +
                       static_cast<double>(wait->tv_nsec - now.tv_nsec) / 1e9;
    struct timespec deadline = scaledFromNow(remaining * scale());
    return pthread_cond_timedwait(static_cast<pthread_cond_t *>(c),
                                  static_cast<pthread_mutex_t *>(m), &deadline);
}
int osSignalCondition(void *c) {
    if (!c) return EINVAL;
    return pthread_cond_signal(static_cast<pthread_cond_t *>(c));
}

// Only plain class names resolve, so that no name can point the loader
// at a file outside the provider directory.
char *osResolveFileName(const char *name) {
    if (!name || !*name) return nullptr;
    // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    for (const char *p = name; *p; ++p)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')) return nullptr;
    // Seven extra bytes: three for "lib", three for ".so" and one for the terminator. "Disk" needs
    // 4 + 7 = 11 bytes for "libDisk.so".
    size_t n = std::strlen(name) + 7;
    // Allocated with malloc, so the caller owns the name and must release it with free, not
    // delete.
    char *out = static_cast<char *>(std::malloc(n));
    if (!out) return nullptr;
    std::snprintf(out, n, "lib%s.so", name);
    return out;
}

// The entries are matched by position, so their order must follow the members of CMPIBrokerExtFT.
// The same holds for the encFT, brokerFT and memFT tables below.
CMPIBrokerExtFT extFT = {CMPICurrentVersion, osResolveFileName, osNewThread, osJoinThread,
                         osExitThread,       osCancelThread,    osThreadSleep, osThreadOnce,
                         osCreateKey,        osDestroyKey,      osGetSpecific, osSetSpecific,
                         osNewMutex,         osDestroyMutex,    osLockMutex,   osUnlockMutex,
                         osNewCondition,     osDestroyCondition, osCondWait,   osTimedCondWait,
                         osSignalCondition};

// --- encapsulated-object services ---------------------------------------------------

CMPIInstance *encNewInstance(const CMPIBroker *, const CMPIObjectPath *op, CMPIStatus *rc) {
    const PathData *p = pathOf(op);
    if (!p) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "newInstance needs an object path"));
        return nullptr;
    }
    InstanceData d;
    // The instance gets its own copy of the path, so op may be changed or released afterwards. No
    // property is set here.
    d.path = *p;
    setRc(rc, okStatus());
    return makeInstance(std::move(d));
}
// A missing namespace or class name is not an error: it becomes an empty string and the call
// reports success.
CMPIObjectPath *encNewPath(const CMPIBroker *, const char *ns, const char *cn, CMPIStatus *rc) {
    PathData p;
    p.nameSpace = ns ? ns : "";
    p.className = cn ? cn : "";
    setRc(rc, okStatus());
    return makePath(std::move(p));
}
CMPIArgs *encNewArgs(const CMPIBroker *, CMPIStatus *rc) {
    setRc(rc, okStatus());
    return makeArgs({});
}
// Only NULL is refused; an empty string gives a valid, empty CMPIString.
CMPIString *encNewString(const CMPIBroker *, const char *data, CMPIStatus *rc) {
    if (!data) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "newString of NULL"));
        return nullptr;
    }
    setRc(rc, okStatus());
    return makeString(data);
}
CMPIArray *encNewArray(const CMPIBroker *, CMPICount max, CMPIType type, CMPIStatus *rc) {
    setRc(rc, okStatus());
    return makeArray(type, max);
}
// Microseconds since the epoch, marked as a point in time and not an interval: 5 s and 250000 us
// give 5250000. The cast comes before the multiplication so that it is done in 64 bits.
DateTimeValue nowValue() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return {static_cast<CMPIUint64>(tv.tv_sec) * 1000000ULL + static_cast<CMPIUint64>(tv.tv_usec),
            false};
}
CMPIDateTime *encNewDateTime(const CMPIBroker *, CMPIStatus *rc) {
    setRc(rc, okStatus());
    return makeDateTime(nowValue());
}
CMPIDateTime *encNewDateTimeBin(const CMPIBroker *, CMPIUint64 bin, CMPIBoolean interval,
                                CMPIStatus *rc) {
    setRc(rc, okStatus());
    return makeDateTime({bin, interval != 0});
}
CMPIDateTime *encNewDateTimeChars(const CMPIBroker *, const char *s, CMPIStatus *rc) {
    // A null pointer and text that does not parse both end as an empty optional, so one check
    // below covers both.
    auto d = s ? parseDateTime(s) : std::nullopt;
    if (!d) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "not a CIM datetime"));
        return nullptr;
    }
    setRc(rc, okStatus());
    return makeDateTime(*d);
}
CMPISelectExp *encNewSelectExp(const CMPIBroker *, const char *query, const char *lang,
                               CMPIArray **projection, CMPIStatus *rc) {
    // Cleared before anything can fail, so the caller never reads an unset pointer. No projection
    // is worked out, so it stays null on success too.
    if (projection) *projection = nullptr;
    if (!query) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_QUERY, "no query"));
        return nullptr;
    }
    setRc(rc, okStatus());
    return makeSelectExp(query, lang ? lang : "WQL");
}
CMPIBoolean encClassPathIsA(const CMPIBroker *, const CMPIObjectPath *op, const char *type,
                            CMPIStatus *rc) {
    const PathData *p = pathOf(op);
    if (!p || !type) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "classPathIsA needs a path and a class"));
        return 0;
    }
    setRc(rc, okStatus());
    return classIsA(p->className, type) ? 1 : 0;
}
// objOf screens out pointers that are not broker objects before anything else looks at them. The
// result is a new string object, and rc tells a refused handle from a real text.
CMPIString *encToString(const CMPIBroker *, const void *object, CMPIStatus *rc) {
    Obj *o = objOf(object);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object"));
        return nullptr;
    }
    std::string text;
    InstanceData d;
    // The object's kind is not known yet, so the casts only let each accessor try it, and the
    // first that answers decides: a path gives its text form, an instance its MOF, a string its
    // characters. Anything else, such as an array, gives its type name.
    if (const PathData *p = pathOf(static_cast<const CMPIObjectPath *>(object)))
        text = p->toString();
    else if (instDataOf(static_cast<const CMPIInstance *>(object), d))
        text = d.toMof();
    else if (const char *c = charsOf(static_cast<const CMPIString *>(object)))
        text = c;
    else
        text = o->typeName();
    setRc(rc, okStatus());
    return makeString(text);
}
CMPIBoolean encIsOfType(const CMPIBroker *, const void *object, const char *type, CMPIStatus *rc) {
    Obj *o = objOf(object);
    if (!o || !type) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "isOfType needs a broker object and a type"));
        return 0;
    }
    setRc(rc, okStatus());
    // The object's own type name is tried first, for every kind of object. Only paths and
    // instances go on to the class test, where classIsA compares their CIM class with type; other
    // objects end with 0.
    if (sameName(o->typeName(), type)) return 1;
    InstanceData d;
    if (const PathData *p = pathOf(static_cast<const CMPIObjectPath *>(object)))
        return classIsA(p->className, type) ? 1 : 0;
    if (instDataOf(static_cast<const CMPIInstance *>(object), d))
        return classIsA(d.path.className, type) ? 1 : 0;
    return 0;
}
CMPIString *encGetType(const CMPIBroker *, const void *object, CMPIStatus *rc) {
    Obj *o = objOf(object);
    if (!o) {
        setRc(rc, errStatus(CMPI_RC_ERR_INVALID_HANDLE, "not a broker object"));
        return nullptr;
    }
    setRc(rc, okStatus());
    return makeString(o->typeName());
}
// The message id and the arguments are not used, so the default text comes back unchanged,
// including any placeholders in it. A null default gives an empty string.
CMPIString *encGetMessage(const CMPIBroker *, const char *, const char *defMsg, CMPIStatus *rc,
                          CMPICount, ...) {
    setRc(rc, okStatus());
    return makeString(defMsg ? defMsg : "");
}
CMPIStatus encLogMessage(const CMPIBroker *, CMPISeverity severity, const char *id,
                         const char *text, const CMPIString *string) {
    writeLog(false, severity, id, text, string ? charsOf(string) : nullptr);
    return okStatus();
}
// The level travels in writeLog's severity argument and the component in its id, so both kinds of
// line share one store and one format.
CMPIStatus encTrace(const CMPIBroker *, CMPILevel level, const char *component, const char *text,
                    const CMPIString *string) {
    writeLog(true, level, component, text, string ? charsOf(string) : nullptr);
    return okStatus();
}
CMPIError *encNewError(const CMPIBroker *, const char *, const char *, const char *,
                       const CMPIErrorSeverity, const CMPIErrorProbableCause, const CMPIrc,
                       CMPIStatus *rc) {
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "extended errors are not supported"));
    return nullptr;
}
// No message file is opened, yet the call succeeds with a null handle. That fits encGetMessage2,
// which ignores the handle and returns the default text.
CMPIStatus encOpenMsgFile(const CMPIBroker *, const char *, CMPIMsgFileHandle *h) {
    if (h) *h = nullptr;
    return okStatus();
}
CMPIStatus encCloseMsgFile(const CMPIBroker *, const CMPIMsgFileHandle) { return okStatus(); }
CMPIString *encGetMessage2(const CMPIBroker *, const char *, const CMPIMsgFileHandle,
                           const char *defMsg, CMPIStatus *rc, CMPICount, ...) {
    setRc(rc, okStatus());
    return makeString(defMsg ? defMsg : "");
}

CMPIBrokerEncFT encFT = {CMPICurrentVersion, encNewInstance,  encNewPath,      encNewArgs,
                         encNewString,       encNewArray,     encNewDateTime,  encNewDateTimeBin,
                         encNewDateTimeChars, encNewSelectExp, encClassPathIsA, encToString,
                         encIsOfType,        encGetType,      encGetMessage,   encLogMessage,
                         encTrace,           encNewError,     encOpenMsgFile,  encCloseMsgFile,
                         encGetMessage2};

// --- broker services: threads, delivery and up-calls ---------------------------------

struct PreparedContexts {
    std::mutex m;
    std::vector<CMPIContext *> list;   // kept for the life of the process
};
PreparedContexts &prepared() {
    static auto *p = new PreparedContexts;
    return *p;
}

// Runs in the thread that is about to start another one. It builds a context that outlives the
// request and carries its own arena; the new thread passes it to bAttach first and to bDetach
// last. Null comes back when ctx has no entries to copy.
CMPIContext *bPrepareAttach(const CMPIBroker *, const CMPIContext *ctx) {
    auto *entries = contextEntries(ctx);
    if (!entries) return nullptr;
    CMPIContext *c = makeContext("");
    moveToArena(objOf(c), looseArena());   // the thread's, beyond this request
    *contextEntries(c) = *entries;
    // This arena marks a context as prepared: bAttach and bDetach look it up and refuse a context
    // without one.
    setContextThreadArena(c, newArena());
    pin(c);
    auto &p = prepared();
    std::lock_guard<std::mutex> g(p.m);
    p.list.push_back(c);
    return c;
}
// Makes the prepared arena the current one, so that objects made from here on are collected there
// until bDetach.
CMPIStatus bAttach(const CMPIBroker *, const CMPIContext *ctx) {
    Arena *a = contextThreadArena(ctx);
    if (!a) return errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "attachThread needs a prepared context");
    setCurrentArena(a);
    return okStatus();
}
CMPIStatus bDetach(const CMPIBroker *, const CMPIContext *ctx) {
    Arena *a = contextThreadArena(ctx);
    if (!a) return errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "detachThread needs a prepared context");
    // Must come before the current arena is cleared. Pointers to objects still in this arena are
    // invalid after the call, so the thread must have copied out what it wants to keep.
    freeArenaObjects(a);   // what the thread made and did not release
    setCurrentArena(nullptr);
    return okStatus();
}
// Delivery here means a trace line plus an entry in the indication store, which indications() and
// waitForIndications() read. The context is not used, a null namespace is recorded as an empty
// string, and a missing or unreadable instance is refused before anything is recorded.
CMPIStatus bDeliver(const CMPIBroker *, const CMPIContext *, const char *ns,
                    const CMPIInstance *ind) {
    InstanceData d;
    if (!ind || !instDataOf(ind, d))
        return errStatus(CMPI_RC_ERR_INVALID_PARAMETER, "deliverIndication needs an instance");
    std::string nsText = ns ? ns : "";
    writeLog(true, CMPI_LEV_INFO, "kalix-cimom", "indication delivered:",
             (d.path.className + " in " + nsText).c_str());
    recordIndication(nsText, d);
    return okStatus();
}

// Common end of the enumerating up-calls: instances picks which of the outcome's two lists is
// turned into values. A failed outcome gives null with its code and message in rc. Success with
// nothing found still gives an enumeration, so callers can tell the two apart.
CMPIEnumeration *enumResult(const Outcome &o, bool instances, CMPIStatus *rc) {
    if (o.effectiveRc() != CMPI_RC_OK) {
        setRc(rc, errStatus(o.effectiveRc(), o.effectiveMessage()));
        return nullptr;
    }
    std::vector<Value> items;
    if (instances)
        for (auto &i : o.instances) items.push_back(Value::ofInstance(i));
    else
        for (auto &p : o.paths) items.push_back(Value::ofRef(p));
    setRc(rc, okStatus());
    return makeEnumeration(items);
}
// Null filters leave their fields at the default.
AssocOptions assocOpts(const char *assocClass, const char *resultClass, const char *role,
                       const char *resultRole, const char **props) {
    AssocOptions a;
    if (assocClass) a.assocClass = assocClass;
    if (resultClass) a.resultClass = resultClass;
    if (role) a.role = role;
    if (resultRole) a.resultRole = resultRole;
    if (props) {
        // Setting the optional first keeps two cases apart: null props leaves propertyList unset,
        // while an array holding only the end marker gives a set but empty list. The array must
        // end with a null pointer: {"Name", nullptr} gives one entry.
        a.propertyList.emplace();
        for (const char **p = props; *p; ++p) a.propertyList->push_back(*p);
    }
    return a;
}
CMPIEnumeration *bEnumNames(const CMPIBroker *, const CMPIContext *ctx, const CMPIObjectPath *op,
                            CMPIStatus *rc) {
    return enumResult(routeUpcall("ein", ctx, op, nullptr, nullptr, {}, nullptr, nullptr, nullptr),
                      false, rc);
}
// props is passed twice, once as the raw array and once as the propertyList inside the options;
// the four association filters stay empty. bGetInstance and bModifyInstance do the same.
CMPIEnumeration *bEnumInstances(const CMPIBroker *, const CMPIContext *ctx,
                                const CMPIObjectPath *op, const char **props, CMPIStatus *rc) {
    return enumResult(routeUpcall("ei", ctx, op, nullptr, props, assocOpts(0, 0, 0, 0, props),
                                  nullptr, nullptr, nullptr),
                      true, rc);
}
CMPIInstance *bGetInstance(const CMPIBroker *, const CMPIContext *ctx, const CMPIObjectPath *op,
                           const char **props, CMPIStatus *rc) {
    Outcome o = routeUpcall("gi", ctx, op, nullptr, props, assocOpts(0, 0, 0, 0, props), nullptr,
                            nullptr, nullptr);
    if (o.effectiveRc() != CMPI_RC_OK) {
        setRc(rc, errStatus(o.effectiveRc(), o.effectiveMessage()));
        return nullptr;
    }
    // Success without an instance is turned into NOT_FOUND, so a null result always comes with an
    // error code. If there are several instances, the first one is returned.
    if (o.instances.empty()) {
        setRc(rc, errStatus(CMPI_RC_ERR_NOT_FOUND, "the provider returned no instance"));
        return nullptr;
    }
    setRc(rc, okStatus());
    return makeInstance(o.instances.front());
}
CMPIObjectPath *bCreateInstance(const CMPIBroker *, const CMPIContext *ctx,
                                const CMPIObjectPath *op, const CMPIInstance *inst,
                                CMPIStatus *rc) {
    Outcome o = routeUpcall("ci", ctx, op, inst, nullptr, {}, nullptr, nullptr, nullptr);
    if (o.effectiveRc() != CMPI_RC_OK) {
        setRc(rc, errStatus(o.effectiveRc(), o.effectiveMessage()));
        return nullptr;
    }
    setRc(rc, okStatus());
    // A null result with an OK code means the create succeeded but no path was returned; callers
    // must look at rc to tell this from a failure.
    return o.paths.empty() ? nullptr : makePath(o.paths.front());
}
CMPIStatus bModifyInstance(const CMPIBroker *, const CMPIContext *ctx, const CMPIObjectPath *op,
                           const CMPIInstance *inst, const char **props) {
    Outcome o = routeUpcall("mi", ctx, op, inst, props, assocOpts(0, 0, 0, 0, props), nullptr,
                            nullptr, nullptr);
    return o.effectiveRc() == CMPI_RC_OK ? okStatus()
                                         : errStatus(o.effectiveRc(), o.effectiveMessage());
}
// There is no result object, so the outcome's code and message go straight into the returned
// status.
CMPIStatus bDeleteInstance(const CMPIBroker *, const CMPIContext *ctx, const CMPIObjectPath *op) {
    Outcome o = routeUpcall("di", ctx, op, nullptr, nullptr, {}, nullptr, nullptr, nullptr);
    return o.effectiveRc() == CMPI_RC_OK ? okStatus()
                                         : errStatus(o.effectiveRc(), o.effectiveMessage());
}
CMPIEnumeration *bExecQuery(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *,
                            const char *, const char *, CMPIStatus *rc) {
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "execQuery is not supported"));
    return nullptr;
}
CMPIEnumeration *bAssociators(const CMPIBroker *, const CMPIContext *ctx, const CMPIObjectPath *op,
                              const char *ac, const char *rcl, const char *role, const char *rrole,
                              const char **props, CMPIStatus *rc) {
    return enumResult(routeUpcall("ai", ctx, op, nullptr, props, assocOpts(ac, rcl, role, rrole, props),
                                  nullptr, nullptr, nullptr),
                      true, rc);
}
CMPIEnumeration *bAssociatorNames(const CMPIBroker *, const CMPIContext *ctx,
                                  const CMPIObjectPath *op, const char *ac, const char *rcl,
                                  const char *role, const char *rrole, CMPIStatus *rc) {
    return enumResult(routeUpcall("ain", ctx, op, nullptr, nullptr,
                                  assocOpts(ac, rcl, role, rrole, nullptr), nullptr, nullptr,
                                  nullptr),
                      false, rc);
}
CMPIEnumeration *bReferences(const CMPIBroker *, const CMPIContext *ctx, const CMPIObjectPath *op,
                             const char *rcl, const char *role, const char **props,
                             CMPIStatus *rc) {
    // A reference call has no association class or result role to filter by, so those two slots
    // are passed as null; the result class takes the second slot, as in bAssociators.
    return enumResult(routeUpcall("ri", ctx, op, nullptr, props, assocOpts(0, rcl, role, 0, props),
                                  nullptr, nullptr, nullptr),
                      true, rc);
}
CMPIEnumeration *bReferenceNames(const CMPIBroker *, const CMPIContext *ctx,
                                 const CMPIObjectPath *op, const char *rcl, const char *role,
                                 CMPIStatus *rc) {
    return enumResult(routeUpcall("rin", ctx, op, nullptr, nullptr, assocOpts(0, rcl, role, 0, 0),
                                  nullptr, nullptr, nullptr),
                      false, rc);
}
CMPIData bInvokeMethod(const CMPIBroker *, const CMPIContext *ctx, const CMPIObjectPath *op,
                       const char *method, const CMPIArgs *in, CMPIArgs *out, CMPIStatus *rc) {
    CMPIData d;
    // Zeroed and marked as null up front, so the error return below hands back defined data and
    // not stray bytes.
    std::memset(&d, 0, sizeof d);
    d.state = CMPI_nullValue;
    Outcome o = routeUpcall("cm", ctx, op, nullptr, nullptr, {}, method, in, out);
    if (o.effectiveRc() != CMPI_RC_OK) {
        setRc(rc, errStatus(o.effectiveRc(), o.effectiveMessage()));
        return d;
    }
    setRc(rc, okStatus());
    // Only the first value counts as the method's return value. A method that returns nothing
    // leaves d at CMPI_nullValue with an OK code.
    if (!o.data.empty()) d = toData(o.data.front(), nullptr);
    return d;
}
CMPIStatus bSetProperty(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *,
                        const char *, const CMPIValue *, CMPIType) {
    return errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "property providers are not supported");
}
CMPIData bGetProperty(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *, const char *,
                      CMPIStatus *rc) {
    CMPIData d;
    std::memset(&d, 0, sizeof d);
    d.state = CMPI_nullValue;
    setRc(rc, errStatus(CMPI_RC_ERR_NOT_SUPPORTED, "property providers are not supported"));
    return d;
}

// What providers are told the broker can do. There is no query execution bit, in line with
// bExecQuery, which always answers NOT_SUPPORTED. This is only the starting value, since the OS
// encapsulation bit in brokerFT can change later.
const unsigned kCapabilities = CMPI_MB_BasicRead | CMPI_MB_BasicWrite |
                               CMPI_MB_InstanceManipulation | CMPI_MB_AssociationTraversal |
                               CMPI_MB_Indications | CMPI_MB_OSEncapsulationSupport;

CMPIBrokerFT brokerFT = {kCapabilities,   CMPIVersion200,   "kalix-cimom",    bPrepareAttach,
                         bAttach,         bDetach,          bDeliver,         bEnumNames,
                         bGetInstance,    bCreateInstance,  bModifyInstance,  bDeleteInstance,
                         bExecQuery,      bEnumInstances,   bAssociators,     bAssociatorNames,
                         bReferences,     bReferenceNames,  bInvokeMethod,    bSetProperty,
                         bGetProperty};

// --- memory services: plain heap, objects released through their tables ------------

CMPIGcStat *memMark(const CMPIBroker *, CMPIStatus *rc) {
    setRc(rc, okStatus());
    return nullptr;
}
CMPIStatus memRelease(const CMPIBroker *, const CMPIGcStat *) { return okStatus(); }
// Plain malloc memory, so blocks from these functions and the name from osResolveFileName can all
// be given to memFree.
void *memMalloc(const CMPIBroker *, size_t n) { return std::malloc(n); }
void *memCalloc(const CMPIBroker *, size_t n, size_t m) { return std::calloc(n, m); }
void *memRealloc(const CMPIBroker *, void *p, size_t n) { return std::realloc(p, n); }
char *memStrDup(const CMPIBroker *, const char *s) { return s ? strdup(s) : nullptr; }
void memFree(const CMPIBroker *, void *p) { std::free(p); }
// The object is released through its own function table and not with free(), because it is more
// than one heap block to the broker. Null, or a pointer objOf does not accept, is ignored; the
// other typed free functions work the same way.
void memFreeInstance(const CMPIBroker *, CMPIInstance *i) {
    if (i && objOf(i)) i->ft->release(i);
}
void memFreePath(const CMPIBroker *, CMPIObjectPath *p) {
    if (p && objOf(p)) p->ft->release(p);
}
void memFreeArgs(const CMPIBroker *, CMPIArgs *a) {
    if (a && objOf(a)) a->ft->release(a);
}
void memFreeString(const CMPIBroker *, CMPIString *s) {
    if (s && objOf(s)) s->ft->release(s);
}
void memFreeArray(const CMPIBroker *, CMPIArray *a) {
    if (a && objOf(a)) a->ft->release(a);
}
void memFreeDateTime(const CMPIBroker *, CMPIDateTime *d) {
    if (d && objOf(d)) d->ft->release(d);
}
void memFreeSelectExp(const CMPIBroker *, CMPISelectExp *s) {
    if (s && objOf(s)) s->ft->release(s);
}
CMPIBrokerMemFT memFT = {CMPICurrentVersion, memMark,      memRelease,     memMalloc,
                         memCalloc,          memRealloc,   memStrDup,      memFree,
                         memFreeInstance,    memFreePath,  memFreeArgs,    memFreeString,
                         memFreeArray,       memFreeDateTime, memFreeSelectExp};

// A single record serves the whole process. It points to the tables instead of holding copies, so
// a change to brokerFT's capabilities is seen by everyone who already has the broker pointer.
CMPIBroker theBrokerRecord = {nullptr, &brokerFT, &encFT, &extFT, &memFT};

}  // namespace

// Writes the fields directly and does not use setTimeScale() and the other setters: those call
// theBroker(), which is still running this function, and would take the mutex held here.
void applyEnvSettings() {
    auto &s = settings();
    std::lock_guard<std::mutex> g(s.m);
    if (const char *v = std::getenv("KALIX_CIMOM_TIME_SCALE")) {
        char *end = nullptr;
        double d = std::strtod(v, &end);
        // The whole text must be a positive, finite number: "0.1" is taken, while "0.1x", "0",
        // "-1", "inf" and "nan" leave the scale as it was.
        if (end && *end == 0 && d > 0 && std::isfinite(d)) s.timeScale = d;
    }
    // atoi gives 0 for text that is not a number. For the log level, 0 writes no log line at all,
    // as ranks start at 1.
    if (const char *v = std::getenv("KALIX_CIMOM_TRACE_LEVEL")) s.traceLevel = std::atoi(v);
    if (const char *v = std::getenv("KALIX_CIMOM_LOG_LEVEL")) s.logRank = std::atoi(v);
    if (const char *v = std::getenv("KALIX_CIMOM_LOG")) {
        if (*v && std::strcmp(v, "-") != 0) {
            // Appends to what is there, lets only the owner read and write a newly created file,
            // and keeps the descriptor out of programs started with exec. If the open fails,
            // logFile stays null and lines go to stderr.
            int fd = ::open(v, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) s.logFile = fdopen(fd, "a");
        }
    }
    // Any value other than empty or "0" clears the bit. Only the advertised capability changes;
    // the functions in extFT stay in place.
    const char *off = std::getenv("KALIX_CIMOM_NO_OSENCAP");
    if (off && *off && std::strcmp(off, "0") != 0)
        brokerFT.brokerCapabilities &= ~static_cast<unsigned>(CMPI_MB_OSEncapsulationSupport);
}

CMPIBroker *theBroker() {
    // A local static is initialised once even when several threads arrive together, and the others
    // wait for it, so nobody gets the broker before the environment has been read.
    static bool once = [] {
        applyEnvSettings();
        return true;
    }();
    (void)once;
    return &theBrokerRecord;
}

// Makes the file-local enumResult callable from other source files.
CMPIEnumeration *upcallEnumeration(const Outcome &o, bool instances, CMPIStatus *rc) {
    return enumResult(o, instances, rc);
}

}  // namespace kalix::cimom::detail

// --- settings API ---------------------------------------------------------------------

namespace kalix::cimom {

using namespace detail;

void setTimeScale(double v) {
    // Called first so that the environment is applied now. Otherwise the first later use of the
    // broker would read it and overwrite the value set here. The other setters do this for the
    // same reason.
    theBroker();
    // Written as !(v > 0) so that NaN, which fails every comparison, is refused too. A refused
    // value leaves the old scale in force.
    if (!(v > 0) || !std::isfinite(v)) return;
    auto &s = settings();
    std::lock_guard<std::mutex> g(s.m);
    s.timeScale = v;
}
double timeScale() {
    theBroker();
    return scale();
}
void setOSEncapsulation(bool on) {
    theBroker();
    if (on)
        brokerFT.brokerCapabilities |= CMPI_MB_OSEncapsulationSupport;
    else
        brokerFT.brokerCapabilities &= ~static_cast<unsigned>(CMPI_MB_OSEncapsulationSupport);
}
// Rank 1 lets through errors only, 2 adds warnings, 3 INFO and 4 everything else; 0 writes none.
// Lines held back can still be read with logLines().
void setLogRank(int rank) {
    theBroker();
    auto &s = settings();
    std::lock_guard<std::mutex> g(s.m);
    s.logRank = rank;
}
void setTraceLevel(int level) {
    theBroker();
    auto &s = settings();
    std::lock_guard<std::mutex> g(s.m);
    s.traceLevel = level;
}
void setLogFile(const std::string &path) {
    theBroker();
    auto &s = settings();
    std::lock_guard<std::mutex> g(s.m);
    // Closed under the lock writeLog holds while it writes, so no line goes to a closed file. The
    // pointer is cleared next, so an empty path, "-" or a failed open all fall back to stderr.
    if (s.logFile) std::fclose(s.logFile);
    s.logFile = nullptr;
    if (!path.empty() && path != "-") {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) s.logFile = fdopen(fd, "a");
    }
}
// Returns copies, oldest first, so the caller can go through them without the lock while other
// threads keep logging.
std::vector<LogLine> logLines() {
    auto &ls = logStore();
    std::lock_guard<std::mutex> g(ls.m);
    std::vector<LogLine> out;
    out.reserve(ls.lines.size());
    for (StoredLine &s : ls.lines) {
        // Lines that were written already have their text. The others are formatted now with the
        // time stored at logging, and the text is kept in the store, so a second read does not
        // format them again.
        if (s.l.line.empty()) s.l.line = formatLine(s.l, s.ts);
        out.push_back(s.l);
    }
    return out;
}
// Empties the store in memory only; lines already written to the file or stderr remain.
void clearLog() {
    auto &ls = logStore();
    std::lock_guard<std::mutex> g(ls.m);
    ls.lines.clear();
}
std::vector<DeliveredIndication> indications() {
    auto &s = indStore();
    std::lock_guard<std::mutex> g(s.m);
    return s.list;
}
void clearIndications() {
    auto &s = indStore();
    std::lock_guard<std::mutex> g(s.m);
    s.list.clear();
}
// Waits until the store holds at least n indications in total, counted since the last
// clearIndications() and not since this call: with 2 already there, n = 3 needs one more. Returns
// false if the time runs out first. seconds is real time and is not scaled.
bool waitForIndications(std::size_t n, double seconds) {
    auto &s = indStore();
    std::unique_lock<std::mutex> g(s.m);
    // The predicate is tested before the first sleep and after each wake-up, so an indication
    // recorded earlier is not missed and a stray wake-up does not end the wait. The lock is free
    // while the thread sleeps, which lets recordIndication() add to the list.
    return s.cv.wait_for(g, std::chrono::duration<double>(seconds),
                         [&] { return s.list.size() >= n; });
}
ObjectStats objectStats() {
    return countObjects();
}

}  // namespace kalix::cimom

extern "C" {
// C linkage keeps these names unmangled, so C code or a dlsym lookup can reach them. They forward
// to the C++ functions and so follow the same rules, such as ignoring a time scale that is not
// positive.
const CMPIBroker *kalixCimomBroker(void) { return kalix::cimom::detail::theBroker(); }
void kalixCimomSetTimeScale(double scale) { kalix::cimom::setTimeScale(scale); }
void kalixCimomSetOSEncapsulation(int on) { kalix::cimom::setOSEncapsulation(on != 0); }
}
