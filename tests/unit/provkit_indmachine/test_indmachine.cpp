// The polled indication machine against a scripted model and the stand-in
// CIMOM. Waits are shortened: the storage-access library's waitSeconds by
// KALIX_TIME_SCALE, the broker's waits by its time scale. waitSeconds is also
// wrapped here to keep a virtual clock of the poller's sleeps, so that the poll
// cadence is checked exactly rather than by wall-clock time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

namespace cimom = kalix::cimom;

// ---- virtual clock: every waitSeconds of the process, then the real wait ----

namespace {
// Atomic because the poller's thread adds its sleeps here while the test's thread resets the total
// between cases.
std::atomic<unsigned long> gVirtualSeconds{0};
}

// This definition carries the library's own function name, so calls bound to it come through here
// first. The seconds are added before the real wait, so a poll that follows a sleep of 60 already
// reads a clock that includes those 60.
extern "C" void waitSeconds(unsigned int seconds) {
    gVirtualSeconds += seconds;
    using WaitFn = void (*)(unsigned int);
    // RTLD_NEXT looks past this object for the next definition of the name. An ordinary lookup
    // could return this wrapper itself and recurse without end. The static keeps the result, so
    // the lookup happens once.
    static WaitFn real = reinterpret_cast<WaitFn>(dlsym(RTLD_NEXT, "waitSeconds"));
    // Without a further definition the call returns at once, and the virtual clock has still moved
    // on.
    if (real != nullptr)
        real(seconds);
}

