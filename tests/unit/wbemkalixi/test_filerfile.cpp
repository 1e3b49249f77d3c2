// The filer file: paths, sealed lines, reading back, tampering, file modes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "wbemkalixi.h"

namespace fs = std::filesystem;

namespace {

// These tests write filer records as sealed lines, read them back and check what happens when the
// file, its key or its directory is not as expected. The fixture gives every test a new temporary
// directory and points KALIX_DATA_DIR at a subdirectory of it, so the paths the library builds
// land there. Writing through writeAll also creates filers.key beside filers.dat, and reading
// needs that same key. Tests that change the environment variable or the files rely on TearDown to
// remove both. The password masking test at the end works on memory buffers alone and uses no
// fixture.
class FilerFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kalix-ff-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // A directory that does not exist yet: the library makes it.
        data_ = dir_ + "/data/sub";
        setenv("KALIX_DATA_DIR", data_.c_str(), 1);
        // As every caller does, ask for a path first: that makes the directory.
        KALIXStatus s = KALIX_STATUS_INIT;
        // The returned path belongs to the caller. Only the side effect matters here, because
        // writeAll opens files in this directory without creating it.
        char *d = buildDatFilePath(&s);
        ASSERT_NE(d, nullptr);
        kvrfree(d);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a value left behind would point later
        // tests at a deleted directory.
        unsetenv("KALIX_DATA_DIR");
        fs::remove_all(dir_);
    }
    static mode_t modeOf(const std::string &p) {
        struct stat st;
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
        // The mask drops the file type bits: a regular file with 0100600 yields 0600.
        return st.st_mode & 0777;
    }
    std::string path(const char *name) const { return data_ + "/" + name; }
    // The file is truncated on opening, so each call replaces earlier records. The filers are only
    // borrowed and stay with the caller. A failed ASSERT in here ends this helper, not the test
    // that called it.
    void writeAll(const std::vector<Filer *> &filers, const std::string &p) {
        FILE *fp = kvrOpenDataFile(p.c_str(), "w+b");
        ASSERT_NE(fp, nullptr);
        for (Filer *f : filers) {
            KALIXStatus s = KALIX_STATUS_INIT;
            EXPECT_EQ(writeFilerToDisk(fp, f, &s), 1) << (s.mErrString ? s.mErrString : "");
            clearKALIXStatus(&s);
        }
        fclose(fp);
    }
    std::string dir_, data_;
};

TEST_F(FilerFile, PathsLieInTheDataDirectory) {
    KALIXStatus s = KALIX_STATUS_INIT;
    struct Row { char *(*fn)(KALIXStatus *); std::string want; };
    // All four functions share one signature, so they can run from a table. The first returns the
    // directory itself and the others return files inside it.
    const Row rows[] = {{buildDatFilePath, data_}, {buildFilerDatPath, path("filers.dat")},
                        {buildFilerTmpPath, path("filers.dat.tmp")}, {buildFilerBackPath, path("filers.dat.back")}};
    for (const auto &r : rows) {
        char *p = r.fn(&s);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, r.want);
        kvrfree(p);
    }
    EXPECT_EQ(checkStatus(&s), 0);
    EXPECT_EQ(modeOf(data_), 0700u);
}

TEST_F(FilerFile, UnusableDataDirectoryFailsThroughStatus) {
    std::string file = dir_ + "/plain";
    // The temporary stream closes at the end of the statement, so the file exists before the
    // library tries to use it as a directory.
    std::ofstream(file) << "x";
    setenv("KALIX_DATA_DIR", file.c_str(), 1);
    KALIXStatus s = KALIX_STATUS_INIT;
    EXPECT_EQ(buildFilerDatPath(&s), nullptr);
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
}

