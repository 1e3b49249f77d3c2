// The pool, extent and volume structure associations against kalix-filersim: one walk per
// association through kalix-cimom, the way back in process, the added properties and the own
// getInstance on related and unrelated pairs.
#include "block_world.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace blockworld;

namespace {

using Texts = std::vector<std::string>;

// Checks the structure associations of filer alpha from four sides: the walk from one source
// through the client process, the walk back in process, the properties an association instance
// carries, and getInstance on a given pair of ends. pool and alphaDevice build the object paths
// that fill the case tables, and each table is run by one loop that puts the association or path
// in the trace. The expected IDs must match the simulated world, so a change to its aggregates,
// volumes or LUNs can change these tables too.
cimom::PathData pool(const std::string &id) { return instanceIDPath("KALIX_ConcretePool", id); }
cimom::PathData alphaDevice(const std::string &cls, const std::string &device) {
    return devicePath(cls, "KALIX:alpha", device);
}

// The key that names an object of each end class.
const char *keyOf(const std::string &cls) {
    // Every class other than the pool falls to DeviceID, so a new end class with another key needs
    // its own case here.
    return cls == "KALIX_ConcretePool" ? "InstanceID" : "DeviceID";
}

// Runs the client once per association and reads the JSON it prints. Sources sit at either end: a
// pool leads to its disks, while the disk m4 leads to its pool, so together the rows cover both
// directions.
TEST(StructureAssociationWalk, EachAssociationFromOneSourceThroughKalixCimom) {
    struct Walk {
        const char *assoc;
        cimom::PathData source;
        // Must be a key that the returned class has: answer is const, and operator[] on a const
        // json may not be given a missing key.
        const char *resultKey;
        Texts related;
    };
    // The same ID can name objects of different classes: uuid-volM is both the flexible volume
    // given as source and the logical disk expected back, so the class in the source path decides
    // where the walk starts.
    const std::vector<Walk> walks = {
        {"KALIX_ConcretePoolComponent", pool("KALIX:alpha:uuid-aggrA"), "DeviceID", {"a1", "a2", "a3", "a4", "a5"}},
        {"KALIX_ConcretePoolBasedOnDisk", alphaDevice("KALIX_DiskExtent", "m4"), "InstanceID", {"KALIX:alpha:uuid-aggrM"}},
        {"KALIX_ConcreteQuorvelComponent", pool("KALIX:alpha:uuid-aggrA"), "DeviceID", {"uuid-volA", "uuid-volB"}},
        {"KALIX_VolumeAllocatedFromPool", pool("KALIX:alpha:uuid-aggrA"), "DeviceID", {"SER-A1", "SER-A2"}},
        {"KALIX_ConcreteExtentBasedOnPlex", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrM"), "DeviceID",
         {"/aggrM/plex0", "/aggrM/plex1"}},
        {"KALIX_QuorvelBasedOnExtent", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrA"), "DeviceID",
         {"uuid-volA", "uuid-volB"}},
        {"KALIX_LogicalDiskBasedOnQuorvel", alphaDevice("KALIX_QuorvelExtent", "uuid-volM"), "DeviceID", {"uuid-volM"}},
        {"KALIX_LogicalDiskBasedOnExtent", alphaDevice("KALIX_LogicalDisk", "uuid-tradT"), "DeviceID", {"uuid-tradT"}},
        {"KALIX_SnapshotBasedOnQuorvel", alphaDevice("KALIX_QuorvelExtent", "uuid-volA"), "DeviceID",
         {"volA:nightly.0", "volA:hourly.0"}},
    };
    for (const Walk &w : walks) {
        SCOPED_TRACE(w.assoc);
        RunResult r = runCimom({"ain", "--json", w.source.toString(), "--assoc-class", w.assoc});
        ASSERT_EQ(r.exit, 0) << r.out << r.err;
        Texts got;
        const nlohmann::json answer = nlohmann::json::parse(r.out);
        for (const auto &o : answer["objects"])
            got.push_back(o["keys"][w.resultKey]["value"].get<std::string>());
        // Compares whole vectors, so order, a missing ID and a duplicate all count: aggrA must
        // give a1 to a5 in that sequence.
        EXPECT_EQ(got, w.related);
    }
}

// Each row starts from the class that the walk above ended in for the same association and must
// arrive at the class that walk started from. The calls go straight to cimom in this process,
// without JSON.
TEST(StructureAssociationWalk, TheWayBackFromTheOtherEnd) {
    struct Back {
        const char *assoc;
        cimom::PathData source;
        // Serves twice: every returned path must have this class, and keyOf picks from it the key
        // to compare.
        std::string resultClass;
        Texts related;
    };
    const std::vector<Back> backs = {
        {"KALIX_ConcretePoolComponent", alphaDevice("KALIX_DiskExtent", "a1"), "KALIX_ConcretePool",
         {"KALIX:alpha:uuid-aggrA"}},
        {"KALIX_ConcreteQuorvelComponent", alphaDevice("KALIX_QuorvelExtent", "uuid-volB"), "KALIX_ConcretePool",
         {"KALIX:alpha:uuid-aggrA"}},
        {"KALIX_VolumeAllocatedFromPool", alphaDevice("KALIX_StorageVolume", "SER-T1"), "KALIX_ConcretePool",
         {"KALIX:alpha:uuid-tradT"}},
        {"KALIX_ConcreteExtentBasedOnPlex", alphaDevice("KALIX_PlexExtent", "/aggrM/plex1"), "KALIX_ConcreteExtent",
         {"uuid-aggrM"}},
        {"KALIX_QuorvelBasedOnExtent", alphaDevice("KALIX_QuorvelExtent", "uuid-volM"), "KALIX_ConcreteExtent",
         {"uuid-aggrM"}},
        {"KALIX_LogicalDiskBasedOnQuorvel", alphaDevice("KALIX_LogicalDisk", "uuid-volA"), "KALIX_QuorvelExtent",
         {"uuid-volA"}},
        // A traditional volume's logical disk rests on no flexible volume.
        {"KALIX_LogicalDiskBasedOnQuorvel", alphaDevice("KALIX_LogicalDisk", "uuid-tradT"), "KALIX_QuorvelExtent", {}},
        {"KALIX_LogicalDiskBasedOnExtent", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrA"), "KALIX_LogicalDisk",
         {"uuid-volA", "uuid-volB"}},
        {"KALIX_SnapshotBasedOnQuorvel", alphaDevice("KALIX_Snapshot", "volA:hourly.0"), "KALIX_QuorvelExtent",
         {"uuid-volA"}},
    };
    for (const Back &b : backs) {
        SCOPED_TRACE(std::string(b.assoc) + " from " + b.source.toString());
        cimom::AssocOptions o;
        // Only the association class is set; a result class here would filter the answer and make
        // the class check below prove little.
        o.assocClass = b.assoc;
        cimom::Outcome out = cimom::associatorNames(b.source, o);
        // An empty related list still demands success: having no partner is a good answer with no
        // paths, not an error.
        ASSERT_TRUE(out.ok()) << out.effectiveMessage();
        for (const auto &p : out.paths)
            EXPECT_EQ(p.className, b.resultClass);
        EXPECT_EQ(keysOf(out.paths, keyOf(b.resultClass)), b.related);
    }
}

TEST(StructureAssociationProperties, AddedPropertiesFollowThePropertyList) {
    cimom::AssocOptions o;
    o.assocClass = "KALIX_VolumeAllocatedFromPool";
    // For references the result class names the association class itself, since association
    // instances are what comes back.
    o.resultClass = "KALIX_VolumeAllocatedFromPool";
    // SpaceConsumed is the LUN's size: lunA2 holds 2 GiB of its pool.
    cimom::Outcome all = cimom::references(alphaDevice("KALIX_StorageVolume", "SER-A2"), o);
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    ASSERT_EQ(all.instances.size(), 1u);
    EXPECT_EQ(propText(all.instances[0], "SpaceConsumed"), "2147483648");
    EXPECT_EQ(propText(all.instances[0], "SpaceLimit"), "0");
    // propText yields text, so the CIM type needs a check of its own.
    EXPECT_EQ(all.instances[0].property("SpaceConsumed")->type, CMPI_uint64);
    // o keeps its association and result class and gains a property list. Of the properties
    // checked, only the listed one may come back; even Dependent, one of the two references, must
    // be absent.
    o.propertyList = std::vector<std::string>{"SpaceConsumed"};
    cimom::Outcome listed = cimom::references(alphaDevice("KALIX_StorageVolume", "SER-A2"), o);
    ASSERT_TRUE(listed.ok()) << listed.effectiveMessage();
    ASSERT_EQ(listed.instances.size(), 1u);
    EXPECT_EQ(propText(listed.instances[0], "SpaceConsumed"), "2147483648");
    EXPECT_EQ(propText(listed.instances[0], "SpaceLimit"), "<none>");
    EXPECT_EQ(propText(listed.instances[0], "Dependent"), "<none>");

    // Every concrete extent with one instance per plex of its aggregate.
    cimom::Outcome plexes = cimom::enumerateInstances(classPath("KALIX_ConcreteExtentBasedOnPlex"));
    ASSERT_TRUE(plexes.ok()) << plexes.effectiveMessage();
    // Counts the plex pairs of the whole world, not of one aggregate; an aggregate with plexes
    // added there changes it.
    EXPECT_EQ(plexes.instances.size(), 6u);
    for (const auto &i : plexes.instances) {
        EXPECT_EQ(propText(i, "OrderIndex"), "0");
        EXPECT_EQ(i.property("OrderIndex")->type, CMPI_uint16);
        EXPECT_EQ(propText(i, "UserDataStripeDepth"), "0");
    }

    struct Order {
        const char *assoc;
        cimom::PathData source;
        size_t count;
    };
    // These three have an OrderIndex but no UserDataStripeDepth, unlike the plex association
    // above, which gives it as 0. The count follows the source: the extent of aggrA has two
    // volumes on it, while a single logical disk rests on one object.
    for (const Order &r : {Order{"KALIX_QuorvelBasedOnExtent", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrA"), 2},
                           Order{"KALIX_LogicalDiskBasedOnQuorvel", alphaDevice("KALIX_LogicalDisk", "uuid-volM"), 1},
                           Order{"KALIX_LogicalDiskBasedOnExtent", alphaDevice("KALIX_LogicalDisk", "uuid-volB"), 1}}) {
        SCOPED_TRACE(r.assoc);
        cimom::AssocOptions ro;
        ro.resultClass = r.assoc;
        cimom::Outcome refs = cimom::references(r.source, ro);
        ASSERT_TRUE(refs.ok()) << refs.effectiveMessage();
        ASSERT_EQ(refs.instances.size(), r.count);
        for (const auto &i : refs.instances) {
            EXPECT_EQ(propText(i, "OrderIndex"), "0");
            // Absent is different from zero: a property set to 0 would read "0" and fail here.
            EXPECT_EQ(propText(i, "UserDataStripeDepth"), "<none>");
        }
    }
}

// Builds an association path from two end paths and asks for that one instance. A row with no
// missing text must give the instance, and one with a text must fail with exactly that text.
TEST(StructureAssociationProperties, GetInstanceAnswersOnlyRelatedPairs) {
    struct Pair {
        const char *assoc, *role1;
        cimom::PathData end1;
        const char *role2;
        cimom::PathData end2;
        const char *missing;   // nullptr: related
    };
    const char *firstGone = "First instance of association not found";
    // This text also answers for an end that exists but is unrelated: the disk a1 belongs to
    // aggrA, yet asked for together with aggrM under KALIX_ConcretePoolBasedOnDisk it counts as
    // not found.
    const char *secondGone = "Second instance of association not found";
    // Rows fall into three kinds: a related pair, two existing ends that are not related, and a
    // pair with an end that does not exist. For KALIX_VolumeAllocatedFromPool the last two give
    // the same text, so a caller cannot tell them apart by it. Texts are compared character by
    // character, spacing included.
    const std::vector<Pair> pairs = {
        {"KALIX_VolumeAllocatedFromPool", "Antecedent", pool("KALIX:alpha:uuid-aggrA"), "Dependent",
         alphaDevice("KALIX_StorageVolume", "SER-A1"), nullptr},
        {"KALIX_VolumeAllocatedFromPool", "Antecedent", pool("KALIX:alpha:uuid-aggrM"), "Dependent",
         alphaDevice("KALIX_StorageVolume", "SER-A1"), "KALIX_VolumeAllocatedFromPool Instance not found"},
        {"KALIX_VolumeAllocatedFromPool", "Antecedent", pool("KALIX:alpha:uuid-aggrA"), "Dependent",
         alphaDevice("KALIX_StorageVolume", "SER-GONE"), "KALIX_VolumeAllocatedFromPool Instance not found"},
        {"KALIX_ConcreteExtentBasedOnPlex", "Antecedent", alphaDevice("KALIX_PlexExtent", "/aggrM/plex0"),
         "Dependent", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrM"), nullptr},
        {"KALIX_ConcreteExtentBasedOnPlex", "Antecedent", alphaDevice("KALIX_PlexExtent", "/aggrA/plex0"),
         "Dependent", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrM"),
         "KALIX_ConcreteExtentBasedOnPlex Instance not found"},
        {"KALIX_QuorvelBasedOnExtent", "Antecedent", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrA"),
         "Dependent", alphaDevice("KALIX_QuorvelExtent", "uuid-volB"), nullptr},
        // Gone on both ends: the flexible volume is looked up first, with the same text.
        {"KALIX_QuorvelBasedOnExtent", "Antecedent", alphaDevice("KALIX_ConcreteExtent", "uuid-gone"),
         "Dependent", alphaDevice("KALIX_QuorvelExtent", "uuid-gone"), "KALIX_QuorvelBasedOnExtent Instance not found"},
        {"KALIX_QuorvelBasedOnExtent", "Antecedent", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrM"),
         "Dependent", alphaDevice("KALIX_QuorvelExtent", "uuid-volB"), "KALIX_QuorvelBasedOnExtent Instance not found"},
        {"KALIX_LogicalDiskBasedOnQuorvel", "Antecedent", alphaDevice("KALIX_QuorvelExtent", "uuid-volM"),
         "Dependent", alphaDevice("KALIX_LogicalDisk", "uuid-volM"), nullptr},
        {"KALIX_LogicalDiskBasedOnQuorvel", "Antecedent", alphaDevice("KALIX_QuorvelExtent", "uuid-volA"),
         "Dependent", alphaDevice("KALIX_LogicalDisk", "uuid-volM"), "KALIX_LogicalDiskBasedOnQuorvel Instance not found"},
        {"KALIX_LogicalDiskBasedOnExtent", "Antecedent", alphaDevice("KALIX_ConcreteExtent", "uuid-tradT"),
         "Dependent", alphaDevice("KALIX_LogicalDisk", "uuid-tradT"), nullptr},
        {"KALIX_LogicalDiskBasedOnExtent", "Antecedent", alphaDevice("KALIX_ConcreteExtent", "uuid-aggrA"),
         "Dependent", alphaDevice("KALIX_LogicalDisk", "uuid-tradT"), "KALIX_LogicalDiskBasedOnExtent Instance not found"},
        {"KALIX_ConcretePoolComponent", "GroupComponent", pool("KALIX:alpha:uuid-aggrA"), "PartComponent",
         alphaDevice("KALIX_DiskExtent", "a1"), nullptr},
        {"KALIX_ConcretePoolComponent", "GroupComponent", pool("KALIX:alpha:uuid-aggrM"), "PartComponent",
         alphaDevice("KALIX_DiskExtent", "a1"), "KALIX_ConcretePoolComponentInstance not found"},
        {"KALIX_ConcretePoolBasedOnDisk", "GroupComponent", pool("KALIX:alpha:uuid-aggrM"), "PartComponent",
         alphaDevice("KALIX_DiskExtent", "a1"), secondGone},
        {"KALIX_ConcreteQuorvelComponent", "GroupComponent", pool("KALIX:alpha:uuid-gone"), "PartComponent",
         alphaDevice("KALIX_QuorvelExtent", "uuid-volA"), firstGone},
        {"KALIX_SnapshotBasedOnQuorvel", "Antecedent", alphaDevice("KALIX_QuorvelExtent", "uuid-volA"), "Dependent",
         alphaDevice("KALIX_Snapshot", "volA:nightly.0"), nullptr},
        {"KALIX_SnapshotBasedOnQuorvel", "Antecedent", alphaDevice("KALIX_QuorvelExtent", "uuid-volB"), "Dependent",
         alphaDevice("KALIX_Snapshot", "volA:nightly.0"), secondGone},
    };
    for (const Pair &p : pairs) {
        cimom::PathData path = classPath(p.assoc);
        path.setKey(p.role1, cimom::Value::ofRef(p.end1));
        path.setKey(p.role2, cimom::Value::ofRef(p.end2));
        SCOPED_TRACE(path.toString());
        cimom::Outcome o = cimom::getInstance(path);
        if (p.missing == nullptr) {
            ASSERT_TRUE(o.ok()) << o.effectiveMessage();
            ASSERT_EQ(o.instances.size(), 1u);
            // The instance must carry both ends under the same names that keyed the path.
            EXPECT_NE(o.instances[0].property(p.role1), nullptr);
            EXPECT_NE(o.instances[0].property(p.role2), nullptr);
        } else {
            EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
            EXPECT_EQ(o.message, p.missing);
            EXPECT_TRUE(o.instances.empty());
        }
    }

    // The pool's share of a related pair comes with the instance.
    cimom::PathData vafp = classPath("KALIX_VolumeAllocatedFromPool");
    vafp.setKey("Antecedent", cimom::Value::ofRef(pool("KALIX:alpha:uuid-aggrM")));
    vafp.setKey("Dependent", cimom::Value::ofRef(alphaDevice("KALIX_StorageVolume", "SER-M1")));
    cimom::Outcome got = cimom::getInstance(vafp);
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    // 4294967296 is 4 GiB, 4 * 1024 * 1024 * 1024, one more than the largest unsigned 32-bit
    // number, so a value cut to 32 bits would read 0.
    EXPECT_EQ(propText(got.instances[0], "SpaceConsumed"), "4294967296");
}

} // namespace
