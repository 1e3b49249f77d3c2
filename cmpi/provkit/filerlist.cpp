// The managed filers: the process-wide list, the filer file and the change
// subscriptions.
//
// Every change of the list and of the file happens under the list mutex, as
// one step: the complete new file is written as the work copy, flushed to
// disk, and renamed over the filer file (the previous version kept as the
// back-up); the list changes only when that succeeded. A failure part-way
// leaves both the list and the file as they were.
//
// Other processes (every kalix-cimom call, a CIMOM's provider agents) change
// the same file. A change therefore also holds an exclusive advisory lock on
// "filers.dat.lock" beside the file, reads the file again when it is no
// longer the one the list was read from, and applies its one change to that.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <kvr_guards.h>

#include "internal.h"
#include "kvr_filerlist.h"

using kvr::BrokerLock;
using kvr::KStatus;

namespace {

// ---- Process-wide state ----

// Guards the one-time creation of the broker mutexes and the lists; held only
// for that, never while list or subscription work runs.
std::mutex gSetupMutex;

const CMPIBrokerExtFT *gListOS = nullptr;     // the broker services that made gListMutex
CMPI_MUTEX_TYPE gListMutex = nullptr;
KVRList *gFilers = nullptr;                   // of Filer, owned here
// The file could not be read at the first use: until a later read succeeds no
// change may overwrite it, or every registration it holds would be lost.
bool gLoadFailed = false;
// The bytes of the filer file that the list holds; unknown when the list may
// differ from every version of the file (the first read raced a change).
std::string gFileSeen;
bool gFileSeenKnown = false;

const CMPIBrokerExtFT *gCallbackOS = nullptr;
CMPI_MUTEX_TYPE gCallbackMutex = nullptr;
KVRList *gCallbacks = nullptr;                // of pFilerCallback

constexpr const char *kInsufficientMemory = "Insufficient memory";

// A new text of the storage-access library, freed with kvrfree.
struct KText {
    char *p = nullptr;
    KText() = default;
    explicit KText(char *text) : p(text) {}
    KText(const KText &) = delete;
    KText &operator=(const KText &) = delete;
    ~KText() { kvrfree(p); }
};

// A Filer record owned here until released.
struct FilerHolder {
    Filer *p = nullptr;
    explicit FilerHolder(Filer *f) : p(f) {}
    FilerHolder(const FilerHolder &) = delete;
    FilerHolder &operator=(const FilerHolder &) = delete;
    ~FilerHolder() { freeFiler(p); }
};

// The three paths of the filer file.
struct FilerPaths {
    KText dat, tmp, back;
};

const CMPIBroker *effectiveBroker(const CMPIBroker *broker) {
    return broker != nullptr ? broker : kvrKeptBroker();
}

bool hasOS(const CMPIBroker *broker) {
    return broker != nullptr && broker->xft != nullptr && broker->xft->newMutex != nullptr &&
           broker->xft->lockMutex != nullptr && broker->xft->unlockMutex != nullptr;
}

void raiseFailed(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, text);
}

bool ok(const CMPIStatus *status) {
    return status->rc == CMPI_RC_OK;
}

// Logs at severity 1 with no message id.
void logError(const CMPIBroker *broker, const char *text, const CMPIString *string = nullptr) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_ERROR, nullptr, text, string);
    kvr::dropStatus(st);
}

void logWarning(const CMPIBroker *broker, const char *text) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_WARNING, nullptr, text, nullptr);
    kvr::dropStatus(st);
}

void traceInfo(const CMPIBroker *broker, const char *text) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->trace == nullptr)
        return;
    CMPIStatus st = broker->eft->trace(broker, CMPI_LEV_INFO, nullptr, text, nullptr);
    kvr::dropStatus(st);
}

// Raises the storage-access library's failure text; a failure without a
// text still fails.
void raiseKALIX(const CMPIBroker *broker, CMPIStatus *status, KStatus &ks) {
    raiseCMPIErrorKALIX(broker, status, &ks.s);
}

