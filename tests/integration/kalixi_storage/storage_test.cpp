// The storage layout getters against kalix-filersim on a small world of three filers:
// alpha (a full layout), beta (off line by its own word, no failover, no spares, no root
// volume, a malformed qtree reply) and gamma (every request fails, system info unreachable).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kalix_test_support.h"

#include "wbemkalixi.h"

namespace {

// Binary gigabyte, 2^30 bytes. The ull suffix keeps products such as 600 * GB in 64 bits, where
// int arithmetic would overflow.
constexpr uint64_t GB = 1024ull * 1024 * 1024;

using kalix::test::SimProcess;

// Owns one KALIXStatus and clears it at scope end, so an early return from a failed ASSERT leaks
// no error text. The overloaded & yields the inner pointer, which is why &st goes straight into
// the C calls and into clearKALIXStatus.
struct Status {
    KALIXStatus s = KALIX_STATUS_INIT;
    ~Status() { clearKALIXStatus(&s); }
    KALIXStatus *operator&() { return &s; }
    // Success is the value 1 exactly; a return code of 0 or any other number counts as failed.
    bool ok() const { return s.mRetCode == 1; }
    // Building a std::string from a null pointer is undefined, so a status without text reads as
    // empty and can still be streamed or searched.
    std::string text() const { return s.mErrString ? s.mErrString : ""; }
};

// A list freed with the given function at the end of the test.
struct List {
    KVRList *l = KVRList_new();
    void (*freeAll)(KVRList *);
    // The function has to match what the getter appends, for example freeAggregateInfo for
    // AggregateInfo records, because the destructor passes it the whole list. Do not copy a List:
    // both copies would hold the same pointer and free it twice.
    explicit List(void (*f)(KVRList *)) : freeAll(f) {}
    ~List() { freeAll(l); }
    operator KVRList *() const { return l; }
    // Returns the stored pointers, not copies, so they are valid only while the List lives. T is a
    // plain cast that nothing checks; the caller must name the type the getter really appended.
    template <class T>
    std::vector<T *> items() const {
        std::vector<T *> out;
        for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
            out.push_back(static_cast<T *>(KVRList_getElement(p)));
        return out;
    }
};

// Gives the two-argument KVRList_free the one-argument shape that List expects, for lists whose
// elements are strings released with kvrfree.
void freeTexts(KVRList *l) { KVRList_free(l, kvrfree); }

// Copies every string, so the result outlives the list. The names helper further down depends on
// this, as its list is freed on return.
std::vector<std::string> texts(const KVRList *l) {
    std::vector<std::string> out;
    for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
        out.push_back(static_cast<const char *>(KVRList_getElement(p)));
    return out;
}

// For lists whose elements point to unsigned short values. They are widened so that the result
// compares directly with a vector of unsigned.
std::vector<unsigned> u16s(const KVRList *l) {
    std::vector<unsigned> out;
    for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
        out.push_back(*static_cast<const unsigned short *>(KVRList_getElement(p)));
    return out;
}

// Turns a missing field into a visible text, so a comparison with the expected value fails with a
// readable message instead of dereferencing null.
std::string str(const char *t) { return t ? t : "(null)"; }

// One simulator process and three Filer records serve the whole suite; they are made before the
// first test and released after the last. What one test leaves behind in the filer cache is
// therefore still there for the next, so a test that depends on cached state has to set it first.
class Storage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new SimProcess;
        sim_->start(std::string(KALIX_SOURCE_DIR) + "/tests/integration/kalixi_storage/world.json", 3);
        // Each row is simulator id, user and password. The row order fixes the slots of filers_
        // that alpha(), beta() and gamma() return, and sysIds runs in the same order.
        const char *ids[][3] = {{"alpha", "root", "alpha-pw"}, {"beta", "admin", "beta-pw"}, {"gamma", "root", "gamma-pw"}};
        const char *sysIds[] = {"4055000001", "4055000002", "4055000003"};
        for (int i = 0; i < 3; ++i)
            filers_[i] = newFiler(sysIds[i], "127.0.0.1", ids[i][1], ids[i][2], CX_HTTP, sim_->port(ids[i][0]), CX_FILER);
    }
    static void TearDownTestSuite() {
        for (Filer *&f : filers_) {
            // The cache entry is looked up through the Filer, so it has to go before the record is
            // freed. The loop variable is a reference, so setting it to null clears the slot in
            // filers_ itself.
            FilerCache_deleteEntry(f);
            freeFiler(f);
            f = nullptr;
        }
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        // A port of 0 means there is nothing to connect to. The fatal assertion in SetUp makes
        // GoogleTest skip the test body, so one clear message replaces a string of failed
        // requests.
        for (Filer *f : filers_) ASSERT_NE(f->mPort, 0u) << "simulator did not start";
    }
    static const Filer *alpha() { return filers_[0]; }
    static const Filer *beta() { return filers_[1]; }
    static const Filer *gamma() { return filers_[2]; }

    // Runs one filter against alpha and returns the names in list order. Success goes through the
    // ok pointer because the fatal ASSERT macros work only in functions that return void. The
    // names are copied into strings before the list is freed.
    static std::vector<std::string> aggregateNames(const char *uuid, const char *name, int type, bool *ok) {
        Status st;
        List l(freeAggregateInfo);
        *ok = getAggregateInfo(&st, alpha(), uuid, name, type, 1, l) == 1 && st.ok();
        std::vector<std::string> out;
        for (auto *a : l.items<AggregateInfo>()) out.push_back(a->mName);
        return out;
    }

    static SimProcess *sim_;
    static Filer *filers_[3];
};

SimProcess *Storage::sim_ = nullptr;
Filer *Storage::filers_[3] = {};

