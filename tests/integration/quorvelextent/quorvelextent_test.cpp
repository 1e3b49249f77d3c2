// Quorvel extents (flexible volumes) against kalix-filersim on the pool
// world, through the in-process CIMOM and the model's entry points, and the
// walk from each storage system to its pools and extents through kalix-cimom.
#include "pool_world.h"

#include <model_faults.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace cimom = kalix::cimom;
using namespace poolworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

// One constant feeds the class path, the CreationClassName key and the expected Caption and
// Description, so these stay in step when the class is renamed.
constexpr const char *kClass = "KALIX_QuorvelExtent";

// The caller varies the system and the device; the two creation class names are fixed. The keys
// are set in the order in which the first test expects the enumeration to hand them out.
cimom::PathData extentPath(const std::string &system, const std::string &device) {
    cimom::PathData p = classPath(kClass);
    p.setKey("SystemName", cimom::Value::ofString(system));
    p.setKey("DeviceID", cimom::Value::ofString(device));
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("CreationClassName", cimom::Value::ofString(kClass));
    return p;
}

// The vectors are compared whole, so an extra extent, a lost one or a change of order fails:
// alpha's four come first, then gamma's one. The system is part of the compared text, so an extent
// reported under the wrong filer fails too.
TEST(QuorvelExtentServed, OneExtentPerFlexibleVolume) {
    cimom::Outcome names = cimom::enumerateInstanceNames(classPath(kClass));
    ASSERT_TRUE(names.ok()) << names.effectiveMessage();
    std::vector<std::string> devices;
    for (const auto &p : names.paths)
        devices.push_back(keyText(p, "SystemName") + " " + keyText(p, "DeviceID"));
    // Traditional volumes are no Quorvel extents; empty has none.
    EXPECT_EQ(devices, (std::vector<std::string>{"KALIX:alpha uuid-volon", "KALIX:alpha uuid-voloff",
                                                 "KALIX:alpha uuid-volt", "KALIX:alpha uuid-volx",
                                                 "KALIX:gamma uuid-gvol"}));
    // EXPECT_EQ lets the test run on after a mismatch, so this stops it before an empty list is
    // indexed.
    ASSERT_FALSE(names.paths.empty());
    const cimom::PathData &p = names.paths[0];
    // The keys are checked by position, not looked up by name, so a change in their order counts
    // as a failure. The size is asserted first to keep the indexes below within the vector.
    ASSERT_EQ(p.keys.size(), 4u);
    EXPECT_EQ(p.keys[0].name, "SystemName");
    EXPECT_EQ(p.keys[1].name, "DeviceID");
    EXPECT_EQ(p.keys[2].name, "SystemCreationClassName");
    EXPECT_EQ(p.keys[3].name, "CreationClassName");
}