Filer *findFilerByID(const char *filerID) {
    for (KVRListIter *pos = KVRList_getFirst(gFilers); pos != nullptr;
         pos = KVRList_getNext(gFilers, pos)) {
        Filer *f = static_cast<Filer *>(KVRList_getElement(pos));
        if (f != nullptr && strCompare(f->mFilerID, filerID) == 0)
            return f;
    }
    return nullptr;
}

size_t textLength(const char *text) {
    return text != nullptr ? std::strlen(text) : 0;
}

const char *orEmpty(const char *text) {
    return text != nullptr ? text : "";
}

// Formats and encodes the line of one record into a buffer of the four texts'
// lengths plus 22 characters; false with the status raised when the record is
// unusable or the line does not fit. The buffer is wiped before it is freed,
// as it may hold the password.
bool formatFilerLine(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer) {
    if (filer == nullptr) {
        raiseFailed(broker, status, "No filer passed in.");
        return false;
    }
    if (filer->mFilerID == nullptr || filer->mFilerID[0] == '\0') {
        raiseFailed(broker, status, "No System ID specified.");
        return false;
    }
    const size_t size = textLength(filer->mFilerID) + textLength(filer->mHost) +
                        textLength(filer->mUserName) + textLength(filer->mPwd) + 22;
    char *line = static_cast<char *>(kvrcalloc(size, 1));
    if (line == nullptr) {
        raiseFailed(broker, status, "Unable to allocate string");
        return false;
    }
    int n = std::snprintf(line, size, "%s:%s:%s:%d:%d:%d:%s", filer->mFilerID,
                          orEmpty(filer->mHost), orEmpty(filer->mUserName),
                          static_cast<int>(filer->mComType), static_cast<int>(filer->mPort),
                          static_cast<int>(filer->mDevice), orEmpty(filer->mPwd));
    const bool fits = n >= 0 && static_cast<size_t>(n) < size;
    if (fits)
        basicEncode(line, size);
    explicit_bzero(line, size);
    kvrfree(line);
    if (!fits) {
        raiseFailed(broker, status, "Unable to allocate string");
        return false;
    }
    return true;
}

// Formats one record and writes its sealed line to the open work copy.
bool writeFilerLine(const CMPIBroker *broker, CMPIStatus *status, FILE *fp, const Filer *filer) {
    if (!formatFilerLine(broker, status, filer))
        return false;
    KStatus ks;
    if (!writeFilerToDisk(fp, filer, &ks.s)) {
        logError(broker, ks.text());
        raiseKALIX(broker, status, ks);
        return false;
    }
    return true;
}

bool buildPaths(const CMPIBroker *broker, CMPIStatus *status, FilerPaths &paths) {
    KStatus ks;
    paths.dat.p = buildFilerDatPath(&ks.s);
    if (paths.dat.p != nullptr && !checkStatus(&ks.s))
        paths.tmp.p = buildFilerTmpPath(&ks.s);
    if (paths.tmp.p != nullptr && !checkStatus(&ks.s))
        paths.back.p = buildFilerBackPath(&ks.s);
    if (paths.back.p == nullptr || checkStatus(&ks.s)) {
        raiseKALIX(broker, status, ks);
        return false;
    }
    return true;
}

void raiseOpenFailure(const CMPIBroker *broker, CMPIStatus *status, const char *path, int err,
                      bool log) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "Unable to open %s, errno: %d", path, err);
    raiseFailed(broker, status, msg);
    if (log)
        logError(broker, msg);
}

// Flushes the work copy to disk and closes it; false with the status raised
// when any of that fails (the rename must never publish a partial file).
bool finishWorkCopy(const CMPIBroker *broker, CMPIStatus *status, FILE *fp, const char *path) {
    bool good = std::fflush(fp) == 0 && fsync(fileno(fp)) == 0;
    int err = errno;
    if (std::fclose(fp) != 0 && good) {
        good = false;
        err = errno;
    }
    if (!good) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Unable to write %s, errno: %d", path, err);
        raiseFailed(broker, status, msg);
        logError(broker, msg);
    }
    return good;
}