TEST_F(Storage, SysInfoOnlineOfflineAndUnreachable) {
    Status st;
    KALIXSysInfo *a = getKALIXSysInfo(&st, alpha());
    ASSERT_NE(a, nullptr) << st.text();
    EXPECT_EQ(str(a->mSysId), "4055000001");
    EXPECT_EQ(str(a->mSysName), "alpha");
    EXPECT_EQ(a->mOnline, 1);
    EXPECT_EQ(str(a->mPartnerSysName), "beta");
    EXPECT_EQ(a->mNumProcessors, 8);
    EXPECT_EQ(a->mMemorySize, 32768u);
    EXPECT_EQ(a->mSupportsRaidArray, 1);
    freeKALIXSysInfo(a);

    KALIXSysInfo *b = getKALIXSysInfo(&st, beta());
    ASSERT_NE(b, nullptr) << st.text();
    // An answer that says "off line" still yields a record with the filer's own system id; only
    // the online flag differs from alpha's case.
    EXPECT_EQ(b->mOnline, 0);
    EXPECT_EQ(str(b->mSysId), "4055000002");
    freeKALIXSysInfo(b);

    // The connection is dropped: off line, named after the Filer record, no failure.
    KALIXSysInfo *g = getKALIXSysInfo(&st, gamma());
    ASSERT_NE(g, nullptr) << st.text();
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(g->mOnline, 0);
    EXPECT_EQ(str(g->mSysId), "4055000003");
    // With no reply to take a name from, the host passed to newFiler stands in for the system
    // name, and the id above likewise comes from the record.
    EXPECT_EQ(str(g->mSysName), "127.0.0.1");
    freeKALIXSysInfo(g);

    // A refused login is a failure, not an off-line filer.
    Filer *wrong = newFiler("4055000001", "127.0.0.1", "root", "nope", CX_HTTP, alpha()->mPort, CX_FILER);
    // The port is alpha's and only the password is wrong, so the null result here comes from the
    // login and not from the connection, which for gamma still gave a record.
    EXPECT_EQ(getKALIXSysInfo(&st, wrong), nullptr);
    EXPECT_FALSE(st.ok());
    freeFiler(wrong);
}

TEST_F(Storage, FailoverState) {
    Status st;
    CFStatus *cf = getCFStatus(alpha(), &st);
    ASSERT_NE(cf, nullptr) << st.text();
    EXPECT_EQ(cf->mStatus, 1);
    EXPECT_EQ(str(cf->mState), "CONNECTED");  // the world spells it in lower case
    EXPECT_EQ(str(cf->mPartner), "beta");
    freeCFStatus(cf);

    EXPECT_EQ(getCFStatus(beta(), &st), nullptr);  // no failover service
    EXPECT_TRUE(st.ok()) << st.text();

    // Null as for beta, but with a failed status. A caller has to read both: null with a good
    // status means there is no failover, null with a failed one means the state is unknown.
    EXPECT_EQ(getCFStatus(gamma(), &st), nullptr);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.text().find("Injected storage failure"), std::string::npos) << st.text();
    // Freeing a null result has to be harmless, since both calls above return one.
    freeCFStatus(nullptr);
}

TEST_F(Storage, BatteriesRaidLimitsLicencesRelease) {
    Status st;
    List bats(freeBatteryInfo);
    ASSERT_EQ(getBatteryInfo(nullptr, &st, alpha(), bats), 1) << st.text();
    auto b = bats.items<BatteryInfo>();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(str(b[0]->elementName), "NVRAM battery A");
    EXPECT_EQ(str(b[1]->description), "Partner NVRAM battery");
    EXPECT_EQ(b[1]->batteryStatus, 6);

    FilerRAIDConfigInfo *rc = getFilerRAIDConfigInfo(&st, alpha());
    ASSERT_NE(rc, nullptr) << st.text();
    // Nine fields in the order minimum, default, maximum for each of three RAID types, so one loop
    // can compare them. A reported index decodes by division: field 7 is 7 / 3 = 2, the QX type,
    // and 7 % 3 = 1, the default, expected to be 16.
    int got[] = {rc->mMinDisksForRAID_0, rc->mDefaultDisksforRAID_0, rc->mMaxDisksForRAID_0,
                 rc->mMinDisksForRAID_4, rc->mDefaultDisksforRAID_4, rc->mMaxDisksForRAID_4,
                 rc->mMinDisksForRAID_QX, rc->mDefaultDisksforRAID_QX, rc->mMaxDisksForRAID_QX};
    int want[] = {1, 8, 14, 2, 7, 14, 3, 16, 28};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
    freeFilerRAIDConfigInfo(rc);

    // Unlike the getters that fill a list from the caller, this one returns a list of its own, and
    // the caller frees both the list and its strings.
    KVRList *lic = getLicensedServices(alpha(), &st);
    ASSERT_NE(lic, nullptr) << st.text();
    EXPECT_EQ(texts(lic), (std::vector<std::string>{"nfs", "cifs", "fcp"}));
    KVRList_free(lic, kvrfree);

    int major = -1, minor = -1, micro = -1;
    ASSERT_EQ(getSystemVersion(alpha(), &st, &major, &minor, &micro), 1) << st.text();
    // Packs the three parts into one number for a single comparison: release 7.3.1 gives (7 * 100
    // + 3) * 100 + 1 = 70301. Starting from -1 means that a part left unset shows up in the
    // result.
    EXPECT_EQ((major * 100 + minor) * 100 + micro, 70301);
    // "KalixOS 8" holds no release number.
    EXPECT_EQ(getSystemVersion(beta(), &st, &major, &minor, &micro), 0);
    EXPECT_FALSE(st.ok());
}

