// LUN, igroup, address and iSCSI getters of the library against kalix-filersim on a small world
// of their own; the mapping requests the providers send, each followed by the getter that must
// see the change; injected faults; saved state across a restart.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kalix_test_support.h"
#include <nlohmann/json.hpp>

#include "wbemkalixi.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using kalix::test::SimProcess;

// The defaults describe an online Linux LUN. smallWorld overwrites single fields afterwards, so a
// new caller that needs another state should patch the returned object in the same way.
json lun(const std::string &name, const std::string &serial, long long size, long long used) {
    return {{"name", name}, {"serial-number", serial}, {"size", size}, {"size-used", used},
            {"online", true}, {"multiprotocol-type", "linux"}};
}

// "ha" has LUNs with a clone, igroups, FC adapters and iSCSI; "bare" has none of them.
json smallWorld() {
    json clone = lun("data_clone", "SERCLONE0001", 4096, 512);
    // LunFilters expects the cloned filter to pick exactly the two LUNs that get a backing
    // snapshot here, data_clone and old_clone. Giving this field to another LUN would change those
    // results.
    clone["backing-snapshot"] = "/vol/vol1/.snapshot/snap.0/data";
    clone["clone"] = {{"state", "running"}};
    // Only this clone has split counters, 250 of 1000 blocks. old_clone goes without them, so that
    // CloneStatusRequests can see error 9093 for a LUN with no split to report.
    clone["split"] = {{"blocks-total", 1000}, {"blocks-completed", 250}};
    json done = lun("old_clone", "SERCLONE0002", 2048, 2048);
    done["backing-snapshot"] = "/vol/vol2/.snapshot/nightly.1/logs";
    done["clone"] = {{"state", "completed"}};
    // This LUN starts in no igroup, and the mapping tests depend on that: they map it and then
    // expect its mapped state to go from 0 to 1.
    json offline = lun("logs", "SERLOGS00001", 8192, 0);
    offline["online"] = false;
    offline["multiprotocol-type"] = "windows";
    // Several entries differ on purpose. The MACs are upper case with colons, empty, one byte
    // short and bare hex, which AddressesAndInterfaces checks one by one. The initiator h2 sits in
    // both "hosts" and "spare". "spare" has neither "alua" nor "luns", so the getters must cope
    // with absent fields. A session's "portal" is a position counted from 1 in the portal list,
    // and the two sessions point at the portals crosswise.
    json ha = {
        {"id", "ha"}, {"user", "root"}, {"password", "pw-ha"},
        {"system", {{"system-id", "4711"}, {"system-name", "ha"}}},
        {"registry", {{"state.igroup.elementname.hosts", "Linux hosts"}}},
        {"interfaces", json::array({
            {{"name", "e0a"}, {"mac", "00:A0:98:1C:2D:3E"},
             {"addresses", json::array({{{"address", "10.1.0.5"}}, {{"address", "127.0.0.1"}}})}},
            {{"name", "e0b"}, {"mac", ""}, {"addresses", json::array({{{"address", "10.2.0.5"}}})}},
            {{"name", "e0c"}, {"mac", "00-a0-98-1c-2d"}},
            {{"name", "e0d"}, {"mac", "00a0981c2d40"}}})},
        {"volumes", json::array({
            {{"name", "vol1"}, {"size-total", 1073741824},
             {"luns", json::array({lun("data", "SERDATA00001", 4096, 1024), clone})}},
            {{"name", "vol2"}, {"size-total", 1073741824}, {"luns", json::array({offline, done})}}})},
        {"igroups", json::array({
            {{"name", "hosts"}, {"type", "iscsi"}, {"os-type", "linux"}, {"alua", true},
             {"initiators", {"iqn.1994-05.com.example:h1", "iqn.1994-05.com.example:h2"}},
             {"luns", json::array({{{"path", "/vol/vol1/data"}, {"lun-id", 0}}, {{"path", "/vol/vol1/data_clone"}, {"lun-id", 4}}})}},
            {{"name", "winfc"}, {"type", "fcp"}, {"os-type", "windows"}, {"alua", false},
             {"initiators", {"21:00:00:e0:8b:05:05:04"}}, {"luns", json::array()}},
            {{"name", "spare"}, {"type", "iscsi"}, {"os-type", "linux"},
             {"initiators", {"iqn.1994-05.com.example:h2"}}}})},
        {"fcp", {{"node-name", "50:0a:09:80:00:00:00:01"},
                 {"adapters", json::array({
                     {{"adapter", "0a"}, {"node-name", "50:0a:09:80:00:00:00:01"}, {"port-name", "50:0a:09:81:00:00:00:01"},
                      {"state", "ONLINE"}, {"port-address", 66304}, {"data-link-rate", 4}, {"packet-size", 2048}, {"port-id", 1}}})}}},
        {"iscsi", {{"node-name", "iqn.1992-08.com.kalix:sn.4711"},
                   {"portals", json::array({{{"address", "10.1.0.5"}, {"port", 3260}, {"tag", 7}},
                                            {{"address", "10.2.0.5"}, {"port", 3261}, {"tag", 9}}})},
                   {"sessions", json::array({
                       {{"tsih", 21}, {"isid", "40:00:01:37:00:01"}, {"initiator-name", "iqn.1994-05.com.example:h1"},
                        {"portal", 2}, {"connections", json::array({{{"cid", 1}}})}},
                       {{"tsih", 22}, {"isid", "40:00:01:37:00:02"}, {"initiator-name", "iqn.1994-05.com.example:h2"},
                        {"portal", 1}, {"connections", json::array({{{"cid", 1}}, {{"cid", 2}}})}}})}}},
        {"faults", json::object()}};
    // Faults are keyed by request name, so the two list requests fail with the given number and
    // reason while other requests to this filer are still answered. The reason texts are searched
    // for in the getters' status messages.
    json bare = {{"id", "bare"}, {"user", "root"}, {"password", "pw-bare"},
                 {"system", {{"system-id", "4712"}, {"system-name", "bare"}}},
                 {"faults", {{"igroup-list-info", {{"errno", 13011}, {"reason", "igroups unreadable"}}},
                             {"lun-list-info", {{"errno", 9999}, {"reason", "LUN table busy"}}}}}};
    return {{"filers", json::array({ha, bare})}};
}

