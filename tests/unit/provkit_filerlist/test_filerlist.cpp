// The filer list and the filer file.
//
// The list is read from the file once per process, so the cases about that
// first read run in a fresh process each (death-test style "threadsafe"
// re-runs the binary). The other cases share the process: each starts in an
// empty data directory of its own with an empty list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

namespace fs = std::filesystem;

namespace {

// Drives adding, removing, changing, looking up and subscribing to filers, and compares what the
// process holds in memory with filers.dat and its backup on disk. The FilerList fixture points
// KALIX_DATA_DIR at a new temporary directory, empties the process's list through ordinary
// removals and deletes the files those wrote, in that order. Lists and files are turned into
// vectors of IDs, so order is checked as well as content. Callbacks append to one mutex-guarded
// transcript that the tests read back. The scenario functions work without the fixture and return
// 0 or 1, which becomes the exit code of a death-test child. A filer that a call accepts belongs
// to the list, while a refused one is freed by the test.
struct KStatus {
    KALIXStatus s = {1, nullptr};
    ~KStatus() { clearKALIXStatus(&s); }
    // A null text becomes an empty string, because building a std::string from a null pointer is
    // undefined.
    std::string text() const { return s.mErrString ? s.mErrString : ""; }
};

// Copies the message into a std::string, so the result does not depend on how long the status
// lives. A missing message and a null character pointer both give an empty string.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *p = st.msg->ft->getCharPtr(st.msg, nullptr);
    return p ? p : "";
}

