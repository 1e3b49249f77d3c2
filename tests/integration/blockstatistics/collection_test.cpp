// The block statistics service model in process: its one service per filer, and
// GetStatisticsCollection over stand-ins of the manifest, manifest collection and statistics
// models (stats_test_model.cpp, one copy per file name, loaded by path first so that the
// service's loads by bare file name find them), each answering what the case writes.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <kalix_test_support.h>
#include <kvr_libnames.h>
#include <nlohmann/json.hpp>
#include <provkit.h>

namespace cimom = kalix::cimom;
using nlohmann::json;
using Lines = std::vector<std::string>;

namespace {

// Used both as the class of the service path and as its CreationClassName key, so the tests expect
// the same text in the two places.
constexpr const char *kService = "KALIX_BlockStatisticsService";
// A CIM datetime: 2 January 2024, 03:04:05, offset zero. record() wraps it in a "datetime" object,
// and the lines are expected to carry the text unchanged. One failing case writes it as a bare
// string to get a type mismatch.
constexpr const char *kTime = "20240102030405.000000+000";
// 18446744073709551615, the value at which a counter is left out of its line. One less,
// 18446744073709551614, is still printed; the counter test checks both sides of this limit.
constexpr CMPIUint64 kAllOnes = ~CMPIUint64{0};

// The library names the stand-in is built under (STANDIN_NAMES of CMakeLists.txt).
const std::vector<std::string> kStandIns = {
    "blockstatisticsmanifest", "blockstatisticsmanifestcollection", "frontendsystemstats",
    "backendsystemstats", "ethernetportstats", "fctargetportstats", "storagevolumestats",
    "logicaldiskstats", "quorvelextentstats", "concreteextentstats", "plexextentstats",
    "diskextentstats"};

// The statistics libraries of each element type, in loading order.
const std::vector<std::pair<int, std::vector<std::string>>> kLibrariesOfType = {
    {3, {"frontendsystemstats"}},
    {5, {"backendsystemstats"}},
    {6, {"ethernetportstats", "fctargetportstats"}},
    {8, {"storagevolumestats", "logicaldiskstats"}},
    {9, {"quorvelextentstats", "concreteextentstats", "plexextentstats"}},
    {10, {"diskextentstats"}},
};

// Lives from SetUp to TearDown of the global environment, so writeScript() and calls() may be used
// only inside running tests, not while statics are being initialized.
std::unique_ptr<kalix::test::TempDir> gDir;

// A missing message and a message without characters both become "", since building a std::string
// from a null pointer is undefined.
std::string msgOf(const CMPIStatus &st) {
    const char *c = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
    return c != nullptr ? c : "";
}

// The stand-ins loaded by path (all but those BLOCKSTATS_SKIP names), a data directory with
// the filers f1 and f2, and the stand-ins' script and call log.
class Setting : public ::testing::Environment {
public:
    // The order matters: the directory comes first because the three variables point into it, and
    // the variables are set before any library is loaded or initProvKit runs, so code reading them
    // at that time already sees this run's files. The filers are added last, through the
    // initialized broker.
    void SetUp() override {
        gDir = std::make_unique<kalix::test::TempDir>("blockstats");
        ASSERT_NE(gDir->path(), "");
        setenv("KALIX_DATA_DIR", gDir->path().c_str(), 1);
        setenv("BLOCKSTATS_SCRIPT", gDir->file("script.json").c_str(), 1);
        setenv("BLOCKSTATS_CALLS", gDir->file("calls.txt").c_str(), 1);
        // Set only for the child process of the failed-load test. The library it names is left
        // unloaded here, so the service's own load by bare name has nothing already in memory to
        // find.
        const char *skip = std::getenv("BLOCKSTATS_SKIP");
        for (const std::string &name : kStandIns) {
            if (skip != nullptr && name == skip)
                continue;
            const std::string file = std::string(STANDIN_DIR) + "/lib" + name + "model.so";
            // The handle is not kept or closed, so the library stays in the process and a later
            // load by bare file name resolves to it. RTLD_LOCAL keeps the copies, which are built
            // from one source, from satisfying each other's symbols; RTLD_NOW makes an unresolved
            // symbol fail here instead of in the middle of a test.
            void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(h, nullptr) << dlerror();
        }
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        // f1 is the default filer of servicePath(). f2 is there for the cases that need a second
        // managed filer, such as a collection on the wrong one. The tests use f3 and f9 as unknown
        // filers, so neither may be added here.
        for (const char *id : {"f1", "f2"}) {
            Filer *rec = newFiler(id, "127.0.0.1", "root", "pw", CX_HTTP, 1, CX_FILER);
            ASSERT_NE(rec, nullptr);
            CMPIStatus st = addFilerToList(broker, rec);
            ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        }
    }
    void TearDown() override { gDir.reset(); }
};
::testing::Environment *const gSetting = ::testing::AddGlobalTestEnvironment(new Setting);

// ---- What the stand-ins answer ----

json includes(std::initializer_list<const char *> counters) {
    // Writes all sixteen flags, first as false and then true for the named counters, because a
    // manifest that lacks a flag fails the whole call. For example, {"TotalIOs"} gives
    // IncludeTotalIOs true and the other fifteen false.
    json m = json::object();
    for (const char *c : {"IdleTimeCounter", "IOTimeCounter", "KBytesRead", "KBytesTransferred",
                          "KBytesWritten", "MaintOp", "MaintTimeCounter", "ReadHitIOs",
                          "ReadHitIOTimeCounter", "ReadIOs", "ReadIOTimeCounter", "TotalIOs",
                          "WriteHitIOs", "WriteHitIOTimeCounter", "WriteIOs", "WriteIOTimeCounter"})
        m[std::string("Include") + c] = false;
    for (const char *c : counters)
        m[std::string("Include") + c] = true;
    return m;
}

// The element type is wrapped in an object naming its CMPI type, as record() does for the time.
// The InstanceID depends on the type alone, so two manifests of type 8 share the ID
// "KALIX:f1:manifest-8"; the counter test uses such a pair.
json manifest(int type, std::initializer_list<const char *> counters) {
    json m = includes(counters);
    m["ElementType"] = {{"uint16", type}};
    m["InstanceID"] = "KALIX:f1:manifest-" + std::to_string(type);
    return m;
}

// The ID given here is the first field of the expected line. Counters are taken as they come, so a
// record can lack one simply by not naming it.
json record(const std::string &id, json counters) {
    json r = std::move(counters);
    r["InstanceID"] = id;
    r["StatisticTime"] = {{"datetime", kTime}};
    return r;
}

// One record per statistics library, its ID the library's name, with TotalIOs 1 and
// KBytesRead 2; a manifest per element type that includes both.
json baseScript() {
    // Yields six manifests and ten records. Manifests keep the order of kLibrariesOfType, so index
    // 4 is the one of type 9; the failing-record test edits it by that index and must follow if
    // the table changes.
    json s;
    json manifests = json::array();
    for (const auto &[type, libraries] : kLibrariesOfType) {
        manifests.push_back(manifest(type, {"TotalIOs", "KBytesRead"}));
        for (const std::string &lib : libraries)
            s[lib]["instances"] = json::array({record(lib, {{"TotalIOs", 1u}, {"KBytesRead", 2u}})});
    }
    s["blockstatisticsmanifest"]["instances"] = manifests;
    // In nlohmann's initializer syntax a list of pairs that each start with a string becomes an
    // object, so this maps each collection ID to its filer: "KALIX:f1:f1" to "f1". It is not an
    // array of arrays.
    s["blockstatisticsmanifestcollection"]["collections"] = {{"KALIX:f1:f1", "f1"},
                                                             {"KALIX:f2:f2", "f2"}};
    return s;
}

// The line that baseScript() leads to: ID, element type, time, then TotalIOs 1 before KBytesRead
// 2. For "diskextentstats" and 10 this is "diskextentstats;10;20240102030405.000000+000;1;2" and a
// newline.
std::string baseLine(const std::string &lib, int type) {
    return lib + ";" + std::to_string(type) + ";" + kTime + ";1;2\n";
}

// The temporary stream is closed at the end of its statement, so the script is complete on disk
// before the service is called. Removing the log makes calls() start from nothing, and removing a
// file that is not there is no error.
void writeScript(const json &s) {
    std::ofstream(gDir->file("script.json")) << s.dump();
    std::filesystem::remove(gDir->file("calls.txt"));
}

// The enumerations the stand-ins saw since the script was written: "<library> <class of the
// path> <namespace> <filer>".
Lines calls() {
    // When nothing has been logged since writeScript() the file does not exist, the stream fails
    // to open and the result is empty. That is what lets calls().empty() mean that no enumeration
    // took place.
    Lines out;
    std::ifstream in(gDir->file("calls.txt"));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// ---- Calling the service model ----

cimom::PathData servicePath(const std::string &filer, const std::string &name = "KALIX Block Statistics Service") {
    // The filer enters the path only through SystemName, as "KALIX:" plus its ID. Tests change the
    // name or the filer to get near misses, and can overwrite single keys afterwards.
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = kService;
    p.setKey("Name", cimom::Value::ofString(name));
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", cimom::Value::ofString("KALIX:" + filer));
    p.setKey("CreationClassName", cimom::Value::ofString(kService));
    return p;
}

cimom::Property arg(const std::string &name, const cimom::Value &v) { return {name, v}; }

// An empty list still gives an array that is not null. The difference counts: an empty
// ElementTypes yields no Statistics at all, while leaving the argument out yields every element
// type.
cimom::Value u16s(std::initializer_list<CMPIUint64> values) {
    cimom::Value v;
    v.type = CMPI_uint16A;
    v.null = false;
    for (CMPIUint64 x : values)
        v.elems.push_back(cimom::Value::ofUint(CMPI_uint16, x));
    return v;
}

// The optional keeps an absent Statistics argument apart from an empty array. A failed call gives
// the first, and a call for types without a manifest gives the second.
struct Answer {
    CMPIData result{};
    CMPIrc rc = CMPI_RC_OK;
    std::string message;
    std::optional<Lines> statistics;   // none: no Statistics argument
};

// Loads the service library's three function tables and unloads them again when it goes out of
// scope. Keep it as a local and do not copy it, since the destructor of each copy would unload the
// same tables. The three loads share one status, whose text is copied into error before the status
// is cleared.
struct ServiceModel {
    MethImpl meth{};
    InstImpl inst{};
    AssocImpl assoc{};
    ServiceModel() {
        KALIXStatus k = KALIX_STATUS_INIT;
        meth = KVRLoadMethodImpl(KVR_MODEL_BLOCKSTATISTICSSERVICE_FILE, &k);
        inst = KVRLoadInstanceImpl(KVR_MODEL_BLOCKSTATISTICSSERVICE_FILE, &k);
        assoc = KVRLoadAssocImpl(KVR_MODEL_BLOCKSTATISTICSSERVICE_FILE, &k);
        error = k.mErrString != nullptr ? k.mErrString : "";
        clearKALIXStatus(&k);
    }
    ~ServiceModel() {
        KALIXStatus k = KALIX_STATUS_INIT;
        KVRUnloadMethodImpl(meth, &k);
        KVRUnloadInstanceImpl(inst, &k);
        KVRUnloadAssocImpl(assoc, &k);
        clearKALIXStatus(&k);
    }
    std::string error;
};

// Loads the service anew for every call, runs one method and copies the outcome into plain
// strings, so the answer's texts outlive both the model and the scope. The scope is declared first
// and so ends last, after the model has been unloaded.
Answer invoke(const std::string &method, const std::vector<cimom::Property> &in,
              const cimom::PathData &path = servicePath("f1")) {
    cimom::Scope scope;
    ServiceModel model;
    // ASSERT macros return without a value and cannot be used in a function that returns an
    // Answer. The failure is therefore recorded with EXPECT, and a default Answer, which has no
    // statistics, is returned by hand.
    EXPECT_NE(model.meth.mHandle, nullptr) << model.error;
    Answer a;
    if (model.meth.mHandle == nullptr)
        return a;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIArgs *out = cimom::newArgs({});
    a.result = model.meth.mInvokeMethod(kalixCimomBroker(), cimom::newContext(), &st,
                                        cimom::newObjectPath(path), method.c_str(),
                                        cimom::newArgs(in), out);
    a.rc = st.rc;
    a.message = msgOf(st);
    CMPIStatus got = {CMPI_RC_OK, nullptr};
    CMPIData d = out->ft->getArg(out, "Statistics", &got);
    // The status of getArg decides whether the argument exists. An argument whose array pointer is
    // null passes this test too and is reported as an empty list, not as an absent one.
    if (got.rc == CMPI_RC_OK) {
        EXPECT_EQ(d.type, CMPI_stringA);
        Lines lines;
        for (CMPICount i = 0; d.value.array != nullptr && i < d.value.array->ft->getSize(d.value.array, nullptr); ++i) {
            CMPIData e = d.value.array->ft->getElementAt(d.value.array, i, nullptr);
            lines.push_back(e.value.string->ft->getCharPtr(e.value.string, nullptr));
        }
        a.statistics = lines;
    }
    return a;
}

Answer collect(const std::vector<cimom::Property> &in = {}) { return invoke("GetStatisticsCollection", in); }

// A good answer: result 0, status OK, these lines.
void expectLines(const Answer &a, const Lines &lines) {
    EXPECT_EQ(a.rc, CMPI_RC_OK) << a.message;
    EXPECT_EQ(a.result.type, CMPI_uint32);
    EXPECT_EQ(a.result.value.uint32, 0u);
    // Must be an ASSERT, because the next line dereferences the optional. It leaves only this
    // helper; the calling test goes on with its next statement.
    ASSERT_TRUE(a.statistics.has_value());
    EXPECT_EQ(*a.statistics, lines);
}

// A failed call: result 4, that status, and no Statistics at all.
void expectFailure(const Answer &a, CMPIrc rc, const std::string &message) {
    EXPECT_EQ(a.rc, rc) << a.message;
    EXPECT_EQ(a.message, message);
    EXPECT_EQ(a.result.type, CMPI_uint32);
    EXPECT_EQ(a.result.value.uint32, 4u);
    EXPECT_FALSE(a.statistics.has_value());
}

// ---- The collection ----

TEST(BlockStatisticsCollection, WithoutArgumentsEveryElementTypeInTableOrder) {
    // With no ElementTypes the service is expected to walk the whole table: the manifests are
    // enumerated once, before any statistics, and then the ten libraries in table order. That
    // makes ten lines and eleven logged enumerations.
    writeScript(baseScript());
    Lines expected;
    Lines loads = {"blockstatisticsmanifest KALIX_BlockStatisticsManifest root/kalix f1"};
    for (const auto &[type, libraries] : kLibrariesOfType)
        for (const std::string &lib : libraries) {
            expected.push_back(baseLine(lib, type));
            // The statistics models are handed the service's own path.
            loads.push_back(lib + " KALIX_BlockStatisticsService root/kalix f1");
        }
    expectLines(collect(), expected);
    EXPECT_EQ(calls(), loads);
}

TEST(BlockStatisticsCollection, EachElementTypeAndMixesInTheCallersOrder) {
    // The lines follow the caller's order, not the table's: {10, 3, 5} starts with the disk
    // extents. Within one type the libraries keep their table order, and a type named twice, as in
    // {3, 3}, gives its lines twice.
    struct Case {
        std::vector<CMPIUint64> types;
        Lines lines;
    };
    const Case cases[] = {
        {{3}, {baseLine("frontendsystemstats", 3)}},
        {{5}, {baseLine("backendsystemstats", 5)}},
        {{6}, {baseLine("ethernetportstats", 6), baseLine("fctargetportstats", 6)}},
        {{8}, {baseLine("storagevolumestats", 8), baseLine("logicaldiskstats", 8)}},
        {{9}, {baseLine("quorvelextentstats", 9), baseLine("concreteextentstats", 9),
               baseLine("plexextentstats", 9)}},
        {{10}, {baseLine("diskextentstats", 10)}},
        {{10, 3, 5}, {baseLine("diskextentstats", 10), baseLine("frontendsystemstats", 3),
                      baseLine("backendsystemstats", 5)}},
        {{3, 3}, {baseLine("frontendsystemstats", 3), baseLine("frontendsystemstats", 3)}},
    };
    writeScript(baseScript());
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.types));
        // Built by hand because u16s() takes an initializer list, which cannot be made from the
        // vector of a case.
        cimom::Value types;
        types.type = CMPI_uint16A;
        types.null = false;
        for (CMPIUint64 t : c.types)
            types.elems.push_back(cimom::Value::ofUint(CMPI_uint16, t));
        expectLines(collect({arg("ElementTypes", types)}), c.lines);
    }
}