// Checks the properties against figures worked out from the pool world. The 20971520 blocks of 512
// bytes of volon make 10 GiB, and 2097152 blocks make 1 GiB. PackageRedundancy is DataRedundancy
// plus one on alpha, 1 + 1 = 2 for volon and 2 + 1 = 3 for volt.
TEST(QuorvelExtentServed, InstanceCarriesVolumeAndAggregateFigures) {
    struct Case {
        std::string system, device;
        // Holds property names with the text expected from propText. Properties that are not
        // listed for a case go unchecked, so the later rows name just what differs from the first.
        // An array is written with commas, as in "2,10".
        std::vector<std::pair<const char *, std::string>> expected;
    };
    const std::vector<Case> cases = {
        // alpha has a spare disk: one more package redundancy than the aggregate's.
        {"KALIX:alpha", "uuid-volon",
         {{"SystemName", "KALIX:alpha"}, {"DeviceID", "uuid-volon"}, {"Name", "volon"},
          {"NumberOfBlocks", "20971520"}, {"ConsumableBlocks", "20971520"}, {"BlockSize", "512"},
          {"DataRedundancy", "1"}, {"PackageRedundancy", "2"}, {"HealthState", "5"},
          {"ExtentStatus", "2"}, {"Primordial", "FALSE"}, {"EnabledState", "2"},
          {"EnabledDefault", "5"}, {"RequestedState", "12"}, {"Caption", kClass},
          {"Description", kClass}, {"NoSinglePointOfFailure", "TRUE"},
          {"IsBasedOnUnderlyingRedundancy", "TRUE"},
          {"SystemCreationClassName", "KALIX_StorageSystem"}, {"CreationClassName", kClass}}},
        {"KALIX:alpha", "uuid-volt",
         {{"DataRedundancy", "2"}, {"PackageRedundancy", "3"}, {"HealthState", "15"},
          {"ExtentStatus", "2,10"}, {"NumberOfBlocks", "2097152"}}},
        // gamma has no spare disk.
        {"KALIX:gamma", "uuid-gvol",
         {{"PackageRedundancy", "1"}, {"NumberOfBlocks", "2097152"}, {"BlockSize", "512"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        cimom::Outcome o = cimom::getInstance(extentPath(c.system, c.device));
        // A failed ASSERT leaves the whole test, not just this round of the loop, so the remaining
        // cases do not run after it.
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        ASSERT_EQ(o.instances.size(), 1u);
        const cimom::InstanceData &i = o.instances[0];
        for (const auto &[name, value] : c.expected)
            EXPECT_EQ(propText(i, name), value) << name;
        // The pointer is asserted before the lines below follow it. No exact value is pinned for
        // OperationalStatus; it has to be a uint16 array with at least one element.
        ASSERT_NE(i.property("OperationalStatus"), nullptr);
        EXPECT_EQ(i.property("OperationalStatus")->type, CMPI_uint16A);
        EXPECT_FALSE(i.property("OperationalStatus")->elems.empty());
        EXPECT_EQ(i.property("SystemName")->type, CMPI_string);
        EXPECT_EQ(i.property("ExtentStatus")->type, CMPI_uint16A);
    }

    // Two kinds of absence give the same code with different messages. On a known filer an unknown
    // volume, or a traditional one such as uuid-tradlun, gives the plain text; an unknown filer
    // gives the text about filer data, even though uuid-volon exists on alpha.
    struct Missing {
        std::string system, device;
        CMPIrc rc;
        std::string message;
    };
    const std::vector<Missing> missing = {
        {"KALIX:alpha", "uuid-nothere", CMPI_RC_ERR_NOT_FOUND, "Instance Not Found."},
        {"KALIX:alpha", "uuid-tradlun", CMPI_RC_ERR_NOT_FOUND, "Instance Not Found."},
        {"KALIX:nosuch", "uuid-volon", CMPI_RC_ERR_NOT_FOUND, "KALIX_FilerData Instance not found"},
    };
    for (const Missing &m : missing) {
        SCOPED_TRACE(m.system + " " + m.device);
        cimom::Outcome o = cimom::getInstance(extentPath(m.system, m.device));
        EXPECT_EQ(o.rc, m.rc);
        EXPECT_EQ(o.message, m.message);
        // A failed get must not hand back a half-filled instance beside its error.
        EXPECT_TRUE(o.instances.empty());
    }
}

// Loads the instance, association and indication function tables of the model for each test and
// calls them directly, so the arguments, the status and the ownership of results can be checked at
// the level of the model interface.
class QuorvelEntryPoints : public ::testing::Test {
protected:
    // The three loads share one status, which is checked once after the last of them; the handles
    // are then checked one by one. A fatal failure here makes GoogleTest skip the test body but
    // still run TearDown.
    void SetUp() override {
        KALIXStatus k = KALIX_STATUS_INIT;
        inst = KVRLoadInstanceImpl(KVR_MODEL_QUORVELEXTENT_FILE, &k);
        assoc = KVRLoadAssocImpl(KVR_MODEL_QUORVELEXTENT_FILE, &k);
        ind = KVRLoadIndImpl(KVR_MODEL_QUORVELEXTENT_FILE, &k);
        ASSERT_FALSE(checkStatus(&k)) << k.mErrString;
        clearKALIXStatus(&k);
        ASSERT_NE(inst.mHandle, nullptr);
        ASSERT_NE(assoc.mHandle, nullptr);
        ASSERT_NE(ind.mHandle, nullptr);
    }
    // Also runs after a SetUp that failed. The tables start out value-initialized, so the unload
    // calls get defined contents even then.
    void TearDown() override {
        KALIXStatus k = KALIX_STATUS_INIT;
        KVRUnloadInstanceImpl(inst, &k);
        KVRUnloadAssocImpl(assoc, &k);
        KVRUnloadIndImpl(ind, &k);
        clearKALIXStatus(&k);
    }
    // Reduces an array of paths or of instances to its DeviceIDs in array order, so one expected
    // list serves both entry points.
    static std::vector<std::string> devices(CMPIArray *array) { return keyTexts(array, "DeviceID"); }
    // As a member it is constructed before SetUp runs and destroyed after TearDown has returned,
    // so it spans the whole use of the model.
    cimom::Scope scope;
    InstImpl inst{};
    AssocImpl assoc{};
    IndImpl ind{};
};

// Runs each filter through both mGetPaths and mGetInstances and expects the same extents from
// either. A filter that matches nothing is a success with no elements; only a filter code the
// model does not know is an error.
TEST_F(QuorvelEntryPoints, FiltersSelectTheExtentsOfRelatedObjects) {
    struct Case {
        const char *label;
        // The code travels to the model inside a void pointer, so it is kept in an integer type of
        // pointer width.
        std::intptr_t code;
        const char *text;
        CMPIrc rc;
        std::vector<std::string> devices;
    };
    const std::vector<std::string> all = {"uuid-volon", "uuid-voloff", "uuid-volt", "uuid-volx"};
    // The two aggregates split alpha's volumes: uuid-aggrA holds volon and voloff, uuid-aggrQ
    // holds volt and volx. The concrete extent and concrete pool filters both take an aggregate's
    // UUID, while the snapshot filter takes "volume:snapshot", so "volx:nightly.0" leads to
    // uuid-volx.
    const std::vector<Case> cases = {
        {"none", QUORVEL_FILTER_NONE, nullptr, CMPI_RC_OK, all},
        {"by UUID", QUORVEL_FILTER_NAME, "uuid-volt", CMPI_RC_OK, {"uuid-volt"}},
        {"by UUID of a traditional volume", QUORVEL_FILTER_NAME, "uuid-tradlun", CMPI_RC_OK, {}},
        {"concrete extent", QUORVEL_FILTER_CONCRETEEXTENT, "uuid-aggrA", CMPI_RC_OK,
         {"uuid-volon", "uuid-voloff"}},
        {"concrete pool", QUORVEL_FILTER_CONCRETEPOOL, "uuid-aggrQ", CMPI_RC_OK,
         {"uuid-volt", "uuid-volx"}},
        {"pool without volumes", QUORVEL_FILTER_CONCRETEPOOL, "uuid-aggrTiny", CMPI_RC_OK, {}},
        {"unknown aggregate", QUORVEL_FILTER_CONCRETEPOOL, "uuid-nothere", CMPI_RC_OK, {}},
        {"logical disk", QUORVEL_FILTER_LOGICALDISK, "uuid-voloff", CMPI_RC_OK, {"uuid-voloff"}},
        {"storage volume", QUORVEL_FILTER_STORAGEVOLUME, "SERIAL-ON-1", CMPI_RC_OK, {"uuid-volon"}},
        {"storage volume in a traditional volume", QUORVEL_FILTER_STORAGEVOLUME, "SERIAL-T-1",
         CMPI_RC_OK, {}},
        {"snapshot", QUORVEL_FILTER_SNAPSHOT, "volx:nightly.0", CMPI_RC_OK, {"uuid-volx"}},
        {"volume name", QUORVEL_FILTER_VOLNAME, "voloff", CMPI_RC_OK, {"uuid-voloff"}},
        {"unknown code", 8, "volon", CMPI_RC_ERR_FAILED, {}},
    };
    FilerRec alpha("alpha");
    // The same reference path goes with every filter, also with those whose related object is not
    // a pool, so the differences between the answers come from the code and the text alone.
    CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_ConcretePool"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (bool instances : {false, true}) {
            // Starts as a failure, so the successful cases pass only if the entry point itself
            // writes CMPI_RC_OK.
            CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
            void *w1 = reinterpret_cast<void *>(c.code);
            // The parameter is a plain void pointer, so const has to be cast away. The text is a
            // string literal, and the model must not write through it.
            void *w2 = const_cast<char *>(c.text);
            CMPIArray *a = instances ? assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(),
                                                           &st, ref, alpha, w1, w2, nullptr)
                                     : assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(),
                                                       &st, ref, alpha, w1, w2);
            EXPECT_EQ(st.rc, c.rc) << msgOf(st);
            if (c.rc == CMPI_RC_OK) {
                // An empty answer is an empty array, not none.
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(devices(a), c.devices);
            } else {
                // The class name and the message are joined without a space, and the comparison is
                // exact.
                EXPECT_EQ(msgOf(st), "KALIX_QuorvelExtentInvalid filter type");
            }
            freeCMPIArray(a);
        }
    }

    // A snapshot DeviceID without its colon fails in the decoder.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // A well-formed text has the volume name before the colon, as in "volx:nightly.0". Without a
    // colon there is no volume to look for, and the answer must be an error, not an empty array.
    CMPIArray *a = assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref, alpha,
                                   reinterpret_cast<void *>(QUORVEL_FILTER_SNAPSHOT),
                                   const_cast<char *>("nocolon"));
    EXPECT_NE(st.rc, CMPI_RC_OK);
    freeCMPIArray(a);

    // A filer with no flexible volumes: an empty array.
    FilerRec empty("empty");
    CMPIStatus est = {CMPI_RC_OK, nullptr};
    // Goes through the enumeration entry point, not the association one, so both tables are held
    // to the same rule for empty answers.
    CMPIArray *none = inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &est, ref, empty);
    EXPECT_EQ(est.rc, CMPI_RC_OK) << msgOf(est);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->ft->getSize(none, nullptr), 0u);
    freeCMPIArray(none);
}