// Ties the library's status to a scope, so that its contents are cleared even when an ASSERT
// leaves the test early. The overloaded & lets a test write &st where the library wants a
// KALIXStatus pointer. Hand it on by reference, as the fixture helpers do, because a copy would be
// cleared by its own destructor as well.
struct Status {
    KALIXStatus s = KALIX_STATUS_INIT;
    ~Status() { clearKALIXStatus(&s); }
    KALIXStatus *operator&() { return &s; }
    bool ok() const { return s.mRetCode == 1; }
    // The error string may be null, and building a std::string from a null pointer is undefined,
    // so null becomes an empty text.
    std::string text() const { return s.mErrString ? s.mErrString : ""; }
    // Called after an expected failure, so that the next check does not read the message of the
    // earlier call.
    void reset() { clearKALIXStatus(&s); }
};

class HostAccess : public ::testing::Test {
protected:
    // mkdtemp writes the final name into its argument, hence a local array and not a literal. The
    // ofstream is a temporary that closes at the end of its statement, so world.json is complete
    // on disk before start() hands it to the simulator.
    void SetUp() override {
        char tmpl[] = "/tmp/kalix-ha-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::ofstream(dir_ + "/world.json") << smallWorld().dump(2);
        start();
    }
    // The simulator object goes first, then the directory holding its world and state. The lists
    // in lists_ are freed later still, when the fixture itself is destroyed, so they outlive the
    // Filer objects.
    void TearDown() override {
        sim_.reset();
        for (Filer *f : filers_) freeFiler(f);
        fs::remove_all(dir_);
    }
    // Serves for the first start and for a restart. The old simulator is dropped before the new
    // one is made, so that two never work on one state directory. The directory itself stays,
    // which lets saved changes come back. The filers are rebuilt because they carry the port,
    // which is read anew, so a pointer taken from ha() or bare() before a restart is no longer
    // valid.
    void start() {
        sim_.reset();
        sim_ = std::make_unique<SimProcess>();
        sim_->start(dir_ + "/world.json", 2, {"--state-dir", dir_ + "/state"});
        ASSERT_NE(sim_->port("ha"), 0);
        ASSERT_NE(sim_->port("bare"), 0);
        for (Filer *f : filers_) freeFiler(f);
        filers_.clear();
        // The order matters: ha() returns entry 0 and bare() entry 1. Wrapping one side in
        // std::string makes the comparison below look at the characters and not at the pointers.
        for (const char *id : {"ha", "bare"}) {
            std::string pw = std::string("pw-") + id;
            filers_.push_back(newFiler(id == std::string("ha") ? "4711" : "4712", "127.0.0.1", "root", pw.c_str(),
                                       CX_HTTP, static_cast<unsigned>(sim_->port(id)), CX_FILER));
        }
    }
    const Filer *ha() const { return filers_[0]; }
    const Filer *bare() const { return filers_[1]; }

    // Null filters and a cloned value of 0 leave the selection open. The list goes into lists_
    // before the request, so the returned pointers stay valid until the fixture is destroyed and
    // the caller frees nothing. A failed request and a search without a match can both give an
    // empty vector, so callers have to look at st.
    std::vector<LunInfo *> luns(const char *path, const char *vol, const char *serial, int cloned, Status &st) {
        KVRList *l = KVRList_new();
        lists_.emplace_back(l, freeLunInfo);
        getLunInfo(&st, ha(), path, vol, serial, cloned, 0, l);
        std::vector<LunInfo *> out;
        for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
            out.push_back(static_cast<LunInfo *>(KVRList_getElement(p)));
        return out;
    }
    // Unlike getLunInfo, this getter makes the list itself and returns null on failure, so the
    // list is taken into lists_ only after the null check. The caller sees an empty vector for a
    // failure as well as for no match, and st tells them apart.
    std::vector<IGroupInfo *> igroups(const char *name, const char *initiator, const char *os, Status &st) {
        KVRList *l = getIGroupInfo(ha(), nullptr, name, initiator, nullptr, os, &st);
        std::vector<IGroupInfo *> out;
        if (l == nullptr) return out;
        lists_.emplace_back(l, freeIGroupInfo);
        for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
            out.push_back(static_cast<IGroupInfo *>(KVRList_getElement(p)));
        return out;
    }
    // A mutating request as the providers send it; the error number (0 when it passed).
    int send(const char *name, const std::vector<std::pair<const char *, const char *>> &texts,
             const char *boolName = nullptr) {
        // Each request gets its own connection to "ha", apart from the library's getters. A change
        // is therefore visible to a later getter only if the simulator really applied it.
        cxServerInfo *conn = createServerInfo("127.0.0.1", "root", "pw-ha", CX_FILER, CX_HTTP,
                                              static_cast<unsigned>(sim_->port("ha")));
        cxElement *req = createElement(name);
        for (const auto &t : texts) addStringElement(req, t.first, t.second);
        // A flag can travel in two ways: igroup-destroy gets "force" as a boolean element through
        // this argument, while igroup-remove gets it as the text "true" among the string pairs.
        if (boolName != nullptr) addBoolElement(req, boolName, 1);
        cxElement *out = invokeServerElement(conn, req);
        // The error number must be read before the reply is freed on the next line. Request and
        // reply are separate objects, and each is released once.
        int rc = checkResultStatus(out) == 1 ? 0 : getResultErrorNum(out);
        freeElement(out);
        freeElement(req);
        destroyServerInfo(conn);
        return rc;
    }
    // For tests that build requests by hand or call getters that take a connection. The caller
    // must release the result with destroyServerInfo.
    cxServerInfo *connect(const Filer *f) {
        return createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType, f->mPort);
    }

    std::string dir_;
    std::unique_ptr<SimProcess> sim_;
    std::vector<Filer *> filers_;
    // Each entry carries its own deleter, because LUN lists and igroup lists are released by
    // different library functions.
    std::vector<std::unique_ptr<KVRList, void (*)(KVRList *)>> lists_;
};