// Owns one directory under /tmp for the lifetime of the object. An empty path means that mkdtemp
// failed, which SetUp checks before using it. Do not copy an instance: both destructors would
// delete the same directory.
class TempDir {
public:
    TempDir() {
        // This has to be a writable array, since mkdtemp replaces the six X characters in place.
        char tmpl[] = "/tmp/kvr-filerlist-XXXXXX";
        const char *p = mkdtemp(tmpl);
        path_ = p ? p : "";
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken write permission from the directory, and its entries could then
        // not be deleted. The error_code overloads keep failures from throwing out of the
        // destructor.
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string file(const char *name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Port 1 is closed on loopback: the cache's first read fails at once.
Filer *makeFiler(const std::string &id, unsigned port = 1, const char *user = "root",
                 const char *pwd = "secret") {
    // The caller owns the result until addFilerToList or modifyFiler accepts it.
    return newFiler(id.c_str(), "127.0.0.1", user, pwd, CX_HTTP, port, CX_FILER);
}

// Any stat failure counts as absent, and a directory of that name counts as present.
bool fileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A missing file reads as an empty string, so a test that expects an empty file must check
// separately that it exists.
std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives 0 for a missing file, so a comparison with 0600 fails in that case too.
unsigned fileMode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The filer IDs a file holds, read back by the storage-access library.
std::vector<std::string> idsInFile(const std::string &path) {
    // This goes straight to the file and bypasses the process's own list, so it can show a change
    // that reached memory but not the disk.
    KVRList *list = KVRList_new();
    KStatus ks;
    // EXPECT is used because the ASSERT macros need a function returning void. After a failed read
    // the function still returns the IDs that were put in the list.
    EXPECT_NE(getFilersFromFile(path.c_str(), list, &ks.s), 0) << ks.text();
    std::vector<std::string> ids;
    for (KVRListIter *p = KVRList_getFirst(list); p; p = KVRList_getNext(list, p))
        ids.push_back(static_cast<Filer *>(KVRList_getElement(p))->mFilerID);
    freeFilers(list);
    return ids;
}

// The in-memory counterpart of idsInFile. The IDs are copied into strings before the list and its
// filers are freed.
std::vector<std::string> idsInList(const CMPIBroker *broker) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *list = getFilers(&st, broker);
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    std::vector<std::string> ids;
    for (KVRListIter *p = KVRList_getFirst(list); p; p = KVRList_getNext(list, p))
        ids.push_back(static_cast<Filer *>(KVRList_getElement(p))->mFilerID);
    freeFilers(list);
    return ids;
}

// Writes a filer file as the storage-access library writes one.
bool writeFile(const std::string &path, const std::vector<Filer *> &filers,
               const std::string &extra = "") {
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    bool good = true;
    for (Filer *f : filers) {
        KStatus ks;
        // After the first failure the short circuit stops further writes, and the result stays
        // false.
        good = good && writeFilerToDisk(fp, f, &ks.s) != 0;
    }
    // The extra text goes in raw, which lets a scenario place a corrupt line after valid ones.
    good = good && std::fputs(extra.c_str(), fp) >= 0;
    // fclose comes first in the expression so that the stream is closed even when a write failed.
    // It also flushes, so an error that shows up only then turns the result false.
    return std::fclose(fp) == 0 && good;
}

// ---- What subscribers heard ----

std::mutex gHeardMutex;
// Lines such as "A add Sys1" in the order of the calls. Take gHeardMutex for every access.
std::vector<std::string> gHeard;

// Every reason other than filerAdd is written as a removal. A missing filer or ID shows as "?", so
// the transcript still has a line for that call.
void record(const char *who, FilerReason reason, const Filer *filer) {
    std::lock_guard<std::mutex> g(gHeardMutex);
    gHeard.push_back(std::string(who) + (reason == filerAdd ? " add " : " remove ") +
                     (filer && filer->mFilerID ? filer->mFilerID : "?"));
}
// A callback receives no context argument, so telling two subscribers apart takes two functions,
// each with its own tag.
void heardByA(FilerReason reason, const Filer *filer) { record("A", reason, filer); }
void heardByB(FilerReason reason, const Filer *filer) { record("B", reason, filer); }

// Returns a copy made under the lock, so the comparison in the test runs without holding it.
std::vector<std::string> heard() {
    std::lock_guard<std::mutex> g(gHeardMutex);
    return gHeard;
}

// ---- Shared-process cases ----

class FilerList : public ::testing::Test {
protected:
    const CMPIBroker *broker = kalixCimomBroker();
    kalix::cimom::Scope scope;
    TempDir dir;
    // remove() reports here as well, so a test that provokes a failure and goes on clears it with
    // clearCMPIError first.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // One entry per successful subscription, repeats included, because each unsubscribe call takes
    // away just one of them.
    std::vector<pFilerCallback> subscribed;

    std::string dat() const { return dir.file("filers.dat"); }
    std::string back() const { return dir.file("filers.dat.back"); }
    std::string tmp() const { return dir.file("filers.dat.tmp"); }

    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        // The variable is set before the list is touched, so that the removals below write into
        // this test's directory and not into that of an earlier test.
        setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
        // Empty the list left by earlier cases, then start from no files.
        KVRList *left = getFilerList(broker, &st);
        // The loop walks this list while the removals change the process's own, so it depends on
        // getFilerList handing out a separate list, which is freed afterwards.
        for (KVRListIter *p = KVRList_getFirst(left); p; p = KVRList_getNext(left, p))
            removeFilerFromList(broker, &st, static_cast<Filer *>(KVRList_getElement(p)));
        freeFilers(left);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        // The removals above may have written these files into the new directory. Tests that
        // expect no file at all depend on their being deleted here.
        for (const char *name : {"filers.dat", "filers.dat.back", "filers.dat.tmp"})
            std::remove(dir.file(name).c_str());
        // The transcript is global and still holds the lines of the test before.
        std::lock_guard<std::mutex> g(gHeardMutex);
        gHeard.clear();
    }
    // Subscriptions belong to the process, not to the fixture. One left behind would add lines to
    // the transcript of later tests.
    void TearDown() override {
        for (pFilerCallback cb : subscribed)
            unsubscribeToFilerChange(broker, nullptr, cb);
    }
    void subscribe(pFilerCallback cb) {
        // A failed ASSERT leaves only this helper, not the calling test. The callback is then not
        // recorded, and TearDown does not try to unsubscribe it.
        ASSERT_NE(subscribeToFilerChange(broker, nullptr, cb), 0);
        subscribed.push_back(cb);
    }
    // Adds a filer that must be accepted; the list owns it afterwards.
    void add(const std::string &id, unsigned port = 1) {
        CMPIStatus r = addFilerToList(broker, makeFiler(id, port));
        ASSERT_EQ(r.rc, CMPI_RC_OK) << id << ": " << msgOf(r);
    }
    // The key is a throwaway record that stays the caller's whether or not the removal succeeds.
    // Only its ID has to fit the entry: filerlist_churn removes with port 0 and an empty password.
    // The outcome is left in st for the test to check.
    void remove(const std::string &id) {
        Filer *key = makeFiler(id);
        removeFilerFromList(broker, &st, key);
        freeFiler(key);
    }
};

TEST_F(FilerList, AddTwoThenRemoveOneKeepsFileAndBackUpInStep) {
    subscribe(heardByA);
    add("A");
    add("B");
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(idsInFile(dat()), (std::vector<std::string>{"A", "B"}));
    // The backup trails the file by one change. Adding B turns the file from A into A, B, and the
    // backup keeps the A that was there before.
    EXPECT_EQ(idsInFile(back()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(fileMode(dat()), 0600u);
    EXPECT_EQ(fileMode(back()), 0600u);
    EXPECT_FALSE(fileExists(tmp()));

    remove("A");
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"B"}));
    EXPECT_EQ(idsInFile(dat()), (std::vector<std::string>{"B"}));
    // The removal moved the backup on by one step: it now holds A, B, the content from before,
    // while the file holds only B.
    EXPECT_EQ(idsInFile(back()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(fileMode(dat()), 0600u);
    EXPECT_EQ(heard(), (std::vector<std::string>{"A add A", "A add B", "A remove A"}));
}

TEST_F(FilerList, RemovalsRewriteTheFileAndAreAlwaysNotified) {
    subscribe(heardByA);
    add("Only");
    remove("Only");
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_TRUE(idsInList(broker).empty());
    // This must come before the byte comparison, because fileBytes would also give an empty string
    // for a missing file. Removing the last filer leaves a file of zero bytes rather than none.
    ASSERT_TRUE(fileExists(dat()));
    EXPECT_EQ(fileBytes(dat()), "");
    EXPECT_EQ(idsInFile(back()), (std::vector<std::string>{"Only"}));

    add("Kept");
    // Removing an ID that was never registered succeeds and leaves the list alone, yet subscribers
    // still hear of it. A subscriber must therefore cope with a removal that had no matching add.
    remove("NeverRegistered");
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(idsInFile(dat()), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(heard(), (std::vector<std::string>{"A add Only", "A remove Only", "A add Kept",
                                                 "A remove NeverRegistered"}));
}

TEST_F(FilerList, RecordsWithoutAnIDAreRefusedBeforeAnyFileIsTouched) {
    struct Case {
        const char *what;
        Filer *filer;
        const char *message;
    };
    // A null ID and an empty one are refused with the same text, while a missing record has a text
    // of its own.
    const std::vector<Case> cases = {
        {"no record", nullptr, "No filer passed in."},
        {"no ID", newFiler(nullptr, "127.0.0.1", "root", "pw", CX_HTTP, 1, CX_FILER),
         "No System ID specified."},
        {"empty ID", makeFiler(""), "No System ID specified."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CMPIStatus r = addFilerToList(broker, c.filer);
        EXPECT_EQ(r.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(msgOf(r), c.message);
        freeFiler(c.filer);  // refused: still the caller's
    }
    // SetUp deleted both files, so their absence shows that the refusals came before any save.
    EXPECT_FALSE(fileExists(dat()));
    EXPECT_FALSE(fileExists(back()));
    EXPECT_TRUE(idsInList(broker).empty());
}

TEST_F(FilerList, LookupsHandOutCopiesAndReportAbsence) {
    add("Sys1", 1);
    add("Sys2", 2);

    // The two lookups report absence differently: filerExists returns null with an OK status,
    // getFilerByName returns null with NOT_FOUND. A caller of filerExists has to look at the
    // pointer as well as the status.
    Filer *none = filerExists(broker, &st, "Unknown");
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(getFilerByName(&st, broker, nullptr, nullptr, "Unknown", 0), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(msgOf(st), "KALIX_FilerData Instance not found");
    clearCMPIError(broker, &st);

    Filer *a = getFilerByName(&st, broker, nullptr, nullptr, "Sys2", 0);
    Filer *b = getFilerByName(&st, broker, nullptr, nullptr, "Sys2", 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both results are freed below, so a shared pointer would be freed twice.
    EXPECT_NE(a, b) << "every lookup must hand out a copy of its own";
    EXPECT_STREQ(a->mHost, "127.0.0.1");
    EXPECT_EQ(a->mPort, 2u);
    freeFiler(a);
    freeFiler(b);

    Filer *byKeys = filerExistsFromKeys(broker, &st, "127.0.0.1", 2);
    ASSERT_NE(byKeys, nullptr);
    EXPECT_STREQ(byKeys->mFilerID, "Sys2");
    freeFiler(byKeys);
    EXPECT_EQ(filerExistsFromKeys(broker, &st, "127.0.0.1", 3), nullptr);
    EXPECT_EQ(filerExistsFromKeys(broker, &st, "127.0.0.2", 1), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

TEST_F(FilerList, ColonsRoundTripAndThePasswordNeverReachesTheDiskInClear) {
    // The colons in the user name and password would split a field if the file format used them as
    // separators without protecting them.
    const char *pwd = "pa:ss:w0rd-in-clear";
    CMPIStatus r = addFilerToList(broker, makeFiler("Colon", 1, "dom:user", pwd));
    ASSERT_EQ(r.rc, CMPI_RC_OK) << msgOf(r);
    KVRList *list = KVRList_new();
    KStatus ks;
    ASSERT_NE(getFilersFromFile(dat().c_str(), list, &ks.s), 0) << ks.text();
    ASSERT_EQ(KVRList_getLength(list), 1);
    const Filer *f = static_cast<Filer *>(KVRList_getFirstElement(list, nullptr, nullptr));
    EXPECT_STREQ(f->mUserName, "dom:user");
    EXPECT_STREQ(f->mPwd, pwd);
    EXPECT_EQ(f->mPort, 1u);
    freeFilers(list);
    EXPECT_EQ(fileBytes(dat()).find(pwd), std::string::npos);
    // A fragment without colons is searched for as well, since a password whose colons alone were
    // rewritten would slip past the search for the whole string.
    EXPECT_EQ(fileBytes(dat()).find("w0rd"), std::string::npos);
}

// A work copy that cannot be written: nothing may change, neither the file
// nor the list, and a refused record stays the caller's.
TEST_F(FilerList, AWorkCopyThatCannotBeWrittenChangesNothing) {
    add("Base");
    const std::string before = fileBytes(dat());
    ASSERT_TRUE(fs::create_directory(tmp()));  // opening it for writing fails (EISDIR)

    remove("Base");
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    // The text names the work copy, not filers.dat, and carries the errno of the failed open.
    EXPECT_EQ(msgOf(st), "Unable to open " + tmp() + ", errno: " + std::to_string(EISDIR));
    clearCMPIError(broker, &st);

    Filer *extra = makeFiler("Extra");
    CMPIStatus r = addFilerToList(broker, extra);
    EXPECT_EQ(r.rc, CMPI_RC_ERR_FAILED);
    EXPECT_FALSE(msgOf(r).empty());
    freeFiler(extra);

    Filer *old = makeFiler("Base");
    Filer *replacement = makeFiler("Renamed");
    // When a modification fails, both records remain the caller's, so both are freed below.
    modifyFiler(broker, &st, old, replacement);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    freeFiler(replacement);
    freeFiler(old);
    clearCMPIError(broker, &st);

    EXPECT_EQ(fileBytes(dat()), before);
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"Base"}));

    // With the obstacle gone the same removal goes through, which shows that the failed attempts
    // left nothing behind that blocks later changes.
    fs::remove(tmp());
    remove("Base");
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_TRUE(idsInList(broker).empty());
}

TEST_F(FilerList, AReadOnlyDirectoryChangesNothing) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    add("Base");
    const std::string before = fileBytes(dat());
    // Mode 0500 allows reading and entering the directory but not creating, renaming or deleting
    // entries in it. The existing file could still be opened for writing, so the byte comparison
    // below would notice an attempt to change it in place.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    Filer *extra = makeFiler("Extra");
    CMPIStatus r = addFilerToList(broker, extra);
    EXPECT_EQ(r.rc, CMPI_RC_ERR_FAILED);
    freeFiler(extra);
    remove("Base");
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    clearCMPIError(broker, &st);
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(fileBytes(dat()), before);
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"Base"}));
}

// A crash after the work copy was written but before it was renamed leaves
// it behind; the next change must neither publish nor trip over it.
TEST_F(FilerList, AWorkCopyLeftByACrashIsNeverPublished) {
    add("Before");
    {
        // The inner block closes the stream, so the junk is on disk before the next change starts.
        std::ofstream junk(tmp(), std::ios::binary);
        junk << "half-written line without an end";
    }
    add("After");
    EXPECT_EQ(idsInFile(dat()), (std::vector<std::string>{"Before", "After"}));
    EXPECT_FALSE(fileExists(tmp()));
    {
        std::ofstream junk(tmp(), std::ios::binary);
        // This leftover ends in a newline, unlike the first. A save that appended to it would put
        // a bad line in front of the new ones, and reading the file back would fail.
        junk << "KX1:not-a-sealed-line\n";
    }
    remove("Before");
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(idsInFile(dat()), (std::vector<std::string>{"After"}));
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"After"}));
}

