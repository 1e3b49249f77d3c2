// Creating, changing and releasing shares on the simulator through the kit's share functions;
// what reached the filer is read back from the simulator's saved state.
#include "exports_world.h"

#include <optional>
#include <string>
#include <vector>

using namespace exportworld;

namespace {

// A copy of what a kit call reported, so that tests can compare it after the status and the
// returned path have been freed. An empty text or path stands for a null pointer.
struct Outcome {
    bool failed = false;
    std::string text;
    std::string path;
};

// Fills the request for the three edit functions; null means the value is not given, and fields
// not named here are zeroed. A share to be changed or released is found by name alone: the share
// name for CIFS, the full export path for NFS. The root list still belongs to the caller and must
// outlive the call.
ExportManip manip(ShareType type, const char *uuid, const char *path, const char *name,
                  const char *comment = nullptr, const char *anon = nullptr, KVRList *root = nullptr) {
    ExportManip m{};
    m.mType = type;
    m.mVolumeUUID = uuid;
    m.mFSPath = path;
    m.mShareName = name;
    m.mComment = comment;
    m.mDefaultUser = anon;
    m.mRootAccessHosts = root;
    return m;
}

// Starts with a null path so that a failed call can be checked for having left it untouched. Every
// refused create in this file passes through that check.
Outcome create(const std::string &filer, const ExportManip &m) {
    FilerRec f(filer);
    kvr::KStatus k;
    char *path = nullptr;
    createExportedShare(f, &m, &path, k.get());
    // Text and path are copied into strings here, before the path is freed below and the status
    // goes out of scope.
    Outcome o{k.failed(), k.text() != nullptr ? k.text() : "", path != nullptr ? path : ""};
    if (o.failed) {
        EXPECT_EQ(path, nullptr) << "a failed create hands out no path";
    }
    kvrfree(path);
    return o;
}

// A change hands back no path, so that field stays empty; release below does the same.
Outcome modify(const std::string &filer, const ExportManip &m) {
    FilerRec f(filer);
    kvr::KStatus k;
    modifyExportedShare(f, &m, k.get());
    return {k.failed(), k.text() != nullptr ? k.text() : "", ""};
}

Outcome release(const std::string &filer, const ExportManip &m) {
    FilerRec f(filer);
    kvr::KStatus k;
    releaseExportedShare(f, &m, k.get());
    return {k.failed(), k.text() != nullptr ? k.text() : "", ""};
}

std::string filerAddress(const std::string &filer) { return "127.0.0.1:" + std::to_string(gPorts[filer]); }

// Ends by releasing the share it made, because RefusedCreatesSendNothingTheyShouldNot later counts
// the shares on the same simulator.
TEST(ShareEdits, CifsShareCarriesItsCommentSecurityModeAndMask) {
    Outcome made = create("exports", manip(SHARE_TYPE_CIFS, "ex-data", "tools", "tools", "Team tools"));
    ASSERT_FALSE(made.failed) << made.text;
    EXPECT_EQ(made.path, "/vol/data/tools");
    json share = savedShare("exports", "tools");
    ASSERT_FALSE(share.is_null());
    EXPECT_EQ(share["mount-point"], "/vol/data/tools");
    EXPECT_EQ(share["comment"], "Team tools");
    // Octal 644 is 6*64 + 4*8 + 4 = 420; sending the digits "644" would be a different mask. The
    // request sets neither the mask nor the symlink setting, so both are added by the create
    // function.
    EXPECT_EQ(share["umask"], "420") << "the mask travels as the decimal integer of octal 644";
    EXPECT_EQ(share["is-symlink-strict-security"], true);

    // A change sends no path and keeps the share where it is.
    Outcome changed = modify("exports", manip(SHARE_TYPE_CIFS, nullptr, nullptr, "tools", "Tools of the team"));
    ASSERT_FALSE(changed.failed) << changed.text;
    share = savedShare("exports", "tools");
    EXPECT_EQ(share["comment"], "Tools of the team");
    EXPECT_EQ(share["mount-point"], "/vol/data/tools");

    Outcome gone = release("exports", manip(SHARE_TYPE_CIFS, nullptr, nullptr, "tools"));
    ASSERT_FALSE(gone.failed) << gone.text;
    EXPECT_TRUE(savedShare("exports", "tools").is_null());
    // The second release must fail, which shows that the first really removed the share and that
    // releasing a missing one is not passed over in silence.
    Outcome again = release("exports", manip(SHARE_TYPE_CIFS, nullptr, nullptr, "tools"));
    EXPECT_TRUE(again.failed);
    EXPECT_EQ(again.text, filerAddress("exports") + ": No share named tools");
}

// Follows one export through create, two changes and release. The changes show that an empty root
// list and no list at all are different requests.
TEST(ShareEdits, NfsRootListSwitchesToRefusedHostsAtTheFirstEmptyEntry) {
    // Owns the list until the test ends, well after the create call that reads it.
    TextList hosts({"host1", "host2", "", "host3", "", "host4"});
    // The leading slash makes no difference: "/home/ann" is still taken relative to the volume and
    // ends up as /vol/data/home/ann.
    Outcome made = create("exports", manip(SHARE_TYPE_NFS, "ex-data", "/home/ann", nullptr, "ignored", "nobody",
                                           hosts.list));
    ASSERT_FALSE(made.failed) << made.text;
    EXPECT_EQ(made.path, "/vol/data/home/ann");
    json rule = savedRule("exports", "/vol/data/home/ann");
    ASSERT_FALSE(rule.is_null());
    EXPECT_EQ(rule["anon"], "nobody");
    // host1 and host2 stand before the first empty entry and get negate false; host3 and host4
    // come after it and get negate true. The second empty entry neither switches back nor is
    // stored.
    EXPECT_EQ(rule["root"], json::parse(R"([{"name":"host1","negate":false},{"name":"host2","negate":false},
                                           {"name":"host3","negate":true},{"name":"host4","negate":true}])"));
    EXPECT_EQ(rule["sec-flavor"], json::parse(R"(["sys","krb5"])")) << "every flavour the filer reported";
    EXPECT_EQ(rule["persistent"], true);
    // The directory check ends the listing it opened.
    EXPECT_EQ(requestsSent("exports", "file-list-directory-iter-start"),
              requestsSent("exports", "file-list-directory-iter-end"));

    // A change names the export by its path; an empty list sends an empty "root".
    TextList none({});
    Outcome changed = modify("exports", manip(SHARE_TYPE_NFS, nullptr, nullptr, "/vol/data/home/ann", nullptr,
                                              nullptr, none.list));
    ASSERT_FALSE(changed.failed) << changed.text;
    rule = savedRule("exports", "/vol/data/home/ann");
    EXPECT_EQ(rule["root"], json::array());
    // The create had set anon to "nobody" and this change passed none, so the saved rule has lost
    // it: for NFS a change replaces these settings and does not merge them.
    EXPECT_FALSE(rule.contains("anon"));

    // No list at all sends no "root".
    Outcome plain = modify("exports", manip(SHARE_TYPE_NFS, nullptr, nullptr, "/vol/data/home/ann"));
    ASSERT_FALSE(plain.failed) << plain.text;
    // The change before had saved an empty "root". That it is gone now shows again that the rule
    // was replaced.
    EXPECT_FALSE(savedRule("exports", "/vol/data/home/ann").contains("root"));

    Outcome gone = release("exports", manip(SHARE_TYPE_NFS, nullptr, nullptr, "/vol/data/home/ann"));
    ASSERT_FALSE(gone.failed) << gone.text;
    EXPECT_TRUE(savedRule("exports", "/vol/data/home/ann").is_null());
    EXPECT_FALSE(savedRule("exports", "/vol/data/proj").is_null()) << "only the named rule goes";
}

// Each create must fail with the right text, and where a row names a request, the failure must
// come before that request is sent. The test also counts what is on the filer at the end.
TEST(ShareEdits, RefusedCreatesSendNothingTheyShouldNot) {
    struct Case {
        const char *what;
        std::string filer;
        ExportManip m;
        std::string text;         // the status text (with the filer's address when it starts with ':')
        // Null where the row makes no claim about requests, as when the filer itself has to refuse
        // the name.
        const char *notSent;      // a request that must not have gone out, or NULL
    };
    // A null path stands for the volume itself, which is why the off-line volume is reported as
    // /vol/cold. Texts starting with ':' carry the filer's address.
    const std::vector<Case> cases = {
        {"no volume of that UUID", "exports", manip(SHARE_TYPE_CIFS, "no-such-uuid", "tools", "t1"),
         "Volume Filesystem with UUID specified does not exist", "cifs-share-add"},
        {"no share type", "exports", manip(SHARE_TYPE_ALL, "ex-data", "tools", "t2"),
         "Exported Share Type unspecified", "cifs-share-add"},
        {"a path that climbs out of the volume", "exports", manip(SHARE_TYPE_NFS, "ex-data", "../vol0", nullptr),
         "Share path must stay inside its volume", "file-list-directory-iter-start"},
        {"a control character in the path", "exports", manip(SHARE_TYPE_CIFS, "ex-data", "tools\n", "t3"),
         "Share path must stay inside its volume", "cifs-share-add"},
        {"a missing directory: the filer's own reason", "exports",
         manip(SHARE_TYPE_NFS, "ex-data", "nowhere", nullptr), "No such directory: /vol/data/nowhere",
         "nfs-exportfs-append-rules"},
        {"an existing share name", "exports", manip(SHARE_TYPE_CIFS, "ex-data", "tools", "proj"),
         ": Share proj already exists", nullptr},
        {"an existing export", "exports", manip(SHARE_TYPE_NFS, "ex-data", "proj", nullptr),
         ": An export rule for /vol/data/proj exists", nullptr},
        {"an off-line volume has no directories", "exports", manip(SHARE_TYPE_CIFS, "ex-cold", nullptr, "cold"),
         ": No such directory: /vol/cold", nullptr},
        {"no CIFS service", "nocifs", manip(SHARE_TYPE_CIFS, "nc-vol0", nullptr, "root"),
         ": CIFS is not running", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The log runs on from earlier tests, which have already sent some of these requests, so
        // only the difference across this one call counts.
        const int before = c.notSent != nullptr ? requestsSent(c.filer, c.notSent) : 0;
        Outcome o = create(c.filer, c.m);
        EXPECT_TRUE(o.failed);
        EXPECT_EQ(o.text, c.text[0] == ':' ? filerAddress(c.filer) + c.text : c.text);
        if (c.notSent != nullptr) {
            EXPECT_EQ(requestsSent(c.filer, c.notSent), before);
        }
    }
    FilerRec f("exports");
    kvr::KStatus k;
    KVRList *shares = getAllShares(f, SHARE_TYPE_ALL, nullptr, nullptr, nullptr, k.get());
    // The two are the CIFS share and the NFS rule for proj. The count holds only while the tests
    // above release what they create.
    EXPECT_EQ(KVRList_getLength(shares), 2) << "the world's one share and one rule, nothing added";
    freeShares(shares);
}

TEST(ShareEdits, ChangesOfSharesThatAreNotThereFail) {
    EXPECT_EQ(modify("exports", manip(SHARE_TYPE_CIFS, nullptr, nullptr, "absent", "x")).text,
              filerAddress("exports") + ": No share named absent");
    // The directory /vol/data/tools exists but has no rule, so it is the missing rule that makes
    // the change fail.
    EXPECT_EQ(modify("exports", manip(SHARE_TYPE_NFS, nullptr, nullptr, "/vol/data/tools")).text,
              filerAddress("exports") + ": No export rule for /vol/data/tools");
    EXPECT_EQ(release("exports", manip(SHARE_TYPE_NFS, nullptr, nullptr, "/vol/data/tools")).text,
              filerAddress("exports") + ": No export rule for /vol/data/tools");
    // A change needs a definite protocol. SHARE_TYPE_ALL is good for listing shares, but here it
    // is refused just like the unknown type.
    EXPECT_EQ(modify("exports", manip(SHARE_TYPE_UNKNOWN, nullptr, nullptr, "proj")).text,
              "Exported Share Type unspecified");
    EXPECT_EQ(release("exports", manip(SHARE_TYPE_ALL, nullptr, nullptr, "proj")).text,
              "Exported Share Type unspecified");
}

TEST(ShareEdits, DirectoryCheck) {
    struct Case {
        const char *path;
        const char *error;   // NULL: the directory is there
    };
    // The volume root, a qtree and a parent known only from home/ann all count as directories. The
    // path with ".." is refused as invalid, although /vol/vol0 exists.
    const Case cases[] = {
        {"/vol/data", nullptr},
        {"/vol/data/proj", nullptr},
        {"/vol/data/home", nullptr},
        {"/vol/data/home/ann", nullptr},
        {"/vol/data/home/bob", "No such directory: /vol/data/home/bob"},
        {"/vol/cold", "No such directory: /vol/cold"},
        {"/vol/data/../vol0", "Invalid path: /vol/data/../vol0"},
    };
    FilerRec f("exports");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A new status for each path, so an error from one case cannot show up in the next.
        kvr::KStatus k;
        doesDirectoryExist(f, c.path, k.get());
        EXPECT_EQ(k.failed(), c.error != nullptr);
        if (c.error != nullptr) {
            EXPECT_STREQ(k.text(), c.error);
        }
    }
}

TEST(ShareEdits, SafePaths) {
    // Only a whole component ".." is refused, so "..data" and "a..b/c" pass while "home/.." fails
    // even though it would end at the volume root. Null and the empty path pass, since they mean
    // the volume itself. Control characters fail wherever they stand, including 0x7f.
    const std::pair<const char *, int> cases[] = {
        {nullptr, 1},     {"", 1},          {"home/ann", 1},   {"/home/ann/", 1}, {"..data", 1},
        {"a..b/c", 1},    {"..", 0},        {"../vol0", 0},    {"home/..", 0},    {"home/../../etc", 0},
        {"/..", 0},       {"home\tann", 0}, {"home\x7f", 0},  {"home/\x1b[0m", 0},
    };
    for (const auto &[path, safe] : cases)
        EXPECT_EQ(isSafeSharePath(path), safe) << (path != nullptr ? path : "NULL");
}

// A simulator of its own, restarted on the same state directory.
TEST(ShareEdits, SharesAndRulesOutliveASimulatorRestart) {
    // The directory lives outside the loop, so both rounds use the same state while the simulator
    // process is new each time.
    kalix::test::TempDir dir("exportrestart");
    ASSERT_TRUE(dir.write("world.json", world().dump()));
    const std::vector<std::string> args = {"--state-dir", dir.file("state")};
    std::vector<std::tuple<ShareType, std::string, std::string>> before;
    // Round 0 creates the shares and lists them; round 1 only lists them, so what it sees can come
    // only from the state directory.
    for (int run = 0; run < 2; ++run) {
        kalix::test::SimProcess sim;
        ASSERT_TRUE(sim.start(dir.file("world.json"), 3, args)) << sim.error();
        // Takes the port from this simulator, because gPorts holds those of the shared one.
        FilerRec f("exports", static_cast<unsigned>(sim.port("exports")));
        if (run == 0) {
            kvr::KStatus k;
            char *path = nullptr;
            ExportManip cifs = manip(SHARE_TYPE_CIFS, "ex-data", "tools", "tools");
            createExportedShare(f, &cifs, &path, k.get());
            ASSERT_FALSE(k.failed()) << k.text();
            kvrfree(path);
            // Cleared after the free, so the second create starts with a null path again and the
            // old pointer cannot be freed twice.
            path = nullptr;
            ExportManip nfs = manip(SHARE_TYPE_NFS, "ex-data", "tools", nullptr);
            createExportedShare(f, &nfs, &path, k.get());
            ASSERT_FALSE(k.failed()) << k.text();
            kvrfree(path);
        }
        kvr::KStatus k;
        // The path filter leaves out the world's share and rule for proj. The CIFS share and the
        // NFS rule on the same directory must both come back, CIFS first.
        KVRList *shares = getAllShares(f, SHARE_TYPE_ALL, "/vol/data/tools", nullptr, nullptr, k.get());
        ASSERT_FALSE(k.failed()) << k.text();
        std::vector<std::tuple<ShareType, std::string, std::string>> seen;
        for (KVRListIter *p = KVRList_getFirst(shares); p != nullptr; p = KVRList_getNext(shares, p)) {
            const auto *s = static_cast<const Share *>(KVRList_getElement(p));
            // Stored as strings, because the comparison runs after the list has been freed.
            seen.emplace_back(s->mType, s->mMount, s->mShare);
        }
        freeShares(shares);
        const std::vector<std::tuple<ShareType, std::string, std::string>> expected = {
            {SHARE_TYPE_CIFS, "/vol/data/tools", "tools"}, {SHARE_TYPE_NFS, "/vol/data/tools", "/vol/data/tools"}};
        EXPECT_EQ(seen, expected) << "run " << run;
        // Stopped before the next round starts another simulator on the same state directory.
        sim.stop();
    }
}

} // namespace
