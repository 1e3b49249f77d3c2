// Trap indications against kalix-filersim: the managed filer of a sender address, alert
// indications from real v1 and v2c traps sent with snmptrap (severity, texts, one alert per
// trap), the foreign sender dropped, and the machine started and stopped under traffic.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

#include "../storagesystem/simworld.hpp"

namespace cimom = kalix::cimom;
using nlohmann::json;
using kalix::test::Simulator;
using kalix::test::TempDir;

namespace {

json interfaces(std::initializer_list<const char *> addresses) {
    json list = json::array();
    int n = 0;
    for (const char *a : addresses)
        list.push_back({{"name", "e0" + std::string(1, static_cast<char>('a' + n++))},
                        {"addresses", json::array({{{"address", a}}})}});
    return list;
}

json world() {
    json east = kalix::test::filerObject("east", "3000000001");
    east["interfaces"] = interfaces({"10.0.0.5", "127.0.0.1"});
    east["aggregates"] = json::array({{{"name", "aggr0"}, {"uuid", "east-aggr0"}}});
    // The quota tests resolve against this volume: treeid=3 becomes the qtree projects and so
    // /vol/vol1/projects. user1 has a quota entry here and is expected with a full identity, while
    // a user without one comes back under the bare name.
    east["volumes"] = json::array({{{"name", "vol1"}, {"uuid", "uuid-vol1"}, {"type", "flex"},
                                    {"aggregate", "aggr0"}, {"size-total", 10737418240ull},
                                    {"qtrees", json::array({{{"id", 0}, {"name", "home"}},
                                                            {{"id", 3}, {"name", "projects"}}})},
                                    {"quotas", json::array({{{"type", "user"}, {"target", "user1"},
                                                             {"qtree", ""}}})}}});
    json west = kalix::test::filerObject("west", "3000000002");
    west["interfaces"] = interfaces({"127.0.0.5"});
    json mute = kalix::test::filerObject("mute", "3000000003");
    // Makes the address query of this filer fail. The reason text is matched later in the status
    // message, so both must change together.
    mute["faults"] = {{"snmp-get-next", {{"errno", 13001}, {"reason", "snmp is off"}}}};
    return {{"filers", json::array({east, west, mute})}};
}

// The variables are set before initProvKit runs, so that the library under test finds them from
// its first use. dir is declared before sim, so the simulator is destroyed first, while its
// directory still exists.
struct Env : ::testing::Environment {
    TempDir dir;
    Simulator sim;
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
        // Port 0 lets the system choose a free port, which keeps parallel runs apart; trapPort()
        // asks the listener which one it got.
        setenv("KALIX_TRAP_PORT", "0", 1);
        setenv("KALIX_TRAP_ADDRESS", "127.0.0.1", 1);
        ASSERT_TRUE(sim.start(world(), dir)) << "the simulator did not start";
        initProvKit(kalixCimomBroker());
    }
};
// Runs during static initialisation, so the environment is known before the tests start.
// GoogleTest owns the object and deletes it; gEnv only borrows it, for registerFiler to look up
// the simulator's ports.
Env *gEnv = static_cast<Env *>(::testing::AddGlobalTestEnvironment(new Env));

// Lets unique_ptr hand the filer back through freeFiler instead of delete. unique_ptr does not
// call its deleter for a null pointer, so a failed lookup needs no special case.
struct FilerFree {
    void operator()(Filer *f) const { freeFiler(f); }
};
using FilerPtr = std::unique_ptr<Filer, FilerFree>;

// Everything that is neither "east" nor "west" yields the serial number of mute, so a filer added
// to world() needs a branch here too.
const char *sysidOf(const std::string &id) {
    return id == "east" ? "3000000001" : id == "west" ? "3000000002" : "3000000003";
}

void registerFiler(const std::string &id) {
    Filer *f = newFiler(sysidOf(id), "127.0.0.1", "root", ("pw-" + id).c_str(), CX_HTTP,
                        static_cast<unsigned>(gEnv->sim.port(id)), CX_FILER);
    CMPIStatus st = addFilerToList(kalixCimomBroker(), f);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << id;
}

