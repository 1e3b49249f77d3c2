// Front-end and back-end statistics of a filer's node against kalix-filersim: the counters
// worked out from the enterprise-arc words and the performance counters, lookups by the
// device ID alone, the failures of a filer that lacks a counter, and a counter read on both
// sides of a 32-bit low-word wrap.
#include "block_world.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace blockworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

constexpr const char *kFront = "KALIX_FrontEndSystemStats";
constexpr const char *kBack = "KALIX_BackEndSystemStats";
constexpr const char *kPortStats = "KALIX_FCTargetPortStats";

using Texts = std::vector<std::string>;

// The node part may itself contain colons. With nodeName("alpha") the result is
// "KALIX:alpha:FrontEndStats:KALIX:alpha:alpha", so whatever parses such an ID must take
// everything after the type as the device ID.
std::string statsID(const std::string &filer, const std::string &type, const std::string &node) {
    return "KALIX:" + filer + ":" + type + ":" + node;
}
// The filer's name appears twice, once as the system prefix and once as the name of its single
// node.
std::string nodeName(const std::string &filer) { return "KALIX:" + filer + ":" + filer; }

struct Expect {
    const char *property, *value;
};

// Values are compared as text, so 64-bit counters are checked digit by digit. The property name is
// added to the failure message because all rows share one line.
void expectProps(const cimom::InstanceData &i, std::initializer_list<Expect> rows) {
    for (const Expect &e : rows)
        EXPECT_EQ(propText(i, e.property), e.value) << e.property;
}

TEST(SystemStatsModels, CountersOfEachModelFromTheFilersWordsAndPerfCounters) {
    cimom::Outcome front =
        cimom::getInstance(instanceIDPath(kFront, statsID("alpha", "FrontEndStats", nodeName("alpha"))));
    ASSERT_TRUE(front.ok()) << front.effectiveMessage();
    ASSERT_EQ(front.instances.size(), 1u);
    // Counters arrive as a high and a low 32-bit word and are joined before any sum or division.
    // KBytesWritten: 2048 * 2^32 = 2^43 bytes, and divided by 1024 that is 2^33 = 8589934592.
    // ReadIOs: iSCSI gives 2^32 + 5 and FCP gives 7, together 4294967308. WriteIOs is 2^32 + 2^20
    // = 4296015872. Dropping a high word would leave a small number in each of them.
    expectProps(front.instances[0], {
        {"InstanceID", "KALIX:alpha:FrontEndStats:KALIX:alpha:alpha"},
        {"ElementType", "3"},
        {"ElementName", kFront},
        {"KBytesRead", "5"},                        // 5120 bytes
        {"KBytesTransferred", "42"},                // iSCSI and FCP operations
        {"KBytesWritten", "8589934592"},            // high word 2048: 2^43 bytes
        {"ReadHitIOs", "0"},
        {"ReadIOs", "4294967308"},                  // iSCSI words 1 and 5, FCP words 0 and 7
        {"TotalIOs", "599"},                        // 600 + (2^64 - 1) wraps
        {"WriteIOs", "4296015872"},
        {"WriteHitIOs", "0"},
    });
    // The time changes from run to run, so only its presence is checked.
    EXPECT_NE(propText(front.instances[0], "StatisticTime"), "<none>");

    cimom::Outcome back =
        cimom::getInstance(instanceIDPath(kBack, statsID("alpha", "BackEndStats", nodeName("alpha"))));
    ASSERT_TRUE(back.ok()) << back.effectiveMessage();
    // KBytesRead: 4097 * 512 = 2097664 bytes, which is 2048.5 KB, and integer division drops the
    // half. TotalIOs is the disk object's total_transfers counter, the same 99 that the
    // PerfCounters test reads directly.
    expectProps(back.instances[0], {
        {"ElementType", "5"},
        {"ElementName", kBack},
        {"KBytesRead", "2048"},                     // 4097 blocks of 512 bytes, rounded down
        {"KBytesTransferred", "41"},                // user reads, user writes, CP reads
        {"KBytesWritten", "1024"},
        {"TotalIOs", "99"},
    });
}

