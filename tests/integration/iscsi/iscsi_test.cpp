// The iSCSI target side of the filers of this folder's world: the node, one protocol
// endpoint per target portal (Names with negative and wide tags, two portals on one
// port), the capabilities, the sessions with their connections, statistics and settings,
// the filter words, not-found answers, indication elements and the associations between them.
#include "endpoint_checks.h"

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace endpointchecks;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

using Texts = std::vector<std::string>;

constexpr const char *kNode = "KALIX_iSCSINode";
constexpr const char *kEndpoint = "KALIX_iSCSIProtocolEndpoint";
constexpr const char *kCaps = "KALIX_iSCSICapabilities";
// The node names are std::string, not char pointers like the class names above, so that tests can
// append tags and suffixes with +.
const std::string kAlphaNode = "iqn.1992-08.com.kalix:sn.alpha";
const std::string kGammaNode = "iqn.1992-08.com.kalix:sn.gamma";

// Checks the return code and the exact message, since models word their not-found answers
// differently, such as "No such instance" and "Instance not found". The path goes into the output
// because one test often calls this for several paths.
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
    // The first pass reads names and keeps their keys in out; the second reads instances and must
    // give the same keys in the same order. The value returned is therefore the one of the names
    // pass.
    for (bool instances : {false, true}) {
        // Starts as a failure, so the check below passes only if the model itself writes an OK
        // status.
        CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_StorageSystem"));
        // The association entry points take their filter words as void pointers. What the pointer
        // has to address depends on the model: plain text for some, a filter struct for others.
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
        // Written in both passes, so the caller sees the answer of the instances pass.
        if (null != nullptr)
            *null = a == nullptr;
        // Comes after keyTexts has turned the keys into strings, which is why the result outlives
        // the array.
        freeCMPIArray(a);
    }
    return out;
}

// The node name serves as DeviceID, Name and ElementName at once. Alpha and gamma differ in
// HealthState, 5 against 0, which shows that the value is read from the filer and is not fixed.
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

    // Gamma's node name exists, but not on alpha: system and device must belong together. On the
    // filer without a node even a well-formed name finds nothing.
    expectNotFound(devicePath(kNode, "KALIX:alpha", kGammaNode), "Instance not found");
    expectNotFound(devicePath(kNode, "KALIX:empty", kAlphaNode), "Instance not found");
}

// A name that does not match gives an empty result with an OK status, which listed() checks, and a
// null word means no filter.
TEST(ISCSINodeModel, FilterWordIsTheNodeName) {
    EXPECT_EQ(listed(KVR_MODEL_ISCSINODE_FILE, "alpha", "DeviceID", nullptr, kAlphaNode.c_str(), true),
              Texts{kAlphaNode});
    EXPECT_EQ(listed(KVR_MODEL_ISCSINODE_FILE, "alpha", "DeviceID", nullptr, kGammaNode.c_str(), true), Texts{});
    EXPECT_EQ(listed(KVR_MODEL_ISCSINODE_FILE, "alpha", "DeviceID", nullptr, nullptr, true), Texts{kAlphaNode});
}

// The tag is written in hex with at least four digits: 1 becomes 0x0001, 1000 becomes 0x03E8 and
// 65536 becomes 0x10000. The expected order is the one in which the model lists the portals, not a
// sorted one.
TEST(ISCSIProtocolEndpointModel, OneEndpointPerPortalNamedByTheTagInHex) {
    // Two portals on port 3260 are two endpoints; 1000 is written 0x03E8.
    EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, "alpha", "Name"),
              (Texts{kAlphaNode + ",t,0x03E8", kAlphaNode + ",t,0x03E9"}));
    // A negative tag takes eight digits; a tag past 0xFFFF more than four.
    EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, "gamma", "Name"),
              (Texts{kGammaNode + ",t,0xFFFFFFFF", kGammaNode + ",t,0x10000", kGammaNode + ",t,0x0001"}));
    // Set to false first, so that true can come only from the model answering no array for a filer
    // without iSCSI.
    bool null = false;
    EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, "empty", "Name", &null), Texts{});
    EXPECT_TRUE(null);
}