// Fits only lists whose elements are plain C strings, such as initiators and addresses. The
// strings are copied, so the result stays usable after the list is freed.
std::vector<std::string> texts(KVRList *l) {
    std::vector<std::string> out;
    for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
        out.emplace_back(static_cast<const char *>(KVRList_getElement(p)));
    return out;
}

// Returns a map from LUN path to LUN number, which makes comparisons independent of the order in
// which the filer lists the mappings.
std::map<std::string, int> mapped(const IGroupInfo *g) {
    std::map<std::string, int> out;
    for (KVRListIter *p = KVRList_getFirst(g->mMappedLUNs); p; p = KVRList_getNext(g->mMappedLUNs, p)) {
        auto *m = static_cast<const MappedLUN *>(KVRList_getElement(p));
        out[m->mPath] = m->mLunID;
    }
    return out;
}

// ---- LUNs ------------------------------------------------------------------------------------

TEST_F(HostAccess, LunRecordsCarryEveryField) {
    Status st;
    auto all = luns(nullptr, nullptr, nullptr, 0, st);
    ASSERT_TRUE(st.ok()) << st.text();
    // The order is that of the world: data and data_clone from vol1, then logs and old_clone from
    // vol2. The checks below index into it, so a wrong count has to stop the test here.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_STREQ(all[0]->mPath, "/vol/vol1/data");
    EXPECT_STREQ(all[0]->mVolumeName, "vol1");
    EXPECT_STREQ(all[0]->mSerialNumber, "SERDATA00001");
    // A LUN without a backing snapshot gives a null pointer, not an empty string.
    EXPECT_EQ(all[0]->mBackingSnapshot, nullptr);
    EXPECT_EQ(all[0]->mSize, 4096u);
    EXPECT_EQ(all[0]->mOccupiedSize, 1024u);
    EXPECT_EQ(all[0]->mOnline, 1);
    // The LUN entries of the world hold no mapped field. The value follows from the igroups:
    // "data" is listed under "hosts", while "logs" further down is in no group and gives 0.
    EXPECT_EQ(all[0]->mMapped, 1);
    EXPECT_STREQ(all[0]->mOSType, "linux");
    EXPECT_STREQ(all[1]->mBackingSnapshot, "/vol/vol1/.snapshot/snap.0/data");
    EXPECT_STREQ(all[2]->mPath, "/vol/vol2/logs");
    EXPECT_EQ(all[2]->mOnline, 0);
    EXPECT_EQ(all[2]->mMapped, 0);
    EXPECT_STREQ(all[2]->mOSType, "windows");
}

// Filters are combined with "and", and names are compared whole: "vol" does not find "vol1", and
// the path of data together with "vol2" finds nothing. A search without a match is a success with
// an empty list, so each case expects an ok status.
TEST_F(HostAccess, LunFilters) {
    struct Case {
        const char *path, *vol, *serial;
        int cloned;
        std::vector<std::string> want;
    } cases[] = {
        {"/vol/vol1/data", nullptr, nullptr, 0, {"/vol/vol1/data"}},
        {"/vol/vol1/nothing", nullptr, nullptr, 0, {}},
        {nullptr, "vol2", nullptr, 0, {"/vol/vol2/logs", "/vol/vol2/old_clone"}},
        {nullptr, "vol", nullptr, 0, {}},
        {nullptr, nullptr, "SERLOGS00001", 0, {"/vol/vol2/logs"}},
        {nullptr, nullptr, nullptr, 1, {"/vol/vol1/data_clone", "/vol/vol2/old_clone"}},
        {nullptr, "vol1", nullptr, 1, {"/vol/vol1/data_clone"}},
        {"/vol/vol1/data", nullptr, nullptr, 1, {}},
        {"/vol/vol1/data", "vol2", nullptr, 0, {}},
    };
    for (const auto &c : cases) {
        Status st;
        std::vector<std::string> got;
        for (LunInfo *l : luns(c.path, c.vol, c.serial, c.cloned, st)) got.emplace_back(l->mPath);
        EXPECT_TRUE(st.ok()) << st.text();
        EXPECT_EQ(got, c.want) << (c.path ? c.path : "-") << " " << (c.vol ? c.vol : "-") << " "
                               << (c.serial ? c.serial : "-") << " " << c.cloned;
    }
}

// Null alone does not mean failure. An unknown serial number gives null with an ok status, whereas
// a null serial number gives null with a failed one. A path that is found belongs to the caller
// and is released with kvrfree.
TEST_F(HostAccess, LunPathBySerialNumber) {
    Status st;
    char *p = getLunPathBySerialNumber(&st, ha(), "SERCLONE0002");
    ASSERT_TRUE(st.ok()) << st.text();
    EXPECT_STREQ(p, "/vol/vol2/old_clone");
    kvrfree(p);
    EXPECT_EQ(getLunPathBySerialNumber(&st, ha(), "NOSUCHSERIAL"), nullptr);
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(getLunPathBySerialNumber(&st, ha(), nullptr), nullptr);
    EXPECT_FALSE(st.ok());
}