TEST(SystemStatsModels, OnlyTheDeviceIDOfAPathDecides) {
    // The type text is not compared: a back-end ID of an existing node finds the front end,
    // which answers with its own ID.
    cimom::Outcome o =
        cimom::getInstance(instanceIDPath(kFront, statsID("alpha", "BackEndStats", nodeName("alpha"))));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // The answer carries the model's own ID and not the one asked for, so a caller must not assume
    // that the two are equal.
    EXPECT_EQ(propText(o.instances[0], "InstanceID"), statsID("alpha", "FrontEndStats", nodeName("alpha")));
    EXPECT_EQ(propText(o.instances[0], "KBytesRead"), "5");

    struct Gone {
        const char *cls, *id, *message;
    };
    // The device ID must match in full: another node's name fails, and so does the right name with
    // one trailing space. The third ID has no device part at all; for it only the failure is
    // required, so its code and text are left open.
    for (const Gone &g : {Gone{kFront, "KALIX:alpha:FrontEndStats:KALIX:alpha:gamma",
                               "KALIX_FrontEndSystemStats No such instance"},
                          Gone{kBack, "KALIX:alpha:BackEndStats:KALIX:alpha:alpha ",
                               "KALIX_BackEndSystemStats No such instance"},
                          Gone{kFront, "KALIX:alpha:FrontEndStats", nullptr}}) {
        SCOPED_TRACE(g.id);
        cimom::Outcome gone = cimom::getInstance(instanceIDPath(g.cls, g.id));
        EXPECT_FALSE(gone.ok());
        if (g.message != nullptr) {
            EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(gone.message, g.message);
        }
    }
}

// Names are built without reading a counter, so a filer that lacks one can still be enumerated by
// name. Reading its instances fails as a whole and does not return partly filled ones.
TEST(SystemStatsModels, AFilerLackingACounterFailsInstancesButNotNames) {
    cimom::Scope scope;
    struct Case {
        const char *filer, *library, *message;
    };
    // Gamma and empty stop at different counters, so each row pins the message to the counter that
    // was found missing. The front end names the counter itself, while the back end passes on the
    // text of the performance-counter call.
    const Case cases[] = {
        {"gamma", KVR_MODEL_FRONTENDSYSTEMSTATS_FILE,
         "KALIX_FrontEndSystemStats Could not get 'iscsiLowReadBytes' value."},
        {"empty", KVR_MODEL_FRONTENDSYSTEMSTATS_FILE,
         "KALIX_FrontEndSystemStatsCould not get 'miscHighDiskReadBytes' value."},
        {"gamma", KVR_MODEL_BACKENDSYSTEMSTATS_FILE, "No such counter: cp_reads of disk"},
        {"empty", KVR_MODEL_BACKENDSYSTEMSTATS_FILE, "No such object: disk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.filer) + " " + c.library);
        ModelLibrary lib(c.library);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        FilerRec filer(c.filer);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath(kFront));
        CMPIArray *names = lib.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st, ref, filer);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        // One ID for each filer, because a filer has one node.
        EXPECT_EQ(keyTexts(names, "InstanceID").size(), 1u);
        freeCMPIArray(names);

        // The status variable is reused, which works because the names call above has just been
        // checked to leave it OK.
        CMPIArray *all = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st, ref, filer, nullptr);
        // Failure gives a null array as well as a failed status. The freeCMPIArray call at the end
        // of the loop therefore receives null in every row.
        EXPECT_EQ(all, nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        // Copied into a string once, since it is compared in two ways and then printed.
        const std::string msg = msgOf(st);
        // A perf counter's text begins with the filer's address.
        EXPECT_TRUE(msg == c.message || msg.ends_with(std::string(": ") + c.message)) << msg;
        freeCMPIArray(all);
    }
}

