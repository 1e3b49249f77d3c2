// Requests of the filer's aggregates, volumes, plexes, RAID groups, disks, snapshots, qtrees,
// batteries, failover, RAID limits and licences. Everything is derived afresh from the world
// on each request, so a change to the world by another request shows at once.
#include "handlers.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace filersim {

namespace {

inline constexpr int kOffline = 13020;  // the volume or aggregate is not on line

// The reader for lists in the world: missing or null means empty, and another type throws, so a
// mistake in the world file does not pass as an empty list. The result refers into the world or to
// the shared static array, so no copy is made.
const Json& array(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return empty;
    if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" must be an array");
    return *it;
}

// The same rule for nested objects. Callers can read fields of an absent object and get their
// defaults without testing for it first.
const Json& object(const Json& obj, const char* key) {
    static const Json empty = Json::object();
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return empty;
    if (!it->is_object()) throw std::runtime_error(std::string("\"") + key + "\" must be an object");
    return *it;
}

// The default stands in for a missing or null field only; an empty string in the world is returned
// as it is. Numbers and booleans go through scalarText, while objects and arrays throw.
std::string text(const Json& obj, const char* key, const std::string& def = {}) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    if (it->is_object() || it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" must be a scalar");
    return scalarText(*it);
}

// Treats null as absent, in step with the readers above, so a field that has() reports is one for
// which they do not fall back to a default.
bool has(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && !it->is_null();
}

std::uint64_t num(const Json& obj, const char* key, std::uint64_t def = 0) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // The JSON library keeps signed and unsigned integers apart, so a non-negative value held as
    // signed is accepted here too. Negative numbers, fractions and strings fall through to the
    // exception.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    throw std::runtime_error(std::string("\"") + key + "\" must be a non-negative integer");
}

bool flag(const Json& obj, const char* key, bool def = false) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    // Only a real boolean will do: 1 or "true" in the world file throws and is not converted.
    if (!it->is_boolean()) throw std::runtime_error(std::string("\"") + key + "\" must be true or false");
    return it->get<bool>();
}

const char* boolText(bool b) { return b ? "true" : "false"; }

Element& addNum(Element& e, const char* name, std::uint64_t v) { return e.add(name, std::to_string(v)); }

// One aggregate-like container: an aggregate, or a traditional volume that is its own one.
struct Container {
    const Json* json;
    bool trad;
    std::string name;
    std::string uuid;
};

// Aggregates come first, then the traditional volumes, each in world order, and the aggregate and
// plex lists follow that order. A volume without a type counts as flexible and is left out.
std::vector<Container> containers(const Json& data) {
    std::vector<Container> out;
    for (const Json& a : array(data, "aggregates")) out.push_back({&a, false, text(a, "name"), text(a, "uuid")});
    for (const Json& v : array(data, "volumes")) {
        if (text(v, "type", "flex") == "trad") out.push_back({&v, true, text(v, "name"), text(v, "uuid")});
    }
    return out;
}

const Json* findAggregate(const Json& data, const std::string& name) {
    for (const Json& a : array(data, "aggregates"))
        if (text(a, "name") == name) return &a;
    return nullptr;
}

// Two raid types have figures of their own; any other text, an unknown type included, gives 1. The
// world can override the result with "package-redundancy" on the aggregate or the plex.
unsigned packageRedundancy(const std::string& raidType) {
    if (raidType == "raid_qx") return 2;
    if (raidType == "raid0") return 0;
    return 1;
}

// Where each disk sits: its container, plex and RAID group.
struct Membership {
    std::string aggregate, plex, raidGroup;
};

// Turns the nesting of container, plex, group and disk names inside out, so that diskListInfo
// finds a disk's place with one lookup. Assignment overwrites, so a disk named in two groups keeps
// the last one.
std::unordered_map<std::string, Membership> memberships(const Json& data) {
    std::unordered_map<std::string, Membership> out;
    for (const Container& c : containers(data)) {
        for (const Json& p : array(*c.json, "plexes")) {
            for (const Json& rg : array(p, "raid-groups")) {
                for (const Json& d : array(rg, "disks")) out[scalarText(d)] = {c.name, text(p, "name"), text(rg, "name")};
            }
        }
    }
    return out;
}

