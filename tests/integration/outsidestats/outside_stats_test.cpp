// The statistics models outside the system (Ethernet port, storage volume, Quorvel extent and
// disk extent statistics), the block statistics manifest and capabilities models against
// kalix-filersim:
// the objects of each element with their counters, device IDs that the element models' keys
// give back, counters a filer does not keep, the filter word, failing filers, and the
// manifests of the agent and of a filer that keeps its own.
#include "block_world.h"

#include <kvr_keys.h>
#include <kvr_libnames.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace blockworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

using Texts = std::vector<std::string>;

// One row for each statistics class. Tests that go through the CIMOM use the class names, and
// those that call a model directly load the library. The type text is the third part of the
// InstanceID.
struct StatsModel {
    const char *library, *cls, *typeText;
    const char *elementClass, *elementKey;   // the element whose key is the device ID
    const char *someDevice;                  // a device of alpha
};

// The volume row uses ElementName to find the device, the others DeviceID. The Quorvel extent is
// known by a uuid rather than by its volume name.
const StatsModel kModels[] = {
    {KVR_MODEL_ETHERNETPORTSTATS_FILE, "KALIX_EthernetPortStats", "EthernetPort", "KALIX_EthernetPort", "DeviceID",
     "e0a"},
    {KVR_MODEL_STORAGEVOLUMESTATS_FILE, "KALIX_StorageVolumeStats", "StorageVolume", "KALIX_StorageVolume",
     "ElementName", "/vol/vol0/lun0"},
    {KVR_MODEL_QUORVELEXTENTSTATS_FILE, "KALIX_QuorvelExtentStats", "QuorvelExtent", "KALIX_QuorvelExtent",
     "DeviceID", "uuid-vol0"},
    {KVR_MODEL_DISKEXTENTSTATS_FILE, "KALIX_DiskExtentStats", "DiskExtent", "KALIX_DiskExtent", "DeviceID",
     "0a.16"},
};

// For filer alpha, type DiskExtent and device 0a.16 this gives "KALIX:alpha:DiskExtent:0a.16".
std::string statsID(const std::string &filer, const std::string &type, const std::string &device) {
    return "KALIX:" + filer + ":" + type + ":" + device;
}

// Turns the array into data of its own, so callers may free the array and keep the result. A null
// array and an empty one both give an empty vector, so a test that cares about the difference
// checks the pointer first.
std::vector<cimom::InstanceData> instancesOf(CMPIArray *array) {
    std::vector<cimom::InstanceData> out;
    if (array == nullptr)
        return out;
    for (CMPICount i = 0; i < array->ft->getSize(array, nullptr); ++i)
        out.push_back(cimom::toInstanceData(array->ft->getElementAt(array, i, nullptr).value.inst));
    return out;
}

// The pointer leads into the caller's vector and holds only while that vector is unchanged; null
// means that the ID is not there.
const cimom::InstanceData *withID(const std::vector<cimom::InstanceData> &all, const std::string &id) {
    for (const auto &i : all)
        if (keyText(i.path, "InstanceID") == id)
            return &i;
    return nullptr;
}

// Works on a copy, so the caller's list keeps its order. Used where an order is not part of what
// is tested.
Texts sorted(Texts t) {
    std::sort(t.begin(), t.end());
    return t;
}

struct Expect {
    const char *property, *value;   // "<none>": the instance does not carry it
};

