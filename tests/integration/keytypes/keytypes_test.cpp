// Keys and method arguments of the wrong type, sent through kalix-cimom to every served class
// and through the associations between them. Each is an error of that one request: the
// process answers and exits, it is never ended by a signal. A table gives the exact answers
// of the pool, extent and storage system classes; a sweep over the provider tables covers
// every class and association that serves objects from the two filers here.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <kalix_test_support.h>
#include <provkit.h>

using nlohmann::json;

namespace {

constexpr const char *kSystemID = "5000000001";
const std::string kSystemName = std::string("KALIX:") + kSystemID;

// The first filer of the demo world, for the sweep over every class: it has something of
// nearly every kind. Its system name is made local as well.
constexpr const char *kDemoID = "0118054321";
json demoFiler() {
    std::ifstream in(std::string(KALIX_SOURCE_DIR) + "/platform/filersim/worlds/demo.json");
    json demo = json::parse(in, nullptr, false);
    if (demo.is_discarded())
        return json::object();
    json east = demo["filers"][0];
    east["id"] = "demo";
    east["port"] = 0;
    east["tls"] = false;
    east["faults"] = json::object();
    east["system"]["system-id"] = kDemoID;
    east["system"]["system-name"] = "localhost";
    return east;
}

// One filer with one pool, two disks and one flexible volume with a LUN. Its system name is
// "localhost" so that the identity lookup of a storage system never leaves the machine.
json world() {
    json filer = {
        {"id", "k1"},
        {"user", "root"},
        {"password", "k1-pw"},
        {"system", {{"system-id", kSystemID}, {"system-name", "localhost"}}},
        {"aggregates",
         json::array({{{"name", "aggr0"},
                       {"uuid", "uuid-aggr0"},
                       {"raid-type", "raid4"},
                       {"size-total", 107374182400LL},
                       {"size-used", 1073741824LL},
                       {"size-available", 106300440576LL},
                       {"plexes", json::array({{{"name", "aggr0/plex0"},
                                                {"raid-groups",
                                                 json::array({{{"name", "rg0"},
                                                               {"disks", {"d1", "d2"}}}})}}})}}})},
        {"disks", json::array({{{"name", "d1"}}, {{"name", "d2"}}})},
        {"volumes", json::array({{{"name", "vol0"},
                                  {"uuid", "uuid-vol0"},
                                  {"aggregate", "aggr0"},
                                  {"state", "online"},
                                  {"size-total", 10737418240LL},
                                  {"luns", json::array({{{"name", "lun1"},
                                                         {"serial-number", "SERIAL-1"},
                                                         {"size", 1073741824LL}}})}}})},
        {"raid-config", {{"raid4", {{"min", 2}, {"default", 8}, {"max", 14}}}}},
    };
    return {{"filers", json::array({filer, demoFiler()})}};
}

struct Answer {
    bool exited = false;   // false: ended by a signal, or unreadable output
    int rc = -1;
    std::string status;
    size_t objects = 0;
    json doc;
    std::string raw;
};

class Env : public ::testing::Environment {
public:
    kalix::test::TempDir dir{"keytypes"};
    kalix::test::SimProcess sim;
    int port = 0;

    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
        ASSERT_TRUE(sim.start(world(), dir.file("world.json"))) << sim.error();
        port = sim.port("k1");
        // Registered in-process, so no password passes through a program's arguments.
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        const json demo = demoFiler();
        ASSERT_TRUE(demo.contains("password")) << "the demo world could not be read";
        const std::string demoPassword = demo["password"];
        for (Filer *f : {newFiler(kSystemID, "127.0.0.1", "root", "k1-pw", CX_HTTP,
                                  static_cast<unsigned>(port), CX_FILER),
                         newFiler(kDemoID, "127.0.0.1", demo["user"].get<std::string>().c_str(),
                                  demoPassword.c_str(), CX_HTTP,
                                  static_cast<unsigned>(sim.port("demo")), CX_FILER)}) {
            ASSERT_NE(f, nullptr);
            CMPIStatus st = addFilerToList(broker, f);
            ASSERT_EQ(st.rc, CMPI_RC_OK);
        }
    }
    void TearDown() override { sim.stop(); }