void syncDirectoryOf(const char *path) {
    std::string dir(path);
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

enum class BackupRule {
    // A back-up that cannot be made is made afterwards from the new file.
    Lenient,
    // A back-up that cannot be made stops the change before anything moved.
    Strict,
};

// Puts the finished work copy in place of the filer file in one rename; the
// back-up then holds the previous file. The filer file is never removed
// before the rename, so a crash at any point leaves a complete filer file.
bool commitWorkCopy(const CMPIBroker *broker, CMPIStatus *status, const FilerPaths &paths,
                    BackupRule rule) {
    struct stat st;
    const bool hadFile = stat(paths.dat.p, &st) == 0;
    std::remove(paths.back.p);
    bool backedUp = false;
    if (hadFile) {
        // A second name for the current file keeps it intact through the
        // rename; a copy serves where the file system refuses hard links.
        backedUp = link(paths.dat.p, paths.back.p) == 0;
        if (!backedUp) {
            KStatus ks;
            backedUp = copyFilerDat(paths.dat.p, paths.back.p, &ks.s) != 0;
            if (!backedUp)
                std::remove(paths.back.p);   // a part of a back-up is none
        }
        if (!backedUp && rule == BackupRule::Strict) {
            std::remove(paths.tmp.p);
            raiseFailed(broker, status, " Failed to rename filers.dat to filers.dat.back");
            return false;
        }
    }
    if (std::rename(paths.tmp.p, paths.dat.p) != 0) {
        std::remove(paths.tmp.p);
        raiseFailed(broker, status, " Failed to rename filers.dat.tmp to filers.dat");
        return false;
    }
    syncDirectoryOf(paths.dat.p);
    if (!backedUp && rule == BackupRule::Lenient) {
        KStatus ks;
        copyFilerDat(paths.dat.p, paths.back.p, &ks.s);
    }
    return true;
}

// The work copy, made afresh for this change alone: one left by a crash is
// removed first, and the new one is created exclusively, never through a link.
// Only the holder of the file lock gets here.
FILE *openWorkCopy(const char *path) {
    if (unlink(path) != 0 && errno != ENOENT)
        return nullptr;
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, "wb");
    if (fp == nullptr) {
        int err = errno;
        close(fd);
        unlink(path);
        errno = err;
    }
    return fp;
}

// The whole content of a file; an absent file is empty. False with errno set
// when it cannot be read.
bool readFileBytes(const char *path, std::string *out) {
    out->clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            close(fd);
            errno = err;
            return false;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// The exclusive advisory lock on the lock file beside the filer file, held
// from before the file is checked until the change is committed.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() {
        if (fd_ >= 0)
            close(fd_);   // releases the lock
    }
    bool take(const CMPIBroker *broker, CMPIStatus *status, const char *datPath) {
        const std::string path = std::string(datPath) + ".lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        int rc = fd_ < 0 ? -1 : 0;
        while (rc == 0 && flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR)
                rc = -1;
        }
        if (rc == 0)
            return true;
        char msg[160];
        std::snprintf(msg, sizeof msg, "Unable to lock %s, errno: %d", path.c_str(), errno);
        raiseFailed(broker, status, msg);
        logError(broker, msg);
        return false;
    }

private:
    int fd_ = -1;
};

// Adds one line to a copy of the current file (its bytes as just read under
// the file lock) and commits it. Under the list mutex and the file lock.
bool appendToFilerFile(const CMPIBroker *broker, CMPIStatus *status, const FilerPaths &paths,
                       const std::string &current, const Filer *filer) {
    FILE *fp = openWorkCopy(paths.tmp.p);
    if (fp == nullptr) {
        raiseOpenFailure(broker, status, paths.tmp.p, errno, true);
        return false;
    }
    // A file that does not end its last line (edited by hand) gets a line
    // break, or the new line would run on from it.
    bool copied = std::fwrite(current.data(), 1, current.size(), fp) == current.size() &&
                  (current.empty() || current.back() == '\n' || std::fputc('\n', fp) != EOF);
    if (!copied) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "Unable to write %s, errno: %d", paths.tmp.p, errno);
        raiseFailed(broker, status, msg);
        logError(broker, msg);
        std::fclose(fp);
        std::remove(paths.tmp.p);
        return false;
    }
    if (!writeFilerLine(broker, status, fp, filer)) {
        std::fclose(fp);
        std::remove(paths.tmp.p);
        return false;
    }
    if (!finishWorkCopy(broker, status, fp, paths.tmp.p)) {
        std::remove(paths.tmp.p);
        return false;
    }
    return commitWorkCopy(broker, status, paths, BackupRule::Lenient);
}

