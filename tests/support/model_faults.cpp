/*
 * Makes one chosen KVRList_new call fail, and builds a broker that refuses object paths. A
 * ListFault puts its library text and countdown into file-wide state under gLock; the KVRList_new
 * defined here consults that state on each call and passes the call on when no failure is due.
 * NoPathBroker replaces one function pointer in its own copy of the broker's table, so the
 * original stays untouched, and counts refusals in an atomic.
 */
#include "model_faults.h"

#include <kalixi_list.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::mutex gLock;
std::string gLibrary;
int gSkip = -1;   // calls to let pass before the failure; -1: not armed
bool gHit = false;

bool calledFrom(const void *caller, const std::string &library) {
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, library.c_str()) != nullptr;
}

} // namespace

namespace kalix::test {

ListFault::ListFault(std::string library, int skip) {
    std::lock_guard<std::mutex> hold(gLock);
    gLibrary = std::move(library);
    gSkip = skip;
    gHit = false;
}

ListFault::~ListFault() {
    std::lock_guard<std::mutex> hold(gLock);
    gSkip = -1;
    gLibrary.clear();
}

bool ListFault::hit() const {
    std::lock_guard<std::mutex> hold(gLock);
    return gHit;
}

namespace {
std::atomic<int> gRefusedPaths{0};

CMPIObjectPath *noPath(const CMPIBroker *, const char *, const char *, CMPIStatus *rc) {
    if (rc != nullptr) {
        rc->rc = CMPI_RC_OK;
        rc->msg = nullptr;
    }
    ++gRefusedPaths;
    return nullptr;
}
} // namespace

NoPathBroker::NoPathBroker(const CMPIBroker *original)
    : eft_(*original->eft), broker_(*original) {
    eft_.newObjectPath = noPath;
    broker_.eft = &eft_;
    gRefusedPaths = 0;
}

int NoPathBroker::refused() const { return gRefusedPaths; }

} // namespace kalix::test

extern "C" KVRList *KVRList_new(void) {
    using NewList = KVRList *(*)();
    static const NewList real = reinterpret_cast<NewList>(dlsym(RTLD_NEXT, "KVRList_new"));
    const void *caller = __builtin_return_address(0);
    {
        std::lock_guard<std::mutex> hold(gLock);
        // With skip 2, two matching calls take gSkip from 2 to 0 and the third answers NULL; gHit
        // then lets later ones through.
        if (gSkip >= 0 && !gHit && calledFrom(caller, gLibrary)) {
            if (gSkip == 0) {
                gHit = true;
                return nullptr;
            }
            --gSkip;
        }
    }
    return real != nullptr ? real() : nullptr;
}
