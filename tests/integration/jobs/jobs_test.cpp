// Concrete jobs through the in-process CIMOM: job instances answered from the
// job library, the job indication thread of KALIX_ConcreteJob (filters,
// activation counts, disabled delivery, cleanup), and the storage
// configuration service's jobs. Jobs are followed by the job library's
// progress test model, which answers what a test tells it per job parameter;
// north and south are simulated filers, "elsewhere" is not managed.
#include <gtest/gtest.h>

#include <kalix_cimom.h>
#include <kalix_test_support.h>
#include <provkit.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cimom = kalix::cimom;

namespace {

// Owns the directory that KALIX_DATA_DIR points to for the whole run. TearDown releases it last,
// after the CIMOM and the simulator have stopped.
std::unique_ptr<kalix::test::TempDir> gData;
kalix::test::SimProcess gSimulator;
// Filled from the simulator in SetUp, before any test runs. A filer id without an entry here
// counts as not simulated.
std::map<std::string, unsigned> gPorts;

// Runs once around all tests, and googletest owns and deletes the instance. The order in SetUp
// matters: the data directory is set before the broker is created, and the simulator runs before
// the filers are registered because their records need its ports.
class World : public ::testing::Environment {
public:
    void SetUp() override {
        gData = std::make_unique<kalix::test::TempDir>("jobs");
        ASSERT_NE(gData->path(), "");
        setenv("KALIX_DATA_DIR", gData->path().c_str(), 1);
        ASSERT_TRUE(gSimulator.start(JOBS_WORLD_FILE, 2)) << gSimulator.error();
        for (const auto &[id, port] : gSimulator.ports())
            gPorts[id] = static_cast<unsigned>(port);
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        for (const char *id : {"north", "south"}) {
            Filer *rec = newFiler(id, "127.0.0.1", "root", (std::string(id) + "-pw").c_str(),
                                  CX_HTTP, gPorts[id], CX_FILER);
            ASSERT_NE(rec, nullptr);
            ASSERT_EQ(addFilerToList(broker, rec).rc, CMPI_RC_OK);
        }
    }
    void TearDown() override {
        // The CIMOM goes down first, while the simulated filers can still answer and the data
        // directory still exists.
        cimom::shutdown();
        gSimulator.stop();
        gData.reset();
    }
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

// The progress test model, held loaded so that what a test tells it lasts
// between the job library's loads.
struct TestModel {
    // Declared before setAnswer because members are initialised in declaration order and dlsym
    // needs this handle. It is not closed, which keeps the model's answers in memory.
    void *handle = dlopen(JOB_TEST_MODEL_FILE, RTLD_NOW);
    void (*setAnswer)(const char *, int, unsigned short, const char *) =
        reinterpret_cast<void (*)(const char *, int, unsigned short, const char *)>(
            dlsym(handle, "jobTestSetAnswer"));
};
// Loaded on the first call and shared by all tests, so each of them talks to the same copy of the
// model.
TestModel &model() {
    static TestModel m;
    return m;
}

// Holds a filer record for the length of one call and frees it on scope exit. Copying is deleted
// because two holders would free the same record twice. An id missing from gPorts, such as
// "elsewhere", gets port 1; count() is asked first so that the lookup does not insert an empty
// entry.
struct FilerRec {
    Filer *f;
    explicit FilerRec(const std::string &id)
        : f(newFiler(id.c_str(), "127.0.0.1", "root", "pw", CX_HTTP,
                     gPorts.count(id) != 0 ? gPorts[id] : 1, CX_FILER)) {}
    ~FilerRec() { freeFiler(f); }
    FilerRec(const FilerRec &) = delete;
    FilerRec &operator=(const FilerRec &) = delete;
    // Lets the holder be passed directly where the job library takes a filer record; the holder
    // keeps ownership.
    operator const Filer *() const { return f; }
};

// Uses EXPECT because ASSERT can only be used in functions returning void. The error text is
// streamed before the status is cleared, while the string is still there.
JobServiceImpl *jobs() {
    KALIXStatus k = KALIX_STATUS_INIT;
    JobServiceImpl *j = getJobServiceImpl(&k);
    EXPECT_NE(j, nullptr) << (k.mErrString != nullptr ? k.mErrString : "");
    clearKALIXStatus(&k);
    return j;
}

// Registers a job on the filer that the test model follows by param; its ID.
std::string addJob(const std::string &filer, const std::string &param,
                   const char *owner = "KALIX_StorageConfigurationService") {
    EXPECT_NE(model().setAnswer, nullptr);
    // The answer is set before the job is added, so the model knows the parameter from the start.
    // Each job thus begins as running at 0 percent, which is the previous state the first
    // indication is compared with.
    model().setAnswer(param.c_str(), JOB_STATE_RUNNING, 0, nullptr);
    FilerRec f(filer);
    KALIXStatus k = KALIX_STATUS_INIT;
    // 3600 is the time before removal in seconds, which the instance test reads back as an
    // interval. The element name becomes "job " plus param. The owner class decides whether the
    // job belongs to a storage configuration service, so the default matters to the association
    // tests.
    char *id = jobs()->mAddJob(JOB_TEST_MODEL_FILE, f, param.c_str(), 0, 3600,
                               ("job " + param).c_str(), owner, nullptr, "KALIX_ConcretePool",
                               param.c_str(), &k);
    EXPECT_EQ(checkStatus(&k), 0) << (k.mErrString != nullptr ? k.mErrString : "");
    clearKALIXStatus(&k);
    // Copies the ID before the library's string is freed. A failed add yields an empty string as
    // well as a recorded test failure.
    std::string out = id != nullptr ? id : "";
    kvrfree(id);
    return out;
}

// A path without keys, as enumerations take it; the helpers below add keys to name one instance.
cimom::PathData classPath(const std::string &cls) {
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = cls;
    return p;
}

cimom::PathData jobPath(const std::string &id) {
    cimom::PathData p = classPath("KALIX_ConcreteJob");
    p.setKey("InstanceID", cimom::Value::ofString(id));
    return p;
}

// All four keys are needed to name a service. Name and SystemName carry the same value, so "north"
// gives "KALIX:north" in both.
cimom::PathData servicePath(const std::string &filer) {
    cimom::PathData p = classPath("KALIX_StorageConfigurationService");
    const std::string system = "KALIX:" + filer;
    p.setKey("Name", cimom::Value::ofString(system));
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", cimom::Value::ofString(system));
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_StorageConfigurationService"));
    return p;
}

// A missing or null property gives 999999, a value no test expects, so the comparison fails
// visibly instead of passing as zero.
CMPIUint64 uintOf(const cimom::InstanceData &i, const char *name) {
    const cimom::Value *v = i.property(name);
    return v != nullptr && !v->null ? v->asUint() : 999999;
}

std::string textOf(const cimom::InstanceData &i, const char *name) {
    const cimom::Value *v = i.property(name);
    return v != nullptr && !v->null ? v->text() : "<none>";
}

// The result points into the given indication and is valid only as long as that indication lives.
// It is null if the property is missing or holds no instance.
const cimom::InstanceData *embedded(const cimom::InstanceData &ind, const char *name) {
    const cimom::Value *v = ind.property(name);
    return v != nullptr && v->inst != nullptr ? v->inst.get() : nullptr;
}

// ---- job instances ----

// The request frame asks per managed filer: a job of an unmanaged filer is not
// listed, and each job shows the state its model last reported.
TEST(ConcreteJob, InstancesShowEachJobsStateOnManagedFilers) {
    const std::string running = addJob("north", "running");
    const std::string done = addJob("south", "done");
    const std::string failed = addJob("north", "failed");
    const std::string unmanaged = addJob("elsewhere", "unmanaged");
    model().setAnswer("running", JOB_STATE_RUNNING, 40, nullptr);
    model().setAnswer("done", JOB_STATE_COMPLETED, 100, nullptr);
    // The model reports running at 10 percent together with an error text. The text decides: the
    // job is expected as terminated, with 0 percent and error code 1.
    model().setAnswer("failed", JOB_STATE_RUNNING, 10, "volume went away");

    cimom::Outcome names = cimom::enumerateInstanceNames(classPath("KALIX_ConcreteJob"));
    ASSERT_TRUE(names.ok()) << names.effectiveMessage();
    std::vector<std::string> ids;
    for (const auto &p : names.paths)
        ids.push_back(p.key("InstanceID")->text());
    // The exact count needs a job library without other jobs on north or south; a job left there
    // by another test would be listed too.
    EXPECT_EQ(ids.size(), 3u);
    for (const std::string &id : {running, done, failed})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), unmanaged), ids.end());

    struct Case {
        std::string id;
        CMPIUint64 state, percent, error;
        std::string opStatus, errorText;
    };
    // Array properties are compared as comma-separated text, so "2,17" is an OperationalStatus
    // with two entries in that order.
    const Case cases[] = {
        {running, JOB_STATE_RUNNING, 40, 0, "2,0", "<none>"},
        {done, JOB_STATE_COMPLETED, 100, 0, "2,17", "<none>"},
        {failed, JOB_STATE_TERMINATED, 0, 1, "10,17", "volume went away"},
    };
    for (const Case &c : cases) {
        cimom::Outcome o = cimom::getInstance(jobPath(c.id));
        ASSERT_TRUE(o.ok()) << c.id << ": " << o.effectiveMessage();
        ASSERT_EQ(o.instances.size(), 1u);
        const cimom::InstanceData &job = o.instances[0];
        EXPECT_EQ(textOf(job, "InstanceID"), c.id);
        EXPECT_EQ(uintOf(job, "JobState"), c.state) << c.id;
        EXPECT_EQ(uintOf(job, "PercentComplete"), c.percent) << c.id;
        EXPECT_EQ(uintOf(job, "ErrorCode"), c.error) << c.id;
        EXPECT_EQ(textOf(job, "OperationalStatus"), c.opStatus) << c.id;
        EXPECT_EQ(textOf(job, "ErrorDescription"), c.errorText) << c.id;
        // Cuts the parameter out of the ID. In "KALIX:running:1" the prefix takes 6 characters and
        // the last colon is at 13, so 7 characters from position 6 give "running" and the expected
        // name is "job running".
        EXPECT_EQ(textOf(job, "ElementName"), "job " + c.id.substr(6, c.id.rfind(':') - 6)) << c.id;
        EXPECT_EQ(textOf(job, "DeleteOnCompletion"), "FALSE");
        ASSERT_NE(job.property("TimeBeforeRemoval"), nullptr);
        EXPECT_TRUE(job.property("TimeBeforeRemoval")->dt().interval);
        // The 3600 seconds given to addJob, in microseconds: 3,600,000,000. That is beyond a
        // signed 32-bit integer, hence the ull suffixes.
        EXPECT_EQ(job.property("TimeBeforeRemoval")->dt().usec, 3600ull * 1000000ull);
    }

    // One ID that was never added and one that extends a real ID by a character, so a match on the
    // beginning of an ID is not enough.
    for (const std::string &id : {std::string("KALIX:nosuch:1"), running + "x"}) {
        cimom::Outcome o = cimom::getInstance(jobPath(id));
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND) << id;
        EXPECT_EQ(o.message, "KALIX_ConcreteJob Instance not found");
    }
}