TEST_F(HostAccess, FailedRequestsFailTheGetters) {
    Status st;
    KVRList *l = KVRList_new();
    EXPECT_EQ(getLunInfo(&st, bare(), nullptr, nullptr, nullptr, 0, 0, l), 0);
    EXPECT_NE(st.text().find("LUN table busy"), std::string::npos) << st.text();
    // rfind with start position 0 can match only at the very beginning, so this checks that the
    // message starts with the filer's host.
    EXPECT_EQ(st.text().rfind("127.0.0.1", 0), 0u) << st.text();
    EXPECT_TRUE(KVRList_isEmpty(l));
    freeLunInfo(l);
    st.reset();
    // A failed LUN list must not look like an unknown serial number, which would also return null
    // but leave the status ok.
    EXPECT_EQ(getLunPathBySerialNumber(&st, bare(), "SERDATA00001"), nullptr);
    EXPECT_FALSE(st.ok());
    st.reset();
    EXPECT_EQ(getIGroupInfo(bare(), nullptr, nullptr, nullptr, nullptr, nullptr, &st), nullptr);
    EXPECT_NE(st.text().find("igroups unreadable"), std::string::npos) << st.text();
    st.reset();
    // Here the name was never looked up, because the list request itself failed. The failed status
    // separates this from the plain "no such igroup" in IGroupFilters.
    EXPECT_EQ(findIGroupInfo(bare(), nullptr, "hosts", nullptr, nullptr, nullptr, &st), nullptr);
    EXPECT_FALSE(st.ok());
    st.reset();
    // A filer that does not answer at all.
    Filer *gone = newFiler("9", "127.0.0.1", "root", "pw", CX_HTTP, 1, CX_FILER);
    // The request goes to port 1 on the loopback address. The getter must answer with null and a
    // failed status, and not with an empty list that would read as a filer without addresses.
    EXPECT_EQ(getAllIPV4IPs(gone, &st), nullptr);
    EXPECT_FALSE(st.ok());
    // This filer is not in filers_, so TearDown would not free it.
    freeFiler(gone);
}

// ---- Initiator groups ------------------------------------------------------------------------

TEST_F(HostAccess, IGroupRecordsCarryEveryField) {
    Status st;
    auto all = igroups(nullptr, nullptr, nullptr, st);
    ASSERT_TRUE(st.ok()) << st.text();
    ASSERT_EQ(all.size(), 3u);
    const IGroupInfo *h = all[0];
    EXPECT_STREQ(h->mName, "hosts");
    // The alias comes from the registry entry whose key ends in the igroup's name. "winfc" has no
    // such entry, so its alias below is null.
    EXPECT_STREQ(h->mRegistryAlias, "Linux hosts");
    EXPECT_STREQ(h->mOS, "linux");
    EXPECT_STREQ(h->mType, "iscsi");
    EXPECT_EQ(h->mALUAenabled, 1);
    EXPECT_EQ(texts(h->mInitiators), (std::vector<std::string>{"iqn.1994-05.com.example:h1", "iqn.1994-05.com.example:h2"}));
    EXPECT_EQ(mapped(h), (std::map<std::string, int>{{"/vol/vol1/data", 0}, {"/vol/vol1/data_clone", 4}}));
    const IGroupInfo *w = all[1];
    EXPECT_STREQ(w->mType, "fcp");
    EXPECT_EQ(w->mRegistryAlias, nullptr);
    EXPECT_EQ(w->mALUAenabled, 0);
    EXPECT_TRUE(KVRList_isEmpty(w->mMappedLUNs));
    // "spare" has no "luns" field in the world, yet the getter must still supply a list, because
    // mapped() walks it without a null check.
    EXPECT_NE(all[2]->mMappedLUNs, nullptr);
}

// The initiator is compared as a whole name, so the common prefix without ":h2" finds nothing,
// while the full name finds both groups that hold it. As with LUNs, filters are combined: "hosts"
// with OS "windows" gives an empty result and an ok status.
TEST_F(HostAccess, IGroupFilters) {
    struct Case {
        const char *name, *initiator, *os;
        std::vector<std::string> want;
    } cases[] = {
        {"winfc", nullptr, nullptr, {"winfc"}},
        {"nosuch", nullptr, nullptr, {}},
        {nullptr, "iqn.1994-05.com.example:h2", nullptr, {"hosts", "spare"}},
        {nullptr, "iqn.1994-05.com.example", nullptr, {}},
        {nullptr, nullptr, "linux", {"hosts", "spare"}},
        {"hosts", nullptr, "windows", {}},
        {nullptr, "21:00:00:e0:8b:05:05:04", "windows", {"winfc"}},
    };
    for (const auto &c : cases) {
        Status st;
        std::vector<std::string> got;
        for (IGroupInfo *g : igroups(c.name, c.initiator, c.os, st)) got.emplace_back(g->mName);
        EXPECT_TRUE(st.ok()) << st.text();
        EXPECT_EQ(got, c.want) << (c.name ? c.name : "-") << " " << (c.initiator ? c.initiator : "-");
    }
    Status st;
    IGroupInfo *g = findIGroupInfo(ha(), nullptr, "spare", nullptr, nullptr, nullptr, &st);
    ASSERT_NE(g, nullptr) << st.text();
    EXPECT_STREQ(g->mName, "spare");
    // findIGroupInfo hands over a single record, released with freeIGroup. Whole lists from
    // getIGroupInfo go through freeIGroupInfo.
    freeIGroup(g);
    EXPECT_EQ(findIGroupInfo(ha(), nullptr, "nosuch", nullptr, nullptr, nullptr, &st), nullptr);
    EXPECT_TRUE(st.ok()) << st.text();
}