TEST(OutsideStatsModels, EachElementHasItsStatisticsWithTheFilersCounters) {
    struct Row {
        const char *cls, *type;
        Texts devices;   // alpha's elements; gamma's fail on their counters, empty has none
        const char *device;
        std::vector<Expect> props;
    };
    // KBytesTransferred is the sum of both directions: 640 + 200 = 840 for the LUN. TotalIOs is no
    // such sum there, since 40 + 25 = 65 and not 70; it is a counter by itself. For the disk, 4097
    // blocks of 512 bytes are 2048.5 KB and appear as 2048, which with the 1024 written gives
    // 3072. The element name of the Quorvel extent ends in the volume name, its ID in the uuid.
    const Row rows[] = {
        {"KALIX_EthernetPortStats", "EthernetPort", {"e0a", "e0b"}, "e0a",
         {{"ElementType", "6"}, {"ElementName", "KALIX_EthernetPortStats:e0a"}, {"BytesTransmitted", "123456789"},
          {"BytesReceived", "987654321"}, {"PacketsTransmitted", "1000"}, {"PacketsReceived", "2000"},
          {"TotalIOs", "<none>"}, {"KBytesTransferred", "<none>"}}},
        {"KALIX_StorageVolumeStats", "StorageVolume", {"/vol/vol0/lun0", "/vol/vol0/lun1"}, "/vol/vol0/lun0",
         {{"ElementType", "8"}, {"ElementName", "KALIX_StorageVolumeStats:/vol/vol0/lun0"}, {"TotalIOs", "70"},
          {"KBytesTransferred", "840"}, {"ReadIOs", "40"}, {"WriteIOs", "25"}, {"KBytesRead", "640"},
          {"KBytesWritten", "200"}, {"ReadHitIOs", "<none>"}}},
        // traditional volumes have no Quorvel extent
        {"KALIX_QuorvelExtentStats", "QuorvelExtent", {"uuid-vol0", "uuid-vol1"}, "uuid-vol0",
         {{"ElementType", "9"}, {"ElementName", "KALIX_QuorvelExtentStats:vol0"}, {"TotalIOs", "500"},
          {"KBytesTransferred", "5120"}, {"ReadIOs", "300"}, {"WriteIOs", "150"}, {"KBytesRead", "4096"},
          {"KBytesWritten", "1024"}}},
        // 512-byte blocks: 4097 read, 2048 written
        {"KALIX_DiskExtentStats", "DiskExtent", {"0a.16", "0a.17"}, "0a.16",
         {{"ElementType", "10"}, {"ElementName", "KALIX_DiskExtentStats:0a.16"}, {"TotalIOs", "120"},
          {"KBytesTransferred", "3072"}, {"ReadIOs", "80"}, {"WriteIOs", "40"}, {"KBytesRead", "2048"},
          {"KBytesWritten", "1024"}}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.cls);
        // The clock is read before and after the request, so each StatisticTime must fall between
        // the two readings, however long the request takes.
        const auto before = static_cast<CMPIUint64>(std::time(nullptr));
        // Covers the filers of the world together. The request as a whole must succeed although
        // gamma's counters fail, and the comparison of IDs below then leaves room for alpha's
        // objects only.
        cimom::Outcome all = cimom::enumerateInstances(classPath(r.cls));
        const auto after = static_cast<CMPIUint64>(std::time(nullptr));
        ASSERT_TRUE(all.ok()) << all.effectiveMessage();
        Texts ids;
        for (const std::string &d : r.devices)
            ids.push_back(statsID("alpha", r.type, d));
        EXPECT_EQ(sorted(keysOf(all.instances, "InstanceID")), sorted(ids));
        for (const auto &i : all.instances) {
            const cimom::Value *t = i.property("StatisticTime");
            ASSERT_NE(t, nullptr) << i.toMof();
            EXPECT_EQ(t->type, CMPI_dateTime);
            // A point in time and not an interval, or the comparison with the clock would mean
            // nothing.
            EXPECT_FALSE(t->dt().interval);
            // The value is in microseconds and the clock in whole seconds, so the division cuts
            // off the fraction before both comparisons.
            EXPECT_GE(t->dt().usec / 1000000, before);
            EXPECT_LE(t->dt().usec / 1000000, after);
            // The InstanceID appears as a property and as a key of the path, and the two must
            // agree.
            EXPECT_EQ(propText(i, "InstanceID"), keyText(i.path, "InstanceID"));
        }
        const cimom::InstanceData *one = withID(all.instances, statsID("alpha", r.type, r.device));
        ASSERT_NE(one, nullptr);
        for (const Expect &e : r.props)
            EXPECT_EQ(propText(*one, e.property), e.value) << e.property;
    }
}

