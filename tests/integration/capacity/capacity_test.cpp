// Capacity figures against kalix-filersim on the small world below. Every
// expected figure is worked out by hand from that world in the comments of
// the test, in MiB (U), never by the code under test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <kalix_test_support.h>
#include <provkit.h>

namespace {

using nlohmann::json;

// Being even, it keeps half-MiB figures exact in integer arithmetic: 19 * U / 2 is 9961472 bytes,
// which is 9.5 MiB with nothing rounded off.
constexpr CMPIUint64 U = 1048576;   // one MiB

// Its path is KALIX_DATA_DIR both for this process and for each kalix-cimom child, so the filers
// registered in World::SetUp are the ones the child programs work on.
std::unique_ptr<kalix::test::TempDir> gData;
kalix::test::SimProcess gSimulator;
// Port by filer id, filled in World::SetUp. Reading it with [] and an unlisted id inserts port 0
// instead of failing, so ids must match those in world().
std::map<std::string, unsigned> gPorts;

// A null raidType or a zero usedMib leaves the key out altogether rather than writing an empty or
// zero value. The spares rely on the first. The second means that a right-sized figure of exactly
// zero cannot be expressed here.
json disk(const std::string &name, const char *raidType, CMPIUint64 mib,
          CMPIUint64 usedMib = 0) {
    json d = {{"name", name}, {"physical-space", mib * U}};
    if (raidType != nullptr)
        d["raid-type"] = raidType;
    if (usedMib != 0)
        d["used-space"] = usedMib * U;
    return d;
}

// Makes a plex with a single RAID group holding all the given disks. json::array is spelled out
// because nlohmann's brace lists could otherwise be taken for an object or a differently nested
// array.
json plex(const std::string &name, const std::vector<std::string> &disks) {
    return {{"name", name}, {"raid-groups", json::array({{{"name", name + "/rg0"}, {"disks", disks}}})}};
}

// All four arguments are in MiB, so reserve(5, 10, 15, 2) is 5 of space reserve, 10 of snapshot
// reserve, 15 of snapshot space used and 2 of overhead. Used may exceed the reserve, and v1 does
// that on purpose of its figures: the larger of the two is what the tests expect to count.
json reserve(CMPIUint64 space, CMPIUint64 snapReserve, CMPIUint64 snapUsed, CMPIUint64 fs) {
    return {{"space-reserve", space * U}, {"snapshot-reserve", snapReserve * U},
            {"snapshot-used", snapUsed * U}, {"fs-overhead", fs * U}};
}

// The uuid is always "u-" plus the name, and the record ids are built on it: volume "ev" is
// expected as "quorvel:KALIX:even:u-ev". The callers keep used + avail equal to total, as in 60 +
// 40 = 100 for v1; nothing here checks it.
json flexVolume(const std::string &name, const std::string &aggr, CMPIUint64 total,
                CMPIUint64 used, CMPIUint64 avail, json res, json luns) {
    return {{"name", name}, {"uuid", "u-" + name}, {"type", "flex"}, {"aggregate", aggr},
            {"size-total", total * U}, {"size-used", used * U}, {"size-available", avail * U},
            {"reserve", res}, {"luns", luns}};
}

// size is what the LUN claims from its volume and used is the part that is occupied. The tests
// expect the first in LUNBytes and the second in LUNOccupiedBytes.
json lun(const std::string &name, CMPIUint64 size, CMPIUint64 used) {
    return {{"name", name}, {"serial-number", "SN" + name}, {"size", size * U},
            {"size-used", used * U}};
}

// cap: aggr1 (one plex: parity a1, data a2, data a3 right-sized to 90U), aggr2 (mirrored:
// plex0 parity b1 + data b2, plex1 parity c1 + data c2), the traditional volume tvol (dparity
// t1, parity t2, data t3), spares s1 s2, pending s3, broken x1. tight: an aggregate that
// claims more than its disks hold.
json world() {
    // Changing any size here means working out the expected figures again by hand, both per
    // aggregate and for the whole system. The password is the id with "-pw" added, which is how
    // SetUp and open() build it for every filer.
    json cap = {
        {"id", "cap"}, {"user", "root"}, {"password", "cap-pw"},
        {"system", {{"system-id", "cap"}, {"system-name", "kalix-cap"}}},
        {"aggregates",
         json::array({
             {{"name", "aggr1"}, {"uuid", "u-aggr1"}, {"size-total", 190 * U},
              {"size-used", 150 * U}, {"snapshot-reserve-percent", 5},
              {"reserve", {{"snapshot-used", 12 * U}, {"fs-overhead", 7 * U}}},
              {"plexes", json::array({plex("aggr1/plex0", {"a1", "a2", "a3"})})}},
             {{"name", "aggr2"}, {"uuid", "u-aggr2"}, {"size-total", 100 * U},
              {"size-used", 60 * U}, {"snapshot-reserve-percent", 10},
              {"mirror-status", "mirrored"},
              {"reserve", {{"space-reserve", 1 * U}, {"snapshot-used", 2 * U},
                           {"fs-overhead", 3 * U}}},
              {"plexes", json::array({plex("aggr2/plex0", {"b1", "b2"}),
                                      plex("aggr2/plex1", {"c1", "c2"})})}},
         })},
        {"volumes",
         json::array({
             {{"name", "tvol"}, {"uuid", "u-tvol"}, {"type", "trad"}, {"raid-type", "raid_qx"},
              {"size-total", 50 * U}, {"size-used", 20 * U}, {"size-available", 30 * U},
              {"reserve", reserve(0, 4, 1, 3)},
              {"plexes", json::array({plex("tvol/plex0", {"t1", "t2", "t3"})})},
              {"luns", json::array({lun("lt", 10, 10)})}},
             flexVolume("v1", "aggr1", 100, 60, 40, reserve(5, 10, 15, 2),
                        json::array({lun("l1", 20, 8)})),
             flexVolume("v2", "aggr1", 50, 10, 40, reserve(0, 5, 1, 1),
                        json::array({lun("l2", 4, 2)})),
             // A thin LUN larger than what its volume uses.
             flexVolume("v3", "aggr2", 60, 5, 55, reserve(2, 6, 0, 1),
                        json::array({lun("l3", 40, 3)})),
         })},
        {"disks",
         json::array({disk("a1", "parity", 100), disk("a2", "data", 100),
                      disk("a3", "data", 100, 90), disk("b1", "parity", 100),
                      disk("b2", "data", 100), disk("c1", "parity", 100),
                      disk("c2", "data", 100), disk("t1", "dparity", 50),
                      disk("t2", "parity", 50), disk("t3", "data", 50), disk("s1", nullptr, 100),
                      disk("s2", nullptr, 100), disk("s3", nullptr, 100),
                      disk("x1", nullptr, 100)})},
    };
    // Indexes count from zero in the "disks" array above: 12 is s3 and 13 is x1. A disk inserted
    // before them would shift the states onto the wrong disks without any error.
    cap["disks"][12]["raid-state"] = "pending";
    cap["disks"][13]["raid-state"] = "broken";
    // World::SetUp does not register this filer, so its figures stay out of the enumerations made
    // through kalix-cimom. Only a test that opens it by id sees it.
    json tight = {
        {"id", "tight"}, {"user", "root"}, {"password", "tight-pw"},
        {"system", {{"system-id", "tight"}, {"system-name", "kalix-tight"}}},
        {"aggregates",
         json::array({{{"name", "big"}, {"uuid", "u-big"}, {"size-total", 500 * U},
                       {"plexes", json::array({plex("big/plex0", {"k1", "k2"})})}}})},
        {"volumes", json::array()},
        {"disks", json::array({disk("k1", "parity", 100), disk("k2", "data", 100)})},
    };
    // even: everything accounted for: raw 300 = RAID 100 (p1) + snapshot 20 (10% of 200)
    // + LUN 30 + files 100-30 + free 80, and with the spare 100 the system's 400.
    json even = {
        {"id", "even"}, {"user", "root"}, {"password", "even-pw"},
        {"system", {{"system-id", "even"}, {"system-name", "kalix-even"}}},
        {"aggregates",
         json::array({{{"name", "ev1"}, {"uuid", "u-ev1"}, {"size-total", 200 * U},
                       {"snapshot-reserve-percent", 10},
                       {"plexes", json::array({plex("ev1/plex0", {"p1", "e1", "e2"})})}}})},
        {"volumes", json::array({flexVolume("ev", "ev1", 180, 100, 80, reserve(0, 0, 0, 0),
                                            json::array({lun("le", 30, 12)}))})},
        {"disks", json::array({disk("p1", "parity", 100), disk("e1", "data", 100),
                               disk("e2", "data", 100), disk("sp", nullptr, 100)})},
    };
    // dim: an off-line flexible volume listed before an on-line one, and an off-line
    // traditional volume; the filer gives no reserve figures for either.
    json voff = flexVolume("voff", "on1", 40, 10, 30, reserve(7, 7, 7, 7), json::array());
    // The sevens in its reserve make a mistake show. If voff were counted, it would add max(7,7) +
    // 7 = 14 to the snapshot area of "dim", giving 26 where the test expects 12.
    voff["state"] = "offline";
    json dim = {
        {"id", "dim"}, {"user", "root"}, {"password", "dim-pw"},
        {"system", {{"system-id", "dim"}, {"system-name", "kalix-dim"}}},
        {"aggregates",
         json::array({{{"name", "on1"}, {"uuid", "u-on1"}, {"size-total", 100 * U},
                       {"snapshot-reserve-percent", 10},
                       {"plexes", json::array({plex("on1/plex0", {"d1", "d2"})})}}})},
        {"volumes",
         json::array({voff,
                      flexVolume("von", "on1", 50, 10, 40, reserve(0, 2, 1, 1), json::array()),
                      {{"name", "toff"}, {"uuid", "u-toff"}, {"type", "trad"},
                       {"raid-type", "raid4"}, {"state", "offline"}, {"size-total", 50 * U},
                       {"size-used", 5 * U}, {"size-available", 45 * U},
                       {"plexes", json::array({plex("toff/plex0", {"f1", "f2"})})}}})},
        {"disks", json::array({disk("d1", "parity", 100), disk("d2", "data", 100),
                               disk("f1", "parity", 50), disk("f2", "data", 50)})},
    };
    // The simulator reports one port for each of these filers, and the ids here become the keys of
    // gPorts.
    return {{"filers", json::array({cap, tight, even, dim})}};
}

// A gtest global environment: SetUp runs once before the first test and TearDown once after the
// last, so all tests share one simulator and one data directory. No test may change either in a
// way that another would notice.
class World : public ::testing::Environment {
public:
    void SetUp() override {
        gData = std::make_unique<kalix::test::TempDir>("capacity");
        ASSERT_NE(gData->path(), "");
        // Both variables are set before the first call into the kit below, so that it sees them
        // whenever it reads them. The child programs get the same two values through runProgram.
        setenv("KALIX_DATA_DIR", gData->path().c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
        // A fatal failure leaves SetUp at once. gtest then runs none of the tests but still calls
        // TearDown, which has to cope with a simulator that did not start.
        ASSERT_TRUE(gSimulator.start(world(), gData->file("world.json")))
            << gSimulator.error();
        for (const auto &[id, port] : gSimulator.ports())
            gPorts[id] = static_cast<unsigned>(port);
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        // "gone" is registered on a port where nothing answers: an off-line filer.
        gPorts["gone"] = 1;
        // "tight" is left out, as only the fixture uses it. "gone" has no entry in world(); its
        // place in this list is what makes the kit know a filer that never answers.
        for (const char *id : {"cap", "even", "gone", "dim"}) {
            Filer *rec = newFiler(id, "127.0.0.1", "root", (std::string(id) + "-pw").c_str(),
                                  CX_HTTP, gPorts[id], CX_FILER);
            ASSERT_NE(rec, nullptr);
            // The check covers "gone" too: registering a filer has to succeed even when nothing
            // answers at its port, or no test would run at all.
            CMPIStatus st = addFilerToList(broker, rec);
            ASSERT_EQ(st.rc, CMPI_RC_OK) << id;
        }
    }
    void TearDown() override {
        // The simulator was started with a world file inside the data directory, so it is stopped
        // before the directory object is released.
        gSimulator.stop();
        gData.reset();
    }
};
// The variable is there only to make the call happen during static initialisation, since an
// environment has to be added before RUN_ALL_TESTS. gtest takes ownership of the World and deletes
// it, so nothing here may.
const auto *const kWorld = ::testing::AddGlobalTestEnvironment(new World);

// Gives an empty string both for a status without a message and for a message without characters,
// so it can be streamed into any failure text without a check first.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// One filer's record, a management connection to it and its aggregates by name.
class CapacityTest : public ::testing::Test {
protected:
    // Every test starts on "cap". A test that needs another filer calls open() again in its body,
    // and that replaces all three objects.
    void SetUp() override { open("cap"); }
    void TearDown() override { close(); }