TEST(ISCSIProtocolEndpointModel, NamesLeadBackToTheirEndpoint) {
    // The Identifier is the tag as twelve hex digits padded with zeros. Tag 1000 gives
    // 0000000003E8, and -1 gives 0000FFFFFFFF: its sign is not extended into the upper four
    // digits.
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
    // 0x03EA is 1002, one past the last tag on alpha. The path is well formed, so only the search
    // through the portals can reject it.
    expectNotFound(endpointPath(kEndpoint, "alpha", kAlphaNode + ",t,0x03EA"), "No such instance");
    expectNotFound(endpointPath(kEndpoint, "alpha", kGammaNode + ",t,0x03E8"), "No such instance");
    expectNotFound(endpointPath(kEndpoint, "empty", kAlphaNode + ",t,0x03E8"), "No such instance");
}

TEST(ISCSIProtocolEndpointModel, FilterComparesTheDecimalTagAndTheNode) {
    // A null word matches anything and two words must both match. The node alone gives both
    // endpoints of alpha; together with "1001" it leaves the second one.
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
        // Appending a null char pointer to a std::string is undefined, so null words are printed
        // as "NULL".
        SCOPED_TRACE(std::string(c.filer) + " " + (c.node ? c.node : "NULL") + " " + (c.tag ? c.tag : "NULL"));
        // The struct lives on the stack and is handed over by address, so it has to stay alive
        // until listed() has finished both of its passes.
        ISCSIPROTOCOLENDPOINTFILTER filter{const_cast<char *>(c.node), const_cast<char *>(c.tag)};
        EXPECT_EQ(listed(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, c.filer, "Name", nullptr, &filter, true), c.names);
    }
}

TEST(ISCSICapabilitiesModel, OneInstanceOnEachISCSIFiler) {
    // The InstanceID is taken from the model and reused below instead of being spelled out, so the
    // wrong IDs further down are small edits of one that is known to work.
    const Texts ids = listed(KVR_MODEL_ISCSICAPABILITIES_FILE, "alpha", "InstanceID");
    // Stops the test here if the list is empty, because ids[0] is read from now on.
    ASSERT_EQ(ids.size(), 1u);
    bool null = false;
    EXPECT_EQ(listed(KVR_MODEL_ISCSICAPABILITIES_FILE, "empty", "InstanceID", &null), Texts{});
    EXPECT_TRUE(null);
    // Association requests get the same, whatever their words.
    EXPECT_EQ(listed(KVR_MODEL_ISCSICAPABILITIES_FILE, "alpha", "InstanceID", nullptr, "x", true), ids);

    // The two filers report different version ranges, 0 to 2 on alpha and 1 to 1 on gamma, and
    // different element names, so neither can be a constant of the model. An array property is
    // compared as its values joined by commas.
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
    // The local name is the last character of the ID, so replacing it gives an ID on the same
    // filer with the local name "2".
    other.back() = '2';
    expectNotFound(instanceIDPath(kCaps, other), "KALIX_iSCSICapabilities Instance not found");
    std::string onEmpty = ids[0];
    // Swaps the filer's name inside the ID and leaves the local name valid, so the answer can
    // depend only on the filer. The 5 is the length of "alpha".
    onEmpty.replace(onEmpty.find("alpha"), 5, "empty");
    expectNotFound(instanceIDPath(kCaps, onEmpty), "KALIX_iSCSICapabilities Instance not found");
}

// Covers the neighbouring models that share the filers of this world. The controller is keyed by
// the node name, and so is absent on a filer without one, whereas the NFS endpoint does not depend
// on iSCSI and is listed on "empty" too.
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
    // Only the port the endpoint is listed with names it; a well-formed name with another port is
    // not found.
    expectNotFound(endpointPath("KALIX_NFSProtocolEndpoint", "alpha", "NFS:111"),
                   "KALIX_NFSProtocolEndpoint instance not found");
    cimom::Scope scope;
    FilerRec alpha("alpha");
    // Takes the elements the way the indication side does, so the name is checked on this path as
    // well as on the enumeration above.
    Poll nfs(KVR_MODEL_NFSPROTOCOLENDPOINT_FILE, alpha);
    ASSERT_EQ(KVRList_getLength(nfs.elements), 1);
    EXPECT_EQ(propText(nfs.instance(alpha, 0), "Name"), "NFS:2049");
}

// Returns 1 when the model takes both elements for the same thing and 0 otherwise. With keysOnly
// set it compares identity alone. The poll provides just the library with the compare function, so
// the elements may come from different polls of the same model.
int same(const Poll &poll, void *a, void *b, int keysOnly) {
    return poll.lib.ind.implCompareElements(a, b, keysOnly);
}

