/*
 * outside_stats.h - what the outside statistics models share: the counters each
 * element type's statistics carry (the manifest model's defaults follow them), and
 * the objects of one element kind, keyed "<type text>:<device ID>" inside the
 * filer's instance ID and read from the filer's performance object of the element.
 */
#ifndef KALIX_OUTSIDE_STATS_H
#define KALIX_OUTSIDE_STATS_H

#include <outside_model.h>

#include <kvr_keys.h>

#include <array>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kalix::outside::stats {

// The block counters a manifest may include, as CIM names them (its Include<name> flags).
inline constexpr const char *kBlockCounters[] = {
    "IdleTimeCounter", "IOTimeCounter", "KBytesRead", "KBytesTransferred", "KBytesWritten",
    "MaintOp", "MaintTimeCounter", "ReadHitIOs", "ReadHitIOTimeCounter", "ReadIOs",
    "ReadIOTimeCounter", "TotalIOs", "WriteHitIOs", "WriteHitIOTimeCounter", "WriteIOs",
    "WriteIOTimeCounter"};

// A manifest of the agent's own for one element type: the block counters that the
// statistics of that type carry, over every model that gives statistics of it.
struct DefaultManifest {
    CMPIUint16 elementType;
    const char *name;
    std::vector<const char *> counters;
};

inline const std::vector<DefaultManifest> &defaultManifests() {
    static const std::vector<DefaultManifest> kDefaults = {
        // front-end system: iSCSI and FCP traffic of the filer
        {3, "FrontEndSystem",
         {"KBytesRead", "KBytesTransferred", "KBytesWritten", "ReadHitIOs", "ReadIOs", "TotalIOs",
          "WriteHitIOs", "WriteIOs"}},
        // back-end system: disk traffic
        {5, "BackEndSystem", {"KBytesRead", "KBytesTransferred", "KBytesWritten", "TotalIOs"}},
        // front-end ports: FC target ports (Ethernet ports carry network counters only)
        {6, "FrontEndPort", {"KBytesTransferred", "TotalIOs"}},
        // volumes: storage volumes (LUNs) and logical disks
        {8, "Volume",
         {"IdleTimeCounter", "KBytesRead", "KBytesTransferred", "KBytesWritten", "ReadHitIOs",
          "ReadIOs", "TotalIOs", "WriteHitIOs", "WriteIOs"}},
        // extents: flexible volumes, concrete and plex extents
        {9, "Extent", {"KBytesRead", "KBytesTransferred", "KBytesWritten", "ReadIOs", "TotalIOs", "WriteIOs"}},
        // disk drives
        {10, "DiskDrive", {"KBytesRead", "KBytesTransferred", "KBytesWritten", "ReadIOs", "TotalIOs", "WriteIOs"}},
    };
    return kDefaults;
}

// One CIM counter: the sum of up to two of the filer's counters, shifted right.
struct Counter {
    const char *property;
    std::array<const char *, 2> from;
    unsigned shift = 0;
};

// The counters of a LUN or a volume (read_data and write_data count KB).
inline constexpr Counter kVolumeCounters[] = {
    {"TotalIOs", {"total_ops", nullptr}},
    {"KBytesTransferred", {"read_data", "write_data"}},
    {"ReadIOs", {"read_ops", nullptr}},
    {"WriteIOs", {"write_ops", nullptr}},
    {"KBytesRead", {"read_data", nullptr}},
    {"KBytesWritten", {"write_data", nullptr}},
};

// One kind of statistics: its type text, element type and the filer's object its
// counters belong to.
struct Kind {
    const char *typeText;
    CMPIUint16 elementType;
    const char *perfObject;
    std::span<const Counter> counters;
};

// One element of the filer: its device ID, its instance of the performance object and
// the name its statistics are called by.
struct Element {
    std::string deviceID;
    std::string instance;
    std::string name;
};

// The elements of call.filer, only that of the device ID when one is given.
using ListElements = void (*)(Call &call, const char *deviceID, std::vector<Element> &out);

// The counters of one element over conn, each filer counter asked once. A counter the
// filer does not keep leaves its property out; any other failure is raised.
class Reading {
public:
    Reading(Call &call, cxServerInfo *conn, const Kind &kind, const std::string &instance)
        : call_(call), conn_(conn), kind_(kind), instance_(instance) {}

