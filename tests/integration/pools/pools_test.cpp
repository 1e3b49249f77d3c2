// Concrete pools, their settings and capabilities against kalix-filersim:
// the kit's pool records and managed space, the goal and default reading,
// and the three models through the in-process CIMOM and their entry points.
// alpha holds three aggregates (aggrA with an on-line, an off-line flexible
// volume and a LUN; aggrQ whose off-line volumes the command line cannot
// size; aggrTiny, too small for any volume) and two traditional volumes
// (tradnolun without LUNs, tradlun with two). gamma holds aggregates in
// every stage of creation; empty holds nothing.
#include "pool_world.h"

#include <model_faults.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cimom = kalix::cimom;
using namespace poolworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

// Typed as a 64-bit value so that products stay exact: 63 * GiB is 67645734912, which does not fit
// in 32 bits.
constexpr CMPIUint64 GiB = 1073741824ull;

// Owns a kit list together with the pool records put into it. The records live as long as this
// object, so pointers taken from all() must not be kept past its scope.
struct PoolList {
    KVRList *l = KVRList_new();
    ~PoolList() {
        // The list stores plain void pointers and does not know the record type, so the callback
        // has to cast each element back before the kit can free the pool's own memory.
        KVRList_free(l, [](void *p) { freeConcretePool(static_cast<ConcretePool *>(p)); });
    }
    // Returns borrowed pointers in list order. The tests compare by index, so this order is part
    // of what they check.
    std::vector<const ConcretePool *> all() const {
        std::vector<const ConcretePool *> out;
        for (KVRListIter *p = KVRList_getFirst(l); p != nullptr; p = KVRList_getNext(l, p))
            out.push_back(static_cast<const ConcretePool *>(KVRList_getElement(p)));
        return out;
    }
};

// Picks the warnings out of the CIMOM log, leaving trace lines and other severities aside, and
// keeps their order. The log gathers lines until it is cleared, so a test calls clearLog() just
// before the step whose warnings it wants to see.
std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const auto &l : cimom::logLines())
        if (!l.trace && l.severity == CMPI_SEV_WARNING)
            out.push_back(l.text);
    return out;
}

// ---- The kit's pool records ----

TEST(PoolRecords, ManagedSpaceOfAggregatesAndTraditionalVolumes) {
    struct Expected {
        const char *name, *uuid;
        int type;
        CMPIUint64 total, remaining;
    };
    // The rows stand in the order in which the kit lists the pools, because the loop below pairs
    // them by index. The total is the remaining space plus what the volumes take up: tradlun has 3
    // GiB left and 3 GiB in use, so 6 GiB in total.
    const std::vector<Expected> expected = {
        // 50 GiB free + the on-line volume's 10 GiB and 1 GiB snapshot reserve
        // + the off-line volume sized "2g" by the command line.
        {"aggrA", "uuid-aggrA", AGGREGATE_TYPE_AGGR, 50 * GiB + 11 * GiB + 2 * GiB, 50 * GiB},
        // Its off-line volumes answer "3t" and a text that is no flexible volume's: 0 each.
        {"aggrQ", "uuid-aggrQ", AGGREGATE_TYPE_AGGR, 20 * GiB, 20 * GiB},
        {"aggrTiny", "uuid-aggrTiny", AGGREGATE_TYPE_AGGR, 31457280, 31457280},
        {"tradnolun", "uuid-tradnolun", AGGREGATE_TYPE_TRAD, 5 * GiB, 5 * GiB},
        {"tradlun", "uuid-tradlun", AGGREGATE_TYPE_TRAD, 3 * GiB + 3 * GiB, 3 * GiB},
    };
    cimom::Scope scope;
    FilerRec alpha("alpha");
    cimom::clearLog();
    PoolList pools;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // A null UUID and a null name select every pool of the filer. The 0 after them asks for full
    // records, spaces and state included; the next test passes 1 there to get the keys only.
    int n = getConcretePoolsInFiler(kalixCimomBroker(), &st, alpha, nullptr, nullptr, 0, pools.l);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(n, 5);
    auto got = pools.all();
    // A fatal check, because the loop below uses one index for both vectors and would read past
    // the shorter one.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(got[i]->mName, expected[i].name);
        EXPECT_STREQ(got[i]->mUUID, expected[i].uuid);
        EXPECT_EQ(got[i]->mType, expected[i].type);
        EXPECT_EQ(got[i]->mTotalManagedSpace, expected[i].total);
        EXPECT_EQ(got[i]->mRemainingManagedSpace, expected[i].remaining);
        EXPECT_STREQ(got[i]->mState, "online");
    }
    // Logged once for each off-line volume before its size is asked for. The volume of aggrA
    // answers "2g" and leaves just this line; the two of aggrQ each add the answer that could not
    // be used and then the failure text. That makes 1 + 3 + 3 = 7 lines.
    const std::string approximating =
        "Volume unavailable or offline -attempting to approximate total size";
    const std::string failed = "Failed to prepare system-cli call for volume size approximate";
    // The whole sequence is compared, so a missing, added or reordered warning fails the test, not
    // just a wrong text.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              approximating,
                              approximating,
                              "vol size: Flexible volume 'volt' has size 3t.\n",
                              failed,
                              approximating,
                              "vol size: Trad volume 'volx' has size 5g.\n",
                              failed,
                          }));
}

// Keys are enough to name or find a pool, and the space figures cost extra calls for off-line
// volumes. This test pins down that such a reading leaves spaces at 0 and the state null, which
// callers must not take for a full or stateless pool.
TEST(PoolRecords, KeysOnlyAndFiltersComputeNoSpace) {
    cimom::Scope scope;
    FilerRec alpha("alpha");
    cimom::clearLog();
    {
        PoolList pools;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        EXPECT_EQ(getConcretePoolsInFiler(kalixCimomBroker(), &st, alpha, nullptr, nullptr, 1,
                                          pools.l),
                  5);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        for (const ConcretePool *p : pools.all()) {
            SCOPED_TRACE(p->mName);
            EXPECT_NE(p->mUUID, nullptr);
            EXPECT_TRUE(p->mType == AGGREGATE_TYPE_AGGR || p->mType == AGGREGATE_TYPE_TRAD);
            EXPECT_EQ(p->mTotalManagedSpace, 0u);
            EXPECT_EQ(p->mRemainingManagedSpace, 0u);
            EXPECT_EQ(p->mState, nullptr);
        }
    }
    // An off-line volume logs a warning when its size is approximated, so an empty log shows that
    // no volume was sized here.
    EXPECT_TRUE(warnings().empty());

    struct Case {
        const char *uuid, *name;
        std::vector<std::string> names;
    };
    // When both filters are given, both have to match: uuid-aggrA together with the name aggrQ
    // finds nothing although each exists. A filter without a match is no error; the status stays
    // OK and the count is 0.
    const std::vector<Case> cases = {
        {"uuid-tradlun", nullptr, {"tradlun"}},
        {nullptr, "aggrQ", {"aggrQ"}},
        {"uuid-aggrA", "aggrQ", {}},
        {"uuid-gone", nullptr, {}},
    };
    // A new list for each case, so the names collected below come from this one call.
    for (const Case &c : cases) {
        PoolList pools;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        int n = getConcretePoolsInFiler(kalixCimomBroker(), &st, alpha, c.uuid, c.name, 1, pools.l);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        std::vector<std::string> names;
        for (const ConcretePool *p : pools.all())
            names.push_back(p->mName);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(n, static_cast<int>(c.names.size()));
    }

    // A filer that does not answer: its failure text, no pools.
    FilerRec gone("alpha", 1);
    PoolList pools;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    EXPECT_EQ(getConcretePoolsInFiler(kalixCimomBroker(), &st, gone, nullptr, nullptr, 0, pools.l), 0);
    // The return value alone is not enough: 0 is also what a filter without a match gives. Only
    // the status tells a filer that did not answer from one where nothing was found.
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_FALSE(msgOf(st).empty());
    EXPECT_TRUE(pools.all().empty());
    // msgOf() copies the text and leaves the message itself alone, so it is released here once the
    // checks are done.
    if (st.msg != nullptr)
        st.msg->ft->release(st.msg);
}