TEST_F(FilerList, ModifyingToAnotherIDReplacesTheEntry) {
    subscribe(heardByA);
    add("Old");
    add("Other");
    Filer *old = makeFiler("Old");
    // An accepted replacement passes to the list, so only the old record is freed here.
    modifyFiler(broker, &st, old, makeFiler("New", 5));
    EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    freeFiler(old);
    // The changed filer moves to the end: Old, Other becomes Other, New. Subscribers see the
    // change as a removal of Old followed by an add of New.
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"Other", "New"}));
    EXPECT_EQ(idsInFile(dat()), (std::vector<std::string>{"Other", "New"}));
    Filer *now = filerExists(broker, &st, "New");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->mPort, 5u);
    freeFiler(now);
    EXPECT_EQ(heard(), (std::vector<std::string>{"A add Old", "A add Other", "A remove Old",
                                                 "A add New"}));
}

TEST_F(FilerList, ConcurrentAddsAndRemovesLoseNoFiler) {
    constexpr int kCount = 15;
    std::vector<std::string> failures;
    std::mutex failuresMutex;
    // Both threads report through this lambda, so the vector is guarded. The main thread reads it
    // without the lock, but only after both joins.
    auto fail = [&](const std::string &what) {
        std::lock_guard<std::mutex> g(failuresMutex);
        failures.push_back(what);
    };
    std::thread adder([&] {
        for (int i = 0; i < kCount; ++i) {
            CMPIStatus r = addFilerToList(broker, makeFiler("P" + std::to_string(i)));
            if (r.rc != CMPI_RC_OK)
                fail("add P" + std::to_string(i) + ": " + msgOf(r));
        }
    });
    std::thread churner([&] {
        for (int i = 0; i < kCount; ++i) {
            const std::string id = "Q" + std::to_string(i);
            CMPIStatus r = addFilerToList(broker, makeFiler(id));
            if (r.rc != CMPI_RC_OK)
                fail("add " + id + ": " + msgOf(r));
            // Each removal gets a status of its own, as the fixture's st would be shared with the
            // other thread.
            CMPIStatus s = {CMPI_RC_OK, nullptr};
            Filer *key = makeFiler(id);
            removeFilerFromList(broker, &s, key);
            freeFiler(key);
            if (s.rc != CMPI_RC_OK)
                fail("remove " + id + ": " + msgOf(s));
        }
    });
    adder.join();
    churner.join();
    // The message part is evaluated only when the expectation fails, so front() is never called on
    // an empty vector.
    EXPECT_TRUE(failures.empty()) << failures.front();
    std::vector<std::string> expected;
    for (int i = 0; i < kCount; ++i)
        expected.push_back("P" + std::to_string(i));
    // Exactly P0 to P14 must remain. Their order is fixed although the threads interleave, because
    // one thread adds them all and each Q filer is removed again.
    EXPECT_EQ(idsInList(broker), expected);
    EXPECT_EQ(idsInFile(dat()), expected);
}

