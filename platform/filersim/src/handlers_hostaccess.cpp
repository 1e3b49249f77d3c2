// Requests of the filer's LUNs, clones, igroups, mappings, FC and iSCSI, and the iSCSI MIB rows.
#include "handlers.hpp"

#include "snmp.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace filersim {

namespace {

// Error numbers of LUN and igroup requests (WORLD.md lists them).
namespace ha {
inline constexpr int kNoIGroup = 9003;           // no such initiator group
inline constexpr int kIGroupExists = 9004;       // an igroup of that name exists
inline constexpr int kBadInitiator = 9005;       // not an initiator name at all
inline constexpr int kBadParameter = 9006;       // type, OS or name does not fit
inline constexpr int kNotInIGroup = 9007;        // the initiator is not in the igroup
inline constexpr int kInitiatorThere = 9008;     // the initiator is already in the igroup
inline constexpr int kNotMapped = 9016;          // the LUN is not mapped to the igroup
inline constexpr int kNoLun = 9017;              // no such LUN
inline constexpr int kAlreadyMapped = 9023;      // the LUN is already mapped to the igroup
inline constexpr int kInUse = 9027;              // the igroup has mapped LUNs (no force)
inline constexpr int kLunIdTaken = 9039;         // the LUN ID is taken in the igroup
inline constexpr int kInitiatorOsClash = 9051;   // the initiator is in an igroup of another OS
inline constexpr int kNoSplit = 9093;            // no clone split running (finished or none)
}  // namespace ha

std::optional<std::string> text(const Element& request, const char* name) { return request.childText(name); }

Result missing(const char* name) { return Result::failed(err::kMissingInput, std::string("Missing input: ") + name); }

// Exact match: an absent value, "TRUE" or "yes" counts as false, so a flag such as "force" stays
// off unless the request spells it "true" or "1".
bool truthy(const std::optional<std::string>& v) { return v && (*v == "true" || *v == "1"); }

// Reads one value as text. A key that is missing or holds null gives the fallback, and so does an
// obj that is not a JSON object, since find then returns end(). A present empty string is not
// replaced by the fallback.
std::string field(const Json& obj, const char* key, std::string fallback = {}) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    return scalarText(*it);
}

// Writable access for handlers that change the state. A missing or null key is turned into an
// empty array inside obj, so the caller can push to the result at once. The reference points into
// the state tree and is good only while the containers around it are not resized.
Json& arrayAt(Json& obj, const char* key) {
    Json& a = obj[key];
    if (a.is_null()) a = Json::array();
    if (!a.is_array()) throw std::runtime_error(std::string("\"") + key + "\" must be an array");
    return a;
}

// Read-only counterpart of arrayAt: a missing key is not inserted, and the caller gets an empty
// array instead. A value of another type throws, so a malformed world shows up as an error and not
// as an empty list.
const Json& arrayOf(const Json& obj, const char* key) {
    // Static because the function returns a reference; a local array would be gone by the time the
    // caller looped over it.
    static const Json empty = Json::array();
    if (!obj.is_object()) return empty;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return empty;
    if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" must be an array");
    return *it;
}

// ---- LUNs -------------------------------------------------------------------------------

struct LunRef {
    std::string path;
    std::string volume;
    // Points into the state tree and does not own the LUN, so a LunRef must not outlive a change
    // to the volumes or their LUN arrays.
    const Json* lun;
};

// The path is not stored with the LUN but built from the volume and LUN names: volume "vol1" with
// LUN "lun0" gives "/vol/vol1/lun0". Igroup mappings hold this same text, so it is the key that
// ties a mapping to its LUN.
std::string lunPath(const std::string& volume, const Json& lun) { return "/vol/" + volume + "/" + field(lun, "name"); }

// Flattens the volumes into one list, in volume order and then LUN order, with the path already
// worked out for filtering and for the mapped lookup.
std::vector<LunRef> allLuns(const Json& data) {
    std::vector<LunRef> out;
    for (const Json& v : arrayOf(data, "volumes")) {
        const std::string vol = field(v, "name");
        for (const Json& l : arrayOf(v, "luns")) {
            if (!l.is_object()) throw std::runtime_error("each LUN must be an object");
            out.push_back({lunPath(vol, l), vol, &l});
        }
    }
    return out;
}