TEST_F(Storage, AggregateFilters) {
    // The expected names are compared in order, so the getter has to keep one fixed sequence. A
    // filter that matches nothing is still a success with an empty list: "tradvol" exists, but
    // asking for it with AGGREGATE_TYPE_AGGR drops it by type.
    struct Row {
        const char *uuid, *name;
        int type;
        std::vector<std::string> want;
    } rows[] = {
        {nullptr, nullptr, AGGREGATE_TYPE_ALL, {"aggr0", "aggr1", "tradvol"}},
        {nullptr, nullptr, AGGREGATE_TYPE_AGGR, {"aggr0", "aggr1"}},
        {nullptr, nullptr, AGGREGATE_TYPE_TRAD, {"tradvol"}},
        {"u-aggr1", nullptr, AGGREGATE_TYPE_ALL, {"aggr1"}},
        {nullptr, "tradvol", AGGREGATE_TYPE_AGGR, {}},
        {nullptr, "aggr", AGGREGATE_TYPE_ALL, {}},         // exact, not a prefix
        {"u-aggr0", "aggr1", AGGREGATE_TYPE_ALL, {}},      // both filters apply
        {"U-AGGR0", nullptr, AGGREGATE_TYPE_ALL, {}},      // case counts
    };
    for (const Row &r : rows) {
        bool ok = false;
        EXPECT_EQ(aggregateNames(r.uuid, r.name, r.type, &ok), r.want) << str(r.uuid) << "/" << str(r.name) << "/" << r.type;
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    // A type value outside the accepted ones is an error, unlike a valid filter without matches,
    // although the list is empty in both cases. Only the status tells them apart.
    EXPECT_TRUE(aggregateNames(nullptr, nullptr, 4, &ok).empty());
    EXPECT_FALSE(ok);
}

TEST_F(Storage, AggregateFieldsWhateverTheFlag) {
    // The same checks run with the flag off and on, so a caller that asks for keys only still gets
    // every field checked here.
    for (int keysOnly : {0, 1}) {
        Status st;
        List l(freeAggregateInfo);
        ASSERT_EQ(getAggregateInfo(&st, alpha(), nullptr, nullptr, AGGREGATE_TYPE_ALL, keysOnly, l), 1) << st.text();
        auto a = l.items<AggregateInfo>();
        ASSERT_EQ(a.size(), 3u);
        EXPECT_EQ(str(a[0]->mUUID), "u-aggr0");
        EXPECT_EQ(a[0]->mType, AGGREGATE_TYPE_AGGR);
        EXPECT_EQ(a[0]->mIsRaidQX, 1);
        EXPECT_EQ(a[0]->mIsRaid4, 0);
        EXPECT_EQ(str(a[0]->mMirrorStatus), "mirrored");
        EXPECT_EQ(a[0]->mSizeTotal, 600 * GB);
        EXPECT_EQ(a[0]->mSizeAvailable, 400 * GB);
        EXPECT_EQ(a[0]->mDiskCount, 6);
        EXPECT_EQ(a[0]->mPlexCount, 2);
        EXPECT_EQ(a[0]->mVolumeCount, 1);
        EXPECT_EQ(a[0]->mDataRedundancy, 2u);
        EXPECT_EQ(a[0]->mPackageRedundancy, 2u);
        EXPECT_EQ(a[0]->mHealthState, 5);
        EXPECT_EQ(a[0]->mOnline, 1);
        EXPECT_EQ(a[1]->mIsRaid4, 1);
        EXPECT_EQ(a[1]->mIsGrowing, 1);
        EXPECT_EQ(a[1]->mSizeAvailable, 150 * GB);
        // This differs from the 5 of aggr0 and is the same value that FilerCache_modifyAggregate
        // later has to store as the file system status of alpha.
        EXPECT_EQ(a[1]->mHealthState, 15);
        EXPECT_EQ(a[2]->mType, AGGREGATE_TYPE_TRAD);
        EXPECT_EQ(str(a[2]->mState), "online");

        // The result belongs to the caller, strings of numbers and list alike. It has to be a real
        // copy: the record keeps its own and is freed with l, so sharing would free the numbers
        // twice.
        KVRList *es = copyAggregateExtentStatus(a[1]);
        EXPECT_EQ(u16s(es), (std::vector<unsigned>{2, 11}));
        KVRList_free(es, kvrfree);
    }
    EXPECT_EQ(copyAggregateExtentStatus(nullptr), nullptr);
}

TEST_F(Storage, VolumeFiltersAndFields) {
    // The aggr filter takes the name of the containing aggregate and combines with the others. As
    // for aggregates, a name must match in full: "vol" finds neither vol0 nor any other volume.
    struct Row {
        const char *uuid, *name, *aggr;
        int type;
        std::vector<std::string> want;
    } rows[] = {
        {nullptr, nullptr, nullptr, VOLUME_TYPE_ALL, {"vol0", "dbvol", "tradvol"}},
        {nullptr, nullptr, nullptr, VOLUME_TYPE_FLEX, {"vol0", "dbvol"}},
        {nullptr, nullptr, nullptr, VOLUME_TYPE_TRAD, {"tradvol"}},
        {"u-dbvol", nullptr, nullptr, VOLUME_TYPE_ALL, {"dbvol"}},
        {nullptr, "vol0", nullptr, VOLUME_TYPE_TRAD, {}},
        {nullptr, nullptr, "aggr1", VOLUME_TYPE_ALL, {"dbvol"}},
        {nullptr, nullptr, "tradvol", VOLUME_TYPE_ALL, {"tradvol"}},  // a traditional volume is its own aggregate
        {nullptr, "vol", nullptr, VOLUME_TYPE_ALL, {}},
    };
    for (const Row &r : rows) {
        Status st;
        List l(freeVolumeInfo);
        ASSERT_EQ(getVolumeInfo(&st, alpha(), r.uuid, r.name, r.aggr, r.type, 0, l), 1) << st.text();
        std::vector<std::string> got;
        for (auto *v : l.items<VolumeInfo>()) {
            got.push_back(v->name);
            // Without the full flag there is no snapshot list at all. Null here means "not asked
            // for", which differs from the empty list that a full request gives a volume without
            // snapshots.
            EXPECT_EQ(v->mSnapshots, nullptr);
        }
        EXPECT_EQ(got, r.want) << str(r.uuid) << "/" << str(r.name) << "/" << str(r.aggr) << "/" << r.type;
    }
    Status st;
    List l(freeVolumeInfo);
    ASSERT_EQ(getVolumeInfo(&st, alpha(), nullptr, nullptr, nullptr, VOLUME_TYPE_ALL, 0, l), 1);
    auto v = l.items<VolumeInfo>();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(str(v[0]->uuid), "u-vol0");
    EXPECT_EQ(v[0]->isroot, 1);
    EXPECT_EQ(str(v[0]->state), "online");
    EXPECT_EQ(str(v[0]->raidstatus), "raid_qx");  // its aggregate's
    EXPECT_EQ(v[0]->sizetotal, 100 * GB);
    EXPECT_EQ(v[0]->sizeused, 40 * GB);
    EXPECT_EQ(v[0]->sizeavail, 60 * GB);
    EXPECT_EQ(str(v[0]->aggregate), "aggr0");
    EXPECT_EQ(str(v[1]->state), "offline");
    EXPECT_EQ(v[1]->isroot, 0);
    EXPECT_EQ(str(v[1]->spacereserve), "none");
    EXPECT_EQ(v[2]->type, VOLUME_TYPE_TRAD);
    EXPECT_EQ(str(v[2]->aggregate), "tradvol");
    EXPECT_EQ(str(v[2]->raidstatus), "raid4");

    // The four yanks hand the texts over; the free that follows skips the NULL fields.
    char *uuid = yankVolumeUUID(v[0]), *name = yankVolumeName(v[0]);
    char *state = yankVolumeState(v[0]), *raid = yankVolumeRAIDStatus(v[0]);
    EXPECT_EQ(str(uuid) + str(name) + str(state) + str(raid), "u-vol0vol0onlineraid_qx");
    EXPECT_EQ(v[0]->uuid, nullptr);
    EXPECT_EQ(v[0]->raidstatus, nullptr);
    // After the yanks these four strings belong to the test, and the list's own free no longer
    // reaches them.
    for (char *t : {uuid, name, state, raid}) kvrfree(t);
    EXPECT_EQ(yankVolumeName(nullptr), nullptr);

    // A type of 0 selects neither kind of volume and is refused as a bad argument, not answered
    // with an empty list.
    EXPECT_EQ(getVolumeInfo(&st, alpha(), nullptr, nullptr, nullptr, 0, 0, l), 0);
    EXPECT_FALSE(st.ok());
}

TEST_F(Storage, FullVolumesCarryTheirSnapshots) {
    Status st;
    List l(freeVolumeInfo);
    ASSERT_EQ(getVolumeInfo(&st, alpha(), nullptr, nullptr, nullptr, VOLUME_TYPE_ALL, 1, l), 1) << st.text();
    std::map<std::string, std::vector<std::string>> snaps;
    for (auto *v : l.items<VolumeInfo>()) {
        // In a full request each returned volume must carry a list, even when it has no snapshots.
        // The name is streamed so that a failure tells which volume lacked one.
        ASSERT_NE(v->mSnapshots, nullptr) << v->name;
        for (KVRListIter *p = KVRList_getFirst(v->mSnapshots); p; p = KVRList_getNext(v->mSnapshots, p)) {
            auto *s = static_cast<SnapshotInfo *>(KVRList_getElement(p));
            EXPECT_EQ(str(s->mContainingVolume), v->name);
            snaps[v->name].push_back(s->mName);
        }
    }
    EXPECT_EQ(snaps["vol0"], (std::vector<std::string>{"hourly.0", "nightly.0"}));
    EXPECT_EQ(snaps["tradvol"], (std::vector<std::string>{"weekly.0"}));
    // The index operator adds an empty entry for a volume that pushed nothing, so this checks that
    // no snapshot was filed under dbvol; the assertion in the loop has already ruled out a null
    // list.
    EXPECT_TRUE(snaps["dbvol"].empty());
}

TEST_F(Storage, SnapshotsAndQtrees) {
    // A null volume means all volumes. An unknown one gives two empty lists and a good status, so
    // these getters do not report a mistyped name, whereas GetVolumeReserveInfo does.
    struct Row {
        const char *volume;
        std::vector<std::string> snapshots, qtrees;
    } rows[] = {
        {nullptr, {"hourly.0", "nightly.0", "weekly.0"}, {"home", "db", "proj"}},
        {"vol0", {"hourly.0", "nightly.0"}, {"home", "db"}},
        {"tradvol", {"weekly.0"}, {"proj"}},
        {"nosuch", {}, {}},
    };
    for (const Row &r : rows) {
        Status st;
        List s(freeSnapshotInfoList), q(freeQTreeInfo);
        ASSERT_EQ(getSnapshotInfo(&st, alpha(), r.volume, s), 1) << st.text();
        ASSERT_EQ(getQTreeInfo(&st, alpha(), r.volume, q), 1) << st.text();
        std::vector<std::string> gs, gq;
        for (auto *x : s.items<SnapshotInfo>()) gs.push_back(x->mName);
        for (auto *x : q.items<QTreeInfo>()) gq.push_back(x->mName);
        EXPECT_EQ(gs, r.snapshots) << str(r.volume);
        EXPECT_EQ(gq, r.qtrees) << str(r.volume);
    }
    Status st;
    List s(freeSnapshotInfoList), q(freeQTreeInfo);
    ASSERT_EQ(getSnapshotInfo(&st, alpha(), "vol0", s), 1);
    auto h = s.items<SnapshotInfo>()[0];
    EXPECT_EQ(h->mAccessTime, 1230000000u);
    EXPECT_EQ(h->mBlockSize, 4096000u);
    EXPECT_EQ(h->mCumulativeTotal, 8192000u);
    // The snapshot's own percentages, 1 and 3, and the cumulative ones, 2 and 5, are all
    // different, so a swap between any of the four fields shows up.
    EXPECT_EQ(h->mPercentageOfTotalBlocks, 1u);
    EXPECT_EQ(h->mPercentageOfUsedBlocks, 3u);
    EXPECT_EQ(h->mCumulativePercentageOfTotalBlocks, 2u);
    EXPECT_EQ(h->mCumulativePercentageOfUsedBlocks, 5u);
    EXPECT_EQ(str(h->mDependency), "farcast");
    EXPECT_EQ(s.items<SnapshotInfo>()[1]->mBusy, 1);
    // A snapshot that nothing depends on has a null text, not an empty one, so callers must test
    // the pointer before they use it.
    EXPECT_EQ(s.items<SnapshotInfo>()[1]->mDependency, nullptr);

    ASSERT_EQ(getQTreeInfo(&st, alpha(), "vol0", q), 1);
    auto qt = q.items<QTreeInfo>();
    EXPECT_EQ(qt[0]->mID, 1);
    EXPECT_EQ(str(qt[0]->mSecurityStyle), "ntfs");
    EXPECT_EQ(str(qt[0]->mOpLocks), "disabled");
    EXPECT_EQ(str(qt[0]->mStatus), "normal");
    EXPECT_EQ(qt[1]->mID, 7);
    EXPECT_EQ(str(qt[1]->mStatus), "readonly");
    EXPECT_EQ(str(qt[1]->mVolume), "vol0");
}

TEST_F(Storage, DiskStateFilters) {
    // The state filters are arrays of strings closed by a null pointer, which is how the getter
    // finds their end. A disk passes an include list if its state is any of those named.
    const char *present[] = {"present", nullptr};
    const char *spare[] = {"spare", nullptr};
    const char *presentSpare[] = {"present", "spare", nullptr};
    const char *changing[] = {"zeroing", "copy", "reconstructing", "pending", nullptr};
    const char *spareLike[] = {"spare", "pending", "reconstructing", nullptr};
    const char *broken[] = {"broken", nullptr};
    // A null include or exclude array sets no limit. The rows can be checked against each other:
    // excluding present and spare leaves five disks, the changing states cover four of them, and
    // the fifth, 0a.31, is the broken one. The name must match in full, so "0a.3" does not find
    // 0a.30.
    struct Row {
        const char *name;
        const char **include, **exclude;
        std::vector<std::string> want;
    } rows[] = {
        {nullptr, spare, nullptr, {"0a.30"}},
        {nullptr, nullptr, presentSpare, {"0b.18", "0a.21", "0a.31", "0a.32", "0a.33"}},
        {nullptr, changing, nullptr, {"0b.18", "0a.21", "0a.32", "0a.33"}},
        {nullptr, spareLike, nullptr, {"0b.18", "0a.30", "0a.33"}},
        {"0a.31", broken, nullptr, {"0a.31"}},
        {"0a.31", nullptr, broken, {}},
        {"0a.3", nullptr, nullptr, {}},
        {"0c.2", present, nullptr, {"0c.2"}},
    };
    for (const Row &r : rows) {
        Status st;
        List l(freeDiskInfo);
        ASSERT_EQ(getDiskInfo(&st, alpha(), r.name, r.include, r.exclude, l), 1) << st.text();
        std::vector<std::string> got;
        for (auto *d : l.items<DiskInfo>()) got.push_back(d->mName);
        EXPECT_EQ(got, r.want) << str(r.name);
    }
    Status st;
    List all(freeDiskInfo);
    const char *notBroken[] = {"broken", nullptr};
    ASSERT_EQ(getDiskInfo(&st, alpha(), nullptr, nullptr, notBroken, all), 1);
    // Of the disks that are not broken, ten are present, one is the spare and four are in a
    // changing state, which makes 15.
    EXPECT_EQ(KVRList_getLength(all), 15);
    List one(freeDiskInfo);
    ASSERT_EQ(getDiskInfo(&st, alpha(), "0c.2", nullptr, nullptr, one), 1);
    DiskInfo *d = one.items<DiskInfo>().at(0);
    EXPECT_EQ(str(d->mRaidState), "present");
    EXPECT_EQ(str(d->mRaidType), "data");
    EXPECT_EQ(d->mPhysicalSpace, 10 * GB);
    EXPECT_EQ(d->mUsedSpace, 9 * GB);
    // Blocks are counted in units of 512 bytes: 10 GiB / 512 = 20971520.
    EXPECT_EQ(d->mPhysicalBlocks, 10 * GB / 512);
    EXPECT_EQ(d->mIsPrefailed, 1);
    EXPECT_EQ(d->mDiskRPM, 15000);
    EXPECT_EQ(str(d->mDiskType), "SATA");
    EXPECT_EQ(str(d->mSerialNum), "SN-0c.2");
    EXPECT_EQ(str(d->mAggregate) + " " + str(d->mPlex) + " " + str(d->mRaidGroup),
              "tradvol /tradvol/plex0 /tradvol/plex0/rg0");
    // freeDisk takes a record out of a list on its own.
    KVRListIter *pos = KVRList_getFirst(one);
    // Removing the record first hands it to the test, so the list's own free no longer finds it
    // and nothing is released twice. From here on d points to freed memory and must not be used.
    freeDisk(KVRList_removeIter(one, &pos));

    EXPECT_EQ(filerHasSpares(alpha()), 1);
    EXPECT_EQ(filerHasSpares(beta()), 0);
    // There is no status argument, so a filer that fails its requests gives the same 0 as one that
    // has no spares.
    EXPECT_EQ(filerHasSpares(gamma()), 0);
}

TEST_F(Storage, PlexesRaidGroupsAndNames) {
    using Names = std::vector<std::string>;
    Status st;
    // Runs a getter on a fresh list, checks that it returned 1 and hands back copies of the
    // strings. An empty result from this helper therefore means success without matches, unless
    // the check has already failed.
    auto names = [&](auto fill) {
        List l(freeTexts);
        EXPECT_EQ(fill(static_cast<KVRList *>(l)), 1) << st.text();
        return texts(l);
    };
    // The aggregate can be given by name or by UUID, and both must lead to the same disks and
    // plexes.
    for (const char *aggr : {"aggr0", "u-aggr0"}) {
        EXPECT_EQ(names([&](KVRList *l) { return getAllDiskNames(&st, alpha(), aggr, nullptr, nullptr, l); }),
                  (Names{"0a.16", "0a.17", "0a.18", "0b.16", "0b.17", "0b.18"})) << aggr;
        EXPECT_EQ(names([&](KVRList *l) { return getAllPlexNamesInAggregate(&st, alpha(), aggr, l); }),
                  (Names{"/aggr0/plex0", "/aggr0/plex1"})) << aggr;
    }
    EXPECT_EQ(names([&](KVRList *l) { return getAllDiskNames(&st, alpha(), "u-trad", nullptr, nullptr, l); }),
              (Names{"0c.1", "0c.2"}));
    EXPECT_TRUE(names([&](KVRList *l) { return getAllDiskNames(&st, alpha(), "nosuch", nullptr, nullptr, l); }).empty());
    EXPECT_EQ(names([&](KVRList *l) { return getAllPlexNames(&st, alpha(), nullptr, nullptr, nullptr, l); }),
              (Names{"/aggr0/plex0", "/aggr0/plex1", "/aggr1/plex0", "/tradvol/plex0"}));
    EXPECT_EQ(names([&](KVRList *l) { return getAllRAIDNamesInPlex(&st, alpha(), "/aggr1/plex0", l); }),
              (Names{"/aggr1/plex0/rg0", "/aggr1/plex0/rg1"}));
    EXPECT_EQ(names([&](KVRList *l) { return getAllDiskNamesInRAID(&st, alpha(), "/aggr1/plex0/rg1", l); }),
              (Names{"0a.22", "0a.23"}));

    char *plex = getPlexFromRAIDName(&st, alpha(), "/aggr0/plex1/rg0");
    EXPECT_EQ(str(plex), "/aggr0/plex1");
    kvrfree(plex);
    // A RAID name whose plex is not on the filer gives null with a good status. The answer is thus
    // not just the path with its last part cut off.
    EXPECT_EQ(getPlexFromRAIDName(&st, alpha(), "/aggr0/plex9/rg0"), nullptr);
    EXPECT_TRUE(st.ok());

    EXPECT_NE(doesPlexExist(&st, alpha(), "/aggr1/plex0"), 0);
    EXPECT_EQ(doesPlexExist(&st, alpha(), "/aggr1"), 0);
    EXPECT_TRUE(st.ok());
    // The result is 0 both for a missing plex and for a failed request, so only the status shows
    // whether the filer really said no.
    EXPECT_EQ(doesPlexExist(&st, gamma(), "/aggr1/plex0"), 0);
    EXPECT_FALSE(st.ok());
    clearKALIXStatus(&st);

    for (int keysOnly : {1, 0}) {
        PlexInfo *p = getPlexInfo(&st, alpha(), "/aggr1/plex0", keysOnly);
        ASSERT_NE(p, nullptr) << st.text();
        EXPECT_EQ(str(p->mName), "/aggr1/plex0");
        EXPECT_EQ(str(p->mAggregateUUID), "u-aggr1");
        EXPECT_EQ(p->mNumRaids, 2);
        EXPECT_EQ(p->mPackageRedundancy, 1);
        // The total counts four disks at their physical size, 4 * 10 GiB / 512 = 83886080 blocks.
        // The consumable figure below takes only the data disks at their used size, 2 * 9 GiB /
        // 512 = 37748736.
        EXPECT_EQ(p->mNumberOfBlocks, 4 * 10 * GB / 512);
        EXPECT_EQ(p->mConsumableBlocks, 2 * 9 * GB / 512);  // the two data disks
        EXPECT_EQ(p->mHealthState, 5);
        EXPECT_EQ(u16s(p->mExtentStatus), (std::vector<unsigned>{2}));
        EXPECT_EQ(texts(p->mRaidNames), (Names{"/aggr1/plex0/rg0", "/aggr1/plex0/rg1"}));
        freePlexInfo(p);
    }
    PlexInfo *p1 = getPlexInfo(&st, alpha(), "/aggr0/plex1", 0);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->mHealthState, 10);
    EXPECT_EQ(u16s(p1->mExtentStatus), (std::vector<unsigned>{13}));
    EXPECT_EQ(p1->mPackageRedundancy, 2);
    freePlexInfo(p1);
    // Here an unknown plex is a failure, whereas doesPlexExist and getPlexFromRAIDName answer for
    // one with a good status. A caller that is only probing should not use this getter.
    EXPECT_EQ(getPlexInfo(&st, alpha(), "/aggr9/plex0", 0), nullptr);
    EXPECT_FALSE(st.ok());
    clearKALIXStatus(&st);

    char *u = getAggregateUUIDFromPlexName(&st, alpha(), "/tradvol/plex0");
    EXPECT_EQ(str(u), "u-trad");
    kvrfree(u);
    EXPECT_EQ(getAggregateUUIDFromPlexName(&st, alpha(), "/none"), nullptr);
    EXPECT_FALSE(st.ok());
    clearKALIXStatus(&st);

    u = getAggregateUUIDFromDiskName(&st, alpha(), "0a.22");
    EXPECT_EQ(str(u), "u-aggr1");
    kvrfree(u);
    EXPECT_EQ(getAggregateUUIDFromDiskName(&st, alpha(), "0a.30"), nullptr);  // a spare
    // A spare belongs to no aggregate, so null is a valid answer here. For an unknown plex name,
    // getAggregateUUIDFromPlexName above fails instead.
    EXPECT_TRUE(st.ok());
}