// The key file lost beside a filer file: a change is refused with a text that
// names the key file, and no new key is made.
TEST_F(FilerList, AMissingKeyFileIsNamedAndNoNewKeyIsMade) {
    add("Sealed");
    const std::string before = fileBytes(dat());
    // The first add made the key file, so deleting it must succeed here.
    ASSERT_EQ(std::remove(dir.file("filers.key").c_str()), 0);
    Filer *next = makeFiler("Next");
    CMPIStatus r = addFilerToList(broker, next);
    EXPECT_EQ(r.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(r), "The filer key file " + dir.file("filers.key") + " is missing; the filer file " +
                            dat() + " cannot be read without it");
    freeFiler(next);
    // A new key could not open the lines sealed with the lost one, and its presence would hide the
    // reason why they are unreadable.
    EXPECT_FALSE(fileExists(dir.file("filers.key")));
    EXPECT_FALSE(fileExists(tmp()));
    EXPECT_EQ(fileBytes(dat()), before);
    // The list in memory is still served even though the file can no longer be read.
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"Sealed"}));
}

// Changes that another thread or process has overtaken: a second
// registration of one filer ID and a change of a removed filer are refused,
// and neither touches the file.
TEST_F(FilerList, OvertakenChangesAreRefused) {
    add("Kept");
    add("Gone");
    remove("Gone");
    const std::string before = fileBytes(dat());

    // Port 7 differs from the registered port 1, so the refusal rests on the ID alone.
    Filer *again = makeFiler("Kept", 7);
    CMPIStatus r = addFilerToList(broker, again);
    EXPECT_EQ(r.rc, CMPI_RC_ERR_ALREADY_EXISTS);
    EXPECT_EQ(msgOf(r), "The specified Filer already exists");
    freeFiler(again);

    Filer *old = makeFiler("Gone");
    // Old and changed records carry the same ID, but it is no longer registered. The change must
    // not bring the filer back.
    Filer *changed = makeFiler("Gone", 9);
    modifyFiler(broker, &st, old, changed);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(msgOf(st), "KALIX_FilerData Instance not found");
    freeFiler(changed);
    freeFiler(old);

    EXPECT_EQ(fileBytes(dat()), before);
    EXPECT_EQ(idsInList(broker), (std::vector<std::string>{"Kept"}));
}