// Comparison is how a later poll is matched with an earlier one. Elements of two filers stand in
// for a node that changed its name, and two portals of one node must stay distinct although they
// share the node name.
TEST(ISCSIIndicationElements, NodesPairByNameEndpointsByTag) {
    cimom::Scope scope;
    FilerRec alpha("alpha"), gamma("gamma");
    Poll a(KVR_MODEL_ISCSINODE_FILE, alpha), g(KVR_MODEL_ISCSINODE_FILE, gamma);
    ASSERT_EQ(KVRList_getLength(a.elements), 1);
    ASSERT_EQ(KVRList_getLength(g.elements), 1);
    EXPECT_EQ(same(a, a.at(0), a.at(0), 0), 1);
    EXPECT_EQ(same(a, a.at(0), g.at(0), 1), 0);
    // A missing element differs from a present one, while two missing ones count as equal; neither
    // may be dereferenced.
    EXPECT_EQ(same(a, a.at(0), nullptr, 1), 0);
    EXPECT_EQ(same(a, nullptr, nullptr, 0), 1);

    Poll ea(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, alpha);
    ASSERT_EQ(KVRList_getLength(ea.elements), 2);
    EXPECT_EQ(same(ea, ea.at(0), ea.at(1), 1), 0);
    EXPECT_EQ(same(ea, ea.at(1), ea.at(1), 0), 1);
    // The second element is the portal of tag 1001, which is 0x03E9, so the instance built from a
    // poll carries the same key as the one from an enumeration.
    cimom::InstanceData i = ea.instance(alpha, 1);
    EXPECT_EQ(keyText(i.path, "Name"), kAlphaNode + ",t,0x03E9");
    EXPECT_EQ(propText(i, "Identifier"), "0000000003E9");

    // A filer without iSCSI: an empty poll, not a failure.
    FilerRec empty("empty");
    Poll e(KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE, empty);
    // Here nothing found is a list of length 0 and not null, unlike the enumeration of the same
    // model, which answers no array.
    ASSERT_NE(e.elements, nullptr);
    EXPECT_EQ(KVRList_getLength(e.elements), 0);
}

// ---- Sessions, connections and their settings ----

constexpr const char *kSessionSettings = "KALIX_iSCSISessionSettings";
constexpr const char *kConnectionSettings = "KALIX_iSCSIConnectionSettings";
constexpr const char *kConnection = "KALIX_iSCSIConnection";
constexpr const char *kStats = "KALIX_iSCSISessionStatistics";

// The local names (after the filer's part) of InstanceIDs.
Texts localNames(const Texts &ids, const std::string &filer) {
    // Cuts "KALIX:<filer>:" off each ID to keep the expected values short. An ID that does not
    // start with it is replaced by a text saying so, which makes the comparison fail with a
    // readable reason instead of hiding a wrong filer.
    Texts out;
    const std::string prefix = "KALIX:" + filer + ":";
    for (const std::string &id : ids)
        out.push_back(id.rfind(prefix, 0) == 0 ? id.substr(prefix.size()) : "not on " + filer + ": " + id);
    return out;
}

// The inverse of localNames for a single ID.
std::string idOn(const std::string &filer, const std::string &local) { return "KALIX:" + filer + ":" + local; }

// One settings instance stands for the whole node, named by the node name with "+1+1" behind it.
TEST(ISCSISessionSettingsModel, TheNodeParametersWithTheirDefaults) {
    EXPECT_EQ(localNames(listed(KVR_MODEL_ISCSISESSIONSETTINGS_FILE, "alpha", "InstanceID"), "alpha"),
              Texts{kAlphaNode + "+1+1"});
    // No node name: an empty array and no error.
    bool null = true;
    // The flag starts as true, so the check below proves that an array did arrive. This model
    // differs here from the endpoint and capabilities models, which answer none at all.
    EXPECT_EQ(listed(KVR_MODEL_ISCSISESSIONSETTINGS_FILE, "empty", "InstanceID", &null), Texts{});
    EXPECT_FALSE(null);

    expectValues(instanceIDPath(kSessionSettings, idOn("alpha", kAlphaNode + "+1+1")),
                 {{"ElementName", kAlphaNode + "+1+1"}, {"MaxConnectionsPerSession", "4"},
                  {"MaxOutstandingR2T", "1"}, {"MaxUnsolicitedFirstDataBurstLength", "65536"},
                  {"MaxDataBurstLength", "262144"}, {"DefaultTimeToWaitPreference", "2"},
                  {"DefaultTimeToRetainPreference", "20"}, {"ErrorRecoveryLevelPreference", "0"},
                  {"InitialR2TPreference", "FALSE"}, {"ImmediateDataPreference", "TRUE"},
                  {"DataSequenceInOrderPreference", "TRUE"}, {"DataPDUInOrderPreference", "TRUE"}});

    // Each name breaks a single part of the valid one: the node, the last number, the middle
    // number, and the end by extra text. They are all readable names, hence not found.
    for (const std::string &local : {kGammaNode + "+1+1", kAlphaNode + "+1+2", kAlphaNode + "+2+1",
                                     kAlphaNode + "+1+1-none"})
        expectNotFound(instanceIDPath(kSessionSettings, idOn("alpha", local)), "Instance not found");
    // An index that is not a number cannot be read as a name at all, so the request fails with its
    // own message instead of reporting a missing instance.
    cimom::Outcome o = cimom::getInstance(instanceIDPath(kSessionSettings, idOn("alpha", kAlphaNode + "+x+1")));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(o.message, "Failed to convert index filter");

    // The filter word is the node name; gamma's node matches nothing on alpha and is not an error.
    EXPECT_EQ(listed(KVR_MODEL_ISCSISESSIONSETTINGS_FILE, "alpha", "InstanceID", nullptr, kGammaNode.c_str(), true),
              Texts{});
}

