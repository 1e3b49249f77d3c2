// What the agent costs beyond the filer: each benchmark runs the agent's request (the stand-in
// CIMOM, the provider, the model) and the bare fetch of the same records by the storage-access
// library alone, alternately in the same iterations, and reports both and their ratio.
//
// The filer is a running simulator that the filer file already names (bench/run.sh sets it up):
//   KALIX_BENCH_PORT, KALIX_BENCH_USER, KALIX_BENCH_PASSWORD   the filer's login (127.0.0.1)
//   KALIX_BENCH_SIZE      label of the world ("10000"), recorded in the counters
//   KALIX_BENCH_FIGURES   comma-separated figures to register (default: all)
//   KALIX_PROVIDER_DIR, KALIX_DATA_DIR   as for kalix-cimom
//
// kalix-bench --memory agent|bare CLASS runs one enumeration in a fresh process and prints the
// peak resident memory it added, as one JSON line.
#include <benchmark/benchmark.h>

#include <kalix_cimom.h>
#include <wbemkalixi.h>

#include <malloc.h>
#include <sys/stat.h>
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace cim = kalix::cimom;
using Clock = std::chrono::steady_clock;

std::string env(const char *name, const char *def = "") {
    const char *v = std::getenv(name);
    return v != nullptr ? v : def;
}

struct Config {
    std::string host = "127.0.0.1";
    unsigned port = 0;
    std::string user, password, size;
    std::set<std::string> figures;
    bool wants(const std::string &f) const { return figures.empty() || figures.count(f) != 0; }
};

Config &config() {
    static Config c = [] {
        Config c;
        c.port = static_cast<unsigned>(std::strtoul(env("KALIX_BENCH_PORT", "0").c_str(), nullptr, 10));
        c.user = env("KALIX_BENCH_USER", "root");
        c.password = env("KALIX_BENCH_PASSWORD");
        c.size = env("KALIX_BENCH_SIZE", "?");
        std::stringstream figs(env("KALIX_BENCH_FIGURES"));
        for (std::string f; std::getline(figs, f, ',');)
            if (!f.empty()) c.figures.insert(f);
        return c;
    }();
    return c;
}

bool providerBuilt(const std::string &cls) {
    struct stat sb {};
    return ::stat((cim::providerDir() + "/lib" + cls + ".so").c_str(), &sb) == 0;
}

bool modelBuilt(const std::string &model) {
    struct stat sb {};
    return ::stat((cim::providerDir() + "/lib" + model + ".so").c_str(), &sb) == 0;
}

// ---- the bare side: the storage-access library alone -----------------------------------------

struct FilerRecord {
    Filer *f;
    FilerRecord() {
        const Config &c = config();
        f = newFiler("bench", c.host.c_str(), c.user.c_str(), c.password.c_str(), CX_HTTP, c.port, CX_FILER);
    }
    ~FilerRecord() { freeFiler(f); }
};

const Filer *filer() {
    static FilerRecord r;
    return r.f;
}

struct Status {
    KALIXStatus s = KALIX_STATUS_INIT;
    ~Status() { clearKALIXStatus(&s); }
    // Throws the failure text; the benchmark turns it into an error line.
    void check(const char *what) const {
        if (s.mRetCode != 1)
            throw std::runtime_error(std::string(what) + ": " + (s.mErrString ? s.mErrString : "failed"));
    }
};

template <class Free>
std::size_t countAndFree(KVRList *l, Free freeList) {
    std::size_t n = static_cast<std::size_t>(KVRList_getLength(l));
    freeList(l);
    return n;
}

std::size_t bareDisks() {
    Status st;
    KVRList *l = KVRList_new();
    getDiskInfo(&st.s, filer(), nullptr, nullptr, nullptr, l);
    std::size_t n = countAndFree(l, freeDiskInfo);
    st.check("getDiskInfo");
    return n;
}

std::size_t bareAggregates() {
    Status st;
    KVRList *l = KVRList_new();
    getAggregateInfo(&st.s, filer(), nullptr, nullptr, AGGREGATE_TYPE_ALL, 0, l);
    std::size_t n = countAndFree(l, freeAggregateInfo);
    st.check("getAggregateInfo");
    return n;
}

std::size_t bareFlexVolumes() {
    Status st;
    KVRList *l = KVRList_new();
    getVolumeInfo(&st.s, filer(), nullptr, nullptr, nullptr, VOLUME_TYPE_FLEX, 0, l);
    std::size_t n = countAndFree(l, freeVolumeInfo);
    st.check("getVolumeInfo");
    return n;
}