TEST(PoolRecords, PoolTypeBehindAnInstanceID) {
    struct Case {
        std::string id;
        int type;
        CMPIrc rc;
        std::string message;
    };
    // The ID has the form KALIX:filer:UUID. A type of 0 stands for failure, both when the UUID is
    // unknown on the filer and when the ID cannot be split at all.
    const std::vector<Case> cases = {
        {"KALIX:alpha:uuid-aggrA", AGGREGATE_TYPE_AGGR, CMPI_RC_OK, ""},
        {"KALIX:alpha:uuid-tradlun", AGGREGATE_TYPE_TRAD, CMPI_RC_OK, ""},
        {"KALIX:alpha:uuid-gone", 0, CMPI_RC_ERR_FAILED,
         "KALIX_VolumeAllocatedFromPool Pool is no longer available"},
        {"no-colons", 0, CMPI_RC_ERR_FAILED, ""},
    };
    cimom::Scope scope;
    FilerRec alpha("alpha");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIObjectPath *path = cimom::newObjectPath(instanceIDPath("KALIX_ConcretePool", c.id));
        EXPECT_EQ(getPoolType(kalixCimomBroker(), path, alpha, &st), c.type);
        EXPECT_EQ(st.rc, c.rc);
        // An empty text in the table means that the exact words are not pinned down. For a failing
        // case the next check still asks for some message, so a silent failure does not pass.
        if (!c.message.empty()) {
            EXPECT_EQ(msgOf(st), c.message);
        }
        if (c.rc != CMPI_RC_OK) {
            EXPECT_FALSE(msgOf(st).empty());
        }
    }
}

// ---- Goals and defaults ----

struct GoalCase {
    const char *label;
    std::vector<cimom::Property> args;
    const char *filer;
    CMPIrc rc;
    // Compared in every case, unlike the texts in the pool type test: an empty string here means
    // that the call must leave no message at all.
    std::string message;
    // Compared for successful cases only; the zeros in the failing rows just fill the table.
    CMPIUint16 data, package;
};

// Covers both ways to the redundancy pair: from the setting that the caller names in Goal, or,
// when Goal is absent or null, from the default setting. A Goal that is present but of the wrong
// kind is refused and does not fall back to the default.
TEST(PoolGoals, GoalParameterOrTheCapabilitiesDefault) {
    // The reference carries another name space than the provider's, and the case still expects the
    // pair of RAID_QX:Mirrored, 2 and 4. So a goal is recognised by its class and key, not by its
    // name space.
    cimom::PathData otherNs = instanceIDPath("KALIX_ConcretePoolSetting", "KALIX:alpha:RAID_QX:Mirrored");
    otherNs.nameSpace = "elsewhere";
    // The pair 1 and 1 of the default is that of RAID_4:Unmirrored. The default is reached through
    // a capabilities object, and there is one of these per pool; the filer "empty" has no pools,
    // so the fallback fails there with a message of its own.
    const std::vector<GoalCase> cases = {
        {"a setting of the client", {{"Goal", cimom::Value::ofRef(otherNs)}}, "alpha", CMPI_RC_OK,
         "", 2, 4},
        {"no goal: the default setting", {}, "alpha", CMPI_RC_OK, "", 1, 1},
        {"a null goal: the default setting", {{"Goal", cimom::Value::nullOf(CMPI_ref)}}, "alpha",
         CMPI_RC_OK, "", 1, 1},
        {"goal as a text", {{"Goal", cimom::Value::ofString("RAID_0")}}, "alpha",
         CMPI_RC_ERR_INVALID_PARAMETER, "Goal Must be type Reference", 0, 0},
        {"goal of another class",
         {{"Goal", cimom::Value::ofRef(instanceIDPath("KALIX_ConcretePool", "KALIX:alpha:uuid-aggrA"))}},
         "alpha", CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_StorageConfigurationService: parameter Goal class name must be class "
         "'KALIX_ConcretePoolSetting'",
         0, 0},
        {"no goal and no pools", {}, "empty", CMPI_RC_ERR_FAILED,
         "No capabilities instances available for settings generation ", 0, 0},
    };
    for (const GoalCase &c : cases) {
        SCOPED_TRACE(c.label);
        cimom::Scope scope;
        FilerRec filer(c.filer);
        CMPIObjectPath *request = cimom::newObjectPath(classPath("KALIX_StorageConfigurationService"));
        CMPIArgs *in = cimom::newArgs(c.args);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        // No case expects 99, so an output that a successful call forgets to write shows up as a
        // mismatch.
        CMPIUint16 data = 99, package = 99;
        // The outcome comes back through st and the two outputs. The class name in front is also
        // the prefix of the message for a goal of the wrong class, and the capabilities model is
        // named so that the default can be looked up when in holds no goal.
        getSettingsGoalParamOrDefault("KALIX_StorageConfigurationService", kalixCimomBroker(),
                                      cimom::newContext(), request, filer, in,
                                      "KALIX_ConcretePoolSetting",
                                      KVR_MODEL_CONCRETEPOOLSTORAGECAPABILITIES_FILE, &data,
                                      &package, &st);
        EXPECT_EQ(st.rc, c.rc) << msgOf(st);
        EXPECT_EQ(msgOf(st), c.message);
        if (c.rc == CMPI_RC_OK) {
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(package, c.package);
        }
    }
}

TEST(PoolGoals, ExistingPoolCapabilities) {
    struct Case {
        const char *uuid;
        CMPIrc rc;
        std::string message;
        CMPIUint16 data, package;
    };
    // The pairs are those that the capabilities model shows for the same pools. They do not
    // identify a setting: aggrQ and tradnolun both answer 2 and 2 although their settings differ.
    // An unknown UUID is an error here, not an empty answer.
    const std::vector<Case> cases = {
        {"uuid-aggrQ", CMPI_RC_OK, "", 2, 2},
        {"uuid-tradnolun", CMPI_RC_OK, "", 2, 2},
        {"uuid-aggrTiny", CMPI_RC_OK, "", 1, 0},
        {"uuid-gone", CMPI_RC_ERR_FAILED,
         "There are no instances of KALIX_ConcretePoolStorageCapabilities for the passed in "
         "KALIX_ConcretePool",
         0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uuid);
        cimom::Scope scope;
        FilerRec alpha("alpha");
        CMPIObjectPath *request = cimom::newObjectPath(classPath("KALIX_ConcretePool"));
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIUint16 data = 99, package = 99;
        getExistingConcretePoolCaps(kalixCimomBroker(), cimom::newContext(), request, alpha, c.uuid,
                                    &data, &package, &st);
        EXPECT_EQ(st.rc, c.rc);
        EXPECT_EQ(msgOf(st), c.message);
        if (c.rc == CMPI_RC_OK) {
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(package, c.package);
        }
    }
}

