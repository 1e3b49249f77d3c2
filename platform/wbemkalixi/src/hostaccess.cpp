// Host access: LUNs, igroups and their mappings ("lun-list-info", "igroup-list-info"), the
// filer's addresses and interfaces (IP-MIB and IF-MIB over SNMP), the LUN-mapping cache and
// the iSCSI portal-tag lookups (iSCSI MIB).
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "element.h"
#include "internal.h"
#include "kalixi_hostaccess.h"

namespace {

// Queries a filer over two channels and turns the answers into C records and strings that the
// caller frees: element requests for LUNs, igroups and registry values, SNMP for addresses,
// interfaces and portal tags. The list readers open a guarded connection, send the request, check
// the result and build a record from each child element that passes the filters. The mapping cache
// is process-wide state under gMapLock, filled from fresh queries or adjusted after a mapping
// change, and looked up without contacting the filer. Where an exported function has a try block,
// an exception becomes an ordinary failure return instead of crossing the C interface.
constexpr int kErrNoIGroup = 9003;     // the filer has no igroup of that name
constexpr int kErrNoLun = 9017;        // the filer has no LUN at that path
constexpr int kErrNoEntry = 2;         // no such registry key
// readIGroups appends the igroup name to form the key: igroup g1 gives
// state.igroup.elementname.g1.
constexpr const char *kAliasKey = "state.igroup.elementname.";
// Common prefix of the iSCSI objects; the portal-tag functions append the remaining numbers and
// the row to it.
constexpr const char *kIscsi = ".1.3.6.1.3.9999.1";
constexpr const char *kIpAdEntAddr = ".1.3.6.1.2.1.4.20.1.1";
constexpr const char *kIpAdEntIfIndex = ".1.3.6.1.2.1.4.20.1.2";
constexpr const char *kIfDescr = ".1.3.6.1.2.1.2.2.1.2";
constexpr const char *kIfPhysAddress = ".1.3.6.1.2.1.2.2.1.6";
// Bound on the rows getMACAddress tries, so that an agent answering for every index cannot keep it
// looping.
constexpr unsigned long kMaxRows = 65536;

// ---- RAII guards over the C handles -------------------------------------------------------

struct Conn {
    // Stays null when no filer is given or no connection comes about, so the functions that
    // declare a Conn test c first. Copying is deleted because two guards would destroy one
    // connection twice.
    cxServerInfo *c = nullptr;
    explicit Conn(const Filer *f) {
        if (f != nullptr)
            c = _createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType, f->mPort,
                                  __FILE__, __LINE__);
    }
    ~Conn() { destroyServerInfo(c); }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
};

// Owns a request or reply tree. Child elements and texts obtained from it are not freed separately
// and must not be used after the guard is gone, which is why newLun and newIGroup duplicate the
// texts.
struct Elem {
    cxElement *e = nullptr;
    explicit Elem(cxElement *x = nullptr) : e(x) {}
    ~Elem() { freeElement(e); }
    Elem(const Elem &) = delete;
    Elem &operator=(const Elem &) = delete;
};

struct Text {
    char *p = nullptr;
    ~Text() { kvrfree(p); }
    Text() = default;
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
};

// A request with text inputs; the reply, or nullptr when the request cannot be built.
cxElement *call(cxServerInfo *conn, const char *name,
                const std::vector<std::pair<const char *, const char *>> &inputs) {
    // The guard frees the request on every path. The reply is a separate tree that passes to the
    // caller, who puts it into an Elem of its own.
    Elem req(_createElement(name, __FILE__, __LINE__));
    if (req.e == nullptr) return nullptr;
    for (const auto &in : inputs)
        if (!addStringElement(req.e, in.first, in.second)) return nullptr;
    return _invokeServerElement(conn, req.e, __FILE__, __LINE__);
}

// Needs the reply and the connection alive. The text from getErrorWithIP is copied and freed here,
// and a general phrase takes its place when there is none.
std::string reasonOf(const cxElement *out, const cxServerInfo *conn) {
    char *why = getErrorWithIP(out, conn);
    std::string r = why != nullptr ? why : "request failed";
    kvrfree(why);
    return r;
}

const char *textOr(const cxElement *e, const char *name) {
    const char *t = getStringElement(e, name);
    return t != nullptr ? t : "";
}

// A missing element and any other spelling, such as TRUE, read as false.
bool boolText(const char *t) {
    return t != nullptr && (std::strcmp(t, "true") == 0 || std::strcmp(t, "1") == 0);
}

