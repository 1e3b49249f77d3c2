// The outside models of the block structure against kalix-filersim: what their callers
// read of them (keys, the objects each filter word selects, existsImpl with its filer,
// indication elements, modifyInstance).
#include "block_world.h"

#include <string>
#include <vector>

using namespace blockworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

constexpr const char *kVolume = "KALIX_StorageVolume";

using Texts = std::vector<std::string>;

// Enumeration covers both filers with LUNs and keeps their order: the four of alpha come first,
// then SER-Z1 of gamma. A single get goes to the filer named by SystemName.
TEST(StorageVolumeModel, OneVolumePerLunWithItsNameAndSize) {
    cimom::Outcome all = cimom::enumerateInstances(classPath(kVolume));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    EXPECT_EQ(keysOf(all.instances, "DeviceID"),
              (Texts{"SER-A1", "SER-A2", "SER-M1", "SER-T1", "SER-Z1"}));
    ASSERT_FALSE(all.instances.empty());
    const cimom::PathData &first = all.instances[0].path;
    // Must hold before the four indexed reads below.
    ASSERT_EQ(first.keys.size(), 4u);
    // The keys are checked by position, so a model that sets the same keys in another order fails
    // here. The order is the one devicePath uses.
    EXPECT_EQ(first.keys[0].name, "DeviceID");
    EXPECT_EQ(first.keys[1].name, "CreationClassName");
    EXPECT_EQ(first.keys[2].name, "SystemCreationClassName");
    EXPECT_EQ(first.keys[3].name, "SystemName");

    cimom::Outcome o = cimom::getInstance(devicePath(kVolume, "KALIX:alpha", "SER-A2"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    ASSERT_EQ(o.instances.size(), 1u);
    const cimom::InstanceData &i = o.instances[0];
    // The Name carries the serial number at its end, and the run of spaces in the middle is part
    // of the text that must match.
    EXPECT_EQ(propText(i, "Name"), "CORVEX   LUN SER-A2");
    EXPECT_EQ(propText(i, "ElementName"), "/vol/volA/lunA2");
    EXPECT_EQ(propText(i, "BlockSize"), "512");
    // 4194304 blocks of 512 bytes make 2147483648 bytes, a LUN of 2 GiB.
    EXPECT_EQ(propText(i, "NumberOfBlocks"), "4194304");
    // lunA2 is off line: Stopped.
    EXPECT_EQ(propText(i, "OperationalStatus"), "10");
    EXPECT_EQ(propText(i, "SystemName"), "KALIX:alpha");

    struct Missing {
        const char *system, *serial, *message;
    };
    // SER-Z1 exists, but on gamma; SER-A is only the beginning of two serial numbers. The unknown
    // system gives the message of KALIX_FilerData instead, because the filer is looked up before
    // any volume.
    for (const Missing &m : {Missing{"KALIX:alpha", "SER-Z1", "KALIX_StorageVolume Instance not found"},
                             Missing{"KALIX:alpha", "SER-A", "KALIX_StorageVolume Instance not found"},
                             Missing{"KALIX:nosuch", "SER-A1", "KALIX_FilerData Instance not found"}}) {
        SCOPED_TRACE(m.serial);
        cimom::Outcome miss = cimom::getInstance(devicePath(kVolume, m.system, m.serial));
        EXPECT_EQ(miss.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(miss.message, m.message);
        EXPECT_TRUE(miss.instances.empty());
    }
}

// Runs on alpha alone, so SER-Z1 never appears, not even without a filter. A pool is named by its
// aggregate's UUID and gives the LUNs of the volumes in it: uuid-aggrA yields both LUNs of volA. A
// traditional volume acts as its own pool.
TEST(StorageVolumeModel, FilterWordsSelectTheVolumesOfAPoolOrAPath) {
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_STORAGEVOLUME_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    // An instance table can load with this entry empty, so it is checked apart from loaded(); this
    // model has to supply it.
    ASSERT_NE(lib.inst.mSetInstance, nullptr);
    // The expected code decides which check applies: serials are compared for CMPI_RC_OK,
    // otherwise only the message is.
    struct Case {
        const char *label;
        std::intptr_t code;
        const char *text;
        CMPIrc rc;
        Texts serials;
    };
    const std::vector<Case> cases = {
        {"none", STORAGEVOLUME_FILTER_NONE, nullptr, CMPI_RC_OK, {"SER-A1", "SER-A2", "SER-M1", "SER-T1"}},
        {"pool of two flexible volumes", STORAGEVOLUME_FILTER_CONCRETEPOOL, "uuid-aggrA", CMPI_RC_OK,
         {"SER-A1", "SER-A2"}},
        {"mirrored pool", STORAGEVOLUME_FILTER_CONCRETEPOOL, "uuid-aggrM", CMPI_RC_OK, {"SER-M1"}},
        {"traditional volume's pool", STORAGEVOLUME_FILTER_CONCRETEPOOL, "uuid-tradT", CMPI_RC_OK, {"SER-T1"}},
        {"unknown pool", STORAGEVOLUME_FILTER_CONCRETEPOOL, "uuid-nothere", CMPI_RC_OK, {}},
        {"LUN path", STORAGEVOLUME_FILTER_PATH, "/vol/volM/lunM1", CMPI_RC_OK, {"SER-M1"}},
        {"prefix of a LUN path", STORAGEVOLUME_FILTER_PATH, "/vol/volA/lunA", CMPI_RC_OK, {}},
        {"code no caller passes", STORAGEVOLUME_FILTER_CLONED_LUNS, nullptr, CMPI_RC_ERR_FAILED, {}},
    };
    FilerRec alpha("alpha");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (bool instances : {false, true}) {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            // The reference class is given here because the helper would otherwise pass
            // KALIX_StorageSystem, while these filters start from a pool.
            CMPIArray *a = lib.associated(alpha, c.code, c.text, instances, &st, "KALIX_ConcretePool");
            EXPECT_EQ(st.rc, c.rc) << msgOf(st);
            if (c.rc == CMPI_RC_OK)
                EXPECT_EQ(keyTexts(a, "DeviceID"), c.serials);
            else
                EXPECT_EQ(msgOf(st), "KALIX_StorageVolume Invalid filter type");
            freeCMPIArray(a);
        }
    }
}

// The exists entry point gives two results: 1 or 0 as its return value, and the filer through the
// last argument. A filer that was handed out belongs to the caller, who has to free it; with an
// answer of 0 the pointer must be null.
TEST(StorageVolumeModel, ExistsHandsOutTheFilerOfAnExistingVolume) {
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_STORAGEVOLUME_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    struct Case {
        cimom::PathData path;
        int answer;
        const char *filer;
    };
    // The volume itself exists on alpha; only the CreationClassName is wrong. The answer must
    // still be 0, so a matching serial number is not enough.
    cimom::PathData otherClass = devicePath(kVolume, "KALIX:alpha", "SER-M1");
    otherClass.setKey("CreationClassName", cimom::Value::ofString("KALIX_LogicalDisk"));
    const std::vector<Case> cases = {
        {devicePath(kVolume, "KALIX:alpha", "SER-M1"), 1, "alpha"},
        {devicePath(kVolume, "KALIX:gamma", "SER-Z1"), 1, "gamma"},
        {devicePath(kVolume, "KALIX:alpha", "SER-Z1"), 0, nullptr},
        {devicePath(kVolume, "KALIX:nosuch", "SER-A1"), 0, nullptr},
        {otherClass, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toString());
        // Reset for each case, so that a filer freed in the round before cannot be mistaken for a
        // new one.
        Filer *filer = nullptr;
        int answer = lib.inst.mExists(kalixCimomBroker(), cimom::newContext(),
                                      cimom::newObjectPath(c.path), &filer);
        EXPECT_EQ(answer, c.answer);
        if (c.filer != nullptr) {
            // Stops the test before mFilerID is read through a null pointer.
            ASSERT_NE(filer, nullptr);
            EXPECT_STREQ(filer->mFilerID, c.filer);
        } else {
            EXPECT_EQ(filer, nullptr);
        }
        // Needed on every round, since the cases that answer 1 each hand out a filer of their own.
        freeFiler(filer);
    }
}

// Works from an instance the model itself returned. Sending it back unchanged must succeed, so a
// client may read, leave the values alone and write. A different ElementName is refused, but only
// when the property list covers that property.
TEST(StorageVolumeModel, ModifyAcceptsNoChangeAndRefusesAChange) {
    cimom::Outcome got = cimom::getInstance(devicePath(kVolume, "KALIX:alpha", "SER-A1"));
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    ASSERT_EQ(got.instances.size(), 1u);
    cimom::InstanceData same = got.instances[0];
    cimom::Outcome unchanged = cimom::modifyInstance(same.path, same);
    EXPECT_TRUE(unchanged.ok()) << unchanged.effectiveMessage();

    // A separate copy keeps the unchanged instance available for the missing volume case further
    // down.
    cimom::InstanceData renamed = same;
    renamed.setProperty("ElementName", cimom::Value::ofString("/vol/volA/other"));
    cimom::Outcome refused = cimom::modifyInstance(renamed.path, renamed);
    EXPECT_EQ(refused.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(refused.message, "KALIX_StorageVolume ElementName cannot be changed");
    // Outside the property list the change is not asked for.
    cimom::Outcome listed = cimom::modifyInstance(renamed.path, renamed, std::vector<std::string>{"BlockSize"});
    EXPECT_TRUE(listed.ok()) << listed.effectiveMessage();

    // The values are those of a real volume and only the path is wrong, so the not-found answer
    // can come from nothing but the path. Both the path argument and the path inside the instance
    // are changed, to keep the two in agreement.
    cimom::PathData gone = devicePath(kVolume, "KALIX:alpha", "SER-GONE");
    cimom::InstanceData ghost = same;
    ghost.path = gone;
    cimom::Outcome missing = cimom::modifyInstance(gone, ghost);
    EXPECT_EQ(missing.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(missing.message, "KALIX_StorageVolume Instance not found");
}

// Plays through what an indication poll does: take two lists, pair their elements by comparing
// them, then build a full instance from one element. The elements stay owned by their list, so the
// instance is built and read before either list is freed.
TEST(StorageVolumeModel, IndicationElementsPairByLunAndCarryTheFullInstance) {
    cimom::Scope scope;
    // The second argument loads the indication table as well; without it lib.ind stays empty and
    // the calls below would go through null pointers.
    ModelLibrary lib(KVR_MODEL_STORAGEVOLUME_FILE, true);
    ASSERT_NE(lib.ind.mHandle, nullptr) << lib.error;
    FilerRec alpha("alpha");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // Two polls of an unchanged filer give separate lists, so elements for the same LUN can be
    // paired only by content and not by address.
    KVRList *before = lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 0, &st);
    KVRList *after = lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 0, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    // One element for each LUN of alpha: SER-A1, SER-A2, SER-M1 and SER-T1.
    ASSERT_EQ(KVRList_getLength(before), 4);
    ASSERT_EQ(KVRList_getLength(after), 4);
    void *a1 = KVRList_getElement(KVRList_getFirst(before));
    void *a1again = KVRList_getElement(KVRList_getFirst(after));
    // The second element of the later poll, SER-A2, as the DeviceID check further down confirms.
    void *a2 = KVRList_getElement(KVRList_getNext(after, KVRList_getFirst(after)));
    // The same LUN from two polls compares equal in either order of arguments and with either
    // value of the last flag.
    EXPECT_EQ(lib.ind.implCompareElements(a1, a1again, 1), 1);
    EXPECT_EQ(lib.ind.implCompareElements(a1again, a1, 0), 1);
    EXPECT_EQ(lib.ind.implCompareElements(a1, a2, 1), 0);
    // Null elements are valid input: null never equals a real element, but two nulls are equal.
    EXPECT_EQ(lib.ind.implCompareElements(a1, nullptr, 1), 0);
    EXPECT_EQ(lib.ind.implCompareElements(nullptr, nullptr, 1), 1);

    CMPIObjectPath *ref = cimom::newObjectPath(classPath(kVolume));
    // An element alone is enough to produce the keys and properties; no serial number is passed
    // in.
    CMPIInstance *inst = lib.ind.implNewInstance(kalixCimomBroker(), cimom::newContext(), ref, alpha, a2, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_NE(inst, nullptr);
    cimom::InstanceData data = cimom::toInstanceData(inst);
    EXPECT_EQ(keyText(data.path, "DeviceID"), "SER-A2");
    EXPECT_EQ(propText(data, "Name"), "CORVEX   LUN SER-A2");
    // Both frees come after the last use of a1, a1again and a2, which point into these lists.
    lib.ind.implFreeElements(before);
    lib.ind.implFreeElements(after);

    // A filer that does not answer discards the poll.
    FilerRec gone("alpha", 1);
    // Null together with a failed status tells the caller that the poll did not work. An empty
    // list would instead look as if every volume had gone, and each one would be reported as
    // deleted.
    EXPECT_EQ(lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), gone, 0, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
}

// ---- Logical disks, concrete extents, RAID group extents ----

struct FilterCase {
    const char *label;
    std::intptr_t code;
    const char *text;
    Texts devices;   // empty with failed: the call fails
    // Defaults to false, so only the row for a refused code has to set it. An empty devices list
    // without it means a successful call that selects nothing.
    bool failed = false;
};

// Runs each case through both associator entry points of a model on alpha.
void expectFilters(const char *file, const char *invalidText, const std::vector<FilterCase> &cases) {
    cimom::Scope scope;
    ModelLibrary lib(file);
    // Returns from this helper only; the calling test continues with its next statement.
    ASSERT_TRUE(lib.loaded()) << lib.error;
    // The filer is fixed, so objects of gamma such as uuid-volZ or uuid-aggrZ must not turn up in
    // any expected list.
    FilerRec alpha("alpha");
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.label);
        for (bool instances : {false, true}) {
            // Set anew for each call, so a failure in one form does not carry over into the other.
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            CMPIArray *a = lib.associated(alpha, c.code, c.text, instances, &st);
            if (c.failed) {
                EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
                EXPECT_EQ(msgOf(st), invalidText);
            } else {
                EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
                EXPECT_EQ(keyTexts(a, "DeviceID"), c.devices);
            }
            freeCMPIArray(a);
        }
    }
}

// The DeviceID of a disk is the UUID of its volume, while Name holds the volume name. Enumeration
// spans the filers; the filters below see alpha only.
TEST(LogicalDiskModel, OneDiskPerVolumeAndTheFiltersOfItsCallers) {
    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_LogicalDisk"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    EXPECT_EQ(keysOf(all.instances, "DeviceID"),
              (Texts{"uuid-volA", "uuid-volB", "uuid-volM", "uuid-tradT", "uuid-volZ"}));
    cimom::Outcome o = cimom::getInstance(devicePath("KALIX_LogicalDisk", "KALIX:alpha", "uuid-tradT"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    EXPECT_EQ(propText(o.instances[0], "Name"), "tradT");
    EXPECT_EQ(propText(o.instances[0], "NumberOfBlocks"), "20971520");

    // uuid-tradT stands for a volume and for its own aggregate, so it matches both as a name and
    // as an extent, but not as a flexible volume. The pool code exists among the filter constants,
    // yet this model refuses it even with a known UUID.
    expectFilters(KVR_MODEL_LOGICALDISK_FILE, "KALIX_LogicalDisk Invalid filter type",
                  {{"none", LOGICALDISK_FILTER_NONE, nullptr, {"uuid-volA", "uuid-volB", "uuid-volM", "uuid-tradT"}},
                   {"volume UUID", LOGICALDISK_FILTER_NAME, "uuid-tradT", {"uuid-tradT"}},
                   {"aggregate", LOGICALDISK_FILTER_CONCRETEEXTENT, "uuid-aggrA", {"uuid-volA", "uuid-volB"}},
                   {"traditional volume as extent", LOGICALDISK_FILTER_CONCRETEEXTENT, "uuid-tradT", {"uuid-tradT"}},
                   {"unknown extent", LOGICALDISK_FILTER_CONCRETEEXTENT, "uuid-nothere", {}},
                   {"flexible volume", LOGICALDISK_FILTER_QUORVEL, "uuid-volM", {"uuid-volM"}},
                   {"traditional volume is no Quorvel", LOGICALDISK_FILTER_QUORVEL, "uuid-tradT", {}},
                   {"volume name", LOGICALDISK_FILTER_VOLNAME, "volB", {"uuid-volB"}},
                   {"code no caller passes", LOGICALDISK_FILTER_CONCRETEPOOL, "uuid-aggrA", {}, true}});
}

// A traditional volume counts as an aggregate here, which is why uuid-tradT is in the list.
TEST(ConcreteExtentModel, OneExtentPerAggregateAndTheFiltersOfItsCallers) {
    cimom::Outcome all = cimom::enumerateInstanceNames(classPath("KALIX_ConcreteExtent"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    EXPECT_EQ(keysOf(all.paths, "DeviceID"),
              (Texts{"uuid-aggrA", "uuid-aggrM", "uuid-tradT", "uuid-aggrZ"}));
    cimom::Outcome o = cimom::getInstance(devicePath("KALIX_ConcreteExtent", "KALIX:alpha", "uuid-aggrM"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    EXPECT_EQ(propText(o.instances[0], "Name"), "aggrM");
    // uuid-aggrM was just found on alpha; the same key under gamma must miss, so one filer's
    // extents are not visible through another.
    cimom::Outcome other = cimom::getInstance(devicePath("KALIX_ConcreteExtent", "KALIX:gamma", "uuid-aggrM"));
    EXPECT_EQ(other.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(other.message, "KALIX_ConcreteExtent Instance not found");

    // These filters lead upwards, from a part to the aggregate that holds it: volB gives
    // uuid-aggrA, and either plex of a mirror would give the one extent uuid-aggrM. The flexible
    // volume code ignores uuid-tradT, while the logical disk code accepts both kinds of volume.
    expectFilters(KVR_MODEL_CONCRETEEXTENT_FILE, "KALIX_ConcreteExtent Invalid filter type",
                  {{"none", DEVICENAME_NONE, nullptr, {"uuid-aggrA", "uuid-aggrM", "uuid-tradT"}},
                   {"second plex of a mirror", DEVICENAME_PLEX, "/aggrM/plex1", {"uuid-aggrM"}},
                   {"plex of a traditional volume", DEVICENAME_PLEX, "/tradT/plex0", {"uuid-tradT"}},
                   {"aggregate", DEVICENAME_AGGREGATE, "uuid-aggrA", {"uuid-aggrA"}},
                   {"unknown aggregate", DEVICENAME_AGGREGATE, "uuid-nothere", {}},
                   {"flexible volume", DEVICENAME_QUORVEL_VOLUME, "uuid-volB", {"uuid-aggrA"}},
                   {"traditional volume is no Quorvel", DEVICENAME_QUORVEL_VOLUME, "uuid-tradT", {}},
                   {"logical disk of a flexible volume", DEVICENAME_LOGICALDISK, "uuid-volM", {"uuid-aggrM"}},
                   {"logical disk of a traditional volume", DEVICENAME_LOGICALDISK, "uuid-tradT", {"uuid-tradT"}},
                   {"code no caller passes", DEVICENAME_DISK, "a1", {}, true}});
}

// A DeviceID is the plex name followed by the group, so "/aggrA/plex0/rg1" lies on "/aggrA/plex0".
// Each group reports that plex as its ElementName and takes its health and status values from it.
TEST(RAIDGroupExtentModel, OneExtentPerRAIDGroupWithItsPlexState) {
    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_RAIDGroupExtent"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    EXPECT_EQ(keysOf(all.instances, "DeviceID"),
              (Texts{"/aggrA/plex0/rg0", "/aggrA/plex0/rg1", "/aggrM/plex0/rg0", "/aggrM/plex1/rg0",
                     "/tradT/plex0/rg0", "/aggrZ/plex0/rg0"}));
    struct Case {
        const char *group, *plex, *disks, *health, *status;
    };
    // One group on a plex with a single status value and one on a plex with two. The "2,13" is the
    // same ExtentStatus that the plex extent model gives for "/aggrM/plex1".
    for (const Case &c : {Case{"/aggrA/plex0/rg0", "/aggrA/plex0", "3", "5", "2"},
                          Case{"/aggrM/plex1/rg0", "/aggrM/plex1", "3", "10", "2,13"}}) {
        SCOPED_TRACE(c.group);
        cimom::Outcome o = cimom::getInstance(devicePath("KALIX_RAIDGroupExtent", "KALIX:alpha", c.group));
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        EXPECT_EQ(propText(o.instances[0], "ElementName"), c.plex);
        EXPECT_EQ(propText(o.instances[0], "ExtentStripeLength"), c.disks);
        EXPECT_EQ(propText(o.instances[0], "HealthState"), c.health);
        EXPECT_EQ(propText(o.instances[0], "ExtentStatus"), c.status);
    }

    // Two groups of one plex differ in their keys, two polls of one group in nothing.
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_RAIDGROUPEXTENT_FILE, true);
    ASSERT_NE(lib.ind.mHandle, nullptr) << lib.error;
    FilerRec alpha("alpha");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *poll = lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 0, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    // Six groups were enumerated above; the poll covers alpha alone, which leaves out
    // "/aggrZ/plex0/rg0".
    ASSERT_EQ(KVRList_getLength(poll), 5);
    void *rg0 = KVRList_getElement(KVRList_getFirst(poll));
    // The first two elements are the two groups of "/aggrA/plex0", going by the order of the
    // enumeration above.
    void *rg1 = KVRList_getElement(KVRList_getNext(poll, KVRList_getFirst(poll)));
    EXPECT_EQ(lib.ind.implCompareElements(rg0, rg0, 0), 1);
    // Both groups share one plex, so a comparison that looked only at the plex would wrongly pair
    // them.
    EXPECT_EQ(lib.ind.implCompareElements(rg0, rg1, 1), 0);
    // rg0 and rg1 point into this list and must not be used after it is freed.
    lib.ind.implFreeElements(poll);
}

} // namespace