    // Builds the three objects in the order they depend on each other: the filer record, the
    // connection made from its fields, then the aggregate list read through the record. An ASSERT
    // that fails here leaves only this function, so a test that calls open() itself carries on
    // with whatever was built so far.
    void open(const std::string &id) {
        close();
        // This record belongs to the fixture and is separate from the one registered in
        // World::SetUp for the same id. It is freed in close(), while the registered one is left
        // alone.
        filer = newFiler(id.c_str(), "127.0.0.1", "root", (id + "-pw").c_str(), CX_HTTP,
                         gPorts[id], CX_FILER);
        ASSERT_NE(filer, nullptr);
        server = createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                  filer->mComType, filer->mPort);
        ASSERT_NE(server, nullptr);
        // The list is created empty here and filled by getAggregateInfo, so it has to exist before
        // that call.
        aggregates = KVRList_new();
        KALIXStatus k = KALIX_STATUS_INIT;
        // AGGREGATE_TYPE_ALL is what brings traditional volumes into the list as well; without it
        // aggr("tvol") would find nothing.
        getAggregateInfo(&k, filer, nullptr, nullptr, AGGREGATE_TYPE_ALL, 1, aggregates);
        ASSERT_EQ(checkStatus(&k), 0) << (k.mErrString ? k.mErrString : "");
        clearKALIXStatus(&k);
    }
    // Releases in the reverse order of open() and clears each pointer, so that calling it twice
    // does not free anything twice. The first open() of a test gets here with all three still
    // null, so the three release functions are called with null as a matter of course.
    void close() {
        freeAggregateInfo(aggregates);
        aggregates = nullptr;
        destroyServerInfo(server);
        server = nullptr;
        freeFiler(filer);
        filer = nullptr;
    }
    // Walks the list and compares names. The result still belongs to the list, so it is valid only
    // until the next open() or close().
    const AggregateInfo *aggr(const std::string &name) const {
        for (KVRListIter *p = KVRList_getFirst(aggregates); p != nullptr;
             p = KVRList_getNext(aggregates, p)) {
            auto *a = static_cast<const AggregateInfo *>(KVRList_getElement(p));
            if (name == a->mName)
                return a;
        }
        // This failure does not stop the test, so the caller gets a null pointer and must check it
        // or pass it to a function that refuses null.
        ADD_FAILURE() << "no aggregate " << name;
        return nullptr;
    }
    // The tests often pass one status through a series of calls and look at it once at the end, so
    // each series begins with a new one that carries no earlier error.
    CMPIStatus fresh() { return CMPIStatus{CMPI_RC_OK, nullptr}; }
    void expectOk(const CMPIStatus &st) { EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st); }

