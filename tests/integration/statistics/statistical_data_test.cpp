// The statistical-data associations of iSCSI sessions, storage volumes, flexible-volume extents
// and disk extents against kalix-filersim on statdata_world.json: the filter words each end
// derives from its object, what the other end's model selects by them, and the walks both ways
// through kalix-cimom's in-process broker.
#include "block_world.h"

#include <assoc_provider.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace blockworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

using Texts = std::vector<std::string>;
using kvr::assoc::FilterHook;
using kvr::assoc::FilterWords;

constexpr const char *kSession = "KALIX_iSCSISession";
constexpr const char *kSessionStats = "KALIX_iSCSISessionStatistics";
constexpr const char *kSessionData = "KALIX_iSCSISessionStatisticalData";

// One hook run on a source path: its words and status.
struct HookRun {
    FilterWords words;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The hook runs inside the constructor, after the member initialisers have set an OK status,
    // so a finished HookRun already holds the result. A hook that needs no filer gets null for it.
    // The tests that build one open a cimom::Scope first, because the context and object path come
    // from the cimom factories.
    HookRun(FilterHook hook, const cimom::PathData &source, const Filer *filer = nullptr) {
        hook(kalixCimomBroker(), cimom::newContext(), cimom::newObjectPath(source), filer, &words, &st);
    }
    std::string text(void *word) const { return word != nullptr ? static_cast<const char *>(word) : "<none>"; }
};

// Names at the far end of one association class. A failed request is recorded by the expectation
// but does not stop the caller, which then compares against whatever paths came back.
Texts related(const char *assoc, const cimom::PathData &source, const char *key) {
    cimom::AssocOptions o;
    o.assocClass = assoc;
    cimom::Outcome out = cimom::associatorNames(source, o);
    EXPECT_TRUE(out.ok()) << out.effectiveMessage();
    return keysOf(out.paths, key);
}

// ---- iSCSI sessions ----

