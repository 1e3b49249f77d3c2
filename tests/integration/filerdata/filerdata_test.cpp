// The filer registry end to end: kalix-cimom drives KALIX_FilerData against the
// filer simulator, and the filer file is read back to see what was stored.
#include <wbemkalixi.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kalix_test_support.h"

#include <kalix_cimom.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

using kalix::test::buildDir;
using kalix::test::readFile;
using kalix::test::SimProcess;
using kalix::test::TempDir;

// A loopback port that refuses every connection: bound, never listening.
class DeadPort {
public:
    // Binds to port 0 on loopback so that the kernel picks a free port, then asks which one it
    // was. As listen() is never called, connections are refused, and the open socket keeps other
    // programs from taking the port during the test.
    DeadPort() {
        // Close-on-exec keeps the socket out of the programs the test starts; a copy held there
        // would keep the port bound after this object is gone.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing the address also sets sin_port to 0, which is the request for a port of the
        // kernel's choice.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The order matters: each call needs the one before it, and || stops at the first failure.
        // getsockname fills the address with the port really given.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("cannot reserve a port");
        // The kernel reports the port in network byte order.
        port_ = ntohs(a.sin_port);
    }
    ~DeadPort() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The result of one kalix-cimom run. The exit code belongs to the program and rc() to the CIM
// answer; -1 in either means that there was none, for instance after a crash or output that is not
// JSON.
struct CimomRun {
    int exitCode = -1;
    json doc;
    std::string out, err;
    // Falls back to -1 when the answer has no rc. The lookup needs doc to be an object, which
    // cimom() ensures by putting {} in place of unreadable output.
    int rc() const { return doc.value("rc", -1); }
    std::string status() const { return doc.value("status", std::string()); }
    // Meant for answers that do carry "objects": a const lookup in nlohmann's json does not add a
    // missing key and has no defined result for one.
    const json &objects() const { return doc["objects"]; }
};

// One stored registration, read back from the filer file.
struct Stored {
    std::string id, host, user, pwd;
    // -1 marks a value that was not filled in, so it cannot pass for one of the transport or
    // device constants.
    int transport = -1, device = -1;
    unsigned port = 0;
};

// Holds the world, the simulator and a private directory for one test. googletest builds a new
// fixture per test, so registrations, recorded output and the password list start empty each time.
// The usual order is: edit the world, startWorld(), register filers through cimom(), then compare
// the answers with stored(), which reads the file behind the provider's back.
class FilerDataTest : public ::testing::Test {
protected:
    // Loads the demo world into memory, where a test may edit it before startWorld() writes it
    // out. The environment is set for this process too, because some checks call the library or
    // the provider without starting kalix-cimom.
    void SetUp() override {
        world_ = json::parse(std::ifstream(std::string(KALIX_SOURCE_DIR) +
                                           "/platform/filersim/worlds/demo.json"));
        ASSERT_EQ(world_["filers"].size(), 2u);
        // The library reads its data directory from the environment on every call.
        setenv("KALIX_DATA_DIR", dataDir().c_str(), 1);
    }

    // Stops the simulator, then searches what the programs printed and logged for the recorded
    // passwords. A password is looked for just when it is in passwords_, so a test that brings its
    // own has to add it there.
    void TearDown() override {
        sim_.stop();
        // Whatever ran, no password may have reached an output, a log line or a trace.
        std::string everything = seen_ + readFile(dir_.file("cimom.log"));
        for (const std::string &pw : passwords_)
            EXPECT_EQ(everything.find(pw), std::string::npos) << "password shown: " << pw;
    }

    // Returns a reference into world_, so an assignment through it changes what the next
    // startWorld() serves. An unknown id throws and thereby fails the test.
    json &filer(const std::string &id) {
        for (auto &f : world_["filers"])
            if (f["id"] == id)
                return f;
        throw std::runtime_error("no filer " + id);
    }

