// The iSCSI target side of the filers of this folder's world: the node, one protocol
// endpoint per target portal (Names with negative and wide tags, two portals on one
// port), the capabilities, the filter words, not-found answers and indication elements.
#include "endpoint_checks.h"

#include <string>
#include <vector>

using namespace endpointchecks;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

using Texts = std::vector<std::string>;

constexpr const char *kNode = "KALIX_iSCSINode";
constexpr const char *kEndpoint = "KALIX_iSCSIProtocolEndpoint";
constexpr const char *kCaps = "KALIX_iSCSICapabilities";
const std::string kAlphaNode = "iqn.1992-08.com.kalix:sn.alpha";
const std::string kGammaNode = "iqn.1992-08.com.kalix:sn.gamma";

void expectNotFound(const cimom::PathData &path, const std::string &message) {
    cimom::Outcome o = cimom::getInstance(path);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND) << path.toString() << " " << o.effectiveMessage();
    EXPECT_EQ(o.message, message) << path.toString();
}

// One key of what a model lists on a filer, names and instances alike; `null`
// tells whether it answered no array at all. Filter words make it an association request.
Texts listed(const char *file, const char *filer, const char *key, bool *null = nullptr,
             const void *word1 = nullptr, bool association = false) {
    cimom::Scope scope;
    ModelLibrary lib(file);
    EXPECT_TRUE(lib.loaded()) << lib.error;
    FilerRec rec(filer);
    Texts out;
    for (bool instances : {false, true}) {
        CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_StorageSystem"));
        void *w1 = const_cast<void *>(word1);
        CMPIArray *a = nullptr;
        if (association)
            a = instances ? lib.assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(), &st, ref, rec, w1,
                                                    nullptr, nullptr)
                          : lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref, rec, w1, nullptr);
        else
            a = instances ? lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st, ref, rec, nullptr)
                          : lib.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st, ref, rec);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        Texts keys = keyTexts(a, key);
        if (instances)
            EXPECT_EQ(keys, out) << "names and instances differ";
        else
            out = keys;
        if (null != nullptr)
            *null = a == nullptr;
        freeCMPIArray(a);
    }
    return out;
}

TEST(ISCSINodeModel, OneNodePerFilerWithItsHealthFromTheFirstInterface) {
    EXPECT_EQ(listed(KVR_MODEL_ISCSINODE_FILE, "alpha", "DeviceID"), Texts{kAlphaNode});
    // A filer without an iSCSI node name has no node, and that is no error.
    EXPECT_EQ(listed(KVR_MODEL_ISCSINODE_FILE, "empty", "DeviceID"), Texts{});

    expectValues(devicePath(kNode, "KALIX:alpha", kAlphaNode),
                 {{"DeviceID", kAlphaNode}, {"SystemName", "KALIX:alpha"}, {"CreationClassName", kNode},
                  {"SystemCreationClassName", "KALIX_StorageSystem"}, {"Name", kAlphaNode},
                  {"ElementName", kAlphaNode}, {"HealthState", "5"}, {"NameFormat", "3"},
                  {"RequestedState", "12"}, {"EnabledDefault", "2"}, {"EnabledState", "5"},
                  {"Caption", kNode}, {"Description", kNode}});
    // Interface row 1 is testing on gamma.
    expectValues(devicePath(kNode, "KALIX:gamma", kGammaNode), {{"HealthState", "0"}});

    expectNotFound(devicePath(kNode, "KALIX:alpha", kGammaNode), "Instance not found");
    expectNotFound(devicePath(kNode, "KALIX:empty", kAlphaNode), "Instance not found");
}

TEST(ISCSINodeModel, FilterWordIsTheNodeName) {
    EXPECT_EQ(listed(KVR_MODEL_ISCSINODE_FILE, "alpha", "DeviceID", nullptr, kAlphaNode.c_str(), true),
              Texts{kAlphaNode});
    EXPECT_EQ(listed(KVR_MODEL_ISCSINODE_FILE, "alpha", "DeviceID", nullptr, kGammaNode.c_str(), true), Texts{});
    EXPECT_EQ(listed(KVR_MODEL_ISCSINODE_FILE, "alpha", "DeviceID", nullptr, nullptr, true), Texts{kAlphaNode});
}

TEST(ISCSIProtocolEndpointModel, OneEndpointPerPortalNamedByTheTagInHex) {
    // Two portals on port 3260 are two endpoints; 1000 is written 0x03E8.
    EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, "alpha", "Name"),
              (Texts{kAlphaNode + ",t,0x03E8", kAlphaNode + ",t,0x03E9"}));
    // A negative tag takes eight digits; a tag past 0xFFFF more than four.
    EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, "gamma", "Name"),
              (Texts{kGammaNode + ",t,0xFFFFFFFF", kGammaNode + ",t,0x10000", kGammaNode + ",t,0x0001"}));
    bool null = false;
    EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, "empty", "Name", &null), Texts{});
    EXPECT_TRUE(null);
}

