// Initiators, igroups and the masking keys of the kit against kalix-filersim:
// cached hardware IDs until they join an igroup, deleting initiators and
// igroups, the protocol controller and authorized privilege keys, and the
// LUNs of an igroup.
#include "masking_world.h"

#include <string>
#include <vector>

namespace cimom = kalix::cimom;
using namespace maskworld;

namespace {

::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new World);

// Owns the list and its elements, so they are freed on every way out of a test function.
struct Initiators {
    KVRList *l = KVRList_new();
    ~Initiators() { KVRList_free(l, freeKALIXInitiator); }
    // "name@group/type/os" per initiator, in list order.
    std::vector<std::string> all() const {
        // Copies the fields into strings, so the result stays valid after the list has been freed.
        std::vector<std::string> out;
        for (KVRListIter *p = KVRList_getFirst(l); p != nullptr; p = KVRList_getNext(l, p)) {
            auto *i = static_cast<KALIXInitiator *>(KVRList_getElement(p));
            out.push_back(std::string(i->mName) + "@" + i->mGroup + "/" + i->mType + "/" + i->mOS);
        }
        return out;
    }
};

// A null igroup or name means no filter on it. With skip at 1 an initiator that is in several
// igroups is listed once, with 0 once for each igroup. Checks on the way that the returned count
// agrees with the length of the list.
std::vector<std::string> listAll(const Filer *filer, const char *igroup, const char *name,
                                 int skip = 1) {
    Initiators found;
    KStatus st;
    int n = getAllInitiators(filer, igroup, name, nullptr, skip, found.l, &st);
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(n, KVRList_getLength(found.l));
    return found.all();
}

// A request of our own on the filer, as another client would send it.
void igroupAdd(const Filer *f, const char *igroup, const char *initiator) {
    // Opens a connection of its own and sends the request straight to the filer, so the code under
    // test is not told of the change and has to find it out by itself.
    cxServerInfo *conn = createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice,
                                          f->mComType, f->mPort);
    cxElement *req = createElement("igroup-add");
    addStringElement(req, "initiator-group-name", igroup);
    addStringElement(req, "initiator", initiator);
    cxElement *res = invokeServerElement(conn, req);
    // The error text is taken from the response, so this has to come before the response is freed.
    EXPECT_EQ(checkResultStatus(res), 1) << getResultErrorString(res);
    freeElement(res);
    freeElement(req);
    destroyServerInfo(conn);
}

TEST(Initiators, CachedUntilTheyJoinAnIGroupThenListedUnderItOnly) {
    FilerRec m0("m0");
    const char *fresh = "iqn.2001-04.com.example:fresh";
    KStatus st;
    addInitiator(m0, fresh, "iscsi", "default", &st);
    ASSERT_TRUE(st.ok()) << st.text();
    // A cached ID is listed under the group "@@CACHED@@". The first of the three "@" is the
    // separator that all() puts after the name.
    EXPECT_EQ(listAll(m0, nullptr, fresh),
              std::vector<std::string>{std::string(fresh) + "@@@CACHED@@/iscsi/default"});
    // Another filer does not see it; an igroup filter never shows cached IDs.
    FilerRec m1("m1");
    EXPECT_TRUE(listAll(m1, nullptr, fresh).empty());
    EXPECT_TRUE(listAll(m0, "spare", fresh).empty());
    // Registering it twice is refused.
    KStatus twice;
    addInitiator(m0, fresh, "iscsi", "default", &twice);
    EXPECT_EQ(twice.text(), std::string("HardwareIDCacher: HardwareID already exists - '") + fresh + "'");

    // From here on the filer itself knows the ID. The next listing must show it under spare only,
    // and with OS linux, which is that igroup's, instead of the "default" it was registered with.
    igroupAdd(m0, "spare", fresh);
    EXPECT_EQ(listAll(m0, nullptr, fresh),
              std::vector<std::string>{std::string(fresh) + "@spare/iscsi/linux"});
    // Checked after the listing, as the igroup-add itself went past the library.
    EXPECT_EQ(cacheFile().find(fresh), std::string::npos) << cacheFile();
}