TEST_F(FilerFile, RecordsRoundTripWithAwkwardTexts) {
    // The texts could break a format made of lines and colons: colons inside a password, "%3A" and
    // "%N" that look like escapes, a line break in a user name. The second record has an empty
    // password and the last has null fields, and the two must stay distinct after reading.
    std::vector<Filer *> filers = {
        newFiler("0042", "filer1.example", "root", "pa:ss%3A::", CX_HTTPS, 443, CX_FILER),
        newFiler("0043", "fe80::1", "dom:user", "", CX_HTTP, 8080, CX_JQN),
        newFiler("0044", "h", "line\nbreak", "%N", CX_HTTP, 1, CX_AGENT),
        newFiler("0045", nullptr, nullptr, nullptr, CX_HTTP, 65535, CX_LUMBRA)};
    writeAll(filers, path("filers.dat"));
    EXPECT_EQ(modeOf(path("filers.dat")), 0600u);
    // No test code creates this file; sealing the first line does, and the key must be as private
    // as the data.
    EXPECT_EQ(modeOf(path("filers.key")), 0600u);

    // The password never reaches the disk in the clear.
    std::ifstream in(path("filers.dat"));
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all.find("pa:ss"), std::string::npos);
    EXPECT_EQ(all.find("filer1"), std::string::npos);

    KVRList *l = KVRList_new();
    KALIXStatus s = KALIX_STATUS_INIT;
    ASSERT_EQ(getFilersFromDiskFile(l, &s), 1) << (s.mErrString ? s.mErrString : "");
    ASSERT_EQ(KVRList_getLength(l), 4);
    // The index moves together with the list position, which works because records are read in the
    // order they were written.
    size_t i = 0;
    for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p), ++i) {
        const Filer *got = static_cast<const Filer *>(KVRList_getElement(p));
        const Filer *want = filers[i];
        EXPECT_EQ(strCompare(got->mFilerID, want->mFilerID), 0);
        EXPECT_EQ(strCompare(got->mHost, want->mHost), 0) << i;
        EXPECT_EQ(strCompare(got->mUserName, want->mUserName), 0) << i;
        EXPECT_EQ(strCompare(got->mPwd, want->mPwd), 0) << i;
        EXPECT_EQ(got->mComType, want->mComType);
        EXPECT_EQ(got->mPort, want->mPort);
        EXPECT_EQ(got->mDevice, want->mDevice);
    }
    freeFilers(l);
    // Writing did not take ownership, so the originals are freed here, separately from the list
    // that was read.
    for (Filer *f : filers) freeFiler(f);
}

TEST_F(FilerFile, TamperedOrForeignLinesAreRefused) {
    Filer *f = newFiler("0042", "filer1", "root", "secret", CX_HTTP, 80, CX_FILER);
    // The same record is written twice so that the two sealed lines can be compared with each
    // other.
    writeAll({f, f}, path("filers.dat"));
    std::ifstream in(path("filers.dat"));
    std::string line1, line2;
    std::getline(in, line1);
    std::getline(in, line2);
    in.close();
    EXPECT_NE(line1, line2);                          // a fresh nonce per line

    struct Row { const char *what; std::string content; };
    std::string flipped = line2;
    // The replacement differs from whatever stood there: 'A' becomes 'B' and anything else becomes
    // 'A'. Both are base64 letters, so the line cannot be refused merely for a foreign character.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    // Base64 carries three bytes in four characters, so cutting four keeps the length well formed
    // and the loss has to be noticed when the line is opened.
    std::string truncated = line2.substr(0, line2.size() - 4);
    // The first two rows begin with an intact line. The list must still end up empty, so one bad
    // line rejects the whole file and not just itself.
    const Row rows[] = {{"flipped byte", line1 + "\n" + flipped + "\n"},
                        {"truncated", line1 + "\n" + truncated + "\n"},
                        {"clear text", "0042:filer1:root:0:80:0:secret\n"},
                        {"not base64", "KX1:@@@@\n"}};
    for (const auto &r : rows) {
        std::ofstream(path("filers.dat"), std::ios::trunc) << r.content;
        KVRList *l = KVRList_new();
        KALIXStatus s = KALIX_STATUS_INIT;
        EXPECT_EQ(getFilersFromDiskFile(l, &s), 0) << r.what;
        EXPECT_NE(checkStatus(&s), 0);
        EXPECT_EQ(KVRList_getLength(l), 0) << r.what;   // nothing half-read
        clearKALIXStatus(&s);
        freeFilers(l);
    }

    // A line sealed under another directory's key does not open here.
    std::ofstream(path("filers.dat"), std::ios::trunc) << line1 << "\n";
    std::string other = dir_ + "/other";
    setenv("KALIX_DATA_DIR", other.c_str(), 1);
    KALIXStatus s = KALIX_STATUS_INIT;
    Filer *d = decodeFilerLine(line1.c_str(), &s);
    EXPECT_EQ(d, nullptr);
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
    setenv("KALIX_DATA_DIR", data_.c_str(), 1);
    // The same line opens again under the first directory, which shows that the earlier refusal
    // came from the key and not from the line.
    d = decodeFilerLine(line1.c_str(), &s);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->mPwd, "secret");
    freeFiler(d);
    freeFiler(f);
}