namespace {

// The same text serves as the dlopen name, as the machine's mIndAgent and as the id under which
// the polling thread's trace lines are counted.
const char *const kModel = "libprovkit_indtestmodel.so";
const char *const kNs = "root/kalix";
const char *const kOtherNs = "root/other";
const char *const kCreate = "CIM_InstCreation";
const char *const kDelete = "CIM_InstDeletion";
const char *const kModify = "CIM_InstModification";
const char *const kRead = "CIM_InstRead";
const char *const kNotSet = "Indication machine is not set!";
const char *const kService = "Data KALIX SMI-S Agent Indications Service: ";

// The scripted model's controls, reached through the test's own handle.
struct ModelControls {
    void *handle = nullptr;
    void (*reset)(const char *) = nullptr;
    void (*set)(int, const char *, const char *) = nullptr;
    void (*setHook)(void (*)(int)) = nullptr;
    void (*failInstance)(const char *, int) = nullptr;
    int (*pollCount)() = nullptr;
    int (*waitPoll)(int, int) = nullptr;
    int (*live)() = nullptr;
};
ModelControls gModel;

// The model accepts a plain function pointer, which can't carry captures. The trampoline is that
// pointer, and the handler with its captured variables is kept here.
std::function<void(int)> gOnPoll;
std::mutex gOnPollLock;
void pollTrampoline(int poll) {
    std::function<void(int)> f;
    {
        // The handler is copied under the lock and run after it is given up, so a slow handler
        // does not hold up setOnPoll. It also means that a call already under way goes on with the
        // old handler after a replacement.
        std::lock_guard<std::mutex> g(gOnPollLock);
        f = gOnPoll;
    }
    if (f)
        f(poll);
}

// The function pointer type is deduced from the field being filled, so the cast matches its
// declaration. The function returns void because ASSERT_NE leaves the enclosing function with a
// plain return.
template <typename F>
void bind(F &fn, const char *name) {
    fn = reinterpret_cast<F>(dlsym(gModel.handle, name));
    ASSERT_NE(fn, nullptr) << name;
}

// Data directory, filers F1 and F2, short waits and the model, once per process.
// Made by the first test rather than by a gtest environment, so that a failure
// here fails the tests instead of skipping them.
std::string gDataDir;
bool gWorldReady = false;

// A failed ASSERT here returns early, before gWorldReady is set on the last line. SetUp checks
// that flag, so the tests that follow fail with a clear message instead of calling through null
// pointers.
void setUpWorld() {
    char tmpl[] = "/tmp/provkit_indmachine_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    gDataDir = tmpl;
    setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
    setenv("KALIX_TIME_SCALE", "0.001", 1);
    kalixCimomSetTimeScale(0.001);
    const CMPIBroker *broker = kalixCimomBroker();
    initProvKit(broker);
    // F1 is the tick filer and F2 is not. The model reads its poll number on each enumeration, so
    // F2 must be enumerated after F1 to answer for the same poll. Enumerated first, it would still
    // answer from the script of the poll before.
    for (const char *id : {"F1", "F2"}) {
        Filer *f = newFiler(id, "127.0.0.1", "root", "pw", CX_HTTP, 1, CX_FILER);
        ASSERT_NE(f, nullptr);
        CMPIStatus st = addFilerToList(broker, f);
        ASSERT_EQ(st.rc, CMPI_RC_OK);
    }
    gModel.handle = dlopen(kModel, RTLD_NOW);
    ASSERT_NE(gModel.handle, nullptr) << dlerror();
    bind(gModel.reset, "indTestReset");
    bind(gModel.set, "indTestSet");
    bind(gModel.setHook, "indTestSetPollHook");
    bind(gModel.failInstance, "indTestFailInstance");
    bind(gModel.pollCount, "indTestPollCount");
    bind(gModel.waitPoll, "indTestWaitPoll");
    bind(gModel.live, "indTestLiveElements");
    gWorldReady = true;
}

// Used for cleanup alone, since its TearDown runs after the last test. The global environment list
// takes ownership of the object, which is why it is created with new and not deleted here.
class World : public ::testing::Environment {
public:
    void TearDown() override {
        if (gModel.handle != nullptr)
            dlclose(gModel.handle);
        // The name is empty when no test ran or the directory could not be made. In that case
        // there is nothing to remove.
        if (gDataDir.empty())
            return;
        std::string cmd = "rm -rf '" + gDataDir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << gDataDir;
    }
};
::testing::Environment *const gWorld = ::testing::AddGlobalTestEnvironment(new World);

// A status without a message gives an empty string, so successes and failures can be compared with
// expected text in the same way.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// One delivered indication, reduced to what the tests compare.
struct Seen {
    std::string cls;
    std::string filer;
    std::string name;
    // Stays at -1 when the indication has no SourceInstance or that instance has no State.
    long state = -1;
    long previous = -1;   // state of PreviousInstance, -1 when none
    // The previous state takes part in the comparison, so a modification that reports the right
    // new state against a wrong baseline still counts as different.
    bool operator==(const Seen &o) const {
        return cls == o.cls && filer == o.filer && name == o.name && state == o.state &&
               previous == o.previous;
    }
};
// Lets a failed comparison print the indications in readable form, for example
// CIM_InstModification(F1/b 2 prev 1).
std::ostream &operator<<(std::ostream &os, const Seen &s) {
    return os << s.cls << "(" << s.filer << "/" << s.name << " " << s.state << " prev "
              << s.previous << ")";
}

// Keeps the order in which the broker recorded the indications. Tests compare whole vectors, so
// they check the order of delivery as well as the content.
std::vector<Seen> seen() {
    std::vector<Seen> out;
    for (const auto &d : cimom::indications()) {
        Seen s;
        s.cls = d.instance.path.className;
        // The property may be absent or hold no instance. Both are tested before the embedded
        // instance is read, and the fields of Seen then keep their defaults.
        if (const cimom::Value *src = d.instance.property("SourceInstance"); src && src->inst) {
            const cimom::InstanceData &i = *src->inst;
            if (const cimom::Value *v = i.property("SystemName")) s.filer = v->str;
            if (const cimom::Value *v = i.property("Name")) s.name = v->str;
            if (const cimom::Value *v = i.property("State")) s.state = static_cast<long>(v->asUint());
        }
        if (const cimom::Value *p = d.instance.property("PreviousInstance"); p && p->inst)
            if (const cimom::Value *v = p->inst->property("State"))
                s.previous = static_cast<long>(v->asUint());
        out.push_back(s);
    }
    return out;
}

// Counts exact matches of id and text. The trace flag chooses between trace lines and ordinary log
// lines, so the same text logged the other way is not counted.
size_t countLog(const std::string &id, const std::string &text, bool trace) {
    size_t n = 0;
    for (const auto &l : cimom::logLines())
        if (l.trace == trace && l.id == id && l.text == text)
            ++n;
    return n;
}

// Gives each test a zeroed machine, a reset model and empty records of logs and indications. A
// test calls start() to make the machine's lock, and the polling thread begins with a successful
// activation. TearDown stops whatever the test left running and then checks that the thread, the
// namespace and the handed out elements are gone.
class IndMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static makes the setup a single attempt for the process. If it fails, later tests do
        // not try again but stop at the check of gWorldReady.
        static bool tried = false;
        if (!tried) {
            tried = true;
            setUpWorld();
        }
        ASSERT_TRUE(gWorldReady) << "the test world could not be made";
        broker = kalixCimomBroker();
        ctx = cimom::newContext(kNs);
        // The reset also clears the model's poll hook, so the trampoline has to be installed after
        // it. Tests that reset the model halfway repeat both calls in this order.
        gModel.reset("F1");
        gModel.setHook(pollTrampoline);
        setOnPoll(nullptr);
        cimom::clearIndications();
        cimom::clearLog();
        machine.mIndAgent = kModel;
        // The value is a set of bits: 1 allows creation, 2 deletion, 4 modification and 8 reading.
        // So 7 allows the first three and leaves reading out.
        machine.mAllowedIndications = 7;
        machine.mDelay = 0;   // a poll every cycle keeps the tests short
    }
    void TearDown() override {
        if (!gWorldReady)
            return;
        // A null lock means that the machine was not started or that the test has already stopped
        // it, so there is nothing left to stop.
        if (machine.mCMPIMutex != nullptr) {
            CMPIStatus st = stopIndMachine(started, &machine);
            EXPECT_EQ(st.rc, CMPI_RC_OK);
        }
        // Done after the stop, when the polling thread has ended and can't pick up the handler
        // again. The handler may hold a pointer to this fixture, which is about to be destroyed.
        setOnPoll(nullptr);
        EXPECT_EQ(machine.mCMPIThread, nullptr);
        EXPECT_EQ(machine.mNamespace, nullptr);
        // The model's reset leaves this count alone, so it covers the polls of the whole test,
        // including those before a reset halfway.
        EXPECT_EQ(gModel.live(), 0) << "elements of a collection were not freed";
    }

    static void setOnPoll(std::function<void(int)> f) {
        std::lock_guard<std::mutex> g(gOnPollLock);
        gOnPoll = std::move(f);
    }

    // Remembers the broker in started, so that later activations, deactivations and the final stop
    // go through the one the machine was started with. No polling thread exists yet when this
    // returns.
    void start(const CMPIBroker *b = nullptr) {
        started = b != nullptr ? b : broker;
        CMPIStatus st = startIndMachine(started, &machine);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        ASSERT_NE(machine.mCMPIMutex, nullptr);
    }

    CMPIObjectPath *classPath(const char *ns = kNs) {
        cimom::PathData p;
        p.nameSpace = ns;
        p.className = "KALIX_IndTestThing";
        return cimom::newObjectPath(p);
    }

    // The status begins as OK and is filled in through the pointer, so a test sees OK unless the
    // call reported something.
    CMPIStatus activate(const char *kind, const char *ns = kNs, const CMPIBroker *b = nullptr) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        kvractivate(b != nullptr ? b : started, ctx, nullptr, kind, classPath(ns), 1, &machine, &st);
        return st;
    }
    CMPIStatus deactivate(const char *kind, const char *ns = kNs) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        kvrdeactivate(started, ctx, nullptr, kind, classPath(ns), 1, &machine, &st);
        return st;
    }
    CMPIStatus authorize(const char *kind, const CMPISelectExp *filter = nullptr,
                         const char *ns = kNs) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        kvrauthorize(started, ctx, filter, kind, classPath(ns), &machine, &st);
        return st;
    }

    // Reads the machine under its own lock, as the poller does.
    template <typename F>
    auto locked(F f) {
        // The lock exists only between start and stop, so callers must be within that span. The
        // result is held in r across the unlock, so f has to return a value, and it should be a
        // copy and not a pointer to something the poller may release.
        broker->xft->lockMutex(machine.mCMPIMutex);
        auto r = f();
        broker->xft->unlockMutex(machine.mCMPIMutex);
        return r;
    }
    bool pollerRuns() {
        return locked([&] { return machine.mCMPIThread != nullptr; });
    }
    // Waits (real time) until the poller has ended by itself.
    bool waitIdle() {
        // Up to 1000 checks with 5 ms between them allow a little over 5 seconds. usleep runs in
        // real time and is not counted on the virtual clock.
        for (int i = 0; i < 1000; ++i) {
            if (!pollerRuns())
                return true;
            usleep(5000);
        }
        return false;
    }
    // Returning means that poll n has begun, not that it has finished. The polls run one after
    // another on a single thread, so the results of poll n-1 are complete by then. Tests therefore
    // wait for one poll beyond the one they check.
    void waitPoll(int n) { ASSERT_EQ(gModel.waitPoll(n, 20000), 1) << "poll " << n << " never came"; }

    const CMPIBroker *broker = nullptr;
    // Set by start(), and still valid after a stop, which lets a test try an activation on a
    // stopped machine.
    const CMPIBroker *started = nullptr;
    cimom::Scope scope;
    CMPIContext *ctx = nullptr;
    // The empty braces zero the structure, so counts begin at 0 and the lock, thread and namespace
    // begin as null.
    INDMACHINE machine{};
};