TEST(BlockStatisticsCollection, EmptyElementTypesLoadsNothingAndGivesNoStatistics) {
    writeScript(baseScript());
    // The given but empty list is not treated like a missing one. The call succeeds with result 0,
    // yet not even the manifests are enumerated and no Statistics argument is set.
    Answer a = collect({arg("ElementTypes", u16s({}))});
    EXPECT_EQ(a.rc, CMPI_RC_OK) << a.message;
    EXPECT_EQ(a.result.value.uint32, 0u);
    EXPECT_FALSE(a.statistics.has_value());
    EXPECT_TRUE(calls().empty());
}

TEST(BlockStatisticsCollection, AnyStatisticsFormatGivesTheLineForm) {
    writeScript(baseScript());
    // The values run from 0 to 65535, the ends of the uint16 range. None of them changes the
    // output or is refused; only an argument of another type is, as the next test shows.
    for (CMPIUint64 format : {0u, 2u, 5u, 65535u}) {
        SCOPED_TRACE(format);
        expectLines(collect({arg("ElementTypes", u16s({3})),
                             arg("StatisticsFormat", cimom::Value::ofUint(CMPI_uint16, format))}),
                    {baseLine("frontendsystemstats", 3)});
    }
}

TEST(BlockStatisticsCollection, ArgumentsOfTheWrongFormAreRefusedBeforeAnyModelLoads) {
    writeScript(baseScript());
    // Holds 3, a valid element type, so that nothing but the width of the elements can be the
    // cause of the refusal.
    cimom::Value u32s;
    u32s.type = CMPI_uint32A;
    u32s.null = false;
    u32s.elems.push_back(cimom::Value::ofUint(CMPI_uint32, 3));
    const std::string elemnts = "KALIX_BlockStatisticsService ElementTypes Elemnts must be 3,5,6,8,9 or 10";
    const std::string mustBe = "KALIX_BlockStatisticsService ElementTypes Must be type UINT16 Array";
    struct Case {
        const char *what;
        std::vector<cimom::Property> in;
        std::string message;
    };
    // In {3, 7} a good type stands before the bad one: the empty log shows that the whole list is
    // checked before anything is enumerated for type 3. Messages are compared character for
    // character, so any change of wording in the service must be made here as well.
    const Case cases[] = {
        {"type 7", {arg("ElementTypes", u16s({3, 7}))}, elemnts},
        {"type 0", {arg("ElementTypes", u16s({0}))}, elemnts},
        {"uint32 array", {arg("ElementTypes", u32s)}, mustBe},
        {"uint16 scalar", {arg("ElementTypes", cimom::Value::ofUint(CMPI_uint16, 3))}, mustBe},
        {"string format", {arg("StatisticsFormat", cimom::Value::ofString("CSV"))},
         "KALIX_BlockStatisticsService StatisticsFormat must be type UINT16"},
        {"uint32 format", {arg("StatisticsFormat", cimom::Value::ofUint(CMPI_uint32, 2))},
         "KALIX_BlockStatisticsService StatisticsFormat must be type UINT16"},
        {"collection as text", {arg("Collection", cimom::Value::ofString("KALIX:f1:f1"))},
         "KALIX_BlockStatisticsService Collection must be of reference type"},
        // The types are checked before the format, the format before the collection.
        {"both bad", {arg("ElementTypes", u16s({7})), arg("StatisticsFormat", cimom::Value::ofString("x"))},
         elemnts},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectFailure(collect(c.in), CMPI_RC_ERR_INVALID_PARAMETER, c.message);
        EXPECT_TRUE(calls().empty());
    }
}