// Lets plexListInfo resolve the disk names in RAID groups without searching the disk list for
// each. The pointers lead into the world, and of two disks with the same name the later one is
// kept.
std::unordered_map<std::string, const Json*> disksByName(const Json& data) {
    std::unordered_map<std::string, const Json*> out;
    for (const Json& d : array(data, "disks")) out[text(d, "name")] = &d;
    return out;
}

// Flexible volumes per aggregate name, counted in one pass over the volumes.
std::unordered_map<std::string, std::uint64_t> flexVolumeCounts(const Json& data) {
    std::unordered_map<std::string, std::uint64_t> out;
    for (const Json& v : array(data, "volumes"))
        if (text(v, "type", "flex") == "flex") ++out[text(v, "aggregate")];
    return out;
}

// The first aggregate of each name, as findAggregate finds it.
std::unordered_map<std::string, const Json*> aggregatesByName(const Json& data) {
    std::unordered_map<std::string, const Json*> out;
    // emplace leaves an existing key alone, which is what makes the first aggregate win; assigning
    // through the index would keep the last.
    for (const Json& a : array(data, "aggregates")) out.emplace(text(a, "name"), &a);
    return out;
}

// Blocks are 512 bytes: without "physical-blocks", a disk of 1048576 bytes has 2048. The default
// is computed before the call, so a malformed "physical-space" throws even when the block count is
// given.
std::uint64_t diskBlocks(const Json& d) { return num(d, "physical-blocks", num(d, "physical-space") / 512); }

// The default is written only when the world has no "extent-status". A list there replaces it
// entirely, one element per value, and an empty list leaves the element without a status.
void addExtentStatus(Element& e, const Json& obj, std::uint64_t def) {
    Element& es = e.add("extent-status");
    if (!has(obj, "extent-status")) {
        addNum(es, "status", def);
        return;
    }
    for (const Json& s : array(obj, "extent-status")) {
        if (!s.is_number_integer() || s.get<std::int64_t>() < 0 || s.get<std::int64_t>() > 65535)
            throw std::runtime_error("\"extent-status\" values must be integers 0..65535");
        addNum(es, "status", s.get<std::uint64_t>());
    }
}

// Plexes have no raid type of their own in this model, so both the aggregate and the plex list
// take it from the container.
std::string raidTypeOf(const Container& c) { return text(*c.json, "raid-type", "raid4"); }

Result aggrListInfo(const FilerState& filer, const Element&) {
    Result r;
    Element& list = r.add("aggregates");
    const Json& data = filer.data;
    // Counted once ahead of the loop, so that the volumes are not walked again for each aggregate.
    const auto flexVolumes = flexVolumeCounts(data);
    for (const Container& c : containers(data)) {
        const Json& a = *c.json;
        Element& e = list.add("aggr-info");
        e.add("name", c.name);
        e.add("uuid", c.uuid);
        e.add("type", c.trad ? "trad" : "aggr");
        const std::string state = text(a, "state", "online");
        e.add("state", state);
        const std::string raid = raidTypeOf(c);
        e.add("raid-type", raid);
        e.add("mirror-status", text(a, "mirror-status", "unmirrored"));
        const bool reconstructing = flag(a, "is-reconstructing");
        e.add("is-reconstructing", boolText(reconstructing));
        e.add("is-growing", boolText(flag(a, "is-growing")));
        e.add("is-initializing", boolText(flag(a, "is-initializing")));
        const std::uint64_t total = num(a, "size-total"), used = num(a, "size-used");
        addNum(e, "size-total", total);
        addNum(e, "size-used", used);
        // The subtraction is unsigned, so it is made only when total exceeds used: 100 and 30 give
        // 70, while 100 and 120 give 0 and not a huge wrapped number. An explicit "size-available"
        // overrides both.
        addNum(e, "size-available", num(a, "size-available", total > used ? total - used : 0));
        std::uint64_t disks = 0, plexes = 0;
        for (const Json& p : array(a, "plexes")) {
            ++plexes;
            // Disks are counted over all plexes, so two plexes with one group of 4 disks each give
            // 8. The names are not checked against the world's disk list.
            for (const Json& rg : array(p, "raid-groups")) disks += array(rg, "disks").size();
        }
        addNum(e, "disk-count", num(a, "disk-count", disks));
        addNum(e, "plex-count", plexes);
        std::uint64_t vols = 0;
        // A traditional volume is its own container and holds no flexible volumes. Without this
        // test it would take over the count of an aggregate with the same name.
        if (!c.trad) {
            auto it = flexVolumes.find(c.name);
            if (it != flexVolumes.end()) vols = it->second;
        }
        addNum(e, "volume-count", vols);
        // By default as many copies as there are plexes, but at least 1, so a container that lists
        // no plexes still reports 1.
        addNum(e, "data-redundancy", num(a, "data-redundancy", plexes > 1 ? plexes : 1));
        addNum(e, "package-redundancy", num(a, "package-redundancy", packageRedundancy(raid)));
        addNum(e, "health-state", num(a, "health-state", 5));
        // Reconstruction decides first, whatever the state; only otherwise does it matter whether
        // the container is online.
        addExtentStatus(e, a, reconstructing ? 11 : (state == "online" ? 2 : 1));
    }
    return r;
}

