// The SNMP objects a filer answers through the management API, derived from its world.
#pragma once

#include "world.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace filersim {

// A numeric OID; vector comparison is numeric order, sub-identifier by sub-identifier.
using Oid = std::vector<std::uint32_t>;

// Parses ".1.3.6.1" or "1.3.6.1"; nullopt for anything that is not a numeric OID.
std::optional<Oid> parseOid(std::string_view text);
// Always with a leading dot.
std::string oidText(const Oid& oid);

using OidTable = std::map<Oid, std::string>;

// Builds the table of one filer: the MIB rows derived from its contents, then the raw
// "snmp" entries, which add objects or override derived ones.
// Throws std::runtime_error on a world entry that cannot be turned into rows.
OidTable buildOidTable(const Json& filer);

// The objects of one filer as its SNMP requests see them: the rows that only a change of the
// filer moves (system, interfaces, disk table, raw "snmp" objects) are kept until its next change;
// the iSCSI sessions and the counters, which move with time, are derived at each request. A filer
// of many disks no longer rebuilds its whole disk table for every object asked.
// Throws std::runtime_error as buildOidTable does.
class OidView {
public:
    explicit OidView(const FilerState& filer);
    // The value of the object, or nullptr.
    const std::string* find(const Oid& oid) const;
    // The first object after oid, or nullptr at the end of the MIB.
    const std::pair<const Oid, std::string>* next(const Oid& oid) const;

private:
    std::shared_ptr<const OidRows> kept_;
    OidTable live_;
};

// The iSCSI MIB rows of a filer's "iscsi" section (handlers_hostaccess.cpp).
void iscsiMibRows(const Json& filer, OidTable& table);

// The enterprise-arc byte and operation counters of "enterprise-counters" (handlers_perf.cpp).
void perfMibRows(const Json& filer, OidTable& table);

}  // namespace filersim
