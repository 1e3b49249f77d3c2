// Ethernet ports, LAN, IP, TCP and CIFS endpoints of the filers of this folder's world:
// which interfaces and addresses become objects, the values read from the IF-MIB and
// IP-MIB rows, the filter words, the not-found answers and the indication elements.
#include "endpoint_checks.h"

#include <string>
#include <vector>

using namespace endpointchecks;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

using Texts = std::vector<std::string>;

// These are compared with captions, descriptions and message texts as well as used in paths, so
// the spelling matters: the IP class ends in "EndPoint", the others in "Endpoint".
constexpr const char *kPort = "KALIX_EthernetPort";
constexpr const char *kLAN = "KALIX_LANEndpoint";
constexpr const char *kIP = "KALIX_IPProtocolEndPoint";
constexpr const char *kTCP = "KALIX_TCPProtocolEndpoint";
constexpr const char *kCIFS = "KALIX_CIFSProtocolEndpoint";

// The key of every object a model enumerates on a filer; `null` tells whether the
// model answered no array at all.
Texts enumerated(const char *file, const char *filer, const char *key, bool *null = nullptr) {
    // Declared before the library and the filer record, and so destroyed after both.
    cimom::Scope scope;
    ModelLibrary lib(file);
    EXPECT_TRUE(lib.loaded()) << lib.error;
    FilerRec rec(filer);
    Texts out;
    // The pass for names fills the list, and the pass for instances must then give the same keys
    // in the same order.
    for (bool instances : {false, true}) {
        // Starts as a failure, so the check below passes only if the model itself sets the status
        // to OK.
        CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_StorageSystem"));
        CMPIArray *a = instances ? lib.inst.mEnumInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                                           ref, rec, nullptr)
                                 : lib.inst.mEnumInstNames(kalixCimomBroker(), cimom::newContext(), &st,
                                                           ref, rec);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        Texts keys = keyTexts(a, key);
        if (instances)
            EXPECT_EQ(keys, out) << "names and instances differ";
        else
            out = keys;
        // Written in both passes; the caller sees what the pass for instances left.
        if (null != nullptr)
            *null = a == nullptr;
        // The keys are strings of their own by now, so the list outlives the array.
        freeCMPIArray(a);
    }
    return out;
}

TEST(EthernetPortModel, PortsAreTheInterfaceRowsUpToTheFirstGapThatHaveAMAC) {
    // lo has no MAC; e0e sits behind a gap in the ifIndex numbering (row 6 is missing).
    EXPECT_EQ(enumerated(KVR_MODEL_ETHERNETPORT_FILE, "alpha", "DeviceID"),
              (Texts{"e0a", "e0b", "e0c", "vif0"}));
    EXPECT_EQ(enumerated(KVR_MODEL_ETHERNETPORT_FILE, "empty", "DeviceID"), Texts{});
}

TEST(EthernetPortModel, StatusTypeAndAddressFromTheInterfaceRow) {
    struct Case {
        const char *filer, *device;
        Values values;
    };
    // The port type follows the speed: e0b, at 100 Mb/s, gives 52 where e0a gives 53. The health
    // value stays 5 for a port that is down and drops to 0 only for the one under test. The
    // addresses are upper-case hex without separators, unlike those of the LAN endpoints further
    // down.
    const Case cases[] = {
        {"alpha", "e0a",
         {{"PermanentAddress", "00A0981C2D3E"}, {"NetworkAddresses", "00A0981C2D3E"}, {"PortType", "53"},
          {"OperationalStatus", "2"}, {"HealthState", "5"}, {"ElementName", "e0a"}, {"UsageRestriction", "2"},
          {"EnabledDefault", "2"}, {"EnabledState", "5"}, {"RequestedState", "12"}, {"Caption", kPort},
          {"Description", kPort}, {"SystemName", "KALIX:alpha"}}},
        // 100 Mb/s; administratively down.
        {"alpha", "e0b", {{"PortType", "52"}, {"OperationalStatus", "10"}, {"HealthState", "5"}}},
        // Ethernet at 10 Mb/s is no known port type; testing gives health 0.
        {"alpha", "e0c", {{"PortType", "0"}, {"OperationalStatus", "11"}, {"HealthState", "0"}}},
        // Not an Ethernet interface type: no type from the speed; a status none of the tests knows.
        {"alpha", "vif0", {{"PortType", "0"}, {"OperationalStatus", ""}, {"HealthState", "5"}}},
        {"gamma", "e0a", {{"OperationalStatus", "10,11"}, {"PortType", "53"}}},
        // An administrative status that is not a number matches no test but is still a status.
        {"gamma", "e0b", {{"OperationalStatus", ""}, {"HealthState", "5"}}},
    };
    // devicePath takes the system name with its prefix, whereas endpointPath adds the prefix to a
    // bare filer name.
    for (const Case &c : cases)
        expectValues(devicePath(kPort, std::string("KALIX:") + c.filer, c.device), c.values);

    // Three ways to be missing: an interface without a MAC, one behind the numbering gap, and a
    // name that is in none of the lists. The first two show that getInstance applies the same
    // limits as the enumeration.
    for (const char *device : {"lo", "e0e", "e0z"}) {
        cimom::Outcome o = cimom::getInstance(devicePath(kPort, "KALIX:alpha", device));
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND) << device;
        EXPECT_EQ(o.message, "Instance not found") << device;
    }
}

