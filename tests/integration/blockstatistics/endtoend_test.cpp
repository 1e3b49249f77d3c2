// GetStatisticsCollection through kalix-cimom against kalix-filersim on the demo world: every
// statistics model of the system and beside it, the agent's manifests and a filer's own, and
// the arguments as a client sends them. The lines are checked against what the same CIMOM
// enumerates of each statistics and manifest class, since the counters grow between reads.
#include "pool_world.h"

#include <kalix_test_support.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace poolworld;
using nlohmann::json;
using Texts = std::vector<std::string>;

namespace {

// Calls GetStatisticsCollection through the command-line client and holds the returned lines
// against what the same client enumerates. collect sends the call and turns each text into a Line
// by parse, while instancesOn fetches records and manifests; both go through cimomJson. The tests
// compare IDs, types, order and number of counters, not counter values. The simulated filers come
// from world, which gEnv hands to the global test environment. gSimLog must stay defined ahead of
// gEnv, whose initializer uses it.
std::string gSimLog;

// The demo filers, each with the password the fixture registers; west keeps manifests of its
// own: two of volumes and none of anything else.
json world() {
    std::ifstream in(std::string(KALIX_SOURCE_DIR) + "/platform/filersim/worlds/demo.json");
    json w = json::parse(in);
    for (json &f : w["filers"]) {
        f["user"] = "root";
        f["password"] = f["id"].get<std::string>() + "-pw";
        f["port"] = 0;
        f["tls"] = false;
        if (f["id"] == "west")
            f["statistics-manifests"] = json::array({
                {{"name", "VolumeIOs"}, {"element-type", 8}, {"counters", {"TotalIOs"}}},
                {{"name", "VolumeBytes"}, {"element-type", 8}, {"counters", {"KBytesRead", "KBytesWritten"}}},
            });
    }
    return w;
}
::testing::Environment *const gEnv =
    ::testing::AddGlobalTestEnvironment(new BuiltWorld(world, "blockstats-e2e", gSimLog));

std::string servicePath(const std::string &filer) {
    return "root/kalix:KALIX_BlockStatisticsService.Name=\"KALIX Block Statistics Service\","
           "SystemCreationClassName=\"KALIX_StorageSystem\",SystemName=\"KALIX:" + filer +
           "\",CreationClassName=\"KALIX_BlockStatisticsService\"";
}

json cimomJson(const std::vector<std::string> &args, RunResult *run = nullptr) {
    std::vector<std::string> all = args;
    all.push_back("--json");
    RunResult r = runCimom(all);
    if (run != nullptr)
        *run = r;
    // With exceptions turned off, output that is not JSON becomes a discarded value, and the check
    // below reports it together with both output streams.
    json doc = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
    return doc;
}

// One line in the form id;type;time;counter;counter and so on. For "x;8;t;12;34" type is 8 and
// counters holds "12" and "34", kept as text because the tests look only at their number and
// digits.
struct Line {
    std::string id;
    int type = 0;
    std::string time;
    Texts counters;
};

Line parse(const std::string &text) {
    // The newline is part of the line format. An empty text is reported here and still goes on:
    // size() - 1 wraps to the largest size_t, substr gives an empty string, no field is read and
    // the length check below returns.
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << text;
    Texts fields;
    std::stringstream in(text.substr(0, text.size() - 1));
    for (std::string f; std::getline(in, f, ';');)
        fields.push_back(f);
    Line l;
    // Guards the three fixed indexes and begin() + 3 below. Fatal ASSERT macros cannot be used in
    // a function that returns a value, hence the recorded failure and the early return.
    if (fields.size() < 3) {
        ADD_FAILURE() << "short line: " << text;
        return l;
    }
    l.id = fields[0];
    l.type = std::stoi(fields[1]);
    l.time = fields[2];
    l.counters.assign(fields.begin() + 3, fields.end());
    return l;
}

// The Statistics lines of a call that must succeed.
std::vector<Line> collect(const std::string &filer, const std::vector<std::string> &args = {}) {
    std::vector<std::string> all = {"cm", servicePath(filer), "GetStatisticsCollection"};
    all.insert(all.end(), args.begin(), args.end());
    json doc = cimomJson(all);
    std::vector<Line> lines;
    EXPECT_EQ(doc.value("rc", -1), 0) << doc.dump();
    if (doc.value("rc", -1) != 0)
        return lines;
    // rc tells whether the call itself went through, returnValue is the method's own answer. The
    // two can differ, as the StartService call in the last test shows with 0 and 1.
    EXPECT_EQ(doc["returnValue"]["value"], 0);
    EXPECT_EQ(doc["outArgs"]["Statistics"]["type"], "string[]");
    for (const json &l : doc["outArgs"]["Statistics"]["value"])
        lines.push_back(parse(l.get<std::string>()));
    return lines;
}

// The instances of a class on one filer (its objects' InstanceIDs begin with the filer's).
std::vector<json> instancesOn(const std::string &cls, const std::string &filer) {
    // The request names no filer, so the selection happens here. The colon after the name keeps
    // "KALIX:east:" from matching a filer whose name merely begins with east. Enumeration order is
    // kept, which the tests rely on.
    json doc = cimomJson({"ei", cls});
    EXPECT_EQ(doc.value("rc", -1), 0) << cls << ": " << doc.dump();
    std::vector<json> out;
    for (const json &o : doc["objects"]) {
        const json &props = o["properties"];
        if (props.contains("InstanceID") &&
            props["InstanceID"]["value"].get<std::string>().rfind("KALIX:" + filer + ":", 0) == 0)
            out.push_back(props);
    }
    return out;
}

// The statistics classes behind each element type. Order counts twice: the first test expects
// lines type by type in this sequence and, within a type, class by class as listed.
const std::vector<std::pair<int, Texts>> kClassesOfType = {
    {3, {"KALIX_FrontEndSystemStats"}},
    {5, {"KALIX_BackEndSystemStats"}},
    {6, {"KALIX_EthernetPortStats", "KALIX_FCTargetPortStats"}},
    {8, {"KALIX_StorageVolumeStats", "KALIX_LogicalDiskStats"}},
    {9, {"KALIX_QuorvelExtentStats", "KALIX_ConcreteExtentStats", "KALIX_PlexExtentStats"}},
    {10, {"KALIX_DiskExtentStats"}},
};

// How many counters a line of that record shows under that manifest: those it includes that
// the record carries with a value other than all ones.
size_t shown(const json &manifest, const json &record) {
    size_t n = 0;
    for (const auto &[name, value] : manifest.items()) {
        if (name.rfind("Include", 0) != 0 || value["value"] != true)
            continue;
        // 7 is the length of "Include": "IncludeTotalIOs" set to true leads to the counter
        // "TotalIOs".
        const std::string counter = name.substr(7);
        // contains has to come first, since operator[] on a const json may not be given a missing
        // key. All ones is 18446744073709551615, compared as an unsigned 64-bit number.
        if (record.contains(counter) && !record[counter]["value"].is_null() &&
            record[counter]["value"] != json(~std::uint64_t{0}))
            ++n;
    }
    return n;
}

TEST(BlockStatisticsEndToEnd, EveryStatisticsModelUnderTheAgentsManifests) {
    const std::vector<json> manifests = instancesOn("KALIX_BlockStatisticsManifest", "east");
    const std::vector<Line> lines = collect("east");
    // The records each element type's models enumerate, in the order the lines give them.
    struct Expected {
        int type;
        json record;
        const json *manifest;
    };
    std::vector<Expected> expected;
    for (const auto &[type, classes] : kClassesOfType) {
        const json *manifest = nullptr;
        for (const json &m : manifests)
            if (m["ElementType"]["value"] == type)
                manifest = &m;
        ASSERT_NE(manifest, nullptr) << "no manifest of type " << type;
        size_t records = 0;
        for (const std::string &cls : classes)
            for (const json &r : instancesOn(cls, "east")) {
                expected.push_back({type, r, manifest});
                ++records;
            }
        // Without this, a type with no records would pass with nothing compared.
        EXPECT_GT(records, 0u) << "the demo filer has no statistics of type " << type;
    }
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto &[type, record, manifest] = expected[i];
        SCOPED_TRACE(lines[i].id);
        EXPECT_EQ(lines[i].id, record["InstanceID"]["value"].get<std::string>());
        EXPECT_EQ(lines[i].type, type);
        // A CIM datetime has 25 characters: 14 for date and time, a point, 6 for microseconds, and
        // a sign with 3 digits.
        EXPECT_EQ(lines[i].time.size(), 25u) << lines[i].time;
        EXPECT_EQ(lines[i].counters.size(), shown(*manifest, record));
        for (const std::string &c : lines[i].counters)
            EXPECT_EQ(c.find_first_not_of("0123456789"), std::string::npos) << c;
    }
}