TEST(OutsideStatsModels, TheDeviceIDOfEachObjectIsTheKeyOfItsElement) {
    for (const StatsModel &m : kModels) {
        SCOPED_TRACE(m.cls);
        cimom::Outcome elements = cimom::enumerateInstances(classPath(m.elementClass));
        ASSERT_TRUE(elements.ok()) << elements.effectiveMessage();
        Texts keys;
        // The element classes list the objects of other filers too, while the statistics names are
        // expected for alpha alone, so the elements are narrowed to alpha first.
        for (const auto &e : elements.instances)
            if (keyText(e.path, "SystemName") == "KALIX:alpha")
                keys.push_back(propText(e, m.elementKey));
        cimom::Outcome names = cimom::enumerateInstanceNames(classPath(m.cls));
        ASSERT_TRUE(names.ok()) << names.effectiveMessage();
        Texts devices;
        for (const auto &p : names.paths) {
            cimom::Scope scope;
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            // Takes the device ID back out of the path's key. The text belongs to the caller: it
            // is copied into the list and then released with kvrfree.
            char *dev = getDevIDFromPath(kalixCimomBroker(), cimom::newObjectPath(p), &st);
            ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            ASSERT_NE(dev, nullptr);
            devices.push_back(dev);
            kvrfree(dev);
        }
        // Two empty lists would compare as equal, so the test first makes sure that there is
        // something to compare.
        EXPECT_FALSE(devices.empty());
        EXPECT_EQ(sorted(devices), sorted(keys));
    }
}

