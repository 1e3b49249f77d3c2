// The share listing of a filer, file share IDs and the volume paths, against the simulator.
#include "fs_world.h"

#include <string>
#include <tuple>
#include <vector>

using namespace fsworld;

namespace {


// Holds copies of the rows, so a test can inspect them after list() has freed the KVRList they
// came from.
struct Listed {
    std::vector<std::tuple<ShareType, std::string, std::string>> shares;
    std::string error;
    bool failed = false;
};

// Runs one listing with up to three optional filters, where nullptr leaves a filter out, and turns
// the outcome into a Listed. The filer record and the status live only for this call; both the
// error text and the rows are copied out.
Listed list(const std::string &filer, ShareType type, const char *mount = nullptr,
            const char *share = nullptr, const char *uuid = nullptr) {
    FilerRec f(filer);
    kvr::KStatus k;
    KVRList *l = getAllShares(f, type, mount, share, uuid, k.get());
    Listed out;
    out.failed = k.failed();
    // A std::string must not be built from a null pointer, so a status without text becomes the
    // empty string.
    out.error = k.text() != nullptr ? k.text() : "";
    for (KVRListIter *p = KVRList_getFirst(l); p != nullptr; p = KVRList_getNext(l, p)) {
        const auto *s = static_cast<const Share *>(KVRList_getElement(p));
        out.shares.emplace_back(s->mType, s->mMount, s->mShare);
    }
    if (out.failed) {
        // An EXPECT, because the ASSERT macros of GoogleTest return without a value and so cannot
        // be used in a function that returns Listed.
        EXPECT_EQ(l, nullptr) << "a failed listing hands out no partial result";
    }
    // Comes after the loop above has copied type, mount and share into strings; the elements may
    // not be read past this point.
    freeShares(l);
    return out;
}

using Row = std::tuple<ShareType, std::string, std::string>;

// The comparison is by position, so it pins the order of the rows as well as their content: five
// CIFS rows, then three NFS rows. Asking for one protocol at a time must give the same counts.
TEST(ShareListing, AllListsCifsSharesThenNfsExports) {
    Listed all = list("files", SHARE_TYPE_ALL);
    ASSERT_FALSE(all.failed) << all.error;
    // The share name "home" occurs twice with different mounts, and "/vol/vol1" is a textual
    // prefix of "/vol/vol10". The filter tests below lean on both of these.
    const std::vector<Row> expected = {
        {SHARE_TYPE_CIFS, "/vol/vol1/home", "home"},      {SHARE_TYPE_CIFS, "/vol/vol1", "vol1"},
        {SHARE_TYPE_CIFS, "/vol/vol10/home", "home10"},   {SHARE_TYPE_CIFS, "/etc", "etc"},
        {SHARE_TYPE_CIFS, "/vol/vol10/home2", "home"},    {SHARE_TYPE_NFS, "/vol/vol1/home", "/vol/vol1/home"},
        {SHARE_TYPE_NFS, "/", "/"},                       {SHARE_TYPE_NFS, "/vol/vol10", "/vol/vol10"},
    };
    EXPECT_EQ(all.shares, expected);
    EXPECT_EQ(list("files", SHARE_TYPE_NFS).shares.size(), 3u);
    EXPECT_EQ(list("files", SHARE_TYPE_CIFS).shares.size(), 5u);
}

TEST(ShareListing, Filters) {
    // The mount filter applies to both protocols.
    EXPECT_EQ(list("files", SHARE_TYPE_ALL, "/vol/vol1/home").shares,
              (std::vector<Row>{{SHARE_TYPE_CIFS, "/vol/vol1/home", "home"},
                                {SHARE_TYPE_NFS, "/vol/vol1/home", "/vol/vol1/home"}}));
    // The share-name filter keeps CIFS shares of that name and every NFS export.
    Listed named = list("files", SHARE_TYPE_ALL, nullptr, "home");
    // Two CIFS shares are named "home" and three NFS exports pass unfiltered, which makes five. It
    // is an ASSERT so that the indexing below is not reached with fewer rows.
    ASSERT_EQ(named.shares.size(), 5u) << named.error;
    EXPECT_EQ(std::get<1>(named.shares[0]), "/vol/vol1/home");
    EXPECT_EQ(std::get<1>(named.shares[1]), "/vol/vol10/home2");
    EXPECT_EQ(std::get<0>(named.shares[2]), SHARE_TYPE_NFS);
    // vol1 holds /vol/vol1 and /vol/vol1/home, not /vol/vol10/...; outside /vol/ is the root's.
    EXPECT_EQ(list("files", SHARE_TYPE_CIFS, nullptr, nullptr, "uuid-vol1").shares,
              (std::vector<Row>{{SHARE_TYPE_CIFS, "/vol/vol1/home", "home"},
                                {SHARE_TYPE_CIFS, "/vol/vol1", "vol1"}}));
    EXPECT_EQ(list("files", SHARE_TYPE_ALL, nullptr, nullptr, "uuid-vol0").shares,
              (std::vector<Row>{{SHARE_TYPE_CIFS, "/etc", "etc"}, {SHARE_TYPE_NFS, "/", "/"}}));
    // A volume UUID that matches nothing is an empty answer, not an error.
    Listed none = list("files", SHARE_TYPE_ALL, nullptr, nullptr, "no-such-uuid");
    EXPECT_FALSE(none.failed);
    EXPECT_TRUE(none.shares.empty());
}

// The size catches a batch that was lost or read twice. The names at positions 0, 100 and 249
// catch batches that were read in the wrong order or a cut at either end.
TEST(ShareListing, EveryBatchOfALargeFilerIsRead) {
    Listed all = list("many", SHARE_TYPE_CIFS);
    ASSERT_FALSE(all.failed) << all.error;
    ASSERT_EQ(all.shares.size(), 250u);
    EXPECT_EQ(std::get<2>(all.shares[0]), "share0");
    EXPECT_EQ(std::get<2>(all.shares[100]), "share100");
    EXPECT_EQ(std::get<2>(all.shares[249]), "share249");
    // The listing is ended on the filer.
    EXPECT_EQ(requestsSent("many", "cifs-share-list-iter-end"), 1);
}

// The listing asks for both protocols, so the zero count of NFS requests shows that the CIFS
// failure ends the work before the exports are asked for. The iteration is still ended on the
// filer, once, although the listing failed.
TEST(ShareListing, AFilerRepeatingItsBatchFailsTheListing) {
    Listed r = list("repeat", SHARE_TYPE_ALL);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Filer repeated a batch of the CIFS share listing");
    EXPECT_EQ(requestsSent("repeat", "cifs-share-list-iter-end"), 1);
    EXPECT_EQ(requestsSent("repeat", "nfs-exportfs-list-rules"), 0);
}

// Two filers without usable CIFS both give success. On the first the NFS export is still listed,
// so the missing service must not stop the second half of the listing.
TEST(ShareListing, NoCifsServiceListsNoCifsShare) {
    Listed all = list("nocifs", SHARE_TYPE_ALL);
    EXPECT_FALSE(all.failed) << all.error;
    EXPECT_EQ(all.shares, (std::vector<Row>{{SHARE_TYPE_NFS, "/vol/vol0", "/vol/vol0"}}));
    Listed cifs = list("nolicense", SHARE_TYPE_CIFS);
    EXPECT_FALSE(cifs.failed) << cifs.error;
    EXPECT_TRUE(cifs.shares.empty());
}

TEST(ShareListing, AFilerThatDoesNotAnswerFailsWithItsAddress) {
    Filer *gone = newFiler("gone", "127.0.0.1", "root", "x", CX_HTTP, 1, CX_FILER);
    kvr::KStatus k;
    EXPECT_EQ(getAllShares(gone, SHARE_TYPE_ALL, nullptr, nullptr, nullptr, k.get()), nullptr);
    ASSERT_TRUE(k.failed());
    // rfind with start position 0 can match only at the very beginning, so this tests that the
    // text starts with the address, whatever follows it.
    EXPECT_EQ(std::string(k.text()).rfind("127.0.0.1", 0), 0u) << k.text();
    // The record was made with newFiler rather than through FilerRec, so it has to be released by
    // hand.
    freeFiler(gone);
}

// The defaults are what a failed decode is expected to leave behind: an unknown type and empty
// texts.
struct Decoded {
    ShareType type = SHARE_TYPE_UNKNOWN;
    std::string host, mount, share, error;
};

// Decodes an InstanceID from a writable copy, because decodeFileShareID takes a char pointer and
// not a const one. The parts are copied into strings before the function returns and the copy goes
// away.
Decoded decode(const std::string &id) {
    std::string copy = id;
    char *host = nullptr, *mount = nullptr, *share = nullptr;
    unsigned long port = 99;
    Decoded d;
    kvr::KStatus k;
    decodeFileShareID(copy.data(), &host, &port, &d.type, &mount, &share, k.get());
    if (k.failed()) {
        d.error = k.text();
        // Returning here also keeps the null pointers away from the string assignments below.
        EXPECT_EQ(mount, nullptr) << "outputs are written only on success";
        return d;
    }
    d.host = host;
    d.mount = mount;
    d.share = share;
    return d;
}

// Encodes a share, decodes the result and expects the same four parts. The shares cover an export
// whose name equals its mount, the bare root as mount and a share name with a space.
TEST(FileShareID, RoundTripsThroughTheInstanceID) {
    FilerRec f("files");
    for (const Share &s : {Share{SHARE_TYPE_CIFS, const_cast<char *>("/vol/vol0/home"), const_cast<char *>("home")},
                           Share{SHARE_TYPE_NFS, const_cast<char *>("/vol/volx/exp"), const_cast<char *>("/vol/volx/exp")},
                           Share{SHARE_TYPE_CIFS, const_cast<char *>("/"), const_cast<char *>("root share")}}) {
        kvr::Text id(encodeFileShareID(f, &s));
        ASSERT_NE(id, nullptr);
        Decoded d = decode(id.get());
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.type, s.mType);
        EXPECT_EQ(d.host, "files");
        EXPECT_EQ(d.mount, s.mMount);
        EXPECT_EQ(d.share, s.mShare);
    }
    // The round trip alone would still pass if encoder and decoder changed together, so the
    // written form is pinned here as well.
    Share home{SHARE_TYPE_CIFS, const_cast<char *>("/vol/vol0/home"), const_cast<char *>("home")};
    kvr::Text id(encodeFileShareID(f, &home));
    EXPECT_STREQ(id.get(), "KALIX:files:cifs:/vol/vol0/home:(home)");
}

