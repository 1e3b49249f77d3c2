#include "snmp.hpp"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace filersim {

std::optional<Oid> parseOid(std::string_view text) {
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    Oid oid;
    while (true) {
        const size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        oid.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (oid.size() > 128) return std::nullopt;
    return oid;
}

std::string oidText(const Oid& oid) {
    std::string out;
    for (auto v : oid) out += '.' + std::to_string(v);
    return out;
}

namespace {

Oid append(Oid base, std::initializer_list<std::uint32_t> tail) {
    base.insert(base.end(), tail);
    return base;
}

Oid appendOid(Oid base, const Oid& tail) {
    base.insert(base.end(), tail.begin(), tail.end());
    return base;
}

std::string field(const Json& obj, const char* key, std::string fallback = {}) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    return scalarText(*it);
}

// One contributor per MIB: each adds its rows from the filer's contents.
using MibRows = void (*)(const Json& filer, OidTable& table);

void systemGroup(const Json& filer, OidTable& table) {
    const Oid sys = {1, 3, 6, 1, 2, 1, 1};
    const Json system = filer.value("system", Json::object());
    std::string descr = field(filer, "sysdescr");
    if (descr.empty()) {
        descr = field(system, "vendor-id", "KALIX") + " " + field(system, "system-model", "filer");
        if (filer.contains("version")) descr += " " + field(filer, "version");
    }
    table[append(sys, {1, 0})] = descr;
    table[append(sys, {5, 0})] = field(system, "system-name");
}

// IF-MIB ifTable rows 1..n in the order of "interfaces", and IP-MIB ipAddrTable rows
// from each interface's "addresses".
void interfaceGroups(const Json& filer, OidTable& table) {
    auto it = filer.find("interfaces");
    if (it == filer.end()) return;
    if (!it->is_array()) throw std::runtime_error("\"interfaces\" must be an array");
    const Oid ifEntry = {1, 3, 6, 1, 2, 1, 2, 2, 1};
    const Oid ipAddrEntry = {1, 3, 6, 1, 2, 1, 4, 20, 1};
    table[{1, 3, 6, 1, 2, 1, 2, 1, 0}] = std::to_string(it->size());  // ifNumber
    std::uint32_t index = 0;
    for (const Json& ifc : *it) {
        if (!ifc.is_object()) throw std::runtime_error("each interface must be an object");
        // "index" places a row after a gap in the ifIndex numbering; the next one follows it.
        const std::uint32_t given = ifc.value("index", 0u);
        if (given != 0 && given <= index) throw std::runtime_error("interface \"index\" must grow");
        index = given != 0 ? given : index + 1;
        const std::string idx = std::to_string(index);
        table[append(ifEntry, {1, index})] = idx;
        table[append(ifEntry, {2, index})] = field(ifc, "name");
        table[append(ifEntry, {3, index})] = field(ifc, "type", "6");
        table[append(ifEntry, {4, index})] = field(ifc, "mtu", "1500");
        table[append(ifEntry, {5, index})] = field(ifc, "speed", "1000000000");
        table[append(ifEntry, {6, index})] = field(ifc, "mac");
        table[append(ifEntry, {7, index})] = field(ifc, "admin-status", "1");
        table[append(ifEntry, {8, index})] = field(ifc, "oper-status", "1");
        for (const Json& a : ifc.value("addresses", Json::array())) {
            const std::string address = field(a, "address");
            auto addrOid = parseOid(address);
            if (!addrOid || addrOid->size() != 4) {
                throw std::runtime_error("interface address \"" + address + "\" is not an IPv4 address");
            }
            table[appendOid(append(ipAddrEntry, {1}), *addrOid)] = address;
            table[appendOid(append(ipAddrEntry, {2}), *addrOid)] = idx;
            table[appendOid(append(ipAddrEntry, {3}), *addrOid)] = field(a, "netmask", "255.255.255.0");
        }
    }
}

// The storage OS disk table under its enterprise arc (KALIX_ENTERPRISE_OID, as the storage-access
// library reads it): row i (from 1, in the order of "disks") has the name column .1.6.2.1.2.i,
// "<data|parity> disk <name>", and the model column .1.6.2.1.28.i. A disk with "snmp-listed"
// false has no row (spare and partner disks); "snmp-name" and "snmp-model" replace the column
// texts, and "snmp-no-model" leaves the model out, so that a reader's checks can be tried.
void diskTableRows(const Json& filer, OidTable& table) {
    auto it = filer.find("disks");
    if (it == filer.end() || !it->is_array()) return;
    const char* env = std::getenv("KALIX_ENTERPRISE_OID");
    std::optional<Oid> arc = parseOid(env != nullptr ? env : "");
    if (!arc) arc = Oid{1, 3, 6, 1, 4, 1, 789};
    std::uint32_t index = 0;
    for (const Json& d : *it) {
        if (!d.is_object() || !d.value("snmp-listed", true)) continue;
        ++index;
        const std::string name = field(d, "name");
        std::string kind = field(d, "raid-type", "data");
        if (kind != "data") kind = "parity";
        table[append(*arc, {1, 6, 2, 1, 2, index})] = field(d, "snmp-name", kind + " disk " + name);
        if (!d.value("snmp-no-model", false))
            table[append(*arc, {1, 6, 2, 1, 28, index})] =
                field(d, "snmp-model", field(d, "model", "X276_S10K7288F10"));
    }
}

// Raw objects a world lists; they come last so that they can override derived rows.
void rawObjects(const Json& filer, OidTable& table) {
    auto it = filer.find("snmp");
    if (it == filer.end()) return;
    if (!it->is_object()) throw std::runtime_error("\"snmp\" must be an object");
    for (const auto& [key, value] : it->items()) {
        auto oid = parseOid(key);
        if (!oid) throw std::runtime_error("\"snmp\" key \"" + key + "\" is not a numeric OID");
        table[*oid] = scalarText(value);
    }
}

// Later MIBs (iSCSI, the storage OS's enterprise arc) add one contributor each, before rawObjects.
constexpr MibRows kMibs[] = {systemGroup, interfaceGroups, iscsiMibRows, diskTableRows, perfMibRows, rawObjects};
// The rows only a change of the filer moves, and those that move with time; rawObjects override both.
constexpr MibRows kFixedMibs[] = {systemGroup, interfaceGroups, diskTableRows};
constexpr MibRows kLiveMibs[] = {iscsiMibRows, perfMibRows};

}  // namespace