// Copies the message into a std::string; a status without a message gives an empty one, so the
// result can be streamed into any failure text.
std::string msgOf(const CMPIStatus &st) {
    return st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : "";
}

// ---- The filer of an address ----

TEST(FilerByAddress, AnyAddressOfAFilerFindsItAndAnUnreachableFilerEndsTheSearch) {
    registerFiler("east");
    registerFiler("west");
    cimom::Scope scope;
    struct Row {
        const char *address;
        const char *filer;   // nullptr: none
    } rows[] = {{"10.0.0.5", "3000000001"}, {"127.0.0.1", "3000000001"},
                {"127.0.0.5", "3000000002"}, {"127.0.0.2", nullptr}, {"", nullptr}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.address);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        FilerPtr f(findFilerByIPAddress(kalixCimomBroker(), r.address, &st));
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        if (r.filer == nullptr) {
            EXPECT_EQ(f, nullptr);
        } else {
            ASSERT_NE(f, nullptr);
            EXPECT_STREQ(f->mFilerID, r.filer);
        }
        // The trap check has to agree with the lookup on each row. It reports no status, so a null
        // filer is its whole answer for a foreign sender.
        FilerPtr sender(findTrapSenderFiler(kalixCimomBroker(), r.address));
        EXPECT_EQ(sender != nullptr, r.filer != nullptr);
    }

}

TEST(FilerByAddress, AFilerWhoseAddressesCannotBeReadEndsTheLookupButNotTheTrapCheck) {
    // mute is registered ahead of west on purpose. The address asked for belongs to west, yet the
    // lookup is expected to fail with mute's reason instead of going on, whereas the trap check
    // passes over mute and still finds west.
    registerFiler("mute");
    registerFiler("west");
    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    FilerPtr f(findFilerByIPAddress(kalixCimomBroker(), "127.0.0.5", &st));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(msgOf(st).find("snmp is off"), std::string::npos) << msgOf(st);
    FilerPtr sender(findTrapSenderFiler(kalixCimomBroker(), "127.0.0.5"));
    ASSERT_NE(sender, nullptr) << "one unreachable filer must not silence the traps of the others";
    EXPECT_STREQ(sender->mFilerID, "3000000002");
}

// ---- Alert indications ----

using PortFunc = int (*)();
using InjectFunc = void (*)(long, const char *, KVRList *);