// ---- filter checks ----

struct ClassCase {
    int allowed;
    const char *cls;
    CMPIrc rc;
    const char *text;
};

// Runs the same table through authorization and activation, which must agree on code and text. A
// refused activation must leave no thread, namespace or count behind. The lower case class name
// shows that names are compared with regard to case.
TEST_F(IndMachineTest, ClassChecksOfAuthorizeAndActivate) {
    // Each refusal among the three change kinds clears one bit of 7: 6 lacks 1 for creation, 5
    // lacks 2 for deletion and 3 lacks 4 for modification. Reading needs 8, so it is refused with
    // 7 and accepted with 8 alone.
    const ClassCase cases[] = {
        {7, kRead, CMPI_RC_ERR_NOT_SUPPORTED, "Read Indications not supported"},
        {7, "CIM_InstIndication", CMPI_RC_ERR_NOT_SUPPORTED, "Indication class not supported"},
        {7, "cim_instcreation", CMPI_RC_ERR_NOT_SUPPORTED, "Indication class not supported"},
        {6, kCreate, CMPI_RC_ERR_NOT_SUPPORTED, "Create instance Indications not supported"},
        {5, kDelete, CMPI_RC_ERR_NOT_SUPPORTED, "Delete instance indications not supported"},
        {3, kModify, CMPI_RC_ERR_NOT_SUPPORTED, "Modify instance Indications not supported"},
        {7, kCreate, CMPI_RC_OK, ""},
        {7, kDelete, CMPI_RC_OK, ""},
        {7, kModify, CMPI_RC_OK, ""},
        {8, kRead, CMPI_RC_OK, ""},
    };
    start();
    for (const ClassCase &c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " allowed " + std::to_string(c.allowed));
        // Written without the lock, which relies on the case before having waited for its polling
        // thread to end.
        machine.mAllowedIndications = c.allowed;
        CMPIStatus st = authorize(c.cls);
        EXPECT_EQ(st.rc, c.rc);
        EXPECT_EQ(msgOf(st), c.text);
        EXPECT_FALSE(pollerRuns()) << "authorizing starts nothing";
        st = activate(c.cls);
        EXPECT_EQ(st.rc, c.rc);
        EXPECT_EQ(msgOf(st), c.text);
        if (c.rc == CMPI_RC_OK) {
            EXPECT_TRUE(pollerRuns());
            st = deactivate(c.cls);
            EXPECT_EQ(st.rc, CMPI_RC_OK);
            // Deactivation returns without waiting for the thread. Without this wait the next case
            // could still find the old poller and fail its check that authorizing starts nothing.
            EXPECT_TRUE(waitIdle());
        } else {
            EXPECT_FALSE(pollerRuns());
            EXPECT_EQ(machine.mNamespace, nullptr);
        }
        EXPECT_EQ(machine.mCreate + machine.mDelete + machine.mModify + machine.mRead, 0);
    }
}