TEST(ISCSIProtocolEndpointModel, NamesLeadBackToTheirEndpoint) {
    struct Case {
        const char *filer;
        std::string name, identifier;
    };
    const Case cases[] = {
        {"alpha", kAlphaNode + ",t,0x03E8", "0000000003E8"},
        {"alpha", kAlphaNode + ",t,0x03E9", "0000000003E9"},
        {"gamma", kGammaNode + ",t,0xFFFFFFFF", "0000FFFFFFFF"},
        {"gamma", kGammaNode + ",t,0x10000", "000000010000"},
        {"gamma", kGammaNode + ",t,0x0001", "000000000001"},
    };
    for (const Case &c : cases)
        expectValues(endpointPath(kEndpoint, c.filer, c.name),
                     {{"Name", c.name}, {"SystemName", std::string("KALIX:") + c.filer},
                      {"CreationClassName", kEndpoint}, {"Identifier", c.identifier},
                      {"ConnectionType", "7"}, {"Role", "3"}, {"ProtocolIFType", "1"},
                      {"OtherTypeDescription", "SCSI"}, {"RequestedState", "12"}, {"EnabledDefault", "2"},
                      {"Caption", kEndpoint}, {"Description", kEndpoint}, {"OperationalStatus", "2"}});

    // Another tag, another node, a filer without iSCSI, more behind the tag.
    expectNotFound(endpointPath(kEndpoint, "alpha", kAlphaNode + ",t,0x03E8-none"), "No such instance");
    expectNotFound(endpointPath(kEndpoint, "alpha", kAlphaNode + ",t,0x03EA"), "No such instance");
    expectNotFound(endpointPath(kEndpoint, "alpha", kGammaNode + ",t,0x03E8"), "No such instance");
    expectNotFound(endpointPath(kEndpoint, "empty", kAlphaNode + ",t,0x03E8"), "No such instance");
}

TEST(ISCSIProtocolEndpointModel, FilterComparesTheDecimalTagAndTheNode) {
    struct Case {
        const char *filer;
        const char *node, *tag;
        Texts names;
    };
    const Case cases[] = {
        {"alpha", nullptr, "1000", {kAlphaNode + ",t,0x03E8"}},
        {"alpha", kAlphaNode.c_str(), nullptr, {kAlphaNode + ",t,0x03E8", kAlphaNode + ",t,0x03E9"}},
        {"alpha", kAlphaNode.c_str(), "1001", {kAlphaNode + ",t,0x03E9"}},
        // The hex form of the Name is not the tag the filer gives.
        {"alpha", nullptr, "0x03E8", {}},
        {"alpha", kGammaNode.c_str(), nullptr, {}},
        {"gamma", nullptr, "-1", {kGammaNode + ",t,0xFFFFFFFF"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.filer) + " " + (c.node ? c.node : "NULL") + " " + (c.tag ? c.tag : "NULL"));
        ISCSIPROTOCOLENDPOINTFILTER filter{const_cast<char *>(c.node), const_cast<char *>(c.tag)};
        EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, c.filer, "Name", nullptr, &filter, true), c.names);
    }
}

TEST(ISCSICapabilitiesModel, OneInstanceOnEachISCSIFiler) {
    const Texts ids = listed(KVR_MODEL_ISCSICAPABILITIES_FILE, "alpha", "InstanceID");
    ASSERT_EQ(ids.size(), 1u);
    bool null = false;
    EXPECT_EQ(listed(KVR_MODEL_ISCSICAPABILITIES_FILE, "empty", "InstanceID", &null), Texts{});
    EXPECT_TRUE(null);
    // Association requests get the same, whatever their words.
    EXPECT_EQ(listed(KVR_MODEL_ISCSICAPABILITIES_FILE, "alpha", "InstanceID", nullptr, "x", true), ids);

    expectValues(instanceIDPath(kCaps, ids[0]),
                 {{"InstanceID", ids[0]}, {"ElementName", "kx-alpha"},
                  {"MinimumSpecificationVersionSupported", "0"}, {"MaximumSpecificationVersionSupported", "2"},
                  {"AuthenticationMethodsSupported", "2,4"}, {"Caption", kCaps}, {"Description", kCaps}});
    const Texts gamma = listed(KVR_MODEL_ISCSICAPABILITIES_FILE, "gamma", "InstanceID");
    ASSERT_EQ(gamma.size(), 1u);
    expectValues(instanceIDPath(kCaps, gamma[0]), {{"ElementName", "kx-gamma"},
                                                   {"MinimumSpecificationVersionSupported", "1"},
                                                   {"MaximumSpecificationVersionSupported", "1"}});

    // Only the local name "1" names the instance, and only on an iSCSI filer.
    std::string other = ids[0];
    other.back() = '2';
    expectNotFound(instanceIDPath(kCaps, other), "KALIX_iSCSICapabilities Instance not found");
    std::string onEmpty = ids[0];
    onEmpty.replace(onEmpty.find("alpha"), 5, "empty");
    expectNotFound(instanceIDPath(kCaps, onEmpty), "KALIX_iSCSICapabilities Instance not found");
}