// ---- job indications ----

const char *kQuery = "SELECT * FROM CIM_InstModification WHERE SourceInstance ISA KALIX_ConcreteJob";

// Each call builds a new filter from the same query, so a test deactivates with a different object
// from the one it activated; only the content ties them together.
cimom::Filter jobFilter(const std::string &ns = "root/kalix") {
    return cimom::filterFromQuery(kQuery, ns);
}

// Looks for the thread's closing message in the CIMOM log. The fixture clears the log before each
// test, so lines already logged by an earlier test do not count.
bool threadEnded() {
    for (const auto &line : cimom::logLines())
        if (line.text.find("Indications thread exiting") != std::string::npos)
            return true;
    return false;
}

// Polls every 20 ms on the steady clock, which clock adjustments do not affect. The condition is
// asked once more after the loop, so one that comes true during the last sleep still counts.
bool waitFor(bool (*done)(), double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

class JobIndications : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before start() so that the thread runs on the short interval from its beginning. At
        // a scale of 0.001, 0.3 s corresponds to 300 s unscaled.
        cimom::setTimeScale(0.001);   // a take of changes every ~0.3 s
        cimom::clearIndications();
        cimom::clearLog();
    }
    // Authorises, activates and then enables, leaving one active filter that the test has to
    // deactivate. A failed ASSERT here ends only this helper, not the test that called it.
    void start() {
        ASSERT_EQ(cimom::authorizeFilter(jobFilter()).rc, CMPI_RC_OK);
        cimom::Outcome a = cimom::activateFilter(jobFilter(), true);
        ASSERT_EQ(a.rc, CMPI_RC_OK) << a.message;
        ASSERT_EQ(cimom::enableIndications("KALIX_ConcreteJob").rc, CMPI_RC_OK);
    }
};

