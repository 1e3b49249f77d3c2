// Disk drives, their firmware and their physical packages against kalix-filersim: the type
// and interconnect tables, the states from the RAID state, keys that split back to the disk,
// models filled from the filer's SNMP disk table and the failures that hide every package.
#include "disks_world.h"

#include <kvr_loader.h>

using namespace diskworld;

namespace {

::testing::Environment *const gWorld = ::testing::AddGlobalTestEnvironment(new DiskWorld);

// The filer "types" names each disk after its type, "t." + type, so a row finds its drive by name
// alone: SAS becomes "KALIX:types:t.SAS".
TEST(DiskDrive, TypeAndInterconnectOfEveryDiskType) {
    json doc = cimomJson({"ei", "KALIX_DiskDrive"});
    ASSERT_EQ(doc["exit"], 0) << doc["err"];
    auto drives = byKey(doc, "DeviceID");
    // The types fall into groups that share a pair of numbers. NVMe is expected to give the same 0
    // and 0 as "unknown", which pins down the result for a type the table does not treat
    // specially.
    struct Row {
        const char *type;
        int diskType, interconnect;
    } rows[] = {{"ATA", 2, 3},   {"EATA", 2, 3},  {"XATA", 2, 3}, {"FCAL", 2, 6},
                {"SAS", 2, 5},   {"XSAS", 2, 5},  {"FSAS", 2, 5}, {"BSAS", 2, 4},
                {"MSATA", 2, 4}, {"SATA", 2, 4},  {"SCSI", 2, 0}, {"SSD", 3, 0},
                {"LUN", 1, 0},   {"unknown", 0, 0}, {"NVMe", 0, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        const std::string id = idOf("types", std::string("t.") + row.type);
        // Has to stop the test, since operator[] on the map would otherwise add a null entry for a
        // missing drive and the checks below would compare against that.
        ASSERT_TRUE(drives.count(id)) << doc.dump();
        EXPECT_EQ(drives[id]["DiskType"]["value"], row.diskType);
        EXPECT_EQ(drives[id]["InterconnectType"]["value"], row.interconnect);
        EXPECT_EQ(drives[id]["Name"]["value"], std::string("t.") + row.type);
        EXPECT_EQ(drives[id]["SystemName"]["value"], "KALIX:types");
    }
}

TEST(DiskDrive, HealthAndOperationalStatusFromTheRaidState) {
    json doc = cimomJson({"ei", "KALIX_DiskDrive"});
    ASSERT_EQ(doc["exit"], 0) << doc["err"];
    auto drives = byKey(doc, "DeviceID");
    // Of these disks only the prefailed 0a.19 has an operational status other than 2. Spare and
    // zeroing disks report health 0, not the 5 of a present disk.
    struct Row {
        const char *disk;
        int health, op;
    } rows[] = {
        {"0a.16", 5, 2},   // present
        {"0a.18", 0, 2},   // spare
        {"0a.19", 30, 5},  // broken and prefailed: the prefailure wins
        {"0b.20", 10, 2},  // reconstructing
        {"0b.22", 0, 2},   // zeroing
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.disk);
        // A drive missing from the answer shows up as a null value that operator[] has just
        // inserted, which the next line catches.
        const json &d = drives[idOf("alpha", row.disk)];
        ASSERT_FALSE(d.is_null()) << doc.dump();
        EXPECT_EQ(d["HealthState"]["value"], row.health);
        // OperationalStatus is an array property, so one status is expected as a list of one. The
        // three values below it are the same for every row, whatever the RAID state.
        EXPECT_EQ(d["OperationalStatus"]["value"], json::array({row.op}));
        EXPECT_EQ(d["EnabledState"]["value"], 5);
        EXPECT_EQ(d["RequestedState"]["value"], 12);
        EXPECT_EQ(d["EnabledDefault"]["value"], 2);
    }
    EXPECT_EQ(drives[idOf("alpha", "0a.16")]["RPM"]["value"], 15000);
    EXPECT_EQ(drives[idOf("alpha", "0a.16")]["RPM"]["type"], "uint32");
}

// One string, "KALIX:alpha:0b.20", serves as DeviceID of the drive and as InstanceID of its
// software. Both lookups must take filer and disk name out of it again.
TEST(DiskDrive, DriveAndSoftwareShareTheKeyAndGetSplitsItBack) {
    const std::string id = idOf("alpha", "0b.20");
    const std::string drive = "KALIX_DiskDrive.SystemCreationClassName=\"KALIX_StorageSystem\","
                              "CreationClassName=\"KALIX_DiskDrive\",SystemName=\"KALIX:alpha\","
                              "DeviceID=\"" + id + "\"";
    json got = cimomJson({"gi", drive});
    ASSERT_EQ(got["exit"], 0) << got["err"];
    EXPECT_EQ(got["objects"][0]["properties"]["Name"]["value"], "0b.20");

    json sw = cimomJson({"gi", "KALIX_DiskSoftware.InstanceID=\"" + id + "\""});
    ASSERT_EQ(sw["exit"], 0) << sw["err"];
    const json &p = sw["objects"][0]["properties"];
    EXPECT_EQ(p["InstanceID"]["value"], id);
    EXPECT_EQ(p["VersionString"]["value"], "FW-0b.20");
    EXPECT_EQ(p["Caption"]["value"], "KALIX_DiskSoftware");

    // Unknown disk, another filer's key, a key that does not split, an empty disk name.
    for (const std::string &bad : {idOf("alpha", "9z.99"), idOf("gamma", "0b.20"),
                                   std::string("no-colons"), idOf("alpha", "")}) {
        // Each bad key is tried on both classes, and both must answer "not found" (6) and not some
        // other error, even for a key without any colon.
        SCOPED_TRACE(bad);
        json d = cimomJson({"gi", "KALIX_DiskSoftware.InstanceID=\"" + bad + "\""});
        EXPECT_EQ(d["exit"], 6);
        EXPECT_NE(d["err"].get<std::string>().find("No such instance"), std::string::npos);
        std::string other = drive;
        // Only the DeviceID changes, because the full id occurs nowhere else in the path.
        // SystemName stays "KALIX:alpha", so with the gamma key the two name different filers.
        other.replace(other.find(id), id.size(), bad);
        json e = cimomJson({"gi", other});
        EXPECT_EQ(e["exit"], 6) << e["err"];
    }
}

TEST(DiskDrive, AFilerWithoutDisksGivesAnEmptyArray) {
    // Both models are put through the same steps, with a KALIX_DiskDrive reference path even for
    // the software model.
    for (const char *file : {KVR_MODEL_DISKDRIVE_FILE, KVR_MODEL_DISKSOFTWARE_FILE}) {
        SCOPED_TRACE(file);
        ModelLibrary lib(file);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        FilerRec empty("empty");
        cimom::Scope scope;
        CMPIStatus st{CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_DiskDrive"));
        CMPIArray *a = lib.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st, ref,
                                              empty);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        // The array must exist and have size 0. The physical package model differs here: for the
        // same filer it gives no array at all.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->ft->getSize(a, nullptr), 0u);
        // The association filter word is a plain disk name.
        FilerRec alpha("alpha");
        CMPIArray *one = lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref,
                                             alpha, const_cast<char *>("0a.17"), nullptr);
        // The key to read depends on the model, and the file name tells which one is loaded: a
        // name with "drive" in it means DeviceID, otherwise InstanceID.
        EXPECT_EQ(keyTexts(one, std::string(file).find("drive") != std::string::npos
                                    ? "DeviceID"
                                    : "InstanceID"),
                  std::vector<std::string>{idOf("alpha", "0a.17")});
    }
}