    const CMPIBroker *broker = kalixCimomBroker();
    // The null defaults of these three matter: open() begins with close(), which hands them to the
    // release functions before anything has been built.
    Filer *filer = nullptr;
    cxServerInfo *server = nullptr;
    KVRList *aggregates = nullptr;
};

// The pool figures of each aggregate, the extent figures of its volumes.
TEST_F(CapacityTest, PoolFiguresOfEachAggregate) {
    // The rows hold the bare figures. Start values are not included; where a function adds to its
    // output, the comparison below adds the start value instead.
    struct Row {
        const char *aggregate;
        CMPIUint64 raw, raid, snapshotArea, extentSnapshotArea, lun, occupied, files, free,
            rightSize;
    };
    const Row rows[] = {
        // aggr1: raw a1+a2+a3 = 300; RAID a1 = 100; snapshot 190 x 5% = 9.5; its volumes
        // v1 max(10,15)+5 = 20 and v2 max(5,1)+0 = 5; LUNs l1+l2 = 24 (occupied 8+2); files
        // 60+10-24 = 46; free 40+40 = 80; right size a3 100-90 = 10.
        {"aggr1", 300 * U, 100 * U, 19 * U / 2, 25 * U, 24 * U, 10 * U, 46 * U, 80 * U, 10 * U},
        // aggr2, mirrored: raw b1+b2+c1+c2 = 400; RAID b1 parity, then plex1's c1 and c2 =
        // 300; snapshot 100 x 10% = 10; v3 max(6,0)+2 = 8; LUN l3 40 (occupied 3); files
        // 5-40 stays 0; free 55.
        {"aggr2", 400 * U, 300 * U, 10 * U, 8 * U, 40 * U, 3 * U, 0, 55 * U, 0},
        // tvol: raw 150; RAID t1 dparity + t2 parity = 100; no pool snapshot area for a
        // traditional volume; itself max(4,1)+0 = 4; LUN lt 10; files 20-10; free 30.
        {"tvol", 150 * U, 100 * U, 0, 4 * U, 10 * U, 10 * U, 10 * U, 30 * U, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.aggregate);
        const AggregateInfo *a = aggr(r.aggregate);
        ASSERT_NE(a, nullptr);
        CMPIStatus st = fresh();
        // "adds" figures start from a non-zero value to show they add.
        CMPIUint64 raw = 1, raid = 1, snap = 77, extentSnap = 1, lun = 5, occ = 5, files = 9,
                   free = 1, right = 3;
        // Only raw, raid, extentSnap and free are added to, which is why their checks carry + 1.
        // The pool snapshot area, LUN, files and right-size functions replace what they find: 77,
        // 5 and 9 leave no trace. A caller that sums must therefore zero the first group itself
        // and add up the second group itself.
        getRawBytesForConcretePool(broker, &st, filer, a, &raw);
        getRAIDOverheadBytesForConcretePool(broker, &st, filer, a, &raid);
        getSnapshotAreaBytesForConcretePool(broker, &st, filer, server, a, &snap);
        getSnapshotAreaBytesForStorageExtent(broker, &st, filer, server, a, &extentSnap);
        getLUNBytesForConcretePoolOrExtent(broker, &st, filer, a, &lun, &occ);
        getFilesBytesForConcretePoolOrExtent(broker, &st, filer, server, a, &files);
        getFreeBytesForConcretePoolOrExtent(broker, &st, filer, server, a, &free);
        getRightSizeBytesFromAggregate(broker, &st, filer, a, &right);
        expectOk(st);
        EXPECT_EQ(raw, r.raw + 1);
        EXPECT_EQ(raid, r.raid + 1);
        EXPECT_EQ(snap, r.snapshotArea);
        EXPECT_EQ(extentSnap, r.extentSnapshotArea + 1);
        EXPECT_EQ(lun, r.lun);
        EXPECT_EQ(occ, r.occupied);
        // For aggr2 this is the clamp: 5 used less a LUN of 40 would be below zero and would wrap
        // in an unsigned type, so 0 is expected, and the 9 from before must be gone.
        EXPECT_EQ(files, r.files);
        EXPECT_EQ(free, r.free + 1);
        EXPECT_EQ(right, r.rightSize);
    }
}

