// Filer records and instance IDs.
#include <cstring>

#include <openssl/crypto.h>

#include "internal.h"

extern "C" {

// Builds, copies, compares and frees Filer records, whose four strings are separate heap copies,
// and packs a filer ID and an object name into one colon-separated instance ID. A record starts
// zero-filled in newFiler, so freeFiler can take it back at any stage of building. copyFiler and
// the list adapters go through the same pair, and getFilerAndNameFromInstanceId undoes
// encodeInstanceID by cutting the caller's buffer in place.
Filer *newFiler(const char *filerID, const char *host, const char *user, const char *pwd,
                CXTransport comType, unsigned int port, CXDeviceType device) {
    Filer *f = static_cast<Filer *>(kvrcalloc(1, sizeof(Filer)));
    if (f == nullptr) return nullptr;
    struct Field { char **dst; const char *src; } fields[] = {
        {&f->mFilerID, filerID}, {&f->mHost, host}, {&f->mUserName, user}, {&f->mPwd, pwd}};
    for (auto &fl : fields) {
        if (fl.src == nullptr) continue;
        *fl.dst = kvrstrdup(fl.src);
        if (*fl.dst == nullptr) {
            freeFiler(f);
            return nullptr;
        }
    }
    f->mComType = comType;
    f->mPort = port;
    f->mDevice = device;
    return f;
}

Filer *copyFiler(const Filer *filer) {
    if (filer == nullptr) return nullptr;
    return newFiler(filer->mFilerID, filer->mHost, filer->mUserName, filer->mPwd,
                    filer->mComType, filer->mPort, filer->mDevice);
}

void freeFiler(Filer *filer) {
    if (filer == nullptr) return;
    // The password is wiped before its memory goes back to the heap; afterwards it could no longer
    // be reached.
    if (filer->mPwd != nullptr) OPENSSL_cleanse(filer->mPwd, std::strlen(filer->mPwd));
    kvrfree(filer->mFilerID);
    kvrfree(filer->mHost);
    kvrfree(filer->mUserName);
    kvrfree(filer->mPwd);
    kvrfree(filer);
}

void *copyFilerElement(const void *filer) {
    return copyFiler(static_cast<const Filer *>(filer));
}

void freeFilerElement(void *filer) {
    freeFiler(static_cast<Filer *>(filer));
}

void freeFilers(KVRList *filers) {
    KVRList_free(filers, freeFilerElement);
}

int areFilersSame(const Filer *a, const Filer *b) {
    if (a == nullptr || b == nullptr) return 0;
    // Two IDs settle it alone: IDs 1 and 2 on the same host and port differ. Host and port decide
    // when either record lacks an ID.
    if (a->mFilerID != nullptr && b->mFilerID != nullptr)
        return std::strcmp(a->mFilerID, b->mFilerID) == 0;
    return a->mHost != nullptr && b->mHost != nullptr && std::strcmp(a->mHost, b->mHost) == 0 &&
           a->mPort == b->mPort;
}

int representsSameFiler(const char *filerID, const Filer *filer) {
    if (filerID == nullptr || filer == nullptr || filer->mFilerID == nullptr) return 0;
    return std::strcmp(filerID, filer->mFilerID) == 0;
}

char *encodeInstanceID(const Filer *filer, const char *name) {
    // A colon in the filer ID would shift the second separator, at which the decoder splits; the
    // name may hold colons.
    if (filer == nullptr || filer->mFilerID == nullptr || filer->mFilerID[0] == '\0' ||
        std::strchr(filer->mFilerID, ':') != nullptr)
        return nullptr;
    std::string id;
    try {
        id = std::string(KALIX_INSTANCE_PREFIX) + ":" + filer->mFilerID + ":" + (name ? name : "");
    } catch (...) {
        return nullptr;
    }
    return kvr::dupString(id);
}

int getFilerAndNameFromInstanceId(KALIXStatus *status, char *id, char **host,
                                  unsigned long *port, char **name) {
    if (port != nullptr) *port = 0;
    if (id == nullptr) {
        kvr::fail(status, "Invalid instance ID: none given");
        return 0;
    }
    // For prefix:42:a:b the first two colons become terminators, host points at 42 and name at
    // a:b. Both point into id, so they are not freed and live as long as it does.
    char *first = std::strchr(id, ':');
    char *second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
    if (second == nullptr || second == first + 1) {
        kvr::fail(status, std::string("Invalid instance ID: ") + id);
        return 0;
    }
    *first = '\0';
    *second = '\0';
    if (host != nullptr) *host = first + 1;
    if (name != nullptr) *name = second + 1;
    return 1;
}

}  // extern "C"