// ---- The concrete pool model ----

TEST(ConcretePoolModel, EnumerationShowsEveryPoolOfEveryFiler) {
    // Asks for the class as a whole, with no filer named, so the answer joins the pools of the
    // registered filers in turn.
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_ConcretePool"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // The result is closed once for the whole enumeration, not once for each filer visited.
    EXPECT_EQ(o.doneCount, 1);
    // Five pools of alpha and six of gamma. The filer "empty" adds none and must not make the
    // enumeration fail.
    ASSERT_EQ(o.instances.size(), 5u + 6u);
    const cimom::InstanceData &aggrA = o.instances[0];
    // The total is 50 GiB free, 11 GiB for the on-line volume with its snapshot reserve and 2 GiB
    // for the off-line one, 63 GiB together. SpaceLimit repeats the total, not the remaining
    // space.
    const std::vector<std::pair<const char *, std::string>> expected = {
        {"InstanceID", "KALIX:alpha:uuid-aggrA"},
        {"ElementName", "aggrA"},
        {"PoolID", "uuid-aggrA"},
        {"RemainingManagedSpace", std::to_string(50 * GiB)},
        {"TotalManagedSpace", std::to_string(63 * GiB)},
        {"SpaceLimit", std::to_string(63 * GiB)},
        {"Primordial", "FALSE"},
        {"OperationalStatus", "2"},
        {"Usage", "2"},
        {"SpaceLimitDetermination", "2"},
        {"Caption", "KALIX_ConcretePool"},
        {"Description", "KALIX_ConcretePool"},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(propText(aggrA, name), value) << name;
    EXPECT_EQ(aggrA.property("InstanceID")->type, CMPI_string);
    // An array type, although propText() shows a single value for it; a client that reads it as a
    // scalar would meet the wrong type.
    EXPECT_EQ(aggrA.property("OperationalStatus")->type, CMPI_uint16A);
    // An off-line aggregate of gamma.
    EXPECT_EQ(propText(o.instances[5 + 2], "ElementName"), "aggrOff");
    // Index 5 + 2 skips alpha's five pools and takes gamma's third. The aggregate is listed
    // although it is off-line, and only its status differs from the 2 of an on-line pool.
    EXPECT_EQ(propText(o.instances[5 + 2], "OperationalStatus"), "15");

    cimom::Outcome names = cimom::enumerateInstanceNames(classPath("KALIX_ConcretePool"));
    ASSERT_TRUE(names.ok()) << names.effectiveMessage();
    ASSERT_EQ(names.paths.size(), 11u);
    // The names come in the same order as the instances, so index 4 is the last pool of alpha.
    EXPECT_EQ(keyText(names.paths[4], "InstanceID"), "KALIX:alpha:uuid-tradlun");
    EXPECT_EQ(names.paths[4].keys.size(), 1u);
}

TEST(ConcretePoolModel, GetAndExistence) {
    // The property list holds one name, so the instance has to come back with that property and
    // without the others.
    cimom::Outcome o = cimom::getInstance(
        instanceIDPath("KALIX_ConcretePool", "KALIX:alpha:uuid-tradlun"),
        std::vector<std::string>{"TotalManagedSpace"});
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    ASSERT_EQ(o.instances.size(), 1u);
    EXPECT_EQ(propText(o.instances[0], "TotalManagedSpace"), std::to_string(6 * GiB));
    // A null pointer means that the property is missing from the instance, which is not the same
    // as a property whose value is null.
    EXPECT_EQ(o.instances[0].property("ElementName"), nullptr);

    struct Case {
        std::string id;
        CMPIrc rc;
        std::string message;
        // The existence test answers with the pool's type instead of a plain 1, and with 0 when
        // there is no such pool. It therefore relies on both type constants being different from
        // 0.
        int exists;
    };
    // The two failures have texts of their own: one for a pool that is not on a known filer, one
    // for a filer that is not registered. The filer is looked up first, so the UUID in the last
    // case does not matter even though alpha has it.
    const std::vector<Case> cases = {
        {"KALIX:alpha:uuid-aggrQ", CMPI_RC_OK, "", AGGREGATE_TYPE_AGGR},
        {"KALIX:alpha:uuid-tradnolun", CMPI_RC_OK, "", AGGREGATE_TYPE_TRAD},
        {"KALIX:alpha:uuid-gone", CMPI_RC_ERR_NOT_FOUND, "Instance not found.", 0},
        {"KALIX:nosuch:uuid-aggrA", CMPI_RC_ERR_NOT_FOUND, "KALIX_FilerData Instance not found", 0},
    };
    cimom::Scope scope;
    KALIXStatus k = KALIX_STATUS_INIT;
    // Loads the model's own function table, since the existence test is an inner entry point whose
    // type answer does not show in a getInstance result.
    InstImpl inst = KVRLoadInstanceImpl(KVR_MODEL_CONCRETEPOOL_FILE, &k);
    ASSERT_NE(inst.mHandle, nullptr) << (k.mErrString ? k.mErrString : "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        cimom::Outcome g = cimom::getInstance(instanceIDPath("KALIX_ConcretePool", c.id));
        EXPECT_EQ(g.rc, c.rc);
        EXPECT_EQ(g.message, c.message);
        // On success the existence test hands the filer's record to the caller, who then has to
        // free it. It starts as null so that the check below can tell whether a failed lookup left
        // it alone.
        Filer *filer = nullptr;
        EXPECT_EQ(inst.mExists(kalixCimomBroker(), cimom::newContext(),
                               cimom::newObjectPath(instanceIDPath("KALIX_ConcretePool", c.id)),
                               &filer),
                  c.exists);
        if (c.exists != 0) {
            ASSERT_NE(filer, nullptr);
            EXPECT_STREQ(filer->mFilerID, "alpha");
        } else {
            EXPECT_EQ(filer, nullptr);
        }
        freeFiler(filer);
    }
    // Comes last, because the function pointers in inst must not be called once the model is
    // unloaded.
    KVRUnloadInstanceImpl(inst, &k);
    clearKALIXStatus(&k);
}

// Loads the association, indication and job tables of the concrete pool model anew for each test,
// so that the tests can call these entry points directly, with raw arguments and their own broker
// or filer, instead of going through a CIMOM request.
class PoolEntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        KALIXStatus k = KALIX_STATUS_INIT;
        assoc = KVRLoadAssocImpl(KVR_MODEL_CONCRETEPOOL_FILE, &k);
        ind = KVRLoadIndImpl(KVR_MODEL_CONCRETEPOOL_FILE, &k);
        job = KVRLoadJobImpl(KVR_MODEL_CONCRETEPOOL_FILE, &k);
        // Stops before the handles are looked at when a load reported an error, so that its text
        // is shown. The handle checks after it then tell which of the three tables is missing.
        ASSERT_FALSE(checkStatus(&k)) << k.mErrString;
        clearKALIXStatus(&k);
        ASSERT_NE(assoc.mHandle, nullptr);
        ASSERT_NE(ind.mHandle, nullptr);
        ASSERT_NE(job.mHandle, nullptr);
    }
    void TearDown() override {
        KALIXStatus k = KALIX_STATUS_INIT;
        KVRUnloadAssocImpl(assoc, &k);
        KVRUnloadIndImpl(ind, &k);
        KVRUnloadJobImpl(job, &k);
        clearKALIXStatus(&k);
    }
    // A null array and an empty one both give an empty vector here, so a test that cares about the
    // difference has to check the pointer too.
    static std::vector<std::string> ids(CMPIArray *array) { return keyTexts(array, "InstanceID"); }
    // Declared first, so it is built before the tables and destroyed after them; CMPI objects made
    // in a test body are covered by it for the whole test.
    cimom::Scope scope;
    // The three tables start out zeroed because GoogleTest runs TearDown even after a fatal
    // failure in SetUp, and it would otherwise pass on indeterminate values.
    AssocImpl assoc{};
    IndImpl ind{};
    JobImpl job{};
};