// Finds a LUN by comparing the built path with the wanted one, so there is no path parsing.
// Returns a pointer into the tree, or nullptr. Volumes without a "luns" array are skipped here,
// where allLuns would throw for a "luns" value of another type.
Json* findLun(Json& data, const std::string& path) {
    auto vit = data.find("volumes");
    if (vit == data.end() || !vit->is_array()) return nullptr;
    for (Json& v : *vit) {
        auto lit = v.find("luns");
        if (lit == v.end() || !lit->is_array()) continue;
        for (Json& l : *lit) {
            if (lunPath(field(v, "name"), l) == path) return &l;
        }
    }
    return nullptr;
}

// Returns a pointer into the "igroups" array, or nullptr. Adding or erasing a group can move the
// elements, so the pointer must not be used after that. Because it goes through arrayAt, a state
// without "igroups" gains an empty array.
Json* findIGroup(Json& data, const std::string& name) {
    for (Json& g : arrayAt(data, "igroups")) {
        if (field(g, "name") == name) return &g;
    }
    return nullptr;
}

// The paths of every mapped LUN, gathered once per list.
std::unordered_set<std::string> mappedPaths(const Json& data) {
    // A set, because a LUN mapped in two groups is still just one mapped LUN, and because lunInfo
    // then needs one lookup per LUN instead of a walk over the groups.
    std::unordered_set<std::string> out;
    for (const Json& g : arrayOf(data, "igroups")) {
        for (const Json& m : arrayOf(g, "luns")) out.insert(field(m, "path"));
    }
    return out;
}

// Builds the answer for one LUN. Values the world leaves out get defaults, for example size "0"
// and online "true", so those elements are present in the reply either way.
Element lunInfo(const std::unordered_set<std::string>& mapped, const LunRef& ref) {
    const Json& l = *ref.lun;
    Element e{"lun-info", {}, {}};
    e.add("path", ref.path);
    e.add("volume", ref.volume);
    e.add("serial-number", field(l, "serial-number"));
    e.add("size", field(l, "size", "0"));
    e.add("size-used", field(l, "size-used", "0"));
    e.add("online", field(l, "online", "true"));
    e.add("multiprotocol-type", field(l, "multiprotocol-type", "linux"));
    // Not a property of the LUN itself: it is derived from the igroups' mappings, so lunMap and
    // lunUnmap need not touch the LUN.
    e.add("mapped", mapped.count(ref.path) ? "true" : "false");
    // Optional elements: they are left out when the LUN has no such value, where the ones above
    // would show a default.
    if (auto b = l.find("backing-snapshot"); b != l.end() && b->is_string()) e.add("backing-snapshot", b->get<std::string>());
    if (auto c = l.find("comment"); c != l.end()) e.add("comment", scalarText(*c));
    return e;
}

// Lists the LUNs, narrowed to one when the request has a "path".
Result lunListInfo(const FilerState& filer, const Element& request) {
    const auto path = text(request, "path");
    Result r;
    Element& luns = r.add("luns");
    const auto mapped = mappedPaths(filer.data);
    for (const LunRef& ref : allLuns(filer.data)) {
        if (path && *path != ref.path) continue;
        luns.children.push_back(lunInfo(mapped, ref));
    }
    // An empty list is an error only when a path was asked for; a filer without LUNs answers an
    // unfiltered request with an empty "luns" element.
    if (path && luns.children.empty()) return Result::failed(ha::kNoLun, "LUN " + *path + " does not exist");
    return r;
}

// The initiator group and LUN a map or unmap request names, both given and both existing;
// otherwise the failure to answer with.
struct MapTarget {
    std::optional<std::string> group;
    std::optional<std::string> path;
    Json* maps = nullptr;   // the group's mapped LUNs
};

// Shared front part of lunMap and lunUnmap. On nullopt t is filled completely and t.maps is not
// null; on a failure t may be half filled and must not be used. Missing inputs are reported before
// unknown names, and an unknown group before an unknown LUN.
std::optional<Result> findMapTarget(FilerState& filer, const Element& request, MapTarget& t) {
    t.group = text(request, "initiator-group");
    if (!t.group) return missing("initiator-group");
    t.path = text(request, "path");
    if (!t.path) return missing("path");
    Json* g = findIGroup(filer.data, *t.group);
    if (!g) return Result::failed(ha::kNoIGroup, "Initiator group " + *t.group + " does not exist");
    if (!findLun(filer.data, *t.path)) return Result::failed(ha::kNoLun, "LUN " + *t.path + " does not exist");
    // Taken last, after both names have been found, so a refused request does not give the group a
    // "luns" array. The pointer leads into filer.data and holds while the igroups array is not
    // resized.
    t.maps = &arrayAt(*g, "luns");
    return std::nullopt;
}

