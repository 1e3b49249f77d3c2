// Factories and MI records of the entry provider libraries, called the way a
// CIMOM calls them, with brokers that differ from the stand-in's in one respect.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <kalix_cimom.h>

#include "shim_test_util.h"
#include "start_hook.h"

namespace cimom = kalix::cimom;
using namespace shimtest;

namespace {

// Expected word for word whenever a broker lacks capability bit 0x100.
constexpr const char *kNoOSEncapsulation = "Corvex SMI providers require OS Encapsulation support";

// What one library is expected to export and answer. The three kind flags say which factories
// exist. exportsIndication is separate from indication: KALIX_FCTargetPort has an indication
// factory, yet its indication functions can't be found by name.
struct Row {
    const char *cls;
    bool instance, method, indication;
    // Applies to the instance MI only; cleanup of a method MI is expected to answer OK for each
    // library that has one.
    CMPIrc instanceCleanup;
    // True where modifyInstance is passed on to the model instead of being refused.
    bool forwardsModify;
    bool exportsIndication;
};

// Short names that keep the table below readable. KEEP is the CMPI code by which a provider asks
// never to be unloaded.
constexpr CMPIrc OK = CMPI_RC_OK;
constexpr CMPIrc KEEP = CMPI_RC_NEVER_UNLOAD;

// What each library serves. A few libraries are left to the tests below that
// need their first initialisation (KALIX_DiskExtent, KALIX_ReplicationService,
// KALIX_Snapshot).
const Row kRows[] = {
    {"KALIX_StatisticsCollection", true, false, false, OK, false, false},
    {"KALIX_LogicalDiskSetting", true, false, false, OK, false, false},
    {"KALIX_LogicalFile", true, false, false, OK, false, false},
    {"KALIX_ExportedFileShareSetting", true, false, false, OK, false, false},
    {"KALIX_BlockStatisticsCapabilities", true, false, false, OK, false, false},
    {"KALIX_DiskPhysicalPackage", true, false, false, OK, false, false},
    {"KALIX_BlockStatisticsManifest", true, false, false, OK, false, false},
    {"KALIX_FSQuotaCapabilities", true, false, false, OK, false, false},
    {"KALIX_PhysicalPackage", true, false, false, OK, false, false},
    {"KALIX_StorageConfigurationCapabilities", true, false, false, OK, false, false},
    {"KALIX_Qtree", true, false, false, OK, false, false},
    {"KALIX_LocalFS", true, false, false, OK, false, false},
    {"KALIX_iSCSISessionStatistics", true, false, false, OK, false, false},
    {"KALIX_iSCSICapabilities", true, false, false, OK, false, false},
    {"KALIX_iSCSISession", true, false, false, OK, false, false},
    {"KALIX_PrivilegeManagementService", true, true, false, OK, false, false},
    {"KALIX_ReplicationServiceCapabilities", true, true, false, OK, false, false},
    {"KALIX_ConcretePoolStorageCapabilities", true, true, false, OK, false, false},
    {"KALIX_StorageHardwareIDManagementService", true, true, false, OK, false, false},
    {"KALIX_ConcretePoolConfigCapabilities", true, true, false, OK, false, false},
    {"KALIX_StorageVolume", true, false, true, KEEP, true, true},
    {"KALIX_CIFSProtocolEndpoint", true, false, true, OK, false, false},
    {"KALIX_SCSIFCProtocolEndpoint", true, false, true, KEEP, false, true},
    {"KALIX_iSCSISessionSettings", true, false, true, OK, false, false},
    {"KALIX_FileShare", true, false, true, OK, false, false},
    {"KALIX_NFSProtocolEndpoint", true, false, true, OK, false, false},
    {"KALIX_LANEndpoint", true, false, true, OK, false, false},
    {"KALIX_FCTargetPort", true, false, true, OK, false, false},
    {"KALIX_RAIDGroupExtent", true, false, true, OK, false, false},
    {"KALIX_FileExportCapabilities", true, false, false, OK, false, false},
    {"KALIX_SCSIProtocolEndpoint", true, false, false, OK, false, false},
    {"KALIX_RegisteredProfile", true, false, false, KEEP, false, false},
    {"KALIX_InstCreation", false, false, true, OK, false, false},
    {"KALIX_InstModification", false, false, true, OK, false, false},
    // outside the system
    {"KALIX_StorageSystem", true, true, true, OK, false, true},
    {"KALIX_ConcretePool", true, true, true, OK, false, true},
    {"KALIX_ProtocolController", true, false, true, OK, true, true},
    {"KALIX_ProtocolControllerForUnit", true, false, true, OK, false, true},
    {"KALIX_AuthorizedSubject", true, false, true, OK, false, true},
    {"KALIX_FileExportService", true, true, false, OK, false, false},
    {"KALIX_FSQuotaManagementService", true, true, false, OK, false, false},
    {"KALIX_FSCapabilities", true, true, false, OK, false, false},
    {"KALIX_BlockStatisticsService", true, true, false, OK, false, false},
    {"KALIX_ControllerConfigurationService", true, true, false, OK, false, false},
    {"KALIX_Battery", true, false, false, OK, false, false},
    {"KALIX_RegisteredSubProfile", true, false, false, OK, false, false},
    {"KALIX_CapacityUtilizationDrilldown", true, false, false, OK, false, false},
};

using Factory = void *(*)(const CMPIBroker *, const CMPIContext *, CMPIStatus *);

// Builds the exported symbol and looks it up: "KALIX_Qtree" with "Instance" gives
// KALIX_Qtree_Create_InstanceMI. The result is null when the library has no such symbol, which the
// export test relies on. The shared type returns void *, so the caller has to cast to the MI type
// of the kind it asked for.
Factory factoryOf(void *lib, const std::string &cls, const char *kind) {
    return reinterpret_cast<Factory>(dlsym(lib, (cls + "_Create_" + kind + "MI").c_str()));
}

// Ties the word used in the symbol name to the Row flag for that kind, so r.*k.served reads the
// right flag while looping over kinds.
struct Kind {
    const char *name;
    bool Row::*served;
};
const Kind kKinds[] = {{"Instance", &Row::instance},
                       {"Method", &Row::method},
                       {"Indication", &Row::indication}};

// Each test starts with a storage-access start-up that succeeds and with a new context. The
// libraries and the TestBroker counters are not reset between tests, which is why tests that need
// a first initialisation use a library and broker numbers of their own.
class ShimFactory : public ::testing::Test {
protected:
    void SetUp() override {
        letStartSucceed();
        ctx = cimom::newContext();
    }
    // Runs even when an assertion ended the test early, so a start-up set to fail does not carry
    // over into the next test.
    void TearDown() override { letStartSucceed(); }

    // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value;
    // the caller has to check for null.
    void *open(const char *cls) {
        void *lib = openProvider(cls);
        EXPECT_NE(lib, nullptr) << cls << ": " << dlerror();
        return lib;
    }

    // Opens the library, finds the factory of the given kind and calls it with a broker that has
    // the needed capability. MI must be the type belonging to kind, since the cast from void * is
    // not checked. Null comes back with a recorded failure if the library or its factory is
    // absent.
    template <class MI>
    MI *mi(const char *cls, const char *kind) {
        void *lib = open(cls);
        if (lib == nullptr)
            return nullptr;
        Factory f = factoryOf(lib, cls, kind);
        if (f == nullptr) {
            ADD_FAILURE() << cls << " has no " << kind << " factory";
            return nullptr;
        }
        CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
        // Broker numbers select separate sets of static counters and switches. Number 1 serves the
        // tests that don't look at them; those that count mutex calls use numbers of their own.
        MI *m = static_cast<MI *>(f(TestBroker<1>::get(0x100), ctx, &st));
        EXPECT_EQ(st.rc, CMPI_RC_OK) << cls << ": " << msgOf(st);
        return m;
    }

    cimom::Scope scope;
    CMPIContext *ctx = nullptr;
};

TEST_F(ShimFactory, EachLibraryExportsTheFactoriesOfItsKinds) {
    for (const Row &r : kRows) {
        void *lib = open(r.cls);
        ASSERT_NE(lib, nullptr);
        // Compares presence with the flag in both directions, so a factory exported without being
        // listed fails just as a lacking one does.
        for (const Kind &k : kKinds)
            EXPECT_EQ(factoryOf(lib, r.cls, k.name) != nullptr, r.*k.served)
                << r.cls << " " << k.name;
        // initProvider and the indication functions are exported together or not at all, so one
        // flag covers them.
        EXPECT_EQ(dlsym(lib, "initProvider") != nullptr, r.exportsIndication) << r.cls;
        for (const char *name : {"authorizeFilter", "activateFilter", "deActivateFilter",
                                 "enableIndications", "disableIndications", "mustPoll",
                                 "indCleanup"})
            EXPECT_EQ(dlsym(lib, name) != nullptr, r.exportsIndication) << r.cls << " " << name;
    }
}

TEST_F(ShimFactory, BrokerWithoutOSEncapsulationIsRefusedBeforeAnythingRuns) {
    // 0x0FF has all eight lower bits set and lacks only 0x100, so the refusal can be put down to
    // that one bit.
    const CMPIBroker *broker = TestBroker<0>::get(0x0FF);
    // Earlier factory calls may have been counted; the final check is about the refused ones
    // alone.
    resetStartCalls();
    for (const Row &r : kRows) {
        void *lib = open(r.cls);
        ASSERT_NE(lib, nullptr);
        for (const Kind &k : kKinds) {
            if (!(r.*k.served))
                continue;
            // Starts as OK, so that the error found afterwards must have been written by the
            // factory.
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            EXPECT_EQ(factoryOf(lib, r.cls, k.name)(broker, ctx, &st), nullptr) << r.cls;
            EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_SUPPORTED) << r.cls << " " << k.name;
            EXPECT_EQ(msgOf(st), kNoOSEncapsulation) << r.cls;
            // Without a status there is nothing to say, and still no MI.
            EXPECT_EQ(factoryOf(lib, r.cls, k.name)(broker, ctx, nullptr), nullptr) << r.cls;
        }
    }
    // Checked after the loops, so it covers every refused call, with and without a status: the
    // capability is looked at before start-up.
    EXPECT_EQ(startCalls(), 0) << "the storage-access library was started for a refused broker";
}