TEST_F(CapacityTest, SystemFigures) {
    // The two spare figures count different disks: the pending s3 adds its 100 to the bytes but is
    // not in the number of disks, hence 300 MiB against 2.
    CMPIStatus st = fresh();
    // Spares s1+s2+s3 (pending counts) = 300; spare disks s1, s2.
    EXPECT_EQ(getSystemSpareBytes(broker, filer, &st), 300 * U);
    EXPECT_EQ(getSystemSpareDisksCount(broker, filer, &st), 2);
    // Raw: every disk but the broken x1: 300+400+150+300 = 1150.
    CMPIUint64 raw = 0, raid = 12345, snap = 0, lun = 1, occ = 1, files = 0, free = 0,
               right = 0;
    // raid starts at 12345 and is expected to be exactly 610 MiB, so the system function replaces
    // its output, unlike the pool function, which adds. lun and occ start at 1 and are replaced as
    // well.
    getRawBytesForSystem(broker, &st, filer, &raw);
    // RAID: all disks 1250, less spares 300, less the usable sizes 190+100+50 = 610.
    getRAIDOverheadBytesForSystem(broker, &st, server, filer, &raid);
    // Snapshot area: aggr1 5% of 190 = 9.5, aggr2 10% of 100 = 10, then every volume:
    // tvol 4, v1 20, v2 5, v3 8: 56.5 in all.
    getSnapshotAreaBytesForSystem(broker, &st, filer, server, &snap);
    // A null path means no filter, so the LUNs of all volumes are summed, the traditional tvol
    // included.
    getLUNBytes(broker, filer, &st, nullptr, &lun, &occ);
    getFilesBytesForSystem(broker, &st, filer, server, &files);
    getFreeBytesForSystem(broker, &st, filer, server, &free);
    getRightSizeBytesFromSystem(broker, &st, filer, &right);
    expectOk(st);
    EXPECT_EQ(raw, 1150 * U);
    EXPECT_EQ(raid, 610 * U);
    // 9.5 + 10 + 4 + 20 + 5 + 8 = 56.5, written as 113 halves to stay in integers.
    EXPECT_EQ(snap, 113 * U / 2);
    EXPECT_EQ(lun, 74 * U);   // 20+4+40+10
    EXPECT_EQ(occ, 23 * U);   // 8+2+3+10
    EXPECT_EQ(files, 56 * U); // 46+0+10
    EXPECT_EQ(free, 165 * U); // 80+55+30
    EXPECT_EQ(right, 10 * U);
    // A path filter narrows the LUNs.
    getLUNBytes(broker, filer, &st, "/vol/v3/l3", &lun, &occ);
    expectOk(st);
    // Before this call lun held 74 MiB and occ 23 MiB, so the exact match also shows that a
    // filtered call starts its sums afresh.
    EXPECT_EQ(lun, 40 * U);
    EXPECT_EQ(occ, 3 * U);
}

// Snapshot reserve, space reserve, snapshot space used and file system overhead.
TEST_F(CapacityTest, DrilldownFigures) {
    // The columns follow the order of the output arguments: snapshot reserve, space reserve,
    // snapshot space used, overhead. All four have the same type, so swapping two of them would
    // compile without complaint.
    struct Row {
        const char *aggregate;
        CMPIUint64 snapReserve, spaceReserve, snapUsed, fsOverhead;
    };
    const Row rows[] = {
        // aggr1's own reserve: 9.5 reserved but 12 used, so 12; space 0; used 12; fs 7.
        {"aggr1", 12 * U, 0, 12 * U, 7 * U},
        // aggr2: reserve 10% of 100 = 10 beats 2 used; space 1; fs 3.
        {"aggr2", 10 * U, 1 * U, 2 * U, 3 * U},
        // tvol is read as a volume: 4, 0, 1, 3.
        {"tvol", 4 * U, 0, 1 * U, 3 * U},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.aggregate);
        CMPIStatus st = fresh();
        // The 99s must vanish, since this function sets its outputs. For tvol the space reserve is
        // expected to be 0, which only holds if it is written even when there is nothing to
        // report.
        CMPIUint64 a = 99, b = 99, c = 99, d = 99;
        // The result of aggr() goes in unchecked. Should the name be missing, the function refuses
        // a null aggregate with an error status and the check after it fails.
        getUtilDrilldownDataByAggregate(broker, &st, filer, server, aggr(r.aggregate), &a, &b,
                                        &c, &d);
        expectOk(st);
        EXPECT_EQ(a, r.snapReserve);
        EXPECT_EQ(b, r.spaceReserve);
        EXPECT_EQ(c, r.snapUsed);
        EXPECT_EQ(d, r.fsOverhead);
    }
    CMPIStatus st = fresh();
    // The system function adds to its outputs, as the + 1 in the checks shows, in contrast to the
    // one for a single aggregate above.
    CMPIUint64 a = 1, b = 1, c = 1, d = 1;
    getDrilldownDataBySystem(broker, &st, filer, server, &a, &b, &c, &d);
    expectOk(st);
    // The sums run over the three rows above: 12 + 10 + 4 = 26 reserved, 0 + 1 + 0 = 1 of space,
    // 12 + 2 + 1 = 15 used and 7 + 3 + 3 = 13 of overhead. The reserves of the flexible volumes
    // v1, v2 and v3 are not part of them.
    EXPECT_EQ(a, 26 * U + 1);
    EXPECT_EQ(b, 1 * U + 1);
    EXPECT_EQ(c, 15 * U + 1);
    EXPECT_EQ(d, 13 * U + 1);
    // aggr1's volumes: v1 (15, 5, 15, 2) and v2 (5, 0, 1, 1).
    a = b = c = d = 0;
    getUtilDrilldownDataByAggregateVolumes(broker, &st, filer, server, aggr("aggr1"), &a, &b,
                                           &c, &d);
    expectOk(st);
    // v1 reserves 10 but uses 15, so it counts as 15, and v2 adds its 5. The other sums are 5 + 0,
    // 15 + 1 and 2 + 1.
    EXPECT_EQ(a, 20 * U);
    EXPECT_EQ(b, 5 * U);
    EXPECT_EQ(c, 16 * U);
    EXPECT_EQ(d, 3 * U);
}

// An aggregate that claims 500 on 200 of disks: the overhead is 0, not a wrapped figure.
TEST_F(CapacityTest, OverheadThatWouldGoBelowZeroIsZero) {
    // Drops the "cap" objects that SetUp made and builds the same three for "tight".
    open("tight");
    CMPIStatus st = fresh();
    // raid starts at 7 so that the expected 0 has to be written by the call. The disks give 200,
    // there are no spares and the aggregate claims 500, so the plain difference would be -300 MiB,
    // a huge number in an unsigned type.
    CMPIUint64 raid = 7, raw = 0;
    getRAIDOverheadBytesForSystem(broker, &st, server, filer, &raid);
    getRawBytesForSystem(broker, &st, filer, &raw);
    expectOk(st);
    EXPECT_EQ(raid, 0u);
    EXPECT_EQ(raw, 200 * U);
}