// Adds a path and LUN ID pair to the group's mappings, with the ID from the request or else the
// lowest free one. The reply tells the caller which ID was used.
Result lunMap(FilerState& filer, const Element& request) {
    MapTarget target;
    if (auto failure = findMapTarget(filer, request, target)) return std::move(*failure);
    const auto& group = target.group;
    const auto& path = target.path;
    Json& maps = *target.maps;
    // IDs used in this group alone. LUN IDs are unique per igroup, so the same ID may occur in
    // another group.
    std::set<long long> ids;
    for (const Json& m : maps) {
        // One pass does two jobs: it refuses a second mapping of the same path and gathers the IDs
        // in use. A mapping without a "lun-id" counts as ID 0, as igroupInfo also shows it.
        if (field(m, "path") == *path) return Result::failed(ha::kAlreadyMapped, "LUN " + *path + " is already mapped to " + *group);
        ids.insert(m.value("lun-id", 0LL));
    }
    long long id = 0;
    if (const auto given = text(request, "lun-id")) {
        try {
            id = std::stoll(*given);
        } catch (const std::exception&) {
            return Result::failed(ha::kBadParameter, "Invalid LUN ID " + *given);
        }
        // stoll accepts a minus sign, so the lower bound has to be tested as well; 0 and 4095 are
        // both allowed.
        if (id < 0 || id > 4095) return Result::failed(ha::kBadParameter, "Invalid LUN ID " + *given);
        if (ids.count(id)) return Result::failed(ha::kLunIdTaken, "LUN ID " + *given + " is already used in " + *group);
    } else {
        while (ids.count(id)) ++id;
    }
    maps.push_back(Json{{"path", *path}, {"lun-id", id}});
    // Set only after the state was really altered; the refusals above return before it.
    filer.changed = true;
    Result r;
    r.add("lun-id-assigned", std::to_string(id));
    return r;
}

// Removes the mapping of one path from one group; mappings of the same LUN in other groups stay.
// The LUN itself must still exist, because findMapTarget checks it first.
Result lunUnmap(FilerState& filer, const Element& request) {
    MapTarget target;
    if (auto failure = findMapTarget(filer, request, target)) return std::move(*failure);
    const auto& group = target.group;
    const auto& path = target.path;
    Json& maps = *target.maps;
    for (auto it = maps.begin(); it != maps.end(); ++it) {
        if (field(*it, "path") == *path) {
            // erase invalidates the iterator, so the function returns right away instead of going
            // on with the loop. One removal is enough, as lunMap refuses a second entry for a path
            // in the same group.
            maps.erase(it);
            filer.changed = true;
            return {};
        }
    }
    return Result::failed(ha::kNotMapped, "LUN " + *path + " is not mapped to " + *group);
}

// ---- Clones -----------------------------------------------------------------------------

Result cloneListStatus(const FilerState& filer, const Element&) {
    Result r;
    Element& status = r.add("status");
    for (const LunRef& ref : allLuns(filer.data)) {
        auto c = ref.lun->find("clone");
        // Only LUNs that carry a "clone" object are reported. The others are skipped silently, so
        // a filer without clones answers with an empty "status".
        if (c == ref.lun->end() || !c->is_object()) continue;
        Element& info = status.add("ops-info");
        info.add("destination-file", ref.path);
        info.add("clone-state", field(*c, "state", "running"));
        if (auto b = ref.lun->find("backing-snapshot"); b != ref.lun->end()) info.add("source-file", scalarText(*b));
    }
    return r;
}

// Reports the split progress stored in the LUN's "split" object. A LUN that exists but has no such
// object gets its own error number, so a caller can tell "nothing running" from "no such LUN".
Result lunCloneSplitStatus(FilerState& filer, const Element& request) {
    const auto path = text(request, "path");
    if (!path) return missing("path");
    const Json* l = findLun(filer.data, *path);
    if (!l) return Result::failed(ha::kNoLun, "LUN " + *path + " does not exist");
    auto s = l->find("split");
    if (s == l->end() || !s->is_object()) return Result::failed(ha::kNoSplit, "No clone split is running on " + *path);
    // Read once as text because both counts are answered twice: inside "status" and again at the
    // top level of the reply.
    const std::string total = field(*s, "blocks-total", "0"), done = field(*s, "blocks-completed", "0");
    Result r;
    Element& status = r.add("status");
    status.add("path", *path);
    status.add("blocks-total", total);
    status.add("blocks-completed", done);
    // Added after "status" has been filled, so the reference to it is no longer used once r grows.
    r.add("blocks-total", total);
    r.add("blocks-completed", done);
    return r;
}