TEST_F(Storage, RootVolumeAndOnlineTests) {
    Status st;
    char *root = getRootVolumeName(&st, alpha());
    EXPECT_EQ(str(root), "vol0");
    kvrfree(root);
    EXPECT_EQ(getRootVolumeName(&st, beta()), nullptr);
    // A filer that names no root volume is treated as an error, not as an empty answer.
    EXPECT_FALSE(st.ok());
    clearKALIXStatus(&st);

    // A traditional volume answers as a volume and as an aggregate, so u-trad is on line under
    // both kinds. An id of the wrong kind, such as u-aggr1 asked for as a volume, gives 0 with a
    // good status.
    struct Row {
        const char *id;
        int kind, want;
    } rows[] = {
        {"u-vol0", KVR_ONLINE_VOLUME, 1}, {"u-dbvol", KVR_ONLINE_VOLUME, 0}, {"u-trad", KVR_ONLINE_VOLUME_CHECK, 1},
        {"u-aggr1", KVR_ONLINE_AGGREGATE, 1}, {"u-trad", KVR_ONLINE_AGGREGATE, 1},
        {"u-aggr1", KVR_ONLINE_VOLUME, 0}, {"u-vol0", KVR_ONLINE_AGGREGATE, 0},
    };
    for (const Row &r : rows) {
        // Any nonzero result means on line, so the value is reduced to true or false before it is
        // compared with want.
        EXPECT_EQ(isVolumeOnline(alpha(), r.id, r.kind, &st) != 0, r.want == 1) << r.id << " kind " << r.kind;
        EXPECT_TRUE(st.ok()) << st.text();
    }
    EXPECT_EQ(isVolumeOnline(alpha(), "u-vol0", 4, &st), 0);
    EXPECT_FALSE(st.ok());
}

