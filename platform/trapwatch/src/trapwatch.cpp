// The SNMP trap listener: one UDP socket, one thread, and the subscribers it calls back.
#include "trapwatch.h"

#include "decode.h"

#include <arpa/inet.h>
#include <cmpift.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDefaultPort = 162;
// A burst of traps from many filers must not overflow the socket while callbacks run.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;
// The read buffer is one byte larger than this, so a full-size datagram still fits.
constexpr std::size_t kMaxDatagram = 65535;
// Datagrams read in one round before pending injections get their turn.
constexpr int kDatagramsPerRound = 64;

// Shared between State::subscribers and the snapshots of dispatch, so an entry removed during a
// round stays valid until that round ends. The flag live is what tells the round to skip it.
struct Subscriber {
    std::string className;
    long number = 0;
    SNMP_TRAP_CBFPTR callback = nullptr;
    void *userData = nullptr;
    std::atomic<bool> live{true};
};

// Lives on the stack of trapwatchInjectTrap, which waits until done is set; the queue and this
// struct merely borrow their pointers. The flag done is read and written under State::mu.
struct Injected {
    long number;
    const char *sender;
    KVRList *variables;
    bool done = false;
};

// One started listener: its socket, its wake-up descriptor and the injections it owes.
struct Runner {
    // Both descriptors belong to the thread once it has started; runLoop closes them on its way
    // out.
    int sock = -1;
    int wake = -1;
    // Copied from the environment when the listener starts; a later change takes effect with the
    // next start.
    std::string community;
    std::atomic<bool> stop{false};
    std::thread::id tid;              // guarded by State::mu
    bool exited = false;              // guarded by State::mu
    std::deque<Injected *> injects;   // guarded by State::mu
};

// The mutex guards the subscribers, the runner and the thread handle. The counters and the port
// are atomic, so the query functions read them without the lock. A runner that has exited may stay
// here until ensureListening or shutdownListener joins its thread.
struct State {
    std::mutex mu;
    std::condition_variable changed;  // an injection done, a runner exited
    std::vector<std::shared_ptr<Subscriber>> subscribers;  // in subscription order
    std::shared_ptr<Runner> runner;
    std::thread thread;
    std::atomic<unsigned long> dropped{0};
    std::atomic<unsigned long> received{0};
    std::atomic<int> boundPort{0};
};

State g;