// Identifies a collection by InstanceID alone. Whether it exists, and on which filer, is decided
// by the "collections" map of the script.
cimom::Value collectionRef(const std::string &id) {
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = "KALIX_BlockStatisticsManifestCollection";
    p.setKey("InstanceID", cimom::Value::ofString(id));
    return cimom::Value::ofRef(p);
}

TEST(BlockStatisticsCollection, TheCollectionMustExistOnTheServicesFiler) {
    writeScript(baseScript());
    const std::vector<cimom::Property> own = {arg("ElementTypes", u16s({3})), arg("Collection", collectionRef("KALIX:f1:f1"))};
    // A collection of the filer restricts nothing.
    expectLines(collect(own), {baseLine("frontendsystemstats", 3)});

    // Written again to drop the log of the successful call above, so that the final check for an
    // empty log covers only the two refused calls.
    writeScript(baseScript());

    // This collection exists in the script but belongs to f2, while the service path names f1. The
    // next call names an ID the script does not have, which gives a different message under the
    // same status code.
    expectFailure(collect({arg("ElementTypes", u16s({3})), arg("Collection", collectionRef("KALIX:f2:f2"))}),
                  CMPI_RC_ERR_INVALID_PARAMETER,
                  "KALIX_BlockStatisticsService Manifest collection must be from same  filer as Service");
    expectFailure(collect({arg("ElementTypes", u16s({3})), arg("Collection", collectionRef("KALIX:f1:none"))}),
                  CMPI_RC_ERR_INVALID_PARAMETER,
                  "KALIX_BlockStatisticsService Manifest collection referred to by Collection does not exist");
    EXPECT_TRUE(calls().empty());
}