TEST_F(Storage, ReserveFigures) {
    Status st;
    List l(freeVolumeInfo);
    ASSERT_EQ(getVolumeInfo(&st, alpha(), nullptr, nullptr, nullptr, VOLUME_TYPE_FLEX, 0, l), 1) << st.text();
    auto v = l.items<VolumeInfo>();
    ASSERT_EQ(v.size(), 2u);
    uint64_t o[9] = {};
    ASSERT_EQ(GetQuorvelumeReserveInfo(v[0]->mRawVolumeReserveInfo, v[0]->spacereserveenabled, v[0]->spacereserve,
                                       &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &st), 1)
        << st.text();
    // vol0: 100 GiB, guarantee "volume", snapshot reserve 20 % = 20 GiB.
    const uint64_t want[9] = {100 * GB, 1 * GB, 40 * GB, 20 * GB, 25 * GB, 120 * GB / 512, 512u * 1024 * 1024,
                              100 * GB / 512, 20};
    // Output 6 depends on the guarantee. With "volume" it is the full size plus the snapshot
    // reserve, (100 + 20) GiB / 512 = 251658240 blocks, however little is in use.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(o[i], want[i]) << "output " << i + 1;
    // Without the guarantee: used + max(snapshot reserve, used by snapshots) + space reserve.
    VolumeReserveRaw raw = *v[0]->mRawVolumeReserveInfo;
    // Outputs the caller does not want may be null; only the block count is asked for here.
    ASSERT_EQ(GetQuorvelumeReserveInfo(&raw, 1, "file", nullptr, nullptr, nullptr, nullptr, nullptr, &o[5],
                                       nullptr, nullptr, nullptr, &st), 1);
    // Snapshots use 25 GiB, more than their 20 GiB reserve, so the larger figure counts: 40 + 25 +
    // 1 = 66 GiB, or 138412032 blocks.
    EXPECT_EQ(o[5], (40 + 25 + 1) * GB / 512);
    // Only the local copy is changed; the record in the list keeps its figures.
    raw.mSizeUsed = 1;
    raw.mSnapshotUsed = 0;
    raw.mSnapshotReserve = 0;
    ASSERT_EQ(GetQuorvelumeReserveInfo(&raw, 0, "volume", nullptr, nullptr, nullptr, nullptr, nullptr, &o[5],
                                       nullptr, nullptr, nullptr, &st), 1);
    // The zero flag switches off both the "volume" guarantee and the space reserve, though the
    // rest of raw is unchanged. That leaves 1 + max(0, 0) = 1 byte, rounded up to a whole block.
    EXPECT_EQ(o[5], 1u);  // one byte still takes a block
    // dbvol is off line: no figures.
    EXPECT_EQ(GetQuorvelumeReserveInfo(v[1]->mRawVolumeReserveInfo, 1, "none", &o[0], &o[1], &o[2], &o[3], &o[4],
                                       &o[5], &o[6], &o[7], &o[8], &st), 0);
    EXPECT_FALSE(st.ok());
    clearKALIXStatus(&st);

    cxServerInfo *conn = createServerInfo("127.0.0.1", "root", "alpha-pw", CX_FILER, CX_HTTP, alpha()->mPort);
    // Starts with some text in it, so the later comparison with "" proves that a successful call
    // clears the buffer.
    char err[256] = "x";
    ASSERT_NE(GetVolumeReserveInfo(conn, "aggregate", "aggr1", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6],
                                   &o[7], &o[8], err, sizeof err), 0) << err;
    EXPECT_STREQ(err, "");
    // aggr1: 300 GiB, 100 used, 150 available, reserve 5 % = 15 GiB, 2 GiB used by snapshots.
    const uint64_t wantA[9] = {300 * GB, 0, 100 * GB, 15 * GB, 2 * GB, 0, 150 * GB, 300 * GB / 512, 5};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(o[i], wantA[i]) << "aggregate output " << i + 1;
    ASSERT_NE(GetVolumeReserveInfo(conn, "volume", "tradvol", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6],
                                   &o[7], &o[8], err, sizeof err), 0) << err;
    EXPECT_EQ(o[3], 4 * GB);  // 20 % of 20 GiB
    EXPECT_EQ(o[7], 20 * GB / 512);

    // A volume that exists but is off line gets another reason than an unknown one. A traditional
    // volume is not accepted as an aggregate here, although getAggregateInfo lists it as one.
    struct Bad {
        const char *kind, *name, *reason;
    } bads[] = {{"volume", "nosuch", "No such volume: nosuch"},
                {"volume", "dbvol", "not online"},
                {"aggregate", "tradvol", "No such aggregate"},
                {"plex", "aggr1", "Invalid reserve kind"}};
    for (const Bad &b : bads) {
        EXPECT_EQ(GetVolumeReserveInfo(conn, b.kind, b.name, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7],
                                       &o[8], err, sizeof err), 0) << b.name;
        EXPECT_NE(std::string(err).find(b.reason), std::string::npos) << err;
    }
    char tiny[8];
    EXPECT_EQ(GetVolumeReserveInfo(conn, "volume", "nosuch", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, tiny, sizeof tiny), 0);
    // The message is longer than the buffer, so it is cut to 7 characters with the eighth byte
    // kept for the terminator. The null outputs must be accepted on this path too.
    EXPECT_EQ(std::strlen(tiny), 7u);
    destroyServerInfo(conn);
}