    // Serves the given filers of the world (all when none are named). A world that names its
    // ports may find one taken for a while by another program's socket (tests run side by side):
    // it is tried again for up to half a minute.
    void startWorld(const std::vector<std::string> &ids = {}) {
        // Works on a copy, so choosing some of the filers leaves world_ whole for later lookups
        // and restarts.
        json w = world_;
        if (!ids.empty()) {
            w["filers"] = json::array();
            for (const auto &id : ids)
                w["filers"].push_back(filer(id));
        }
        // Records the passwords as they are at this start. After a restart with a changed password
        // both the old and the new one are on the list.
        for (const auto &f : w["filers"])
            passwords_.push_back(f["password"]);
        const std::string path = dir_.file("world.json");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the simulator opens it.
        std::ofstream(path) << w.dump(2);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Asks for as many filers as the written world holds. The simulator writes its CA
        // certificate to the path that cimom() later names in KALIX_TLS_CA_FILE, without which an
        // HTTPS filer could not be verified.
        while (!sim_.start(path, w["filers"].size(), {"--ca-out", caFile()})) {
            // A fatal assertion leaves just this helper, not the test that called it; the failure
            // is recorded and the test goes on to its next line.
            ASSERT_LT(std::chrono::steady_clock::now(), until) << sim_.error();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::string dataDir() const { return dir_.file("data"); }
    std::string caFile() const { return dir_.file("ca.pem"); }
    // The file inside KALIX_DATA_DIR. Tests compare its bytes or read it through stored() to see
    // what a request really changed.
    std::string filerFile() const { return dataDir() + "/filers.dat"; }

    // Writes the two keys that identify a registration, the host quoted and the port as a bare
    // number: KALIX_FilerData.hostName="localhost",port=8443.
    static std::string path(const std::string &host, int port) {
        return "KALIX_FilerData.hostName=\"" + host + "\",port=" + std::to_string(port);
    }

    // Runs one kalix-cimom request. A request that reached the provider must end its
    // result exactly once (answered = true); env adds settings for this call.
    CimomRun cimom(const std::vector<std::string> &args,
                   const std::vector<std::pair<std::string, std::string>> &env = {},
                   bool answered = true) {
        // The runs of one test share a log file, so TearDown() can search it once for all of them;
        // the log and trace levels are set so that there is something to search.
        std::vector<std::string> argv = {buildDir() + "/bin/kalix-cimom", "--json", "--log",
                                         dir_.file("cimom.log"), "--log-level", "4",
                                         "--trace-level", "4"};
        // A password goes in through standard input, never as an argument.
        std::string input;
        // Kept apart from the text, because an empty password is still a password:
        // "password=string:" sends a single line end, while a request without one gets no input at
        // all.
        bool fromInput = false;
        for (const std::string &a : args) {
            const std::string plain = "password=string:";
            // rfind with position 0 tests for a prefix. "password=string" (no value) and
            // "password=string@file" lack the colon and are passed on as they stand.
            if (a.rfind(plain, 0) == 0) {
                // The line end is added because the reader drops one, which leaves the password
                // exactly as given.
                input = a.substr(plain.size()) + "\n";
                fromInput = true;
                // The @- form tells kalix-cimom to read the value from standard input.
                argv.push_back("password=string@-");
            } else {
                argv.push_back(a);
            }
        }
        // Runs after the rewriting above and before the program starts. It can find a password
        // just if that is already in passwords_, which is why create() adds it first.
        for (const std::string &a : argv)
            for (const std::string &pw : passwords_)
                EXPECT_EQ(a.find(pw), std::string::npos) << "a password in the arguments: " << a;
        // The data directory and CA file are named here for the child, so that the provider works
        // on the same files that the test reads.
        std::vector<std::pair<std::string, std::string>> settings = {
            {"KALIX_DATA_DIR", dataDir()},
            {"KALIX_TLS_CA_FILE", caFile()},
            // Under the sanitizers a bare-name dlopen searches LD_LIBRARY_PATH, not our RUNPATH.
            {"LD_LIBRARY_PATH", buildDir() + "/lib"}};
        settings.insert(settings.end(), env.begin(), env.end());
        kalix::test::ProgramRun run =
            kalix::test::runProgram(argv, settings, fromInput ? &input : nullptr);
        CimomRun r;
        r.out = std::move(run.out);
        r.err = std::move(run.err);
        // A run ended by a signal gets -1, so that a crash is not mistaken for an ordinary exit
        // code.
        r.exitCode = run.signal != 0 ? -1 : run.exitCode;
        // Collected before parsing, so output that is not valid JSON is searched for passwords
        // too.
        seen_ += r.out + r.err;
        // With exceptions switched off, bad output gives a discarded value. It is replaced by an
        // empty object, so that rc() and status() return their defaults and the test reports a
        // plain mismatch.
        r.doc = json::parse(r.out, nullptr, false);
        if (r.doc.is_discarded())
            r.doc = json::object();
        // The CIMOM checks every result: exactly one returnDone, nothing NULL delivered.
        EXPECT_EQ(r.doc.value("violations", json::array()), json::array()) << r.out;
        if (answered) {
            // The default of -1 makes an answer without a count fail as well, not just a wrong
            // count.
            EXPECT_EQ(r.doc.value("doneCount", -1), 1) << r.out << r.err;
        }
        return r;
    }

    // Registers a filer with the full set of properties. The password is recorded before the call,
    // so that both the argument check and the final search cover it.
    CimomRun create(const std::string &host, int port, const std::string &user,
               const std::string &password, const std::string &transport) {
        passwords_.push_back(password);
        return cimom({"ci", path(host, port), "userName=string:" + user,
                      "password=string:" + password, "comMechanism=string:" + transport,
                      "corvexDevice=uint32:0"});
    }

    // Registers a filer of the world with its own credentials. The port comes from the running
    // simulator, so startWorld() has to come first, and the tls flag of the world selects the
    // transport. host can be changed, since a certificate may be issued for a name and not for the
    // address.
    CimomRun createFiler(const std::string &id, const std::string &host = "127.0.0.1") {
        const json &f = filer(id);
        return create(host, sim_.port(id), f["user"], f["password"],
                      f["tls"].get<bool>() ? "HTTPS" : "HTTP");
    }

    // Reads the filer file with the library's own reader, so the password comes back in clear and
    // can be compared. Tests also call it before anything is registered and then expect success
    // with an empty list.
    std::vector<Stored> stored() {
        std::vector<Stored> out;
        KVRList *list = KVRList_new();
        KALIXStatus ks = KALIX_STATUS_INIT;
        int ok = getFilersFromFile(filerFile().c_str(), list, &ks);
        EXPECT_EQ(ok, 1) << (ks.mErrString != nullptr ? ks.mErrString : "");
        // The error text belongs to the status and is printed above, so the status may be cleared
        // just after that.
        clearKALIXStatus(&ks);
        for (KVRListIter *pos = KVRList_getFirst(list); pos != nullptr;
             pos = KVRList_getNext(list, pos)) {
            const Filer *f = static_cast<const Filer *>(KVRList_getElement(pos));
            // A std::string must not be made from a null pointer, and the marker keeps a missing
            // field apart from an empty one.
            auto text = [](const char *s) { return std::string(s != nullptr ? s : "<null>"); };
            // Copies the texts, because the records go away with freeFilers() below.
            out.push_back({text(f->mFilerID), text(f->mHost), text(f->mUserName), text(f->mPwd),
                           static_cast<int>(f->mComType), static_cast<int>(f->mDevice),
                           f->mPort});
        }
        freeFilers(list);
        return out;
    }

    // Counts the registrations as the provider reports them, as a second view next to the file
    // read by stored().
    size_t enumeratedCount() {
        CimomRun r = cimom({"ei", "KALIX_FilerData"});
        EXPECT_EQ(r.rc(), 0) << r.status();
        return r.objects().size();
    }

    // The identity that the simulated storage system reports about itself; a registration is
    // expected to store it as filerID.
    std::string systemID(const std::string &id) { return filer(id)["system"]["system-id"]; }

    TempDir dir_;
    json world_;
    SimProcess sim_;
    // Standard output and standard error of the kalix-cimom runs, joined for the search in
    // TearDown().
    std::string seen_;
    std::vector<std::string> passwords_;
};

// Returns null when the instance lacks the property, which differs from a property whose value is
// null. The pointer leads into the JSON passed in, so the CimomRun that owns it must be kept while
// the pointer is used.
const json *prop(const json &instance, const std::string &name) {
    const json &props = instance["properties"];
    auto it = props.find(name);
    return it == props.end() ? nullptr : &it->at("value");
}

// Registers one filer over HTTP and one over HTTPS, then looks at them through enumeration, a
// single get and the file. The password may be readable in the file's decoded record but not in an
// answer, nor in the raw bytes.
TEST_F(FilerDataTest, RegistersBothDemoFilersAndNeverShowsTheirPasswords) {
    startWorld();
    CimomRun east = createFiler("east");
    ASSERT_EQ(east.rc(), 0) << east.status();
    ASSERT_EQ(east.objects().size(), 1u);
    EXPECT_EQ(east.objects()[0]["keys"]["hostName"]["value"], "127.0.0.1");
    // The simulator's actual port is the expected key, since the path was built from it.
    EXPECT_EQ(east.objects()[0]["keys"]["port"]["value"], sim_.port("east"));
    // The west filer speaks HTTPS only; its certificate names localhost.
    CimomRun west = createFiler("west", "localhost");
    ASSERT_EQ(west.rc(), 0) << west.status();

    CimomRun ei = cimom({"ei", "KALIX_FilerData"});
    ASSERT_EQ(ei.rc(), 0) << ei.status();
    ASSERT_EQ(ei.objects().size(), 2u);
    // Listed in the order of registration, which is the order expected from both the enumeration
    // and the file.
    struct Expect {
        const char *id, *host, *transport;
    } expected[] = {{"east", "127.0.0.1", "HTTP"}, {"west", "localhost", "HTTPS"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].id);
        const json &inst = ei.objects()[i];
        ASSERT_NE(prop(inst, "filerID"), nullptr);
        // filerID was not part of the request. It has to come from the storage system, so a match
        // shows that the provider really asked the filer.
        EXPECT_EQ(*prop(inst, "filerID"), systemID(expected[i].id));
        EXPECT_EQ(*prop(inst, "hostName"), expected[i].host);
        EXPECT_EQ(*prop(inst, "port"), sim_.port(expected[i].id));
        EXPECT_EQ(*prop(inst, "userName"), filer(expected[i].id)["user"]);
        EXPECT_EQ(*prop(inst, "comMechanism"), expected[i].transport);
        EXPECT_EQ(*prop(inst, "corvexDevice"), 0);
        // The property must be absent altogether, not present with a null or masked value.
        EXPECT_EQ(prop(inst, "password"), nullptr);
    }

    CimomRun ein = cimom({"ein", "KALIX_FilerData"});
    ASSERT_EQ(ein.rc(), 0) << ein.status();
    EXPECT_EQ(ein.objects().size(), 2u);

    // Asking for the password by name still gives none.
    CimomRun gi = cimom({"gi", "-p", "password,filerID", path("127.0.0.1", sim_.port("east"))});
    ASSERT_EQ(gi.rc(), 0) << gi.status();
    ASSERT_EQ(gi.objects().size(), 1u);
    EXPECT_EQ(prop(gi.objects()[0], "password"), nullptr);
    EXPECT_EQ(*prop(gi.objects()[0], "filerID"), systemID("east"));

    // The filer file keeps the credentials, sealed and private.
    auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, systemID("east"));
    // The decoded record has the password that the filer accepts, so the library can still log in
    // with it.
    EXPECT_EQ(records[0].pwd, filer("east")["password"]);
    EXPECT_EQ(records[0].transport, CX_HTTP);
    EXPECT_EQ(records[1].id, systemID("west"));
    EXPECT_EQ(records[1].transport, CX_HTTPS);
    const std::string raw = readFile(filerFile());
    for (const auto &f : world_["filers"])
        EXPECT_EQ(raw.find(f["password"].get<std::string>()), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(filerFile().c_str(), &st), 0);
    // The mask keeps the permission bits: read and write for the owner, nothing for group and
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A filer is recognised by its storage system and not just by its keys. The "localhost" round has
// a new hostName key but reaches the same system, and is refused like the repeated path.
TEST_F(FilerDataTest, SecondRegistrationOfOneStorageSystemIsRefusedAndChangesNothing) {
    startWorld({"east"});
    ASSERT_EQ(createFiler("east").rc(), 0);
    // The raw bytes are kept, so that even a rewrite with the same content in another form would
    // be noticed.
    const std::string before = readFile(filerFile());
    // The same keys again, and the same storage system under another name.
    for (const char *host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        CimomRun again = createFiler("east", host);
        // 11 is CMPI_RC_ERR_ALREADY_EXISTS, and the program hands the same number on as its exit
        // code.
        EXPECT_EQ(again.rc(), 11);
        EXPECT_EQ(again.status(), "The specified Filer already exists");
        EXPECT_EQ(again.exitCode, 11);
        EXPECT_EQ(readFile(filerFile()), before);
        EXPECT_EQ(enumeratedCount(), 1u);
    }
}

// The cases fail at two points: the first two while contacting the filer, with rc 1 and a message
// starting with host and port, the other three on a null property, with rc 4 and a fixed text.
// Neither may leave a record behind.
TEST_F(FilerDataTest, RegistrationsThatTheStorageSystemDoesNotConfirmAreNotStored) {
    startWorld({"east"});
    // Lives to the end of the test, so its port stays closed to others while the case that uses it
    // runs.
    DeadPort dead;
    const int eastPort = sim_.port("east");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int rc;
        std::string message;   // exact text, or the start of it when prefix is set
        bool prefix;
    } cases[] = {
        {"nothing listens",
         {"ci", path("127.0.0.1", dead.port()), "userName=string:root",
          "password=string:whatever-1", "comMechanism=string:HTTP", "corvexDevice=uint32:0"},
         1, "127.0.0.1:" + std::to_string(dead.port()), true},
        {"wrong password",
         {"ci", path("127.0.0.1", eastPort), "userName=string:root",
          "password=string:not-the-password-2", "comMechanism=string:HTTP",
          "corvexDevice=uint32:0"},
         1, "127.0.0.1:" + std::to_string(eastPort), true},
        {"no password",
         {"ci", path("127.0.0.1", eastPort), "userName=string:root", "password=string",
          "comMechanism=string:HTTP", "corvexDevice=uint32:0"},
         4, "Required property password cannot be NULL", false},
        {"no user name",
         {"ci", path("127.0.0.1", eastPort), "userName=string", "password=string:demo-east-pw",
          "comMechanism=string:HTTP", "corvexDevice=uint32:0"},
         4, "Required property userName cannot be NULL", false},
        {"no host name",
         {"ci", path("127.0.0.1", eastPort), "hostName=string", "userName=string:root",
          "password=string:demo-east-pw", "comMechanism=string:HTTP", "corvexDevice=uint32:0"},
         4, "Required property hostName cannot be NULL", false},
    };
    // These two are in no world and do not pass through create(), so they are added by hand for
    // the checks in cimom() and TearDown().
    passwords_.push_back("whatever-1");
    passwords_.push_back("not-the-password-2");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CimomRun r = cimom(c.args);
        EXPECT_EQ(r.rc(), c.rc) << r.status();
        // After "host:port" the text depends on what went wrong with the connection, so just the
        // beginning is compared for these cases.
        if (c.prefix)
            EXPECT_EQ(r.status().rfind(c.message, 0), 0u) << r.status();
        else
            EXPECT_EQ(r.status(), c.message);
        EXPECT_TRUE(r.objects().empty());
        // Checks file and provider separately: a record held by one of them alone would be found
        // too. It runs after each case, so a leftover is blamed on the right one.
        EXPECT_TRUE(stored().empty());
        EXPECT_EQ(enumeratedCount(), 0u);
    }
}