// Calls the association entry points the way an association provider does: a code says what kind
// of object the text names, and the model works out which pools belong to it.
TEST_F(PoolEntryPoints, AssociationFiltersFindThePoolsOfRelatedObjects) {
    struct Case {
        const char *label;
        // Held as an integer as wide as a pointer because the code itself, not an address, travels
        // in the first void pointer argument. The text goes into the second.
        std::intptr_t code;
        const char *text;
        std::vector<std::string> uuids;   // empty: no array
    };
    const std::vector<std::string> all = {"uuid-aggrA", "uuid-aggrQ", "uuid-aggrTiny",
                                          "uuid-tradnolun", "uuid-tradlun"};
    // The kind of object decides as much as its name. A concrete extent matches only a traditional
    // volume, a flexible volume only one inside an aggregate, and a logical disk either of them. A
    // spare disk belongs to no pool. An unknown code is no error: 42 with "uuid-aggrQ" filters
    // nothing and gives all five pools.
    const std::vector<Case> cases = {
        {"none", CONCRETEPOOL_FILTER_NONE, nullptr, all},
        {"by UUID", CONCRETEPOOL_FILTER_NAME, "uuid-aggrQ", {"uuid-aggrQ"}},
        {"concrete extent: a traditional volume", CONCRETEPOOL_FILTER_CONCRETEEXTENT,
         "uuid-tradlun", {"uuid-tradlun"}},
        {"concrete extent: an aggregate is none", CONCRETEPOOL_FILTER_CONCRETEEXTENT,
         "uuid-aggrA", {}},
        {"flexible volume", CONCRETEPOOL_FILTER_QUORVEL, "uuid-voloff", {"uuid-aggrA"}},
        {"flexible volume: a traditional one is none", CONCRETEPOOL_FILTER_QUORVEL,
         "uuid-tradnolun", {}},
        {"logical disk: a traditional volume", CONCRETEPOOL_FILTER_LOGICALDISK, "uuid-tradnolun",
         {"uuid-tradnolun"}},
        {"logical disk: a flexible volume", CONCRETEPOOL_FILTER_LOGICALDISK, "uuid-volt",
         {"uuid-aggrQ"}},
        {"LUN in a flexible volume", CONCRETEPOOL_FILTER_STORAGEVOLUME, "SERIAL-ON-1",
         {"uuid-aggrA"}},
        {"LUN in a traditional volume", CONCRETEPOOL_FILTER_STORAGEVOLUME, "SERIAL-T-2",
         {"uuid-tradlun"}},
        {"disk of an aggregate", CONCRETEPOOL_FILTER_DISKEXTENT, "a2", {"uuid-aggrA"}},
        {"spare disk", CONCRETEPOOL_FILTER_DISKEXTENT, "s1", {}},
        {"unknown code", 42, "uuid-aggrQ", all},
    };
    FilerRec alpha("alpha");
    CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_StorageSystem"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case runs for paths and for full instances, which must find the same pools in the
        // same order.
        for (bool instances : {false, true}) {
            // Starts as failed, so the entry point has to set the status to OK itself, even when
            // it finds nothing.
            CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
            void *w1 = reinterpret_cast<void *>(c.code);
            void *w2 = const_cast<char *>(c.text);
            CMPIArray *a = instances ? assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(),
                                                           &st, ref, alpha, w1, w2, nullptr)
                                     : assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(),
                                                       &st, ref, alpha, w1, w2);
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            std::vector<std::string> expected;
            for (const auto &u : c.uuids)
                expected.push_back("KALIX:alpha:" + u);
            EXPECT_EQ(ids(a), expected);
            // No match means a null pointer, not an array of length 0. The comparison above cannot
            // see the difference, and callers have to be ready for it.
            if (c.uuids.empty()) {
                EXPECT_EQ(a, nullptr);
            }
            // The array belongs to the caller, whichever of the two entry points made it.
            freeCMPIArray(a);
        }
    }
}

// Plays the part of an indication poller: take two snapshots of the pools, compare their elements
// by identity and by content, and turn a chosen element into an instance.
TEST_F(PoolEntryPoints, IndicationElementsWatchSpacesAndName) {
    FilerRec alpha("alpha");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // Nothing changes in the simulator between the two snapshots, so their first elements describe
    // the same pool in the same condition but are separate records.
    KVRList *first = ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 1, &st);
    KVRList *second = ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 1, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    // A fatal check, because the first two elements are used below without another test for null.
    ASSERT_EQ(KVRList_getLength(first), 5);
    auto *a0 = static_cast<ConcretePool *>(KVRList_getFirstElement(first, nullptr, nullptr));
    auto *b0 = static_cast<ConcretePool *>(KVRList_getFirstElement(second, nullptr, nullptr));
    auto *a1 = static_cast<ConcretePool *>(KVRList_getElement(KVRList_getNext(first, KVRList_getFirst(first))));
    // Full records even when keys only are asked for: the spaces are watched.
    EXPECT_EQ(a0->mRemainingManagedSpace, 50 * GiB);
    // The last argument selects the question: 0 asks whether the watched values are equal, 1 only
    // whether both are the same pool. The answer is 1 for yes and 0 for no.
    EXPECT_EQ(ind.implCompareElements(a0, b0, 0), 1);
    EXPECT_EQ(ind.implCompareElements(a0, a1, 1), 0);
    // Two missing elements count as equal, and a missing one never equals an existing one, so a
    // caller may compare without checking for null first.
    EXPECT_EQ(ind.implCompareElements(nullptr, nullptr, 0), 1);
    EXPECT_EQ(ind.implCompareElements(a0, nullptr, 1), 0);

    struct Change {
        const char *label;
        void (*apply)(ConcretePool &);
        // The answer expected from the full comparison. The identity comparison must stay 1 in
        // each case, since no change touches the UUID; that includes the new name, so a renamed
        // pool is a changed pool and not a new one.
        int fullAnswer;
    };
    // Static, so the lambdas can use these texts without a capture. A lambda that captures does
    // not convert to the plain function pointer in Change.
    static char otherName[] = "renamed";
    static char otherState[] = "offline";
    // The smallest step counts: one byte less remaining space is already a difference. A change of
    // the state alone is not watched, so a pool that goes off-line with its spaces unchanged still
    // compares as equal.
    const std::vector<Change> changes = {
        {"remaining space", [](ConcretePool &p) { p.mRemainingManagedSpace -= 1; }, 0},
        {"total space", [](ConcretePool &p) { p.mTotalManagedSpace += 512; }, 0},
        {"name", [](ConcretePool &p) { p.mName = otherName; }, 0},
        {"state alone", [](ConcretePool &p) { p.mState = otherState; }, 1},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.label);
        // Copies the record but shares its texts with b0. The copy must therefore not be given to
        // a free function; the texts go with the second list.
        ConcretePool changed = *b0;
        c.apply(changed);
        EXPECT_EQ(ind.implCompareElements(a0, &changed, 1), 1);
        // The arguments are swapped against the line above, so between them the changed record is
        // tried on either side.
        EXPECT_EQ(ind.implCompareElements(&changed, a0, 0), c.fullAnswer);
    }

    CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_ConcretePool"));
    // a1 is the second element, aggrQ, and still belongs to the first list. The instance has to be
    // made and read before that list is freed.
    CMPIInstance *ci = ind.implNewInstance(kalixCimomBroker(), cimom::newContext(), ref, alpha, a1, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    cimom::InstanceData data = cimom::toInstanceData(ci);
    EXPECT_EQ(propText(data, "InstanceID"), "KALIX:alpha:uuid-aggrQ");
    EXPECT_EQ(propText(data, "TotalManagedSpace"), std::to_string(20 * GiB));
    // Each snapshot goes back to the model that made it, records included, since only the model
    // knows their type.
    ind.implFreeElements(first);
    ind.implFreeElements(second);

    FilerRec gone("alpha", 1);
    // A filer that does not answer gives a null list and a failed status. If it gave an empty list
    // instead, a poller would take its pools for deleted.
    EXPECT_EQ(ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), gone, 0, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
}