TEST(ISCSISessionSettingsModel, PollsReportTheNodeComingAndGoingOnly) {
    cimom::Scope scope;
    FilerRec alpha("alpha"), gamma("gamma");
    Poll a(KVR_MODEL_ISCSISESSIONSETTINGS_FILE, alpha), g(KVR_MODEL_ISCSISESSIONSETTINGS_FILE, gamma);
    ASSERT_EQ(KVRList_getLength(a.elements), 1);
    EXPECT_EQ(propText(a.instance(alpha, 0), "MaxConnectionsPerSession"), "4");
    EXPECT_EQ(same(a, a.at(0), a.at(0), 0), 1);
    // Compared in full, not by key alone, the elements of two filers are still different.
    EXPECT_EQ(same(a, a.at(0), g.at(0), 0), 0);
}

// There is one instance per portal, named by the address, the number 1 and a running number, so
// the second portal of alpha ends in "+1+2". The element name is the address alone.
TEST(ISCSIConnectionSettingsModel, EachPortalWithTheFilersDefaultAuthentication) {
    EXPECT_EQ(localNames(listed(KVR_MODEL_ISCSICONNECTIONSETTINGS_FILE, "alpha", "InstanceID"), "alpha"),
              (Texts{"192.168.1.10+1+1", "10.0.0.5+1+2"}));
    // Primary digests as read, secondary ones one less; a column of 0 stays 0.
    expectValues(instanceIDPath(kConnectionSettings, idOn("alpha", "192.168.1.10+1+1")),
                 {{"ElementName", "192.168.1.10"}, {"MaxReceiveDataSegmentLength", "65536"},
                  {"PrimaryHeaderDigestMethod", "3"}, {"PrimaryDataDigestMethod", "1"},
                  {"SecondaryHeaderDigestMethod", "2"}, {"SecondaryDataDigestMethod", "1"},
                  {"RequestingMarkersOnReceive", "TRUE"}, {"PrimaryAuthenticationMethod", "5"},
                  {"SecondaryAuthenticationMethod", "2"}, {"Caption", kConnectionSettings}});
    expectValues(instanceIDPath(kConnectionSettings, idOn("alpha", "10.0.0.5+1+2")),
                 {{"PrimaryHeaderDigestMethod", "1"}, {"SecondaryHeaderDigestMethod", "1"},
                  {"SecondaryDataDigestMethod", "0"}, {"RequestingMarkersOnReceive", "FALSE"}});
    // "deny" asks for authentication as CHAP does.
    const Texts gamma = listed(KVR_MODEL_ISCSICONNECTIONSETTINGS_FILE, "gamma", "InstanceID");
    // Gamma has three portals, as in the endpoint test; the check keeps gamma[0] from being read
    // out of an empty list.
    ASSERT_EQ(gamma.size(), 3u);
    expectValues(instanceIDPath(kConnectionSettings, gamma[0]), {{"PrimaryAuthenticationMethod", "5"}});

    for (const char *local : {"192.168.1.10+1+2", "10.0.0.5+2+2", "10.0.0.5+1+3"})
        expectNotFound(instanceIDPath(kConnectionSettings, idOn("alpha", local)),
                       "KALIX_iSCSIConnectionSettings Instance not found");

    // The filter is a portal tag as the filer gives it.
    EXPECT_EQ(localNames(listed(KVR_MODEL_ISCSICONNECTIONSETTINGS_FILE, "alpha", "InstanceID", nullptr, "1001", true),
                         "alpha"),
              Texts{"10.0.0.5+1+2"});
    bool null = true;
    // A tag that no portal has gives an empty array and not a null one; the flag starts as true to
    // prove that.
    EXPECT_EQ(listed(KVR_MODEL_ISCSICONNECTIONSETTINGS_FILE, "alpha", "InstanceID", &null, "999", true), Texts{});
    EXPECT_FALSE(null);
}