// The answer and the filer handed out must agree: 1 comes with a filer, 0 with a null pointer. The
// pair of alpha and uuid-gvol shows that the volume is looked up on the named filer, since that
// volume exists on gamma.
TEST_F(QuorvelEntryPoints, ExistenceAnswersOneAndHandsOutTheFiler) {
    struct Case {
        std::string system, device;
        int answer;
    };
    const std::vector<Case> cases = {
        {"KALIX:alpha", "uuid-volx", 1},
        {"KALIX:gamma", "uuid-gvol", 1},
        {"KALIX:alpha", "uuid-gvol", 0},
        {"KALIX:nosuch", "uuid-volx", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system + " " + c.device);
        // Reset for each case, so a filer from an earlier round cannot satisfy the check below.
        Filer *filer = nullptr;
        EXPECT_EQ(inst.mExists(kalixCimomBroker(), cimom::newContext(),
                               cimom::newObjectPath(extentPath(c.system, c.device)), &filer),
                  c.answer);
        EXPECT_EQ(filer != nullptr, c.answer != 0);
        // The caller owns the filer handed out. The call is made in the cases without a filer too,
        // where the pointer is still null.
        freeFiler(filer);
    }
}

// Each step that cannot get its memory fails with the text this class gives that step.
TEST_F(QuorvelEntryPoints, MemoryFailuresSpeakForTheirStep) {
    FilerRec alpha("alpha");
    const CMPIBroker *broker = kalixCimomBroker();
    CMPIObjectPath *ref = cimom::newObjectPath(classPath(kClass));
    CMPIObjectPath *volon = cimom::newObjectPath(extentPath("KALIX:alpha", "uuid-volon"));
    struct Case {
        // Names the step in the trace. The callable beside it hides the differing signatures, so
        // one loop can drive every step and look at the same status and text.
        const char *step;
        // Runs the step on the broker; true when it gave nothing.
        std::function<bool(const CMPIBroker *, CMPIStatus *)> run;
        std::string text;
    };
    // The lambdas capture by reference, which holds because they are run inside this test, while
    // alpha, ref and volon are alive. The expected texts differ in spacing and in capital letters
    // from step to step, and the comparison is exact, so they cannot be merged into one constant.
    const std::vector<Case> lists = {
        {"existence test",
         [&](const CMPIBroker *b, CMPIStatus *st) {
             // The path names an extent that exists, so without the fault this call would give an
             // instance; a null result is therefore due to the fault.
             return inst.mGetInstance(b, cimom::newContext(), st, volon, nullptr) == nullptr;
         },
         "KALIX_QuorvelExtentInsufficient Memory"},
        {"enumeration",
         [&](const CMPIBroker *b, CMPIStatus *st) {
             return inst.mEnumInstNames(b, cimom::newContext(), st, ref, alpha) == nullptr;
         },
         "KALIX_QuorvelExtent Insufficient memory"},
        {"association",
         [&](const CMPIBroker *b, CMPIStatus *st) {
             return assoc.mGetInstances(b, cimom::newContext(), st, ref, alpha,
                                        reinterpret_cast<void *>(QUORVEL_FILTER_NONE), nullptr,
                                        nullptr) == nullptr;
         },
         "KALIX_QuorvelExtent Insufficient memory"},
        {"indication elements",
         [&](const CMPIBroker *b, CMPIStatus *st) {
             return ind.implEnumElements(b, cimom::newContext(), alpha, 0, st) == nullptr;
         },
         "KALIX_QuorvelExtent Insufficient Memory"},
    };
    for (const Case &c : lists) {
        SCOPED_TRACE(c.step);
        // Made anew in each round and destroyed at its end, so one step's fault does not reach
        // into the next. It has to exist before the step runs.
        kalix::test::ListFault fault("libquorvelextentmodel");
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        EXPECT_TRUE(c.run(broker, &st));
        // Shows that the injected failure was really met. Without this check a step that failed
        // for another reason could pass for a memory failure.
        EXPECT_TRUE(fault.hit());
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(msgOf(st), c.text);
    }

    // No object path: its own text over the broker's answer, for paths and instances alike.
    kalix::test::NoPathBroker noPaths(broker);
    // Here the lists can be allocated and it is the broker that refuses to make paths. Both
    // enumeration calls must then report the model's own message.
    for (bool instances : {false, true}) {
        SCOPED_TRACE(instances ? "instances" : "paths");
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIArray *a = instances
                           ? inst.mEnumInstances(noPaths.get(), cimom::newContext(), &st, ref,
                                                 alpha, nullptr)
                           : inst.mEnumInstNames(noPaths.get(), cimom::newContext(), &st, ref, alpha);
        freeCMPIArray(a);
        EXPECT_GT(noPaths.refused(), 0);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(msgOf(st), "Insufficient Memory to allocate ObjectPath for QuorvelExtent");
    }
}