TEST(OutsideStatsModels, ACounterTheFilerDoesNotKeepIsLeftOut) {
    struct Case {
        const char *cls, *id;
        std::vector<Expect> props;
    };
    // A counter that is kept and stands at zero is still reported: WriteIOs of lun1 is "0", while
    // KBytesWritten is absent.
    const Case cases[] = {
        // lun1 has no write_data: neither it nor the sum it is part of
        {"KALIX_StorageVolumeStats", "KALIX:alpha:StorageVolume:/vol/vol0/lun1",
         {{"TotalIOs", "9"}, {"ReadIOs", "9"}, {"WriteIOs", "0"}, {"KBytesRead", "36"}, {"KBytesWritten", "<none>"},
          {"KBytesTransferred", "<none>"}}},
        // the filer keeps no counters of 0a.17 at all
        {"KALIX_DiskExtentStats", "KALIX:alpha:DiskExtent:0a.17",
         {{"ElementType", "10"}, {"TotalIOs", "<none>"}, {"ReadIOs", "<none>"}, {"KBytesRead", "<none>"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        cimom::Outcome o = cimom::getInstance(instanceIDPath(c.cls, c.id));
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        ASSERT_EQ(o.instances.size(), 1u);
        // The object has its time even when none of its counters could be filled in, as for 0a.17.
        EXPECT_NE(propText(o.instances[0], "StatisticTime"), "<none>");
        for (const Expect &e : c.props)
            EXPECT_EQ(propText(o.instances[0], e.property), e.value) << e.property;
    }
}

TEST(OutsideStatsModels, AnAlteredKeyNamesNothing) {
    for (const StatsModel &m : kModels) {
        SCOPED_TRACE(m.cls);
        const std::string id = statsID("alpha", m.typeText, m.someDevice);
        // The unaltered key must work first, so that the failures below can be put down to the
        // alteration.
        cimom::Outcome found = cimom::getInstance(instanceIDPath(m.cls, id));
        ASSERT_TRUE(found.ok()) << found.effectiveMessage();
        EXPECT_EQ(keyText(found.instances.at(0).path, "InstanceID"), id);
        // Each variant spoils one part. For the disk these are "0a.16x" and "0a.1" as the device,
        // a filer that lacks the device, a type that does not exist, and an ID that ends after the
        // type. A lookup that compared only the beginning or only the device part would let one of
        // them through.
        for (const std::string &altered :
             {id + "x", id.substr(0, id.size() - 1), statsID("empty", m.typeText, m.someDevice),
              statsID("alpha", "Other", m.someDevice), std::string("KALIX:alpha:") + m.typeText}) {
            SCOPED_TRACE(altered);
            cimom::Outcome gone = cimom::getInstance(instanceIDPath(m.cls, altered));
            EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << gone.effectiveMessage();
            EXPECT_EQ(gone.message, std::string(m.cls) + " Instance not found");
        }
    }
}

TEST(OutsideStatsModels, TheFilterWordNamesOneElementAndNoWordEveryOne) {
    cimom::Scope scope;
    FilerRec alpha("alpha");
    for (const StatsModel &m : kModels) {
        SCOPED_TRACE(m.cls);
        ModelLibrary lib(m.library);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        // The unfiltered list is what the null word must give later, in the same order.
        CMPIArray *names = lib.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st,
                                                   cimom::newObjectPath(classPath(m.cls)), alpha);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        const Texts every = keyTexts(names, "InstanceID");
        freeCMPIArray(names);
        // With a single element, a filter that did nothing would pass unnoticed.
        ASSERT_GE(every.size(), 2u);
        struct Case {
            const char *word;
            Texts ids;
        };
        // Begins with a real device, as "e0a9" does with "e0a", so a comparison by prefix would
        // wrongly find something. The cases below keep a pointer into this string, so it is
        // declared outside their loop.
        const std::string unknown = std::string(m.someDevice) + "9";
        for (const Case &c : {Case{m.someDevice, {statsID("alpha", m.typeText, m.someDevice)}}, Case{nullptr, every},
                              Case{unknown.c_str(), {}}}) {
            SCOPED_TRACE(c.word != nullptr ? c.word : "<none>");
            for (bool instances : {false, true}) {
                // The filter word travels as an integer that holds the pointer; a null word
                // becomes 0.
                CMPIArray *a = lib.associated(alpha, reinterpret_cast<std::intptr_t>(c.word), nullptr, instances, &st);
                EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
                // An unknown word gives an empty array here, not a null one as in the TCP and CIFS
                // endpoint models.
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(keyTexts(a, "InstanceID"), c.ids);
                if (instances && !c.ids.empty()) {
                    // Shows that the second pass returns filled instances and not just their keys.
                    EXPECT_NE(propText(instancesOf(a).at(0), "ElementType"), "<none>");
                }
                freeCMPIArray(a);
            }
        }
    }
}

TEST(OutsideStatsModels, AFilerThatCannotBeReadFailsTheRequest) {
    cimom::Scope scope;
    struct Case {
        const char *library;
        const char *filer;
        unsigned port;
        const char *reason;   // the end of the status text, when the filer gave one
    };
    // Port 1 stands for a filer that does not answer, which each of the four models must report.
    // Gamma does answer, and its refusal must reach the caller in the filer's own words.
    const Case cases[] = {
        {KVR_MODEL_ETHERNETPORTSTATS_FILE, "alpha", 1, nullptr},
        {KVR_MODEL_STORAGEVOLUMESTATS_FILE, "alpha", 1, nullptr},
        {KVR_MODEL_QUORVELEXTENTSTATS_FILE, "alpha", 1, nullptr},
        {KVR_MODEL_DISKEXTENTSTATS_FILE, "alpha", 1, nullptr},
        // gamma lists its LUNs and volumes but refuses every counter
        {KVR_MODEL_STORAGEVOLUMESTATS_FILE, "gamma", 0, "Counters are being reset"},
        {KVR_MODEL_QUORVELEXTENTSTATS_FILE, "gamma", 0, "Counters are being reset"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.library) + " " + c.filer);
        ModelLibrary lib(c.library);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        FilerRec filer(c.filer, c.port);
        // Starts as OK, so the failure checked below must have been set by the model.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIArray *a = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                               cimom::newObjectPath(classPath("KALIX_StorageSystem")), filer, nullptr);
        EXPECT_EQ(a, nullptr);
        freeCMPIArray(a);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        // Only the end of the text is compared, which leaves whatever the library puts before the
        // reason open. An unreachable filer has no words of its own to check.
        if (c.reason != nullptr) {
            EXPECT_TRUE(msgOf(st).ends_with(c.reason)) << msgOf(st);
        }
    }
    // A filer that answers and has no elements has no statistics, and that is no failure.
    FilerRec empty("empty");
    for (const StatsModel &m : kModels) {
        SCOPED_TRACE(m.cls);
        ModelLibrary lib(m.library);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIArray *a = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                               cimom::newObjectPath(classPath(m.cls)), empty, nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        // A null array means failure in this test, so a filer without elements must return an
        // array, with nothing in it.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ft->getSize(a, nullptr), 0u);
        freeCMPIArray(a);
    }
}

TEST(OutsideStatsModels, EnumerationsGiveTheirOwnClassInTheNamespaceOfAnyPath) {
    cimom::Scope scope;
    FilerRec alpha("alpha");
    cimom::PathData service = classPath("KALIX_BlockStatisticsService");
    // A namespace and a class that are not the model's own. The results must take over the
    // namespace but neither the class nor the Name and SystemName keys; a model that copied the
    // path it was given would fail on the class or on the count of keys.
    service.nameSpace = "root/elsewhere";
    service.setKey("Name", cimom::Value::ofString("KALIX Block Statistics Service"));
    service.setKey("SystemName", cimom::Value::ofString("KALIX:alpha"));
    // The manifest model is not in the table of statistics models, so it is put in first and the
    // others are added to it.
    std::vector<std::pair<const char *, const char *>> libraries = {
        {KVR_MODEL_BLOCKSTATISTICSMANIFEST_FILE, "KALIX_BlockStatisticsManifest"}};
    for (const StatsModel &m : kModels)
        libraries.emplace_back(m.library, m.cls);
    for (const auto &[library, cls] : libraries) {
        SCOPED_TRACE(cls);
        ModelLibrary lib(library);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIArray *a = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                               cimom::newObjectPath(service), alpha, nullptr);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        const auto instances = instancesOf(a);
        freeCMPIArray(a);
        // Without this, a model that returned nothing would pass the loop below unchecked.
        ASSERT_FALSE(instances.empty());
        for (const auto &i : instances) {
            EXPECT_EQ(i.path.className, cls);
            EXPECT_EQ(i.path.nameSpace, "root/elsewhere");
            EXPECT_EQ(i.path.keys.size(), 1u) << i.path.toString();   // InstanceID alone
        }
    }
}