TEST(BlockStatisticsCollection, ManifestsChooseTheCountersOfEachLine) {
    json s = baseScript();
    // All sixteen counters, in the line's order, with values 1..16.
    const char *lineOrder[] = {"TotalIOs", "KBytesTransferred", "IOTimeCounter", "ReadIOs",
                               "ReadHitIOs", "ReadIOTimeCounter", "ReadHitIOTimeCounter",
                               "KBytesRead", "WriteIOs", "WriteHitIOs", "WriteIOTimeCounter",
                               "WriteHitIOTimeCounter", "KBytesWritten", "IdleTimeCounter",
                               "MaintOp", "MaintTimeCounter"};
    json all = json::object();
    std::string allValues;
    // Gives each counter its position in the line as its value, so the expected text is ";1;2;3"
    // and so on up to ";16". Two counters swapped by the service would show up as swapped numbers.
    for (CMPIUint64 i = 0; i < 16; ++i) {
        all[lineOrder[i]] = i + 1;
        allValues += ";" + std::to_string(i + 1);
    }
    s["frontendsystemstats"]["instances"] = json::array({record("X", {{"TotalIOs", 7u}, {"KBytesRead", 2u}, {"ReadIOs", 9u}})});
    s["backendsystemstats"]["instances"] = json::array({record("B", all)});
    s["storagevolumestats"]["instances"] = json::array({
        record("V1", {{"TotalIOs", kAllOnes}, {"KBytesRead", 4u}}),   // at 2^64-1: left out
        record("V2", {{"TotalIOs", 3u}}),                             // no KBytesRead
        record("V3", {{"TotalIOs", kAllOnes - 1}, {"KBytesRead", 0u}}),
    });
    // Emptied so that type 8 yields only the three volume records, which keeps the effect of its
    // two manifests easy to follow.
    s["logicaldiskstats"]["instances"] = json::array();
    json manifests = json::array({
        manifest(3, {"TotalIOs", "KBytesRead"}),   // ReadIOs excluded
        manifest(5, {"IdleTimeCounter", "IOTimeCounter", "KBytesRead", "KBytesTransferred",
                     "KBytesWritten", "MaintOp", "MaintTimeCounter", "ReadHitIOs",
                     "ReadHitIOTimeCounter", "ReadIOs", "ReadIOTimeCounter", "TotalIOs",
                     "WriteHitIOs", "WriteHitIOTimeCounter", "WriteIOs", "WriteIOTimeCounter"}),
        manifest(8, {"TotalIOs", "KBytesRead"}),
        manifest(8, {"KBytesRead"}),              // a second manifest of volumes
        manifest(6, {}),                          // includes nothing
    });
    s["blockstatisticsmanifest"]["instances"] = manifests;
    writeScript(s);
    const std::string t = kTime;
    // A counter that is excluded, absent or at the limit leaves no empty field: V1 loses TotalIOs
    // and its KBytesRead, 4, follows the time directly. Zero is an ordinary value and is printed.
    // For type 8 all records are written under the first manifest and then again under the second,
    // which includes only KBytesRead, so V2 ends after its time. A manifest that includes nothing
    // still gives a line per record.
    expectLines(collect({arg("ElementTypes", u16s({3, 5, 8, 6, 10}))}), {
        "X;3;" + t + ";7;2\n",
        "B;5;" + t + allValues + "\n",
        "V1;8;" + t + ";4\n",
        "V2;8;" + t + ";3\n",
        "V3;8;" + t + ";18446744073709551614;0\n",
        "V1;8;" + t + ";4\n",
        "V2;8;" + t + "\n",
        "V3;8;" + t + ";0\n",
        "ethernetportstats;6;" + t + "\n",
        "fctargetportstats;6;" + t + "\n",
        // No manifest of disk drives: none of their lines.
    });
}