// Two processes, 200 changes between them on one file: every registration,
// modification and removal of each survives the other's changes. Each
// process is left with a list read long before the other's last change, so
// this process's own next change must first take in what they did.
TEST_F(FilerList, TwoProcessesChangingTheFileLoseNothing) {
    constexpr int kChanges = 100;   // per process
    // The start lies 300 ms ahead to give both children time to be spawned and reach their wait,
    // so that their changes overlap.
    const auto startAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch() +
                             std::chrono::milliseconds(300))
                             .count();
    std::vector<pid_t> children;
    for (const char *prefix : {"A", "B"}) {
        // The strings must outlive the spawn call, because argv only points into them. posix_spawn
        // also needs the closing null pointer.
        std::vector<std::string> args = {FILERLIST_CHURN, prefix, std::to_string(kChanges),
                                         std::to_string(startAt)};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // Passing environ hands down the KALIX_DATA_DIR that SetUp set, which is how the children
        // find this test's directory.
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first. A
        // child killed by a signal fails here too.
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "status " << wstatus;
    }

    // Each block of four leaves its second filer, with the changed port and password.
    std::map<std::string, std::pair<unsigned, std::string>> expected;
    for (const char *prefix : {"A", "B"})
        for (int block = 0; block < kChanges; block += 4) {
            const std::string id = prefix + std::to_string(block + 1);
            // The modification is step block + 2 of the child's loop, and the port is 2000 plus
            // that step. Block 0 leaves A1 with port 2002 and "changed-A1"; the last block, 96,
            // leaves A97 with port 2098.
            expected[id] = {2000u + static_cast<unsigned>(block) + 2, "changed-" + id};
        }
    // Uses a map because the order in which two processes add their filers varies from run to run.
    // A map would hide an ID stored twice, so the result of emplace is checked.
    auto contents = [](KVRList *list) {
        std::map<std::string, std::pair<unsigned, std::string>> got;
        for (KVRListIter *p = KVRList_getFirst(list); p; p = KVRList_getNext(list, p)) {
            const Filer *f = static_cast<const Filer *>(KVRList_getElement(p));
            EXPECT_TRUE(got.emplace(f->mFilerID, std::make_pair(f->mPort, std::string(f->mPwd))).second)
                << "twice: " << f->mFilerID;
        }
        return got;
    };
    KVRList *file = KVRList_new();
    KStatus ks;
    ASSERT_NE(getFilersFromFile(dat().c_str(), file, &ks.s), 0) << ks.text();
    EXPECT_EQ(contents(file), expected);
    freeFilers(file);

    // This add has to merge with the 50 filers the children left, 25 from each, giving 51 in both
    // the list and the file.
    add("Parent");
    expected["Parent"] = {1u, "secret"};
    KVRList *list = getFilers(&st, broker);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    EXPECT_EQ(contents(list), expected);
    freeFilers(list);
    EXPECT_EQ(idsInFile(dat()).size(), expected.size());
    EXPECT_FALSE(fileExists(tmp()));
}