// ---- Manifests ----

constexpr const char *kIncludes[] = {
    "IncludeIdleTimeCounter", "IncludeIOTimeCounter", "IncludeKBytesRead", "IncludeKBytesTransferred",
    "IncludeKBytesWritten", "IncludeMaintOp", "IncludeMaintTimeCounter", "IncludeReadHitIOs",
    "IncludeReadHitIOTimeCounter", "IncludeReadIOs", "IncludeReadIOTimeCounter", "IncludeTotalIOs",
    "IncludeWriteHitIOs", "IncludeWriteHitIOTimeCounter", "IncludeWriteIOs", "IncludeWriteIOTimeCounter"};

// The counters a manifest includes, and that every Include flag is a boolean.
std::set<std::string> includedBy(const cimom::InstanceData &m) {
    std::set<std::string> out;
    for (const char *flag : kIncludes) {
        // A missing, null or non-boolean flag is reported as a failure. Only a flag that is
        // present and not zero counts as included.
        const cimom::Value *v = m.property(flag);
        EXPECT_TRUE(v != nullptr && v->type == CMPI_boolean && !v->null) << flag;
        // Drops the seven letters of "Include", so "IncludeReadIOs" becomes "ReadIOs", the name of
        // the property in the statistics classes.
        if (v != nullptr && v->asUint() != 0)
            out.insert(std::string(flag).substr(7));
    }
    return out;
}