    Answer cimom(std::vector<std::string> args) const {
        args.insert(args.begin(), {kalix::test::buildDir() + "/bin/kalix-cimom", "--log-level", "0",
                                   "--json"});
        kalix::test::ProgramRun run = kalix::test::runProgram(
            args, {{"KALIX_DATA_DIR", dir.path()},
                   {"LD_LIBRARY_PATH", kalix::test::buildDir() + "/lib"}});
        Answer a;
        a.raw = run.out + run.err;
        if (run.signal != 0)
            return a;
        json j = json::parse(run.out, nullptr, false);
        if (j.is_discarded() || !j.contains("rc"))
            return a;
        a.exited = true;
        a.rc = j["rc"].get<int>();
        a.status = j["status"].get<std::string>();
        a.objects = j["objects"].size();
        a.doc = std::move(j);
        return a;
    }
};
Env *const gEnv = static_cast<Env *>(::testing::AddGlobalTestEnvironment(new Env));

// A text as a quoted literal of kalix-cimom's path syntax.
std::string lit(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The wrong-typed values: unsigned, signed, boolean, real, and a reference to a real object.
const std::vector<std::string> kWrongValues = {
    "5", "-3", "TRUE", "1.5",
    lit("root/kalix:KALIX_StorageSystem.CreationClassName=\"KALIX_StorageSystem\",Name=\"" +
        kSystemName + "\"")};

// An object path of kalix-cimom's syntax: keys in order, one of them replaced by a literal.
struct Path {
    std::string cls;
    std::vector<std::pair<std::string, std::string>> keys;   // name, literal

    std::string text(const std::string &replaced = "", const std::string &literal = "") const {
        std::string s = cls;
        char sep = '.';
        for (const auto &[name, value] : keys) {
            s += sep + name + "=" + (name == replaced ? literal : value);
            sep = ',';
        }
        return s;
    }
};

// A path whose keys are all texts.
Path textKeys(const std::string &cls, std::vector<std::pair<std::string, std::string>> keys) {
    Path p{cls, {}};
    for (auto &[k, v] : keys)
        p.keys.emplace_back(k, lit(v));
    return p;
}

Path storageSystem() {
    return textKeys("KALIX_StorageSystem", {{"CreationClassName", "KALIX_StorageSystem"},
                                        {"Name", kSystemName}});
}
Path pool() {
    return textKeys("KALIX_ConcretePool", {{"InstanceID", kSystemName + ":uuid-aggr0"}});
}
Path extent(const char *cls, const char *device) {
    return textKeys(cls, {{"SystemCreationClassName", "KALIX_StorageSystem"},
                      {"SystemName", kSystemName},
                      {"CreationClassName", cls},
                      {"DeviceID", device}});
}

// The first instance name that the class enumerates, as a path of literals.
Path firstName(const std::string &cls) {
    Answer a = gEnv->cimom({"ein", cls});
    Path p{cls, {}};
    if (!a.exited || a.objects == 0)
        return p;
    for (const auto &[name, key] : a.doc["objects"][0]["keys"].items())
        p.keys.emplace_back(name, key["value"].is_string() ? lit(key["value"].get<std::string>())
                                                           : key["value"].dump());
    return p;
}

// How a request with one wrong-typed key ends.
struct Expect {
    int rc;
    const char *status;   // nullptr: any text
};
constexpr Expect kMismatch{CMPI_RC_ERR_FAILED, "Required Key type mismatch"};
constexpr Expect kTypeCode{CMPI_RC_ERR_TYPE_MISMATCH, ""};
constexpr Expect kNoSuchInstance{CMPI_RC_ERR_NOT_FOUND, "No such instance"};
constexpr Expect kFound{CMPI_RC_OK, ""};   // a key the class does not read: the object is found

struct ClassCase {
    std::string name;
    Path path;
    std::map<std::string, Expect> perKey;
};

std::vector<ClassCase> servedClasses() {
    const Path filerData{"KALIX_FilerData",
                         {{"hostName", lit("127.0.0.1")}, {"port", std::to_string(gEnv->port)}}};
    const Expect volumeNotFound{CMPI_RC_ERR_NOT_FOUND, "KALIX_StorageVolume Instance not found"};
    return {
        {"filer registry", filerData, {{"hostName", kNoSuchInstance}, {"port", kNoSuchInstance}}},
        {"storage system", storageSystem(), {{"CreationClassName", kFound}, {"Name", kTypeCode}}},
        {"concrete pool", pool(), {{"InstanceID", kMismatch}}},
        {"pool setting", firstName("KALIX_ConcretePoolSetting"), {{"InstanceID", kMismatch}}},
        {"pool capabilities", firstName("KALIX_ConcretePoolStorageCapabilities"),
         {{"InstanceID", kMismatch}}},
        {"disk extent", extent("KALIX_DiskExtent", "d1"),
         {{"SystemCreationClassName", kFound},
          {"SystemName", kNoSuchInstance},
          {"CreationClassName", kFound},
          {"DeviceID", kNoSuchInstance}}},
        {"quorvel extent", extent("KALIX_QuorvelExtent", "uuid-vol0"),
         {{"SystemCreationClassName", kFound},
          {"SystemName", kTypeCode},
          {"CreationClassName", kFound},
          {"DeviceID", kTypeCode}}},
        // This model compares every key with the object's own.
        {"storage volume", extent("KALIX_StorageVolume", "SERIAL-1"),
         {{"SystemCreationClassName", volumeNotFound},
          {"SystemName", kTypeCode},
          {"CreationClassName", volumeNotFound},
          {"DeviceID", kTypeCode}}},
    };
}

void expectAnswer(const Answer &a, const Expect &e) {
    ASSERT_TRUE(a.exited) << "kalix-cimom did not answer:\n" << a.raw;
    EXPECT_EQ(a.rc, e.rc) << a.status;
    if (e.status != nullptr) {
        EXPECT_EQ(a.status, e.status);
    }
}

TEST(WrongKeyType, EveryServedClassAnswersEachWrongTypedKey) {
    for (const ClassCase &c : servedClasses()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.path.keys.size(), c.perKey.size()) << c.path.text();
        // The path as it is names a real object, so each answer below is the wrong key's.
        Answer good = gEnv->cimom({"gi", c.path.text()});
        ASSERT_TRUE(good.exited) << good.raw;
        ASSERT_EQ(good.rc, 0) << c.path.text() << ": " << good.status;
        for (const auto &[key, expect] : c.perKey) {
            for (const std::string &value : kWrongValues) {
                SCOPED_TRACE(c.path.text(key, value));
                Answer a = gEnv->cimom({"gi", c.path.text(key, value)});
                expectAnswer(a, expect);
                EXPECT_EQ(a.objects, expect.rc == 0 ? 1u : 0u);
            }
        }
    }
}

