#include "held_libraries.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace {

// Made on first use: libraries loaded before this program's own statics are made (provkit
// loads the job library when it is loaded) call in here already.
std::mutex &lock() {
    static std::mutex m;
    return m;
}

std::map<void *, int> &held() {
    static std::map<void *, int> *m = new std::map<void *, int>;   // outlives every static
    return *m;
}

using OpenFn = void *(*)(const char *, int);
using CloseFn = int (*)(void *);

OpenFn realOpen() {
    static OpenFn fn = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "dlopen"));
    return fn;
}

CloseFn realClose() {
    static CloseFn fn = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "dlclose"));
    return fn;
}

} // namespace

extern "C" void *dlopen(const char *file, int mode) {
    void *h = realOpen()(file, mode);
    if (h != nullptr && (mode & RTLD_NOLOAD) == 0) {
        std::lock_guard<std::mutex> hold(lock());
        ++held()[h];
    }
    return h;
}

extern "C" int dlclose(void *handle) {
    {
        std::lock_guard<std::mutex> hold(lock());
        auto it = held().find(handle);
        if (it != held().end() && --it->second == 0)
            held().erase(it);
    }
    return realClose()(handle);
}

namespace kalix::test {

int heldReferences(const std::string &path) {
    void *h = realOpen()(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return 0;
    int n = 0;
    {
        std::lock_guard<std::mutex> hold(lock());
        auto it = held().find(h);
        n = it != held().end() ? it->second : 0;
    }
    realClose()(h);
    return n;
}

} // namespace kalix::test