TEST_F(IndMachineTest, QueryCheckOfAuthorize) {
    // The lists end with a null pointer. A null list accepts any query or none, a list with
    // entries demands a filter whose text matches, and a list holding just the terminator accepts
    // nothing.
    const char *one[] = {"SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA KALIX_X", nullptr};
    const char *none[] = {nullptr};
    struct Case {
        const char **list;
        const char *query;   // nullptr: no filter
        CMPIrc rc;
    } cases[] = {
        {nullptr, "SELECT * FROM CIM_InstCreation", CMPI_RC_OK},
        {nullptr, nullptr, CMPI_RC_OK},
        {one, one[0], CMPI_RC_OK},
        {one, "SELECT * FROM CIM_InstCreation", CMPI_RC_ERR_NOT_SUPPORTED},
        {one, nullptr, CMPI_RC_ERR_NOT_SUPPORTED},
        {none, one[0], CMPI_RC_ERR_NOT_SUPPORTED},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query != nullptr ? c.query : "<no filter>");
        machine.mAllowedQueries = c.list;
        CMPISelectExp *filter = nullptr;
        if (c.query != nullptr) {
            filter = broker->eft->newSelectExp(broker, c.query, "WQL", nullptr, nullptr);
            ASSERT_NE(filter, nullptr);
        }
        CMPIStatus st = authorize(kCreate, filter);
        EXPECT_EQ(st.rc, c.rc);
        EXPECT_EQ(msgOf(st), c.rc == CMPI_RC_OK ? "" : "Query not supported");
    }
    // The machine points into arrays local to this test. They are gone by the time TearDown passes
    // the machine to stopIndMachine, so the pointer is cleared first.
    machine.mAllowedQueries = nullptr;
}

TEST_F(IndMachineTest, OneNamespaceAtATime) {
    start();
    ASSERT_EQ(activate(kCreate).rc, CMPI_RC_OK);
    // Both calls run while the list is built, before the first pass of the loop. The accepted
    // activation above still holds its namespace at that point.
    for (CMPIStatus st : {authorize(kCreate, nullptr, kOtherNs), activate(kModify, kOtherNs)}) {
        EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_SUPPORTED);
        EXPECT_EQ(msgOf(st), "Indications can only be enabled in one namespace at a time");
    }
    // The refused activation must not have been counted, or the poller would go on waiting for a
    // deactivation that does not come.
    EXPECT_EQ(locked([&] { return machine.mModify; }), 0);
    EXPECT_EQ(locked([&] { return machine.mCreate; }), 1);
    EXPECT_EQ(authorize(kCreate).rc, CMPI_RC_OK);

    ASSERT_EQ(deactivate(kCreate).rc, CMPI_RC_OK);
    // The namespace is held until the thread has ended, not just until the last deactivation
    // returns. Activating in the other namespace before that could still be refused.
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(machine.mNamespace, nullptr) << "the poller gives its namespace back";

    // The machine is free again: the other namespace becomes its namespace.
    ASSERT_EQ(activate(kModify, kOtherNs).rc, CMPI_RC_OK);
    // The poller may release the namespace object, so it is read under the lock. The text is
    // copied into a std::string before the allocated buffer is freed, and only the copy leaves the
    // lambda.
    std::string ns = locked([&] {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        char *t = getNamespaceAsChar(broker, machine.mNamespace, &st);
        std::string s = t != nullptr ? t : "";
        kvrfree(t);
        return s;
    });
    EXPECT_EQ(ns, kOtherNs);
    EXPECT_EQ(activate(kCreate).rc, CMPI_RC_ERR_NOT_SUPPORTED);
}

// ---- counts and the poller's life ----

TEST_F(IndMachineTest, CountsFollowActivations) {
    start();
    EXPECT_EQ(deactivate(kModify).rc, CMPI_RC_OK);
    EXPECT_EQ(machine.mModify, 0) << "a deactivation without activation stays at 0";

    ASSERT_EQ(activate(kModify).rc, CMPI_RC_OK);
    ASSERT_EQ(activate(kModify).rc, CMPI_RC_OK);
    EXPECT_EQ(locked([&] { return machine.mModify; }), 2);
    ASSERT_EQ(deactivate(kModify).rc, CMPI_RC_OK);
    EXPECT_EQ(locked([&] { return machine.mModify; }), 1);
    int now = gModel.pollCount();
    // Poll now+1 may have been on its way before the deactivation took effect. Reaching now+2
    // shows that the thread went round again with one filter left.
    waitPoll(now + 2);   // one filter is left: the poller goes on
    EXPECT_TRUE(pollerRuns());

    ASSERT_EQ(deactivate(kModify).rc, CMPI_RC_OK);
    ASSERT_TRUE(waitIdle()) << "the poller ends by itself after the last filter";
    EXPECT_EQ(machine.mNamespace, nullptr);
    // Two activations and two deactivations of one kind give a single start and a single stop. The
    // counts are read before the next activation, which would add another start.
    EXPECT_EQ(countLog(kModel, "Starting polling thread", true), 1u);
    EXPECT_EQ(countLog(kModel, "Stopping Polling Thread", true), 1u);

    // A new activation starts a new poller.
    ASSERT_EQ(activate(kModify).rc, CMPI_RC_OK);
    EXPECT_TRUE(pollerRuns());
}