TEST(ISCSIConnectionSettingsModel, AuthenticationNoneAndAnUnknownMethod) {
    // A filer of its own world for each remaining default.
    kalix::test::SimProcess sim;
    sim.start(ISCSI_AUTH_WORLD_FILE, 2);
    // With fewer ports than filers, the map lookup below would quietly insert port 0 for the
    // missing one.
    ASSERT_EQ(sim.ports().size(), 2u) << sim.error();
    std::map<std::string, unsigned> ports;
    for (const auto &[id, port] : sim.ports())
        ports[id] = static_cast<unsigned>(port);
    // The number is the PrimaryAuthenticationMethod expected for the filer's default: 2 on "plain"
    // and 0 on "odd", where alpha and gamma have 5.
    struct Case {
        const char *filer, *method;
    };
    for (const Case &c : {Case{"plain", "2"}, Case{"odd", "0"}}) {
        cimom::Scope scope;
        // Calls the model directly instead of through listed(), which builds its filer record from
        // the name alone and offers no way to pass a port.
        ModelLibrary lib(KVR_MODEL_ISCSICONNECTIONSETTINGS_FILE);
        FilerRec rec(c.filer, ports[c.filer]);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIArray *a = lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                               cimom::newObjectPath(classPath("KALIX_StorageSystem")), rec, nullptr);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        ASSERT_NE(a, nullptr);
        // One portal per filer, so element 0 is the instance to look at.
        ASSERT_EQ(a->ft->getSize(a, nullptr), 1u);
        cimom::InstanceData i = cimom::toInstanceData(a->ft->getElementAt(a, 0, nullptr).value.inst);
        EXPECT_EQ(propText(i, "PrimaryAuthenticationMethod"), c.method) << c.filer;
        // Freed only after the property has been read from the instance.
        freeCMPIArray(a);
    }
    sim.stop();
}

// In a name such as "5:7:2:1" the second field is the TSIH and the third the session index, as the
// filter cases below show. The first two connections share a session and differ in the first and
// last fields.
TEST(ISCSIConnectionModel, EveryConnectionOfEverySession) {
    EXPECT_EQ(localNames(listed(KVR_MODEL_ISCSICONNECTION_FILE, "alpha", "InstanceID"), "alpha"),
              (Texts{"1:65535:1:1", "2:65535:1:2", "5:7:2:1"}));
    // Header digests count from 0, data digests as read; a header column of 0 stays 0.
    expectValues(instanceIDPath(kConnection, idOn("alpha", "1:65535:1:1")),
                 {{"ConnectionID", "1"}, {"MaxReceiveDataSegmentLength", "65536"},
                  {"MaxTransmitDataSegmentLength", "65536"}, {"HeaderDigestMethod", "2"},
                  {"DataDigestMethod", "3"}, {"ReceivingMarkers", "TRUE"}, {"SendingMarkers", "TRUE"},
                  {"ActiveiSCSIVersion", "FALSE"}, {"AuthenticationMethodUsed", "2"},
                  {"MutualAuthentication", "FALSE"}, {"RequestedState", "12"}, {"Caption", kConnection}});
    expectValues(instanceIDPath(kConnection, idOn("alpha", "2:65535:1:2")),
                 {{"HeaderDigestMethod", "0"}, {"MaxReceiveDataSegmentLength", "8192"}});
    // Each name has one field that fits no connection: a third connection in a session with two,
    // the TSIH of the other session, and a session index past the end. "01" shows that the fields
    // are compared as text, since as a number it would match.
    for (const char *local : {"1:65535:1:3", "1:7:1:1", "5:7:3:1", "1:65535:1:01"})
        expectNotFound(instanceIDPath(kConnection, idOn("alpha", local)), "Instance not found");

    // TSIH and session index must both match, so "7" with index 1 finds nothing, because session 7
    // has index 2. A null TSIH leaves the index as the only condition.
    struct Case {
        const char *tsih;
        CMPIUint32 index;
        Texts names;
    };
    for (const Case &c : {Case{"65535", 1, {"1:65535:1:1", "2:65535:1:2"}}, Case{"7", 1, {}},
                          Case{nullptr, 2, {"5:7:2:1"}}}) {
        // The filter holds a pointer to the index and the case is const, so a writable copy is
        // needed that lives as long as the filter.
        CMPIUint32 index = c.index;
        ISCSICONNECTIONBYSESSIONFILTER f{const_cast<char *>(c.tsih), &index};
        EXPECT_EQ(localNames(listed(KVR_MODEL_ISCSICONNECTION_FILE, "alpha", "InstanceID", nullptr, &f, true), "alpha"),
                  c.names)
            << (c.tsih ? c.tsih : "NULL") << " " << c.index;
    }
    EXPECT_EQ(listed(KVR_MODEL_ISCSICONNECTION_FILE, "empty", "InstanceID"), Texts{});
}

