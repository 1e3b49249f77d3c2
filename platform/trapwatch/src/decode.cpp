/*
 * Turns the bytes of one SNMP datagram into a Trap: a number, a sender and a list of named, typed
 * values. decodeTrap reads the version and community first, so that a datagram with the wrong ones
 * is refused before its PDU is parsed; net-snmp then parses the rest and the variables are walked
 * in order. toBinding copies each of them out, with oidText for names and OID values and octetText
 * for bytes. The result points neither into the datagram nor into the parsed PDU, which is freed
 * on return. Refused input gives an empty optional.
 */
#include "decode.h"

#include <arpa/inet.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmp_impl.h>

#include <array>
#include <cstdio>
#include <memory>

namespace trapwatch {
namespace {

// The nodes of the SMI module below iso, longest first is not needed: the longest match wins.
struct SmiNode {
    std::vector<unsigned long> oid;
    const char *label;
};

// Built on the first call and kept from then on, so the node pointers that oidText takes from it
// stay valid.
const std::vector<SmiNode> &smiNodes() {
    static const std::vector<SmiNode> nodes = {
        {{0, 0}, "zeroDotZero"},
        {{1, 3}, "org"},
        {{1, 3, 6}, "dod"},
        {{1, 3, 6, 1}, "internet"},
        {{1, 3, 6, 1, 1}, "directory"},
        {{1, 3, 6, 1, 2}, "mgmt"},
        {{1, 3, 6, 1, 2, 1}, "mib-2"},
        {{1, 3, 6, 1, 2, 1, 10}, "transmission"},
        {{1, 3, 6, 1, 3}, "experimental"},
        {{1, 3, 6, 1, 4}, "private"},
        {{1, 3, 6, 1, 4, 1}, "enterprises"},
        {{1, 3, 6, 1, 5}, "security"},
        {{1, 3, 6, 1, 6}, "snmpV2"},
        {{1, 3, 6, 1, 6, 1}, "snmpDomains"},
        {{1, 3, 6, 1, 6, 2}, "snmpProxys"},
        {{1, 3, 6, 1, 6, 3}, "snmpModules"},
    };
    return nodes;
}

// Both end in the instance number 0. decodeTrap compares whole OIDs, so a name without that last 0
// does not match.
const std::vector<unsigned long> kSysUpTime0 = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const std::vector<unsigned long> kSnmpTrapOid0 = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

std::vector<unsigned long> toVector(const oid *ids, std::size_t count) {
    return std::vector<unsigned long>(ids, ids + count);
}

std::string dotted(const unsigned char addr[4]) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, addr, buf, sizeof buf);
    return buf;
}

// Printable text passes as it is; anything else (binary, embedded NUL) as hex pairs, so that
// a C text never cuts a value short or carries control characters.
std::string octetText(const unsigned char *bytes, std::size_t len) {
    // Bytes from 0x80 up count as printable, so UTF-8 text passes unchanged. A single control byte
    // turns the whole value into hex: the bytes 00 1B 41 give "00 1B 41".
    bool printable = true;
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = bytes[i];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) {
            printable = false;
            break;
        }
    }
    if (printable) return std::string(reinterpret_cast<const char *>(bytes), len);
    std::string out;
    char pair[4];
    for (std::size_t i = 0; i < len; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        if (i) out += ' ';
        out += pair;
    }
    return out;
}

// The value pointers are tested before they are read: a variable without a value gives 0 or an
// empty text.
Binding toBinding(const netsnmp_variable_list &v) {
    Binding b;
    b.name = oidText(toVector(v.name, v.name_length));
    switch (v.type) {
    case ASN_INTEGER:
        b.kind = ValueKind::Signed32;
        b.number = v.val.integer ? *v.val.integer : 0;
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        b.kind = ValueKind::Unsigned32;
        // The mask keeps the low 32 bits, so that with a 64-bit long a sign-extended -1 comes out
        // as 4294967295.
        b.number = v.val.integer ? static_cast<long>(static_cast<unsigned long>(*v.val.integer) & 0xffffffffUL) : 0;
        break;
    case ASN_COUNTER64:
        b.kind = ValueKind::Unsigned64;
        // The two halves are joined into one 64-bit pattern: high 1 and low 5 give 4294967301.
        // From 2^63 up the long is negative, and a reader has to take it as unsigned again.
        if (v.val.counter64)
            b.number = static_cast<long>((static_cast<unsigned long>(v.val.counter64->high) << 32) |
                                         (v.val.counter64->low & 0xffffffffUL));
        break;
    case ASN_IPADDRESS:
        b.kind = ValueKind::Text;
        // inet_ntop reads exactly four bytes, so an address of another length is shown by its
        // bytes instead.
        if (v.val.string && v.val_len == 4) b.text = dotted(v.val.string);
        else b.text = octetText(v.val.string, v.val.string ? v.val_len : 0);
        break;
    case ASN_OBJECT_ID:
        b.kind = ValueKind::Text;
        // val_len counts bytes, not sub-identifiers, hence the division.
        b.text = v.val.objid ? oidText(toVector(v.val.objid, v.val_len / sizeof(oid))) : std::string();
        break;
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        b.kind = ValueKind::Null;
        break;
    default:  // OCTET STRING, BIT STRING, Opaque and anything else: its bytes as text
        b.kind = ValueKind::Text;
        b.text = octetText(v.val.string, v.val.string ? v.val_len : 0);
        break;
    }
    return b;
}

