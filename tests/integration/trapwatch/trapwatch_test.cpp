// The trap listener as its users see it: loaded by its plain name, fed with real SNMP traps
// over loopback.
#include <trapwatch.h>

#include <cmpift.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the snmptrap
// process inherits the environment.
extern char **environ;

namespace {

using namespace std::chrono_literals;

// ---- the library, loaded as the system loads it -------------------------------------------

struct Listener {
    // A null handle means the library is not loaded. Whoever closes it resets the whole struct, so
    // that no pointer into unloaded code survives.
    void *handle = nullptr;
    SNMP_TRAP_SUBSCRIBE_FPTR subscribe = nullptr;
    SNMP_TRAP_UNSUBSCRIBE_FPTR unsubscribe = nullptr;
    // decltype does not evaluate its operand, so the signatures come from the header while the
    // test program needs no link against the library.
    decltype(&trapwatchInjectTrap) inject = nullptr;
    decltype(&trapwatchDroppedCount) dropped = nullptr;
    decltype(&trapwatchBoundPort) port = nullptr;
    decltype(&trapwatchShutdown) shutdown = nullptr;
};

// Shared by all tests of the suite: the first SetUp fills it, later ones reuse it, and a test that
// unloads the library leaves it empty for the next SetUp.
Listener lib;

// F is deduced from the member passed in, so each pointer gets its own type without a cast at the
// call. A missing symbol leaves null, which SetUp checks for all six at once.
template <typename F>
void lookUp(F &fn, const char *name) {
    fn = reinterpret_cast<F>(dlsym(lib.handle, name));
}

// ---- a broker that can make strings, for status messages ----------------------------------

CMPIStatus releaseString(CMPIString *s) {
    // Mirrors newString: the text came from strdup and goes to free, the object came from new and
    // goes to delete.
    std::free(s->hdl);
    delete s;
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

// Only release is filled in; the other entries are null, so messages of this broker have to be
// read through hdl, as messageOf does.
CMPIStringFT stringFt = [] {
    CMPIStringFT ft{};
    ft.release = releaseString;
    return ft;
}();

CMPIString *newString(const CMPIBroker *, const char *text, CMPIStatus *rc) {
    auto *s = new CMPIString{};
    s->hdl = strdup(text);
    s->ft = &stringFt;
    if (rc) *rc = CMPIStatus{CMPI_RC_OK, nullptr};
    return s;
}

// newString is the one service offered. A listener that needed more of the broker would call
// through a null pointer here.
CMPIBrokerEncFT brokerEft = [] {
    CMPIBrokerEncFT ft{};
    ft.newString = newString;
    return ft;
}();

CMPIBroker broker = [] {
    CMPIBroker b{};
    b.eft = &brokerEft;
    return b;
}();

// Takes the message out of the status: the text is copied before the release frees it, and msg is
// cleared so that a second call gives an empty string and does not release twice. rc is left
// alone.
std::string messageOf(CMPIStatus &st) {
    if (!st.msg) return std::string();
    std::string text = static_cast<const char *>(st.msg->hdl);
    st.msg->ft->release(st.msg);
    st.msg = nullptr;
    return text;
}

// ---- what the callbacks saw ---------------------------------------------------------------

struct Var {
    std::string name;
    int type;
    std::string text;
    // A binding fills either text or number, and the other keeps its empty value. The defaulted
    // comparison can therefore compare whole bindings, type included.
    long number;
    bool operator==(const Var &) const = default;
};

// GoogleTest prints a failed comparison through this operator, which it finds because it stands in
// the same namespace as Var.
std::ostream &operator<<(std::ostream &os, const Var &v) {
    return os << "{" << v.name << ", type " << v.type << ", \"" << v.text << "\", " << v.number << "}";
}

// Holds copies of everything the callback received, so a test can look at it after the listener
// has moved on.
struct Seen {
    long number;
    std::string sender;
    std::vector<Var> vars;
    std::thread::id thread;
};

struct Recorder {
    // Guards seen, which the listener's thread writes and the test's thread reads. action is not
    // covered: it has to be set before the subscription that can trigger it.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Seen> seen;
    std::function<void()> action;  // run after recording, on the listener's thread

    void add(Seen s) {
        std::lock_guard<std::mutex> lk(mu);
        seen.push_back(std::move(s));
        cv.notify_all();
    }
    // Waits for at least n entries and returns false on timeout. The predicate is checked first,
    // so entries recorded before the call count too.
    bool waitFor(std::size_t n, std::chrono::seconds limit = 20s) {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, limit, [&] { return seen.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lk(mu);
        return seen.size();
    }
    // Returns a copy made under the lock, so the caller can walk through it while further traps
    // are recorded.
    std::vector<Seen> all() {
        std::lock_guard<std::mutex> lk(mu);
        return seen;
    }
};

// The callback behind every subscription in these tests; userData is the Recorder given when
// subscribing, which tells the subscribers apart.
void recordTrap(long number, const char *sender, void *userData, KVRList *variables) {
    Seen s{number, sender ? sender : "<null>", {}, std::this_thread::get_id()};
    for (KVRListIter *pos = KVRList_getFirst(variables); pos; pos = KVRList_getNext(variables, pos)) {
        auto *v = static_cast<varListData *>(KVRList_getElement(pos));
        Var var{v->name ? v->name : "<null>", v->mDataType, "", 0};
        // Strings must come with kvrfree as their release function, since the text is separately
        // allocated. Every other type is read through mdata_int, unsigned ones included.
        if (v->mDataType == CMPI_charsptr) {
            var.text = v->data.mdata_chars ? v->data.mdata_chars : "<null>";
            EXPECT_EQ(v->free_node_data, reinterpret_cast<void (*)(void *)>(kvrfree));
        } else {
            var.number = v->data.mdata_int;
        }
        s.vars.push_back(var);
    }
    auto *rec = static_cast<Recorder *>(userData);
    // Runs before add and without the mutex held, so an action may call back into the listener,
    // and whoever sees the new entry knows that the action has finished.
    if (rec->action) rec->action();
    rec->add(std::move(s));
}

// ---- senders ------------------------------------------------------------------------------

// Runs net-snmp's snmptrap command with the given arguments (no shell); its exit status.
int snmptrap(const std::vector<std::string> &args) {
    // posix_spawnp wants a null-terminated array of non-const pointers. They point into args and
    // prog, which both outlive the call. With no shell between, blanks and empty arguments arrive
    // exactly as given.
    std::vector<char *> argv;
    std::string prog = "snmptrap";
    argv.push_back(prog.data());
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // Reports failure through its return value and searches PATH for the command; -1 covers this,
    // a failed wait and a child ended by a signal.
    if (posix_spawnp(&pid, "snmptrap", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string peer(int port) { return "127.0.0.1:" + std::to_string(port); }

// Sends traps from this process through net-snmp's session API, for bursts.
class Sender {
public:
    Sender(int port, long version, const char *community = "public") {
        netsnmp_session s;
        // Fills the session with defaults, so it has to come before the fields set below.
        snmp_sess_init(&s);
        std::string name = "udp:" + peer(port);
        s.peername = const_cast<char *>(name.c_str());
        s.version = version;
        s.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
        s.community_len = std::strlen(community);
        // net-snmp copies the session on opening, so name and s may go out of scope afterwards. A
        // failure leaves session_ null, which ok() reports.
        session_ = snmp_sess_open(&s);
    }
    ~Sender() {
        if (session_) snmp_sess_close(session_);
    }
    bool ok() const { return session_ != nullptr; }

    // A v1 enterprise-specific trap of enterprise 789 with one INTEGER binding.
    bool sendV1(long specific, long value, const char *agent = "10.9.8.7") {
        netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP);
        static const oid enterprise[] = {1, 3, 6, 1, 4, 1, 789};
        // Allocated with malloc because net-snmp releases the enterprise OID with free, together
        // with the PDU.
        pdu->enterprise = static_cast<oid *>(malloc(sizeof enterprise));
        std::memcpy(pdu->enterprise, enterprise, sizeof enterprise);
        pdu->enterprise_length = OID_LENGTH(enterprise);
        inet_pton(AF_INET, agent, pdu->agent_addr);
        pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
        pdu->specific_type = specific;
        pdu->time = 42;
        static const oid var[] = {1, 3, 6, 1, 4, 1, 789, 1, 1, 0};
        // The value is copied into the PDU, so the address of a parameter is good enough. Tests
        // use this number to tell one trap from another.
        snmp_pdu_add_variable(pdu, var, OID_LENGTH(var), ASN_INTEGER, &value, sizeof value);
        // On success the library has taken over the PDU and freed it. Only when the call returns 0
        // does it still belong to the caller.
        if (snmp_sess_send(session_, pdu) == 0) {
            snmp_free_pdu(pdu);
            return false;
        }
        return true;
    }

private:
    void *session_ = nullptr;
};

// Port 0 asks for any free port. With a given port the call doubles as a probe: -1 means that
// somebody else still holds it.
int udpSocket(int port = 0) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the system assigned when the socket was bound to 0.
int portOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

void sendRaw(int port, const std::vector<unsigned char> &bytes) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An empty vector still sends something, as UDP allows a datagram of length zero; the
    // malformed cases make use of that.
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    close(fd);
}

// ---- fixture ------------------------------------------------------------------------------

class TrapListener : public ::testing::Test {
protected:
    // net-snmp for the senders, once per process: it does not start cleanly a second time.
    static void SetUpTestSuite() {
        static const bool started = (init_snmp("trapwatch_test"), true);
        (void)started;
    }
    static void TearDownTestSuite() {
        // The test that unloads the library leaves the handle null, so there may be nothing to
        // close.
        if (lib.handle) dlclose(lib.handle);
        lib = Listener{};
    }

    // Loaded here rather than for the suite, so that a failed load fails every test.
    void SetUp() override {
        // True for the first test and again after a test has unloaded the library; otherwise the
        // loaded copy is used again.
        if (!lib.handle) {
            lib.handle = dlopen("libtrapwatch.so", RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(lib.handle, nullptr) << dlerror();
            lookUp(lib.subscribe, "SNMPTrapSubscribe");
            lookUp(lib.unsubscribe, "SNMPTrapUnSubscribe");
            lookUp(lib.inject, "trapwatchInjectTrap");
            lookUp(lib.dropped, "trapwatchDroppedCount");
            lookUp(lib.port, "trapwatchBoundPort");
            lookUp(lib.shutdown, "trapwatchShutdown");
        }
        ASSERT_TRUE(lib.subscribe && lib.unsubscribe && lib.inject && lib.dropped && lib.port && lib.shutdown);
        // Set anew for each test, since some tests change these variables and the process
        // environment outlasts them.
        setenv("KALIX_TRAP_ADDRESS", "127.0.0.1", 1);
        setenv("KALIX_TRAP_PORT", "0", 1);  // a free port, read back from the listener
        unsetenv("KALIX_TRAP_COMMUNITY");
    }
    // Recorders outlive the listener's last callback: the fixture stops it before they go.
    void TearDown() override {
        // The pointer is null after the unload test has emptied lib.
        if (lib.shutdown) lib.shutdown();
    }
    Recorder &recorder() { return recorders_.emplace_back(); }

    // Subscribes and expects success; the port the listener is bound to.
    int subscribe(const char *cls, long number, Recorder &rec) {
        // Preset to failure, so the check passes only if the library really writes a success into
        // the status.
        CMPIStatus st{CMPI_RC_ERR_FAILED, nullptr};
        lib.subscribe(&broker, cls, number, recordTrap, &rec, &st);
        // Taken out before the check, so that a message would be released on success too; rc is
        // not affected.
        std::string msg = messageOf(st);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msg;
        return lib.port();
    }
    void unsubscribe(const char *cls, long number) {
        CMPIStatus st{CMPI_RC_ERR_FAILED, nullptr};
        lib.unsubscribe(&broker, cls, number, &st);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << messageOf(st);
    }

private:
    // The listener keeps the address of each Recorder as user data. A list never moves its
    // elements when it grows, whereas a vector would, and a Recorder with its mutex cannot be
    // moved at all.
    std::list<Recorder> recorders_;
};

const int kText = CMPI_charsptr;

TEST_F(TrapListener, V1AndV2cTrapsReachOnlyTheSubscribersOfTheirNumber) {
    Recorder &alert = recorder();
    Recorder &quota = recorder();
    Recorder &other = recorder();
    // The first subscription opens the port, and the two that follow join the same listener.
    int port = subscribe("KALIX_AlertIndication", 87, alert);
    ASSERT_GT(port, 0);
    subscribe("KALIX_FSQuotaIndication", 176, quota);
    subscribe("KALIX_StorageSystem", 111, other);

    // Sent from 127.0.0.2 with a PDU that names 127.0.0.1 as its agent.
    ASSERT_EQ(snmptrap({"-v", "1", "-c", "public", "--clientaddr=127.0.0.2", peer(port), "1.3.6.1.4.1.789",
                        "127.0.0.1", "6", "87", "",
                        "1.3.6.1.4.1.789.0.3", "s", "Fan 2 failed",        //
                        "1.3.6.1.4.1.789.1.1.0", "i", "-5",                //
                        "1.3.6.1.2.1.1.5.0", "o", "1.3.6.1.4.1.789.9",     //
                        "1.2.840.10", "x", "0001FF",                       //
                        "1.3.6.1.4.1.789.1.5", "c", "4000000000",          //
                        "1.3.6.1.4.1.789.1.6", "a", "192.168.1.9",         //
                        "1.3.6.1.4.1.789.1.7", "t", "12345"}),
              0);
    const std::string quotaText =
        "status=exceeded, type=hard, user=user1, volume=vol1, limit_item=disk, limit_value=1024, treeid=3";
    ASSERT_EQ(snmptrap({"-v", "2c", "-c", "public", peer(port), "", "1.3.6.1.4.1.789.0.176",  //
                        "1.3.6.1.4.1.789.1.2", "s", quotaText,                              //
                        "1.3.6.1.4.1.789.1.9", "u", "7"}),
              0);
    ASSERT_TRUE(quota.waitFor(1));  // one thread delivers in order: the v1 trap came before
    ASSERT_EQ(alert.count(), 1u);

    Seen v1 = alert.all()[0];
    EXPECT_EQ(v1.number, 87);
    EXPECT_EQ(v1.sender, "127.0.0.2");  // the datagram's source, not the agent address it claims
    EXPECT_NE(v1.thread, std::this_thread::get_id());
    // Shows how each type is delivered. Strings, OIDs and addresses arrive as text, and bytes that
    // are not printable as hex, so 0001FF reads "00 01 FF". INTEGER is signed; counter, unsigned
    // and ticks are unsigned, which 4000000000 needs because it exceeds the signed 32-bit maximum
    // of 2147483647.
    const std::vector<Var> v1Vars = {
        {"SNMPv2-SMI::enterprises.789.0.3", kText, "Fan 2 failed", 0},
        {"SNMPv2-SMI::enterprises.789.1.1.0", CMPI_sint32, "", -5},
        {"SNMPv2-SMI::mib-2.1.5.0", kText, "SNMPv2-SMI::enterprises.789.9", 0},
        {"iso.2.840.10", kText, "00 01 FF", 0},
        {"SNMPv2-SMI::enterprises.789.1.5", CMPI_uint32, "", 4000000000L},
        {"SNMPv2-SMI::enterprises.789.1.6", kText, "192.168.1.9", 0},
        {"SNMPv2-SMI::enterprises.789.1.7", CMPI_uint32, "", 12345},
    };
    EXPECT_EQ(v1.vars, v1Vars);

    ASSERT_EQ(quota.count(), 1u);
    Seen v2 = quota.all()[0];
    EXPECT_EQ(v2.number, 176);
    EXPECT_EQ(v2.sender, "127.0.0.1");
    const std::vector<Var> v2Vars = {  // sysUpTime.0 and snmpTrapOID.0 are not the trap's variables
        {"SNMPv2-SMI::enterprises.789.1.2", kText, quotaText, 0},
        {"SNMPv2-SMI::enterprises.789.1.9", CMPI_uint32, "", 7},
    };
    EXPECT_EQ(v2.vars, v2Vars);
    // Number 111 was never sent, so its subscriber must have seen nothing.
    EXPECT_EQ(other.count(), 0u);
}

TEST_F(TrapListener, NothingReachesAnUnsubscribedClass) {
    Recorder &health = recorder();
    Recorder &alert = recorder();
    int port = subscribe("KALIX_StorageSystem", 111, health);
    subscribe("KALIX_AlertIndication", 111, alert);
    unsubscribe("kalix_storagesystem", 111);  // CIM class names know no case
    unsubscribe("KALIX_StorageSystem", 999);  // never subscribed: not an error

    Sender sender(port, SNMP_VERSION_1);
    ASSERT_TRUE(sender.ok());
    ASSERT_TRUE(sender.sendV1(111, 1));
    // alert is the sentinel: it subscribed to the same number after health, so once it has the
    // trap, health would have had its turn.
    ASSERT_TRUE(alert.waitFor(1));
    EXPECT_EQ(health.count(), 0u);
}

TEST_F(TrapListener, DuplicateSubscriptionsAreEachCalledAndEndTogether) {
    Recorder &dup = recorder();
    Recorder &sentinel = recorder();
    // The same recorder is subscribed twice to one number, so a single trap has to add two
    // entries.
    int port = subscribe("KALIX_AlertIndication", 22, dup);
    subscribe("KALIX_AlertIndication", 22, dup);
    subscribe("KALIX_AlertIndication", 23, sentinel);

    Sender sender(port, SNMP_VERSION_1);
    ASSERT_TRUE(sender.sendV1(22, 1));
    ASSERT_TRUE(dup.waitFor(2));

    unsubscribe("KALIX_AlertIndication", 22);  // one call ends both
    ASSERT_TRUE(sender.sendV1(22, 2));
    ASSERT_TRUE(sender.sendV1(23, 3));
    // Trap 23 is sent after the second trap 22, so its arrival proves that the latter has been
    // dealt with and the count of 2 is final.
    ASSERT_TRUE(sentinel.waitFor(1));
    EXPECT_EQ(dup.count(), 2u);
    // Both entries carry value 1, so they come from the first trap and not one from each.
    for (const Seen &s : dup.all()) EXPECT_EQ(s.vars.at(0).number, 1);
}

TEST_F(TrapListener, ABurstOfAThousandTrapsArrivesCompleteAndInOrder) {
    Recorder &rec = recorder();
    int port = subscribe("KALIX_AlertIndication", 134, rec);
    subscribe("KALIX_AlertIndication", 135, rec);
    // The counter runs on across tests, so only the difference is meaningful.
    const unsigned long droppedBefore = lib.dropped();

    Sender sender(port, SNMP_VERSION_1);
    ASSERT_TRUE(sender.ok());
    constexpr int kTraps = 1000;
    // The binding holds the running number, and the trap number alternates between 134 and 135.
    // Since both subscriptions share one recorder, the order is checked across numbers, not just
    // within one.
    for (int i = 0; i < kTraps; ++i) ASSERT_TRUE(sender.sendV1(134 + i % 2, i));
    ASSERT_TRUE(rec.waitFor(kTraps, 60s)) << "received " << rec.count();

    std::vector<Seen> seen = rec.all();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kTraps));
    for (int i = 0; i < kTraps; ++i) {
        ASSERT_EQ(seen[i].vars.size(), 1u) << i;
        EXPECT_EQ(seen[i].vars[0].number, i);
        EXPECT_EQ(seen[i].number, 134 + i % 2) << i;
    }
    EXPECT_EQ(lib.dropped(), droppedBefore);
}

// A well-formed v1 trap as bytes, caught on a socket of our own.
std::vector<unsigned char> goodTrapBytes() {
    int fd = udpSocket();
    std::vector<unsigned char> bytes(2048);
    {
        // The inner block closes the session before the datagram is read, which is fine as it
        // already waits in the socket's receive queue.
        Sender sender(portOf(fd), SNMP_VERSION_1);
        if (!sender.sendV1(87, 5)) return {};
    }
    ssize_t n = recv(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    // A failed recv gives an empty vector, which the size check of the caller catches.
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

TEST_F(TrapListener, MalformedDatagramsAreCountedAndDoNoHarm) {
    Recorder &rec = recorder();
    int port = subscribe("KALIX_AlertIndication", 87, rec);
    std::vector<unsigned char> good = goodTrapBytes();
    ASSERT_GT(good.size(), 20u);

    // A fixed seed makes the random cases the same in each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    auto randomBytes = [&](std::size_t n) {
        std::vector<unsigned char> b(n);
        for (auto &c : b) c = static_cast<unsigned char>(rng());
        return b;
    };
    // community "public", then a PDU of the given tag: request-id 1, two zeros, no bindings
    auto headerOnly = [](unsigned char version, unsigned char pduTag) {
        return std::vector<unsigned char>{0x30, 0x18, 0x02, 0x01, version, 0x04, 0x06, 'p',  'u',  'b',
                                          'l',  'i',  'c',  pduTag, 0x0b, 0x02, 0x01, 0x01, 0x02, 0x01,
                                          0x00, 0x02, 0x01, 0x00,  0x30, 0x00};
    };
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Case> cases = {
        {"empty datagram", {}},
        {"64 random bytes", randomBytes(64)},
        {"1400 random bytes", randomBytes(1400)},
        {"random bytes behind a sequence tag", [&] { auto b = randomBytes(200); b[0] = 0x30; b[1] = 0x81; b[2] = 0xc5; return b; }()},
        {"trap cut in half", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2)},
        {"trap short of its last byte", std::vector<unsigned char>(good.begin(), good.end() - 1)},
        {"v2c get request", headerOnly(0x01, 0xa0)},
        {"v2c notification without snmpTrapOID", headerOnly(0x01, 0xa7)},
        {"v1 message with a v2c notification", headerOnly(0x00, 0xa7)},
        {"v3 version number", headerOnly(0x03, 0xa7)},
    };
    const unsigned long before = lib.dropped();
    for (const Case &c : cases) sendRaw(port, c.bytes);
    // Sent last as the sentinel: the listener works in order, so when this trap is recorded all
    // the bad datagrams have been counted.
    sendRaw(port, good);

    ASSERT_TRUE(rec.waitFor(1));
    // An exact match: each case has to be counted once, the empty datagram included, and the good
    // trap not at all.
    EXPECT_EQ(lib.dropped() - before, cases.size());
    EXPECT_EQ(rec.all()[0].vars.at(0).number, 5);
}

TEST_F(TrapListener, RequiredCommunityDropsOthers) {
    // Set before the subscription, because that is what starts the listener, the fixture having
    // stopped it after the previous test.
    setenv("KALIX_TRAP_COMMUNITY", "n0t-public", 1);
    Recorder &rec = recorder();
    int port = subscribe("KALIX_AlertIndication", 87, rec);
    const unsigned long before = lib.dropped();
    Sender right(port, SNMP_VERSION_1, "n0t-public");
    Sender wrongV1(port, SNMP_VERSION_1, "public");
    // The wrong community goes first, so its drop has been counted by the time the right trap
    // arrives.
    ASSERT_TRUE(wrongV1.sendV1(87, 1));
    ASSERT_TRUE(right.sendV1(87, 2));
    ASSERT_TRUE(rec.waitFor(1));
    EXPECT_EQ(lib.dropped() - before, 1u);
    EXPECT_EQ(rec.all()[0].vars.at(0).number, 2);
}

TEST_F(TrapListener, CallbacksMaySubscribeAndUnsubscribe) {
    Recorder &first = recorder();
    Recorder &later = recorder();
    Recorder &added = recorder();
    // Needs no lock: the listener's thread fills it while handling trap 22, and the test reads it
    // only after trap 23 has been recorded.
    std::vector<CMPIrc> rcs;
    // Set before ClassA subscribes, so the listener can never run the callback with the action
    // half assigned.
    first.action = [&] {
        // Runs on the listener's thread, while trap 22 is being delivered.
        CMPIStatus st{CMPI_RC_ERR_FAILED, nullptr};
        lib.unsubscribe(nullptr, "ClassB", 22, &st);  // later in this very delivery
        rcs.push_back(st.rc);
        lib.unsubscribe(nullptr, "ClassA", 22, &st);  // itself
        rcs.push_back(st.rc);
        lib.subscribe(nullptr, "ClassC", 23, recordTrap, &added, &st);
        rcs.push_back(st.rc);
        lib.inject(24, "10.0.0.1", nullptr);  // nested delivery must not deadlock
    };
    int port = subscribe("ClassA", 22, first);
    subscribe("ClassB", 22, later);

    Sender sender(port, SNMP_VERSION_1);
    // The first trap 22 runs the action, which removes both of its subscribers, so the second
    // reaches nobody. Trap 23 goes to ClassC, subscribed inside that callback, and its arrival
    // shows that everything before it is finished.
    ASSERT_TRUE(sender.sendV1(22, 1));
    ASSERT_TRUE(sender.sendV1(22, 2));
    ASSERT_TRUE(sender.sendV1(23, 3));
    ASSERT_TRUE(added.waitFor(1));
    EXPECT_EQ(first.count(), 1u);
    EXPECT_EQ(later.count(), 0u);  // unsubscribed before its turn came
    EXPECT_EQ(rcs, (std::vector<CMPIrc>{CMPI_RC_OK, CMPI_RC_OK, CMPI_RC_OK}));
}

TEST_F(TrapListener, InjectedTrapsRunOnTheListenerThreadBeforeInjectReturns) {
    Recorder &rec = recorder();
    subscribe("KALIX_AlertIndication", 63, rec);

    KVRList *vars = KVRList_new();
    auto *node = static_cast<varListData *>(kvrcalloc(1, sizeof(varListData)));
    node->name = kvrstrdup("SNMPv2-SMI::enterprises.789.0.63");
    node->mDataType = CMPI_charsptr;
    node->data.mdata_chars = kvrstrdup("volume full");
    node->free_node_data = kvrfree;
    ASSERT_TRUE(KVRList_append(vars, node));

    lib.inject(63, "10.0.0.5", vars);
    lib.inject(64, "10.0.0.5", vars);  // nobody listens
    // Checked without waiting, which is the point: the callback has completed when inject returns,
    // although it ran on the other thread. One entry also shows that number 64 reached no one.
    ASSERT_EQ(rec.count(), 1u);
    Seen s = rec.all()[0];
    EXPECT_EQ(s.number, 63);
    EXPECT_EQ(s.sender, "10.0.0.5");
    EXPECT_NE(s.thread, std::this_thread::get_id());
    EXPECT_EQ(s.vars, (std::vector<Var>{{"SNMPv2-SMI::enterprises.789.0.63", kText, "volume full", 0}}));
    EXPECT_EQ(KVRList_getLength(vars), 1);  // still the caller's

    // The list is the caller's to free. The payload and the name go before the node that points to
    // them.
    KVRList_free(vars, [](void *e) {
        auto *n = static_cast<varListData *>(e);
        kvrfree(n->data.mdata_chars);
        kvrfree(n->name);
        kvrfree(n);
    });
}

TEST_F(TrapListener, ShutdownClosesThePortAndEndsSubscriptions) {
    Recorder &before = recorder();
    Recorder &after = recorder();
    int port = subscribe("KALIX_AlertIndication", 87, before);
    ASSERT_GT(port, 0);
    lib.shutdown();
    EXPECT_EQ(lib.port(), 0);
    // Binding succeeds only if the listener has really closed its socket. The probe is closed
    // again at once, or the next subscription could not take the port.
    int fd = udpSocket(port);  // the port is free again
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);

    setenv("KALIX_TRAP_PORT", std::to_string(port).c_str(), 1);
    // A subscription after shutdown starts the listener afresh, here on the very port it used
    // before.
    EXPECT_EQ(subscribe("KALIX_FSQuotaIndication", 87, after), port);
    Sender sender(port, SNMP_VERSION_1);
    ASSERT_TRUE(sender.sendV1(87, 1));
    ASSERT_TRUE(after.waitFor(1));
    // Both recorders asked for number 87, so a subscription that survived the shutdown would show
    // here.
    EXPECT_EQ(before.count(), 0u);
}

TEST_F(TrapListener, UnloadingStopsTheListener) {
    Recorder &rec = recorder();
    int port = subscribe("KALIX_StorageSystem", 111, rec);
    ASSERT_GT(port, 0);
    ASSERT_EQ(dlclose(lib.handle), 0);  // no shutdown first: the library stops its own thread
    // Clears the pointers into the unloaded code, so TearDown skips the shutdown and the next
    // SetUp loads the library again.
    lib = Listener{};
    int fd = udpSocket(port);
    EXPECT_GE(fd, 0) << "port " << port << " still bound after unload";
    if (fd >= 0) close(fd);
}

TEST_F(TrapListener, ListenFailuresAreReportedAndRetried) {
    // Keeps a port occupied so that the first case fails at bind, with settings that are otherwise
    // valid.
    int holder = udpSocket();
    ASSERT_GE(holder, 0);
    const int held = portOf(holder);
    struct Case {
        std::string port, address, inMessage;
    };
    // Each message has to name the setting or the port at fault together with its value; 70000 is
    // a number but lies above the highest port, 65535.
    const std::vector<Case> cases = {
        {std::to_string(held), "127.0.0.1", "UDP port " + std::to_string(held) + " of 127.0.0.1"},
        {"abc", "127.0.0.1", "KALIX_TRAP_PORT \"abc\""},
        {"70000", "127.0.0.1", "KALIX_TRAP_PORT \"70000\""},
        {"0", "filer.example", "KALIX_TRAP_ADDRESS \"filer.example\""},
    };
    Recorder &rec = recorder();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port + " " + c.address);
        setenv("KALIX_TRAP_PORT", c.port.c_str(), 1);
        setenv("KALIX_TRAP_ADDRESS", c.address.c_str(), 1);
        // Preset to OK, the reverse of the fixture's subscribe, so that the failure has to be
        // written by the library.
        CMPIStatus st{CMPI_RC_OK, nullptr};
        lib.subscribe(&broker, "KALIX_StorageSystem", 111, recordTrap, &rec, &st);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        EXPECT_NE(messageOf(st).find(c.inMessage), std::string::npos);
        st = CMPIStatus{CMPI_RC_OK, nullptr};
        lib.subscribe(nullptr, "KALIX_StorageSystem", 111, recordTrap, &rec, &st);  // no broker: rc only
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(st.msg, nullptr);
        // A failed attempt leaves no listener behind, so the next one starts from nothing and
        // reads the variables again.
        EXPECT_EQ(lib.port(), 0);
    }