// Writes every record of the list in list order, except skip, and commits the
// file. Under the list mutex.
bool rewriteFilerFile(const CMPIBroker *broker, CMPIStatus *status, const FilerPaths &paths,
                      const Filer *skip) {
    FILE *fp = openWorkCopy(paths.tmp.p);
    if (fp == nullptr) {
        raiseOpenFailure(broker, status, paths.tmp.p, errno, false);
        return false;
    }
    for (KVRListIter *pos = KVRList_getFirst(gFilers); pos != nullptr;
         pos = KVRList_getNext(gFilers, pos)) {
        const Filer *f = static_cast<const Filer *>(KVRList_getElement(pos));
        if (f == skip)
            continue;
        if (!writeFilerLine(broker, status, fp, f)) {
            std::fclose(fp);
            std::remove(paths.tmp.p);
            return false;
        }
    }
    if (!finishWorkCopy(broker, status, fp, paths.tmp.p)) {
        std::remove(paths.tmp.p);
        return false;
    }
    return commitWorkCopy(broker, status, paths, BackupRule::Strict);
}

// Reads the filer file into the (empty) list. Under the list mutex.
bool loadFilerList(const CMPIBroker *broker, CMPIStatus *status) {
    // The bytes are taken before the records: should the file change in
    // between, the list is newer than what is kept, and the next change reads
    // the file again, which is always safe.
    {
        KStatus pathStatus;
        KText dat(buildFilerDatPath(&pathStatus.s));
        gFileSeenKnown = dat.p != nullptr && readFileBytes(dat.p, &gFileSeen);
    }
    KStatus ks;
    KVRList *read = KVRList_new();
    if (read == nullptr) {
        raiseFailed(broker, status, "Unable to allocate filer list");
        return false;
    }
    if (!getFilersFromDiskFile(read, &ks.s) || checkStatus(&ks.s)) {
        // The reader keeps nothing of a file it cannot read as a whole.
        freeFilers(read);
        logError(broker, ks.text());
        raiseKALIX(broker, status, ks);
        gLoadFailed = true;
        return false;
    }
    KVRList_merge(gFilers, read);
    KVRList_free(read, nullptr);
    gLoadFailed = false;
    return true;
}

// Before a change, under the list mutex and the file lock: when the file is
// no longer the one the list holds (another process changed it, or it could
// not be read at the first use), the list is replaced by what the file holds
// now. The change is refused while the file cannot be read. *current gets
// the file's bytes.
bool syncWithFile(const CMPIBroker *broker, CMPIStatus *status, const FilerPaths &paths,
                  std::string *current) {
    if (!readFileBytes(paths.dat.p, current)) {
        raiseOpenFailure(broker, status, paths.dat.p, errno, true);
        return false;
    }
    if (!gLoadFailed && gFileSeenKnown && *current == gFileSeen)
        return true;
    KStatus ks;
    KVRList *read = KVRList_new();
    if (read == nullptr) {
        raiseFailed(broker, status, "Unable to allocate filer list");
        return false;
    }
    if (!getFilersFromFile(paths.dat.p, read, &ks.s) || checkStatus(&ks.s)) {
        freeFilers(read);
        logError(broker, ks.text());
        raiseKALIX(broker, status, ks);
        return false;
    }
    // Filers that another process removed leave the cache as well.
    for (KVRListIter *pos = KVRList_getFirst(gFilers); pos != nullptr;
         pos = KVRList_getNext(gFilers, pos)) {
        Filer *old = static_cast<Filer *>(KVRList_getElement(pos));
        bool kept = false;
        for (KVRListIter *q = KVRList_getFirst(read); q != nullptr && !kept;
             q = KVRList_getNext(read, q))
            kept = strCompare(static_cast<Filer *>(KVRList_getElement(q))->mFilerID,
                              old->mFilerID) == 0;
        if (!kept) {
            FilerCache_deleteEntry(old);
            deleteCloningMutexNode(old);
        }
    }
    freeFilers(gFilers);
    gFilers = read;
    gFileSeen = *current;
    gFileSeenKnown = true;
    gLoadFailed = false;
    return true;
}

