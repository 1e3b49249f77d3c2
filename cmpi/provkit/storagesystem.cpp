/*
 * The storage system record of one filer and the trap health behind it.
 *
 * Health entries live in one process-wide list, one per sending address,
 * written by the trap listener's thread and read by request threads. The
 * health mutex guards the list, the subscription flag and the listener table.
 * Host names are always resolved before that mutex is taken, so a slow
 * resolver never holds up the listener or another request.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include <kvr_guards.h>

#include "internal.h"
#include "process_mutexes.h"
#include "kvr_storagesystem.h"
#include "trapdefs.h"

namespace {

const char *const kTrapClass = KVR_STORAGESYSTEM_TRAP_CLASS;
const char *const kMsgId = "getKALIXStorageSystem";

// Subscription order.
constexpr long kTraps[] = {111, 113, 115, 116};

constexpr double kMaxWaitSeconds = 180.0;
constexpr CMPIUint32 kWaitSleepMs = 10000;
constexpr double kLastLookSeconds = 1.0;

struct TrapHealthEntry {
    char *mAddress;
    CMPIUint16 mHealthState;
};

// All guarded by kvrHealthMutex(); gSubscribed is also read once without it.
KVRList *gHealthList = nullptr;
std::atomic<unsigned char> gSubscribed{0};
SNMPImpl gListener = {};
// The broker the traps were subscribed with: the listener's thread uses it
// to read the filer list and to trace dropped traps.
std::atomic<const CMPIBroker *> gTrapBroker{nullptr};

// The health list's mutex, held for one scope.
struct HealthLock : kvr::PthreadLock {
    HealthLock() : PthreadLock(kvrHealthMutex()) {}
};

CMPIUint16 healthOfTrap(long trapNumber) {
    switch (trapNumber) {
    case 111: return 30;   // global status non-recoverable
    case 113: return 25;   // global status critical
    case 115: return 15;   // global status non-critical
    case 116: return 5;    // global status ok
    default: return 0;
    }
}

// The first IPv4 address that host resolves to, in dotted text; empty when
// there is none. Never called with the health mutex held.
std::string resolveHostAddress(const char *host) {
    if (host == nullptr || *host == '\0')
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr)
        return {};
    std::string text;
    for (const addrinfo *a = res; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr)
            continue;
        char buf[INET_ADDRSTRLEN];
        const auto *sin = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) != nullptr)
            text = buf;
        break;
    }
    freeaddrinfo(res);
    return text;
}

// Caller holds the health mutex.
TrapHealthEntry *findHealthEntry(const std::string &address) {
    if (gHealthList == nullptr || address.empty())
        return nullptr;
    for (KVRListIter *p = KVRList_getFirst(gHealthList); p != nullptr;
         p = KVRList_getNext(gHealthList, p)) {
        auto *e = static_cast<TrapHealthEntry *>(KVRList_getElement(p));
        if (e != nullptr && strCompare(e->mAddress, address.c_str()) == 0)
            return e;
    }
    return nullptr;
}

TrapHealthEntry *newHealthEntry(const char *address, CMPIUint16 health) {
    auto *e = static_cast<TrapHealthEntry *>(kvrcalloc(1, sizeof(TrapHealthEntry)));
    if (e == nullptr)
        return nullptr;
    e->mAddress = kvrstrdup(address);
    if (e->mAddress == nullptr) {
        kvrfree(e);
        return nullptr;
    }
    e->mHealthState = health;
    return e;
}

void freeHealthEntry(void *element) {
    auto *e = static_cast<TrapHealthEntry *>(element);
    if (e == nullptr)
        return;
    kvrfree(e->mAddress);
    kvrfree(e);
}

CMPIUint16 getTrapHealthState(const char *host) {
    const std::string address = resolveHostAddress(host);
    if (address.empty())
        return 5;
    HealthLock lock;
    const TrapHealthEntry *e = findHealthEntry(address);
    return e != nullptr ? e->mHealthState : 5;
}

void dropStatus(CMPIStatus &st) {
    if (st.msg != nullptr)
        st.msg->ft->release(st.msg);
    st.msg = nullptr;
}

void brokerLog(const CMPIBroker *broker, const char *id, const char *text,
               const CMPIString *string) {
    if (broker != nullptr && broker->eft != nullptr && broker->eft->logMessage != nullptr)
        broker->eft->logMessage(broker, CMPI_SEV_ERROR, id, text, string);
}

void brokerTrace(const CMPIBroker *broker, const char *component, const char *text) {
    if (broker != nullptr && broker->eft != nullptr && broker->eft->trace != nullptr)
        broker->eft->trace(broker, CMPI_LEV_INFO, component, text, nullptr);
}

extern "C" void storageSystemTrapCallback(long trapNumber, const char *agentAddr, void *,
                                          KVRList *) {
    const CMPIUint16 health = healthOfTrap(trapNumber);
    const CMPIBroker *broker = gTrapBroker.load();
    if (broker == nullptr)
        broker = kvrKeptBroker();
    kvr::FilerPtr filer(agentAddr != nullptr ? findTrapSenderFiler(broker, agentAddr) : nullptr);
    if (!filer) {
        char text[256];
        std::snprintf(text, sizeof text, "Trap %ld from %.128s dropped: not a managed storage system",
                      trapNumber, agentAddr != nullptr ? agentAddr : "<unknown>");
        brokerTrace(broker, kTrapClass, text);
        return;
    }
    // Kept under the address that requests look the filer up by, so that a
    // trap sent from another of its interfaces counts for it too.
    std::string address = resolveHostAddress(filer->mHost);
    if (address.empty())
        address = agentAddr;
    HealthLock lock;
    if (gHealthList == nullptr)
        return;   // the trap side was torn down
    if (TrapHealthEntry *e = findHealthEntry(address)) {
        e->mHealthState = health;
        return;
    }
    TrapHealthEntry *e = newHealthEntry(address.c_str(), health);
    if (e != nullptr && KVRList_append(gHealthList, e) == 0)
        freeHealthEntry(e);
}

// Caller holds the health mutex.
bool subscribeStorageSystemTraps(const CMPIBroker *broker) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    gListener = KVR_CMPILoadSNMPImpl(broker, &st);
    if (st.rc != CMPI_RC_OK || gListener.mHandle == nullptr ||
        gListener.mSNMPImplSubscribe == nullptr) {
        dropStatus(st);
        gListener = SNMPImpl{};
        return false;
    }
    long failed = 0;
    for (long trap : kTraps) {
        gListener.mSNMPImplSubscribe(broker, kTrapClass, trap, storageSystemTrapCallback,
                                     nullptr, &st);
        if (st.rc != CMPI_RC_OK) {
            failed = trap;
            break;
        }
    }
    dropStatus(st);
    if (failed == 0)
        return true;
    char text[129];
    std::snprintf(text, sizeof text, "Failed to subscribe to trap #%d!", static_cast<int>(failed));
    brokerLog(broker, kMsgId, text, nullptr);
    CMPIStatus ust = {CMPI_RC_OK, nullptr};
    KVR_CMPIUnloadSNMPImpl(broker, &ust, gListener);
    dropStatus(ust);
    gListener = SNMPImpl{};
    return false;
}

// After a failed subscription (the trap port taken, say) the next request tries again, then
// every second, fourth, eighth... request up to every 1024th, and at least once a minute: the
// traps come back soon after the port does, without each request paying a failed set-up.
struct TrapRetry {
    unsigned failures = 0;
    unsigned long skipped = 0;
    std::chrono::steady_clock::time_point last{};
};
TrapRetry gTrapRetry;   // guarded by kvrHealthMutex()

bool trapRetryDue(const TrapRetry &r, std::chrono::steady_clock::time_point now) {
    if (r.failures == 0)
        return true;
    const unsigned long every = 1ul << std::min(r.failures - 1, 10u);
    return r.skipped + 1 >= every || now - r.last >= std::chrono::minutes(1);
}

void initStorageSystemTraps(const CMPIBroker *broker) {
    HealthLock lock;
    if (gSubscribed.load() != 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!trapRetryDue(gTrapRetry, now)) {
        ++gTrapRetry.skipped;
        return;
    }
    gTrapRetry.skipped = 0;
    gTrapRetry.last = now;
    if (gHealthList == nullptr)
        gHealthList = KVRList_new();
    if (gHealthList == nullptr) {
        brokerLog(broker, kMsgId, "Unable to allocate Health status list!!", nullptr);
        return;
    }
    gTrapBroker.store(broker);
    if (subscribeStorageSystemTraps(broker)) {
        gSubscribed.store(1);
        gTrapRetry = TrapRetry{};
    } else {
        ++gTrapRetry.failures;
    }
}

// The OperationalStatus of the filer. A filer that is off line answers
// nothing, so its failover state is not asked for: it has no contact (12).
CMPIUint16 getClusterFailoverState(const Filer *filer, const CMPIBroker *broker,
                                   CMPIStatus *status, const KALIXSysInfo *info) {
    if (info != nullptr && info->mOnline == 0)
        return 12;
    kvr::KStatus k;
    CFStatus *cf = getCFStatus(filer, k.get());
    if (k.failed()) {
        freeCFStatus(cf);
        raiseCMPIErrorKALIX(broker, status, k.get());
        return 2;
    }
    CMPIUint16 op = 2;
    if (cf != nullptr && cf->mState != nullptr) {
        const char *s = cf->mState;
        if (strcasecmp(s, "TAKEOVER SCHEDULED") == 0 || strcasecmp(s, "TAKEOVER STARTED") == 0 ||
            strcasecmp(s, "TAKEOVER") == 0 || strcasecmp(s, "GIVEBACK STARTED") == 0)
            op = 3;
        else if (strcasecmp(s, "ERROR") == 0)
            op = 6;
    }
    freeCFStatus(cf);
    return op;
}

// The filer cache's file-system status; 0 with the failure raised on status.
CMPIUint16 getFilerFileSystemStatus(const Filer *filer, const CMPIBroker *broker,
                                    CMPIStatus *status) {
    kvr::KStatus k;
    FilerCacheEntry *entry = FilerCache_lockEntry(filer, k.get());
    if (entry == nullptr || k.failed()) {
        if (!k.failed())
            setKALIXStatus(k.get(), 0, "Unable to lock the filer cache entry");
        if (entry != nullptr)
            FilerCache_releaseEntry(filer);
        raiseCMPIErrorKALIX(broker, status, k.get());
        return 0;
    }
    const FilerSpecificData *data = FilerCache_getFilerSpecificData(entry);
    const CMPIUint16 value = data != nullptr ? data->mFileSystemStatus : 0;
    FilerCache_releaseEntry(filer);
    return value;
}

// Logs a local status's message the way the failover failures are reported.
void logStatusMessage(const CMPIBroker *broker, const CMPIStatus &st) {
    brokerLog(broker, nullptr, nullptr, st.msg);
}

} // namespace

extern "C" {

KALIXStorageSystem *getKALIXStorageSystem(const CMPIBroker *broker, CMPIStatus *status,
                                          const Filer *filer, int keysOnly, int waitForOnline,
                                          int requireOnline) {
    if (gSubscribed.load() == 0)
        initStorageSystemTraps(broker);

    // The wait counts the broker's sleeps at their nominal length, so a
    // CIMOM that shortens its sleeps shortens the whole wait alike.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double sleepCredit = 0.0;
    auto elapsed = [&]() {
        return std::chrono::duration<double>(Clock::now() - start).count() + sleepCredit;
    };

    // Every read of the identity inside the wait gets only what is left of it, so a filer
    // that hangs cannot stretch the wait; the read after the last sleep still gets a short look.
    auto readIdentity = [&]() -> KALIXSysInfo * {
        kvr::KStatus k;
        KALIXSysInfo *read = nullptr;
        setKALIXRequestDeadline(std::max(kMaxWaitSeconds - elapsed(), kLastLookSeconds));
        read = getKALIXSysInfo(k.get(), filer);
        clearKALIXRequestDeadline();
        if (read == nullptr || k.failed()) {
            if (!k.failed())
                setKALIXStatus(k.get(), 0, "Unable to read the storage system's identity");
            raiseCMPIErrorKALIX(broker, status, k.get());
            freeKALIXSysInfo(read);
            return nullptr;
        }
        return read;
    };

    KALIXSysInfo *info = readIdentity();
    if (info == nullptr)
        return nullptr;

    CMPIUint16 health = 5;
    if (keysOnly == 0) {
        health = getTrapHealthState(filer != nullptr ? filer->mHost : nullptr);
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        (void)getClusterFailoverState(filer, broker, &local, info);
        if (local.rc != CMPI_RC_OK) {
            logStatusMessage(broker, local);
            dropStatus(local);
            freeKALIXSysInfo(info);
            return nullptr;
        }
        dropStatus(local);
    }

    if (waitForOnline != 0) {
        while (elapsed() <= kMaxWaitSeconds && info->mOnline == 0) {
            const Clock::time_point before = Clock::now();
            broker->xft->threadSleep(kWaitSleepMs);
            const double slept = std::chrono::duration<double>(Clock::now() - before).count();
            sleepCredit += kWaitSleepMs / 1000.0 - slept;
            freeKALIXSysInfo(info);
            info = readIdentity();
            if (info == nullptr)
                return nullptr;
            health = getTrapHealthState(filer != nullptr ? filer->mHost : nullptr);
        }
    }

    if (requireOnline != 0 && info->mOnline == 0) {
        char text[160];
        std::snprintf(text, sizeof text, "Storage System %.128s is off-line.",
                      filer != nullptr && filer->mHost != nullptr ? filer->mHost : "");
        if (broker->eft != nullptr && broker->eft->trace != nullptr)
            broker->eft->trace(broker, CMPI_LEV_INFO, nullptr, text, nullptr);
        freeKALIXSysInfo(info);
        return nullptr;
    }

    CMPIStatus local = {CMPI_RC_OK, nullptr};
    const CMPIUint16 op = getClusterFailoverState(filer, broker, &local, info);
    if (local.rc != CMPI_RC_OK) {
        logStatusMessage(broker, local);
        dropStatus(local);
        freeKALIXSysInfo(info);
        return nullptr;
    }

    auto *system = static_cast<KALIXStorageSystem *>(kvrcalloc(1, sizeof(KALIXStorageSystem)));
    if (system == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Unable to allocate KALIXStorageSystem.");
        freeKALIXSysInfo(info);
        return nullptr;
    }
    system->mSysInfo = info;
    system->mOpStatus = op;
    system->mHealthState = health;
    if (health == 5) {
        // A record goes back only with a good status: a filer cache that
        // cannot be read leaves the health unknown and is logged instead.
        CMPIStatus cache = {CMPI_RC_OK, nullptr};
        system->mHealthState = getFilerFileSystemStatus(filer, broker, &cache);
        if (cache.rc != CMPI_RC_OK) {
            logStatusMessage(broker, cache);
            system->mHealthState = 0;
        }
        dropStatus(cache);
    }
    return system;
}

void freeKALIXStorageSystem(KALIXStorageSystem *system) {
    if (system == nullptr)
        return;
    freeKALIXSysInfo(system->mSysInfo);
    kvrfree(system);
}

void unloadKALIXStorageSystemTraps(const CMPIBroker *broker) {
    SNMPImpl listener = {};
    {
        HealthLock lock;
        KVRList_free(gHealthList, freeHealthEntry);
        gHealthList = nullptr;
        listener = gListener;
        gListener = SNMPImpl{};
    }
    if (listener.mHandle == nullptr)
        return;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    for (long trap : kTraps) {
        if (st.rc != CMPI_RC_OK)
            break;
        if (listener.mSNMPImplUnsubscribe != nullptr)
            listener.mSNMPImplUnsubscribe(broker, kTrapClass, trap, &st);
    }
    dropStatus(st);
    CMPIStatus ust = {CMPI_RC_OK, nullptr};
    KVR_CMPIUnloadSNMPImpl(broker, &ust, listener);
    dropStatus(ust);
}

} // extern "C"