TEST(WrongKeyType, AssociationRequestsFromAWrongTypedSourceFindNothing) {
    struct Assoc {
        const char *assocClass;
        Path source;
        const char *key;
    } cases[] = {
        {"KALIX_HostedConcretePool", storageSystem(), "Name"},
        {"KALIX_HostedConcretePool", pool(), "InstanceID"},
        {"KALIX_StorageSystemQuorvelExtent", storageSystem(), "Name"},
        {"KALIX_StorageSystemQuorvelExtent", extent("KALIX_QuorvelExtent", "uuid-vol0"),
         "SystemName"},
        {"KALIX_StorageSystemQuorvelExtent", extent("KALIX_QuorvelExtent", "uuid-vol0"),
         "DeviceID"},
    };
    for (const Assoc &c : cases) {
        for (const char *op : {"ai", "ain"}) {
            SCOPED_TRACE(std::string(op) + " " + c.assocClass + " " + c.source.text());
            Answer good = gEnv->cimom({op, c.source.text(), "--assoc-class", c.assocClass});
            ASSERT_TRUE(good.exited) << good.raw;
            ASSERT_EQ(good.rc, 0) << good.status;
            ASSERT_GT(good.objects, 0u);
            // The source cannot exist, so there is nothing to relate it to.
            for (const std::string &value : kWrongValues) {
                SCOPED_TRACE(value);
                Answer a = gEnv->cimom({op, c.source.text(c.key, value), "--assoc-class", c.assocClass});
                expectAnswer(a, kFound);
                EXPECT_EQ(a.objects, 0u);
            }
        }
        for (const char *op : {"ri", "rin"}) {
            SCOPED_TRACE(std::string(op) + " " + c.assocClass + " " + c.source.text());
            for (const std::string &value : kWrongValues) {
                SCOPED_TRACE(value);
                Answer a = gEnv->cimom({op, c.source.text(c.key, value), "--result-class", c.assocClass});
                expectAnswer(a, kFound);
                EXPECT_EQ(a.objects, 0u);
            }
        }
    }
}