// A RAID state change makes another element (deleted and created), a health change within
// the same key a modification.
TEST(DiskDrive, RaidStateIsPartOfTheIndicationKey) {
    // The second argument asks for the indication functions as well, and the check on their handle
    // makes sure they were loaded before one is called.
    ModelLibrary lib(KVR_MODEL_DISKDRIVE_FILE, true);
    ASSERT_NE(lib.ind.mHandle, nullptr) << lib.error;
    // Builds a record in memory, with no filer involved. DiskInfo starts out zeroed, so the
    // members not set here are null or 0. The strings are literals behind a const_cast, so the
    // code under test must not write to them.
    auto disk = [](const char *state, int prefailed = 0) {
        DiskInfo d{};
        d.mName = const_cast<char *>("0a.16");
        d.mRaidState = const_cast<char *>(state);
        d.mPhysicalBlocks = 2000;
        d.mIsPrefailed = prefailed;
        return d;
    };
    DiskInfo present = disk("present"), broken = disk("broken"), prefailed = disk("present", 1);
    DiskInfo copy = disk("copy"), pending = disk("pending");
    // The comparison answers 1 for elements it takes as equal and 0 for different ones. Two disks
    // with the same name but another RAID state are different.
    EXPECT_EQ(lib.ind.implCompareElements(&present, &broken, 1), 0);
    EXPECT_EQ(lib.ind.implCompareElements(&present, &prefailed, 0), 1) << "health comes from the RAID state";
    EXPECT_EQ(lib.ind.implCompareElements(&copy, &pending, 1), 0);
    // A member-by-member copy that shares its strings with present, so the block count, 4000
    // against 2000, is the only thing that can make the two differ.
    DiskInfo bigger = present;
    bigger.mPhysicalBlocks = 4000;
    EXPECT_EQ(lib.ind.implCompareElements(&present, &bigger, 1), 0);
}

// ---- Physical packages ----

