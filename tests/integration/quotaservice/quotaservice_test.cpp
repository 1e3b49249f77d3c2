// The quota management service against kalix-filersim: EnableQuotas to a job
// that the job library follows to completion, the entry methods, the quota
// report paged through cursors (a cursor of another client, an expired one),
// and the argument readers' refusals. Methods are called on the model's entry
// point, where the method codes of failures are seen.
#include <gtest/gtest.h>

#include <kalix_cimom.h>
#include <kalix_test_support.h>
#include <kvr_libnames.h>
#include <provkit.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cimom = kalix::cimom;
using nlohmann::json;

namespace {

// The value the model puts in the method code when a call is turned down without a code of its
// own, as for an unsupported Element type or method. The tables below tell it apart from specific
// codes such as 1 or 9.
constexpr CMPIUint32 kFailed = 0x0FFFFFFF;

// Shared by all tests: the directory holds the simulator's log and its world file, and
// KALIX_DATA_DIR points at it. World creates it first and removes it last.
std::unique_ptr<kalix::test::TempDir> gData;
kalix::test::SimProcess gSimulator;

// Members of extra are assigned over the defaults, so a caller can add a key or replace a default
// one. extra must be a JSON object, since its keys become keys of the volume. The uuid is derived
// from the name (vol1 gives uuid-vol1), and localFS() builds its Name key by the same rule, so
// both must change together.
json volume(const std::string &name, json extra) {
    json v = {{"name", name}, {"uuid", "uuid-" + name}, {"type", "flex"}, {"aggregate", "aggr0"},
              {"size-total", 10737418240ull}, {"size-used", 1073741824ull}};
    for (auto &[k, x] : extra.items())
        v[k] = x;
    return v;
}

// The password is the id followed by -pw, which World::SetUp and diskLimitOnFiler() repeat when
// they connect; a change here has to be made there as well.
json filer(const std::string &id, json volumes) {
    return {{"id", id}, {"user", "root"}, {"password", id + "-pw"},
            {"system", {{"system-id", "77" + std::to_string(id.size())}, {"system-name", id}}},
            {"aggregates", json::array({{{"name", "aggr0"}, {"uuid", id + "-aggr0"}}})},
            {"volumes", volumes}};
}

// north: vol1 with a few entries and quotas off (on takes a second once
// switched on); vol2 with 25 user quotas for paging, quotas on. south: vol9.
json world() {
    // Targets run from user0 to user24 without a repeat. The paging test relies on both facts: it
    // expects 25 records in all and no duplicates.
    json many = json::array();
    for (int i = 0; i < 25; ++i)
        many.push_back({{"type", "user"}, {"target", "user" + std::to_string(i)}, {"qtree", ""},
                        {"disk-limit", "1024"}, {"disk-used", i}, {"files-used", i}});
    // The one second of initialising is what makes the running state observable: the job test
    // polls every 100 ms, so it gets several looks before quotas are on. The jdoe limit of 10240
    // is read back in the entry tests as 10485760 bytes, that is 10240 * 1024.
    json vol1 = volume("vol1", {{"qtrees", json::array({{{"id", 1}, {"name", "home"}}})},
                                {"quotas", json::array({
                                     {{"type", "user"}, {"target", "jdoe"}, {"qtree", ""}, {"disk-limit", "10240"}},
                                     {{"type", "group"}, {"target", "staff"}, {"qtree", ""}, {"disk-limit", "20480"}},
                                     {{"type", "tree"}, {"target", "home"}, {"qtree", ""}, {"disk-limit", "40960"}},
                                 })},
                                {"quota", {{"status", "off"}, {"initializing-seconds", 1}}}});
    json vol2 = volume("vol2", {{"quotas", many}, {"quota", {{"status", "on"}}}});
    json vol0 = volume("vol0", {{"is-root", true}});
    // Two filers are needed so that tests can hand north's service an element that exists, but on
    // south, and tell that refusal from the one for an element that does not exist at all.
    return {{"filers", json::array({filer("north", json::array({vol0, vol1, vol2})),
                                    filer("south", json::array({volume("vol9", {{"is-root", true}})}))})}};
}

// Registered from a namespace-scope initialiser, so gtest knows it before any test runs; gtest
// owns the object and deletes it. The whole program shares one simulator and one broker, so
// changes a test makes to a filer stay visible to later tests.
class World : public ::testing::Environment {
public:
    void SetUp() override {
        gData = std::make_unique<kalix::test::TempDir>("quotaservice");
        ASSERT_NE(gData->path(), "");
        // Set before the provider kit is initialised and the filers are registered, so that both
        // already run with the temporary directory in place.
        setenv("KALIX_DATA_DIR", gData->path().c_str(), 1);
        gSimulator.setStderrFile(gData->file("sim.log"));
        // The simulator has to be up before the filers are registered, because their port numbers
        // are asked from it below. Verbose output goes to sim.log, which requestsSent() later
        // searches.
        ASSERT_TRUE(gSimulator.start(world(), gData->file("world.json"), {"--verbose"}))
            << gSimulator.error();
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        for (const char *id : {"north", "south"}) {
            Filer *rec = newFiler(id, "127.0.0.1", "root", (std::string(id) + "-pw").c_str(), CX_HTTP,
                                  static_cast<unsigned>(gSimulator.port(id)), CX_FILER);
            ASSERT_NE(rec, nullptr);
            ASSERT_EQ(addFilerToList(broker, rec).rc, CMPI_RC_OK);
        }
    }
    void TearDown() override {
        // The reverse of SetUp: the broker goes down while the filers can still answer, then the
        // simulator stops, and only then is the directory with its log deleted.
        cimom::shutdown();
        gSimulator.stop();
        gData.reset();
    }
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

// Keys are all stored as strings. Passing an empty list gives a path with a class name only, as
// userEntry() does for its embedded instance.
cimom::PathData path(const std::string &cls, std::vector<std::pair<std::string, std::string>> keys) {
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = cls;
    for (auto &[k, v] : keys)
        p.setKey(k, cimom::Value::ofString(v));
    return p;
}

// All four keys count when the instance is looked up; the state-methods test alters only Name and
// expects the service not to be found. The filer is chosen by SystemName, for example KALIX:north.
cimom::PathData service(const std::string &f) {
    return path("KALIX_FSQuotaManagementService",
                {{"Name", "KALIX Filesystem Quota Management Service"},
                 {"SystemCreationClassName", "KALIX_StorageSystem"},
                 {"SystemName", "KALIX:" + f},
                 {"CreationClassName", "KALIX_FSQuotaManagementService"}});
}

// The volume is named by its uuid, not by its plain name, so vol must be a name from world() for
// the path to resolve; nosuch gives uuid-nosuch, which no volume has.
cimom::PathData localFS(const std::string &f, const std::string &vol) {
    return path("KALIX_LocalFS", {{"CSCreationClassName", "KALIX_StorageSystem"},
                                   {"CSName", "KALIX:" + f},
                                   {"CreationClassName", "KALIX_LocalFS"},
                                   {"Name", "uuid-" + vol}});
}

cimom::PathData storageSystem(const std::string &f) {
    return path("KALIX_StorageSystem", {{"CreationClassName", "KALIX_StorageSystem"}, {"Name", "KALIX:" + f}});
}

// One method call on the model's entry point, as that client: the status and
// the method code, which the request frame passes on only for a success.
struct Answer {
    CMPIrc rc = CMPI_RC_OK;
    std::string message;
    // Tells a returned code of 0 from no returned code, since code is 0 in both cases.
    bool hasValue = false;
    CMPIUint32 code = 0;
};

// Loads the model library, invokes the method directly and unloads the library again on each call.
// Everything the caller needs is copied into the Answer before the unload. The principal defaults
// to the one the paging tests treat as the owner of a cursor; passing another name plays a second
// client.
Answer modelCall(const cimom::PathData &target, const char *method,
                 const std::vector<cimom::Property> &in, const std::string &principal = "kalix-cimom") {
    // Declared first, so it is destroyed last, after the library has been unloaded and the status
    // cleared.
    cimom::Scope scope;
    KALIXStatus k = KALIX_STATUS_INIT;
    MethImpl m = KVRLoadMethodImpl(KVR_MODEL_FSQMANAGEMENTSERVICE_FILE, &k);
    // A fatal ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // here and the null handle is checked again below before anything is called through it.
    EXPECT_NE(m.mHandle, nullptr) << (k.mErrString != nullptr ? k.mErrString : "");
    clearKALIXStatus(&k);
    Answer a;
    if (m.mHandle == nullptr)
        return a;
    CMPIContext *ctx = cimom::newContext();
    // For CMPI_chars the CMPI convention is to pass the character pointer itself in place of a
    // CMPIValue pointer, hence the cast.
    ctx->ft->addEntry(ctx, CMPIPrincipal, reinterpret_cast<const CMPIValue *>(principal.c_str()),
                      CMPI_chars);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIData d = m.mInvokeMethod(kalixCimomBroker(), ctx, &st, cimom::newObjectPath(target), method,
                                 cimom::newArgs(in), cimom::newArgs({}));
    a.rc = st.rc;
    // The text is copied into a std::string, so the Answer does not depend on the CMPI string. A
    // status without a message becomes an empty string, which the delete table compares against
    // for success.
    a.message = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : "";
    // The code is read from the union only if the data is not marked bad and really is a uint32;
    // otherwise another member of the union would be misread as a code.
    a.hasValue = (d.state & CMPI_badValue) == 0 && d.type == CMPI_uint32;
    a.code = a.hasValue ? d.value.uint32 : 0;
    KVRUnloadMethodImpl(m, &k);
    clearKALIXStatus(&k);
    return a;
}

// The pointer leads into the Outcome itself, so it is valid only while that Outcome lives; do not
// call this on a temporary and keep the result. Null means that the method set no such argument.
const cimom::Value *outArg(const cimom::Outcome &o, const std::string &name) {
    for (auto &p : o.outArgs)
        if (p.name == name)
            return &p.value;
    return nullptr;
}

// 999999 stands for a missing or null return value. It differs from the codes the tests expect, 0
// and 10, so an absent value can't pass as success.
CMPIUint64 returned(const cimom::Outcome &o) {
    return !o.data.empty() && !o.data[0].null ? o.data[0].asUint() : 999999;
}

cimom::Property arg(const std::string &name, cimom::Value v) { return {name, std::move(v)}; }
cimom::Value ref(const cimom::PathData &p) { return cimom::Value::ofRef(p); }
// The width matters: the service refuses NRecords sent as uint32, even with the same number in it.
cimom::Value u64(CMPIUint64 v) { return cimom::Value::ofUint(CMPI_uint64, v); }

} // namespace

namespace {

// Counts the log entries of one request to north. The log covers the whole run, so a single count
// says little; take one before and one after the step in question and compare them.
int requestsSent(const std::string &request) {
    const std::string log = kalix::test::readFile(gData->file("sim.log"));
    const std::string needle = "filersim north: " + request + ":";
    int n = 0;
    for (std::size_t pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1))
        ++n;
    return n;
}

// Quotas switched on return a job that follows the filer's start-up: running
// while the volume initialises, completed at 100 once quotas are on.
TEST(QuotaService, EnableQuotasReturnsAJobThatCompletes) {
    cimom::setTimeScale(0.001);
    // Switching off first gives the test a known start whatever state vol1 is in, and shows that
    // this direction succeeds without a Job argument.
    cimom::Outcome off = cimom::invokeMethod(service("north"), "EnableQuotas",
                                             {arg("OnOff", cimom::Value::ofBool(false)),
                                              arg("Element", ref(localFS("north", "vol1")))});
    ASSERT_TRUE(off.ok()) << off.effectiveMessage();
    EXPECT_EQ(returned(off), 0u);
    EXPECT_EQ(outArg(off, "Job"), nullptr);

    cimom::Outcome on = cimom::invokeMethod(service("north"), "EnableQuotas",
                                            {arg("OnOff", cimom::Value::ofBool(true)),
                                             arg("Element", ref(localFS("north", "vol1")))});
    ASSERT_TRUE(on.ok()) << on.effectiveMessage();
    EXPECT_EQ(returned(on), 0u);
    const cimom::Value *job = outArg(on, "Job");
    ASSERT_TRUE(job != nullptr && job->ref != nullptr);
    EXPECT_EQ(job->ref->className, "KALIX_ConcreteJob");
    std::vector<CMPIUint64> states;
    CMPIUint64 percent = 0;
    // Initialising takes one second in world(), so 15 seconds is ample. If the job never leaves
    // the running state, the loop ends here and the comparison of states fails instead of the test
    // hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        cimom::Outcome g = cimom::getInstance(*job->ref);
        ASSERT_TRUE(g.ok()) << g.effectiveMessage();
        const CMPIUint64 state = g.instances.at(0).property("JobState")->asUint();
        percent = g.instances.at(0).property("PercentComplete")->asUint();
        // Only changes are recorded. Polls that read running, running, running, completed leave
        // just running and completed, so the result does not depend on how many polls fit in.
        if (states.empty() || states.back() != state)
            states.push_back(state);
        // Any state other than running ends the polling, not just completion. A failed job is
        // therefore seen at once, and its state shows up in the comparison below.
        if (state != JOB_STATE_RUNNING)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(states, (std::vector<CMPIUint64>{JOB_STATE_RUNNING, JOB_STATE_COMPLETED}));
    EXPECT_EQ(percent, 100u);
}

// A quota job whose volume's quotas go off fails with the filer's reason.
TEST(QuotaService, ElementsOfOtherFilersOrKindsAreRefused) {
    // The method code and the CMPI status are checked separately because they vary independently:
    // the first two cases share a status but differ in code, and the last two share a code but
    // differ in status.
    struct Case {
        const char *what;
        cimom::PathData element;
        CMPIUint32 code;
        CMPIrc rc;
        const char *message;
    } cases[] = {
        {"other filer", localFS("south", "vol9"), 1, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FSQuotaManagementService: ManagedElement is not managed by this service instance"},
        {"storage system", storageSystem("north"), kFailed, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_FSQuotaManagementService: 'Element' type not supported"},
        {"missing volume", localFS("north", "nosuch"), kFailed, CMPI_RC_ERR_NOT_FOUND,
         "Quota subsystem:Managed Element was not found"},
    };
    for (const Case &c : cases) {
        Answer a = modelCall(service("north"), "EnableQuotas",
                             {arg("OnOff", cimom::Value::ofBool(true)), arg("Element", ref(c.element))});
        EXPECT_EQ(a.code, c.code) << c.what;
        EXPECT_EQ(a.rc, c.rc) << c.what;
        EXPECT_EQ(a.message, c.message) << c.what;
    }
    // The Element is valid here, so only the type of OnOff can cause the refusal; a uint16 of 1 is
    // not taken as true.
    Answer wrongType = modelCall(service("north"), "EnableQuotas",
                                 {arg("OnOff", cimom::Value::ofUint(CMPI_uint16, 1)),
                                  arg("Element", ref(localFS("north", "vol1")))});
    EXPECT_EQ(wrongType.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(wrongType.message,
              "KALIX_FSQuotaManagementService: OnOff parameter must be type BOOLEAN or NULL");
}

// The service's other methods and a service that does not exist.
TEST(QuotaService, StateMethodsUnknownMethodsAndMissingServices) {
    Answer init = modelCall(service("north"), "InitializeQuotas", {});
    EXPECT_EQ(init.rc, CMPI_RC_OK);
    // The CMPI status is OK although the method code is not 0, so a caller that looks at the
    // status alone would take this for success.
    EXPECT_EQ(init.code, 2u);
    // StopService is a known method that is refused, while an unknown name gets a different
    // status. The two must not be merged.
    Answer stop = modelCall(service("north"), "StopService", {});
    EXPECT_EQ(stop.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(stop.message, "KALIX_FSQuotaManagementService Method is not supported");
    EXPECT_EQ(stop.code, kFailed);
    Answer unknown = modelCall(service("north"), "Frobnicate", {});
    EXPECT_EQ(unknown.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    EXPECT_EQ(unknown.message, "KALIX_FSQuotaManagementService Method does not exist");
    cimom::PathData altered = service("north");
    altered.setKey("Name", cimom::Value::ofString("KALIX Filesystem Quota Management Service-none"));
    cimom::Outcome gone = cimom::getInstance(altered);
    EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << "a service is named by its Name too";
    EXPECT_EQ(modelCall(altered, "InitializeQuotas", {}).rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_TRUE(cimom::getInstance(service("north")).ok());
    Answer none = modelCall(service("nosuch"), "InitializeQuotas", {});
    EXPECT_EQ(none.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(none.message, "KALIX_FSQuotaManagementService Instance does not exist");
    // Without this check the Answer's code of 0 could be read as a result, though no value came
    // back.
    EXPECT_FALSE(none.hasValue);
}

// ---- the report ----

struct Page {
    // Starts at the same marker that returned() gives for a missing value, so an unfilled Page
    // can't look like a successful one.
    CMPIUint64 code = 999999, count = 0;
    std::string cursor;
    std::vector<std::string> targets;
};

// Fetches one page through invokeMethod, and so suits only calls that succeed; refusals go through
// modelCall(). The arguments decide what happens: an Element starts a report, a Cursor continues
// one. Output arguments that are absent leave their defaults.
Page page(std::vector<cimom::Property> in) {
    cimom::Outcome o = cimom::invokeMethod(service("north"), "GetQuotaReport", in);
    EXPECT_TRUE(o.ok()) << o.effectiveMessage();
    Page p;
    p.code = returned(o);
    if (const cimom::Value *v = outArg(o, "NRecords"))
        p.count = v->asUint();
    if (const cimom::Value *v = outArg(o, "Cursor"))
        p.cursor = v->str;
    // Records without an instance or a QuotaTarget are left out. Comparing count with
    // targets.size() therefore also proves that each record counted carries a target.
    if (const cimom::Value *v = outArg(o, "ReportRecs"))
        for (const cimom::Value &r : v->elems)
            if (r.inst != nullptr && r.inst->property("QuotaTarget") != nullptr)
                p.targets.push_back(r.inst->property("QuotaTarget")->str);
    return p;
}

// A report read in pages: each page names its cursor, the last answers 10,
// and together the pages hold every quota of the volume once.
TEST(QuotaReport, PagesThroughTheWholeReport) {
    Page first = page({arg("NRecords", u64(10)), arg("Element", ref(localFS("north", "vol2")))});
    ASSERT_EQ(first.code, 0u);
    ASSERT_EQ(first.cursor.size(), 32u) << "an unguessable token, not the filer's tag";
    std::vector<std::string> all = first.targets;
    EXPECT_EQ(first.count, first.targets.size());
    Page p = first;
    // Code 0 means that more may follow, and any other code ends the loop. With full pages, 25
    // quotas arrive as 10, 10 and 5, so two turns are enough; the limit of 10 only stops a report
    // that never finishes.
    for (int i = 0; i < 10 && p.code == 0; ++i) {
        // No Element is sent: the cursor alone identifies the report. The cursor of the first page
        // is used throughout, and the check below holds the service to keeping it unchanged.
        p = page({arg("NRecords", u64(10)), arg("Cursor", cimom::Value::ofString(first.cursor))});
        EXPECT_EQ(p.cursor, first.cursor);
        EXPECT_EQ(p.count, p.targets.size());
        all.insert(all.end(), p.targets.begin(), p.targets.end());
    }
    EXPECT_EQ(p.code, 10u);
    EXPECT_EQ(all.size(), 25u);
    // std::unique compares neighbours only, so duplicates from different pages have to be brought
    // together by sorting first.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
    // The finished report's cursor names nothing any more.
    Answer after = modelCall(service("north"), "GetQuotaReport",
                             {arg("NRecords", u64(10)), arg("Cursor", cimom::Value::ofString(first.cursor))});
    EXPECT_EQ(after.code, 1u);
}

// Another client's cursor, or one left unused past the idle time, reads
// nothing; an expired report's filer iterator is ended.
TEST(QuotaReport, ACursorServesOnlyItsClientAndExpires) {
    Page first = page({arg("NRecords", u64(10)), arg("Element", ref(localFS("north", "vol2")))});
    ASSERT_EQ(first.code, 0u);
    const std::vector<cimom::Property> next = {arg("NRecords", u64(10)),
                                               arg("Cursor", cimom::Value::ofString(first.cursor))};
    // The same arguments the owner uses next, with only the principal changed, so the refusal can
    // come from nothing else. Its message is the one for an expired cursor, which tells the caller
    // nothing about whether the cursor exists.
    Answer mallory = modelCall(service("north"), "GetQuotaReport", next, "mallory");
    EXPECT_EQ(mallory.code, 1u);
    EXPECT_EQ(mallory.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(mallory.message, "KALIX_FSQuotaManagementService: Cursor is unknown or has expired");
    Answer guessed = modelCall(service("north"), "GetQuotaReport",
                               {arg("NRecords", u64(10)), arg("Cursor", cimom::Value::ofString("1"))});
    EXPECT_EQ(guessed.code, 1u);
    // Shows that the refused calls did not disturb the report. With pages of 10 this is the
    // second, leaving 5 of the 25 quotas unread, so the report is still open for the expiry check
    // that follows.
    EXPECT_EQ(page(next).code, 0u) << "the owner pages on";

    // Counted just before the expiry, because earlier reports may have logged the same request.
    const int ended = requestsSent("quota-report-iter-end");
    // The limit is set after the report was opened, so the test also needs the service to look it
    // up later than that. The sleep of 800 ms clearly exceeds the 500 ms allowed, and the variable
    // is removed right after the call so that later reports get the default again.
    setenv("KALIX_QUOTA_CURSOR_IDLE_SEC", "0.5", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Answer late = modelCall(service("north"), "GetQuotaReport", next);
    unsetenv("KALIX_QUOTA_CURSOR_IDLE_SEC");
    EXPECT_EQ(late.code, 1u);
    EXPECT_EQ(late.message, "KALIX_FSQuotaManagementService: Cursor is unknown or has expired");
    // Exactly one more request: the expired report is ended on the filer, and ended once.
    EXPECT_EQ(requestsSent("quota-report-iter-end"), ended + 1);
}

// None of the cases has a Cursor, so each is a start. The last one lacks an Element too, yet is
// refused for the type of NRecords, which shows that argument types are checked before the Element
// is required.
TEST(QuotaReport, StartingNeedsAnElementOfThisFiler) {
    struct Case {
        const char *what;
        std::vector<cimom::Property> in;
        CMPIUint32 code;
        const char *message;
    } cases[] = {
        {"no element", {arg("NRecords", u64(10))}, 9,
         "KALIX_FSQuotaManagementService: ManagedElement required when starting a quota report "},
        {"other filer", {arg("NRecords", u64(10)), arg("Element", ref(localFS("south", "vol9")))}, 9,
         "KALIX_FSQuotaManagementService: ManagedElement is not managed by this service instance"},
        {"NRecords as uint32", {arg("NRecords", cimom::Value::ofUint(CMPI_uint32, 10))}, kFailed,
         "KALIX_FSQuotaManagementService: NRecords parameter must be type UINT64 or NULL"},
    };
    for (const Case &c : cases) {
        Answer a = modelCall(service("north"), "GetQuotaReport", c.in);
        EXPECT_EQ(a.code, c.code) << c.what;
        EXPECT_EQ(a.rc, CMPI_RC_ERR_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(a.message, c.message) << c.what;
    }
}

} // namespace

namespace {

std::string pathText(const cimom::PathData &p) { return p.toString(); }

// The job stream as a client of kalix-cimom sees it: one session switches
// quotas on and then listens; the job's changes arrive as modifications, the
// last one the completion.
TEST(QuotaJobIndications, TheStreamThroughKalixCimomListen) {
    // Two commands, one to a line. The object paths are in single quotes because the service's
    // Name contains spaces. The timeout of 4 seconds leaves room for the one second that vol1
    // takes to initialise.
    const std::string input =
        "cm '" + pathText(service("north")) + "' EnableQuotas OnOff=boolean:true 'Element=ref:" +
        pathText(localFS("north", "vol1")) + "'\n" +
        "listen 'SELECT * FROM CIM_InstModification WHERE SourceInstance ISA KALIX_ConcreteJob' "
        "--timeout 4 --json\n";
    // This runs as a separate process, so it shares no memory with the test. It gets the data
    // directory explicitly, and the time scale that other tests set by a call is handed over in
    // the environment.
    kalix::test::ProgramRun run = kalix::test::runProgram(
        {kalix::test::buildDir() + "/bin/kalix-cimom", "--log-level", "0", "session"},
        {{"KALIX_DATA_DIR", gData->path()}, {"KALIX_CIMOM_TIME_SCALE", "0.001"}}, &input);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Each command closes with this marker. The first one ends the EnableQuotas output and the
    // last one ends the listening, so the JSON lies between them.
    const std::size_t start = run.out.find("// end rc=0\n");
    ASSERT_NE(start, std::string::npos) << run.out;
    const std::size_t end = run.out.rfind("// end rc=0\n");
    // If only one marker was printed, find and rfind meet at the same position and there is no
    // text between them to parse.
    ASSERT_NE(end, start) << "both lines end well: " << run.out;
    // The marker is 12 characters long with its newline, so the JSON begins at start + 12 and its
    // length is end - start - 12.
    json listened = json::parse(run.out.substr(start + 12, end - start - 12));
    const json &objects = listened["objects"];
    // Has to be fatal, since back() is called on this array further down and is undefined for an
    // empty one.
    ASSERT_FALSE(objects.empty()) << run.out;
    for (const json &o : objects) {
        EXPECT_EQ(o["instance"]["className"], "CIM_InstModification");
        EXPECT_EQ(o["instance"]["properties"]["SourceInstance"]["value"]["className"], "KALIX_ConcreteJob");
    }
    const json &last = objects.back()["instance"]["properties"];
    EXPECT_EQ(last["SourceInstance"]["value"]["properties"]["JobState"]["value"], JOB_STATE_COMPLETED);
    EXPECT_EQ(last["SourceInstance"]["value"]["properties"]["PercentComplete"]["value"], 100);
    // The completion must arrive as a change from running, so the indication carries the earlier
    // state and not a second copy of the new one.
    EXPECT_EQ(last["PreviousInstance"]["value"]["properties"]["JobState"]["value"], JOB_STATE_RUNNING);
}

} // namespace

namespace {

// Builds an array value by hand: the type is the element type with the CMPI_ARRAY flag added, and
// null has to be cleared explicitly. Each element keeps the plain element type, so uint16 and
// uint64 arrays stay distinct.
cimom::Value uArray(CMPIType elemType, std::vector<CMPIUint64> values) {
    cimom::Value v;
    v.type = static_cast<CMPIType>(elemType | CMPI_ARRAY);
    v.null = false;
    for (CMPIUint64 x : values)
        v.elems.push_back(cimom::Value::ofUint(elemType, x));
    return v;
}

// An embedded KALIX_FSQuotaConfigEntry: a user quota on vol1 with a hard disk limit.
cimom::Value userEntry(const std::string &user, CMPIUint64 hardBytes) {
    // Limits are given in bytes. The three arrays hold one element each, which ties the single
    // hard and soft limit to the single resource type; the soft limit equals the hard one. The
    // path has no keys, so ModifyQuotaEntry learns which entry is meant from EntryID.
    cimom::InstanceData e;
    e.path = path("KALIX_FSQuotaConfigEntry", {});
    e.setProperty("QuotaType", cimom::Value::ofUint(CMPI_uint16, 2));
    e.setProperty("ManagedElement", cimom::Value::ofString("vol1"));
    e.setProperty("PrincipalID", cimom::Value::ofString(user));
    e.setProperty("ResourceType", uArray(CMPI_uint16, {2}));
    e.setProperty("HardLimit", uArray(CMPI_uint64, {hardBytes}));
    e.setProperty("SoftLimit", uArray(CMPI_uint64, {hardBytes}));
    return cimom::Value::ofInstance(e);
}

// The disk limit of the user's quota on vol1 as the filer holds it; -1: none.
long long diskLimitOnFiler(const std::string &user) {
    // Asks the filer over a connection of its own instead of through the service, so an answer of
    // success that changed nothing on the filer would be noticed.
    Filer *f = newFiler("north", "127.0.0.1", "root", "north-pw", CX_HTTP,
                        static_cast<unsigned>(gSimulator.port("north")), CX_FILER);
    KALIXStatus k = KALIX_STATUS_INIT;
    // The key fields are non-const char pointers, hence the casts. The target points into the
    // caller's string, which outlives the lookup.
    QuotaMOXIKeys keys = {};
    keys.mTypeKey = const_cast<char *>("user");
    keys.mVolumeKey = const_cast<char *>("vol1");
    keys.mTreeKey = const_cast<char *>("");
    keys.mTargetKey = const_cast<char *>(user.c_str());
    keys.mType = QUOTA_TYPE_USER;
    FilerQuotaEntry *e = getFilerQuotaEntry(f, &keys, 1, &k);
    // A missing entry must not count as an error: the test also calls this after deleting the
    // entry and expects a clean status together with -1.
    EXPECT_EQ(checkStatus(&k), 0) << (k.mErrString != nullptr ? k.mErrString : "");
    clearKALIXStatus(&k);
    // The number is copied out before the entry is freed.
    const long long limit = e != nullptr ? static_cast<long long>(e->mLimits.mDiskLimit) : -1;
    freeFilerQuotaEntry(e);
    freeFiler(f);
    return limit;
}

// Each entry method against the filer: what it answers and what the filer
// holds afterwards.
TEST(QuotaEntries, AddModifyAndDeleteChangeTheFilersTable) {
    // The steps build on one another: the entry added here is the one that is added again,
    // modified and finally deleted, so they can't be reordered or split up.
    const cimom::PathData svc = service("north");
    Answer added = modelCall(svc, "AddQuotaEntry", {arg("QuotaEntry", userEntry("newbie", 1048576))});
    EXPECT_EQ(added.rc, CMPI_RC_OK) << added.message;
    EXPECT_EQ(added.code, 0u);
    EXPECT_EQ(diskLimitOnFiler("newbie"), 1048576);

    // The arguments are identical to the first call, so only the entry's existence can make this
    // one fail.
    Answer again = modelCall(svc, "AddQuotaEntry", {arg("QuotaEntry", userEntry("newbie", 1048576))});
    EXPECT_EQ(again.code, 2u);
    EXPECT_EQ(again.rc, CMPI_RC_ERR_ALREADY_EXISTS);
    EXPECT_EQ(again.message, "KALIX_FSQuotaManagementService: 'QuotaEntry' already exists");

    // The id is made of colon-separated parts, among them the filer, the quota type, the target
    // and the volume. It must name the same user and volume as the entry added above.
    const std::string id = "KALIX:north:user:newbie:vol1:-";
    Answer changed = modelCall(svc, "ModifyQuotaEntry", {arg("EntryID", cimom::Value::ofString(id)),
                                                         arg("QuotaEntry", userEntry("newbie", 4194304))});
    EXPECT_EQ(changed.rc, CMPI_RC_OK) << changed.message;
    EXPECT_EQ(changed.code, 0u);
    EXPECT_EQ(diskLimitOnFiler("newbie"), 4194304);

    // EntryID is valid here, so the refusal is due to QuotaEntry being a plain string.
    Answer noInstance = modelCall(svc, "ModifyQuotaEntry", {arg("EntryID", cimom::Value::ofString(id)),
                                                            arg("QuotaEntry", cimom::Value::ofString("x"))});
    EXPECT_EQ(noInstance.code, 3u);
    EXPECT_EQ(noInstance.message, "KALIX_FSQuotaManagementService: QuotaEntry parameter must be an embedded instance");

    // Run in order: the first row removes the entry and the second repeats the same id to show
    // that it is gone. The last two rows share code 1, so only the message tells a missing entry
    // from one on another filer.
    struct Delete {
        std::string id;
        CMPIUint32 code;
        const char *message;
    } deletes[] = {
        {id, 0, ""},
        {id, 1, "KALIX_FSQuotaManagementService: Quota config entry not found"},
        {"KALIX:south:user:jdoe:vol9:-", 1,
         "KALIX_FSQuotaManagementService: Quota config entry does not reside on this filer"},
    };
    for (const Delete &d : deletes) {
        Answer a = modelCall(svc, "DeleteQuotaEntry", {arg("EntryID", cimom::Value::ofString(d.id))});
        EXPECT_EQ(a.code, d.code) << d.id;
        EXPECT_EQ(a.message, d.message) << d.id;
    }
    EXPECT_EQ(diskLimitOnFiler("newbie"), -1);
    EXPECT_EQ(diskLimitOnFiler("jdoe"), 10485760) << "the other entries stay";
}

TEST(QuotaEntries, FindRefusesUnknownTypesAndForeignElements) {
    // The ElementID belongs to north, which leaves the quota type as the only reason to refuse.
    // The next call turns this round, with a type that is accepted and an element of south.
    Answer type1 = modelCall(service("north"), "FindQuotaEntries",
                             {arg("QuotaType", cimom::Value::ofUint(CMPI_uint16, 1)),
                              arg("ElementID", ref(storageSystem("north")))});
    EXPECT_EQ(type1.code, 6u);
    EXPECT_EQ(type1.message, "KALIX_FSQuotaManagementService: QuotaTypeunsupported group type");
    Answer foreign = modelCall(service("north"), "FindQuotaEntries",
                               {arg("QuotaType", cimom::Value::ofUint(CMPI_uint16, 0)),
                                arg("ElementID", ref(storageSystem("south")))});
    EXPECT_EQ(foreign.code, 3u);
    EXPECT_EQ(foreign.message, "KALIX_FSQuotaManagementService: ElementID is not managed by this service instance");
    // The value 0 is the same as in the call before; only its width differs, and the service does
    // not convert it.
    Answer asU32 = modelCall(service("north"), "FindQuotaEntries",
                             {arg("QuotaType", cimom::Value::ofUint(CMPI_uint32, 0)),
                              arg("ElementID", ref(storageSystem("north")))});
    EXPECT_EQ(asU32.message, "KALIX_FSQuotaManagementService: QuotaType parameter must be type UINT16 or NULL");
}

} // namespace