// Finds a function in the listener library that is already in the process. The result is null when
// the library has not been loaded yet, so callers ask only after an activation has brought it in,
// and check for null.
template <class F>
F listenerFunction(const char *name) {
    // RTLD_NOLOAD returns a handle only for a library that is already resident. A plain dlopen
    // would load it here and hide that the code under test had not done so.
    void *h = dlopen("libtrapwatch.so", RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return nullptr;
    auto f = reinterpret_cast<F>(dlsym(h, name));
    // Gives back the reference dlopen just took. The pointer stays valid only as long as another
    // holder keeps the library loaded.
    dlclose(h);
    return f;
}

// Gives 0 both when the library is not loaded and when the listener has no port open, so a test
// for more than 0 covers the two cases.
int trapPort() {
    auto port = listenerFunction<PortFunc>("trapwatchBoundPort");
    return port != nullptr ? port() : 0;
}

// Unpacks the wait status of the shell into an exit code. A command ended by a signal gives -1,
// which no caller can mistake for success.
int run(const std::string &cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A trap sent with snmptrap from source: v1 (its number the specific trap) or v2c (the last
// sub-identifier of its OID), with one text binding when text is given.
void sendTrap(int version, const char *source, long number, const char *text = nullptr) {
    std::string cmd = "snmptrap -v " + std::string(version == 1 ? "1" : "2c") +
                      " -c public --clientaddr=" + source + " 127.0.0.1:" +
                      std::to_string(trapPort());
    // Number 87 travels differently per version: v1 sends generic trap 6 with specific number 87,
    // v2c sends the OID .1.3.6.1.4.1.789.0.87. The empty quoted argument is the uptime, which
    // snmptrap then fills in itself.
    if (version == 1)
        cmd += " .1.3.6.1.4.1.789 127.0.0.1 6 " + std::to_string(number) + " ''";
    else
        cmd += " '' .1.3.6.1.4.1.789.0." + std::to_string(number);
    // The text goes to the shell between single quotes, so commas, blanks and equals signs pass
    // unchanged, but it must not contain a single quote.
    if (text != nullptr)
        cmd += std::string(" .1.3.6.1.4.1.789.1.2.0 s '") + text + "'";
    cmd += " >/dev/null 2>&1";
    // Exit status 0 means the trap was sent, not that it arrived: traps are not acknowledged. Each
    // test therefore waits for an indication or a trace line afterwards.
    ASSERT_EQ(run(cmd), 0) << cmd;
}

// Shared and constant; a test that needs a different namespace copies it and changes nameSpace in
// the copy.
const cimom::Filter kAlerts =
    cimom::filterFromQuery("SELECT * FROM KALIX_AlertIndication", "root/kalix");

// The order matters: the filter is authorised, then activated, then delivery is enabled. The port
// is checked last because the listener is running only once the activation has subscribed the
// traps.
void startAlerts() {
    ASSERT_EQ(cimom::authorizeFilter(kAlerts).effectiveRc(), CMPI_RC_OK);
    cimom::Outcome a = cimom::activateFilter(kAlerts);
    ASSERT_EQ(a.effectiveRc(), CMPI_RC_OK) << a.effectiveMessage();
    ASSERT_EQ(cimom::enableIndications(kAlerts.providerClass).effectiveRc(), CMPI_RC_OK);
    ASSERT_GT(trapPort(), 0) << "the activation subscribes the traps";
}

// Keeps a property that is missing apart from one that is present but null. The tests rely on it:
// a trap without bindings leaves Description absent, a number binding sets it to null.
std::string text(const cimom::InstanceData &i, const char *name) {
    const cimom::Value *v = i.property(name);
    return v == nullptr ? "<absent>" : v->null ? "<null>" : v->text();
}

// 999999 stands for absent and for null alike. No test expects that value, so a missing number
// fails the comparison.
CMPIUint64 number(const cimom::InstanceData &i, const char *name) {
    const cimom::Value *v = i.property(name);
    return v != nullptr && !v->null ? v->asUint() : 999999;
}

// Polls up to 100 times with 50 ms between, about 5 seconds in all. Older lines match as well, so
// callers clear the log before they send the trap they wait for.
bool waitForTrace(const std::string &needle) {
    for (int i = 0; i < 100; ++i) {
        for (const auto &l : cimom::logLines())
            if (l.trace && l.text.find(needle) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(AlertIndication, EachTrapOfAManagedFilerGivesOneAlertWithItsSeverityAndTexts) {
    registerFiler("east");
    startAlerts();
    struct Row {
        int version;
        long trap;
        const char *text;
        CMPIUint16 severity;
    } rows[] = {
        {2, 87, "Fan 2 failed", 7},
        {1, 176, "Quota exceeded on vol1", 6},
        {2, 22, "Disk shelf warning", 2},     // a number with 35 rows in the table
        {1, 2, "Cluster giveback", 2},
        {2, 666, "Battery low", 6},
        {1, 134, "Volume nearly full", 4},    // 24 rows
    };
    // Counts the indications already checked. For each row the test waits for seen + 1 of them and
    // looks at index seen; a surplus alert from an earlier trap would land at that index and fail
    // the TrapID check.
    std::size_t seen = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.trap);
        sendTrap(r.version, "127.0.0.1", r.trap, r.text);
        ASSERT_TRUE(cimom::waitForIndications(seen + 1, 10));
        // This is a local copy, and a refers into it, so it has to live to the end of the
        // iteration.
        auto all = cimom::indications();
        const cimom::InstanceData &a = all.at(seen).instance;
        seen = all.size();
        EXPECT_EQ(all.back().nameSpace, "root/kalix");
        EXPECT_EQ(a.path.className, "KALIX_AlertIndication");
        EXPECT_EQ(number(a, "TrapID"), static_cast<CMPIUint64>(r.trap));
        EXPECT_EQ(number(a, "PerceivedSeverity"), r.severity);
        // The name is expected without its MIB prefix and with the rest of the OID kept:
        // .1.3.6.1.4.1.789.1.2.0 turns into enterprises.789.1.2.0.
        EXPECT_EQ(text(a, "EventID"), "enterprises.789.1.2.0");
        EXPECT_EQ(text(a, "Description"), r.text);
        EXPECT_EQ(text(a, "ProbableCauseDescription"), r.text);
        EXPECT_EQ(text(a, "SystemName"), "127.0.0.1");
        EXPECT_EQ(text(a, "SystemCreationClassName"), "KALIX_StorageSystem");
        EXPECT_EQ(text(a, "ProviderName"), "KALIX_AlertIndication");
        EXPECT_EQ(number(a, "AlertingElementFormat"), 2u);
        EXPECT_EQ(number(a, "AlertType"), 1u);
        EXPECT_EQ(number(a, "ProbableCause"), 1u);
        EXPECT_NE(text(a, "EventTime"), "<absent>");
        const std::string element = text(a, "AlertingManagedElement");
        EXPECT_NE(element.find("KALIX_AlertIndication"), std::string::npos) << element;
        EXPECT_NE(element.find("TrapID=" + std::to_string(r.trap)), std::string::npos) << element;
    }

    // A number outside the table, a foreign sender and a trap without bindings: only the
    // last one alerts, without the texts of a binding.
    cimom::clearLog();
    sendTrap(2, "127.0.0.1", 88, "not a storage OS event");
    sendTrap(2, "127.0.0.2", 87, "forged");
    ASSERT_TRUE(waitForTrace("Trap 87 from 127.0.0.2 dropped"));
    sendTrap(1, "127.0.0.1", 115);
    ASSERT_TRUE(cimom::waitForIndications(seen + 1, 10));
    // A wrong extra alert could still be under way when the expected one arrives, so the count is
    // taken after a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto all = cimom::indications();
    ASSERT_EQ(all.size(), seen + 1) << "one alert per trap, none for 88 or the foreign sender";
    const cimom::InstanceData &bare = all.back().instance;
    EXPECT_EQ(number(bare, "TrapID"), 115u);
    EXPECT_EQ(number(bare, "PerceivedSeverity"), 5u);
    for (const char *p : {"EventID", "Description", "ProbableCauseDescription", "AlertingManagedElement"})
        EXPECT_EQ(text(bare, p), "<absent>") << p;
    EXPECT_EQ(cimom::deActivateFilter(kAlerts).effectiveRc(), CMPI_RC_OK);
}

TEST(AlertIndication, ABindingNameWithoutTheMibPrefixIsTakenWholeAndANumberBindingHasNoText) {
    registerFiler("east");
    startAlerts();
    // Injection is needed here because it lets the test choose the binding's name and type freely.
    auto inject = listenerFunction<InjectFunc>("trapwatchInjectTrap");
    ASSERT_NE(inject, nullptr);
    KVRList *vars = KVRList_new();
    auto *node = static_cast<varListData *>(kvrcalloc(1, sizeof(varListData)));
    node->name = kvrstrdup("enterprises.789.1.1.0");
    node->mDataType = CMPI_sint32;
    // An integer payload owns no memory, so free_node_data is left unset.
    node->data.mdata_int = -5;
    ASSERT_NE(KVRList_append(vars, node), 0);
    inject(63, "127.0.0.1", vars);
    ASSERT_TRUE(cimom::waitForIndications(1, 10));
    const cimom::InstanceData a = cimom::indications().at(0).instance;
    EXPECT_EQ(text(a, "EventID"), "enterprises.789.1.1.0");
    EXPECT_EQ(text(a, "Description"), "<null>");
    EXPECT_EQ(text(a, "ProbableCauseDescription"), "<null>");
    EXPECT_EQ(number(a, "PerceivedSeverity"), 3u);
    // The listener's bindings are as they were.
    EXPECT_STREQ(node->name, "enterprises.789.1.1.0");
    EXPECT_EQ(node->data.mdata_int, -5);
    // Frees node together with the list, so the two checks that read node have to come first.
    KVRList_free(vars, [](void *v) { free_varListData(static_cast<varListData *>(v)); });
    EXPECT_EQ(cimom::deActivateFilter(kAlerts).effectiveRc(), CMPI_RC_OK);
}

TEST(AlertIndication, FiltersShareOneNamespaceAndTheLastDeactivationUnsubscribes) {
    registerFiler("east");
    startAlerts();
    // Two activations of one filter are now outstanding, so the first deactivation below must
    // leave the traps subscribed.
    ASSERT_EQ(cimom::activateFilter(kAlerts, false).effectiveRc(), CMPI_RC_OK);
    cimom::Filter other = kAlerts;
    other.nameSpace = "root/other";
    // Both calls run before the loop body is entered, the authorisation first. Neither refusal may
    // leave state behind, since the same filter has to start cleanly at the end of the test.
    for (cimom::Outcome o : {cimom::authorizeFilter(other), cimom::activateFilter(other)}) {
        EXPECT_EQ(o.effectiveRc(), CMPI_RC_ERR_NOT_SUPPORTED);
        EXPECT_EQ(o.effectiveMessage(),
                  "KALIX_AlertIndication: Indications cannot be active in more than one namespace");
    }
    // One deactivation of two: still subscribed.
    ASSERT_EQ(cimom::deActivateFilter(kAlerts, false).effectiveRc(), CMPI_RC_OK);
    sendTrap(2, "127.0.0.1", 87, "still here");
    ASSERT_TRUE(cimom::waitForIndications(1, 10));
    // Disabled: queued traps are dropped.
    ASSERT_EQ(cimom::disableIndications(kAlerts.providerClass).effectiveRc(), CMPI_RC_OK);
    sendTrap(2, "127.0.0.1", 87, "while disabled");
    // The trap needs time to arrive and be discarded while delivery is off. Enabling at once could
    // let it through and spoil the count of 1 below.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(cimom::enableIndications(kAlerts.providerClass).effectiveRc(), CMPI_RC_OK);
    // The last deactivation: nothing arrives any more, and another namespace may start.
    ASSERT_EQ(cimom::deActivateFilter(kAlerts).effectiveRc(), CMPI_RC_OK);
    auto inject = listenerFunction<InjectFunc>("trapwatchInjectTrap");
    ASSERT_NE(inject, nullptr);
    inject(87, "127.0.0.1", nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The one indication is "still here"; neither the trap sent while disabled nor the one
    // injected after the last deactivation may add to it.
    EXPECT_EQ(cimom::indications().size(), 1u);
    cimom::Outcome o = cimom::activateFilter(other);
    EXPECT_EQ(o.effectiveRc(), CMPI_RC_OK) << o.effectiveMessage();
    EXPECT_EQ(cimom::deActivateFilter(other).effectiveRc(), CMPI_RC_OK);
}

TEST(AlertIndication, StartAndStopUnderTrafficNeitherHangsNorLosesTheMachine) {
    registerFiler("east");
    startAlerts();
    auto inject = listenerFunction<InjectFunc>("trapwatchInjectTrap");
    ASSERT_NE(inject, nullptr);
    std::atomic<bool> stop{false};
    // Injects without a pause, so that nearly every stop and start below meets a trap in progress.
    // The udp thread sends at most ten, because each one starts a process.
    std::thread sender([&] {
        while (!stop.load())
            inject(87, "127.0.0.1", nullptr);
    });
    std::thread udp([&] {
        for (int i = 0; i < 10 && !stop.load(); ++i)
            sendTrap(2, "127.0.0.1", 13, "burst");
    });
    // The checks in this loop are EXPECT and not ASSERT: leaving the test early would destroy
    // threads that are still joinable, which ends the program through std::terminate.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(cimom::deActivateFilter(kAlerts).effectiveRc(), CMPI_RC_OK);
        EXPECT_EQ(cimom::disableIndications(kAlerts.providerClass).effectiveRc(), CMPI_RC_OK);
        EXPECT_EQ(cimom::activateFilter(kAlerts).effectiveRc(), CMPI_RC_OK);
        EXPECT_EQ(cimom::enableIndications(kAlerts.providerClass).effectiveRc(), CMPI_RC_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Has to precede the joins, as the sender thread loops until it sees the flag.
    stop.store(true);
    sender.join();
    udp.join();
    // Still active and delivering after the churn.
    sendTrap(2, "127.0.0.1", 627, "after the churn");
    bool found = false;
    // The flood leaves an unknown number of indications, so the search goes by text instead of by
    // index, for up to 200 rounds of 50 ms, about 10 seconds.
    for (int i = 0; i < 200 && !found; ++i) {
        for (const auto &ind : cimom::indications())
            found = found || text(ind.instance, "Description") == "after the churn";
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(cimom::deActivateFilter(kAlerts).effectiveRc(), CMPI_RC_OK);
}

// ---- Quota indications ----

const cimom::Filter kQuotas =
    cimom::filterFromQuery("SELECT * FROM KALIX_FSQuotaIndication", "root/kalix");

void startQuotas() {
    cimom::Outcome a = cimom::activateFilter(kQuotas);
    ASSERT_EQ(a.effectiveRc(), CMPI_RC_OK) << a.effectiveMessage();
    ASSERT_EQ(cimom::enableIndications(kQuotas.providerClass).effectiveRc(), CMPI_RC_OK);
}

// A trap of the listener with one text binding; the binding is checked unchanged after.
void injectQuotaTrap(long number, const char *sender, const std::string &text) {
    auto inject = listenerFunction<InjectFunc>("trapwatchInjectTrap");
    ASSERT_NE(inject, nullptr);
    KVRList *vars = KVRList_new();
    auto *node = static_cast<varListData *>(kvrcalloc(1, sizeof(varListData)));
    node->name = kvrstrdup("SNMPv2-SMI::enterprises.789.1.2.0");
    node->mDataType = CMPI_charsptr;
    node->free_node_data = kvrfree;
    node->data.mdata_chars = kvrstrdup(text.c_str());
    ASSERT_NE(KVRList_append(vars, node), 0);
    inject(number, sender, vars);
    // inject returns after the callbacks have run, so a parser that cut the text up in place would
    // show here.
    EXPECT_EQ(std::string(node->data.mdata_chars), text) << "the listener's binding is left as it was";
    KVRList_free(vars, [](void *v) { free_varListData(static_cast<varListData *>(v)); });
}

TEST(FSQuotaIndication, QuotaTrapsOfAManagedFilerNameTheirPrincipalPathAndFileSystem) {
    registerFiler("east");
    startQuotas();
    // Traced through the first row: the disk limit 1024 counts kilobytes and becomes 1024 * 1024 =
    // 1048576 bytes, and treeid=3 selects the qtree projects. A limit on files is taken as it
    // stands.
    const std::string full =
        "status=exceeded, type=hard, user=user1, volume=vol1, limit_item=disk, limit_value=1024, treeid=3";
    // An unread limit and a refused one differ: Limit is 0 when no limit_value was read, but null
    // when the figure cannot be used. 18014398509481984 is 2 to the power 54, so it fits 64 bits
    // by itself, yet times 1024 it would be 2 to the power 64 and wrap to 0.
    struct Row {
        const char *text;
        // QuotaType is 1 for a user, 3 for a tree alone, 4 for a user within a tree, and 65535 if
        // neither was read. WhichLimit is 1 for files, 2 for disk and 3 without a limit_item. A
        // refused treeid counts as no tree, hence type 1 and the path of the volume.
        const char *quotaType, *whichLimit, *limit, *path, *identity;
    } rows[] = {
        {full.c_str(), "4", "2", "1048576", "/vol/vol1/projects", "KALIX:3000000001:U:user1"},
        {"status=exceeded, type=hard, user=user1, volume=vol1, limit_item=files, limit_value=1024",
         "1", "1", "1024", "/vol/vol1", "KALIX:3000000001:U:user1"},
        {"status=normal, type=soft, volume=vol1, limit_item=disk, limit_value=2, treeid=3",
         "3", "2", "2048", "/vol/vol1/projects", "<null>"},
        {"status=exceeded, type=hard, user=nobody, volume=vol1, limit_item=disk, limit_value=1",
         "1", "2", "1024", "/vol/vol1", "nobody"},
        // A blank-only value ends the pairs: nothing after it is read.
        {"status=exceeded, type= , user=user1, volume=vol1", "65535", "3", "0", "<null>", "<null>"},
        // No "status": nothing is read, the trap still alerts.
        {"user=user1, volume=vol1, limit_value=5", "65535", "3", "0", "<null>", "<null>"},
        // Hostile figures: refused, never wrapped or read as negative.
        {"status=exceeded, user=user1, volume=vol1, limit_item=files, limit_value=99999999999999999999",
         "1", "1", "<null>", "/vol/vol1", "KALIX:3000000001:U:user1"},
        {"status=exceeded, user=user1, volume=vol1, limit_item=disk, limit_value=-1024, treeid=-3",
         "1", "2", "<null>", "/vol/vol1", "KALIX:3000000001:U:user1"},
        {"status=exceeded, user=user1, volume=vol1, limit_item=disk, limit_value=18014398509481984, "
         "treeid=99999999999",
         "1", "2", "<null>", "/vol/vol1", "KALIX:3000000001:U:user1"},
    };
    std::size_t seen = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        injectQuotaTrap(176, "127.0.0.1", r.text);
        ASSERT_TRUE(cimom::waitForIndications(seen + 1, 10));
        const cimom::InstanceData q = cimom::indications().at(seen).instance;
        seen = cimom::indications().size();
        EXPECT_EQ(q.path.className, "KALIX_FSQuotaIndication");
        EXPECT_EQ(text(q, "QuotaType"), r.quotaType);
        EXPECT_EQ(text(q, "WhichLimit"), r.whichLimit);
        EXPECT_EQ(text(q, "Limit"), r.limit);
        // The trap texts carry no usage figure, and AmountUsed is expected to equal the limit,
        // null included.
        EXPECT_EQ(text(q, "AmountUsed"), r.limit);
        EXPECT_EQ(text(q, "Path"), r.path);
        EXPECT_EQ(text(q, "IdentityID"), r.identity);
        // Holds for the rows where nothing was parsed as well, because the filer is known from the
        // sender and not from the text.
        EXPECT_EQ(text(q, "FileSystem"), "KALIX:3000000001");
        EXPECT_NE(text(q, "IndicationTime"), "<absent>");
    }

    // Real traps: 176 and 177 with one text give the same indication; a foreign sender none.
    cimom::clearLog();
    // The foreign trap goes first and its drop is awaited, so the two indications that follow can
    // only belong to the managed sender.
    sendTrap(2, "127.0.0.2", 176, full.c_str());
    ASSERT_TRUE(waitForTrace("Trap 176 from 127.0.0.2 dropped"));
    sendTrap(1, "127.0.0.1", 176, full.c_str());
    sendTrap(2, "127.0.0.1", 177, full.c_str());
    ASSERT_TRUE(cimom::waitForIndications(seen + 2, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto all = cimom::indications();
    ASSERT_EQ(all.size(), seen + 2);
    for (const char *p : {"QuotaType", "WhichLimit", "Limit", "AmountUsed", "Path", "IdentityID", "FileSystem"})
        EXPECT_EQ(text(all[seen].instance, p), text(all[seen + 1].instance, p)) << p;
    EXPECT_EQ(text(all[seen].instance, "Path"), "/vol/vol1/projects");
    EXPECT_EQ(cimom::deActivateFilter(kQuotas).effectiveRc(), CMPI_RC_OK);
}

TEST(FSQuotaIndication, TheMachineTextsCarryTheQuotaClass) {
    registerFiler("east");
    startQuotas();
    cimom::Filter other = kQuotas;
    other.nameSpace = "root/other";
    // This activation is refused, so only kQuotas has to be deactivated at the end.
    cimom::Outcome o = cimom::activateFilter(other);
    EXPECT_EQ(o.effectiveRc(), CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(o.effectiveMessage(),
              "KALIX_FSQuotaIndication: Indications cannot be active in more than one namespace");
    EXPECT_EQ(cimom::deActivateFilter(kQuotas).effectiveRc(), CMPI_RC_OK);
}

}  // namespace