// After a committed change, still under the file lock: the new file is the
// one the list holds.
void rememberFile(const FilerPaths &paths) {
    gFileSeenKnown = readFileBytes(paths.dat.p, &gFileSeen);
}

// Makes the list mutex and the list once, reading the file the first time.
bool ensureFilerList(const CMPIBroker *broker, CMPIStatus *status) {
    if (broker == nullptr) {
        kvr::setBareRc(status, CMPI_RC_ERR_FAILED);
        return false;
    }
    {
        std::lock_guard<std::mutex> setup(gSetupMutex);
        if (gListMutex == nullptr) {
            if (!hasOS(broker) || (gListMutex = broker->xft->newMutex(0)) == nullptr) {
                raiseFailed(broker, status, "Unable to allocate Mutex");
                logError(broker, "Unable to allocate Mutex!");
                return false;
            }
            gListOS = broker->xft;
        }
    }
    BrokerLock lock(gListOS, gListMutex);
    if (gFilers == nullptr) {
        gFilers = KVRList_new();
        if (gFilers == nullptr) {
            raiseFailed(broker, status, "Unable to allocate filer list");
            return false;
        }
        return loadFilerList(broker, status);
    }
    return true;
}

bool ensureFilerCallbackList(const CMPIBroker *broker) {
    std::lock_guard<std::mutex> setup(gSetupMutex);
    if (gCallbackMutex == nullptr) {
        if (!hasOS(broker) || (gCallbackMutex = broker->xft->newMutex(0)) == nullptr) {
            logError(broker, "Unable to allocate Mutex!");
            return false;
        }
        gCallbackOS = broker->xft;
    }
    if (gCallbacks == nullptr)
        gCallbacks = KVRList_new();
    return gCallbacks != nullptr;
}

void *callbackElement(pFilerCallback callback) {
    return reinterpret_cast<void *>(callback);
}

// Calls every subscriber in subscription order. Never under the list mutex.
void notifyFilerChange(FilerReason reason, const Filer *filer) {
    CMPI_MUTEX_TYPE mutex;
    const CMPIBrokerExtFT *os;
    {
        std::lock_guard<std::mutex> setup(gSetupMutex);
        mutex = gCallbackMutex;
        os = gCallbackOS;
    }
    if (mutex == nullptr)
        return;
    BrokerLock lock(os, mutex);
    for (KVRListIter *pos = KVRList_getFirst(gCallbacks); pos != nullptr;
         pos = KVRList_getNext(gCallbacks, pos)) {
        pFilerCallback callback = reinterpret_cast<pFilerCallback>(KVRList_getElement(pos));
        if (callback != nullptr)
            callback(reason, filer);
    }
}

// Tells the storage-access cache of a new filer; nothing of it is reported.
void cacheAddFiler(const Filer *filer) {
    KStatus ks;
    FilerCache_addEntry(filer, 1, &ks.s);
    if (checkStatus(&ks.s)) {
        clearKALIXStatus(&ks.s);
        FilerCache_addEntry(filer, 0, &ks.s);
    }
}

// The status to work on: the caller's, or a local one the caller did not ask for.
struct StatusArg {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIStatus *p;
    explicit StatusArg(CMPIStatus *status) : p(status != nullptr ? status : &local) {}
    StatusArg(const StatusArg &) = delete;
    StatusArg &operator=(const StatusArg &) = delete;
    ~StatusArg() { kvr::dropStatus(local); }
};