// CIM class names do not depend on case. ASCII letters are folded by hand, so the process locale
// has no influence.
bool sameClass(const std::string &a, const char *b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The status is optional, and so is the message: without a usable broker the caller still gets the
// return code, with msg set to null.
void setStatus(const CMPIBroker *broker, CMPIStatus *status, CMPIrc rc, const std::string &message) {
    if (!status) return;
    status->rc = rc;
    status->msg = nullptr;
    if (broker && broker->eft && broker->eft->newString && !message.empty())
        status->msg = broker->eft->newString(broker, message.c_str(), nullptr);
}

// Adds 1 to the eventfd, which makes the poll in runLoop return. Callers hold State::mu and have
// checked that the runner has not exited; runLoop closes the descriptor under the same lock, so
// the write cannot hit a closed or reused one.
void wakeRunner(const Runner &r) {
    std::uint64_t one = 1;
    ssize_t n;
    do {
        n = write(r.wake, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

// Calls the subscribers of the number from a snapshot, without the lock, so that a callback
// may subscribe and unsubscribe; one unsubscribed meanwhile is skipped.
void dispatch(long number, const char *sender, KVRList *variables) {
    std::vector<std::shared_ptr<Subscriber>> snapshot;
    {
        std::lock_guard<std::mutex> lk(g.mu);
        for (const auto &s : g.subscribers)
            if (s->number == number) snapshot.push_back(s);
    }
    for (const auto &s : snapshot)
        if (s->live.load()) s->callback(number, sender, s->userData, variables);
}

// Frees one list element, complete or half built. Just a text value owns memory of its own, so the
// type decides whether there is data to free.
void freeNode(void *element) {
    auto *node = static_cast<varListData *>(element);
    if (!node) return;
    if (node->mDataType == CMPI_charsptr && node->free_node_data) node->free_node_data(node->data.mdata_chars);
    kvrfree(node->name);
    kvrfree(node);
}

int cmpiType(trapwatch::ValueKind kind) {
    switch (kind) {
    case trapwatch::ValueKind::Text: return CMPI_charsptr;
    case trapwatch::ValueKind::Signed32: return CMPI_sint32;
    case trapwatch::ValueKind::Unsigned32: return CMPI_uint32;
    case trapwatch::ValueKind::Unsigned64: return CMPI_uint64;
    case trapwatch::ValueKind::Null: break;
    }
    return CMPI_null;
}

// The trap's bindings as a new list of varListData; NULL when memory runs out.
KVRList *buildList(const trapwatch::Trap &trap) {
    // A failed allocation leaves the loop early. The length check after the loop then notices the
    // shortfall, so a caller gets all bindings or no list at all.
    KVRList *list = KVRList_new();
    if (!list) return nullptr;
    for (const trapwatch::Binding &b : trap.bindings) {
        auto *node = static_cast<varListData *>(kvrcalloc(1, sizeof(varListData)));
        if (!node) break;
        node->mDataType = cmpiType(b.kind);
        node->free_node_data = kvrfree;
        node->name = kvrstrdup(b.name.c_str());
        bool ok = node->name != nullptr;
        if (node->mDataType == CMPI_charsptr) {
            node->data.mdata_chars = kvrstrdup(b.text.c_str());
            ok = ok && node->data.mdata_chars != nullptr;
        } else {
            node->data.mdata_int = b.number;
        }
        // A node that was not appended is not reached by KVRList_free, so it has to be freed here.
        if (!ok || !KVRList_append(list, node)) {
            freeNode(node);
            break;
        }
    }
    if (KVRList_getLength(list) != static_cast<int>(trap.bindings.size())) {
        KVRList_free(list, freeNode);
        return nullptr;
    }
    return list;
}

// Runs on the listener's thread, where an escaping exception would end the process; hence the
// catch-all. A refused datagram and a list that could not be built both count as dropped.
void handleDatagram(const unsigned char *data, std::size_t length, const sockaddr_in &from, const Runner &r) {
    try {
        std::optional<trapwatch::Trap> trap = trapwatch::decodeTrap(data, length, from, r.community);
        KVRList *list = trap ? buildList(*trap) : nullptr;
        if (!list) {
            g.dropped.fetch_add(1);
            return;
        }
        // Counted before the callbacks and whether or not the number has a subscriber, so a
        // callback already sees its own trap in the count.
        g.received.fetch_add(1);
        dispatch(trap->number, trap->sender.c_str(), list);
        KVRList_free(list, freeNode);
    } catch (...) {
        g.dropped.fetch_add(1);
    }
}

// Takes one injection at a time and calls out without the lock, so callbacks may subscribe or
// queue nothing but still use the library.
void runInjections(Runner &r) {
    for (;;) {
        Injected *item;
        {
            std::lock_guard<std::mutex> lk(g.mu);
            if (r.injects.empty()) return;
            item = r.injects.front();
            r.injects.pop_front();
        }
        dispatch(item->number, item->sender, item->variables);
        // Setting done and notifying under the lock matters: the waiting caller owns the item on
        // its stack and can return as soon as it sees done, so the item must not be touched after
        // the lock is released.
        std::lock_guard<std::mutex> lk(g.mu);
        item->done = true;
        g.changed.notify_all();
    }
}

// Reads until the socket is empty, the limit is reached or a stop is requested. Datagrams left
// over are not lost: poll reports the socket as readable again at once, after the wake-up
// descriptor has had its turn.
void receiveRound(Runner &r, std::vector<unsigned char> &buf) {
    for (int i = 0; i < kDatagramsPerRound && !r.stop.load(); ++i) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_DONTWAIT keeps the thread from blocking here, out of reach of a wake-up. MSG_TRUNC
        // makes the call return the real length of the datagram even when the buffer is too small,
        // which the size test below needs to detect a cut one.
        ssize_t n = recvfrom(r.sock, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // EAGAIN, or an ICMP error queued on the socket: nothing to read
        }
        if (static_cast<std::size_t>(n) > buf.size() || from.sin_family != AF_INET) {
            g.dropped.fetch_add(1);
            continue;
        }
        handleDatagram(buf.data(), static_cast<std::size_t>(n), from, r);
    }
}

// Body of the listener's thread. It holds its own reference to the runner, which therefore
// outlives a reset of g.runner. The poll has no timeout, so a stop request needs wakeRunner to be
// noticed on a quiet socket.
void runLoop(std::shared_ptr<Runner> r) {
    std::vector<unsigned char> buf(kMaxDatagram + 1);
    while (!r->stop.load()) {
        pollfd fds[2] = {{r->sock, POLLIN, 0}, {r->wake, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            // One read resets the counter and the next fails, since the descriptor does not block.
            // Draining comes before runInjections: an injection queued later writes again and
            // wakes the next poll, so none is left behind.
            while (read(r->wake, &count, sizeof count) > 0) {
            }
            runInjections(*r);
        }
        // A pending socket error has to be fetched by a receive call as well; left alone it would
        // make every poll return immediately.
        if (fds[0].revents & (POLLIN | POLLERR)) receiveRound(*r, buf);
    }
    // Closing, marking the exit and releasing the waiters form one step under the lock, so no
    // other thread sees a closed descriptor in a runner not yet marked as exited.
    std::lock_guard<std::mutex> lk(g.mu);
    close(r->sock);
    close(r->wake);
    r->sock = r->wake = -1;
    // Also needed when poll failed and nobody asked for a stop: ensureListening then replaces this
    // runner instead of taking it for a running one.
    r->stop.store(true);
    r->exited = true;
    g.boundPort.store(0);
    // Injections still waiting had no subscribers left to reach.
    for (Injected *item : r->injects) item->done = true;
    r->injects.clear();
    g.changed.notify_all();
}

// An unset or empty variable gives the default. Otherwise the text has to be a number to its very
// end: "1162" is taken, "1162x" and "70000" are refused with a message, not replaced by the
// default.
bool readPort(std::string &err, int &port) {
    const char *text = std::getenv("KALIX_TRAP_PORT");
    port = kDefaultPort;
    if (!text || !*text) return true;
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < 0 || value > 65535) {
        err = std::string("trapwatch: KALIX_TRAP_PORT \"") + text + "\" is not a UDP port number (0-65535)";
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

// Works like readPort; shown keeps the address as text for the message of a failed bind.
bool readAddress(std::string &err, in_addr &addr, std::string &shown) {
    const char *text = std::getenv("KALIX_TRAP_ADDRESS");
    addr.s_addr = htonl(INADDR_ANY);
    shown = "0.0.0.0";
    if (!text || !*text) return true;
    if (inet_pton(AF_INET, text, &addr) != 1) {
        err = std::string("trapwatch: KALIX_TRAP_ADDRESS \"") + text + "\" is not an IPv4 address";
        return false;
    }
    shown = text;
    return true;
}

// Opens the socket and starts the thread unless they run; called with the lock held.
bool ensureListening(std::unique_lock<std::mutex> &lk, std::string &err) {
    const std::thread::id self = std::this_thread::get_id();
    // A stopping runner may still hold the port, so a new one must not bind before it has exited.
    // On the listener's own thread this wait would never end, as the thread exits after its
    // callback returns; hence the error.
    while (g.runner && g.runner->stop.load() && !g.runner->exited) {
        if (g.runner->tid == self) {
            err = "trapwatch: the trap listener is stopping; subscribe again once this callback has returned";
            return false;
        }
        g.changed.wait(lk);
    }
    // The usual case from the second subscription on: the settings are not read again.
    if (g.runner && !g.runner->stop.load()) return true;
    if (g.thread.joinable()) g.thread.join();  // it has exited and needs the lock no more
    g.runner.reset();

    int port;
    in_addr addr{};
    std::string shown;
    if (!readPort(err, port) || !readAddress(err, addr, shown)) return false;

    auto r = std::make_shared<Runner>();
    if (const char *community = std::getenv("KALIX_TRAP_COMMUNITY")) r->community = community;
    r->sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (r->sock < 0) {
        err = std::string("trapwatch: cannot open a UDP socket for SNMP traps: ") + std::strerror(errno);
        return false;
    }
    int size = kReceiveBuffer;
    // The forced variant may exceed the system's limit but needs a privilege; without it the plain
    // option gets as much as the system allows. A smaller buffer is no reason to fail.
    if (setsockopt(r->sock, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(r->sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr = addr;
    if (bind(r->sock, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        err = "trapwatch: cannot listen for SNMP traps on UDP port " + std::to_string(port) + " of " + shown + ": " +
              std::strerror(errno);
        close(r->sock);
        return false;
    }
    // Reads the address back, because with port 0 the system has chosen the port.
    socklen_t len = sizeof local;
    getsockname(r->sock, reinterpret_cast<sockaddr *>(&local), &len);
    r->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (r->wake < 0) {
        err = std::string("trapwatch: cannot start the trap listener: ") + std::strerror(errno);
        close(r->sock);
        return false;
    }
    try {
        // The caller still holds the lock, and dispatch needs it. No callback can therefore run
        // before tid and g.runner are set below, which the checks for the listener's own thread
        // depend on.
        g.thread = std::thread(runLoop, r);
    } catch (const std::exception &e) {
        err = std::string("trapwatch: cannot start the trap listener thread: ") + e.what();
        close(r->sock);
        close(r->wake);
        return false;
    }
    r->tid = g.thread.get_id();
    g.runner = r;
    g.boundPort.store(ntohs(local.sin_port));
    return true;
}

void shutdownListener() {
    std::unique_lock<std::mutex> lk(g.mu);
    // Clearing the list stops future rounds; the flag also stops the rest of a round already under
    // way from its snapshot. A callback that is running is not interrupted.
    for (const auto &s : g.subscribers) s->live.store(false);
    g.subscribers.clear();
    std::shared_ptr<Runner> r = g.runner;
    if (!r) return;
    // The exchange lets the first caller alone send the wake-up; later ones just wait for the
    // exit.
    if (!r->stop.exchange(true) && !r->exited) wakeRunner(*r);
    // Waiting here would be the thread waiting for itself. The runner stays in g.runner, and the
    // next subscription or shutdown joins the thread.
    if (r->tid == std::this_thread::get_id()) return;  // stops when its callback returns
    g.changed.wait(lk, [&] { return r->exited; });
    // Another caller may have joined it meanwhile, and even started the next one.
    if (g.runner == r) {
        if (g.thread.joinable()) g.thread.join();
        g.runner.reset();
    }
}

// Stops the thread before the state it uses goes away, at unload and at exit: objects of one
// file are destroyed in the reverse order of their definition.
struct Finalizer {
    ~Finalizer() { shutdownListener(); }
} finalizer;

}  // namespace

extern "C" {

// Starts the listener if needed and adds the subscriber at the end of the list. Repeated
// subscriptions are not merged: the same class and number subscribed twice get two calls per trap.
// Exceptions become a failed status, since they must not cross the C interface.
void SNMPTrapSubscribe(const CMPIBroker *broker, const char *className, long trapNumber,
                       SNMP_TRAP_CBFPTR callback, void *userData, CMPIStatus *status) {
    if (!className || !callback) {
        setStatus(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                  "trapwatch: a subscription needs a class name and a callback");
        return;
    }
    std::string err;
    bool ok = false;
    try {
        auto s = std::make_shared<Subscriber>();
        s->className = className;
        s->number = trapNumber;
        s->callback = callback;
        s->userData = userData;
        std::unique_lock<std::mutex> lk(g.mu);
        // Listening comes first, so a failure leaves no subscriber behind. The lock is held across
        // both steps, and no shutdown can slip in between except while this call waits for an old
        // runner.
        ok = ensureListening(lk, err);
        if (ok) g.subscribers.push_back(std::move(s));
    } catch (const std::exception &e) {
        err = std::string("trapwatch: subscription failed: ") + e.what();
        ok = false;
    } catch (...) {
        err = "trapwatch: subscription failed";
        ok = false;
    }
    if (ok)
        setStatus(broker, status, CMPI_RC_OK, std::string());
    else
        setStatus(broker, status, CMPI_RC_ERR_FAILED, err);
}

// Removes every subscription of this class and number, and reports success when there is none. The
// listener goes on running without subscribers. A callback already under way on another thread is
// not waited for.
void SNMPTrapUnSubscribe(const CMPIBroker *broker, const char *className, long trapNumber, CMPIStatus *status) {
    if (!className) {
        setStatus(broker, status, CMPI_RC_ERR_INVALID_PARAMETER, "trapwatch: an unsubscription needs a class name");
        return;
    }
    {
        std::lock_guard<std::mutex> lk(g.mu);
        auto &subs = g.subscribers;
        for (auto it = subs.begin(); it != subs.end();) {
            if ((*it)->number == trapNumber && sameClass((*it)->className, className)) {
                (*it)->live.store(false);
                it = subs.erase(it);
            } else {
                ++it;
            }
        }
    }
    setStatus(broker, status, CMPI_RC_OK, std::string());
}

void trapwatchInjectTrap(long trapNumber, const char *agentAddr, KVRList *variables) {
    try {
        std::unique_lock<std::mutex> lk(g.mu);
        std::shared_ptr<Runner> r = g.runner;
        // Without a running listener nobody would serve the queue, and on the listener's own
        // thread the wait would block the thread that has to serve it. Both cases deliver
        // directly, after releasing the lock that dispatch takes itself.
        if (!r || r->stop.load() || r->exited || r->tid == std::this_thread::get_id()) {
            lk.unlock();
            dispatch(trapNumber, agentAddr, variables);
            return;
        }
        Injected item{trapNumber, agentAddr, variables};
        r->injects.push_back(&item);
        wakeRunner(*r);
        // Ends in either case: runInjections sets done after the callbacks, and runLoop sets it
        // for whatever is still queued when the thread exits.
        g.changed.wait(lk, [&] { return item.done; });
    } catch (...) {
        // Nothing reaches the caller; a test sees the missing callback.
    }
}

unsigned long trapwatchDroppedCount(void) { return g.dropped.load(); }

unsigned long trapwatchReceivedCount(void) { return g.received.load(); }

int trapwatchBoundPort(void) { return g.boundPort.load(); }

void trapwatchShutdown(void) {
    try {
        shutdownListener();
    } catch (...) {
    }
}

}  // extern "C"
