// The kit's quota functions against the simulator: entry keys and IDs, entries added, changed
// and removed, the listing and its filters, principals, the report read in pages, quota state
// and qtree names, and the entry a client's embedded instance asks for.
#include "quota_world.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace quotaworld;

namespace {

// Stands for a limit that is not set. The report tests also pass it as the maximum number of
// records, where it asks for the whole report in one call.
constexpr CMPIUint64 kNone = KVR_QUOTA_UNLIMITED;
// Limits are in bytes on the client's side, while the simulated filer holds disk limits in KB: 10
// * kMiB is 10485760 bytes, or 10240 KB there.
constexpr CMPIUint64 kMiB = 1024 * 1024;

// Makes C strings comparable with EXPECT_EQ and printable when they are null, since building a
// std::string from a null pointer is undefined. Null becomes "<null>", so it stays distinct from
// an empty string.
std::string str(const char *t) { return t != nullptr ? t : "<null>"; }

// Owns an entry made by createClientQuotaEntry and frees it at the end of the scope. What keys()
// returns is reached through the entry, so it must not be used after the wrapper is gone.
struct ClientEntry {
    ClientQuotaEntry *e;
    // With no limits given all four are unset. The filer may stay null as long as a volume is
    // named; it is needed to find the root volume when the volume is null.
    ClientEntry(const char *target, const char *type, const char *volume, const char *tree,
                QuotaLimits l = {kNone, kNone, kNone, kNone}, const Filer *filer = nullptr) {
        kvr::KStatus k;
        e = createClientQuotaEntry(filer, target, type, volume, tree, l.mDiskLimit, l.mFileLimit,
                                   l.mSoftDiskLimit, l.mSoftFileLimit, k.get());
        // An ASSERT macro returns from the function and cannot be used in a constructor, so a
        // failure is only recorded here. Tests that go on to read the entry check e for null
        // themselves.
        EXPECT_FALSE(k.failed()) << k.text();
    }
    ~ClientEntry() { freeClientQuotaEntry(e); }
    QuotaMOXIKeys *keys() const { return getClientQuotaEntryKeys(e); }
};

// Holds the result of one lookup on the filer together with its status. Both are needed: a null e
// with a clean status means the filer has no such entry, a null e with a failed status means the
// lookup went wrong.
struct FilerEntry {
    FilerQuotaEntry *e;
    kvr::KStatus k;
    // With limits false the thresholds are not read. The entry then comes back even if its limits
    // are unreadable, and its limit fields show kNone.
    FilerEntry(const Filer *filer, const QuotaMOXIKeys *keys, bool limits) {
        e = getFilerQuotaEntry(filer, keys, limits ? 1 : 0, k.get());
    }
    // Also runs when the lookup gave null, as it does for a deleted entry, so the free function
    // has to accept null.
    ~FilerEntry() { freeFilerQuotaEntry(e); }
};

TEST(QuotaKeys, TypesAndTreesOfEachKind) {
    EXPECT_EQ(getQuotaTypeFromString("user"), QUOTA_TYPE_USER);
    EXPECT_EQ(getQuotaTypeFromString("group"), QUOTA_TYPE_GROUP);
    EXPECT_EQ(getQuotaTypeFromString("tree"), QUOTA_TYPE_TREE);
    // The match is case-sensitive: "User" is unknown, just as a null string is.
    EXPECT_EQ(getQuotaTypeFromString("User"), QUOTA_TYPE_UNKNOWN);
    EXPECT_EQ(getQuotaTypeFromString(nullptr), QUOTA_TYPE_UNKNOWN);

    // The expected tree paths; null means that the entry has no tree. A tree quota takes its path
    // from the target, a user or group quota from the tree argument. Target "*" gives the volume
    // itself, "/vol/vol0", and a target that is already a full path is kept, so "/vol/vol9/qt1"
    // stays on vol9 though the entry was made for vol0. A leading slash, as in "/qt1", is not
    // doubled. An unknown type gets no path even with a tree.
    struct Case {
        const char *type, *target, *tree, *absolute, *relative;
    } cases[] = {
        {"tree", "*", nullptr, "/vol/vol0", "vol0"},
        {"tree", "qt1", nullptr, "/vol/vol0/qt1", "vol0/qt1"},
        {"tree", "/vol/vol9/qt1", nullptr, "/vol/vol9/qt1", "vol9/qt1"},
        {"user", "jdoe", "qt1", "/vol/vol0/qt1", "vol0/qt1"},
        {"group", "staff", "/qt1", "/vol/vol0/qt1", "vol0/qt1"},
        {"user", "jdoe", nullptr, nullptr, nullptr},
        {"user", "jdoe", "", nullptr, nullptr},
        {"bogus", "x", "qt1", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.target);
        ClientEntry entry(c.target, c.type, "vol0", c.tree);
        ASSERT_NE(entry.e, nullptr);
        const QuotaMOXIKeys *k = entry.keys();
        // Both sides go through str, so an expected null matches a null path and not an empty one.
        EXPECT_EQ(str(getFilerQuotaEntryAbsoluteTree(k)), str(c.absolute));
        EXPECT_EQ(str(getFilerQuotaEntryRelativeTree(k)), str(c.relative));
        // The key keeps the tree as the caller wrote it, including the slash of "/qt1"; a null
        // tree is stored as an empty string.
        EXPECT_STREQ(k->mTreeKey, c.tree != nullptr ? c.tree : "");
        // Holds for the "/vol/vol9/qt1" row too: the path in the target changes the tree paths but
        // not the entry's volume key.
        EXPECT_STREQ(getFilerQuotaEntryVolume(k), "vol0");
        EXPECT_EQ(isQuotaEntryTargetDefault(k) != 0, std::string(c.target) == "*");
    }
}

TEST(QuotaKeys, NoVolumeMeansTheRootVolume) {
    FilerRec f("quotas");
    // The volume is null, so the filer is passed to look it up. In the simulated world vol0 is the
    // one marked as root on this filer.
    ClientEntry entry("jdoe", "user", nullptr, nullptr, {kNone, kNone, kNone, kNone}, f);
    ASSERT_NE(entry.e, nullptr);
    EXPECT_STREQ(getFilerQuotaEntryVolume(entry.keys()), "vol0");

    // The world has no filer of this name, so the root volume cannot be looked up. Creation must
    // then give null and a failed status, not an entry with an empty volume.
    FilerRec gone("gone", 1);
    kvr::KStatus k;
    EXPECT_EQ(createClientQuotaEntry(gone, "jdoe", "user", nullptr, nullptr, kNone, kNone, kNone, kNone,
                                     k.get()),
              nullptr);
    EXPECT_TRUE(k.failed());
}

TEST(QuotaIDs, EntryIDsRoundTripAndFailToDecodeWhenShort) {
    FilerRec f("quotas");
    // The last field is the ID without its "KALIX:quotas:" prefix: type, target, volume and tree,
    // joined by colons. An empty tree is written as "-". Backslashes and commas in a target go
    // through unchanged.
    struct Case {
        const char *type, *target, *tree, *local;
    } cases[] = {
        {"tree", "qt1", nullptr, "tree:qt1:vol0:-"},
        {"user", "jdoe", nullptr, "user:jdoe:vol0:-"},
        {"group", "staff", "qt1", "group:staff:vol0:qt1"},
        {"user", "*", nullptr, "user:*:vol0:-"},
        {"user", "DOM\\jdoe,asmith", "home", "user:DOM\\jdoe,asmith:vol0:home"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.local);
        ClientEntry entry(c.target, c.type, "vol0", c.tree);
        kvr::KStatus k;
        kvr::Text id(encodeFSQConfigEntryID(f, entry.keys(), k.get()));
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(std::string(id.get()), std::string("KALIX:quotas:") + c.local);
        char *host = nullptr;
        unsigned long port = 7;
        // The decoder allocates the keys and the caller frees them with freeQuotaMOXIKeys, as at
        // the end of this loop.
        QuotaMOXIKeys *keys = nullptr;
        decodeFSQConfigEntryID(id.get(), &host, &port, &keys, k.get());
        ASSERT_FALSE(k.failed()) << k.text();
        EXPECT_STREQ(host, "quotas");
        EXPECT_STREQ(keys->mTypeKey, c.type);
        EXPECT_STREQ(keys->mTargetKey, c.target);
        EXPECT_STREQ(keys->mVolumeKey, "vol0");
        EXPECT_STREQ(keys->mTreeKey, c.tree != nullptr ? c.tree : "");
        // The absolute tree is not part of the ID. The decoder has to work it out again from the
        // parts and must reach the same path as the entry did.
        EXPECT_EQ(str(keys->mAbsoluteTree), str(entry.keys()->mAbsoluteTree));
        freeQuotaMOXIKeys(keys);
    }

    // A null failure means that the ID decodes. Parts are taken from left to right at the colons,
    // so "user:a:b:vol0:-" gives target a, volume b and tree vol0, and the final "-" is left over.
    // A missing tree and a "-" for volume or tree both read as empty. A missing or blank volume is
    // an error.
    struct Decode {
        const char *id, *failure, *target = nullptr, *volume = nullptr, *tree = nullptr, *absolute = nullptr;
    } decodes[] = {
        {"KALIX:f:tree:qt1:vol0", nullptr, "qt1", "vol0", "", "/vol/vol0/qt1"},
        {"KALIX:f:user:a:b:vol0:-", nullptr, "a", "b", "vol0", "/vol/b/vol0"},
        {"KALIX:f:user:jdoe:-:-", nullptr, "jdoe", "", "", nullptr},
        {"KALIX:f:", "Quota subsystem:Failed to parse Type portion of InstanceID"},
        {"KALIX:f:user", "Quota subsystem:Failed to parse Target portion of InstanceID"},
        {"KALIX:f:user:jdoe", "Quota subsystem:Failed to parse Volume portion of InstanceID"},
        {"KALIX:f:user:jdoe:", "Quota subsystem:Failed to parse Volume portion of InstanceID"},
    };
    for (const Decode &d : decodes) {
        SCOPED_TRACE(d.id);
        // The decoder gets a copy of the ID, so it does not work on the string literal in the
        // table.
        std::string id = d.id;
        QuotaMOXIKeys *keys = nullptr;
        kvr::KStatus k;
        // Host and port are passed as null, which a caller that wants just the keys may do.
        decodeFSQConfigEntryID(id.data(), nullptr, nullptr, &keys, k.get());
        if (d.failure != nullptr) {
            EXPECT_STREQ(k.text(), d.failure);
            // A failed decode leaves the keys null, so there is nothing to free before going on to
            // the next row.
            EXPECT_EQ(keys, nullptr);
            continue;
        }
        ASSERT_FALSE(k.failed()) << k.text();
        EXPECT_STREQ(keys->mTargetKey, d.target);
        EXPECT_STREQ(keys->mVolumeKey, d.volume);
        EXPECT_STREQ(keys->mTreeKey, d.tree);
        EXPECT_EQ(str(keys->mAbsoluteTree), str(d.absolute));
        freeQuotaMOXIKeys(keys);
    }
}

TEST(QuotaIDs, PrincipalIDs) {
    FilerRec f("quotas");
    // These records live on the stack and their names are literals, hence the const_cast. They
    // must not be put into a Principals list, which would pass them to freeQuotaPrincipal.
    QuotaPrincipal user{QUOTA_TYPE_USER, QUOTA_PRINCIPAL_FORMAT_UNIX, const_cast<char *>("jdoe")};
    QuotaPrincipal group{QUOTA_TYPE_GROUP, QUOTA_PRINCIPAL_FORMAT_WINDOWS, const_cast<char *>("DOM\\staff")};
    QuotaPrincipal tree{QUOTA_TYPE_TREE, QUOTA_PRINCIPAL_FORMAT_UNIX, const_cast<char *>("qt1")};
    kvr::KStatus k;
    kvr::Text u(encodePrincipalID(f, &user, k.get()));
    kvr::Text g(encodePrincipalID(f, &group, k.get()));
    ASSERT_FALSE(k.failed()) << k.text();
    EXPECT_STREQ(u.get(), "KALIX:quotas:U:jdoe");
    EXPECT_STREQ(g.get(), "KALIX:quotas:G:DOM\\staff");
    // A tree quota has no principal, so there is no marker letter for it: encoding gives null and
    // an error instead of an ID.
    EXPECT_EQ(encodePrincipalID(f, &tree, k.get()), nullptr);
    EXPECT_STREQ(k.text(), "KALIX_FSDomainIdentity: Invalid Principal type");

    // Encoding writes the short markers U and G, but decoding also takes the word "Group" for a
    // group. An unknown marker, a missing marker and an empty name each have their own failure
    // text.
    struct Decode {
        const char *id, *failure, *name = nullptr;
        QuotaTypeEnum type = QUOTA_TYPE_UNKNOWN;
    } decodes[] = {
        {"KALIX:quotas:U:jdoe", nullptr, "jdoe", QUOTA_TYPE_USER},
        {"KALIX:quotas:G:DOM\\staff", nullptr, "DOM\\staff", QUOTA_TYPE_GROUP},
        {"KALIX:quotas:Group:staff", nullptr, "staff", QUOTA_TYPE_GROUP},
        {"KALIX:quotas:staff", "KALIX_FSDomainIdentity: Failed to isolate principal type marker from InstanceID"},
        {"KALIX:quotas:X:staff", "KALIX_FSDomainIdentity: Invalid principal type marker from InstanceID"},
        {"KALIX:quotas:U:", "KALIX_FSDomainIdentity: Failed to isolate principal name from InstanceID"},
    };
    for (const Decode &d : decodes) {
        SCOPED_TRACE(d.id);
        std::string id = d.id;
        char *name = nullptr;
        QuotaTypeEnum type = QUOTA_TYPE_UNKNOWN;
        kvr::KStatus ks;
        decodePrincipalEntryID(id.data(), nullptr, nullptr, &name, &type, ks.get());
        if (d.failure != nullptr) {
            EXPECT_STREQ(ks.text(), d.failure);
            continue;
        }
        ASSERT_FALSE(ks.failed()) << ks.text();
        EXPECT_STREQ(name, d.name);
        EXPECT_EQ(type, d.type);
    }
}

// Works on the scratch volume, which starts without entries, and runs one entry through add, read,
// change and delete before turning to qtrees.
TEST(QuotaEntries, AddChangeAndDeleteOnTheFiler) {
    FilerRec f("quotas");
    ClientEntry tenMiB("jdoe", "user", "scratch", nullptr, {10 * kMiB, kNone, kNone, kNone});
    kvr::KStatus k;
    addFilerQuotaEntry(f, tenMiB.e, k.get());
    ASSERT_FALSE(k.failed()) << k.text();
    {
        FilerEntry got(f, tenMiB.keys(), true);
        ASSERT_NE(got.e, nullptr) << got.k.text();
        const QuotaLimits *l = getFilerQuotaEntryLimits(got.e);
        EXPECT_EQ(l->mDiskLimit, 10 * kMiB);
        EXPECT_EQ(l->mFileLimit, kNone);
        EXPECT_EQ(l->mSoftDiskLimit, kNone);
        EXPECT_EQ(l->mSoftFileLimit, kNone);
    }
    // A second add of the same keys is refused and does not overwrite the first entry; changing
    // limits takes modifyFilerQuotaEntry.
    addFilerQuotaEntry(f, tenMiB.e, k.get());
    EXPECT_NE(str(k.text()).find("Quota entry already exists"), std::string::npos) << str(k.text());
    // k still holds the refusal. It is cleared so that the check after the modify judges that call
    // alone.
    clearKALIXStatus(k.get());

    // A disk limit below one KB goes out as 0 KB; the entry's own keys are not read.
    ClientEntry change("other", "tree", "elsewhere", nullptr, {1023, 10, 2 * kMiB, 7});
    // The entry to change is named by the keys of tenMiB, and the new limits come from change. The
    // target "other" and volume "elsewhere" in change therefore have no effect.
    modifyFilerQuotaEntry(f, tenMiB.keys(), change.e, k.get());
    ASSERT_FALSE(k.failed()) << k.text();
    {
        FilerEntry got(f, tenMiB.keys(), true);
        ASSERT_NE(got.e, nullptr);
        const QuotaLimits *l = getFilerQuotaEntryLimits(got.e);
        // 1023 bytes divided by 1024 gives 0 KB, and this reads back as a real limit of 0, not as
        // kNone. File counts are not scaled, and 2 MiB is exactly 2048 KB, so the other three come
        // back unchanged.
        EXPECT_EQ(l->mDiskLimit, 0u);
        EXPECT_EQ(l->mFileLimit, 10u);
        EXPECT_EQ(l->mSoftDiskLimit, 2 * kMiB);
        EXPECT_EQ(l->mSoftFileLimit, 7u);
    }
    deleteFilerQuotaEntry(f, tenMiB.keys(), k.get());
    ASSERT_FALSE(k.failed()) << k.text();
    {
        // Looking up an entry that is gone is not an error: the result is null and the status
        // stays clean. Delete and modify below treat the same case as a failure.
        FilerEntry got(f, tenMiB.keys(), true);
        EXPECT_EQ(got.e, nullptr);
        EXPECT_FALSE(got.k.failed()) << got.k.text();
    }
    // Absent entries are an error for delete and modify, with the filer's text.
    deleteFilerQuotaEntry(f, tenMiB.keys(), k.get());
    EXPECT_NE(str(k.text()).find("No such quota entry"), std::string::npos) << str(k.text());
    clearKALIXStatus(k.get());
    modifyFilerQuotaEntry(f, tenMiB.keys(), change.e, k.get());
    EXPECT_NE(str(k.text()).find("No such quota entry"), std::string::npos) << str(k.text());
    clearKALIXStatus(k.get());

    // Tree quotas and quotas within a qtree need the qtree.
    ClientEntry tree("q1", "tree", "scratch", nullptr);
    ClientEntry inTree("jdoe", "user", "scratch", "q1");
    // The volume exists but has no qtree of this name, so the add further down must be refused.
    ClientEntry noTree("jdoe", "user", "scratch", "nosuch");
    addFilerQuotaEntry(f, tree.e, k.get());
    addFilerQuotaEntry(f, inTree.e, k.get());
    ASSERT_FALSE(k.failed()) << k.text();
    addFilerQuotaEntry(f, noTree.e, k.get());
    EXPECT_NE(str(k.text()).find("No qtree named 'nosuch'"), std::string::npos) << str(k.text());
    Entries listed;
    // A status of its own, since k still holds the refusal of the add above.
    kvr::KStatus kl;
    // Two entries are left, the tree quota and the user quota within q1. The refused entry is not
    // among them, nor is the one deleted earlier.
    EXPECT_EQ(findFilerQuotaEntries(f, nullptr, nullptr, nullptr, "scratch", nullptr, nullptr, 0, listed.list,
                                    kl.get()),
              2u);
    // Scratch must be empty again for the other tests. A leftover jdoe entry would show up in the
    // listing by target, which looks at all volumes, and leftovers would raise the total of 240
    // records in the whole-filer report.
    deleteFilerQuotaEntry(f, tree.keys(), kl.get());
    deleteFilerQuotaEntry(f, inTree.keys(), kl.get());
    EXPECT_FALSE(kl.failed()) << kl.text();
}

TEST(QuotaEntries, LimitsOfAnEntryAsTheFilerReadsThem) {
    FilerRec f("quotas");
    ClientEntry jdoe("jdoe", "user", "vol1", nullptr);
    {
        FilerEntry got(f, jdoe.keys(), true);
        ASSERT_NE(got.e, nullptr) << got.k.text();
        const QuotaLimits *l = getFilerQuotaEntryLimits(got.e);
        // The filer holds "10240" KB, which is read as 10485760 bytes.
        EXPECT_EQ(l->mDiskLimit, 10240u * 1024u);
        EXPECT_EQ(l->mFileLimit, 100u);
        // The entry has no soft disk limit on the filer; a threshold that is absent reads as kNone
        // and not as 0.
        EXPECT_EQ(l->mSoftDiskLimit, kNone);
        EXPECT_EQ(getFilerQuotaError(got.e), nullptr);
    }
    {
        FilerEntry keysOnly(f, jdoe.keys(), false);
        ASSERT_NE(keysOnly.e, nullptr);
        // The filer does hold a disk limit for this entry. After a lookup for keys alone, kNone
        // just means that the limits were not read, so it must not be taken for "unlimited".
        EXPECT_EQ(getFilerQuotaEntryLimits(keysOnly.e)->mDiskLimit, kNone);
    }
    FilerRec faulty("faulty");
    // Each entry is looked up with and without its limits. A null failure means that it must be
    // found: unreadable limits spoil a lookup only when the limits are asked for. For "huge",
    // 18014398509481984 KB times 1024 is exactly 2^64, which would wrap to 0 in 64 bits.
    struct Case {
        const Filer *filer;
        const char *target, *volume;
        bool limits;
        const char *failure;
    } cases[] = {
        // A limit too large for bytes is refused, never wrapped to a small one.
        {faulty, "huge", "vol0", true, "Quota subsystem:Quota limit out of range"},
        {faulty, "huge", "vol0", false, nullptr},
        {f, "nothreshold", "vol1", true, "Quota subsystem:Failed to find threshold element in 'quota-get-entry result'"},
        {f, "nothreshold", "vol1", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.target) + (c.limits ? " with limits" : ""));
        ClientEntry keys(c.target, "user", c.volume, nullptr);
        FilerEntry got(c.filer, keys.keys(), c.limits);
        EXPECT_EQ(str(got.k.text()), str(c.failure));
        // A lookup in this table gives either an entry or a failure text, not both and not
        // neither.
        EXPECT_EQ(got.e == nullptr, c.failure != nullptr);
    }
    // An error the filer has noted on an entry does not fail the lookup. It travels with the entry
    // and is read through getFilerQuotaError.
    ClientEntry broken("broken", "user", "vol1", nullptr);
    FilerEntry got(f, broken.keys(), false);
    ASSERT_NE(got.e, nullptr);
    EXPECT_STREQ(getFilerQuotaError(got.e), "quota file line 7 is bad");
}