TEST_F(CapacityTest, RefusedAggregatesAndReserveReads) {
    // The empty braces set every member to zero or null, so mName is null here although the type
    // is a valid one.
    AggregateInfo unnamed{};
    unnamed.mType = AGGREGATE_TYPE_AGGR;
    AggregateInfo odd{};
    // mName is a plain char pointer, so the literal needs the cast. It must never be written to or
    // freed, which is why these local objects are not put in any list that freeAggregateInfo would
    // release.
    odd.mName = const_cast<char *>("aggr1");
    odd.mType = 3;
    AggregateInfo missing{};
    missing.mName = const_cast<char *>("nosuch");
    missing.mType = AGGREGATE_TYPE_AGGR;
    // With a name, a valid type and the on-line mark, this one has nothing wrong in itself. It is
    // refused only because the filer has no aggregate of that name.
    missing.mOnline = 1;
    using Fn = std::function<void(CMPIStatus *)>;
    CMPIUint64 o = 0, o2 = 0, o3 = 0, o4 = 0;
    // Each text is part of what is tested, down to the leading space and the differing capital in
    // "aggregate" and "Aggregate", because most of them are compared as a whole.
    const struct {
        const char *what;
        Fn call;
        std::string text;
    } cases[] = {
        {"pool snapshot, none",
         [&](CMPIStatus *s) { getSnapshotAreaBytesForConcretePool(broker, s, filer, server, nullptr, &o); },
         " aggregate is NULL"},
        {"pool snapshot, unnamed",
         [&](CMPIStatus *s) { getSnapshotAreaBytesForConcretePool(broker, s, filer, server, &unnamed, &o); },
         " aggregate has NULL name"},
        {"extent snapshot, none",
         [&](CMPIStatus *s) { getSnapshotAreaBytesForStorageExtent(broker, s, filer, server, nullptr, &o); },
         " aggregate is NULL"},
        {"raw, none",
         [&](CMPIStatus *s) { getRawBytesForConcretePool(broker, s, filer, nullptr, &o); },
         " Aggregate is null"},
        {"RAID, unnamed",
         [&](CMPIStatus *s) { getRAIDOverheadBytesForConcretePool(broker, s, filer, &unnamed, &o); },
         " Aggregate name is null"},
        {"files, unnamed",
         [&](CMPIStatus *s) { getFilesBytesForConcretePoolOrExtent(broker, s, filer, server, &unnamed, &o); },
         " aggregate has NULL name"},
        {"drill-down, type 3",
         [&](CMPIStatus *s) { getUtilDrilldownDataByAggregate(broker, s, filer, server, &odd, &o, &o2, &o3, &o4); },
         "Invalid Aggregate type encountered"},
        {"drill-down, none",
         [&](CMPIStatus *s) { getUtilDrilldownDataByAggregate(broker, s, filer, server, nullptr, &o, &o2, &o3, &o4); },
         " Aggregate is null"},
        {"pool snapshot, unknown aggregate",
         [&](CMPIStatus *s) { getSnapshotAreaBytesForConcretePool(broker, s, filer, server, &missing, &o); },
         "No such aggregate: nosuch"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CMPIStatus st = fresh();
        c.call(&st);
        // Every refusal gives the same code, so only the message tells which check turned the call
        // down.
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        // The storage-access texts carry the filer's address first; the kit's own are exact.
        if (c.text.rfind("No such", 0) == 0) {
            EXPECT_NE(msgOf(st).find(c.text), std::string::npos) << msgOf(st);
        } else {
            EXPECT_EQ(msgOf(st), c.text);
        }
    }

    // The reserve reader: an unknown type is refused in the caller's buffer, cut to fit.
    CMPIUint64 percent = 5, blocks = 5;
    // Eight bytes hold the seven letters of "Invalid" and the closing zero, so a longer message
    // must be cut exactly there and still be terminated.
    char text[8];
    // Zero means refused here and non-zero means success, the reverse of checkStatus, where 0 is
    // success.
    EXPECT_EQ(perfObjectGetAggrInfo(server, 0, "aggr1", &percent, &blocks, text, sizeof text), 0);
    EXPECT_STREQ(text, "Invalid");
    // A refused call leaves the caller's figures as they were.
    EXPECT_EQ(percent, 5u);
    char full[256];
    ASSERT_NE(perfObjectGetAggrInfo(server, 1, "aggr1", &percent, &blocks, full, sizeof full), 0);
    EXPECT_EQ(percent, 5u);
    // The size comes back in blocks of 512 bytes: 190 MiB at 2048 blocks each makes 389120.
    EXPECT_EQ(blocks, 190 * U / 512);
}

// ---- The models and associations, as a client reads them ----

struct Answer {
    // Stays at -1 when no usable answer came back, a value that none of the tests expects, so
    // their own checks fail too.
    int rc = -1;
    std::string status;
    // Starts as an empty array rather than null, so an answer without objects can be counted and
    // looped over like any other.
    json objects = json::array();
};

// Runs kalix-cimom as a separate process for each request, so no state of this process is visible
// to it beyond the data directory and the environment given here. args holds the operation and its
// operands; the program and its fixed options are put in front.
Answer cimom(std::vector<std::string> args) {
    const std::string build = kalix::test::buildDir();
    args.insert(args.begin(), {build + "/bin/kalix-cimom", "--log-level", "0", "--json"});
    kalix::test::ProgramRun run = kalix::test::runProgram(
        args, {{"KALIX_DATA_DIR", gData->path()}, {"LD_LIBRARY_PATH", build + "/lib"},
               {"KALIX_CONNECT_TIMEOUT", "2"}});
    Answer a;
    // With the last argument false, nlohmann returns a discarded value for bad input instead of
    // throwing, so a crash or stray output of the program becomes a test failure with its text
    // shown.
    json j = json::parse(run.out, nullptr, false);
    if (j.is_discarded() || !j.contains("rc")) {
        ADD_FAILURE() << "kalix-cimom did not answer: " << run.out << run.err;
        return a;
    }
    a.rc = j["rc"].get<int>();
    a.status = j["status"].get<std::string>();
    if (j.contains("objects"))
        a.objects = j["objects"];
    return a;
}

// A path as the quoted value of a reference key.
std::string quoted(const std::string &path) {
    // A reference key holds a whole object path, so the path gets the namespace in front and its
    // own quotes are escaped. KALIX_ConcretePool.InstanceID="KALIX:even:u-ev1" turns into
    // "root/kalix:KALIX_ConcretePool.InstanceID=\"KALIX:even:u-ev1\"".
    std::string out = "\"root/kalix:";
    for (char c : path) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Takes the text between InstanceID=" and the next quote, so it suits ids without quotes of their
// own. An object with another kind of key gives back its whole path, which then fails to match
// rather than passing as an empty id.
std::string idOf(const json &object) {
    const std::string path = object["path"].get<std::string>();
    const std::size_t at = path.find("InstanceID=\"");
    if (at == std::string::npos)
        return path;
    // 12 is the length of InstanceID=" with the equals sign and the quote.
    const std::size_t from = at + 12;
    return path.substr(from, path.find('"', from) - from);
}

// A property that is absent is reported as a failure, so a check that expects 0 cannot pass merely
// because the figure is not there.
CMPIUint64 figure(const json &object, const char *name) {
    const json &p = object["properties"];
    if (!p.contains(name)) {
        ADD_FAILURE() << "no " << name << " in " << object.dump();
        return 0;
    }
    // The value may arrive as a JSON string or as a number, and both are read into 64 bits.
    const json &v = p[name]["value"];
    return v.is_string() ? std::stoull(v.get<std::string>()) : v.get<CMPIUint64>();
}

// The records of filer "even" among an answer's, by InstanceID.
std::map<std::string, json> evenRecords(const Answer &a) {
    // The match is on ":KALIX:even", so it would also take in a filer whose id merely begins with
    // "even". A repeated id would overwrite the earlier one here; the test keeps a separate list
    // in order to notice that.
    std::map<std::string, json> out;
    for (const json &o : a.objects)
        if (idOf(o).find(":KALIX:even") != std::string::npos)
            out[idOf(o)] = o;
    return out;
}

TEST(CapacityRecords, OneRecordPerTargetInOrderAndTheFiguresAddUp) {
    // The order is part of what is tested: node, system, pool, extent, volume. ElementType runs
    // from 1 to 5 in the same order.
    const std::vector<std::string> ids = {"cluster:KALIX:even:even", "system:KALIX:even",
                                          "pool:KALIX:even:u-ev1", "extent:KALIX:even:u-ev1",
                                          "quorvel:KALIX:even:u-ev"};
    for (const char *cls : {"KALIX_CapacityUtilization", "KALIX_CapacityUtilizationDrilldown"}) {
        SCOPED_TRACE(cls);
        // This enumerates every registered filer, "gone" among them, and still has to return 0: a
        // filer that does not answer must not spoil the records of the others.
        const Answer a = cimom({"ei", cls});
        ASSERT_EQ(a.rc, 0) << a.status;
        std::vector<std::string> order;
        for (const json &o : a.objects)
            if (idOf(o).find(":KALIX:even") != std::string::npos)
                order.push_back(idOf(o));
        EXPECT_EQ(order, ids);
        std::map<std::string, json> r = evenRecords(a);
        // With the order already compared, equal sizes here also mean that no id appeared twice.
        ASSERT_EQ(r.size(), ids.size());
        // System: spare 100, RAID 400-100-200 = 100, snapshot 20, LUN 30 (occupied 12),
        // files 70, free 80, raw 400; the node reads the same.
        // Pool: the same without the spare; the extent and the volume: its aggregate's
        // snapshot area of its volume (0), LUN, files and free, no RAID or raw.
        struct Row {
            std::string id;
            CMPIUint64 spare, raid, snap, lun, occ, files, free, raw, type;
        };
        const Row rows[] = {
            {ids[0], 100 * U, 100 * U, 20 * U, 30 * U, 12 * U, 70 * U, 80 * U, 400 * U, 1},
            {ids[1], 100 * U, 100 * U, 20 * U, 30 * U, 12 * U, 70 * U, 80 * U, 400 * U, 2},
            {ids[2], 0, 100 * U, 20 * U, 30 * U, 12 * U, 70 * U, 80 * U, 300 * U, 3},
            {ids[3], 0, 0, 0, 30 * U, 12 * U, 70 * U, 80 * U, 0, 4},
            {ids[4], 0, 0, 0, 30 * U, 12 * U, 70 * U, 80 * U, 0, 5},
        };
        for (const Row &row : rows) {
            SCOPED_TRACE(row.id);
            const json &o = r[row.id];
            EXPECT_EQ(figure(o, "ElementType"), row.type);
            EXPECT_EQ(figure(o, "SpareBytes"), row.spare);
            // The only spare of "even" is the disk sp, so a record that reports spare bytes
            // reports one disk.
            EXPECT_EQ(figure(o, "SpareDisks"), row.spare != 0 ? 1u : 0u);
            EXPECT_EQ(figure(o, "RAIDOverheadBytes"), row.raid);
            EXPECT_EQ(figure(o, "SnapshotAreaBytes"), row.snap);
            EXPECT_EQ(figure(o, "LUNBytes"), row.lun);
            EXPECT_EQ(figure(o, "LUNOccupiedBytes"), row.occ);
            EXPECT_EQ(figure(o, "FilesBytes"), row.files);
            EXPECT_EQ(figure(o, "FreeBytes"), row.free);
            EXPECT_EQ(figure(o, "RawBytes"), row.raw);
            // For the system this is 100 + 100 + 20 + 30 + 70 + 80 = 400, and for the pool the
            // same without the spare, 300. LUNOccupiedBytes is left out as it is already inside
            // LUNBytes. The extent and volume rows have no raw figure to add up to.
            if (row.raw != 0) {
                EXPECT_EQ(figure(o, "RawBytes"),
                          figure(o, "SpareBytes") + figure(o, "RAIDOverheadBytes") +
                              figure(o, "SnapshotAreaBytes") + figure(o, "LUNBytes") +
                              figure(o, "FilesBytes") + figure(o, "FreeBytes"));
            }
            const bool drill = std::string(cls) == "KALIX_CapacityUtilizationDrilldown";
            EXPECT_EQ(o["properties"].contains("RightSizeBytes"), drill);
            // These figures are expected on all five records, the volume's too. The volume itself
            // reserves nothing, so the 20 it shows comes from its aggregate.
            if (drill) {
                // ev1's own reserve: 10% of 200; nothing else reserved.
                EXPECT_EQ(figure(o, "SnapshotReserveBytes"), 20 * U);
                EXPECT_EQ(figure(o, "SnapshotUsedBytes"), 0u);
                EXPECT_EQ(figure(o, "FSOverheadBytes"), 0u);
                EXPECT_EQ(figure(o, "RightSizeBytes"), 0u);
            }
        }
    }
}

TEST(CapacityRecords, GetInstanceAndItsRefusals) {
    Answer a = cimom({"gi", "KALIX_CapacityUtilization.InstanceID=\"pool:KALIX:cap:u-aggr2\""});
    ASSERT_EQ(a.rc, 0) << a.status;
    ASSERT_EQ(a.objects.size(), 1u);
    EXPECT_EQ(figure(a.objects[0], "RAIDOverheadBytes"), 300 * U);   // the mirrored pool
    EXPECT_EQ(figure(a.objects[0], "FilesBytes"), 0u);               // 5 used, a 40 LUN
    // The codes are CMPI's: 1 is the general failure, for a key that cannot be understood, and 6
    // is not found, for a well-formed key that names nothing. "volume" falls under the first
    // because it is not one of the known prefixes; a volume's record begins with "quorvel".
    const struct {
        std::string id;
        int rc;
        std::string status;
    } cases[] = {
        {"pool:KALIX:cap:u-nosuch", 6, "KALIX_CapacityUtilization No such instance"},
        {"pool:", 1, "KALIX_CapacityUtilization Failed to extract instance device id in key"},
        {"volume:KALIX:cap:v1", 1, "KALIX_CapacityUtilization Element type unknown"},
        {"pool", 1, "KALIX_CapacityUtilization Failed to identify element type in key"},
        {"system:KALIX:nosuch", 6, "KALIX_FilerData Instance not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        a = cimom({"gi", "KALIX_CapacityUtilization.InstanceID=\"" + c.id + "\""});
        EXPECT_EQ(a.rc, c.rc);
        EXPECT_EQ(a.status, c.status);
    }
}

// Off-line volumes on "dim": every record of the filer still reads, the off-line ones
// with no reserve figures, and each record reads on its own.
TEST(CapacityRecords, OfflineVolumesLeaveTheOtherRecordsReadable) {
    // The names come from dim's own collection: an enumeration of names would wait out the
    // off-line filer "gone".
    const Answer names =
        cimom({"ain", "KALIX_CapacityUtilizationCollection.InstanceID=\"KALIX:dim:dim\"",
               "--assoc-class", "KALIX_CapacityUtilizationDrilldownInCollection"});
    ASSERT_EQ(names.rc, 0) << names.status;
    // Only ids with ":KALIX:dim" after a prefix are kept, which selects the records and would
    // leave out a collection id such as "KALIX:dim:dim".
    std::set<std::string> dimNames;
    for (const json &o : names.objects)
        if (idOf(o).find(":KALIX:dim") != std::string::npos)
            dimNames.insert(idOf(o));
    const Answer all = cimom({"ei", "KALIX_CapacityUtilizationDrilldown"});
    ASSERT_EQ(all.rc, 0) << all.status;
    std::map<std::string, json> records;
    for (const json &o : all.objects)
        if (idOf(o).find(":KALIX:dim") != std::string::npos)
            records[idOf(o)] = o;
    ASSERT_TRUE(dimNames.count("pool:KALIX:dim:u-toff")) << names.objects.dump();
    // The names listed by the collection and the records actually read must be the same set, so a
    // record that is named but fails to read shows up as a difference.
    std::set<std::string> read;
    for (const auto &[id, o] : records)
        read.insert(id);
    EXPECT_EQ(read, dimNames);   // before: the filer's instances vanished altogether

    // System: on1's own reserve (10% of 100), nothing from toff; its snapshot area is
    // on1's 10 and von's 2, voff skipped rather than ending the sum.
    // Pool on1 the same reserve; the off-line pool toff reads with zero figures.
    const struct {
        std::string id;
        CMPIUint64 snapArea, snapReserve, spaceReserve;
    } rows[] = {
        {"system:KALIX:dim", 12 * U, 10 * U, 0},
        {"pool:KALIX:dim:u-on1", 10 * U, 10 * U, 0},
        {"pool:KALIX:dim:u-toff", 0, 0, 0},
        {"extent:KALIX:dim:u-on1", 2 * U, 10 * U, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        // Each row is checked twice, first as it came in the enumeration and then fetched alone by
        // its id, since both ways must give the same figures.
        for (const bool single : {false, true}) {
            json o = records[row.id];
            if (single) {
                const Answer a = cimom(
                    {"gi", "KALIX_CapacityUtilizationDrilldown.InstanceID=\"" + row.id + "\""});
                ASSERT_EQ(a.rc, 0) << a.status;
                ASSERT_EQ(a.objects.size(), 1u);
                o = a.objects[0];
            }
            // Looking up a missing id in the map gives a null value, which has no "properties", so
            // the test stops here instead of failing on every figure.
            ASSERT_TRUE(o.contains("properties")) << row.id;
            EXPECT_EQ(figure(o, "SnapshotAreaBytes"), row.snapArea);
            EXPECT_EQ(figure(o, "SnapshotReserveBytes"), row.snapReserve);
            EXPECT_EQ(figure(o, "SpaceReserveBytes"), row.spaceReserve);
            // von has 1 of snapshot space used, yet 0 is expected even on the extent's record:
            // these figures come from the aggregate's own reserve and not from its volumes.
            EXPECT_EQ(figure(o, "SnapshotUsedBytes"), 0u);
        }
    }
}

// One walk per association: from the element to its record and back, from the
// collection to its records and back, and records of another kind refused.
TEST(CapacityAssociations, EachWalksBothWays) {
    const std::string system = "KALIX_StorageSystem.CreationClassName=\"KALIX_StorageSystem\",Name=\"KALIX:even\"";
    const std::string collection = "KALIX_CapacityUtilizationCollection.InstanceID=\"KALIX:even:even\"";
    const std::string node = "KALIX_Node.CreationClassName=\"KALIX_Node\",Name=\"KALIX:even:even\"";
    const std::string pool = "KALIX_ConcretePool.InstanceID=\"KALIX:even:u-ev1\"";
    const std::string extent = "KALIX_ConcreteExtent.CreationClassName=\"KALIX_ConcreteExtent\",DeviceID=\"u-ev1\",SystemCreationClassName=\"KALIX_StorageSystem\",SystemName=\"KALIX:even\"";
    const std::string volume = "KALIX_QuorvelExtent.CreationClassName=\"KALIX_QuorvelExtent\",DeviceID=\"u-ev\",SystemCreationClassName=\"KALIX_StorageSystem\",SystemName=\"KALIX:even\"";
    // Builds the path of a record from its class and id. The same id exists in both classes, so
    // the class has to be named.
    const auto record = [](const char *cls, const std::string &id) {
        return std::string(cls) + ".InstanceID=\"" + id + "\"";
    };
    // Each row pairs an element with the one record it must lead to. The class of the record has
    // to suit the association: the Drilldown associations go with the drill-down class.
    const struct {
        const char *assoc;
        std::string element;
        std::string record;
    } walks[] = {
        {"KALIX_NodeCapacityUtilizationDrilldown", node,
         record("KALIX_CapacityUtilizationDrilldown", "cluster:KALIX:even:even")},
        {"KALIX_SystemCapacityUtilization", system,
         record("KALIX_CapacityUtilization", "system:KALIX:even")},
        {"KALIX_CPCapacityUtilizationDrilldown", pool,
         record("KALIX_CapacityUtilizationDrilldown", "pool:KALIX:even:u-ev1")},
        {"KALIX_CECapacityUtilization", extent,
         record("KALIX_CapacityUtilization", "extent:KALIX:even:u-ev1")},
        {"KALIX_CECapacityUtilizationDrilldown", extent,
         record("KALIX_CapacityUtilizationDrilldown", "extent:KALIX:even:u-ev1")},
        {"KALIX_QVECapacityUtilizationDrilldown", volume,
         record("KALIX_CapacityUtilizationDrilldown", "quorvel:KALIX:even:u-ev")},
    };
    for (const auto &w : walks) {
        SCOPED_TRACE(w.assoc);
        Answer a = cimom({"ain", w.element, "--assoc-class", w.assoc});
        ASSERT_EQ(a.rc, 0) << a.status;
        ASSERT_EQ(a.objects.size(), 1u);
        const std::string recordPath = a.objects[0]["path"].get<std::string>();
        // Only the part from the first quote on is compared, that is the quoted id, so a namespace
        // in front of the returned path does not matter.
        EXPECT_NE(recordPath.find(w.record.substr(w.record.find('"'))), std::string::npos)
            << recordPath;
        a = cimom({"ain", w.record, "--assoc-class", w.assoc});
        ASSERT_EQ(a.rc, 0) << a.status;
        ASSERT_EQ(a.objects.size(), 1u);
        EXPECT_NE(a.objects[0]["path"].get<std::string>().find("even"), std::string::npos);
        // Asks for the association object itself rather than for the object at its other end, so
        // one link must give exactly one reference.
        a = cimom({"rin", w.record, "--result-class", w.assoc});
        EXPECT_EQ(a.rc, 0) << a.status;
        EXPECT_EQ(a.objects.size(), 1u);
        // A role naming the other end gives nothing.
        a = cimom({"ain", w.record, "--assoc-class", w.assoc, "--role", "ManagedElement"});
        // A role that does not fit is not an error: the call succeeds with an empty answer.
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.objects.size(), 0u);
        // An association object is identified by its two ends, so both paths are packed as quoted
        // reference keys.
        a = cimom({"gi", std::string(w.assoc) + ".ManagedElement=" + quoted(w.element) +
                             ",Stats=" + quoted(w.record)});
        EXPECT_EQ(a.rc, 0) << a.status;
    }
    // A pool record is not a concrete extent's record.
    const std::string poolRecord = record("KALIX_CapacityUtilization", "pool:KALIX:even:u-ev1");
    Answer a = cimom({"ain", poolRecord, "--assoc-class", "KALIX_CECapacityUtilization"});
    // The two requests treat the mismatch differently: walking from the pool's record gives
    // success and nothing found, while asking for the link by name gives not found.
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.objects.size(), 0u);
    a = cimom({"gi", "KALIX_CECapacityUtilization.ManagedElement=" + quoted(extent) +
                         ",Stats=" + quoted(poolRecord)});
    EXPECT_EQ(a.rc, 6);
    EXPECT_EQ(a.status, "KALIX_CECapacityUtilization Instance not found");

    // The collection holds the five records of its filer, of either class.
    for (const char *assoc : {"KALIX_CapacityUtilizationInCollection",
                              "KALIX_CapacityUtilizationDrilldownInCollection"}) {
        SCOPED_TRACE(assoc);
        a = cimom({"ain", collection, "--assoc-class", assoc});
        ASSERT_EQ(a.rc, 0) << a.status;
        EXPECT_EQ(a.objects.size(), 5u);
    }
    // The way back from a record leads to the single collection of its filer.
    a = cimom({"ain", poolRecord, "--assoc-class", "KALIX_CapacityUtilizationInCollection"});
    ASSERT_EQ(a.rc, 0) << a.status;
    ASSERT_EQ(a.objects.size(), 1u);
    EXPECT_NE(a.objects[0]["path"].get<std::string>().find("KALIX:even:even"), std::string::npos);
}