// The collection's association hands over a node name as the first word. Null means no
// restriction, and any other word must equal the node name exactly.
TEST(SystemStatsModels, AssociationFilterWordIsTheNodeName) {
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_BACKENDSYSTEMSTATS_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec alpha("alpha");
    const std::string node = nodeName("alpha");
    struct Case {
        const char *word;
        Texts ids;
    };
    const std::string id = statsID("alpha", "BackEndStats", node);
    // "KALIX:alpha" is a prefix of the node name and "KALIX:alpha:alpha:" extends it by one colon.
    // Both must select nothing, which rules out prefix matching in either direction.
    for (const Case &c : {Case{nullptr, {id}}, Case{node.c_str(), {id}}, Case{"KALIX:alpha", {}},
                          Case{"KALIX:alpha:alpha:", {}}}) {
        SCOPED_TRACE(c.word != nullptr ? c.word : "<none>");
        // Names and full instances are selected by the same word, so both requests must give the
        // same IDs.
        for (bool instances : {false, true}) {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            // The word is passed as an integer that holds the string's address, so the string has
            // to outlive the call. That is why node is a named variable and not a temporary.
            CMPIArray *a = lib.associated(alpha, reinterpret_cast<std::intptr_t>(c.word), nullptr,
                                          instances, &st, "KALIX_StatisticsCollection");
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(keyTexts(a, "InstanceID"), c.ids);
            if (c.ids.empty()) {
                EXPECT_EQ(a, nullptr);   // no records: no array
            }
            freeCMPIArray(a);
        }
    }
}

TEST(PerfCounters, CountersInstancesTimestampsAndTheirFailures) {
    Conn alpha("alpha", gPorts["alpha"]);
    char error[KALIX_PERF_ERROR_SIZE];
    uint64_t v = 0, t = 0;
    // These calls return 1 for success and 0 for failure, and write a reason into the error
    // buffer, which must have room for KALIX_PERF_ERROR_SIZE characters.
    ASSERT_EQ(perfGetCounter(alpha.c, "disk", "total_transfers", &v, &t, error), 1) << error;
    EXPECT_EQ(v, 99u);
    // Taken after the counter was read, so the counter's timestamp cannot be later than this. The
    // lower bound allows it to be up to 60 seconds old.
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    EXPECT_LE(t, now);
    EXPECT_GE(t + 60, now);

    uint64_t first = 0, second = 0;
    ASSERT_EQ(perfGetObjectInstanceVOL(alpha.c, "read_ops", "growing", &first, nullptr, error), 1) << error;
    // At 1000 a second, 50 ms adds about 50 to the counter, enough for the strict comparison
    // below. The sleep only sets a minimum, and a longer one just widens the gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(perfGetObjectInstanceVOL(alpha.c, "read_ops", "growing", &second, nullptr, error), 1) << error;
    EXPECT_GE(first, 10u);
    EXPECT_GT(second, first);   // 1000 a second

    struct Bad {
        const char *object, *counter, *instance, *reason;
    };
    // The reason names the level at which the lookup stopped: object, instance or counter. With an
    // instance given, the counter message reads "volume:growing", otherwise just the object.
    // "instances" is refused like any unknown counter.
    for (const Bad &b : {Bad{"disk", "cp_writes", nullptr, "No such counter: cp_writes of disk"},
                         Bad{"tape", "total_transfers", nullptr, "No such object: tape"},
                         Bad{"volume", "read_ops", "vol9", "No such instance: vol9 of volume"},
                         Bad{"volume", "write_ops", "growing", "No such counter: write_ops of volume:growing"},
                         Bad{"disk", "instances", nullptr, "No such counter: instances of disk"}}) {
        SCOPED_TRACE(b.reason);
        // A marker value: a failed call must leave the caller's variable alone, so 7 has to
        // survive each round.
        v = 7;
        const int rc = b.instance != nullptr
                           ? perfGetObjectInstanceVOL(alpha.c, b.counter, b.instance, &v, nullptr, error)
                           : perfGetCounter(alpha.c, b.object, b.counter, &v, nullptr, error);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(v, 7u);
        EXPECT_TRUE(std::string(error).ends_with(b.reason)) << error;
        // rfind with position 0 can match only at the start, so this tests for a prefix: the
        // address of the filer that was asked comes first and the reason last.
        EXPECT_EQ(std::string(error).rfind("127.0.0.1:", 0), 0u) << error;
    }
    // A null connection and a null result pointer are both answered with 0 and are not
    // dereferenced.
    EXPECT_EQ(perfGetCounter(nullptr, "disk", "user_reads", &v, nullptr, error), 0);
    EXPECT_EQ(perfGetCounter(alpha.c, "disk", "user_reads", nullptr, nullptr, error), 0);
}

