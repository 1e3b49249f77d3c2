// The plex extent and snapshot models against kalix-filersim: the objects each filter
// word selects, the values worked out from the records, and the not-found answers.
#include "block_world.h"

#include <string>
#include <vector>

using namespace blockworld;

namespace {

using Texts = std::vector<std::string>;

// One row of a filter table: a code and a text go to the model, and the row passes when the
// DeviceIDs come back as listed in devices. Rows that set failure expect the call to fail, and
// their devices list is then not looked at.
struct FilterCase {
    const char *label;
    std::intptr_t code;
    const char *text;
    Texts devices;
    const char *failure = nullptr;   // the text of a failed call
};

// Loads the library once and sends each row through both associator entry points. The ASSERT on
// loading returns from this helper only, so the calling test goes on after it. Locals are
// destroyed in reverse order: the filer record, then the library, then the scope.
void expectFilters(const char *file, const char *filer, const std::vector<FilterCase> &cases) {
    cimom::Scope scope;
    ModelLibrary lib(file);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec rec(filer);
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.label);
        // The path form and the instance form must select the same objects, so one expected list
        // serves both.
        for (bool instances : {false, true}) {
            // A fresh status for each call keeps the result of one row from showing up in the
            // next.
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            CMPIArray *a = lib.associated(rec, c.code, c.text, instances, &st);
            if (c.failure != nullptr) {
                EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
                EXPECT_EQ(msgOf(st), c.failure);
            } else {
                EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
                EXPECT_EQ(keyTexts(a, "DeviceID"), c.devices);
            }
            // The checks above are EXPECTs, which do not return, so the array is released after a
            // mismatch too.
            freeCMPIArray(a);
        }
    }
}

// Fetches one instance by path and compares only the named properties, as text. A property that is
// not listed goes unchecked. A failed fetch ends this helper but not the test that called it.
void expectValues(const cimom::PathData &path,
                  const std::vector<std::pair<const char *, std::string>> &expected) {
    SCOPED_TRACE(path.toString());
    cimom::Outcome o = cimom::getInstance(path);
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // Guards the instances[0] below, which would read past the end of an empty result.
    ASSERT_EQ(o.instances.size(), 1u);
    for (const auto &[name, value] : expected)
        EXPECT_EQ(propText(o.instances[0], name), value) << name;
}

constexpr const char *kPlex = "KALIX_PlexExtent";
constexpr const char *kSnapshot = "KALIX_Snapshot";

// Matching is on whole names: "/aggrM/plex" selects nothing although two plex names begin with it.
// A RAID group selects the plex it lies on, so "/aggrM/plex1/rg0" gives "/aggrM/plex1". A text
// that matches nothing is a success with no objects; only the disk code, which this model does not
// serve, makes the call fail.
TEST(PlexExtentModel, FilterWordsSelectPlexesByAggregateRAIDGroupOrName) {
    const Texts all = {"/aggrA/plex0", "/aggrM/plex0", "/aggrM/plex1", "/tradT/plex0"};
    expectFilters(KVR_MODEL_PLEXEXTENT_FILE, "alpha",
                  {{"none", DEVICENAME_NONE, nullptr, all},
                   {"RAID group", DEVICENAME_RAID, "/aggrM/plex1/rg0", {"/aggrM/plex1"}},
                   {"unknown RAID group", DEVICENAME_RAID, "/aggrM/plex9/rg0", {}},
                   {"plex name", DEVICENAME_PLEX, "/aggrM/plex0", {"/aggrM/plex0"}},
                   {"prefix of a plex name", DEVICENAME_PLEX, "/aggrM/plex", {}},
                   {"mirrored aggregate", DEVICENAME_AGGREGATE, "uuid-aggrM", {"/aggrM/plex0", "/aggrM/plex1"}},
                   {"traditional volume", DEVICENAME_AGGREGATE, "uuid-tradT", {"/tradT/plex0"}},
                   {"unknown aggregate", DEVICENAME_AGGREGATE, "uuid-nothere", {}},
                   {"disk code", DEVICENAME_DISK, "a1", {}, "KALIX_PlexExtent Invalid Device Type"}});
    // A filer without plexes: an empty array.
    expectFilters(KVR_MODEL_PLEXEXTENT_FILE, "empty", {{"none on an empty filer", DEVICENAME_NONE, nullptr, {}}});
}