TEST_F(FilerList, SubscribersAreCalledInSubscriptionOrder) {
    subscribe(heardByA);
    subscribe(heardByB);
    // The same callback may be subscribed twice and is then called twice for one change.
    subscribe(heardByA);
    add("X");
    EXPECT_EQ(heard(), (std::vector<std::string>{"A add X", "B add X", "A add X"}));
    ASSERT_NE(unsubscribeToFilerChange(broker, nullptr, heardByA), 0);
    // Unsubscribing took away the first of the two A entries, leaving B, A. The record is
    // shortened to match, so that TearDown does not unsubscribe A once too often.
    subscribed.erase(subscribed.begin());
    {
        std::lock_guard<std::mutex> g(gHeardMutex);
        gHeard.clear();
    }
    remove("X");
    EXPECT_EQ(heard(), (std::vector<std::string>{"B remove X", "A remove X"}));
}

// ---- The first read of the file, each in a fresh process ----

#define SCENARIO_CHECK(cond)                                                          \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                                 \
        }                                                                             \
    } while (0)

// Scenarios report by return value so that their TempDir is destroyed before the caller passes the
// result to std::exit, which does not run the destructors of local objects.
int scenarioNoFileIsReadOnce() {
    TempDir dir;
    setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
    const CMPIBroker *broker = kalixCimomBroker();
    kalix::cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *first = getFilers(&st, broker);
    SCENARIO_CHECK(st.rc == CMPI_RC_OK);
    SCENARIO_CHECK(first != nullptr && KVRList_getLength(first) == 0);
    freeFilers(first);
    // A file that appears later is not read in this process.
    Filer *late = makeFiler("Late");
    // Writes the file directly and not through the list, as another program would.
    SCENARIO_CHECK(writeFile(dir.file("filers.dat"), {late}));
    freeFiler(late);
    KVRList *second = getFilers(&st, broker);
    SCENARIO_CHECK(st.rc == CMPI_RC_OK && second != nullptr && KVRList_getLength(second) == 0);
    freeFilers(second);
    SCENARIO_CHECK(filerExists(broker, &st, "Late") == nullptr && st.rc == CMPI_RC_OK);
    return 0;
}

