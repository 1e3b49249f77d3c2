// The storage system record of a filer against kalix-filersim: the OperationalStatus from the
// failover state, the HealthState from real global-status traps sent with snmptrap (from a
// managed and an unmanaged address), the wait for an off-line filer on a shortened clock, a
// failed trap set-up; the FC port and SNMP object queries; and the storage system model, in
// process and through kalix-cimom (enumeration, the raw API method kalixi).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kalix_cimom.h>
#include <model_faults.h>
#include <provkit.h>

#include "simworld.hpp"

namespace cimom = kalix::cimom;
using nlohmann::json;
using kalix::test::Simulator;
using kalix::test::TempDir;

namespace {

// The FC Node Name under an adapter becomes the device ID of its initiator port, with the colons
// removed and the letters in capitals: 50:0a:09:80:86:8d:4e:12 is expected as 500A0980868D4E12.
// Both adapters count as ports, the one that is down too, so the port test expects two.
const char *const kTwoAdapters =
    "        slot 0: FC Host Adapter 0a (Dual-channel 4 Gb FC controller, N-port, <UP>)\n"
    "                FC Node Name: 50:0a:09:80:86:8d:4e:12\n"
    "        slot 0: FC Host Adapter 0b (Dual-channel 4 Gb FC controller, NL-port, <DOWN>)\n"
    "                FC Node Name: 50:0a:09:80:86:8d:4e:13\n";

// A null state leaves the whole cf section out, which is a filer without failover data and not one
// with an empty state. The password comes from filerObject, "pw-" plus the ID, and filerRecord
// builds the same one.
json cfFiler(const std::string &id, const std::string &sysid, const char *state) {
    json f = kalix::test::filerObject(id, sysid);
    if (state != nullptr)
        f["cf"] = {{"enabled", true}, {"state", state}, {"partner", "other"}};
    return f;
}

// Each adapter carries the same node name and differs in its port name, so a test can tell whether
// a field was filled from the right one of the two. Link rate 4 and packet size 2048 are what the
// target port test expects as mSpeed and mMTU.
json fcAdapter(const char *name, const char *wwn, const char *state, int address, int id) {
    return {{"adapter", name},       {"node-name", "50:0a:09:80:86:8d:4e:12"},
            {"port-name", wwn},      {"state", state},
            {"port-address", address}, {"data-link-rate", 4},
            {"packet-size", 2048},   {"port-id", id}};
}

// One simulator serves this world to the whole test program, and a fault with "times" is used up
// as reads arrive. A test that counts reads therefore needs a filer of its own. System IDs must
// differ, because Names and look-ups are built from them.
json world() {
    json filers = json::array();
    json health = cfFiler("health", "2000000001", "connected");
    // Traps count from the filer's own addresses: its loopback one and a second interface.
    health["interfaces"] = json::array(
        {{{"name", "e0M"}, {"addresses", json::array({{{"address", "127.0.0.1"}}})}},
         {{"name", "e0b"}, {"addresses", json::array({{{"address", "127.0.0.3"}}})}}});
    // With this aggregate in the filer cache the health is 20 until a trap arrives. None of the
    // first traps sent gives 20, so the fallback can't be mistaken for a trap's result.
    health["aggregates"] = json::array({{{"name", "aggr0"}, {"uuid", "uuid-aggr0"},
                                         {"health-state", 20}}});
    filers.push_back(health);
    // The spelling of the states varies on purpose between capitals, small letters and a mix.
    // "takeover", "Takeover Scheduled" and "TAKEOVER STARTED" must all give status 3, so the
    // comparison can't depend on case.
    filers.push_back(cfFiler("cf-connected", "2000000010", "CONNECTED"));
    filers.push_back(cfFiler("cf-takeover", "2000000011", "takeover"));
    filers.push_back(cfFiler("cf-giveback", "2000000012", "GIVEBACK STARTED"));
    filers.push_back(cfFiler("cf-sched", "2000000013", "Takeover Scheduled"));
    filers.push_back(cfFiler("cf-started", "2000000014", "TAKEOVER STARTED"));
    filers.push_back(cfFiler("cf-error", "2000000015", "error"));
    filers.push_back(cfFiler("cf-other", "2000000016", "DISCONNECTED"));
    filers.push_back(cfFiler("cf-none", "2000000017", nullptr));
    // The identity of this filer can be read and only its failover state fails. That separates the
    // case from an off-line filer and from a refused login.
    json broken = cfFiler("cf-broken", "2000000018", "connected");
    broken["faults"] = {{"cf-status", {{"errno", 13011}, {"reason", "failover unreadable"}}}};
    filers.push_back(broken);
    // The failover state alone would give 3, as for cf-takeover. The online flag has to win and
    // give 12.
    json flagged = cfFiler("flagged-off", "2000000019", "TAKEOVER");
    flagged["system"]["online"] = false;
    filers.push_back(flagged);
    // Three reads are dropped and the fourth is answered, so a waiting request succeeds after its
    // third sleep.
    json late = cfFiler("late", "2000000020", "connected");
    late["faults"] = {{"system-get-info", {{"drop", true}, {"times", 3}}}};
    filers.push_back(late);
    // Without "times" the fault never runs out, and each identity read of this filer is dropped.
    json sleepy = cfFiler("sleepy", "2000000021", "connected");
    sleepy["faults"] = {{"system-get-info", {{"drop", true}}}};
    filers.push_back(sleepy);
    // Off line for the whole wait, then hung for the read after the last sleep.
    json hangsLate = cfFiler("hangs-late", "2000000022", "connected");
    // The two faults apply one after the other. Eighteen drops cover the first read and the reads
    // after sleeps 1 to 17, so the read after sleep 18 is the one that meets the delay of 600
    // seconds.
    hangsLate["faults"] = {{"system-get-info", json::array({{{"drop", true}, {"times", 18}},
                                                             {{"delay_ms", 600000}}})}};
    filers.push_back(hangsLate);

    json fc = cfFiler("fc", "2000000030", "connected");
    fc["version"] = "KalixOS Release 7.3.2: Mon Jan 12 2009";
    fc["sysconfig"] = kTwoAdapters;
    fc["fcp"] = {{"node-name", "50:0a:09:80:86:8d:4e:12"},
                 {"adapters", json::array({fcAdapter("0a", "50:0a:09:81:86:8d:4e:12", "ONLINE", 66304, 1),
                                           fcAdapter("0b", "50:0a:09:82:86:8d:4e:13", "LINK NOT CONNECTED", 0, 2),
                                           fcAdapter("0c", "50:0a:09:83:86:8d:4e:14", "ONLINE", 66560, 3)})}};
    // The first key ends in .5.7, which is what the indexed read must build from the object ID
    // ending in .5 and the index 7.
    fc["snmp"] = {{".1.3.6.1.4.1.789.1.1.5.7", "seven"}, {".1.3.6.1.2.1.1.4.0", "admin@example.com"}};
    filers.push_back(fc);
    // Three separate calls fail here, each with its own reason: the command line behind
    // doSysConfig, the adapter list behind getFCTPList and the release that checkForNull reads.
    // The tests tell by the text which one was hit.
    json fcBroken = cfFiler("fc-broken", "2000000031", "connected");
    fcBroken["faults"] = {{"system-cli", {{"errno", 13005}, {"reason", "cli refused"}}},
                          {"fcp-adapter-list-info", {{"errno", 13008}, {"reason", "no fcp"}}},
                          {"system-get-version", {{"errno", 13011}, {"reason", "no version"}}}};
    filers.push_back(fcBroken);
    // This filer and new22 fail snmp-get with the same error 22 and differ only in their release,
    // 7.3.2 against 7.3.3. A different outcome can then come only from the release check.
    json old22 = cfFiler("old22", "2000000032", "connected");
    old22["version"] = "KalixOS Release 7.3.2";
    old22["faults"] = {{"snmp-get", {{"errno", 22}, {"reason", "no such value"}}}};
    filers.push_back(old22);
    json new22 = cfFiler("new22", "2000000033", "connected");
    new22["version"] = "KalixOS Release 7.3.3";
    new22["faults"] = {{"snmp-get", {{"errno", 22}, {"reason", "no such value"}}}};
    filers.push_back(new22);
    return {{"filers", filers}};
}

// Runs once before the first test. The environment variables are set before the first call of
// kalixCimomBroker here, and the world is stored in w before any test calls sysidOf, which
// searches it. A death test in the "threadsafe" style runs the program again, so its child goes
// through this set-up too and has its own directory and simulator.
struct Env : ::testing::Environment {
    TempDir dir;
    Simulator sim;
    json w;
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
        // Port 0 lets the system pick a free port for the trap listener, so parallel runs don't
        // collide. The tests learn the real number from trapPort.
        setenv("KALIX_TRAP_PORT", "0", 1);
        // An address already in the environment is kept, so the caller can choose where the
        // listener binds.
        if (std::getenv("KALIX_TRAP_ADDRESS") == nullptr)
            setenv("KALIX_TRAP_ADDRESS", "127.0.0.1", 1);
        // A sleep of 10 seconds on the broker's clock lasts 10 milliseconds. Runs of kalix-cimom
        // are separate processes and get the same factor through their environment in runCimom.
        cimom::setTimeScale(0.001);
        w = world();
        ASSERT_TRUE(sim.start(w, dir)) << "the simulator did not start";
        initProvKit(kalixCimomBroker());
    }
};
// GoogleTest owns the environment and deletes it at the end, so gEnv is only a borrowed pointer
// and must not be deleted here.
Env *gEnv = static_cast<Env *>(::testing::AddGlobalTestEnvironment(new Env));