// Restarts the filer with a new password under an existing registration. A change to a wrong
// password has to leave the old one stored; the right one replaces it and touches nothing else.
TEST_F(FilerDataTest, PasswordChangeIsStoredOnlyOnceTheStorageSystemAcceptsIt) {
    // The administrator changes the filer's password, then the registration.
    filer("east")["password"] = "first-secret-A";
    startWorld({"east"});
    const int port = sim_.port("east");
    ASSERT_EQ(createFiler("east").rc(), 0);
    // The running simulator keeps the world it was started with, so it is stopped and started
    // again to take up the new password.
    sim_.stop();
    filer("east")["password"] = "second-secret-B";
    // The port is a key of the registration. Without fixing it here the restarted filer might
    // listen elsewhere and the registration would no longer lead to it.
    filer("east")["port"] = port;
    startWorld({"east"});
    const std::string target = path("127.0.0.1", port);

    // The -p list limits the change to the password, so the other properties need not be sent.
    CimomRun refused = cimom({"mi", "-p", "password", target, "password=string:wrong-secret-C"});
    passwords_.push_back("wrong-secret-C");
    EXPECT_EQ(refused.rc(), 1);
    EXPECT_EQ(refused.status().rfind("127.0.0.1:" + std::to_string(port), 0), 0u)
        << refused.status();
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    // The filer no longer accepts this password, but a refused change must not alter the record.
    EXPECT_EQ(records[0].pwd, "first-secret-A");

    CimomRun changed = cimom({"mi", "-p", "password", target, "password=string:second-secret-B"});
    ASSERT_EQ(changed.rc(), 0) << changed.status();
    records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pwd, "second-secret-B");
    // From here on the fields that were not in the property list are compared, to show that the
    // rewrite kept them.
    EXPECT_EQ(records[0].id, systemID("east"));
    EXPECT_EQ(records[0].host, "127.0.0.1");
    EXPECT_EQ(records[0].port, static_cast<unsigned>(port));
    EXPECT_EQ(records[0].user, filer("east")["user"]);
    EXPECT_EQ(records[0].transport, CX_HTTP);
    EXPECT_EQ(records[0].device, CX_FILER);

    CimomRun gi = cimom({"gi", target});
    ASSERT_EQ(gi.rc(), 0) << gi.status();
    EXPECT_EQ(*prop(gi.objects()[0], "filerID"), systemID("east"));
    EXPECT_EQ(prop(gi.objects()[0], "password"), nullptr);
}