// Each change of a job is one modification, in change order, with the job
// now and the job before that change.
TEST_F(JobIndications, EveryChangeIsDeliveredWithItsPreviousState) {
    start();
    // Added after start(), so recording is already on. The add itself brings no indication: two
    // are expected in total, one for each later answer.
    const std::string id = addJob("north", "stream");
    model().setAnswer("stream", JOB_STATE_RUNNING, 40, nullptr);
    // Waiting here keeps the two changes apart. If the second answer were set at once, the library
    // could see the job go straight from 0 to 100 percent.
    ASSERT_TRUE(cimom::waitForIndications(1, 10));
    model().setAnswer("stream", JOB_STATE_COMPLETED, 100, nullptr);
    ASSERT_TRUE(cimom::waitForIndications(2, 10));

    auto all = cimom::indications();
    ASSERT_EQ(all.size(), 2u);
    struct Step {
        CMPIUint64 state, percent, prevState, prevPercent;
    };
    // Each step's previous state is the state before it: 0 to 40 percent while running, then 40 to
    // 100 with completion.
    const Step steps[] = {{JOB_STATE_RUNNING, 40, JOB_STATE_RUNNING, 0},
                          {JOB_STATE_COMPLETED, 100, JOB_STATE_RUNNING, 40}};
    for (size_t i = 0; i < 2; ++i) {
        const cimom::InstanceData &ind = all[i].instance;
        EXPECT_EQ(all[i].nameSpace, "root/kalix");
        EXPECT_EQ(ind.path.className, "CIM_InstModification");
        const cimom::InstanceData *now = embedded(ind, "SourceInstance");
        const cimom::InstanceData *before = embedded(ind, "PreviousInstance");
        ASSERT_NE(now, nullptr);
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(textOf(*now, "InstanceID"), id);
        EXPECT_EQ(uintOf(*now, "JobState"), steps[i].state) << i;
        EXPECT_EQ(uintOf(*now, "PercentComplete"), steps[i].percent) << i;
        EXPECT_EQ(uintOf(*before, "JobState"), steps[i].prevState) << i;
        EXPECT_EQ(uintOf(*before, "PercentComplete"), steps[i].prevPercent) << i;
        EXPECT_NE(textOf(ind, "SourceInstanceModelPath").find(id), std::string::npos);
        ASSERT_NE(ind.property("IndicationTime"), nullptr);
    }
    EXPECT_EQ(cimom::deActivateFilter(jobFilter(), true).rc, CMPI_RC_OK);
    // Waits for the thread to end so that it does not run on into the next test's cleared log and
    // indications.
    EXPECT_TRUE(waitFor(threadEnded, 10));
}