OidTable buildOidTable(const Json& filer) {
    OidTable table;
    for (MibRows rows : kMibs) rows(filer, table);
    return table;
}

struct OidRows {
    OidTable fixed;
    OidTable raw;
};

OidView::OidView(const FilerState& filer) {
    {
        std::lock_guard lock(filer.oidMutex);
        if (filer.oidRows == nullptr || filer.oidGeneration != filer.generation) {
            auto rows = std::make_shared<OidRows>();
            for (MibRows add : kFixedMibs) add(filer.data, rows->fixed);
            rawObjects(filer.data, rows->raw);
            filer.oidRows = std::move(rows);
            filer.oidGeneration = filer.generation;
        }
        kept_ = filer.oidRows;
    }
    for (MibRows add : kLiveMibs) add(filer.data, live_);
}

const std::string* OidView::find(const Oid& oid) const {
    for (const OidTable* t : {&kept_->raw, &live_, &kept_->fixed}) {
        auto it = t->find(oid);
        if (it != t->end()) return &it->second;
    }
    return nullptr;
}

const std::pair<const Oid, std::string>* OidView::next(const Oid& oid) const {
    // The smallest object after oid in any part; on a tie the raw object, then the live row, wins.
    const std::pair<const Oid, std::string>* best = nullptr;
    for (const OidTable* t : {&kept_->raw, &live_, &kept_->fixed}) {
        auto it = t->upper_bound(oid);
        if (it != t->end() && (best == nullptr || it->first < best->first)) best = &*it;
    }
    return best;
}

}  // namespace filersim
