// FC target ports and SCSI FC endpoints against kalix-filersim: values worked out from the
// adapter records, the endpoints each filter word selects, lookups by hostile names, and the
// indication element comparisons.
#include "block_world.h"

#include <string>
#include <vector>

using namespace blockworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

constexpr const char *kPort = "KALIX_FCTargetPort";
constexpr const char *kEndpoint = "KALIX_SCSIFCProtocolEndpoint";
// Semicolon, both quotes and an asterisk in one adapter name: it has to be treated as plain text
// in paths, filters and comparisons.
constexpr const char *kHostile = "0g;x'\"*";

using Texts = std::vector<std::string>;

// Takes SystemName as it stands, so callers write the "KALIX:" prefix themselves.
cimom::PathData endpointPath(const std::string &system, const std::string &name) {
    cimom::PathData p = classPath(kEndpoint);
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", cimom::Value::ofString(system));
    p.setKey("CreationClassName", cimom::Value::ofString(kEndpoint));
    p.setKey("Name", cimom::Value::ofString(name));
    return p;
}

// Reads the adapters one by one through getInstance and compares the values derived from their
// records, then checks the properties with fixed values on 0c alone.
TEST(FCTargetPortModel, SpeedStateAndAddressOfEachAdapter) {
    struct Row {
        // Expected values are text because propText returns text. A rate of 4 gives 4 x 1073741824
        // = 4294967296, and a rate of 16 gives 17179869184, which no longer fits 32 bits.
        const char *adapter, *speed, *status, *health, *portNumber, *mtu;
    };
    // Speed is the data link rate in units of 2^30; PortNumber keeps the low 16 bits of the
    // port address.
    const Row rows[] = {
        {"0c", "4294967296", "2", "5", "1024", "2048"},
        {"0d", "8589934592", "10", "0", "65535", "2112"},
        {"0e", "2147483648", "0", "0", "0", "2048"},    // no state
        {"0f", "1073741824", "8", "0", "7", "2048"},
        {kHostile, "17179869184", "0", "0", "8", "2048"},   // unknown state
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.adapter);
        cimom::Outcome o = cimom::getInstance(devicePath(kPort, "KALIX:alpha", r.adapter));
        ASSERT_TRUE(o.ok()) << o.effectiveMessage();
        // Has to stop the test on a mismatch, because the next line takes the first element.
        ASSERT_EQ(o.instances.size(), 1u);
        const cimom::InstanceData &i = o.instances[0];
        EXPECT_EQ(propText(i, "DeviceID"), r.adapter);
        EXPECT_EQ(propText(i, "ElementName"), r.adapter);
        EXPECT_EQ(propText(i, "Speed"), r.speed);
        // Speed and MaxSpeed are expected to be equal for the same adapter, so both are compared
        // with the one column.
        EXPECT_EQ(propText(i, "MaxSpeed"), r.speed);
        EXPECT_EQ(propText(i, "OperationalStatus"), r.status);
        EXPECT_EQ(propText(i, "HealthState"), r.health);
        EXPECT_EQ(propText(i, "PortNumber"), r.portNumber);
        EXPECT_EQ(propText(i, "SupportedMaximumTransmissionUnit"), r.mtu);
    }
    cimom::Outcome o = cimom::getInstance(devicePath(kPort, "KALIX:alpha", "0c"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    const cimom::InstanceData &i = o.instances[0];
    // The address is expected as sixteen upper-case hex digits without separators, and the same
    // text again in NetworkAddresses.
    EXPECT_EQ(propText(i, "PermanentAddress"), "500A0983868D4E14");
    EXPECT_EQ(propText(i, "NetworkAddresses"), "500A0983868D4E14");
    EXPECT_EQ(propText(i, "SystemName"), "KALIX:alpha");
    EXPECT_EQ(propText(i, "PortType"), "13");
    EXPECT_EQ(propText(i, "LinkTechnology"), "4");
    EXPECT_EQ(propText(i, "UsageRestriction"), "2");
    EXPECT_EQ(propText(i, "Caption"), kPort);
    EXPECT_EQ(propText(i, "RequestedState"), "12");
}

// Checks the list over the filers through the broker first, then calls the model library itself to
// hand it an adapter filter.
TEST(FCTargetPortModel, AdaptersOfEachFilerAndTheAdapterFilter) {
    cimom::Outcome all = cimom::enumerateInstanceNames(classPath(kPort));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    // gamma's adapter list is refused and empty has no FCP service: no ports, no error.
    EXPECT_EQ(keysOf(all.paths, "DeviceID"), (Texts{"0c", "0d", "0e", "0f", kHostile}));

    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_FCTARGETPORT_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec alpha("alpha");
    struct Case {
        const char *adapter;
        Texts devices;
    };
    // A null filter selects the five adapters. "0" begins each of their names and "0c " has a
    // trailing space, and both select nothing: a filter has to equal the whole name.
    for (const Case &c : {Case{nullptr, {"0c", "0d", "0e", "0f", kHostile}}, Case{"0d", {"0d"}},
                          Case{kHostile, {kHostile}}, Case{"0", {}}, Case{"0c ", {}}}) {
        SCOPED_TRACE(c.adapter != nullptr ? c.adapter : "<none>");
        // Paths and instances are separate ways through the model, so both must select the same
        // adapters.
        for (bool instances : {false, true}) {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            // The filter string travels as an integer holding its address, so the string has to
            // outlive the call; the literals in the table do.
            auto code = reinterpret_cast<std::intptr_t>(c.adapter);
            CMPIArray *a = lib.associated(alpha, code, nullptr, instances, &st);
            // A filter that matches nothing is still a success, with an empty array.
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(keyTexts(a, "DeviceID"), c.devices);
            // The array belongs to the test and is released in each round, after its keys have
            // been copied into text.
            freeCMPIArray(a);
        }
    }

    // The empty name must not be taken as "no filter" and return some adapter, and "0c0c" must not
    // match by its beginning.
    for (const char *missing : {"0x", "", "0c0c"}) {
        cimom::Outcome gone = cimom::getInstance(devicePath(kPort, "KALIX:alpha", missing));
        EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND) << missing;
        EXPECT_EQ(gone.message, "No such instance") << missing;
    }
}