struct FilerFree {
    void operator()(Filer *f) const { freeFiler(f); }
};
using FilerPtr = std::unique_ptr<Filer, FilerFree>;

// An unknown ID gives an empty string and no failure, so a misspelt ID shows up only later, as a
// record or path without a system ID.
std::string sysidOf(const std::string &id) {
    for (const json &f : gEnv->w["filers"])
        if (f["id"] == id)
            return f["system"]["system-id"];
    return "";
}

// All filers live on the loopback address and are told apart by port. A negative port means the
// simulator's port for this ID, and a null password means the one the world gives it; tests
// override them to get an unreachable filer or a refused login.
FilerPtr filerRecord(const std::string &id, int port = -1, const char *password = nullptr) {
    std::string pw = password != nullptr ? password : "pw-" + id;
    return FilerPtr(newFiler(sysidOf(id).c_str(), "127.0.0.1", "root", pw.c_str(), CX_HTTP,
                             static_cast<unsigned>(port >= 0 ? port : gEnv->sim.port(id)),
                             CX_FILER));
}

// Registers the filer in the managed list (traps are counted only for those).
void registerFiler(const std::string &id) {
    // release() gives the record up to the list, so it is not freed here. A test that also needs a
    // record for itself makes a second one with filerRecord.
    CMPIStatus st = addFilerToList(kalixCimomBroker(), filerRecord(id).release());
    ASSERT_EQ(st.rc, CMPI_RC_OK) << id;
}

std::string msgOf(const CMPIStatus &st) {
    return st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : "";
}

// Frees the record at the end of the scope. Several tests expect no record, so
// freeKALIXStorageSystem is also called with null and has to accept it.
struct Result {
    KALIXStorageSystem *rec = nullptr;
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    ~Result() { freeKALIXStorageSystem(rec); }
};

// With wait set, an off-line filer is read again for up to three minutes of the broker's clock.
// With require set, a filer still off line gives no record; without it the record comes back with
// status 12. Neither case is an error in the status.
void fetch(Result &r, const Filer *filer, int keysOnly, int wait, int require) {
    r.rec = getKALIXStorageSystem(kalixCimomBroker(), &r.status, filer, keysOnly, wait, require);
}