// Covers the ways of giving a value that bypass the rewriting in cimom(): three that the program
// has to refuse by itself, and a password file that works.
TEST_F(FilerDataTest, APasswordComesFromAFileOrStandardInputNeverFromTheArguments) {
    startWorld({"east"});
    const json &f = filer("east");
    const std::string secret = f["password"];
    // Written with a carriage return and a line feed, so the last check can show that both go as
    // one line end.
    ASSERT_TRUE(dir_.write("east.pw", secret + "\r\n"));
    const std::vector<std::string> rest = {"comMechanism=string:HTTP", "corvexDevice=uint32:0"};
    // Assembles a create request around a password argument in its final form, such as
    // password=string@file, which cimom() passes on unchanged. The extra arguments go before the
    // common ones.
    auto ci = [&](const std::string &password, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"ci", path("127.0.0.1", sim_.port("east")),
                                         "userName=string:" + f["user"].get<std::string>(), password};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    };
    ASSERT_TRUE(dir_.write("bad.num", "secret-number"));
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *says;
    } refused[] = {
        {"no such file", ci("password=string@" + dir_.file("none.pw")), "cannot read the value of password"},
        {"two readers of standard input", ci("password=string@-", {"userName=string@-"}),
         "only one argument can read standard input"},
        {"a value that does not fit its type", ci("password=string@" + dir_.file("east.pw"),
                                                  {"port=uint32@" + dir_.file("bad.num")}),
         "the value read does not fit its type"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        // The request fails while its arguments are read and does not get as far as the provider,
        // so no result count is expected.
        CimomRun r = cimom(c.args, {}, false);
        // 126 comes from the program itself and stays apart from the CIM return codes checked
        // elsewhere.
        EXPECT_EQ(r.exitCode, 126) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("secret-number"), std::string::npos) << "the value is not shown";
        EXPECT_TRUE(stored().empty());
    }
    // Here the provider does answer, so the usual check for exactly one finished result applies
    // again.
    CimomRun made = cimom(ci("password=string@" + dir_.file("east.pw")));
    ASSERT_EQ(made.rc(), 0) << made.status();
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pwd, secret) << "one line end is dropped";
}