// The first character must be a digit because strtoull accepts -1 and wraps it to a huge size. So
// -1, 12k, a missing text and a value beyond 64 bits all give 0, which cannot be told from a
// reported 0.
uint64_t u64Text(const char *t) {
    if (t == nullptr || *t < '0' || *t > '9') return 0;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(t, &end, 10);
    return (errno != 0 || *end != '\0') ? 0 : static_cast<uint64_t>(v);
}

// The ID is the outer key of gMappings, so a filer without one cannot have cached mappings.
bool hasFilerID(const Filer *f) { return f != nullptr && f->mFilerID != nullptr && f->mFilerID[0] != '\0'; }

// ---- LUN records -----------------------------------------------------------------------------

LunInfo *newLun(const cxElement *e) {
    LunInfo *l = static_cast<LunInfo *>(kvrcalloc(1, sizeof(LunInfo)));
    if (l == nullptr) return nullptr;
    // A missing text becomes an empty string, so these four are not null in a finished record.
    // mBackingSnapshot differs: it stays null when the element is absent or empty.
    l->mPath = kvrstrdup(textOr(e, "path"));
    l->mVolumeName = kvrstrdup(textOr(e, "volume"));
    l->mSerialNumber = kvrstrdup(textOr(e, "serial-number"));
    l->mOSType = kvrstrdup(textOr(e, "multiprotocol-type"));
    const char *b = getStringElement(e, "backing-snapshot");
    bool ok = l->mPath && l->mVolumeName && l->mSerialNumber && l->mOSType;
    if (b != nullptr && *b != '\0') {
        l->mBackingSnapshot = kvrstrdup(b);
        ok = ok && l->mBackingSnapshot != nullptr;
    }
    l->mSize = u64Text(getStringElement(e, "size"));
    l->mOccupiedSize = u64Text(getStringElement(e, "size-used"));
    l->mOnline = boolText(getStringElement(e, "online"));
    l->mMapped = boolText(getStringElement(e, "mapped"));
    // One test at the end is enough, because the record started zero-filled and freeLun can take
    // back whatever part was allocated.
    if (!ok) {
        freeLun(l);
        return nullptr;
    }
    return l;
}

// The LUN records of the filer (all, or the one at path) handed to each(); false with a failure.
template <typename Fn>
bool readLuns(KALIXStatus *status, const Filer *filer, const char *path, Fn each) {
    Conn conn(filer);
    if (conn.c == nullptr) {
        kvr::fail(status, "Failed to create Server connection");
        return false;
    }
    std::vector<std::pair<const char *, const char *>> in;
    if (path != nullptr) in.emplace_back("path", path);
    Elem out(call(conn.c, "lun-list-info", in));
    if (out.e == nullptr) {
        kvr::fail(status, "Insufficient memory");
        return false;
    }
    if (checkResultStatus(out.e) != 1) {
        // When one path was asked for, the error for an unknown LUN turns into success without a
        // call of each(). In a request for all LUNs the same number is a failure.
        if (path != nullptr && getResultErrorNum(out.e) == kErrNoLun) return true;  // no such LUN: no record
        kvr::fail(status, reasonOf(out.e, conn.c));
        return false;
    }
    cxElement *luns = getChildElement(out.e, "luns");
    if (luns == nullptr) {
        kvr::fail(status, std::string(getServerInfoHost(conn.c)) + ": lun-list-info reply has no 'luns'");
        return false;
    }
    cxIterator *it = _createIterator(luns, __FILE__, __LINE__);
    if (it == nullptr) {
        kvr::fail(status, "Insufficient memory");
        return false;
    }
    bool ok = true;
    // each() returns true to go on, also for a record it passes over, and false to end the walk as
    // a failure.
    for (cxElement *e = getNextElement(it); e != nullptr && ok; e = getNextElement(it)) ok = each(e);
    releaseIterator(it);
    if (!ok && !checkStatus(status)) kvr::fail(status, "Insufficient memory");
    return ok;
}

// ---- igroup records --------------------------------------------------------------------------

void freeMappedLUN(void *p) {
    MappedLUN *m = static_cast<MappedLUN *>(p);
    // newIGroup also comes here when the allocation of the record itself failed, so null must be
    // accepted before the fields are touched.
    if (m == nullptr) return;
    kvrfree(m->mPath);
    kvrfree(m);
}