TEST(WrongKeyType, AssociationInstanceWithAWrongTypedReference) {
    const std::string system = lit("root/kalix:" + storageSystem().text());
    const std::string poolRef = lit("root/kalix:" + pool().text());
    Answer good = gEnv->cimom(
        {"gi", "KALIX_HostedConcretePool.GroupComponent=" + system + ",PartComponent=" + poolRef});
    ASSERT_TRUE(good.exited) << good.raw;
    ASSERT_EQ(good.rc, 0) << good.status;

    // A reference key that holds no reference at all.
    for (const std::string &value : {std::string("5"), std::string("TRUE"), std::string("1.5"),
                                     lit("KALIX:x")}) {
        for (const std::string &keys : {"GroupComponent=" + value + ",PartComponent=" + poolRef,
                                        "GroupComponent=" + system + ",PartComponent=" + value}) {
            SCOPED_TRACE(keys);
            expectAnswer(gEnv->cimom({"gi", "KALIX_HostedConcretePool." + keys}), kMismatch);
        }
    }
    // A reference of the right type whose own key has the wrong type names no object.
    for (const std::string &value : {std::string("5"), std::string("TRUE"), std::string("1.5")}) {
        const std::string badSystem = lit("root/kalix:" + storageSystem().text("Name", value));
        const std::string badPool = lit("root/kalix:" + pool().text("InstanceID", value));
        const std::pair<std::string, Expect> cases[] = {
            {"GroupComponent=" + badSystem + ",PartComponent=" + poolRef,
             {CMPI_RC_ERR_NOT_FOUND, "First instance of association not found"}},
            {"GroupComponent=" + system + ",PartComponent=" + badPool,
             {CMPI_RC_ERR_NOT_FOUND, "Second instance of association not found"}},
        };
        for (const auto &[keys, expect] : cases) {
            SCOPED_TRACE(keys);
            expectAnswer(gEnv->cimom({"gi", "KALIX_HostedConcretePool." + keys}), expect);
        }
    }
}

// ---- Every class that has a provider library, found from the provider tables ----

namespace cimom = kalix::cimom;

// The classes that a provider table of the given kind names.
std::vector<std::string> tableClasses(const char *table, const char *function) {
    std::ifstream in(std::string(KALIX_SOURCE_DIR) + "/cmpi/providers/" + table);
    std::vector<std::string> out;
    const std::regex row(std::string("^") + function + R"(\((KALIX_\w+)([^)]*)\))");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // The lifecycle dispatchers (rows with their own SOURCE) serve no instances.
        if (std::regex_search(line, m, row) && m[2].str().find("SOURCE") == std::string::npos)
            out.push_back(m[1]);
    }
    return out;
}