// A front end whose iSCSI read bytes grow by 1 MiB a second from 3 MiB below 2^32: read once
// at once and once past the wrap of the low word.
TEST(PerfCounters, FrontEndReadBytesGrowAcrossALowWordWrap) {
    constexpr uint64_t kRate = 1u << 20;
    // All other counters stay at 0, so ReadIOs shows the growing iSCSI read bytes alone. They
    // start at 2^32 - 3 * 2^20 = 4291821568 and reach 2^32 after three seconds.
    const nlohmann::json world = {
        {"filers",
         {{{"id", "wrap"},
           {"user", "root"},
           {"password", "wrap-pw"},
           {"system", {{"system-id", "wrap"}, {"system-name", "kx-wrap"}}},
           {"enterprise-counters",
            {{"disk-read-bytes", 0}, {"disk-write-bytes", 0}, {"fcp-read-bytes", 0},
             {"fcp-write-bytes", 0}, {"iscsi-write-bytes", 0}, {"iscsi-ops", 0}, {"fcp-ops", 0},
             {"iscsi-read-bytes", {{"value", (uint64_t{1} << 32) - 3 * kRate}, {"rate", kRate}}}}},
           {"perf", {{"iscsi", {{"iscsi_ops", 0}}}, {"fcp", {{"fcp_ops", 0}}}}}}}}};
    // A simulator of its own, because this counter depends on the time since its start. The shared
    // one may have been running for long by the time this test is reached.
    kalix::test::SimProcess sim;
    ASSERT_TRUE(sim.start(world, gDataDir + "/wrap-world.json")) << sim.error();
    // Taken once the simulator is up, so the later wait is measured from a moment when the counter
    // is already available.
    const auto started = std::chrono::steady_clock::now();
    FilerRec filer("wrap", static_cast<unsigned>(sim.port("wrap")));

    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_FRONTENDSYSTEMSTATS_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    // Each call enumerates afresh and so reads the counter words again. Anything other than
    // exactly one instance gives 0, which cannot pass the bounds below for the second reading.
    auto readIOs = [&]() -> uint64_t {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath(kFront));
        CMPIArray *a = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st, ref, filer, nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        uint64_t v = 0;
        if (a != nullptr && a->ft->getSize(a, nullptr) == 1) {
            CMPIData d = a->ft->getElementAt(a, 0, nullptr);
            v = std::stoull(propText(cimom::toInstanceData(d.value.inst), "ReadIOs"));
        }
        freeCMPIArray(a);
        return v;
    };
    const uint64_t before = readIOs();
    // An absolute deadline, so the time spent on the first reading does not shift the second.
    // After 4.5 seconds the counter has grown by about 4.5 MiB, some 1.5 MiB past the wrap.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(4500));
    const uint64_t after = readIOs();
    sim.stop();
    // Holds only if the first reading comes within three seconds of the counter's start; nothing
    // slow should be put between the start and that reading.
    EXPECT_LT(before, uint64_t{1} << 32);
    EXPECT_GE(after, uint64_t{1} << 32);   // the high word has moved on: no drop to a small value
    // About 4.5 MiB of growth is expected, so more than 3 MiB leaves 1.5 seconds of slack for the
    // first reading.
    EXPECT_GT(after - before, 3 * kRate);
    // The values are unsigned: if the second reading were smaller, the difference would become a
    // huge number and fail here. The limit of 30 MiB leaves room for a slow machine.
    EXPECT_LT(after - before, 30 * kRate);
}

} // namespace

