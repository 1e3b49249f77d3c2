// The hardware-ID cache: hardware IDs a client registered for a filer before
// they belong to any igroup, one "filer|name|os|type" word per line in
// "hwidcache.dat". A save writes the whole new file beside the old one,
// flushes it and renames it over the cache in one step, so a crash at any
// point leaves a complete cache file; the previous file stays as
// "hwidcache.dat.back", which repairs a cache that cannot be read.
#include "internal.h"
#include "process_mutexes.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kComponent = "HardwareIDCacher";
const char *const kNoMemory = "Insufficient memory";
constexpr std::size_t kMaxLine = 1024;   // with the separators and the line end
// A word is a line without its line end, so 1023 characters. The read buffer adds one byte for the
// terminating null and so holds the longest word a save can write.
constexpr std::size_t kMaxWord = kMaxLine - 1;
constexpr std::size_t kMaxText = 80;
constexpr std::size_t kMaxPath = 260;

void setHardwareIDCacheError(KALIXStatus *status, const char *message, const char *detail,
                             int err) {
    // Messages are cut to 80 characters. "HardwareIDCacher: " takes 18, which leaves 62 for the
    // message, the detail and the errno, so a long path can push the errno out of the text.
    char text[kMaxText + 1];
    if (detail != nullptr && err != 0)
        std::snprintf(text, sizeof text, "%s: %s - '%s' (errno = %d)", kComponent, message,
                      detail, err);
    else if (detail != nullptr)
        std::snprintf(text, sizeof text, "%s: %s - '%s'", kComponent, message, detail);
    else if (err != 0)
        std::snprintf(text, sizeof text, "%s: %s (erro = %d)", kComponent, message, err);
    else
        std::snprintf(text, sizeof text, "%s: %s", kComponent, message);
    setKALIXStatus(status, 0, text);
}

// Holds the recursive cache mutex for its scope.
class CacheLock {
public:
    // Every public function that searches, loads, changes or saves the list takes this lock.
    // Because the mutex is recursive, a caller that already holds it can still call them.
    CacheLock() { pthread_mutex_lock(kvrHardwareIdMutex()); }
    ~CacheLock() { pthread_mutex_unlock(kvrHardwareIdMutex()); }
    // A copy would unlock the mutex a second time, so copying is ruled out.
    CacheLock(const CacheLock &) = delete;
    CacheLock &operator=(const CacheLock &) = delete;
};

// Builds an entry that owns copies of all four texts, or returns null and leaves nothing
// allocated. The zeroed memory also makes a new entry start unmarked.
HardwareIDEntry *newHardwareIDEntry(const char *filerID, const char *name, const char *os,
                                    const char *type) {
    auto *e = static_cast<HardwareIDEntry *>(kvrcalloc(1, sizeof(HardwareIDEntry)));
    if (e == nullptr)
        return nullptr;
    e->mFilerID = kvrstrdup(filerID);
    e->mName = kvrstrdup(name);
    e->mOS = kvrstrdup(os);
    e->mType = kvrstrdup(type);
    if (e->mFilerID == nullptr || e->mName == nullptr || e->mOS == nullptr ||
        e->mType == nullptr) {
        // Some of these pointers may be null here, since a single failed copy is enough to give up
        // the entry.
        kvrfree(e->mFilerID);
        kvrfree(e->mName);
        kvrfree(e->mOS);
        kvrfree(e->mType);
        kvrfree(e);
        return nullptr;
    }
    return e;
}

// Takes a void pointer so that KVRList_free can call it for each element. Null is accepted, which
// HardwareIDCache_add relies on when the entry could not be created.
void freeHardwareIDEntry(void *p) {
    auto *e = static_cast<HardwareIDEntry *>(p);
    if (e == nullptr)
        return;
    kvrfree(e->mFilerID);
    kvrfree(e->mName);
    kvrfree(e->mOS);
    kvrfree(e->mType);
    kvrfree(e);
}

bool isHardwareIDEntryValid(const HardwareIDEntry *e) {
    return e != nullptr && e->mFilerID != nullptr && e->mName != nullptr && e->mOS != nullptr &&
           e->mType != nullptr;
}