// Calls the model directly for a single filer and returns copies, so the library and the array may
// go before the result is used.
std::vector<cimom::InstanceData> manifestsOf(const char *filerID) {
    ModelLibrary lib(KVR_MODEL_BLOCKSTATISTICSMANIFEST_FILE);
    EXPECT_TRUE(lib.loaded()) << lib.error;
    // Returns by hand because ASSERT_TRUE works only in functions that return void.
    if (!lib.loaded())
        return {};
    FilerRec filer(filerID);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIArray *a = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                           cimom::newObjectPath(classPath("KALIX_BlockStatisticsManifest")), filer,
                                           nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    // An empty vector could come from a null array too, so the null case is ruled out here for
    // each caller.
    EXPECT_NE(a, nullptr);
    auto out = instancesOf(a);
    freeCMPIArray(a);
    return out;
}

using Counters = std::set<std::string>;

TEST(BlockStatisticsManifests, WithoutManifestsOfItsOwnAFilerHasOnePerElementTypeWithWhatItsStatisticsCarry) {
    cimom::Scope scope;
    struct Row {
        const char *type, *name;
        Counters counters;
    };
    // The rows are matched by position, so their order is part of the test. Which counters are
    // included differs by type: the volume row is the only one with IdleTimeCounter, and the port
    // row has just two entries.
    const Row rows[] = {
        {"3", "FrontEndSystem",
         {"KBytesRead", "KBytesTransferred", "KBytesWritten", "ReadHitIOs", "ReadIOs", "TotalIOs", "WriteHitIOs",
          "WriteIOs"}},
        {"5", "BackEndSystem", {"KBytesRead", "KBytesTransferred", "KBytesWritten", "TotalIOs"}},
        {"6", "FrontEndPort", {"KBytesTransferred", "TotalIOs"}},
        {"8", "Volume",
         {"IdleTimeCounter", "KBytesRead", "KBytesTransferred", "KBytesWritten", "ReadHitIOs", "ReadIOs", "TotalIOs",
          "WriteHitIOs", "WriteIOs"}},
        {"9", "Extent", {"KBytesRead", "KBytesTransferred", "KBytesWritten", "ReadIOs", "TotalIOs", "WriteIOs"}},
        {"10", "DiskDrive", {"KBytesRead", "KBytesTransferred", "KBytesWritten", "ReadIOs", "TotalIOs", "WriteIOs"}},
    };
    const auto manifests = manifestsOf("alpha");
    // Must stop the test on a difference, since the loop reads rows by the index of the manifest
    // and would run past the end.
    ASSERT_EQ(manifests.size(), std::size(rows));
    std::map<std::string, Counters> byType;
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        const Row &r = rows[i];
        SCOPED_TRACE(r.name);
        const cimom::InstanceData &m = manifests[i];
        EXPECT_EQ(keyText(m.path, "InstanceID"), std::string("KALIX:alpha:Manifest:") + r.name);
        EXPECT_EQ(propText(m, "ElementName"), r.name);
        EXPECT_EQ(propText(m, "ElementType"), r.type);
        // The text comparison above would accept a number of another width, so the type is checked
        // separately.
        EXPECT_EQ(m.property("ElementType")->type, CMPI_uint16);
        // Kept for the second half of the test, which looks up the manifest by the ElementType of
        // a statistics object.
        byType[r.type] = includedBy(m);
        EXPECT_EQ(byType[r.type], r.counters);
    }

    // Every block counter that a statistics object of this filer carries is included by the
    // manifest of its element type.
    for (const char *cls : {"KALIX_StorageVolumeStats", "KALIX_QuorvelExtentStats", "KALIX_DiskExtentStats",
                            "KALIX_LogicalDiskStats", "KALIX_ConcreteExtentStats", "KALIX_PlexExtentStats"}) {
        SCOPED_TRACE(cls);
        cimom::Outcome all = cimom::enumerateInstances(classPath(cls));
        ASSERT_TRUE(all.ok()) << all.effectiveMessage();
        for (const auto &i : all.instances)
            for (const char *flag : kIncludes) {
                const std::string counter = std::string(flag).substr(7);
                // Works in one direction: a counter that an object carries must be in the
                // manifest, but a manifest may include a counter that a given object lacks, such
                // as the write data of lun1.
                if (i.property(counter) != nullptr) {
                    // An element type without a manifest gives an empty set here, so it shows up
                    // as a failure and not as a crash.
                    EXPECT_TRUE(byType[propText(i, "ElementType")].contains(counter)) << counter << " of " << i.toMof();
                }
            }
    }
}