// A key file lost beside registrations is reported by name, and no new key is
// made: lines sealed with it could never be read together with the old ones.
TEST_F(FilerFile, AMissingKeyBesideRegistrationsIsRefusedByName) {
    Filer *f = newFiler("0042", "filer1", "root", "secret", CX_HTTP, 80, CX_FILER);
    writeAll({f}, path("filers.dat"));
    ASSERT_EQ(unlink(path("filers.key").c_str()), 0);
    // The message is compared in full, since it has to name both the missing key and the file that
    // depends on it.
    const std::string refused = "The filer key file " + path("filers.key") +
                                " is missing; the filer file " + path("filers.dat") +
                                " cannot be read without it";
    KALIXStatus s = KALIX_STATUS_INIT;
    KVRList *l = KVRList_new();
    EXPECT_EQ(getFilersFromDiskFile(l, &s), 0);
    EXPECT_STREQ(s.mErrString, refused.c_str());
    EXPECT_EQ(KVRList_getLength(l), 0);
    freeFilers(l);
    clearKALIXStatus(&s);
    // Encoding must refuse as well as reading. Otherwise it would make a new key, and the file
    // would hold lines sealed under two different ones.
    char *line = encodeFilerLine(f, &s);
    EXPECT_EQ(line, nullptr);
    EXPECT_STREQ(s.mErrString, refused.c_str());
    clearKALIXStatus(&s);
    EXPECT_FALSE(fs::exists(path("filers.key")));

    // A filer file without a line needs no old key: the first line makes one.
    std::ofstream(path("filers.dat"), std::ios::trunc) << "\n";
    line = encodeFilerLine(f, &s);
    EXPECT_NE(line, nullptr) << (s.mErrString ? s.mErrString : "");
    kvrfree(line);
    clearKALIXStatus(&s);
    EXPECT_TRUE(fs::exists(path("filers.key")));
    freeFiler(f);
}

TEST_F(FilerFile, MissingFileAndBlankLines) {
    KVRList *l = KVRList_new();
    KALIXStatus s = KALIX_STATUS_INIT;
    EXPECT_EQ(getFilersFromDiskFile(l, &s), 1);      // no file yet: empty, no failure
    EXPECT_EQ(KVRList_getLength(l), 0);
    Filer *f = newFiler("1", "h", "u", "p", CX_HTTP, 80, CX_FILER);
    writeAll({f}, path("filers.dat"));
    // Appending leaves the sealed line as it is and adds two blank ones, which the reader must
    // skip instead of treating as damaged records.
    std::ofstream(path("filers.dat"), std::ios::app) << "\n\n";
    // The earlier read left the list empty, so it can be used again and must now hold just the one
    // record.
    EXPECT_EQ(getFilersFromDiskFile(l, &s), 1);
    EXPECT_EQ(KVRList_getLength(l), 1);
    freeFilers(l);
    freeFiler(f);
}

TEST_F(FilerFile, WriterRefusesRecordsWithoutId) {
    FILE *fp = kvrOpenDataFile(path("filers.dat.tmp").c_str(), "ab");
    ASSERT_NE(fp, nullptr);
    Filer *noId = newFiler(nullptr, "h", "u", "p", CX_HTTP, 80, CX_FILER);
    KALIXStatus s = KALIX_STATUS_INIT;
    // The ID is what a record is later found by, so a filer without one is refused through the
    // status. The null filer and the null file below must fail the same way.
    EXPECT_EQ(writeFilerToDisk(fp, noId, &s), 0);
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
    EXPECT_EQ(writeFilerToDisk(fp, nullptr, &s), 0);
    clearKALIXStatus(&s);
    EXPECT_EQ(writeFilerToDisk(nullptr, noId, &s), 0);
    clearKALIXStatus(&s);
    fclose(fp);
    freeFiler(noId);
}