// On success the list owns the copy and freeIGroup releases it later; on failure nobody else holds
// it, so it is freed here.
bool appendText(KVRList *list, const char *t) {
    char *c = kvrstrdup(t);
    if (c == nullptr || !KVRList_append(list, c)) {
        kvrfree(c);
        return false;
    }
    return true;
}

IGroupInfo *newIGroup(const cxElement *e) {
    IGroupInfo *g = static_cast<IGroupInfo *>(kvrcalloc(1, sizeof(IGroupInfo)));
    if (g == nullptr) return nullptr;
    g->mName = kvrstrdup(textOr(e, "initiator-group-name"));
    g->mOS = kvrstrdup(textOr(e, "initiator-group-os-type"));
    g->mType = kvrstrdup(textOr(e, "initiator-group-type"));
    g->mALUAenabled = boolText(getStringElement(e, "initiator-group-alua-enabled"));
    // Both lists exist in every finished record and are empty when the reply has no such child.
    // holdsInitiator and the cache walk them without a null test.
    g->mInitiators = KVRList_new();
    g->mMappedLUNs = KVRList_new();
    bool ok = g->mName && g->mOS && g->mType && g->mInitiators && g->mMappedLUNs;
    if (cxElement *inits = ok ? getChildElement(e, "initiators") : nullptr) {
        cxIterator *it = _createIterator(inits, __FILE__, __LINE__);
        ok = it != nullptr;
        for (cxElement *i = ok ? getNextElement(it) : nullptr; i != nullptr && ok; i = getNextElement(it)) {
            const char *name = getStringElement(i, "initiator-name");
            // An initiator without a name is passed over and does not fail the igroup.
            if (name != nullptr) ok = appendText(g->mInitiators, name);
        }
        releaseIterator(it);
    }
    if (cxElement *luns = ok ? getChildElement(e, "luns") : nullptr) {
        cxIterator *it = _createIterator(luns, __FILE__, __LINE__);
        ok = it != nullptr;
        for (cxElement *m = ok ? getNextElement(it) : nullptr; m != nullptr && ok; m = getNextElement(it)) {
            MappedLUN *ml = static_cast<MappedLUN *>(kvrcalloc(1, sizeof(MappedLUN)));
            if (ml != nullptr) {
                ml->mPath = kvrstrdup(textOr(m, "path"));
                ml->mLunID = getIntElement(m, "lun-id", 0);
            }
            // The tests stop at the first failure, so a record without a path is not appended. In
            // each failing case no list holds ml, and it is freed here.
            ok = ml != nullptr && ml->mPath != nullptr && KVRList_append(g->mMappedLUNs, ml);
            if (!ok) freeMappedLUN(ml);
        }
        releaseIterator(it);
    }
    if (!ok) {
        freeIGroup(g);
        return nullptr;
    }
    return g;
}

bool holdsInitiator(const IGroupInfo *g, const char *name) {
    for (KVRListIter *p = KVRList_getFirst(g->mInitiators); p; p = KVRList_getNext(g->mInitiators, p))
        if (std::strcmp(static_cast<const char *>(KVRList_getElement(p)), name) == 0) return true;
    return false;
}

