// ExposePaths, HidePaths and DeleteProtocolController of the controller
// configuration service through the in-process CIMOM and through
// kalix-cimom cm, with the filer's igroups read back after every call: the
// filer must be as the client asked, or as it was.
#include "masking_world.h"

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace cimom = kalix::cimom;
using namespace maskworld;

namespace {

using IGroups = std::map<std::string, std::string>;

// Both the known and the unknown serials of the cases get this prefix in luns(). The three blanks
// belong to the name, so "SER-A" becomes "CORVEX   LUN SER-A".
const std::string kPrefix = "CORVEX   LUN ";
// Held as std::string so that a string literal can be joined to them with + in the expected igroup
// texts.
const std::string h1 = kH1, h2 = kH2;
const char *const kWWPN16 = "210000e08b050504";   // winfc's initiator without colons

// The maskworld:: qualifier is needed: without it the name declared here would hide the
// two-argument function.
cimom::PathData servicePath(const std::string &filer) {
    return maskworld::servicePath("KALIX_ControllerConfigurationService", filer);
}

// An array value of the given type from its elements.
template <class T, class Make>
cimom::Value arrayOf(CMPIType type, const std::vector<T> &v, Make make) {
    cimom::Value a;
    a.type = type;
    // Set even when v is empty, so that an empty list is passed as an array without elements and
    // not as a null value.
    a.null = false;
    for (const T &x : v)
        a.elems.push_back(make(x));
    return a;
}

cimom::Value strings(const std::vector<std::string> &v) {
    return arrayOf(CMPI_stringA, v, cimom::Value::ofString);
}

cimom::Value u16s(const std::vector<CMPIUint16> &v) {
    // ofUint also wants the element type, which has to agree with the array type given before it;
    // the lambda supplies it.
    return arrayOf(CMPI_uint16A, v, [](CMPIUint16 x) { return cimom::Value::ofUint(CMPI_uint16, x); });
}

cimom::Value refs(const std::vector<cimom::PathData> &v) {
    return arrayOf(CMPI_refA, v, cimom::Value::ofRef);
}

// Does not check that a LUN exists. The cases rely on that to ask for "SER-NONE", which no filer
// has.
std::vector<std::string> luns(const std::vector<std::string> &serials) {
    std::vector<std::string> out;
    for (const auto &s : serials)
        out.push_back(kPrefix + s);
    return out;
}

// The world's igroups before any call.
IGroups baseline() {
    // Each text reads: type, OS, initiators in brackets, LUN paths in brackets, with a blank after
    // an entry, so an empty list is "[]". The three igroups differ on purpose: linuxhosts has
    // initiators and LUNs, winfc has one initiator and no LUN, spare has neither. The names and
    // texts are the starting point of the expected results below, and their number decides the
    // "-4" that the first test looks for at the end of a new name.
    return {
        {"linuxhosts", "iscsi linux [" + h1 + " " + h2 + " ] [/vol/vol1/gone /vol/vol1/lunC ]"},
        {"winfc", std::string("fcp windows [") + kWinWWPN + " ] []"},
        {"spare", "iscsi linux [] []"},
    };
}

// The filer's igroups with a new igroup's name replaced by "NEW" (its real
// name into *made).
IGroups igroupsAfter(const std::string &filer, std::string *made) {
    // The service picks the name of a new igroup itself, so the expected map cannot hold it and
    // uses the key "NEW" instead. *made is left alone when there is no new igroup: callers pass an
    // empty string and test it for empty afterwards.
    IGroups out;
    for (auto &[name, text] : igroupsOf(filer)) {
        // With 0 as the position, rfind only matches at the start of the name, which makes this a
        // prefix test.
        if (name.rfind("KALIX_PATH_", 0) == 0) {
            *made = name;
            out["NEW"] = text;
        } else {
            out[name] = text;
        }
    }
    return out;
}

// One call and all that must be true after it. The return code and the CMPI status are separate
// expectations because they do not follow from each other: a method the service does not have
// answers code 1 with status CMPI_RC_OK.
struct Case {
    const char *label;
    const char *method;
    // A function and not a list, because object paths in the arguments contain the filer's name,
    // and that is only known once the test has given the case its filer.
    std::function<std::vector<cimom::Property>(const std::string &filer)> in;
    CMPIUint32 code;
    CMPIrc rc;
    std::string message;          // "" when not checked
    // Left empty for a call that must change nothing; the filer is then compared with the plain
    // baseline, which is how the failing cases prove that no half-done work stays behind.
    std::function<void(IGroups &)> change;   // applied to the baseline
    // A view that the call deleted is still named here for HidePaths, as in the cases that erase
    // winfc and linuxhosts. With "" the call must return no out-parameter at all.
    std::string controller;       // igroup of the out-parameter; "NEW"; "" for none
};

// The position in this list picks the filer, so a case sees nothing of what the others did and
// their order carries no meaning. Adding a case uses up one more filer.
std::vector<Case> cases() {
    using P = std::vector<cimom::Property>;
    // Captured by value below, since the lambdas run after this function has returned and its
    // locals are gone.
    const std::string fresh = "iqn.2001-04.com.example:fresh";
    return {
        {"new initiator and two LUNs make a new view", "ExposePaths",
         [fresh](const std::string &) {
             // No igroup has this initiator, so there is no OS to take over and the new igroup is
             // "iscsi default". SER-A and SER-B turn up as the paths lunA and lunB.
             return P{{"LUNames", strings(luns({"SER-A", "SER-B"}))},
                      {"InitiatorPortIDs", strings({fresh})}};
         },
         0, CMPI_RC_OK, "",
         [fresh](IGroups &g) { g["NEW"] = "iscsi default [" + fresh + " ] [/vol/vol1/lunA /vol/vol1/lunB ]"; },
         "NEW"},
        {"an initiator of an igroup gives its type and lower-cased OS", "ExposePaths",
         [](const std::string &) { return P{{"InitiatorPortIDs", strings({kWWPN16})}}; }, 0,
         CMPI_RC_OK, "", [](IGroups &g) { g["NEW"] = std::string("fcp windows [") + kWinWWPN + " ] []"; },
         "NEW"},
        {"LUNs into an existing view", "ExposePaths",
         [](const std::string &f) {
             // The access value 2 is accepted here; the read-only cases further down add a 3 and
             // are refused.
             return P{{"ProtocolControllers", refs({controllerPath(f, "spare")})},
                      {"LUNames", strings(luns({"SER-A"}))},
                      {"DeviceAccesses", u16s({2})}};
         },
         0, CMPI_RC_OK, "", [](IGroups &g) { g["spare"] = "iscsi linux [] [/vol/vol1/lunA ]"; },
         "spare"},
        {"initiators into an existing view", "ExposePaths",
         [](const std::string &f) {
             // h2 is already in linuxhosts. It must join spare as well without leaving linuxhosts,
             // whose text stays as in the baseline.
             return P{{"ProtocolControllers", refs({controllerPath(f, "spare")})},
                      {"InitiatorPortIDs", strings({h2})}};
         },
         0, CMPI_RC_OK, "", [](IGroups &g) { g["spare"] = "iscsi linux [" + h2 + " ] []"; },
         "spare"},
        {"both lists for an existing view", "ExposePaths",
         [](const std::string &f) {
             // The two cases above show that SER-A and h2 are each accepted alone for this view,
             // so the refusal can only come from giving both lists at once.
             return P{{"ProtocolControllers", refs({controllerPath(f, "spare")})},
                      {"LUNames", strings(luns({"SER-A"}))},
                      {"InitiatorPortIDs", strings({h2})}};
         },
         5, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ControllerConfigurationService Modify operation can only specify ONE of the "
         "following parameters:LUNames, InitiatorPortIDs",
         nullptr, ""},
        {"neither list for an existing view", "ExposePaths",
         [](const std::string &f) {
             // The same arguments mean something else to HidePaths, where a view without either
             // list is deleted.
             return P{{"ProtocolControllers", refs({controllerPath(f, "spare")})}};
         },
         5, CMPI_RC_ERR_INVALID_PARAMETER, "", nullptr, ""},
        {"a new view without initiators", "ExposePaths",
         [](const std::string &) { return P{{"LUNames", strings(luns({"SER-A"}))}}; }, 5,
         CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ControllerConfigurationService: InitiatorPortIDs cannot be empty creating a view",
         nullptr, ""},
        {"an unknown LUN touches nothing", "ExposePaths",
         [](const std::string &) {
             // SER-A is known and comes first, so a service that worked through the list while
             // looking names up would leave a new igroup behind. The unchanged baseline shows that
             // it does not.
             return P{{"LUNames", strings(luns({"SER-A", "SER-NONE"}))},
                      {"InitiatorPortIDs", strings({"iqn.2001-04.com.example:unknown-lun"})}};
         },
         4, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ControllerConfigurationService:  Invalid Logial Unit specified. ", nullptr, ""},
        {"the third of four LUNs fails: the view is taken down again", "ExposePaths",
         [](const std::string &) {
             // SER-A is there twice. When its second mapping fails, the new igroup exists with
             // lunA and lunB mapped; undoing the call has to remove all of that, and SER-C is
             // never to be seen in a view of this call.
             return P{{"LUNames", strings(luns({"SER-A", "SER-B", "SER-A", "SER-C"}))},
                      {"InitiatorPortIDs", strings({"iqn.2001-04.com.example:halfway"})}};
         },
         4, CMPI_RC_ERR_ALREADY_EXISTS, "", nullptr, ""},
        {"the second initiator fails: the first is taken out and the view deleted", "ExposePaths",
         [](const std::string &) {
             // Both IDs have an accepted form, one iSCSI and one FCP, but a view holds one type
             // only. The failure therefore comes at the second ID, after the first has gone in.
             return P{{"LUNames", strings(luns({"SER-A"}))},
                      {"InitiatorPortIDs",
                       strings({"iqn.2001-04.com.example:first", "0102030405060708"})}};
         },
         4, CMPI_RC_ERR_INVALID_PARAMETER, "", nullptr, ""},
        {"an FC initiator into an iSCSI view", "ExposePaths",
         [](const std::string &f) {
             // winfc lists this initiator as fcp, while spare is an iscsi igroup. The blank at the
             // start of the expected message is part of it.
             return P{{"ProtocolControllers", refs({controllerPath(f, "spare")})},
                      {"InitiatorPortIDs", strings({kWWPN16})}};
         },
         4, CMPI_RC_ERR_FAILED, " Initiators have different types.", nullptr, ""},
        {"read-only access into an existing view", "ExposePaths",
         [](const std::string &f) {
             // One access value for each LUN. SER-A has an acceptable one, yet it must not be
             // mapped when the value for SER-B is refused.
             return P{{"ProtocolControllers", refs({controllerPath(f, "spare")})},
                      {"LUNames", strings(luns({"SER-A", "SER-B"}))},
                      {"DeviceAccesses", u16s({2, 3})}};
         },
         4, CMPI_RC_ERR_ACCESS_DENIED,
         "KALIX_ControllerConfigurationService 'Read Only' and 'No Access' are not supported.",
         nullptr, ""},
        {"read-only access for a new view", "ExposePaths",
         [](const std::string &) {
             // The status is the same as for an existing view, but the return code is 5 instead of
             // 4. A view made before the check would show up as "NEW" and break the comparison.
             return P{{"LUNames", strings(luns({"SER-A", "SER-B"}))},
                      {"InitiatorPortIDs", strings({h1})},
                      {"DeviceAccesses", u16s({2, 3})}};
         },
         5, CMPI_RC_ERR_ACCESS_DENIED, "", nullptr, ""},
        {"two protocol controllers", "ExposePaths",
         [](const std::string &f) {
             // Both views exist, so it is their number alone that is refused.
             return P{{"ProtocolControllers",
                       refs({controllerPath(f, "spare"), controllerPath(f, "winfc")})},
                      {"LUNames", strings(luns({"SER-A"}))}};
         },
         4, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ControllerConfigurationService: Parameter ProtocolControllers must have 1 or 0 "
         "elements",
         nullptr, ""},
        {"LUNs out of a view", "HidePaths",
         [](const std::string &f) {
             // Only lunC goes. The initiators stay, and so does /vol/vol1/gone, which the call did
             // not name.
             return P{{"ProtocolControllers", refs({controllerPath(f, "linuxhosts")})},
                      {"LUNames", strings(luns({"SER-C"}))}};
         },
         0, CMPI_RC_OK, "",
         [](IGroups &g) { g["linuxhosts"] = "iscsi linux [" + h1 + " " + h2 + " ] [/vol/vol1/gone ]"; },
         "linuxhosts"},
        {"one initiator out of a view", "HidePaths",
         [](const std::string &f) {
             // h2 remains in the igroup, so the view survives; compare the next case, where nobody
             // is left.
             return P{{"ProtocolControllers", refs({controllerPath(f, "linuxhosts")})},
                      {"InitiatorPortIDs", strings({h1})}};
         },
         0, CMPI_RC_OK, "",
         [](IGroups &g) { g["linuxhosts"] = "iscsi linux [" + h2 + " ] [/vol/vol1/gone /vol/vol1/lunC ]"; },
         "linuxhosts"},
        {"the last initiator out deletes the view", "HidePaths",
         [](const std::string &f) {
             // winfc has this one initiator. The client gives it without colons while the igroup
             // text holds kWinWWPN, so the service has to match the two forms before it can find
             // the member.
             return P{{"ProtocolControllers", refs({controllerPath(f, "winfc")})},
                      {"InitiatorPortIDs", strings({kWWPN16})}};
         },
         0, CMPI_RC_OK, "", [](IGroups &g) { g.erase("winfc"); }, "winfc"},
        {"neither list deletes the view", "HidePaths",
         [](const std::string &f) {
             return P{{"ProtocolControllers", refs({controllerPath(f, "linuxhosts")})}};
         },
         0, CMPI_RC_OK, "", [](IGroups &g) { g.erase("linuxhosts"); }, "linuxhosts"},
        {"both lists", "HidePaths",
         [](const std::string &f) {
             // LUN and initiator are both in the view, so only the combination is wrong. The
             // return code is 4 here, where ExposePaths gives 5 for the same mistake.
             return P{{"ProtocolControllers", refs({controllerPath(f, "linuxhosts")})},
                      {"LUNames", strings(luns({"SER-C"}))},
                      {"InitiatorPortIDs", strings({h1})}};
         },
         4, CMPI_RC_ERR_INVALID_PARAMETER, "", nullptr, ""},
        {"no protocol controller", "HidePaths",
         [](const std::string &) { return P{{"LUNames", strings(luns({"SER-C"}))}}; }, 5,
         CMPI_RC_ERR_FAILED,
         "KALIX_ControllerConfigurationService: One ProtocolController must be specified", nullptr,
         ""},
        {"an initiator that does not exist", "HidePaths",
         [](const std::string &f) {
             // The name is well formed but belongs to no igroup, so it passes any check of the
             // format and fails on the lookup.
             return P{{"ProtocolControllers", refs({controllerPath(f, "linuxhosts")})},
                      {"InitiatorPortIDs", strings({"iqn.2001-04.com.example:nobody"})}};
         },
         4, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ControllerConfigurationService One or more initiators do not exist", nullptr, ""},
        {"an unknown LUN among known ones leaves the view", "HidePaths",
         [](const std::string &f) {
             // SER-C is mapped and stands first, and must still be mapped afterwards. The return
             // code is 4097 where ExposePaths answers 4 with the same message.
             return P{{"ProtocolControllers", refs({controllerPath(f, "linuxhosts")})},
                      {"LUNames", strings(luns({"SER-C", "SER-NONE"}))}};
         },
         4097, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ControllerConfigurationService:  Invalid Logial Unit specified. ", nullptr, ""},
        {"the second LUN is not mapped: the first is mapped again", "HidePaths",
         [](const std::string &f) {
             // SER-A is a known LUN, so the lookup accepts it, but linuxhosts does not map it. By
             // the time that shows, lunC has been unmapped and has to be put back; the comparison
             // with the baseline text also covers its place after /vol/vol1/gone.
             return P{{"ProtocolControllers", refs({controllerPath(f, "linuxhosts")})},
                      {"LUNames", strings(luns({"SER-C", "SER-A"}))}};
         },
         4, CMPI_RC_ERR_ALREADY_EXISTS, "", nullptr, ""},
        {"a view deleted whatever DeleteUnits says", "DeleteProtocolController",
         [](const std::string &f) {
             // linuxhosts still has initiators and LUNs, so a view need not be empty to be
             // deleted. Unlike HidePaths, this method names no controller in an out-parameter.
             return P{{"ProtocolController", cimom::Value::ofRef(controllerPath(f, "linuxhosts"))},
                      {"DeleteUnits", cimom::Value::ofBool(true)}};
         },
         0, CMPI_RC_OK, "", [](IGroups &g) { g.erase("linuxhosts"); }, ""},
        {"a view that is gone", "DeleteProtocolController",
         [](const std::string &f) {
             // The path is well formed and the filer exists; only the igroup does not.
             return P{{"ProtocolController", cimom::Value::ofRef(controllerPath(f, "nosuch"))}};
         },
         4, CMPI_RC_ERR_NOT_FOUND, "", nullptr, ""},
        {"no protocol controller to delete", "DeleteProtocolController",
         [](const std::string &) { return P{}; }, 4, CMPI_RC_ERR_NOT_FOUND,
         "KALIX_ControllerConfigurationService: Parameter 'ProtocolController' is missing.",
         nullptr, ""},
        {"DeleteUnits of the wrong type", "DeleteProtocolController",
         [](const std::string &f) {
             // The view named here does exist. The argument types must be checked before anything
             // is deleted, or spare would be missing when the filer is read back.
             return P{{"ProtocolController", cimom::Value::ofRef(controllerPath(f, "spare"))},
                      {"DeleteUnits", cimom::Value::ofString("yes")}};
         },
         4, CMPI_RC_ERR_INVALID_PARAMETER,
         "KALIX_ControllerConfigurationService: Parameter 'DeleteUnits' must be of type boolean.",
         nullptr, ""},
        {"a method the service does not have", "CreateProtocolController",
         [](const std::string &) { return P{{"LUNames", strings(luns({"SER-A"}))}}; }, 1,
         CMPI_RC_OK, "", nullptr, ""},
    };
}

// What the model answers a method call: its return code, status and out-parameters.
struct ModelAnswer {
    // A code that no case expects, so a call that returns no usable value cannot pass the
    // comparison by accident.
    CMPIUint32 code = 99;
    CMPIrc rc = CMPI_RC_OK;
    std::string message;
    bool hasValue = false;
    std::vector<cimom::Property> out;
};

// Calls the model's method function directly, so that the return value can be read next to a
// failing status. The answer is copied into plain C++ values and holds no CMPI object after the
// return.
ModelAnswer callModel(const std::string &filer, const char *method,
                      const std::vector<cimom::Property> &in) {
    // Loaded on the first call and kept for the later ones. If loading fails, that is reported
    // once, here; EXPECT is used because ASSERT does not compile in a function that returns a
    // value.
    static MethImpl impl = [] {
        KStatus st;
        MethImpl m = KVRLoadMethodImpl(KVR_MODEL_CONTROLLERCONFIGSERVICE_FILE, &st);
        EXPECT_NE(m.mInvokeMethod, nullptr) << st.text();
        return m;
    }();
    ModelAnswer a;
    // The default answer has hasValue false and code 99, so the calling test fails on its checks
    // and does not go through a null function pointer.
    if (impl.mInvokeMethod == nullptr)
        return a;
    cimom::Scope scope;
    const CMPIBroker *broker = kalixCimomBroker();
    CMPIArgs *out = cimom::newArgs({});
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIData d = impl.mInvokeMethod(broker, cimom::newContext(), &st,
                                    cimom::newObjectPath(servicePath(filer)), method,
                                    cimom::newArgs(in), out);
    a.rc = st.rc;
    a.message = msgOf(st);
    // Type and state must both be right. A null value, or one of another type, leaves the code at
    // 99.
    a.hasValue = d.type == CMPI_uint32 && d.state == CMPI_goodValue;
    if (a.hasValue)
        a.code = d.value.uint32;
    const CMPICount n = out->ft->getArgCount(out, nullptr);
    for (CMPICount i = 0; i < n; ++i) {
        CMPIString *name = nullptr;
        CMPIData v = out->ft->getArgAt(out, i, &name, nullptr);
        cimom::Property p;
        p.name = name->ft->getCharPtr(name, nullptr);
        // Values are copied for reference arrays only. An out-parameter of another type is still
        // added by name, so the tests notice it when they count the out-parameters.
        if (v.type == CMPI_refA) {
            p.value.type = CMPI_refA;
            p.value.null = false;
            for (CMPICount e = 0; e < v.value.array->ft->getSize(v.value.array, nullptr); ++e)
                p.value.elems.push_back(cimom::Value::ofRef(cimom::toPathData(
                    v.value.array->ft->getElementAt(v.value.array, e, nullptr).value.ref)));
        }
        a.out.push_back(p);
    }
    return a;
}

TEST(ControllerConfigurationService, MethodsLeaveTheFilerAsAskedOrAsItWas) {
    const std::vector<Case> all = cases();
    // m43 and above serve the tests below.
    ASSERT_LE(all.size() + 12, static_cast<size_t>(kFilers) - 5);
    for (size_t i = 0; i < all.size(); ++i) {
        const Case &c = all[i];
        // The first case runs on filer 12 and, with the 28 cases above, the last on filer 39.
        const std::string filer = filerName(static_cast<int>(12 + i));
        SCOPED_TRACE(std::string(c.label) + " on " + filer);
        // Makes sure that nobody has touched the filer yet. Without this a wrong starting state
        // would look like a fault of the method; ASSERT ends the whole test on it.
        ASSERT_EQ(igroupsOf(filer), baseline());
        const ModelAnswer o = callModel(filer, c.method, c.in(filer));
        EXPECT_EQ(o.rc, c.rc) << o.message;
        if (!c.message.empty()) {
            EXPECT_EQ(o.message, c.message);
        }
        EXPECT_TRUE(o.hasValue);
        EXPECT_EQ(o.code, c.code);

        // Built anew for each case and then changed by it, so igroups the call has no business
        // with are compared too.
        IGroups expected = baseline();
        if (c.change)
            c.change(expected);
        std::string made;
        EXPECT_EQ(igroupsAfter(filer, &made), expected);
        if (!made.empty()) {
            // Three igroups before: the counter of the new name is 4.
            EXPECT_EQ(made.substr(made.size() - 2), "-4") << made;
            // A view made by ExposePaths carries its igroup's name as its element name as well.
            EXPECT_EQ(elementNameOf(filer, made), made);
        }
        // Puts the real name in place of "NEW", since the out-parameter must point at the igroup
        // found on the filer.
        std::string controller = c.controller == "NEW" ? made : c.controller;
        if (controller.empty()) {
            EXPECT_TRUE(o.out.empty());
        } else {
            // ASSERT and not EXPECT, as the lines below index into these lists.
            ASSERT_EQ(o.out.size(), 1u);
            EXPECT_EQ(o.out[0].name, "ProtocolControllers");
            ASSERT_EQ(o.out[0].value.elems.size(), 1u);
            const cimom::PathData &pc = *o.out[0].value.elems[0].ref;
            EXPECT_EQ(pc.className, "KALIX_ProtocolController");
            // For example, the third case runs on m14 and adds a LUN to spare: the DeviceID must
            // be "SPC:spare" and the SystemName "KALIX:m14".
            EXPECT_EQ(pc.key("DeviceID")->text(), "SPC:" + controller);
            EXPECT_EQ(pc.key("SystemName")->text(), "KALIX:" + filer);
        }
        // No hardware ID that a call registered stays in the cache.
        EXPECT_EQ(cacheFile().find(filer + "|"), std::string::npos) << cacheFile();
    }
}

// Three IDs contain a blank, a "|" or a newline. A "|" follows the filer's name in the cache file,
// so such an ID could not be told from other fields or records there. The last two fail on form
// alone: "iqn" has nothing after it, and the port name is written with colons.
TEST(ControllerConfigurationService, HostileInitiatorIDsAreRefusedBeforeTheCache) {
    const std::string filer = "m44";
    const std::string before = cacheFile();
    const std::vector<std::string> ids = {"iqn.2001-04.com.example:a b", "iqn.x|m44|linux|iscsi",
                                          "iqn.x\nm44|forged|linux|iscsi", "iqn",
                                          "01:02:03:04:05:06:07:08"};
    for (const std::string &id : ids) {
        SCOPED_TRACE(id);
        // Each ID is sent twice: through the CIMOM for status and message, then to the model
        // directly for the return code. The second call also shows that the first left nothing
        // behind that changes the answer.
        cimom::Outcome o = cimom::invokeMethod(servicePath(filer), "ExposePaths",
                                               {{"InitiatorPortIDs", strings({id})}});
        EXPECT_EQ(o.rc, CMPI_RC_ERR_INVALID_PARAMETER) << o.message;
        EXPECT_EQ(o.message,
                  "KALIX_ControllerConfigurationService InitiatorPortIDs must be formatted as "
                  "'0102030405060708' (FCP) or iqn.- (iSCSI) or eui.- (iSCSI)");
        EXPECT_EQ(callModel(filer, "ExposePaths", {{"InitiatorPortIDs", strings({id})}}).code, 4u);
    }
    // Compared with the copy taken at the start, so the test does not need an empty cache.
    EXPECT_EQ(cacheFile(), before);
    EXPECT_EQ(igroupsOf(filer), baseline());
}

TEST(ControllerConfigurationService, ServiceInstanceAndPathsThatNameNoService) {
    cimom::Outcome o = cimom::getInstance(servicePath("m45"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    ASSERT_EQ(o.instances.size(), 1u);
    const cimom::InstanceData &i = o.instances[0];
    EXPECT_EQ(i.property("EnabledState")->asUint(), 5u);
    EXPECT_EQ(i.property("StartMode")->text(), "Automatic");
    EXPECT_EQ(i.property("Name")->text(), "KALIX:m45");

    cimom::PathData other = servicePath("m45");
    // Only this key changes; the rest of the path still belongs to m45. Both filers exist, but no
    // single service has this mixture of keys, so the path must not be resolved by one key alone.
    other.setKey("Name", cimom::Value::ofString("KALIX:m46"));
    o = cimom::getInstance(other);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(o.message, "KALIX_ControllerConfigurationServiceInstance not found");
    // The argument list is empty too, which ExposePaths would refuse by itself. The message is
    // about the instance, so the path is checked before the arguments.
    o = cimom::invokeMethod(other, "ExposePaths", {});
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(o.message, "KALIX_ControllerConfigurationService Instance not found");

    o = cimom::enumerateInstanceNames(classPath("KALIX_ControllerConfigurationService"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // One service instance for each filer of the world.
    EXPECT_EQ(o.paths.size(), static_cast<size_t>(kFilers));
}

// Two clients expose LUNs to new hosts on one filer at the same moment: both
// get a view of their own.
TEST(ControllerConfigurationService, TwoExposePathsAtOnceOnOneFiler) {
    const std::string filer = "m46";
    // Each thread writes only its own element and the test reads them after both joins, so no lock
    // is needed.
    cimom::Outcome results[2];
    std::thread a([&] {
        cimom::Scope scope;
        results[0] = cimom::invokeMethod(servicePath(filer), "ExposePaths",
                                         {{"LUNames", strings(luns({"SER-A"}))},
                                          {"InitiatorPortIDs", strings({"iqn.2001-04.com.example:one"})}});
    });
    std::thread b([&] {
        cimom::Scope scope;
        results[1] = cimom::invokeMethod(servicePath(filer), "ExposePaths",
                                         {{"LUNames", strings(luns({"SER-B"}))},
                                          {"InitiatorPortIDs", strings({"iqn.2001-04.com.example:two"})}});
    });
    // Both threads are joined before the first ASSERT. A failing ASSERT returns from the test, and
    // destroying a std::thread that was not joined ends the program.
    a.join();
    b.join();
    std::vector<std::string> created;
    for (const cimom::Outcome &o : results) {
        EXPECT_EQ(o.rc, CMPI_RC_OK) << o.message;
        ASSERT_EQ(o.data.size(), 1u);
        EXPECT_EQ(o.data[0].asUint(), 0u);
        ASSERT_EQ(o.outArgs.size(), 1u);
        // The substr(4) drops "SPC:" and leaves the igroup's name. created[0] belongs to thread a
        // and created[1] to thread b, whichever finished first.
        created.push_back(o.outArgs[0].value.elems.at(0).ref->key("DeviceID")->text().substr(4));
    }
    ASSERT_EQ(created.size(), 2u);
    EXPECT_NE(created[0], created[1]);
    const IGroups after = igroupsOf(filer);
    // Three igroups of the baseline plus the two new ones. The texts checked next show that
    // neither view picked up the other client's initiator or LUN.
    EXPECT_EQ(after.size(), 5u);
    EXPECT_EQ(after.at(created[0]), "iscsi default [iqn.2001-04.com.example:one ] [/vol/vol1/lunA ]");
    EXPECT_EQ(after.at(created[1]), "iscsi default [iqn.2001-04.com.example:two ] [/vol/vol1/lunB ]");
}

// The same through the command a client script runs: expose, then hide.
TEST(ControllerConfigurationService, ExposeAndHideThroughKalixCimom) {
    const std::string filer = "m47";
    const std::string build = KALIX_BUILD_DIR;
    // Runs the built program with the build's own libraries and the data directory of this test,
    // and returns its JSON output.
    auto run = [&](const std::vector<std::string> &args) {
        std::vector<std::string> argv = {build + "/bin/kalix-cimom", "--json"};
        argv.insert(argv.end(), args.begin(), args.end());
        kalix::test::ProgramRun r = kalix::test::runProgram(
            argv, {{"KALIX_PROVIDER_DIR", build + "/lib"},
                   {"KALIX_DATA_DIR", gData->path()},
                   {"LD_LIBRARY_PATH", build + "/lib"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The false turns exceptions off: output that is not JSON gives a discarded value, which
        // callers must check before they index into it.
        return json::parse(r.out, nullptr, false);
    };
    const std::string service = servicePath(filer).toString();
    json exposed = run({"cm", service, "ExposePaths", "LUNames=string[]:" + kPrefix + "SER-B",
                        "InitiatorPortIDs=string[]:iqn.2001-04.com.example:scripted"});
    ASSERT_FALSE(exposed.is_discarded());
    EXPECT_EQ(exposed["returnValue"]["value"], 0) << exposed.dump();
    std::string made;
    IGroups expected = baseline();
    expected["NEW"] = "iscsi default [iqn.2001-04.com.example:scripted ] [/vol/vol1/lunB ]";
    EXPECT_EQ(igroupsAfter(filer, &made), expected);
    // The path for HidePaths is built from this name, so the test cannot go on without it.
    ASSERT_FALSE(made.empty());

    // A reference array element carries commas of its own: escaped as "\,".
    std::string pc = controllerPath(filer, made).toString();
    // Example: "a,b" becomes "a\,b". Without the backslash the path would be split into several
    // array elements at its commas.
    std::string escaped;
    for (char ch : pc) {
        if (ch == ',')
            escaped += '\\';
        escaped += ch;
    }
    // No LUNs and no initiators are given, so the whole view is deleted and the filer is back at
    // its baseline.
    json hidden = run({"cm", service, "HidePaths", "ProtocolControllers=ref[]:" + escaped});
    ASSERT_FALSE(hidden.is_discarded());
    EXPECT_EQ(hidden["rc"], 0) << hidden.dump();
    EXPECT_EQ(hidden["returnValue"]["value"], 0) << hidden.dump();
    std::string none;
    EXPECT_EQ(igroupsAfter(filer, &none), baseline());
}

} // namespace
