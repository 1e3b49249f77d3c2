// The disk extent model against kalix-filersim. Filer "disks" has two aggregates and disks in
// every RAID state; filer "nodisks" has none. Instances and their properties go through
// kalix-cimom; the association filters and the disk states of existsImpl through the model's
// entry points; a disk failed on the filer comes back from the provider as a deleted and a
// created instance.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include <kalix_cimom.h>
#include <kvr_assoc.h>
#include <provkit.h>

#include "simworld.hpp"

namespace cimom = kalix::cimom;
using nlohmann::json;
using kalix::test::Simulator;
using kalix::test::TempDir;

namespace {

// Both ids are ten characters long. NamesGetAndNotFound swaps kDisksID for another id with a fixed
// length of 10, so an id of another length needs a change there too.
const char *const kDisksID = "3000000001";
const char *const kNoDisksID = "3000000002";

// The size is chosen to divide evenly: 1024000 bytes / 512 bytes a block = the 2000 blocks the
// instance test expects. Without a state the raid-state field is left out altogether, and the
// tests expect such a disk to read as "present".
json disk(const char *name, const char *state = nullptr) {
    json d = {{"name", name}, {"physical-space", 1024000}};
    if (state != nullptr)
        d["raid-state"] = state;
    return d;
}

// The expected values of the tests below are written against this world. A disk added or removed
// here changes the count of 13, the list of all names and the rows of the state filter.
json world() {
    json disks = kalix::test::filerObject("disks", kDisksID);
    json d1 = disk("0a.16");
    json d3 = disk("0a.18");
    // A prefailed disk with no raid-state of its own: the tests expect the same extent values as
    // for 0a.16 and still count it as present.
    d3["is-prefailed"] = true;
    json d4 = disk("0a.19", "reconstructing");
    // Too large for 16 bits on purpose: 70000 - 65536 = 4464, the DiskRPM looked for later.
    d4["rpm"] = 70000;
    json broken1 = disk("0b.20", "broken");
    // The two broken disks differ only in name and details, yet "unknown" is expected to give
    // extent status 1 and health 0, while "bad label" gives 3 and 30.
    broken1["broken-details"] = "unknown";
    json broken2 = disk("0b.21", "broken");
    broken2["broken-details"] = "bad label";
    json pendingReplacing = disk("0b.24", "pending");
    // Sets this disk apart from 0b.23, which is pending too: the operational status is expected to
    // be 5 here and 11 there.
    pendingReplacing["is-replacing"] = true;
    // The order counts. FilterWords compares whole vectors, so the names must come back in the
    // order of this array.
    disks["disks"] = json::array({d1, disk("0a.17"), d3, d4, disk("0b.16"), disk("0b.17"),
                                  disk("0b.18", "spare"), disk("0b.19", "zeroing"), broken1,
                                  broken2, disk("0b.22", "copy"), disk("0b.23", "pending"),
                                  pendingReplacing});
    // aggr0 spreads its disks over two RAID groups, so the pool filter has to join them. aggr1
    // names 0b.17 before 0b.16, the reverse of the disks array, which shows that a pool's disks
    // follow the order of its RAID group.
    disks["aggregates"] = json::array({
        {{"name", "aggr0"},
         {"uuid", "uuid-aggr0"},
         {"plexes", json::array({{{"name", "/aggr0/plex0"},
                                  {"raid-groups", json::array({{{"name", "/aggr0/plex0/rg0"},
                                                                {"disks", {"0a.16", "0a.17"}}},
                                                               {{"name", "/aggr0/plex0/rg1"},
                                                                {"disks", {"0a.18", "0a.19"}}}})}}})}},
        {{"name", "aggr1"},
         {"uuid", "uuid-aggr1"},
         {"plexes", json::array({{{"name", "/aggr1/plex0"},
                                  {"raid-groups", json::array({{{"name", "/aggr1/plex0/rg0"},
                                                                {"disks", {"0b.17", "0b.16"}}}})}}})}},
    });
    json none = kalix::test::filerObject("nodisks", kNoDisksID);
    return {{"filers", json::array({disks, none})}};
}

// Set up once for the whole program. The filers are registered twice, in two separate data
// directories: dir serves the model code called inside this process, cimomData serves the
// kalix-cimom runs.
struct Env : ::testing::Environment {
    TempDir dir;
    TempDir cimomData;
    Simulator sim;
    // The variables are set before the simulator, the broker and the first kalix-cimom run, so
    // that code reading them later finds them. A fatal failure here makes gtest skip the tests,
    // which could not work without the registered filers.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
        setenv("KALIX_TIME_SCALE", "0.001", 1);
        cimom::setTimeScale(0.001);
        ASSERT_TRUE(sim.start(world(), dir)) << "the simulator did not start";
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        // The simulator has to be running by now, because its ports go into both registrations.
        // The passwords follow the pattern "pw-" + id, and the tests that connect on their own
        // spell them out, as in "pw-disks".
        for (auto [id, sysid] : {std::pair{"disks", kDisksID}, std::pair{"nodisks", kNoDisksID}}) {
            std::string pw = std::string("pw-") + id;
            CMPIStatus st = addFilerToList(broker, newFiler(sysid, "127.0.0.1", "root", pw.c_str(),
                                                            CX_HTTP, sim.port(id), CX_FILER));
            ASSERT_EQ(st.rc, CMPI_RC_OK);
            // The second registration creates a KALIX_FilerData instance through the command
            // itself. The password is not in the argument list; it goes along as the last
            // parameter.
            auto r = kalix::test::runCimom({"ci",
                                            "KALIX_FilerData.hostName=\"127.0.0.1\",port=" +
                                                std::to_string(sim.port(id)),
                                            "userName=string:root", "password=string@-",
                                            "comMechanism=string:HTTP", "corvexDevice=uint32:0"},
                                           cimomData.path(), &pw);
            ASSERT_EQ(r.status, 0) << r.err;
        }
    }
    // Runs on cimomData, where SetUp created the filers. A test that calls runCimom with another
    // directory would not find them there.
    kalix::test::CimomRun cimom(const std::vector<std::string> &args) {
        return kalix::test::runCimom(args, cimomData.path());
    }
};
// Runs during static initialization, so the environment is known before the tests start. gtest
// takes ownership of the object and deletes it, so nothing here may do so.
Env *gEnv = static_cast<Env *>(::testing::AddGlobalTestEnvironment(new Env));

