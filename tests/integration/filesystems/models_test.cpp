// The local file system, qtree, file system setting and capabilities models, through their
// providers in the stand-in CIMOM and, for the association filter words, loaded directly.
#include "fs_world.h"

#include "block_world.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

using namespace fsworld;
using blockworld::ModelLibrary;

namespace {

// Takes a copy and orders it, so two lists can be compared where the order of the answer does not
// matter.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Reads the key from instances and from bare paths, so it serves both kinds of enumeration;
// whichever list the outcome leaves empty adds nothing.
std::vector<std::string> names(const cimom::Outcome &o, const char *key) {
    std::vector<std::string> out;
    for (const auto &i : o.instances)
        out.push_back(keyText(i.path, key));
    for (const auto &p : o.paths)
        out.push_back(keyText(p, key));
    return out;
}

// The result points into o and is valid only while o lives unchanged. With several matches the
// first one wins, and null means none.
const cimom::InstanceData *withKey(const cimom::Outcome &o, const char *key, const std::string &value) {
    for (const auto &i : o.instances)
        if (keyText(i.path, key) == value)
            return &i;
    return nullptr;
}

// Builds a complete key set with correct class names. Name takes the volume's UUID, not its name;
// tests for wrong keys overwrite one key of the result.
cimom::PathData localFS(const std::string &system, const std::string &uuid) {
    cimom::PathData p = classPath("KALIX_LocalFS");
    p.setKey("CSCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("CSName", cimom::Value::ofString(system));
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_LocalFS"));
    p.setKey("Name", cimom::Value::ofString(uuid));
    return p;
}

// The enumeration covers every registered filer, so the list is narrowed by CSName before it is
// compared. The off-line volume and the snapshot volume have to appear as well.
TEST(LocalFS, OneFileSystemPerVolume) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_LocalFS"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    std::vector<std::string> files;
    for (const auto &i : o.instances)
        if (keyText(i.path, "CSName") == "KALIX:files")
            files.push_back(keyText(i.path, "Name"));
    EXPECT_EQ(sorted(files), sorted({"uuid-vol0", "uuid-vol1", "uuid-vol10", "uuid-worm", "uuid-scratch",
                                     "uuid-snap"}));
    const cimom::InstanceData *vol1 = withKey(o, "Name", "uuid-vol1");
    ASSERT_NE(vol1, nullptr);
    EXPECT_EQ(keyText(vol1->path, "CSCreationClassName"), "KALIX_StorageSystem");
    EXPECT_EQ(keyText(vol1->path, "CreationClassName"), "KALIX_LocalFS");
    EXPECT_EQ(propText(*vol1, "Root"), "/vol/vol1");
    EXPECT_EQ(propText(*vol1, "Caption"), "vol1");
    EXPECT_EQ(propText(*vol1, "ReadOnly"), "FALSE");
    EXPECT_EQ(propText(*vol1, "FileSystemSize"), "10737418240");
    // Total minus used: 10737418240 - 1073741824 = 9663676416.
    EXPECT_EQ(propText(*vol1, "AvailableSpace"), "9663676416");
    EXPECT_EQ(propText(*vol1, "BlockSize"), "4096");
    EXPECT_EQ(propText(*vol1, "CodeSet"), "1,2,3,5,6,7,8");
    EXPECT_EQ(propText(*vol1, "FileSystemType"), "VREN");
    // In the simulated world this volume differs from an ordinary one only in its name and UUID,
    // with no read-only entry, and it must still be reported as read-only.
    EXPECT_EQ(propText(*withKey(o, "Name", "uuid-snap"), "ReadOnly"), "TRUE");
    // This volume is set up with state "offline", which has to show in its status.
    EXPECT_EQ(propText(*withKey(o, "Name", "uuid-scratch"), "OperationalStatus"), "15");
}

TEST(LocalFS, GetInstanceAndExistence) {
    cimom::Outcome got = cimom::getInstance(localFS("KALIX:files", "uuid-worm"), std::vector<std::string>{"Root"});
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    ASSERT_EQ(got.instances.size(), 1u);
    EXPECT_EQ(propText(got.instances[0], "Root"), "/vol/worm");
    EXPECT_EQ(propText(got.instances[0], "Caption"), "<none>");
    // Two ways to miss: an unknown UUID on a known filer, and a known UUID under a filer that is
    // not registered. The client gets the same answer for both.
    for (const auto &[system, uuid] : {std::pair{"KALIX:files", "no-such-uuid"}, {"KALIX:unmanaged", "uuid-vol1"}}) {
        cimom::Outcome gone = cimom::getInstance(localFS(system, uuid));
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << system;
        EXPECT_EQ(gone.message, "Instance not found") << system;
    }
    // A class name key of another class names nothing; the case of a class name does not count.
    for (const auto &[key, value, found] : {std::tuple{"CSCreationClassName", "KALIX_StorageSystem-none", false},
                                           {"CreationClassName", "KALIX_Qtree", false},
                                           {"CreationClassName", "kalix_localfs", true}}) {
        // Starts from a path that is known to work and replaces one key, so the outcome depends on
        // that key alone.
        cimom::PathData p = localFS("KALIX:files", "uuid-vol1");
        p.setKey(key, cimom::Value::ofString(value));
        cimom::Outcome o = cimom::getInstance(p);
        EXPECT_EQ(o.ok(), found) << key << "=" << value << ": " << o.effectiveMessage();
        if (!found) {
            EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND) << key << "=" << value;
        }
    }
    // Loading the model directly reaches mExists itself, which answers 1 or 0 and on success hands
    // out a filer record that the caller has to free.
    ModelLibrary fs(KVR_MODEL_LOCALFILESYSTEM_FILE);
    ASSERT_TRUE(fs.loaded()) << fs.error;
    Filer *filer = nullptr;
    EXPECT_EQ(fs.inst.mExists(kalixCimomBroker(), cimom::newContext(),
                              cimom::newObjectPath(localFS("KALIX:files", "uuid-vol1")), &filer), 1);
    ASSERT_NE(filer, nullptr);
    EXPECT_STREQ(filer->mFilerID, "files");
    freeFiler(filer);
    EXPECT_EQ(fs.inst.mExists(kalixCimomBroker(), cimom::newContext(),
                              cimom::newObjectPath(localFS("KALIX:files", "gone")), &filer), 0);
}