// Each step that cannot get its memory fails with the text this class gives that step; a path
// the broker cannot make keeps the broker call's failure.
TEST_F(PoolEntryPoints, MemoryFailuresSpeakForTheirStep) {
    FilerRec alpha("alpha");
    const CMPIBroker *broker = kalixCimomBroker();
    CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_StorageSystem"));
    void *none = reinterpret_cast<void *>(CONCRETEPOOL_FILTER_NONE);
    struct Case {
        const char *step;
        // Runs the step; its status and message.
        std::function<std::pair<CMPIrc, std::string>()> run;
        std::string text;
    };
    // The texts differ in spacing and capitals from step to step and are compared exactly as they
    // stand.
    const std::vector<Case> lists = {
        {"existence test",
         [&] {
             // Goes through getInstance because the existence test returns only a number; its
             // message can be seen only in the outcome of a request that uses it.
             cimom::Outcome o = cimom::getInstance(
                 instanceIDPath("KALIX_ConcretePool", "KALIX:alpha:uuid-aggrQ"));
             return std::make_pair(o.rc, o.message);
         },
         "KALIX_ConcretePoolInsufficient memory"},
        {"association",
         [&] {
             CMPIStatus st = {CMPI_RC_OK, nullptr};
             EXPECT_EQ(assoc.mGetPaths(broker, cimom::newContext(), &st, ref, alpha, none, nullptr),
                       nullptr);
             return std::make_pair(st.rc, msgOf(st));
         },
         "KALIX_ConcretePool Insufficient memory"},
        {"indication elements",
         [&] {
             CMPIStatus st = {CMPI_RC_OK, nullptr};
             EXPECT_EQ(ind.implEnumElements(broker, cimom::newContext(), alpha, 0, &st), nullptr);
             return std::make_pair(st.rc, msgOf(st));
         },
         "KALIX_ConcretePool Insufficient Memory"},
    };
    for (const Case &c : lists) {
        SCOPED_TRACE(c.step);
        // Made anew in each pass, right before the step, so that one step's fault does not carry
        // over into the next and the setup above runs without it.
        kalix::test::ListFault fault("libconcretepoolmodel");
        auto [rc, text] = c.run();
        // Without this check the step could fail for some other reason and still look like a
        // memory failure.
        EXPECT_TRUE(fault.hit());
        EXPECT_EQ(rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(text, c.text);
    }

    kalix::test::NoPathBroker noPaths(broker);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The result is not looked at, only freed, because the status carries the answer here.
    freeCMPIArray(assoc.mGetPaths(noPaths.get(), cimom::newContext(), &st, ref, alpha, none, nullptr));
    // Shows that the model really asked this broker for a path and was turned down, so the failure
    // below comes from that step.
    EXPECT_GT(noPaths.refused(), 0);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    // The text has no class name in front, unlike the three above.
    EXPECT_EQ(msgOf(st), "Insufficient memory");
}

// A pool job keeps no progress of its own. Its parameter names the aggregate, and each update
// reads the aggregate's present condition on the filer and turns it into a state and a percentage.
TEST_F(PoolEntryPoints, JobProgressOfAPoolBeingCreated) {
    struct Case {
        // Holds the UUID, a colon and the name. It is split at the first colon, so
        // "uuid-done:a:name:with:colons" means uuid-done with a name that has colons itself. The
        // UUID finds the aggregate: this case completes although the aggregate goes by another
        // name in the case before it.
        const char *filter;
        // With 1 an aggregate that exists gives the unknown state at 0 percent and no error, even
        // when it is finished. One that has not appeared gives running at 0 with either value.
        int checkOnly;
        int state;
        unsigned percent;
        std::string error;
    };
    const std::string undecodable =
        "KALIX_ConcretePool Unable to decode pool information during job update.";
    // The percentage follows the stage of creation: 50, then 90 and 95, and 100 only together with
    // the completed state. An aggregate that is not there yet counts as running at 0, not as an
    // error. Both halves of the parameter are needed, so no colon, an empty UUID and an empty name
    // are each refused.
    const std::vector<Case> cases = {
        {"uuid-init:aggrInit", 0, JOB_STATE_RUNNING, 50, ""},
        {"uuid-grow:aggrGrow", 0, JOB_STATE_RUNNING, 50, ""},
        {"uuid-off:aggrOff", 0, JOB_STATE_RUNNING, 50, ""},
        {"uuid-nodisks:aggrNoDisks", 0, JOB_STATE_RUNNING, 90, ""},
        {"uuid-zero:aggrZero", 0, JOB_STATE_RUNNING, 95, ""},
        {"uuid-done:aggrDone", 0, JOB_STATE_COMPLETED, 100, ""},
        {"uuid-done:a:name:with:colons", 0, JOB_STATE_COMPLETED, 100, ""},
        {"uuid-done:aggrDone", 1, JOB_STATE_UNKNOWN, 0, ""},
        {"uuid-notyet:aggrNotYet", 0, JOB_STATE_RUNNING, 0, ""},
        {"uuid-notyet:aggrNotYet", 1, JOB_STATE_RUNNING, 0, ""},
        {"abc", 0, JOB_STATE_UNKNOWN, 0, undecodable},
        {":aggrDone", 0, JOB_STATE_UNKNOWN, 0, undecodable},
        {"uuid-done:", 0, JOB_STATE_UNKNOWN, 0, undecodable},
    };
    FilerRec gamma("gamma");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.filter) + (c.checkOnly ? " (check)" : ""));
        KALIXStatus k = KALIX_STATUS_INIT;
        ProviderUpdate u = job.mGetJobUpdate(gamma, c.filter, 0, c.checkOnly, &k);
        EXPECT_EQ(u.mJobStateID, c.state);
        EXPECT_EQ(u.mPercentComplete, c.percent);
        // An error is reported exactly when the case names a text, so the unknown state of a mere
        // check is told apart from the unknown state of a parameter that cannot be read.
        EXPECT_EQ(checkStatus(&k) != 0, !c.error.empty());
        EXPECT_EQ(k.mErrString != nullptr ? k.mErrString : "", c.error);
        clearKALIXStatus(&k);
    }
    FilerRec gone("gamma", 1);
    KALIXStatus k = KALIX_STATUS_INIT;
    ProviderUpdate u = job.mGetJobUpdate(gone, "uuid-done:aggrDone", 0, 0, &k);
    // A filer that does not answer is an error with the unknown state. It must not look like an
    // aggregate that has yet to appear, which would be reported as running.
    EXPECT_NE(checkStatus(&k), 0);
    EXPECT_EQ(u.mJobStateID, JOB_STATE_UNKNOWN);
    clearKALIXStatus(&k);
}