// Pure arithmetic, so it needs neither the fixture nor the simulator.
TEST(StorageArithmetic, InverseOffsetSize) {
    // The size loses b blocks of 4096 bytes, is shared out over a, allows for c percent on top,
    // and is rounded down to 4096. In the first row (32901120 - 8192) / 2 = 16446464, which holds
    // 4015 whole blocks, or 16445440 bytes. A size below the metadata gives 0 instead of wrapping
    // round, and the largest 64-bit size must not overflow on the way.
    struct Row {
        uint64_t size, a, b, c, want;
    } rows[] = {
        {32901120, 2, 2, 0, 16445440},          // (32901120 - 8192) / 2, down to 4 KiB
        {10 * GB, 1, 0, 0, 10 * GB},
        {10 * GB + 100, 1, 0, 0, 10 * GB},
        {1000 * 4096, 0, 0, 0, 1000 * 4096},   // a of 0 counts as 1
        {8192, 2, 2, 0, 0},                      // nothing left beyond the metadata
        {100, 1, 1, 0, 0},
        {110 * 4096, 1, 0, 10, 100 * 4096},      // 10 % extra reserve
        {UINT64_MAX, 1, 0, 0, UINT64_MAX - 4095},
    };
    for (const Row &r : rows)
        EXPECT_EQ(getInverseOffsetSize(r.size, r.a, r.b, r.c), r.want) << r.size << " " << r.a << " " << r.b << " " << r.c;
}