// A name is made of the TSIH, a colon-separated hex part and the session index, joined by plus
// signs.
TEST(ISCSISessionStatisticsModel, CountersOfEachSession) {
    EXPECT_EQ(localNames(listed(KVR_MODEL_ISCSISESSIONSTATISTICS_FILE, "alpha", "InstanceID"), "alpha"),
              (Texts{"65535+40:00:01:37:ff:ff+1", "7+00:02:3d:00:00:01+2"}));
    // 18446744073709551615 is 2 to the power of 64 less 1, the largest unsigned 64-bit value. It
    // would come out wrong if a counter passed through a signed or a narrower type on the way.
    expectValues(instanceIDPath(kStats, idOn("alpha", "65535+40:00:01:37:ff:ff+1")),
                 {{"CommandPDUsTransferred", "18446744073709551615"}, {"ResponsePDUsTransferred", "10"},
                  {"BytesTransmitted", "4096"}, {"BytesReceived", "8192"}, {"DigestErrors", "0"},
                  {"ConnectionTimeoutErrors", "2"}, {"SampleInterval", "00000000000000.000000:000"},
                  {"ElementName", "iqn.1998-01.com.vmware:esx01t1000"}, {"Caption", kStats}});
    // The first name changes one hex digit, the second takes the index of the other session and
    // the third an index that no session has. In the last, "02" stands for 2, so the index is
    // matched as text.
    for (const char *local : {"65535+40:00:01:37:ff:fe+1", "7+00:02:3d:00:00:01+1", "7+00:02:3d:00:00:01+3",
                              "7+00:02:3d:00:00:01+02"})
        expectNotFound(instanceIDPath(kStats, idOn("alpha", local)), "Instance not found");

    // The association names one session by TSIH and index; both words are required.
    cimom::Scope scope;
    // The library is called directly because listed() insists on an OK status, and two of the
    // cases below have to fail.
    ModelLibrary lib(KVR_MODEL_ISCSISESSIONSTATISTICS_FILE);
    FilerRec alpha("alpha");
    CMPIUint32 one = 1;
    struct Case {
        const char *tsih;
        CMPIUint32 *index;
        CMPIrc rc;
        Texts names;
    };
    // Session 7 has index 2, so asking for it with index 1 is a valid request that finds nothing.
    // Leaving out either word is an error, in contrast to the connection filter, where a null TSIH
    // is allowed.
    for (const Case &c : {Case{"65535", &one, CMPI_RC_OK, {"65535+40:00:01:37:ff:ff+1"}},
                          Case{"7", &one, CMPI_RC_OK, {}}, Case{nullptr, &one, CMPI_RC_ERR_FAILED, {}},
                          Case{"7", nullptr, CMPI_RC_ERR_FAILED, {}}}) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIArray *a = lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st,
                                           cimom::newObjectPath(classPath("KALIX_StorageSystem")), alpha,
                                           const_cast<char *>(c.tsih), c.index);
        EXPECT_EQ(st.rc, c.rc);
        if (c.rc != CMPI_RC_OK) {
            EXPECT_EQ(msgOf(st), "KALIX_iSCSISessionStatistics Associator TSIH and Index cannot be NULL");
        }
        // Checked for the failing cases too: an error must not come with names.
        EXPECT_EQ(localNames(keyTexts(a, "InstanceID"), "alpha"), c.names);
        freeCMPIArray(a);
    }
}