TEST_F(IndMachineTest, CountDoesNotWrap) {
    start();
    // 65535 is the largest unsigned 16-bit number, and one more would wrap to 0 and look like no
    // filters at all. The activation must fail and leave the number as it was.
    machine.mCreate = 65535;
    CMPIStatus st = activate(kCreate);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(machine.mCreate, 65535);
    EXPECT_FALSE(pollerRuns());
    // The number was planted with no activations behind it, so it is taken out again before
    // TearDown stops the machine.
    machine.mCreate = 0;
}

TEST_F(IndMachineTest, StopWithoutPoller) {
    start();
    machine.mEnabled = 1;
    CMPIStatus st = stopIndMachine(broker, &machine);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(machine.mCMPIMutex, nullptr);
    EXPECT_EQ(machine.mEnabled, 1) << "enabling survives the stop";

    // A stopped machine has no lock: every lock and unlock says so.
    cimom::clearLog();
    kvrdisable(broker, &machine);
    EXPECT_EQ(machine.mEnabled, 0);
    // One line comes from the failed lock and one from the failed unlock. The flag itself is
    // cleared all the same.
    EXPECT_EQ(countLog("", kNotSet, false), 2u);
    // and it starts no poller that nothing could stop
    st = activate(kCreate);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), kNotSet);
    EXPECT_EQ(machine.mCMPIThread, nullptr);
    EXPECT_EQ(machine.mCreate, 0);
}

TEST_F(IndMachineTest, StopEndsThePoller) {
    gModel.set(1, "F1", "a=1,b=1");
    gModel.set(1, "F2", "c=1");
    start();
    kvrenable(broker, &machine);
    ASSERT_EQ(activate(kCreate).rc, CMPI_RC_OK);
    ASSERT_EQ(activate(kDelete).rc, CMPI_RC_OK);
    waitPoll(2);
    // Two filters are still active here, so the stop itself must end the thread and bring the
    // counts to 0 without any deactivation.
    CMPIStatus st = stopIndMachine(broker, &machine);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(machine.mCMPIThread, nullptr);
    EXPECT_EQ(machine.mNamespace, nullptr);
    EXPECT_EQ(machine.mCMPIMutex, nullptr);
    EXPECT_EQ(machine.mCreate + machine.mDelete + machine.mModify + machine.mRead, 0);
    EXPECT_EQ(machine.mEnabled, 1);
    EXPECT_EQ(countLog(kModel, "Stopping Polling Thread", true), 1u);
    int polls = gModel.pollCount();
    // With a delay of 0 the poller sleeps 60 seconds a cycle, shortened by 0.001 to about 60 ms.
    // The 200 ms would leave room for about three more polls if the thread still ran.
    usleep(200000);
    EXPECT_EQ(gModel.pollCount(), polls) << "nothing polls after the stop";
    // The script gives the same elements from poll 1 on, so the comparisons before the stop had
    // nothing to report.
    EXPECT_TRUE(seen().empty());
}

// ---- the cadence, on the virtual clock of the poller's sleeps ----

TEST_F(IndMachineTest, PollCadence) {
    // The first poll comes after 60 seconds whatever the delay is. After that the step is 60
    // seconds plus the delay rounded up to whole minutes. A delay of 61 counts as 120 and gives a
    // step of 180, so the polls fall at 60, 240 and 420. A delay of 300 gives a step of 360.
    struct Case {
        DELAYTYPE delay;
        std::vector<unsigned long> at;   // virtual seconds of polls 1..3
    } cases[] = {
        {0, {60, 120, 180}},
        {60, {60, 180, 300}},
        {61, {60, 240, 420}},
        {300, {60, 420, 780}},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay));
        gModel.reset("F1");
        gModel.setHook(pollTrampoline);
        std::mutex m;
        std::vector<unsigned long> at;
        // The handler holds references to m and at, which end with this pass of the loop. The
        // poller must have ended and the handler must be removed before then.
        setOnPoll([&](int) {
            std::lock_guard<std::mutex> g(m);
            at.push_back(gVirtualSeconds.load());
        });
        machine.mDelay = c.delay;
        // Set to zero while no poller is running, since a sleep left over from the case before
        // would shift the times.
        gVirtualSeconds = 0;
        ASSERT_EQ(activate(kModify).rc, CMPI_RC_OK);
        waitPoll(3);
        ASSERT_EQ(deactivate(kModify).rc, CMPI_RC_OK);
        // The model announces a poll before it calls the hook, so waitPoll(3) can return before
        // the third time is recorded. Once the thread has ended, the record is complete.
        ASSERT_TRUE(waitIdle());
        setOnPoll(nullptr);
        std::lock_guard<std::mutex> g(m);
        ASSERT_GE(at.size(), 3u);
        // The poller may have fitted in a further poll before the deactivation took effect, so
        // extra times are cut off.
        at.resize(3);
        EXPECT_EQ(at, c.at);
    }
}

// ---- what is delivered ----