// Every getter of a filer that answers each request with a failure: a failed status with the
// filer's reason behind its address, and nothing appended.
TEST_F(Storage, FailedRequestsAppendNothing) {
    const char *spare[] = {"spare", nullptr};
    struct Row {
        const char *what;
        // Brings all getters to one shape that returns 0 on failure. Those that return a pointer
        // are mapped to 1 or 0 and free whatever they got, and those without a list ignore the
        // second argument.
        std::function<int(KALIXStatus *, KVRList *)> call;
    } rows[] = {
        {"batteries", [](KALIXStatus *s, KVRList *l) { return getBatteryInfo(nullptr, s, gamma(), l); }},
        {"aggregates", [](KALIXStatus *s, KVRList *l) { return getAggregateInfo(s, gamma(), nullptr, nullptr, 3, 0, l); }},
        {"volumes", [](KALIXStatus *s, KVRList *l) { return getVolumeInfo(s, gamma(), nullptr, nullptr, nullptr, 3, 1, l); }},
        {"disks", [&](KALIXStatus *s, KVRList *l) { return getDiskInfo(s, gamma(), nullptr, spare, nullptr, l); }},
        {"disk names", [](KALIXStatus *s, KVRList *l) { return getAllDiskNames(s, gamma(), "aggr0", nullptr, nullptr, l); }},
        {"raid disks", [](KALIXStatus *s, KVRList *l) { return getAllDiskNamesInRAID(s, gamma(), "rg0", l); }},
        {"plexes", [](KALIXStatus *s, KVRList *l) { return getAllPlexNames(s, gamma(), nullptr, nullptr, nullptr, l); }},
        {"aggr plexes", [](KALIXStatus *s, KVRList *l) { return getAllPlexNamesInAggregate(s, gamma(), "aggr0", l); }},
        {"raid names", [](KALIXStatus *s, KVRList *l) { return getAllRAIDNamesInPlex(s, gamma(), "p", l); }},
        {"snapshots", [](KALIXStatus *s, KVRList *l) { return getSnapshotInfo(s, gamma(), nullptr, l); }},
        {"qtrees", [](KALIXStatus *s, KVRList *l) { return getQTreeInfo(s, gamma(), nullptr, l); }},
        {"licences", [](KALIXStatus *s, KVRList *l) {
             KVRList *r = getLicensedServices(gamma(), s);
             // This getter builds its own list, so its elements are moved into view of the common
             // length check by merging them into l.
             KVRList_merge(l, r);
             KVRList_free(r, kvrfree);
             return r != nullptr ? 1 : 0;
         }},
        {"raid config", [](KALIXStatus *s, KVRList *) {
             FilerRAIDConfigInfo *r = getFilerRAIDConfigInfo(s, gamma());
             freeFilerRAIDConfigInfo(r);
             return r != nullptr ? 1 : 0;
         }},
        {"version", [](KALIXStatus *s, KVRList *) { int a, b, c; return getSystemVersion(gamma(), s, &a, &b, &c); }},
        {"root", [](KALIXStatus *s, KVRList *) { char *r = getRootVolumeName(s, gamma()); kvrfree(r); return r ? 1 : 0; }},
        {"plex", [](KALIXStatus *s, KVRList *) { PlexInfo *p = getPlexInfo(s, gamma(), "p", 0); freePlexInfo(p); return p ? 1 : 0; }},
        {"disk uuid", [](KALIXStatus *s, KVRList *) { char *u = getAggregateUUIDFromDiskName(s, gamma(), "d"); kvrfree(u); return u ? 1 : 0; }},
        {"online", [](KALIXStatus *s, KVRList *) { return isVolumeOnline(gamma(), "u", 1, s); }},
    };
    // The port differs from run to run, so the expected text is built from the Filer record. It is
    // compared as a whole, which also shows that nothing is added around the filer's reason.
    const std::string where = "127.0.0.1:" + std::to_string(gamma()->mPort) + ": Injected storage failure";
    for (const Row &r : rows) {
        // A fresh status for each row, so that the failure of one getter cannot pass for that of
        // the next.
        Status st;
        KVRList *l = KVRList_new();
        EXPECT_EQ(r.call(&st, l), 0) << r.what;
        EXPECT_FALSE(st.ok()) << r.what;
        EXPECT_EQ(st.text(), where) << r.what;
        EXPECT_EQ(KVRList_getLength(l), 0) << r.what;
        // The rows would append records of different types, so no single element function fits.
        // The list is expected to be empty, and only the list itself needs freeing.
        KVRList_free(l, nullptr);
    }
}

