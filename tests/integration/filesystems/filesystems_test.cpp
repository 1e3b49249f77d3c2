// File system settings, the choice of a setting for a goal, and the volume operations, against
// the simulator.
#include "fs_world.h"

#include <string>
#include <vector>

using namespace fsworld;

namespace {


// Lookups are compared by pointer, so they have to return the table's own row and not a copy of
// it.
TEST(FSSettings, TableAndLookups) {
    ASSERT_EQ(getNumFSSettings(nullptr), 2u);
    const FileSystemSetting *irongate = getFSSettingAt(nullptr, 0);
    const FileSystemSetting *plain = getFSSettingAt(nullptr, 1);
    EXPECT_STREQ(irongate->mName, "VREN-Irongate");
    EXPECT_STREQ(plain->mName, "VREN-NoIrongate");
    EXPECT_EQ(plain->mDefault, 1);
    EXPECT_EQ(getFSSettingAt(nullptr, 2), nullptr);
    EXPECT_EQ(getFSSettingByID(nullptr, KVR_FSSETTING_KEY(1)), plain);
    // The numeric key is not a row index: keys 1 and 3 both lead to row 1, and key 2 leads to row
    // 0.
    EXPECT_EQ(getFSSettingByID(nullptr, KVR_FSSETTING_KEY(3)), plain);
    EXPECT_EQ(getFSSettingByID(nullptr, KVR_FSSETTING_KEY(2)), irongate);
    EXPECT_EQ(getFSSettingByID(nullptr, "VREN-Irongate"), irongate);
    // A name has to match in full and in case, so neither the lower-case spelling nor a prefix
    // finds a row.
    EXPECT_EQ(getFSSettingByID(nullptr, "vren-irongate"), nullptr);
    EXPECT_EQ(getFSSettingByID(nullptr, "VREN"), nullptr);
    EXPECT_EQ(getFSSettingByID(nullptr, irongate->mFilter), irongate);
    EXPECT_TRUE(areFSSettingsSame(getFSSettingByID(nullptr, KVR_FSSETTING_KEY(1)), plain));

    VolumeInfo worm{};
    worm.isIrongate = 1;
    VolumeInfo ordinary{};
    // A null setting restricts nothing, so the volume passes.
    EXPECT_TRUE(passesFSSettingFilter(nullptr, &worm));
    EXPECT_TRUE(passesFSSettingFilter(irongate, &worm));
    EXPECT_FALSE(passesFSSettingFilter(plain, &worm));
    EXPECT_TRUE(passesFSSettingFilter(plain, &ordinary));
}

// An unknown volume gives a null setting while the status stays clear, so a caller has to test the
// pointer and cannot rely on the status alone.
TEST(FSSettings, SettingOfAVolumeFollowsItsIrongateFlag) {
    FilerRec f("files");
    kvr::KStatus k;
    EXPECT_STREQ(getFSSettingFromVolume(f, "uuid-worm", k.get())->mName, "VREN-Irongate");
    EXPECT_STREQ(getFSSettingFromVolume(f, "uuid-vol1", k.get())->mName, "VREN-NoIrongate");
    EXPECT_EQ(getFSSettingFromVolume(f, "no-such-volume", k.get()), nullptr);
    EXPECT_FALSE(k.failed());
}

// One row of the goal table. A null setting stands for no choice, and an empty message goes with
// success.
struct Goal {
    const char *what;
    std::vector<cimom::Property> properties;
    const char *setting;   // the chosen row, or nullptr
    CMPIrc rc;
    const char *message;
};

// The CIM type counts as well as the number: CopyTarget 5 is accepted as uint16, but the last goal
// row passes it as uint32 and gets a type mismatch.
cimom::Property u16(const char *name, CMPIUint64 v) { return {name, cimom::Value::ofUint(CMPI_uint16, v)}; }
cimom::Property u16s(const char *name, std::vector<CMPIUint64> v) { return {name, array(CMPI_uint16A, v)}; }
cimom::Property u64s(const char *name, std::vector<CMPIUint64> v) { return {name, array(CMPI_uint64A, v)}; }

TEST(FSSettings, ChoiceOfASettingForAGoal) {
    const cimom::Property vren = u16("ActualFileSystemType", 14);
    constexpr CMPIrc kInvalid = CMPI_RC_ERR_INVALID_PARAMETER;
    // The goal "another type first" has two bad values, and the expected message names the file
    // system type, which fixes the order of the checks. For the object count arrays an empty array
    // passes, while {0, 0} is refused for its length although both values are zero. Messages are
    // compared exactly, including the space before the colon that only the value errors have.
    const Goal goals[] = {
        {"type only", {vren}, "VREN-NoIrongate", CMPI_RC_OK, ""},
        {"copy target 5", {vren, u16("CopyTarget", 5)}, "VREN-Irongate", CMPI_RC_OK, ""},
        {"copy target 0", {vren, u16("CopyTarget", 0)}, "VREN-NoIrongate", CMPI_RC_OK, ""},
        {"copy target 1", {vren, u16("CopyTarget", 1)}, "VREN-NoIrongate", CMPI_RC_OK, ""},
        {"copy target 2", {vren, u16("CopyTarget", 2)}, nullptr, kInvalid,
         "Ctx : CopyTarget property must be 0,1,5, or unspecified"},
        {"another type first", {u16("ActualFileSystemType", 13), u16("CopyTarget", 2)}, nullptr, kInvalid,
         "Ctx : ActualFileSystemType property invalid file system type"},
        {"no type", {u16("CopyTarget", 5)}, nullptr, kInvalid,
         "Ctx: Property 'ActualFileSystemType' is a required property"},
        {"sharing 1", {vren, u16("DataExtentsSharing", 1)}, "VREN-NoIrongate", CMPI_RC_OK, ""},
        {"sharing 2", {vren, u16("DataExtentsSharing", 2)}, nullptr, kInvalid,
         "Ctx : DataExtentsSharing property must be 1, or unspecified"},
        {"case 2", {vren, u16("FilenameCaseAttributes", 2)}, nullptr, kInvalid,
         "Ctx : FilenameCaseAttributes property must be 0,1, or unspecified"},
        {"object size 0", {vren, u64s("ObjectSize", {0}), u64s("NumberOfObjectsMax", {})}, "VREN-NoIrongate",
         CMPI_RC_OK, ""},
        {"object size 7", {vren, u64s("ObjectSize", {7})}, nullptr, kInvalid,
         "Ctx : ObjectSize property element [0]  - expected value 0"},
        {"two objects", {vren, u64s("NumberOfObjectsMin", {0, 0})}, nullptr, kInvalid,
         "Ctx : NumberOfObjectsMin property has too many elements"},
        {"formats", {vren, u16s("FilenameFormats", {1, 2, 4}), u16s("FilenameStreamFormats", {1, 8})},
         "VREN-NoIrongate", CMPI_RC_OK, ""},
        {"VMS", {vren, u16s("FilenameFormats", {1, 3})}, nullptr, kInvalid,
         "Ctx : FilenameFormats cannot specify VMS support"},
        {"UCS-32", {vren, u16s("FilenameStreamFormats", {6})}, nullptr, kInvalid,
         "Ctx : FilenameStreamFormats cannot specify UCS-32 support"},
        {"copy target of another type", {vren, {"CopyTarget", cimom::Value::ofUint(CMPI_uint32, 5)}}, nullptr,
         CMPI_RC_ERR_TYPE_MISMATCH, "Ctx: Property 'CopyTarget' wrong type"},
    };
    for (const Goal &g : goals) {
        SCOPED_TRACE(g.what);
        cimom::InstanceData goal;
        goal.path = classPath("KALIX_FSSetting");
        for (const auto &p : g.properties)
            goal.setProperty(p.name, p.value);
        // A new status for each goal keeps the error of one row from showing up in the next.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        const FileSystemSetting *row =
            chooseBestFileSystemSetting(kalixCimomBroker(), nullptr, cimom::newInstance(goal), "Ctx", &st);
        // A null row is turned into an empty string, so "nothing chosen" can be compared like a
        // name.
        EXPECT_EQ(row == nullptr ? "" : std::string(row->mName), g.setting ? g.setting : "");
        EXPECT_EQ(st.rc, g.rc);
        EXPECT_EQ(msgOf(st), g.message);
    }
}

// Owns a volume record fetched from the filer and frees it at the end of the scope. The filer
// record used for the fetch is gone once the constructor returns. A UUID that is not found leaves
// v null without a failed status, so tests check v before using it, and freeVolume is then called
// with null.
struct Volume {
    VolumeInfo *v;
    Volume(const char *filer, const char *uuid) {
        FilerRec f(filer);
        kvr::KStatus k;
        v = getFileSystemFromUUID(f, uuid, k.get());
        EXPECT_FALSE(k.failed()) << k.text();
    }
    ~Volume() { freeVolume(v); }
};

// Fetches the volume anew on each call, so it shows the filer's present state and not that of a
// record read earlier. The returned string is built before vol is destroyed and its record freed.
std::string stateOf(const char *filer, const char *uuid) {
    Volume vol(filer, uuid);
    return vol.v == nullptr ? "<gone>" : vol.v->state;
}

// The steps depend on each other: destroying is refused while the volume is online, works once it
// is off line, and leaves nothing to take off line afterwards. The filer really changes, so no
// later test in the run can count on tmp.
TEST(VolumeOperations, OfflineAndDestroy) {
    FilerRec f("nocifs");
    Volume tmp("nocifs", "nocifs-tmp");
    ASSERT_NE(tmp.v, nullptr);
    EXPECT_STREQ(tmp.v->name, "tmp");
    {
        kvr::KStatus k;
        destroyFileSystem(f, tmp.v, k.get());
        // The std::string on one side makes this a comparison of characters; two plain char
        // pointers would be compared by address.
        EXPECT_EQ(k.text() == nullptr ? "" : k.text(), std::string("Volume 'tmp' is online; take it offline first"));
    }
    for (int round = 0; round < 2; ++round) {   // off line twice: the second is no failure
        kvr::KStatus k;
        takeFileSystemOfflineNoCache(f, tmp.v, 0, k.get());
        EXPECT_FALSE(k.failed()) << k.text();
        EXPECT_EQ(stateOf("nocifs", "nocifs-tmp"), "offline");
    }
    {
        kvr::KStatus k;
        destroyFileSystem(f, tmp.v, k.get());
        EXPECT_FALSE(k.failed()) << k.text();
        EXPECT_EQ(stateOf("nocifs", "nocifs-tmp"), "<gone>");
    }
    {
        kvr::KStatus k;
        // The local record outlives the volume on the filer, so its name can still be used and the
        // call fails with a message naming it.
        takeFileSystemOfflineNoCache(f, tmp.v, 0, k.get());
        EXPECT_EQ(k.text() == nullptr ? "" : k.text(), std::string("No volume named 'tmp' exists"));
    }
    Volume root("nocifs", "nocifs-vol0");
    kvr::KStatus k;
    destroyFileSystem(f, root.v, k.get());
    EXPECT_EQ(k.text() == nullptr ? "" : k.text(), std::string("Cannot destroy the root volume"));
    // A refused destroy must also leave the root volume as it was.
    EXPECT_EQ(stateOf("nocifs", "nocifs-vol0"), "online");
}

TEST(VolumeOperations, CifsSessionsOfAVolume) {
    FilerRec f("files");
    Volume vol1("files", "uuid-vol1");
    Volume vol10("files", "uuid-vol10");
    ASSERT_NE(vol1.v, nullptr);
    kvr::KStatus k;
    // 45 sessions in batches of 20: the one on vol1 is in the third batch.
    EXPECT_EQ(isFileSystemInUse(f, vol1.v, k.get()), 1);
    EXPECT_FALSE(k.failed()) << k.text();
    // The counts are totals over the whole simulator log, so another test that runs this check on
    // the same filer earlier would shift them. The single end request shows that the listing is
    // closed even when the search stops at a match.
    EXPECT_EQ(requestsSent("files", "cifs-session-list-iter-next"), 3);
    EXPECT_EQ(requestsSent("files", "cifs-session-list-iter-end"), 1);
    // No session uses vol10: every batch is read until the filer ends the listing.
    EXPECT_EQ(isFileSystemInUse(f, vol10.v, k.get()), 0);
    EXPECT_FALSE(k.failed()) << k.text();
    // The 45 sessions fill three batches, so the fourth request is the one that finds the end. The
    // session on vol1 must not count for vol10, although one name begins with the other.
    EXPECT_EQ(requestsSent("files", "cifs-session-list-iter-next"), 3 + 4);
    EXPECT_EQ(requestsSent("files", "cifs-session-list-iter-end"), 2);
}

// The second batch equals the first, so the check gives up after two requests instead of looping,
// and still closes the listing. It answers 0 here as it does for an unused volume; only the status
// tells the two apart.
TEST(VolumeOperations, AFilerRepeatingItsSessionBatchFailsTheCheck) {
    FilerRec f("repeat");
    Volume other("files", "uuid-vol10");
    kvr::KStatus k;
    EXPECT_EQ(isFileSystemInUse(f, other.v, k.get()), 0);
    EXPECT_EQ(k.text() == nullptr ? "" : k.text(), std::string("Filer repeated a batch of the CIFS session listing"));
    EXPECT_EQ(requestsSent("repeat", "cifs-session-list-iter-next"), 2);
    EXPECT_EQ(requestsSent("repeat", "cifs-session-list-iter-end"), 1);
    // Without CIFS the filer's own reason stands.
    FilerRec nocifs("nocifs");
    kvr::KStatus k2;
    EXPECT_EQ(isFileSystemInUse(nocifs, other.v, k2.get()), 0);
    EXPECT_EQ(k2.text() == nullptr ? "" : k2.text(), std::string("CIFS is not running"));
}

} // namespace