// ---- Initiator groups -------------------------------------------------------------------

bool validType(const std::string& t) { return t == "iscsi" || t == "fcp"; }

// The comparison is exact and case-sensitive: "linux" is known, "Linux" is not.
bool validOs(const std::string& os) {
    static const std::set<std::string> known = {"default", "solaris", "windows", "hpux", "aix", "linux",
                                                "netware", "vmware", "openvms", "xen", "hyper_v"};
    return known.count(os) != 0;
}

// A WWPN: eight hexadecimal byte pairs with colons, or sixteen hexadecimal digits.
bool isWwpn(const std::string& n) {
    std::string hex;
    for (size_t i = 0; i < n.size(); ++i) {
        if (n[i] == ':') {
            // Eight pairs and seven colons make 2 * 8 + 7 = 23 characters, and the colons fall at
            // indexes 2, 5, 8 up to 20, which are the ones where i % 3 is 2. A colon elsewhere, or
            // in a text of another length, is refused.
            if (n.size() != 23 || i % 3 != 2) return false;
            continue;
        }
        // isxdigit is undefined for negative values other than EOF, so a plain char has to be cast
        // first.
        if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
        hex += n[i];
    }
    // Also catches a colon form with a digit where a colon belongs: 23 characters with six colons
    // leave 17 digits, not 16.
    return hex.size() == 16;
}

// Looks at the prefix alone, in lower case; what follows it is not checked here.
bool isIscsiName(const std::string& n) { return n.rfind("iqn.", 0) == 0 || n.rfind("eui.", 0) == 0; }

// Basic test shared by igroup and initiator names: 1 to 223 bytes, without white space or control
// characters below 0x20. The lambda takes unsigned char so that bytes above 127 reach isspace as
// valid values.
bool plausibleName(const std::string& n) {
    if (n.empty() || n.size() > 223) return false;
    return std::none_of(n.begin(), n.end(), [](unsigned char c) { return std::isspace(c) || c < 0x20; });
}

// Builds the answer for one igroup with its initiators and mappings nested inside. Both lists
// appear even when they are empty.
Element igroupInfo(const Json& g) {
    Element e{"initiator-group-info", {}, {}};
    e.add("initiator-group-name", field(g, "name"));
    e.add("initiator-group-type", field(g, "type", "iscsi"));
    e.add("initiator-group-os-type", field(g, "os-type", "default"));
    e.add("initiator-group-alua-enabled", field(g, "alua", "false"));
    Element& inits = e.add("initiators");
    // Initiators are stored as bare names, not objects, so each one is wrapped in an
    // "initiator-info" element here.
    for (const Json& i : arrayOf(g, "initiators")) inits.add("initiator-info").add("initiator-name", scalarText(i));
    Element& luns = e.add("luns");
    for (const Json& m : arrayOf(g, "luns")) {
        Element& info = luns.add("lun-map-info");
        info.add("path", field(m, "path"));
        info.add("lun-id", field(m, "lun-id", "0"));
    }
    return e;
}

Result igroupListInfo(const FilerState& filer, const Element& request) {
    const auto name = text(request, "initiator-group-name");
    Result r;
    Element& groups = r.add("initiator-groups");
    for (const Json& g : arrayOf(filer.data, "igroups")) {
        if (name && field(g, "name") != *name) continue;
        groups.children.push_back(igroupInfo(g));
    }
    // Same rule as in lunListInfo: an empty result is a failure only for a request that named a
    // group.
    if (name && groups.children.empty()) return Result::failed(ha::kNoIGroup, "Initiator group " + *name + " does not exist");
    return r;
}