TEST(EthernetPortModel, FilterWordSelectsOnePortByItsDescription) {
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_ETHERNETPORT_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec alpha("alpha");
    struct Case {
        const char *word;
        Texts devices;
    };
    // The word must match in full: "e0" begins three port names and selects none. "lo" is an
    // interface of the filer, but the filter does not bring back what the enumeration leaves out.
    // A null word means no filter.
    for (const Case &c : {Case{nullptr, {"e0a", "e0b", "e0c", "vif0"}}, Case{"e0b", {"e0b"}},
                          Case{"e0", {}}, Case{"lo", {}}}) {
        // Paths and instances come from separate functions of the library, so each word is tried
        // on both.
        for (bool instances : {false, true}) {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_StorageSystem"));
            // The filter words are passed as plain void pointers, hence the cast that takes the
            // const away.
            void *w1 = const_cast<char *>(c.word);
            CMPIArray *a = instances ? lib.assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                                               ref, alpha, w1, nullptr, nullptr)
                                     : lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref,
                                                           alpha, w1, nullptr);
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            // Compares the order too, so the unfiltered case must list the ports just as the
            // enumeration does.
            EXPECT_EQ(keyTexts(a, "DeviceID"), c.devices) << (c.word != nullptr ? c.word : "NULL");
            freeCMPIArray(a);
        }
    }
}

TEST(EndpointModels, OneEndpointPerAddressTheLoopbackOnlyAsAnIPEndpoint) {
    // The interface is part of the name, so the two addresses of e0a give two endpoints. The
    // expected order runs by ascending address, which puts the loopback of the second list between
    // e0a and e0b.
    EXPECT_EQ(enumerated(KVR_MODEL_LANENDPOINT_FILE, "alpha", "Name"),
              (Texts{"IP:e0a:10.0.0.5", "IP:e0a:10.0.0.6", "IP:e0b:192.168.1.10"}));
    EXPECT_EQ(enumerated(KVR_MODEL_IPPROTOCOLENDPOINT_FILE, "alpha", "Name"),
              (Texts{"IP:e0a:10.0.0.5", "IP:e0a:10.0.0.6", "IP:lo:127.0.0.1", "IP:e0b:192.168.1.10"}));
    // No addresses: no array at all.
    for (const char *file : {KVR_MODEL_LANENDPOINT_FILE, KVR_MODEL_IPPROTOCOLENDPOINT_FILE}) {
        // Starts as false, so the check below holds only if the model returned a null array. The
        // list of keys is empty for a null array and for an empty one, and cannot tell them apart.
        bool null = false;
        EXPECT_EQ(enumerated(file, "empty", "Name", &null), Texts{}) << file;
        EXPECT_TRUE(null) << file;
    }
}

