/*
 * Counts calls to startKALIXI and either answers 0 with a chosen text or passes the call on to the
 * next definition in the library search order. The failure flag and its text change together under
 * gLock, while the counter is atomic and needs no lock.
 */
#include "start_hook.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {
std::mutex gLock;
bool gFail = false;
std::string gReason;
std::atomic<int> gCalls{0};
}  // namespace

namespace shimtest {
void failStartWith(const std::string &reason) {
    std::lock_guard<std::mutex> g(gLock);
    gFail = true;
    gReason = reason;
}
void letStartSucceed() {
    std::lock_guard<std::mutex> g(gLock);
    gFail = false;
}
int startCalls() {
    return gCalls.load();
}
void resetStartCalls() {
    gCalls = 0;
}
}  // namespace shimtest

extern "C" __attribute__((visibility("default"))) int startKALIXI(char *buffer, int len) {
    ++gCalls;
    {
        std::lock_guard<std::mutex> g(gLock);
        if (gFail) {
            if (buffer != nullptr && len > 0) {
                std::strncpy(buffer, gReason.c_str(), static_cast<size_t>(len));
                buffer[len] = '\0';   // the caller's buffer holds len + 1 characters
            }
            return 0;
        }
    }
    using Start = int (*)(char *, int);
    // Looked up once, on the first call not told to fail. RTLD_NEXT skips this definition, which
    // would otherwise call itself.
    static Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "startKALIXI"));
    return real != nullptr ? real(buffer, len) : 0;
}