// Checks the inputs from cheap to costly: presence, then form, then whether the name is taken.
// Nothing is written until the last check has passed.
Result igroupCreate(FilerState& filer, const Element& request) {
    const auto name = text(request, "initiator-group-name");
    if (!name) return missing("initiator-group-name");
    const auto type = text(request, "initiator-group-type");
    if (!type) return missing("initiator-group-type");
    const std::string os = text(request, "os-type").value_or("default");
    // Group names have a tighter limit than plausibleName sets: 96 bytes instead of 223.
    if (!plausibleName(*name) || name->size() > 96) return Result::failed(ha::kBadParameter, "Invalid initiator group name " + *name);
    if (!validType(*type)) return Result::failed(ha::kBadParameter, "Invalid initiator group type " + *type);
    if (!validOs(os)) return Result::failed(ha::kBadParameter, "Invalid OS type " + os);
    if (findIGroup(filer.data, *name)) return Result::failed(ha::kIGroupExists, "Initiator group " + *name + " already exists");
    // The new record gets its empty "initiators" and "luns" arrays at once, so igroupAdd and
    // lunMap can append to it straight away.
    arrayAt(filer.data, "igroups").push_back(Json{{"name", *name}, {"type", *type}, {"os-type", os}, {"alua", false},
                                                 {"initiators", Json::array()}, {"luns", Json::array()}});
    filer.changed = true;
    return {};
}

// Adds an initiator if its name fits the group's type, it is not in the group yet, and no group of
// another OS type holds it.
Result igroupAdd(FilerState& filer, const Element& request) {
    const auto name = text(request, "initiator-group-name");
    if (!name) return missing("initiator-group-name");
    const auto initiator = text(request, "initiator");
    if (!initiator) return missing("initiator");
    Json* g = findIGroup(filer.data, *name);
    if (!g) return Result::failed(ha::kNoIGroup, "Initiator group " + *name + " does not exist");
    if (!plausibleName(*initiator)) return Result::failed(ha::kBadInitiator, "Invalid initiator name '" + *initiator + "'");
    const std::string type = field(*g, "type", "iscsi");
    // The name form depends on the group: "fcp" wants a WWPN, "iscsi" a name starting with "iqn."
    // or "eui.". So "iqn.x" passes in an iscsi group and fails in an fcp one.
    if ((type == "fcp" && !isWwpn(*initiator)) || (type == "iscsi" && !isIscsiName(*initiator))) {
        return Result::failed(ha::kBadParameter, "Initiator " + *initiator + " does not fit a " + type + " initiator group");
    }
    for (const Json& i : arrayOf(*g, "initiators")) {
        if (scalarText(i) == *initiator) return Result::failed(ha::kInitiatorThere, "Initiator " + *initiator + " is already in " + *name);
    }
    const std::string os = field(*g, "os-type", "default");
    for (const Json& other : arrayOf(filer.data, "igroups")) {
        // Groups with the same OS type are skipped, this group among them. An initiator may
        // therefore be in several groups as long as their OS types agree; a group without an
        // "os-type" counts as "default" on both sides of the comparison.
        if (field(other, "os-type", "default") == os) continue;
        for (const Json& i : arrayOf(other, "initiators")) {
            if (scalarText(i) == *initiator) {
                return Result::failed(ha::kInitiatorOsClash, "Initiator " + *initiator + " is already in initiator group " +
                                                                 field(other, "name") + " of another OS type");
            }
        }
    }
    arrayAt(*g, "initiators").push_back(*initiator);
    filer.changed = true;
    return {};
}

// Takes an initiator out of a group. While the group has mapped LUNs this needs "force", since the
// initiator would lose its access to them.
Result igroupRemove(FilerState& filer, const Element& request) {
    const auto name = text(request, "initiator-group-name");
    if (!name) return missing("initiator-group-name");
    const auto initiator = text(request, "initiator");
    if (!initiator) return missing("initiator");
    Json* g = findIGroup(filer.data, *name);
    if (!g) return Result::failed(ha::kNoIGroup, "Initiator group " + *name + " does not exist");
    Json& inits = arrayAt(*g, "initiators");
    auto it = std::find_if(inits.begin(), inits.end(), [&](const Json& i) { return scalarText(i) == *initiator; });
    // Tested before the in-use check, so an initiator that is not in the group gets this answer
    // with or without "force".
    if (it == inits.end()) return Result::failed(ha::kNotInIGroup, "Initiator " + *initiator + " is not in " + *name);
    if (!arrayOf(*g, "luns").empty() && !truthy(text(request, "force"))) {
        return Result::failed(ha::kInUse, "Initiator group " + *name + " has mapped LUNs; use force");
    }
    // The iterator from find_if is still valid, because the checks in between only read the state.
    inits.erase(it);
    filer.changed = true;
    return {};
}

