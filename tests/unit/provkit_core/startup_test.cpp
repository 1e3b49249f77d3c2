// The kit's start-up: the first broker is kept for the process and the
// storage-access library's message hooks are installed exactly once, also when
// factories race. The kept broker lives for the whole process, so every race
// runs in a child process of its own.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>

#include "broker_fixture.h"

using namespace kit_test;

// Counts the calls the kit makes to install the hooks, and hands them on to
// the storage-access library.
static std::atomic<int> gSetMessageFuncsCalls{0};

extern "C" void setMessageFuncs(KALIXMessageFunc debugFunc, KALIXMessageFunc infoFunc) {
    gSetMessageFuncsCalls.fetch_add(1);
    using Fn = void (*)(KALIXMessageFunc, KALIXMessageFunc);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "setMessageFuncs"));
    if (real != nullptr)
        real(debugFunc, infoFunc);
}

namespace {

// One broker copy per factory; its trace and log slots count what reaches it.
struct CountingBroker : WrappedBroker {
    std::atomic<int> traces{0}, logs{0};
    explicit CountingBroker(const CMPIBroker *real) : WrappedBroker(real) {}
};

CountingBroker *gBrokers[3];
const CMPIBrokerEncFT *gRealEft = nullptr;

CountingBroker *owner(const CMPIBroker *mb) {
    for (CountingBroker *b : gBrokers)
        if (b->get() == mb)
            return b;
    return nullptr;
}

CMPIStatus countTrace(const CMPIBroker *mb, CMPILevel level, const char *component, const char *text,
                      const CMPIString *string) {
    if (CountingBroker *b = owner(mb))
        b->traces.fetch_add(1);
    return gRealEft->trace(mb, level, component, text, string);
}

CMPIStatus countLog(const CMPIBroker *mb, CMPISeverity severity, const char *id, const char *text,
                    const CMPIString *string) {
    if (CountingBroker *b = owner(mb))
        b->logs.fetch_add(1);
    return gRealEft->logMessage(mb, severity, id, text, string);
}

// Exit codes of the child, one per broken expectation.
enum ChildResult {
    kOk = 0,
    kHookBeforeInit = 10,
    kNotOnce = 11,
    kNotExactlyOneKept = 12,
    kSecondInitReplaced = 13,
    kInfoNotRouted = 14,
    kTextsWrong = 15,
};

int raceOnce() {
    const CMPIBroker *real = kalixCimomBroker();
    gRealEft = real->eft;
    for (auto &b : gBrokers) {
        b = new CountingBroker(real);
        b->eft.trace = countTrace;
        b->eft.logMessage = countLog;
    }
    cimom::clearLog();

    // Before any broker is kept, the hooks drop everything.
    debugMessageCallback("KALIX_Early", "dropped");
    infoMessageCallback("KALIX_Early", "dropped");
    if (!cimom::logLines().empty())
        return kHookBeforeInit;

    std::latch go(2);
    auto factory = [&go](const CMPIBroker *mb) {
        go.arrive_and_wait();
        initProvKit(mb);
    };
    std::thread t1(factory, gBrokers[0]->get());
    std::thread t2(factory, gBrokers[1]->get());
    t1.join();
    t2.join();
    if (gSetMessageFuncsCalls.load() != 1)
        return kNotOnce;

    postDebugMessage("KALIX_Comp", "debug through the hook");
    int kept = -1, hits = 0;
    for (int i = 0; i < 2; ++i)
        if (gBrokers[i]->traces.load() > 0) {
            kept = i;
            hits += gBrokers[i]->traces.load();
        }
    if (kept < 0 || hits != 1 || gBrokers[1 - kept]->traces.load() != 0)
        return kNotExactlyOneKept;

    // A later factory with another broker (or none) changes nothing.
    initProvKit(gBrokers[2]->get());
    initProvKit(nullptr);
    postDebugMessage("KALIX_Comp", "still the first");
    if (gSetMessageFuncsCalls.load() != 1 || gBrokers[2]->traces.load() != 0 ||
        gBrokers[kept]->traces.load() != 2)
        return kSecondInitReplaced;

    postInfoMessage("KALIX_Info", "info through the hook");
    if (gBrokers[kept]->logs.load() != 1 || gBrokers[1 - kept]->logs.load() != 0 ||
        gBrokers[2]->logs.load() != 0)
        return kInfoNotRouted;

    // The hooks write the debug text as a level-3 trace and the information
    // text as a severity-2 log line.
    bool sawDebug = false, sawInfo = false;
    for (auto &l : cimom::logLines()) {
        if (l.trace && l.severity == CMPI_LEV_VERBOSE && l.id == "KALIX_Comp" &&
            l.text == "debug through the hook")
            sawDebug = true;
        if (!l.trace && l.severity == CMPI_SEV_INFO && l.id == "KALIX_Info" &&
            l.text == "info through the hook")
            sawInfo = true;
    }
    return sawDebug && sawInfo ? kOk : kTextsWrong;
}

TEST(StartupTest, FirstBrokerIsKeptOnceUnderRacingFactories) {
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(raceOnce());
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), kOk);
    }
}

} // namespace