TEST(BlockStatisticsEndToEnd, AFilersOwnManifestsListEachRecordOncePerManifest) {
    std::vector<std::string> volumes;
    for (const char *cls : {"KALIX_StorageVolumeStats", "KALIX_LogicalDiskStats"})
        for (const json &r : instancesOn(cls, "west"))
            volumes.push_back(r["InstanceID"]["value"].get<std::string>());
    ASSERT_FALSE(volumes.empty());
    // West keeps no manifest of back-end systems: none of their lines.
    const std::vector<Line> lines = collect("west", {"ElementTypes=uint16[]:5,8"});
    ASSERT_EQ(lines.size(), 2 * volumes.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].id);
        EXPECT_EQ(lines[i].id, volumes[i % volumes.size()]);
        EXPECT_EQ(lines[i].type, 8);
        // TotalIOs alone, then at most the two byte counters.
        if (i < volumes.size()) {
            EXPECT_EQ(lines[i].counters.size(), 1u);
        } else {
            EXPECT_LE(lines[i].counters.size(), 2u);
        }
    }
}

TEST(BlockStatisticsEndToEnd, ArgumentsAsAClientSendsThem) {
    json collections = cimomJson({"ein", "KALIX_BlockStatisticsManifestCollection"});
    std::map<std::string, std::string> collectionOf;   // filer -> path
    for (const json &p : collections["objects"]) {
        const std::string path = p["path"].get<std::string>();
        // A path without "KALIX:east:" is filed under west; the size check below then shows that
        // each side got a path.
        collectionOf[path.find("KALIX:east:") != std::string::npos ? "east" : "west"] = path;
    }
    ASSERT_EQ(collectionOf.size(), 2u) << collections.dump();

    const std::vector<Line> disks = collect("east", {"ElementTypes=uint16[]:10", "StatisticsFormat=uint16:2",
                                                     "Collection=ref:" + collectionOf["east"]});
    EXPECT_FALSE(disks.empty());

    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string status;
    };
    // One bad element fails the whole list (3 is valid, 7 is not), a valid number fails under the
    // wrong array type, and a collection of west fails at east's service. The texts are compared
    // whole, spelling and spacing included.
    const Case cases[] = {
        {{"ElementTypes=uint16[]:3,7"}, 4, "KALIX_BlockStatisticsService ElementTypes Elemnts must be 3,5,6,8,9 or 10"},
        {{"ElementTypes=uint32[]:3"}, 4, "KALIX_BlockStatisticsService ElementTypes Must be type UINT16 Array"},
        {{"Collection=ref:" + collectionOf["west"]}, 4,
         "KALIX_BlockStatisticsService Manifest collection must be from same  filer as Service"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> all = {"cm", servicePath("east"), "GetStatisticsCollection"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        json doc = cimomJson(all);
        EXPECT_EQ(doc.value("rc", -1), c.rc);
        EXPECT_EQ(doc.value("status", ""), c.status);
        EXPECT_TRUE(doc["outArgs"].empty()) << doc.dump();
    }
    // An unsupported method is still a completed call: rc is 0 and the refusal shows only in the
    // return value 1.
    json unsupported = cimomJson({"cm", servicePath("east"), "StartService"});
    EXPECT_EQ(unsupported.value("rc", -1), 0);
    EXPECT_EQ(unsupported["returnValue"]["value"], 1);
}

}  // namespace