// The first filer of a copy of the list one of whose IPv4 addresses is
// address. The filers are asked outside the list mutex, so a slow filer holds
// up neither the registry nor the other lookups. With stopAtFailure the first
// filer whose addresses cannot be read ends the search with its error;
// without, it is passed over (traced) and the search goes on.
Filer *findFilerOfAddress(const CMPIBroker *broker, CMPIStatus *status, const char *address,
                          bool stopAtFailure) {
    if (!ensureFilerList(broker, status))
        return nullptr;
    KVRList *copy;
    {
        BrokerLock lock(gListOS, gListMutex);
        copy = KVRList_copy(gFilers, copyFilerElement, freeFilerElement);
    }
    if (copy == nullptr) {
        raiseFailed(broker, status, kInsufficientMemory);
        return nullptr;
    }
    Filer *found = nullptr;
    for (KVRListIter *pos = KVRList_getFirst(copy); pos != nullptr && found == nullptr;
         pos = KVRList_getNext(copy, pos)) {
        const Filer *f = static_cast<const Filer *>(KVRList_getElement(pos));
        if (f == nullptr)
            continue;
        KStatus ks;
        KVRList *addresses = getAllIPV4IPs(f, ks.get());
        if (ks.failed() || addresses == nullptr) {
            KVRList_free(addresses, kvrfree);
            if (stopAtFailure) {
                raiseKALIX(broker, status, ks);
                break;
            }
            std::string text = std::string("Addresses of filer ") + orEmpty(f->mHost) +
                               " unreadable: " + orEmpty(ks.text());
            traceInfo(broker, text.c_str());
            continue;
        }
        for (KVRListIter *a = KVRList_getFirst(addresses); a != nullptr;
             a = KVRList_getNext(addresses, a)) {
            if (strCompare(static_cast<const char *>(KVRList_getElement(a)), address) == 0) {
                found = copyFiler(f);
                if (found == nullptr)
                    raiseFailed(broker, status, kInsufficientMemory);
                break;
            }
        }
        KVRList_free(addresses, kvrfree);
        if (found == nullptr && !ok(status))
            break;
    }
    freeFilers(copy);
    return found;
}

} // namespace

