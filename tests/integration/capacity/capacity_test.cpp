// Capacity figures against kalix-filersim on the small world below. Every
// expected figure is worked out by hand from that world in the comments of
// the test, in MiB (U), never by the code under test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <kalix_test_support.h>
#include <provkit.h>

namespace {

using nlohmann::json;

constexpr CMPIUint64 U = 1048576;   // one MiB

std::unique_ptr<kalix::test::TempDir> gData;
kalix::test::SimProcess gSimulator;
std::map<std::string, unsigned> gPorts;

json disk(const std::string &name, const char *raidType, CMPIUint64 mib,
          CMPIUint64 usedMib = 0) {
    json d = {{"name", name}, {"physical-space", mib * U}};
    if (raidType != nullptr)
        d["raid-type"] = raidType;
    if (usedMib != 0)
        d["used-space"] = usedMib * U;
    return d;
}

json plex(const std::string &name, const std::vector<std::string> &disks) {
    return {{"name", name}, {"raid-groups", json::array({{{"name", name + "/rg0"}, {"disks", disks}}})}};
}

json reserve(CMPIUint64 space, CMPIUint64 snapReserve, CMPIUint64 snapUsed, CMPIUint64 fs) {
    return {{"space-reserve", space * U}, {"snapshot-reserve", snapReserve * U},
            {"snapshot-used", snapUsed * U}, {"fs-overhead", fs * U}};
}

json flexVolume(const std::string &name, const std::string &aggr, CMPIUint64 total,
                CMPIUint64 used, CMPIUint64 avail, json res, json luns) {
    return {{"name", name}, {"uuid", "u-" + name}, {"type", "flex"}, {"aggregate", aggr},
            {"size-total", total * U}, {"size-used", used * U}, {"size-available", avail * U},
            {"reserve", res}, {"luns", luns}};
}

json lun(const std::string &name, CMPIUint64 size, CMPIUint64 used) {
    return {{"name", name}, {"serial-number", "SN" + name}, {"size", size * U},
            {"size-used", used * U}};
}

// cap: aggr1 (one plex: parity a1, data a2, data a3 right-sized to 90U), aggr2 (mirrored:
// plex0 parity b1 + data b2, plex1 parity c1 + data c2), the traditional volume tvol (dparity
// t1, parity t2, data t3), spares s1 s2, pending s3, broken x1. tight: an aggregate that
// claims more than its disks hold.
json world() {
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
    cap["disks"][12]["raid-state"] = "pending";
    cap["disks"][13]["raid-state"] = "broken";
    json tight = {
        {"id", "tight"}, {"user", "root"}, {"password", "tight-pw"},
        {"system", {{"system-id", "tight"}, {"system-name", "kalix-tight"}}},
        {"aggregates",
         json::array({{{"name", "big"}, {"uuid", "u-big"}, {"size-total", 500 * U},
                       {"plexes", json::array({plex("big/plex0", {"k1", "k2"})})}}})},
        {"volumes", json::array()},
        {"disks", json::array({disk("k1", "parity", 100), disk("k2", "data", 100)})},
    };
    return {{"filers", json::array({cap, tight})}};
}

class World : public ::testing::Environment {
public:
    void SetUp() override {
        gData = std::make_unique<kalix::test::TempDir>("capacity");
        ASSERT_NE(gData->path(), "");
        setenv("KALIX_DATA_DIR", gData->path().c_str(), 1);
        ASSERT_TRUE(gSimulator.start(world(), gData->file("world.json")))
            << gSimulator.error();
        for (const auto &[id, port] : gSimulator.ports())
            gPorts[id] = static_cast<unsigned>(port);
        initProvKit(kalixCimomBroker());
    }
    void TearDown() override {
        gSimulator.stop();
        gData.reset();
    }
};
const auto *const kWorld = ::testing::AddGlobalTestEnvironment(new World);

std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// One filer's record, a management connection to it and its aggregates by name.
class CapacityTest : public ::testing::Test {
protected:
    void SetUp() override { open("cap"); }
    void TearDown() override { close(); }