// The igroups that pass the filters, appended to list; false with a failure on status.
bool readIGroups(const Filer *filer, const char *igroupName, const char *initiatorName,
                 const char *osFilter, KVRList *list, KALIXStatus *status) {
    Conn conn(filer);
    if (conn.c == nullptr) {
        kvr::fail(status, "Failed to create Server connection");
        return false;
    }
    std::vector<std::pair<const char *, const char *>> in;
    // The igroup name narrows the request itself; the initiator and OS filters are applied to the
    // records that come back, where the name is compared once more.
    if (igroupName != nullptr) in.emplace_back("initiator-group-name", igroupName);
    Elem out(call(conn.c, "igroup-list-info", in));
    if (out.e == nullptr) {
        kvr::fail(status, "Insufficient memory");
        return false;
    }
    if (checkResultStatus(out.e) != 1) {
        if (igroupName != nullptr && getResultErrorNum(out.e) == kErrNoIGroup) return true;
        kvr::fail(status, reasonOf(out.e, conn.c));
        return false;
    }
    cxElement *groups = getChildElement(out.e, "initiator-groups");
    if (groups == nullptr) {
        kvr::fail(status, std::string(getServerInfoHost(conn.c)) + ": igroup-list-info reply has no 'initiator-groups'");
        return false;
    }
    cxIterator *it = _createIterator(groups, __FILE__, __LINE__);
    if (it == nullptr) {
        kvr::fail(status, "Insufficient memory");
        return false;
    }
    bool ok = true;
    for (cxElement *e = getNextElement(it); e != nullptr && ok; e = getNextElement(it)) {
        IGroupInfo *g = newIGroup(e);
        if (g == nullptr) {
            kvr::fail(status, "Insufficient memory");
            ok = false;
            break;
        }
        // Filtering comes before the registry request, since that costs a further round trip for
        // each igroup that passes. The initiator name must match exactly, including case.
        if (!passesStringFilter(igroupName, g->mName) || !passesStringFilter(osFilter, g->mOS) ||
            (initiatorName != nullptr && !holdsInitiator(g, initiatorName))) {
            freeIGroup(g);
            continue;
        }
        // The igroup's ElementName lives in the registry; a key that is not there means none.
        std::string key = std::string(kAliasKey) + g->mName;
        Elem reg(call(conn.c, "registry-get", {{"registry-key", key.c_str()}}));
        // There are three outcomes: a value becomes the alias, error 2 leaves the alias null, and
        // any other error ends the whole read with a failure.
        if (reg.e != nullptr && checkResultStatus(reg.e) == 1) {
            const char *v = getStringElement(reg.e, "registry-value");
            if (v != nullptr && (g->mRegistryAlias = kvrstrdup(v)) == nullptr) ok = false;
        } else if (reg.e == nullptr || getResultErrorNum(reg.e) != kErrNoEntry) {
            kvr::fail(status, reg.e != nullptr ? reasonOf(reg.e, conn.c) : std::string("Insufficient memory"));
            freeIGroup(g);
            ok = false;
            break;
        }
        // With ok already false the append is skipped. Either way g is in no list at this point,
        // so freeing it here cannot free it twice.
        if (!ok || !KVRList_append(list, g)) {
            freeIGroup(g);
            kvr::fail(status, "Insufficient memory");
            ok = false;
        }
    }
    releaseIterator(it);
    return ok;
}

// ---- SNMP helpers over one connection --------------------------------------------------------

// The value of one object, or false.
bool snmpValue(cxServerInfo *conn, const std::string &oid, std::string *value) {
    // The value arrives as a heap string, which is copied and freed here. A null one becomes an
    // empty value and still counts as success.
    char *v = nullptr;
    if (getObjectID(conn, oid.c_str(), &v) != 1) return false;
    *value = v != nullptr ? v : "";
    kvrfree(v);
    return true;
}

bool toIndex(const std::string &t, unsigned long *out) {
    // strtoul would accept blanks and a sign, so the first character is checked for a digit.
    // Unlike u64Text, a bad text is reported to the caller and not turned into 0, which could pass
    // for a row number.
    if (t.empty() || t[0] < '0' || t[0] > '9') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(t.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

// The six bytes of a MAC text with ':', '-', '.' or blank separators (or none), as "xx:xx:..".
bool normaliseMac(const std::string &in, std::string *out) {
    std::string hex;
    std::vector<std::string> groups;
    std::string cur;
    for (char c : in) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            cur += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ':' || c == '-' || c == '.' || c == ' ') {
            // An empty group means a leading or doubled separator, as in 00::1b, and is refused.
            if (cur.empty()) return false;
            groups.push_back(cur);
            cur.clear();
        } else {
            return false;
        }
    }
    if (!cur.empty()) groups.push_back(cur);
    if (groups.size() == 1) {  // no separators: twelve digits
        if (groups[0].size() != 12) return false;
        hex = groups[0];
    } else if (groups.size() == 6) {
        // Each group may lack its leading zero: 0:a0:98:1:2:3 becomes 00:a0:98:01:02:03. One or
        // two digits in each of six groups leave exactly 12 in hex, which the loop at the end
        // depends on.
        for (auto &g : groups) {
            if (g.size() > 2) return false;
            hex += (g.size() == 1 ? "0" : "") + g;
        }
    } else {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < 12; i += 2) {
        if (i) *out += ':';
        *out += hex.substr(i, 2);
    }
    return true;
}

// ---- The LUN-mapping cache -------------------------------------------------------------------

// filer ID -> LUN path -> the igroups it is mapped to.
std::mutex gMapLock;
// An absent path means that nothing is known about it, while a path with an empty set is known and
// not mapped; FilerCache_getLUNMappingState tells the two apart. Every access needs gMapLock.
std::map<std::string, std::map<std::string, std::set<std::string>>> gMappings;