TEST_F(ShimFactory, BrokerWithOSEncapsulationGetsTheStaticMIRecord) {
    const CMPIBroker *broker = TestBroker<1>::get(0x100);
    for (const Row &r : kRows) {
        void *lib = open(r.cls);
        ASSERT_NE(lib, nullptr);
        for (const Kind &k : kKinds) {
            if (!(r.*k.served))
                continue;
            CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
            void *mi = factoryOf(lib, r.cls, k.name)(broker, ctx, &st);
            ASSERT_NE(mi, nullptr) << r.cls << " " << k.name << ": " << msgOf(st);
            EXPECT_EQ(st.rc, CMPI_RC_OK);
            // The status began without a message, so this shows that none is added on success.
            EXPECT_EQ(st.msg, nullptr);
            // Every kind's record starts {hdl, ft} and its table {100, 100, class name}.
            const auto *record = static_cast<const CMPIInstanceMI *>(mi);
            EXPECT_EQ(record->hdl, nullptr);
            EXPECT_EQ(record->ft->ftVersion, 100) << r.cls;
            EXPECT_EQ(record->ft->miVersion, 100) << r.cls;
            EXPECT_STREQ(record->ft->miName, r.cls);
            CMPIStatus again = {CMPI_RC_ERR_FAILED, nullptr};
            // The same pointer comes back from a second call: the record is static, not allocated
            // for each caller, and there is nothing to free.
            EXPECT_EQ(factoryOf(lib, r.cls, k.name)(broker, ctx, &again), mi) << r.cls;
        }
    }
}