    void open(const std::string &id) {
        close();
        filer = newFiler(id.c_str(), "127.0.0.1", "root", (id + "-pw").c_str(), CX_HTTP,
                         gPorts[id], CX_FILER);
        ASSERT_NE(filer, nullptr);
        server = createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                  filer->mComType, filer->mPort);
        ASSERT_NE(server, nullptr);
        aggregates = KVRList_new();
        KALIXStatus k = KALIX_STATUS_INIT;
        getAggregateInfo(&k, filer, nullptr, nullptr, AGGREGATE_TYPE_ALL, 1, aggregates);
        ASSERT_EQ(checkStatus(&k), 0) << (k.mErrString ? k.mErrString : "");
        clearKALIXStatus(&k);
    }
    void close() {
        freeAggregateInfo(aggregates);
        aggregates = nullptr;
        destroyServerInfo(server);
        server = nullptr;
        freeFiler(filer);
        filer = nullptr;
    }
    const AggregateInfo *aggr(const std::string &name) const {
        for (KVRListIter *p = KVRList_getFirst(aggregates); p != nullptr;
             p = KVRList_getNext(aggregates, p)) {
            auto *a = static_cast<const AggregateInfo *>(KVRList_getElement(p));
            if (name == a->mName)
                return a;
        }
        ADD_FAILURE() << "no aggregate " << name;
        return nullptr;
    }
    CMPIStatus fresh() { return CMPIStatus{CMPI_RC_OK, nullptr}; }
    void expectOk(const CMPIStatus &st) { EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st); }

    const CMPIBroker *broker = kalixCimomBroker();
    Filer *filer = nullptr;
    cxServerInfo *server = nullptr;
    KVRList *aggregates = nullptr;
};

// The pool figures of each aggregate, the extent figures of its volumes.
TEST_F(CapacityTest, PoolFiguresOfEachAggregate) {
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
        EXPECT_EQ(files, r.files);
        EXPECT_EQ(free, r.free + 1);
        EXPECT_EQ(right, r.rightSize);
    }
}

TEST_F(CapacityTest, SystemFigures) {
    CMPIStatus st = fresh();
    // Spares s1+s2+s3 (pending counts) = 300; spare disks s1, s2.
    EXPECT_EQ(getSystemSpareBytes(broker, filer, &st), 300 * U);
    EXPECT_EQ(getSystemSpareDisksCount(broker, filer, &st), 2);
    // Raw: every disk but the broken x1: 300+400+150+300 = 1150.
    CMPIUint64 raw = 0, raid = 12345, snap = 0, lun = 1, occ = 1, files = 0, free = 0,
               right = 0;
    getRawBytesForSystem(broker, &st, filer, &raw);
    // RAID: all disks 1250, less spares 300, less the usable sizes 190+100+50 = 610.
    getRAIDOverheadBytesForSystem(broker, &st, server, filer, &raid);
    // Snapshot area: aggr1 5% of 190 = 9.5, aggr2 10% of 100 = 10, then every volume:
    // tvol 4, v1 20, v2 5, v3 8: 56.5 in all.
    getSnapshotAreaBytesForSystem(broker, &st, filer, server, &snap);
    getLUNBytes(broker, filer, &st, nullptr, &lun, &occ);
    getFilesBytesForSystem(broker, &st, filer, server, &files);
    getFreeBytesForSystem(broker, &st, filer, server, &free);
    getRightSizeBytesFromSystem(broker, &st, filer, &right);
    expectOk(st);
    EXPECT_EQ(raw, 1150 * U);
    EXPECT_EQ(raid, 610 * U);
    EXPECT_EQ(snap, 113 * U / 2);
    EXPECT_EQ(lun, 74 * U);   // 20+4+40+10
    EXPECT_EQ(occ, 23 * U);   // 8+2+3+10
    EXPECT_EQ(files, 56 * U); // 46+0+10
    EXPECT_EQ(free, 165 * U); // 80+55+30
    EXPECT_EQ(right, 10 * U);
    // A path filter narrows the LUNs.
    getLUNBytes(broker, filer, &st, "/vol/v3/l3", &lun, &occ);
    expectOk(st);
    EXPECT_EQ(lun, 40 * U);
    EXPECT_EQ(occ, 3 * U);
}