// The text elements of a list of LUN paths; false for a NULL element.
bool pathsOf(KVRList *list, std::vector<std::string> *out) {
    for (KVRListIter *p = KVRList_getFirst(list); p; p = KVRList_getNext(list, p)) {
        const char *t = static_cast<const char *>(KVRList_getElement(p));
        if (t == nullptr) return false;
        out->emplace_back(t);
    }
    return true;
}

int changeMappings(const Filer *filer, bool map, bool dropIGroup, const char *igroupName,
                   KVRList *lunPaths, KALIXStatus *status, const char *what) {
    if (!hasFilerID(filer) || igroupName == nullptr) {
        kvr::fail(status, std::string(what) + ": no filer or igroup given");
        return 0;
    }
    try {
        // The paths are copied out before the lock is taken and before the cache changes, so a
        // null element in the list leaves the cache as it was.
        std::vector<std::string> paths;
        if (!pathsOf(lunPaths, &paths)) {
            kvr::fail(status, std::string(what) + ": a LUN path is missing");
            return 0;
        }
        std::lock_guard g(gMapLock);
        auto &luns = gMappings[filer->mFilerID];
        for (const auto &p : paths) {
            // The index operator makes an entry for a path not seen before. Unmapping such a path
            // therefore records an empty set, which the lookup reports as known and not mapped.
            if (map) luns[p].insert(igroupName);
            else luns[p].erase(igroupName);
        }
        // The name leaves every cached path of this filer, listed in lunPaths or not: with /vol/a
        // on g1 and g2, dropping g1 leaves g2 there.
        if (dropIGroup)
            for (auto &[path, groups] : luns) groups.erase(igroupName);
        return 1;
    } catch (...) {
        kvr::fail(status, "Insufficient memory");
        return 0;
    }
}

}  // namespace

extern "C" {

// ---- LUNs ------------------------------------------------------------------------------------

void freeLun(void *lun) {
    // Takes an untyped pointer so that it can serve as the destructor of a KVRList. Null is
    // accepted because getLunInfo passes it on when newLun fails.
    LunInfo *l = static_cast<LunInfo *>(lun);
    if (l == nullptr) return;
    kvrfree(l->mPath);
    kvrfree(l->mVolumeName);
    kvrfree(l->mSerialNumber);
    kvrfree(l->mBackingSnapshot);
    kvrfree(l->mOSType);
    kvrfree(l);
}

void freeLunInfo(KVRList *list) {
    KVRList_free(list, freeLun);
}

// Appends the matches to the caller's list. Records added before a failure stay in it, so the
// caller frees the list in either case. The unnamed flag has no effect.
int getLunInfo(KALIXStatus *status, const Filer *filer, const char *pathFilter, const char *volumeFilter,
               const char *serialFilter, int clonedOnly, int, KVRList *list) {
    if (filer == nullptr || list == nullptr) {
        kvr::fail(status, "getLunInfo: no filer or list given");
        return 0;
    }
    try {
        return readLuns(status, filer, pathFilter, [&](cxElement *e) {
                   // pathFilter has already gone out with the request and is compared again here;
                   // the volume and serial filters are applied to the reply alone. A filtered
                   // record returns true so that the walk goes on.
                   if (!passesStringFilter(pathFilter, getStringElement(e, "path")) ||
                       !passesStringFilter(volumeFilter, getStringElement(e, "volume")) ||
                       !passesStringFilter(serialFilter, getStringElement(e, "serial-number")))
                       return true;
                   const char *b = getStringElement(e, "backing-snapshot");
                   // A LUN counts as a clone when it names a backing snapshot.
                   if (clonedOnly && (b == nullptr || *b == '\0')) return true;
                   LunInfo *l = newLun(e);
                   if (l == nullptr || !KVRList_append(list, l)) {
                       freeLun(l);
                       return false;
                   }
                   return true;
               })
                   ? 1
                   : 0;
    } catch (...) {
        kvr::fail(status, "Insufficient memory");
        return 0;
    }
}

// Asks for all LUNs and compares the serial numbers here. When none matches the result is null
// although no failure was set, so a caller must look at status to tell the cases apart. A path
// returned is the caller's to free with kvrfree.
char *getLunPathBySerialNumber(KALIXStatus *status, const Filer *filer, const char *serial) {
    if (filer == nullptr || serial == nullptr) {
        kvr::fail(status, "getLunPathBySerialNumber: no filer or serial number given");
        return nullptr;
    }
    char *found = nullptr;
    bool memory = true;
    try {
        bool ok = readLuns(status, filer, nullptr, [&](cxElement *e) {
            // The first match wins. Once found is set, later records pass without a second copy,
            // which would lose the first one.
            if (found == nullptr && strCompare(getStringElement(e, "serial-number"), serial) == 0) {
                found = kvrstrdup(textOr(e, "path"));
                memory = found != nullptr;
                return memory;
            }
            return true;
        });
        if (!ok) {
            kvrfree(found);
            return nullptr;
        }
    } catch (...) {
        kvrfree(found);
        kvr::fail(status, "Insufficient memory");
        return nullptr;
    }
    return found;
}

// ---- Initiator groups ------------------------------------------------------------------------

void freeIGroup(void *igroup) {
    IGroupInfo *g = static_cast<IGroupInfo *>(igroup);
    if (g == nullptr) return;
    kvrfree(g->mName);
    kvrfree(g->mRegistryAlias);
    kvrfree(g->mOS);
    kvrfree(g->mType);
    KVRList_free(g->mInitiators, kvrfree);
    KVRList_free(g->mMappedLUNs, freeMappedLUN);
    kvrfree(g);
}

void freeIGroupInfo(KVRList *list) {
    KVRList_free(list, freeIGroup);
}

// Returns a new list for the caller to free with freeIGroupInfo. It is empty when nothing matches,
// while null means failure. The unnamed parameters are not used.
KVRList *getIGroupInfo(const Filer *filer, const char *, const char *igroupName, const char *initiatorName,
                       const char *, const char *osFilter, KALIXStatus *status) {
    if (filer == nullptr) {
        kvr::fail(status, "getIGroupInfo: no filer given");
        return nullptr;
    }
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        kvr::fail(status, "Insufficient memory");
        return nullptr;
    }
    bool ok = false;
    try {
        ok = readIGroups(filer, igroupName, initiatorName, osFilter, list, status);
    } catch (...) {
        kvr::fail(status, "Insufficient memory");
    }
    // Igroups read before the failure are freed with the list, so the caller does not get a
    // partial result.
    if (!ok) {
        freeIGroupInfo(list);
        return nullptr;
    }
    return list;
}