TEST(FileShareID, DecodeCases) {
    // Each local part is put behind "KALIX:files:". "Cx" decodes as CIFS while "x" is unknown, so
    // the protocol word is not matched as a whole. In "cifs:/m" the protocol is good but the mount
    // has no end, and the type still has to stay unknown. In "cifs:/m:(a)b)" the share name stops
    // at the first closing bracket, giving "a".
    struct Case {
        const char *local;
        ShareType type;
        const char *mount, *share, *error;
    } cases[] = {
        {"nfs:/vol/volx/exp:(/vol/volx/exp)", SHARE_TYPE_NFS, "/vol/volx/exp", "/vol/volx/exp", ""},
        {"Cx:/m:(s)", SHARE_TYPE_CIFS, "/m", "s", ""},
        {"x:/m:(s)", SHARE_TYPE_UNKNOWN, "", "", "Unknown share type in 'InstanceID' key"},
        {"cifs", SHARE_TYPE_UNKNOWN, "", "", "Unable to isolate share protocol in 'InstanceID'"},
        {"cifs:/m", SHARE_TYPE_UNKNOWN, "", "", "Unable to isolate mount name in 'InstanceID'"},
        {"cifs:/m:s)", SHARE_TYPE_UNKNOWN, "", "", "Unable to isolate share name in 'InstanceID'"},
        // What does not come back as encoded: a ':' in the mount, a ')' in the share name.
        {"cifs:/vol/a:b:(s)", SHARE_TYPE_UNKNOWN, "", "", "Unable to isolate share name in 'InstanceID'"},
        {"cifs:/m:(a)b)", SHARE_TYPE_CIFS, "/m", "a", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.local);
        Decoded d = decode(std::string("KALIX:files:") + c.local);
        EXPECT_EQ(d.error, c.error);
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.mount, c.mount);
        EXPECT_EQ(d.share, c.share);
    }
    // Only the presence of an error is required for text without separators; its wording is left
    // open.
    EXPECT_NE(decode("no-separators").error, "");
}