// Snapshot reserve, space reserve, snapshot space used and file system overhead.
TEST_F(CapacityTest, DrilldownFigures) {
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
        CMPIUint64 a = 99, b = 99, c = 99, d = 99;
        getUtilDrilldownDataByAggregate(broker, &st, filer, server, aggr(r.aggregate), &a, &b,
                                        &c, &d);
        expectOk(st);
        EXPECT_EQ(a, r.snapReserve);
        EXPECT_EQ(b, r.spaceReserve);
        EXPECT_EQ(c, r.snapUsed);
        EXPECT_EQ(d, r.fsOverhead);
    }
    CMPIStatus st = fresh();
    CMPIUint64 a = 1, b = 1, c = 1, d = 1;
    getDrilldownDataBySystem(broker, &st, filer, server, &a, &b, &c, &d);
    expectOk(st);
    EXPECT_EQ(a, 26 * U + 1);
    EXPECT_EQ(b, 1 * U + 1);
    EXPECT_EQ(c, 15 * U + 1);
    EXPECT_EQ(d, 13 * U + 1);
    // aggr1's volumes: v1 (15, 5, 15, 2) and v2 (5, 0, 1, 1).
    a = b = c = d = 0;
    getUtilDrilldownDataByAggregateVolumes(broker, &st, filer, server, aggr("aggr1"), &a, &b,
                                           &c, &d);
    expectOk(st);
    EXPECT_EQ(a, 20 * U);
    EXPECT_EQ(b, 5 * U);
    EXPECT_EQ(c, 16 * U);
    EXPECT_EQ(d, 3 * U);
}

// An aggregate that claims 500 on 200 of disks: the overhead is 0, not a wrapped figure.
TEST_F(CapacityTest, OverheadThatWouldGoBelowZeroIsZero) {
    open("tight");
    CMPIStatus st = fresh();
    CMPIUint64 raid = 7, raw = 0;
    getRAIDOverheadBytesForSystem(broker, &st, server, filer, &raid);
    getRawBytesForSystem(broker, &st, filer, &raw);
    expectOk(st);
    EXPECT_EQ(raid, 0u);
    EXPECT_EQ(raw, 200 * U);
}

TEST_F(CapacityTest, RefusedAggregatesAndReserveReads) {
    AggregateInfo unnamed{};
    unnamed.mType = AGGREGATE_TYPE_AGGR;
    AggregateInfo odd{};
    odd.mName = const_cast<char *>("aggr1");
    odd.mType = 3;
    AggregateInfo missing{};
    missing.mName = const_cast<char *>("nosuch");
    missing.mType = AGGREGATE_TYPE_AGGR;
    using Fn = std::function<void(CMPIStatus *)>;
    CMPIUint64 o = 0, o2 = 0, o3 = 0, o4 = 0;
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
    char text[8];
    EXPECT_EQ(perfObjectGetAggrInfo(server, 0, "aggr1", &percent, &blocks, text, sizeof text), 0);
    EXPECT_STREQ(text, "Invalid");
    EXPECT_EQ(percent, 5u);
    char full[256];
    ASSERT_NE(perfObjectGetAggrInfo(server, 1, "aggr1", &percent, &blocks, full, sizeof full), 0);
    EXPECT_EQ(percent, 5u);
    EXPECT_EQ(blocks, 190 * U / 512);
}

} // namespace