TEST_F(HostAccess, IGroupCreateAddRemove) {
    EXPECT_EQ(send("igroup-create", {{"initiator-group-name", "newg"}, {"initiator-group-type", "iscsi"}, {"os-type", "vmware"}}), 0);
    // The same request again is refused with 9004 because the name is now taken. The next one has
    // a free name but the unknown type "scsi", which gives 9006.
    EXPECT_EQ(send("igroup-create", {{"initiator-group-name", "newg"}, {"initiator-group-type", "iscsi"}, {"os-type", "vmware"}}), 9004);
    EXPECT_EQ(send("igroup-create", {{"initiator-group-name", "badg"}, {"initiator-group-type", "scsi"}, {"os-type", "linux"}}), 9006);
    Status st;
    IGroupInfo *g = findIGroupInfo(ha(), nullptr, "newg", nullptr, nullptr, nullptr, &st);
    ASSERT_NE(g, nullptr) << st.text();
    EXPECT_STREQ(g->mOS, "vmware");
    EXPECT_TRUE(KVRList_isEmpty(g->mInitiators));
    freeIGroup(g);

    // The rows are sent in order against one live group, so they depend on each other: the second
    // gets 9008 only because the first has already added the same initiator. The third is refused
    // since "newg" is a vmware group and the initiator is already in a linux one.
    struct Add {
        const char *group, *initiator;
        int want;
    } adds[] = {
        {"newg", "iqn.1998-01.com.vmware:esx9", 0},
        {"newg", "iqn.1998-01.com.vmware:esx9", 9008},
        {"newg", "iqn.1994-05.com.example:h1", 9051},   // already in "hosts", OS linux
        {"newg", "", 9005},
        {"newg", "bad name", 9005},
        {"newg", "21:00:00:e0:8b:05:05:09", 9006},      // an FC name in an iSCSI group
        {"winfc", "iqn.1998-01.com.vmware:esx9", 9006},
        {"gone", "iqn.1998-01.com.vmware:esx9", 9003},
    };
    for (const auto &a : adds)
        EXPECT_EQ(send("igroup-add", {{"initiator-group-name", a.group}, {"initiator", a.initiator}}), a.want)
            << a.group << " " << a.initiator;

    g = findIGroupInfo(ha(), nullptr, "newg", nullptr, nullptr, nullptr, &st);
    ASSERT_NE(g, nullptr);
    // One initiator after eight requests: the refused ones must leave no trace in the group.
    EXPECT_EQ(texts(g->mInitiators), std::vector<std::string>{"iqn.1998-01.com.vmware:esx9"});
    freeIGroup(g);

    // Force does not excuse an initiator that is not in the group.
    EXPECT_EQ(send("igroup-remove", {{"initiator-group-name", "newg"}, {"initiator", "iqn.x:none"}, {"force", "true"}}), 9007);
    EXPECT_EQ(send("igroup-remove", {{"initiator-group-name", "newg"}, {"initiator", "iqn.1998-01.com.vmware:esx9"}, {"force", "true"}}), 0);
    // An igroup with mapped LUNs keeps its initiators unless forced.
    EXPECT_EQ(send("igroup-remove", {{"initiator-group-name", "hosts"}, {"initiator", "iqn.1994-05.com.example:h1"}}), 9027);
    EXPECT_EQ(send("igroup-remove", {{"initiator-group-name", "hosts"}, {"initiator", "iqn.1994-05.com.example:h1"}, {"force", "true"}}), 0);
    // "hosts" was the only group with this initiator, since adding it to "newg" was refused above.
    // Once it is removed, the search must come back empty.
    auto byInit = igroups(nullptr, "iqn.1994-05.com.example:h1", nullptr, st);
    EXPECT_TRUE(byInit.empty());
    // Removing the last initiator leaves the group in place, with an empty list.
    g = findIGroupInfo(ha(), nullptr, "newg", nullptr, nullptr, nullptr, &st);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(KVRList_isEmpty(g->mInitiators));
    freeIGroup(g);
}

// The rows build on each other. The first maps logs into "winfc", so the second gets 9023 for the
// repeat. Unmapping tells two cases apart: 9016 for a LUN that exists but is not mapped in that
// group, and 9017 for a path that does not exist. The last row takes data out of "hosts" and so
// frees its LUN number 0.
TEST_F(HostAccess, LunMapAndUnmap) {
    struct Req {
        const char *name, *group, *path;
        int want;
    } reqs[] = {
        {"lun-map", "winfc", "/vol/vol2/logs", 0},
        {"lun-map", "winfc", "/vol/vol2/logs", 9023},
        {"lun-map", "gone", "/vol/vol2/logs", 9003},
        {"lun-map", "winfc", "/vol/vol2/none", 9017},
        {"lun-unmap", "hosts", "/vol/vol2/logs", 9016},
        {"lun-unmap", "gone", "/vol/vol2/logs", 9003},
        {"lun-unmap", "hosts", "/vol/vol9/x", 9017},
        {"lun-unmap", "hosts", "/vol/vol1/data", 0},
    };
    for (const auto &r : reqs)
        EXPECT_EQ(send(r.name, {{"initiator-group", r.group}, {"path", r.path}}), r.want) << r.name << " " << r.group << " " << r.path;
    // A LUN number already used in the igroup.
    EXPECT_EQ(send("lun-map", {{"initiator-group", "hosts"}, {"path", "/vol/vol2/old_clone"}, {"lun-id", "4"}}), 9039);

    Status st;
    auto logs = luns("/vol/vol2/logs", nullptr, nullptr, 0, st);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]->mMapped, 1);
    auto data = luns("/vol/vol1/data", nullptr, nullptr, 0, st);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]->mMapped, 0);
    auto w = igroups("winfc", nullptr, nullptr, st);
    ASSERT_EQ(w.size(), 1u);
    // Without a "lun-id" in the request, the first LUN in an empty group gets number 0.
    EXPECT_EQ(mapped(w[0]), (std::map<std::string, int>{{"/vol/vol2/logs", 0}}));
    auto h = igroups("hosts", nullptr, nullptr, st);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(mapped(h[0]), (std::map<std::string, int>{{"/vol/vol1/data_clone", 4}}));
    // The next free LUN number is the lowest one.
    EXPECT_EQ(send("lun-map", {{"initiator-group", "hosts"}, {"path", "/vol/vol1/data"}}), 0);
    EXPECT_EQ(send("lun-map", {{"initiator-group", "hosts"}, {"path", "/vol/vol2/logs"}}), 0);
    h = igroups("hosts", nullptr, nullptr, st);
    EXPECT_EQ(mapped(h[0]), (std::map<std::string, int>{{"/vol/vol1/data", 0}, {"/vol/vol1/data_clone", 4}, {"/vol/vol2/logs", 1}}));
}