// Only modifications of jobs, in one namespace, are served.
TEST_F(JobIndications, OtherClassesAndASecondNamespaceAreRefused) {
    // Tried before any filter is active, so the refusal comes from the indication class alone. The
    // message is just the name of that class.
    cimom::Filter creation = cimom::filterFromQuery(
        "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA KALIX_ConcreteJob", "root/kalix");
    for (const cimom::Outcome &o : {cimom::authorizeFilter(creation), cimom::activateFilter(creation)}) {
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED);
        EXPECT_EQ(o.message, "CIM_InstCreation");
    }
    start();
    // With a filter active in root/kalix, another namespace is refused at authorisation as well as
    // at activation.
    for (const cimom::Outcome &o : {cimom::authorizeFilter(jobFilter("root/other")),
                                    cimom::activateFilter(jobFilter("root/other"), false)}) {
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED);
        EXPECT_EQ(o.message, "KALIX_ConcreteJobIndications cannot be active in more than one namespace");
    }
    // One deactivation is enough to end the thread, which shows that the refused activations did
    // not raise the count.
    EXPECT_EQ(cimom::deActivateFilter(jobFilter(), true).rc, CMPI_RC_OK);
    EXPECT_TRUE(waitFor(threadEnded, 10));
}

// Every deactivation lowers the count, whatever the CIMOM says is last: the
// thread runs while one filter is left and ends after the last, and the job
// library stops recording then.
TEST_F(JobIndications, TheThreadRunsUntilTheLastFilterGoes) {
    start();
    // The count goes to 2 here and back to 1 with the next line. The flag says "not the last" both
    // there and at the final deactivation, where the count still reaches 0 and the thread has to
    // end.
    ASSERT_EQ(cimom::activateFilter(jobFilter(), false).rc, CMPI_RC_OK);
    ASSERT_EQ(cimom::deActivateFilter(jobFilter(), false).rc, CMPI_RC_OK);
    addJob("north", "second");
    model().setAnswer("second", JOB_STATE_RUNNING, 50, nullptr);
    EXPECT_TRUE(cimom::waitForIndications(1, 10)) << "one filter is still active";
    // Checked after an indication has arrived, so the thread is known to have worked since the
    // first deactivation.
    EXPECT_FALSE(threadEnded());

    ASSERT_EQ(cimom::deActivateFilter(jobFilter(), false).rc, CMPI_RC_OK);
    EXPECT_TRUE(waitFor(threadEnded, 10));
    model().setAnswer("second", JOB_STATE_COMPLETED, 100, nullptr);
    KALIXStatus k = KALIX_STATUS_INIT;
    // The job was changed after the thread ended. An empty list, not null, is expected, and it
    // goes back to the library through mFreeJobList.
    KVRList *changes = jobs()->mGetJobChanges(&k);
    ASSERT_NE(changes, nullptr);
    EXPECT_EQ(KVRList_getLength(changes), 0) << "recording goes off with the last filter";
    jobs()->mFreeJobList(changes);
    clearKALIXStatus(&k);
}