// Poll 1 is the baseline; poll 2 changes b on F1, adds d on F1 and removes
// everything of F2, whose "a" is not F1's "a"; poll 3 changes nothing.
void scriptChanges() {
    // An entry holds from its poll until a later one for the same filer. Poll 3 finds no entry of
    // its own and goes on with those of poll 2, so nothing changes there. F2 needs its explicit
    // empty entry, as without it the elements of poll 1 would stay.
    gModel.set(1, "F1", "a=1,b=1");
    gModel.set(1, "F2", "a=1,c=1");
    gModel.set(2, "F1", "a=1,b=2,d=1");
    gModel.set(2, "F2", "");
}

// The expected indications for that script. A modification carries both states, here 2 after 1. A
// deletion carries the last state seen as its source instance and has no previous instance.
const Seen kModB{kModify, "F1", "b", 2, 1};
const Seen kNewD{kCreate, "F1", "d", 1, -1};
const Seen kGoneA{kDelete, "F2", "a", 1, -1};
const Seen kGoneC{kDelete, "F2", "c", 1, -1};

TEST_F(IndMachineTest, DeliversOnlyKindsWithActiveFilters) {
    struct Case {
        std::vector<const char *> kinds;
        std::vector<Seen> expected;
    } cases[] = {
        {{kCreate}, {kNewD}},
        {{kModify}, {kModB}},
        {{kDelete}, {kGoneA, kGoneC}},
        {{kDelete, kCreate, kModify}, {kModB, kNewD, kGoneA, kGoneC}},
    };
    start();
    kvrenable(broker, &machine);
    for (const Case &c : cases) {
        SCOPED_TRACE("case with " + std::to_string(c.kinds.size()) + " kinds, first " + c.kinds[0]);
        gModel.reset("F1");
        gModel.setHook(pollTrampoline);
        scriptChanges();
        cimom::clearIndications();
        // The filters have to be in place before poll 2 is compared. A kind activated after that
        // would miss its change, because poll 3 brings no new one.
        for (const char *k : c.kinds)
            ASSERT_EQ(activate(k).rc, CMPI_RC_OK);
        waitPoll(4);   // polls 2 and 3 have been compared and delivered
        // The last case activates deletion first yet expects the modification first, so the order
        // of delivery must not follow the order of activation.
        EXPECT_EQ(seen(), c.expected);
        for (const char *k : c.kinds)
            ASSERT_EQ(deactivate(k).rc, CMPI_RC_OK);
        ASSERT_TRUE(waitIdle());
    }
}

TEST_F(IndMachineTest, IndicationContent) {
    scriptChanges();
    start();
    kvrenable(broker, &machine);
    ASSERT_EQ(activate(kModify).rc, CMPI_RC_OK);
    waitPoll(3);
    auto all = cimom::indications();
    // Creation and deletion have no active filter, so of the four changes at poll 2 only the one
    // to b is delivered.
    ASSERT_EQ(all.size(), 1u);
    const auto &ind = all[0];
    EXPECT_EQ(ind.nameSpace, kNs);
    EXPECT_EQ(ind.instance.path.nameSpace, kNs);
    EXPECT_EQ(ind.instance.path.className, kModify);
    const cimom::Value *time = ind.instance.property("IndicationTime");
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->type, CMPI_dateTime);
    EXPECT_FALSE(time->null);
    const cimom::Value *path = ind.instance.property("SourceInstanceModelPath");
    ASSERT_NE(path, nullptr);
    // The keys appear in the order in which the model adds them to the object path, with Name
    // before SystemName.
    EXPECT_EQ(path->str, "root/kalix:KALIX_IndTestThing.Name=\"b\",SystemName=\"F1\"");
    const cimom::Value *src = ind.instance.property("SourceInstance");
    const cimom::Value *prev = ind.instance.property("PreviousInstance");
    ASSERT_TRUE(src != nullptr && src->inst != nullptr);
    ASSERT_TRUE(prev != nullptr && prev->inst != nullptr);
    EXPECT_EQ(src->inst->path.className, "KALIX_IndTestThing");
    EXPECT_EQ(src->inst->path.nameSpace, kNs);
    EXPECT_EQ(src->inst->property("State")->asUint(), 2u);
    EXPECT_EQ(prev->inst->property("State")->asUint(), 1u);
}

TEST_F(IndMachineTest, NothingWhileDisabledAndItsCollectionIsTheBaseline) {
    // b changes at poll 2 while disabled; poll 3 enables, poll 4 changes b again.
    gModel.set(1, "F1", "b=1");
    gModel.set(2, "F1", "b=2");
    gModel.set(4, "F1", "b=3");
    start();
    // The handler runs while poll 3 is still enumerating F1, so the machine is enabled before that
    // poll is compared. kvrenable takes the machine's lock, here on the poller's own thread.
    setOnPoll([this](int poll) {
        if (poll == 3)
            kvrenable(broker, &machine);
    });
    for (const char *k : {kCreate, kDelete, kModify})
        ASSERT_EQ(activate(k).rc, CMPI_RC_OK);
    waitPoll(5);
    // Poll 3 finds b=2 as poll 2 did and reports nothing, and poll 4 reports 3 after 2. Had the
    // baseline stayed at poll 1 while disabled, a change from 1 to 2 would have appeared at poll
    // 3.
    EXPECT_EQ(seen(), (std::vector<Seen>{{kModify, "F1", "b", 3, 2}}));
}