TEST(CapacityCollections, OnePerFilerAndAnOfflineFilerSaysSo) {
    Answer a = cimom({"ein", "KALIX_CapacityUtilizationCollection"});
    ASSERT_EQ(a.rc, 0) << a.status;
    // Only registered filers can appear, so "tight" is missing from the expected set although the
    // simulator serves it.
    std::set<std::string> ids;
    for (const json &o : a.objects)
        ids.insert(idOf(o));
    // The off-line filer "gone" is skipped.
    EXPECT_EQ(ids, (std::set<std::string>{"KALIX:cap:cap", "KALIX:dim:dim", "KALIX:even:even"}));
    // Asked for by name, the off-line filer gives an error, whereas the enumeration above simply
    // passes over it. The message names the host and not the id.
    a = cimom({"gi", "KALIX_CapacityUtilizationCollection.InstanceID=\"KALIX:gone:gone\""});
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(a.status, "Storage System 127.0.0.1 is off-line.");
    // Another system ID on the right filer: no such collection.
    a = cimom({"gi", "KALIX_CapacityUtilizationCollection.InstanceID=\"KALIX:even:other\""});
    EXPECT_EQ(a.rc, 6);
    EXPECT_EQ(a.status, "No such instance");
    // The statistics collection is named by its class; another local part names nothing.
    a = cimom({"gi", "KALIX_StatisticsCollection.InstanceID=\"KALIX:even:KALIX_StatisticsCollection\""});
    EXPECT_EQ(a.rc, 0) << a.status;
    // The second name begins with the right class name, so comparing only the beginning of the
    // local part would wrongly accept it.
    for (const char *other : {"anything", "KALIX_StatisticsCollection-none"}) {
        SCOPED_TRACE(other);
        a = cimom({"gi", std::string("KALIX_StatisticsCollection.InstanceID=\"KALIX:even:") +
                             other + "\""});
        EXPECT_EQ(a.rc, 6) << a.status;
    }
    a = cimom({"gi", "KALIX_CapacityUtilizationCollection.InstanceID=\"KALIX:even:even\""});
    ASSERT_EQ(a.rc, 0) << a.status;
    ASSERT_EQ(a.objects.size(), 1u);
    // Only the presence of the property is checked, as its value depends on when the test runs.
    EXPECT_TRUE(a.objects[0]["properties"].contains("TimeLastSampled"));
    EXPECT_FALSE(a.objects[0]["properties"].contains("IsDefault"));
}

} // namespace