    // Once the port is free, the next subscription listens on it; the failed ones never held.
    close(holder);
    setenv("KALIX_TRAP_PORT", std::to_string(held).c_str(), 1);
    setenv("KALIX_TRAP_ADDRESS", "127.0.0.1", 1);
    EXPECT_EQ(subscribe("KALIX_StorageSystem", 113, rec), held);
    Sender sender(held, SNMP_VERSION_1);
    // Number 111 is the one the failed attempts asked for. It is sent first, so if one of them had
    // been kept, it and not 113 would be recorded first.
    ASSERT_TRUE(sender.sendV1(111, 1));
    ASSERT_TRUE(sender.sendV1(113, 2));
    ASSERT_TRUE(rec.waitFor(1));
    EXPECT_EQ(rec.all()[0].number, 113);
}

TEST_F(TrapListener, SubscriptionsNeedAClassAndACallback) {
    Recorder &rec = recorder();
    CMPIStatus st{CMPI_RC_OK, nullptr};
    lib.subscribe(&broker, nullptr, 1, recordTrap, &rec, &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_FALSE(messageOf(st).empty());
    lib.subscribe(&broker, "KALIX_StorageSystem", 1, nullptr, nullptr, &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    // Called only to release the message; its text is not checked.
    messageOf(st);
    lib.unsubscribe(nullptr, nullptr, 1, &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    lib.subscribe(nullptr, "KALIX_StorageSystem", 1, recordTrap, &rec, nullptr);  // no status: no crash
    // Proves that the call without a status did subscribe, since a port is open only once a
    // subscription has succeeded.
    EXPECT_GT(lib.port(), 0);
}

}  // namespace
