// Performance counters of a filer: the "perf" objects read one counter at a time, and the
// storage OS's byte and operation counters under its enterprise arc as high and low words.
// A counter is a fixed number or {"value", "rate"}: it grows by rate per second from the
// moment the simulator started, so that a client reading twice sees it advance.
#include "handlers.hpp"

#include "snmp.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <stdexcept>

namespace filersim {

namespace {

inline constexpr int kNoPerfObject = 13040;    // no such object, instance or counter

const auto kStarted = std::chrono::steady_clock::now();

double secondsSinceStart() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStarted).count();
}

std::uint64_t fromJson(const Json& v, const std::string& what) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<long long>() >= 0) return static_cast<std::uint64_t>(v.get<long long>());
    throw std::runtime_error("counter " + what + " must be a number of at least 0");
}

// The value of one counter now; sums wrap at 2^64 as the filer's own counters do.
std::uint64_t counterNow(const Json& spec, const std::string& what) {
    if (!spec.is_object()) return fromJson(spec, what);
    const std::uint64_t base = spec.contains("value") ? fromJson(spec["value"], what) : 0;
    const Json rate = spec.value("rate", Json(0));
    if (!rate.is_number() || rate.get<double>() < 0) throw std::runtime_error("counter " + what + " has a bad rate");
    const long double grown = std::floor(static_cast<long double>(rate.get<double>()) * secondsSinceStart());
    const std::uint64_t step = grown >= 18446744073709551615.0L ? ~std::uint64_t{0} : static_cast<std::uint64_t>(grown);
    return base + step;
}

// "perf-object-get-counter" objectname, counter, instance-name (optional): "value" and
// "timestamp" (the filer's clock, seconds since the epoch).
Result perfGetCounter(const FilerState& filer, const Element& request) {
    auto object = request.childText("objectname");
    auto counter = request.childText("counter");
    if (!object) return Result::failed(err::kMissingInput, "Missing input: objectname");
    if (!counter) return Result::failed(err::kMissingInput, "Missing input: counter");
    auto perf = filer.data.find("perf");
    const Json* counters = nullptr;
    if (perf != filer.data.end() && perf->is_object()) {
        auto it = perf->find(*object);
        if (it != perf->end() && it->is_object()) counters = &*it;
    }
    if (counters == nullptr) return Result::failed(kNoPerfObject, "No such object: " + *object);
    std::string what = *object;
    if (auto instance = request.childText("instance-name")) {
        auto all = counters->find("instances");
        const Json* one = nullptr;
        if (all != counters->end() && all->is_object()) {
            auto it = all->find(*instance);
            if (it != all->end() && it->is_object()) one = &*it;
        }
        if (one == nullptr) return Result::failed(kNoPerfObject, "No such instance: " + *instance + " of " + *object);
        counters = one;
        what += ":" + *instance;
    }
    auto it = counters->find(*counter);
    if (it == counters->end() || *counter == "instances")
        return Result::failed(kNoPerfObject, "No such counter: " + *counter + " of " + what);
    Result r;
    r.add("value", std::to_string(counterNow(*it, what + "." + *counter)));
    r.add("timestamp", std::to_string(static_cast<long long>(std::time(nullptr))));
    return r;
}

// "perf-manifest-list-info": the block statistics manifests the filer keeps, from the world's
// "statistics-manifests"; without that field the filer keeps none of its own ("kept" false)
// and the agent presents its defaults.
Result perfManifestListInfo(const FilerState& filer, const Element&) {
    Result r;
    auto it = filer.data.find("statistics-manifests");
    const bool kept = it != filer.data.end() && !it->is_null();
    r.add("kept", kept ? "true" : "false");
    if (!kept) return r;
    if (!it->is_array()) throw std::runtime_error("\"statistics-manifests\" must be an array");
    static const std::set<std::string> kCounters = {
        "IdleTimeCounter", "IOTimeCounter", "KBytesRead", "KBytesTransferred", "KBytesWritten", "MaintOp",
        "MaintTimeCounter", "ReadHitIOs", "ReadHitIOTimeCounter", "ReadIOs", "ReadIOTimeCounter", "TotalIOs",
        "WriteHitIOs", "WriteHitIOTimeCounter", "WriteIOs", "WriteIOTimeCounter"};
    Element& list = r.add("manifests");
    std::set<std::string> names;
    for (const Json& m : *it) {
        if (!m.is_object() || !m.contains("name") || !m["name"].is_string() || !m.contains("element-type"))
            throw std::runtime_error("a statistics manifest needs a name and an element-type");
        const std::string name = m["name"].get<std::string>();
        if (!names.insert(name).second) throw std::runtime_error("two statistics manifests are called " + name);
        const std::uint64_t type = fromJson(m["element-type"], "element-type");
        if (type > 65535) throw std::runtime_error("manifest " + name + " has a bad element-type");
        Element& e = list.add("manifest-info");
        e.add("name", name);
        e.add("element-type", std::to_string(type));
        Element& counters = e.add("counters");
        for (const Json& c : m.value("counters", Json::array())) {
            if (!c.is_string() || kCounters.count(c.get<std::string>()) == 0)
                throw std::runtime_error("manifest " + name + " names a counter that statistics do not have");
            counters.add("counter", c.get<std::string>());
        }
    }
    return r;
}

struct WordPair {
    const char* counter;
    std::uint32_t group, high, low;   // arc.1.<group...>.<high|low>.0
};

// Where each enterprise counter's words sit under the arc: .1.2.2.x for the disks, .1.17.x
// for the block protocols.
constexpr std::array<WordPair, 8> kWords = {{
    {"disk-read-bytes", 2, 15, 16},
    {"disk-write-bytes", 2, 17, 18},
    {"fcp-read-bytes", 17, 4, 3},
    {"fcp-write-bytes", 17, 6, 5},
    {"iscsi-read-bytes", 17, 8, 7},
    {"iscsi-write-bytes", 17, 10, 9},
    {"iscsi-ops", 17, 11, 12},
    {"fcp-ops", 17, 13, 14},
}};

}  // namespace

void perfMibRows(const Json& filer, OidTable& table) {
    auto it = filer.find("enterprise-counters");
    if (it == filer.end()) return;
    if (!it->is_object()) throw std::runtime_error("\"enterprise-counters\" must be an object");
    const char* env = std::getenv("KALIX_ENTERPRISE_OID");
    std::optional<Oid> arc = parseOid(env != nullptr ? env : "");
    if (!arc) arc = Oid{1, 3, 6, 1, 4, 1, 789};
    for (const WordPair& w : kWords) {
        auto c = it->find(w.counter);
        if (c == it->end()) continue;
        const std::uint64_t v = counterNow(*c, w.counter);
        Oid base = *arc;
        base.push_back(1);
        if (w.group == 2) base.insert(base.end(), {2, 2});
        else base.push_back(w.group);
        Oid high = base, low = base;
        high.insert(high.end(), {w.high, 0});
        low.insert(low.end(), {w.low, 0});
        table[high] = std::to_string(v >> 32);
        table[low] = std::to_string(v & 0xFFFFFFFFu);
    }
}

std::span<const Route> perfRoutes() {
    static constexpr std::array kRoutes = {
        Route{"perf-object-get-counter", perfGetCounter},
        Route{"perf-manifest-list-info", perfManifestListInfo},
    };
    return kRoutes;
}

}  // namespace filersim