// Runs a series of refused changes against one registration. The file must be byte for byte the
// same after each, so a case cannot lean on a change left by the one before it.
TEST_F(FilerDataTest, RefusedModificationsKeepTheRegistration) {
    startWorld({"east"});
    const int port = sim_.port("east");
    ASSERT_EQ(createFiler("east").rc(), 0);
    const std::string target = path("127.0.0.1", port);
    const std::string before = readFile(filerFile());
    // Without a -p list a modification carries the whole instance, so the untouched properties
    // have to be sent with their present values.
    const std::vector<std::string> allButKeys = {"userName=string:root",
                                                 "password=string:demo-east-pw",
                                                 "comMechanism=string:HTTP",
                                                 "corvexDevice=uint32:0"};
    // Takes the arguments by value, so the caller's list is extended as a copy.
    auto withAll = [&](std::vector<std::string> args) {
        args.insert(args.end(), allButKeys.begin(), allButKeys.end());
        return args;
    };
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int rc;
        const char *message;
    } cases[] = {
        {"another host name", {"mi", "-p", "hostName", target, "hostName=string:localhost"}, 1,
         "Can not modify key values!"},
        {"another port", withAll({"mi", target, "port=uint32:" + std::to_string(port + 1)}), 1,
         "Can not modify key values!"},
        {"password without value, listed", {"mi", "-p", "password", target, "password=string"},
         1, "unable to get Password"},
        {"user name without value, listed", {"mi", "-p", "userName", target, "userName=string"},
         1, "unable to get UserName"},
        {"password without value, no list",
         {"mi", target, "userName=string:root", "password=string", "comMechanism=string:HTTP",
          "corvexDevice=uint32:0"},
         1, "unable to get Password"},
        {"not registered", {"mi", "-p", "password", path("127.0.0.1", port + 1),
                            "password=string:demo-east-pw"},
         6, "No such instance"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CimomRun r = cimom(c.args);
        EXPECT_EQ(r.rc(), c.rc) << r.status();
        EXPECT_EQ(r.status(), c.message);
        // Compared in each round, so a change is tied to the case that made it.
        EXPECT_EQ(readFile(filerFile()), before);
    }
    CimomRun gi = cimom({"gi", target});
    ASSERT_EQ(gi.rc(), 0) << gi.status();
    EXPECT_EQ(*prop(gi.objects()[0], "hostName"), "127.0.0.1");
}

