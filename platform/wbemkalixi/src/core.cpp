// Status, start-up, message hooks, memory and text helpers.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <strings.h>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <openssl/crypto.h>

#include "internal.h"

namespace {

// Holds the process-wide state and small helpers that the connection and element code rely on.
// One-time set-up of libcurl and libxml2 runs behind gInitOnce, and its outcome stays in gInitOk
// and gInitReason for later callers. The message hooks sit behind gHookLock: posting takes it
// shared, replacing them takes it exclusive. Text handed to C callers goes through dupString and
// kvrcalloc, so it comes from the C heap and is released with kvrfree. A status record owns its
// error text and counts as failed unless its code is 1.
std::shared_mutex gHookLock;
KALIXMessageFunc gDebugFunc = nullptr;
KALIXMessageFunc gInfoFunc = nullptr;

std::once_flag gInitOnce;
bool gInitOk = false;
std::string gInitReason;


}  // namespace

namespace kvr {

std::string envOr(const char *name, const char *def) {
    const char *v = std::getenv(name);
    if (v == nullptr || *v == '\0') return def;
    return v;
}

// Accepts whole seconds from 1 to 86400. Other text, such as "0", "1.5" or "5s", gives def, so a
// mistyped setting does not change the limit.
long envSeconds(const char *name, long def) {
    const char *v = std::getenv(name);
    if (v == nullptr || *v == '\0') return def;
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(v, &end, 10);
    if (errno != 0 || end == v || *end != '\0' || n <= 0 || n > 86400) return def;
    return n;
}

long envMillis(const char *name, long defMs) {
    const char *v = std::getenv(name);
    if (v == nullptr || *v == '\0') return defMs;
    char *end = nullptr;
    errno = 0;
    double secs = std::strtod(v, &end);
    // Written as !(secs > 0) so that NaN, which strtod accepts as text, is rejected too.
    if (errno != 0 || end == v || *end != '\0' || !(secs > 0) || secs > 86400) return defMs;
    long ms = static_cast<long>(secs * 1000.0);
    // "1.5" gives 1500. "0.0004" truncates to 0, which libcurl would take as no timeout at all, so
    // the smallest result is 1.
    return ms > 0 ? ms : 1;
}

char *dupString(std::string_view s) {
    size_t n = s.size();
    const void *nul = std::memchr(s.data(), '\0', n);
    // A C caller would stop at the first NUL anyway, so the copy ends there. The terminator is
    // already in place because kvrcalloc zeroes the n + 1 bytes.
    if (nul != nullptr) n = static_cast<const char *>(nul) - s.data();
    char *p = static_cast<char *>(kvrcalloc(n + 1, 1));
    if (p != nullptr && n > 0) std::memcpy(p, s.data(), n);
    return p;
}

void fail(KALIXStatus *status, const std::string &text) {
    setKALIXStatus(status, 0, text.c_str());
}

void debug(const std::string &text) {
    postDebugMessage("wbemkalixi", text.c_str());
}

bool globalInit(std::string *reason) {
    // A failed set-up is not tried again: the lambda returns normally, so the flag is spent and
    // later calls report the stored reason.
    std::call_once(gInitOnce, [] {
        CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (rc != CURLE_OK) {
            gInitReason = std::string("wbemkalixi: transport set-up failed: ") + curl_easy_strerror(rc);
            return;
        }
        xmlInitParser();
        gInitOk = true;
    });
    if (!gInitOk && reason != nullptr) *reason = gInitReason;
    return gInitOk;
}

void wipe(std::string &s) {
    // The bytes must be overwritten before clear(), which only resets the length. OPENSSL_cleanse
    // is used because a plain memset may be optimised away.
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

}  // namespace kvr

extern "C" {

int checkStatus(const KALIXStatus *status) {
    // Returns nonzero for a failure, not for success; a null status counts as no failure.
    return status != nullptr && status->mRetCode != 1;
}

void setKALIXStatus(KALIXStatus *status, short code, const char *text) {
    if (status == nullptr) return;
    // Copied before the old text is freed, so text may point into status->mErrString itself. The
    // old pointer must be null or from the C heap.
    char *copy = text != nullptr ? kvrstrdup(text) : nullptr;
    kvrfree(status->mErrString);
    status->mErrString = copy;
    status->mRetCode = code;
}

void clearKALIXStatus(KALIXStatus *status) {
    if (status == nullptr) return;
    kvrfree(status->mErrString);
    status->mErrString = nullptr;
    status->mRetCode = 1;
}

int startKALIXI(char *buffer, int len) {
    std::string reason;
    if (kvr::globalInit(&reason)) return 1;
    if (buffer != nullptr && len > 0) {
        size_t n = std::min(reason.size(), static_cast<size_t>(len));
        std::memcpy(buffer, reason.data(), n);
        buffer[n] = '\0';
    }
    return 0;
}

void setMessageFuncs(KALIXMessageFunc debugFunc, KALIXMessageFunc infoFunc) {
    std::unique_lock lock(gHookLock);
    gDebugFunc = debugFunc;
    gInfoFunc = infoFunc;
}

void postDebugMessage(const char *component, const char *text) {
    // The lock is held while the hook runs, so once setMessageFuncs returns, no thread is still
    // inside the old hook. A hook must therefore not call setMessageFuncs itself.
    std::shared_lock lock(gHookLock);
    if (gDebugFunc != nullptr) gDebugFunc(component, text);
}

void postInfoMessage(const char *id, const char *text) {
    std::shared_lock lock(gHookLock);
    if (gInfoFunc != nullptr) gInfoFunc(id, text);
}

void *kvrcalloc(size_t count, size_t size) {
    // An empty request still yields a block that can be freed, so null means failure only.
    if (count == 0 || size == 0) return std::calloc(1, 1);
    if (count > SIZE_MAX / size) return nullptr;
    return std::calloc(count, size);
}

char *kvrstrdup(const char *text) {
    if (text == nullptr) return nullptr;
    return kvr::dupString(text);
}

void kvrfree(void *ptr) {
    std::free(ptr);
}

// Null sorts before any text, and two nulls are equal.
int strCompare(const char *a, const char *b) {
    if (a == b) return 0;
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    return std::strcmp(a, b);
}

int passesStringFilter(const char *filter, const char *value) {
    if (filter == nullptr) return 1;
    if (value == nullptr) return 0;
    return std::strcmp(filter, value) == 0;
}

int isPropertyPresent(const char *name, const char **list) {
    // A null list means no restriction, while a list holding just its null terminator matches
    // nothing. Names compare without regard to case.
    if (name == nullptr) return 0;
    if (list == nullptr) return 1;
    for (const char **p = list; *p != nullptr; ++p) {
        if (strcasecmp(*p, name) == 0) return 1;
    }
    return 0;
}

char *prependText(const char *prefix, const char *text) {
    if (prefix == nullptr || text == nullptr) return nullptr;
    std::string s;
    try {
        s = std::string(prefix) + text;
    } catch (...) {
        return nullptr;
    }
    return kvr::dupString(s);
}

char *newDelimitedStringCat(const char *first, const char *second, const char *third) {
    if (first == nullptr || second == nullptr) return nullptr;
    std::string s;
    try {
        s = std::string(first) + second;
        if (third != nullptr) s += third;
    } catch (...) {
        return nullptr;
    }
    return kvr::dupString(s);
}

int kvr_gettimeofday(struct timeval *tv, void *) {
    if (tv == nullptr) return -1;
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

void waitSeconds(unsigned int seconds) {
    // KALIX_TIME_SCALE (read at each call, default 1) shortens the minute-long waits of the
    // pollers for tests; only a finite value above 0 counts.
    double secs = static_cast<double>(seconds);
    if (const char *v = std::getenv("KALIX_TIME_SCALE")) {
        char *end = nullptr;
        double scale = std::strtod(v, &end);
        if (end != v && *end == '\0' && scale > 0 && scale < 1e9) secs *= scale;
    }
    struct timespec req;
    req.tv_sec = static_cast<time_t>(secs);
    req.tv_nsec = static_cast<long>((secs - static_cast<double>(req.tv_sec)) * 1e9);
    // Keeps tv_nsec below one full second if the arithmetic rounds up; nanosleep rejects larger
    // values and would not wait at all.
    if (req.tv_nsec >= 1000000000L) req.tv_nsec = 999999999L;
    // A signal ends nanosleep early with EINTR and leaves the remaining time in rem, so the loop
    // resumes the wait instead of restarting or cutting it short.
    struct timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

}  // extern "C"