struct PduFree {
    void operator()(netsnmp_pdu *p) const { snmp_free_pdu(p); }
};

}  // namespace

// Replaces the longest known prefix by its label and appends the rest as numbers. For
// {1,3,6,1,4,1,789,0,3} the node "enterprises" wins with six sub-identifiers over "private" with
// five, and the output goes on at index 6 with ".789.0.3".
std::string oidText(const std::vector<unsigned long> &ids) {
    if (ids.empty()) return std::string();
    const SmiNode *best = nullptr;
    for (const SmiNode &n : smiNodes()) {
        // The size test has to come first, as std::equal reads as many elements of ids as the node
        // has.
        if (n.oid.size() <= ids.size() && std::equal(n.oid.begin(), n.oid.end(), ids.begin()) &&
            (!best || n.oid.size() > best->oid.size()))
            best = &n;
    }
    std::string out;
    std::size_t next;
    if (best) {
        out = std::string("SNMPv2-SMI::") + best->label;
        next = best->oid.size();
    } else {
        static const char *const roots[] = {"ccitt", "iso", "joint-iso-ccitt"};
        // No node matched, so just the first number can get a name: {1,2,840} gives "iso.2.840"
        // and {5,1} gives "5.1".
        out = ids[0] < 3 ? roots[ids[0]] : std::to_string(ids[0]);
        next = 1;
    }
    for (std::size_t i = next; i < ids.size(); ++i) {
        out += '.';
        out += std::to_string(ids[i]);
    }
    return out;
}

std::optional<Trap> decodeTrap(const unsigned char *data, std::size_t length, const sockaddr_in &from,
                               const std::string &requiredCommunity) {
    if (!data || length == 0) return std::nullopt;
    // The parser takes writable pointers; it gets its own copy.
    std::vector<unsigned char> buf(data, data + length);
    std::array<unsigned char, 256> community{};
    // Goes in as the capacity of the buffer and comes back as the length of the community, which
    // the comparison below relies on because the bytes need not end in a NUL.
    size_t communityLen = community.size();
    long version = -1;
    size_t remaining = buf.size();
    unsigned char *pduStart =
        snmp_comstr_parse(buf.data(), &remaining, community.data(), &communityLen, &version);
    if (!pduStart) return std::nullopt;
    if (version != SNMP_VERSION_1 && version != SNMP_VERSION_2c) return std::nullopt;
    if (!requiredCommunity.empty() &&
        std::string(reinterpret_cast<const char *>(community.data()), communityLen) != requiredCommunity)
        return std::nullopt;

    std::unique_ptr<netsnmp_pdu, PduFree> pdu(snmp_pdu_create(0));
    if (!pdu) return std::nullopt;
    pdu->version = version;
    if (snmp_pdu_parse(pdu.get(), pduStart, &remaining) != 0) return std::nullopt;

    Trap trap;
    const netsnmp_variable_list *first = pdu->variables;
    if (version == SNMP_VERSION_1) {
        // For v1 the number is the specific type alone; the generic type is not consulted.
        if (pdu->command != SNMP_MSG_TRAP) return std::nullopt;
        trap.number = pdu->specific_type;
        // The PDU's agent address is whatever the sender wrote into it: the sender is the
        // datagram's source, or anyone could speak for a managed filer.
        trap.sender = dotted(reinterpret_cast<const unsigned char *>(&from.sin_addr));
    } else {
        // An inform request has a PDU type of its own and is refused here.
        if (pdu->command != SNMP_MSG_TRAP2) return std::nullopt;
        // sysUpTime.0 and snmpTrapOID.0 lead every notification; they describe the trap
        // itself and are not among its variables.
        if (first && toVector(first->name, first->name_length) == kSysUpTime0) first = first->next_variable;
        // A missing sysUpTime.0 is tolerated, a missing snmpTrapOID.0 is not. The length test
        // guarantees at least one sub-identifier for the read of the last one below.
        if (!first || toVector(first->name, first->name_length) != kSnmpTrapOid0 || first->type != ASN_OBJECT_ID ||
            !first->val.objid || first->val_len < sizeof(oid))
            return std::nullopt;
        // The last sub-identifier is the trap number: enterprises.789.0.3 gives 3.
        trap.number = static_cast<long>(first->val.objid[first->val_len / sizeof(oid) - 1]);
        trap.sender = dotted(reinterpret_cast<const unsigned char *>(&from.sin_addr));
        first = first->next_variable;
    }
    for (const netsnmp_variable_list *v = first; v; v = v->next_variable) trap.bindings.push_back(toBinding(*v));
    return trap;
}

}  // namespace trapwatch
