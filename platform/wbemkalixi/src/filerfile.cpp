// The filer file: paths in the data directory, the sealed line encoding, reader and writer.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "internal.h"

namespace {

// Keeps filer records in a text file in the data directory, one sealed line for each record, and
// reads them back. Writing runs from a Filer through escaped colon-joined fields, AES-256-GCM and
// base64 to a tagged line; reading takes the steps backwards and rejects a line that does not
// verify. Both directions share a key file beside the records, which loadKey creates on the first
// write. Reading a file is all or nothing: one bad line leaves the caller's list as it was.
constexpr const char *kDefaultDataDir = "/var/lib/kalix";
constexpr const char *kKeyFile = "filers.key";
constexpr const char *kDatFile = "filers.dat";
constexpr const char *kLineTag = "KX1:";
constexpr size_t kKeyLen = 32;
// A sealed line holds nonce, ciphertext and tag in this order. A plaintext of 40 bytes becomes 12
// + 40 + 16 = 68 bytes, or 92 base64 characters after the line tag.
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
constexpr size_t kMaxLine = 64 * 1024;
// The fields in order are ID, host, user, transport, port, device and password. basicEncode relies
// on the password being last to mask it.
constexpr int kFieldCount = 7;

std::string errnoText(int e) {
    char buf[128];
    return std::string(strerror_r(e, buf, sizeof buf));
}

// mkdir -p with mode 0700 for what it makes.
bool makeDirs(const std::string &dir, std::string *why) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        *why = dir + " is not a directory";
        return false;
    }
    // Parents come first: for /a/b/c the calls go down as far as /a, and the missing directories
    // are made on the way back. The test slash > 0 ends the recursion below the root, and a name
    // without a slash has no parent to make.
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirs(dir.substr(0, slash), why)) return false;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "Unable to create data directory " + dir + ": " + errnoText(errno);
        return false;
    }
    return true;
}

bool dataDir(std::string *dir, KALIXStatus *status) {
    std::string d = kvr::envOr("KALIX_DATA_DIR", kDefaultDataDir);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    std::string why;
    if (!makeDirs(d, &why)) {
        kvr::fail(status, why);
        return false;
    }
    *dir = d;
    return true;
}

char *buildPath(const char *file, KALIXStatus *status) {
    std::string dir;
    if (!dataDir(&dir, status)) return nullptr;
    char *p = kvr::dupString(dir + "/" + file);
    if (p == nullptr) kvr::fail(status, "Insufficient memory");
    return p;
}

// read may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on until
// n bytes are in. End of file before that is a failure.
bool readAll(int fd, unsigned char *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Missing is kept apart from Bad because loadKey may make a new key only when there is none; a
// file that is unreadable or of the wrong size stays untouched.
enum class KeyRead { Ok, Missing, Bad };

KeyRead readKey(const std::string &path, unsigned char *key, std::string *why) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return KeyRead::Missing;
        *why = path + ": " + errnoText(errno);
        return KeyRead::Bad;
    }
    struct stat st;
    // The checks go through the open descriptor, so they concern the very file that is read. A
    // size other than 32 bytes is refused before any byte is taken.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<size_t>(st.st_size) == kKeyLen && readAll(fd, key, kKeyLen);
    close(fd);
    if (!ok) *why = path + " is not a key file";
    return ok ? KeyRead::Ok : KeyRead::Bad;
}

// Whether the filer file holds a line, that is a record sealed with some key.
bool holdsLines(const std::string &path) {
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return false;
    bool found = false;
    // A file of nothing but line breaks counts as empty, which matches the reader, where blank
    // lines are skipped. The first other byte ends the scan.
    for (int c; !found && (c = std::fgetc(fp)) != EOF;)
        found = c != '\n' && c != '\r';
    std::fclose(fp);
    return found;
}

enum class KeyUse { Read, Write };