TEST(BlockStatisticsManifests, AFilersOwnManifestsReplaceTheAgents) {
    cimom::Scope scope;
    const auto manifests = manifestsOf("gamma");
    struct Row {
        const char *name, *type;
        Counters counters;
    };
    // Two of the manifests have type 9, so on this filer a type does not identify a manifest. The
    // InstanceID is built from the name instead, and the counters of the type are split between
    // the two.
    const Row rows[] = {{"VolumeIOs", "8", {"TotalIOs", "ReadIOs"}},
                        {"ExtentIOs", "9", {"TotalIOs"}},
                        {"ExtentKBytes", "9", {"KBytesRead", "KBytesWritten"}}};
    // Guards the access to rows by index, as in the test before.
    ASSERT_EQ(manifests.size(), std::size(rows));
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(keyText(manifests[i].path, "InstanceID"), std::string("KALIX:gamma:Manifest:") + rows[i].name);
        EXPECT_EQ(propText(manifests[i], "ElementType"), rows[i].type);
        EXPECT_EQ(includedBy(manifests[i]), rows[i].counters);
    }
    // A filer that keeps no manifests at all has none, and an empty array says so.
    EXPECT_TRUE(manifestsOf("empty").empty());
}

TEST(BlockStatisticsManifests, AManifestIsFoundByItsKeyAlone) {
    cimom::Outcome found = cimom::getInstance(instanceIDPath("KALIX_BlockStatisticsManifest", "KALIX:gamma:Manifest:ExtentIOs"));
    ASSERT_TRUE(found.ok()) << found.effectiveMessage();
    EXPECT_EQ(propText(found.instances.at(0), "ElementName"), "ExtentIOs");
    EXPECT_EQ(includedBy(found.instances.at(0)), (Counters{"TotalIOs"}));
    // A name cut short by one letter, a name that belongs to another filer, and "Volume". The last
    // is a manifest of the agent, found on alpha but not on gamma, whose own manifests take its
    // place.
    for (const char *altered : {"KALIX:gamma:Manifest:ExtentIO", "KALIX:alpha:Manifest:ExtentIOs",
                                "KALIX:gamma:Manifest:Volume"}) {
        SCOPED_TRACE(altered);
        cimom::Outcome gone = cimom::getInstance(instanceIDPath("KALIX_BlockStatisticsManifest", altered));
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << gone.effectiveMessage();
        EXPECT_EQ(gone.message, "KALIX_BlockStatisticsManifest Instance not found");
    }
}

// ---- Capabilities ----

TEST(BlockStatisticsCapabilities, OnePerFilerWithWhatItsServiceDoes) {
    // Unlike the counters, this is expected from all three filers: gamma, which refuses its
    // counters, and empty, which has no elements, each have their object.
    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_BlockStatisticsCapabilities"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    EXPECT_EQ(sorted(keysOf(all.instances, "InstanceID")),
              (Texts{"KALIX:alpha:alpha", "KALIX:empty:empty", "KALIX:gamma:gamma"}));
    for (const auto &c : all.instances) {
        SCOPED_TRACE(c.toMof());
        // The same six types, in the same order, as the manifests that alpha gets from the agent.
        EXPECT_EQ(propText(c, "ElementTypesSupported"), "3,5,6,8,9,10");
        EXPECT_EQ(propText(c, "SynchronousMethodsSupported"), "4");   // GetStatisticsCollection
        // The property must be there as an array without entries. A missing property would say
        // nothing about asynchronous methods, while the empty array says that there are none.
        const cimom::Value *async = c.property("AsynchronousMethodsSupported");
        ASSERT_NE(async, nullptr);
        EXPECT_TRUE(async->isArray());
        EXPECT_TRUE(async->elems.empty());
        EXPECT_EQ(propText(c, "ClockTickInterval"), "10000");
    }

    const char *kCaps = "KALIX_BlockStatisticsCapabilities";
    cimom::Outcome one = cimom::getInstance(instanceIDPath(kCaps, "KALIX:gamma:gamma"));
    ASSERT_TRUE(one.ok()) << one.effectiveMessage();
    // The ID holds the filer's name twice, and both must fit. The variants change the second, add
    // a letter to it, or change the first.
    for (const char *altered : {"KALIX:gamma:alpha", "KALIX:gamma:gamma2", "KALIX:empty:gamma"}) {
        SCOPED_TRACE(altered);
        cimom::Outcome gone = cimom::getInstance(instanceIDPath(kCaps, altered));
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << gone.effectiveMessage();
    }

    // The service's association end asks with no filter words: the filer's one object.
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_BLOCKSTATISTICSCAPABILITIES_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec alpha("alpha");
    for (bool instances : {false, true}) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        // The 0 is the null first filter word and the nullptr the second. The request comes with
        // the class of the service, yet the object returned is the filer's capabilities.
        CMPIArray *a = lib.associated(alpha, 0, nullptr, instances, &st, "KALIX_BlockStatisticsService");
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_EQ(keyTexts(a, "InstanceID"), (Texts{"KALIX:alpha:alpha"}));
        freeCMPIArray(a);
    }
}