namespace {

// These counters belong to the filer as a whole, so every port of a filer shows the same numbers.
// The ports are told apart by their IDs alone.
TEST(FCTargetPortStatsModel, EveryPortShowsTheFilerWideCountersOrZeroWhenTheyCannotBeRead) {
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_FCTARGETPORTSTATS_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    struct Case {
        const char *filer;
        std::vector<std::string> ids;
        const char *kbytes, *ios;
    };
    // alpha: (1 MiB + 3 KiB) read and written, 2 operations and 5 + 7 of the partner's;
    // gamma lacks the data counters.
    for (const Case &c : {Case{"alpha", {"KALIX:alpha:FCTargetPort:0c", "KALIX:alpha:FCTargetPort:0d"}, "1027", "14"},
                          Case{"gamma", {"KALIX:gamma:FCTargetPort:1a"}, "0", "0"}}) {
        SCOPED_TRACE(c.filer);
        FilerRec filer(c.filer);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath(kPortStats));
        CMPIArray *a = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st, ref, filer, nullptr);
        // The status is OK for gamma too: this model reports zeros when the data counters are
        // missing, whereas the front-end model fails the whole request in that case.
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_EQ(keyTexts(a, "InstanceID"), c.ids);
        for (CMPICount i = 0; a != nullptr && i < a->ft->getSize(a, nullptr); ++i) {
            const cimom::InstanceData inst = cimom::toInstanceData(a->ft->getElementAt(a, i, nullptr).value.inst);
            // For alpha, 1 MiB + 3 KiB is 1024 + 3 = 1027 KB, and the operations are 2 + 5 + 7 =
            // 14. The same texts are expected on both of its ports.
            EXPECT_EQ(propText(inst, "KBytesTransferred"), c.kbytes);
            EXPECT_EQ(propText(inst, "TotalIOs"), c.ios);
            EXPECT_EQ(propText(inst, "ElementType"), "6");
            EXPECT_EQ(propText(inst, "ElementName"), kPortStats);
        }
        freeCMPIArray(a);
    }

    cimom::Outcome one = cimom::getInstance(instanceIDPath(kPortStats, "KALIX:alpha:FCTargetPort:0d"));
    ASSERT_TRUE(one.ok()) << one.effectiveMessage();
    EXPECT_EQ(propText(one.instances[0], "TotalIOs"), "14");
    cimom::Outcome gone = cimom::getInstance(instanceIDPath(kPortStats, "KALIX:alpha:FCTargetPort:0e"));
    // The filer exists and its counters can be read, but it has no port 0e. A missing port is an
    // error, unlike missing counters.
    EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(gone.message, "KALIX_FCTargetPortStats No such instance");

    // An association names one port by its DeviceID.
    FilerRec alpha("alpha");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The word is the bare port name and not the full statistics ID. Of alpha's two ports only 0d
    // may come back.
    CMPIArray *a = lib.associated(alpha, reinterpret_cast<std::intptr_t>("0d"), nullptr, false, &st,
                                  "KALIX_FCTargetPort");
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(keyTexts(a, "InstanceID"), (std::vector<std::string>{"KALIX:alpha:FCTargetPort:0d"}));
    freeCMPIArray(a);
}

} // namespace