TEST(DiskPhysicalPackage, ModelsFromTheRecordsAndTheSnmpDiskTable) {
    json doc = cimomJson({"ei", "KALIX_DiskPhysicalPackage"});
    ASSERT_EQ(doc["exit"], 0) << doc["err"];
    auto packages = byKey(doc, "Tag");
    // Covers the sources a model can come from: the disk's own record, the SNMP table, and a fixed
    // text when neither has one, as for the spare 0a.18.
    struct Row {
        const char *disk, *model;
    } rows[] = {
        {"0a.16", "M-0a.16"},   // the disk record's own model
        {"0a.17", "M-later"},   // listed twice in the SNMP table: the later row wins
        {"0a.18", "Model Information unavailable for Spare or Partner disks"},
        {"0b.21", "M-0b.21"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.disk);
        const json &p = packages[idOf("alpha", row.disk)];
        // Guards the checks below against a package that is missing from the answer, which
        // operator[] returns as null.
        ASSERT_FALSE(p.is_null()) << doc.dump();
        EXPECT_EQ(p["Model"]["value"], row.model);
        EXPECT_EQ(p["Manufacturer"]["value"], "KXV");
        EXPECT_EQ(p["SerialNumber"]["value"], std::string("SN-") + row.disk);
        EXPECT_EQ(p["CreationClassName"]["value"], "KALIX_DiskPhysicalPackage");
        EXPECT_EQ(p["RemovalConditions"]["value"], 2);
    }
    // gamma refuses every SNMP walk; its disks all carry a model, so none is made.
    for (const char *disk : {"1a.1", "1a.2", "1a.3"})
        EXPECT_EQ(packages[idOf("gamma", disk)]["Model"]["value"], std::string("M-") + disk);
}

// Calls the model directly, since the status, its message and the returned pointer are all checked
// here. One disk without a model of its own is enough to need the table, and if the table cannot
// be used the whole request fails.
TEST(DiskPhysicalPackage, AnUnreadableSnmpTableHidesEveryPackageOfTheFiler) {
    ModelLibrary lib(KVR_MODEL_DISKPHYSICALPACKAGE_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    // A null nameFilter asks for all disks of the filer. A null text means the call is expected to
    // succeed.
    struct Row {
        const char *filer, *nameFilter, *text;
    } rows[] = {
        {"mismatch", nullptr, "KALIX_DiskPhysicalPackage Disk Names and Model mismtach"},
        // the filter names a disk that has its model, but another disk needs the table
        {"mismatch", "2a.1", nullptr},
        {"badname", nullptr,
         "KALIX_DiskPhysicalPackage Bad SNMP Disk Name format, 'disk' field missing"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.filer) + " " + (row.nameFilter ? row.nameFilter : "-"));
        FilerRec filer(row.filer);
        cimom::Scope scope;
        CMPIStatus st{CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_DiskPhysicalPackage"));
        CMPIArray *a = lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref,
                                           filer, const_cast<char *>(row.nameFilter), nullptr);
        if (row.text != nullptr) {
            // Failure means all three together: the error status, the exact message and no array,
            // so a caller never gets a partial list.
            EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(msgOf(st), row.text);
            EXPECT_EQ(a, nullptr);
        } else {
            // A disk that has a model needs no walk when it is the only one asked for.
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(keyTexts(a, "Tag"), std::vector<std::string>{idOf("mismatch", "2a.1")});
        }
    }
    // A filer without disks: no array, status OK.
    FilerRec empty("empty");
    cimom::Scope scope;
    CMPIStatus st{CMPI_RC_OK, nullptr};
    CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_DiskPhysicalPackage"));
    // A null result with status OK means "no packages", so callers of this model have to test the
    // pointer before they ask for the size.
    EXPECT_EQ(lib.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st, ref, empty),
              nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
}

TEST(DiskPhysicalPackage, GetByTagAndNotFound) {
    // Chosen because its model comes from the SNMP table, so the get of a single package has to
    // read the table too and let the later row win, just like the enumeration.
    const std::string tag = idOf("alpha", "0a.17");
    json got = cimomJson({"gi", "KALIX_DiskPhysicalPackage.Tag=\"" + tag +
                                    "\",CreationClassName=\"KALIX_DiskPhysicalPackage\""});
    ASSERT_EQ(got["exit"], 0) << got["err"];
    EXPECT_EQ(got["objects"][0]["properties"]["Model"]["value"], "M-later");
    // The filer is registered and the key is well formed; only the disk does not exist.
    json none = cimomJson({"gi", "KALIX_DiskPhysicalPackage.Tag=\"" + idOf("alpha", "7x.1") +
                                     "\",CreationClassName=\"KALIX_DiskPhysicalPackage\""});
    EXPECT_EQ(none["exit"], 6) << none["err"];
    EXPECT_NE(none["err"].get<std::string>().find("No such instance"), std::string::npos);
}

} // namespace