std::size_t hardwareIDEntryLength(const HardwareIDEntry *e) {
    return std::strlen(e->mFilerID) + std::strlen(e->mName) + std::strlen(e->mOS) +
           std::strlen(e->mType);
}

// Filer and name together are the key; OS and type are not compared. An entry "f1|h1|linux|iscsi"
// is thus found for f1 and h1 whatever OS the caller has in mind. Entries marked for deletion are
// found too.
KVRListIter *findHardwareIDEntry(KVRList *cache, const char *filerID, const char *name) {
    for (KVRListIter *pos = KVRList_getFirst(cache); pos != nullptr;
         pos = KVRList_getNext(cache, pos)) {
        const auto *e = static_cast<const HardwareIDEntry *>(KVRList_getElement(pos));
        if (isHardwareIDEntryValid(e) && strCompare(e->mFilerID, filerID) == 0 &&
            strCompare(e->mName, name) == 0)
            return pos;
    }
    return nullptr;
}

// One word of the file: three fields ended by '|' (a run of separators
// counts as one) and the type, the rest of the word.
enum class Parsed { Entry, BadWord, NoMemory };

// Splits word in place, so its content is spoilt afterwards; the entry gets copies, and the caller
// can reuse the buffer for the next line. On success the caller owns the entry, otherwise *out is
// null and status says which field was missing.
Parsed parseHardwareIDLine(KALIXStatus *status, char *word, HardwareIDEntry **out) {
    *out = nullptr;
    char *save = nullptr;
    char *filerID = strtok_r(word, "|", &save);
    if (filerID == nullptr) {
        setHardwareIDCacheError(status, "Failed to parse Filer ID", nullptr, 0);
        return Parsed::BadWord;
    }
    char *name = strtok_r(nullptr, "|", &save);
    if (name == nullptr) {
        setHardwareIDCacheError(status, "Failed to parse HardwareID Name", nullptr, 0);
        return Parsed::BadWord;
    }
    char *os = strtok_r(nullptr, "|", &save);
    if (os == nullptr) {
        setHardwareIDCacheError(status, "Failed to parse HardwareID OS", nullptr, 0);
        return Parsed::BadWord;
    }
    // After the third field, save points behind its separator, or at the end of the word if there
    // was none. "f1|h1|linux" therefore has no type and is a bad word, while "f1|h1|linux|a|b"
    // gives the type "a|b".
    char *type = save;
    while (type != nullptr && *type == '|')
        ++type;
    if (type == nullptr || *type == '\0') {
        setHardwareIDCacheError(status, "Failed to parse HardwareID Type", nullptr, 0);
        return Parsed::BadWord;
    }
    *out = newHardwareIDEntry(filerID, name, os, type);
    if (*out == nullptr) {
        setHardwareIDCacheError(status, kNoMemory, nullptr, 0);
        return Parsed::NoMemory;
    }
    return Parsed::Entry;
}

// The next white-space-separated word into buf. 1: a word; 0: end of file;
// -1: a word longer than the buffer, which no save ever writes and which
// therefore counts as a bad line.
int readWord(FILE *fp, char *buf, std::size_t size) {
    int c;
    do {
        c = std::fgetc(fp);
    } while (c != EOF && std::isspace(static_cast<unsigned char>(c)));
    if (c == EOF)
        return 0;
    std::size_t n = 0;
    bool tooLong = false;
    // An overlong word is read to its end although the surplus is not stored. With a buffer of
    // 1024 bytes, 1023 characters are kept and the next one sets tooLong.
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
        if (n + 1 < size)
            buf[n++] = static_cast<char>(c);
        else
            tooLong = true;
        c = std::fgetc(fp);
    }
    buf[n] = '\0';
    return tooLong ? -1 : 1;
}

// The current cache, the new one being written, the previous one, and one set aside as unreadable.
// All lie in the same directory, so the renames between them stay within one file system.
struct Paths {
    std::string dat, tmp, back, err;
};