// Checks both the code and the absence of a message. Three rows expect KEEP: KALIX_StorageVolume,
// KALIX_SCSIFCProtocolEndpoint and KALIX_RegisteredProfile. Cleanup of an indication MI is not
// called here; TwoFactoriesStartTheMachineOnceWithTheFirstBroker does that for one library.
TEST_F(ShimFactory, CleanupCodesAsEachLibraryAsksTheCIMOM) {
    for (const Row &r : kRows) {
        if (r.instance) {
            auto *m = mi<CMPIInstanceMI>(r.cls, "Instance");
            ASSERT_NE(m, nullptr);
            // The 0 says that the CIMOM is not shutting down, which leaves the provider free to
            // decline being unloaded.
            CMPIStatus st = m->ft->cleanup(m, ctx, 0);
            EXPECT_EQ(st.rc, r.instanceCleanup) << r.cls;
            EXPECT_EQ(st.msg, nullptr);
        }
        if (r.method) {
            auto *m = mi<CMPIMethodMI>(r.cls, "Method");
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->ft->cleanup(m, ctx, 0).rc, CMPI_RC_OK) << r.cls;
        }
    }
}

TEST_F(ShimFactory, UnsupportedInstanceOperationsEndTheResultAndAnswerNotSupported) {
    // Shared by all rows; the class name and the keys are set anew for each library before a path
    // is made from it.
    cimom::PathData pd;
    pd.nameSpace = "root/kalix";
    for (const Row &r : kRows) {
        if (!r.instance)
            continue;
        auto *m = mi<CMPIInstanceMI>(r.cls, "Instance");
        ASSERT_NE(m, nullptr);
        pd.className = r.cls;
        pd.keys = {{"Name", cimom::Value::ofString("x")}};
        CMPIObjectPath *path = cimom::newObjectPath(pd);
        cimom::InstanceData id;
        // The instance carries the same path data as the object path, so createInstance and
        // modifyInstance get arguments that agree with each other.
        id.path = pd;
        CMPIInstance *inst = cimom::newInstance(id);

        struct Op {
            const char *name;
            // A std::function rather than a function pointer, because the lambdas capture the MI,
            // path and instance of the current row. They hold references, so they must not outlive
            // this pass of the loop.
            std::function<CMPIStatus(const CMPIResult *)> call;
        };
        const std::vector<Op> ops = {
            {"createInstance", [&](const CMPIResult *res) {
                 return m->ft->createInstance(m, ctx, res, path, inst);
             }},
            {"deleteInstance",
             [&](const CMPIResult *res) { return m->ft->deleteInstance(m, ctx, res, path); }},
            {"execQuery", [&](const CMPIResult *res) {
                 return m->ft->execQuery(m, ctx, res, path, "SELECT * FROM X", "WQL");
             }},
            {"modifyInstance", [&](const CMPIResult *res) {
                 return m->ft->modifyInstance(m, ctx, res, path, inst, nullptr);
             }},
        };
        for (const Op &op : ops) {
            // A new recorder for each operation keeps its done count and delivered objects apart
            // from those of the others.
            cimom::Recorder rec;
            CMPIStatus st = op.call(rec.result());
            cimom::Outcome o = rec.outcome(st);
            // Checked ahead of the branch for forwarded calls, so the result has to be ended
            // exactly once there too.
            EXPECT_EQ(o.doneCount, 1) << r.cls << " " << op.name;
            // Only modifyInstance of a forwarding library leaves the common path; its create,
            // delete and query calls must still be refused.
            if (r.forwardsModify && std::strcmp(op.name, "modifyInstance") == 0) {
                // handed to the model's setInstanceImpl, whatever that answers
                EXPECT_NE(st.rc, CMPI_RC_ERR_NOT_SUPPORTED) << r.cls;
                continue;
            }
            EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_SUPPORTED) << r.cls << " " << op.name;
            EXPECT_EQ(st.msg, nullptr) << r.cls << " " << op.name;
            // A refusal must end the result without having delivered an instance or a path first.
            EXPECT_TRUE(o.instances.empty() && o.paths.empty()) << r.cls;
        }
    }
}