// A null word does not restrict the result, and two words must both fit the same volume: the UUID
// of vol1 with the name vol10 gives nothing, though each exists. The name has to match in full,
// since "vol1" must not bring in vol10.
TEST(LocalFS, AssociationFiltersByUUIDAndName) {
    ModelLibrary fs(KVR_MODEL_LOCALFILESYSTEM_FILE);
    ASSERT_TRUE(fs.loaded()) << fs.error;
    FilerRec files("files");
    struct Case {
        const char *uuid, *name;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, "vol1", {"uuid-vol1"}},
        {"uuid-vol10", nullptr, {"uuid-vol10"}},
        {"uuid-vol1", "vol1", {"uuid-vol1"}},
        {"uuid-vol1", "vol10", {}},
        {nullptr, "nothing", {}},
    };
    for (const Case &c : cases) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        // The last two arguments are the filter words, first the UUID and then the name. The casts
        // only drop const to fit the signature.
        CMPIArray *a = fs.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st,
                                          cimom::newObjectPath(classPath("KALIX_StorageSystem")), files,
                                          const_cast<char *>(c.uuid), const_cast<char *>(c.name));
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        ASSERT_NE(a, nullptr) << "an empty answer is an empty array";
        EXPECT_EQ(keyTexts(a, "Name"), c.expected);
        freeCMPIArray(a);
    }
    // A filer without volumes gives an empty array from the enumeration.
    FilerRec none("nolicense");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIArray *a = fs.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st,
                                          cimom::newObjectPath(classPath("KALIX_LocalFS")), none);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ft->getSize(a, nullptr), 0u);
    freeCMPIArray(a);
}