namespace {

TEST(StatisticsAssociationWalk, FromEachEndToTheOther) {
    // The key property is a parameter because the far end differs: statistics and collections are
    // identified by InstanceID, a port by DeviceID.
    auto related = [](const char *assoc, const cimom::PathData &source, const char *key) {
        cimom::AssocOptions o;
        o.assocClass = assoc;
        cimom::Outcome out = cimom::associatorNames(source, o);
        EXPECT_TRUE(out.ok()) << out.effectiveMessage();
        Texts keys;
        for (const cimom::PathData &p : out.paths)
            keys.push_back(keyText(p, key));
        return keys;
    };
    const cimom::PathData collection = instanceIDPath("KALIX_StatisticsCollection", "KALIX:alpha:KALIX_StatisticsCollection");
    const std::string front = statsID("alpha", "FrontEndStats", nodeName("alpha"));
    const std::string back = statsID("alpha", "BackEndStats", nodeName("alpha"));
    struct Walk {
        const char *assoc;
        cimom::PathData source;
        const char *key;
        Texts related;
    };
    // The collection is linked to both kinds of system statistics, so the association class alone
    // decides which kind comes back. Each kind is walked both ways. The port rows start from 0d in
    // one direction and 0c in the other, so a model that always answered with its first or its
    // last port would fail one of them.
    const std::vector<Walk> walks = {
        {"KALIX_FrontEndSystemStatsInCollection", collection, "InstanceID", {front}},
        {"KALIX_BackEndSystemStatsInCollection", collection, "InstanceID", {back}},
        {"KALIX_FrontEndSystemStatsInCollection", instanceIDPath(kFront, front), "InstanceID",
         {"KALIX:alpha:KALIX_StatisticsCollection"}},
        {"KALIX_BackEndSystemStatsInCollection", instanceIDPath(kBack, back), "InstanceID",
         {"KALIX:alpha:KALIX_StatisticsCollection"}},
        {"KALIX_FCTargetPortStatisticalData", devicePath("KALIX_FCTargetPort", "KALIX:alpha", "0d"), "InstanceID",
         {"KALIX:alpha:FCTargetPort:0d"}},
        {"KALIX_FCTargetPortStatisticalData", instanceIDPath(kPortStats, "KALIX:alpha:FCTargetPort:0c"), "DeviceID",
         {"0c"}},
    };
    for (const Walk &w : walks) {
        SCOPED_TRACE(std::string(w.assoc) + " from " + w.source.toString());
        EXPECT_EQ(related(w.assoc, w.source, w.key), w.related);
    }
}

} // namespace

namespace {

constexpr const char *kDiskStats = "KALIX_LogicalDiskStats";

// Expected values cover one ordinary volume in full. TotalIOs is 55 although reads and writes add
// up to 50, so it must come from a counter of its own and not from a sum.
TEST(LogicalDiskStatsModel, OnLineVolumesWithTheirCountersAndTheFilersIdleTime) {
    cimom::Outcome all = cimom::enumerateInstances(classPath(kDiskStats));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    // vol1 is off line; gamma and empty have no volumes.
    ASSERT_EQ(keysOf(all.instances, "InstanceID"),
              (Texts{"KALIX:alpha:LogicalDisk:uuid-vol0", "KALIX:alpha:LogicalDisk:uuid-tradT"}));
    expectProps(all.instances[0], {
        {"ElementName", "KALIX_LogicalDiskStats:vol0"},
        {"ElementType", "8"},
        {"KBytesRead", "300"},
        {"KBytesWritten", "200"},
        {"ReadIOs", "30"},
        {"ReadHitIOs", "30"},
        {"WriteIOs", "20"},
        {"WriteHitIOs", "20"},
        {"TotalIOs", "55"},
        {"KBytesTransferred", "2"},   // 2048 blocks
        {"IdleTimeCounter", "777"},
    });

    // A direct request for the off-line volume fails in the same way as one for a volume that does
    // not exist, consistent with its absence from the enumeration.
    cimom::Outcome off = cimom::getInstance(instanceIDPath(kDiskStats, "KALIX:alpha:LogicalDisk:uuid-vol1"));
    EXPECT_EQ(off.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(off.message, "Instance not found");

    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_LOGICALDISKSTATS_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec alpha("alpha"), empty("empty");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIArray *none = lib.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st,
                                              cimom::newObjectPath(classPath(kDiskStats)), empty);
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_NE(none, nullptr);   // no logical disks: an empty array
    EXPECT_EQ(none->ft->getSize(none, nullptr), 0u);
    freeCMPIArray(none);
    // One on-line volume, one off-line and one unknown. The last two select nothing, yet the
    // status stays OK: an association without a partner is not an error.
    for (const char *uuid : {"uuid-vol0", "uuid-vol1", "uuid-none"}) {
        SCOPED_TRACE(uuid);
        CMPIArray *a = lib.associated(alpha, reinterpret_cast<std::intptr_t>(uuid), nullptr, false, &st,
                                      "KALIX_LogicalDisk");
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_EQ(keyTexts(a, "InstanceID"),
                  std::string(uuid) == "uuid-vol0" ? Texts{"KALIX:alpha:LogicalDisk:uuid-vol0"} : Texts{});
        freeCMPIArray(a);
    }
}

} // namespace