IGroupInfo *findIGroupInfo(const Filer *filer, const char *, const char *igroupName, const char *,
                           const char *, const char *, KALIXStatus *status) {
    if (igroupName == nullptr) {
        kvr::fail(status, "findIGroupInfo: no igroup name given");
        return nullptr;
    }
    // A name the filer does not know gives an empty list here and not a failure, because
    // readIGroups accepts that error when a name was asked for.
    KVRList *list = getIGroupInfo(filer, nullptr, igroupName, nullptr, nullptr, nullptr, status);
    if (list == nullptr) return nullptr;
    KVRListIter *pos = KVRList_getFirst(list);
    // Taking the record off the list keeps it alive when the list is freed on the next line. The
    // caller then owns it and frees it with freeIGroup.
    IGroupInfo *g = static_cast<IGroupInfo *>(KVRList_removeIter(list, &pos));
    freeIGroupInfo(list);
    return g;
}

// ---- Addresses and interfaces ----------------------------------------------------------------

KVRList *getAllIPV4IPs(const Filer *filer, KALIXStatus *status) {
    Conn conn(filer);
    if (conn.c == nullptr) {
        kvr::fail(status, "Failed to create Server connection");
        return nullptr;
    }
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        kvr::fail(status, "Insufficient memory");
        return nullptr;
    }
    // Walks the ipAdEntAddr column, which has one row for each IPv4 address. The list owns the
    // strings, so on failure those already collected are freed with it.
    if (!getNextObjectIDValues(status, conn.c, kIpAdEntAddr, list)) {
        KVRList_free(list, kvrfree);
        return nullptr;
    }
    return list;
}

char *getInterfaceByIP(KALIXStatus *status, cxServerInfo *conn, const char *ipv4) {
    if (conn == nullptr || ipv4 == nullptr) {
        kvr::fail(status, "getInterfaceByIP: no connection or address given");
        return nullptr;
    }
    try {
        Text oid;
        oid.p = createCompoundOID(kIpAdEntIfIndex, ipv4);
        if (oid.p == nullptr) {
            kvr::fail(status, std::string("Not an IPv4 address: ") + ipv4);
            return nullptr;
        }
        std::string index, name;
        unsigned long i = 0;
        // The value must be a number before it goes into the next object ID; a text that is not
        // one is reported like a missing row.
        if (!snmpValue(conn, oid.p, &index) || !toIndex(index, &i)) {
            kvr::fail(status, std::string(getServerInfoHost(conn)) + ": no interface carries " + ipv4);
            return nullptr;
        }
        if (!snmpValue(conn, std::string(kIfDescr) + "." + std::to_string(i), &name)) {
            kvr::fail(status, std::string(getServerInfoHost(conn)) + ": interface " + index + " of " + ipv4 +
                                  " has no name");
            return nullptr;
        }
        char *out = kvr::dupString(name);
        if (out == nullptr) kvr::fail(status, "Insufficient memory");
        return out;
    } catch (...) {
        kvr::fail(status, "Insufficient memory");
        return nullptr;
    }
}