TEST(EndpointModels, ValuesOfEachAddressAndTheNamesThatAreNotThere) {
    // Asks for the second address of e0a, so a lookup that stopped at the interface's first
    // address would fail on the name. The MAC is expected in two lower-case forms, with colons in
    // AliasAddresses and without in MACAddress.
    expectValues(endpointPath(kLAN, "alpha", "IP:e0a:10.0.0.6"),
                 {{"Name", "IP:e0a:10.0.0.6"}, {"ElementName", "IP:e0a:10.0.0.6"}, {"SystemName", "KALIX:alpha"},
                  {"NameFormat", "IP:<Interface>:<IPV4|6 Address>"}, {"ProtocolIFType", "6"},
                  {"AliasAddresses", "00:a0:98:1c:2d:3e"}, {"MACAddress", "00a0981c2d3e"},
                  {"GroupAddresses", "UnKnown"}, {"MaxDataSize", "262144"}, {"EnabledDefault", "2"},
                  {"RequestedState", "12"}, {"Caption", kLAN}, {"OperationalStatus", "2"}});
    expectValues(endpointPath(kIP, "alpha", "IP:e0a:10.0.0.6"),
                 {{"IPv4Address", "10.0.0.6"}, {"SubnetMask", "255.255.0.0"},
                  {"IPv6Address", "0000:0000:0000:0000:0000:0000:0A00:0006"}, {"PrefixLength", "8"},
                  {"ProtocolIFType", "4096"}, {"Caption", kIP}, {"OperationalStatus", "2"}});
    // The prefix length does not follow the mask.
    expectValues(endpointPath(kIP, "alpha", "IP:e0b:192.168.1.10"),
                 {{"SubnetMask", "255.255.255.128"}, {"PrefixLength", "8"},
                  {"IPv6Address", "0000:0000:0000:0000:0000:0000:C0A8:010A"}});
    // The address that has no LAN endpoint can be fetched as an IP endpoint.
    expectValues(endpointPath(kIP, "alpha", "IP:lo:127.0.0.1"), {{"SubnetMask", "255.0.0.0"}});

    struct Gone {
        const char *cls, *name, *message;
    };
    for (const Gone &g : {Gone{kLAN, "IP:lo:127.0.0.1", "KALIX_LANEndpoint No such instance"},
                          Gone{kLAN, "IP:e0a:192.168.1.10", "KALIX_LANEndpoint No such instance"},
                          Gone{kIP, "IP:e0a:10.0.0.9", "KALIX_IPProtocolEndPoint No such instance"},
                          Gone{kIP, "IP:e0c:10.0.0.5", "KALIX_IPProtocolEndPoint No such instance"}}) {
        cimom::Outcome o = cimom::getInstance(endpointPath(g.cls, "alpha", g.name));
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND) << g.name;
        EXPECT_EQ(o.message, g.message) << g.name;
    }
}

TEST(EndpointModels, FilterWordSelectsTheEndpointsOfAnInterface) {
    struct Case {
        const char *file, *word;
        Texts names;
    };
    // The word is the whole interface name, not the endpoint's: "e0a" gives both of its addresses,
    // while "e0" gives nothing. The loopback answers only in the IP model, as in the enumerations.
    const Case cases[] = {
        {KVR_MODEL_LANENDPOINT_FILE, "e0a", {"IP:e0a:10.0.0.5", "IP:e0a:10.0.0.6"}},
        {KVR_MODEL_LANENDPOINT_FILE, "lo", {}},
        {KVR_MODEL_IPPROTOCOLENDPOINT_FILE, "lo", {"IP:lo:127.0.0.1"}},
        {KVR_MODEL_IPPROTOCOLENDPOINT_FILE, "e0", {}},
    };
    FilerRec alpha("alpha");
    for (const Case &c : cases) {
        cimom::Scope scope;
        ModelLibrary lib(c.file);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_StorageSystem"));
        // The interface goes in as the first filter word; the second is left null.
        CMPIArray *a = lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref, alpha,
                                           const_cast<char *>(c.word), nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_EQ(keyTexts(a, "Name"), c.names) << c.file << " " << c.word;
        freeCMPIArray(a);
    }
}

