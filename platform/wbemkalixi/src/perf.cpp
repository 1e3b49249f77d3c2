// Performance counters through the management API's "perf-object-get-counter" request.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "element.h"
#include "internal.h"

namespace {

// Reads performance counters by sending one request per counter and parsing the reply as unsigned
// 64-bit numbers. The exported functions check the arguments particular to them and hand over to
// readCounter, which builds the request, sends it, interprets the answer and releases both
// elements. Results are 1 or 0, with a text in the optional error buffer on failure. Output values
// are written only on success.
void setError(char *error, const std::string &text) {
    // Longer text is cut to fit and still terminated, so a caller's buffer must hold
    // KALIX_PERF_ERROR_SIZE bytes. The fixed format keeps percent signs in server text from being
    // interpreted.
    if (error != nullptr) std::snprintf(error, KALIX_PERF_ERROR_SIZE, "%s", text.c_str());
}

// Accepts decimal digits only and leaves *out alone on failure. The first-character test matters
// because strtoull skips blanks and takes a sign, turning "-1" into the largest value. "12x" fails
// on the leftover character, and a number beyond 64 bits fails through errno.
bool parseU64(const char *text, uint64_t *out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    *out = v;
    return true;
}

// The filer's error number for an object, instance or counter it does not have.
constexpr int kNoSuchCounter = 13040;

// The function-level try turns an exception, such as a failed string allocation, into a 0 result,
// so none reaches the C callers. A null instance leaves instance-name out of the request; a null
// timestamp means the caller does not need one.
int readCounter(cxServerInfo *conn, const char *object, const char *instance, const char *counter,
                uint64_t *value, uint64_t *timestamp, char *error, int *absent = nullptr) noexcept try {
    // Cleared first, so text or a flag from an earlier call cannot be mistaken for this one's
    // result.
    if (error != nullptr) error[0] = '\0';
    if (absent != nullptr) *absent = 0;
    if (conn == nullptr || object == nullptr || counter == nullptr || value == nullptr) {
        setError(error, "perf: invalid arguments");
        return 0;
    }
    // Used only in messages: "volume" with instance "vol0" gives "volume:vol0".
    const std::string what = std::string(object) + (instance != nullptr ? std::string(":") + instance : "");
    cxElement *req = createElement("perf-object-get-counter");
    bool built = req != nullptr && addStringElement(req, "objectname", object) &&
                 addStringElement(req, "counter", counter) &&
                 (instance == nullptr || addStringElement(req, "instance-name", instance));
    cxElement *out = built ? invokeServerElement(conn, req) : nullptr;
    // The request is released here whether it was sent, only partly built or never created.
    freeElement(req);
    if (out == nullptr) {
        setError(error, "Insufficient memory");
        return 0;
    }
    int rc = 0;
    if (checkResultStatus(out) != 1) {
        char *why = getErrorWithIP(out, conn);
        setError(error, why != nullptr ? why : "perf-object-get-counter failed");
        // Released only after setError has copied the text.
        kvrfree(why);
        // Lets a caller tell a counter that does not exist from a request that failed for another
        // reason.
        if (absent != nullptr && getResultErrorNum(out) == kNoSuchCounter) *absent = 1;
    } else {
        uint64_t v = 0, t = 0;
        const bool haveValue = parseU64(getStringElement(out, "value"), &v);
        // Without a timestamp pointer this is true at once, so a reply lacking a time stamp still
        // succeeds.
        const bool haveTime = timestamp == nullptr || parseU64(getStringElement(out, "timestamp"), &t);
        // Both numbers sit in locals until this check passes, so a good value with a bad time
        // stamp changes neither output.
        if (!haveValue || !haveTime) {
            setError(error, std::string(getServerInfoHost(conn)) + ": counter " + counter + " of " + what +
                                (haveValue ? " has no time stamp" : " is not a number"));
        } else {
            *value = v;
            if (timestamp != nullptr) *timestamp = t;
            rc = 1;
        }
    }
    freeElement(out);
    return rc;
} catch (...) {
    setError(error, "Insufficient memory");
    return 0;
}

}  // namespace

extern "C" {

int perfGetCounter(cxServerInfo *conn, const char *object, const char *counter, uint64_t *value,
                   uint64_t *timestamp, char *error) {
    return readCounter(conn, object, nullptr, counter, value, timestamp, error);
}

int perfGetObjectInstanceVOL(cxServerInfo *conn, const char *counter, const char *volume,
                             uint64_t *value, uint64_t *timestamp, char *error) {
    // Must be caught here: readCounter takes a null instance as a request without one, not as an
    // error.
    if (volume == nullptr) {
        setError(error, "perf: invalid arguments");
        return 0;
    }
    return readCounter(conn, "volume", volume, counter, value, timestamp, error);
}

int perfGetObjectInstance(cxServerInfo *conn, const char *object, const char *instance,
                          const char *counter, uint64_t *value, uint64_t *timestamp, int *absent,
                          char *error) {
    // Needed here as well, because the early return below never reaches readCounter.
    if (absent != nullptr) *absent = 0;
    if (instance == nullptr) {
        setError(error, "perf: invalid arguments");
        return 0;
    }
    return readCounter(conn, object, instance, counter, value, timestamp, error, absent);
}

int perfGetObjectInstanceAGGR(cxServerInfo *conn, const char *counter, const char *aggregate,
                              uint64_t *value, uint64_t *timestamp, char *error) {
    if (aggregate == nullptr) {
        setError(error, "perf: invalid arguments");
        return 0;
    }
    return readCounter(conn, "aggregate", aggregate, counter, value, timestamp, error);
}

int getFCTargetPortInfo(cxServerInfo *conn, uint64_t *operations, uint64_t *readData,
                        uint64_t *writeData, uint64_t *partnerReadOps, uint64_t *partnerWriteOps,
                        char *error) {
    // The order must match the out array below, since index i pairs each counter name with its
    // destination.
    static constexpr const char *kCounters[] = {"fcp_ops", "fcp_read_data", "fcp_write_data",
                                                "fcp_partner_read_ops", "fcp_partner_write_ops"};
    uint64_t *out[] = {operations, readData, writeData, partnerReadOps, partnerWriteOps};
    uint64_t read[5] = {};
    for (int i = 0; i < 5; ++i) {
        if (out[i] == nullptr) {
            setError(error, "perf: invalid arguments");
            return 0;
        }
        // Each counter is a separate request, so the five values are not a single snapshot. The
        // first failure ends the loop with its error text in place.
        if (readCounter(conn, "fcp", nullptr, kCounters[i], &read[i], nullptr, error) == 0) return 0;
    }
    // Copied only once all five reads have succeeded, so a failure at the fourth leaves the
    // caller's variables as they were.
    for (int i = 0; i < 5; ++i) *out[i] = read[i];
    return 1;
}

}  // extern "C"