TEST_F(HostAccess, IGroupRenameAndDestroyAndSavedState) {
    EXPECT_EQ(send("igroup-rename", {{"initiator-group-new-name", "linux_hosts"}, {"initiator-group-name", "hosts"}}), 0);
    // The old name is gone after the rename, hence 9003. The next request fails with 9004 because
    // its new name already belongs to another group.
    EXPECT_EQ(send("igroup-rename", {{"initiator-group-new-name", "x"}, {"initiator-group-name", "hosts"}}), 9003);
    EXPECT_EQ(send("igroup-rename", {{"initiator-group-new-name", "winfc"}, {"initiator-group-name", "spare"}}), 9004);
    Status st;
    EXPECT_EQ(findIGroupInfo(ha(), nullptr, "hosts", nullptr, nullptr, nullptr, &st), nullptr);
    IGroupInfo *g = findIGroupInfo(ha(), nullptr, "linux_hosts", nullptr, nullptr, nullptr, &st);
    ASSERT_NE(g, nullptr) << st.text();
    EXPECT_EQ(mapped(g).size(), 2u);  // the mappings moved with the name
    EXPECT_EQ(g->mRegistryAlias, nullptr);  // the ElementName is keyed by the old name
    freeIGroup(g);

    // The renamed group still has two mapped LUNs, so it can be destroyed only with force. Once it
    // is gone, force does not help and the answer is 9003.
    EXPECT_EQ(send("igroup-destroy", {{"initiator-group-name", "linux_hosts"}}), 9027);
    EXPECT_EQ(send("igroup-destroy", {{"initiator-group-name", "linux_hosts"}}, "force"), 0);
    EXPECT_EQ(send("igroup-destroy", {{"initiator-group-name", "linux_hosts"}}, "force"), 9003);
    EXPECT_EQ(send("igroup-destroy", {{"initiator-group-name", "winfc"}}), 0);  // nothing mapped

    auto data = luns("/vol/vol1/data", nullptr, nullptr, 0, st);
    ASSERT_EQ(data.size(), 1u);
    // Destroying the group took its mappings along, and data was mapped nowhere else.
    EXPECT_EQ(data[0]->mMapped, 0);

    // The changes were saved and come back after a restart on the same state directory.
    start();
    std::vector<std::string> names;
    // The world file still lists all three igroups. Seeing just "spare" shows that the saved state
    // takes precedence over it after a restart.
    for (IGroupInfo *i : igroups(nullptr, nullptr, nullptr, st)) names.emplace_back(i->mName);
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(names, std::vector<std::string>{"spare"});
}

// ---- Clones and FC adapters (requests the providers read themselves) ------------------------

TEST_F(HostAccess, CloneStatusRequests) {
    cxServerInfo *conn = connect(ha());
    cxElement *req = createElement("clone-list-status");
    cxElement *out = invokeServerElement(conn, req);
    ASSERT_EQ(checkResultStatus(out), 1) << getResultErrorString(out);
    std::map<std::string, std::string> states;
    cxIterator *it = createIterator(getChildElement(out, "status"));
    for (cxElement *e = getNextElement(it); e; e = getNextElement(it))
        states[getStringElement(e, "destination-file")] = getStringElement(e, "clone-state");
    releaseIterator(it);
    // The plain LUNs data and logs must not appear, because clone-list-status reports only the two
    // LUNs that have a clone state.
    EXPECT_EQ(states, (std::map<std::string, std::string>{{"/vol/vol1/data_clone", "running"}, {"/vol/vol2/old_clone", "completed"}}));
    freeElement(out);
    freeElement(req);

    struct Case {
        const char *path;
        int errnum;
        int total, completed;
    } cases[] = {{"/vol/vol1/data_clone", 0, 1000, 250}, {"/vol/vol2/old_clone", 9093, 0, 0}, {"/vol/vol1/none", 9017, 0, 0}};
    // The three cases are a clone with a split under way, a clone without split data (9093) and a
    // path that does not exist (9017).
    for (const auto &c : cases) {
        req = createElement("lun-clone-split-status-list-info");
        addStringElement(req, "path", c.path);
        out = invokeServerElement(conn, req);
        EXPECT_EQ(getResultErrorNum(out), c.errnum) << c.path;
        if (c.errnum == 0) {
            cxElement *status = getChildElement(out, "status");
            ASSERT_NE(status, nullptr);
            // The counters are expected twice in the reply, inside the "status" child and directly
            // on the result. The default of -1 makes a missing counter differ from a count of 0.
            for (const cxElement *e : {static_cast<const cxElement *>(status), static_cast<const cxElement *>(out)}) {
                EXPECT_EQ(getIntElement(e, "blocks-total", -1), c.total);
                EXPECT_EQ(getIntElement(e, "blocks-completed", -1), c.completed);
            }
        }
        freeElement(out);
        freeElement(req);
    }
    destroyServerInfo(conn);
}

