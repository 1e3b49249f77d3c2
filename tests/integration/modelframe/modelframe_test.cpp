// A model written on the model frame, served end to end: through its
// provider and the kit's request frames in the in-process CIMOM and through
// kalix-cimom, and through its entry points as the kit's loaders find them.
// Three filers are registered: sysa-3 with three elements (present, spare,
// zeroing), sysb-0 with none, and sysc-broken, whose reads fail.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kalix_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <kvr_constants.h>
#include <provkit.h>

namespace cimom = kalix::cimom;

namespace {

// The model library spells this name out in its own tables; both sides have to change together, as
// the tests compare CreationClassName and Description against it.
const char *const kClass = "KALIX_TestElement";
// Handed straight to the kit's loaders by the ModelEntryPoints fixture; the served tests reach the
// model through TEST_PROVIDER_DIR instead.
const std::string kModel = TEST_ELEMENT_MODEL_FILE;

// Empty until DataDir::SetUp has made the directory. runCimom passes it on, so that the child
// process finds the filers registered here.
std::string gDataDir;

// The filer list is read from the data directory once per process: point it
// at a directory of this run before anything touches the list.
class DataDir : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp writes the final name over the six X, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/modelframe_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        gDataDir = tmpl;
        // The last argument 1 overwrites an inherited value, so a data directory already set in
        // the caller's environment is not used.
        setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "1", 1);
        cimom::setProviderDir(TEST_PROVIDER_DIR);
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        // The model works by the ID alone: the number after the last dash is the element count, so
        // sysa-3 gives disk0 to disk2 and sysb-0 gives nothing. The three share one address, which
        // leaves the reason text to tell them apart in the log.
        for (const char *id : {"sysa-3", "sysb-0", "sysc-broken"}) {
            Filer *rec = newFiler(id, "127.0.0.1", "root", "secret", CX_HTTP, 1, CX_FILER);
            ASSERT_NE(rec, nullptr);
            CMPIStatus st = addFilerToList(broker, rec);
            ASSERT_EQ(st.rc, CMPI_RC_OK);
        }
    }
    void TearDown() override {
        // Quoted for the shell; if SetUp failed before naming a directory, the argument is empty
        // and nothing is removed.
        std::string cmd = "rm -rf '" + gDataDir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << gDataDir;
    }
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new DataDir);

// Without keys this is enough for an enumeration; elementPath adds the keys that name one element.
cimom::PathData classPath() {
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = kClass;
    return p;
}

// systemName is the whole key text with its prefix, such as "KALIX:sysa-3", not the bare filer ID.
// SystemName has to stay the second key, because the failure test erases it by position.
cimom::PathData elementPath(const std::string &systemName, const std::string &device) {
    cimom::PathData p = classPath();
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", cimom::Value::ofString(systemName));
    p.setKey("CreationClassName", cimom::Value::ofString(kClass));
    p.setKey("DeviceID", cimom::Value::ofString(device));
    return p;
}

// A missing key becomes a visible text, so a bad path fails its comparison instead of
// dereferencing a null pointer.
std::string keyText(const cimom::PathData &p, const char *key) {
    const cimom::Value *v = p.key(key);
    return v != nullptr ? v->text() : "<none>";
}

// Keeps two cases apart that a caller could confuse: a property that was not set at all, and one
// that was set without a value.
std::string propText(const cimom::InstanceData &i, const char *name) {
    const cimom::Value *v = i.property(name);
    return v == nullptr ? "<none>" : (v->null ? "<null>" : v->text());
}

// A status without a message and a message without characters both give the empty string, so the
// result can be streamed or compared directly.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// ---- Through the provider and the request frames ----