// A flexible-volume extent carries its volume, its aggregate and, in its package redundancy,
// whether the filer has a spare disk: the volume and aggregate lists and the disk list.
std::size_t bareQuorvels() {
    std::size_t n = bareFlexVolumes();
    bareAggregates();
    filerHasSpares(filer());
    return n;
}

// A pool carries its aggregate and the space of the volumes in it: the two lists.
std::size_t barePools() {
    std::size_t n = bareAggregates();
    bareFlexVolumes();
    return n;
}

std::size_t bareSysInfo() {
    Status st;
    KALIXSysInfo *i = getKALIXSysInfo(&st.s, filer());
    freeKALIXSysInfo(i);
    st.check("getKALIXSysInfo");
    return 1;
}

// One "system-get-info" round trip on its own connection, as the library makes one per operation.
std::size_t bareSystemGetInfo() {
    const Filer *f = filer();
    cxServerInfo *conn = createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType, f->mPort);
    cxElement *req = createElement("system-get-info");
    cxElement *out = invokeServerElement(conn, req);
    bool ok = checkResultStatus(out) == 1 && getChildElement(out, "system-info") != nullptr;
    std::string why = ok ? "" : (getResultErrorString(out) ? getResultErrorString(out) : "failed");
    freeElement(out);
    freeElement(req);
    destroyServerInfo(conn);
    if (!ok) throw std::runtime_error("system-get-info: " + why);
    return 1;
}

// ---- the agent side: the stand-in CIMOM, the providers, the models ------------------------------

cim::PathData classPath(const std::string &cls) {
    cim::PathData p;
    p.nameSpace = "root/kalix";
    p.className = cls;
    return p;
}

std::size_t checked(const cim::Outcome &o, const std::string &what, bool paths = false) {
    if (!o.ok()) throw std::runtime_error(what + ": " + o.effectiveMessage());
    return paths ? o.paths.size() : o.instances.size();
}

std::size_t agentEnum(const std::string &cls) {
    return checked(cim::enumerateInstances(classPath(cls)), "ei " + cls);
}

const cim::PathData &systemPath() {
    static cim::PathData p = [] {
        cim::Outcome o = cim::enumerateInstanceNames(classPath("KALIX_StorageSystem"));
        if (checked(o, "ein KALIX_StorageSystem", true) != 1)
            throw std::runtime_error("ein KALIX_StorageSystem: expected one storage system, got " +
                                     std::to_string(o.paths.size()));
        return o.paths.front();
    }();
    return p;
}

std::size_t agentGetSystem() {
    return checked(cim::getInstance(systemPath()), "gi KALIX_StorageSystem");
}

