// Primordial pools against kalix-filersim: the disk primordial pools and their capabilities
// (with CreateSetting and its setting), the configuration capabilities, and the disk and pool
// associations through kalix-cimom.
#include "disks_world.h"

#include <kvr_loader.h>

using namespace diskworld;

namespace {

using Texts = std::vector<std::string>;

// Reads one key from each object of a reply and keeps the reply's order. An object with "keys" is
// read there, any other through its "properties", so name and instance replies both work. A reply
// without "objects" gives an empty list. The key must be present in each object, and get throws
// when its value is not a string.
Texts pathKeys(const json &doc, const char *key) {
    Texts out;
    for (const json &o : doc.value("objects", json::array()))
        out.push_back(o.contains("keys") ? o["keys"][key]["value"].get<std::string>()
                                         : o["properties"][key]["value"].get<std::string>());
    return out;
}

// The state word is not checked against the known ones, which lets the tests build IDs such as the
// one ending in :Broken.
std::string capsID(const std::string &filer, const char *word) {
    return idOf(filer, "PrimordialPoolCapabilities") + ":" + word;
}
std::string poolID(const std::string &filer, const char *word) {
    return idOf(filer, std::string("DiskPrimordialPool:") + word);
}
// Fits only classes whose single key is InstanceID. The id is not escaped, so it must not hold a
// quote or a backslash.
std::string path(const char *cls, const std::string &id) {
    return std::string(cls) + ".InstanceID=\"" + id + "\"";
}

TEST(PrimordialPoolCapabilities, ThreePerFilerWithTheFailoverStateWhateverItsCase) {
    ModelLibrary lib(KVR_MODEL_PRIMORDIALPOOLCAPABILITIES_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    // alpha writes "CONNECTED", gamma "connected": both are a connected pair; types has none.
    for (auto [filer, nspf] : {std::pair{"alpha", "TRUE"}, {"gamma", "TRUE"}, {"types", "FALSE"}}) {
        SCOPED_TRACE(filer);
        FilerRec f(filer);
        cimom::Scope scope;
        CMPIStatus st{CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_PrimordialPoolCapabilities"));
        CMPIArray *a = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st, ref,
                                              f, nullptr);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_EQ(keyTexts(a, "InstanceID"),
                  (Texts{capsID(filer, "Spare"), capsID(filer, "Present"), capsID(filer, "Other")}));
        // The list check above does not stop the test when it fails, so a null array has to be
        // caught here before its size is read.
        for (CMPICount i = 0; a != nullptr && i < a->ft->getSize(a, nullptr); ++i) {
            cimom::InstanceData inst =
                cimom::toInstanceData(a->ft->getElementAt(a, i, nullptr).value.inst);
            EXPECT_EQ(propText(inst, "NoSinglePointOfFailure"), nspf);
            EXPECT_EQ(propText(inst, "NoSinglePointOfFailureDefault"), nspf);
            EXPECT_EQ(propText(inst, "PackageRedundancyMax"), "2");
            EXPECT_EQ(propText(inst, "ElementType"), "5");
        }
    }
}

TEST(PrimordialPoolCapabilities, PoolTypeFilterAndPathsWithoutAState) {
    ModelLibrary lib(KVR_MODEL_PRIMORDIALPOOLCAPABILITIES_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec alpha("alpha");
    // type is the filter passed to associated(): 0 asks for the three capabilities together, 2
    // keeps Present and 3 keeps Other, the numbers that mExists of the disk pool gives for these
    // states. 4 must fail. A null error means the row expects success and compares ids.
    struct Row {
        std::intptr_t type;
        Texts ids;
        const char *error;
    } rows[] = {
        {0, {capsID("alpha", "Spare"), capsID("alpha", "Present"), capsID("alpha", "Other")}, nullptr},
        {2, {capsID("alpha", "Present")}, nullptr},
        {3, {capsID("alpha", "Other")}, nullptr},
        {4, {}, "KALIX_PrimordialPoolCapabilitiesInstance ID is null due to insufficient memory or "
                "invalid pool type"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        cimom::Scope scope;
        CMPIStatus st{CMPI_RC_OK, nullptr};
        CMPIArray *a = lib.associated(alpha, row.type, nullptr, false, &st);
        if (row.error != nullptr) {
            EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(msgOf(st), row.error);
        } else {
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(keyTexts(a, "InstanceID"), row.ids);
        }
    }
    // A path whose ID names no disk state does not exist.
    cimom::Scope scope;
    CMPIObjectPath *none = cimom::newObjectPath(
        instanceIDPath("KALIX_PrimordialPoolCapabilities", capsID("alpha", "Broken")));
    // 0 means that the instance does not exist. The last argument can return a filer, as in the
    // disk pool test, and is null because only the answer matters here.
    EXPECT_EQ(lib.inst.mExists(kalixCimomBroker(), cimom::newContext(), none, nullptr), 0);
    json got = cimomJson({"gi", path("KALIX_PrimordialPoolCapabilities", capsID("alpha", "Broken"))});
    EXPECT_EQ(got["exit"], 6);
    EXPECT_NE(got["err"].get<std::string>().find("Instance not found"), std::string::npos);
}

TEST(PrimordialPoolCapabilities, CreateSettingGivesTheDefaultRaid4SettingThatGiResolves) {
    json out = cimomJson({"cm", path("KALIX_PrimordialPoolCapabilities", capsID("alpha", "Spare")),
                          "CreateSetting"});
    ASSERT_EQ(out["exit"], 0) << out["err"];
    EXPECT_EQ(out["returnValue"]["value"], 0);
    // Indexing a non-const json adds a null member for an absent name, and reading that null as a
    // string would throw, so the test ends here instead.
    ASSERT_TRUE(out["outArgs"].contains("NewSetting")) << out.dump();
    EXPECT_EQ(out["outArgs"]["NewSetting"]["type"], "ref");
    const std::string setting = out["outArgs"]["NewSetting"]["value"];
    json got = cimomJson({"gi", setting});
    ASSERT_EQ(got["exit"], 0) << setting << got["err"];
    const json &p = got["objects"][0]["properties"];
    EXPECT_EQ(p["InstanceID"]["value"], idOf("alpha", "raid4:Default"));
    // The default goals lie below what the capabilities allow: for alpha the first test expects a
    // PackageRedundancyMax of 2 and a NoSinglePointOfFailure of TRUE, while the setting has 1 and
    // false.
    EXPECT_EQ(p["PackageRedundancyGoal"]["value"], 1);
    EXPECT_EQ(p["NoSinglePointOfFailure"]["value"], false);

    // The capabilities of a state that does not exist have no setting to give.
    json missing = cimomJson({"cm", path("KALIX_PrimordialPoolCapabilities", capsID("alpha", "Broken")),
                              "CreateSetting"});
    // Only a failure is required, not a certain code. The reply may lack outArgs, and value() then
    // supplies an empty object to search.
    EXPECT_NE(missing["exit"], 0) << missing.dump();
    EXPECT_FALSE(missing.value("outArgs", json::object()).contains("NewSetting"));
}

TEST(ConfigurationCapabilities, PoolAndStorageConfigurationLists) {
    json pools = cimomJson({"ei", "KALIX_ConcretePoolConfigCapabilities"});
    ASSERT_EQ(pools["exit"], 0) << pools["err"];
    auto byID = byKey(pools, "InstanceID");
    const json &a = byID[idOf("alpha", "uuid-aggrA")];
    // The index adds a null entry when the pool was not reported, so a missing pool shows up as
    // null here.
    ASSERT_FALSE(a.is_null()) << pools.dump();
    EXPECT_EQ(a["ElementName"]["value"], "uuid-aggrA");
    // JSON arrays are equal only with the same values in the same order, so a reordered list fails
    // these checks too.
    EXPECT_EQ(a["SupportedStorageElementTypes"]["value"], json::array({2, 4, 5}));
    EXPECT_EQ(a["SupportedAsynchronousActions"]["value"], json::array({2, 4, 8, 9}));
    EXPECT_EQ(a["SupportedSynchronousActions"]["value"], json::array({3, 5, 6, 7, 8, 9}));
    EXPECT_EQ(a["SupportedStoragePoolFeatures"]["value"], json::array({2, 3}));
    EXPECT_EQ(a["SupportedStorageElementFeatures"]["value"],
              json::array({2, 3, 4, 5, 6, 8, 9, 10, 12, 13}));
    EXPECT_TRUE(byID.count(idOf("gamma", "uuid-aggrG")));

    json caps = cimomJson({"ei", "KALIX_StorageConfigurationCapabilities"});
    ASSERT_EQ(caps["exit"], 0) << caps["err"];
    auto bySystem = byKey(caps, "InstanceID");
    // The size has to be read before bySystem is indexed below, because indexing with an absent
    // key would add an entry and could hide a missing filer.
    EXPECT_EQ(bySystem.size(), kFilers.size()) << "one per filer";
    const json &c = bySystem["KALIX:alpha"];
    EXPECT_EQ(c["SupportedStorageElementTypes"]["value"], json::array({2, 4, 5, 7}));
    EXPECT_EQ(c["SupportedCopyTypes"]["value"], json::array({2, 4, 5}));
    EXPECT_EQ(c["ElementName"]["value"], "Storage Configuration Capabilities");
    json got = cimomJson({"gi", "KALIX_StorageConfigurationCapabilities.InstanceID=\"KALIX:gamma\""});
    EXPECT_EQ(got["exit"], 0) << got["err"];
    json gone = cimomJson({"gi", "KALIX_StorageConfigurationCapabilities.InstanceID=\"KALIX:nosuch\""});
    EXPECT_NE(gone["exit"], 0);
}

TEST(DiskPrimordialPool, ThreePoolsByDiskStateAndExistsAnswersTheState) {
    json doc = cimomJson({"ei", "KALIX_DiskPrimordialPool"});
    ASSERT_EQ(doc["exit"], 0) << doc["err"];
    auto pools = byKey(doc, "InstanceID");
    const CMPIUint64 disk = 100 * 1024 * 1024;
    // spare 0a.18; present 0a.16 0a.17 0b.20(reconstructing is not present) 0b.21; others
    EXPECT_EQ(pools[poolID("alpha", "Spare")]["TotalManagedSpace"]["value"], disk);
    EXPECT_EQ(pools[poolID("alpha", "Present")]["TotalManagedSpace"]["value"], 3 * disk);
    // Comes to two disks plus 300: with disk at 104857600 that is 209715500. Present has three
    // disks because 0b.20 is not counted in it.
    EXPECT_EQ(pools[poolID("alpha", "Other")]["TotalManagedSpace"]["value"], 3 * disk - disk + 300);
    EXPECT_EQ(pools[poolID("alpha", "Spare")]["Primordial"]["value"], true);

    ModelLibrary lib(KVR_MODEL_DISKPRIMORDIALPOOL_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    // The expected answer is the number of the disk state, not just 0 or 1, and 0 stands for an ID
    // with an unknown word. The first element fixes the pair type to which the bare braces are
    // converted.
    for (auto [word, state] : {std::pair{"Spare", 1}, {"Present", 2}, {"Other", 3}, {"Gone", 0}}) {
        cimom::Scope scope;
        CMPIObjectPath *p = cimom::newObjectPath(instanceIDPath("KALIX_DiskPrimordialPool",
                                                                poolID("alpha", word)));
        // Starts at null for each word, so that the check below can tell whether mExists filled it
        // in. A filer is expected exactly when the state is not 0.
        Filer *f = nullptr;
        EXPECT_EQ(lib.inst.mExists(kalixCimomBroker(), cimom::newContext(), p, &f), state) << word;
        EXPECT_EQ(f != nullptr, state != 0);
        // The filer handed back by mExists is the caller's to release, so each round frees its
        // own.
        freeFiler(f);
    }
}

// ---- Associations through kalix-cimom ----

TEST(DiskAssociations, EachOneWayAndBack) {
    // The drive's DeviceID is the same ID that the package uses as Tag. The rows below therefore
    // expect equal texts at both ends and differ in the key that is read.
    const std::string drive = "KALIX_DiskDrive.SystemCreationClassName=\"KALIX_StorageSystem\","
                              "CreationClassName=\"KALIX_DiskDrive\",SystemName=\"KALIX:alpha\","
                              "DeviceID=\"" + idOf("alpha", "0a.17") + "\"";
    const std::string package = "KALIX_DiskPhysicalPackage.Tag=\"" + idOf("alpha", "0a.17") +
                                "\",CreationClassName=\"KALIX_DiskPhysicalPackage\"";
    // key belongs to the class at the far end, not to the source: DeviceID for a drive, Tag for a
    // package, InstanceID for the others. An empty related list means that the request must
    // succeed and return nothing, as for the Spare pool.
    struct Walk {
        std::string source;
        const char *assoc, *key;
        Texts related;
    } walks[] = {
        {package, "KALIX_DiskRealizes", "DeviceID", {idOf("alpha", "0a.17")}},
        {drive, "KALIX_DiskRealizes", "Tag", {idOf("alpha", "0a.17")}},
        {drive, "KALIX_DiskSoftwareIdentity", "InstanceID", {idOf("alpha", "0a.17")}},
        {path("KALIX_DiskSoftware", idOf("alpha", "0a.17")), "KALIX_DiskSoftwareIdentity",
         "DeviceID", {idOf("alpha", "0a.17")}},
        {path("KALIX_DiskPrimordialPool", poolID("alpha", "Spare")),
         "KALIX_DiskPrimordialPoolCapabilities", "InstanceID", {capsID("alpha", "Spare")}},
        {path("KALIX_PrimordialPoolCapabilities", capsID("gamma", "Other")),
         "KALIX_DiskPrimordialPoolCapabilities", "InstanceID", {poolID("gamma", "Other")}},
        {path("KALIX_ConcretePool", idOf("alpha", "uuid-aggrB")), "KALIX_PoolAllocatedFromDiskPool",
         "InstanceID", {poolID("alpha", "Present")}},
        {path("KALIX_DiskPrimordialPool", poolID("alpha", "Present")),
         "KALIX_PoolAllocatedFromDiskPool", "InstanceID",
         {idOf("alpha", "uuid-aggrA"), idOf("alpha", "uuid-aggrB")}},
        {path("KALIX_DiskPrimordialPool", poolID("alpha", "Spare")),
         "KALIX_PoolAllocatedFromDiskPool", "InstanceID", {}},
    };
    for (const Walk &w : walks) {
        SCOPED_TRACE(w.source + " " + w.assoc);
        json doc = cimomJson({"ain", w.source, "--assoc-class", w.assoc});
        ASSERT_EQ(doc["exit"], 0) << doc["err"];
        // Compared in reply order, so for the Present pool aggrA has to come before aggrB.
        EXPECT_EQ(pathKeys(doc, w.key), w.related);
    }
}

TEST(DiskAssociations, PoolsAllocatedFromThePresentDiskPoolWithTheirDiskSpace) {
    json doc = cimomJson({"ei", "KALIX_PoolAllocatedFromDiskPool"});
    ASSERT_EQ(doc["exit"], 0) << doc["err"];
    // Keyed by the path of the dependent pool, so two objects for the same pool would become one
    // entry and the size checked below counts distinct pools.
    std::map<std::string, json> byPool;
    for (const json &o : doc["objects"]) {
        const std::string dependent = o["properties"]["Dependent"]["value"];
        byPool[dependent] = o["properties"];
        EXPECT_NE(o["properties"]["Antecedent"]["value"].get<std::string>().find(":Present"),
                  std::string::npos) << o.dump();
    }
    ASSERT_EQ(byPool.size(), 3u) << doc.dump() << "aggrA, aggrB on alpha; aggrG on gamma";
    const CMPIUint64 disk = 100 * 1024 * 1024;
    for (const auto &[dependent, props] : byPool)
        EXPECT_EQ(props["SpaceConsumed"]["value"], 2 * disk) << dependent;

    // Without SpaceConsumed in the property list the instances do not carry it.
    json bare = cimomJson({"ei", "KALIX_PoolAllocatedFromDiskPool", "-p", "Antecedent,Dependent"});
    // Needed before the loop, because a failed reply without objects would give the loop nothing
    // to check and let it pass.
    ASSERT_EQ(bare["exit"], 0) << bare["err"];
    for (const json &o : bare["objects"])
        EXPECT_FALSE(o["properties"].contains("SpaceConsumed")) << o.dump();

    // getInstance of a pair whose disk pool is the spare one: not an association.
    const std::string spare = "KALIX_PoolAllocatedFromDiskPool.Antecedent=root/kalix:" +
                              path("KALIX_DiskPrimordialPool", poolID("alpha", "Spare")) +
                              ",Dependent=root/kalix:" + path("KALIX_ConcretePool", idOf("alpha", "uuid-aggrA"));
    // Both ends exist, but aggrA is allocated from the Present pool, so the provider has to check
    // the pair and not just each end.
    json none = cimomJson({"gi", spare});
    EXPECT_EQ(none["exit"], 6) << none["err"];
    EXPECT_NE(none["err"].get<std::string>().find("KALIX_PoolAllocatedFromDiskPool Instance not found"),
              std::string::npos);
}

} // namespace