// The cache's file names in the data directory; false when there is no
// directory (status untouched) or a path would be too long (status set).
bool cachePaths(KALIXStatus *status, Paths &paths, bool *haveDir) {
    *haveDir = false;
    // A separate status keeps errors of buildDatFilePath away from the caller. Without a
    // directory, a load gives an empty list and a save does nothing, and neither reports an error.
    KALIXStatus local = KALIX_STATUS_INIT;
    char *dir = buildDatFilePath(&local);
    const bool failed = checkStatus(&local) != 0;
    clearKALIXStatus(&local);
    if (dir == nullptr || failed) {
        kvrfree(dir);
        return false;
    }
    *haveDir = true;
    std::string base(dir);
    kvrfree(dir);
    paths.dat = base + "/hwidcache.dat";
    paths.tmp = base + "/hwidcache.tmp";
    paths.back = base + "/hwidcache.dat.back";
    paths.err = base + "/hwidcache.dat.err";
    // Only the two longest names need checking. "/hwidcache.dat.back" has 19 characters, so a
    // directory path of up to 241 characters fits into the 260.
    if (paths.back.size() > kMaxPath || paths.err.size() > kMaxPath) {
        setHardwareIDCacheError(status, kNoMemory, nullptr, 0);
        return false;
    }
    return true;
}

bool createEmptyFile(KALIXStatus *status, const std::string &path) {
    FILE *fp = kvrOpenDataFile(path.c_str(), "w");
    if (fp == nullptr) {
        setHardwareIDCacheError(status, "Failed to create empty cache file", path.c_str(), errno);
        return false;
    }
    std::fclose(fp);
    return true;
}

void emptyCacheList(KVRList *cache) {
    KVRListIter *pos = KVRList_getFirst(cache);
    // KVRList_removeIter returns the element, which is freed here, and moves pos on through the
    // pointer; the loop depends on that to come to its end.
    while (pos != nullptr)
        freeHardwareIDEntry(KVRList_removeIter(cache, &pos));
}

// Reads the cache file into the list, repairing it from its backup once.
void readHardwareIDCacheFile(KALIXStatus *status, KVRList *cache) {
    // Runs at most twice over the cache file. The first bad word sets the file aside, puts the
    // backup in its place and starts again with an empty list; a bad word in the backup ends the
    // repair.
    Paths paths;
    bool haveDir = false;
    if (!cachePaths(status, paths, &haveDir))
        return;
    bool repaired = false;
    for (;;) {
        FILE *fp = std::fopen(paths.dat.c_str(), "r");
        if (fp == nullptr) {
            // A cache that does not exist yet is normal: an empty file is created and the list
            // stays empty. Other open errors are reported and do not start the repair.
            if (errno == ENOENT)
                createEmptyFile(status, paths.dat);
            else
                setHardwareIDCacheError(status, "Failed to open cache file", paths.dat.c_str(),
                                        errno);
            return;
        }
        char word[kMaxWord + 1];
        bool bad = false;
        for (;;) {
            const int got = readWord(fp, word, sizeof word);
            if (got == 0)
                break;
            HardwareIDEntry *e = nullptr;
            const Parsed parsed =
                got > 0 ? parseHardwareIDLine(status, word, &e) : Parsed::BadWord;
            // Lack of memory says nothing about the file, so it ends the load instead of starting
            // a repair that would move a good cache aside.
            if (parsed == Parsed::NoMemory) {
                std::fclose(fp);
                return;
            }
            if (parsed == Parsed::BadWord) {
                bad = true;
                break;
            }
            // The list owns the entry only if the append succeeded; on 0 it is still ours to free.
            if (KVRList_append(cache, e) == 0) {
                freeHardwareIDEntry(e);
                setHardwareIDCacheError(status, kNoMemory, nullptr, 0);
                std::fclose(fp);
                return;
            }
        }
        std::fclose(fp);
        if (!bad)
            return;
        // The parse error has served its purpose once the repair begins. Left in status, it would
        // make HardwareIDCache_load discard a list that was repaired.
        clearKALIXStatus(status);
        if (repaired) {
            // The backup is unreadable as well: start with an empty cache,
            // keeping what was read before the bad word.
            std::remove(paths.dat.c_str());
            if (createEmptyFile(status, paths.dat))
                clearKALIXStatus(status);
            return;
        }
        std::remove(paths.err.c_str());
        if (std::rename(paths.dat.c_str(), paths.err.c_str()) != 0) {
            setHardwareIDCacheError(status, "Failed to rename file", paths.dat.c_str(), errno);
            return;
        }
        // If there is no backup, the load fails here with the bad file already renamed. A later
        // load then meets a missing cache file and creates an empty one.
        if (std::rename(paths.back.c_str(), paths.dat.c_str()) != 0) {
            setHardwareIDCacheError(status, "Failed to rename file", paths.back.c_str(), errno);
            return;
        }
        // Entries read before the bad word are dropped, because the backup is read from its start
        // and would add them a second time.
        emptyCacheList(cache);
        repaired = true;
    }
}