int scenarioExistingFileIsLoadedInOrder() {
    TempDir dir;
    setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
    Filer *a = makeFiler("First", 1);
    Filer *b = makeFiler("Second", 2, "dom:admin", "p:w");
    SCENARIO_CHECK(writeFile(dir.file("filers.dat"), {a, b}));
    // writeFile only reads the records, so they are still owned here.
    freeFiler(a);
    freeFiler(b);
    const CMPIBroker *broker = kalixCimomBroker();
    kalix::cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *list = getFilers(&st, broker);
    SCENARIO_CHECK(st.rc == CMPI_RC_OK && list != nullptr && KVRList_getLength(list) == 2);
    KVRListIter *p = KVRList_getFirst(list);
    SCENARIO_CHECK(strCompare(static_cast<Filer *>(KVRList_getElement(p))->mFilerID, "First") == 0);
    const Filer *second = static_cast<Filer *>(KVRList_getElement(KVRList_getNext(list, p)));
    SCENARIO_CHECK(strCompare(second->mFilerID, "Second") == 0);
    SCENARIO_CHECK(strCompare(second->mUserName, "dom:admin") == 0);
    SCENARIO_CHECK(strCompare(second->mPwd, "p:w") == 0 && second->mPort == 2);
    freeFilers(list);
    return 0;
}

// Fetches the library's own error text for a file, or an empty string if it has none. The scenario
// can then compare messages without spelling out the wording.
std::string kalixText(const std::string &path) {
    KVRList *list = KVRList_new();
    KStatus ks;
    getFilersFromFile(path.c_str(), list, &ks.s);
    freeFilers(list);
    return ks.text();
}

// A file that cannot be read is reported, and no change may overwrite the
// registrations it holds until it can be read again.
int scenarioCorruptLineProtectsTheFile() {
    TempDir dir;
    setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
    const std::string dat = dir.file("filers.dat");
    Filer *a = makeFiler("Good");
    // The valid line comes first, so a loader that kept what it had read before the error would
    // show "Good".
    SCENARIO_CHECK(writeFile(dat, {a}, "KX1:this-line-is-corrupt\n"));
    freeFiler(a);
    const std::string readError = kalixText(dat);
    SCENARIO_CHECK(!readError.empty());
    const std::string before = fileBytes(dat);

    const CMPIBroker *broker = kalixCimomBroker();
    kalix::cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *list = getFilers(&st, broker);
    SCENARIO_CHECK(list == nullptr);
    SCENARIO_CHECK(st.rc == CMPI_RC_ERR_FAILED && msgOf(st) == readError);
    SCENARIO_CHECK(filerExists(broker, &st, "Good") == nullptr);

    Filer *c = makeFiler("New");
    CMPIStatus r = addFilerToList(broker, c);
    SCENARIO_CHECK(r.rc == CMPI_RC_ERR_FAILED && msgOf(r) == readError);
    freeFiler(c);
    Filer *key = makeFiler("Good");
    removeFilerFromList(broker, &st, key);
    freeFiler(key);
    SCENARIO_CHECK(st.rc == CMPI_RC_ERR_FAILED);
    SCENARIO_CHECK(fileBytes(dat) == before);

    // Once the file is gone (or mended), changes work again.
    SCENARIO_CHECK(std::remove(dat.c_str()) == 0);
    r = addFilerToList(broker, makeFiler("New"));
    SCENARIO_CHECK(r.rc == CMPI_RC_OK);
    KVRList *now = getFilers(&st, broker);
    // Only "New" is counted: "Good" existed only in the deleted file and never entered the list.
    SCENARIO_CHECK(st.rc == CMPI_RC_OK && KVRList_getLength(now) == 1);
    freeFilers(now);
    return 0;
}