// The element record as the model lays it out.
struct QuorvelRecord {
    // The test casts the model's untyped list elements to this struct, so the order and types of
    // the fields have to match the model's record. A field added or moved on one side alone would
    // shift the later reads, down to mHealthState.
    char *mUUID;
    char *mName;
    CMPIUint64 mNumberOfBlocks;
    // A single char followed by a pointer, so the compiler inserts padding after it. Widening it
    // on one side may go unnoticed on one platform and break the layout on another.
    char mIsVolumeRoot;
    char *mState;
    char *mRaidStatus;
    KVRList *mExtentStatus;
    CMPIUint32 mDataRedundancy;
    CMPIUint32 mPackageRedundancy;
    CMPIUint16 mHealthState;
};

// Pins which differences between two records count as a change. The compare function gives 1 for
// equal and 0 for different; with a last argument of 1 the health state is left out, with 0 it
// counts.
TEST_F(QuorvelEntryPoints, IndicationsWatchTheAggregatesHealth) {
    FilerRec alpha("alpha");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // Two separate enumerations give separate records of the same volumes, so the comparison of a0
    // with b0 below must work by content and not by address.
    KVRList *first = ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 1, &st);
    KVRList *second = ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 1, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_EQ(KVRList_getLength(first), 4);
    auto *a0 = static_cast<QuorvelRecord *>(KVRList_getFirstElement(first, nullptr, nullptr));
    auto *b0 = static_cast<QuorvelRecord *>(KVRList_getFirstElement(second, nullptr, nullptr));
    // Steps from the first element over two links to the third, which is volt, the extent with
    // health state 15. The length of 4 asserted above makes sure that it is there.
    auto *a2 = static_cast<QuorvelRecord *>(
        KVRList_getElement(KVRList_getNext(first, KVRList_getNext(first, KVRList_getFirst(first)))));
    // Full records whatever the keys-only argument says.
    EXPECT_STREQ(a0->mState, "online");
    EXPECT_EQ(a0->mHealthState, 5);
    EXPECT_EQ(a2->mHealthState, 15);
    EXPECT_EQ(ind.implCompareElements(a0, b0, 0), 1);
    EXPECT_EQ(ind.implCompareElements(a0, a2, 1), 0);
    // Null records are accepted: two of them are equal, and a null one differs from a real one.
    EXPECT_EQ(ind.implCompareElements(nullptr, nullptr, 1), 1);
    EXPECT_EQ(ind.implCompareElements(nullptr, a0, 1), 0);

    // A shallow copy that shares its strings and list with b0. It must not be freed by itself, and
    // it can be used only until the second list is released.
    QuorvelRecord sick = *b0;
    sick.mHealthState = 25;
    // Health 5 against 25 is the same volume when keys alone are compared, and a modified one in
    // the full comparison on the next line.
    EXPECT_EQ(ind.implCompareElements(a0, &sick, 1), 1);
    EXPECT_EQ(ind.implCompareElements(&sick, a0, 0), 0);
    QuorvelRecord grown = *b0;
    // Eight blocks are 4096 bytes more, and the records still compare as equal in the full
    // comparison, so a resize raises no modification.
    grown.mNumberOfBlocks += 8;
    EXPECT_EQ(ind.implCompareElements(&grown, a0, 0), 1);
    // A new name is another volume: a deletion and a creation, not a modification.
    static char renamed[] = "volon2";
    QuorvelRecord other = *b0;
    other.mName = renamed;
    EXPECT_EQ(ind.implCompareElements(a0, &other, 1), 0);

    CMPIObjectPath *ref = cimom::newObjectPath(classPath(kClass));
    // Builds the instance from the record a2 itself, so it has to come before the lists are freed.
    CMPIInstance *ci = ind.implNewInstance(kalixCimomBroker(), cimom::newContext(), ref, alpha, a2, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    cimom::InstanceData data = cimom::toInstanceData(ci);
    EXPECT_EQ(propText(data, "Name"), "volt");
    EXPECT_EQ(propText(data, "HealthState"), "15");
    // Releases the records too, so a0, b0, a2 and the copies made from b0 must not be used after
    // these two calls.
    ind.implFreeElements(first);
    ind.implFreeElements(second);

    FilerRec gone("alpha", 1);
    // The status is known to be OK from the assertion above, so the failure seen here was written
    // by this call. Null marks the error, in contrast to a list without elements.
    EXPECT_EQ(ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), gone, 0, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
}

