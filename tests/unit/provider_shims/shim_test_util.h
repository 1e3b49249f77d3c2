// Helpers shared by the entry provider tests: loading a provider library from
// build/lib and brokers that differ from the stand-in's in one respect.
#pragma once

#include <cmpidt.h>
#include <cmpift.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include <kalix_cimom.h>

namespace shimtest {

inline std::string buildDir() {
    const char *env = std::getenv("KALIX_BUILD_DIR");
    return env != nullptr && *env != '\0' ? env : KALIX_BUILD_DIR;
}

inline std::string libraryFile(const std::string &cls) {
    return buildDir() + "/lib/lib" + cls + ".so";
}

// The provider library, loaded for the rest of the process (as a CIMOM does).
inline void *openProvider(const std::string &cls) {
    return dlopen(libraryFile(cls).c_str(), RTLD_NOW | RTLD_LOCAL);
}

inline bool isLoaded(const std::string &cls) {
    void *h = dlopen(libraryFile(cls).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return false;
    dlclose(h);
    return true;
}

inline std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// A copy of the stand-in broker with its own capability word and mutex
// functions that count (and, when asked, fail) per broker. N tells brokers
// apart; each lives for the whole process, since the provider kit keeps the
// first broker it is given.
template <int N>
struct TestBroker {
    static inline std::atomic<int> newMutexCalls{0};
    static inline std::atomic<int> lockCalls{0};
    static inline std::atomic<bool> failNewMutex{false};

    static CMPI_MUTEX_TYPE newMutex(int opt) {
        ++newMutexCalls;
        if (failNewMutex)
            return nullptr;
        return kalixCimomBroker()->xft->newMutex(opt);
    }
    static void lockMutex(CMPI_MUTEX_TYPE m) {
        ++lockCalls;
        kalixCimomBroker()->xft->lockMutex(m);
    }

    static const CMPIBroker *get(unsigned int capabilities = CMPI_MB_OSEncapsulationSupport) {
        static CMPIBrokerFT bft;
        static CMPIBrokerExtFT xft;
        static CMPIBroker broker;
        const CMPIBroker *real = kalixCimomBroker();
        bft = *real->bft;
        bft.brokerCapabilities = capabilities;
        xft = *real->xft;
        xft.newMutex = &newMutex;
        xft.lockMutex = &lockMutex;
        broker = *real;
        broker.bft = &bft;
        broker.xft = &xft;
        return &broker;
    }
};

}  // namespace shimtest