// A disk that fills while the work copy is written: the change fails, the
// filer file and the list stay as they were, and no work copy is left behind.
// A file size limit stands in for the full disk (its writes fail with EFBIG).
int scenarioFullDiskLeavesNoWorkCopy() {
    TempDir dir;
    setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
    const std::string dat = dir.file("filers.dat");
    const std::string tmp = dir.file("filers.dat.tmp");
    const CMPIBroker *broker = kalixCimomBroker();
    kalix::cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    for (int i = 0; i < 20; ++i)
        SCENARIO_CHECK(addFilerToList(broker, makeFiler("F" + std::to_string(i))).rc == CMPI_RC_OK);
    const std::string before = fileBytes(dat);

    struct rlimit saved;
    SCENARIO_CHECK(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    struct rlimit small = saved;
    // Each save writes the whole list to the work copy, so half the size of the present file is
    // too little for any of the changes below. Only the soft limit is lowered, which lets the
    // process raise it again later.
    small.rlim_cur = before.size() / 2;
    // The default action of SIGXFSZ ends the process. Once it is ignored, the write returns an
    // error that the code under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    SCENARIO_CHECK(setrlimit(RLIMIT_FSIZE, &small) == 0);

    Filer *extra = makeFiler("Extra");
    CMPIStatus r = addFilerToList(broker, extra);
    SCENARIO_CHECK(r.rc == CMPI_RC_ERR_FAILED);
    freeFiler(extra);
    SCENARIO_CHECK(!fileExists(tmp));
    Filer *key = makeFiler("F3");
    removeFilerFromList(broker, &st, key);
    SCENARIO_CHECK(st.rc == CMPI_RC_ERR_FAILED);
    clearCMPIError(broker, &st);
    Filer *changed = makeFiler("F5", 9);
    modifyFiler(broker, &st, key, changed);
    SCENARIO_CHECK(st.rc == CMPI_RC_ERR_FAILED);
    freeFiler(changed);
    freeFiler(key);
    SCENARIO_CHECK(!fileExists(tmp));
    SCENARIO_CHECK(fileBytes(dat) == before);

    SCENARIO_CHECK(setrlimit(RLIMIT_FSIZE, &saved) == 0);
    KVRList *list = getFilers(&st, broker);
    SCENARIO_CHECK(st.rc == CMPI_RC_OK && KVRList_getLength(list) == 20);
    freeFilers(list);
    SCENARIO_CHECK(addFilerToList(broker, makeFiler("Extra")).rc == CMPI_RC_OK);
    // The 20 first filers and Extra, which was refused earlier, are all on disk.
    SCENARIO_CHECK(idsInFile(dat).size() == 21);
    return 0;
}

TEST(FilerFileFirstRead, AFullDiskLeavesNoWorkCopyAndChangesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any output on stderr, so only the exit code decides. A failed
    // SCENARIO_CHECK gives 1 and prints its condition.
    EXPECT_EXIT(std::exit(scenarioFullDiskLeavesNoWorkCopy()), ::testing::ExitedWithCode(0), "");
}

TEST(FilerFileFirstRead, NoFileGivesAnEmptyListAndIsNotReadAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(scenarioNoFileIsReadOnce()), ::testing::ExitedWithCode(0), "");
}

TEST(FilerFileFirstRead, AnExistingFileIsLoadedInFileOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(scenarioExistingFileIsLoadedInOrder()), ::testing::ExitedWithCode(0), "");
}

TEST(FilerFileFirstRead, ACorruptLineIsReportedAndTheFileIsNotOverwritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(scenarioCorruptLineProtectsTheFile()), ::testing::ExitedWithCode(0), "");
}

} // namespace