TEST_F(Storage, MalformedReplyAndBadArguments) {
    Status st;
    List q(freeQTreeInfo);
    // This request does get a reply, but one that cannot be read as a qtree list; it must count as
    // a failure and leave the caller's list empty.
    EXPECT_EQ(getQTreeInfo(&st, beta(), nullptr, q), 0);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(KVRList_getLength(q), 0);
    clearKALIXStatus(&st);

    // A missing list and, further down, a missing filer are reported through the status like any
    // other failure.
    EXPECT_EQ(getDiskInfo(&st, alpha(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(st.ok());
    clearKALIXStatus(&st);
    List l(freeAggregateInfo);
    EXPECT_EQ(getAggregateInfo(&st, nullptr, nullptr, nullptr, 3, 0, l), 0);
    EXPECT_FALSE(st.ok());
}

TEST_F(Storage, ModifiedAggregateRefreshesFileSystemStatus) {
    struct Row {
        const Filer *filer;
        unsigned short want;
    } rows[] = {{alpha(), 15}, {beta(), 5}};  // aggr1 of alpha reports a minor failure
    for (const Row &r : rows) {
        Status st;
        FilerCacheEntry *e = FilerCache_lockEntry(r.filer, &st);
        ASSERT_NE(e, nullptr) << st.text();
        // Clears the cached value first, so that the expected number can only come from the call
        // below. The entry is released before that call because FilerCache_modifyAggregate refuses
        // to run while this thread holds it.
        FilerCache_getFilerSpecificData(e)->mFileSystemStatus = 0;
        FilerCache_releaseEntry(r.filer);

        ASSERT_EQ(FilerCache_modifyAggregate(r.filer, "aggr1", &st), 1) << st.text();
        e = FilerCache_lockEntry(r.filer, &st);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(FilerCache_getFilerSpecificData(e)->mFileSystemStatus, r.want) << r.filer->mFilerID;

        // Called while this thread holds the entry: refused, nothing changed.
        FilerCache_getFilerSpecificData(e)->mFileSystemStatus = 0;
        EXPECT_EQ(FilerCache_modifyAggregate(r.filer, "aggr1", &st), 0);
        EXPECT_FALSE(st.ok());
        clearKALIXStatus(&st);
        // Still 0, so the refusal comes before anything is written to the entry. The release that
        // follows pairs with the second lock, which was kept through the refused call on purpose.
        EXPECT_EQ(FilerCache_getFilerSpecificData(e)->mFileSystemStatus, 0);
        FilerCache_releaseEntry(r.filer);
    }
    Status st;
    EXPECT_EQ(FilerCache_modifyAggregate(alpha(), nullptr, &st), 0);
    EXPECT_FALSE(st.ok());
    clearKALIXStatus(&st);
    EXPECT_EQ(FilerCache_modifyAggregate(gamma(), "aggr0", &st), 0);
    // The filer's own reason has to come through the cache call and not be replaced by a general
    // message.
    EXPECT_NE(st.text().find("Injected storage failure"), std::string::npos) << st.text();
}

}  // namespace
