/* Small owners and the error raiser shared by the key and path codecs. */
#ifndef PROVKIT_CODEC_UTIL_H
#define PROVKIT_CODEC_UTIL_H

#include <kvr_guards.h>

#include "internal.h"

namespace kvr {

// Raises the generic failure every codec reports.
inline void fail(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, text);
}

// Owns a kvrfree'd text for the length of a call.
struct KText {
    char *p = nullptr;
    KText() = default;
    explicit KText(char *text) : p(text) {}
    KText(const KText &) = delete;
    KText &operator=(const KText &) = delete;
    ~KText() { kvrfree(p); }
    char **out() {
        kvrfree(p);
        p = nullptr;
        return &p;
    }
    char *release() {
        char *r = p;
        p = nullptr;
        return r;
    }
};

} // namespace kvr

#endif