// Changes taken while indications are disabled are dropped, not delivered
// later; the next change after enabling is.
TEST_F(JobIndications, ChangesWhileDisabledAreDropped) {
    start();
    // Only delivery is switched off. The filter stays active, so the thread goes on taking
    // changes.
    ASSERT_EQ(cimom::disableIndications("KALIX_ConcreteJob").rc, CMPI_RC_OK);
    addJob("south", "quiet");
    model().setAnswer("quiet", JOB_STATE_RUNNING, 30, nullptr);
    // At about 0.3 s per take this leaves room for roughly five, so the change to 30 percent is
    // taken before delivery is enabled again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // several takes
    ASSERT_EQ(cimom::enableIndications("KALIX_ConcreteJob").rc, CMPI_RC_OK);
    model().setAnswer("quiet", JOB_STATE_COMPLETED, 100, nullptr);
    ASSERT_TRUE(cimom::waitForIndications(1, 10));
    // Allows about two more takes, so a late delivery of the dropped change would be counted
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto all = cimom::indications();
    ASSERT_EQ(all.size(), 1u);
    const cimom::InstanceData *before = embedded(all[0].instance, "PreviousInstance");
    ASSERT_NE(before, nullptr);
    // The previous state is 30 percent, not 0: the dropped change was taken and moved the job's
    // known state on, although nobody was told.
    EXPECT_EQ(uintOf(*before, "PercentComplete"), 30u);
    EXPECT_EQ(cimom::deActivateFilter(jobFilter(), true).rc, CMPI_RC_OK);
}

// The indication cleanup returns only once the thread has ended.
TEST_F(JobIndications, CleanupWaitsForTheThread) {
    start();
    cimom::Outcome error;
    CMPIIndicationMI *mi = cimom::indicationMI("KALIX_ConcreteJob", &error);
    ASSERT_NE(mi, nullptr) << error.message;
    EXPECT_FALSE(threadEnded());
    cimom::Scope scope;
    // Called straight through the provider's function table with the filter still active, so
    // cleanup itself has to stop the thread. The check after it is immediate, without waitFor,
    // because the thread must have ended before the call returns.
    CMPIStatus st = mi->ft->cleanup(mi, cimom::newContext(), 1);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_TRUE(threadEnded());
}

// ---- the storage configuration service and its jobs ----