extern "C" {

KVRList *getFilerList(const CMPIBroker *broker, CMPIStatus *status) {
    broker = effectiveBroker(broker);
    StatusArg st(status);
    clearCMPIError(broker, st.p);
    if (!ensureFilerList(broker, st.p)) {
        logError(broker, nullptr, st.p->msg);
        return nullptr;
    }
    KVRList *copy;
    {
        BrokerLock lock(gListOS, gListMutex);
        copy = KVRList_copy(gFilers, copyFilerElement, freeFilerElement);
    }
    if (copy == nullptr)
        raiseFailed(broker, st.p, kInsufficientMemory);
    logWarning(broker, "Got List of Filers.");
    return copy;
}

KVRList *getFilers(CMPIStatus *status, const CMPIBroker *broker) {
    broker = effectiveBroker(broker);
    StatusArg st(status);
    KVRList *list = getFilerList(broker, st.p);
    if (list == nullptr && ok(st.p))
        raiseFailed(broker, st.p, "unable to get list!");
    return list;
}

Filer *filerExists(const CMPIBroker *broker, CMPIStatus *status, const char *filerID) {
    broker = effectiveBroker(broker);
    StatusArg st(status);
    if (!ensureFilerList(broker, st.p))
        return nullptr;
    Filer *copy = nullptr;
    bool copyFailed = false;
    {
        BrokerLock lock(gListOS, gListMutex);
        const Filer *found = findFilerByID(filerID);
        if (found != nullptr) {
            copy = copyFiler(found);
            copyFailed = copy == nullptr;
        }
    }
    if (copyFailed)
        raiseFailed(broker, st.p, kInsufficientMemory);
    return copy;
}

Filer *getFilerByName(CMPIStatus *status, const CMPIBroker *broker, const CMPIContext *context,
                      const CMPIObjectPath *path, const char *filerID, unsigned long port) {
    (void)context;
    (void)path;
    (void)port;
    broker = effectiveBroker(broker);
    StatusArg st(status);
    Filer *filer = filerExists(broker, st.p, filerID);
    if (filer == nullptr && ok(st.p))
        raiseCMPIError(broker, st.p, CMPI_RC_ERR_NOT_FOUND, "KALIX_FilerData Instance not found");
    return filer;
}

Filer *filerExistsFromKeys(const CMPIBroker *broker, CMPIStatus *status, const char *host,
                           unsigned int port) {
    broker = effectiveBroker(broker);
    StatusArg st(status);
    if (!ensureFilerList(broker, st.p)) {
        // An unreadable list reads as "not registered".
        clearCMPIError(broker, st.p);
        return nullptr;
    }
    Filer *copy = nullptr;
    bool copyFailed = false;
    {
        BrokerLock lock(gListOS, gListMutex);
        for (KVRListIter *pos = KVRList_getFirst(gFilers); pos != nullptr;
             pos = KVRList_getNext(gFilers, pos)) {
            const Filer *f = static_cast<const Filer *>(KVRList_getElement(pos));
            if (f != nullptr && strCompare(f->mHost, host) == 0 && f->mPort == port) {
                copy = copyFiler(f);
                copyFailed = copy == nullptr;
                break;
            }
        }
    }
    if (copyFailed)
        raiseFailed(broker, st.p, kInsufficientMemory);
    return copy;
}

Filer *findFilerByIPAddress(const CMPIBroker *broker, const char *address, CMPIStatus *status) {
    broker = effectiveBroker(broker);
    StatusArg st(status);
    return findFilerOfAddress(broker, st.p, address, true);
}

Filer *findTrapSenderFiler(const CMPIBroker *broker, const char *address) {
    broker = effectiveBroker(broker);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    Filer *f = findFilerOfAddress(broker, &st, address, false);
    kvr::dropStatus(st);
    return f;
}

CMPIStatus addFilerToList(const CMPIBroker *broker, Filer *filer) {
    broker = effectiveBroker(broker);
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    if (!ensureFilerList(broker, &status))
        return status;
    if (!formatFilerLine(broker, &status, filer))
        return status;
    FilerPaths paths;
    if (!buildPaths(broker, &status, paths))
        return status;
    // Our own copy serves the subscribers and the cache once the list mutex is
    // released: from then on the list's record may be removed and freed by
    // another thread at any time.
    FilerHolder mine(copyFiler(filer));
    if (mine.p == nullptr) {
        raiseFailed(broker, &status, kInsufficientMemory);
        return status;
    }
    {
        BrokerLock lock(gListOS, gListMutex);
        FileLock fileLock;
        std::string current;
        if (!fileLock.take(broker, &status, paths.dat.p) ||
            !syncWithFile(broker, &status, paths, &current))
            return status;
        // Another process may have registered the same storage system since
        // this one looked; a second line of one filer ID would be ambiguous.
        if (findFilerByID(filer->mFilerID) != nullptr) {
            raiseCMPIError(broker, &status, CMPI_RC_ERR_ALREADY_EXISTS,
                           "The specified Filer already exists");
            return status;
        }
        if (!addCloningMutexNode(mine.p)) {
            raiseFailed(broker, &status, "Unable to add a Cloning Mutex Node.");
            return status;
        }
        if (!KVRList_append(gFilers, filer)) {
            traceInfo(broker, "Insufficient memory appending filer to list");
            deleteCloningMutexNode(mine.p);
            raiseFailed(broker, &status, "Insufficient memory appending filer to list");
            return status;
        }
        if (!appendToFilerFile(broker, &status, paths, current, filer)) {
            KVRList_remove(gFilers, filer);
            deleteCloningMutexNode(mine.p);
            return status;
        }
        rememberFile(paths);
    }
    notifyFilerChange(filerAdd, mine.p);
    cacheAddFiler(mine.p);
    return status;
}

void removeFilerFromList(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer) {
    broker = effectiveBroker(broker);
    StatusArg st(status);
    if (!ensureFilerList(broker, st.p))
        return;
    if (filer == nullptr) {
        raiseFailed(broker, st.p, "No filer passed in.");
        return;
    }
    FilerPaths paths;
    if (!buildPaths(broker, st.p, paths))
        return;
    {
        BrokerLock lock(gListOS, gListMutex);
        FileLock fileLock;
        std::string current;
        if (!fileLock.take(broker, st.p, paths.dat.p) || !syncWithFile(broker, st.p, paths, &current))
            return;
        Filer *found = findFilerByID(filer->mFilerID);
        if (!rewriteFilerFile(broker, st.p, paths, found))
            return;
        rememberFile(paths);
        if (found != nullptr) {
            KVRList_remove(gFilers, found);
            FilerCache_deleteEntry(found);
            deleteCloningMutexNode(found);
            freeFiler(found);
        }
    }
    if (ok(st.p))
        notifyFilerChange(filerRemove, filer);
}

void modifyFiler(const CMPIBroker *broker, CMPIStatus *status, const Filer *oldFiler,
                 Filer *newFiler) {
    broker = effectiveBroker(broker);
    StatusArg st(status);
    clearCMPIError(broker, st.p);
    if (!ensureFilerList(broker, st.p))
        return;
    if (!formatFilerLine(broker, st.p, newFiler))
        return;
    FilerPaths paths;
    if (!buildPaths(broker, st.p, paths))
        return;
    FilerHolder mine(copyFiler(newFiler));
    if (mine.p == nullptr) {
        raiseFailed(broker, st.p, kInsufficientMemory);
        return;
    }
    const char *oldID = oldFiler != nullptr ? oldFiler->mFilerID : nullptr;
    {
        BrokerLock lock(gListOS, gListMutex);
        FileLock fileLock;
        std::string current;
        if (!fileLock.take(broker, st.p, paths.dat.p) || !syncWithFile(broker, st.p, paths, &current))
            return;
        Filer *found = oldID != nullptr ? findFilerByID(oldID) : nullptr;
        // A registration removed meanwhile (by another process or thread) is
        // not brought back by a change of it.
        if (found == nullptr) {
            raiseCMPIError(broker, st.p, CMPI_RC_ERR_NOT_FOUND, "KALIX_FilerData Instance not found");
            return;
        }
        const bool sameID = strCompare(found->mFilerID, newFiler->mFilerID) == 0;
        const bool newIDRegistered = findFilerByID(newFiler->mFilerID) != nullptr;
        if (!addCloningMutexNode(mine.p)) {
            raiseFailed(broker, st.p, "Unable to add a Cloning Mutex Node.");
            return;
        }
        if (!KVRList_append(gFilers, newFiler)) {
            traceInfo(broker, "Insufficient memory appending filer to list");
            if (!newIDRegistered)
                deleteCloningMutexNode(mine.p);
            raiseFailed(broker, st.p, "Insufficient memory appending filer to list");
            return;
        }
        // The new record already stands at the end of the list; the file is
        // written from the list without the old one.
        if (!rewriteFilerFile(broker, st.p, paths, found)) {
            KVRList_remove(gFilers, newFiler);
            if (!newIDRegistered)
                deleteCloningMutexNode(mine.p);
            return;
        }
        rememberFile(paths);
        KVRList_remove(gFilers, found);
        FilerCache_deleteEntry(found);
        if (!sameID)
            deleteCloningMutexNode(found);
        freeFiler(found);
    }
    if (oldFiler != nullptr)
        notifyFilerChange(filerRemove, oldFiler);
    notifyFilerChange(filerAdd, mine.p);
    cacheAddFiler(mine.p);
}

int subscribeToFilerChange(const CMPIBroker *broker, const CMPIContext *context,
                           pFilerCallback callback) {
    (void)context;
    broker = effectiveBroker(broker);
    if (callback == nullptr || !ensureFilerCallbackList(broker))
        return 0;
    BrokerLock lock(gCallbackOS, gCallbackMutex);
    return KVRList_append(gCallbacks, callbackElement(callback)) != 0;
}

int unsubscribeToFilerChange(const CMPIBroker *broker, const CMPIContext *context,
                             pFilerCallback callback) {
    (void)context;
    broker = effectiveBroker(broker);
    if (callback == nullptr || !ensureFilerCallbackList(broker))
        return 0;
    BrokerLock lock(gCallbackOS, gCallbackMutex);
    return KVRList_remove(gCallbacks, callbackElement(callback)) != 0;
}

} // extern "C"