// ---- The storage-access library's counter of one instance ----

TEST(PerfObjectInstance, ACounterReadOrWhyNot) {
    Conn alpha("alpha", gPorts["alpha"]);
    char error[KALIX_PERF_ERROR_SIZE];
    uint64_t v = 0, t = 0;
    // A value that the function has no reason to set, so the check for 0 below shows that it was
    // written on success too.
    int absent = 7;
    ASSERT_EQ(perfGetObjectInstance(alpha.c, "ifnet", "e0b", "recv_packets", &v, &t, &absent, error), 1) << error;
    EXPECT_EQ(v, 8u);
    EXPECT_EQ(absent, 0);
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    // The time must be in seconds, not ahead of this clock and at most 60 seconds behind it.
    EXPECT_LE(t, now);
    EXPECT_GE(t + 60, now);

    // The same filer name on port 1, where nothing is expected to answer; the connection object
    // exists all the same and the call itself has to fail.
    Conn gone("alpha", 1);
    Conn gamma("gamma", gPorts["gamma"]);
    struct Case {
        cxServerInfo *conn;
        const char *object, *instance, *counter;
        int absent;
        const char *reason;   // the end of the error text
    };
    // The absent flag is 1 only when the filer says that the counter, the instance or the object
    // does not exist. A refusal, a dead connection and a missing argument give 0, because none of
    // them tells whether the counter is there. That difference lets a model leave out one counter
    // in the first case and fail the request in the second.
    const Case cases[] = {
        {alpha.c, "lun", "/vol/vol0/lun1", "write_data", 1, "No such counter: write_data of lun:/vol/vol0/lun1"},
        {alpha.c, "disk", "0a.17", "user_reads", 1, "No such instance: 0a.17 of disk"},
        {alpha.c, "tape", "t0", "reads", 1, "No such object: tape"},
        {gamma.c, "lun", "/vol/vol0/lun0", "total_ops", 0, "Counters are being reset"},
        {gone.c, "lun", "/vol/vol0/lun0", "total_ops", 0, nullptr},
        {alpha.c, "lun", nullptr, "total_ops", 0, "perf: invalid arguments"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.object) + " " + (c.instance != nullptr ? c.instance : "<none>") + " " + c.counter);
        // Both are set anew for each case. After a failure the value must still be 7, so a caller
        // never takes a half-read counter for a result, while the flag must have been overwritten
        // with 0 or 1.
        v = 7;
        absent = 7;
        EXPECT_EQ(perfGetObjectInstance(c.conn, c.object, c.instance, c.counter, &v, nullptr, &absent, error), 0);
        EXPECT_EQ(v, 7u);
        EXPECT_EQ(absent, c.absent);
        // Holds for each case, including the dead connection, whose wording is left open.
        EXPECT_NE(error[0], '\0');
        if (c.reason != nullptr) {
            EXPECT_TRUE(std::string(error).ends_with(c.reason)) << error;
        }
    }
}

} // namespace