// The job library follows pool jobs; one whose aggregate never appears ends
// in the exception state once its wait has passed instead of running on.
TEST(ConcretePoolJobs, AJobWhoseAggregateNeverAppearsEnds) {
    // Set before the job service is fetched and the jobs are added, and removed at the end so that
    // later tests in this process get the usual wait again.
    setenv("KALIX_POOL_JOB_WAIT_SEC", "1", 1);
    cimom::Scope scope;
    FilerRec gamma("gamma");
    KALIXStatus k = KALIX_STATUS_INIT;
    JobServiceImpl *jobs = getJobServiceImpl(&k);
    ASSERT_NE(jobs, nullptr) << (k.mErrString ? k.mErrString : "");
    // Adds a pool creation job for gamma and returns its ID. The parameter has the UUID:name form
    // of the job update test. The service hands out a C string that the caller must free, so it is
    // copied first.
    auto add = [&](const char *param, const char *key) {
        char *id = jobs->mAddJob(KVR_MODEL_CONCRETEPOOL_FILE, gamma, param, 0, 3600, "create pool",
                                 "KALIX_StorageConfigurationService", "svc", "KALIX_ConcretePool",
                                 key, &k);
        EXPECT_FALSE(checkStatus(&k)) << (k.mErrString ? k.mErrString : "");
        std::string out = id != nullptr ? id : "";
        kvrfree(id);
        return out;
    };
    // Taken before the jobs are added, so the time measured from here is never shorter than the
    // age of a job. If less than a second has passed on this clock, the wait cannot have run out.
    const auto added = std::chrono::steady_clock::now();
    const std::string never = add("uuid-never:aggrNever", "never");
    const std::string done = add("uuid-done:aggrDone", "done");
    // Fetches the job again on each call, since a record in hand shows the state at the time it
    // was read. The record is freed before returning; -1 marks a job that was not found.
    auto stateOf = [&](const std::string &id) {
        Job *j = jobs->mGetJob(id.c_str(), 0, &k);
        EXPECT_NE(j, nullptr) << id;
        int state = j != nullptr ? j->mCurrentJobStateInfo.mJobStateID : -1;
        jobs->mFreeJob(j);
        return state;
    };
    // Looked up before the clock is read, so when the clock then shows less than a second, this
    // look also fell within the wait.
    const int first = stateOf(never);
    // On a loaded machine the first look may already come after the wait.
    if (std::chrono::steady_clock::now() - added < std::chrono::seconds(1)) {
        EXPECT_EQ(first, JOB_STATE_RUNNING);
    }
    // The short wait concerns only an aggregate that is missing: this one exists on gamma, so its
    // job is complete at the first look.
    EXPECT_EQ(stateOf(done), JOB_STATE_COMPLETED);
    // The wait runs out after a second; the job must turn within a few.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int state = stateOf(never);
    // Polls until the state turns or the deadline passes, so a quick turn ends the test early and
    // a job that never turns cannot hang it. In the second case the check after the loop shows the
    // last state seen.
    while (state != JOB_STATE_EXCEPTION && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = stateOf(never);
    }
    EXPECT_EQ(state, JOB_STATE_EXCEPTION);
    clearKALIXStatus(&k);
    unsetenv("KALIX_POOL_JOB_WAIT_SEC");
}

// ---- GetSupportedSizeRange ----