// The key of the data directory, made on first use. Concurrent first uses agree on one key:
// each writes a private file and links it into place; the losers read the winner's key.
// A key is made only for writing into a filer file that holds no line yet: a new key beside
// existing lines would leave them unreadable for good.
bool loadKey(unsigned char *key, KALIXStatus *status, KeyUse use) {
    std::string dir;
    if (!dataDir(&dir, status)) return false;
    std::string path = dir + "/" + kKeyFile;
    std::string why;
    KeyRead r = readKey(path, key, &why);
    if (r == KeyRead::Ok) return true;
    if (r == KeyRead::Bad) {
        kvr::fail(status, "Unable to read the filer key: " + why);
        return false;
    }
    const std::string dat = dir + "/" + kDatFile;
    if (use == KeyUse::Read || holdsLines(dat)) {
        kvr::fail(status, "The filer key file " + path + " is missing; the filer file " + dat +
                              " cannot be read without it");
        return false;
    }
    unsigned char fresh[kKeyLen];
    if (RAND_bytes(fresh, sizeof fresh) != 1) {
        kvr::fail(status, "Unable to make a filer key: no random bytes");
        return false;
    }
    // The process ID and the address of a local on this thread's stack keep the names of
    // concurrent writers apart; O_EXCL refuses a leftover file of the same name.
    std::string tmp = path + ".new." + std::to_string(getpid()) + "." +
                      std::to_string(reinterpret_cast<uintptr_t>(&fresh));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        kvr::fail(status, "Unable to create " + tmp + ": " + errnoText(errno));
        OPENSSL_cleanse(fresh, sizeof fresh);
        return false;
    }
    bool ok = writeAll(fd, fresh, sizeof fresh) && fsync(fd) == 0;
    close(fd);
    OPENSSL_cleanse(fresh, sizeof fresh);
    // The key is synced before it gets its final name. link refuses an existing target, where a
    // rename would replace a key that others may already have used, so EEXIST is no error: the
    // readKey below fetches whichever key holds the name.
    if (ok && link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
    unlink(tmp.c_str());
    if (!ok || readKey(path, key, &why) != KeyRead::Ok) {
        kvr::fail(status, "Unable to store the filer key in " + path);
        return false;
    }
    return true;
}

// Wipes the key on every way out of the function that declares it, exceptions included. The array
// holds a key only after loadKey has succeeded.
struct KeyGuard {
    unsigned char key[kKeyLen];
    ~KeyGuard() { OPENSSL_cleanse(key, sizeof key); }
};

// Field escapes: '%', ':' and line breaks become %XX; a NULL text is "%N".
void escapeInto(std::string &out, const char *s) {
    if (s == nullptr) {
        out += "%N";
        return;
    }
    // Escaping the colon keeps the number of fields fixed: host a:b becomes a%3Ab. As the percent
    // sign is escaped too, a literal %N is stored as %25N and cannot be taken for null.
    for (const char *p = s; *p; ++p) {
        switch (*p) {
            case '%': out += "%25"; break;
            case ':': out += "%3A"; break;
            case '\n': out += "%0A"; break;
            case '\r': out += "%0D"; break;
            default: out += *p;
        }
    }
}

int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// false when the field is malformed; *isNull for "%N".
bool unescape(std::string_view in, std::string *out, bool *isNull) {
    *isNull = false;
    if (in == "%N") {
        *isNull = true;
        return true;
    }
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            *out += in[i];
            continue;
        }
        // Two digits must follow the percent sign: in a%3 it stands at index 1, and 1 + 2 is not
        // below the size 3, so the field is refused.
        if (i + 2 >= in.size()) return false;
        int h = hexVal(in[i + 1]), l = hexVal(in[i + 2]);
        // %00 is refused because a NUL would cut the text short once it is used as a C string.
        if (h < 0 || l < 0 || (h == 0 && l == 0)) return false;
        *out += static_cast<char>(h * 16 + l);
        i += 2;
    }
    return true;
}

bool parseUnsigned(const std::string &s, unsigned long max, unsigned long *v) {
    // Ten digits cover every 32-bit value, and the cap keeps the sum within a 64-bit unsigned
    // long, so the comparison with max sees the true number.
    if (s.empty() || s.size() > 10) return false;
    unsigned long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n > max) return false;
    *v = n;
    return true;
}

std::string base64(const unsigned char *data, size_t n) {
    // Each three bytes, the last group rounded up, make four characters: 68 bytes need 92. The
    // extra byte takes the NUL that EVP_EncodeBlock appends, and resize drops it.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data, static_cast<int>(n));
    out.resize(static_cast<size_t>(len));
    return out;
}

bool unbase64(std::string_view in, std::vector<unsigned char> *out) {
    if (in.empty() || in.size() % 4 != 0) return false;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '/' || (c == '=' && i >= in.size() - 2);
        if (!ok) return false;
    }
    // EVP_DecodeBlock counts padding as zero bytes: AA== decodes to three bytes, and a pad of 2
    // leaves the one real byte.
    size_t pad = (in.back() == '=') + (in.size() >= 2 && in[in.size() - 2] == '=');
    out->assign(in.size() / 4 * 3, 0);
    int len = EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char *>(in.data()),
                              static_cast<int>(in.size()));
    if (len < 0 || static_cast<size_t>(len) < pad) return false;
    out->resize(static_cast<size_t>(len) - pad);
    return true;
}

struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Authenticated with each record but not stored in it. seal and unseal must pass the same bytes,
// or the tag does not verify.
const unsigned char kAad[] = {'K', 'X', '1'};

bool seal(const unsigned char *key, const std::string &plain, std::string *line) {
    std::vector<unsigned char> buf(kNonceLen + plain.size() + kTagLen);
    // Each record gets a new random nonce, because GCM loses its protection when a nonce repeats
    // under one key. It goes in front of the ciphertext, where unseal finds it.
    if (RAND_bytes(buf.data(), kNonceLen) != 1) return false;
    CipherCtx c;
    int len = 0;
    // GCM fixes the order: key and nonce, associated data with a null output, the text, then
    // Final, after which the tag can be read. GCM does not pad, so the ciphertext is as long as
    // plain and the tag starts right behind it.
    bool ok = c.ctx != nullptr &&
              EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, buf.data()) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &len, kAad, sizeof kAad) == 1 &&
              EVP_EncryptUpdate(c.ctx, buf.data() + kNonceLen, &len,
                                reinterpret_cast<const unsigned char *>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(c.ctx, buf.data() + kNonceLen + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen,
                                  buf.data() + kNonceLen + plain.size()) == 1;
    if (ok) *line = std::string(kLineTag) + base64(buf.data(), buf.size());
    OPENSSL_cleanse(buf.data(), buf.size());
    return ok;
}

bool unseal(const unsigned char *key, std::string_view line, std::string *plain) {
    if (line.substr(0, std::strlen(kLineTag)) != kLineTag) return false;
    std::vector<unsigned char> buf;
    // Fewer than 12 + 16 = 28 bytes cannot hold nonce and tag, and the subtraction for clen would
    // wrap around.
    if (!unbase64(line.substr(std::strlen(kLineTag)), &buf) || buf.size() < kNonceLen + kTagLen)
        return false;
    size_t clen = buf.size() - kNonceLen - kTagLen;
    std::string out(clen, '\0');
    CipherCtx c;
    int len = 0;
    // DecryptUpdate yields text that is not yet verified; the tag is set next and DecryptFinal_ex
    // compares it. So out goes to the caller only after Final has succeeded and is wiped
    // otherwise.
    bool ok = c.ctx != nullptr &&
              EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, buf.data()) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &len, kAad, sizeof kAad) == 1 &&
              EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                                buf.data() + kNonceLen, static_cast<int>(clen)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen,
                                  buf.data() + kNonceLen + clen) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &len) == 1;
    if (ok) *plain = std::move(out); else kvr::wipe(out);
    return ok;
}

Filer *decodeWithKey(const unsigned char *key, std::string_view line, std::string *why) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::string plain;
    if (!unseal(key, line, &plain)) {
        *why = "does not decode (wrong key or altered)";
        return nullptr;
    }
    std::string fields[kFieldCount];
    bool nulls[kFieldCount] = {};
    size_t start = 0;
    int n = 0;
    bool ok = true;
    // Each of the first six fields must end at a colon and the seventh must have none after it, so
    // a missing field fails as well as a surplus one.
    for (; n < kFieldCount && ok; ++n) {
        size_t colon = plain.find(':', start);
        bool last = n == kFieldCount - 1;
        if (last != (colon == std::string::npos)) ok = false;
        else {
            std::string_view f(plain.data() + start, (last ? plain.size() : colon) - start);
            ok = unescape(f, &fields[n], &nulls[n]);
            start = colon + 1;
        }
    }
    // plain contains the password. Its other copy, fields[6], is still needed by newFiler and is
    // wiped after that.
    kvr::wipe(plain);
    unsigned long com = 0, port = 0, dev = 0;
    Filer *f = nullptr;
    // The three numbers must be present and in range before they are cast, so that no value beyond
    // CX_HTTPS or CX_JQN becomes an enum.
    if (ok && !nulls[3] && !nulls[4] && !nulls[5] && parseUnsigned(fields[3], CX_HTTPS, &com) &&
        parseUnsigned(fields[4], 65535, &port) && parseUnsigned(fields[5], CX_JQN, &dev)) {
        auto txt = [&](int i) { return nulls[i] ? nullptr : fields[i].c_str(); };
        f = newFiler(txt(0), txt(1), txt(2), txt(6), static_cast<CXTransport>(com),
                     static_cast<unsigned int>(port), static_cast<CXDeviceType>(dev));
        if (f == nullptr) *why = "Insufficient memory";
    } else {
        *why = "is not a filer record";
    }
    kvr::wipe(fields[6]);
    return f;
}

}  // namespace