TEST_F(HostAccess, FcAdapterList) {
    // Adapter and port names are sent in both modes. Port address and link rate come only with
    // verbose set, so without it the default of -1 shows that the fields are absent.
    for (int verbose : {1, 0}) {
        cxServerInfo *conn = connect(ha());
        cxElement *req = createElement("fcp-adapter-list-info");
        addBoolElement(req, "verbose", verbose);
        cxElement *out = invokeServerElement(conn, req);
        ASSERT_EQ(checkResultStatus(out), 1) << getResultErrorString(out);
        cxIterator *it = createIterator(getChildElement(out, "fcp-config-adapters"));
        cxElement *a = getNextElement(it);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(getStringElement(a, "adapter"), "0a");
        EXPECT_STREQ(getStringElement(a, "port-name"), "50:0a:09:81:00:00:00:01");
        EXPECT_EQ(getIntElement(a, "port-address", -1), verbose ? 66304 : -1);
        EXPECT_EQ(getIntElement(a, "data-link-rate", -1), verbose ? 4 : -1);
        EXPECT_EQ(getNextElement(it), nullptr);
        releaseIterator(it);
        freeElement(out);
        freeElement(req);
        destroyServerInfo(conn);
    }
    cxServerInfo *conn = connect(bare());
    cxElement *req = createElement("fcp-adapter-list-info");
    cxElement *out = invokeServerElement(conn, req);
    // A filer without FC answers with an error, not with an empty adapter list.
    EXPECT_EQ(getResultErrorNum(out), 13008);
    freeElement(out);
    freeElement(req);
    destroyServerInfo(conn);
}

// ---- Addresses and interfaces ----------------------------------------------------------------

TEST_F(HostAccess, AddressesAndInterfaces) {
    Status st;
    KVRList *ips = getAllIPV4IPs(ha(), &st);
    ASSERT_NE(ips, nullptr) << st.text();
    EXPECT_EQ(texts(ips), (std::vector<std::string>{"10.1.0.5", "10.2.0.5", "127.0.0.1"}));
    KVRList_free(ips, kvrfree);

    cxServerInfo *conn = connect(ha());
    for (auto [ip, ifc] : std::vector<std::pair<const char *, const char *>>{{"10.1.0.5", "e0a"}, {"127.0.0.1", "e0a"}, {"10.2.0.5", "e0b"}}) {
        char *name = getInterfaceByIP(&st, conn, ip);
        EXPECT_STREQ(name, ifc) << ip << ": " << st.text();
        kvrfree(name);
    }
    // An address that no interface has fails the status, just as malformed text does. This differs
    // from the search by serial number, where finding nothing is still a success.
    for (const char *bad : {"10.9.9.9", "not-an-ip"}) {
        Status s2;
        EXPECT_EQ(getInterfaceByIP(&s2, conn, bad), nullptr);
        EXPECT_FALSE(s2.ok()) << bad;
    }
    // The expected form is lower case with colons, so e0d's bare hex digits are split into pairs.
    // An empty MAC gives all zeros and still succeeds, while the five-byte MAC of e0c and the
    // unknown interface e9z fail.
    struct Mac {
        const char *ifc;
        int rc;
        const char *want;
    } macs[] = {{"e0a", 1, "00:a0:98:1c:2d:3e"}, {"e0b", 1, "00:00:00:00:00:00"}, {"e0d", 1, "00:a0:98:1c:2d:40"},
                {"e0c", 0, nullptr}, {"e9z", 0, nullptr}};
    for (const auto &m : macs) {
        Status s2;
        // Starts as a non-null dummy to prove that the getter sets the pointer to null on failure.
        // If it were left alone, kvrfree below would be handed an address that was never
        // allocated.
        char *mac = reinterpret_cast<char *>(1);
        EXPECT_EQ(getMACAddress(&s2, conn, m.ifc, &mac), m.rc) << m.ifc;
        EXPECT_EQ(s2.ok(), m.rc == 1) << m.ifc;
        if (m.want) EXPECT_STREQ(mac, m.want);
        else EXPECT_EQ(mac, nullptr);
        kvrfree(mac);
    }
    destroyServerInfo(conn);
}

// ---- The LUN-mapping cache -------------------------------------------------------------------

TEST_F(HostAccess, MappingCacheFollowsTheCalls) {
    Status st;
    int m = -1;
    // The cache does not ask the filer by itself: until the first update, a lookup returns 0 for
    // "not known" even though the LUN exists.
    EXPECT_EQ(FilerCache_getLUNMappingState(ha(), "/vol/vol2/logs", &m), 0);
    ASSERT_EQ(FilerCache_updateLUNMappingState(ha(), "/vol/vol2/logs", &st), 1) << st.text();
    ASSERT_EQ(FilerCache_getLUNMappingState(ha(), "/vol/vol2/logs", &m), 1);
    EXPECT_EQ(m, 0);
    // This mapping goes straight to the filer, past the cache, so another update is needed before
    // the lookup can report 1.
    ASSERT_EQ(send("lun-map", {{"initiator-group", "winfc"}, {"path", "/vol/vol2/logs"}}), 0);
    ASSERT_EQ(FilerCache_updateLUNMappingState(ha(), "/vol/vol2/logs", &st), 1) << st.text();
    FilerCache_getLUNMappingState(ha(), "/vol/vol2/logs", &m);
    EXPECT_EQ(m, 1);
    // A LUN that is gone leaves the cache.
    ASSERT_EQ(FilerCache_updateLUNMappingState(ha(), "/vol/vol2/gone", &st), 1) << st.text();
    EXPECT_EQ(FilerCache_getLUNMappingState(ha(), "/vol/vol2/gone", &m), 0);

    // The world has no LUNs at these paths, so the states read below can come only from the cache
    // calls that follow.
    KVRList *paths = KVRList_new();
    KVRList_append(paths, kvrstrdup("/vol/vol1/a"));
    KVRList_append(paths, kvrstrdup("/vol/vol1/b"));
    // Both paths are now mapped in g1 and in g2. The cache has to remember the groups and not just
    // a yes or no, because a path counts as mapped until its last group is removed.
    EXPECT_EQ(updateCachedMappingInfo(ha(), 1, "g1", paths, nullptr, &st), 1);
    EXPECT_EQ(updateCachedMappingInfo(ha(), 0, "g2", paths, nullptr, &st), 1);
    KVRList *one = KVRList_new();
    KVRList_append(one, kvrstrdup("/vol/vol1/a"));
    EXPECT_EQ(updateCachedUnMappingInfo(ha(), 0, "g1", one, nullptr, &st), 1);
    FilerCache_getLUNMappingState(ha(), "/vol/vol1/a", &m);
    EXPECT_EQ(m, 1);  // still g2
    // With the flag set and no path list, every path of g2 is dropped. That leaves "a" without a
    // group, since g1 let go of it above, while "b" still has g1.
    EXPECT_EQ(updateCachedUnMappingInfo(ha(), 1, "g2", nullptr, nullptr, &st), 1);
    FilerCache_getLUNMappingState(ha(), "/vol/vol1/a", &m);
    EXPECT_EQ(m, 0);
    FilerCache_getLUNMappingState(ha(), "/vol/vol1/b", &m);
    EXPECT_EQ(m, 1);  // still g1
    EXPECT_TRUE(st.ok()) << st.text();
    // Another filer's cache is apart.
    EXPECT_EQ(FilerCache_getLUNMappingState(bare(), "/vol/vol1/b", &m), 0);
    // A missing group name is refused with 0 and a failed status.
    EXPECT_EQ(updateCachedMappingInfo(ha(), 0, nullptr, paths, nullptr, &st), 0);
    EXPECT_FALSE(st.ok());
    st.reset();
    // "bare" answers LUN list requests with a fault, and the update must pass that on as a
    // failure.
    EXPECT_EQ(FilerCache_updateLUNMappingState(bare(), "/vol/vol1/b", &st), 0);
    EXPECT_FALSE(st.ok());
    // The cache calls do not take over the lists, so the test frees both the lists and their
    // strings.
    KVRList_free(paths, kvrfree);
    KVRList_free(one, kvrfree);
}