TEST(StorageConfigurationService, OneServicePerFiler) {
    cimom::Outcome o = cimom::enumerateInstanceNames(classPath("KALIX_StorageConfigurationService"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // One each for north and south, the two filers registered in SetUp.
    EXPECT_EQ(o.paths.size(), 2u);
    cimom::Outcome g = cimom::getInstance(servicePath("north"));
    ASSERT_TRUE(g.ok()) << g.effectiveMessage();
    cimom::PathData altered = servicePath("north");
    // Only Name is altered while SystemName still points to north, so finding the filer alone is
    // not enough: the keys have to agree.
    altered.setKey("Name", cimom::Value::ofString("KALIX:nosuch"));
    EXPECT_EQ(cimom::getInstance(altered).rc, CMPI_RC_ERR_NOT_FOUND);
}

// For associator calls, the association is named by assocClass and the result class is left open,
// so the same options work from the service and from the job.
cimom::AssocOptions assoc(const char *role = nullptr, const char *resultRole = nullptr) {
    cimom::AssocOptions a;
    a.assocClass = "KALIX_StorageConfigurationServiceJob";
    a.resultClass = std::nullopt;
    if (role != nullptr)
        a.role = role;
    if (resultRole != nullptr)
        a.resultRole = resultRole;
    return a;
}

// For reference calls, the result is the association itself, so its class goes into resultClass.
cimom::AssocOptions refs(const char *role = nullptr) {
    cimom::AssocOptions a;
    a.resultClass = "KALIX_StorageConfigurationServiceJob";
    if (role != nullptr)
        a.role = role;
    return a;
}

// The service owns the jobs the job library records with its class on its
// filer; a quota job (another owner) belongs to no service.
TEST(StorageConfigurationServiceJob, ServicesOwnTheirFilersPoolJobs) {
    const std::string pool = addJob("north", "pooljob");
    const std::string quota = addJob("north", "quotajob", "KALIX_FSQuotaManagementService");
    const std::string southPool = addJob("south", "southpool");

    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_StorageConfigurationServiceJob"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    std::map<std::string, std::string> owner;   // job -> service SystemName
    for (const auto &i : all.instances) {
        const cimom::Value *s = i.property("OwningElement");
        const cimom::Value *j = i.property("OwnedElement");
        ASSERT_TRUE(s != nullptr && s->ref != nullptr && j != nullptr && j->ref != nullptr);
        owner[j->ref->key("InstanceID")->text()] = s->ref->key("SystemName")->text();
    }
    // The whole map is compared, so the quota job must be absent. Any further job with the default
    // owner on north or south would also show up here and fail the comparison.
    EXPECT_EQ(owner, (std::map<std::string, std::string>{{pool, "KALIX:north"},
                                                          {southPool, "KALIX:south"}}));

    cimom::Outcome fromService = cimom::associatorNames(servicePath("north"), assoc());
    ASSERT_TRUE(fromService.ok()) << fromService.effectiveMessage();
    ASSERT_EQ(fromService.paths.size(), 1u);
    EXPECT_EQ(fromService.paths[0].key("InstanceID")->text(), pool);

    cimom::Outcome fromJob = cimom::associators(jobPath(pool), assoc());
    ASSERT_TRUE(fromJob.ok()) << fromJob.effectiveMessage();
    ASSERT_EQ(fromJob.instances.size(), 1u);
    EXPECT_EQ(fromJob.instances[0].path.key("SystemName")->text(), "KALIX:north");

    // A job without a service is not an error: the call succeeds with no instances.
    cimom::Outcome fromQuotaJob = cimom::references(jobPath(quota), refs());
    EXPECT_TRUE(fromQuotaJob.ok()) << fromQuotaJob.effectiveMessage();
    EXPECT_TRUE(fromQuotaJob.instances.empty());

    // The service takes the OwningElement side, so asking for it as OwnedElement matches nothing.
    // The provider still has to finish the result exactly once, which doneCount checks.
    cimom::Outcome wrongRole = cimom::referenceNames(servicePath("north"), refs("OwnedElement"));
    EXPECT_TRUE(wrongRole.ok()) << wrongRole.effectiveMessage();
    EXPECT_TRUE(wrongRole.paths.empty());
    EXPECT_EQ(wrongRole.doneCount, 1);
}

TEST(StorageConfigurationServiceJob, GetInstanceAnswersOnlyAServiceAndItsOwnJob) {
    const std::string pool = addJob("north", "getpool");
    const std::string quota = addJob("north", "getquota", "KALIX_FSQuotaManagementService");
    // Builds the path from two references without checking that they belong together, so the test
    // can also ask for pairs that do not exist.
    auto path = [](const std::string &filer, const std::string &job) {
        cimom::PathData p = classPath("KALIX_StorageConfigurationServiceJob");
        p.setKey("OwningElement", cimom::Value::ofRef(servicePath(filer)));
        p.setKey("OwnedElement", cimom::Value::ofRef(jobPath(job)));
        return p;
    };
    cimom::Outcome ok = cimom::getInstance(path("north", pool));
    ASSERT_TRUE(ok.ok()) << ok.effectiveMessage();
    ASSERT_EQ(ok.instances.size(), 1u);
    // Three ways to miss: a pool job paired with the other filer's service, a job on the right
    // filer with another owner, and a job that does not exist. All three get the same answer.
    for (const auto &[filer, job] : {std::pair{std::string("south"), pool},
                                     std::pair{std::string("north"), quota},
                                     std::pair{std::string("north"), std::string("KALIX:none:1")}}) {
        cimom::Outcome o = cimom::getInstance(path(filer, job));
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND) << filer << " " << job;
        EXPECT_EQ(o.message, "KALIX_StorageConfigurationServiceJob Instance not found");
    }
}

} // namespace