TEST(ModelFrameServed, EnumerationWalksEveryFilerAndSkipsTheBrokenOne) {
    // The broken filer's line is counted below, so lines from earlier requests have to go first.
    cimom::clearLog();
    cimom::Outcome names = cimom::enumerateInstanceNames(classPath());
    ASSERT_TRUE(names.ok()) << names.effectiveMessage();
    // Three filers are walked, but the request as a whole is completed once.
    EXPECT_EQ(names.doneCount, 1);
    // 3 from sysa-3 plus 0 from sysb-0; the failed read of sysc-broken adds nothing and does not
    // turn the answer into an error.
    ASSERT_EQ(names.paths.size(), 3u);
    for (size_t i = 0; i < names.paths.size(); ++i) {
        const cimom::PathData &p = names.paths[i];
        EXPECT_EQ(p.className, kClass);
        EXPECT_EQ(p.nameSpace, "root/kalix");
        // The position gives the expected number, so this also pins the order in which the model
        // appended its elements.
        EXPECT_EQ(keyText(p, "DeviceID"), "disk" + std::to_string(i));
        EXPECT_EQ(keyText(p, "SystemName"), "KALIX:sysa-3");
        EXPECT_EQ(keyText(p, "CreationClassName"), kClass);
        EXPECT_EQ(keyText(p, "SystemCreationClassName"), "KALIX_StorageSystem");
        EXPECT_EQ(p.keys.size(), 4u);
    }
    // Skipping the broken filer must still leave a trace, and exactly one line for the one failed
    // read.
    int brokenLines = 0;
    for (const auto &l : cimom::logLines())
        if (l.text == "Unable to get Storage System data: 127.0.0.1, reason: filer sysc-broken "
                      "does not answer")
            ++brokenLines;
    EXPECT_EQ(brokenLines, 1);

    cimom::Outcome insts = cimom::enumerateInstances(classPath());
    ASSERT_TRUE(insts.ok()) << insts.effectiveMessage();
    ASSERT_EQ(insts.instances.size(), 3u);
    EXPECT_EQ(propText(insts.instances[0], "Caption"), "present");
    EXPECT_EQ(propText(insts.instances[1], "Caption"), "spare");
    EXPECT_EQ(propText(insts.instances[2], "Caption"), "zeroing");
}

