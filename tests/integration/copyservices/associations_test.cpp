// The setting, capability and host access associations against kalix-filersim: both
// directions of each, the properties they add, their own getInstance, and an
// authorized target that follows a view made through ExposePaths.
#include "copy_world.h"

using namespace copyworld;

namespace {

// names chooses between ain, which gives paths with their keys, and ai, which gives whole
// instances; valuesOf reads either. The check is an EXPECT because ASSERT macros cannot be used in
// a function that returns a value, so a caller goes on with the failed answer.
json associators(const std::string &path, const char *assoc, bool names = true) {
    json doc = cimomJson({names ? "ain" : "ai", path, "--assoc-class", assoc});
    EXPECT_EQ(doc["exit"], 0) << assoc << " " << path << ": " << doc["err"];
    return doc;
}

// This returns the association objects themselves and not the far ends. A test that checks
// properties of the link, such as IsCurrent, needs this one.
json references(const std::string &path, const char *assoc) {
    json doc = cimomJson({"ri", path, "--result-class", assoc});
    EXPECT_EQ(doc["exit"], 0) << assoc << " " << path << ": " << doc["err"];
    return doc;
}

TEST(SettingsDefineState, ACloneAndItsAspectBothWays) {
    // The aspect's InstanceID is built from the filer and the clone's serial number, so the LUN
    // SER-CA1 on "old" leads to KALIX:old:SER-CA1.
    json aspect = associators(volumePath("old", "SER-CA1"), "KALIX_SettingsDefineState");
    EXPECT_EQ(valuesOf(aspect, "InstanceID"), std::vector<std::string>{"KALIX:old:SER-CA1"});
    json volume = associators(idPath("KALIX_SynchronizationAspect", "KALIX:new:SER-CB2"),
                              "KALIX_SettingsDefineState");
    EXPECT_EQ(valuesOf(volume, "DeviceID"), std::vector<std::string>{"SER-CB2"});
    // A volume that is no clone, and an aspect whose clone was destroyed, relate to nothing.
    EXPECT_TRUE(associators(volumePath("old", "SER-A"), "KALIX_SettingsDefineState")["objects"].empty());
    // The helper has already checked for exit status 0, so a source object that does not exist
    // gives an empty answer here and not an error.
    EXPECT_TRUE(associators(idPath("KALIX_SynchronizationAspect", "KALIX:old:SER-GONE"),
                            "KALIX_SettingsDefineState")["objects"].empty());
    // Enumerated from the aspects: one object per clone with a parent.
    json all = cimomJson({"ein", "KALIX_SettingsDefineState"});
    // Three clones on "old" and four on "new" make 7. "plain" and "empty" have no clones, and a
    // clone whose parent is gone is not counted.
    EXPECT_EQ(all["objects"].size(), 7u) << all.dump();
}

TEST(ConcretePoolSATC, EachPoolsSettingAndWhichIsTheDefault) {
    json doc = cimomJson({"ei", "KALIX_ConcretePoolSATC"});
    ASSERT_EQ(doc["exit"], 0) << doc["err"];
    // The key is what follows InstanceID=" in the Antecedent path, and 12 is the length of that
    // text. The closing quote stays on the key, which is why the pool names in the rows below end
    // with a quote too.
    std::map<std::string, json> byPool;
    for (const json &o : doc["objects"]) {
        const json &p = o["properties"];
        const std::string caps = p["Antecedent"]["value"];
        byPool[caps.substr(caps.find("InstanceID=\"") + 12)] = p;
    }
    struct Row {
        const char *pool, *setting;
        bool isDefault;
    } rows[] = {
        {"KALIX:plain:uuid-aggrA-plain\"", "RAID_4:Unmirrored", true},
        {"KALIX:plain:uuid-aggrM-plain\"", "RAID_4:Mirrored", false},
        {"KALIX:plain:uuid-aggrQ-plain\"", "RAID_QX:Unmirrored", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pool);
        // Indexing the map with a missing pool would insert a null value and give a confusing
        // failure later, so the pool's presence is checked first.
        ASSERT_TRUE(byPool.count(row.pool)) << doc.dump();
        // The closing quote is part of the searched text, so a setting whose name merely begins
        // the same way does not match.
        EXPECT_NE(byPool[row.pool]["Dependent"]["value"].get<std::string>().find(
                      std::string("KALIX:plain:") + row.setting + "\""),
                  std::string::npos);
        // The value must be a JSON boolean, since nlohmann::json does not treat the number 1 as
        // equal to true.
        EXPECT_EQ(byPool[row.pool]["DefaultSetting"]["value"], row.isDefault);
    }
    // From a setting: the capabilities of every pool whose setting it is.
    json pools = associators(idPath("KALIX_ConcretePoolSetting", "KALIX:old:RAID_4:Unmirrored"),
                             "KALIX_ConcretePoolSATC");
    // Two pools of "old" share this setting, so both capabilities are expected, in the order of
    // the answer.
    EXPECT_EQ(valuesOf(pools, "InstanceID"),
              (std::vector<std::string>{"KALIX:old:uuid-aggrA-old", "KALIX:old:uuid-tvol-old"}));
    // A property list without DefaultSetting leaves it out.
    const std::string first = doc["objects"][0]["path"];
    json bare = cimomJson({"gi", first, "--property-list", "Antecedent"});
    ASSERT_EQ(bare["exit"], 0) << bare["err"];
    EXPECT_FALSE(bare["objects"][0]["properties"].contains("DefaultSetting")) << bare.dump();
    // The same path is read again without a property list. Only with this second read is it clear
    // that the list left the property out, and not that getInstance lacks it.
    json full = cimomJson({"gi", first});
    ASSERT_EQ(full["exit"], 0) << full["err"];
    EXPECT_TRUE(full["objects"][0]["properties"].contains("DefaultSetting"));
    // Objects that are there but not related, and one that is not there.
    for (const std::string &bad :
         {idPath("KALIX_ConcretePoolSetting", "KALIX:old:RAID_4:Mirrored"),
          idPath("KALIX_ConcretePoolSetting", "KALIX:old:RAID_9:None")}) {
        std::string path = first;
        const std::size_t at = path.find("Dependent=");
        // Everything from "Dependent=" to the end is replaced, so the Antecedent stays valid and
        // only the setting is wrong. This relies on Dependent being the last key in the path.
        path = path.substr(0, at) + "Dependent=root/kalix:" + bad;
        SCOPED_TRACE(path);
        json got = cimomJson({"gi", path});
        EXPECT_EQ(got["exit"], 6);
        // Both cases give the same answer, so a caller cannot tell an unrelated setting from a
        // missing one. The class name and the message are joined without a space, and the test
        // expects exactly that text.
        EXPECT_EQ(got["status"], "KALIX_ConcretePoolSATCInstance not found");
    }
}

TEST(LogicalDiskSettingData, EverySettingIsCurrentAndDefault) {
    // The disk's DeviceID is the volume's uuid, and the same uuid ends the InstanceID of its
    // setting. That makes the two directions below easy to compare.
    const std::string disk = "KALIX_LogicalDisk.DeviceID=\"uuid-tvol-old\",CreationClassName="
                             "\"KALIX_LogicalDisk\",SystemCreationClassName=\"KALIX_StorageSystem\","
                             "SystemName=\"KALIX:old\"";
    json refs = references(disk, "KALIX_LogicalDiskSettingData");
    ASSERT_EQ(refs["objects"].size(), 1u) << refs.dump();
    const json &p = refs["objects"][0]["properties"];
    // Both flags are numbers here, unlike DefaultSetting of the pool association, which is a
    // boolean.
    EXPECT_EQ(p["IsCurrent"]["value"], 1);
    EXPECT_EQ(p["IsDefault"]["value"], 1);
    EXPECT_NE(p["SettingData"]["value"].get<std::string>().find("KALIX:old:uuid-tvol-old"),
              std::string::npos);
    json back = associators(idPath("KALIX_LogicalDiskSetting", "KALIX:old:uuid-tvol-old"),
                            "KALIX_LogicalDiskSettingData");
    EXPECT_EQ(valuesOf(back, "DeviceID"), std::vector<std::string>{"uuid-tvol-old"});

    // getInstance of a missing logical disk fails before the setting is looked at.
    std::string missing = refs["objects"][0]["path"];
    // 24 is the length of DeviceID="uuid-tvol-old" with its quotes. Only the disk's part of the
    // path changes; the setting it points to still exists, so the failure must come from the disk.
    missing.replace(missing.find("DeviceID=\"uuid-tvol-old\""), 24, "DeviceID=\"uuid-none\"");
    json got = cimomJson({"gi", missing});
    EXPECT_EQ(got["exit"], 6);
    EXPECT_EQ(got["status"], "KALIX_LogicalDiskSettingDataInstance not found");
}

TEST(HardwareIDAndConfigCaps, MembersAndCapabilitiesBothWays) {
    // The member's identifier contains a colon of its own, iqn.1994-05.com.example:h1. Code that
    // splits such an InstanceID must therefore not cut at the last colon.
    json member = associators(idPath("KALIX_HardwareIDCollection", "KALIX:plain:hosts"),
                              "KALIX_HardwareIDInCollection");
    EXPECT_EQ(valuesOf(member, "InstanceID"),
              std::vector<std::string>{"KALIX:plain:iqn.1994-05.com.example:h1"});
    json collection = associators(idPath("KALIX_StorageHardwareID", "KALIX:plain:iqn.1994-05.com.example:h1"),
                                  "KALIX_HardwareIDInCollection");
    EXPECT_EQ(valuesOf(collection, "InstanceID"), std::vector<std::string>{"KALIX:plain:hosts"});

    // A pool and its capabilities carry the same InstanceID, so the two directions differ only in
    // the class of the path that is asked.
    json caps = associators(idPath("KALIX_ConcretePool", "KALIX:plain:uuid-aggrM-plain"),
                            "KALIX_ConcreteConfigCaps");
    EXPECT_EQ(valuesOf(caps, "InstanceID"), std::vector<std::string>{"KALIX:plain:uuid-aggrM-plain"});
    json pool = associators(idPath("KALIX_ConcretePoolConfigCapabilities", "KALIX:plain:uuid-aggrQ-plain"),
                            "KALIX_ConcreteConfigCaps");
    EXPECT_EQ(valuesOf(pool, "InstanceID"), std::vector<std::string>{"KALIX:plain:uuid-aggrQ-plain"});
}

// A view made through ExposePaths: its controller's privileges are those of its new host,
// and the privilege leads back to that controller only.
TEST(AuthorizedTarget, FollowsAViewMadeThroughExposePaths) {
    // This host differs from the one already in the igroup "hosts", so the old and the new
    // privilege can be told apart below.
    const std::string host = "iqn.2026-12.com.example:copyhost";
    json services = cimomJson({"ein", "KALIX_ControllerConfigurationService"});
    std::string service;
    for (const json &o : services["objects"])
        if (o["keys"]["SystemName"]["value"] == "KALIX:plain")
            service = o["path"];
    // If no service belongs to "plain", the path is still empty and the test stops here instead of
    // calling a method on nothing.
    ASSERT_FALSE(service.empty()) << services.dump();
    json lun = cimomJson({"gi", volumePath("plain", "SER-P")});
    ASSERT_EQ(lun["exit"], 0) << lun["err"];
    // ExposePaths takes LUNs by their Name property and not by the serial number in the path, so
    // the name is read back first.
    const std::string lunName = lun["objects"][0]["properties"]["Name"]["value"];
    json made = cimomJson({"cm", service, "ExposePaths", "LUNames=string[]:" + lunName,
                           "InitiatorPortIDs=string[]:" + host});
    ASSERT_EQ(made["exit"], 0) << made["err"];
    // The exit status only says that the call went through. The method reports its own result in
    // the return value, where 0 is success.
    ASSERT_EQ(made["returnValue"]["value"], 0) << made.dump();
    const std::string controller = made["outArgs"]["ProtocolControllers"]["value"][0];
    // The igroup's name is not chosen by the test, so it is cut out of the controller's path: the
    // text between "SPC:" and the next quote. DeviceID="SPC:hosts" would give "hosts".
    const std::string igroup = controller.substr(controller.find("SPC:") + 4,
                                                 controller.find('"', controller.find("SPC:")) -
                                                     controller.find("SPC:") - 4);

    json privileges = associators(controller, "KALIX_AuthorizedTarget");
    // A privilege is named by igroup and host together, joined with a bar. These checks are
    // EXPECTs, so a mismatch still lets the test go on to HidePaths and take the view away again.
    EXPECT_EQ(valuesOf(privileges, "InstanceID"),
              std::vector<std::string>{"KALIX:plain:" + igroup + "|" + host});
    json controllers = associators(idPath("KALIX_AuthorizedPrivilege", "KALIX:plain:" + igroup + "|" + host),
                                   "KALIX_AuthorizedTarget");
    EXPECT_EQ(valuesOf(controllers, "DeviceID"), std::vector<std::string>{"SPC:" + igroup});
    // The igroup that was there before keeps its own privilege.
    json old = associators(idPath("KALIX_AuthorizedPrivilege", "KALIX:plain:hosts|iqn.1994-05.com.example:h1"),
                           "KALIX_AuthorizedTarget");
    EXPECT_EQ(valuesOf(old, "DeviceID"), std::vector<std::string>{"SPC:hosts"});

    // An object path has commas between its keys, and a comma also separates the elements of a
    // ref[] argument. Each comma is therefore escaped with a backslash, or one path would be read
    // as several: A="x",B="y" becomes A="x"\,B="y".
    json hidden = cimomJson({"cm", service, "HidePaths", "ProtocolControllers=ref[]:" + [&] {
                                 std::string escaped;
                                 for (char c : controller) {
                                     if (c == ',')
                                         escaped += '\\';
                                     escaped += c;
                                 }
                                 return escaped;
                             }()});
    ASSERT_EQ(hidden["exit"], 0) << hidden["err"];
    // The command is run directly here because the associators helper would demand exit status 0.
    // Once the view is gone the test only requires that no controller is returned.
    json gone = cimomJson({"ain", idPath("KALIX_AuthorizedPrivilege", "KALIX:plain:" + igroup + "|" + host),
                           "--assoc-class", "KALIX_AuthorizedTarget"});
    EXPECT_TRUE(gone["objects"].empty()) << gone.dump();
}

} // namespace