TEST(Initiators, ListingWithAndWithoutDuplicates) {
    FilerRec m1("m1");
    igroupAdd(m1, "spare", kH2);
    // h2 is in linuxhosts from the start and now in spare too, so there are two entries without
    // skipping. With skipping, the one under linuxhosts, the first in the list, is kept.
    EXPECT_EQ(listAll(m1, nullptr, kH2, 0),
              (std::vector<std::string>{std::string(kH2) + "@linuxhosts/iscsi/linux",
                                        std::string(kH2) + "@spare/iscsi/linux"}));
    EXPECT_EQ(listAll(m1, nullptr, kH2, 1),
              std::vector<std::string>{std::string(kH2) + "@linuxhosts/iscsi/linux"});
    EXPECT_EQ(listAll(m1, "winfc", nullptr),
              std::vector<std::string>{std::string(kWinWWPN) + "@winfc/fcp/windows"});
}

TEST(Initiators, DeleteTakesAnIDOutOfTheCacheAndOutOfEveryIGroup) {
    FilerRec m2("m2");
    // Deleting an ID that is only cached must not touch the igroups; this copy is compared with
    // them afterwards.
    const auto before = igroupsOf("m2");
    const char *cachedOnly = "iqn.2001-04.com.example:only-cached";
    KStatus st;
    addInitiator(m2, cachedOnly, "iscsi", "default", &st);
    ASSERT_TRUE(st.ok());
    deleteInitiator(m2, cachedOnly, &st);
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_TRUE(listAll(m2, nullptr, cachedOnly).empty());
    EXPECT_EQ(igroupsOf("m2"), before);

    // Puts h2 into a second igroup, so that the single delete below has two places to clear.
    igroupAdd(m2, "spare", kH2);
    deleteInitiator(m2, kH2, &st);
    EXPECT_TRUE(st.ok()) << st.text();
    const auto after = igroupsOf("m2");
    // Only h2 is gone: h1 and both mapped paths are still there, and spare is left as an empty
    // igroup and not deleted.
    EXPECT_EQ(after.at("linuxhosts"),
              std::string("iscsi linux [") + kH1 + " ] [/vol/vol1/gone /vol/vol1/lunC ]");
    EXPECT_EQ(after.at("spare"), "iscsi linux [] []");
}

TEST(IGroups, ForcedDestroyRemovesTheElementNameAndAMissingIGroupIsNotFound) {
    FilerRec m3("m3");
    cxServerInfo *conn = createServerInfo(m3.f->mHost, m3.f->mUserName, m3.f->mPwd,
                                          m3.f->mDevice, m3.f->mComType, m3.f->mPort);
    cimom::Scope scope;
    const CMPIBroker *broker = kalixCimomBroker();
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    deleteIGroupForcibly(broker, conn, "nosuch", &st, "test");
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND) << msgOf(st);
    // The failed delete of "nosuch" must not have removed the element name of another igroup.
    EXPECT_EQ(elementNameOf("m3", "linuxhosts"), "Linux hosts");

    // st still holds the error of the call before, so success has to be written to it and not just
    // left as it was. linuxhosts has LUNs mapped at this point, which is what the forced delete
    // must cope with.
    deleteIGroupForcibly(broker, conn, "linuxhosts", &st, "test");
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(igroupsOf("m3").count("linuxhosts"), 0u);
    EXPECT_EQ(elementNameOf("m3", "linuxhosts"), "<none>");
    destroyServerInfo(conn);

    EXPECT_EQ(setIGroupElementName(broker, m3, "spare", "Spare hosts", &st), 1) << msgOf(st);
    EXPECT_EQ(elementNameOf("m3", "spare"), "Spare hosts");
    EXPECT_EQ(renameIGroup(broker, m3, "spare", "reserve", &st), 1) << msgOf(st);
    EXPECT_EQ(igroupsOf("m3").count("reserve"), 1u);
    // The igroup is called "reserve" by now, so the old name no longer exists: the result is 0,
    // with the reason in st.
    EXPECT_EQ(renameIGroup(broker, m3, "spare", "again", &st), 0);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
}