bool writeHardwareIDLine(KALIXStatus *status, FILE *fp, const HardwareIDEntry *e) {
    if (std::fprintf(fp, "%s|%s|%s|%s\n", e->mFilerID, e->mName, e->mOS, e->mType) < 0) {
        setHardwareIDCacheError(status, "Failed to write HardwareID", e->mName, errno);
        return false;
    }
    return true;
}

// Writes the unmarked entries to the temporary file, flushed to disk; on
// failure the temporary file is removed.
bool writeHardwareIDCacheFile(KALIXStatus *status, KVRList *cache, const std::string &tmp) {
    // The status must be clear on entry: an error already in it skips the loop, and the temporary
    // file is removed as after a failed write.
    FILE *fp = kvrOpenDataFile(tmp.c_str(), "w");
    if (fp == nullptr) {
        setHardwareIDCacheError(status, "Failed to open cache file", tmp.c_str(), errno);
        return false;
    }
    for (KVRListIter *pos = KVRList_getFirst(cache); pos != nullptr && checkStatus(status) == 0;
         pos = KVRList_getNext(cache, pos)) {
        const auto *e = static_cast<const HardwareIDEntry *>(KVRList_getElement(pos));
        if (e == nullptr || e->mMarkedForDelete != 0 || !isHardwareIDEntryValid(e))
            continue;
        // The 4 stands for three separators and the line end. Texts of 1020 characters in total
        // give a line of 1024, the longest that can be read back; with 1021 the whole save fails
        // and the old cache stays.
        if (hardwareIDEntryLength(e) + 4 > kMaxLine) {
            setHardwareIDCacheError(status, "HardwareID entry too long to cache", nullptr, 0);
            break;
        }
        writeHardwareIDLine(status, fp, e);
    }
    // fflush hands the buffered text to the system and fsync then brings it to disk. Both must
    // come before the caller's rename, or a crash could leave the new name on incomplete content.
    if (checkStatus(status) == 0 && (std::fflush(fp) != 0 || fsync(fileno(fp)) != 0))
        setHardwareIDCacheError(status, "Failed to write HardwareID", tmp.c_str(), errno);
    // The file is closed even after an error, but an earlier message is kept because it names the
    // first cause.
    if (std::fclose(fp) != 0 && checkStatus(status) == 0)
        setHardwareIDCacheError(status, "Failed to write HardwareID", tmp.c_str(), errno);
    if (checkStatus(status) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// A copy of the current cache file as the backup, where a hard link cannot be
// made; a backup that cannot be made at all does not stop the save.
void copyFile(const std::string &from, const std::string &to) {
    FILE *in = std::fopen(from.c_str(), "r");
    if (in == nullptr)
        return;
    FILE *out = kvrOpenDataFile(to.c_str(), "w");
    if (out != nullptr) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            std::fwrite(buf, 1, n, out);
        std::fclose(out);
    }
    std::fclose(in);
}

// Makes the rename itself durable, since the new name is recorded in the directory and not in the
// file. Failures are ignored: the new cache is already in place.
void syncDirectoryOf(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    // "/data/hwidcache.dat" gives "/data", a file directly under the root gives "/", and a path
    // without a slash gives the current directory.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

bool cacheableEntryTexts(const char *filerID, const char *name, const char *os,
                         const char *type) {
    return isCacheableHardwareIDText(filerID) && isCacheableHardwareIDText(name) &&
           isCacheableHardwareIDText(os) && isCacheableHardwareIDText(type);
}

} // namespace

extern "C" {

// Keeps each text readable as one field. A blank would split the line into two words, and an empty
// text would shift the fields: "f1||linux|iscsi" reads as name linux, OS iscsi and no type, a bad
// word.
int isCacheableHardwareIDText(const char *text) {
    if (text == nullptr || *text == '\0')
        return 0;
    for (const char *p = text; *p != '\0'; ++p) {
        // The cast matters for bytes above 127, which may be negative as char and are then not
        // valid arguments for isspace and iscntrl.
        const auto c = static_cast<unsigned char>(*p);
        if (c == '|' || std::isspace(c) || std::iscntrl(c))
            return 0;
    }
    return 1;
}

// Returns a list the caller must release with HardwareIDCache_release, or null with status set.
// Status has to be clear on entry, as an earlier error would be taken for a failed load.
KVRList *HardwareIDCache_load(KALIXStatus *status) {
    CacheLock lock;
    KVRList *cache = KVRList_new();
    if (cache == nullptr) {
        setHardwareIDCacheError(status, kNoMemory, nullptr, 0);
        return nullptr;
    }
    readHardwareIDCacheFile(status, cache);
    if (checkStatus(status) != 0) {
        HardwareIDCache_release(cache);
        return nullptr;
    }
    return cache;
}

// Changes the list in memory only; HardwareIDCache_save brings it to disk. An existing entry with
// the same filer and name is refused, not updated, even if OS or type differ.
void HardwareIDCache_add(KALIXStatus *status, const char *filerID, const char *name,
                         const char *os, const char *type, KVRList *cache) {
    CacheLock lock;
    if (!cacheableEntryTexts(filerID, name, os, type)) {
        setHardwareIDCacheError(status, "Invalid HardwareID", nullptr, 0);
        return;
    }
    if (findHardwareIDEntry(cache, filerID, name) != nullptr) {
        setHardwareIDCacheError(status, "HardwareID already exists", name, 0);
        return;
    }
    HardwareIDEntry *e = newHardwareIDEntry(filerID, name, os, type);
    if (e == nullptr || KVRList_append(cache, e) == 0) {
        freeHardwareIDEntry(e);
        setHardwareIDCacheError(status, kNoMemory, nullptr, 0);
    }
}

// Removes the entry from the list and frees it at once, so pointers to it become invalid. A
// missing entry is an error only if reportMissing is set.
void HardwareIDCache_remove(KALIXStatus *status, const char *filerID, const char *name,
                            int reportMissing, KVRList *cache) {
    CacheLock lock;
    KVRListIter *pos = findHardwareIDEntry(cache, filerID, name);
    if (pos == nullptr) {
        if (reportMissing != 0)
            setHardwareIDCacheError(status, "HarwareID not found", name, 0);
        return;
    }
    freeHardwareIDEntry(KVRList_removeIter(cache, &pos));
}

void HardwareIDCache_save(KALIXStatus *status, KVRList *cache) {
    Paths paths;
    bool haveDir = false;
    if (!cachePaths(status, paths, &haveDir))
        return;
    CacheLock lock;
    // The old cache and its backup are not touched until the new file is complete, so a failure up
    // to here loses nothing.
    if (!writeHardwareIDCacheFile(status, cache, paths.tmp))
        return;
    // The backup is a second name of the current file, so the cache file
    // itself stays in place until the rename replaces it.
    std::remove(paths.back.c_str());
    struct stat st;
    // On a first save there is no cache file and no backup is made. Otherwise, with old content A
    // and new content B, the link gives A the backup name, and the rename below then puts B under
    // the cache name.
    if (stat(paths.dat.c_str(), &st) == 0 && link(paths.dat.c_str(), paths.back.c_str()) != 0)
        copyFile(paths.dat, paths.back);
    if (std::rename(paths.tmp.c_str(), paths.dat.c_str()) != 0) {
        setHardwareIDCacheError(status, "Failed to rename file", paths.tmp.c_str(), errno);
        std::remove(paths.tmp.c_str());
        return;
    }
    syncDirectoryOf(paths.dat);
}

void HardwareIDCache_release(KVRList *cache) {
    if (cache != nullptr)
        KVRList_free(cache, freeHardwareIDEntry);
}

// The entry stays in the list and can still be found; the next save just leaves it out of the
// file. Until it is removed, HardwareIDCache_add refuses the same filer and name.
void HardwareIDCache_markForDelete(HardwareIDEntry *entry) {
    if (entry != nullptr)
        entry->mMarkedForDelete = 1;
}

} // extern "C"