TEST_F(FilerFile, CopyMakesPrivateFilesAndToleratesMissingSource) {
    KALIXStatus s = KALIX_STATUS_INIT;
    // No filers.dat has been written yet. A missing source counts as empty, so the copy succeeds
    // and leaves a destination of 0 bytes.
    ASSERT_EQ(copyFilerDat(path("filers.dat").c_str(), path("filers.dat.tmp").c_str(), &s), 1);
    EXPECT_EQ(fs::file_size(path("filers.dat.tmp")), 0u);
    EXPECT_EQ(modeOf(path("filers.dat.tmp")), 0600u);

    Filer *f = newFiler("1", "h", "u", "p", CX_HTTP, 80, CX_FILER);
    writeAll({f}, path("filers.dat"));
    // An existing, wider destination is narrowed to 0600 and replaced.
    std::ofstream(path("filers.dat.back")) << "old content that is longer than one line ............";
    // The mode is set explicitly, so the starting point does not depend on the umask of the
    // process.
    chmod(path("filers.dat.back").c_str(), 0644);
    ASSERT_EQ(copyFilerDat(path("filers.dat").c_str(), path("filers.dat.back").c_str(), &s), 1);
    EXPECT_EQ(modeOf(path("filers.dat.back")), 0600u);
    // Equal sizes show that nothing of the old text remains behind the copied line, and reading
    // the copy below shows that it is still usable.
    EXPECT_EQ(fs::file_size(path("filers.dat.back")), fs::file_size(path("filers.dat")));
    KVRList *l = KVRList_new();
    EXPECT_EQ(getFilersFromFile(path("filers.dat.back").c_str(), l, &s), 1);
    EXPECT_EQ(KVRList_getLength(l), 1);
    freeFilers(l);

    // The parent directory does not exist, so the destination cannot be opened, and the failure
    // must reach the status.
    EXPECT_EQ(copyFilerDat(path("filers.dat").c_str(), (dir_ + "/no/such/dir/x").c_str(), &s), 0);
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
    freeFiler(f);
}

TEST_F(FilerFile, OpenDataFileUsesMode0600) {
    const char *modes[] = {"ab", "w+b", "wb", "a+b"};
    int i = 0;
    for (const char *m : modes) {
        // Each mode gets its own name, f0 to f3, so every call creates a file and the mode of an
        // existing one cannot hide a mistake.
        std::string p = path("f") + std::to_string(i++);
        FILE *fp = kvrOpenDataFile(p.c_str(), m);
        ASSERT_NE(fp, nullptr) << m;
        fclose(fp);
        EXPECT_EQ(modeOf(p), 0600u) << m;
    }
    // The file f0 exists by now, so the null result comes from the unknown mode and not from the
    // path.
    EXPECT_EQ(kvrOpenDataFile(path("f0").c_str(), "x"), nullptr);
}

TEST(BasicEncode, MasksPasswordWithinTheBuffer) {
    struct Row { std::string line; size_t extra; int rc; std::string want; };
    // The password is everything after the sixth colon, so "pa:ss" turns into five stars with its
    // colon masked too. Spare room in the buffer does not lengthen the mask. An empty password
    // succeeds with nothing to mask, while a line with only four colons returns 0 and stays
    // unchanged.
    const Row rows[] = {
        {"0042:filer1:root:1:443:0:s3cret", 0, 1, "0042:filer1:root:1:443:0:******"},
        {"0042:filer1:root:1:443:0:pa:ss", 5, 1, "0042:filer1:root:1:443:0:*****"},
        {"0042:filer1:root:1:443:0:", 0, 1, "0042:filer1:root:1:443:0:"},
        {"0042:filer1:root:1:443", 0, 0, "0042:filer1:root:1:443"},
    };
    for (const auto &r : rows) {
        std::string buf = r.line;
        buf.append(r.extra + 1, '\0');
        buf.push_back('#');                            // guard beyond the size given
        // The size covers the text, its terminator and the spare bytes, but not the guard. The
        // first row has 31 characters, so the size is 32 and '#' sits at index 32, just outside.
        size_t size = r.line.size() + 1 + r.extra;
        EXPECT_EQ(basicEncode(buf.data(), size), r.rc) << r.line;
        EXPECT_STREQ(buf.c_str(), r.want.c_str());
        EXPECT_EQ(buf.back(), '#');
    }
    // There is no terminator within the four bytes, so the function must give up at the size it
    // was told instead of reading on.
    char unterminated[4] = {'a', ':', 'b', ':'};
    EXPECT_EQ(basicEncode(unterminated, sizeof unterminated), 0);
    EXPECT_EQ(basicEncode(nullptr, 10), 0);
}

}  // namespace
