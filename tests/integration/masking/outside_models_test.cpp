// The outside models of masking: protocol controllers, storage hardware IDs
// and their collections, and the hardware-ID and privilege services, through
// their entry providers and, for filter words, delete and indications,
// through the models themselves.
#include "masking_world.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cimom = kalix::cimom;
using namespace maskworld;

namespace {

// One key of the objects of one filer, sorted.
std::vector<std::string> keysOf(const std::vector<cimom::PathData> &paths, const char *key,
                                const std::string &filerPart) {
    std::vector<std::string> out;
    for (const auto &p : paths) {
        // The filer is found by searching the whole path text, so filerPart needs a character that
        // ends the name: a quote where the name ends a key value, a colon where more follows.
        const std::string all = p.toString();
        if (all.find(filerPart) != std::string::npos)
            out.push_back(p.key(key)->text());
    }
    // Sorting makes the result independent of the order in which the provider returns the objects;
    // filtered, by contrast, keeps the model's order.
    std::sort(out.begin(), out.end());
    return out;
}

// The paths a model gives for two filter words on one filer.
std::vector<std::string> filtered(const char *model, const std::string &filer, const char *cls,
                                  std::intptr_t code, const char *text, const char *key,
                                  CMPIrc *rc = nullptr) {
    KStatus ks;
    AssocImpl impl = KVRLoadAssocImpl(model, &ks);
    // Without the entry point the test is marked as failed and an empty list returned, so nothing
    // is called through a null pointer.
    EXPECT_NE(impl.mGetPaths, nullptr) << ks.text();
    std::vector<std::string> out;
    if (impl.mGetPaths == nullptr)
        return out;
    cimom::Scope scope;
    FilerRec f(filer);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The first filter word is a number carried in a pointer, not an address, hence the cast from
    // an integer of pointer size. The second is the text to match, and may be null.
    CMPIArray *a = impl.mGetPaths(kalixCimomBroker(), cimom::newContext(), &st,
                                  cimom::newObjectPath(classPath(cls)), f,
                                  reinterpret_cast<void *>(code), const_cast<char *>(text));
    // A caller that passes rc expects to judge the status itself, for instance to check a failure.
    // For the others a status other than OK fails the test.
    if (rc != nullptr)
        *rc = st.rc;
    else
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    // The key's text is copied out of each path before the array that holds the path is freed.
    for (CMPICount i = 0; a != nullptr && i < a->ft->getSize(a, nullptr); ++i)
        out.push_back(cimom::toPathData(a->ft->getElementAt(a, i, nullptr).value.ref).key(key)->text());
    if (a != nullptr)
        freeCMPIArray(a);
    CMPIStatus unload = {CMPI_RC_OK, nullptr};
    KVR_CMPIUnloadAssocImpl(kalixCimomBroker(), &unload, impl);
    return out;
}

TEST(ProtocolControllers, OnePerIGroupByProtocolOrName) {
    cimom::Outcome o = cimom::enumerateInstanceNames(classPath("KALIX_ProtocolController"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // SystemName ends in the filer name, so the closing quote marks the end of m7. The igroups
    // come out sorted, with spare before winfc.
    EXPECT_EQ(keysOf(o.paths, "DeviceID", "KALIX:m7\""),
              (std::vector<std::string>{"SPC:linuxhosts", "SPC:spare", "SPC:winfc"}));
    const char *model = KVR_MODEL_PROTOCOLCONTROLLER_FILE;
    // The expected lists are in the filer's igroup order, as filtered does not sort. The protocol
    // is compared with the igroup's type, so the two iscsi igroups match and winfc does not.
    EXPECT_EQ(filtered(model, "m7", "KALIX_ProtocolController", MMPC_FILTER_PROTOCOL, "iscsi", "DeviceID"),
              (std::vector<std::string>{"SPC:linuxhosts", "SPC:spare"}));
    EXPECT_EQ(filtered(model, "m7", "KALIX_ProtocolController", MMPC_FILTER_PROTOCOL, "fcp", "DeviceID"),
              std::vector<std::string>{"SPC:winfc"});
    EXPECT_EQ(filtered(model, "m7", "KALIX_ProtocolController", MMPC_FILTER_IGROUP, "spare", "DeviceID"),
              std::vector<std::string>{"SPC:spare"});
    // The path of a mapped LUN is a filter this entry point refuses, even though lunC is mapped to
    // linuxhosts. Passing rc keeps filtered from failing the test over it.
    CMPIrc rc = CMPI_RC_OK;
    filtered(model, "m7", "KALIX_ProtocolController", MMPC_FILTER_LUNPATH, "/vol/vol1/lunC",
             "DeviceID", &rc);
    EXPECT_EQ(rc, CMPI_RC_ERR_FAILED);

    o = cimom::getInstance(controllerPath("m7", "linuxhosts"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // This name comes from the registry entry that the world gives linuxhosts, not from the igroup
    // name.
    EXPECT_EQ(o.instances.at(0).property("ElementName")->text(), "Linux hosts");
    o = cimom::getInstance(controllerPath("m7", "nosuch"));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(o.message, "KALIX_ProtocolController Instance not found");
}

TEST(ProtocolControllers, ElementNameIsWrittenAndDeleteDestroysTheIGroup) {
    cimom::InstanceData changed;
    changed.path = controllerPath("m8", "spare");
    changed.setProperty("ElementName", cimom::Value::ofString("Build hosts"));
    // The property list names ElementName alone, the one property set in the changed instance.
    cimom::Outcome o = cimom::modifyInstance(controllerPath("m8", "spare"), changed,
                                             std::vector<std::string>{"ElementName"});
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // Read from the filer's registry directly, so the check does not depend on the provider that
    // wrote it.
    EXPECT_EQ(elementNameOf("m8", "spare"), "Build hosts");

    KStatus ks;
    InstImpl impl = KVRLoadInstanceImpl(KVR_MODEL_PROTOCOLCONTROLLER_FILE, &ks);
    ASSERT_NE(impl.mDeleteInstance, nullptr) << ks.text();
    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The model's delete returns 1 on success and 0 on failure, with the reason in the status.
    EXPECT_EQ(impl.mDeleteInstance(kalixCimomBroker(), cimom::newContext(), &st,
                                   cimom::newObjectPath(controllerPath("m8", "spare"))),
              1)
        << msgOf(st);
    EXPECT_EQ(igroupsOf("m8").count("spare"), 0u);
    // The registry entry must go together with the igroup; otherwise a later igroup of the same
    // name would take over "Build hosts".
    EXPECT_EQ(elementNameOf("m8", "spare"), "<none>");
    // Deleting the same controller again must report that it is not there, not succeed silently.
    EXPECT_EQ(impl.mDeleteInstance(kalixCimomBroker(), cimom::newContext(), &st,
                                   cimom::newObjectPath(controllerPath("m8", "spare"))),
              0);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    CMPIStatus unload = {CMPI_RC_OK, nullptr};
    KVR_CMPIUnloadInstanceImpl(kalixCimomBroker(), &unload, impl);
}

TEST(StorageHardwareIDs, RegisteredThroughTheServiceCachedThenDeleted) {
    const std::string h1 = kH1, h2 = kH2;
    cimom::PathData svc = servicePath("KALIX_StorageHardwareIDManagementService", "m9");
    // No igroup of the world holds this name, so the hardware ID can exist only because the
    // service registered it.
    const char *fresh = "iqn.2001-04.com.example:registered";
    cimom::Outcome o = cimom::invokeMethod(
        svc, "CreateStorageHardwareID",
        {{"StorageID", cimom::Value::ofString(fresh)},
         {"IDType", cimom::Value::ofUint(CMPI_uint16, 5)}});
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // The method's own return value is the single data element, where 0 means success. The status
    // in rc tells only whether the call was carried out.
    ASSERT_EQ(o.data.size(), 1u);
    EXPECT_EQ(o.data[0].asUint(), 0u);
    ASSERT_EQ(o.outArgs.size(), 1u);
    // Copied, because o is assigned again below while the path of the new ID is needed until the
    // end of the test.
    const cimom::PathData created = *o.outArgs[0].value.ref;
    EXPECT_EQ(created.key("InstanceID")->text(), std::string("KALIX:m9:") + fresh);
    // A cache line joins its fields with vertical bars: first the filer, then the ID, here
    // followed by "default" and "iscsi".
    EXPECT_NE(cacheFile().find(std::string("m9|") + fresh + "|default|iscsi"), std::string::npos);

    o = cimom::enumerateInstanceNames(classPath("KALIX_StorageHardwareID"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // The listing merges the IDs found in igroups with the one that is only cached. In sorted
    // order the WWPN comes first, since digits sort before letters, and the 1994 names come before
    // the 2001 one.
    EXPECT_EQ(keysOf(o.paths, "InstanceID", "KALIX:m9:"),
              (std::vector<std::string>{"KALIX:m9:" + std::string(kWinWWPN), "KALIX:m9:" + h1,
                                        "KALIX:m9:" + h2, std::string("KALIX:m9:") + fresh}));
    // Filtering by igroup gives only the members of that igroup, so the cached ID and the two
    // iSCSI hosts are left out.
    EXPECT_EQ(filtered(KVR_MODEL_STORAGEHARDWAREID_FILE, "m9", "KALIX_StorageHardwareID",
                       HARDWAREID_FILTER_IGROUP, "winfc", "InstanceID"),
              std::vector<std::string>{"KALIX:m9:" + std::string(kWinWWPN)});
    o = cimom::getInstance(created);
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    EXPECT_EQ(o.instances.at(0).property("IDType")->asUint(), 5u);

    // Registered twice, or with a StorageID that is no iSCSI name: refused.
    o = cimom::invokeMethod(svc, "CreateStorageHardwareID",
                            {{"StorageID", cimom::Value::ofString(fresh)},
                             {"IDType", cimom::Value::ofUint(CMPI_uint16, 5)}});
    EXPECT_EQ(o.rc, CMPI_RC_ERR_ALREADY_EXISTS);
    // The vertical bar separates the fields of a cache line, so an ID that contains bars could not
    // be told from the fields around it.
    o = cimom::invokeMethod(svc, "CreateStorageHardwareID",
                            {{"StorageID", cimom::Value::ofString("iqn.a|m9|x|y")},
                             {"IDType", cimom::Value::ofUint(CMPI_uint16, 5)}});
    EXPECT_EQ(o.rc, CMPI_RC_ERR_INVALID_PARAMETER);

    // This ID is only in the cache, so deleting it must remove its line there, and the instance is
    // then no longer found.
    o = cimom::invokeMethod(svc, "DeleteStorageHardwareID",
                            {{"HardwareID", cimom::Value::ofRef(created)}});
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    EXPECT_EQ(cacheFile().find(fresh), std::string::npos);
    o = cimom::getInstance(created);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);

    // An ID in an igroup leaves the igroup.
    cimom::PathData inGroup = classPath("KALIX_StorageHardwareID");
    inGroup.setKey("InstanceID", cimom::Value::ofString("KALIX:m9:" + h2));
    o = cimom::invokeMethod(svc, "DeleteStorageHardwareID",
                            {{"HardwareID", cimom::Value::ofRef(inGroup)}});
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // Only h2 has left: h1 and both mappings stay. The paths appear in sorted order, so gone comes
    // before lunC although the world lists it second.
    EXPECT_EQ(igroupsOf("m9").at("linuxhosts"),
              "iscsi linux [" + h1 + " ] [/vol/vol1/gone /vol/vol1/lunC ]");
}

TEST(HardwareIDCollections, TheIGroupsThatHoldAnID) {
    const char *model = KVR_MODEL_HARDWAREIDCOLLECTION_FILE;
    // The first word is unused here and passed as 0, which makes it a null pointer; the second is
    // the initiator to look for.
    EXPECT_EQ(filtered(model, "m10", "KALIX_HardwareIDCollection", 0, kH1, "InstanceID"),
              std::vector<std::string>{"KALIX:m10:linuxhosts"});
    // With both words null every igroup of the filer is given, in the filer's order, so winfc
    // comes before spare. The empty igroup counts as a collection too.
    EXPECT_EQ(filtered(model, "m10", "KALIX_HardwareIDCollection", 0, nullptr, "InstanceID"),
              (std::vector<std::string>{"KALIX:m10:linuxhosts", "KALIX:m10:winfc",
                                        "KALIX:m10:spare"}));
}

TEST(PrivilegeManagementService, ItsMethodsAreNotSupported) {
    cimom::Outcome o = cimom::invokeMethod(servicePath("KALIX_PrivilegeManagementService", "m10"),
                                           "AddPrivilege", {});
    // The call itself succeeds; that the method is not supported shows only in its return value of
    // 1.
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    ASSERT_EQ(o.data.size(), 1u);
    EXPECT_EQ(o.data[0].asUint(), 1u);
    // The three igroups of the world are still there, so the call has neither added nor removed
    // one.
    EXPECT_EQ(igroupsOf("m10").size(), 3u);
}

} // namespace

namespace {

TEST(AssociationEnds, SubjectsAndUnitsNameTheirEndsByReference) {
    const std::string h1 = kH1;
    cimom::Outcome o = cimom::enumerateInstanceNames(classPath("KALIX_AuthorizedSubject"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    std::vector<std::string> subjects;
    for (const auto &p : o.paths) {
        const cimom::Value *privilege = p.key("Privilege");
        ASSERT_NE(privilege, nullptr);
        // The type is checked before the reference is followed, as a key that held a plain string
        // would have no path behind it.
        ASSERT_EQ(privilege->type, CMPI_ref);
        const std::string id = privilege->ref->key("InstanceID")->text();
        // The listing covers all filers, so only the subjects whose privilege is on m10 are kept.
        if (id.rfind("KALIX:m10:", 0) == 0)
            subjects.push_back(id + " -> " + p.key("PrivilegedElement")->ref->key("InstanceID")->text());
    }
    std::sort(subjects.begin(), subjects.end());
    // Each subject joins the privilege of one igroup and initiator to the hardware ID of that same
    // initiator, so the text after the bar reappears on the right.
    EXPECT_EQ(subjects, (std::vector<std::string>{
                            "KALIX:m10:linuxhosts|" + h1 + " -> KALIX:m10:" + h1,
                            "KALIX:m10:linuxhosts|" + std::string(kH2) + " -> KALIX:m10:" + kH2,
                            "KALIX:m10:winfc|" + std::string(kWinWWPN) + " -> KALIX:m10:" + kWinWWPN}));

    cimom::PathData subject = classPath("KALIX_AuthorizedSubject");
    subject.setKey("Privilege", cimom::Value::ofRef(idPath("KALIX_AuthorizedPrivilege",
                                                           "KALIX:m10:linuxhosts|" + h1)));
    subject.setKey("PrivilegedElement",
                   cimom::Value::ofRef(idPath("KALIX_StorageHardwareID", "KALIX:m10:" + h1)));
    o = cimom::getInstance(subject);
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // Both ends exist on m10, but the privilege is that of h1 and the ID that of h2. The provider
    // must check that the ends belong together, not just that each can be found.
    subject.setKey("PrivilegedElement",
                   cimom::Value::ofRef(idPath("KALIX_StorageHardwareID", "KALIX:m10:" + std::string(kH2))));
    o = cimom::getInstance(subject);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);

    // lunC is mapped to linuxhosts as LUN 0; the mapping of a LUN that is gone is left out.
    o = cimom::enumerateInstances(classPath("KALIX_ProtocolControllerForUnit"));
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    std::vector<std::string> units;
    for (const auto &i : o.instances) {
        const cimom::Value *a = i.path.key("Antecedent");
        ASSERT_NE(a, nullptr);
        if (a->ref->key("SystemName")->text() == "KALIX:m10")
            units.push_back(a->ref->key("DeviceID")->text() + " " +
                            i.path.key("Dependent")->ref->key("DeviceID")->text() + " " +
                            i.property("DeviceNumber")->text());
    }
    // The unit is identified by the LUN's serial number, and DeviceNumber is the lun-id of the
    // mapping. Of the two mappings only lunC, with lun-id 0, is left.
    EXPECT_EQ(units, std::vector<std::string>{"SPC:linuxhosts SER-C 0"});
}

} // namespace

namespace {

// What the polled lifecycle indications of a class see on one filer: the
// model's elements before and after a change, paired by their keys.
struct Poll {
    // Loaded by the constructor and unloaded by the destructor, so lists obtained from elements
    // must be freed before the Poll goes out of scope.
    IndImpl impl{};
    explicit Poll(const char *model) {
        KStatus ks;
        impl = KVRLoadIndImpl(model, &ks);
        // An EXPECT, as gtest's ASSERT macros cannot be used in a constructor.
        EXPECT_NE(impl.implEnumElements, nullptr) << ks.text();
    }
    ~Poll() {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        KVR_CMPIUnloadIndImpl(kalixCimomBroker(), &st, impl);
    }
    // Takes one snapshot of the model's elements on a filer. The caller owns the list and gives it
    // back through implFreeElements of the same model.
    KVRList *elements(const std::string &filer) {
        cimom::Scope scope;
        FilerRec f(filer);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        KVRList *l = impl.implEnumElements(kalixCimomBroker(), cimom::newContext(), f, 1, &st);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        return l;
    }
    // The elements of after that no element of before pairs with.
    int created(KVRList *before, KVRList *after) {
        // Counts by comparing each element of after with those of before until one pairs. With a
        // and b before and a, b and c after, the result is 1. Swapping the two arguments counts
        // the elements that have disappeared.
        int n = 0;
        for (KVRListIter *a = KVRList_getFirst(after); a != nullptr; a = KVRList_getNext(after, a)) {
            bool paired = false;
            for (KVRListIter *b = KVRList_getFirst(before); b != nullptr && !paired;
                 b = KVRList_getNext(before, b))
                paired = impl.implCompareElements(KVRList_getElement(b), KVRList_getElement(a), 1) == 1;
            n += paired ? 0 : 1;
        }
        return n;
    }
};

// A new view shows as one new protocol controller, one new hardware ID
// and one new authorized subject; hiding it takes them away again.
TEST(MaskingIndications, ANewViewIsSeenByTheLifecyclePolls) {
    const std::string filer = "m43";
    Poll controllers(KVR_MODEL_PROTOCOLCONTROLLER_FILE);
    Poll ids(KVR_MODEL_STORAGEHARDWAREID_FILE);
    Poll subjects(KVR_MODEL_AUTHORIZEDSUBJECT_FILE);
    Poll units(KVR_MODEL_PROTOCOLCONTROLLERFORUNIT_FILE);
    // Pointers, so that the four polls are not copied; a copy would unload the same model a second
    // time.
    Poll *polls[] = {&controllers, &ids, &subjects, &units};
    KVRList *before[4], *after[4];
    // The first snapshots must be taken before the view is made, or nothing would show as new.
    for (int i = 0; i < 4; ++i)
        before[i] = polls[i]->elements(filer);

    // The LUN with serial SER-B is mapped nowhere in the world, and the initiator is in no igroup.
    // The new view therefore adds exactly one element to each of the four models: a controller, an
    // ID, a subject and a unit.
    cimom::Outcome o = cimom::invokeMethod(
        servicePath("KALIX_ControllerConfigurationService", filer), "ExposePaths",
        {{"LUNames", arrayValue(CMPI_stringA, {cimom::Value::ofString("CORVEX   LUN SER-B")})},
         {"InitiatorPortIDs",
          arrayValue(CMPI_stringA, {cimom::Value::ofString("iqn.2001-04.com.example:watched")})}});
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    for (int i = 0; i < 4; ++i)
        after[i] = polls[i]->elements(filer);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // One element is new in each model, and the swapped call shows that none has disappeared.
        EXPECT_EQ(polls[i]->created(before[i], after[i]), 1);
        EXPECT_EQ(polls[i]->created(after[i], before[i]), 0);
    }

    // The first output argument of ExposePaths holds the references to the controllers it made,
    // and its first element is the one to hide. The argument is built before o is overwritten by
    // the result.
    o = cimom::invokeMethod(servicePath("KALIX_ControllerConfigurationService", filer), "HidePaths",
                            {{"ProtocolControllers", arrayValue(CMPI_refA, {o.outArgs.at(0).value.elems.at(0)})}});
    ASSERT_EQ(o.rc, CMPI_RC_OK) << o.message;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        KVRList *gone = polls[i]->elements(filer);
        // Read with the later list first, created counts what hiding took away: the one element
        // that the view had added.
        EXPECT_EQ(polls[i]->created(gone, after[i]), 1);
        // Whatever is left after hiding must already have been there at the start, so the round
        // trip leaves nothing new behind.
        EXPECT_EQ(polls[i]->created(before[i], gone), 0);
        // All three lists are freed through the model that made them, while it is still loaded;
        // the Poll destructors unload it when the test ends.
        polls[i]->impl.implFreeElements(gone);
        polls[i]->impl.implFreeElements(before[i]);
        polls[i]->impl.implFreeElements(after[i]);
    }
}

} // namespace