// ---- Instances through kalix-cimom ----

TEST(DiskExtentCimom, EveryDiskWithItsStatesFromTheRaidState) {
    auto r = gEnv->cimom({"ei", "KALIX_DiskExtent"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The caption repeats the RAID state, but the three numbers do not follow from it alone: the
    // rows for the two broken and the two pending disks differ.
    struct Row {
        const char *disk, *caption;
        int extent, health, op;
    } rows[] = {
        {"0a.16", "present", 2, 5, 2},          {"0a.18", "present", 2, 5, 2},
        {"0a.19", "reconstructing", 11, 25, 11}, {"0b.18", "spare", 13, 25, 15},
        {"0b.19", "zeroing", 10, 25, 11},       {"0b.20", "broken", 1, 0, 7},
        {"0b.21", "broken", 3, 30, 7},          {"0b.22", "copy", 1, 0, 0},
        {"0b.23", "pending", 14, 25, 11},       {"0b.24", "pending", 14, 25, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.disk);
        // The whole path is searched as one string, so the keys must stand in just the order in
        // which kalix-cimom prints them.
        std::string head = "KALIX_DiskExtent.DeviceID=\"" + std::string(row.disk) +
                           "\",SystemCreationClassName=\"KALIX_StorageSystem\","
                           "CreationClassName=\"KALIX_DiskExtent\",SystemName=\"KALIX:" +
                           kDisksID + "\"";
        size_t at = r.out.find(head);
        ASSERT_NE(at, std::string::npos) << r.out;
        // Cuts out the text of this one instance, up to the first closing brace after its path.
        // Without the cut, a line such as "HealthState = 25;" could be found in another disk's
        // instance and the check would pass wrongly.
        size_t end = r.out.find("\n};", at);
        std::string block = r.out.substr(at, end - at);
        for (const std::string &line :
             {"Caption = \"" + std::string(row.caption) + "\";",
              "ExtentStatus = {" + std::to_string(row.extent) + "};",
              "HealthState = " + std::to_string(row.health) + ";",
              "OperationalStatus = {" + std::to_string(row.op) + "};",
              std::string("NumberOfBlocks = 2000;"), std::string("ConsumableBlocks = 2000;"),
              std::string("BlockSize = 512;"), std::string("Primordial = true;"),
              std::string("EnabledDefault = 2;")})
            EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;
    }
    // The whole output can be searched here, since 0a.19 is the one disk of this world with an rpm
    // of its own.
    EXPECT_NE(r.out.find("DiskRPM = 4464;"), std::string::npos) << "low 16 bits of 70000";
}

TEST(DiskExtentCimom, NamesGetAndNotFound) {
    auto names = gEnv->cimom({"ein", "KALIX_DiskExtent"});
    ASSERT_EQ(names.status, 0) << names.err;
    int count = 0;
    // Counts the paths by their first key. Stepping one character past each match keeps the search
    // from finding the same path again.
    for (size_t at = 0; (at = names.out.find("KALIX_DiskExtent.DeviceID=", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 13) << "the filer without disks adds none";

    const std::string path = "KALIX_DiskExtent.DeviceID=\"0b.18\",SystemCreationClassName="
                             "\"KALIX_StorageSystem\",CreationClassName=\"KALIX_DiskExtent\","
                             "SystemName=\"KALIX:" + std::string(kDisksID) + "\"";
    // The property list asks for Caption but not for ExtentStatus, so the second check shows that
    // properties outside the list are left out.
    auto got = gEnv->cimom({"gi", path, "-p", "DeviceID,Caption"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.out.find("Caption = \"spare\";"), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("ExtentStatus"), std::string::npos) << got.out;

    // Two ways to miss: a disk the registered filer does not have, and an existing disk name under
    // a filer id that nobody registered.
    std::string unknown = path;
    unknown.replace(unknown.find("0b.18"), 5, "9z.99");
    std::string otherFiler = path;
    otherFiler.replace(otherFiler.find(kDisksID), 10, "4444444444");
    for (const std::string &p : {unknown, otherFiler}) {
        auto r = gEnv->cimom({"gi", p});
        // 6 is the CIM status code for an object that was not found, handed on as the exit status.
        EXPECT_EQ(r.status, 6) << r.out;
        EXPECT_NE(r.err.find("No such instance"), std::string::npos) << r.err;
    }
}

// ---- Filters and disk states through the model's entry points ----

class DiskExtentModel : public ::testing::Test {
protected:
    // Loads the model library directly and looks up its two entry points by name, past the
    // provider and kalix-cimom. With RTLD_NOW a symbol that cannot be resolved fails the load here
    // and not in the middle of a test.
    void SetUp() override {
        h_ = dlopen((std::string(KALIX_BUILD_DIR) + "/lib/libdiskextentmodel.so").c_str(), RTLD_NOW);
        ASSERT_NE(h_, nullptr) << dlerror();
        paths_ = reinterpret_cast<KVRGetAssocPathsFunc>(dlsym(h_, "getAssociatorPathImpl"));
        exists_ = reinterpret_cast<KVRExistsFunc>(dlsym(h_, "existsImpl"));
        ASSERT_NE(paths_, nullptr);
        ASSERT_NE(exists_, nullptr);
        // A record of the fixture's own with the same id, port and password as the registered
        // filer. TearDown frees it.
        filer_ = newFiler(kDisksID, "127.0.0.1", "root", "pw-disks", CX_HTTP,
                          static_cast<unsigned>(gEnv->sim.port("disks")), CX_FILER);
    }
    // gtest calls this even when an assertion in SetUp failed, so the handle may still be null.
    void TearDown() override {
        freeFiler(filer_);
        if (h_ != nullptr)
            dlclose(h_);
    }
    // The DeviceIDs the filter gives, or "error: <message>".
    std::vector<std::string> select(std::intptr_t code, const void *word2,
                                    const Filer *filer = nullptr) {
        cimom::Scope scope;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        cimom::PathData ref;
        ref.nameSpace = "root/kalix";
        ref.className = "KALIX_DiskExtent";
        // The filter travels in two pointer-sized words. The first holds the code itself as an
        // integer, not an address; the second is a C string or again a small integer, depending on
        // the code.
        CMPIArray *a = paths_(kalixCimomBroker(), cimom::newContext(), &st,
                              cimom::newObjectPath(ref), filer != nullptr ? filer : filer_,
                              reinterpret_cast<void *>(code), const_cast<void *>(word2));
        std::vector<std::string> out;
        // Errors become a list entry, so that a row of FilterWords can expect them like names, for
        // example "error 1: KALIX_DiskExtent Invalid Filter type".
        if (st.rc != CMPI_RC_OK) {
            out.push_back("error " + std::to_string(st.rc) + ": " +
                          (st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : ""));
            // An error must come without an array. If there is one, this extra entry makes the
            // comparison with the expected single entry fail.
            if (a != nullptr)
                out.push_back("and an array");
            return out;
        }
        // An OK status without an array becomes an empty list, the same result as an array of size
        // 0.
        if (a == nullptr)
            return out;
        for (CMPICount i = 0; i < a->ft->getSize(a, nullptr); ++i) {
            CMPIData d = a->ft->getElementAt(a, i, nullptr);
            CMPIData k = d.value.ref->ft->getKey(d.value.ref, "DeviceID", nullptr);
            out.push_back(k.value.string->ft->getCharPtr(k.value.string, nullptr));
        }
        // The names were copied into std::string above, so the list stays valid once the array is
        // gone.
        freeCMPIArray(a);
        return out;
    }
    // Asks existsImpl about a path with all four keys set. The answer is 0 for a disk that does
    // not exist, otherwise 1 for spare, 2 for present and 3 for the other states.
    int state(const std::string &disk, const std::string &system = kDisksID) {
        cimom::Scope scope;
        cimom::PathData p;
        p.nameSpace = "root/kalix";
        p.className = "KALIX_DiskExtent";
        p.setKey("DeviceID", cimom::Value::ofString(disk));
        p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
        p.setKey("CreationClassName", cimom::Value::ofString("KALIX_DiskExtent"));
        p.setKey("SystemName", cimom::Value::ofString("KALIX:" + system));
        Filer *owner = nullptr;
        int s = exists_(kalixCimomBroker(), cimom::newContext(), cimom::newObjectPath(p), &owner);
        // Checked on every call, whatever the test is about: a nonzero state with no Filer, or a
        // Filer with state 0, is a failure. The caller owns the Filer and has to free it.
        if ((s != 0) != (owner != nullptr))
            ADD_FAILURE() << "the Filer goes out exactly when the disk exists";
        freeFiler(owner);
        return s;
    }
    void *h_ = nullptr;
    KVRGetAssocPathsFunc paths_ = nullptr;
    KVRExistsFunc exists_ = nullptr;
    Filer *filer_ = nullptr;
};

using Names = std::vector<std::string>;

// Each row is one pair of filter words with the names or the error expected for it. The comparison
// includes the order of the names.
TEST_F(DiskExtentModel, FilterWords) {
    const Names all = {"0a.16", "0a.17", "0a.18", "0a.19", "0b.16", "0b.17", "0b.18",
                       "0b.19", "0b.20", "0b.21", "0b.22", "0b.23", "0b.24"};
    // State 0 and a missing name both select everything. States 1, 2 and 3 split the disks without
    // overlap: 1 spare + 5 present + 7 others = 13. Unknown names and groups give an empty list,
    // while an unknown state or code is an error.
    struct Row {
        const char *what;
        std::intptr_t code;
        const void *word2;
        Names expected;
    } rows[] = {
        {"name", DISK_FILTER_NAME, "0b.18", {"0b.18"}},
        {"no name", DISK_FILTER_NAME, nullptr, all},
        {"unknown name", DISK_FILTER_NAME, "9z.99", {}},
        {"state 0", DISK_FILTER_STATE, reinterpret_cast<void *>(0), all},
        {"spare", DISK_FILTER_STATE, reinterpret_cast<void *>(1), {"0b.18"}},
        {"present", DISK_FILTER_STATE, reinterpret_cast<void *>(2),
         {"0a.16", "0a.17", "0a.18", "0b.16", "0b.17"}},
        {"other", DISK_FILTER_STATE, reinterpret_cast<void *>(3),
         {"0a.19", "0b.19", "0b.20", "0b.21", "0b.22", "0b.23", "0b.24"}},
        {"state 4", DISK_FILTER_STATE, reinterpret_cast<void *>(4),
         {"error 1: KALIX_DiskExtentInvalid State filter"}},
        {"raid group", DISK_FILTER_RAID, "/aggr0/plex0/rg1", {"0a.18", "0a.19"}},
        {"unknown raid group", DISK_FILTER_RAID, "/aggr9/plex0/rg0", {}},
        {"pool", DISK_FILTER_CONCRETEPOOL, "uuid-aggr1", {"0b.17", "0b.16"}},
        {"pool of two groups", DISK_FILTER_CONCRETEPOOL, "uuid-aggr0",
         {"0a.16", "0a.17", "0a.18", "0a.19"}},
        {"unknown code", 9, nullptr, {"error 1: KALIX_DiskExtent Invalid Filter type"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(select(row.code, row.word2), row.expected);
    }
}

TEST_F(DiskExtentModel, ExistsAnswersTheDiskState) {
    // The numbers match those of the state filter: 0b.18 answers 1 and is also what state 1
    // selects. Zeroing, broken and reconstructing disks all fall under 3.
    struct Row {
        const char *disk;
        int state;
    } rows[] = {{"0b.18", 1}, {"0a.16", 2}, {"0a.18", 2}, {"0b.19", 3},
                {"0b.20", 3}, {"0a.19", 3}, {"9z.99", 0}};
    for (const Row &row : rows)
        EXPECT_EQ(state(row.disk), row.state) << row.disk;
    EXPECT_EQ(state("0b.18", "4444444444"), 0) << "a filer that is not registered";
}

TEST_F(DiskExtentModel, FilerWithoutDisksGivesNoArray) {
    // Passed to select in place of the fixture's filer_, and freed here because TearDown only
    // frees that one.
    Filer *none = newFiler(kNoDisksID, "127.0.0.1", "root", "pw-nodisks", CX_HTTP,
                           static_cast<unsigned>(gEnv->sim.port("nodisks")), CX_FILER);
    EXPECT_EQ(select(DISK_FILTER_NAME, nullptr, none), Names{});
    freeFiler(none);
}

// ---- A disk state change seen as indications ----

bool sendDiskFail(const char *diskName) {
    // Talks to the simulated filer directly, so the change happens behind the provider's back and
    // has to be noticed by polling.
    cxServerInfo *conn = createServerInfo("127.0.0.1", "root", "pw-disks", CX_FILER, CX_HTTP,
                                          static_cast<unsigned>(gEnv->sim.port("disks")));
    cxElement *req = createElement("disk-fail");
    addStringElement(req, "disk", diskName);
    cxElement *out = invokeServerElement(conn, req);
    // The status is read before the reply is freed.
    bool ok = checkResultStatus(out) == 1;
    freeElement(out);
    freeElement(req);
    destroyServerInfo(conn);
    return ok;
}

// Nothing here turns 0b.18 back into a spare, while the tests above expect it to be one, so this
// test has to run after them.
TEST(DiskExtentIndications, AFailedDiskIsDeletedAndCreatedAgain) {
    // Starts from an empty list, because both the check for no indications and the wait for two of
    // them count from here.
    cimom::clearIndications();
    std::vector<cimom::Filter> filters;
    for (const char *kind : {"CIM_InstCreation", "CIM_InstDeletion"}) {
        cimom::Filter f = cimom::filterFromQuery(
            std::string("SELECT * FROM ") + kind + " WHERE SourceInstance ISA KALIX_DiskExtent",
            "root/kalix");
        ASSERT_EQ(f.providerClass, "KALIX_DiskExtent");
        ASSERT_TRUE(cimom::authorizeFilter(f).ok());
        // The flag is true for the first filter only, as filters is still empty then. The
        // deactivation at the end mirrors it with a flag for the last one.
        cimom::Outcome o = cimom::activateFilter(f, filters.empty());
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        filters.push_back(f);
    }
    ASSERT_TRUE(cimom::enableIndications("KALIX_DiskExtent").ok());
    // Let the first poll take its baseline, then change the disk.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(cimom::indications().empty()) << "the first poll only records the baseline";
    ASSERT_TRUE(sendDiskFail("0b.18"));
    // Returns to the test once the deletion and the creation have both come in, or fails after 20
    // seconds.
    ASSERT_TRUE(cimom::waitForIndications(2, 20.0));
    std::map<std::string, std::string> seen;   // indication class -> Caption of its source
    for (const auto &d : cimom::indications()) {
        const cimom::Value *src = d.instance.property("SourceInstance");
        ASSERT_NE(src, nullptr);
        ASSERT_NE(src->inst, nullptr);
        const cimom::Value *device = src->inst->property("DeviceID");
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->text(), "0b.18");
        const cimom::Value *caption = src->inst->property("Caption");
        seen[d.instance.path.className] = caption != nullptr ? caption->text() : "";
    }
    // The deletion carries the disk as it was and the creation the disk as it is now. Had one
    // class not arrived, operator[] would give an empty string and the comparison would fail.
    EXPECT_EQ(seen["CIM_InstDeletion"], "spare");
    EXPECT_EQ(seen["CIM_InstCreation"], "broken");
    EXPECT_EQ(seen.count("CIM_InstModification"), 0u);
    // With two filters the flag is false for the first and true for the second, so only the last
    // call is marked as the last.
    for (size_t i = 0; i < filters.size(); ++i)
        cimom::deActivateFilter(filters[i], i + 1 == filters.size());
}

} // namespace