// Deletes one of two registrations and checks the other from three sides: the file, the
// enumeration, and the answers for the path that is gone.
TEST_F(FilerDataTest, DeletionRemovesOnlyThatRegistration) {
    startWorld();
    ASSERT_EQ(createFiler("east").rc(), 0);
    ASSERT_EQ(createFiler("west").rc(), 0);
    const std::string east = path("127.0.0.1", sim_.port("east"));

    CimomRun del = cimom({"di", east});
    ASSERT_EQ(del.rc(), 0) << del.status();
    auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, systemID("west"));
    CimomRun ein = cimom({"ein", "KALIX_FilerData"});
    ASSERT_EQ(ein.objects().size(), 1u);
    // The count alone would not show which one is left; the port key tells that it is west.
    EXPECT_EQ(ein.objects()[0]["keys"]["port"]["value"], sim_.port("west"));

    // Reading and deleting a registration that is gone give the same answer, so a repeated
    // deletion is reported and not taken as a success.
    for (const char *op : {"gi", "di"}) {
        SCOPED_TRACE(op);
        CimomRun gone = cimom({op, east});
        // 6 is CMPI_RC_ERR_NOT_FOUND.
        EXPECT_EQ(gone.rc(), 6);
        EXPECT_EQ(gone.status(), "No such instance");
    }
    // A path without its keys names nothing either.
    CimomRun noKeys = cimom({"gi", "KALIX_FilerData.port=" + std::to_string(sim_.port("west"))});
    EXPECT_EQ(noKeys.rc(), 6);
    EXPECT_EQ(noKeys.status(), "No such instance");
}