// The trace flag must match as well as the text, so an error that was only traced does not pass
// for a logged one. The log collects entries across tests; call clearLog first when an older entry
// could match.
bool logHas(const std::string &text, bool trace) {
    for (const auto &l : cimom::logLines())
        if (l.trace == trace && l.text.find(text) != std::string::npos)
            return true;
    return false;
}

// Binding to port 0 makes the kernel choose a port, getsockname reads it back, and closing the
// socket leaves nobody listening there. A connection to it is then refused at once and does not
// run into a timeout.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// ---- OperationalStatus ----

TEST(StorageSystemRecord, OperationalStatusFollowsTheFailoverState) {
    cimom::Scope scope;
    // The op values are those of the CIM OperationalStatus: 2 is OK, 3 Degraded, 6 Error and 12 No
    // Contact. A state outside the takeover, giveback and error groups, such as DISCONNECTED,
    // counts as 2, and so does a filer without failover data.
    struct Row {
        const char *id;
        CMPIUint16 op;
        int online;
    } rows[] = {
        {"cf-connected", 2, 1}, {"cf-takeover", 3, 1}, {"cf-giveback", 3, 1},
        {"cf-sched", 3, 1},     {"cf-started", 3, 1},  {"cf-error", 6, 1},
        {"cf-other", 2, 1},     {"cf-none", 2, 1},     {"flagged-off", 12, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        FilerPtr f = filerRecord(row.id);
        Result r;
        // No waiting is asked for, so flagged-off returns on its first read and does not go
        // through the sleeps.
        fetch(r, f.get(), 0, 0, 0);
        ASSERT_EQ(r.status.rc, CMPI_RC_OK) << msgOf(r.status);
        ASSERT_NE(r.rec, nullptr);
        EXPECT_EQ(r.rec->mOpStatus, row.op);
        EXPECT_EQ(r.rec->mSysInfo->mOnline, row.online);
        EXPECT_STREQ(r.rec->mSysInfo->mSysId, sysidOf(row.id).c_str());
    }
}

TEST(StorageSystemRecord, UnreachableFilerHasNoContactAndIsNeverAskedItsFailoverState) {
    cimom::Scope scope;
    // The record names a filer whose failover state would give 6, but points at a port where
    // nothing listens. A result of 12 shows that the failover state played no part.
    FilerPtr f = filerRecord("cf-error", freePort());
    Result r;
    fetch(r, f.get(), 0, 0, 0);
    ASSERT_EQ(r.status.rc, CMPI_RC_OK) << msgOf(r.status);
    ASSERT_NE(r.rec, nullptr);
    EXPECT_EQ(r.rec->mOpStatus, 12);
    EXPECT_EQ(r.rec->mSysInfo->mOnline, 0);
}

TEST(StorageSystemRecord, UnreadableFailoverStateGivesNoRecordWithAGoodStatus) {
    cimom::Scope scope;
    cimom::clearLog();
    FilerPtr f = filerRecord("cf-broken");
    // A request for keys only reads the failover state too, so both forms must end without a
    // record. The caller sees no error in the status; the reason is found only in the log.
    for (int keysOnly : {0, 1}) {
        Result r;
        fetch(r, f.get(), keysOnly, 0, 0);
        EXPECT_EQ(r.rec, nullptr);
        EXPECT_EQ(r.status.rc, CMPI_RC_OK);
    }
    EXPECT_TRUE(logHas("failover unreadable", false));
}

TEST(StorageSystemRecord, UnreadableIdentityFailsTheStatus) {
    cimom::Scope scope;
    // The filer answers here but refuses the login. Although waiting is asked for, this is an
    // error with a text and is not treated as an off-line filer.
    FilerPtr f = filerRecord("cf-connected", -1, "wrong");
    Result r;
    fetch(r, f.get(), 0, 1, 0);
    EXPECT_EQ(r.rec, nullptr);
    EXPECT_EQ(r.status.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(msgOf(r.status).find("login refused"), std::string::npos) << msgOf(r.status);
}

// ---- HealthState from traps ----

using PortFunc = int (*)();

// RTLD_NOLOAD returns a handle only when the library is already in the process, so asking for the
// port never loads it. The result 0 means that it is not loaded, lacks the function or has bound
// no port. dlclose drops just the reference taken here.
int trapPort() {
    void *h = dlopen("libtrapwatch.so", RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return 0;
    auto port = reinterpret_cast<PortFunc>(dlsym(h, "trapwatchBoundPort"));
    int p = port != nullptr ? port() : 0;
    dlclose(h);
    return p;
}

// Gives the exit code of the command, or -1 when it did not exit normally, so a signal can't look
// like success.
int run(const std::string &cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A v1 trap whose agent address is agent (the number is its specific trap).
// A v1 trap sent from source whose PDU names agent as the agent address.
void sendV1(int port, const char *source, const char *agent, int trap) {
    // The order is enterprise, agent address, generic trap, specific trap and uptime. Generic type
    // 6 means enterprise specific, which makes the number after it count; the empty uptime lets
    // snmptrap fill in its own.
    std::string cmd = "snmptrap -v 1 -c public --clientaddr=" + std::string(source) + " 127.0.0.1:" +
                      std::to_string(port) + " .1.3.6.1.4.1.789 " + agent + " 6 " +
                      std::to_string(trap) + " '' >/dev/null 2>&1";
    ASSERT_EQ(run(cmd), 0) << cmd;
}

// A v2c notification sent from source (the number is the last sub-identifier of its OID).
void sendV2(int port, const char *source, int trap) {
    // In v2c the uptime comes first, here left empty, and the trap is named by an object ID. There
    // is no agent address field, so only the source of the datagram can identify the filer.
    std::string cmd = "snmptrap -v 2c -c public --clientaddr=" + std::string(source) +
                      " 127.0.0.1:" + std::to_string(port) + " '' .1.3.6.1.4.1.789.0." +
                      std::to_string(trap) + " >/dev/null 2>&1";
    ASSERT_EQ(run(cmd), 0) << cmd;
}

// 0xFFFF stands for "no record" and equals none of the health values the tests expect, so a failed
// request can't pass as a health. Each call is a full request, which also means that it sets up
// the traps when that has not been done yet.
CMPIUint16 healthOf(const Filer *f, int keysOnly = 0) {
    cimom::Scope scope;
    Result r;
    fetch(r, f, keysOnly, 0, 0);
    return r.rec != nullptr ? r.rec->mHealthState : 0xFFFF;
}

// A trap is handled some time after snmptrap has returned, so the health is polled: up to 100
// tries with 50 ms between them, about 5 seconds plus the time of the requests.
bool waitForHealth(const Filer *f, CMPIUint16 expected) {
    for (int i = 0; i < 100; ++i) {
        if (healthOf(f) == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Waits with the same limits as waitForHealth, but for a trace line. It serves the traps that
// change no health and so leave nothing else to wait for.
bool waitForTrace(const std::string &text) {
    for (int i = 0; i < 100; ++i) {
        if (logHas(text, true))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(StorageSystemHealth, TrapsOfAManagedFilerSetItsHealthOthersAreDropped) {
    // The filer must be in the managed list before the first trap is sent, or its own traps would
    // be dropped as well.
    registerFiler("health");
    FilerPtr f = filerRecord("health");
    {
        // Puts aggr0 into the filer cache. Without it the cache would have no aggregate health of
        // 20 to fall back on in the check that follows.
        cimom::Scope scope;
        KALIXStatus k = KALIX_STATUS_INIT;
        ASSERT_EQ(FilerCache_modifyAggregate(f.get(), "aggr0", &k), 1);
        clearKALIXStatus(&k);
    }
    // No trap yet: the filer cache's file-system status (its aggregate's health).
    EXPECT_EQ(healthOf(f.get()), 20);
    const int port = trapPort();
    ASSERT_GT(port, 0) << "the first request subscribes the traps";

    // The sender is the datagram's source, whatever agent address the PDU names.
    sendV1(port, "127.0.0.1", "10.20.30.40", 113);
    EXPECT_TRUE(waitForHealth(f.get(), 25));
    EXPECT_EQ(healthOf(f.get(), 1), 20) << "keys only: no trap health";

    cimom::clearLog();
    sendV1(port, "127.0.0.2", "127.0.0.1", 111);
    ASSERT_TRUE(waitForTrace("Trap 111 from 127.0.0.2 dropped"));
    sendV2(port, "127.0.0.2", 111);
    ASSERT_TRUE(waitForTrace("Trap 111 from 127.0.0.2 dropped"));
    // The trace line shows that the trap has already been handled, so an unchanged 25 means it was
    // ignored and not that it is still on its way.
    EXPECT_EQ(healthOf(f.get()), 25) << "a trap of an unmanaged sender changes nothing";
    sendV2(port, "127.0.0.3", 111);
    EXPECT_TRUE(waitForHealth(f.get(), 30)) << "a trap from the filer's second interface counts";

    // Each step expects another value than the one before it, starting from 30, so no wait can
    // succeed on an old value. The health goes down as well as up (30, 15, 30, 20, 25): the latest
    // trap decides, not the worst one.
    struct Step {
        int trap;
        CMPIUint16 health;
    } steps[] = {{115, 15}, {111, 30}, {116, 20}, {113, 25}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.trap);
        sendV2(port, "127.0.0.1", s.trap);
        EXPECT_TRUE(waitForHealth(f.get(), s.health));
    }
}

// The first set-up fails (the listener cannot bind its address): the failing trap is named,
// and the next request sets the traps up again. Runs in a fresh process of its own.
TEST(StorageSystemHealthDeathTest, FailedTrapSetUpIsTriedAgain) {
    // The "threadsafe" style runs the program anew for the child, so no earlier test has loaded
    // the trap library or set up the traps there. The parent sees only the exit code, so each
    // check has its own: 10 for the health, 11 for the log line, 12 for a port bound too early and
    // 13 for a second set-up that bound none.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("KALIX_TRAP_ADDRESS", "203.0.113.1", 1);
            cimom::clearLog();
            FilerPtr f = filerRecord("cf-connected");
            CMPIUint16 health = healthOf(f.get());
            int code = 0;
            if (health != 5)
                code = 10;
            else if (!logHas("Failed to subscribe to trap #111!", false))
                code = 11;
            else if (trapPort() != 0)
                code = 12;
            if (code == 0) {
                // The listener can bind from here on. The address has to be read again at the next
                // set-up for the second request to succeed.
                setenv("KALIX_TRAP_ADDRESS", "127.0.0.1", 1);
                // The health itself is not needed; the request is made because it sets up the
                // traps.
                healthOf(f.get());
                code = trapPort() > 0 ? 0 : 13;
            }
            gEnv->sim.stop();
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// Failures back off: after two failed set-ups the next request does not try, the one after does.
TEST(StorageSystemHealthDeathTest, FailedTrapSetUpBacksOff) {
    // A fresh process is needed here because the back-off counts failures since the start. Code 10
    // means the first two requests did not both try, 11 that the third one tried, and 12 that the
    // fourth one did not succeed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto failures = [] {
                // A failed set-up logs this line once, so the count equals the number of attempts
                // that failed.
                int n = 0;
                for (const auto &l : cimom::logLines())
                    if (l.line.find("Failed to subscribe to trap #111!") != std::string::npos) ++n;
                return n;
            };
            setenv("KALIX_TRAP_ADDRESS", "203.0.113.1", 1);
            cimom::clearLog();
            FilerPtr f = filerRecord("cf-connected");
            healthOf(f.get());
            healthOf(f.get());
            int code = failures() == 2 ? 0 : 10;
            setenv("KALIX_TRAP_ADDRESS", "127.0.0.1", 1);
            if (code == 0) {
                // The address is already usable, so an attempt now would bind a port, and a failed
                // one would add a log line. Port 0 with the count still at 2 proves that nothing
                // was tried.
                healthOf(f.get());
                code = trapPort() == 0 && failures() == 2 ? 0 : 11;   // this request did not try
            }
            if (code == 0) {
                // The pause covers one request only, so this one tries again and must bind the
                // port.
                healthOf(f.get());
                code = trapPort() > 0 ? 0 : 12;
            }
            gEnv->sim.stop();
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Waiting for an off-line filer (the broker's clock runs 1000 times fast) ----

TEST(StorageSystemWait, FilerThatStaysOffLine) {
    cimom::Scope scope;
    FilerPtr f = filerRecord("sleepy");
    auto started = std::chrono::steady_clock::now();
    Result r;
    fetch(r, f.get(), 0, 1, 0);
    ASSERT_EQ(r.status.rc, CMPI_RC_OK) << msgOf(r.status);
    ASSERT_NE(r.rec, nullptr);
    EXPECT_EQ(r.rec->mOpStatus, 12);
    EXPECT_EQ(r.rec->mSysInfo->mOnline, 0);
    // One read, then one read after each of the eighteen 10 s sleeps of the three minutes.
    EXPECT_EQ(gEnv->sim.countLog("sleepy: system-get-info: dropped"), 19);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));

    cimom::clearLog();
    Result required;
    // The same filer with require set: the wait runs out again, but now there is no record. The
    // status stays good, and only the trace says why.
    fetch(required, f.get(), 1, 1, 1);
    EXPECT_EQ(required.rec, nullptr);
    EXPECT_EQ(required.status.rc, CMPI_RC_OK);
    EXPECT_TRUE(logHas("Storage System 127.0.0.1 is off-line.", true));
}

TEST(StorageSystemWait, FilerThatComesOnLineAfterThreeSleeps) {
    cimom::Scope scope;
    FilerPtr f = filerRecord("late");
    Result r;
    fetch(r, f.get(), 0, 1, 1);
    ASSERT_EQ(r.status.rc, CMPI_RC_OK) << msgOf(r.status);
    ASSERT_NE(r.rec, nullptr);
    EXPECT_EQ(r.rec->mSysInfo->mOnline, 1);
    EXPECT_EQ(r.rec->mOpStatus, 2);
    // Three drops and a single passed read show that the wait ends with the first answer and that
    // the identity is not read a second time for the same record.
    EXPECT_EQ(gEnv->sim.countLog("late: system-get-info: dropped"), 3);
    EXPECT_EQ(gEnv->sim.countLog("late: system-get-info: passed"), 1);
}

TEST(StorageSystemWait, AReadAtTheEndOfTheWaitIsBoundedByWhatIsLeft) {
    cimom::Scope scope;
    FilerPtr f = filerRecord("hangs-late");
    auto started = std::chrono::steady_clock::now();
    Result r;
    fetch(r, f.get(), 1, 1, 0);
    // Taken right after the call, so the time holds the eighteen shortened sleeps, about 0.18
    // seconds together, the dropped reads and the one read that hangs.
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.status.rc, CMPI_RC_OK) << msgOf(r.status);
    ASSERT_NE(r.rec, nullptr);
    EXPECT_EQ(r.rec->mSysInfo->mOnline, 0);
    EXPECT_EQ(r.rec->mOpStatus, 12);
    EXPECT_EQ(gEnv->sim.countLog("hangs-late: system-get-info: dropped"), 18);
    // The nineteenth read reached the hung filer and was given up after a short look, not
    // after the library's reply timeout.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    // The simulator would hold its answer back for 600 seconds, so staying under 5 shows that the
    // read was cut short on this side.
    EXPECT_LT(took, std::chrono::seconds(5));
}

// ---- FC ports and SNMP objects through the management API ----

struct Conn {
    // Opens a management connection from the fields of a filer record and closes it at the end of
    // the scope. The tests declare it after the record, so it is destroyed first.
    cxServerInfo *c;
    explicit Conn(const Filer *f)
        : c(createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType,
                             f->mPort)) {}
    ~Conn() { destroyServerInfo(c); }
};

// Holds the status of a call that returns its result separately, and releases the message if the
// call left one.
struct Status {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    ~Status() {
        if (st.msg != nullptr)
            st.msg->ft->release(st.msg);
    }
};

TEST(FCPorts, InitiatorPortsFromSysconfig) {
    cimom::Scope scope;
    FilerPtr f = filerRecord("fc");
    Conn conn(f.get());
    Status s;
    KVRList *ports = doSysConfig(kalixCimomBroker(), &s.st, f.get(), conn.c, 0, nullptr);
    ASSERT_EQ(s.st.rc, CMPI_RC_OK) << msgOf(s.st);
    ASSERT_EQ(KVRList_getLength(ports), 2);
    // The ports come in the order of the sysconfig text, so 0a is first. The system name is
    // "KALIX:" plus the system ID, the same form as the Name key of a storage system.
    auto *first = static_cast<FCInitiatorPort *>(KVRList_getFirstElement(ports, nullptr, nullptr));
    EXPECT_STREQ(first->mElementName, "0a");
    EXPECT_STREQ(first->mDeviceID, "500A0980868D4E12");
    EXPECT_STREQ(first->mSysName, "KALIX:2000000030");
    // The list does not know the type of its elements, so the function that frees one has to be
    // passed along and must match what doSysConfig put in.
    KVRList_free(ports, freeFCInitiatorPort);

    FilerPtr broken = filerRecord("fc-broken");
    Conn conn2(broken.get());
    Status s2;
    // When the command is refused there is no list at all, and the filer's reason is in the
    // status. getFCTPList below behaves differently in the same situation.
    EXPECT_EQ(doSysConfig(kalixCimomBroker(), &s2.st, broken.get(), conn2.c, 0, nullptr), nullptr);
    EXPECT_EQ(s2.st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(msgOf(s2.st).find("cli refused"), std::string::npos) << msgOf(s2.st);
}

TEST(FCPorts, TargetPortsAndTheAdapterFilter) {
    cimom::Scope scope;
    FilerPtr f = filerRecord("fc");
    Conn conn(f.get());
    Status s;
    // A null adapter name asks for all of them; a name keeps only the adapter that is equal to it.
    KVRList *all = getFCTPList(kalixCimomBroker(), f.get(), conn.c, nullptr, &s.st);
    ASSERT_EQ(s.st.rc, CMPI_RC_OK) << msgOf(s.st);
    EXPECT_EQ(KVRList_getLength(all), 3);
    freeFCTPList(all);

    KVRList *one = getFCTPList(kalixCimomBroker(), f.get(), conn.c, "0c", &s.st);
    ASSERT_EQ(s.st.rc, CMPI_RC_OK) << msgOf(s.st);
    ASSERT_EQ(KVRList_getLength(one), 1);
    auto *p = static_cast<FCTPInfo *>(KVRList_getFirstElement(one, nullptr, nullptr));
    EXPECT_STREQ(p->mAdapter, "0c");
    EXPECT_STREQ(p->mNodeName, "50:0a:09:80:86:8d:4e:12");
    // The port name is changed to capitals without colons, while the node name above keeps the
    // form the filer sent.
    EXPECT_STREQ(p->mPortName, "500A0983868D4E14");
    EXPECT_STREQ(p->mState, "ONLINE");
    EXPECT_EQ(p->mPortAddress, 66560);
    EXPECT_EQ(p->mPortID, 3);
    EXPECT_EQ(p->mMTU, 2048u);
    EXPECT_EQ(p->mSpeed, 4u);
    EXPECT_STREQ(p->mSysName, "KALIX:2000000030");
    freeFCTPList(one);

    cimom::clearLog();
    FilerPtr broken = filerRecord("fc-broken");
    Conn conn2(broken.get());
    Status s2;
    // A refused adapter list gives an empty list and a good status, with the reason only in the
    // log. The caller can't tell it from a filer without FC target ports, and still has to free
    // the list.
    KVRList *none = getFCTPList(kalixCimomBroker(), broken.get(), conn2.c, nullptr, &s2.st);
    EXPECT_EQ(s2.st.rc, CMPI_RC_OK);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(KVRList_getLength(none), 0);
    EXPECT_TRUE(logHas("no fcp", false));
    freeFCTPList(none);
}

TEST(SnmpObjects, ErrorTwentyTwoIsAnEmptyValueOnOldReleasesOnly) {
    cimom::Scope scope;
    const CMPIBroker *b = kalixCimomBroker();
    FilerPtr old22 = filerRecord("old22"), new22 = filerRecord("new22");
    FilerPtr broken = filerRecord("fc-broken");
    Status s;
    // The result 1 means that the error stands for an empty value. Error 22 does so on 7.3.2 and
    // no longer on 7.3.3, where the result is 0 and the status stays good.
    EXPECT_EQ(checkForNull(b, 22, &s.st, old22.get()), 1);
    EXPECT_EQ(checkForNull(b, 22, &s.st, new22.get()), 0);
    EXPECT_EQ(s.st.rc, CMPI_RC_OK);
    // Reading the release of this filer fails, so a good status after error 13 shows that it was
    // not read. The next call, with error 22, needs the release and therefore fails the status.
    EXPECT_EQ(checkForNull(b, 13, &s.st, broken.get()), 0);
    EXPECT_EQ(s.st.rc, CMPI_RC_OK) << "no release is read for another error";
    EXPECT_EQ(checkForNull(b, 22, &s.st, broken.get()), 0);
    EXPECT_EQ(s.st.rc, CMPI_RC_ERR_FAILED);

    Status s2;
    char *value = nullptr;
    Conn c1(old22.get());
    // An empty value is a real string of length zero that the caller frees with kvrfree, not a
    // null pointer.
    EXPECT_EQ(getObjectID_732(b, old22.get(), &s2.st, c1.c, ".1.3.6.1.2.1.1.4.0", &value), 1);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    kvrfree(value);
    value = nullptr;
    Conn c2(new22.get());
    // The pointer was set back to null before this call, so finding it null afterwards shows that
    // the failed read did not touch it.
    EXPECT_EQ(getObjectID_732(b, new22.get(), &s2.st, c2.c, ".1.3.6.1.2.1.1.4.0", &value), 0);
    EXPECT_EQ(value, nullptr);
}

TEST(SnmpObjects, ReadsAnObjectAndAnIndexedObject) {
    cimom::Scope scope;
    const CMPIBroker *b = kalixCimomBroker();
    FilerPtr f = filerRecord("fc");
    Conn conn(f.get());
    Status s;
    char *value = nullptr;
    ASSERT_EQ(getObjectID_732(b, f.get(), &s.st, conn.c, ".1.3.6.1.2.1.1.4.0", &value), 1);
    EXPECT_STREQ(value, "admin@example.com");
    kvrfree(value);
    value = nullptr;
    // The index is appended to the object ID after a dot, which leads to the entry of the world
    // whose value is "seven".
    ASSERT_EQ(getObjectID1_732(b, f.get(), &s.st, conn.c, ".1.3.6.1.4.1.789.1.1.5", 7, &value), 1);
    EXPECT_STREQ(value, "seven");
    kvrfree(value);
    EXPECT_EQ(getObjectID_732(b, f.get(), &s.st, conn.c, ".1.3.6.1.4.1.789.9.9", nullptr), 0)
        << "an object the filer lacks (error 13001) is no value";
}

// ---- The storage system model ----

struct Model {
    // The model library is loaded from the build directory by its full path and its functions are
    // called directly, without a broker in between. RTLD_NOW makes a missing symbol fail here and
    // not at a later call.
    void *h = dlopen((std::string(KALIX_BUILD_DIR) + "/lib/libstoragesystemmodel.so").c_str(),
                     RTLD_NOW);
    // Function pointers taken from fn are invalid once the library is closed, so the Model must
    // outlive their last use.
    ~Model() {
        if (h != nullptr)
            dlclose(h);
    }
    // Nothing checks that F matches the real signature. A name the library lacks gives null, which
    // the tests assert against; h has to be checked first, because a null handle makes dlsym
    // search the whole process on Linux.
    template <class F>
    F fn(const char *name) {
        return reinterpret_cast<F>(dlsym(h, name));
    }
};

// The name is the complete key value, prefix included, so that a test can also pass one that is
// malformed.
cimom::PathData systemPath(const std::string &name) {
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = "KALIX_StorageSystem";
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("Name", cimom::Value::ofString(name));
    return p;
}

TEST(StorageSystemModel, ExistsOnlyWhileOnLineAndComparesOperationalStatusOnly) {
    registerFiler("cf-takeover");
    Model m;
    ASSERT_NE(m.h, nullptr) << dlerror();
    auto exists = m.fn<KVRExistsFunc>("existsImpl");
    auto compare = m.fn<KVRCompareIndElementsFunc>("compareIndElements");
    ASSERT_NE(exists, nullptr);
    ASSERT_NE(compare, nullptr);
    cimom::Scope scope;
    const CMPIBroker *b = kalixCimomBroker();
    Filer *owner = nullptr;
    // exists finds the filer through the managed list, which is why it was registered above. On
    // success it hands over a filer record that the caller frees; in the cases that return 0 the
    // pointer stays null.
    EXPECT_EQ(exists(b, cimom::newContext(),
                     cimom::newObjectPath(systemPath("KALIX:" + sysidOf("cf-takeover"))), &owner),
              1);
    ASSERT_NE(owner, nullptr);
    EXPECT_STREQ(owner->mFilerID, sysidOf("cf-takeover").c_str());
    freeFiler(owner);
    owner = nullptr;
    EXPECT_EQ(exists(b, cimom::newContext(), cimom::newObjectPath(systemPath("KALIX:9999")), &owner),
              0);
    EXPECT_EQ(owner, nullptr);

    // The registered "sleepy" filer never answers: after the wait it does not exist.
    registerFiler("sleepy");
    EXPECT_EQ(exists(b, cimom::newContext(),
                     cimom::newObjectPath(systemPath("KALIX:" + sysidOf("sleepy"))), &owner),
              0);
    EXPECT_EQ(owner, nullptr);

    KALIXSysInfo i1{}, i2{};
    char id1[] = "sys1", id2[] = "sys2";
    i1.mSysId = id1;
    i2.mSysId = id1;
    // The members are the system information, the operational status and the health. Against a,
    // healthOnly changes the health from 5 to 25, and opChanged changes the status from 2 to 3.
    KALIXStorageSystem a{&i1, 2, 5}, healthOnly{&i2, 2, 25}, opChanged{&i2, 3, 5};
    EXPECT_EQ(compare(&a, &healthOnly, 0), 1) << "a change of health alone is no modification";
    EXPECT_EQ(compare(&a, &opChanged, 0), 0);
    // With the last argument 1 only the identity is compared, so a changed status still matches.
    // That is why the next check, with another system ID, must give 0.
    EXPECT_EQ(compare(&a, &opChanged, 1), 1);
    i2.mSysId = id2;
    EXPECT_EQ(compare(&a, &healthOnly, 1), 0);
    EXPECT_EQ(compare(nullptr, nullptr, 0), 1);
    EXPECT_EQ(compare(&a, nullptr, 0), 0);
}

// A Name the decoder cannot read fails the get with the decoder's text (a Name without a value
// has no prefix either); an indication list that cannot be made fails with the model's text.
TEST(StorageSystemModel, FailuresCarryTheirOwnTexts) {
    Model m;
    ASSERT_NE(m.h, nullptr) << dlerror();
    auto get = m.fn<KVRGetInstanceFunc>("getInstanceImpl");
    auto elements = m.fn<KVREnumIndElementsFunc>("enumIndElements");
    ASSERT_NE(get, nullptr);
    ASSERT_NE(elements, nullptr);
    cimom::Scope scope;
    auto textOf = [](const CMPIStatus &st) {
        const char *t = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
        return std::string(t != nullptr ? t : "<none>");
    };

    cimom::PathData noValue = systemPath("");
    noValue.setKey("Name", cimom::Value::nullOf(CMPI_string));
    // The first Name has no value and fails at the prefix. The second has a prefix with nothing
    // after it, so it gets past that step and fails at the system name.
    const std::pair<cimom::PathData, std::string> cases[] = {
        {noValue, "Failed to extract the prefix in Name"},
        {systemPath("KALIX:"), "Failed extract system name in Name"},
    };
    for (const auto &[path, text] : cases) {
        SCOPED_TRACE(text);
        CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
        EXPECT_EQ(get(kalixCimomBroker(), cimom::newContext(), &st, cimom::newObjectPath(path),
                      nullptr),
                  nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(textOf(st), text);
    }

    // Never asked: the list fails first.
    std::unique_ptr<Filer, void (*)(Filer *)> filer(
        newFiler("nowhere", "127.0.0.1", "root", "unused", CX_HTTP, 1, CX_FILER), freeFiler);
    // Makes the creation of a list in the named library fail while it is in scope. hit() confirms
    // that the failure really took place, so the error below can't come from somewhere else.
    kalix::test::ListFault fault("libstoragesystemmodel");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    EXPECT_EQ(elements(kalixCimomBroker(), cimom::newContext(), filer.get(), 0, &st), nullptr);
    EXPECT_TRUE(fault.hit());
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(textOf(st), "KALIX_StorageSystem Insufficient Memory to allocate result list");
}

// Through kalix-cimom with a filer list of its own: three filers, one of which gives no record.
class StorageSystemCimom : public ::testing::Test {
protected:
    // Each kalix-cimom run is a process of its own, and the data directory is what carries the
    // filers from these runs to the later ones. The password goes through standard input, as
    // "password=string@-" asks.
    static void SetUpTestSuite() {
        dataDir_ = new TempDir;
        for (const char *id : {"cf-connected", "cf-takeover", "cf-broken"}) {
            const std::string password = std::string("pw-") + id;
            auto r = kalix::test::runCimom({"ci",
                                            "KALIX_FilerData.hostName=\"127.0.0.1\",port=" +
                                                std::to_string(gEnv->sim.port(id)),
                                            "userName=string:root", "password=string@-",
                                            "comMechanism=string:HTTP", "corvexDevice=uint32:0"},
                                           dataDir_->path(), &password);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    static void TearDownTestSuite() {
        delete dataDir_;
        dataDir_ = nullptr;
    }
    static kalix::test::CimomRun run(const std::vector<std::string> &args) {
        return kalix::test::runCimom(args, dataDir_->path());
    }
    // The Name is built from the same system ID the simulator reports, so the path fits the filer
    // that was registered under this ID.
    static std::string path(const char *id) {
        return "KALIX_StorageSystem.CreationClassName=\"KALIX_StorageSystem\",Name=\"KALIX:" +
               sysidOf(id) + "\"";
    }
    // Kept apart from the directory of Env, so the filers that other tests register in this
    // process don't appear in the enumeration.
    static TempDir *dataDir_;
};
TempDir *StorageSystemCimom::dataDir_ = nullptr;

TEST_F(StorageSystemCimom, EnumerationGivesOneInstancePerFilerThatAnswers) {
    auto r = run({"--json", "ei", "KALIX_StorageSystem"});
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    // cf-broken was registered too, but its failover state can't be read. It is left out without
    // failing the enumeration, and the other two come in the order they were registered.
    ASSERT_EQ(doc["objects"].size(), 2u) << r.out;
    std::vector<std::string> names;
    for (const json &o : doc["objects"])
        names.push_back(o.dump());
    EXPECT_NE(names[0].find(sysidOf("cf-connected")), std::string::npos);
    EXPECT_NE(names[1].find(sysidOf("cf-takeover")), std::string::npos);
    EXPECT_NE(names[1].find("\"OperationalStatus\""), std::string::npos);

    auto g = run({"gi", path("cf-takeover")});
    ASSERT_EQ(g.status, 0) << g.err;
    for (const char *line : {"ElementName = \"kalix-cf-takeover\";", "OperationalStatus = {3};",
                             "EnabledDefault = 12;", "NameFormat = \"other\";",
                             "Dedicated = {3, 15, 16, 21, 25};"})
        EXPECT_NE(g.out.find(line), std::string::npos) << line << "\n" << g.out;
}

TEST_F(StorageSystemCimom, KalixiPassesARequestAndReportsARefusedOne) {
    // The answer of the filer is found in the output of the method, so its own system ID proves
    // that the request reached the right filer.
    auto ok = run({"cm", path("cf-connected"), "kalixi",
                   "api=string:<system-get-info/>"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("ReturnValue = 0;"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("<system-id>" + sysidOf("cf-connected") + "</system-id>"),
              std::string::npos)
        << ok.out;

    // A request the filer refuses is still a successful method call: the program exits with 0, and
    // the refusal shows in ReturnValue 1 with the filer's text in OUT.
    auto refused = run({"cm", path("cf-connected"), "kalixi", "api=string:<no-such-api/>"});
    ASSERT_EQ(refused.status, 0) << refused.err;
    EXPECT_NE(refused.out.find("ReturnValue = 1;"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("OUT = \"Unable to find API: no-such-api\";"), std::string::npos)
        << refused.out;

    // Without the api argument the call also succeeds with ReturnValue 1, but there is no OUT to
    // read a reason from.
    auto none = run({"cm", path("cf-connected"), "kalixi"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.out.find("ReturnValue = 1;"), std::string::npos);
    EXPECT_EQ(none.out.find("OUT"), std::string::npos) << none.out;
}

TEST_F(StorageSystemCimom, KalixiLogsSizesNeverTheBodies) {
    const std::string log = dataDir_->file("kalixi.log");
    const std::string api = "<registry-set><registry-key>k</registry-key>"
                            "<registry-value>TopSecretValue</registry-value></registry-set>";
    // runCimom puts "--log-level 0" before these arguments, so the level given here has to take
    // precedence for the log to hold anything.
    auto r = run({"--log", log, "--log-level", "4", "--trace-level", "3", "cm",
                  path("cf-connected"), "kalixi", "api=string:" + api});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("ReturnValue = 0;"), std::string::npos) << r.out;
    std::string text = kalix::test::readFile(log);
    // This line must be present for the two checks after it to mean something; in an empty log the
    // body would be missing too.
    EXPECT_NE(text.find("kalixi: request of " + std::to_string(api.size()) + " bytes passed"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("TopSecretValue"), std::string::npos) << text;
    EXPECT_EQ(text.find("<registry-set>"), std::string::npos) << text;
}

// The exit status of kalix-cimom is the CIM error code: 4 for an invalid parameter, 6 for not
// found and 17 for an unknown method. Two rows share code 6 and differ by text: "KALIX2000" has no
// colon and can't be split into prefix and ID, while "KALIX:42" can be split but names no
// registered filer.
TEST_F(StorageSystemCimom, MethodErrors) {
    struct Row {
        std::vector<std::string> args;
        int rc;
        const char *message;
    } rows[] = {
        {{"cm", path("cf-connected"), "kalixi", "api=uint32:5"}, 4,
         "KALIX_StorageSystem api Must be type string, or NULL"},
        {{"cm", path("cf-connected"), "reboot"}, 17, "reboot"},
        {{"cm", "KALIX_StorageSystem.CreationClassName=\"KALIX_StorageSystem\",Name=\"KALIX2000\"",
          "kalixi"},
         6, "KALIX_StorageSystem Instance not found"},
        {{"cm", "KALIX_StorageSystem.CreationClassName=\"KALIX_StorageSystem\",Name=\"KALIX:42\"",
          "kalixi"},
         6, "KALIX_StorageSystem Unable to get filer information"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.message);
        auto r = run(row.args);
        EXPECT_EQ(r.status, row.rc) << r.out << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
}

} // namespace