// Reserve figures of a volume or an aggregate (all bytes).
struct Reserve {
    std::uint64_t total, used, available, spaceReserve, snapReserve, snapUsed, overhead, percent;
};

// Sizes and the percentage are read from the object itself, the remaining figures from its nested
// "reserve" object, which may be missing. The caller passes the default percentage because volumes
// and aggregates differ in it.
Reserve reserveOf(const Json& obj, std::uint64_t defaultPercent) {
    const Json& r = object(obj, "reserve");
    Reserve x{};
    x.total = num(obj, "size-total");
    x.used = num(obj, "size-used");
    x.available = num(obj, "size-available", x.total > x.used ? x.total - x.used : 0);
    x.percent = num(obj, "snapshot-reserve-percent", defaultPercent);
    x.spaceReserve = num(r, "space-reserve");
    // Dividing first avoids total * percent, which can overflow 64 bits for a large size; the
    // second term restores what the division drops. For 1050 bytes at 20 percent: 10 * 20 = 200,
    // plus 50 * 20 / 100 = 10, makes 210, the same as the direct formula.
    x.snapReserve = num(r, "snapshot-reserve", x.total / 100 * x.percent + x.total % 100 * x.percent / 100);
    x.snapUsed = num(r, "snapshot-used");
    x.overhead = num(r, "fs-overhead");
    return x;
}

// Used when the object has no "snapshot-reserve-percent"; they also feed the derived snapshot
// reserve.
constexpr std::uint64_t kVolumeSnapPercent = 20, kAggregateSnapPercent = 5;

// Writes the fields common to both answers, the nested "reserve" element of volumeListInfo and the
// flat one of volumeReserveInfo, so a field added here appears in both.
void addReserve(Element& e, const Reserve& x) {
    addNum(e, "space-reserve", x.spaceReserve);
    addNum(e, "snapshot-reserve", x.snapReserve);
    addNum(e, "snapshot-used", x.snapUsed);
    addNum(e, "fs-overhead", x.overhead);
    addNum(e, "snapshot-reserve-percent", x.percent);
}

Result volumeListInfo(const FilerState& filer, const Element&) {
    Result r;
    Element& list = r.add("volumes");
    const Json& data = filer.data;
    const auto aggregates = aggregatesByName(data);
    for (const Json& v : array(data, "volumes")) {
        Element& e = list.add("volume-info");
        const std::string name = text(v, "name");
        const bool trad = text(v, "type", "flex") == "trad";
        e.add("name", name);
        e.add("uuid", text(v, "uuid"));
        e.add("type", trad ? "trad" : "flex");
        // A traditional volume has no separate aggregate and names itself; an "aggregate" field on
        // it is ignored.
        std::string aggr = trad ? name : text(v, "aggregate");
        e.add("aggregate", aggr);
        const std::string state = text(v, "state", "online");
        e.add("state", state);
        std::string raid = text(v, "raid-type", "raid4");
        // A flexible volume takes its raid type from its aggregate, and a "raid-type" of its own
        // is disregarded. When the named aggregate does not exist, "raid4" is assumed.
        if (!trad) {
            auto a = aggregates.find(aggr);
            raid = a != aggregates.end() ? text(*a->second, "raid-type", "raid4") : "raid4";
        }
        // The derived raid type is only the default; "raid-status" in the world replaces it.
        e.add("raid-status", text(v, "raid-status", raid));
        e.add("is-root", boolText(flag(v, "is-root")));
        e.add("is-irongate", boolText(flag(v, "is-irongate")));
        // Worked out for volumes in any state, since the three size fields below are always sent;
        // the state decides only about the "reserve" element.
        const Reserve x = reserveOf(v, kVolumeSnapPercent);
        addNum(e, "size-total", x.total);
        addNum(e, "size-used", x.used);
        addNum(e, "size-available", x.available);
        e.add("space-reserve-enabled", boolText(flag(v, "space-reserve-enabled", true)));
        // This is a text on the volume itself. The number of the same name inside "reserve" is a
        // byte count, read by reserveOf from the nested object.
        e.add("space-reserve", text(v, "space-reserve", "volume"));
        // An off-line volume reports no space figures, as a real filer does.
        if (state == "online") addReserve(e.add("reserve"), x);
    }
    return r;
}