// Compares elements of two separate listings of one filer. The last argument sets how strict the
// comparison is: with 1 the same adapter is enough, with 0 its state has to agree as well.
TEST(FCTargetPortModel, IndicationElementsCompareByAdapterAndState) {
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_FCTARGETPORT_FILE, true);
    ASSERT_NE(lib.ind.mHandle, nullptr) << lib.error;
    FilerRec alpha("alpha");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // Two listings are taken so that one can be changed while the other keeps the earlier state.
    KVRList *a = lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 1, &st);
    KVRList *b = lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 1, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_EQ(KVRList_getLength(a), 5);
    // The first element is adapter 0c in both lists, so online and later describe the same
    // adapter.
    auto *online = static_cast<FCTPInfo *>(KVRList_getFirstElement(a, nullptr, nullptr));
    auto *later = static_cast<FCTPInfo *>(KVRList_getFirstElement(b, nullptr, nullptr));
    KVRListIter *second = KVRList_getNext(a, KVRList_getFirst(a));
    auto *other = static_cast<FCTPInfo *>(KVRList_getElement(second));
    EXPECT_EQ(lib.ind.implCompareElements(online, later, 0), 1);
    // The element owns its state text. The pointer is cleared after the release so that
    // implFreeElements does not release it a second time, and so that the comparison sees an
    // adapter without a state.
    kvrfree(later->mState);
    later->mState = nullptr;   // the adapter went from on line to no state at all
    EXPECT_EQ(lib.ind.implCompareElements(online, later, 1), 1);
    EXPECT_EQ(lib.ind.implCompareElements(online, later, 0), 0);
    // Two different adapters do not match even in the looser comparison.
    EXPECT_EQ(lib.ind.implCompareElements(online, other, 1), 0);
    // Two missing elements count as equal, one missing element as different, and neither case may
    // read through the null pointer.
    EXPECT_EQ(lib.ind.implCompareElements(nullptr, nullptr, 0), 1);
    EXPECT_EQ(lib.ind.implCompareElements(online, nullptr, 0), 0);
    lib.ind.implFreeElements(a);
    lib.ind.implFreeElements(b);
}

// The order is part of the expectation: initiators at positions 0 and 1, targets from 2 to 6. A
// later test picks its expected names by these positions, so a new entry shifts them.
const Texts kAlphaEndpoints = {"KALIX_FCInitiatorPort.500A0980868D4E12", "KALIX_FCInitiatorPort.500A0980868D4EAB",
                               "KALIX_FCTargetPort.0c",  "KALIX_FCTargetPort.0d",
                               "KALIX_FCTargetPort.0e",  "KALIX_FCTargetPort.0f",
                               std::string("KALIX_FCTargetPort.") + kHostile};