int getMACAddress(KALIXStatus *status, cxServerInfo *conn, const char *interfaceName, char **mac) {
    // Cleared before anything can fail, so *mac is null after every failure.
    if (mac != nullptr) *mac = nullptr;
    if (conn == nullptr || interfaceName == nullptr || mac == nullptr) {
        kvr::fail(status, "getMACAddress: no connection, interface or output given");
        return 0;
    }
    try {
        // Interface rows are numbered 1..n without gaps; the first whose ifDescr matches.
        for (unsigned long i = 1; i <= kMaxRows; ++i) {
            std::string name;
            // The first index without an ifDescr value ends the search, and the message after the
            // loop then reports the interface as not found.
            if (!snmpValue(conn, std::string(kIfDescr) + "." + std::to_string(i), &name)) break;
            if (name != interfaceName) continue;
            std::string raw, text;
            if (!snmpValue(conn, std::string(kIfPhysAddress) + "." + std::to_string(i), &raw)) raw.clear();
            // An interface without a hardware address, such as a loopback, has an empty
            // ifPhysAddress. It gets six zero bytes, so success always comes with a text in the
            // usual form.
            if (raw.empty()) {
                text = "00:00:00:00:00:00";
            } else if (!normaliseMac(raw, &text)) {
                kvr::fail(status, std::string(getServerInfoHost(conn)) + ": interface " + interfaceName +
                                      " has a MAC address that is not six bytes: " + raw);
                return 0;
            }
            *mac = kvr::dupString(text);
            if (*mac == nullptr) {
                kvr::fail(status, "Insufficient memory");
                return 0;
            }
            return 1;
        }
        kvr::fail(status, std::string(getServerInfoHost(conn)) + ": no interface named " + interfaceName);
        return 0;
    } catch (...) {
        kvr::fail(status, "Insufficient memory");
        return 0;
    }
}

// ---- LUN mappings in the filer cache ---------------------------------------------------------

int FilerCache_updateLUNMappingState(const Filer *filer, const char *lunPath, KALIXStatus *status) {
    if (!hasFilerID(filer) || lunPath == nullptr) {
        kvr::fail(status, "FilerCache: no filer or LUN path given");
        return 0;
    }
    try {
        // The LUN's igroups: every igroup whose mappings name the path.
        KVRList *groups = getIGroupInfo(filer, nullptr, nullptr, nullptr, nullptr, nullptr, status);
        if (groups == nullptr) return 0;
        std::set<std::string> mappedTo;
        // The replies list LUNs under each igroup, and this turns the relation round. With g1
        // holding /vol/a and g2 holding /vol/a and /vol/b, the path /vol/a gives the set g1 and
        // g2.
        for (KVRListIter *p = KVRList_getFirst(groups); p; p = KVRList_getNext(groups, p)) {
            const IGroupInfo *g = static_cast<const IGroupInfo *>(KVRList_getElement(p));
            for (KVRListIter *m = KVRList_getFirst(g->mMappedLUNs); m; m = KVRList_getNext(g->mMappedLUNs, m))
                if (std::strcmp(static_cast<const MappedLUN *>(KVRList_getElement(m))->mPath, lunPath) == 0)
                    mappedTo.insert(g->mName);
        }
        freeIGroupInfo(groups);
        KVRList *luns = KVRList_new();
        if (luns == nullptr) {
            kvr::fail(status, "Insufficient memory");
            return 0;
        }
        // An unmapped LUN appears under no igroup, so the igroups alone cannot tell it from one
        // that does not exist. For a missing LUN this call succeeds with an empty list.
        int ok = getLunInfo(status, filer, lunPath, nullptr, nullptr, 0, 0, luns);
        bool exists = !KVRList_isEmpty(luns);
        freeLunInfo(luns);
        if (!ok) return 0;
        // The lock is taken after both requests, so other threads do not wait on the filer. A
        // failed request has returned by now and leaves the old entry in place.
        std::lock_guard g(gMapLock);
        auto &cached = gMappings[filer->mFilerID];
        // An existing LUN is stored even with an empty set, as known and not mapped. One that is
        // gone loses its entry and becomes unknown again.
        if (exists) cached[lunPath] = std::move(mappedTo);
        else cached.erase(lunPath);
        return 1;
    } catch (...) {
        kvr::fail(status, "Insufficient memory");
        return 0;
    }
}