TEST_F(ShimFactory, MustPollIsNotSupportedAndTouchesNothing) {
    for (const Row &r : kRows) {
        if (!r.indication)
            continue;
        auto *m = mi<CMPIIndicationMI>(r.cls, "Indication");
        ASSERT_NE(m, nullptr);
        // The filter and the last argument are null, so the MI has to answer without reading them.
        CMPIStatus st = m->ft->mustPoll(m, ctx, nullptr, "CIM_InstCreation", nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_SUPPORTED) << r.cls;
        EXPECT_EQ(st.msg, nullptr);
    }
}

// Makes three calls on one factory: a start-up failing with a long text, one failing with a short
// text, and one that succeeds. Since each answer follows the hook's current setting, a failure is
// not remembered by the library.
TEST_F(ShimFactory, FailingStorageAccessStartUpGivesItsTextAndNoRecord) {
    void *lib = open("KALIX_Qtree");
    ASSERT_NE(lib, nullptr);
    Factory f = factoryOf(lib, "KALIX_Qtree", "Instance");
    // The 300 characters are expected back as the first 255, which with the closing zero fill 256
    // bytes. The text is cut, and the call still reports the start-up failure.
    const std::string reason(300, 'r');   // longer than the factory's buffer
    failStartWith(reason);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    EXPECT_EQ(f(TestBroker<1>::get(0x100), ctx, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), reason.substr(0, 255));

    failStartWith("wbemkalixi: transport set-up failed: out of memory");
    // Set back to OK, as the first failure left an error here that would hide a status the factory
    // did not write.
    st = {CMPI_RC_OK, nullptr};
    EXPECT_EQ(f(TestBroker<1>::get(0x100), ctx, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "wbemkalixi: transport set-up failed: out of memory");

    // The CIMOM may ask again later; every step runs again.
    letStartSucceed();
    // Starts as failed this time, because success is what has to be written now.
    st = {CMPI_RC_ERR_FAILED, nullptr};
    EXPECT_NE(f(TestBroker<1>::get(0x100), ctx, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

// Pins down the order inside the factory: capability check, start-up, look at the status,
// initProvider. A null status stops it between the second and the last, so one start is counted
// and no mutex.
TEST_F(ShimFactory, NoStatusRecordGivesNoRecordAndNoInitialisation) {
    void *lib = open("KALIX_Snapshot");
    ASSERT_NE(lib, nullptr);
    // Number 4 is used by no other test here, so its mutex count can be compared with 0 directly.
    const CMPIBroker *broker = TestBroker<4>::get(0x100);
    resetStartCalls();
    EXPECT_EQ(factoryOf(lib, "KALIX_Snapshot", "Instance")(broker, ctx, nullptr), nullptr);
    EXPECT_EQ(startCalls(), 1) << "the storage-access library is started before the status is looked at";
    EXPECT_EQ(TestBroker<4>::newMutexCalls.load(), 0) << "initProvider ran without a status";
}

// Calls the two factories of one library with different brokers. Separate counters show which
// broker did what: the first makes both mutexes, the second only takes a lock. This needs a
// library that no earlier test has initialised, so KALIX_DiskExtent must stay out of kRows.
TEST_F(ShimFactory, TwoFactoriesStartTheMachineOnceWithTheFirstBroker) {
    void *lib = open("KALIX_DiskExtent");
    ASSERT_NE(lib, nullptr);
    const CMPIBroker *first = TestBroker<2>::get(0x100);
    const CMPIBroker *second = TestBroker<3>::get(0x100);
    CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
    ASSERT_NE(factoryOf(lib, "KALIX_DiskExtent", "Instance")(first, ctx, &st), nullptr);
    // the first-call mutex and the machine's mutex
    EXPECT_EQ(TestBroker<2>::newMutexCalls.load(), 2);
    st = {CMPI_RC_ERR_FAILED, nullptr};
    auto *ind = static_cast<CMPIIndicationMI *>(
        factoryOf(lib, "KALIX_DiskExtent", "Indication")(second, ctx, &st));
    ASSERT_NE(ind, nullptr) << msgOf(st);
    // Still 2 after the second factory, and 0 for the second broker: the machine was not set up
    // again.
    EXPECT_EQ(TestBroker<2>::newMutexCalls.load(), 2);
    EXPECT_EQ(TestBroker<3>::newMutexCalls.load(), 0);
    EXPECT_GE(TestBroker<3>::lockCalls.load(), 1) << "the second call still takes the first-call mutex";

    // The indication functions work with the broker kept at the first call.
    const int secondLocks = TestBroker<3>::lockCalls.load();
    const int firstLocks = TestBroker<2>::lockCalls.load();
    EXPECT_EQ(ind->ft->enableIndications(ind, ctx).rc, CMPI_RC_OK);
    EXPECT_EQ(ind->ft->disableIndications(ind, ctx).rc, CMPI_RC_OK);
    // Greater than, not an exact number: the test fixes which broker is used, not how many locks
    // the work takes.
    EXPECT_GT(TestBroker<2>::lockCalls.load(), firstLocks);
    EXPECT_EQ(TestBroker<3>::lockCalls.load(), secondLocks);
    // Passes 1, the terminating case, where the other cleanup calls in these tests pass 0.
    EXPECT_EQ(ind->ft->cleanup(ind, ctx, 1).rc, CMPI_RC_OK);
}

// Needs a library that has not been initialised yet, since the mutex is only made at the first
// call; KALIX_ReplicationService is therefore not listed in kRows.
TEST_F(ShimFactory, MutexThatCannotBeMadeIsLoggedAndTheLibraryStillServes) {
    void *lib = open("KALIX_ReplicationService");
    ASSERT_NE(lib, nullptr);
    // Lines from earlier tests would otherwise be included in the count below.
    cimom::clearLog();
    // A static switch of broker number 5, so it has to be set before the factory runs.
    TestBroker<5>::failNewMutex = true;
    CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
    void *mi = factoryOf(lib, "KALIX_ReplicationService", "Instance")(TestBroker<5>::get(0x100),
                                                                      ctx, &st);
    // Switched back before the first assertion, because an ASSERT that fails leaves the test at
    // once and would leave the switch on.
    TestBroker<5>::failNewMutex = false;
    ASSERT_NE(mi, nullptr);
    // Counts only real log lines with exactly this text, not traces. Mutex creation fails
    // throughout the factory call, and still just one line is expected.
    int logged = 0;
    for (const auto &l : cimom::logLines())
        if (!l.trace && l.text == "Could not allocate mutex.") {
            ++logged;
            EXPECT_EQ(l.severity, CMPI_SEV_ERROR);
            EXPECT_TRUE(l.id.empty());
        }
    EXPECT_EQ(logged, 1);
    // The broker was kept all the same: a request reaches the model (which
    // finds no such filer) rather than answering not initialised.
    auto *inst = static_cast<CMPIInstanceMI *>(mi);
    // A complete set of keys for the service, with a system name that no filer has, so the request
    // fails for that reason and not for want of a key.
    cimom::PathData pd;
    pd.nameSpace = "root/kalix";
    pd.className = "KALIX_ReplicationService";
    for (const char *key : {"Name", "SystemName"})
        pd.setKey(key, cimom::Value::ofString("KALIX:nofiler"));
    pd.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    pd.setKey("CreationClassName", cimom::Value::ofString("KALIX_ReplicationService"));
    cimom::Recorder rec;
    CMPIStatus got = inst->ft->getInstance(inst, ctx, rec.result(), cimom::newObjectPath(pd), nullptr);
    EXPECT_NE(got.msg, nullptr) << "a request without a kept broker has nothing to say";
    // A failed request must end its result once as well, just like the refused operations above.
    EXPECT_EQ(rec.outcome(got).doneCount, 1);
}

}  // namespace