std::size_t agentAssociators(const std::string &assoc) {
    cim::AssocOptions o;
    o.assocClass = assoc;
    return checked(cim::associators(systemPath(), o), "ai " + assoc);
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Processor time of the calling thread, in seconds: what a request costs this process, without the
// filer's time and the waits for it.
double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and processor time of one call, in seconds.
struct Span {
    double wall = 0, cpu = 0;
};

template <class F>
Span timed(F &&f) {
    const double c0 = threadCpu();
    const auto t0 = Clock::now();
    f();
    return {seconds(Clock::now() - t0), threadCpu() - c0};
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median difference of the pairs that ran the bare fetch first and of those that ran the agent
// first, averaged: whichever runs second in a pair finds the filer's and this process's caches warm
// from the first, which moves each half's median by more than a microsecond per disk, in opposite
// directions.
double balancedMedian(const std::vector<double> &diffs) {
    std::vector<double> bareFirst, agentFirst;
    for (std::size_t i = 0; i < diffs.size(); ++i) (i % 2 == 0 ? bareFirst : agentFirst).push_back(diffs[i]);
    if (agentFirst.empty()) return median(std::move(bareFirst));
    return (median(std::move(bareFirst)) + median(std::move(agentFirst))) / 2;
}

// The machine's load average over the last minute, printed beside every figure: the machine is
// shared, and a figure taken under load says less.
double loadAverage() {
    double l = -1;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = -1;
        std::fclose(f);
    }
    return l;
}

// Smallest and median of the ratios of each pair, so that a figure's spread shows.
void spread(benchmark::State &state, std::vector<double> ratios) {
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["pairs"] = static_cast<double>(ratios.size());
    state.counters["load1"] = loadAverage();
}

// ---- the object layer alone ------------------------------------------------------------------------

// One instance as a disk extent's provider builds it (4 keys; 17 properties: the keys again,
// texts, numbers, arrays and a boolean) and delivers it, n times in one request scope; the
// delivered records are taken at the end as a request hands them over.
std::size_t buildAndDeliver(std::size_t n) {
    const CMPIBroker *b = kalixCimomBroker();
    cim::Scope scope;
    cim::Recorder rec(cim::Expect::Instances);
    CMPIResult *res = rec.result();
    char id[32] = "0a.";
    for (std::size_t i = 0; i < n; ++i) {
        // "0a.<shelf>.<bay>": the figure is the object layer's, and snprintf was 7 % of it
        char *e = std::to_chars(id + 3, id + sizeof id - 1, i / 24).ptr;
        *e++ = '.';
        e = std::to_chars(e, id + sizeof id - 1, i % 24).ptr;
        *e = '\0';
        CMPIObjectPath *op = b->eft->newObjectPath(b, "root/kalix", "KALIX_DiskExtent", nullptr);
        const char *keys[][2] = {{"SystemCreationClassName", "KALIX_StorageSystem"},
                                 {"SystemName", "KALIX:0101010101"},
                                 {"CreationClassName", "KALIX_DiskExtent"},
                                 {"DeviceID", id}};
        for (auto &k : keys) op->ft->addKey(op, k[0], reinterpret_cast<const CMPIValue *>(k[1]), CMPI_chars);
        CMPIInstance *ci = b->eft->newInstance(b, op, nullptr);
        for (auto &k : keys) ci->ft->setProperty(ci, k[0], reinterpret_cast<const CMPIValue *>(k[1]), CMPI_chars);
        CMPIValue v;
        ci->ft->setProperty(ci, "ElementName", reinterpret_cast<const CMPIValue *>(id), CMPI_chars);
        ci->ft->setProperty(ci, "Name", reinterpret_cast<const CMPIValue *>("50:0a:09:80:00:00:70:01"), CMPI_chars);
        v.uint16 = 1;
        ci->ft->setProperty(ci, "NameFormat", &v, CMPI_uint16);
        ci->ft->setProperty(ci, "NameNamespace", &v, CMPI_uint16);
        v.uint64 = 512;
        ci->ft->setProperty(ci, "BlockSize", &v, CMPI_uint64);
        v.uint64 = 585937500;
        ci->ft->setProperty(ci, "NumberOfBlocks", &v, CMPI_uint64);
        ci->ft->setProperty(ci, "ConsumableBlocks", &v, CMPI_uint64);
        v.uint16 = 5;
        ci->ft->setProperty(ci, "HealthState", &v, CMPI_uint16);
        v.uint16 = 1;
        ci->ft->setProperty(ci, "DataRedundancy", &v, CMPI_uint16);
        ci->ft->setProperty(ci, "PackageRedundancy", &v, CMPI_uint16);
        v.boolean = 1;
        ci->ft->setProperty(ci, "Primordial", &v, CMPI_boolean);
        for (const char *name : {"OperationalStatus", "ExtentStatus"}) {
            CMPIArray *a = b->eft->newArray(b, 1, CMPI_uint16, nullptr);
            CMPIValue e;
            e.uint16 = 2;
            a->ft->setElementAt(a, 0, &e, CMPI_uint16);
            v.array = a;
            ci->ft->setProperty(ci, name, &v, CMPI_uint16A);
            a->ft->release(a);
        }
        res->ft->returnInstance(res, ci);
        ci->ft->release(ci);
        op->ft->release(op);
    }
    res->ft->returnDone(res);
    cim::Outcome o = rec.take({CMPI_RC_OK, nullptr});
    if (!o.ok() || o.instances.size() != n || o.instances.back().properties.size() != 17)
        throw std::runtime_error("the object layer delivered " + std::to_string(o.instances.size()) + " instances: " +
                                 o.effectiveMessage());
    return o.instances.size();
}

// Cost per instance, over batches of 10,000; the figure's target is absolute, not a ratio.
void objectLayer(benchmark::State &state) {
    constexpr std::size_t kBatch = 10000;
    double total = 0;
    std::int64_t n = 0;
    try {
        for (auto _ : state) {
            auto t0 = Clock::now();
            buildAndDeliver(kBatch);
            double d = seconds(Clock::now() - t0);
            state.SetIterationTime(d);
            total += d;
            ++n;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["us_per_instance"] = total / static_cast<double>(n) / kBatch * 1e6;
    state.counters["load1"] = loadAverage();
    state.counters["instances"] = static_cast<double>(kBatch);
}

// ---- the fetch inside a request ----------------------------------------------------------------

// Wall time this thread spent in the storage-access library's disk fetch, in seconds. The program
// defines getDiskInfo and freeDiskInfo and exports them (bench/CMakeLists.txt), so the disk extents'
// model reaches the library through them: what a request spends outside them is the agent's own
// cost, measured in the request itself rather than as the difference to a second fetch whose time
// moves by more.
thread_local double tFetchWall = 0;

}  // namespace

extern "C" int getDiskInfo(KALIXStatus *status, const Filer *filer, const char *name, const char **include,
                           const char **exclude, KVRList *list) {
    using Fn = int (*)(KALIXStatus *, const Filer *, const char *, const char **, const char **, KVRList *);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getDiskInfo"));
    if (real == nullptr) return 0;   // no library behind us: the bare fetch's check reports it
    int rc = 0;
    tFetchWall += timed([&] { rc = real(status, filer, name, include, exclude, list); }).wall;
    return rc;
}

// Freeing the list is the fetch's too: the bare fetch frees what it fetched.
extern "C" void freeDiskInfo(KVRList *list) {
    using Fn = void (*)(KVRList *);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "freeDiskInfo"));
    if (real == nullptr) return;
    tFetchWall += timed([&] { real(list); }).wall;
}