// Checks run from the general to the particular: inputs present, kind known, object found, object
// online. Each has its own error, so a caller can tell a missing object from one that is off line.
Result volumeReserveInfo(const FilerState& filer, const Element& request) {
    auto kind = request.childText("kind");
    if (!kind) return Result::failed(err::kMissingInput, "Missing input: kind");
    auto name = request.childText("name");
    if (!name) return Result::failed(err::kMissingInput, "Missing input: name");
    const Json* obj = nullptr;
    std::uint64_t pct = 0;
    if (*kind == "volume") {
        for (const Json& v : array(filer.data, "volumes"))
            if (text(v, "name") == *name) obj = &v;
        pct = kVolumeSnapPercent;
        if (!obj) return Result::failed(err::kNoEntry, "No such volume: " + *name);
    } else if (*kind == "aggregate") {
        obj = findAggregate(filer.data, *name);
        pct = kAggregateSnapPercent;
        if (!obj) return Result::failed(err::kNoEntry, "No such aggregate: " + *name);
    } else {
        return Result::failed(err::kInvalid, "Invalid kind: " + *kind);
    }
    // Any state other than "online" is refused, and an object without a state counts as online.
    if (text(*obj, "state", "online") != "online")
        return Result::failed(kOffline, "The " + *kind + " " + *name + " is not online");
    const Reserve x = reserveOf(*obj, pct);
    Result r;
    // A temporary parent, needed because addNum and addReserve write into an Element. Only its
    // children are moved into the result, so its name never reaches the answer.
    Element out{"x", {}, {}};
    addNum(out, "size-total", x.total);
    addNum(out, "size-used", x.used);
    addNum(out, "size-available", x.available);
    addNum(out, "size-blocks", x.total / 512);
    addReserve(out, x);
    r.outputs = std::move(out.children);
    return r;
}

Result plexListInfo(const FilerState& filer, const Element&) {
    Result r;
    Element& list = r.add("plexes");
    const Json& data = filer.data;
    const auto disks = disksByName(data);
    for (const Container& c : containers(data)) {
        const std::string raid = raidTypeOf(c);
        for (const Json& p : array(*c.json, "plexes")) {
            Element& e = list.add("plex-info");
            e.add("name", text(p, "name"));
            e.add("aggregate", c.name);
            e.add("aggregate-uuid", c.uuid);
            const std::string state = text(p, "state", "online");
            e.add("state", state);
            std::uint64_t blocks = 0, consumable = 0;
            // Built apart and attached at the end: the block totals are known only after walking
            // the groups, yet their fields are to stand before the groups in the answer.
            Element groups{"raid-groups", {}, {}};
            for (const Json& rg : array(p, "raid-groups")) {
                Element& g = groups.add("raid-group-info");
                g.add("name", text(rg, "name"));
                Element& names = g.add("disks");
                for (const Json& dn : array(rg, "disks")) {
                    const std::string n = scalarText(dn);
                    names.add("disk-name", n);
                    auto it = disks.find(n);
                    // A name without a disk record is still listed in its group but adds nothing
                    // to the totals.
                    if (it == disks.end()) continue;
                    blocks += diskBlocks(*it->second);
                    // Every known disk counts towards the blocks, but only data disks towards the
                    // consumable ones; a disk without a raid type is taken as data. With two data
                    // disks and one of another type, each of 1048576 bytes, the totals are 6144
                    // and 4096.
                    if (text(*it->second, "raid-type", "data") == "data")
                        consumable += num(*it->second, "used-space", num(*it->second, "physical-space")) / 512;
                }
            }
            addNum(e, "package-redundancy", num(p, "package-redundancy", packageRedundancy(raid)));
            // The sums from the disks are defaults here too; a plex in the world may state its own
            // figures.
            addNum(e, "number-of-blocks", num(p, "number-of-blocks", blocks));
            addNum(e, "consumable-blocks", num(p, "consumable-blocks", consumable));
            addNum(e, "health-state", num(p, "health-state", 5));
            addExtentStatus(e, p, state == "online" ? 2 : 1);
            e.children.push_back(std::move(groups));
        }
    }
    return r;
}