TEST(ModelFrameServed, GetInstanceFillsEveryPropertyFromTheRecord) {
    cimom::Outcome o = cimom::getInstance(elementPath("KALIX:sysa-3", "disk1"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    ASSERT_EQ(o.instances.size(), 1u);
    const cimom::InstanceData &i = o.instances[0];
    // Worked out for disk1, where the model's index is 1: the state is entry 1 % 3 = 1, "spare",
    // and the blocks are 1000 * (1 + 1) = 2000. "spare" is neither "present" nor a changing state,
    // so opStatus gives 15, which stands alone in a one-element array.
    const std::vector<std::pair<const char *, std::string>> expected = {
        {"CreationClassName", kClass},
        {"SystemCreationClassName", "KALIX_StorageSystem"},
        {"SystemName", "KALIX:sysa-3"},
        {"DeviceID", "disk1"},
        {"ElementName", "disk1"},
        {"Caption", "spare"},
        {"Description", kClass},
        {"EnabledState", "5"},
        {"OperationalStatus", "15"},
        {"NumberOfBlocks", "2000"},
        {"BlockSize", "512"},
        {"Primordial", "TRUE"},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(propText(i, name), value) << name;
    // The texts above cannot tell a number from a string or an array from a single value, so the
    // types are checked on their own.
    ASSERT_NE(i.property("SystemName"), nullptr);
    EXPECT_EQ(i.property("SystemName")->type, CMPI_string);
    EXPECT_EQ(i.property("OperationalStatus")->type, CMPI_uint16A);
    EXPECT_EQ(i.property("NumberOfBlocks")->type, CMPI_uint64);
}

TEST(ModelFrameServed, PropertyListLimitsWhatIsSet) {
    // present and absent hold samples to look for, not the complete set of properties.
    struct Case {
        const char *label;
        cimom::PropertyList list;
        std::vector<std::string> present, absent;
    };
    // No list at all means everything is set, while a list naming an unknown property still
    // succeeds and gives an instance without the class's properties. Both must be tried, as
    // treating them alike would break one of them.
    const std::vector<Case> cases = {
        {"every property", std::nullopt, {"Caption", "ElementName", "NumberOfBlocks"}, {}},
        {"one property", std::vector<std::string>{"Caption"}, {"Caption"},
         {"ElementName", "NumberOfBlocks", "OperationalStatus"}},
        {"no class property", std::vector<std::string>{"NoSuchProperty"}, {},
         {"Caption", "ElementName", "NumberOfBlocks", "EnabledState"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        cimom::Outcome o = cimom::getInstance(elementPath("KALIX:sysa-3", "disk0"), c.list);
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        ASSERT_EQ(o.instances.size(), 1u);
        for (const auto &name : c.present)
            EXPECT_NE(o.instances[0].property(name), nullptr) << name;
        for (const auto &name : c.absent)
            EXPECT_EQ(o.instances[0].property(name), nullptr) << name;
    }
}

// A property that repeats a key is set from the key's text: it costs no broker object more
// than a property of plain text does (reading the key back from the path made a string each).
TEST(ModelFrameServed, KeyPropertiesMakeNoBrokerObjectsOfTheirOwn) {
    // Gives the number of broker objects made by one enumeration. It also checks that each
    // requested property was set, since a property left out would otherwise pass for a cheap one.
    auto madeFor = [](const std::vector<std::string> &props) {
        // The counter runs on across tests, so the difference is what belongs to this request.
        const std::size_t before = cimom::objectStats().made;
        cimom::Outcome o = cimom::enumerateInstances(classPath(), props);
        EXPECT_TRUE(o.ok()) << o.effectiveMessage();
        EXPECT_EQ(o.instances.size(), 3u);
        for (const auto &i : o.instances)
            for (const auto &name : props)
                EXPECT_NE(i.property(name), nullptr) << name;
        return cimom::objectStats().made - before;
    };
    madeFor({"Caption"});   // what the first request makes once
    // Both requests ask for two string properties on three instances, so the figures compare
    // directly. One extra string for each key property would raise the second by 2 * 3 = 6.
    const std::size_t plain = madeFor({"Caption", "ElementName"});
    EXPECT_EQ(madeFor({"SystemName", "DeviceID"}), plain);
    // A single lookup goes through the model's find rather than a plain enumeration, and the key
    // properties must come out right on that way too.
    cimom::Outcome o = cimom::getInstance(elementPath("KALIX:sysa-3", "disk2"),
                                          std::vector<std::string>{"SystemName", "DeviceID"});
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    ASSERT_EQ(o.instances.size(), 1u);
    EXPECT_EQ(propText(o.instances[0], "SystemName"), "KALIX:sysa-3");
    EXPECT_EQ(propText(o.instances[0], "DeviceID"), "disk2");
    EXPECT_EQ(o.instances[0].property("DeviceID")->type, CMPI_string);
}

TEST(ModelFrameServed, GetInstanceFailuresKeepTheirOwnCode) {
    struct Case {
        const char *label;
        cimom::PathData path;
        CMPIrc rc;
        std::string message;
    };
    // The system name given here does not matter, because the key is erased on the next line.
    cimom::PathData noSystem = elementPath("x", "disk0");
    noSystem.keys.erase(noSystem.keys.begin() + 1);
    // Here the key is present but has no value, which is a different case from a path that lacks
    // the key.
    cimom::PathData nullSystem = elementPath("x", "disk0");
    nullSystem.setKey("SystemName", cimom::Value::nullOf(CMPI_string));
    // The cases go deeper step by step. An empty name has no colon and fails on the prefix;
    // "KALIX:" has a prefix but no filer after it; "KALIX:nosuch" parses but matches no registered
    // filer; the rest get as far as the model. A std::bad_alloc is answered with "Insufficient
    // memory", not with the model's own memoryMessage.
    const std::vector<Case> cases = {
        // A system name without a value is one without a prefix.
        {"system name without a value", nullSystem, CMPI_RC_ERR_FAILED,
         "Failed to extract the prefix in Name"},
        {"system name without a colon", elementPath("", "disk0"), CMPI_RC_ERR_FAILED,
         "Failed to extract the prefix in Name"},
        {"system name without a filer", elementPath("KALIX:", "disk0"), CMPI_RC_ERR_FAILED,
         "Failed extract system name in Name"},
        {"no such element", elementPath("KALIX:sysa-3", "disk9"), CMPI_RC_ERR_NOT_FOUND,
         "KALIX_TestElement No such instance"},
        {"filer not registered", elementPath("KALIX:nosuch", "disk0"), CMPI_RC_ERR_NOT_FOUND,
         "KALIX_FilerData Instance not found"},
        {"filer fails", elementPath("KALIX:sysc-broken", "disk0"), CMPI_RC_ERR_FAILED,
         "filer sysc-broken does not answer"},
        // A model that throws must not take the CIMOM down: the exception is the answer.
        {"model throws", elementPath("KALIX:sysa-3", "throws"), CMPI_RC_ERR_FAILED,
         "KALIX_TestElement lookup threw"},
        {"model runs out of memory", elementPath("KALIX:sysa-3", "nomem"), CMPI_RC_ERR_FAILED,
         "Insufficient memory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        cimom::Outcome o = cimom::getInstance(c.path);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.message, c.message);
        // A failure gives no partly filled instance, and the request is still completed exactly
        // once.
        EXPECT_TRUE(o.instances.empty());
        EXPECT_EQ(o.doneCount, 1);
    }
    // Kept out of the table because only the failure itself is pinned for a missing key, not its
    // code or message.
    cimom::Outcome o = cimom::getInstance(noSystem);
    EXPECT_NE(o.rc, CMPI_RC_OK);
    EXPECT_TRUE(o.instances.empty());
}

TEST(ModelFrameServed, MethodsAreDispatchedByName) {
    cimom::PathData path = elementPath("KALIX:sysa-3", "disk0");
    // Reset counts the elements of the filer named in the path, so Count is 3 for sysa-3 whichever
    // disk is addressed. The 0 is the method's return value, separate from the request's status.
    cimom::Outcome reset = cimom::invokeMethod(path, "Reset", {});
    ASSERT_TRUE(reset.ok()) << reset.effectiveMessage();
    ASSERT_EQ(reset.data.size(), 1u);
    EXPECT_EQ(reset.data[0].asUint(), 0u);
    ASSERT_EQ(reset.outArgs.size(), 1u);
    EXPECT_EQ(reset.outArgs[0].name, "Count");
    EXPECT_EQ(reset.outArgs[0].value.asUint(), 3u);

    // Format stands in the model's method table without a function: the request succeeds, and the
    // return value 1 tells the caller that the method did not run.
    cimom::Outcome unserved = cimom::invokeMethod(path, "Format", {});
    ASSERT_TRUE(unserved.ok()) << unserved.effectiveMessage();
    ASSERT_EQ(unserved.data.size(), 1u);
    EXPECT_EQ(unserved.data[0].type, CMPI_uint32);
    EXPECT_EQ(unserved.data[0].asUint(), 1u);

    // A name outside the table fails the request itself, with the method name as message and no
    // return value.
    cimom::Outcome unknown = cimom::invokeMethod(path, "Frobnicate", {});
    EXPECT_EQ(unknown.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    EXPECT_EQ(unknown.message, "Frobnicate");
    EXPECT_TRUE(unknown.data.empty());
    EXPECT_EQ(unknown.doneCount, 1);
}

// ---- Through the entry points, as the kit's loaders find them ----

class ModelEntryPoints : public ::testing::Test {
protected:
    void SetUp() override {
        broker = kalixCimomBroker();
        ctx = cimom::newContext();
        KALIXStatus k = KALIX_STATUS_INIT;
        // The same library is loaded three times, once for each group of entry points, and each
        // load has its own handle to unload in TearDown.
        inst = KVRLoadInstanceImpl(kModel.c_str(), &k);
        assoc = KVRLoadAssocImpl(kModel.c_str(), &k);
        ind = KVRLoadIndImpl(kModel.c_str(), &k);
        ASSERT_FALSE(checkStatus(&k)) << k.mErrString;
        clearKALIXStatus(&k);
        ASSERT_NE(inst.mHandle, nullptr);
        ASSERT_NE(assoc.mHandle, nullptr);
        ASSERT_NE(ind.mHandle, nullptr);
        // Built directly instead of looked up, as the association and indication entry points take
        // a Filer from their caller. The fixture owns both and frees them in TearDown.
        sysa = newFiler("sysa-3", "127.0.0.1", "root", "secret", CX_HTTP, 1, CX_FILER);
        sysb = newFiler("sysb-0", "127.0.0.1", "root", "secret", CX_HTTP, 1, CX_FILER);
    }
    void TearDown() override {
        KALIXStatus k = KALIX_STATUS_INIT;
        KVRUnloadInstanceImpl(inst, &k);
        KVRUnloadAssocImpl(assoc, &k);
        KVRUnloadIndImpl(ind, &k);
        clearKALIXStatus(&k);
        freeFiler(sysa);
        freeFiler(sysb);
    }
    CMPIObjectPath *path(const std::string &system, const std::string &device) {
        return cimom::newObjectPath(elementPath(system, device));
    }
    // Takes the arrays of both mGetPaths and mGetInstances: an element that is not a reference is
    // read as an instance and asked for its path. A null array gives an empty list, so callers
    // that need to tell null from empty must check the pointer themselves.
    std::vector<std::string> deviceIDs(CMPIArray *array) {
        std::vector<std::string> out;
        if (array == nullptr)
            return out;
        for (CMPICount i = 0; i < array->ft->getSize(array, nullptr); ++i) {
            CMPIData d = array->ft->getElementAt(array, i, nullptr);
            const CMPIObjectPath *op = d.type == CMPI_ref
                                           ? d.value.ref
                                           : d.value.inst->ft->getObjectPath(d.value.inst, nullptr);
            // The PathData is a temporary that lives to the end of this statement, so the key
            // pointer is used at once and not kept.
            out.push_back(cimom::toPathData(op).key("DeviceID")->text());
        }
        return out;
    }

    // Declared first, so it is constructed before the other members and destroyed after them, when
    // TearDown has already run.
    cimom::Scope scope;
    const CMPIBroker *broker = nullptr;
    CMPIContext *ctx = nullptr;
    // Given empty values here because gtest runs TearDown even when an assertion in SetUp has
    // failed, with some members not yet filled.
    InstImpl inst{};
    AssocImpl assoc{};
    IndImpl ind{};
    Filer *sysa = nullptr;
    Filer *sysb = nullptr;
};

TEST_F(ModelEntryPoints, ExistsAnswersTheStateAndHandsOutTheFiler) {
    // An answer of 0 means that the element does not exist; the disk states are nonzero, so one
    // int carries both facts.
    struct Case {
        std::string system, device;
        int answer;
    };
    // disk2 is "zeroing", neither present nor spare, and so counts as other. disk3 is one past the
    // last element of sysa-3. The last two cases fail before any element can be compared.
    const std::vector<Case> cases = {
        {"KALIX:sysa-3", "disk0", DISK_STATE_PRESENT},
        {"KALIX:sysa-3", "disk1", DISK_STATE_SPARE},
        {"KALIX:sysa-3", "disk2", DISK_STATE_OTHER},
        {"KALIX:sysa-3", "disk3", 0},
        {"KALIX:nosuch", "disk0", 0},
        {"KALIX:sysc-broken", "disk0", 0},
    };
    cimom::clearLog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system + " " + c.device);
        // Reset for each case, so that a pointer found afterwards was handed out by this call.
        Filer *filer = nullptr;
        int answer = inst.mExists(broker, ctx, path(c.system, c.device), &filer);
        EXPECT_EQ(answer, c.answer);
        if (c.answer != 0) {
            ASSERT_NE(filer, nullptr);
            EXPECT_STREQ(filer->mFilerID, "sysa-3");
        } else {
            // No filer is handed out even for disk3, where the filer itself was found and only the
            // element is missing.
            EXPECT_EQ(filer, nullptr);
        }
        // The caller owns the filer it was handed and has to free it.
        freeFiler(filer);
    }
    // A failed test is traced, never reported to the caller.
    std::vector<std::string> traced;
    for (const auto &l : cimom::logLines())
        if (l.trace && l.severity == 0)
            traced.push_back(l.text);
    // Three cases answer 0 but two lines are expected: a missing element such as disk3 is an
    // ordinary answer, not a failure to trace.
    EXPECT_EQ(traced, (std::vector<std::string>{"KALIX_FilerData Instance not found",
                                                "filer sysc-broken does not answer"}));
}

TEST_F(ModelEntryPoints, AssociationFiltersSelectRecords) {
    // code and word2 are the two words of the filter. Both travel as void pointers, so word2 may
    // hold a string or a small integer, depending on code.
    struct Case {
        const char *label;
        std::intptr_t code;
        void *word2;
        std::vector<std::string> expected;
    };
    // Code 0 selects by name, where a null name lets everything pass; code 1 selects by disk
    // state, with "zeroing" found under other.
    const std::vector<Case> cases = {
        {"name", 0, const_cast<char *>("disk2"), {"disk2"}},
        {"name NULL: all", 0, nullptr, {"disk0", "disk1", "disk2"}},
        {"state spare", 1, reinterpret_cast<void *>(DISK_STATE_SPARE), {"disk1"}},
        {"state present", 1, reinterpret_cast<void *>(DISK_STATE_PRESENT), {"disk0"}},
        {"state other", 1, reinterpret_cast<void *>(DISK_STATE_OTHER), {"disk2"}},
    };
    CMPIObjectPath *ref = cimom::newObjectPath(classPath());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Paths and instances come from different entry points, but the same filter has to select
        // the same elements in the same order.
        for (bool instances : {false, true}) {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            CMPIArray *a =
                instances ? assoc.mGetInstances(broker, ctx, &st, ref, sysa,
                                                reinterpret_cast<void *>(c.code), c.word2, nullptr)
                          : assoc.mGetPaths(broker, ctx, &st, ref, sysa,
                                            reinterpret_cast<void *>(c.code), c.word2);
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(deviceIDs(a), c.expected);
            // The array belongs to the caller, once for each call.
            freeCMPIArray(a);
        }
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // 7 is neither filter code, so the model raises its error before it reads the filer, and the
    // null array leaves nothing to free.
    CMPIArray *a = assoc.mGetPaths(broker, ctx, &st, ref, sysa, reinterpret_cast<void *>(7),
                                   nullptr);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "KALIX_TestElement Invalid Filter type");
}

TEST_F(ModelEntryPoints, EnumerationStartsFromAFailedStatusAndGivesAnEmptyArray) {
    CMPIObjectPath *ref = cimom::newObjectPath(classPath());
    // A caller may pass a status left over from an earlier failure. The entry point has to reset
    // it, or a successful call would report the old error.
    CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
    CMPIArray *a = inst.mEnumInstNames(broker, ctx, &st, ref, sysb);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // An empty result is an array of size 0, not null, which in these tests goes with a failure.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ft->getSize(a, nullptr), 0u);
    freeCMPIArray(a);
}

TEST_F(ModelEntryPoints, IndicationElementsCompareByKeysAndState) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // Two separate reads give separate records for the same disks, so the comparisons below depend
    // on contents and not on pointers.
    KVRList *first = ind.implEnumElements(broker, ctx, sysa, 0, &st);
    KVRList *second = ind.implEnumElements(broker, ctx, sysa, 0, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_EQ(KVRList_getLength(first), 3);
    KVRListIter *p = KVRList_getFirst(first);
    // a0 and b0 are disk0 from the two lists and a1 is disk1. They still belong to their lists and
    // are valid until implFreeElements.
    void *a0 = KVRList_getElement(p);
    void *a1 = KVRList_getElement(KVRList_getNext(first, p));
    void *b0 = KVRList_getFirstElement(second, nullptr, nullptr);

    // The answer is 1 for a match and 0 otherwise. The last argument chooses the comparison: 1
    // looks at the keys alone, 0 takes the state into account. Two nulls match, a null and an
    // element do not.
    EXPECT_EQ(ind.implCompareElements(nullptr, nullptr, 0), 1);
    EXPECT_EQ(ind.implCompareElements(a0, nullptr, 1), 0);
    EXPECT_EQ(ind.implCompareElements(nullptr, a0, 1), 0);
    EXPECT_EQ(ind.implCompareElements(a0, b0, 0), 1);
    EXPECT_EQ(ind.implCompareElements(a0, a1, 1), 0);

    // The same element in another state pairs by its keys, and differs in state.
    struct Element {
        // Elements cross the library boundary as void pointers, so this has to match the model's
        // Element field by field; a change there must be repeated here.
        char *mName;
        char *mRaidState;
        CMPIUint64 mBlocks;
    };
    // A shallow copy: mName is still the string owned by the second list, and the new state is a
    // local array. The copy must therefore not be passed to implFreeElements, and b0 itself keeps
    // its own state.
    Element changed = *static_cast<Element *>(b0);
    char broken[] = "broken";
    changed.mRaidState = broken;
    EXPECT_EQ(ind.implCompareElements(a0, &changed, 1), 1);
    EXPECT_EQ(ind.implCompareElements(&changed, a0, 0), 0);

    CMPIObjectPath *ref = cimom::newObjectPath(classPath());
    // The instance is built from a1, which stays with its list; the new instance is the test's own
    // to release.
    CMPIInstance *ci = ind.implNewInstance(broker, ctx, ref, sysa, a1, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_NE(ci, nullptr);
    cimom::InstanceData data = cimom::toInstanceData(ci);
    EXPECT_EQ(propText(data, "Caption"), "spare");
    EXPECT_EQ(propText(data, "DeviceID"), "disk1");
    ci->ft->release(ci);

    // Ends the life of a0, a1, b0 and the name shared with changed, so it comes after their last
    // use.
    ind.implFreeElements(first);
    ind.implFreeElements(second);

    Filer *broken2 = newFiler("sysc-broken", "127.0.0.1", "root", "secret", CX_HTTP, 1, CX_FILER);
    // st is still OK from the calls above, so the failure code can only come from this one. A
    // failed read gives a null list, with nothing to free.
    KVRList *none = ind.implEnumElements(broker, ctx, broken2, 0, &st);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    freeFiler(broken2);
}

// ---- Through kalix-cimom ----

struct RunResult {
    // Starts at -1, so that a result never filled in does not look like a successful exit.
    int exit = -1;
    std::string out, err;
};

// Runs the built program as a separate process. It shares no memory with the test, so the provider
// directory, the data directory with the registered filers and the library path all go through its
// environment.
RunResult runCimom(const std::vector<std::string> &args) {
    const std::string build = KALIX_BUILD_DIR;
    std::vector<std::string> argv = {build + "/bin/kalix-cimom"};
    argv.insert(argv.end(), args.begin(), args.end());
    kalix::test::ProgramRun run = kalix::test::runProgram(argv, {{"KALIX_PROVIDER_DIR", TEST_PROVIDER_DIR},
                                                                 {"KALIX_DATA_DIR", gDataDir},
                                                                 {"LD_LIBRARY_PATH", build + "/lib"},
                                                                 {"KALIX_CIMOM_LOG_LEVEL", "1"}});
    RunResult r;
    r.exit = run.exitCode;
    r.out = std::move(run.out);
    r.err = std::move(run.err);
    return r;
}

TEST(ModelFrameCommand, KalixCimomServesTheModel) {
    RunResult r = runCimom({"ein", "--json", kClass});
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    auto j = nlohmann::json::parse(r.out);
    // The same facts as in the in-process enumeration, read from the JSON: one completion and
    // three objects in the model's order.
    EXPECT_EQ(j["rc"], 0);
    EXPECT_EQ(j["doneCount"], 1);
    ASSERT_EQ(j["objects"].size(), 3u);
    EXPECT_EQ(j["objects"][2]["keys"]["DeviceID"]["value"], "disk2");
    EXPECT_EQ(j["objects"][2]["keys"]["SystemName"]["value"], "KALIX:sysa-3");

    // The list after -p limits the properties, so ElementName must be missing. For disk2 the
    // blocks are 1000 * (2 + 1) = 3000, compared as a JSON number and not as text.
    r = runCimom({"gi", "--json", "-p", "Caption,NumberOfBlocks",
                  "KALIX_TestElement.SystemCreationClassName=\"KALIX_StorageSystem\","
                  "SystemName=\"KALIX:sysa-3\",CreationClassName=\"KALIX_TestElement\","
                  "DeviceID=\"disk2\""});
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["objects"].size(), 1u);
    EXPECT_EQ(j["objects"][0]["properties"]["Caption"]["value"], "zeroing");
    EXPECT_EQ(j["objects"][0]["properties"]["NumberOfBlocks"]["value"], 3000);
    EXPECT_FALSE(j["objects"][0]["properties"].contains("ElementName"));

    r = runCimom({"cm", "--json",
                  "KALIX_TestElement.SystemCreationClassName=\"KALIX_StorageSystem\","
                  "SystemName=\"KALIX:sysa-3\",CreationClassName=\"KALIX_TestElement\","
                  "DeviceID=\"disk0\"",
                  "Bogus"});
    // The exit code is the CMPI return code itself, and the JSON is still written when the request
    // fails.
    EXPECT_EQ(r.exit, static_cast<int>(CMPI_RC_ERR_METHOD_NOT_FOUND)) << r.out << r.err;
    j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["status"], "Bogus");
}

TEST(ModelFrameCommand, AModelThatThrowsAnswersAFailure) {
    RunResult r = runCimom({"gi", "--json",
                            "KALIX_TestElement.SystemCreationClassName=\"KALIX_StorageSystem\","
                            "SystemName=\"KALIX:sysa-3\",CreationClassName=\"KALIX_TestElement\","
                            "DeviceID=\"throws\""});
    // The exception is raised inside the child process. An exit with the CMPI code and JSON that
    // parses show that it was turned into an answer and did not abort the program.
    EXPECT_EQ(r.exit, static_cast<int>(CMPI_RC_ERR_FAILED)) << r.out << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["rc"], static_cast<int>(CMPI_RC_ERR_FAILED));
    EXPECT_EQ(j["status"], "KALIX_TestElement lookup threw");
    EXPECT_EQ(j["doneCount"], 1);
    EXPECT_TRUE(j["objects"].empty());
}

} // namespace