TEST(MaskingKeys, ProtocolControllerDeviceIDs) {
    struct Case {
        const char *id;
        const char *igroup;   // nullptr: none
        const char *error;    // nullptr: none
    };
    // The part before the separating colon is not compared with "SPC", so "XYZ:a:b" is accepted,
    // and everything after that colon is the name: "a:b". Leading colons are passed over, which
    // makes "::SPC:grp" give "grp". A prefix with nothing behind it is no error but yields no
    // igroup, while an ID without even a prefix is malformed.
    const Case cases[] = {
        {"SPC:hosts", "hosts", nullptr},
        {"SPC:", nullptr, nullptr},
        {"XYZ:a:b", "a:b", nullptr},
        {"::SPC:grp", "grp", nullptr},
        {":::", nullptr, "Malformed input SPCName does not follow the format SPC:SPCName"},
        {"", nullptr, "Malformed input SPCName does not follow the format SPC:SPCName"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        KStatus st;
        // Deliberately neither null nor a valid pointer: the decoder has to set it in every case,
        // including the failing ones, or the comparison below would read through it.
        char *igroup = reinterpret_cast<char *>(1);
        decodeProtocolControllerDeviceID(c.id, &igroup, &st);
        EXPECT_EQ(igroup != nullptr ? std::string(igroup) : "<none>",
                  c.igroup != nullptr ? c.igroup : "<none>");
        EXPECT_EQ(st.text(), c.error != nullptr ? c.error : "");
        // The decoded name belongs to the caller, as does the encoded ID further down.
        kvrfree(igroup);
    }
    KStatus st;
    char *id = encodeProtocolControllerDeviceID("hosts", &st);
    EXPECT_STREQ(id, "SPC:hosts");
    kvrfree(id);
    // A null igroup gives null and not a bare "SPC:".
    EXPECT_EQ(encodeProtocolControllerDeviceID(nullptr, &st), nullptr);
}

TEST(MaskingKeys, AuthorizedPrivilegeInstanceIDs) {
    struct Case {
        const char *id, *igroup, *initiator, *error;
    };
    // The second ID contains a readable igroup, "hosts", but no initiator. The expected igroup is
    // empty all the same: a failed decode hands out no partial result.
    const Case cases[] = {
        {"KALIX:m0:hosts|iqn.x", "hosts", "iqn.x", ""},
        {"KALIX:m0:hosts", "", "",
         "Failed to parse initiator portion of KALIX_AuthorizedPrivilege.InstanceID"},
        {"KALIX:m0:", "", "", "Failed to parse igroup portion of KALIX_AuthorizedPrivilege.InstanceID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // The decoder takes a writable string, so each case gets its own copy. The decoded parts
        // are not freed here, and the copy outlives their last use.
        std::string copy = c.id;
        char *host = nullptr, *igroup = nullptr, *initiator = nullptr;
        unsigned long port = 1;
        KStatus st;
        decodeAuthorizedPrivilegeInstanceID(copy.data(), &host, &port, &igroup, &initiator, &st);
        EXPECT_EQ(st.text(), c.error);
        EXPECT_EQ(igroup != nullptr ? igroup : "", std::string(c.igroup));
        EXPECT_EQ(initiator != nullptr ? initiator : "", std::string(c.initiator));
        // The host is checked on success only; for the failing IDs the table makes no statement
        // about it.
        if (*c.error == '\0') {
            EXPECT_STREQ(host, "m0");
        }
    }
}

TEST(AuthorizedPaths, PairsByIGroupAndInitiator) {
    FilerRec m4("m4");
    // Puts h1 into a second igroup. It maps no LUN, so the test of the igroup LUNs below, which
    // uses the same filer, still finds spare without any.
    igroupAdd(m4, "spare", kH1);
    auto pairs = [&](const char *igroup, const char *initiator) {
        KStatus st;
        KVRList *l = getAuthorizedPaths(m4, igroup, initiator, &st);
        EXPECT_TRUE(st.ok()) << st.text();
        std::vector<std::string> out;
        for (KVRListIter *p = KVRList_getFirst(l); p != nullptr; p = KVRList_getNext(l, p)) {
            auto *a = static_cast<CXAuthorizedPath *>(KVRList_getElement(p));
            out.push_back(std::string(a->mIGroup) + "|" + a->mInitiator);
        }
        KVRList_free(l, freeCXAuthorizedPath);
        return out;
    };
    const std::string h1 = kH1, h2 = kH2;
    EXPECT_EQ(pairs("linuxhosts", nullptr),
              (std::vector<std::string>{"linuxhosts|" + h1, "linuxhosts|" + h2}));
    EXPECT_EQ(pairs(nullptr, kH1), (std::vector<std::string>{"linuxhosts|" + h1, "spare|" + h1}));
    // Two pairs from linuxhosts, one from winfc and the one just added to spare make four.
    EXPECT_EQ(pairs(nullptr, nullptr).size(), 4u);
    // An unknown igroup is not an error: the lambda has already checked that the status is good,
    // and the list is empty.
    EXPECT_TRUE(pairs("nosuch", nullptr).empty());

    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = "KALIX_AuthorizedPrivilege";
    p.setKey("InstanceID", cimom::Value::ofString("KALIX:m4:spare|" + h1));
    Filer *filer = nullptr;
    // Returns the pair and, through the last argument, the filer named in the InstanceID. Both
    // belong to the caller and are freed separately.
    CXAuthorizedPath *found = mapAuthorizedPrivilegeToAuthorizedPath(
        kalixCimomBroker(), &st, cimom::newObjectPath(p), &filer);
    ASSERT_NE(found, nullptr) << msgOf(st);
    EXPECT_STREQ(found->mIGroup, "spare");
    ASSERT_NE(filer, nullptr);
    EXPECT_STREQ(filer->mFilerID, "m4");
    freeCXAuthorizedPath(found);
    freeFiler(filer);
}

TEST(IGroupLUNs, MappedPathsWithoutALunRecordAreSkipped) {
    FilerRec m4("m4");
    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *luns = KVRList_new();
    // linuxhosts maps /vol/vol1/gone and /vol/vol1/lunC. The first has no LUN record, so only lunC
    // may come back, and the status must stay good.
    getStorageVolumes(kalixCimomBroker(), m4, "linuxhosts", nullptr, nullptr, nullptr, luns, &st);
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    std::vector<std::string> paths;
    for (KVRListIter *p = KVRList_getFirst(luns); p != nullptr; p = KVRList_getNext(luns, p))
        paths.push_back(static_cast<LunInfo *>(KVRList_getElement(p))->mPath);
    EXPECT_EQ(paths, std::vector<std::string>{"/vol/vol1/lunC"});
    freeLunInfo(luns);

    // A new list is needed because freeLunInfo was given the old one.
    luns = KVRList_new();
    getStorageVolumes(kalixCimomBroker(), m4, "spare", nullptr, nullptr, nullptr, luns, &st);
    EXPECT_EQ(KVRList_getLength(luns), 0);
    // Without an igroup the LUN is looked up by its path, and lunB is found although none of the
    // igroups maps it. The list was still empty, so the one element comes from this call.
    getStorageVolumes(kalixCimomBroker(), m4, nullptr, "/vol/vol1/lunB", nullptr, nullptr, luns,
                      &st);
    EXPECT_EQ(KVRList_getLength(luns), 1);
    freeLunInfo(luns);
}

} // namespace
