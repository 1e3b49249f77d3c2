// LUN clones as synchronization aspects on an old and a new storage OS release, logical
// disk settings, and the fixed replication capabilities and settings with their methods,
// against kalix-filersim.
#include "copy_world.h"

#include <map>

using namespace copyworld;

namespace {

::testing::Environment *const gWorld = ::testing::AddGlobalTestEnvironment(new CopyWorld);

// The aspects of one filer by serial number.
std::map<std::string, json> aspectsOf(const std::string &filer) {
    // One enumeration covers all filers, so the result has to be filtered by filer.
    json doc = cimomJson({"ei", "KALIX_SynchronizationAspect"});
    EXPECT_EQ(doc["exit"], 0) << doc["err"];
    std::map<std::string, json> out;
    // Ids of other filers are dropped by their prefix, and the rest are keyed by the bare serial.
    // The 7 stands for "KALIX:" and the second colon: for "old" the cut is at 3 + 7 = 10, which
    // turns KALIX:old:SER-CA1 into SER-CA1.
    for (const auto &[id, p] : byKey(doc, "InstanceID"))
        if (id.rfind("KALIX:" + filer + ":", 0) == 0)
            out[id.substr(filer.size() + 7)] = p;
    return out;
}

// The parent is known only through the reference in SourceElement, so its serial is cut out of
// that path. 10 is the length of DeviceID=" and the text ends at the next quote. Without a
// DeviceID the result is empty and matches no expected parent.
std::string parentOf(const json &aspect) {
    const std::string source = aspect["SourceElement"]["value"];
    const std::size_t at = source.find("DeviceID=\"");
    return at == std::string::npos ? "" : source.substr(at + 10, source.find('"', at + 10) - at - 10);
}

// One expected aspect. path is the clone's own LUN path, which the aspect shows as its
// ElementName, while parent is a serial number.
struct AspectRow {
    const char *serial, *path, *parent;
    int copyStatus;
    const char *pointInTime;
};

// The function returns nothing so that it can use ASSERT macros. A failed ASSERT leaves only this
// function, not the test that called it.
void expectAspects(const std::string &filer, const std::vector<AspectRow> &rows) {
    auto aspects = aspectsOf(filer);
    // The count catches aspects that should not exist, which the loop over the expected rows
    // cannot see.
    EXPECT_EQ(aspects.size(), rows.size()) << "a clone whose parent is gone has no aspect";
    for (const AspectRow &row : rows) {
        SCOPED_TRACE(filer + " " + row.serial);
        // Indexing the map with a missing serial would add a null entry, so its presence is
        // checked first.
        ASSERT_TRUE(aspects.count(row.serial));
        const json &a = aspects[row.serial];
        EXPECT_EQ(a["ElementName"]["value"], row.path);
        EXPECT_EQ(parentOf(a), row.parent);
        // Serial numbers repeat between the filers, SER-A being on both "old" and "new", so the
        // parent reference must also name the right filer.
        EXPECT_NE(a["SourceElement"]["value"].get<std::string>().find("SystemName=\"KALIX:" + filer + "\""),
                  std::string::npos);
        EXPECT_EQ(a["CopyStatus"]["value"], row.copyStatus);
        EXPECT_EQ(a["WhenPointInTime"]["value"], row.pointInTime);
        // These two values are the same for every clone on both releases, so they are not part of
        // the rows.
        EXPECT_EQ(a["SyncType"]["value"], 8);
        EXPECT_EQ(a["CopyMethodology"]["value"], 2);
    }
}

// Before 7.3.1 the split progress gives the state (error 9093: no split running, so it is
// done), and the backing snapshot's time is the point in time.
TEST(SynchronizationAspect, ClonesOfTwoParentsOnAnOldRelease) {
    // SER-CA1 and SER-CA2 show the same time, and SER-CB1, which has another parent, shows one
    // exactly an hour later. A provider that took one snapshot time for all clones would fail
    // here.
    expectAspects("old", {
        {"SER-CA1", "/vol/vol1/cloneA1", "SER-A", 3, "20110313070640.000000+000"},   // splitting
        {"SER-CA2", "/vol/vol1/cloneA2", "SER-A", 4, "20110313070640.000000+000"},   // all blocks done
        {"SER-CB1", "/vol/vol1/cloneB1", "SER-B", 4, "20110313080640.000000+000"},   // 9093
    });
    // Clones under their parents, parents in the filer's LUN order.
    json names = cimomJson({"ein", "KALIX_SynchronizationAspect"});
    std::vector<std::string> ids = valuesOf(names, "InstanceID");
    // The clones of "old" come first, so the first three ids are kept and those of "new" are cut
    // off. If fewer than three came back, resize would fill up with empty strings and the
    // comparison would fail.
    ids.resize(3);
    EXPECT_EQ(ids, (std::vector<std::string>{"KALIX:old:SER-CA1", "KALIX:old:SER-CA2",
                                             "KALIX:old:SER-CB1"}));
}

// From 7.3.1 on the clone state list gives the state, and no point in time is known.
TEST(SynchronizationAspect, ClonesOfTwoParentsOnANewRelease) {
    // The start of 1970 stands for the unknown point in time. A failed clone and one that the list
    // does not mention both give status 2, so that value alone does not say which of the two
    // happened.
    expectAspects("new", {
        {"SER-CA1", "/vol/vol1/cloneA1", "SER-A", 3, "19700101000000.000000+000"},   // running
        {"SER-CA2", "/vol/vol1/cloneA2", "SER-A", 4, "19700101000000.000000+000"},   // completed
        {"SER-CB1", "/vol/vol1/cloneB1", "SER-B", 2, "19700101000000.000000+000"},   // failed
        {"SER-CB2", "/vol/vol1/cloneB2", "SER-B", 2, "19700101000000.000000+000"},   // not listed
    });
}

TEST(SynchronizationAspect, GetReadsTheCloneBackAndNamesNothingElse) {
    // Reading one aspect by its key must give the same values as the enumeration: status 3 and the
    // parent SER-A.
    json got = cimomJson({"gi", idPath("KALIX_SynchronizationAspect", "KALIX:old:SER-CA1")});
    ASSERT_EQ(got["exit"], 0) << got["err"];
    const json &p = got["objects"][0]["properties"];
    EXPECT_EQ(p["InstanceID"]["value"], "KALIX:old:SER-CA1");
    EXPECT_EQ(p["ElementName"]["value"], "/vol/vol1/cloneA1");
    EXPECT_EQ(p["CopyStatus"]["value"], 3);
    EXPECT_EQ(parentOf(p), "SER-A");

    // The ids fail at different steps: the LUN is no clone, its parent is gone, the serial is
    // unknown or empty, the filer is unknown, or the id cannot be split. The caller sees the same
    // not-found answer for all of them.
    for (const char *id : {"KALIX:old:SER-A",        // a LUN that is no clone
                           "KALIX:old:SER-OR",       // a clone whose parent is gone
                           "KALIX:old:SER-CA1-none", // no LUN has that serial
                           "KALIX:old:", "KALIX:gone:SER-CA1", "no-colons"}) {
        SCOPED_TRACE(id);
        json bad = cimomJson({"gi", idPath("KALIX_SynchronizationAspect", id)});
        EXPECT_EQ(bad["exit"], 6);
        // Class name and message are joined without a space, and the comparison is exact.
        EXPECT_EQ(bad["status"], "KALIX_SynchronizationAspectNo such instance");
    }
}

TEST(SynchronizationAspect, AFilerWithoutClonesGivesNoArray) {
    // The provider library is called directly here, because the test has to tell a null array from
    // an empty one.
    ModelLibrary lib(KVR_MODEL_SYNCHRONIZATIONASPECT_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    for (const char *id : {"plain", "empty"}) {
        SCOPED_TRACE(id);
        FilerRec filer(id);
        cimom::Scope scope;
        CMPIStatus st{CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_SynchronizationAspect"));
        // A null array together with an OK status means that there is nothing to list. The status
        // has to be checked as well, since a null result alone could also come from an error.
        EXPECT_EQ(lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st, ref, filer,
                                          nullptr),
                  nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    }
    // The association answer: the aspect of a clone, none for a LUN that is no clone.
    FilerRec old("old");
    CMPIStatus st{CMPI_RC_OK, nullptr};
    // The LUN's path is handed over as an integer that holds the pointer to its text, so the text
    // must stay alive during the call; a string literal does. The answer is keyed by serial
    // number, so /vol/vol1/cloneB1 gives KALIX:old:SER-CB1.
    CMPIArray *one = lib.associated(old, reinterpret_cast<std::intptr_t>("/vol/vol1/cloneB1"),
                                    nullptr, true, &st);
    EXPECT_EQ(keyTexts(one, "InstanceID"), std::vector<std::string>{"KALIX:old:SER-CB1"});
    CMPIArray *none = lib.associated(old, reinterpret_cast<std::intptr_t>("/vol/vol1/lunA"),
                                     nullptr, false, &st);
    // A LUN that is no clone is a normal case here: the array is null and the status stays OK.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
}

TEST(LogicalDiskSetting, OneSettingPerVolumeOfEitherType) {
    json doc = cimomJson({"ei", "KALIX_LogicalDiskSetting"});
    ASSERT_EQ(doc["exit"], 0) << doc["err"];
    auto settings = byKey(doc, "InstanceID");
    for (const char *uuid : {"uuid-vol1-old", "uuid-tvol-old"}) {
        SCOPED_TRACE(uuid);
        // A uuid that is missing from the answer yields a null value, which the next line reports
        // along with the whole document.
        const json &s = settings[idOf("old", uuid)];
        ASSERT_FALSE(s.is_null()) << doc.dump();
        // The name is made of the class name, a colon and the uuid, without the filer.
        EXPECT_EQ(s["ElementName"]["value"], std::string("KALIX_LogicalDiskSetting:") + uuid);
        EXPECT_EQ(s["PackageRedundancyMin"]["value"], 0);
        EXPECT_EQ(s["PackageRedundancyMax"]["value"], 0);
        // The redundancy values are the same for both volumes, so they are checked inside the loop
        // and not kept in a table.
        EXPECT_EQ(s["PackageRedundancyGoal"]["value"], 2);
        EXPECT_EQ(s["DataRedundancyGoal"]["value"], 1);
        EXPECT_EQ(s["NoSinglePointOfFailure"]["value"], true);
    }
    // The loop above only looks up ids that must exist. This one goes over all settings to show
    // that none was made for the filer without volumes.
    for (const auto &[id, s] : settings)
        EXPECT_EQ(id.rfind("KALIX:empty:", 0), std::string::npos) << "the empty filer has no volume";

    // The three keys name a filer that is not registered, a volume that is not on the filer, and
    // no volume at all. Each gives status 6 with the same text.
    for (const char *bad : {"KALIX:unregistered:uuid-vol1-old", "KALIX:old:uuid-none", "KALIX:old:"}) {
        SCOPED_TRACE(bad);
        json got = cimomJson({"gi", idPath("KALIX_LogicalDiskSetting", bad)});
        EXPECT_EQ(got["exit"], 6);
        EXPECT_EQ(got["status"], "KALIX_LogicalDiskSetting Instance not found");
    }
}

TEST(LogicalDiskSetting, CreateSettingIsNotSupportedAndChangesNothing) {
    kvr::MethodModel lib(KVR_MODEL_LOGICALDISKSETTING_FILE);
    ASSERT_TRUE(lib.loaded());
    cimom::Scope scope;
    // The path names a setting that exists, so the answer 1 below is not caused by a missing
    // object.
    CMPIObjectPath *path =
        cimom::newObjectPath(instanceIDPath("KALIX_LogicalDiskSetting", idOf("old", "uuid-vol1-old")));
    // The state before the call is kept, so the comparison further down covers every setting and
    // not only the one named.
    json before = cimomJson({"ei", "KALIX_LogicalDiskSetting"});
    CMPIStatus st{CMPI_RC_OK, nullptr};
    CMPIData d = lib->mInvokeMethod(kalixCimomBroker(), cimom::newContext(), &st, path,
                                    "CreateSetting", nullptr, nullptr);
    // The call itself succeeds. The refusal is only in the method's return value, 1, so a caller
    // that looks at the status alone would miss it.
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(d.type, CMPI_uint32);
    EXPECT_EQ(d.value.uint32, 1u);
    EXPECT_EQ(cimomJson({"ei", "KALIX_LogicalDiskSetting"})["objects"], before["objects"]);
    lib->mInvokeMethod(kalixCimomBroker(), cimom::newContext(), &st, path, "DeleteSetting",
                       nullptr, nullptr);
    // A method the class does not have is reported differently: the status is an error and its
    // message is just the method's name.
    EXPECT_EQ(st.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    EXPECT_EQ(msgOf(st), "DeleteSetting");
}

TEST(ReplicationCapabilities, ThreeStorageCapabilitiesAndOneOfEachOtherPerFiler) {
    json caps = cimomJson({"ein", "KALIX_StorageReplicationCapabilities"});
    json service = cimomJson({"ein", "KALIX_ReplicationServiceCapabilities"});
    json settings = cimomJson({"ei", "KALIX_ReplicationSettingData"});
    std::vector<std::string> wantCaps, wantOne;
    // The expected order is that of the filer list, with the types 2, 5 and 6 inside each filer,
    // which makes 4 x 3 = 12 storage capabilities. "empty" is included because these objects do
    // not depend on any LUN.
    for (const std::string &f : kCopyFilers) {
        for (const char *type : {"2", "5", "6"})
            wantCaps.push_back(idOf(f, type));
        // The service capabilities and the setting data exist once per filer, so their id ends
        // after the filer's name, as in KALIX:old.
        wantOne.push_back("KALIX:" + f);
    }
    EXPECT_EQ(valuesOf(caps, "InstanceID"), wantCaps);
    EXPECT_EQ(valuesOf(service, "InstanceID"), wantOne);
    EXPECT_EQ(valuesOf(settings, "InstanceID"), wantOne);
    // The values are read from the first object only, which belongs to "old" by the order checked
    // above.
    const json &s = settings["objects"][0]["properties"];
    EXPECT_EQ(s["DesiredCopyMethodology"]["value"], 2);
    EXPECT_EQ(s["TargetElementSupplier"]["value"], 4);
    EXPECT_EQ(s["ThinProvisioningPolicy"]["value"], 7);
    EXPECT_EQ(s["Multihop"]["value"], 1);
    EXPECT_EQ(s["CopyPriority"]["value"], 0);
}

TEST(ReplicationCapabilities, EachSynchronizationTypeHasItsOwnValues) {
    struct Row {
        const char *type, *name;
        // The lists are json values, so each can be compared with a property directly. Braces
        // around one number make an array, so {2} means [2] and not the number 2.
        json synchronous, asynchronous, modify, hostAccessible, specialized;
        int maxReplicas, initialSync;
    } rows[] = {
        {"2", "Mirror Replication Capabilities (Local Farcast)", {2, 4}, {2}, {2}, {6, 13, 15}, {5}, 128, 1},
        {"5", "Snapshot Replication Capabilities (KALIX Snapshot)", {2, 4}, {2}, {2, 5}, {2, 6, 12}, {6, 7}, 255, 1},
        {"6", "Clone Replication Capabilities (KALIX Mimvex)", {2}, {2, 4}, {2}, {2, 6, 12}, {6, 7}, 255, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        // The last part of the id is the synchronization type, so the row's type serves both as
        // the key and, converted to a number, as the expected SupportedSynchronizationType.
        json got = cimomJson({"gi", idPath("KALIX_StorageReplicationCapabilities", idOf("new", row.type))});
        ASSERT_EQ(got["exit"], 0) << got["err"];
        const json &p = got["objects"][0]["properties"];
        EXPECT_EQ(p["InstanceID"]["value"], idOf("new", row.type));
        EXPECT_EQ(p["ElementName"]["value"], row.name);
        EXPECT_EQ(p["SupportedSynchronizationType"]["value"], std::stoi(row.type));
        EXPECT_EQ(p["SupportedSynchronousActions"]["value"], row.synchronous);
        // The clone type, 6, is the one that has action 4 among the asynchronous actions and not
        // among the synchronous ones. It also has 2 as its initial synchronization where the
        // others have 1, so values copied from another type are noticed.
        EXPECT_EQ(p["SupportedAsynchronousActions"]["value"], row.asynchronous);
        EXPECT_EQ(p["SupportedModifyOperations"]["value"], row.modify);
        EXPECT_EQ(p["HostAccessibleState"]["value"], row.hostAccessible);
        EXPECT_EQ(p["SupportedSpecializedElements"]["value"], row.specialized);
        EXPECT_EQ(p["MaximumReplicasPerSource"]["value"], row.maxReplicas);
        EXPECT_EQ(p["InitialSynchronizationDefault"]["value"], row.initialSync);
        EXPECT_EQ(p["PersistentReplicasSupported"]["value"], true);
    }
}

TEST(ReplicationCapabilities, KeysThatNameNoCapabilities) {
    // The return codes differ by the kind of mistake. For the storage capabilities, a type such as
    // 7 and an id that cannot be split give 1, a general failure, while "6-none" gives 6, not
    // found. The other two classes answer 6 for every bad key in the table.
    struct Row {
        const char *cls, *id;
        int rc;
        const char *text;
    } rows[] = {
        {"KALIX_StorageReplicationCapabilities", "KALIX:old:7", 1, "Unsupported SyncType: 7."},
        {"KALIX_StorageReplicationCapabilities", "no-colons", 1, "Failed to decode InstanceID."},
        {"KALIX_StorageReplicationCapabilities", "KALIX:old:6-none", 6, "No such instance."},
        {"KALIX_ReplicationServiceCapabilities", "KALIX:old-none", 6, "KALIX_FilerData Instance not found"},
        {"KALIX_ReplicationServiceCapabilities", "XALIX:old", 6,
         "KALIX_ReplicationServiceCapabilities: instance not found."},
        {"KALIX_ReplicationSettingData", "no-colons", 6, "KALIX_ReplicationSettingDataNo such instance"},
        {"KALIX_ReplicationSettingData", "KALIX:old:more", 6, "KALIX_ReplicationSettingDataNo such instance"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.cls) + " " + row.id);
        json got = cimomJson({"gi", idPath(row.cls, row.id)});
        EXPECT_EQ(got["exit"], row.rc);
        // The texts are compared exactly, and they are not uniform. For an unknown filer the
        // service capabilities pass on a message that names KALIX_FilerData and not their own
        // class.
        EXPECT_EQ(got["status"], row.text);
    }
    // existsImpl finds no capabilities of a type the filer does not offer.
    kvr::InstanceModel lib(KVR_MODEL_STORAGEREPLICATIONCAPABILITIES_FILE);
    ASSERT_TRUE(lib.loaded());
    cimom::Scope scope;
    // Type 7 has to be reported as absent and type 6 as present, on the same filer, so that a
    // function with a constant answer would fail.
    for (const char *type : {"7", "6"}) {
        // The pointer starts as null because mExists gets its address. It is handed to freeFiler
        // in both rounds, whatever the answer was, since the test has to release a filer it was
        // given.
        Filer *filer = nullptr;
        const int found = lib->mExists(kalixCimomBroker(), cimom::newContext(),
                                       cimom::newObjectPath(instanceIDPath(
                                           "KALIX_StorageReplicationCapabilities", idOf("old", type))),
                                       &filer);
        EXPECT_EQ(found, std::string(type) == "6" ? 1 : 0) << type;
        freeFiler(filer);
    }
}

// The twenty methods of the replication service capabilities all answer 1; the nine that
// need no object answer even for a filer that is not managed.
TEST(ReplicationCapabilities, MethodTable) {
    // These methods must give the same answer for "old" and for "unmanaged". Moving a method from
    // one list to the other changes what it is required to do for an unmanaged filer.
    const std::vector<std::string> withoutObject = {
        "GetDefaultConsistency", "GetDefaultGroupPersistency", "GetSupportedConnectionFeatures",
        "GetSupportedConsistency", "GetSupportedGroupCopyStates", "GetSupportedGroupFeatures",
        "GetSupportedGroupOperations", "GetSupportedThinProvisioningFeatures",
        "GetSynchronizationSupported"};
    const std::vector<std::string> onObject = {
        "ConvertReplicationTypeToSyncType", "ConvertSyncTypeToReplicationType",
        "GetDefaultReplicationSettingData", "GetSupportedCopyStates", "GetSupportedFeatures",
        "GetSupportedListOperations", "GetSupportedMaximum", "GetSupportedOperations",
        "GetSupportedReplicationSettingData", "GetSupportedSettingsDefineStateOperations",
        "GetSupportedWaitForCopyStates"};
    kvr::MethodModel lib(KVR_MODEL_REPLICATIONSERVICECAPABILITIES_FILE);
    ASSERT_TRUE(lib.loaded());
    cimom::Scope scope;
    // The status is reset to OK before every call, so an error left by the previous method cannot
    // be taken for the result of this one.
    auto invoke = [&](const char *filer, const std::string &method, CMPIStatus *st) {
        CMPIObjectPath *path = cimom::newObjectPath(
            instanceIDPath("KALIX_ReplicationServiceCapabilities", std::string("KALIX:") + filer));
        *st = CMPIStatus{CMPI_RC_OK, nullptr};
        return lib->mInvokeMethod(kalixCimomBroker(), cimom::newContext(), st, path,
                                  method.c_str(), nullptr, nullptr);
    };
    // The second filer is in no list of registered filers. That the answers are still OK shows
    // that these methods do not look the filer up.
    for (const char *filer : {"old", "unmanaged"}) {
        for (const std::string &m : withoutObject) {
            SCOPED_TRACE(std::string(filer) + " " + m);
            CMPIStatus st;
            CMPIData d = invoke(filer, m, &st);
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(d.type, CMPI_uint32);
            EXPECT_EQ(d.value.uint32, 1u);
        }
    }
    for (const std::string &m : onObject) {
        SCOPED_TRACE(m);
        CMPIStatus st;
        CMPIData d = invoke("old", m, &st);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_EQ(d.type, CMPI_uint32);
        EXPECT_EQ(d.value.uint32, 1u);
        // The same method is called again for the unmanaged filer. This time the object is needed,
        // so the call fails with not found and the returned value is marked as bad.
        d = invoke("unmanaged", m, &st);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(msgOf(st), "KALIX_ReplicationServiceCapabilities: Instance not found.");
        EXPECT_EQ(d.state, CMPI_badValue);
    }
    CMPIStatus st;
    // The filer is a managed one, so the error can only come from the method's name.
    // CreateElementReplica belongs to KALIX_ReplicationService, where the next test calls it.
    CMPIData d = invoke("old", "CreateElementReplica", &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    EXPECT_EQ(msgOf(st), "CreateElementReplica");
    EXPECT_EQ(d.state, CMPI_badValue);
}

TEST(ReplicationService, OneServicePerFilerWhoseMethodsAreNotSupported) {
    json doc = cimomJson({"ein", "KALIX_ReplicationService"});
    ASSERT_EQ(doc["exit"], 0) << doc["err"];
    std::vector<std::string> want;
    for (const std::string &f : kCopyFilers)
        want.push_back("KALIX:" + f);
    // The service is identified by its SystemName, and all four filers have one, including those
    // without clones or LUNs.
    EXPECT_EQ(valuesOf(doc, "SystemName"), want);
    const std::string service = doc["objects"][0]["path"];
    json made = cimomJson({"cm", service, "CreateElementReplica"});
    // As with CreateSetting, the call goes through with exit status 0 and the refusal is the
    // return value 1. Both are checked, because either one alone would not tell this apart from a
    // failed call or a successful copy.
    EXPECT_EQ(made["exit"], 0) << made["err"];
    EXPECT_EQ(made["returnValue"]["value"], 1);
}

} // namespace