TEST(PlexExtentModel, LayoutRedundancyAndStatusFromThePlexRecord) {
    // alpha has a spare disk (one more package redundancy); gamma's raid0 plex has none of its own.
    expectValues(devicePath(kPlex, "KALIX:alpha", "/aggrA/plex0"),
                 {{"Name", "/aggrA/plex0"}, {"IsConcatenated", "TRUE"}, {"ExtentStripeLength", "2"},
                  {"PackageRedundancy", "2"}, {"NoSinglePointOfFailure", "TRUE"}, {"DataRedundancy", "1"},
                  {"ExtentStatus", "2"}, {"OperationalStatus", "2"}, {"BlockSize", "512"},
                  {"Primordial", "FALSE"}, {"EnabledState", "5"}, {"RequestedState", "12"},
                  {"EnabledDefault", "2"}, {"Caption", kPlex}, {"ElementName", "<none>"}});
    // Properties with several values appear as one text joined by commas, in the order the model
    // gives them.
    expectValues(devicePath(kPlex, "KALIX:alpha", "/aggrM/plex1"),
                 {{"ExtentStatus", "2,13"}, {"OperationalStatus", "2,3"}, {"HealthState", "10"},
                  {"PackageRedundancy", "3"}, {"IsConcatenated", "FALSE"}, {"ExtentStripeLength", "1"}});
    // NoSinglePointOfFailure follows the redundancy figure in these cases: TRUE for the 2 of
    // "/aggrA/plex0", FALSE for the 1 here.
    expectValues(devicePath(kPlex, "KALIX:gamma", "/aggrZ/plex0"),
                 {{"PackageRedundancy", "1"}, {"NoSinglePointOfFailure", "FALSE"}});

    // A plex without extent status values: ExtentStatus cannot be given, OperationalStatus is left out.
    cimom::Outcome noStatus = cimom::getInstance(devicePath(kPlex, "KALIX:gamma", "/aggrZ/plex1"));
    EXPECT_EQ(noStatus.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(noStatus.message, "KALIX_PlexExtentPlex has no RAID state information");
    // The same plex can be read once the property list leaves ExtentStatus out, so the missing
    // state fails only a request that needs that property.
    cimom::Outcome named = cimom::getInstance(devicePath(kPlex, "KALIX:gamma", "/aggrZ/plex1"),
                                              std::vector<std::string>{"Name", "OperationalStatus"});
    ASSERT_TRUE(named.ok()) << named.effectiveMessage();
    EXPECT_EQ(propText(named.instances[0], "Name"), "/aggrZ/plex1");
    // OperationalStatus was asked for by name and still has no value; unlike ExtentStatus it does
    // not fail the call.
    EXPECT_EQ(propText(named.instances[0], "OperationalStatus"), "<none>");

    // "/aggrZ/plex0" exists on gamma, as read above. Asking alpha for it must fail, which shows
    // that the lookup keeps to the filer in SystemName.
    cimom::Outcome gone = cimom::getInstance(devicePath(kPlex, "KALIX:alpha", "/aggrZ/plex0"));
    EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(gone.message, "KALIX_PlexExtent instance not found");
}

// With SNAPSHOT_FILTER_NONE the text decides: null selects every volume, while "tradT" narrows the
// result to that volume. The two UUID filters split by kind of volume: the flexible one ignores
// uuid-tradT, and the aggregate one finds tradT but nothing for uuid-aggrA.
TEST(SnapshotModel, FilterWordsSelectSnapshotsByVolumeOrAggregate) {
    expectFilters(KVR_MODEL_SNAPSHOT_FILE, "alpha",
                  {{"every volume", SNAPSHOT_FILTER_NONE, nullptr,
                    {"volA:nightly.0", "volA:hourly.0", "volB:weekly.0", "tradT:snap.0"}},
                   {"volume name", SNAPSHOT_FILTER_PATH, "volB", {"volB:weekly.0"}},
                   {"volume name, code 0", SNAPSHOT_FILTER_NONE, "tradT", {"tradT:snap.0"}},
                   {"flexible volume UUID", SNAPSHOT_FILTER_QUORVEL, "uuid-volA", {"volA:nightly.0", "volA:hourly.0"}},
                   {"traditional volume UUID as flexible", SNAPSHOT_FILTER_QUORVEL, "uuid-tradT", {}},
                   {"traditional aggregate", SNAPSHOT_FILTER_CONCRETEEXTENT, "uuid-tradT", {"tradT:snap.0"}},
                   {"aggregate of flexible volumes", SNAPSHOT_FILTER_CONCRETEEXTENT, "uuid-aggrA", {}},
                   {"unknown code", 4, "volA", {}, "KALIX_SnapshotInvalid filter type"}});

    // No snapshots: no array, status OK.
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_SNAPSHOT_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec gamma("gamma");
    // Starts as a failure, so the OK checked below can only come from the call itself.
    CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
    CMPIArray *none = lib.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st,
                                              cimom::newObjectPath(classPath(kSnapshot)), gamma);
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(none, nullptr);
}

TEST(SnapshotModel, FiguresAndDependencyOfEachSnapshot) {
    expectValues(devicePath(kSnapshot, "KALIX:alpha", "volA:nightly.0"),
                 {{"Name", "nightly.0"}, {"Volume", "volA"}, {"Dependency", "0"}, {"AccessTime", "1236848400"},
                  {"BlockSize", "1048576"}, {"CumulativeTotal", "2097152"},
                  // Percentages keep their low 16 bits.
                  {"PercentageOfTotalBlocks", "1"}, {"PercentageOfUsedBlocks", "3"},
                  {"CumulativePercentageOfTotalBlocks", "4"}, {"CumulativePercentageOfUsedBlocks", "5"},
                  {"Caption", kSnapshot}, {"ElementName", "<none>"}, {"OperationalStatus", "<none>"}});
    struct Dependency {
        const char *device, *value;
    };
    // Together with the 0 of nightly.0 above, these rows cover three different Dependency values,
    // and two snapshots on different volumes share the value 2.
    for (const Dependency &d : {Dependency{"volA:hourly.0", "1"}, Dependency{"volB:weekly.0", "2"},
                                Dependency{"tradT:snap.0", "2"}})
        expectValues(devicePath(kSnapshot, "KALIX:alpha", d.device), {{"Dependency", d.value}});

    // Three ways to miss: a DeviceID without a snapshot part, an unknown snapshot on a known
    // volume, and a snapshot name that exists, but on volA and not on volB.
    for (const char *missing : {"volA", "volA:nosuch", "volB:nightly.0"}) {
        SCOPED_TRACE(missing);
        cimom::Outcome o = cimom::getInstance(devicePath(kSnapshot, "KALIX:alpha", missing));
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(o.message, "KALIX_SnapshotNo such instance");
    }
}

} // namespace