Result diskListInfo(const FilerState& filer, const Element&) {
    Result r;
    Element& list = r.add("disks");
    const auto members = memberships(filer.data);
    for (const Json& d : array(filer.data, "disks")) {
        const std::string name = text(d, "name");
        auto m = members.find(name);
        Element& e = list.add("disk-info");
        e.add("name", name);
        // Without an explicit state, membership in a RAID group decides between "present" and
        // "spare".
        e.add("raid-state", text(d, "raid-state", m != members.end() ? "present" : "spare"));
        // A member without a raid type is reported as "data", the assumption plexListInfo makes as
        // well. A disk outside any group has the field only if the world gives it.
        if (m != members.end() || has(d, "raid-type")) e.add("raid-type", text(d, "raid-type", "data"));
        const std::uint64_t phys = num(d, "physical-space");
        addNum(e, "physical-space", phys);
        addNum(e, "used-space", num(d, "used-space", phys));
        addNum(e, "physical-blocks", diskBlocks(d));
        e.add("broken-details", text(d, "broken-details", "unknown"));
        addNum(e, "rpm", num(d, "rpm", 10000));
        e.add("is-prefailed", boolText(flag(d, "is-prefailed")));
        e.add("is-replacing", boolText(flag(d, "is-replacing")));
        e.add("type", text(d, "type", "FCAL"));
        e.add("firmware-revision", text(d, "firmware-revision", "NA01"));
        // Vendor, serial number and model only when the world gives them, so that a caller's
        // handling of a disk that does not report them can be tried.
        for (const char* key : {"vendor-id", "serial-number", "model"})
            if (has(d, key)) e.add(key, text(d, key));
        // The place is sent only for members, so a caller can recognise a disk outside any group
        // by the three missing fields.
        if (m != members.end()) {
            e.add("aggregate", m->second.aggregate);
            e.add("plex", m->second.plex);
            e.add("raid-group", m->second.raidGroup);
        }
    }
    return r;
}

Result snapshotListInfo(const FilerState& filer, const Element&) {
    Result r;
    Element& list = r.add("snapshots");
    for (const Json& v : array(filer.data, "volumes")) {
        const std::string vol = text(v, "name");
        for (const Json& s : array(v, "snapshots")) {
            Element& e = list.add("snapshot-info");
            e.add("name", text(s, "name"));
            e.add("volume", vol);
            addNum(e, "access-time", num(s, "access-time"));
            e.add("busy", boolText(flag(s, "busy")));
            // Sent only when the world names one, so its absence is distinct from an empty text.
            if (has(s, "dependency")) e.add("dependency", text(s, "dependency"));
            addNum(e, "block-size", num(s, "block-size"));
            // Defaults to the snapshot's own size and does not add up the snapshots before it; a
            // world that needs a running total must state it.
            addNum(e, "cumulative-total", num(s, "cumulative-total", num(s, "block-size")));
            // The output names are also the world's keys, and a percentage that is not given is
            // sent as 0.
            for (const char* key : {"percentage-of-total-blocks", "percentage-of-used-blocks",
                                    "cumulative-percentage-of-total-blocks", "cumulative-percentage-of-used-blocks"})
                addNum(e, key, num(s, key));
        }
    }
    return r;
}

