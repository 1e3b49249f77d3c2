// SNMP objects through the management API's "snmp-get" and "snmp-get-next" requests.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "element.h"
#include "internal.h"

namespace {

// An snmp-get-next failure with this number ends a walk normally: the rows gathered so far are the
// full answer and the call returns 1.
constexpr int kEndOfMib = 13002;
constexpr int kMaxRows = 65536;
constexpr const char *kDefaultArc = ".1.3.6.1.4.1.789";
constexpr const char *kIscsi = ".1.3.6.1.3.9999.1";

// Numeric OID with a leading dot; false when it is not one.
bool normalise(const char *oid, std::string *out) {
    if (oid == nullptr) return false;
    std::string s = oid[0] == '.' ? oid : std::string(".") + oid;
    if (s.size() < 2) return false;
    bool digit = false;
    for (size_t i = 1; i < s.size(); ++i) {
        // A dot must follow a digit, so "1..3" fails at its second dot and "1.3." after the loop,
        // where digit is still false.
        if (s[i] == '.') {
            if (!digit) return false;
            digit = false;
        } else if (s[i] >= '0' && s[i] <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    if (!digit) return false;
    *out = s;
    return true;
}

// Splits a normalised OID into numbers: ".1.3.10" gives 1, 3, 10. It starts behind the leading dot
// and steps over the dot at which strtoul stopped, so it must be given the output of normalise. An
// arc too large for unsigned long gives false.
bool parseOid(const std::string &s, std::vector<unsigned long> *arcs) {
    arcs->clear();
    size_t i = 1;
    while (i < s.size()) {
        char *end = nullptr;
        errno = 0;
        unsigned long v = std::strtoul(s.c_str() + i, &end, 10);
        if (errno != 0) return false;
        arcs->push_back(v);
        i = static_cast<size_t>(end - s.c_str()) + 1;
    }
    return true;
}

// One request with an "object-id"; the result, never NULL unless memory runs out.
cxElement *snmpRequest(cxServerInfo *conn, const char *name, const std::string &oid) {
    cxElement *req = _createElement(name, __FILE__, __LINE__);
    if (req == nullptr) return nullptr;
    cxElement *out = nullptr;
    if (addStringElement(req, "object-id", oid.c_str()))
        out = _invokeServerElement(conn, req, __FILE__, __LINE__);
    freeElement(req);
    return out;
}

// Fetches one object. *value is NULL unless 1 is returned, and the caller then owns the copy; a
// NULL value pointer just asks whether the object exists, as countRows does.
int getValue(cxServerInfo *conn, const std::string &oid, char **value) {
    if (value != nullptr) *value = nullptr;
    std::string o;
    if (conn == nullptr || !normalise(oid.c_str(), &o)) return 0;
    cxElement *out = snmpRequest(conn, "snmp-get", o);
    int rc = 0;
    const char *v = getStringElement(out, "value");
    if (checkResultStatus(out) == 1 && v != nullptr) {
        rc = 1;
        if (value != nullptr) {
            *value = kvrstrdup(v);
            if (*value == nullptr) rc = 0;
        }
    }
    freeElement(out);
    return rc;
}

// Asks for rows 1, 2, 3 and so on and stops at the first that gives no value. Rows 1, 2 and 4
// therefore count as 2, and a failed request ends the count just as a missing row does.
int countRows(cxServerInfo *conn, const std::string &base) {
    int n = 0;
    while (n < kMaxRows && getValue(conn, base + "." + std::to_string(n + 1), nullptr) == 1) ++n;
    return n;
}

}  // namespace

extern "C" {

const char *getEnterpriseOID(void) {
    // Callers keep the pointer, so every value handed out stays alive (there are only ever a
    // few: the setting changes rarely, if at all).
    static std::mutex lock;
    // A set keeps its nodes in place, so c_str() of an earlier entry stays valid as others are
    // added; a repeated value finds its old entry and returns the same pointer.
    static std::set<std::string> seen;
    std::string o;
    if (!normalise(kvr::envOr("KALIX_ENTERPRISE_OID", kDefaultArc).c_str(), &o)) o = kDefaultArc;
    std::lock_guard g(lock);
    try {
        return seen.insert(o).first->c_str();
    } catch (...) {
        return kDefaultArc;
    }
}

int getObjectID(cxServerInfo *conn, const char *oid, char **value) {
    if (value != nullptr) *value = nullptr;
    if (oid == nullptr) return 0;
    return getValue(conn, oid, value);
}

int getObjectID1(cxServerInfo *conn, const char *base, unsigned long index, char **value) {
    if (value != nullptr) *value = nullptr;
    if (base == nullptr) return 0;
    return getValue(conn, std::string(base) + "." + std::to_string(index), value);
}

int getObjectID2(cxServerInfo *conn, const char *base, unsigned long index1,
                 unsigned long index2, char **value) {
    if (value != nullptr) *value = nullptr;
    if (base == nullptr) return 0;
    return getValue(conn, std::string(base) + "." + std::to_string(index1) + "." + std::to_string(index2), value);
}

// Walks the subtree below root with one snmp-get-next per row and appends a copy of each value to
// list, returning 1 at the end of the column. Values are appended as they arrive, so after a
// return of 0 list can hold the rows read before the failure.
int getNextObjectIDValues(KALIXStatus *status, cxServerInfo *conn, const char *root, KVRList *list) {
    std::string r;
    if (conn == nullptr || list == nullptr || !normalise(root, &r)) {
        kvr::fail(status, "getNextObjectIDValues: invalid arguments");
        return 0;
    }
    // The order is checked on numbers, not text: as vectors 1.9 comes before 1.10, where a string
    // comparison would put "1.10" first.
    std::vector<unsigned long> prevArcs, nextArcs;
    parseOid(r, &prevArcs);
    std::string cur = r;
    for (int rows = 0;; ++rows) {
        if (rows >= kMaxRows) {
            kvr::fail(status, std::string(getServerInfoHost(conn)) + ": walk of " + r + " has too many rows");
            return 0;
        }
        cxElement *out = snmpRequest(conn, "snmp-get-next", cur);
        if (out == nullptr) {
            kvr::fail(status, "Insufficient memory");
            return 0;
        }
        if (checkResultStatus(out) != 1) {
            int err = getResultErrorNum(out);
            if (err == kEndOfMib) {
                freeElement(out);
                return 1;
            }
            char *why = getErrorWithIP(out, conn);
            kvr::fail(status, why != nullptr ? why : "snmp-get-next failed");
            kvrfree(why);
            freeElement(out);
            return 0;
        }
        const char *next = getStringElement(out, "next-object-id");
        const char *value = getStringElement(out, "value");
        std::string n;
        if (next == nullptr || value == nullptr || !normalise(next, &n)) {
            freeElement(out);
            kvr::fail(status, std::string(getServerInfoHost(conn)) + ": snmp-get-next reply lacks an OID or value");
            return 0;
        }
        // The dot after r is needed: below ".1.3.6.1" it accepts ".1.3.6.1.5" but not the
        // neighbour ".1.3.6.10", which begins with the same text.
        if (n.compare(0, r.size() + 1, r + ".") != 0) {  // left the column
            freeElement(out);
            return 1;
        }
        // A filer that answers an OID not after the one asked would make the walk endless.
        if (!parseOid(n, &nextArcs) || !(prevArcs < nextArcs)) {
            freeElement(out);
            kvr::fail(status, std::string(getServerInfoHost(conn)) + ": walk of " + r + " does not advance at " + n);
            return 0;
        }
        // value belongs to out and must be copied before out is freed; on a failed append the copy
        // is still ours to free.
        char *copy = kvrstrdup(value);
        freeElement(out);
        if (copy == nullptr || !KVRList_append(list, copy)) {
            kvrfree(copy);
            kvr::fail(status, "Insufficient memory");
            return 0;
        }
        cur = n;
        prevArcs.swap(nextArcs);
    }
}

char *createCompoundOID(const char *base, const char *ipv4) {
    std::string b;
    struct in_addr a;
    if (!normalise(base, &b) || ipv4 == nullptr || inet_pton(AF_INET, ipv4, &a) != 1) return nullptr;
    const unsigned char *o = reinterpret_cast<const unsigned char *>(&a.s_addr);
    try {
        for (int i = 0; i < 4; ++i) b += "." + std::to_string(o[i]);
        return kvr::dupString(b);
    } catch (...) {
        return nullptr;
    }
}

// Reads a decimal number with optional blanks around it. *value is written only on success: " 42 "
// gives 42, while an empty text, "-1" or "42 KB" returns 0 and leaves it alone.
int getUINT64ByOID(cxServerInfo *conn, const char *oid, uint64_t *value) {
    char *text = nullptr;
    if (value == nullptr || !getObjectID(conn, oid, &text)) return 0;
    const char *t = text;
    while (*t == ' ') ++t;
    char *end = nullptr;
    errno = 0;
    // strtoull would accept a sign and wrap "-1" to a huge number, so the first character must be
    // a digit; otherwise end stays NULL and ok becomes false.
    unsigned long long v = (*t >= '0' && *t <= '9') ? std::strtoull(t, &end, 10) : 0;
    bool ok = end != nullptr && end != t && errno == 0;
    while (ok && *end == ' ') ++end;
    ok = ok && *end == '\0';
    kvrfree(text);
    if (ok) *value = v;
    return ok ? 1 : 0;
}

int getNumNodes(cxServerInfo *conn) { return countRows(conn, std::string(kIscsi) + ".6.1.1.6.1"); }
int getNumPortals(cxServerInfo *conn) { return countRows(conn, std::string(kIscsi) + ".3.1.1.5.1"); }
int getNumTargetPortals(cxServerInfo *conn) { return countRows(conn, std::string(kIscsi) + ".4.1.1.2.1"); }
int getNumSessions(cxServerInfo *conn) { return countRows(conn, std::string(kIscsi) + ".11.1.1.6.1.1"); }

// The session number becomes part of the column, so session 3 is counted by asking for rows ending
// in .3.1, .3.2 and so on.
int getNumConnectionsPerSession(cxServerInfo *conn, unsigned long session) {
    return countRows(conn, std::string(kIscsi) + ".12.1.1.2.1.1." + std::to_string(session));
}

}  // extern "C"