TEST(ConcretePoolMethods, SupportedSizeRange) {
    struct Case {
        const char *label;
        std::string pool;
        // Without a value the argument is left out of the call altogether, which has its own
        // message, different from that of a number out of range.
        std::optional<CMPIUint64> elementType;
        CMPIrc rc;
        std::string message;
        // Where the maximum is the free space less one minimum, it can be checked by hand: for
        // type 4 on aggrA 53687091200 - 16445440 = 53670645760, for type 3 on tradnolun 5368709120
        // - 16445440 = 5352263680. On aggrTiny type 4 would leave 31457280 - 16445440 = 15011840,
        // which is under the minimum, so both bounds become 0. A type that the pool cannot provide
        // also gives 0 and 0 with an OK status.
        CMPIUint64 max, min;
    };
    // Sizes of getInverseOffsetSize: (size - b * 4096) * 100 / (a * 100 + c),
    // down to 4 KiB; the minimum is that of 32901120 bytes (2, 2, 0): 16445440.
    const std::vector<Case> cases = {
        {"aggregate, type 2", "uuid-aggrA", 2, CMPI_RC_OK, "", 0, 0},
        {"aggregate, type 3", "uuid-aggrA", 3, CMPI_RC_OK, "", 25484918784ull, 16445440},
        {"aggregate, type 4", "uuid-aggrA", 4, CMPI_RC_OK, "", 53670645760ull, 16445440},
        {"traditional volume, type 3", "uuid-tradnolun", 3, CMPI_RC_OK, "", 5352263680ull, 16445440},
        {"traditional volume, type 4", "uuid-tradnolun", 4, CMPI_RC_OK, "", 0, 0},
        {"below twice the minimum, type 4", "uuid-aggrTiny", 4, CMPI_RC_OK, "", 0, 0},
        {"below the minimum, type 3", "uuid-aggrTiny", 3, CMPI_RC_OK, "", 0, 0},
        {"type 5", "uuid-aggrA", 5, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ConcretePool ElementType must be 2, 3, or 4", 0, 0},
        {"type 1", "uuid-aggrA", 1, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ConcretePool ElementType must be 2, 3, or 4", 0, 0},
        {"no type", "uuid-aggrA", std::nullopt, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ConcretePool ElementType not specified", 0, 0},
        {"no such pool", "uuid-gone", 3, CMPI_RC_ERR_NOT_FOUND, "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<cimom::Property> in;
        if (c.elementType)
            in.push_back({"ElementType", cimom::Value::ofUint(CMPI_uint16, *c.elementType)});
        cimom::Outcome o = cimom::invokeMethod(
            instanceIDPath("KALIX_ConcretePool", "KALIX:alpha:" + c.pool), "GetSupportedSizeRange",
            in);
        EXPECT_EQ(o.rc, c.rc) << o.message;
        // Holds for the failing cases as well: the result is closed once whatever the outcome.
        EXPECT_EQ(o.doneCount, 1);
        // A failed call brings neither a return value nor output arguments, so a caller must look
        // at the status before reading them.
        if (c.rc != CMPI_RC_OK) {
            if (!c.message.empty()) {
                EXPECT_EQ(o.message, c.message);
            }
            EXPECT_TRUE(o.outArgs.empty());
            EXPECT_TRUE(o.data.empty());
            continue;
        }
        ASSERT_EQ(o.data.size(), 1u);
        EXPECT_EQ(o.data[0].type, CMPI_uint32);
        EXPECT_EQ(o.data[0].asUint(), 0u);
        // The three arguments come in a fixed order, and also when the range is 0 to 0; the checks
        // below go by position.
        ASSERT_EQ(o.outArgs.size(), 3u);
        EXPECT_EQ(o.outArgs[0].name, "MaximumVolumeSize");
        EXPECT_EQ(o.outArgs[0].value.type, CMPI_uint64);
        EXPECT_EQ(o.outArgs[0].value.asUint(), c.max);
        EXPECT_EQ(o.outArgs[1].name, "MinimumVolumeSize");
        EXPECT_EQ(o.outArgs[1].value.asUint(), c.min);
        EXPECT_EQ(o.outArgs[2].name, "VolumeSizeDivisor");
        // The sizes are rounded down to 4 KiB and so are multiples of this divisor: 16445440 / 512
        // = 32120.
        EXPECT_EQ(o.outArgs[2].value.asUint(), 512u);
    }

    cimom::PathData aggrA = instanceIDPath("KALIX_ConcretePool", "KALIX:alpha:uuid-aggrA");
    // These methods are known but not served: the call itself succeeds and the return value 1 says
    // so. A method the class does not know fails the call instead, with the method's name as the
    // message.
    for (const char *unserved : {"GetSupportedSizes", "GetAvailableExtents"}) {
        cimom::Outcome o = cimom::invokeMethod(aggrA, unserved, {});
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        ASSERT_EQ(o.data.size(), 1u);
        EXPECT_EQ(o.data[0].asUint(), 1u);
    }
    cimom::Outcome unknown = cimom::invokeMethod(aggrA, "CreateOrModifyElementFromStoragePool", {});
    EXPECT_EQ(unknown.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    EXPECT_EQ(unknown.message, "CreateOrModifyElementFromStoragePool");
}

// ---- Settings and capabilities ----

TEST(ConcretePoolSettingModel, SevenSettingsPerFilerWithTheirStripeLengths) {
    struct Row {
        const char *name;
        // The data and package numbers are the pair that a goal with this setting yields. Only the
        // fully mirrored rows double the stripe range: RAID_4:Mirrored turns 2..14 into 4..28,
        // while RAID_4:Mirrored_degraded keeps 2..14.
        unsigned data, package, min, max;
        bool parity;
    };
    // Stripe lengths from alpha's RAID configuration: raid0 1..14, raid4 2..14,
    // raid_qx 3..28; the mirrored rows take twice the disks.
    const std::vector<Row> rows = {
        {"RAID_0", 1, 0, 1, 14, false},
        {"RAID_4:Unmirrored", 1, 1, 2, 14, true},
        {"RAID_4:Mirrored_degraded", 2, 1, 2, 14, true},
        {"RAID_4:Mirrored", 2, 2, 4, 28, true},
        {"RAID_QX:Unmirrored", 1, 2, 3, 28, true},
        {"RAID_QX:Mirrored_degraded", 2, 2, 3, 28, true},
        {"RAID_QX:Mirrored", 2, 4, 6, 56, true},
    };
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_ConcretePoolSetting"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // Seven for each of the three filers. "empty" counts too, because the settings describe what a
    // filer can build and do not depend on the pools it has.
    ASSERT_EQ(o.instances.size(), 3u * rows.size());
    // Walks through the first seven instances only, which are alpha's.
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.name);
        const cimom::InstanceData &s = o.instances[i];
        EXPECT_EQ(propText(s, "InstanceID"), std::string("KALIX:alpha:") + r.name);
        EXPECT_EQ(propText(s, "ElementName"), r.name);
        for (const char *p : {"DataRedundancyMin", "DataRedundancyMax", "DataRedundancyGoal"})
            EXPECT_EQ(propText(s, p), std::to_string(r.data)) << p;
        for (const char *p : {"PackageRedundancyMin", "PackageRedundancyMax", "PackageRedundancyGoal"})
            EXPECT_EQ(propText(s, p), std::to_string(r.package)) << p;
        EXPECT_EQ(propText(s, "ExtentStripeLengthMin"), std::to_string(r.min));
        EXPECT_EQ(propText(s, "ExtentStripeLength"), std::to_string(r.min));
        EXPECT_EQ(propText(s, "ExtentStripeLengthMax"), std::to_string(r.max));
        // For RAID_0 the property has to be missing from the instance; a property with a null
        // value would read "<null>" and fail here.
        EXPECT_EQ(propText(s, "ParityLayout"), r.parity ? "1" : "<none>");
        EXPECT_EQ(propText(s, "NoSinglePointOfFailure"), "TRUE");
        EXPECT_EQ(propText(s, "ThinProvisionedPoolType"), "7");
        EXPECT_EQ(propText(s, "SpaceLimit"), "0");
        EXPECT_EQ(s.property("ExtentStripeLength")->type, CMPI_uint16);
    }
    EXPECT_EQ(propText(o.instances[7], "InstanceID"), "KALIX:gamma:RAID_0");

    // The setting's name has a colon of its own, so the key has more parts than KALIX, filer and
    // name. All that follows the filer has to be taken as the name.
    cimom::Outcome g = cimom::getInstance(
        instanceIDPath("KALIX_ConcretePoolSetting", "KALIX:gamma:RAID_QX:Mirrored"));
    ASSERT_TRUE(g.ok()) << g.effectiveMessage();
    ASSERT_EQ(g.instances.size(), 1u);
    EXPECT_EQ(propText(g.instances[0], "PackageRedundancyGoal"), "4");
    // gamma has no RAID configuration of its own: the filer's defaults.
    EXPECT_EQ(propText(g.instances[0], "ExtentStripeLengthMax"), "56");

    cimom::Outcome missing = cimom::getInstance(
        instanceIDPath("KALIX_ConcretePoolSetting", "KALIX:alpha:RAID_9"));
    EXPECT_EQ(missing.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(missing.message, "KALIX_ConcretePoolSettingNo such instance");
}

// Reads the setting that one existing pool was built with, as the association from its
// capabilities does, in contrast to the fixed list of the enumeration.
TEST(ConcretePoolSettingModel, TheSettingOfOnePool) {
    struct Case {
        const char *uuid;
        std::string setting;   // empty: no array
        std::string stripe;
    };
    // The stripe length belongs to the pool here and is not the minimum of the setting: aggrQ
    // shows 0, where the enumerated RAID_QX:Mirrored_degraded shows 3. aggrQ and tradnolun have
    // the same redundancy pair but different settings, so the setting cannot be worked out from
    // the pair.
    const std::vector<Case> cases = {
        {"uuid-aggrA", "RAID_4:Unmirrored", "2"},
        {"uuid-aggrQ", "RAID_QX:Mirrored_degraded", "0"},
        {"uuid-tradnolun", "RAID_4:Mirrored", "0"},
        {"uuid-tradlun", "RAID_4:Unmirrored", "0"},
        {"uuid-aggrTiny", "RAID_0", "0"},
        {"uuid-gone", "", ""},
    };
    cimom::Scope scope;
    KALIXStatus k = KALIX_STATUS_INIT;
    AssocImpl assoc = KVRLoadAssocImpl(KVR_MODEL_CONCRETEPOOLSETTING_FILE, &k);
    ASSERT_NE(assoc.mHandle, nullptr) << (k.mErrString ? k.mErrString : "");
    FilerRec alpha("alpha");
    CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_ConcretePoolStorageCapabilities"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uuid);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        // This model reads the pool's UUID from the second void pointer and gets null for the
        // first. The meaning of the two differs between models: the concrete pool model takes a
        // filter code and a text.
        CMPIArray *a = assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(), &st, ref, alpha,
                                           nullptr, const_cast<char *>(c.uuid), nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        // An unknown pool is no error for an association: the status is OK and there is no array
        // to read or free.
        if (c.setting.empty()) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->ft->getSize(a, nullptr), 1u);
        cimom::InstanceData s = cimom::toInstanceData(a->ft->getElementAt(a, 0, nullptr).value.inst);
        EXPECT_EQ(propText(s, "ElementName"), c.setting);
        EXPECT_EQ(propText(s, "ExtentStripeLength"), c.stripe);
        // Freed after the last look at its element.
        freeCMPIArray(a);
    }
    KVRUnloadAssocImpl(assoc, &k);
    clearKALIXStatus(&k);
}

TEST(ConcretePoolStorageCapabilitiesModel, OneObjectPerPool) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_ConcretePoolStorageCapabilities"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // One for each pool, five of alpha and six of gamma; "empty" has none. Settings, by contrast,
    // exist for each filer even without pools.
    ASSERT_EQ(o.instances.size(), 11u);
    struct Row {
        const char *uuid;
        std::string data, package, parity;
    };
    const std::vector<Row> rows = {
        {"uuid-aggrA", "1", "1", "2"},
        {"uuid-aggrQ", "2", "2", "2"},
        {"uuid-aggrTiny", "1", "0", "<none>"},
        {"uuid-tradnolun", "2", "2", "2"},
        {"uuid-tradlun", "1", "1", "2"},
    };
    // Compares alpha's five, which come first and in the order of its pools.
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].uuid);
        const cimom::InstanceData &c = o.instances[i];
        EXPECT_EQ(propText(c, "InstanceID"), std::string("KALIX:alpha:") + rows[i].uuid);
        // The name shown is the pool's UUID, whereas the pool object itself shows the aggregate's
        // name.
        EXPECT_EQ(propText(c, "ElementName"), rows[i].uuid);
        for (const char *p : {"DataRedundancyMin", "DataRedundancyMax", "DataRedundancyDefault"})
            EXPECT_EQ(propText(c, p), rows[i].data) << p;
        for (const char *p : {"PackageRedundancyMin", "PackageRedundancyMax", "PackageRedundancyDefault"})
            EXPECT_EQ(propText(c, p), rows[i].package) << p;
        // aggrTiny is a RAID_0 pool and has no parity, so the property must be absent, as it is in
        // that setting.
        EXPECT_EQ(propText(c, "ParityLayoutDefault"), rows[i].parity);
        EXPECT_EQ(propText(c, "ElementType"), "5");
        EXPECT_EQ(propText(c, "NoSinglePointOfFailureDefault"), "TRUE");
    }

    cimom::Outcome missing = cimom::getInstance(
        instanceIDPath("KALIX_ConcretePoolStorageCapabilities", "KALIX:alpha:uuid-gone"));
    EXPECT_EQ(missing.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(missing.message, "No such instance");
}