// The Id joins the volume name and the qtree's number with a colon, so qtree 3 on vol1 is
// "vol1:3". FSName takes the volume name here, not the UUID.
cimom::PathData qtreePath(const std::string &system, const std::string &fsName, const std::string &id) {
    cimom::PathData p = classPath("KALIX_Qtree");
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_Qtree"));
    p.setKey("CSCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("FSCreationClassName", cimom::Value::ofString("KALIX_LocalFS"));
    p.setKey("FSName", cimom::Value::ofString(fsName));
    p.setKey("CSName", cimom::Value::ofString(system));
    p.setKey("Id", cimom::Value::ofString(id));
    return p;
}

// Only the filer "files" has qtrees in the simulated world, so the whole enumeration can be
// compared without narrowing it to one system.
TEST(Qtree, OneInstancePerQtreeWithItsValueMaps) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_Qtree"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    EXPECT_EQ(sorted(names(o, "Id")), sorted({"vol1:1", "vol1:3", "vol10:1"}));
    // Entries left out of the world file show the defaults: the qtree "data" has no oplocks entry
    // and reports 1, and "home" has no status and reports 0.
    struct Row {
        const char *id, *fsName, *name, *opLocks, *style, *status;
    } rows[] = {
        {"vol1:1", "vol1", "home", "1", "2", "0"},    // ntfs is neither unix nor nfs
        {"vol1:3", "vol1", "proj", "0", "2", "1"},    // mixed, disabled, readonly
        {"vol10:1", "vol10", "data", "1", "0", "3"},  // unix, hoardexed
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        const cimom::InstanceData *q = withKey(o, "Id", r.id);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(keyText(q->path, "FSName"), r.fsName);
        EXPECT_EQ(keyText(q->path, "CSName"), "KALIX:files");
        EXPECT_EQ(keyText(q->path, "FSCreationClassName"), "KALIX_LocalFS");
        EXPECT_EQ(propText(*q, "Name"), r.name);
        EXPECT_EQ(propText(*q, "Volume"), r.fsName);
        EXPECT_EQ(propText(*q, "OpLocks"), r.opLocks);
        EXPECT_EQ(propText(*q, "SecurityStyle"), r.style);
        EXPECT_EQ(propText(*q, "CurrentStatus"), r.status);
    }
    // A filer without qtrees gives no array.
    ModelLibrary qtrees(KVR_MODEL_QTREE_FILE);
    ASSERT_NE(qtrees.inst.mHandle, nullptr) << qtrees.error;
    FilerRec many("many");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // Unlike the local file system model, which answers an empty array in this case, this one
    // answers null. Since the status is OK, null alone must not be taken for a failure.
    EXPECT_EQ(qtrees.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st,
                                         cimom::newObjectPath(classPath("KALIX_Qtree")), many),
              nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

TEST(Qtree, GetInstanceByItsId) {
    // The Id alone names the qtree; the CSName comes back as the client wrote it.
    cimom::Outcome got = cimom::getInstance(qtreePath("kalix:files", "other", "vol1:3"));
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    ASSERT_EQ(got.instances.size(), 1u);
    EXPECT_EQ(propText(got.instances[0], "Name"), "proj");
    // The system is found although its prefix is in lower case, and both the key and the property
    // repeat the client's spelling instead of the usual "KALIX:files".
    EXPECT_EQ(keyText(got.instances[0].path, "CSName"), "kalix:files");
    EXPECT_EQ(propText(got.instances[0], "CSName"), "kalix:files");
    // The three misses are an Id without a qtree number, an unknown number on an existing volume,
    // and a number on a volume that does not exist.
    for (const char *id : {"vol1", "vol1:9", "vol2:1"}) {
        cimom::Outcome gone = cimom::getInstance(qtreePath("KALIX:files", "vol1", id));
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << id;
        EXPECT_EQ(gone.message, "No such instance") << id;
    }
    // But a class name key of another class names nothing.
    for (const char *key : {"CreationClassName", "CSCreationClassName", "FSCreationClassName"}) {
        cimom::PathData p = qtreePath("KALIX:files", "vol1", "vol1:3");
        p.setKey(key, cimom::Value::ofString("KALIX_Other"));
        cimom::Outcome gone = cimom::getInstance(p);
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << key;
    }
}

// Builds a path for the classes that are identified by InstanceID alone.
cimom::PathData idPath(const std::string &cls, const std::string &id) {
    cimom::PathData p = classPath(cls);
    p.setKey("InstanceID", cimom::Value::ofString(id));
    return p;
}

// Checks the settings in three ways: by enumerating a filer, through the association's filter
// word, and by InstanceID through the provider.
TEST(FSSetting, TwoSettingsPerFilerAndTheSettingOfAVolume) {
    ModelLibrary settings(KVR_MODEL_FILESYSTEMSETTING_FILE);
    ASSERT_TRUE(settings.loaded()) << settings.error;
    FilerRec files("files");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIArray *all = settings.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                                  cimom::newObjectPath(classPath("KALIX_FSSetting")), files, nullptr);
    // The comparison is not sorted, so the order is checked too: the Irongate setting comes first,
    // as in the settings table.
    EXPECT_EQ(keyTexts(all, "InstanceID"),
              (std::vector<std::string>{"KALIX:files:VREN-Irongate", "KALIX:files:VREN-NoIrongate"}));
    freeCMPIArray(all);
    // The word is an untyped pointer because the same filter slot takes either a volume's UUID or
    // a KVR_FSSETTING_KEY value. A UUID leads to the setting that the volume's Irongate flag calls
    // for.
    struct Case {
        const void *word;
        const char *expected;
    } cases[] = {
        {"uuid-worm", "KALIX:files:VREN-Irongate"},
        {"uuid-vol1", "KALIX:files:VREN-NoIrongate"},
        {KVR_FSSETTING_KEY(1), "KALIX:files:VREN-NoIrongate"},
        {KVR_FSSETTING_KEY(2), "KALIX:files:VREN-Irongate"},
        {"no-such-volume", nullptr},
    };
    for (const Case &c : cases) {
        CMPIArray *a = settings.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st,
                                                cimom::newObjectPath(classPath("KALIX_LocalFS")), files,
                                                const_cast<void *>(c.word), nullptr);
        // An unknown volume is no failure: the status stays OK and the list of settings is empty.
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        EXPECT_EQ(keyTexts(a, "InstanceID"),
                  c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
        freeCMPIArray(a);
    }

    cimom::Outcome irongate = cimom::getInstance(idPath("KALIX_FSSetting", "KALIX:files:VREN-Irongate"));
    ASSERT_TRUE(irongate.ok()) << irongate.effectiveMessage();
    const cimom::InstanceData &i = irongate.instances.at(0);
    EXPECT_EQ(propText(i, "ElementName"), "VREN-Irongate");
    EXPECT_EQ(propText(i, "ActualFileSystemType"), "14");
    EXPECT_EQ(propText(i, "CopyTarget"), "5");
    EXPECT_EQ(propText(i, "ObjectSizeMax"), "0");
    EXPECT_EQ(propText(i, "FilenameStreamFormats"), "1,2,3,4,7,8");
    // The reported value is not one that a goal may ask for: the goal check accepts only 1 for
    // this property, or its absence.
    EXPECT_EQ(propText(i, "DataExtentsSharing"), "2");
    cimom::Outcome plain = cimom::getInstance(idPath("KALIX_FSSetting", "KALIX:files:VREN-NoIrongate"));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(propText(plain.instances.at(0), "CopyTarget"), "1");
    // The setting name in the ID has to be complete; "VREN" is a prefix of both names and finds
    // neither.
    cimom::Outcome other = cimom::getInstance(idPath("KALIX_FSSetting", "KALIX:files:VREN"));
    EXPECT_EQ(other.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(other.message, "No such instance");
}

// The result points into o, so it must not outlive the outcome; null means that the method
// returned no such argument.
const cimom::Property *outArg(const cimom::Outcome &o, const char *name) {
    for (const auto &p : o.outArgs)
        if (p.name == name)
            return &p;
    return nullptr;
}

// A missing argument and an empty array both give an empty list. An element that carries no
// instance becomes a marker text, so it shows up as a difference in the comparison and is not
// dereferenced.
std::vector<std::string> goalSettings(const cimom::Outcome &o) {
    std::vector<std::string> out;
    if (const cimom::Property *p = outArg(o, "SupportedGoalSettings"))
        for (const auto &e : p->value.elems)
            out.push_back(e.inst != nullptr ? keyText(e.inst->path, "InstanceID") : "<not an instance>");
    return out;
}

// Each inner list holds the properties of one goal and becomes one array element. The value is
// marked as not null even without elements, so templates({}) passes an empty array, which is a
// different input from leaving the argument out.
cimom::Property templates(std::vector<std::vector<cimom::Property>> goals) {
    cimom::Value v;
    v.type = CMPI_instanceA;
    v.null = false;
    for (const auto &props : goals) {
        cimom::InstanceData goal;
        goal.path = classPath("KALIX_FSSetting");
        for (const auto &p : props)
            goal.setProperty(p.name, p.value);
        v.elems.push_back(cimom::Value::ofInstance(goal));
    }
    return {"TemplateGoalSettings", v};
}

// Without a template the plain setting is offered. A goal that no setting fits is not an error
// either: the call succeeds, returns 6 and offers the plain setting as a fallback. Only more than
// one template makes the call itself fail, even if each would be valid alone.
TEST(FSCapabilities, CreateGoalSettings) {
    const cimom::PathData caps = idPath("KALIX_FSCapabilities", "KALIX:files:VREN-Capabilities");
    cimom::Outcome row = cimom::getInstance(caps);
    ASSERT_TRUE(row.ok()) << row.effectiveMessage();
    EXPECT_EQ(propText(row.instances.at(0), "ElementName"), "VREN FileSystem Capabilities");
    EXPECT_EQ(propText(row.instances.at(0), "SupportedProperties"), "3");

    // Both values have to be uint16, because the goal check refuses a property of another type
    // before it looks at the number.
    const cimom::Property vren{"ActualFileSystemType", cimom::Value::ofUint(CMPI_uint16, 14)};
    const cimom::Property copy5{"CopyTarget", cimom::Value::ofUint(CMPI_uint16, 5)};
    const std::string plain = "KALIX:files:VREN-NoIrongate";
    struct Case {
        const char *what;
        std::vector<cimom::Property> in;
        CMPIUint64 result;
        std::vector<std::string> settings;
    } cases[] = {
        {"no template", {}, 0, {plain}},
        {"empty template array", {templates({})}, 0, {plain}},
        {"Irongate", {templates({{vren, copy5}})}, 0, {"KALIX:files:VREN-Irongate"}},
        {"nothing fits", {templates({{vren, {"CopyTarget", cimom::Value::ofUint(CMPI_uint16, 2)}}})}, 6, {plain}},
        {"another file system", {templates({{{"ActualFileSystemType", cimom::Value::ofUint(CMPI_uint16, 13)}}})}, 6,
         {plain}},
        {"two templates", {templates({{vren}, {vren}})}, 5, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cimom::Outcome o = cimom::invokeMethod(caps, "CreateGoalSettings", c.in);
        if (c.result == 5) {
            // The failed status reaches the client; the method frame hands on no value then.
            EXPECT_EQ(o.rc, CMPI_RC_ERR_INVALID_PARAMETER);
            EXPECT_EQ(o.message, "KALIX_FSCapabilities:'TemplateGoalSettings' Must contain 0 or 1 elements ");
            EXPECT_TRUE(goalSettings(o).empty());
            continue;
        }
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        // The method's return value arrives as the only data element. Its type is checked apart
        // from the number, since asUint does not show the width.
        ASSERT_EQ(o.data.size(), 1u);
        EXPECT_EQ(o.data[0].type, CMPI_uint16);
        EXPECT_EQ(o.data[0].asUint(), c.result);
        EXPECT_EQ(goalSettings(o), c.settings);
    }
}

// Covers a call without any input, and two failures that must stay distinct: an unknown
// capabilities object gives "not found" and no data, while an unknown method on a valid object
// gives "method not found" with the method's name as the message.
TEST(FSCapabilities, RequiredStorageSizeAndMissingObjects) {
    const cimom::PathData caps = idPath("KALIX_FSCapabilities", "KALIX:files:VREN-Capabilities");
    cimom::Outcome sizes = cimom::invokeMethod(caps, "GetRequiredStorageSize", {});
    ASSERT_TRUE(sizes.ok()) << sizes.effectiveMessage();
    ASSERT_EQ(sizes.data.size(), 1u);
    EXPECT_EQ(sizes.data[0].type, CMPI_uint64);
    EXPECT_EQ(sizes.data[0].asUint(), 0u);
    // The sizes come back as output arguments, separate from the return value of 0, and are
    // compared as text.
    for (const auto &[name, value] : {std::pair{"ExpectedSize", "0"}, {"MaximumSizeUsable", "0"},
                                      {"MinimumSizeAcceptable", "20000000"}}) {
        const cimom::Property *p = outArg(sizes, name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->value.text(), value) << name;
    }
    cimom::Outcome other = cimom::invokeMethod(idPath("KALIX_FSCapabilities", "KALIX:files:Other"),
                                               "CreateGoalSettings", {});
    EXPECT_EQ(other.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(other.message, "No such instance");
    EXPECT_TRUE(other.data.empty());
    cimom::Outcome unknown = cimom::invokeMethod(caps, "Frobnicate", {});
    EXPECT_EQ(unknown.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
    EXPECT_EQ(unknown.message, "Frobnicate");
}

// The enumeration runs over all simulated filers, including one that repeats its CIFS batches and
// some without CIFS, and must succeed all the same.
TEST(FileShare, SharesOfBothProtocolsWithTheirIDs) {
    cimom::Outcome o = cimom::enumerateInstanceNames(classPath("KALIX_FileShare"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // Counts the IDs that begin with the filer's CIFS prefix; rfind with position 0 can match only
    // at the start.
    int many = 0;
    for (const auto &p : o.paths)
        many += keyText(p, "InstanceID").rfind("KALIX:many:cifs:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(many, 250);
    // An ID is made of system, protocol, path and, in brackets, the share name. The name alone
    // would not do: "home" is shared twice on this filer, from /vol/vol1/home and
    // /vol/vol10/home2. An NFS export has no name of its own and repeats its path.
    const std::string home = "KALIX:files:cifs:/vol/vol1/home:(home)";
    const std::string exportID = "KALIX:files:nfs:/vol/vol1/home:(/vol/vol1/home)";
    cimom::Outcome got = cimom::getInstance(idPath("KALIX_FileShare", home));
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    EXPECT_EQ(propText(got.instances.at(0), "Path"), "/vol/vol1/home");
    EXPECT_EQ(propText(got.instances.at(0), "ElementName"), "home");
    // The path is right but the name in brackets is not, so both parts have to match.
    EXPECT_EQ(cimom::getInstance(idPath("KALIX_FileShare", "KALIX:files:cifs:/vol/vol1/home:(other)")).rc,
              CMPI_RC_ERR_NOT_FOUND);

    // existsImpl answers the share type; the association filter selects type, mount and volume.
    ModelLibrary shares(KVR_MODEL_FILESHARE_FILE);
    ASSERT_TRUE(shares.loaded()) << shares.error;
    for (const auto &[id, type] : {std::pair{home, 1}, {exportID, 2}, {std::string("KALIX:files:x"), 0}}) {
        // Reset to null in each round, because freeFiler is called even for the ID that names no
        // share.
        Filer *filer = nullptr;
        EXPECT_EQ(shares.inst.mExists(kalixCimomBroker(), cimom::newContext(),
                                      cimom::newObjectPath(idPath("KALIX_FileShare", id)), &filer),
                  type)
            << id;
        freeFiler(filer);
    }
    FilerRec files("files");
    // The filter holds the share type, the mount path and the volume's UUID, and a null field does
    // not restrict. With only the path given, both protocols answer, CIFS first. The NFS rule
    // without a pathname turns up in none of the results.
    struct Case {
        FILESHAREFILTER filter;
        std::vector<std::string> expected;
    } cases[] = {
        {{SHARE_TYPE_NFS, nullptr, "uuid-vol1"}, {exportID}},
        {{SHARE_TYPE_ALL, "/vol/vol1/home", nullptr}, {home, exportID}},
        {{SHARE_TYPE_CIFS, nullptr, "uuid-vol10"},
         {"KALIX:files:cifs:/vol/vol10/home:(home10)", "KALIX:files:cifs:/vol/vol10/home2:(home)"}},
    };
    // The loop variable is not const, since the model takes the filter through a pointer to
    // non-const.
    for (Case &c : cases) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIArray *a = shares.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st,
                                              cimom::newObjectPath(classPath("KALIX_FileExportService")), files,
                                              &c.filter, nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        EXPECT_EQ(keyTexts(a, "InstanceID"), c.expected);
        freeCMPIArray(a);
    }
}

// FSName holds the volume's UUID in this class, whereas KALIX_Qtree puts the volume name there.
TEST(LogicalFile, VolumeRootsAndQtreeDirectories) {
    cimom::Outcome o = cimom::enumerateInstanceNames(classPath("KALIX_LogicalFile"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    std::vector<std::string> files;
    for (const auto &p : o.paths)
        if (keyText(p, "CSName") == "KALIX:files" && keyText(p, "FSName") == "uuid-vol1")
            files.push_back(keyText(p, "Name"));
    // The list is compared unsorted: the volume's root comes first, then one directory for each
    // qtree, in the order in which the world lists them.
    EXPECT_EQ(files, (std::vector<std::string>{"/vol/vol1", "/vol/vol1/home", "/vol/vol1/proj"}));
    ModelLibrary service(KVR_MODEL_FSCONFIGSERVICE_FILE);
    ASSERT_TRUE(service.loaded()) << service.error;
    FilerRec filer("files");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIArray *a = service.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st,
                                               cimom::newObjectPath(classPath("KALIX_FSConfigurationService")), filer);
    // There is exactly one configuration service for the filer, and it bears the name of the
    // storage system.
    EXPECT_EQ(keyTexts(a, "Name"), (std::vector<std::string>{"KALIX:files"}));
    freeCMPIArray(a);
}

} // namespace
