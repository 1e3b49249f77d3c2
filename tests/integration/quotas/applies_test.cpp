// KALIX_FSQuotaAppliesToElement through its provider in the stand-in CIMOM: from an entry to the
// three views of its volume, from a view to the entries of the volume, the enumeration over
// every filer and getInstance.
#include "quota_world.h"

#include <map>
#include <string>
#include <vector>

using namespace quotaworld;

namespace {

// Serves as the association class in every query, as the result class of reference queries and as
// the class of the paths given to getInstance.
constexpr const char *kAssoc = "KALIX_FSQuotaAppliesToElement";

// The ID is made of the system name with the filer, the kind of target, the target, the volume and
// the tree, with "-" for no tree: "KALIX:quotas:user:DOM\\jdoe,asmith:vol1:home" limits two users
// within the tree home of vol1.
cimom::PathData entry(const std::string &id) { return instanceIDPath("KALIX_FSQuotaConfigEntry", id); }

// A file system carries the volume's UUID in Name and its system in CSName, unlike the device
// classes, which use DeviceID and SystemName. That is why it has a builder of its own.
cimom::PathData localFS(const std::string &uuid) {
    cimom::PathData p = classPath("KALIX_LocalFS");
    p.setKey("CSCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("CSName", cimom::Value::ofString("KALIX:quotas"));
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_LocalFS"));
    p.setKey("Name", cimom::Value::ofString(uuid));
    return p;
}

// The extent, the logical disk and the storage volume share these four keys, so the class is a
// parameter. It is set both as the class of the path and as CreationClassName, which must agree.
cimom::PathData device(const std::string &cls, const std::string &id) {
    cimom::PathData p = classPath(cls);
    p.setKey("CreationClassName", cimom::Value::ofString(cls));
    p.setKey("DeviceID", cimom::Value::ofString(id));
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", cimom::Value::ofString("KALIX:quotas"));
    return p;
}

// An argument left out stays an empty optional, which sets no restriction, so a test names just
// the filter it is about. The association class is fixed for every query.
cimom::AssocOptions options(std::optional<std::string> resultClass = {}, std::optional<std::string> role = {},
                            std::optional<std::string> resultRole = {}) {
    cimom::AssocOptions o;
    o.assocClass = kAssoc;
    o.resultClass = resultClass;
    o.role = role;
    o.resultRole = resultRole;
    return o;
}

// References name the association as their result class.
cimom::AssocOptions refOptions(std::optional<std::string> role = {}) { return options(kAssoc, role); }

// "<class> <key>" of each object: the Antecedent's class and volume key of association paths,
// or the path of each related object.
std::vector<std::string> antecedents(const cimom::Outcome &o) {
    std::vector<std::string> out;
    for (const auto &p : o.paths) {
        const cimom::Value *a = p.key("Antecedent");
        out.push_back(a != nullptr && a->ref ? a->ref->className + " " +
                                                   (a->ref->key("DeviceID") ? a->ref->key("DeviceID")->text()
                                                                             : a->ref->key("Name")->text())
                                             : "<none>");
    }
    return out;
}

// Takes the IDs from the paths and then from the paths of the instances, so it works for queries
// that give names and for queries that give instances.
std::vector<std::string> entryIDs(const cimom::Outcome &o) {
    std::vector<std::string> out;
    for (const auto &p : o.paths)
        out.push_back(keyText(p, "InstanceID"));
    for (const auto &i : o.instances)
        out.push_back(keyText(i.path, "InstanceID"));
    return out;
}

// The order is part of the expectation, since whole vectors are compared. Both default entries,
// the ones for "*", and the entry with a broken limit belong to the volume like the others.
const std::vector<std::string> kVol1Entries = {
    "KALIX:quotas:user:jdoe:vol1:-",         "KALIX:quotas:user:DOM\\jdoe,asmith:vol1:home",
    "KALIX:quotas:user:jdoe2:vol1:-",        "KALIX:quotas:group:staff:vol1:-",
    "KALIX:quotas:tree:home:vol1:-",         "KALIX:quotas:tree:*:vol1:-",
    "KALIX:quotas:user:*:vol1:-",            "KALIX:quotas:group:jdoe:vol1:proj",
    "KALIX:quotas:user:nothreshold:vol1:-", "KALIX:quotas:user:broken:vol1:-",
};

// The entry is the Dependent and the view of the volume is the Antecedent. One entry therefore has
// three associations, one for each class that shows the volume, and all of them carry the same
// UUID.
TEST(FSQuotaAppliesToElement, FromAnEntryToTheViewsOfItsVolume) {
    cimom::Outcome names = cimom::referenceNames(entry("KALIX:quotas:tree:home:vol1:-"), refOptions());
    ASSERT_TRUE(names.ok()) << names.effectiveMessage();
    EXPECT_EQ(antecedents(names), (std::vector<std::string>{"KALIX_LogicalDisk uuid-vol1",
                                                            "KALIX_QuorvelExtent uuid-vol1", "KALIX_LocalFS uuid-vol1"}));
    // Each association must lead back to the very entry the query started from, not just to some
    // entry of the same volume.
    for (const auto &p : names.paths)
        EXPECT_EQ(p.key("Dependent")->ref->key("InstanceID")->text(), "KALIX:quotas:tree:home:vol1:-");

    cimom::Outcome refs = cimom::references(entry("KALIX:quotas:tree:home:vol1:-"), refOptions());
    ASSERT_TRUE(refs.ok()) << refs.effectiveMessage();
    EXPECT_EQ(refs.instances.size(), 3u);

    // The result class cuts the three views down to one. Root is read as well, to show that a full
    // instance of the file system came back and not just its keys.
    cimom::Outcome fs = cimom::associators(entry("KALIX:quotas:tree:home:vol1:-"), options("KALIX_LocalFS"));
    ASSERT_TRUE(fs.ok()) << fs.effectiveMessage();
    ASSERT_EQ(fs.instances.size(), 1u);
    EXPECT_EQ(keyText(fs.instances[0].path, "Name"), "uuid-vol1");
    EXPECT_EQ(propText(fs.instances[0], "Root"), "/vol/vol1");

    // Four queries that succeed with nothing to give. Role names the part of the source, and an
    // entry is no Antecedent; the result role names the part of the answer, and a view is no
    // Dependent. The other two have a source that takes part in no association.
    struct Empty {
        const char *what;
        cimom::PathData source;
        cimom::AssocOptions o;
    } empties[] = {
        {"role Antecedent", entry("KALIX:quotas:tree:home:vol1:-"), options({}, "Antecedent")},
        {"result role Dependent", entry("KALIX:quotas:tree:home:vol1:-"), options({}, {}, "Dependent")},
        {"entry the filer does not have", entry("KALIX:quotas:tree:nosuch:vol1:-"), options()},
        {"storage volume", device("KALIX_StorageVolume", "P3KdO4PiVnAb"), options()},
    };
    for (const Empty &e : empties) {
        SCOPED_TRACE(e.what);
        cimom::Outcome o = cimom::associatorNames(e.source, e.o);
        EXPECT_TRUE(o.ok()) << o.effectiveMessage();
        EXPECT_TRUE(o.paths.empty());
    }
    // The ID stops after the kind of target. It is treated like an entry that does not exist, so
    // the query succeeds and is empty.
    cimom::Outcome bad = cimom::referenceNames(entry("KALIX:quotas:user"), refOptions());
    EXPECT_TRUE(bad.ok()) << "an ID that names no entry is an entry that does not exist";
    EXPECT_TRUE(bad.paths.empty());
}

// The opposite direction: whichever of the three views is the source, the same ten entries must
// come back in the same order.
TEST(FSQuotaAppliesToElement, FromAViewToTheEntriesOfItsVolume) {
    struct Case {
        const char *what;
        cimom::PathData element;
    } cases[] = {
        {"local file system", localFS("uuid-vol1")},
        {"Quorvel extent", device("KALIX_QuorvelExtent", "uuid-vol1")},
        {"logical disk", device("KALIX_LogicalDisk", "uuid-vol1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cimom::Outcome o = cimom::associatorNames(c.element, options("KALIX_FSQuotaConfigEntry"));
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        EXPECT_EQ(entryIDs(o), kVol1Entries);
        cimom::Outcome refs = cimom::referenceNames(c.element, refOptions());
        ASSERT_TRUE(refs.ok()) << refs.effectiveMessage();
        // The full IDs were compared above, so the count is enough to show one association for
        // each entry.
        EXPECT_EQ(refs.paths.size(), kVol1Entries.size());
    }
    // No result class is given here, and the answer still consists of the entries. The first one
    // is the entry of jdoe, and its limits show that the instances are filled in beyond their
    // keys.
    cimom::Outcome withLimits = cimom::associators(localFS("uuid-vol1"), options());
    ASSERT_TRUE(withLimits.ok()) << withLimits.effectiveMessage();
    ASSERT_EQ(withLimits.instances.size(), kVol1Entries.size());
    EXPECT_EQ(propText(withLimits.instances[0], "HardLimit"), "10485760,100");

    // A volume that exists but has no entries gives a successful empty answer, in contrast to an
    // unknown volume further down, which is an error.
    cimom::Outcome none = cimom::associatorNames(localFS("uuid-empty"), options());
    EXPECT_TRUE(none.ok()) << none.effectiveMessage();
    EXPECT_TRUE(none.paths.empty());
    // A view is the Antecedent, so asking for it in the role of Dependent matches nothing.
    cimom::Outcome dependent = cimom::associatorNames(localFS("uuid-vol1"), options({}, "Dependent"));
    EXPECT_TRUE(dependent.ok());
    EXPECT_TRUE(dependent.paths.empty());
    // An element that cannot be found is reported as an error here, whereas the entry side answers
    // an unknown source with an empty success.
    cimom::Outcome gone = cimom::referenceNames(localFS("uuid-nosuch"), refOptions());
    EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(gone.message, "Quota subsystem:Managed Element was not found");
}

TEST(FSQuotaAppliesToElement, EnumerationSkipsAFilerThatCannotAnswer) {
    // Three views of the volume for each entry of every filer but "down", whose listing fails.
    for (bool instances : {false, true}) {
        SCOPED_TRACE(instances ? "instances" : "names");
        cimom::Outcome o = instances ? cimom::enumerateInstances(classPath(kAssoc))
                                     : cimom::enumerateInstanceNames(classPath(kAssoc));
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        // Counts the associations by the first 12 characters of the entry's ID, which is the exact
        // length of both "KALIX:quotas" and "KALIX:faulty". A filer with a longer or shorter name
        // would need another way of cutting.
        std::map<std::string, int> perFiler;
        for (const auto &p : o.paths)
            ++perFiler[p.key("Dependent")->ref->key("InstanceID")->text().substr(0, 12)];
        // In an instance the reference is read from the property; for names it comes from the key
        // of the path.
        for (const auto &i : o.instances)
            ++perFiler[i.property("Dependent")->ref->key("InstanceID")->text().substr(0, 12)];
        // The 240 entries of quotas give 3 * 240 = 720 associations, and the 9 of faulty stand for
        // three entries. The whole map is compared, so any association from a further filer adds a
        // key and fails the test.
        EXPECT_EQ(perFiler, (std::map<std::string, int>{{"KALIX:faulty", 9}, {"KALIX:quotas", 3 * 240}}));
    }
}

TEST(FSQuotaAppliesToElement, GetInstanceOnlyWhenTheEntryAppliesToTheElement) {
    // The association has no ID of its own. Its key is the pair of references, so getInstance has
    // to check both ends and that they belong to the same volume.
    auto assoc = [](const cimom::PathData &element, const std::string &id) {
        cimom::PathData p = classPath(kAssoc);
        p.setKey("Antecedent", cimom::Value::ofRef(element));
        p.setKey("Dependent", cimom::Value::ofRef(entry(id)));
        return p;
    };
    // The extent and the entry both belong to vol1, so the pair exists. The class is checked
    // afterwards because two other views of the same volume would fit the entry too.
    cimom::Outcome got = cimom::getInstance(assoc(device("KALIX_QuorvelExtent", "uuid-vol1"), "KALIX:quotas:user:jdoe:vol1:-"));
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    ASSERT_EQ(got.instances.size(), 1u);
    EXPECT_EQ(got.instances[0].property("Antecedent")->ref->className, "KALIX_QuorvelExtent");

    // Each case breaks the pair in one place: the volume, the entry, the element or its class. The
    // answer is the same for all four, naming the association and not the end that failed.
    struct Gone {
        const char *what;
        cimom::PathData path;
    } gone[] = {
        {"entry of another volume", assoc(device("KALIX_QuorvelExtent", "uuid-vol0"), "KALIX:quotas:user:jdoe:vol1:-")},
        {"entry the filer does not have", assoc(localFS("uuid-vol1"), "KALIX:quotas:user:nobody:vol1:-")},
        {"element that does not exist", assoc(localFS("uuid-nosuch"), "KALIX:quotas:user:jdoe:vol1:-")},
        {"element of another class", assoc(device("KALIX_StorageVolume", "P3KdO4PiVnAb"), "KALIX:quotas:user:jdoe:vol1:-")},
    };
    for (const Gone &g : gone) {
        SCOPED_TRACE(g.what);
        cimom::Outcome o = cimom::getInstance(g.path);
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(o.message, "KALIX_FSQuotaAppliesToElement Instance not found");
    }
}

} // namespace
