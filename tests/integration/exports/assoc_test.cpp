// The file system, share and export associations through the CIMOM: the walks from a share to
// its system, service and endpoints, and the properties each association adds.
#include "exports_world.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace exportworld;

namespace {

// filer is the bare name; the prefix that the Name key carries is added here. The result serves
// both as the source of a walk and as the Antecedent of an association path.
cimom::PathData system(const std::string &filer) {
    cimom::PathData p = classPath("KALIX_StorageSystem");
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("Name", cimom::Value::ofString("KALIX:" + filer));
    return p;
}

// uuid goes into Name without a prefix, so it is CSName that ties the file system to its filer.
cimom::PathData localFS(const std::string &filer, const std::string &uuid) {
    cimom::PathData p = classPath("KALIX_LocalFS");
    p.setKey("CSCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("CSName", cimom::Value::ofString("KALIX:" + filer));
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_LocalFS"));
    p.setKey("Name", cimom::Value::ofString(uuid));
    return p;
}

// Name is fixed at CIFS:445, so the endpoints of two filers differ only in SystemName.
cimom::PathData cifsEndpoint(const std::string &filer) {
    cimom::PathData p = classPath("KALIX_CIFSProtocolEndpoint");
    p.setKey("SystemName", cimom::Value::ofString("KALIX:" + filer));
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_CIFSProtocolEndpoint"));
    p.setKey("Name", cimom::Value::ofString("CIFS:445"));
    return p;
}

// The two shares have the same filer and the same path and differ in protocol and share name,
// which lets the endpoint test set a CIFS share against an NFS export of one directory.
const cimom::PathData kCifsShare = instanceIDPath("KALIX_FileShare", "KALIX:exports:cifs:/vol/data/proj:(proj)");
const cimom::PathData kNfsShare =
    instanceIDPath("KALIX_FileShare", "KALIX:exports:nfs:/vol/data/proj:(/vol/data/proj)");

// Sets both classes to the association, which fits references(), where the result is the
// association itself. For associators() and associatorNames() the caller must replace resultClass
// with the class at the far end. With the default props the added properties are returned; a list
// leaves out those it does not name.
cimom::AssocOptions assoc(const std::string &cls, cimom::PropertyList props = {}) {
    cimom::AssocOptions o;
    o.assocClass = cls;
    o.resultClass = cls;
    o.propertyList = std::move(props);
    return o;
}

// Sorting makes the comparison independent of the answer's order, so expected lists must be
// written in sorted order. Duplicates are kept and would fail the comparison, and the class name
// in front exposes an object of the wrong class with the right key.
std::vector<std::string> classesAndKeys(const std::vector<cimom::PathData> &paths, const char *key) {
    std::vector<std::string> out;
    for (const auto &p : paths)
        out.push_back(p.className + " " + keyText(p, key));
    std::sort(out.begin(), out.end());
    return out;
}

// An association path of cls joining the two objects.
cimom::PathData link(const std::string &cls, const char *role1, const cimom::PathData &a, const char *role2,
                     const cimom::PathData &b) {
    // The keys hold whole object paths as references. Nothing checks that the two objects belong
    // together, which is what lets the tests ask for pairs that must not be found.
    cimom::PathData p = classPath(cls);
    p.setKey(role1, cimom::Value::ofRef(a));
    p.setKey(role2, cimom::Value::ofRef(b));
    return p;
}

TEST(ShareAssociations, FromAShareToItsSystemServiceAndFileSystem) {
    cimom::AssocOptions hosted = assoc("KALIX_HostedShare");
    hosted.resultClass = "KALIX_StorageSystem";
    cimom::Outcome up = cimom::associators(kNfsShare, hosted);
    ASSERT_TRUE(up.ok()) << up.effectiveMessage();
    // Stops the test unless there is exactly one system, since element 0 is read next and is also
    // the source of the following walk.
    ASSERT_EQ(up.instances.size(), 1u);
    EXPECT_EQ(up.instances[0].path.className, "KALIX_StorageSystem") << "the system itself, not an association";
    EXPECT_EQ(keyText(up.instances[0].path, "Name"), "KALIX:exports");

    // The system's file systems hold the share's volume.
    cimom::AssocOptions fs = assoc("KALIX_HostedFS");
    fs.resultClass = "KALIX_LocalFS";
    cimom::Outcome systems = cimom::associatorNames(up.instances[0].path, fs);
    ASSERT_TRUE(systems.ok()) << systems.effectiveMessage();
    std::vector<std::string> uuids;
    for (const auto &p : systems.paths)
        uuids.push_back(keyText(p, "Name"));
    // Only the presence of ex-data is checked, because the filer has further file systems, such as
    // ex-vol0.
    EXPECT_NE(std::find(uuids.begin(), uuids.end(), "ex-data"), uuids.end());

    cimom::AssocOptions affects = assoc("KALIX_FESAffectsShare");
    affects.resultClass = "KALIX_FileExportService";
    cimom::Outcome service = cimom::associatorNames(kCifsShare, affects);
    ASSERT_TRUE(service.ok()) << service.effectiveMessage();
    ASSERT_EQ(service.paths.size(), 1u);
    EXPECT_EQ(keyText(service.paths[0], "SystemName"), "KALIX:exports");

    // And back: the service affects every share of its filer.
    affects.resultClass = "KALIX_FileShare";
    // Starts from the path that the walk above returned, with only the result class changed, so a
    // service path from an answer must also work as a source.
    cimom::Outcome shares = cimom::associatorNames(service.paths[0], affects);
    ASSERT_TRUE(shares.ok()) << shares.effectiveMessage();
    EXPECT_EQ(classesAndKeys(shares.paths, "InstanceID"),
              (std::vector<std::string>{"KALIX_FileShare KALIX:exports:cifs:/vol/data/proj:(proj)",
                                        "KALIX_FileShare KALIX:exports:nfs:/vol/data/proj:(/vol/data/proj)"}));
}

TEST(ShareAssociations, HostedShareCarriesAnEmptyRemoteShareWWN) {
    cimom::Outcome refs = cimom::references(system("exports"), assoc("KALIX_HostedShare"));
    ASSERT_TRUE(refs.ok()) << refs.effectiveMessage();
    ASSERT_EQ(refs.instances.size(), 2u);
    // propText has one text for a property that is present without a value, expected here, and
    // another for a property left out of the instance, expected in the unlisted case further down.
    for (const auto &i : refs.instances)
        EXPECT_EQ(propText(i, "RemoteShareWWN"), "<null>");
    cimom::Outcome got = cimom::getInstance(link("KALIX_HostedShare", "Antecedent", system("exports"), "Dependent",
                                                 kCifsShare));
    ASSERT_TRUE(got.ok()) << got.effectiveMessage();
    // plain is a filer with a CIFS share of its own, so system and share both exist and only the
    // pairing is wrong. The provider must compare the two ends, not just find them.
    cimom::Outcome other = cimom::getInstance(link("KALIX_HostedShare", "Antecedent", system("plain"), "Dependent",
                                                   kCifsShare));
    EXPECT_EQ(other.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(other.message, "KALIX_HostedShareInstance not found");
}

TEST(ShareAssociations, OnlyCifsSharesReachTheCifsEndpoint) {
    // refs keeps the association as its result class for the two reference calls, while o asks for
    // the endpoint in the two associator calls.
    const cimom::AssocOptions refs = assoc("KALIX_CIFSEndpointAvailableForShare");
    cimom::AssocOptions o = refs;
    o.resultClass = "KALIX_CIFSProtocolEndpoint";
    // The same requests reach the endpoint from a CIFS share, and nothing from an NFS export.
    for (const auto &[share, endpoints] : {std::pair{kCifsShare, 1u}, std::pair{kNfsShare, 0u}}) {
        SCOPED_TRACE(keyText(share, "InstanceID"));
        const cimom::Outcome answers[] = {cimom::associators(share, o), cimom::associatorNames(share, o),
                                          cimom::references(share, refs), cimom::referenceNames(share, refs)};
        for (const cimom::Outcome &r : answers) {
            EXPECT_TRUE(r.ok()) << r.effectiveMessage();
            // associators() and references() answer with instances and the two name calls with
            // paths, so the sum counts the objects whichever call was made. For the NFS export it
            // must be 0 with a successful status, not an error.
            EXPECT_EQ(r.instances.size() + r.paths.size(), endpoints);
        }
    }
    cimom::Outcome fromCifs = cimom::associatorNames(kCifsShare, o);
    ASSERT_TRUE(fromCifs.ok()) << fromCifs.effectiveMessage();
    EXPECT_EQ(classesAndKeys(fromCifs.paths, "Name"), (std::vector<std::string>{"KALIX_CIFSProtocolEndpoint CIFS:445"}));
    // The filer also has an NFS share on the same path, which must be missing from the endpoint's
    // answer.
    o.resultClass = "KALIX_FileShare";
    cimom::Outcome fromEndpoint = cimom::associatorNames(cifsEndpoint("exports"), o);
    ASSERT_TRUE(fromEndpoint.ok()) << fromEndpoint.effectiveMessage();
    EXPECT_EQ(classesAndKeys(fromEndpoint.paths, "InstanceID"),
              (std::vector<std::string>{"KALIX_FileShare KALIX:exports:cifs:/vol/data/proj:(proj)"}));
    cimom::Outcome all = cimom::enumerateInstanceNames(classPath("KALIX_CIFSEndpointAvailableForShare"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    for (const auto &p : all.paths) {
        const cimom::Value *share = p.key("ManagedElement");
        // The key is dereferenced next, so a path without it has to end the test.
        ASSERT_NE(share, nullptr);
        EXPECT_EQ(keyText(*share->ref, "InstanceID").find(":nfs:"), std::string::npos);
    }
    // The loop above would also pass with no paths at all, so this count is what proves that
    // associations were found.
    EXPECT_EQ(all.paths.size(), 2u) << "one per filer and CIFS share: exports and plain";
    // Both ends exist and lie on the same filer; the pair is refused because of the share's
    // protocol.
    cimom::Outcome nfs = cimom::getInstance(link("KALIX_CIFSEndpointAvailableForShare", "AvailableSAP",
                                                 cifsEndpoint("exports"), "ManagedElement", kNfsShare));
    EXPECT_EQ(nfs.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(nfs.message, "KALIX_CIFSEndpointAvailableForShareInstance not found");
}

TEST(ShareAssociations, AddedPropertiesFollowTheirObjects) {
    // The default export setting's capabilities are marked default.
    cimom::PathData service = classPath("KALIX_FileExportService");
    service.setKey("Name", cimom::Value::ofString("KALIX File Export Service"));
    service.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    service.setKey("SystemName", cimom::Value::ofString("KALIX:exports"));
    service.setKey("CreationClassName", cimom::Value::ofString("KALIX_FileExportService"));
    cimom::Outcome caps = cimom::references(service, assoc("KALIX_FESExportedShareCapabilities"));
    ASSERT_TRUE(caps.ok()) << caps.effectiveMessage();
    // Each mark is the capabilities ID, a space and the Characteristics values, with commas
    // between several. Both entries have 3, and only nfs has 2 as well, which marks the default.
    std::vector<std::string> marks;
    for (const auto &i : caps.instances)
        marks.push_back(keyText(*i.property("Capabilities")->ref, "InstanceID") + " " +
                        propText(i, "Characteristics"));
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, (std::vector<std::string>{"KALIX:exports:cifs 3", "KALIX:exports:nfs 2,3"}));
    // Only Capabilities is listed, so Characteristics must be absent from the instances, not
    // merely empty.
    cimom::Outcome unlisted =
        cimom::references(service, assoc("KALIX_FESExportedShareCapabilities", std::vector<std::string>{"Capabilities"}));
    ASSERT_TRUE(unlisted.ok());
    for (const auto &i : unlisted.instances)
        EXPECT_EQ(propText(i, "Characteristics"), "<none>");

    // A file system's setting is the one of its volume; Irongate volumes have the other.
    cimom::Outcome setting = cimom::references(localFS("exports", "ex-data"), assoc("KALIX_LocalFSSettingData"));
    ASSERT_TRUE(setting.ok()) << setting.effectiveMessage();
    ASSERT_EQ(setting.instances.size(), 1u);
    const cimom::InstanceData &sd = setting.instances[0];
    EXPECT_EQ(keyText(*sd.property("SettingData")->ref, "InstanceID"), "KALIX:exports:VREN-NoIrongate");
    EXPECT_EQ(propText(sd, "IsDefault"), "1");
    EXPECT_EQ(propText(sd, "IsCurrent"), "1");

    // From the setting, the file systems whose volumes it describes.
    cimom::AssocOptions toFS = assoc("KALIX_LocalFSSettingData");
    toFS.resultClass = "KALIX_LocalFS";
    cimom::Outcome governed =
        cimom::associatorNames(instanceIDPath("KALIX_FSSetting", "KALIX:exports:VREN-NoIrongate"), toFS);
    ASSERT_TRUE(governed.ok()) << governed.effectiveMessage();
    EXPECT_EQ(classesAndKeys(governed.paths, "Name"),
              (std::vector<std::string>{"KALIX_LocalFS ex-cold", "KALIX_LocalFS ex-data", "KALIX_LocalFS ex-vol0"}));
    // The setting exists, as the reference to its capabilities below shows, but no volume of this
    // filer uses it. The walk must then succeed with an empty list.
    cimom::Outcome none =
        cimom::associatorNames(instanceIDPath("KALIX_FSSetting", "KALIX:exports:VREN-Irongate"), toFS);
    ASSERT_TRUE(none.ok()) << none.effectiveMessage();
    EXPECT_TRUE(none.paths.empty());

    cimom::Outcome defines = cimom::references(instanceIDPath("KALIX_FSSetting", "KALIX:exports:VREN-Irongate"),
                                               assoc("KALIX_FSSettingCapabilities"));
    ASSERT_TRUE(defines.ok()) << defines.effectiveMessage();
    ASSERT_EQ(defines.instances.size(), 1u);
    EXPECT_EQ(propText(defines.instances[0], "ValueRange"), "0");
    EXPECT_EQ(propText(defines.instances[0], "ValueRole"), "3");
    EXPECT_EQ(propText(defines.instances[0], "PropertyPolicy"), "1");
}

TEST(ShareAssociations, FileSystemOfALogicalDisk) {
    cimom::PathData disk = classPath("KALIX_LogicalDisk");
    disk.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    disk.setKey("SystemName", cimom::Value::ofString("KALIX:exports"));
    disk.setKey("CreationClassName", cimom::Value::ofString("KALIX_LogicalDisk"));
    // The disk's DeviceID and the file system's Name are the same text, ex-data, so the class name
    // in the compared strings is what tells the two ends apart.
    disk.setKey("DeviceID", cimom::Value::ofString("ex-data"));
    cimom::AssocOptions o = assoc("KALIX_LocalFSResidesOnExtent");
    o.resultClass = "KALIX_LocalFS";
    cimom::Outcome fs = cimom::associatorNames(disk, o);
    ASSERT_TRUE(fs.ok()) << fs.effectiveMessage();
    EXPECT_EQ(classesAndKeys(fs.paths, "Name"), (std::vector<std::string>{"KALIX_LocalFS ex-data"}));
    o.resultClass = "KALIX_LogicalDisk";
    cimom::Outcome back = cimom::associatorNames(localFS("exports", "ex-data"), o);
    ASSERT_TRUE(back.ok()) << back.effectiveMessage();
    EXPECT_EQ(classesAndKeys(back.paths, "DeviceID"), (std::vector<std::string>{"KALIX_LogicalDisk ex-data"}));
}

} // namespace