// ---- iSCSI rows and portal tags --------------------------------------------------------------

TEST_F(HostAccess, IscsiCountsAndPortalTags) {
    cxServerInfo *conn = connect(ha());
    EXPECT_EQ(getNumNodes(conn), 1);
    EXPECT_EQ(getNumPortals(conn), 2);
    EXPECT_EQ(getNumTargetPortals(conn), 2);
    EXPECT_EQ(getNumSessions(conn), 2);
    // The argument is the row of the session counted from 1, not its tsih of 21 or 22. A row past
    // the end gives 0 connections.
    EXPECT_EQ(getNumConnectionsPerSession(conn, 1), 1);
    EXPECT_EQ(getNumConnectionsPerSession(conn, 2), 2);
    EXPECT_EQ(getNumConnectionsPerSession(conn, 3), 0);

    // Both index forms of the portal table answer alike.
    const std::string I = ".1.3.6.1.3.9999.1";
    // The longer form has one more 1 before the row: ".5.1.2" and ".5.1.1.2" both mean the second
    // portal, 10.2.0.5. Values arrive as text, numbers included.
    struct Oid {
        std::string oid, want;
    } oids[] = {
        {I + ".2.1.1.7.1", "2"},
        {I + ".3.1.1.5.1.2", "10.2.0.5"}, {I + ".3.1.1.5.1.1.2", "10.2.0.5"},
        {I + ".4.1.1.2.1.2", "9"}, {I + ".4.1.1.2.1.1.2", "9"}, {I + ".4.1.1.1.1.2", "3261"},
        {I + ".12.1.1.5.1.1.1.1", "10.2.0.5"}, {I + ".11.1.1.6.1.1.2", "22"},
        {I + ".6.1.1.11.1.1", "1"},
    };
    for (const auto &o : oids) {
        char *v = nullptr;
        EXPECT_EQ(getObjectID(conn, o.oid.c_str(), &v), 1) << o.oid;
        EXPECT_STREQ(v, o.want.c_str()) << o.oid;
        kvrfree(v);
    }

    char *tag = nullptr;
    EXPECT_EQ(getTargetPortalTagFromPortalIndex(conn, 1, &tag), 1);
    EXPECT_STREQ(tag, "7");
    kvrfree(tag);
    // There are two portals, so index 3 fails. The pointer still holds the freed tag from the call
    // before, and the null check shows that it is overwritten on failure too.
    EXPECT_EQ(getTargetPortalTagFromPortalIndex(conn, 3, &tag), 0);
    EXPECT_EQ(tag, nullptr);

    // The port leads to the portal that listens on it and then to its tag. Ports without a portal
    // give null.
    struct Port {
        const char *port, *want;
    } ports[] = {{"3260", "7"}, {"3261", "9"}, {"2049", nullptr}, {"445", nullptr}};
    for (const auto &p : ports) {
        char *t = getTargetPortalTagFromTargetPort(conn, p.port);
        if (p.want) EXPECT_STREQ(t, p.want) << p.port;
        else EXPECT_EQ(t, nullptr) << p.port;
        kvrfree(t);
    }
    // The way goes from session to portal to tag: session 1 uses portal 2, which has tag 9, and
    // session 2 uses portal 1 with tag 7. The crossed numbers would expose code that takes the
    // session number for the portal index.
    struct Session {
        unsigned long s;
        const char *want;
    } sessions[] = {{1, "9"}, {2, "7"}, {3, nullptr}};
    for (const auto &s : sessions) {
        char *t = getTargetPortalTagBySessionID(conn, s.s);
        if (s.want) EXPECT_STREQ(t, s.want) << s.s;
        else EXPECT_EQ(t, nullptr) << s.s;
        kvrfree(t);
    }
    destroyServerInfo(conn);

    // A filer without iSCSI has no rows.
    conn = connect(bare());
    EXPECT_EQ(getNumNodes(conn), 0);
    EXPECT_EQ(getNumPortals(conn), 0);
    EXPECT_EQ(getNumSessions(conn), 0);
    EXPECT_EQ(getTargetPortalTagFromTargetPort(conn, "3260"), nullptr);
    destroyServerInfo(conn);
}

}  // namespace