namespace {

// ---- pairing ------------------------------------------------------------------------------------

using Op = std::function<std::size_t()>;

// Agent and bare alternate, in swapped order every other iteration, so that drift in the machine's
// load falls on both alike. The iteration time is the agent's; the counters carry both.
void paired(benchmark::State &state, const Op &agent, const Op &bare) {
    double ta = 0, tb = 0;
    std::vector<double> ratios, diffs, cpuDiffs, own;
    bool fetchTimed = false;
    std::size_t objects = 0, bareObjects = 0;
    std::int64_t n = 0;
    try {
        for (auto _ : state) {
            Span b, a;
            auto runBare = [&] { b = timed([&] { bareObjects = bare(); }); };
            auto runAgent = [&] {
                const double fetched = tFetchWall;
                a = timed([&] { objects = agent(); });
                const double fetch = tFetchWall - fetched;
                fetchTimed = fetchTimed || fetch > 0;
                own.push_back(a.wall - fetch);
            };
            if (n % 2 == 0) {
                runBare();
                runAgent();
            } else {
                runAgent();
                runBare();
            }
            ta += a.wall;
            tb += b.wall;
            state.SetIterationTime(a.wall);
            if (b.wall > 0) ratios.push_back(a.wall / b.wall);
            diffs.push_back(a.wall - b.wall);
            cpuDiffs.push_back(a.cpu - b.cpu);
            ++n;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    spread(state, std::move(ratios));
    if (objects != bareObjects) {
        state.SkipWithError(("agent gave " + std::to_string(objects) + " objects, the bare fetch " +
                             std::to_string(bareObjects)).c_str());
        return;
    }
    state.counters["agent_ms"] = ta / static_cast<double>(n) * 1e3;
    state.counters["bare_ms"] = tb / static_cast<double>(n) * 1e3;
    state.counters["diff_ms"] = (ta - tb) / static_cast<double>(n) * 1e3;
    // The difference of each pair, not of the means: one slow fetch on either side (the filer's time
    // varies far more than the agent's) moves a mean by its whole excess, a median hardly at all.
    const double medianDiff = balancedMedian(diffs);
    state.counters["diff_median_ms"] = medianDiff * 1e3;
    state.counters["diff_median_us_per_object"] = objects ? medianDiff / static_cast<double>(objects) * 1e6 : 0;
    // The same difference in this thread's processor time: the request runs here from the call to the
    // last record, while the filer's share of the wall time (and its noise) is in another process.
    const double medianCpu = balancedMedian(cpuDiffs);
    state.counters["cpu_diff_median_us_per_object"] = objects ? medianCpu / static_cast<double>(objects) * 1e6 : 0;
    // The agent's request without the disk fetch it made (zero fetch time: the figure fetches otherwise).
    if (fetchTimed && objects)
        state.counters["own_us_per_object"] = median(std::move(own)) / static_cast<double>(objects) * 1e6;
    state.counters["ratio"] = tb > 0 ? ta / tb : 0;
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["agent_us_per_object"] = objects ? ta / static_cast<double>(n) / objects * 1e6 : 0;
    state.counters["bare_us_per_object"] = objects ? tb / static_cast<double>(n) / objects * 1e6 : 0;
    state.counters["size"] = std::strtod(config().size.c_str(), nullptr);
}

// Throughput of `threads` clients each running op `rounds` times, in operations per second.
double throughput(const Op &op, int threads, int rounds) {
    std::atomic<bool> failed{false};
    std::string why;
    std::mutex whyMutex;
    auto body = [&] {
        try {
            for (int i = 0; i < rounds && !failed; ++i) op();
        } catch (const std::exception &e) {
            std::lock_guard<std::mutex> g(whyMutex);
            why = e.what();
            failed = true;
        }
    };
    auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(body);
    for (auto &t : pool) t.join();
    double d = seconds(Clock::now() - t0);
    if (failed) throw std::runtime_error(why);
    return threads * rounds / d;
}

// 16 threads against one, alternately; the bare fetch of the same records is measured alike, to
// show what the filer itself allows.
void concurrency(benchmark::State &state, const Op &agent, const Op &bare, int threads, int rounds) {
    double a1 = 0, aN = 0, b1 = 0, bN = 0;
    std::int64_t n = 0;
    std::vector<double> ratios;
    try {
        for (auto _ : state) {
            auto t0 = Clock::now();
            double x1 = throughput(agent, 1, rounds), xN = throughput(agent, threads, rounds);
            a1 += x1;
            aN += xN;
            ratios.push_back(xN / x1);
            b1 += throughput(bare, 1, rounds);
            bN += throughput(bare, threads, rounds);
            state.SetIterationTime(seconds(Clock::now() - t0));
            ++n;
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    spread(state, std::move(ratios));
    state.counters["agent_ops_1"] = a1 / n;
    state.counters["agent_ops_n"] = aN / n;
    state.counters["bare_ops_1"] = b1 / n;
    state.counters["bare_ops_n"] = bN / n;
    state.counters["threads"] = threads;
    state.counters["ratio"] = a1 > 0 ? aN / a1 : 0;
    state.counters["bare_ratio"] = b1 > 0 ? bN / b1 : 0;
}

// A figure whose classes are not built is recorded as such, so that the summary can say so.
void unavailable(benchmark::State &state, const std::string &why) {
    for (auto _ : state) {
    }
    state.SkipWithError(("not available: " + why).c_str());
}

// The first missing piece among the providers and models a figure needs, or "".
std::string missing(std::initializer_list<const char *> providers, std::initializer_list<const char *> models) {
    for (const char *p : providers)
        if (!providerBuilt(p)) return std::string(p) + " not built";
    for (const char *m : models)
        if (!modelBuilt(m)) return std::string("lib") + m + ".so not built";
    return "";
}

benchmark::internal::Benchmark *add(const std::string &name, std::function<void(benchmark::State &)> fn,
                                    const std::string &gap, int iterations) {
    auto *b = benchmark::RegisterBenchmark(name.c_str(), [fn, gap](benchmark::State &s) {
        if (!gap.empty())
            unavailable(s, gap);
        else
            fn(s);
    });
    b->UseManualTime()->Unit(benchmark::kMillisecond);
    if (gap.empty() && iterations > 0) b->Iterations(iterations);
    if (!gap.empty()) b->Iterations(1);
    return b;
}

void registerAll() {
    const Config &c = config();
    // Fewer iterations as the world grows: each enumeration costs about as much as it has objects.
    const long size = std::max(1L, std::atol(c.size.c_str()));
    // An even count, so that as many pairs run the bare fetch first as the agent.
    const int enumIterations = static_cast<int>((std::clamp(50000L / size, 6L, 30L) + 1) / 2 * 2);
    // The disk extents' paired difference is a few microseconds per disk beside a fetch ten times
    // that whose pairs differ by more than it: at least 10 pairs per size.
    const int diskIterations = std::max(enumIterations, 10);
    const std::string sz = "/" + c.size;
    if (c.wants("objects")) add("objects" + sz, objectLayer, "", 20);
    if (c.wants("enum")) {
        add("enum_disks" + sz, [](benchmark::State &s) { paired(s, [] { return agentEnum("KALIX_DiskExtent"); }, bareDisks); },
            missing({"KALIX_DiskExtent"}, {"diskextentmodel"}), diskIterations);
        add("enum_quorvels" + sz,
            [](benchmark::State &s) { paired(s, [] { return agentEnum("KALIX_QuorvelExtent"); }, bareQuorvels); },
            missing({"KALIX_QuorvelExtent"}, {"quorvelextentmodel"}), enumIterations);
    }
    if (c.wants("gi")) {
        add("gi_system" + sz, [](benchmark::State &s) { paired(s, agentGetSystem, bareSystemGetInfo); },
            missing({"KALIX_StorageSystem"}, {"storagesystemmodel"}), 200);
    }
    if (c.wants("walk")) {
        add("walk_system_pools_extents" + sz,
            [](benchmark::State &s) {
                paired(
                    s,
                    [] {
                        return agentAssociators("KALIX_HostedConcretePool") +
                               agentAssociators("KALIX_StorageSystemQuorvelExtent");
                    },
                    [] {
                        bareSysInfo();   // the source system's own check
                        return barePools() + bareQuorvels();
                    });
            },
            missing({"KALIX_StorageSystem", "KALIX_HostedConcretePool", "KALIX_StorageSystemQuorvelExtent",
                     "KALIX_ConcretePool", "KALIX_QuorvelExtent"},
                    {"storagesystemmodel", "concretepoolmodel", "quorvelextentmodel"}),
            enumIterations);
    }
    if (c.wants("concurrency")) {
        add("concurrency_pools" + sz,
            [](benchmark::State &s) {
                concurrency(s, [] { return agentEnum("KALIX_ConcretePool"); }, barePools, 16, 8);
            },
            missing({"KALIX_ConcretePool"}, {"concretepoolmodel"}), 2);
    }
    // The disk list of 16 clients at once is large (each enumeration holds its 10,000 disks twice
    // over); run.sh asks for this figure on the 1,000-disk world.
    if (c.wants("concurrency_disks")) {
        add("concurrency_disks" + sz,
            [](benchmark::State &s) {
                concurrency(s, [] { return agentEnum("KALIX_DiskExtent"); }, bareDisks, 16, 8);
            },
            missing({"KALIX_DiskExtent"}, {"diskextentmodel"}), 2);
    }
}

// ---- memory -------------------------------------------------------------------------------------

long statusKiB(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    std::size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0 && line.size() > len && line[len] == ':')
            return std::strtol(line.c_str() + len + 1, nullptr, 10);
    return -1;
}

int memoryRun(const std::string &mode, const std::string &cls) {
    try {
        // Everything a first request sets up once (libraries, handles, the MI) is paid before.
        bareSystemGetInfo();
        std::function<std::size_t()> op;
        if (mode == "agent") {
            cim::Outcome err;
            if (cim::instanceMI(cls, &err) == nullptr) throw std::runtime_error(err.effectiveMessage());
            if (providerBuilt("KALIX_StorageSystem")) cim::enumerateInstanceNames(classPath("KALIX_StorageSystem"));
            op = [cls] { return agentEnum(cls); };
        } else if (cls == "KALIX_DiskExtent") {
            op = bareDisks;
        } else if (cls == "KALIX_QuorvelExtent") {
            op = bareQuorvels;
        } else {
            throw std::runtime_error("no bare fetch for " + cls);
        }
        // Resets the peak to the present resident size.
        if (std::FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        long before = statusKiB("VmRSS");
        std::size_t n = op();
        long peak = statusKiB("VmHWM");
        std::printf("{\"mode\":\"%s\",\"class\":\"%s\",\"objects\":%zu,\"rss_before_kib\":%ld,\"peak_kib\":%ld}\n",
                    mode.c_str(), cls.c_str(), n, before, peak);
        return 0;
    } catch (const std::exception &e) {
        std::printf("{\"mode\":\"%s\",\"class\":\"%s\",\"error\":\"%s\"}\n", mode.c_str(), cls.c_str(), e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char **argv) {
    cim::setLogRank(1);
    if (argc == 4 && std::strcmp(argv[1], "--memory") == 0) return memoryRun(argv[2], argv[3]);
    // glibc gives the top of its heap back to the kernel whenever enough of it is free, so a
    // figure that builds and frees a batch of 10,000 objects paid the kernel's page faults and
    // page zeroing for the next batch or not, by nothing but where its last block happened to
    // lie (two builds differing only in the size of a record: 8,400 and 113,000 faults, and the
    // one with fewer instructions the slower by 10 to 40 %). A CIMOM
    // keeps its heap from one request to the next; so does the benchmark, for both sides of
    // every figure. The memory figure (above) keeps glibc's own settings.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cim::shutdown();
    return 0;
}