TEST_F(IndMachineTest, FailingFilerSuppressesTheCycle) {
    gModel.set(1, "F1", "a=1");
    gModel.set(1, "F2", "c=1");
    gModel.set(2, "F1", "a=2");
    gModel.set(2, "F2", "!");
    gModel.set(3, "F2", "c=1");
    start();
    kvrenable(broker, &machine);
    // what poll 2 delivered, read as poll 3 begins and before it compares
    std::atomic<long> afterPoll2{-1};
    setOnPoll([&](int poll) {
        if (poll == 3)
            afterPoll2 = static_cast<long>(cimom::indications().size());
    });
    for (const char *k : {kCreate, kDelete, kModify})
        ASSERT_EQ(activate(k).rc, CMPI_RC_OK);
    waitPoll(4);
    EXPECT_EQ(afterPoll2.load(), 0) << "poll 2 is dropped whole";
    // Counted by hand and not with countLog, since the severity is checked too. The text is the
    // message that the model raised for the failing filer, passed on unchanged.
    size_t traced = 0;
    for (const auto &l : cimom::logLines())
        if (l.trace && l.severity == 1 &&
            l.id == std::string(kService) + "failed to poll instances" &&
            l.text == "filer F2 is unreachable")
            ++traced;
    EXPECT_EQ(traced, 1u);
    // poll 3 is compared with poll 1: F1's change counts, F2's object did not vanish
    EXPECT_EQ(seen(), (std::vector<Seen>{{kModify, "F1", "a", 2, 1}}));
}

TEST_F(IndMachineTest, FailedDeliverySkipsOnlyThatIndication) {
    struct Case {
        const char *key;
        int state;
        const char *step;
        std::vector<Seen> expected;
    } cases[] = {
        {"d", -1, "failed to create source instance", {kModB, kGoneA, kGoneC}},
        {"b", 1, "failed to create previous instance", {kNewD, kGoneA, kGoneC}},
    };
    start();
    kvrenable(broker, &machine);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        gModel.reset("F1");
        gModel.setHook(pollTrampoline);
        scriptChanges();
        // Must follow the reset, which clears the failing key. A state of -1 makes d fail in any
        // state, so its source instance can't be built. For b only state 1 fails: the source
        // instance in state 2 is built and the previous one is not.
        gModel.failInstance(c.key, c.state);
        cimom::clearIndications();
        cimom::clearLog();
        for (const char *k : {kCreate, kDelete, kModify})
            ASSERT_EQ(activate(k).rc, CMPI_RC_OK);
        waitPoll(3);
        EXPECT_EQ(seen(), c.expected);
        EXPECT_EQ(countLog(std::string(kService) + c.step, "no instance for this element", true), 1u);
        for (const char *k : {kCreate, kDelete, kModify})
            ASSERT_EQ(deactivate(k).rc, CMPI_RC_OK);
        ASSERT_TRUE(waitIdle());
    }
}

// ---- activations that cannot start a poller ----

enum class Breaks { Prepare, NewThread, Attach };
// The altered broker and its two function tables are globals because the machine and its thread
// work with pointers to them beyond the call that sets them up.
CMPIBroker gBrokenBroker;
CMPIBrokerFT gBrokenFT;
CMPIBrokerExtFT gBrokenXFT;

CMPIContext *noPrepare(const CMPIBroker *, const CMPIContext *) { return nullptr; }
CMPI_THREAD_TYPE noThread(CMPI_THREAD_RETURN (*)(void *), void *, int) { return nullptr; }
CMPIStatus noAttach(const CMPIBroker *, const CMPIContext *) {
    return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
}

const CMPIBroker *brokenBroker(Breaks what) {
    const CMPIBroker *real = kalixCimomBroker();
    // Copying the structure alone would still share the real broker's function tables. Both tables
    // are copied too and the copy is pointed at them, so replacing an entry leaves the real broker
    // as it was. Copying afresh on each call also undoes the breakage of the case before.
    gBrokenBroker = *real;
    gBrokenFT = *real->bft;
    gBrokenXFT = *real->xft;
    gBrokenBroker.bft = &gBrokenFT;
    gBrokenBroker.xft = &gBrokenXFT;
    switch (what) {
    case Breaks::Prepare: gBrokenFT.prepareAttachThread = noPrepare; break;
    case Breaks::NewThread: gBrokenXFT.newThread = noThread; break;
    case Breaks::Attach: gBrokenFT.attachThread = noAttach; break;
    }
    return &gBrokenBroker;
}

TEST_F(IndMachineTest, ActivationThatCannotPollLeavesNothingBehind) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const char *text;   // prefix of the message
    } cases[] = {
        {"prepare", [] { brokenBroker(Breaks::Prepare); }, "Failed to prepare polling thread"},
        {"thread", [] { brokenBroker(Breaks::NewThread); }, "Failed to create Polling thread"},
        {"attach", [] { brokenBroker(Breaks::Attach); }, "Failed to attach polling thread"},
        {"model", [this] {
             brokenBroker(Breaks::Prepare);
             // Puts the real table back over the broken entry, which leaves a copied broker with
             // nothing replaced. The library name is then the one cause of failure.
             gBrokenFT = *kalixCimomBroker()->bft;   // a working broker, but no model
             machine.mIndAgent = "libprovkit_no_such_indmodel.so";
         },
         "Unable to load 'libprovkit_no_such_indmodel.so'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with a stop that gave its lock back, so the structure can be
        // overwritten. This has to come before arrange, since the model case changes mIndAgent.
        machine = INDMACHINE{};
        machine.mIndAgent = kModel;
        machine.mAllowedIndications = 7;
        c.arrange();
        start(&gBrokenBroker);
        cimom::clearLog();
        CMPIStatus st = activate(kCreate);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        // rfind with position 0 can match only at the start of the text, so this checks a prefix
        // and allows further detail after it.
        EXPECT_EQ(msgOf(st).rfind(c.text, 0), 0u) << msgOf(st);
        EXPECT_EQ(machine.mCreate, 0);
        EXPECT_EQ(machine.mNamespace, nullptr);
        EXPECT_EQ(machine.mCMPIThread, nullptr);
        EXPECT_EQ(machine.mIndImpl.mHandle, nullptr);
        if (std::string(c.name) == "attach") {
            EXPECT_EQ(countLog("Common indications", " Attach thread failed", false), 1u);
        }
        // The failed activation leaves the machine started, so its lock is given back here before
        // the structure is overwritten.
        EXPECT_EQ(stopIndMachine(&gBrokenBroker, &machine).rc, CMPI_RC_OK);
    }
    // The same machine polls with a broker that works.
    machine = INDMACHINE{};
    machine.mIndAgent = kModel;
    machine.mAllowedIndications = 7;
    // Also sets started back to the working broker, which TearDown then uses for the stop.
    start();
    ASSERT_EQ(activate(kCreate).rc, CMPI_RC_OK);
    waitPoll(1);
}