// Depends on the simulator's clock, which starts before the first test. The test therefore accepts
// either session at first and then waits for the change, instead of assuming how long the earlier
// tests took.
TEST(ISCSISessions, ASessionEndsAndAnotherBeginsWhileTheFilerRuns) {
    // On gamma the session of TSIH 3 ends ten seconds after the simulator started and the one
    // of TSIH 4 begins then.
    const auto tsihs = [] {
        // Reads the statistics and keeps the part of each name before the first plus sign, which
        // is the TSIH. "3+...+1" gives "3".
        Texts out;
        for (const std::string &local : localNames(listed(KVR_MODEL_ISCSISESSIONSTATISTICS_FILE, "gamma",
                                                          "InstanceID"), "gamma"))
            out.push_back(local.substr(0, local.find('+')));
        return out;
    };
    const Texts first = tsihs();
    // Either state is valid, but never both sessions or none: the exchange has to show as a single
    // step.
    ASSERT_TRUE(first == Texts{"3"} || first == Texts{"4"}) << ::testing::PrintToString(first);
    Texts now = first;
    // Up to 60 pauses of 250 ms give 15 seconds, more than the ten after which the sessions
    // change. The loop ends as soon as the new one shows up, so a late start costs no waiting.
    for (int i = 0; i < 60 && now != Texts{"4"}; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        now = tsihs();
    }
    EXPECT_EQ(now, Texts{"4"});
    // The connection went with its session; the new session is numbered 1.
    EXPECT_EQ(localNames(listed(KVR_MODEL_ISCSICONNECTION_FILE, "gamma", "InstanceID"), "gamma"),
              Texts{"1:4:1:1"});
}

// ---- Associations between endpoints, nodes, sessions, settings and portal groups ----

Texts associated(const cimom::PathData &source, const char *assoc, const char *key) {
    // Walks one association class from the source and returns the chosen key of what lies at the
    // other end. The failure output names the class, since one test walks many of them.
    cimom::AssocOptions o;
    o.assocClass = assoc;
    cimom::Outcome out = cimom::associatorNames(source, o);
    EXPECT_TRUE(out.ok()) << assoc << " " << out.effectiveMessage();
    Texts keys;
    for (const cimom::PathData &p : out.paths)
        keys.push_back(keyText(p, key));
    return keys;
}

// Most associations are walked from both ends, with different portals for the two directions, so
// an end that ignored its source and returned everything would give one name too many.
TEST(EndpointAssociations, WalksBetweenEndpointsSessionsSettingsAndPortalGroups) {
    const cimom::PathData ep1000 = endpointPath(kEndpoint, "alpha", kAlphaNode + ",t,0x03E8");
    const cimom::PathData ep1001 = endpointPath(kEndpoint, "alpha", kAlphaNode + ",t,0x03E9");
    // Session 1 came in through the portal of tag 1000, session 2 through 1001.
    EXPECT_EQ(localNames(associated(ep1000, "KALIX_iSCSIEndpointSession", "InstanceID"), "alpha"),
              Texts{"65535+40:00:01:37:ff:ff+1"});
    EXPECT_EQ(associated(instanceIDPath("KALIX_iSCSISession", idOn("alpha", "7+00:02:3d:00:00:01+2")),
                         "KALIX_iSCSIEndpointSession", "Name"),
              Texts{kAlphaNode + ",t,0x03E9"});
    EXPECT_EQ(localNames(associated(ep1001, "KALIX_iSCSIEndpointSettingData", "InstanceID"), "alpha"),
              Texts{"10.0.0.5+1+2"});
    EXPECT_EQ(associated(instanceIDPath(kConnectionSettings, idOn("alpha", "192.168.1.10+1+1")),
                         "KALIX_iSCSIEndpointSettingData", "Name"),
              Texts{kAlphaNode + ",t,0x03E8"});
    // One node leads to both of its portals, while each portal leads back to the one node.
    EXPECT_EQ(associated(devicePath(kNode, "KALIX:alpha", kAlphaNode), "KALIX_iSCSIPortAvailableForNode", "Name"),
              (Texts{kAlphaNode + ",t,0x03E8", kAlphaNode + ",t,0x03E9"}));
    EXPECT_EQ(associated(ep1001, "KALIX_iSCSIPortAvailableForNode", "DeviceID"), Texts{kAlphaNode});
    const Texts groups = associated(ep1001, "KALIX_iSCSIPortPortalGroupDependency", "InstanceID");
    // The group is named by tag first, here 1001, with the same running numbers as the connection
    // settings of that portal. The ASSERT also ensures that groups[0] exists for the next walk.
    ASSERT_EQ(localNames(groups, "alpha"), Texts{"1001+1+2"});
    EXPECT_EQ(associated(instanceIDPath("KALIX_iSCSIPortalGroup", groups[0]), "KALIX_TCPEndpointInPortalGroup",
                         "Name"),
              Texts{"TCP:3260"});
    // The NFS port belongs to no portal group.
    EXPECT_EQ(associated(endpointPath("KALIX_TCPProtocolEndpoint", "alpha", "TCP:2049"),
                         "KALIX_TCPEndpointInPortalGroup", "InstanceID"),
              Texts{});
    // Both ends carry the same Name and differ only in class, so the class of the source decides
    // which way the walk goes.
    EXPECT_EQ(associated(endpointPath("KALIX_LANEndpoint", "alpha", "IP:e0b:192.168.1.10"),
                         "KALIX_IPBindsToLANEndpoint", "Name"),
              Texts{"IP:e0b:192.168.1.10"});
}

