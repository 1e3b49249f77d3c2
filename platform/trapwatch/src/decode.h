// Decoding of one trap datagram into plain C++ values. Kept apart from the listener so that the
// net-snmp headers (and their macros) stay in one translation unit.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Internal to the library: only the C entry points are exported.
namespace trapwatch __attribute__((visibility("hidden"))) {

// How a binding's value is handed on: as text, or as an integer of the given kind.
enum class ValueKind { Text, Signed32, Unsigned32, Unsigned64, Null };

struct Binding {
    std::string name;   // e.g. "SNMPv2-SMI::enterprises.789.1.2.0"
    ValueKind kind = ValueKind::Null;
    std::string text;   // for ValueKind::Text
    long number = 0;    // for the integer kinds
};

struct Trap {
    long number = 0;
    std::string sender;  // dotted IPv4
    std::vector<Binding> bindings;
};

// Decodes an SNMP v1 trap or v2c notification. A datagram that is not one (malformed, another
// version or PDU type, or a community other than the required one when that is set) gives
// nothing. Runs on one thread at a time.
std::optional<Trap> decodeTrap(const unsigned char *data, std::size_t length, const sockaddr_in &from,
                               const std::string &requiredCommunity);

// Text form of a numeric OID, as net-snmp prints it when only the SMI module is known:
// "SNMPv2-SMI::enterprises.789.0.3", "iso.2.840", "SNMPv2-SMI::zeroDotZero".
std::string oidText(const std::vector<unsigned long> &subIds);

}  // namespace trapwatch