TEST(EndpointModels, IndicationElementsPairByInterfaceAndCarryNoMAC) {
    cimom::Scope scope;
    FilerRec alpha("alpha");
    Poll lan(KVR_MODEL_LANENDPOINT_FILE, alpha);
    ASSERT_NE(lan.elements, nullptr);
    // Stops the test before elements 0 to 2 are used by position.
    ASSERT_EQ(KVRList_getLength(lan.elements), 3);
    // Two addresses of e0a are one object to the poll; e0b is another.
    EXPECT_EQ(lan.lib.ind.implCompareElements(lan.at(0), lan.at(1), 0), 1);
    // The function answers 1 for a match and 0 for a difference.
    EXPECT_EQ(lan.lib.ind.implCompareElements(lan.at(0), lan.at(2), 0), 0);
    // A missing element differs from a present one, but two missing ones match.
    EXPECT_EQ(lan.lib.ind.implCompareElements(lan.at(0), nullptr, 1), 0);
    EXPECT_EQ(lan.lib.ind.implCompareElements(nullptr, nullptr, 1), 1);
    // Position 2 is the address of e0b, the same place it has in the enumeration.
    cimom::InstanceData i = lan.instance(alpha, 2);
    EXPECT_EQ(keyText(i.path, "Name"), "IP:e0b:192.168.1.10");
    EXPECT_EQ(propText(i, "OperationalStatus"), "2");
    // The element carries no MAC, so the instance built from it lacks a property that getInstance
    // fills for the same endpoint.
    EXPECT_EQ(propText(i, "MACAddress"), "<none>");

    Poll ip(KVR_MODEL_IPPROTOCOLENDPOINT_FILE, alpha);
    ASSERT_NE(ip.elements, nullptr);
    EXPECT_EQ(KVRList_getLength(ip.elements), 4);
    // The list of the IP model has the loopback at position 2, where the LAN list has e0b.
    EXPECT_EQ(propText(ip.instance(alpha, 2), "IPv4Address"), "127.0.0.1");

    // An unreachable filer: no elements, and the caller's status untouched.
    FilerRec gone("alpha", 1);
    // Calls the function directly, so the null return and the status can each be checked. Port 1
    // in the record above is what makes the filer unreachable.
    ModelLibrary lib(KVR_MODEL_LANENDPOINT_FILE, true);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    EXPECT_EQ(lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), gone, 0, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

TEST(EthernetPortModel, IndicationElementsChangeWithTheOperationalStatus) {
    cimom::Scope scope;
    FilerRec alpha("alpha"), gamma("gamma");
    Poll a(KVR_MODEL_ETHERNETPORT_FILE, alpha);
    Poll g(KVR_MODEL_ETHERNETPORT_FILE, gamma);
    ASSERT_NE(a.elements, nullptr);
    ASSERT_NE(g.elements, nullptr);
    // e0a is up on alpha and dormant on gamma: the same port in another state.
    EXPECT_EQ(a.lib.ind.implCompareElements(a.at(0), g.at(0), 1), 1);
    // With 1 as the last argument, as above, only the identity of the port counts. With 0 the
    // operational status counts too, so the same pair no longer matches.
    EXPECT_EQ(a.lib.ind.implCompareElements(a.at(0), g.at(0), 0), 0);
    // Shows that the 0 above comes from the changed status, since an element compared with itself
    // still matches in that mode.
    EXPECT_EQ(a.lib.ind.implCompareElements(a.at(0), a.at(0), 0), 1);
    // Even the looser mode keeps two different ports apart.
    EXPECT_EQ(a.lib.ind.implCompareElements(a.at(0), a.at(1), 1), 0);
    // Position 1 is e0b, the port that is administratively down; the poll gives it the same 10
    // that getInstance does.
    EXPECT_EQ(propText(a.instance(alpha, 1), "OperationalStatus"), "10");
}

TEST(TCPEndpointModels, NFSAndCIFSPortsThenOneEndpointPerPortal) {
    // The NFS and CIFS ports come first whatever the filer holds, as "empty" shows with just those
    // two. Alpha's two portals both listen on 3260, so the same name appears twice and is no
    // unique key within the list.
    EXPECT_EQ(enumerated(KVR_MODEL_TCPPROTOCOLENDPOINT_FILE, "alpha", "Name"),
              (Texts{"TCP:2049", "TCP:445", "TCP:3260", "TCP:3260"}));
    EXPECT_EQ(enumerated(KVR_MODEL_TCPPROTOCOLENDPOINT_FILE, "empty", "Name"), (Texts{"TCP:2049", "TCP:445"}));
    EXPECT_EQ(enumerated(KVR_MODEL_CIFSPROTOCOLENDPOINT_FILE, "alpha", "Name"), Texts{"CIFS:445"});

    struct Case {
        const char *file, *port, *tag;
        Texts names;
        bool null = false;   // no array at all
    };
    // Without a port, the tag picks portals: 1001 gives one of the two on 3260, and 1002 gives
    // none. With a port, the tag plays no part, so 3260 gives both portals although 1001 belongs
    // to one. The CIFS model likewise looks only at the port. Where nothing matches, the expected
    // answer is a null array.
    const Case cases[] = {
        {KVR_MODEL_TCPPROTOCOLENDPOINT_FILE, "2049", "1000", {"TCP:2049"}},
        {KVR_MODEL_TCPPROTOCOLENDPOINT_FILE, "445", nullptr, {"TCP:445"}},
        // A port filter leaves the tag filter unapplied.
        {KVR_MODEL_TCPPROTOCOLENDPOINT_FILE, "3260", "1001", {"TCP:3260", "TCP:3260"}},
        {KVR_MODEL_TCPPROTOCOLENDPOINT_FILE, nullptr, "1001", {"TCP:3260"}},
        {KVR_MODEL_TCPPROTOCOLENDPOINT_FILE, nullptr, "1002", {}, true},
        {KVR_MODEL_TCPPROTOCOLENDPOINT_FILE, "3261", nullptr, {}, true},
        {KVR_MODEL_CIFSPROTOCOLENDPOINT_FILE, "445", "anything", {"CIFS:445"}},
        {KVR_MODEL_CIFSPROTOCOLENDPOINT_FILE, "139", nullptr, {}, true},
    };
    FilerRec alpha("alpha");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.port ? c.port : "NULL") + " " + (c.tag ? c.tag : "NULL"));
        cimom::Scope scope;
        ModelLibrary lib(c.file);
        ASSERT_TRUE(lib.loaded()) << lib.error;
        for (bool instances : {false, true}) {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            CMPIObjectPath *ref = cimom::newObjectPath(classPath("KALIX_StorageSystem"));
            // The first filter word is the port and the second the tag; both are texts and either
            // may be null.
            void *w1 = const_cast<char *>(c.port);
            void *w2 = const_cast<char *>(c.tag);
            CMPIArray *a = instances ? lib.assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(), &st,
                                                               ref, alpha, w1, w2, nullptr)
                                     : lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref,
                                                           alpha, w1, w2);
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(keyTexts(a, "Name"), c.names);
            // The names are empty for a null array and for an empty one, so this needs a check of
            // its own.
            EXPECT_EQ(a == nullptr, c.null);
            freeCMPIArray(a);
        }
    }
}