namespace {

constexpr const char *kExtentStats = "KALIX_ConcreteExtentStats";

// The traditional volume uuid-tradT is listed here as well as among the logical disks, because it
// has counters of its own as an extent. The checks below index the instances by position, so they
// rely on the order asserted first.
TEST(ConcreteExtentStatsModel, AggregateCountersAndThoseOfATraditionalVolume) {
    cimom::Outcome all = cimom::enumerateInstances(classPath(kExtentStats));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    ASSERT_EQ(keysOf(all.instances, "InstanceID"),
              (Texts{"KALIX:alpha:ConcreteExtent:uuid-aggr0", "KALIX:alpha:ConcreteExtent:uuid-tradT"}));
    // The two rows have different values, so an extent that was given the other one's counters
    // would be noticed.
    expectProps(all.instances[0], {{"TotalIOs", "500"}, {"KBytesTransferred", "41"}, {"ElementType", "9"},
                                   {"ElementName", kExtentStats}});
    expectProps(all.instances[1], {{"TotalIOs", "70"}, {"KBytesTransferred", "4"}});
    EXPECT_NE(propText(all.instances[0], "StatisticTime"), "<none>");

    cimom::Outcome gone = cimom::getInstance(instanceIDPath(kExtentStats, "KALIX:alpha:ConcreteExtent:uuid-none"));
    EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(gone.message, "Instance not found.");

    // A plex shows the counters of the aggregate that holds it; the plex of an off-line
    // aggregate, which has no counters, is left out rather than failing the others.
    cimom::Outcome plexes = cimom::enumerateInstances(classPath("KALIX_PlexExtentStats"));
    ASSERT_TRUE(plexes.ok()) << plexes.effectiveMessage();
    ASSERT_EQ(keysOf(plexes.instances, "InstanceID"), Texts{"KALIX:alpha:PlexExtent:/aggr0/plex0"});
    // 500 and 41 are the numbers expected of uuid-aggr0 above, here reached through its plex
    // /aggr0/plex0.
    expectProps(plexes.instances[0], {{"TotalIOs", "500"}, {"KBytesTransferred", "41"}, {"ElementType", "9"},
                                      {"ElementName", "KALIX_PlexExtent"}});
    cimom::Outcome noPlex = cimom::getInstance(instanceIDPath("KALIX_PlexExtentStats", "KALIX:alpha:PlexExtent:/aggr0/plex9"));
    EXPECT_FALSE(noPlex.ok());
    cimom::Outcome offPlex =
        cimom::getInstance(instanceIDPath("KALIX_PlexExtentStats", "KALIX:alpha:PlexExtent:/aggrOff/plex0"));
    // This plex is missing from the enumeration without failing it, but asking for it by name must
    // report NOT_FOUND rather than return an instance with empty counters.
    EXPECT_EQ(offPlex.rc, CMPI_RC_ERR_NOT_FOUND) << offPlex.effectiveMessage();
}

} // namespace