    // The value of one CIM counter; none when the filer lacks one of its counters or a
    // failure was raised.
    std::optional<CMPIUint64> value(const Counter &c) {
        CMPIUint64 sum = 0;
        for (const char *name : c.from) {
            if (name == nullptr)
                continue;
            std::optional<CMPIUint64> v = read(name);
            if (!v)
                return std::nullopt;
            sum += *v;
        }
        return sum >> c.shift;
    }
    // The filer's time of the first reading, in microseconds; the time now when none was read.
    CMPIUint64 time() const {
        const std::uint64_t seconds = timestamp_ != 0 ? timestamp_ : static_cast<std::uint64_t>(std::time(nullptr));
        return seconds * 1000000ull;
    }

private:
    std::optional<CMPIUint64> read(const char *counter) {
        auto known = values_.find(counter);
        if (known != values_.end())
            return known->second;
        char error[KALIX_PERF_ERROR_SIZE] = "";
        uint64_t v = 0, t = 0;
        int absent = 0;
        std::optional<CMPIUint64> got;
        if (perfGetObjectInstance(conn_, kind_.perfObject, instance_.c_str(), counter, &v, &t, &absent, error) != 0) {
            got = v;
            if (timestamp_ == 0)
                timestamp_ = t;
        } else if (absent == 0) {
            call_.raise(CMPI_RC_ERR_FAILED, error);
            return std::nullopt;
        }
        values_.emplace(counter, got);
        return got;
    }

    Call &call_;
    cxServerInfo *conn_;
    const Kind &kind_;
    const std::string &instance_;
    std::map<std::string, std::optional<CMPIUint64>> values_;
    std::uint64_t timestamp_ = 0;
};

// The statistics object of one element with its counters.
inline bool statsObject(Call &call, cxServerInfo *conn, const Kind &kind, const Element &e, Objects &out) {
    model::Text id(encodeStatsID(call.broker, call.status, call.filer, e.deviceID.c_str(), kind.typeText));
    if (id == nullptr || !call.ok()) {
        if (call.ok())
            raiseNoMemory(call);
        return false;
    }
    Reading reading(call, conn, kind, e.instance);
    std::vector<std::pair<const char *, CMPIUint64>> counters;
    for (const Counter &c : kind.counters) {
        std::optional<CMPIUint64> v = reading.value(c);
        if (!call.ok())
            return false;
        if (v)
            counters.emplace_back(c.property, *v);
    }
    Object o;
    o.set("InstanceID", PropValue::chars(id.get()))
        .set("ElementType", PropValue::u16(kind.elementType))
        .set("ElementName", PropValue::chars(std::string(kTable.className) + ":" + e.name))
        .set("StatisticTime", PropValue::dateTime(reading.time()));
    for (const auto &[name, value] : counters)
        o.set(name, PropValue::u64(value));
    out.push_back(std::move(o));
    return true;
}

// The statistics objects of the elements, over one connection to call.filer.
inline void statsObjects(Call &call, const Kind &kind, ListElements elements, const char *deviceID, Objects &out) {
    std::vector<Element> list;
    elements(call, deviceID, list);
    if (!call.ok() || list.empty())
        return;
    Server conn = connectFiler(call);
    if (conn == nullptr)
        return;
    for (const Element &e : list)
        if (deviceID == nullptr || e.deviceID == deviceID)
            if (!statsObject(call, conn.get(), kind, e, out))
                return;
}

// The device ID in the local part "<type text>:<device ID>" of an InstanceID; only it
// decides, not the type text. Empty when there is none.
inline std::string deviceOfLocalName(const std::string &localName) {
    const std::size_t colon = localName.find(':');
    return colon == std::string::npos ? std::string() : localName.substr(colon + 1);
}

// The lister and finder of a statistics model: the filter word, a text, names the device.
template <const Kind &K, ListElements Elements>
void list(Call &call, const Filter &filter, Objects &out) {
    statsObjects(call, K, Elements, filter.given ? static_cast<const char *>(filter.word1) : nullptr, out);
}

template <const Kind &K, ListElements Elements>
void find(Call &call, const CMPIObjectPath *, const std::string &localName, Objects &out) {
    const std::string device = deviceOfLocalName(localName);
    if (!device.empty())
        statsObjects(call, K, Elements, device.c_str(), out);
}

} // namespace kalix::outside::stats

#endif