// Changes the cache alone and sends nothing to the filer, so it belongs after a mapping that has
// succeeded there. The unnamed parameters are not used.
int updateCachedMappingInfo(const Filer *filer, int, const char *igroupName, KVRList *lunPaths, KVRList *,
                            KALIXStatus *status) {
    return changeMappings(filer, true, false, igroupName, lunPaths, status, "updateCachedMappingInfo");
}

int updateCachedUnMappingInfo(const Filer *filer, int deleted, const char *igroupName, KVRList *lunPaths,
                              KVRList *, KALIXStatus *status) {
    return changeMappings(filer, false, deleted != 0, igroupName, lunPaths, status, "updateCachedUnMappingInfo");
}

// The return value says whether the state is known, and *mapped carries the state. A return of 0
// covers missing arguments, an unknown filer and an unknown path, and leaves *mapped unchanged.
int FilerCache_getLUNMappingState(const Filer *filer, const char *lunPath, int *mapped) {
    if (!hasFilerID(filer) || lunPath == nullptr) return 0;
    std::lock_guard g(gMapLock);
    auto f = gMappings.find(filer->mFilerID);
    if (f == gMappings.end()) return 0;
    auto l = f->second.find(lunPath);
    if (l == f->second.end()) return 0;
    if (mapped != nullptr) *mapped = l->second.empty() ? 0 : 1;
    return 1;
}

// ---- iSCSI portal tags -----------------------------------------------------------------------

int getTargetPortalTagFromPortalIndex(cxServerInfo *conn, unsigned long index, char **tag) {
    if (tag != nullptr) *tag = nullptr;
    // The portal-tag functions take no status, so every failure, an exception included, shows as a
    // plain 0 or null.
    if (conn == nullptr || tag == nullptr) return 0;
    try {
        return getObjectID1(conn, (std::string(kIscsi) + ".4.1.1.2.1").c_str(), index, tag) == 1 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Portals are numbered from 1 to n, and the same number selects the row for the port and for the
// tag. A row that cannot be read is passed over, and so is a matching one whose tag cannot be
// read.
char *getTargetPortalTagFromTargetPort(cxServerInfo *conn, const char *port) {
    if (conn == nullptr || port == nullptr) return nullptr;
    try {
        const int n = getNumTargetPortals(conn);
        const std::string portBase = std::string(kIscsi) + ".4.1.1.1.1.";
        for (int p = 1; p <= n; ++p) {
            std::string v;
            if (!snmpValue(conn, portBase + std::to_string(p), &v) || v != port) continue;
            char *tag = nullptr;
            if (getTargetPortalTagFromPortalIndex(conn, static_cast<unsigned long>(p), &tag)) return tag;
        }
    } catch (...) {
    }
    return nullptr;
}

// Goes from the session to an address, from the address to a portal number and from there to the
// tag. For session 7 the first object ends in .7.1.
char *getTargetPortalTagBySessionID(cxServerInfo *conn, unsigned long session) {
    if (conn == nullptr) return nullptr;
    try {
        // The session's portal: the address its first connection came in on.
        std::string address;
        if (!snmpValue(conn, std::string(kIscsi) + ".12.1.1.5.1.1." + std::to_string(session) + ".1", &address))
            return nullptr;
        const int n = getNumPortals(conn);
        const std::string addrBase = std::string(kIscsi) + ".3.1.1.5.1.";
        for (int p = 1; p <= n; ++p) {
            std::string v;
            if (!snmpValue(conn, addrBase + std::to_string(p), &v) || v != address) continue;
            char *tag = nullptr;
            if (getTargetPortalTagFromPortalIndex(conn, static_cast<unsigned long>(p), &tag)) return tag;
            // The first portal with the address decides: when its tag cannot be read the search
            // ends, unlike the search by port, which tries the remaining rows.
            return nullptr;
        }
    } catch (...) {
    }
    return nullptr;
}

}  // extern "C"