TEST(BlockStatisticsCollection, TypesWithoutAManifestGiveAnEmptyArray) {
    json s = baseScript();
    // Only type 3 has a manifest, but types 5 and 9 are asked for. Their statistics models are not
    // enumerated at all, as the log shows, and the answer is an empty array instead of an absent
    // one.
    s["blockstatisticsmanifest"]["instances"] = json::array({manifest(3, {"TotalIOs"})});
    writeScript(s);
    expectLines(collect({arg("ElementTypes", u16s({5, 9}))}), {});
    EXPECT_EQ(calls(), Lines{"blockstatisticsmanifest KALIX_BlockStatisticsManifest root/kalix f1"});

    s["blockstatisticsmanifest"].erase("instances");   // no array at all
    writeScript(s);
    expectLines(collect(), {});
}

TEST(BlockStatisticsCollection, AFailingRecordOrModelFailsTheWholeCall) {
    struct Case {
        const char *what;
        // A plain function pointer is enough, since the lambdas capture nothing; kTime is a
        // constant at namespace scope and needs no capture. Each case gets a fresh base script, so
        // a change does not carry over to the next.
        void (*change)(json &);
        CMPIrc rc;
        std::string message;
    };
    // The numbers in "fail" are CMPI codes: 1 is CMPI_RC_ERR_FAILED and 6 is
    // CMPI_RC_ERR_NOT_FOUND. Apart from the manifest model, each change hits type 9, the second
    // type requested, so type 3 has already produced its line when the failure comes.
    const Case cases[] = {
        {"statistics model fails",
         [](json &s) { s["concreteextentstats"]["fail"] = {{"rc", 1}, {"text", "No such object: aggregate"}}; },
         CMPI_RC_ERR_FAILED, "No such object: aggregate"},
        {"manifest model fails",
         [](json &s) { s["blockstatisticsmanifest"]["fail"] = {{"rc", 6}, {"text", "KALIX_BlockStatisticsManifest gone"}}; },
         CMPI_RC_ERR_NOT_FOUND, "KALIX_BlockStatisticsManifest gone"},
        {"statistic time of another type",
         [](json &s) { s["plexextentstats"]["instances"][0]["StatisticTime"] = kTime; },
         CMPI_RC_ERR_TYPE_MISMATCH,
         "KALIX_BlockStatisticsService: CIM_BlockStorageStatistcalData contains wrong dateTime type "},
        {"no statistic time",
         [](json &s) { s["quorvelextentstats"]["instances"][0].erase("StatisticTime"); },
         CMPI_RC_ERR_NO_SUCH_PROPERTY, "KALIX_BlockStatisticsService No such property: StatisticTime"},
        {"manifest without an Include flag",
         [](json &s) { s["blockstatisticsmanifest"]["instances"][4].erase("IncludeMaintOp"); },
         CMPI_RC_ERR_NO_SUCH_PROPERTY, "KALIX_BlockStatisticsService No such property: IncludeMaintOp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        json s = baseScript();
        c.change(s);
        writeScript(s);
        // Whatever type 3 gave before type 9 failed is not handed back.
        expectFailure(collect({arg("ElementTypes", u16s({3, 9}))}), c.rc, c.message);
    }
}

// The checks of AStatisticsModelThatCannotBeLoadedFailsTheWholeCall, in the process whose
// library path lacks the disk extent statistics model.
void expectFailedLoad() {
    writeScript(baseScript());
    Answer a = collect({arg("ElementTypes", u16s({3, 10}))});
    EXPECT_EQ(a.rc, CMPI_RC_ERR_FAILED);
    // rfind with position 0 tests only the beginning of the message. What follows is the dynamic
    // loader's own text, which differs between systems.
    EXPECT_EQ(a.message.rfind("Unable to load 'libdiskextentstatsmodel.so', system error message: ", 0), 0u)
        << a.message;
    EXPECT_EQ(a.result.value.uint32, 4u);
    // The front-end records were made before the load failed; none is handed back.
    EXPECT_FALSE(a.statistics.has_value());
    EXPECT_EQ(calls(), (Lines{"blockstatisticsmanifest KALIX_BlockStatisticsManifest root/kalix f1",
                              "frontendsystemstats KALIX_BlockStatisticsService root/kalix f1"}));
}

// Runs itself again in a process of its own, as when the model is not installed.
TEST(BlockStatisticsCollection, AStatisticsModelThatCannotBeLoadedFailsTheWholeCall) {
    // The variable marks the child process. Without this branch the child would start a further
    // copy of itself, and so on without end.
    if (std::getenv("BLOCKSTATS_SKIP") != nullptr) {
        expectFailedLoad();
        return;
    }
    // The system's libraries, linked into a folder of this run without the one model: the
    // child loads every library from there, so no search finds the model elsewhere. The
    // folder lies in the build tree, where a hard link to build/lib can be made.
    const std::filesystem::path lib = std::filesystem::path(kalix::test::buildDir()) / "lib";
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and dir may be built
    // from the string only afterwards.
    std::string pattern = kalix::test::buildDir() + "/tests/blockstats-lib-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    // Removes the folder on every way out of the test, including the return of a failed ASSERT and
    // an exception from the file copy below.
    struct Remove {
        std::filesystem::path dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{dir};
    for (const auto &entry : std::filesystem::directory_iterator(lib)) {
        if (!entry.is_regular_file() || entry.path().filename() == KVR_MODEL_DISKEXTENTSTATS_FILE)
            continue;
        // With the error code the hard link fails without throwing, for instance across file
        // systems, and the file is copied instead. The copy has no error code, so its failure
        // throws and fails the test.
        std::error_code ec;
        std::filesystem::create_hard_link(entry.path(), dir / entry.path().filename(), ec);
        if (ec)
            std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
    }
    char self[4096];
    // readlink adds no terminator, so one byte of the buffer is held back for the zero written at
    // index n. The link /proc/self/exe names the running test program on Linux.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // A new process is needed because the loader reads LD_LIBRARY_PATH at program start. The
    // filter is built from the running test's own names, so renaming the test does not break it.
    kalix::test::ProgramRun run = kalix::test::runProgram(
        {self, "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) +
                   "." + ::testing::UnitTest::GetInstance()->current_test_info()->name()},
        {{"LD_LIBRARY_PATH", dir.string()}, {"BLOCKSTATS_SKIP", "diskextentstats"}});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // An exit code of 0 alone would not prove much, since a filter that matches no test can also
    // end with 0. This text shows that the one test really ran in the child.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

// ---- The method names and the service ----

TEST(BlockStatisticsService, MethodNamesAndAMissingService) {
    writeScript(baseScript());
    // These names are known but carry out nothing: the status is OK and the result 1. Element type
    // 7, which GetStatisticsCollection refuses, is passed to show that the arguments are not
    // looked at.
    for (const char *name : {"AddOrModifyManifest", "CreateManifestCollection", "RemoveManifests",
                             "StartService", "StopService", "RequestStateChange"}) {
        SCOPED_TRACE(name);
        Answer a = invoke(name, {arg("ElementTypes", u16s({7}))});
        EXPECT_EQ(a.rc, CMPI_RC_OK) << a.message;
        EXPECT_EQ(a.result.type, CMPI_uint32);
        EXPECT_EQ(a.result.value.uint32, 1u);
    }
    // Differs from the real method only in its small first letter, so method names are matched
    // with regard to case.
    expectFailure(invoke("getStatisticsCollection", {}), CMPI_RC_ERR_METHOD_NOT_FOUND,
                  "KALIX_BlockStatisticsService Method does not exist");
    // The service is looked for before the name.
    for (const cimom::PathData &gone : {servicePath("f1", "KALIX Block Statistics Service "),
                                        servicePath("f9")}) {
        // One path has a trailing space in the Name, the other names a filer that was not added.
        // Even "Other", which is no method, must report the missing service and not the missing
        // method.
        SCOPED_TRACE(gone.toString());
        for (const char *name : {"GetStatisticsCollection", "StartService", "Other"})
            expectFailure(invoke(name, {}, gone), CMPI_RC_ERR_NOT_FOUND,
                          "KALIX_BlockStatisticsService instance not found");
    }
    EXPECT_TRUE(calls().empty());
}

TEST(BlockStatisticsService, OneServicePerFilerFoundByNameAndFiler) {
    cimom::Scope scope;
    ServiceModel model;
    ASSERT_NE(model.inst.mHandle, nullptr) << model.error;
    ASSERT_NE(model.assoc.mHandle, nullptr) << model.error;
    const CMPIBroker *b = kalixCimomBroker();
    Filer *f2 = newFiler("f2", "127.0.0.1", "root", "pw", CX_HTTP, 1, CX_FILER);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The path handed in differs from the service in both namespace and class. Only the namespace
    // may show up in the results; the class and the keys must be the service's own.
    cimom::PathData ns;
    ns.nameSpace = "root/other";
    ns.className = "KALIX_StorageSystem";
    CMPIObjectPath *ref = cimom::newObjectPath(ns);

    // Every list form gives the filer's one service, in the namespace of the path given.
    const cimom::PathData expected = [] {
        cimom::PathData p = servicePath("f2");
        p.nameSpace = "root/other";
        return p;
    }();
    // The filter arguments 3 and "x" are arbitrary non-null values which the model is expected to
    // ignore. The 3 is not a valid address, so a model that followed the pointer would crash here.
    std::vector<CMPIArray *> arrays = {
        model.inst.mEnumInstNames(b, cimom::newContext(), &st, ref, f2),
        model.inst.mEnumInstances(b, cimom::newContext(), &st, ref, f2, nullptr),
        model.assoc.mGetPaths(b, cimom::newContext(), &st, ref, f2, reinterpret_cast<void *>(3), nullptr),
        model.assoc.mGetInstances(b, cimom::newContext(), &st, ref, f2, nullptr,
                                  const_cast<char *>("x"), nullptr),
    };
    for (CMPIArray *a : arrays) {
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->ft->getSize(a, nullptr), 1u);
        CMPIData d = a->ft->getElementAt(a, 0, nullptr);
        // The name and path calls give references, the instance calls give instances. Taking the
        // path from either lets one comparison cover all four arrays.
        const CMPIObjectPath *op = d.type == CMPI_ref ? d.value.ref : d.value.inst->ft->getObjectPath(d.value.inst, nullptr);
        EXPECT_EQ(cimom::toPathData(op).toString(), expected.toString());
    }
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);

    CMPIInstance *inst = model.inst.mGetInstance(b, cimom::newContext(), &st,
                                                 cimom::newObjectPath(servicePath("f2")), nullptr);
    ASSERT_NE(inst, nullptr) << msgOf(st);
    const cimom::InstanceData i = cimom::toInstanceData(inst);
    // Values are compared in their text form, so the boolean Started is expected as "TRUE" and the
    // states as decimal numbers.
    const std::pair<const char *, const char *> props[] = {
        {"Name", "KALIX Block Statistics Service"}, {"SystemCreationClassName", "KALIX_StorageSystem"},
        {"SystemName", "KALIX:f2"}, {"CreationClassName", kService},
        {"ElementName", "KALIX Block Statistics Service"}, {"StartMode", "automatic"},
        {"Started", "TRUE"}, {"EnabledDefault", "2"}, {"EnabledState", "5"}, {"RequestedState", "12"}};
    for (const auto &[name, value] : props) {
        ASSERT_NE(i.property(name), nullptr) << name;
        EXPECT_EQ(i.property(name)->text(), value) << name;
    }
    // Only the Name and the filer decide; the class name keys are not compared.
    cimom::PathData otherClasses = servicePath("f1");
    otherClasses.setKey("CreationClassName", cimom::Value::ofString("KALIX_Other"));
    otherClasses.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_Other"));
    struct Case {
        cimom::PathData path;
        bool there;
    };
    // The third path differs from the real name only by a small "s" in "statistics", so the name
    // is compared with regard to case. The fourth has the right name but an unmanaged filer.
    const Case cases[] = {{servicePath("f1"), true}, {otherClasses, true},
                          {servicePath("f1", "KALIX Block statistics Service"), false},
                          {servicePath("f3"), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toString());
        Filer *found = nullptr;
        // On success the model hands out a Filer that the caller must free; for a missing service
        // the pointer has to stay null. Result and pointer are checked separately because callers
        // depend on both.
        EXPECT_EQ(model.inst.mExists(b, cimom::newContext(), cimom::newObjectPath(c.path), &found) != 0, c.there);
        EXPECT_EQ(found != nullptr, c.there);
        if (found != nullptr) {
            EXPECT_STREQ(found->mFilerID, "f1");
        }
        freeFiler(found);
        CMPIInstance *got = model.inst.mGetInstance(b, cimom::newContext(), &st, cimom::newObjectPath(c.path), nullptr);
        EXPECT_EQ(got != nullptr, c.there);
        if (!c.there) {
            EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
            // The text is checked only where the filer is managed and the name is wrong. For f3
            // the test fixes just the status code.
            if (c.path.key("SystemName")->text() == "KALIX:f1") {
                EXPECT_EQ(msgOf(st), "KALIX_BlockStatisticsService instance not found");
            }
        }
    }
    for (CMPIArray *a : arrays)
        freeCMPIArray(a);
    freeFiler(f2);
}

}  // namespace