TEST(SessionStatisticalData, BothEndsHandOverTheTSIHAndTheSessionIndex) {
    cimom::Scope scope;
    struct Case {
        const char *id;
        const char *tsih;      // null: the split fails with message
        CMPIUint32 index;
        const char *message;
    };
    // The IDs read prefix:filer:TSIH+ISID+index. The failing rows each stop at a different step:
    // no second plus sign, no plus sign at all, an index that is not a number, an index too large,
    // and a prefix that does not fit. 4294967295 is 2^32 - 1, the largest index a CMPIUint32 can
    // hold, so it has to come through whole.
    const Case cases[] = {
        {"KALIX:alpha:65535+40:00:01:37:ff:ff+1", "65535", 1, nullptr},
        {"KALIX:alpha:7+00:02:3d:00:00:01+4294967295", "7", 4294967295u, nullptr},
        {"KALIX:alpha:65535+40:00:01:37:ff:ff", nullptr, 0, "KALIX_iSCSISession failed to extract Session ID"},
        {"KALIX:alpha:65535", nullptr, 0, "KALIX_iSCSISession failed to extract Session ISID"},
        {"KALIX:alpha:7+00:02:3d:00:00:01+x2", nullptr, 0, "KALIX_iSCSISession failed to format Session ID"},
        // Past 32 bits: not cut down to session 1.
        {"KALIX:alpha:7+00:02:3d:00:00:01+4294967297", nullptr, 0,
         "KALIX_iSCSISession failed to format Session ID"},
        {"alpha+7+1", nullptr, 0, "Invalid instance ID: alpha+7+1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // A session and its statistics share the same InstanceID text, so one case drives both
        // hooks. They must agree on how it splits, and on the message when it does not.
        HookRun toStats(kvr::assoc::sessionStatsHook, instanceIDPath(kSession, c.id));
        HookRun toSession(kvr::assoc::statsSessionHook, instanceIDPath(kSessionStats, c.id));
        if (c.tsih == nullptr) {
            for (const HookRun *r : {&toStats, &toSession}) {
                EXPECT_EQ(r->st.rc, CMPI_RC_ERR_FAILED);
                EXPECT_EQ(msgOf(r->st), c.message);
                // A failed split must leave both words null. A TSIH handed over without its index
                // would select by half a key.
                EXPECT_EQ(r->words.filter1, nullptr);
                EXPECT_EQ(r->words.filter2, nullptr);
            }
            // The checks below assert an OK status and would end the whole test on a failing row.
            continue;
        }
        ASSERT_EQ(toStats.st.rc, CMPI_RC_OK) << msgOf(toStats.st);
        EXPECT_EQ(toStats.text(toStats.words.filter1), c.tsih);
        // Asserted rather than expected, because the next line dereferences the word.
        ASSERT_NE(toStats.words.filter2, nullptr);
        // Towards the statistics the key travels as two separate words: the TSIH as text, then a
        // pointer to the index as a 32-bit number.
        EXPECT_EQ(*static_cast<const CMPIUint32 *>(toStats.words.filter2), c.index);

        ASSERT_EQ(toSession.st.rc, CMPI_RC_OK) << msgOf(toSession.st);
        // Towards the session the same two values arrive packed in one struct behind the first
        // word, and the second word stays null. The two model ends therefore cannot swap their
        // filter words.
        const auto *filter = static_cast<const ISCSISESSIONFILTER *>(toSession.words.filter1);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(toSession.text(filter->mTSIH), c.tsih);
        ASSERT_NE(filter->mSSN, nullptr);
        EXPECT_EQ(*filter->mSSN, c.index);
        EXPECT_EQ(toSession.words.filter2, nullptr);
    }
    // No InstanceID at all: the key reader's failure, no words.
    HookRun noKey(kvr::assoc::statsSessionHook, classPath(kSessionStats));
    EXPECT_NE(noKey.st.rc, CMPI_RC_OK);
    EXPECT_EQ(noKey.words.filter1, nullptr);
}

// The three IDs differ in filer, TSIH and ISID, and two of them share index 1, so a match on the
// index alone would return too many sessions. Each walk must give exactly one ID, equal to the one
// it started from.
TEST(SessionStatisticalData, EachSessionWalksToItsOwnStatisticsAndBack) {
    const std::string first = "KALIX:alpha:65535+40:00:01:37:ff:ff+1";
    const std::string second = "KALIX:alpha:7+00:02:3d:00:00:01+2";
    const std::string other = "KALIX:gamma:3+40:00:00:00:00:01+1";
    for (const std::string &id : {first, second, other}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(related(kSessionData, instanceIDPath(kSession, id), "InstanceID"), Texts{id});
        EXPECT_EQ(related(kSessionData, instanceIDPath(kSessionStats, id), "InstanceID"), Texts{id});
    }
    // A session statistics ID whose index names another session's slot names nothing.
    EXPECT_EQ(related(kSessionData, instanceIDPath(kSessionStats, "KALIX:alpha:65535+40:00:01:37:ff:ff+2"),
                      "InstanceID"),
              Texts{});

    cimom::AssocOptions o;
    o.assocClass = kSessionData;
    // Through the CIMOM the statistics model knows no object of such an ID: the request finds
    // nothing before any words are derived.
    cimom::Outcome noIndex =
        cimom::associatorNames(instanceIDPath(kSessionStats, "KALIX:alpha:65535+40:00:01:37:ff:ff"), o);
    // The code is compared directly, so an ID that matches no object counts as an empty answer
    // with an OK status and not as an error.
    EXPECT_EQ(noIndex.rc, CMPI_RC_OK) << noIndex.message;
    EXPECT_TRUE(noIndex.paths.empty());
    // Full instances this time, not names, to show that the counters belong to the session the
    // walk began at.
    cimom::Outcome stats = cimom::associators(instanceIDPath(kSession, first), o);
    ASSERT_TRUE(stats.ok()) << stats.effectiveMessage();
    ASSERT_EQ(stats.instances.size(), 1u);
    EXPECT_EQ(propText(stats.instances[0], "BytesTransmitted"), "4096");
    EXPECT_EQ(propText(stats.instances[0], "ConnectionTimeoutErrors"), "2");

    // Every session of every filer, each with the statistics of the same ID.
    cimom::Outcome all = cimom::enumerateInstanceNames(classPath(kSessionData));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    Texts pairs;
    for (const cimom::PathData &p : all.paths) {
        const cimom::Value *element = p.key("ManagedElement");
        const cimom::Value *statsRef = p.key("Stats");
        // The order of the conditions matters: each pointer is tested before its ref is read, and
        // the assertion stops the test before the lines below dereference them.
        ASSERT_TRUE(element != nullptr && element->ref != nullptr && statsRef != nullptr && statsRef->ref != nullptr);
        EXPECT_EQ(element->ref->className, kSession);
        EXPECT_EQ(statsRef->ref->className, kSessionStats);
        EXPECT_EQ(keyText(*element->ref, "InstanceID"), keyText(*statsRef->ref, "InstanceID"));
        pairs.push_back(keyText(*element->ref, "InstanceID"));
    }
    // Sorting removes any dependence on enumeration order. The expected list is in byte order:
    // "alpha:65535" comes before "alpha:7" because '6' is less than '7', and gamma comes last.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (Texts{first, second, other}));
}

// ---- Storage volumes and extents ----

TEST(StatisticalDataHooks, AStorageVolumeHandsOverTheLUNPathOfItsSerialNumber) {
    cimom::Scope scope;
    FilerRec alpha("alpha"), gamma("gamma");
    struct Case {
        const char *serial;
        const Filer *filer;
        const char *lunPath;   // null: fails with message
        const char *message;
    };
    // The same serial number, SER-0, is asked of two filers. Alpha resolves it to a LUN path and
    // gamma fails, so the lookup has to stay within the filer it is given.
    const Case cases[] = {
        {"SER-0", alpha, "/vol/vol0/lun0", nullptr},
        {"SER-1", alpha, "/vol/vol0/lun1", nullptr},
        {"SER-9", alpha, nullptr, "could not get lunpath"},
        {"SER-0", gamma, nullptr, "could not get lunpath"},   // another filer's LUN
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serial);
        // The path names KALIX:alpha in every row, even the one that passes gamma. The filer
        // argument, not the system name in the path, decides where the serial number is looked up.
        HookRun r(kvr::assoc::lunPathHook, devicePath("KALIX_StorageVolume", "KALIX:alpha", c.serial), c.filer);
        if (c.lunPath == nullptr) {
            EXPECT_EQ(r.st.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(msgOf(r.st), c.message);
            EXPECT_EQ(r.words.filter1, nullptr);
            continue;
        }
        ASSERT_EQ(r.st.rc, CMPI_RC_OK) << msgOf(r.st);
        EXPECT_EQ(r.text(r.words.filter1), c.lunPath);
        // The LUN path alone identifies the volume's statistics, so no second word is set.
        EXPECT_EQ(r.words.filter2, nullptr);
    }
}

// From a statistics object, the element model is asked with the code of its name filter and
// the device ID: the one element of that name, as the element model answers it.
TEST(StatisticalDataHooks, StatisticsHandTheirDeviceIDToTheElementModel) {
    cimom::Scope scope;
    FilerRec alpha("alpha");
    struct Case {
        FilterHook hook;
        const char *statsClass, *id, *device;
        const char *model, *elementClass;
        Texts deviceIDs;
    };
    // Each row follows one statistics ID through two steps: the hook cuts the device part out of
    // it, then the element model finds the element of that name. For the LUN the two names differ:
    // "/vol/vol0/lun1" goes in and the volume with DeviceID "SER-1" comes out. For d9 the hook
    // still succeeds, and it is the model that finds nothing.
    const Case cases[] = {
        {kvr::assoc::statsDeviceCodeHook<STORAGEVOLUME_FILTER_PATH>, "KALIX_StorageVolumeStats",
         "KALIX:alpha:StorageVolume:/vol/vol0/lun1", "/vol/vol0/lun1", KVR_MODEL_STORAGEVOLUME_FILE, "KALIX_StorageVolume",
         {"SER-1"}},
        {kvr::assoc::statsDeviceCodeHook<QUORVEL_FILTER_NAME>, "KALIX_QuorvelExtentStats",
         "KALIX:alpha:QuorvelExtent:uuid-vol1", "uuid-vol1", KVR_MODEL_QUORVELEXTENT_FILE, "KALIX_QuorvelExtent",
         {"uuid-vol1"}},
        // The disk name filter is code 0: a null first word with the name as second.
        {kvr::assoc::statsDeviceCodeHook<DISK_FILTER_NAME>, "KALIX_DiskExtentStats", "KALIX:alpha:DiskExtent:d2", "d2",
         KVR_MODEL_DISKEXTENT_FILE, "KALIX_DiskExtent", {"d2"}},
        {kvr::assoc::statsDeviceCodeHook<DISK_FILTER_NAME>, "KALIX_DiskExtentStats", "KALIX:alpha:DiskExtent:d9", "d9",
         KVR_MODEL_DISKEXTENT_FILE, "KALIX_DiskExtent", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const cimom::PathData source = instanceIDPath(c.statsClass, c.id);
        // No filer is passed: these words come from the ID text alone, unlike the LUN path hook,
        // which has to look the serial number up.
        HookRun r(c.hook, source);
        ASSERT_EQ(r.st.rc, CMPI_RC_OK) << msgOf(r.st);
        // Only the second word is text. The first carries the filter code as a number in a
        // pointer's place, so it must not go through text().
        EXPECT_EQ(r.text(r.words.filter2), c.device);

        ModelLibrary lib(c.model);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        // The words go to the model exactly as the hook left them, so the test fails if the two
        // sides disagree on the code or on the order of the words.
        CMPIArray *a = lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st,
                                           cimom::newObjectPath(source), alpha, r.words.filter1, r.words.filter2);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_EQ(keyTexts(a, "DeviceID"), c.deviceIDs);
        // The array may be null when nothing matches, so the loop tests it before asking for the
        // size.
        for (CMPICount i = 0; a != nullptr && i < a->ft->getSize(a, nullptr); ++i)
            EXPECT_EQ(cimom::toPathData(a->ft->getElementAt(a, i, nullptr).value.ref).className, c.elementClass);
        freeCMPIArray(a);
    }

    struct Bad {
        const char *id, *message;
    };
    // The three IDs break at successive parts: a type with no device after it, nothing after the
    // filer, and no leading prefix and filer. The message tells which part was absent.
    for (const Bad &b : {Bad{"KALIX:alpha:DiskExtent", "Failed to locate Stats Device ID"},
                         Bad{"KALIX:alpha:", "Failed to locate Stats Device Type"},
                         Bad{"DiskExtent:d1", "Invalid instance ID: DiskExtent:d1"}}) {
        SCOPED_TRACE(b.id);
        HookRun r(kvr::assoc::statsDeviceCodeHook<DISK_FILTER_NAME>, instanceIDPath("KALIX_DiskExtentStats", b.id));
        EXPECT_EQ(r.st.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(msgOf(r.st), b.message);
        // Only the second word is checked, because a null first word proves nothing here: a
        // successful run with the disk name code, 0, has one too.
        EXPECT_EQ(r.words.filter2, nullptr);
    }
}

// ---- Walks through the CIMOM ----

// "<element DeviceID> <statistics InstanceID>" of an association path.
std::string pairOf(const cimom::PathData &assocPath) {
    const cimom::Value *element = assocPath.key("ManagedElement");
    const cimom::Value *stats = assocPath.key("Stats");
    // A path without both references yields a text that equals no expected pair, so the comparison
    // fails and prints the path instead of dereferencing null.
    if (element == nullptr || element->ref == nullptr || stats == nullptr || stats->ref == nullptr)
        return "<no references> " + assocPath.toString();
    return keyText(*element->ref, "DeviceID") + " " + keyText(*stats->ref, "InstanceID");
}

// Three routes must agree for each class: from element to statistics, from those statistics back
// to the element, and the association's own enumeration.
TEST(StatisticalDataWalks, EveryElementReachesItsOwnStatisticsAndBack) {
    struct Row {
        const char *assoc, *elementClass;
        Texts pairs;
    };
    // Extents carry the same name at both ends, but a storage volume is known by its serial number
    // and its statistics by the LUN path. Only that row shows a real translation between the two.
    const Row rows[] = {
        {"KALIX_StorageVolumeStatisticalData", "KALIX_StorageVolume",
         {"SER-0 KALIX:alpha:StorageVolume:/vol/vol0/lun0", "SER-1 KALIX:alpha:StorageVolume:/vol/vol0/lun1"}},
        {"KALIX_QuorvelExtentStatisticalData", "KALIX_QuorvelExtent",
         {"uuid-vol0 KALIX:alpha:QuorvelExtent:uuid-vol0", "uuid-vol1 KALIX:alpha:QuorvelExtent:uuid-vol1"}},
        {"KALIX_DiskExtentStatisticalData", "KALIX_DiskExtent",
         {"d1 KALIX:alpha:DiskExtent:d1", "d2 KALIX:alpha:DiskExtent:d2"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.assoc);
        cimom::AssocOptions o;
        o.assocClass = r.assoc;
        cimom::Outcome elements = cimom::enumerateInstanceNames(classPath(r.elementClass));
        ASSERT_TRUE(elements.ok()) << elements.effectiveMessage();
        Texts walked;
        for (const cimom::PathData &element : elements.paths) {
            SCOPED_TRACE(element.toString());
            cimom::Outcome stats = cimom::associatorNames(element, o);
            ASSERT_TRUE(stats.ok()) << stats.effectiveMessage();
            // Exactly one result is required before paths[0] is used. It also catches a filter
            // word that was ignored, which would return the statistics of the sibling elements
            // too.
            ASSERT_EQ(stats.paths.size(), 1u);
            walked.push_back(keyText(element, "DeviceID") + " " + keyText(stats.paths[0], "InstanceID"));
            cimom::Outcome back = cimom::associatorNames(stats.paths[0], o);
            ASSERT_TRUE(back.ok()) << back.effectiveMessage();
            ASSERT_EQ(back.paths.size(), 1u);
            // The whole path is compared, not just the DeviceID, so the way back must also restore
            // the class and the remaining keys.
            EXPECT_EQ(back.paths[0].toString(), element.toString());
        }
        std::sort(walked.begin(), walked.end());
        EXPECT_EQ(walked, r.pairs);

        // The association's own enumeration gives the same pairs.
        cimom::Outcome all = cimom::enumerateInstanceNames(classPath(r.assoc));
        ASSERT_TRUE(all.ok()) << all.effectiveMessage();
        Texts listed;
        for (const cimom::PathData &p : all.paths)
            listed.push_back(pairOf(p));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, r.pairs);
    }

    // The statistics of one LUN, as its storage volume reaches them.
    cimom::AssocOptions o;
    o.assocClass = "KALIX_StorageVolumeStatisticalData";
    // SER-0 stands for /vol/vol0/lun0, so the counters read below are those of that LUN and not of
    // its neighbour lun1.
    cimom::Outcome lun0 = cimom::associators(devicePath("KALIX_StorageVolume", "KALIX:alpha", "SER-0"), o);
    ASSERT_TRUE(lun0.ok()) << lun0.effectiveMessage();
    ASSERT_EQ(lun0.instances.size(), 1u);
    EXPECT_EQ(propText(lun0.instances[0], "TotalIOs"), "7");
    EXPECT_EQ(propText(lun0.instances[0], "KBytesRead"), "30");
}

} // namespace