// Deletes a group with its initiators. A group with mapped LUNs is refused unless "force" is set;
// the LUNs themselves are left alone.
Result igroupDestroy(FilerState& filer, const Element& request) {
    const auto name = text(request, "initiator-group-name");
    if (!name) return missing("initiator-group-name");
    Json& groups = arrayAt(filer.data, "igroups");
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Json& g) { return field(g, "name") == *name; });
    if (it == groups.end()) return Result::failed(ha::kNoIGroup, "Initiator group " + *name + " does not exist");
    if (!arrayOf(*it, "luns").empty() && !truthy(text(request, "force"))) {
        return Result::failed(ha::kInUse, "Initiator group " + *name + " has mapped LUNs; use force");
    }
    groups.erase(it);  // its mappings go with it
    filer.changed = true;
    return {};
}

// Changes the name in place, so initiators and mappings, which are stored inside the group, keep
// their place without further work.
Result igroupRename(FilerState& filer, const Element& request) {
    const auto name = text(request, "initiator-group-name");
    if (!name) return missing("initiator-group-name");
    const auto newName = text(request, "initiator-group-new-name");
    if (!newName) return missing("initiator-group-new-name");
    Json* g = findIGroup(filer.data, *name);
    if (!g) return Result::failed(ha::kNoIGroup, "Initiator group " + *name + " does not exist");
    if (!plausibleName(*newName) || newName->size() > 96) return Result::failed(ha::kBadParameter, "Invalid initiator group name " + *newName);
    // Must come before the next check, which would otherwise find the group itself and report that
    // its own name is taken. Nothing was altered, so "changed" is not set.
    if (*newName == *name) return {};
    if (findIGroup(filer.data, *newName)) return Result::failed(ha::kIGroupExists, "Initiator group " + *newName + " already exists");
    (*g)["name"] = *newName;
    filer.changed = true;
    return {};
}

// ---- FC adapters ------------------------------------------------------------------------

Result fcpAdapterListInfo(const FilerState& filer, const Element& request) {
    auto f = filer.data.find("fcp");
    // The service counts as licensed when the world has an "fcp" object with a "node-name"; an
    // empty adapter list alone is not an error.
    if (f == filer.data.end() || !f->is_object() || !f->contains("node-name")) {
        return Result::failed(err::kNotLicensed, "FCP service is not licensed");
    }
    const bool verbose = truthy(text(request, "verbose"));
    Result r;
    Element& list = r.add("fcp-config-adapters");
    for (const Json& a : arrayOf(*f, "adapters")) {
        if (!a.is_object()) throw std::runtime_error("each FC adapter must be an object");
        Element info{"fcp-config-adapter-info", {}, {}};
        for (const auto& [key, value] : a.items()) {
            // Without "verbose" these four keys are passed on and the rest is dropped. With it the
            // adapter's whole object goes out, so a key added to the world appears in the reply
            // without a change here.
            const bool brief = key == "adapter" || key == "state" || key == "port-name" || key == "node-name";
            if (verbose || brief) addJson(info.children, key, value);
        }
        list.children.push_back(std::move(info));
    }
    return r;
}

// The authentication an initiator without settings of its own gets: iscsi.default-auth.
Result iscsiInitiatorGetDefaultAuth(const FilerState& filer, const Element&) {
    auto f = filer.data.find("iscsi");
    // The same "node-name" test decides in iscsiMibRows whether there are MIB rows, so the API and
    // SNMP agree on whether iSCSI is there.
    if (f == filer.data.end() || !f->is_object() || !f->contains("node-name")) {
        return Result::failed(err::kNotLicensed, "iSCSI service is not licensed");
    }
    Result r;
    r.add("auth-type", field(*f, "default-auth", "none"));
    return r;
}

// Ties request names to the handlers above. These have internal linkage and are reached through
// this table alone, so a new handler needs an entry here to be callable.
constexpr std::array kRoutes = {
    Route{"lun-list-info", lunListInfo},
    Route{"lun-map", lunMap},
    Route{"lun-unmap", lunUnmap},
    Route{"clone-list-status", cloneListStatus},
    Route{"lun-clone-split-status-list-info", lunCloneSplitStatus},
    Route{"igroup-list-info", igroupListInfo},
    Route{"igroup-create", igroupCreate},
    Route{"igroup-add", igroupAdd},
    Route{"igroup-remove", igroupRemove},
    Route{"igroup-destroy", igroupDestroy},
    Route{"igroup-rename", igroupRename},
    Route{"fcp-adapter-list-info", fcpAdapterListInfo},
    Route{"iscsi-initiator-get-default-auth", iscsiInitiatorGetDefaultAuth},
};