// ---- model path text ----

cimom::Value ref(const std::string &cls, const std::vector<cimom::Property> &keys) {
    cimom::PathData p;
    p.nameSpace = kNs;
    p.className = cls;
    p.keys = keys;
    return cimom::Value::ofRef(p);
}

// Every double quote escaped; right for reference texts that end in a quote
// and hold no two quotes in a row.
std::string escaped(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

TEST_F(IndMachineTest, SourceInstanceModelPath) {
    // Each of the 120 keys adds two quotes, so one reference holds 240 and the long case has to
    // escape 480 in total.
    std::vector<cimom::Property> many;
    for (int i = 0; i < 120; ++i)
        many.push_back({"K" + std::to_string(i), cimom::Value::ofString("v" + std::to_string(i))});
    const cimom::Value a = ref("KALIX_A", {{"Name", cimom::Value::ofString("a")}});
    const cimom::Value b = ref("KALIX_B", {{"Name", cimom::Value::ofString("b")},
                                           {"SystemName", cimom::Value::ofString("F1")}});
    const cimom::Value big = ref("KALIX_Big", many);
    struct Case {
        const char *name;
        std::string cls;
        std::vector<cimom::Property> keys;
        std::string expected;
    } cases[] = {
        {"plain", "KALIX_IndTestThing", {{"Name", cimom::Value::ofString("x")}},
         "root/kalix:KALIX_IndTestThing.Name=\"x\""},
        {"association", "KALIX_Assoc", {{"Antecedent", a}, {"Dependent", b}},
         "root/kalix:KALIX_Assoc.Antecedent=\"root/kalix:KALIX_A.Name=\\\"a\\\"\","
         "Dependent=\"root/kalix:KALIX_B.Name=\\\"b\\\",SystemName=\\\"F1\\\"\""},
        {"no Dependent", "KALIX_Half", {{"Antecedent", a}},
         "root/kalix:KALIX_Half.Antecedent=root/kalix:KALIX_A.Name=\"a\""},
        // far more quotes than the text has room for in a fixed margin
        {"long", "KALIX_Assoc", {{"Antecedent", big}, {"Dependent", big}},
         "root/kalix:KALIX_Assoc.Antecedent=\"" + escaped(big.ref->toString()) +
             "\",Dependent=\"" + escaped(big.ref->toString()) + "\""},
    };
    // Two references are each put in quotes with their inner quotes escaped, while a lone
    // Antecedent is written without either. The returned text belongs to the caller, who frees it
    // with kvrfree.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cimom::InstanceData d;
        d.path.nameSpace = kNs;
        d.path.className = c.cls;
        d.path.keys = c.keys;
        CMPIInstance *inst = cimom::newInstance(d);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        char *text = getSourceInstanceModelPath(broker, inst, &st);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        EXPECT_EQ(std::string(text), c.expected);
        kvrfree(text);
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // A null instance gives no text to free, and the reason is found in the status.
    EXPECT_EQ(getSourceInstanceModelPath(broker, nullptr, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Data KALIX SMI-S Agent Indications Service: Source Instance is NULL");
}

TEST_F(IndMachineTest, CloneNamespaceFillsOnlyAnEmptyTarget) {
    start();
    CMPIObjectPath *target = nullptr;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    cloneNamespace(broker, classPath(kOtherNs), &target, &machine, &st);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    CMPIObjectPath *first = target;
    cloneNamespace(broker, classPath(kNs), &target, &machine, &st);
    // The same pointer shows that the target was not replaced, and the name read below shows that
    // it was not rewritten in place either. The clone belongs to the caller, who releases it at
    // the end.
    EXPECT_EQ(target, first);
    char *ns = getNamespaceAsChar(broker, target, &st);
    EXPECT_STREQ(ns, kOtherNs);
    kvrfree(ns);
    target->ft->release(target);
}

TEST_F(IndMachineTest, StartTwiceKeepsTheLock) {
    start();
    CMPI_MUTEX_TYPE lock = machine.mCMPIMutex;
    CMPIStatus st = startIndMachine(broker, &machine);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // A second start must keep the existing lock. With a new one, code still holding the old lock
    // would no longer keep others out.
    EXPECT_EQ(machine.mCMPIMutex, lock);
}

} // namespace