TEST(ConcretePoolStorageCapabilitiesModel, AssociationFilters) {
    struct Case {
        // Both are optional filters, and null leaves that filter out.
        const char *uuid, *setting;
        std::vector<std::string> uuids;   // empty: no array
    };
    // Given together, both must match: aggrA exists but is RAID_4:Unmirrored, so asking for it
    // with RAID_0 finds nothing. The setting is matched as a whole, so RAID_QX:Mirrored does not
    // find aggrQ, which is RAID_QX:Mirrored_degraded.
    const std::vector<Case> cases = {
        {nullptr, nullptr,
         {"uuid-aggrA", "uuid-aggrQ", "uuid-aggrTiny", "uuid-tradnolun", "uuid-tradlun"}},
        {"uuid-aggrQ", nullptr, {"uuid-aggrQ"}},
        {nullptr, "RAID_4:Unmirrored", {"uuid-aggrA", "uuid-tradlun"}},
        {"uuid-aggrA", "RAID_0", {}},
        {nullptr, "RAID_QX:Mirrored", {}},
    };
    cimom::Scope scope;
    KALIXStatus k = KALIX_STATUS_INIT;
    AssocImpl assoc = KVRLoadAssocImpl(KVR_MODEL_CONCRETEPOOLSTORAGECAPABILITIES_FILE, &k);
    ASSERT_NE(assoc.mHandle, nullptr) << (k.mErrString ? k.mErrString : "");
    FilerRec alpha("alpha");
    CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_ConcretePoolSetting"));
    for (const Case &c : cases) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        // Here the first void pointer is the pool's UUID and the second the name of a setting;
        // there is no filter code.
        CMPIArray *a = assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref, alpha,
                                       const_cast<char *>(c.uuid), const_cast<char *>(c.setting));
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        std::vector<std::string> got;
        // The null test comes first in the condition because an empty result has no array whose
        // size could be asked for.
        for (CMPICount i = 0; a != nullptr && i < a->ft->getSize(a, nullptr); ++i)
            got.push_back(cimom::toPathData(a->ft->getElementAt(a, i, nullptr).value.ref)
                              .key("InstanceID")
                              ->text());
        std::vector<std::string> expected;
        for (const auto &u : c.uuids)
            expected.push_back("KALIX:alpha:" + u);
        EXPECT_EQ(got, expected);
        if (c.uuids.empty()) {
            EXPECT_EQ(a, nullptr);
        }
        freeCMPIArray(a);
    }
    KVRUnloadAssocImpl(assoc, &k);
    clearKALIXStatus(&k);
}

TEST(ConcretePoolStorageCapabilitiesModel, CreateSettingGivesTheDefaultSetting) {
    // aggrQ is chosen because its own setting, RAID_QX:Mirrored_degraded, differs from the
    // expected RAID_4:Unmirrored. The result therefore shows the default setting and not the
    // pool's.
    cimom::PathData caps = instanceIDPath("KALIX_ConcretePoolStorageCapabilities",
                                          "KALIX:alpha:uuid-aggrQ");
    cimom::Outcome o = cimom::invokeMethod(caps, "CreateSetting",
                                           {{"SettingType", cimom::Value::ofUint(CMPI_uint16, 3)}});
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    ASSERT_EQ(o.data.size(), 1u);
    EXPECT_EQ(o.data[0].asUint(), 0u);
    ASSERT_EQ(o.outArgs.size(), 1u);
    EXPECT_EQ(o.outArgs[0].name, "NewSetting");
    ASSERT_EQ(o.outArgs[0].value.type, CMPI_ref);
    // Refers into o, so the outcome has to stay alive while the setting is read.
    const cimom::PathData &setting = *o.outArgs[0].value.ref;
    EXPECT_EQ(setting.className, "KALIX_ConcretePoolSetting");
    EXPECT_EQ(setting.nameSpace, "root/kalix");
    EXPECT_EQ(keyText(setting, "InstanceID"), "KALIX:alpha:RAID_4:Unmirrored");

    // The class does not offer this method, and the error message is just its name.
    cimom::Outcome goal = cimom::invokeMethod(caps, "CreateGoal", {});
    EXPECT_EQ(goal.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    EXPECT_EQ(goal.message, "CreateGoal");

    // No such capabilities object: no method runs and no setting comes back.
    cimom::Outcome none = cimom::invokeMethod(
        instanceIDPath("KALIX_ConcretePoolStorageCapabilities", "KALIX:alpha:uuid-gone"),
        "CreateSetting", {});
    // The status is OK although nothing was created, so a caller has to look for NewSetting itself
    // and cannot rely on the status.
    EXPECT_EQ(none.rc, CMPI_RC_OK) << none.message;
    EXPECT_TRUE(none.outArgs.empty());
    // A return value may be left out or be null, but must not carry a number that a caller could
    // read as success.
    for (const auto &d : none.data)
        EXPECT_TRUE(d.null);
}

} // namespace