Result qtreeListInfo(const FilerState& filer, const Element&) {
    Result r;
    Element& list = r.add("qtrees");
    for (const Json& v : array(filer.data, "volumes")) {
        const std::string vol = text(v, "name");
        // Starts again for each volume, so default ids are unique only within one: the first qtree
        // of every volume without an id gets 1.
        std::uint64_t index = 0;
        for (const Json& q : array(v, "qtrees")) {
            ++index;
            Element& e = list.add("qtree-info");
            addNum(e, "id", num(q, "id", index));
            e.add("name", text(q, "name"));
            e.add("volume", vol);
            e.add("security-style", text(q, "security-style", "unix"));
            e.add("oplocks", text(q, "oplocks", "enabled"));
            e.add("status", text(q, "status", "normal"));
        }
    }
    return r;
}

// The presence of "cf" stands for the licence: a missing or null field answers "not licensed",
// while an empty object is a licensed filer with failover enabled.
Result cfStatus(const FilerState& filer, const Element&) {
    auto it = filer.data.find("cf");
    if (it == filer.data.end() || it->is_null())
        return Result::failed(err::kNotLicensed, "cluster failover is not licensed");
    if (!it->is_object()) throw std::runtime_error("\"cf\" must be an object");
    const Json& cf = *it;
    Result r;
    r.add("is-enabled", boolText(flag(cf, "enabled", true)));
    // There is no default for the state; it is left out when the world does not give it.
    if (has(cf, "state")) r.add("state", text(cf, "state"));
    // The name under "cf" wins over the one in the "system" object. When both are missing the text
    // is empty and the field is left out.
    const std::string partner = text(cf, "partner", text(object(filer.data, "system"), "partner-system-name"));
    if (!partner.empty()) r.add("partner-name", partner);
    return r;
}

Result batteryListInfo(const FilerState& filer, const Element&) {
    Result r;
    Element& list = r.add("batteries");
    for (const Json& b : array(filer.data, "batteries")) {
        Element& e = list.add("battery-info");
        e.add("name", text(b, "name"));
        e.add("description", text(b, "description"));
        addNum(e, "status", num(b, "status", 2));
    }
    return r;
}

Result raidConfigInfo(const FilerState& filer, const Element&) {
    const Json& cfg = object(filer.data, "raid-config");
    // The key is the name in the world and the prefix the name in the answer; they differ for
    // "raid_qx", which is sent as "raid-qx".
    struct Level { const char* key; const char* prefix; std::uint64_t min, def, max; };
    constexpr std::array levels = {Level{"raid0", "raid0", 1, 8, 14}, Level{"raid4", "raid4", 2, 8, 14},
                                   Level{"raid_qx", "raid-qx", 3, 16, 28}};
    Result r;
    for (const Level& l : levels) {
        // Each figure falls back separately, so a world that sets only "max" for raid4 to 10
        // answers 2, 8 and 10. The order of the three is not checked.
        const Json& x = object(cfg, l.key);
        const std::string p = l.prefix;
        r.add(p + "-min-disks", std::to_string(num(x, "min", l.min)));
        r.add(p + "-default-disks", std::to_string(num(x, "default", l.def)));
        r.add(p + "-max-disks", std::to_string(num(x, "max", l.max)));
    }
    return r;
}

Result licenseListInfo(const FilerState& filer, const Element&) {
    Result r;
    Element& list = r.add("licenses");
    for (const Json& l : array(filer.data, "licenses")) {
        Element& e = list.add("license-info");
        // A licence may be an object, which can say "licensed": false, or a bare name, which means
        // licensed. An object that does not say counts as licensed too.
        if (l.is_object()) {
            e.add("service", text(l, "service"));
            e.add("is-licensed", boolText(flag(l, "licensed", true)));
        } else {
            e.add("service", scalarText(l));
            e.add("is-licensed", "true");
        }
    }
    return r;
}

constexpr std::array kRoutes = {
    Route{"aggr-list-info", aggrListInfo},
    Route{"volume-list-info", volumeListInfo},
    Route{"volume-reserve-info", volumeReserveInfo},
    Route{"plex-list-info", plexListInfo},
    Route{"disk-list-info", diskListInfo},
    Route{"snapshot-list-info", snapshotListInfo},
    Route{"qtree-list-info", qtreeListInfo},
    Route{"cf-status", cfStatus},
    Route{"battery-list-info", batteryListInfo},
    Route{"raid-config-info", raidConfigInfo},
    Route{"license-list-info", licenseListInfo},
};

}  // namespace

// The span refers to the constant table above, which lives as long as the program.
std::span<const Route> storageRoutes() {
    return kRoutes;
}

}  // namespace filersim