TEST(VolumePaths, AbsolutePathsAndVolumesOfMounts) {
    // A null path and an empty one differ: null gives "/vol/vol0", empty gives "/vol/vol0/". A
    // leading slash in the path is not doubled.
    struct Case {
        const char *volume, *path, *expected;
    } cases[] = {
        {"vol0", "qt1", "/vol/vol0/qt1"}, {"vol0", "/qt1", "/vol/vol0/qt1"}, {"vol0", "", "/vol/vol0/"},
        {"vol0", nullptr, "/vol/vol0"},   {"vol0", "/", "/vol/vol0/"},
    };
    for (const Case &c : cases) {
        kvr::Text p(makeAbsolutePath(c.volume, c.path));
        EXPECT_STREQ(p.get(), c.expected);
    }
    FilerRec f("files");
    // "/vol/vol10" must yield "vol10" and not "vol1", a mount outside /vol/ belongs to vol0, and
    // an empty volume name between two slashes is an error.
    struct Mount {
        const char *mount, *volume, *error;
    } mounts[] = {
        {"/vol/vol1/home/x", "vol1", nullptr}, {"/vol/vol10", "vol10", nullptr},
        {"/etc", "vol0", nullptr},             {"/vol//x", nullptr, "Invalid mount format"},
    };
    for (const Mount &m : mounts) {
        std::string text = m.mount;
        kvr::KStatus k;
        kvr::Text v(getVolumeNameFromMount(f, text.data(), k.get()));
        // A null result and a null expectation both become "", so the comparison never builds a
        // string from null.
        EXPECT_EQ(v == nullptr ? "" : std::string(v.get()), m.volume ? m.volume : "") << m.mount;
        EXPECT_EQ(k.text() == nullptr ? "" : std::string(k.text()), m.error ? m.error : "");
    }
}