// Enumerates the endpoints of the filers and derives the expected Role of each from its own Name.
TEST(SCSIFCProtocolEndpointModel, InitiatorsThenTargetsOfEachFiler) {
    cimom::Outcome all = cimom::enumerateInstances(classPath(kEndpoint));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    Texts names = keysOf(all.instances, "Name");
    Texts expected = kAlphaEndpoints;
    // gamma lists its initiator port although its target adapters cannot be read.
    expected.push_back("KALIX_FCInitiatorPort.500A098000000001");
    // Compares order as well: alpha's seven endpoints, initiators before targets, then the one of
    // gamma, eight in total.
    EXPECT_EQ(names, expected);
    for (const cimom::InstanceData &i : all.instances) {
        const std::string name = keyText(i.path, "Name");
        SCOPED_TRACE(name);
        const bool initiator = name[8] == 'I';
        // Role 2 stands for the initiator and 3 for the target, as chosen by the letter above.
        EXPECT_EQ(propText(i, "Role"), initiator ? "2" : "3");
        EXPECT_EQ(propText(i, "Name"), name);
        // The system is given both as a key of the path and as a property, and the two have to
        // agree.
        EXPECT_EQ(propText(i, "SystemName"), keyText(i.path, "SystemName"));
        EXPECT_EQ(propText(i, "OperationalStatus"), "2");
        EXPECT_EQ(propText(i, "ProtocolIFType"), "1");
        EXPECT_EQ(propText(i, "OtherTypeDescription"), "SCSI");
        EXPECT_EQ(propText(i, "ConnectionType"), "2");
        EXPECT_EQ(propText(i, "Caption"), kEndpoint);
    }
}

// Looks endpoints up by Name and expects an answer just for a complete prefix followed by an exact
// port name.
TEST(SCSIFCProtocolEndpointModel, LookupsByNameTrustOnlyAWholePrefix) {
    struct Case {
        std::string name;
        bool found;
    };
    // "KALIX_FCTargetPort." is 19 characters long, so an adapter name starts at position 19;
    // "KALIX_FCInitiatorPort." is 22 long. "KALIX_FCTargetPort:0d" is wrong in the nineteenth
    // character alone, and "KALIX_FCTarget" ends after 14.
    const Case cases[] = {
        {"KALIX_FCInitiatorPort.500A0980868D4EAB", true},
        {"KALIX_FCTargetPort.0d", true},
        {std::string("KALIX_FCTargetPort.") + kHostile, true},
        // Byte-exact WWN match: lower case is another port.
        {"KALIX_FCInitiatorPort.500a0980868d4eab", false},
        // A target adapter name behind the initiator prefix is looked for among initiators.
        {"KALIX_FCInitiatorPort.0d", false},
        // Nineteen characters of anything are not the target prefix.
        {"XXXXXXXXXXXXXXXXXXX0d", false},
        {"KALIX_FCTargetPort:0d", false},
        {"KALIX_FCTargetPort.", false},   // no adapter name: not every adapter
        {"KALIX_FCTarget", false},        // shorter than the prefix
        {"", false},
        {"KALIX_FCTargetPort.0d' or '1'='1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cimom::Outcome o = cimom::getInstance(endpointPath("KALIX:alpha", c.name));
        if (c.found) {
            ASSERT_TRUE(o.ok()) << o.effectiveMessage();
            ASSERT_EQ(o.instances.size(), 1u);
            // The endpoint returned must be the one asked for, not merely one that exists.
            EXPECT_EQ(propText(o.instances[0], "Name"), c.name);
        } else {
            EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
            // The text is the same for a malformed Name and for a well-formed one without a port,
            // so a caller cannot tell the two apart.
            EXPECT_EQ(o.message, "No such instance");
        }
    }
    // The lookup failure on a filer without readable adapters also ends as not found.
    cimom::Outcome refused = cimom::getInstance(endpointPath("KALIX:gamma", "KALIX_FCTargetPort.0c"));
    EXPECT_EQ(refused.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(refused.message, "No such instance");
    // Shows that gamma itself can be reached: its initiator is found although a target lookup on
    // the same filer is not.
    cimom::Outcome gammaInitiator =
        cimom::getInstance(endpointPath("KALIX:gamma", "KALIX_FCInitiatorPort.500A098000000001"));
    EXPECT_TRUE(gammaInitiator.ok()) << gammaInitiator.effectiveMessage();
}

// Hands the two filter words straight to the model. The first chooses the kind of endpoint, the
// second one port of that kind by its exact name.
TEST(SCSIFCProtocolEndpointModel, FilterWordsAndTheSourceSystemName) {
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_SCSIFCPROTOCOLENDPOINT_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error;
    FilerRec alpha("alpha");
    // The source names another system than the filer being queried, so the SystemName of a result
    // shows which of the two it was taken from.
    cimom::PathData source = devicePath(kPort, "KALIX:source", "0c");
    struct Case {
        const char *label;
        // 0 selects endpoints of both kinds, 1 initiators and 2 targets.
        std::intptr_t kind;
        // Null selects each port of the chosen kind; otherwise this is the port name without its
        // class prefix.
        const char *match;
        Texts names;
        // The system expected in the results: the filer's own for kind 0, the one from the source
        // path for kinds 1 and 2. It is null where no names are expected, because the loop that
        // would compare it then has nothing to visit.
        const char *system;
    };
    const Case cases[] = {
        {"every endpoint", 0, nullptr, kAlphaEndpoints, "KALIX:alpha"},
        {"initiators", 1, nullptr, {kAlphaEndpoints[0], kAlphaEndpoints[1]}, "KALIX:source"},
        {"one initiator", 1, "500A0980868D4EAB", {kAlphaEndpoints[1]}, "KALIX:source"},
        {"unknown initiator", 1, "500A0980868D4E99", {}, nullptr},
        {"targets", 2, nullptr, Texts(kAlphaEndpoints.begin() + 2, kAlphaEndpoints.end()), "KALIX:source"},
        {"one target", 2, "0f", {"KALIX_FCTargetPort.0f"}, "KALIX:source"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (bool instances : {false, true}) {
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            CMPIObjectPath *ref = cimom::newObjectPath(source);
            // The kind itself is carried in the pointer; it is a small number, not an address.
            void *w1 = reinterpret_cast<void *>(c.kind);
            // The slot is an untyped, non-const pointer, hence the cast; a null match stays null.
            void *w2 = const_cast<char *>(c.match);
            CMPIArray *a = instances ? lib.assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(), &st, ref,
                                                               alpha, w1, w2, nullptr)
                                     : lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st, ref,
                                                           alpha, w1, w2);
            // Stops before the keys are read, so the comparison below works on an array from a
            // successful call.
            ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(keyTexts(a, "Name"), c.names);
            for (const std::string &sys : keyTexts(a, "SystemName"))
                EXPECT_EQ(sys, c.system);
            freeCMPIArray(a);
        }
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // 5 is none of the known kinds. The model has to answer with no array and an error, not fall
    // back to one of the lists.
    CMPIArray *bad = lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st,
                                         cimom::newObjectPath(source), alpha, reinterpret_cast<void *>(5), nullptr);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(msgOf(st), "KALIX_SCSIProtocolEndpointInvalid filter for initiator or target");

    // A source without a SystemName key: no endpoints and the key reader's failure.
    CMPIStatus st2 = {CMPI_RC_OK, nullptr};
    // Kind 2 takes the system name from the source path, and this path has no keys at all, so the
    // call fails before an endpoint can be named.
    CMPIArray *nokey = lib.assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st2,
                                           cimom::newObjectPath(classPath("KALIX_StorageSystem")), alpha,
                                           reinterpret_cast<void *>(2), nullptr);
    EXPECT_EQ(nokey, nullptr);
    // The exact code comes from reading the key, so the test asks for a failure without fixing
    // which one.
    EXPECT_NE(st2.rc, CMPI_RC_OK);
}