extern "C" {

// Gives the directory itself without a file name; buildFilerDatPath gives the path of the file.
char *buildDatFilePath(KALIXStatus *status) {
    std::string dir;
    if (!dataDir(&dir, status)) return nullptr;
    char *p = kvr::dupString(dir);
    if (p == nullptr) kvr::fail(status, "Insufficient memory");
    return p;
}

char *buildFilerDatPath(KALIXStatus *status) { return buildPath(kDatFile, status); }
char *buildFilerTmpPath(KALIXStatus *status) { return buildPath("filers.dat.tmp", status); }
char *buildFilerBackPath(KALIXStatus *status) { return buildPath("filers.dat.back", status); }

FILE *kvrOpenDataFile(const char *path, const char *mode) {
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    std::string m(mode);
    m.erase(std::remove(m.begin(), m.end(), 'b'), m.end());
    int flags;
    if (m == "r") flags = O_RDONLY;
    else if (m == "r+") flags = O_RDWR;
    else if (m == "w") flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (m == "w+") flags = O_RDWR | O_CREAT | O_TRUNC;
    else if (m == "a") flags = O_WRONLY | O_CREAT | O_APPEND;
    else if (m == "a+") flags = O_RDWR | O_CREAT | O_APPEND;
    else {
        errno = EINVAL;
        return nullptr;
    }
    int fd = ::open(path, flags | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The mode passed to open takes effect only when the file is created. fchmod brings an
    // existing file opened for writing to 0600 as well; a read-only open leaves the permissions
    // alone.
    if ((flags & O_ACCMODE) != O_RDONLY && fchmod(fd, 0600) != 0) {
        // close may change errno, and callers go by it, as getFilersFromFile does for ENOENT.
        int e = errno;
        close(fd);
        errno = e;
        return nullptr;
    }
    FILE *fp = fdopen(fd, mode);
    if (fp == nullptr) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return fp;
}

// Masks the last field of an unsealed line in place: a:b:c:1:80:0:pw becomes a:b:c:1:80:0:** with
// the length unchanged. It returns 0 and changes nothing when the buffer has no terminator or the
// line has fewer than six colons.
int basicEncode(char *line, size_t size) {
    if (line == nullptr || size == 0) return 0;
    size_t len = strnlen(line, size);
    if (len == size) return 0;  // not terminated within the buffer
    int colons = 0;
    size_t i = 0;
    for (; i < len && colons < kFieldCount - 1; ++i) {
        if (line[i] == ':') ++colons;
    }
    if (colons < kFieldCount - 1) return 0;
    std::memset(line + i, '*', len - i);
    return 1;
}

char *encodeFilerLine(const Filer *filer, KALIXStatus *status) {
    if (filer == nullptr || filer->mFilerID == nullptr || filer->mFilerID[0] == '\0') {
        kvr::fail(status, "No System ID specified.");
        return nullptr;
    }
    KeyGuard k;
    if (!loadKey(k.key, status, KeyUse::Write)) return nullptr;
    std::string plain;
    escapeInto(plain, filer->mFilerID);
    plain += ':';
    escapeInto(plain, filer->mHost);
    plain += ':';
    escapeInto(plain, filer->mUserName);
    plain += ':' + std::to_string(static_cast<int>(filer->mComType)) + ':' +
             std::to_string(filer->mPort) + ':' + std::to_string(static_cast<int>(filer->mDevice)) + ':';
    escapeInto(plain, filer->mPwd);
    std::string line;
    bool ok = seal(k.key, plain, &line);
    kvr::wipe(plain);
    if (!ok) {
        kvr::fail(status, "Unable to encrypt the filer record");
        return nullptr;
    }
    char *out = kvr::dupString(line);
    if (out == nullptr) kvr::fail(status, "Insufficient memory");
    return out;
}

Filer *decodeFilerLine(const char *line, KALIXStatus *status) {
    if (line == nullptr) {
        kvr::fail(status, "No filer line given");
        return nullptr;
    }
    KeyGuard k;
    if (!loadKey(k.key, status, KeyUse::Read)) return nullptr;
    std::string why;
    Filer *f = decodeWithKey(k.key, line, &why);
    if (f == nullptr) kvr::fail(status, "The filer line " + why);
    return f;
}

int writeFilerToDisk(FILE *fp, const Filer *filer, KALIXStatus *status) {
    if (fp == nullptr) {
        kvr::fail(status, "No filer file to write to");
        return 0;
    }
    char *line = encodeFilerLine(filer, status);
    if (line == nullptr) return 0;
    // Flushed, not synced: the writer of a whole file syncs it once before it
    // puts it in place, which a sync per line would only slow down.
    bool ok = std::fputs(line, fp) >= 0 && std::fputc('\n', fp) != EOF && std::fflush(fp) == 0;
    int e = errno;
    kvrfree(line);
    if (!ok) {
        kvr::fail(status, "Unable to write the filer file: " + errnoText(e));
        return 0;
    }
    return 1;
}

int getFilersFromFile(const char *path, KVRList *list, KALIXStatus *status) {
    if (path == nullptr || list == nullptr) {
        kvr::fail(status, "No filer file or list given");
        return 0;
    }
    FILE *fp = kvrOpenDataFile(path, "rb");
    if (fp == nullptr) {
        // No file yet means no filers: success, with list unchanged.
        if (errno == ENOENT) return 1;
        kvr::fail(status, std::string("Unable to open ") + path + ": " + errnoText(errno));
        return 0;
    }
    KeyGuard k;
    bool keyOk = false;
    // Records collect in a private list and join the caller's after the last line has decoded, so
    // a failure halfway adds nothing.
    KVRList *read = KVRList_new();
    std::string why;
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    int lineNo = 0;
    bool ok = read != nullptr;
    if (!ok) why = "Insufficient memory";
    while (ok && (n = getline(&buf, &cap, fp)) >= 0) {
        ++lineNo;
        std::string_view l(buf, static_cast<size_t>(n));
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
        if (l.empty()) continue;
        // The key is loaded at the first line with content, so an empty file reads without error
        // even before a key exists.
        if (!keyOk) {
            // loadKey has put its reason on status; why stays empty so that the reason is not
            // overwritten below.
            if (!loadKey(k.key, status, KeyUse::Read)) {
                ok = false;
                break;
            }
            keyOk = true;
        }
        std::string lineWhy;
        Filer *f = l.size() > kMaxLine ? nullptr : decodeWithKey(k.key, l, &lineWhy);
        if (f == nullptr) {
            if (lineWhy.empty()) lineWhy = "is too long";
            why = std::string("Line ") + std::to_string(lineNo) + " of " + path + " " + lineWhy;
            ok = false;
        } else if (!KVRList_append(read, f)) {
            freeFiler(f);
            why = "Insufficient memory";
            ok = false;
        }
    }
    if (ok && std::ferror(fp)) {
        why = std::string("Unable to read ") + path;
        ok = false;
    }
    std::free(buf);
    std::fclose(fp);
    if (!ok) {
        if (!why.empty()) kvr::fail(status, why);
        freeFilers(read);
        return 0;
    }
    KVRList_merge(list, read);
    // The null destructor drops the list alone, as its records have passed to the caller's list.
    KVRList_free(read, nullptr);
    return 1;
}

int getFilersFromDiskFile(KVRList *list, KALIXStatus *status) {
    char *path = buildFilerDatPath(status);
    if (path == nullptr) return 0;
    int rc = getFilersFromFile(path, list, status);
    kvrfree(path);
    return rc;
}

int copyFilerDat(const char *from, const char *to, KALIXStatus *status) {
    if (from == nullptr || to == nullptr) {
        kvr::fail(status, "No path given for the filer file copy");
        return 0;
    }
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    // A missing source is accepted and gives an empty destination, which getFilersFromFile reads
    // as no filers.
    if (in < 0 && errno != ENOENT) {
        kvr::fail(status, std::string("Unable to open ") + from + ": " + errnoText(errno));
        return 0;
    }
    FILE *out = kvrOpenDataFile(to, "wb");
    if (out == nullptr) {
        kvr::fail(status, std::string("Unable to open ") + to + ": " + errnoText(errno));
        if (in >= 0) close(in);
        return 0;
    }
    bool ok = true;
    if (in >= 0) {
        char buf[8192];
        ssize_t r;
        while ((r = read(in, buf, sizeof buf)) != 0) {
            if (r < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (std::fwrite(buf, 1, static_cast<size_t>(r), out) != static_cast<size_t>(r)) {
                ok = false;
                break;
            }
        }
        close(in);
    }
    // fflush hands the stdio buffer to the kernel before fsync forces it to disk; the other way
    // round the last bytes would miss the sync. fclose stands first in the next expression so that
    // it runs even after a failure.
    ok = ok && std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) {
        kvr::fail(status, std::string("Unable to copy ") + from + " to " + to);
        return 0;
    }
    return 1;
}

}  // extern "C"