// Turns a listing into strings such as "user jdoe". The order of the list is kept, so comparing
// the result also checks the order in which entries were appended.
std::vector<std::string> targetsOf(const Entries &entries) {
    std::vector<std::string> out;
    for (FilerQuotaEntry *e : entries.all())
        out.push_back(std::string(getFilerQuotaEntryKeys(e)->mTypeKey) + " " + getFilerQuotaEntryTarget(&e->mKeys));
    return out;
}

TEST(QuotaEntries, ListingKeepsWhatPassesEveryFilter) {
    FilerRec f("quotas");
    // A type filter is passed by pointer so that null can mean all types; that is why the value
    // needs a variable.
    QuotaTypeEnum group = QUOTA_TYPE_GROUP;
    // A null filter lets everything through, and an entry must pass all filters that are set.
    // target matches the whole string, so "jdoe" does not find jdoe2, while hasTarget looks for a
    // part of it. KVR_QUOTA_ANY_TREE keeps the entries that have a tree path: "tree *" stays, as
    // its path is the volume, and user jdoe without a qtree drops out. An unknown volume gives an
    // empty list, not an error.
    struct Case {
        const char *what;
        const QuotaTypeEnum *type;
        const char *target, *hasTarget, *volume, *relative, *absolute;
        std::vector<std::string> targets;
    } cases[] = {
        {"absolute tree", nullptr, nullptr, nullptr, nullptr, nullptr, "/vol/vol1/home",
         {"user DOM\\jdoe,asmith", "tree home"}},
        {"any tree", nullptr, nullptr, nullptr, "vol1", nullptr, KVR_QUOTA_ANY_TREE,
         {"user DOM\\jdoe,asmith", "tree home", "tree *", "group jdoe"}},
        {"relative tree", nullptr, nullptr, nullptr, nullptr, "vol1/proj", nullptr, {"group jdoe"}},
        {"target contains", nullptr, nullptr, "jd", "vol1", nullptr, nullptr,
         {"user jdoe", "user DOM\\jdoe,asmith", "user jdoe2", "group jdoe"}},
        {"target", nullptr, "jdoe", nullptr, nullptr, nullptr, nullptr, {"user jdoe", "group jdoe"}},
        {"type", &group, nullptr, nullptr, "vol1", nullptr, nullptr, {"group staff", "group jdoe"}},
        {"no such volume", nullptr, nullptr, nullptr, "nosuch", nullptr, nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Entries entries;
        kvr::KStatus k;
        const unsigned n = findFilerQuotaEntries(f, c.type, c.target, c.hasTarget, c.volume, c.relative,
                                                 c.absolute, 0, entries.list, k.get());
        ASSERT_FALSE(k.failed()) << k.text();
        EXPECT_EQ(targetsOf(entries), c.targets);
        // The return value counts the entries appended by this call; the list was empty before it.
        EXPECT_EQ(n, c.targets.size());
    }

    Entries withLimits;
    kvr::KStatus k;
    // Limits are asked for here. The type filter keeps out the user entry "nothreshold" on the
    // same volume, whose limits cannot be read.
    EXPECT_EQ(findFilerQuotaEntries(f, &group, nullptr, nullptr, "vol1", nullptr, nullptr, 1, withLimits.list,
                                    k.get()),
              2u);
    ASSERT_FALSE(k.failed()) << k.text();
    EXPECT_EQ(getFilerQuotaEntryLimits(withLimits.all()[0])->mFileLimit, 5000u);
    EXPECT_EQ(getFilerQuotaEntryLimits(withLimits.all()[1])->mFileLimit, kNone);

    // A listed entry whose limits cannot be read fails the listing; what came before stays.
    FilerRec faulty("faulty");
    Entries partial;
    kvr::KStatus kp;
    // The filer holds a, huge and z in this order. The entry a is appended, huge fails on its
    // limit, and z is not reached, so the count is 1 although the status has failed. A caller must
    // check the status even when entries came back.
    EXPECT_EQ(findFilerQuotaEntries(faulty, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, partial.list,
                                    kp.get()),
              1u);
    EXPECT_STREQ(kp.text(), "Quota subsystem:Quota limit out of range");
    EXPECT_EQ(targetsOf(partial), std::vector<std::string>{"user a"});

    Entries broken;
    kvr::KStatus kb;
    findFilerQuotaEntries(f, nullptr, "broken", nullptr, nullptr, nullptr, nullptr, 0, broken.list, kb.get());
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(KVRList_getLength(broken.list), 1);
    EXPECT_STREQ(getFilerQuotaError(broken.all()[0]), "quota file line 7 is bad");
}

// Writes each principal as "type/format name" with the enums as numbers. Type 0 is a user and 1 a
// group. In the expected values format 3 goes with a name that has a domain, 2 with a plain name
// and 1 with "*".
std::vector<std::string> principalsOf(const Principals &p) {
    std::vector<std::string> out;
    for (QuotaPrincipal *q : p.all())
        out.push_back(std::to_string(q->mPrincipalType) + "/" + std::to_string(q->mFormat) + " " +
                      q->mPrincipalName);
    return out;
}

TEST(QuotaPrincipals, NamesOfEntries) {
    FilerRec f("quotas");
    Entries entries;
    kvr::KStatus k;
    findFilerQuotaEntries(f, nullptr, nullptr, nullptr, "vol1", nullptr, nullptr, 0, entries.list, k.get());
    ASSERT_FALSE(k.failed()) << k.text();
    // What four of the entries on vol1 must give. A target with a comma names one principal per
    // part, each with its own format. A tree quota gives an empty list, which differs from the
    // null of a failure.
    std::map<std::string, std::vector<std::string>> expected = {
        {"user DOM\\jdoe,asmith", {"0/3 DOM\\jdoe", "0/2 asmith"}},
        {"user *", {"0/1 *"}},
        {"tree home", {}},
        {"group staff", {"1/2 staff"}},
    };
    for (FilerQuotaEntry *e : entries.all()) {
        const std::string name = std::string(e->mKeys.mTypeKey) + " " + e->mKeys.mTargetKey;
        // Entries that the map does not mention are skipped. Those that are checked are erased
        // from it, so the empty map after the loop proves that all four were seen.
        auto want = expected.find(name);
        if (want == expected.end())
            continue;
        SCOPED_TRACE(name);
        Principals p;
        // Principals starts with an empty list of its own, while this function returns a new one.
        // The empty list is freed first, without a callback as it has no elements, and the
        // destructor then frees the returned list and its records.
        KVRList_free(p.list, nullptr);
        p.list = findFilerQuotaPrincipalsFromEntry(f, e, k.get());
        ASSERT_NE(p.list, nullptr) << k.text();
        EXPECT_EQ(principalsOf(p), want->second);
        // Done last, because erasing makes the iterator want, used just above, invalid.
        expected.erase(want);
    }
    EXPECT_TRUE(expected.empty());

    // A name is matched whole, and only the first entry that names it is read.
    Principals byName;
    KVRList_free(byName.list, nullptr);
    byName.list = findFilerQuotaPrincipals(f, "jdoe", nullptr, k.get());
    ASSERT_NE(byName.list, nullptr) << k.text();
    // The principal DOM\jdoe does not equal "jdoe", and the group entry for jdoe stands later in
    // the listing than the user entry, so the user alone comes back.
    EXPECT_EQ(principalsOf(byName), std::vector<std::string>{"0/2 jdoe"});

    QuotaTypeEnum group = QUOTA_TYPE_GROUP;
    Principals groups;
    KVRList_free(groups.list, nullptr);
    groups.list = findFilerQuotaPrincipals(f, nullptr, &group, k.get());
    ASSERT_NE(groups.list, nullptr) << k.text();
    // Without a name the entries of that type are all read, in the order of the listing.
    EXPECT_EQ(principalsOf(groups), (std::vector<std::string>{"1/2 staff", "1/2 jdoe"}));

    FilerRec gone("gone", 1);
    // An unreachable filer gives null and a failed status, so callers can tell it from a filer
    // without principals.
    EXPECT_EQ(findFilerQuotaPrincipals(gone, nullptr, nullptr, k.get()), nullptr);
    EXPECT_TRUE(k.failed());
}

// A report started with these arguments, read whole; the start's failure text otherwise.
std::string readReport(const char *volume, const char *tree, std::vector<std::string> *targets,
                       const char *filer = "quotas") {
    FilerRec f(filer);
    kvr::KStatus k;
    // A null tag means that the report did not start. The caller then has nothing to read and
    // nothing to end.
    kvr::Text tag(startQuotaReport(f, volume, tree, k.get()));
    if (tag == nullptr)
        return str(k.text());
    Reports reports;
    CMPIUint64 count = 0;
    // With kNone as the maximum a single call reads the report to its end, so there is no loop
    // here.
    nextQuotaReport(f, kNone, tag.get(), nullptr, nullptr, &count, reports.list, k.get());
    // Runs even if reading failed, so that the report does not stay open on the filer. It takes no
    // status, so k keeps the failure of the read for the return below.
    endQuotaReport(f, tag.get());
    // Targets are handed over after a failed read as well; the test of the faulty filer relies on
    // seeing what came before the failure.
    for (QuotaReport *r : reports.all())
        targets->push_back(getQuotaReportTarget(r));
    return k.failed() ? str(k.text()) : "";
}

TEST(QuotaReports, WhatAReportCovers) {
    std::vector<std::string> home, big, whole;
    // A report on a qtree covers the quotas within it and the tree quota on it: the user entry in
    // home and the entry for home itself.
    EXPECT_EQ(readReport("vol1", "home", &home), "");
    EXPECT_EQ(home, (std::vector<std::string>{"DOM\\jdoe,asmith", "home"}));
    // The tree can also be given as a full path without a volume; "/vol/big" has no qtree part and
    // covers the whole volume.
    EXPECT_EQ(readReport(nullptr, "/vol/big", &big), "");
    EXPECT_EQ(big.size(), 230u);
    EXPECT_EQ(readReport(nullptr, nullptr, &whole), "");
    // vol1 has 10 entries and big has 230. Scratch must be empty at this point, which is why the
    // test that fills it removes its entries.
    EXPECT_EQ(whole.size(), 10u + 230u);
    std::vector<std::string> faulty;
    EXPECT_EQ(readReport(nullptr, nullptr, &faulty, "faulty"), "Quota subsystem:Quota limit out of range");
    EXPECT_EQ(faulty, std::vector<std::string>{"a"}) << "what came before the record that failed stays";

    // The log is shared by the whole test program, so a test can count its own requests only as a
    // difference from an earlier count.
    const int endsBefore = requestsSent("quotas", "quota-report-iter-end");
    std::vector<std::string> none;
    EXPECT_EQ(readReport("empty", nullptr, &none), "Quota subsystem:'Records' tag missing from iterator start");
    EXPECT_EQ(requestsSent("quotas", "quota-report-iter-end"), endsBefore + 1)
        << "a report the filer opened is ended though the caller gets no tag";
    EXPECT_EQ(readReport("nosuch", nullptr, &none), "No volume named 'nosuch' exists");
    EXPECT_EQ(readReport("vol1", "nosuch", &none), "No qtree named 'nosuch' in volume 'vol1'");
}

TEST(QuotaReports, PagesNeverHoldMoreThanAsked) {
    FilerRec f("quotas");
    // A maximum bounds what one call returns, not how many requests it sends. With 30 there are 8
    // calls, seven of 30 records and one of 20, but 9 requests; with 150 there are 2 calls and 4
    // requests. A maximum above 230 still takes 4 requests, so a large page is put together from
    // several batches.
    struct Case {
        CMPIUint64 maximum;
        std::vector<CMPIUint64> pages;   // records per call; the last call says the report is done
        int batches;                      // iter-next requests for the whole report
    } cases[] = {
        {kNone, {230}, 4},
        {30, {30, 30, 30, 30, 30, 30, 30, 20}, 9},
        {150, {150, 80}, 4},
        {250, {230}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.maximum);
        kvr::KStatus k;
        kvr::Text tag(startQuotaReport(f, "big", nullptr, k.get()));
        ASSERT_NE(tag, nullptr) << k.text();
        const int before = requestsSent("quotas", "quota-report-iter-next");
        Reports reports;
        std::vector<CMPIUint64> pages;
        int more = 1;
        // The bound of 20 stops the test if the report never says that it is done; the longest
        // case needs 8 calls.
        for (int call = 0; more != 0 && call < 20; ++call) {
            // A value no page can have. If the call did not set count, the check against the
            // maximum or the comparison of the pages would fail.
            CMPIUint64 count = 99999;
            more = nextQuotaReport(f, c.maximum, tag.get(), nullptr, nullptr, &count, reports.list, k.get());
            ASSERT_FALSE(k.failed()) << k.text();
            ASSERT_LE(count, c.maximum);
            pages.push_back(count);
        }
        endQuotaReport(f, tag.get());
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(requestsSent("quotas", "quota-report-iter-next") - before, c.batches);
        std::set<std::string> targets;
        for (QuotaReport *r : reports.all())
            targets.insert(getQuotaReportTarget(r));
        // The list gathers the records of all calls. The pages add up to 230, so 230 different
        // targets prove that no record was lost or repeated between pages.
        EXPECT_EQ(targets.size(), 230u);
    }
}

TEST(QuotaReports, RecordsAndTheirFilters) {
    FilerRec f("quotas");
    // The user filter matches part of a target: "jdoe" also finds jdoe2 and "DOM\jdoe,asmith". A
    // record has one type, so asking for a user and a group at once leaves none.
    struct Case {
        const char *user, *group;
        std::vector<std::string> targets;
    } cases[] = {
        {"jdoe", nullptr, {"jdoe", "DOM\\jdoe,asmith", "jdoe2"}},
        {nullptr, "jdoe", {"jdoe"}},
        {"jdoe", "jdoe", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(str(c.user) + " " + str(c.group));
        kvr::KStatus k;
        kvr::Text tag(startQuotaReport(f, "vol1", nullptr, k.get()));
        ASSERT_NE(tag, nullptr) << k.text();
        Reports reports;
        CMPIUint64 count = 0;
        // A return of 0 says that the report is done. With no maximum this has to happen in the
        // first call, also when the filters drop all records.
        EXPECT_EQ(nextQuotaReport(f, kNone, tag.get(), c.user, c.group, &count, reports.list, k.get()), 0);
        endQuotaReport(f, tag.get());
        ASSERT_FALSE(k.failed()) << k.text();
        std::vector<std::string> targets;
        for (QuotaReport *r : reports.all())
            targets.push_back(getQuotaReportTarget(r));
        EXPECT_EQ(targets, c.targets);
        // count is the number of records that passed the filters, not the number the filer sent.
        EXPECT_EQ(count, c.targets.size());
        // The field checks below need the records of the first row, where only a user is given.
        if (c.user == nullptr || c.group != nullptr)
            continue;
        const QuotaReport *jdoe = reports.all()[0];
        EXPECT_EQ(getQuotaReportType(jdoe), QUOTA_TYPE_USER);
        EXPECT_STREQ(getQuotaReportVolume(jdoe), "vol1");
        // Disk use comes in KB like the limits, so 12 becomes 12288 bytes; the number of files is
        // taken as it is.
        EXPECT_EQ(jdoe->mDiskUsed, 12u * 1024u);
        EXPECT_EQ(jdoe->mFilesUsed, 12u);
        EXPECT_EQ(jdoe->mLimits.mDiskLimit, 10240u * 1024u);
        EXPECT_EQ(jdoe->mLimits.mSoftFileLimit, kNone);
        EXPECT_STREQ(getQuotaReportAbsoluteTree(reports.all()[1]), "/vol/vol1/home");
    }
}

// Puts a quota state into one string: state, percent complete, error flag and error text. A volume
// at 40 percent of initializing gives "4 40 0 <null>". If the state cannot be read, the result is
// "failed: " and the reason.
std::string stateText(const char *volume) {
    FilerRec f("quotas");
    kvr::KStatus k;
    QuotaStatus *s = getQuotaStatus(f, volume, k.get());
    if (s == nullptr)
        return "failed: " + str(k.text());
    std::string out = std::to_string(s->mState) + " " + std::to_string(s->mPercentComplete) + " " +
                      std::to_string(s->mErrorOccured) + " " + str(s->mQuotaErrors);
    // The text was copied into out before this, so nothing returned points into the freed status.
    freeQuotaStatus(s);
    return out;
}

TEST(QuotaState, StatesAsTheFilerReportsThem) {
    // The volume "empty" has no quota state set up and reads as off, 2. "errs" shows that errors
    // do not change the state: it is still on, 1, with the flag set. A status word that is not
    // known, as on "odd", and a missing status, as on "nostate", are failures and are not mapped
    // to off.
    struct Case {
        const char *volume, *state;
    } cases[] = {
        {"vol0", "1 0 0 <null>"},
        {"empty", "2 0 0 <null>"},
        {"init40", "4 40 0 <null>"},
        {"stopping", "5 0 0 <null>"},
        {"errs", "1 0 1 quota file line 7 is bad"},
        {"odd", "failed: Quota subsystem:Unexpected quota status state"},
        {"nostate", "failed: Quota subsystem:Quota Status unknown"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(stateText(c.volume), c.state);
    }
    EXPECT_NE(stateText("nosuch").find("No volume named 'nosuch' exists"), std::string::npos);
}

TEST(QuotaState, SwitchingOnGoesThroughInitializing) {
    FilerRec f("quotas");
    kvr::KStatus k;
    // 7 stands for a nonzero value other than 1: it switches quotas on just as 1 does below, and 0
    // switches them off.
    setVolumeQuotas(f, "slow", 7, k.get());
    ASSERT_FALSE(k.failed()) << k.text();
    // This volume takes 600 seconds to initialize, so it is still in state 4 when read right after
    // the switch.
    const std::string slow = stateText("slow");
    EXPECT_EQ(slow.substr(0, 2), "4 ") << slow;
    // The text after "4 " starts with the percentage, and stoi stops at the space behind it.
    EXPECT_LT(std::stoi(slow.substr(2)), 100) << slow;
    // Resizing needs quotas that are fully on; a volume that is still initializing is refused.
    resizeVolumeQuotas(f, "slow", k.get());
    EXPECT_NE(str(k.text()).find("Quotas are not on"), std::string::npos) << str(k.text());
    clearKALIXStatus(k.get());
    setVolumeQuotas(f, "slow", 0, k.get());
    // Switching off during initializing takes effect at once and drops the percentage back to 0.
    EXPECT_EQ(stateText("slow"), "2 0 0 <null>");

    setVolumeQuotas(f, "fast", 1, k.get());
    ASSERT_FALSE(k.failed()) << k.text();
    std::string fast = stateText("fast");
    // Initializing takes 0.3 seconds here. The loop polls for up to 50 times 100 ms, 5 seconds,
    // and ends early once the text begins with "1 ".
    for (int i = 0; i < 50 && fast.rfind("1 ", 0) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fast = stateText("fast");
    }
    // The percentage stays at 100 after initializing has finished, unlike on vol0, which is on
    // from the start and shows 0.
    EXPECT_EQ(fast, "1 100 0 <null>");
    resizeVolumeQuotas(f, "fast", k.get());
    ASSERT_FALSE(k.failed()) << k.text();
    // After a resize request the volume reads as state 3, resizing, rather than on.
    EXPECT_EQ(stateText("fast").substr(0, 2), "3 ");

    setVolumeQuotas(f, "nosuch", 1, k.get());
    EXPECT_NE(str(k.text()).find("No volume named 'nosuch' exists"), std::string::npos) << str(k.text());
}

TEST(QuotaState, QtreeNamesByID) {
    FilerRec f("quotas");
    kvr::KStatus k;
    // The simulated qtrees are numbered from 0 in the order they are listed, so home is 0 and proj
    // is 1.
    kvr::Text first(getQtreeNameFromID(f, "vol1", 0, k.get()));
    kvr::Text second(getQtreeNameFromID(f, "vol1", 1, k.get()));
    ASSERT_FALSE(k.failed()) << k.text();
    EXPECT_STREQ(first.get(), "home");
    EXPECT_STREQ(second.get(), "proj");
    // An ID without a qtree gives null and a clean status, also on a volume that has no qtrees. An
    // unknown volume, below, gives null and a failure, so the status has to be checked to tell
    // them apart.
    EXPECT_EQ(getQtreeNameFromID(f, "vol1", 7, k.get()), nullptr);
    EXPECT_EQ(getQtreeNameFromID(f, "vol0", 0, k.get()), nullptr);
    EXPECT_FALSE(k.failed()) << k.text();
    EXPECT_EQ(getQtreeNameFromID(f, "nosuch", 0, k.get()), nullptr);
    EXPECT_TRUE(k.failed());
}

// ---- The entry a client's instance asks for ----

cimom::Value u64s(std::vector<std::optional<CMPIUint64>> values) {
    // Builds a CIM array in which an empty optional becomes a NULL element. The array itself is
    // marked as not null even when it has no elements, because an empty array and a NULL property
    // are different things.
    cimom::Value v;
    v.type = CMPI_uint64A;
    v.null = false;
    for (const auto &x : values)
        v.elems.push_back(x ? cimom::Value::ofUint(CMPI_uint64, *x) : cimom::Value::nullOf(CMPI_uint64));
    return v;
}

// The same for the 16-bit ResourceType array, where a NULL element must be refused.
cimom::Value u16s(std::vector<std::optional<CMPIUint64>> values) {
    cimom::Value v;
    v.type = CMPI_uint16A;
    v.null = false;
    for (const auto &x : values)
        v.elems.push_back(x ? cimom::Value::ofUint(CMPI_uint16, *x) : cimom::Value::nullOf(CMPI_uint16));
    return v;
}

TEST(QuotaEntries, EntryFromAClientInstance) {
    FilerRec f("quotas");
    constexpr CMPIUint64 kGiB = 1024 * kMiB;
    constexpr CMPIrc kInvalid = CMPI_RC_ERR_INVALID_PARAMETER;
    // hard and soft run parallel to resources, where 2 means disk space and 5 files. In the first
    // row {2, 5} with hard {kGiB, 1000} and soft {kMiB, NULL} gives the limits
    // 1073741824/1000/1048576/-. The "user" row has a spare second hard limit, 77, which is
    // ignored; too few elements are an error. Types 5 and 6 need a tree. A user quota without a
    // principal is accepted only as a default, with target "*".
    struct Case {
        const char *what;
        std::optional<CMPIUint64> type;
        const char *tree, *principal;
        std::optional<bool> isDefault;
        cimom::Value resources, hard, soft;
        CMPIrc rc;
        const char *result;   // "<type> <target> <tree> <limits>" or the failure text
    } cases[] = {
        {"tree quota", 4, "qt1", nullptr, {}, u16s({2, 5}), u64s({kGiB, 1000}), u64s({kMiB, {}}), CMPI_RC_OK,
         "tree qt1 - 1073741824/1000/1048576/-"},
        {"user", 2, nullptr, "jdoe", {}, u16s({5}), u64s({1000, 77}), u64s({{}}), CMPI_RC_OK,
         "user jdoe - -/1000/-/-"},
        {"default user", 2, nullptr, nullptr, true, u16s({}), u64s({}), u64s({}), CMPI_RC_OK, "user * - -/-/-/-"},
        {"user within a qtree", 5, "qt1", "jdoe", false, u16s({2}), u64s({5}), u64s({6}), CMPI_RC_OK,
         "user jdoe qt1 5/-/6/-"},
        {"group within a qtree", 6, "qt1", "staff", {}, u16s({}), u64s({}), u64s({}), CMPI_RC_OK,
         "group staff qt1 -/-/-/-"},
        {"no principal", 2, nullptr, nullptr, false, u16s({}), u64s({}), u64s({}), kInvalid,
         "KALIX_FSQuotaConfigEntry: PrincipalID must be present for user or group quotas"},
        {"bad type", 7, "qt1", "jdoe", {}, u16s({}), u64s({}), u64s({}), kInvalid,
         "KALIX_FSQuotaConfigEntry: QuotaTypemust be 2,3,4,5, or 6"},
        {"no tree", 5, nullptr, "jdoe", {}, u16s({}), u64s({}), u64s({}), kInvalid,
         "KALIX_FSQuotaConfigEntry: Property 'TreeName' is a required property"},
        {"bad resource", 2, nullptr, "jdoe", {}, u16s({3}), u64s({1}), u64s({1}), kInvalid,
         "KALIX_FSQuotaConfigEntry: ResourceTypeelements must be 2 or 5"},
        {"null resource", 2, nullptr, "jdoe", {}, u16s({{}}), u64s({1}), u64s({1}), kInvalid,
         "KALIX_FSQuotaConfigEntry: ResourceTypeelements cannot be NULL"},
        {"short hard limits", 2, nullptr, "jdoe", {}, u16s({2, 5}), u64s({1}), u64s({1, 2}), kInvalid,
         "KALIX_FSQuotaConfigEntry: HardLimit and SoftLimit must have an element for each ResourceType element"},
        {"short soft limits", 2, nullptr, "jdoe", {}, u16s({2}), u64s({1}), u64s({}), kInvalid,
         "KALIX_FSQuotaConfigEntry: HardLimit and SoftLimit must have an element for each ResourceType element"},
        {"no type", {}, nullptr, "jdoe", {}, u16s({}), u64s({}), u64s({}), kInvalid,
         "KALIX_FSQuotaConfigEntry: Property 'QuotaType' is a required property"},
    };
    // Prints an unset limit as "-", which keeps it distinct from a limit of 0.
    auto limit = [](CMPIUint64 v) { return v == kNone ? std::string("-") : std::to_string(v); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cimom::InstanceData goal;
        goal.path = classPath("KALIX_FSQuotaConfigEntry");
        // Optional values are left out of the instance when the row has none, so these rows test a
        // property that is absent, not one that is set to NULL.
        if (c.type)
            goal.setProperty("QuotaType", cimom::Value::ofUint(CMPI_uint16, *c.type));
        // The managed element names the volume; it must come back as the volume key of the entry.
        goal.setProperty("ManagedElement", cimom::Value::ofString("vol0"));
        if (c.tree != nullptr)
            goal.setProperty("TreeName", cimom::Value::ofString(c.tree));
        if (c.principal != nullptr)
            goal.setProperty("PrincipalID", cimom::Value::ofString(c.principal));
        if (c.isDefault)
            goal.setProperty("Default", cimom::Value::ofBool(*c.isDefault));
        goal.setProperty("ResourceType", c.resources);
        goal.setProperty("HardLimit", c.hard);
        goal.setProperty("SoftLimit", c.soft);
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        ClientQuotaEntry *e = newClientQuotaEntryFromInst(kalixCimomBroker(), f, cimom::newInstance(goal), &st);
        EXPECT_EQ(st.rc, c.rc);
        // A refused instance gives no entry, so there is nothing to free, and the status carries
        // both the code and the text.
        if (c.rc != CMPI_RC_OK) {
            EXPECT_EQ(e, nullptr);
            EXPECT_EQ(msgOf(st), c.result);
            continue;
        }
        ASSERT_NE(e, nullptr) << msgOf(st);
        // A reference into the entry, so it is good only until the entry is freed at the end of
        // the loop.
        const QuotaLimits &l = e->mQuotaLimits;
        const std::string tree = e->mKeys.mTreeKey[0] != '\0' ? e->mKeys.mTreeKey : "-";
        EXPECT_EQ(std::string(e->mKeys.mTypeKey) + " " + e->mKeys.mTargetKey + " " + tree + " " +
                      limit(l.mDiskLimit) + "/" + limit(l.mFileLimit) + "/" + limit(l.mSoftDiskLimit) + "/" +
                      limit(l.mSoftFileLimit),
                  c.result);
        EXPECT_STREQ(e->mKeys.mVolumeKey, "vol0");
        freeClientQuotaEntry(e);
    }
}

TEST(QuotaElements, ClassOfAnElementPath) {
    // The element types that the caller accepts. The lookup finds the class of the path and
    // returns its row only if its type is in this list.
    const METype quotaEnds[] = {ME_TYPE_QUORVELEXTENT, ME_TYPE_LOGICALDISK, ME_TYPE_LOCALFILESYSTEM};
    const METype systems[] = {ME_TYPE_STORAGESYSTEM};
    const cimom::PathData fs = classPath("KALIX_LocalFS");
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    const MEClass *row = getQuotaMEClassFromPath(kalixCimomBroker(), cimom::newObjectPath(fs), quotaEnds, 3, &st);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mType, ME_TYPE_LOCALFILESYSTEM);
    EXPECT_STREQ(row->mClassName, "KALIX_LocalFS");
    EXPECT_STREQ(row->mAgentLib, KVR_MODEL_LOCALFILESYSTEM_FILE);
    // KALIX_LocalFS is a known class, but its type is not in this list. That is an answer and not
    // an error: null with the status still OK.
    EXPECT_EQ(getQuotaMEClassFromPath(kalixCimomBroker(), cimom::newObjectPath(fs), systems, 1, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    const cimom::PathData volume = classPath("KALIX_StorageVolume");
    // The same holds for a class that belongs to none of the three accepted types.
    EXPECT_EQ(getQuotaMEClassFromPath(kalixCimomBroker(), cimom::newObjectPath(volume), quotaEnds, 3, &st), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

} // namespace