// A path in kalix-cimom's syntax, references quoted so that any key may follow them.
std::string pathText(const cimom::PathData &p) {
    std::string s = p.nameSpace.empty() ? p.className.str() : p.nameSpace + ":" + p.className;
    char sep = '.';
    for (const auto &k : p.keys) {
        s += sep + k.name + "=";
        if (k.value.type == CMPI_string)
            s += lit(k.value.str);
        else if (k.value.type == CMPI_ref && k.value.ref != nullptr)
            s += lit(pathText(*k.value.ref));
        else
            s += k.value.text();
        sep = ',';
    }
    return s;
}

cimom::PathData parsed(const std::string &text) {
    std::string err;
    auto p = cimom::parsePath(text, "root/kalix", &err);
    EXPECT_TRUE(p.has_value()) << err;
    return p.value_or(cimom::PathData{});
}

// Wrong-typed values for a key: a number, a boolean, a reference and a text, less the
// key's own type (the table above sends every scalar kind to the classes it names).
std::vector<cimom::Value> wrongValuesFor(const cimom::Value &key) {
    std::vector<cimom::Value> out = {cimom::Value::ofUint(CMPI_uint64, 5),
                                     cimom::Value::ofBool(true),
                                     cimom::Value::ofRef(parsed(storageSystem().text()))};
    if (key.type != CMPI_string)
        out.push_back(cimom::Value::ofString("KALIX:x"));
    std::erase_if(out, [&](const cimom::Value &v) { return v.type == key.type; });
    return out;
}

// The paths of the first objects that a request gives, as texts.
std::set<std::string> pathsOf(const Answer &a) {
    std::set<std::string> out;
    for (const auto &o : a.doc["objects"])
        out.insert(o["path"].get<std::string>());
    return out;
}

// The first object that a class enumerates, parsed and as its path text; false when the
// class serves none here.
bool firstObject(const std::string &cls, cimom::PathData *path, std::set<std::string> *text) {
    Answer names = gEnv->cimom({"ein", cls});
    EXPECT_TRUE(names.exited) << names.raw;
    if (!names.exited || names.rc != 0 || names.objects == 0)
        return false;
    *path = parsed(names.doc["objects"][0]["path"]);
    *text = {names.doc["objects"][0]["path"].get<std::string>()};
    return true;
}

// The classes of the tables above are served here, so a sweep that missed one of them did
// not work; what it reached is recorded with the test's result.
void checkSwept(const std::set<std::string> &swept, std::initializer_list<const char *> required) {
    for (const char *cls : required)
        EXPECT_EQ(swept.count(cls), 1u) << cls;
    std::string list;
    for (const auto &c : swept)
        list += c + " ";
    ::testing::Test::RecordProperty("swept", list);
}

// Every class with a provider library: each key of its first object, sent with each wrong
// type, gives an error or (for a key the class does not read) that same object, never
// another one, and never a crash. A class that serves no object here is not swept.
TEST(WrongKeyTypeSweep, EveryClassWithAProviderAnswersEachWrongTypedKey) {
    std::set<std::string> swept;
    for (const std::string &cls : tableClasses("instances.cmake", "kalix_instance_provider")) {
        SCOPED_TRACE(cls);
        cimom::PathData original;
        std::set<std::string> same;
        if (!firstObject(cls, &original, &same))
            continue;
        for (const auto &key : original.keys) {
            for (const cimom::Value &wrong : wrongValuesFor(key.value)) {
                cimom::PathData p = original;
                p.setKey(key.name, wrong);
                const std::string text = pathText(p);
                SCOPED_TRACE(text);
                Answer a = gEnv->cimom({"gi", text});
                ASSERT_TRUE(a.exited) << "kalix-cimom did not answer:\n" << a.raw;
                if (a.rc == 0) {
                    EXPECT_EQ(pathsOf(a), same);
                } else {
                    EXPECT_EQ(a.objects, 0u);
                }
            }
        }
        swept.insert(cls);
    }
    checkSwept(swept, {"KALIX_StorageSystem", "KALIX_ConcretePool", "KALIX_ConcretePoolSetting",
                       "KALIX_ConcretePoolStorageCapabilities", "KALIX_DiskExtent",
                       "KALIX_QuorvelExtent", "KALIX_StorageVolume"});
}