// Enumerates whole association classes without a source, so the pairs come from the filers of the
// world together and not from one chosen filer.
TEST(EndpointAssociations, EnumeratedPairsAndTheirAddedProperties) {
    cimom::PathData cifs = classPath("KALIX_TCPBindsToCIFS");
    cimom::Outcome pairs = cimom::enumerateInstanceNames(cifs);
    ASSERT_TRUE(pairs.ok()) << pairs.effectiveMessage();
    // The antecedent is itself a reference, so its text is a whole object path, and the port is
    // searched for inside it.
    Texts antecedents;
    for (const cimom::PathData &p : pairs.paths)
        antecedents.push_back(p.key("Antecedent")->text());
    // Each CIFS endpoint pairs with the TCP endpoint of port 445 only.
    ASSERT_EQ(pairs.paths.size(), 3u);
    for (const std::string &a : antecedents)
        EXPECT_NE(a.find("TCP:445"), std::string::npos) << a;

    cimom::Outcome sessions = cimom::enumerateInstances(classPath("KALIX_iSCSIEndpointSession"));
    ASSERT_TRUE(sessions.ok()) << sessions.effectiveMessage();
    // Without this check the loop below would pass on an empty result, and instances[0] would not
    // exist.
    ASSERT_FALSE(sessions.instances.empty());
    for (const cimom::InstanceData &i : sessions.instances)
        EXPECT_EQ(propText(i, "SourceOrSink"), "4");
    const cimom::PathData one = sessions.instances[0].path;
    cimom::Outcome listed = cimom::getInstance(one, std::vector<std::string>{"Antecedent"});
    ASSERT_TRUE(listed.ok()) << listed.effectiveMessage();
    EXPECT_EQ(propText(listed.instances[0], "SourceOrSink"), "<none>");

    cimom::Outcome settings = cimom::enumerateInstances(classPath("KALIX_iSCSIEndpointSettingData"));
    ASSERT_TRUE(settings.ok()) << settings.effectiveMessage();
    ASSERT_FALSE(settings.instances.empty());
    EXPECT_EQ(propText(settings.instances[0], "IsCurrent"), "1");
    EXPECT_EQ(propText(settings.instances[0], "IsDefault"), "1");

    // getInstance of a pairing whose IP endpoint is gone.
    cimom::PathData bind = classPath("KALIX_IPBindsToLANEndpoint");
    bind.setKey("Antecedent", cimom::Value::ofRef(endpointPath("KALIX_LANEndpoint", "alpha", "IP:e0a:10.0.0.5")));
    bind.setKey("Dependent", cimom::Value::ofRef(endpointPath("KALIX_IPProtocolEndPoint", "alpha", "IP:e0a:10.9.9.9")));
    expectNotFound(bind, "KALIX_IPBindsToLANEndpoint Instance not found");
    // Setting the key again replaces the address by one that exists. Success now shows that the
    // request before failed because of the dependent and not because of the way the path was
    // built.
    bind.setKey("Dependent", cimom::Value::ofRef(endpointPath("KALIX_IPProtocolEndPoint", "alpha", "IP:e0a:10.0.0.5")));
    cimom::Outcome frame = cimom::getInstance(bind);
    ASSERT_TRUE(frame.ok()) << frame.effectiveMessage();
    EXPECT_EQ(propText(frame.instances[0], "FrameType"), "1");
}

} // namespace