TEST(OutsideEndpointModels, ControllerOlderSCSIEndpointsAndNFSEndpoint) {
    EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLCONTROLLER_FILE, "alpha", "DeviceID"), Texts{kAlphaNode});
    EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLCONTROLLER_FILE, "empty", "DeviceID"), Texts{});
    expectValues(devicePath("KALIX_iSCSIProtocolController", "KALIX:gamma", kGammaNode),
                 {{"Name", kGammaNode}, {"NameFormat", "3"}, {"SystemName", "KALIX:gamma"}});
    expectNotFound(devicePath("KALIX_iSCSIProtocolController", "KALIX:alpha", kGammaNode),
                   "KALIX_iSCSIProtocolController Instance not found");

    // The older endpoints keep the tag as the filer gives it.
    EXPECT_EQ(listed(KVR_MODEL_SCSIPROTOCOLENDPOINT_FILE, "gamma", "Name"),
              (Texts{kGammaNode + ",t,-1", kGammaNode + ",t,65536", kGammaNode + ",t,1"}));
    EXPECT_EQ(listed(KVR_MODEL_SCSIPROTOCOLENDPOINT_FILE, "empty", "Name"), Texts{});
    expectValues(endpointPath("KALIX_SCSIProtocolEndpoint", "alpha", kAlphaNode + ",t,1001"),
                 {{"ConnectionType", "7"}, {"Role", "3"}, {"OperationalStatus", "2"}});

    EXPECT_EQ(listed(KVR_MODEL_NFSPROTOCOLENDPOINT_FILE, "empty", "Name"), Texts{"NFS:2049"});
    expectValues(endpointPath("KALIX_NFSProtocolEndpoint", "alpha", "NFS:2049"),
                 {{"NameFormat", "NFS:<Port Number>"}, {"ProtocolIFType", "4200"}, {"OperationalStatus", "2"}});
    expectNotFound(endpointPath("KALIX_NFSProtocolEndpoint", "alpha", "NFS:111"),
                   "KALIX_NFSProtocolEndpoint instance not found");
    cimom::Scope scope;
    FilerRec alpha("alpha");
    Poll nfs(KVR_MODEL_NFSPROTOCOLENDPOINT_FILE, alpha);
    ASSERT_EQ(KVRList_getLength(nfs.elements), 1);
    EXPECT_EQ(propText(nfs.instance(alpha, 0), "Name"), "NFS:2049");
}

int same(const Poll &poll, void *a, void *b, int keysOnly) {
    return poll.lib.ind.implCompareElements(a, b, keysOnly);
}

TEST(ISCSIIndicationElements, NodesPairByNameEndpointsByTag) {
    cimom::Scope scope;
    FilerRec alpha("alpha"), gamma("gamma");
    Poll a(KVR_MODEL_ISCSINODE_FILE, alpha), g(KVR_MODEL_ISCSINODE_FILE, gamma);
    ASSERT_EQ(KVRList_getLength(a.elements), 1);
    ASSERT_EQ(KVRList_getLength(g.elements), 1);
    EXPECT_EQ(same(a, a.at(0), a.at(0), 0), 1);
    EXPECT_EQ(same(a, a.at(0), g.at(0), 1), 0);
    EXPECT_EQ(same(a, a.at(0), nullptr, 1), 0);
    EXPECT_EQ(same(a, nullptr, nullptr, 0), 1);

    Poll ea(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, alpha);
    ASSERT_EQ(KVRList_getLength(ea.elements), 2);
    EXPECT_EQ(same(ea, ea.at(0), ea.at(1), 1), 0);
    EXPECT_EQ(same(ea, ea.at(1), ea.at(1), 0), 1);
    cimom::InstanceData i = ea.instance(alpha, 1);
    EXPECT_EQ(keyText(i.path, "Name"), kAlphaNode + ",t,0x03E9");
    EXPECT_EQ(propText(i, "Identifier"), "0000000003E9");

    // A filer without iSCSI: an empty poll, not a failure.
    FilerRec empty("empty");
    Poll e(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, empty);
    ASSERT_NE(e.elements, nullptr);
    EXPECT_EQ(KVRList_getLength(e.elements), 0);
}

} // namespace
