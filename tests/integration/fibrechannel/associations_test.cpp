// The FC associations against kalix-filersim: each walk from one source through kalix-cimom's
// broker, the endpoint kind that each port implementation takes, and the enumerations over
// filers of which one cannot show its storage system.
#include "block_world.h"

#include <string>
#include <vector>

using namespace blockworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

using Texts = std::vector<std::string>;

constexpr const char *kEndpoint = "KALIX_SCSIFCProtocolEndpoint";

// Builds the four-key path of one endpoint. The bare filer name gets its "KALIX:" prefix here, and
// the caller joins port class, dot and device beforehand: endpoint("alpha", kTarget + "0c") has
// SystemName "KALIX:alpha" and Name "KALIX_FCTargetPort.0c".
cimom::PathData endpoint(const std::string &filer, const std::string &name) {
    cimom::PathData p = classPath(kEndpoint);
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", cimom::Value::ofString("KALIX:" + filer));
    p.setKey("CreationClassName", cimom::Value::ofString(kEndpoint));
    p.setKey("Name", cimom::Value::ofString(name));
    return p;
}

cimom::PathData system(const std::string &filer) {
    cimom::PathData p = classPath("KALIX_StorageSystem");
    p.setKey("CreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("Name", cimom::Value::ofString("KALIX:" + filer));
    return p;
}

// Passes the system name with its prefix already on, unlike endpoint() and system(), which add
// "KALIX:" themselves.
cimom::PathData alpha(const char *cls, const std::string &device) { return devicePath(cls, "KALIX:alpha", device); }

// Picks the key by which a result is compared. A class without a branch here falls through to
// DeviceID, so a walk that ends at a class identified by another key needs its own branch.
const char *keyOf(const std::string &cls) {
    if (cls == kEndpoint)
        return "Name";
    return cls == "KALIX_StorageSystem" ? "Name" : "DeviceID";
}

// Follows one association and returns the identifying key of each path in the order delivered, so
// comparing the vectors also checks order and duplicates. Without rc a failed call is reported
// here; with rc the caller has to judge the code itself.
Texts related(const char *assoc, const cimom::PathData &source, CMPIrc *rc = nullptr) {
    cimom::AssocOptions o;
    o.assocClass = assoc;
    cimom::Outcome out = cimom::associatorNames(source, o);
    if (rc != nullptr)
        *rc = out.rc;
    else
        EXPECT_TRUE(out.ok()) << out.effectiveMessage();
    Texts keys;
    for (const cimom::PathData &p : out.paths)
        keys.push_back(keyText(p, keyOf(p.className)));
    return keys;
}

// The trailing dot belongs to the constant, so that adding a device gives a whole Name. Used alone
// it makes a Name with an empty device, which a case below relies on.
const std::string kTarget = "KALIX_FCTargetPort.";
const std::string kInitiator = "KALIX_FCInitiatorPort.";
// Listed in the order in which the ports are delivered. The last name carries a semicolon, both
// kinds of quote and an asterisk, and has to come through unchanged.
const Texts kAlphaTargets = {"0c", "0d", "0e", "0f", "0g;x'\"*"};

TEST(FCAssociationWalk, EachAssociationFromOneSource) {
    struct Walk {
        const char *assoc;
        cimom::PathData source;
        Texts related;
    };
    // Associations are walked from both ends where the table has two rows for them: the first
    // source yields the far object's key and the second leads back. An empty list is a valid
    // expectation and still requires the call to succeed.
    const std::vector<Walk> walks = {
        {"KALIX_FCTargetPortImplementation", alpha("KALIX_FCTargetPort", "0c"), {kTarget + "0c"}},
        {"KALIX_FCTargetPortImplementation", endpoint("alpha", kTarget + "0d"), {"0d"}},
        {"KALIX_FCInitiatorPortImplementation", alpha("KALIX_FCInitiatorPort", "500A0980868D4EAB"),
         {kInitiator + "500A0980868D4EAB"}},
        {"KALIX_FCInitiatorPortImplementation", endpoint("alpha", kInitiator + "500A0980868D4E12"),
         {"500A0980868D4E12"}},
        {"KALIX_StorageSystemFCInitiatorPort", system("alpha"), {"500A0980868D4E12", "500A0980868D4EAB"}},
        {"KALIX_StorageSystemFCInitiatorPort", alpha("KALIX_FCInitiatorPort", "500A0980868D4EAB"), {"KALIX:alpha"}},
        {"KALIX_HostedSCSIFCEndpoint", system("alpha"),
         {kInitiator + "500A0980868D4E12", kInitiator + "500A0980868D4EAB", kTarget + "0c", kTarget + "0d",
          kTarget + "0e", kTarget + "0f", kTarget + "0g;x'\"*"}},
        {"KALIX_HostedSCSIFCEndpoint", endpoint("alpha", kTarget + "0f"), {"KALIX:alpha"}},
        {"KALIX_StorageSystemSCSIFCController", system("alpha"), {"FCP"}},
        {"KALIX_StorageSystemSCSIFCController", system("empty"), {}},   // no FCP service
        {"KALIX_StorageSystemSCSIFCController", alpha("KALIX_SCSIFCProtocolController", "FCP"), {"KALIX:alpha"}},
        {"KALIX_SCSIFCControllerForFCTargetPort", alpha("KALIX_SCSIFCProtocolController", "FCP"), kAlphaTargets},
        {"KALIX_SCSIFCControllerForFCTargetPort", alpha("KALIX_FCTargetPort", "0e"), {"FCP"}},
        // Every target endpoint of the filer, no initiator.
        {"KALIX_SCSIFCAvailableForController", alpha("KALIX_ProtocolController", "SPC:fchosts"),
         {kTarget + "0c", kTarget + "0d", kTarget + "0e", kTarget + "0f", kTarget + "0g;x'\"*"}},
        {"KALIX_SCSIFCAvailableForController", endpoint("alpha", kTarget + "0c"), {"SPC:fchosts"}},
    };
    for (const Walk &w : walks) {
        // Names association and source in a failure, since the rows share the one assertion below.
        SCOPED_TRACE(std::string(w.assoc) + " from " + w.source.toString());
        EXPECT_EQ(related(w.assoc, w.source), w.related);
    }
}

// An endpoint that does not belong to an implementation has to give an empty, successful answer
// and no error. In "KALIX_FCt" the ninth letter (index 8) is already the kind letter, yet no
// device follows it; "KALIX" ends before that letter.
TEST(FCAssociationWalk, EachPortImplementationTakesOnlyEndpointsOfItsKind) {
    struct Case {
        const char *assoc;
        std::string name;
    };
    // Endpoints of the other kind, and Names too short to carry a port name (the ninth
    // letter alone would let them in).
    for (const Case &c : {Case{"KALIX_FCTargetPortImplementation", kInitiator + "500A0980868D4E12"},
                          Case{"KALIX_FCInitiatorPortImplementation", kTarget + "0c"},
                          Case{"KALIX_FCInitiatorPortImplementation", "KALIX_FCiNITIATOR"},
                          Case{"KALIX_FCTargetPortImplementation", kTarget},
                          Case{"KALIX_FCTargetPortImplementation", "KALIX_FCt"},
                          Case{"KALIX_FCTargetPortImplementation", "KALIX"}}) {
        SCOPED_TRACE(std::string(c.assoc) + " " + c.name);
        for (bool names : {true, false}) {
            cimom::AssocOptions o;
            o.assocClass = c.assoc;
            o.resultClass = c.assoc;   // the association class of references
            cimom::Outcome assoc = names ? cimom::associatorNames(endpoint("alpha", c.name), o)
                                         : cimom::references(endpoint("alpha", c.name), o);
            EXPECT_EQ(assoc.rc, CMPI_RC_OK) << names << " " << assoc.effectiveMessage();
            // One check serves both calls: whichever of the two lists a call fills, neither may
            // hold anything.
            EXPECT_TRUE(assoc.paths.empty() && assoc.instances.empty());
        }
    }
    // A lower-case kind letter takes part; the endpoint itself must still exist.
    CMPIrc rc = CMPI_RC_OK;
    // Passing rc turns off the success check inside related(), so the code is compared on the next
    // line. The Name differs from the real "KALIX_FCTargetPort.0c" in one letter's case, which is
    // enough for no endpoint to be found.
    EXPECT_EQ(related("KALIX_FCTargetPortImplementation", endpoint("alpha", "KALIX_FCtargetPort.0c"), &rc), Texts{});
    EXPECT_EQ(rc, CMPI_RC_OK);
}

// Sets two ways of handling the same broken filer side by side: one enumeration leaves it out and
// succeeds, the other fails as a whole and passes on the filer's message.
TEST(FCAssociationEnumeration, InitiatorPortsSkipAFilerWhoseSystemFailsHostedEndpointsDoNot) {
    cimom::Outcome ports = cimom::enumerateInstanceNames(classPath("KALIX_StorageSystemFCInitiatorPort"));
    ASSERT_TRUE(ports.ok()) << ports.effectiveMessage();
    Texts parts;
    for (const cimom::PathData &p : ports.paths)
        parts.push_back(p.key("PartComponent")->text());
    ASSERT_EQ(parts.size(), 2u);   // alpha's two; gamma is skipped, empty has none
    // PartComponent is a reference in text form, so the owning filer is looked for as a quoted key
    // inside it.
    for (const std::string &part : parts)
        EXPECT_NE(part.find("SystemName=\"KALIX:alpha\""), std::string::npos) << part;

    cimom::Outcome hosted = cimom::enumerateInstanceNames(classPath("KALIX_HostedSCSIFCEndpoint"));
    EXPECT_EQ(hosted.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(hosted.effectiveMessage().find("storage system down"), std::string::npos)
        << hosted.effectiveMessage();
}

TEST(FCAssociationEnumeration, EveryPortListsOnlyItsOwnEndpoint) {
    cimom::Outcome o = cimom::enumerateInstances(classPath("KALIX_FCTargetPortImplementation"));
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    // One association per adapter. Pairing each port with each endpoint would give 5 x 5 = 25
    // instances instead of 5.
    ASSERT_EQ(o.instances.size(), kAlphaTargets.size());
    for (const cimom::InstanceData &i : o.instances) {
        const std::string a = propText(i, "Antecedent"), d = propText(i, "Dependent");
        const std::size_t at = a.find("DeviceID=\"");
        ASSERT_NE(at, std::string::npos) << a;
        // The 10 is the length of DeviceID=" with its opening quote. With the key at 40, device 0c
        // fills 50 and 51, the closing quote is at 52, and 52 - 40 - 10 = 2 characters are taken.
        const std::string device = a.substr(at + 10, a.find('"', at + 10) - at - 10);
        // The closing quote in the search text makes the device match to its end, so a longer name
        // that merely begins the same way does not pass.
        EXPECT_NE(d.find("Name=\"" + kTarget + device + "\""), std::string::npos) << a << " / " << d;
    }
    // Both references are well formed, but the filer has no adapter 0x, so the association
    // instance must not be made up from its keys alone.
    cimom::Outcome gone = cimom::getInstance(
        [] {
            cimom::PathData p = classPath("KALIX_HostedSCSIFCEndpoint");
            p.setKey("Antecedent", cimom::Value::ofRef(system("alpha")));
            p.setKey("Dependent", cimom::Value::ofRef(endpoint("alpha", kTarget + "0x")));
            return p;
        }());
    EXPECT_EQ(gone.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(gone.message, "KALIX_HostedSCSIFCEndpoint Instance not found");
}

} // namespace