// Every association class with a provider library: its first association, with one key of
// one referenced object given a wrong type. The association instance is then an error or
// the same one; the associators of that object are an error, nothing, or the same as
// those of the object itself.
TEST(WrongKeyTypeSweep, EveryAssociationAnswersWrongTypedKeysOfItsEnds) {
    std::set<std::string> swept;
    for (const std::string &assoc :
         tableClasses("associations.cmake", "kalix_association_provider")) {
        SCOPED_TRACE(assoc);
        cimom::PathData original;
        std::set<std::string> same;
        if (!firstObject(assoc, &original, &same))
            continue;
        for (const auto &end : original.keys) {
            if (end.value.type != CMPI_ref || end.value.ref == nullptr)
                continue;
            const cimom::PathData source = *end.value.ref;
            Answer related = gEnv->cimom({"ain", pathText(source), "--assoc-class", assoc});
            ASSERT_TRUE(related.exited) << related.raw;
            for (const auto &key : source.keys) {
                for (const cimom::Value &wrong : wrongValuesFor(key.value)) {
                    cimom::PathData bad = source;
                    bad.setKey(key.name, wrong);
                    cimom::PathData instance = original;
                    instance.setKey(end.name, cimom::Value::ofRef(bad));
                    SCOPED_TRACE(pathText(instance));
                    Answer a = gEnv->cimom({"gi", pathText(instance)});
                    ASSERT_TRUE(a.exited) << "kalix-cimom did not answer:\n" << a.raw;
                    // A key that the end's class does not read leaves the association
                    // found; it may come back with the references as they were asked for.
                    if (a.rc == 0) {
                        const std::set<std::string> asked = {instance.toString()};
                        EXPECT_TRUE(pathsOf(a) == same || pathsOf(a) == asked) << a.raw;
                    }
                    Answer r = gEnv->cimom({"ain", pathText(bad), "--assoc-class", assoc});
                    ASSERT_TRUE(r.exited) << "kalix-cimom did not answer:\n" << r.raw;
                    if (r.rc == 0 && r.objects != 0) {
                        EXPECT_EQ(pathsOf(r), pathsOf(related));
                    }
                }
            }
        }
        swept.insert(assoc);
    }
    checkSwept(swept, {"KALIX_HostedConcretePool", "KALIX_StorageSystemQuorvelExtent"});
}

TEST(WrongArgumentType, MethodArgumentsAndKeysOfTheWrongType) {
    struct Case {
        std::string path;
        std::vector<std::string> args;
        Expect expect;
    } cases[] = {
        {pool().text(), {"GetSupportedSizeRange", "ElementType=uint16:2"}, kFound},
        {pool().text(), {"GetSupportedSizeRange", "ElementType=string:3"},
         {CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_ConcretePool ElementType must be 2, 3, or 4"}},
        {pool().text(), {"GetSupportedSizeRange", "ElementType=boolean:true"},
         {CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_ConcretePool ElementType must be 2, 3, or 4"}},
        {pool().text(), {"GetSupportedSizeRange", "ElementType=real64:3"},
         {CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_ConcretePool ElementType must be 2, 3, or 4"}},
        {pool().text("InstanceID", "5"), {"GetSupportedSizeRange", "ElementType=uint16:2"}, kMismatch},
        {storageSystem().text(), {"kalixi", "api=uint32:5"},
         {CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_StorageSystem api Must be type string, or NULL"}},
        {storageSystem().text("Name", "5"), {"kalixi", "api=string:system-get-info"}, kTypeCode},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"cm", c.path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.path + " " + c.args[1]);
        expectAnswer(gEnv->cimom(args), c.expect);
    }
}

} // namespace