// Takes base by value, so the caller's prefix stays as it is and can be used again for the next
// row. With the base of iscsiMibRows, the tail {3, 1, 1, 5, 1, 2} gives
// .1.3.6.1.3.9999.1.3.1.1.5.1.2.
Oid append(Oid base, std::initializer_list<std::uint32_t> tail) {
    base.insert(base.end(), tail);
    return base;
}

}  // namespace

// The span refers to a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const Route> hostAccessRoutes() {
    return kRoutes;
}

// A session is open from "from-s" (default 0) until "until-s" (default: for ever) seconds after
// the simulator started; the open ones are numbered from 1 in world order.
static bool sessionOpen(const Json& session) {
    // Set once, when the function first runs, and shared by later calls as the zero point of both
    // times. The steady clock keeps changes of the system time from opening or closing sessions.
    static const auto start = std::chrono::steady_clock::now();
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double from = session.value("from-s", 0.0);
    // The start is included and the end is not: with from-s 10 and until-s 20 a session is open at
    // 10 and closed at 20. The contains test keeps an explicit until-s of 0 apart from a missing
    // one.
    return now >= from && (!session.contains("until-s") || now < session.value("until-s", 0.0));
}

// iSCSI MIB rows under .1.3.6.1.3.9999.1 from the "iscsi" section. One portal table p = 1..N is
// answered under both index forms that readers use (with and without the extra ".1" level),
// and a session's connections carry the address of the session's portal in column 5.
void iscsiMibRows(const Json& filer, OidTable& table) {
    auto it = filer.find("iscsi");
    // Without a configured iSCSI service no rows are added at all, not even the instance table
    // with zero portals.
    if (it == filer.end() || !it->is_object() || !it->contains("node-name")) return;
    const Json& iscsi = *it;
    const Oid base = {1, 3, 6, 1, 3, 9999, 1};
    const Json& portals = arrayOf(iscsi, "portals");
    const Json node = iscsi.value("node", Json::object());
    const auto n = static_cast<std::uint32_t>(portals.size());

    // Instance table: versions and the number of portals.
    table[append(base, {2, 1, 1, 3, 1})] = field(iscsi, "version-min", "0");
    table[append(base, {2, 1, 1, 4, 1})] = field(iscsi, "version-max", "0");
    table[append(base, {2, 1, 1, 7, 1})] = std::to_string(n);

    // Kept in portal order, so that the connection rows further down can look up an address by
    // portal number minus one.
    std::vector<std::string> addresses;
    for (std::uint32_t p = 1; p <= n; ++p) {
        const Json& portal = portals[p - 1];
        if (!portal.is_object()) throw std::runtime_error("each iSCSI portal must be an object");
        const std::string address = field(portal, "address");
        // The address is the one portal value without a default, because the session connections
        // are answered with it too.
        if (address.empty()) throw std::runtime_error("an iSCSI portal needs an \"address\"");
        addresses.push_back(address);
        // Default tags count up from 1000, so portal 1 gets 1000 and portal 3 gets 1002, and
        // portals without a "tag" of their own stay distinct.
        const std::string tag = field(portal, "tag", std::to_string(1000 + p - 1));
        table[append(base, {3, 1, 1, 5, 1, p})] = address;
        table[append(base, {3, 1, 1, 5, 1, 1, p})] = address;
        table[append(base, {3, 1, 1, 7, 1, p})] = field(portal, "max-recv-data-segment-length", "65536");
        table[append(base, {3, 1, 1, 8, 1, p})] = field(portal, "primary-header-digest", "1");
        table[append(base, {3, 1, 1, 9, 1, p})] = field(portal, "primary-data-digest", "1");
        table[append(base, {3, 1, 1, 10, 1, p})] = field(portal, "secondary-header-digest", "2");
        table[append(base, {3, 1, 1, 11, 1, p})] = field(portal, "secondary-data-digest", "2");
        table[append(base, {3, 1, 1, 12, 1, p})] = field(portal, "receive-marker", "2");
        // 3260 is the registered iSCSI port; connections below fall back to it as well.
        table[append(base, {4, 1, 1, 1, 1, p})] = field(portal, "port", "3260");
        table[append(base, {4, 1, 1, 2, 1, p})] = tag;
        table[append(base, {4, 1, 1, 2, 1, 1, p})] = tag;
    }

    // Node table: one node, index 1.
    table[append(base, {6, 1, 1, 2, 1, 1})] = field(iscsi, "node-name");
    const std::pair<std::uint32_t, const char*> nodeCols[] = {
        {6, "initial-r2t"}, {7, "immediate-data"}, {8, "max-outstanding-r2t"},
        {9, "first-burst-length"}, {10, "max-burst-length"}, {11, "max-connections"},
        {12, "data-sequence-in-order"}, {13, "data-pdu-in-order"}, {14, "default-time-to-wait"},
        {15, "default-time-to-retain"}, {16, "error-recovery-level"}};
    // Matched to nodeCols by position, so both lists need the same length and order: entry 3 is
    // column 9, "first-burst-length", with default "65536". Adding a column means adding its
    // default at the same place.
    const char* nodeDefaults[] = {"2", "1", "1", "65536", "262144", "1", "1", "1", "2", "20", "0"};
    for (size_t i = 0; i < std::size(nodeCols); ++i) {
        table[append(base, {6, 1, 1, nodeCols[i].first, 1, 1})] = field(node, nodeCols[i].second, nodeDefaults[i]);
    }

    // Sessions (index s from 1) and their connections (index c from 1).
    std::uint32_t s = 0;
    for (const Json& session : arrayOf(iscsi, "sessions")) {
        if (!session.is_object()) throw std::runtime_error("each iSCSI session must be an object");
        // A closed session takes no number, so later ones move down: if the first of two sessions
        // is closed, the second is answered as s = 1. It is also left out of the portal check
        // below.
        if (!sessionOpen(session)) continue;
        ++s;
        const Json stats = session.value("stats", Json::object());
        table[append(base, {11, 1, 1, 4, 1, 1, s})] = field(session, "initiator-name");
        // The default follows the session's current number, so it can change when an earlier
        // session opens or closes; a session that needs a steady value must set "tsih".
        table[append(base, {11, 1, 1, 6, 1, 1, s})] = field(session, "tsih", std::to_string(s));
        table[append(base, {11, 1, 1, 7, 1, 1, s})] = field(session, "isid");
        const std::pair<std::uint32_t, const char*> statCols[] = {
            {1, "command-pdus"}, {2, "response-pdus"}, {5, "tx-bytes"}, {6, "rx-bytes"}};
        for (const auto& [col, key] : statCols) table[append(base, {11, 2, 1, col, 1, 1, s})] = field(stats, key, "0");
        table[append(base, {11, 3, 1, 1, 1, 1, s})] = field(stats, "digest-errors", "0");
        table[append(base, {11, 3, 1, 2, 1, 1, s})] = field(stats, "connection-timeouts", "0");

        const std::string portalText = field(session, "portal", "1");
        // Portals count from 1, so 0 stands for unreadable text. The empty catch leaves it at 0,
        // and the range check below then reports it in the same way as a number beyond n.
        std::uint32_t portal = 0;
        try {
            portal = static_cast<std::uint32_t>(std::stoul(portalText));
        } catch (const std::exception&) {
        }
        if (portal < 1 || portal > n) throw std::runtime_error("iSCSI session " + std::to_string(s) + " names no portal");
        const Json& portalObj = portals[portal - 1];
        // Starts again for each session, so a connection is identified by s and c together.
        std::uint32_t c = 0;
        for (const Json& cxn : arrayOf(session, "connections")) {
            ++c;
            if (!cxn.is_object()) throw std::runtime_error("each iSCSI connection must be an object");
            table[append(base, {12, 1, 1, 2, 1, 1, s, c})] = field(cxn, "cid", std::to_string(c));
            table[append(base, {12, 1, 1, 5, 1, 1, s, c})] = addresses[portal - 1];
            // Three steps: the connection's own port, then that of the session's portal, then
            // 3260.
            table[append(base, {12, 1, 1, 7, 1, 1, s, c})] = field(cxn, "port", field(portalObj, "port", "3260"));
            const std::pair<std::uint32_t, const char*> cxnCols[] = {
                {11, "max-recv-data-segment-length"}, {12, "max-xmit-data-segment-length"},
                {13, "header-integrity"}, {14, "data-integrity"}, {15, "recv-marker"},
                {16, "send-marker"}, {17, "version-active"}};
            // Paired with cxnCols by position, like the node defaults: entry 4 is column 15,
            // "recv-marker", with default "2".
            const char* cxnDefaults[] = {"65536", "65536", "1", "1", "2", "2", "0"};
            for (size_t i = 0; i < std::size(cxnCols); ++i) {
                table[append(base, {12, 1, 1, cxnCols[i].first, 1, 1, s, c})] = field(cxn, cxnCols[i].second, cxnDefaults[i]);
            }
        }
    }
}

}  // namespace filersim