TEST(TCPEndpointModels, ValuesAndNamesByTheirPort) {
    // Two portals share this name, yet one instance is expected: expectValues insists on exactly
    // one.
    expectValues(endpointPath(kTCP, "alpha", "TCP:3260"),
                 {{"Name", "TCP:3260"}, {"SystemName", "KALIX:alpha"}, {"NameFormat", "TCP:<Port Number>"},
                  {"PortNumber", "3260"}, {"ProtocolIFType", "4111"}, {"OperationalStatus", "2"},
                  {"Description", kTCP}, {"CreationClassName", kTCP}});
    // The prefix before the colon is not compared.
    expectValues(endpointPath(kTCP, "alpha", "NFS:2049"), {{"Name", "TCP:2049"}, {"PortNumber", "2049"}});
    // The name format here has CIFS before the port, where the TCP class has TCP.
    expectValues(endpointPath(kCIFS, "alpha", "CIFS:445"),
                 {{"Name", "CIFS:445"}, {"NameFormat", "CIFS:<Port Number>"}, {"ProtocolIFType", "4201"},
                  {"OperationalStatus", "2"}, {"Description", kCIFS}});
    struct Gone {
        const char *cls, *name, *message;
    };
    // The port decides: 3261 belongs to no portal, and 139 is not the one CIFS port, 445. The
    // wording of the message differs from the LAN and IP classes, which say "No such instance".
    for (const Gone &g : {Gone{kTCP, "TCP:3261", "KALIX_TCPProtocolEndpoint instance not found"},
                          Gone{kCIFS, "CIFS:139", "KALIX_CIFSProtocolEndpoint instance not found"}}) {
        cimom::Outcome o = cimom::getInstance(endpointPath(g.cls, "alpha", g.name));
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND) << g.name;
        EXPECT_EQ(o.message, g.message) << g.name;
    }
}

} // namespace