// Checks that elements of two listings are matched by name, then turns one element into an
// instance.
TEST(SCSIFCProtocolEndpointModel, IndicationElementsPairByName) {
    cimom::Scope scope;
    ModelLibrary lib(KVR_MODEL_SCSIFCPROTOCOLENDPOINT_FILE, true);
    ASSERT_NE(lib.ind.mHandle, nullptr) << lib.error;
    FilerRec alpha("alpha");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *a = lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 0, &st);
    KVRList *b = lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), alpha, 0, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_EQ(KVRList_getLength(a), static_cast<int>(kAlphaEndpoints.size()));
    // first and second point into list a and again into list b, so both lists must stay until the
    // last use of these pointers.
    void *first = KVRList_getFirstElement(a, nullptr, nullptr);
    void *again = KVRList_getFirstElement(b, nullptr, nullptr);
    void *second = KVRList_getElement(KVRList_getNext(a, KVRList_getFirst(a)));
    // Both lists start with the same initiator, so the stricter comparison, with 0, matches as
    // well.
    EXPECT_EQ(lib.ind.implCompareElements(first, again, 0), 1);
    // Neighbouring initiators on one filer have different names and must not be taken for one
    // another.
    EXPECT_EQ(lib.ind.implCompareElements(first, second, 1), 0);

    CMPIStatus ist = {CMPI_RC_OK, nullptr};
    // Builds an instance from a listed element. The reference given here carries just the class,
    // so SystemName has to be worked out from the filer record.
    CMPIInstance *inst = lib.ind.implNewInstance(kalixCimomBroker(), cimom::newContext(),
                                                 cimom::newObjectPath(classPath(kEndpoint)), alpha, first, &ist);
    ASSERT_NE(inst, nullptr) << msgOf(ist);
    cimom::InstanceData data = cimom::toInstanceData(inst);
    EXPECT_EQ(keyText(data.path, "SystemName"), "KALIX:alpha");
    // The first element is an initiator, hence Role 2.
    EXPECT_EQ(propText(data, "Role"), "2");
    // Released last, since the instance above was built from an element of list a.
    lib.ind.implFreeElements(a);
    lib.ind.implFreeElements(b);
}

} // namespace