// ---- From each storage system to its pools and extents, through kalix-cimom ----

std::vector<std::string> objectsOf(const RunResult &r, const char *key) {
    std::vector<std::string> out;
    // Throws on output that is not JSON, which GoogleTest reports as a failure; the callers check
    // the exit code first to get a clearer message. An answer without "objects" gives an empty
    // list, since indexing adds a null value that has nothing to iterate.
    auto j = nlohmann::json::parse(r.out);
    for (const auto &o : j["objects"])
        out.push_back(o["keys"][key]["value"].get<std::string>());
    return out;
}

// Follows the associations as a client would: list the systems, go from each to its pools and
// extents, then from one extent back to its system.
TEST(StorageSystemWalk, PoolsAndExtentsOfEachStorageSystem) {
    RunResult systems = runCimom({"ein", "--json", "KALIX_StorageSystem"});
    ASSERT_EQ(systems.exit, 0) << systems.out << systems.err;
    std::vector<std::string> names = objectsOf(systems, "Name");
    // Asserted rather than expected, because the table below is written for exactly these three
    // systems. The empty filer is listed as well, though it has no pools or extents.
    ASSERT_EQ(names, (std::vector<std::string>{"KALIX:alpha", "KALIX:gamma", "KALIX:empty"}));

    struct Expected {
        std::string system;
        std::vector<std::string> pools, extents;
    };
    // Traditional volumes appear among the pools but not among the extents, so alpha has five
    // pools and four extents. A pool's InstanceID is the system name, a colon and the UUID, while
    // an extent is named by its bare UUID.
    const std::vector<Expected> expected = {
        {"KALIX:alpha",
         {"KALIX:alpha:uuid-aggrA", "KALIX:alpha:uuid-aggrQ", "KALIX:alpha:uuid-aggrTiny",
          "KALIX:alpha:uuid-tradnolun", "KALIX:alpha:uuid-tradlun"},
         {"uuid-volon", "uuid-voloff", "uuid-volt", "uuid-volx"}},
        {"KALIX:gamma",
         {"KALIX:gamma:uuid-init", "KALIX:gamma:uuid-grow", "KALIX:gamma:uuid-off",
          "KALIX:gamma:uuid-nodisks", "KALIX:gamma:uuid-zero", "KALIX:gamma:uuid-done"},
         {"uuid-gvol"}},
        {"KALIX:empty", {}, {}},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.system);
        // The inner quotes belong to the syntax of the object path, which puts string key values
        // in quotes.
        const std::string system =
            "KALIX_StorageSystem.CreationClassName=\"KALIX_StorageSystem\",Name=\"" + e.system + "\"";
        // Both walks start from the same system path, and the association class alone decides
        // whether pools or extents come back.
        RunResult pools = runCimom({"ain", "--json", system, "--assoc-class", "KALIX_HostedConcretePool"});
        ASSERT_EQ(pools.exit, 0) << pools.out << pools.err;
        EXPECT_EQ(objectsOf(pools, "InstanceID"), e.pools);
        RunResult extents =
            runCimom({"ain", "--json", system, "--assoc-class", "KALIX_StorageSystemQuorvelExtent"});
        ASSERT_EQ(extents.exit, 0) << extents.out << extents.err;
        EXPECT_EQ(objectsOf(extents, "DeviceID"), e.extents);
    }

    // And back: the storage system of an extent.
    RunResult back = runCimom(
        {"ain", "--json",
         "KALIX_QuorvelExtent.SystemName=\"KALIX:gamma\",DeviceID=\"uuid-gvol\","
         "SystemCreationClassName=\"KALIX_StorageSystem\",CreationClassName=\"KALIX_QuorvelExtent\"",
         "--assoc-class", "KALIX_StorageSystemQuorvelExtent"});
    ASSERT_EQ(back.exit, 0) << back.out << back.err;
    // The extent's path names gamma in its SystemName, and the walk must end at that one system
    // and no other.
    EXPECT_EQ(objectsOf(back, "Name"), (std::vector<std::string>{"KALIX:gamma"}));
}

} // namespace
