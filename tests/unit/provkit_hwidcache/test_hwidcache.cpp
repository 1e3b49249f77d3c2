// The hardware-ID cache: loading, repairing from the backup, adding and
// removing pairs, and saves that never lose the cache file.
#include <gtest/gtest.h>

#include <kalix_test_support.h>
#include <provkit.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using kalix::test::readFile;
using kalix::test::TempDir;

// Checks how the hardware-ID cache is read, repaired from its backup, changed in memory and saved,
// using files that the tests place in a data directory of their own. Status and Cache free the
// error text and the list when they go out of scope, so a failed assertion may leave a test early.
// Adds and removals touch only the loaded list, and a save brings them to disk through
// hwidcache.tmp. Entries are compared as filer|name|OS|type, the same form they have in the file.
struct Status {
    KALIXStatus s = KALIX_STATUS_INIT;
    ~Status() { clearKALIXStatus(&s); }
    // Lets a Status be passed as &st wherever the library wants a KALIXStatus pointer. The address
    // of the wrapper itself is therefore only available through std::addressof.
    KALIXStatus *operator&() { return &s; }
    bool ok() const { return checkStatus(&s) == 0; }
    std::string text() const { return s.mErrString != nullptr ? s.mErrString : ""; }
};

// Owns the list it is given. Do not copy an instance, as both would release the same list.
struct Cache {
    KVRList *l = nullptr;
    ~Cache() { HardwareIDCache_release(l); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (KVRListIter *p = KVRList_getFirst(l); p != nullptr; p = KVRList_getNext(l, p)) {
            auto *e = static_cast<HardwareIDEntry *>(KVRList_getElement(p));
            out.push_back(std::string(e->mFilerID) + "|" + e->mName + "|" + e->mOS + "|" +
                          e->mType);
        }
        return out;
    }
};

// Each test gets a data directory of its own.
class HardwareIDCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dir_.path(), "");
        setenv("KALIX_DATA_DIR", dir_.path().c_str(), 1);
    }
    std::string file(const char *name) const { return dir_.file(name); }
    bool exists(const char *name) const {
        struct stat st;
        return stat(file(name).c_str(), &st) == 0;
    }
    void write(const char *name, const std::string &text) { ASSERT_TRUE(dir_.write(name, text)); }
    // Returns "<null>" for a failed load, which keeps it apart from a cache that loaded but is
    // empty. The texts are copied out before the list is released on return.
    std::vector<std::string> load(Status &st) {
        Cache c;
        c.l = HardwareIDCache_load(&st);
        return c.l != nullptr ? c.lines() : std::vector<std::string>{"<null>"};
    }

    TempDir dir_{"hwidcache"};
};