// A registration is stored after the provider has talked to the filer, so success against a filer
// without TLS already shows that HTTP was used. The stored transport confirms it. Lower case,
// another word and a missing value all count as HTTP.
TEST_F(FilerDataTest, OnlyTheTextHTTPSSelectsHTTPS) {
    startWorld({"east"});
    const int port = sim_.port("east");
    // The east filer speaks plain HTTP: every one of these must reach it that way.
    for (const char *transport : {"comMechanism=string:HTTP", "comMechanism=string:https",
                                  "comMechanism=string:TLS", "comMechanism=string"}) {
        SCOPED_TRACE(transport);
        CimomRun r = cimom({"ci", path("127.0.0.1", port), "userName=string:root",
                            "password=string:demo-east-pw", transport, "corvexDevice=uint32:0"});
        ASSERT_EQ(r.rc(), 0) << r.status();
        auto records = stored();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].transport, CX_HTTP);
        // Cleared before the next round, since the same storage system would otherwise be refused
        // as already registered.
        ASSERT_EQ(cimom({"di", path("127.0.0.1", port)}).rc(), 0);
    }
}

// A registration needs every one of its properties; one that the instance
// does not carry at all is named in the answer. Run in-process, so that the
// password goes through no program's arguments.
TEST_F(FilerDataTest, ACreateWithoutOneOfItsPropertiesNamesIt) {
    namespace cimom = kalix::cimom;
    // In this process the provider library is found through this setting and not through the
    // environment given to a child program.
    cimom::setProviderDir(buildDir() + "/lib");
    cimom::PathData path;
    path.nameSpace = "root/kalix";
    path.className = "KALIX_FilerData";
    path.setKey("hostName", cimom::Value::ofString("127.0.0.1"));
    // Nothing is started on this port. The missing property has to be reported before a connection
    // would matter.
    path.setKey("port", cimom::Value::ofUint(CMPI_uint32, 1));
    passwords_.push_back("pw-in-process");
    // One list serves two ends: its names give the cases, and its entries other than the missing
    // one fill the instance. A property added here is therefore tested at once.
    const std::vector<std::pair<std::string, cimom::Value>> properties = {
        {"hostName", cimom::Value::ofString("127.0.0.1")},
        {"port", cimom::Value::ofUint(CMPI_uint32, 1)},
        {"userName", cimom::Value::ofString("root")},
        {"password", cimom::Value::ofString("pw-in-process")},
        {"comMechanism", cimom::Value::ofString("HTTP")},
        {"corvexDevice", cimom::Value::ofUint(CMPI_uint32, 0)},
    };
    // Six rounds, each leaving out one property. With "port" missing from the instance the path
    // still has it as a key, and the request must be refused all the same.
    for (const auto &[missing, unused] : properties) {
        SCOPED_TRACE(missing);
        cimom::InstanceData inst;
        inst.path = path;
        for (const auto &[name, value] : properties)
            if (name != missing)
                inst.setProperty(name, value);
        cimom::Outcome o = cimom::createInstance(path, inst);
        EXPECT_EQ(o.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY) << o.effectiveMessage();
        EXPECT_EQ(o.message, "Required property " + missing + " is missing");
        // A refused request also has to be finished exactly once.
        EXPECT_EQ(o.doneCount, 1);
        EXPECT_TRUE(o.paths.empty());
        // Stronger than an empty list: the filer file must not even have been created.
        EXPECT_FALSE(fs::exists(filerFile()));
    }
}

// Switches off one broker service for this run through its environment. The provider has to
// decline to start with a clear text, and since it does not handle the request, the check for a
// finished result is left out.
TEST_F(FilerDataTest, ProviderRefusesABrokerWithoutOSEncapsulation) {
    CimomRun r = cimom({"ei", "KALIX_FilerData"}, {{"KALIX_CIMOM_NO_OSENCAP", "1"}}, false);
    // 7 is CMPI_RC_ERR_NOT_SUPPORTED.
    EXPECT_EQ(r.rc(), 7);
    EXPECT_EQ(r.status(), "Corvex SMI providers require OS Encapsulation support");
    EXPECT_TRUE(r.objects().empty());
}

}  // namespace