TEST(FileExportSettings, ProtocolTable) {
    kvr::KStatus k;
    KVRList *all = getFileExportSettings(nullptr, SHARE_TYPE_ALL, k.get());
    // The names are copied into strings because the list is freed before they are compared.
    std::vector<std::string> names;
    for (KVRListIter *p = KVRList_getFirst(all); p != nullptr; p = KVRList_getNext(all, p))
        names.push_back(static_cast<const FileExportSetting *>(KVRList_getElement(p))->mName);
    freeFileExportSettings(all);
    EXPECT_EQ(names, (std::vector<std::string>{"nfs", "cifs"}));
    EXPECT_STREQ(getDefaultFileExportSetting(nullptr, k.get())->mName, "nfs");
    // Lookup by name is case-sensitive, so "NFS" finds no row, while getShareTypeFromProtocol
    // below accepts "Nfs".
    EXPECT_EQ(getFileExportSettingByName(nullptr, "NFS", k.get()), nullptr);
    EXPECT_EQ(getFileExportSettingByName(nullptr, "cifs", k.get())->mProtocolType, 3);
    EXPECT_EQ(getShareTypeFromProtocol("Nfs"), SHARE_TYPE_NFS);
    EXPECT_EQ(getShareTypeFromProtocol(nullptr), SHARE_TYPE_UNKNOWN);

    // The goal carries the protocol as a number: 3 selects the cifs row, the same value as its
    // mProtocolType above, and 2 selects nfs. The value 4 matches no row, which gives a null row
    // with an OK status.
    for (auto [protocol, expected] : {std::pair<CMPIUint64, const char *>{3, "cifs"}, {2, "nfs"}, {4, nullptr}}) {
        cimom::InstanceData goal;
        goal.path = classPath("KALIX_ExportedFileShareSetting");
        goal.setProperty("FileSharingProtocol", cimom::Value::ofUint(CMPI_uint16, protocol));
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        const FileExportSetting *row = chooseBestFileExportSetting(
            kalixCimomBroker(), nullptr, cimom::newInstance(goal), "Ctx", &st);
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        EXPECT_EQ(row == nullptr ? "" : std::string(row->mName), expected ? expected : "");
    }
}

} // namespace