TEST_F(HardwareIDCacheTest, NoFileGivesAnEmptyCacheAndCreatesTheFile) {
    Status st;
    EXPECT_EQ(load(st), std::vector<std::string>{});
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_TRUE(exists("hwidcache.dat"));
    struct stat sb;
    ASSERT_EQ(stat(file("hwidcache.dat").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(HardwareIDCacheTest, WordsAreReadWhateverTheirSpacingAndSeparatorRuns) {
    // Entries are split at white space, not only at line ends, and a run of bars counts as one:
    // "f2||5001|default|||fcp" gives four words. A bar after the third word's separator belongs to
    // the type, hence "iscsi|x".
    write("hwidcache.dat", "\n  f1|iqn.a|linux|iscsi\n\n\tf2||5001|default|||fcp  f1|iqn.b|w|iscsi|x\n");
    Status st;
    EXPECT_EQ(load(st), (std::vector<std::string>{"f1|iqn.a|linux|iscsi", "f2|5001|default|fcp",
                                                  "f1|iqn.b|w|iscsi|x"}));
    EXPECT_TRUE(st.ok()) << st.text();
}

TEST_F(HardwareIDCacheTest, BadFileIsKeptAsideAndTheBackupReadFromTheStart) {
    write("hwidcache.dat", "f|a|o|t\nf|b|o|t\nf|c|o\nf|d|o|t\n");
    write("hwidcache.dat.back", "f|old|o|t\n");
    Status st;
    // The third line has only three words. The two good entries before it are dropped as well,
    // otherwise a and b would appear beside the backup's entry.
    EXPECT_EQ(load(st), std::vector<std::string>{"f|old|o|t"});
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(readFile(file("hwidcache.dat.err")), "f|a|o|t\nf|b|o|t\nf|c|o\nf|d|o|t\n");
    EXPECT_EQ(readFile(file("hwidcache.dat")), "f|old|o|t\n");
    // The backup took the place of the cache file, so it no longer exists under its own name.
    EXPECT_FALSE(exists("hwidcache.dat.back"));
}

TEST_F(HardwareIDCacheTest, BadBackupTooStartsAnEmptyCacheKeepingWhatItReadFirst) {
    write("hwidcache.dat", "f|a\n");
    write("hwidcache.dat.back", "f|kept|o|t\nonlyone\n");
    Status st;
    // The entry read before the bad backup line stays in memory, while the file on disk is
    // emptied. The .err file still holds the first bad file and not the backup.
    EXPECT_EQ(load(st), std::vector<std::string>{"f|kept|o|t"});
    EXPECT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(readFile(file("hwidcache.dat")), "");
    EXPECT_EQ(readFile(file("hwidcache.dat.err")), "f|a\n");
}

TEST_F(HardwareIDCacheTest, BadFileWithoutBackupFailsNamingTheBackup) {
    write("hwidcache.dat", "nothing-here\n");
    Status st;
    EXPECT_EQ(load(st), std::vector<std::string>{"<null>"});
    EXPECT_FALSE(st.ok());
    // A zero position from rfind with start 0 means that the text begins with this prefix; the
    // path after it varies.
    EXPECT_EQ(st.text().rfind("HardwareIDCacher: Failed to rename file - '", 0), 0u) << st.text();
    // The next load finds no cache file and starts empty.
    Status again;
    EXPECT_EQ(load(again), std::vector<std::string>{});
    EXPECT_TRUE(again.ok()) << again.text();
}

TEST_F(HardwareIDCacheTest, OverlongWordCountsAsABadLineWithoutOverrunning) {
    write("hwidcache.dat", "f|" + std::string(5000, 'x') + "|o|t\n");
    write("hwidcache.dat.back", "f|good|o|t\n");
    Status st;
    EXPECT_EQ(load(st), std::vector<std::string>{"f|good|o|t"});
    EXPECT_TRUE(st.ok()) << st.text();
}

TEST_F(HardwareIDCacheTest, AddAndRemoveByFilerAndName) {
    Status st;
    Cache c;
    c.l = HardwareIDCache_load(&st);
    ASSERT_NE(c.l, nullptr);
    HardwareIDCache_add(&st, "f1", "iqn.a", "linux", "iscsi", c.l);
    // The same name under another filer is a different entry.
    HardwareIDCache_add(&st, "f2", "iqn.a", "linux", "iscsi", c.l);
    ASSERT_TRUE(st.ok()) << st.text();

    const std::string longName = "iqn." + std::string(100, 'n');
    HardwareIDCache_add(&st, "f1", longName.c_str(), "o", "t", c.l);
    ASSERT_TRUE(st.ok());
    HardwareIDCache_add(&st, "f1", longName.c_str(), "other", "t", c.l);
    // The filer and name alone decide, so another OS does not make the entry new. Error texts are
    // cut at 80 characters: the fixed part takes 47, which leaves 33 of the 104 characters of the
    // name.
    EXPECT_EQ(st.text(), ("HardwareIDCacher: HardwareID already exists - '" + longName + "'").substr(0, 80));
    EXPECT_EQ(c.lines().size(), 3u);
    clearKALIXStatus(&st);

    // The fourth argument selects whether a missing entry is an error: 0 passes over it silently,
    // 1 reports it.
    HardwareIDCache_remove(&st, "f3", "iqn.a", 0, c.l);
    EXPECT_TRUE(st.ok());
    HardwareIDCache_remove(&st, "f3", "iqn.a", 1, c.l);
    EXPECT_EQ(st.text(), "HardwareIDCacher: HarwareID not found - 'iqn.a'");
    clearKALIXStatus(&st);
    HardwareIDCache_remove(&st, "f1", "iqn.a", 1, c.l);
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(c.lines(), (std::vector<std::string>{"f2|iqn.a|linux|iscsi", "f1|" + longName + "|o|t"}));
}

// A client's hardware ID must not be able to forge or split a line.
TEST_F(HardwareIDCacheTest, HostileTextsAreRefusedAndNothingIsAdded) {
    // Bars, white space and control characters would change how the file is split. The fourth
    // name, written as it stands, would add a second line for f2.
    const std::vector<std::string> names = {"", "iqn.a|f2", "iqn.a b", "iqn.a\nf2|x|y|z",
                                            "iqn.a\tb", std::string("iqn.\x01"), "iqn.\x7f"};
    Status st;
    Cache c;
    c.l = HardwareIDCache_load(&st);
    ASSERT_NE(c.l, nullptr);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Status add;
        HardwareIDCache_add(&add, "f1", name.c_str(), "linux", "iscsi", c.l);
        EXPECT_EQ(add.text(), "HardwareIDCacher: Invalid HardwareID");
        EXPECT_EQ(isCacheableHardwareIDText(name.c_str()), 0);
    }
    Status other;
    // The OS text is checked like the name, since it goes into the same line.
    HardwareIDCache_add(&other, "f1", "iqn.ok", "linux os", "iscsi", c.l);
    EXPECT_FALSE(other.ok());
    EXPECT_TRUE(c.lines().empty());
    EXPECT_EQ(isCacheableHardwareIDText("iqn.1998-01.com.x:host-1"), 1);
}

TEST_F(HardwareIDCacheTest, SaveKeepsTheBackupAndDropsMarkedEntries) {
    write("hwidcache.dat", "f|a|o|t\nf|b|o|t\n");
    struct stat before;
    ASSERT_EQ(stat(file("hwidcache.dat").c_str(), &before), 0);
    Status st;
    Cache c;
    c.l = HardwareIDCache_load(&st);
    ASSERT_NE(c.l, nullptr);
    // Marking leaves the entry in the list; the save is what leaves it out.
    HardwareIDCache_markForDelete(
        static_cast<HardwareIDEntry *>(KVRList_getElement(KVRList_getFirst(c.l))));
    HardwareIDCache_add(&st, "g", "c", "o", "t", c.l);
    HardwareIDCache_save(&st, c.l);
    ASSERT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(readFile(file("hwidcache.dat")), "f|b|o|t\ng|c|o|t\n");
    EXPECT_EQ(readFile(file("hwidcache.dat.back")), "f|a|o|t\nf|b|o|t\n");
    EXPECT_FALSE(exists("hwidcache.tmp"));
    // The backup is the old file itself: it was never removed to make room.
    struct stat back;
    ASSERT_EQ(stat(file("hwidcache.dat.back").c_str(), &back), 0);
    // An equal inode number means the old file was renamed or linked, not copied.
    EXPECT_EQ(back.st_ino, before.st_ino);
    Status again;
    EXPECT_EQ(load(again), (std::vector<std::string>{"f|b|o|t", "g|c|o|t"}));
}

TEST_F(HardwareIDCacheTest, LineLengthLimitFailsTheWholeSaveAndLeavesTheFile) {
    write("hwidcache.dat", "f|a|o|t\n");
    struct Case {
        size_t texts;
        bool saved;
    };
    // The refused size runs first, so the file still has its single line when the second case
    // loads it.
    for (const Case c : {Case{1021, false}, Case{1020, true}}) {
        SCOPED_TRACE(c.texts);
        Status st;
        Cache cache;
        cache.l = HardwareIDCache_load(&st);
        ASSERT_NE(cache.l, nullptr);
        // The three other texts, "f", "o" and "t", take one character each. With 1020 characters
        // of text, three bars and the newline the line is 1024 long, the longest that is saved;
        // 1021 would make 1025.
        const std::string name(c.texts - 3, 'n');
        HardwareIDCache_add(&st, "f", name.c_str(), "o", "t", cache.l);
        // The add accepts the overlong entry; only the save refuses it, and then writes none of
        // the entries.
        ASSERT_TRUE(st.ok());
        HardwareIDCache_save(&st, cache.l);
        EXPECT_FALSE(exists("hwidcache.tmp"));
        if (c.saved) {
            EXPECT_TRUE(st.ok()) << st.text();
            EXPECT_EQ(readFile(file("hwidcache.dat")), "f|a|o|t\nf|" + name + "|o|t\n");
            EXPECT_EQ(readFile(file("hwidcache.dat")).size(), 8u + 1024u);
        } else {
            EXPECT_EQ(st.text(), "HardwareIDCacher: HardwareID entry too long to cache");
            EXPECT_EQ(readFile(file("hwidcache.dat")), "f|a|o|t\n");
        }
    }
}

// A save that stopped after writing its new file and before the rename (a
// crash) leaves the old cache readable, and the next save goes through.
TEST_F(HardwareIDCacheTest, CrashBetweenWriteAndRenameLosesNothing) {
    write("hwidcache.dat", "f|a|o|t\n");
    // The leftover ends in the middle of an entry. Had the load read it or the save appended to
    // it, "half" would show up in the results below.
    write("hwidcache.tmp", "f|a|o|t\nf|half");
    Status st;
    Cache c;
    c.l = HardwareIDCache_load(&st);
    ASSERT_NE(c.l, nullptr);
    EXPECT_EQ(c.lines(), std::vector<std::string>{"f|a|o|t"});
    HardwareIDCache_add(&st, "f", "b", "o", "t", c.l);
    HardwareIDCache_save(&st, c.l);
    ASSERT_TRUE(st.ok()) << st.text();
    EXPECT_EQ(readFile(file("hwidcache.dat")), "f|a|o|t\nf|b|o|t\n");
    EXPECT_FALSE(exists("hwidcache.tmp"));
}

TEST_F(HardwareIDCacheTest, FailedWriteLeavesTheCacheFileAsItWas) {
    write("hwidcache.dat", "f|a|o|t\n");
    Status st;
    Cache c;
    c.l = HardwareIDCache_load(&st);
    ASSERT_NE(c.l, nullptr);
    HardwareIDCache_add(&st, "f", "b", "o", "t", c.l);
    // A directory where the new file should go makes the write fail.
    ASSERT_EQ(mkdir(file("hwidcache.tmp").c_str(), 0700), 0);
    HardwareIDCache_save(&st, c.l);
    EXPECT_EQ(st.text().rfind("HardwareIDCacher: Failed to open cache file - '", 0), 0u) << st.text();
    EXPECT_EQ(readFile(file("hwidcache.dat")), "f|a|o|t\n");
    rmdir(file("hwidcache.tmp").c_str());
}
}  // namespace
