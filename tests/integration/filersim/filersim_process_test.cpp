// The simulator as a process: requests over HTTP and HTTPS, logins, faults, persistence, stop.
#include "sim_process.hpp"
#include "snmp.hpp"
#include "world.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace filersim::test {
namespace {

// Each test starts the simulator as its own process, sends requests to the loopback ports it
// reports and compares the replies with the world document it was started with. In this shared
// world alpha answers normally over plain HTTP, beta serves TLS and faulty injects failures. Some
// expected values are read back from this text and others are written out in the tests, so an edit
// here may need a matching edit there. Ports can be read only after a successful start, and every
// successful run is expected to end with exit status zero when stopped.
const char* const kWorld = R"({
  "filers": [
    {
      "id": "alpha", "name": "alpha-filer", "port": 0, "tls": false,
      "user": "root", "password": "s3cret&<pw>",
      "system": {
        "system-id": "0101010101", "system-name": "alpha-filer", "system-serial-number": "7001",
        "system-model": "KX2020", "vendor-id": "KALIX", "partner-system-id": "0202020202"
      },
      "version": "KalixOS Release 7.3.3: test build",
      "kalixi_version": {"major": 1, "minor": 7},
      "interfaces": [
        {"name": "e0a", "type": 6, "speed": 1000000000, "mac": "00:a0:98:00:00:01", "oper-status": 1,
         "addresses": [{"address": "10.0.0.5", "netmask": "255.255.255.0"},
                       {"address": "192.168.1.5", "netmask": "255.255.0.0"}]},
        {"name": "e0b", "type": 6, "speed": 100000000, "mac": "00:a0:98:00:00:02", "oper-status": 2,
         "addresses": [{"address": "10.0.1.5", "netmask": "255.255.255.128"}]},
        {"name": "lo", "type": 24, "speed": 0, "mac": "", "oper-status": 1,
         "addresses": [{"address": "127.0.0.1", "netmask": "255.0.0.0"}]}
      ],
      "options": {"nfs.udp.enable": "on", "nfs.v4.enable": "off"},
      "registry": {"state.igroup.elementname.ig1": "Hosts <one> & two", "keep.me": "1"},
      "iscsi": {"node-name": "iqn.1992-08.com.kalix:sn.7001"},
      "fcp": {"node-name": "50:0a:09:80:00:00:70:01"},
      "volumes": [{"name": "vol0", "size-total": 21474836480}, {"name": "small", "size-total": 524288000}],
      "sysconfig": "  slot 0: FC Host Adapter 0a (Dual-channel, N-port, <UP>)\n    FC Node Name: 50:0a:09:80:00:00:70:01\n",
      "snmp": {".1.3.6.1.4.1.99999.1.2.2.9.0": "nine", ".1.3.6.1.4.1.99999.1.2.2.10.0": "ten",
               "1.3.6.1.2.1.1.5.0": "alpha-from-raw"}
    },
    {
      "id": "beta", "port": 0, "tls": true, "user": "admin", "password": "pw-beta",
      "system": {"system-id": "0202020202", "system-name": "beta-filer"},
      "version": "KalixOS Release 8.0",
      "interfaces": [], "registry": {}
    },
    {
      "id": "faulty", "port": 0, "user": "root", "password": "pw",
      "system": {"system-id": "0303030303", "system-name": "faulty"},
      "version": "KalixOS Release 7.2",
      "registry": {"k": "v"},
      "faults": {
        "system-get-version": {"delay_ms": 400},
        "system-get-info": {"drop": true},
        "system-get-kalixi-version": {"malformed": true},
        "snmp-get": {"errno": 22, "reason": "Invalid argument <old release>"},
        "*": {"errno": 13100, "reason": "every other request fails"}
      }
    }
  ]
})";

Json world() { return Json::parse(kWorld); }
// The result points into w, so w must outlive it: keep a named world, copy the filer, or finish
// with it inside the same expression. An unknown id throws, which fails the test at once.
const Json& filerOf(const Json& w, const std::string& id) {
    for (const Json& f : w["filers"]) {
        if (f["id"] == id) return f;
    }
    throw std::runtime_error("no filer " + id);
}

// A missing child becomes a visible marker, so a failed comparison names what was absent. The
// restart test also expects this marker for a deleted registry key.
std::string text(const Element& results, const std::string& name) {
    auto t = results.childText(name);
    return t ? *t : "<missing " + name + ">";
}

// GoogleTest builds a new fixture for every TEST_F, so each test gets its own directory and
// process and cannot see another's changes.
class FilerSim : public ::testing::Test {
protected:
    // The world file has to exist before the process starts. The final 3 matches the number of
    // filers in kWorld; the demo test passes 2 for its two.
    void SetUp() override {
        dir_.write("world.json", kWorld);
        ASSERT_TRUE(sim_.startWithArgs({"--world", dir_.file("world.json"), "--ca-out", dir_.file("ca.pem")}, 3))
            << sim_.error();
    }
    // WEXITSTATUS means something only after WIFEXITED is true, hence the order. Death by a signal
    // fails here even when the test body passed.
    void TearDown() override {
        const int status = sim_.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    Target alpha() const { return {sim_.port("alpha"), false, "root", "s3cret&<pw>", "", "127.0.0.1"}; }
    // The CA file is the one the process writes for --ca-out in SetUp, so this target is usable
    // only after the start.
    Target beta() const { return {sim_.port("beta"), true, "admin", "pw-beta", dir_.file("ca.pem"), "127.0.0.1"}; }
    Target faulty() const { return {sim_.port("faulty"), false, "root", "pw", "", "127.0.0.1"}; }

    // Declared before sim_ so that it is destroyed after it: the directory outlives the process
    // object that was given paths inside it.
    TempDir dir_;
    SimProcess sim_;
};

// Loopback only: /proc/net/tcp lists each listening port with its local address.
TEST_F(FilerSim, ListensOnLoopbackOnlyOnePortPerFiler) {
    // A set drops duplicates, so a size of 3 proves that no two filers share a port.
    std::set<int> ports = {sim_.port("alpha"), sim_.port("beta"), sim_.port("faulty")};
    EXPECT_EQ(ports.size(), 3u);
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    // The first line of the table is its heading and is thrown away.
    std::getline(tcp, line);
    std::map<int, std::string> listening;
    while (std::getline(tcp, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state;
        in >> slot >> local >> remote >> state;
        // State 0A is a listening socket; rows for established or closing connections are skipped.
        if (state != "0A") continue;
        // The local column is hex address, colon, hex port: 0100007F:1F90 gives port 8080.
        const int port = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
        listening[port] = local.substr(0, local.find(':'));
    }
    for (int port : ports) {
        ASSERT_TRUE(listening.count(port)) << port;
        EXPECT_EQ(listening[port], "0100007F") << "port " << port << " is not bound to 127.0.0.1";
    }
}

// One request and the children its reply must contain. Only the listed outputs are compared, so a
// reply may carry others.
struct Case {
    std::string request;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::pair<std::string, std::string>> outputs;  // name, expected text
};

TEST_F(FilerSim, AnswersEachRequestFromTheWorld) {
    const Json w = world();
    const Json& a = filerOf(w, "alpha");
    const std::vector<Case> cases = {
        {"system-get-version", {}, {{"version", a["version"]}}},
        {"system-get-kalixi-version", {}, {{"major-version", "1"}, {"minor-version", "7"}}},
        {"options-get", {{"name", "nfs.udp.enable"}}, {{"value", "on"}}},
        {"options-get", {{"name", "nfs.v4.enable"}}, {{"value", "off"}}},
        {"iscsi-node-get-name", {}, {{"node-name", a["iscsi"]["node-name"]}}},
        {"fcp-node-get-name", {}, {{"node-name", a["fcp"]["node-name"]}}},
        {"registry-get", {{"registry-key", "state.igroup.elementname.ig1"}}, {{"registry-value", "Hosts <one> & two"}}},
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.2.2.1.2.1"}}, {{"value", "e0a"}}},
        {"snmp-get", {{"object-id", "1.3.6.1.2.1.2.2.1.2.3"}}, {{"value", "lo"}}},  // leading dot optional
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.2.2.1.3.1"}}, {{"value", "6"}}},
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.2.2.1.5.2"}}, {{"value", "100000000"}}},
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.2.2.1.6.2"}}, {{"value", "00:a0:98:00:00:02"}}},
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.2.2.1.8.2"}}, {{"value", "2"}}},
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.4.20.1.1.192.168.1.5"}}, {{"value", "192.168.1.5"}}},
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.4.20.1.2.10.0.1.5"}}, {{"value", "2"}}},
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.4.20.1.3.10.0.1.5"}}, {{"value", "255.255.255.128"}}},
        {"snmp-get", {{"object-id", ".1.3.6.1.2.1.1.5.0"}}, {{"value", "alpha-from-raw"}}},  // raw overrides derived
        {"snmp-get", {{"object-id", ".1.3.6.1.4.1.99999.1.2.2.10.0"}}, {{"value", "ten"}}},
        {"snmp-get-next", {{"object-id", ".1.3.6.1.2.1.2.2.1.2.3"}}, {{"next-object-id", ".1.3.6.1.2.1.2.2.1.3.1"}, {"value", "6"}}},
        {"snmp-get-next", {{"object-id", ".1.3.6.1.2.1.4.20.1.1"}}, {{"next-object-id", ".1.3.6.1.2.1.4.20.1.1.10.0.0.5"}, {"value", "10.0.0.5"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + (c.inputs.empty() ? "" : " " + c.inputs[0].second));
        auto r = call(alpha(), request(c.request, c.inputs));
        ASSERT_TRUE(r);
        // The status comes first, so a failed reply is reported with its reason instead of as a
        // series of missing outputs.
        ASSERT_EQ(text(*r, "@status"), "passed") << text(*r, "@reason");
        for (const auto& [name, expected] : c.outputs) EXPECT_EQ(text(*r, name), expected) << name;
    }
}

TEST_F(FilerSim, SystemInfoCarriesEveryWorldFieldInOrder) {
    const Json w = world();
    // This reference and the items() loop below rely on w staying alive for the whole test. The
    // expected order is the iteration order of the parsed object, not a list kept here.
    const Json& system = filerOf(w, "alpha")["system"];
    auto r = call(alpha(), request("system-get-info"));
    ASSERT_TRUE(r);
    const Element* info = r->child("system-info");
    ASSERT_NE(info, nullptr);
    // The sizes must agree before the loop indexes children by position; this also catches a field
    // the world does not have.
    ASSERT_EQ(info->children.size(), system.size());
    size_t i = 0;
    for (const auto& [key, value] : system.items()) {
        EXPECT_EQ(info->children[i].name, key);
        EXPECT_EQ(info->children[i].text, value.get<std::string>());
        ++i;
    }
}

TEST_F(FilerSim, SystemCliAnswersSysconfigAndVolSizeInTheParsedForm) {
    Element sysconfig = request("system-cli");
    // The command line travels as one args element with an arg child per word, in order, so the
    // words are added to the returned child and not to the request.
    Element& args = sysconfig.add("args");
    args.add("arg", "sysconfig");
    args.add("arg", "-v");
    auto r = call(alpha(), sysconfig);
    ASSERT_TRUE(r);
    // The sysconfig text holds line breaks, leading spaces and <UP>, all of which must survive the
    // trip through XML unchanged.
    EXPECT_EQ(text(*r, "cli-output"), filerOf(world(), "alpha")["sysconfig"].get<std::string>());

    // The sizes are binary units: 21474836480 is 20 * 2^30, shown as 20g, while 524288000 is 500 *
    // 2^20, less than one g, shown as 500m.
    const std::vector<std::pair<std::string, std::string>> sizes = {
        {"vol0", "vol size: Flexible volume 'vol0' has size 20g.\n"},
        {"small", "vol size: Flexible volume 'small' has size 500m.\n"},
    };
    for (const auto& [volume, expected] : sizes) {
        Element vol = request("system-cli");
        Element& va = vol.add("args");
        va.add("arg", "vol");
        va.add("arg", "size");
        va.add("arg", volume);
        auto v = call(alpha(), vol);
        ASSERT_TRUE(v);
        const std::string out = text(*v, "cli-output");
        EXPECT_EQ(out, expected);
        // What the caller's parser relies on: the prefix, and <number><g|m>.\n at the end.
        ASSERT_GE(out.size(), 14u);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The prefix is 14 characters long, the minimum asserted above, which also
        // keeps the indexes from the end in range.
        EXPECT_EQ(out.rfind("vol size: Flex", 0), 0u);
        // The last two characters are the full stop and the newline, so in "20g.\n" the unit is
        // third from the end and the last digit fourth.
        EXPECT_TRUE(out[out.size() - 3] == 'g' || out[out.size() - 3] == 'm');
        // The cast is needed because isdigit is undefined for negative char values.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(out[out.size() - 4])));
    }
}

TEST_F(FilerSim, FailedRepliesCarryTheErrorNumbersOfTheWireFormat) {
    // An absent object is 13001 for snmp-get, and text that is no OID at all gets the same answer.
    // snmp-get-next has its own 13002 for running past the last object. Row .2.4 is one beyond the
    // three interfaces. A missing input is 13003, and unknown registry keys and options give 2.
    const std::vector<std::tuple<Element, std::string, std::string>> cases = {
        {request("no-such-request"), "13005", "Unable to find API: no-such-request"},
        {request("snmp-get"), "13003", "Missing input: object-id"},
        {request("registry-set", {{"registry-key", "k"}}), "13003", "Missing input: registry-value"},
        {request("snmp-get", {{"object-id", ".1.3.6.1.2.1.2.2.1.2.4"}}), "13001", "No such object: .1.3.6.1.2.1.2.2.1.2.4"},
        {request("snmp-get", {{"object-id", "not.an.oid"}}), "13001", "No such object: not.an.oid"},
        {request("snmp-get-next", {{"object-id", ".1.3.6.1.4.1.99999.1.2.2.10.0"}}), "13002", "End of MIB"},
        {request("registry-get", {{"registry-key", "absent"}}), "2", "No such registry key: absent"},
        {request("options-get", {{"name", "no.such.option"}}), "2", "No such option: no.such.option"},
    };
    for (const auto& [req, errnum, reason] : cases) {
        SCOPED_TRACE(req.name);
        auto r = call(alpha(), req);
        // A refused request still produces a well-formed reply, so the failure shows in its status
        // and not in an empty result.
        ASSERT_TRUE(r);
        EXPECT_EQ(text(*r, "@status"), "failed");
        EXPECT_EQ(text(*r, "@errno"), errnum);
        EXPECT_EQ(text(*r, "@reason"), reason);
    }
}

// A plain socket to a filer, to see what the simulator does with the connection itself.
class RawClient {
public:
    // Construction does not throw. If no socket could be made, connect is skipped and connected()
    // is false, so callers assert it first.
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test program. A partial write also counts as failure.
    bool send(const std::string& data) { return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size()); }
    // The next whole response (head and body), or "" when the connection ends before one.
    std::string response() {
        size_t end;
        // An earlier read may already have brought in this response, so the buffer is searched
        // before the socket is read.
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return {};
        const std::string head = buf_.substr(0, end + 4);
        // Without the header the body counts as empty. The 16 skips "Content-Length: ", and stoul
        // stops at the carriage return after the digits.
        size_t length = 0;
        if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
        // The body starts four bytes after the blank line is found: with end at 100 and a length
        // of 50, 154 bytes are needed.
        while (buf_.size() < end + 4 + length)
            if (!fill()) return {};
        std::string out = buf_.substr(0, end + 4 + length);
        // Only this response is removed. Bytes of the next one stay, which lets two answers that
        // arrived together be read one after the other.
        buf_.erase(0, out.size());
        return out;
    }
    // True when the simulator closes the connection (within five seconds) with nothing more said.
    bool closedByPeer() { return buf_.empty() && !fill(); }

private:
    // Adds whatever has arrived, up to 4096 bytes. Timeout, error and end of stream all return
    // false, so callers cannot tell them apart.
    bool fill() {
        pollfd p{fd_, POLLIN, 0};
        // The five seconds apply to each wait, not to a whole response.
        if (::poll(&p, 1, 5000) != 1) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    // Bytes received but not yet handed out by response(). They may include the start of the next
    // one.
    std::string buf_;
};

// Basic logins: alpha's root / s3cret&<pw>, faulty's root / pw.
const char* const kAlphaLogin = "cm9vdDpzM2NyZXQmPHB3Pg==";
const char* const kFaultyLogin = "cm9vdDpwdw==";

// Each header in extra must bring its own \r\n, because the blank line that ends the head follows
// directly. The exact Content-Length is what lets two results be joined in one write.
std::string rawPost(const std::string& body, const std::string& version = "HTTP/1.1", const std::string& extra = {},
                    const std::string& login = kAlphaLogin) {
    return "POST /kalix/api " + version + "\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + login + "\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

TEST_F(FilerSim, KeepsTheConnectionUntilTheClientEndsIt) {
    const std::string version = writeRequest(request("system-get-version"));
    const std::string info = writeRequest(request("system-get-info"));
    {
        // Two requests in one write, then a third that asks to close.
        RawClient c(sim_.port("alpha"));
        ASSERT_TRUE(c.connected());
        // Both requests may reach the simulator in a single read, so it must keep what follows the
        // first body and answer in order.
        ASSERT_TRUE(c.send(rawPost(version) + rawPost(info)));
        // Declarators are initialized left to right, so first takes the earlier response.
        const std::string first = c.response(), second = c.response();
        EXPECT_NE(first.find("<version>KalixOS Release 7.3.3: test build</version>"), std::string::npos) << first;
        EXPECT_EQ(first.find("Connection: close"), std::string::npos) << first;
        EXPECT_NE(second.find("<system-name>alpha-filer</system-name>"), std::string::npos) << second;
        ASSERT_TRUE(c.send(rawPost(version, "HTTP/1.1", "Connection: close\r\n")));
        const std::string last = c.response();
        EXPECT_NE(last.find("Connection: close"), std::string::npos) << last;
        // This requires an empty buffer as well as a closed connection, so extra bytes after the
        // last answer would fail too.
        EXPECT_TRUE(c.closedByPeer());
    }
    {
        // HTTP/1.0 closes after its answer unless it asks otherwise; a refused login keeps the connection.
        RawClient c(sim_.port("alpha"));
        ASSERT_TRUE(c.connected());
        // No Authorization header is sent, so this must be refused. The next request uses the same
        // socket, and its 200 shows that the refusal left the connection open.
        ASSERT_TRUE(c.send("POST /kalix/api HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
        EXPECT_EQ(c.response().rfind("HTTP/1.1 401", 0), 0u);
        ASSERT_TRUE(c.send(rawPost(version, "HTTP/1.0")));
        EXPECT_EQ(c.response().rfind("HTTP/1.1 200", 0), 0u);
        EXPECT_TRUE(c.closedByPeer());
    }
    {
        // A dropped request ends the connection without an answer.
        RawClient c(sim_.port("faulty"));
        ASSERT_TRUE(c.connected());
        // The empty extra is spelled out only to reach the login argument. The world sets drop for
        // this request name on faulty.
        ASSERT_TRUE(c.send(rawPost(info, "HTTP/1.1", {}, kFaultyLogin)));
        EXPECT_TRUE(c.closedByPeer());
    }
}

TEST_F(FilerSim, WrongOrMissingLoginIsRefusedWith401) {
    // A wrong password, a wrong user with the right password, the right password with one
    // character added, and nothing at all. The third would slip through a comparison that looked
    // only at a prefix.
    const std::vector<std::pair<std::string, std::string>> logins = {
        {"root", "wrong"}, {"nobody", "s3cret&<pw>"}, {"root", "s3cret&<pw>x"}, {"", ""}};
    for (const auto& [user, password] : logins) {
        SCOPED_TRACE(user + ":" + password);
        Target t = alpha();
        t.user = user;
        t.password = password;
        HttpAnswer a = post(t, writeRequest(request("system-get-info")));
        // A 401 is a complete HTTP exchange, so curl itself must report success.
        EXPECT_EQ(a.curlCode, CURLE_OK);
        EXPECT_EQ(a.status, 401);
        EXPECT_NE(a.headers.find("WWW-Authenticate: Basic realm=\"kalix\""), std::string::npos) << a.headers;
        EXPECT_EQ(a.body.find("system-id"), std::string::npos);
    }
    // The same request with the right login passes, so the refusals above come from the login
    // alone.
    HttpAnswer good = post(alpha(), writeRequest(request("system-get-info")));
    EXPECT_EQ(good.status, 200);
}

TEST_F(FilerSim, HttpsIsVerifiedAgainstTheGeneratedCa) {
    // The certificate must be valid for the address and for the name, since each is checked as the
    // host.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        Target t = beta();
        t.host = host;
        auto r = call(t, request("system-get-info"));
        ASSERT_TRUE(r);
        EXPECT_EQ(text(*r->child("system-info"), "system-id"), "0202020202");
    }
    // With no CA file to verify against, the transfer has to fail and not fall back to an
    // unverified connection.
    Target untrusted = beta();
    untrusted.caFile = dir_.file("no-such-ca.pem");
    EXPECT_NE(post(untrusted, writeRequest(request("system-get-info"))).curlCode, CURLE_OK);
    Target plain = beta();
    plain.https = false;
    // Only the absence of a 200 is checked, because how plain HTTP fails on a TLS port is not
    // fixed here.
    EXPECT_NE(post(plain, writeRequest(request("system-get-info"))).status, 200);
}

TEST_F(FilerSim, InjectsTheFaultsOfTheWorldPerRequestName) {
    HttpAnswer dropped = post(faulty(), writeRequest(request("system-get-info")));
    // This code means the connection was made but closed without a single byte, unlike a refused
    // connection or a timeout. With no status line, status stays 0.
    EXPECT_EQ(dropped.curlCode, CURLE_GOT_NOTHING) << curl_easy_strerror(static_cast<CURLcode>(dropped.curlCode));
    EXPECT_EQ(dropped.status, 0);

    HttpAnswer malformed = post(faulty(), writeRequest(request("system-get-kalixi-version")));
    // The damage is confined to the XML: the HTTP answer is complete with a body, and only parsing
    // fails.
    EXPECT_EQ(malformed.status, 200);
    EXPECT_FALSE(malformed.body.empty());
    EXPECT_FALSE(parseReply(malformed.body));

    auto failed = call(faulty(), request("snmp-get", {{"object-id", ".1.3.6.1.2.1.1.5.0"}}));
    ASSERT_TRUE(failed);
    EXPECT_EQ(text(*failed, "@status"), "failed");
    EXPECT_EQ(text(*failed, "@errno"), "22");
    EXPECT_EQ(text(*failed, "@reason"), "Invalid argument <old release>");

    // The key k exists on this filer, so the error can only come from the "*" entry, which covers
    // names without an entry of their own.
    auto wildcard = call(faulty(), request("registry-get", {{"registry-key", "k"}}));
    ASSERT_TRUE(wildcard);
    EXPECT_EQ(text(*wildcard, "@errno"), "13100");

    HttpAnswer delayed = post(faulty(), writeRequest(request("system-get-version")));
    EXPECT_EQ(delayed.status, 200);
    // 400 ms in the world is 0.4 s here. The normal answer follows the delay, so a name with its
    // own entry does not pick up the "*" error as well.
    EXPECT_GE(delayed.seconds, 0.4);
    auto reply = parseReply(delayed.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(text(*reply, "version"), "KalixOS Release 7.2");

    // A fault belongs to its filer: the same request passes on another.
    auto elsewhere = call(alpha(), request("system-get-info"));
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(text(*elsewhere, "@status"), "passed");
}

TEST_F(FilerSim, GetNextWalksEveryObjectInNumericOrder) {
    std::vector<std::pair<Oid, std::string>> walked;
    std::string at = ".1";
    // Each returned OID is the input of the next request. Only error 13002 ends the walk cleanly.
    while (true) {
        auto r = call(alpha(), request("snmp-get-next", {{"object-id", at}}));
        ASSERT_TRUE(r);
        if (text(*r, "@status") == "failed") {
            EXPECT_EQ(text(*r, "@errno"), "13002");
            break;
        }
        at = text(*r, "next-object-id");
        // If the OID is missing, text() returns its marker, which starts with '<' and stops the
        // test here.
        ASSERT_EQ(at.front(), '.');
        auto oid = parseOid(at);
        ASSERT_TRUE(oid) << at;
        if (!walked.empty()) {
            // Each OID must be strictly greater than the last, so a repeated or earlier object
            // ends the test instead of looping.
            ASSERT_LT(walked.back().first, *oid) << "walk went back at " << at;
        }
        walked.emplace_back(*oid, text(*r, "value"));
        ASSERT_LT(walked.size(), 1000u) << "walk does not end";
    }
    // A copy, because the world returned by world() is gone at the end of this statement and a
    // reference into it would dangle.
    Json data = filerOf(world(), "alpha");
    const OidTable table = buildOidTable(data);
    // The walk holds no duplicates, so its count is compared directly with the table built in this
    // process from the same filer data.
    ASSERT_EQ(walked.size(), table.size());
    // Index of an OID within the walk, or -1 if it was not visited; hence a signed result.
    auto position = [&](const std::string& oid) {
        for (size_t i = 0; i < walked.size(); ++i) {
            if (walked[i].first == *parseOid(oid)) return static_cast<long>(i);
        }
        return -1L;
    };
    // Numeric, not text order: .9.0 before .10.0, and ifDescr rows before ifType rows.
    EXPECT_LT(position(".1.3.6.1.4.1.99999.1.2.2.9.0"), position(".1.3.6.1.4.1.99999.1.2.2.10.0"));
    EXPECT_LT(position(".1.3.6.1.2.1.2.2.1.2.3"), position(".1.3.6.1.2.1.2.2.1.3.1"));
    // ipAdEntAddr rows in address order, the loopback among them.
    std::vector<std::string> addresses;
    for (const auto& [oid, value] : walked) {
        // The trailing dot limits the match to rows of column 1; without it, a column 10 would
        // match as well.
        if (oidText(oid).rfind(".1.3.6.1.2.1.4.20.1.1.", 0) == 0) addresses.push_back(value);
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.0.0.5", "10.0.1.5", "127.0.0.1", "192.168.1.5"}));
}

TEST(FilerSimState, RegistryChangesPersistAcrossARestart) {
    TempDir dir;
    dir.write("world.json", kWorld);
    // Both runs use the same arguments, so the second finds the state directory the first one
    // left.
    const std::vector<std::string> args = {"--world", dir.file("world.json"), "--state-dir", dir.file("state")};
    // The process is a parameter because the port has to be read from whichever run is being
    // asked.
    auto target = [](const SimProcess& sim) { return Target{sim.port("alpha"), false, "root", "s3cret&<pw>", "", "127.0.0.1"}; };
    {
        SimProcess sim;
        ASSERT_TRUE(sim.startWithArgs(args, 3)) << sim.error();
        // One key is added here and one from the world is deleted below, so both kinds of change
        // must survive the restart.
        auto set = call(target(sim), request("registry-set", {{"registry-key", "state.igroup.elementname.ig2"},
                                                              {"registry-value", "new & <named>"}}));
        ASSERT_TRUE(set);
        EXPECT_EQ(text(*set, "@status"), "passed");
        auto del = call(target(sim), request("registry-delete", {{"registry-key", "state.igroup.elementname.ig1"}}));
        ASSERT_TRUE(del);
        EXPECT_EQ(text(*del, "@status"), "passed");
        auto seen = call(target(sim), request("registry-get", {{"registry-key", "state.igroup.elementname.ig2"}}));
        ASSERT_TRUE(seen);
        EXPECT_EQ(text(*seen, "registry-value"), "new & <named>");
        // The first process is stopped before its state file is examined and before the second one
        // starts.
        const int status = sim.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("state/alpha.json").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream saved(dir.file("state/alpha.json"));
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string content((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("s3cret"), std::string::npos) << "the state file must not hold the password";

    SimProcess sim;
    ASSERT_TRUE(sim.startWithArgs(args, 3)) << sim.error();
    // The world file still lists ig1, so a failed lookup shows that the saved deletion wins over
    // it. keep.me was never touched and must still come from the world.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"state.igroup.elementname.ig2", "passed", "new & <named>"},
        {"keep.me", "passed", "1"},
        {"state.igroup.elementname.ig1", "failed", "<missing registry-value>"},
    };
    for (const auto& [key, status, value] : expected) {
        SCOPED_TRACE(key);
        auto r = call(target(sim), request("registry-get", {{"registry-key", key}}));
        ASSERT_TRUE(r);
        EXPECT_EQ(text(*r, "@status"), status);
        EXPECT_EQ(text(*r, "registry-value"), value);
    }
    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FilerSimStop, SigtermEndsWithExitZeroWhileARequestWaits) {
    TempDir dir;
    std::string w = kWorld;
    const std::string from = "{\"delay_ms\": 400}";
    // The text replaced must appear in kWorld exactly as written; otherwise find returns npos and
    // replace throws. A 60 second delay is far above the 10 second limit below, so waiting it out
    // would fail the test.
    w.replace(w.find(from), from.size(), "{\"delay_ms\": 60000}");
    dir.write("world.json", w);
    SimProcess sim;
    ASSERT_TRUE(sim.startWithArgs({"--world", dir.file("world.json")}, 3)) << sim.error();
    Target t{sim.port("faulty"), false, "root", "pw", "", "127.0.0.1"};
    // The outcome of this request is ignored, because stopping the simulator may cut it off. It
    // captures t by reference, so it must be joined before t goes away.
    std::thread pending([&] { post(t, writeRequest(request("system-get-version")), 30000); });
    // Gives the request time to arrive and start its delay before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const int status = sim.stop();
    // Taken before the join, so only the stop is timed and not the client's own ending.
    const auto took = std::chrono::steady_clock::now() - start;
    pending.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(FilerSimDemo, DemoWorldServesBothFilersAsItDescribesThem) {
    TempDir dir;
    SimProcess sim;
    ASSERT_TRUE(sim.startWithArgs({"--world", FILERSIM_DEMO_WORLD, "--ca-out", dir.file("ca.pem")}, 2)) << sim.error();
    std::ifstream in(FILERSIM_DEMO_WORLD);
    // Expected values are read from the same file the process was given, so the demo world can
    // change without editing this test.
    const Json demo = Json::parse(in);
    for (const Json& f : demo["filers"]) {
        SCOPED_TRACE(f["id"].get<std::string>());
        // A filer without a tls entry is reached over plain HTTP. The CA path is passed either
        // way.
        Target t{sim.port(f["id"]), f.value("tls", false), f["user"], f["password"], dir.file("ca.pem"), "127.0.0.1"};
        auto r = call(t, request("system-get-info"));
        ASSERT_TRUE(r);
        ASSERT_NE(r->child("system-info"), nullptr);
        EXPECT_EQ(text(*r->child("system-info"), "system-id"), f["system"]["system-id"].get<std::string>());
        // Rows count from 1, so the number of interfaces is also the row of the last one: three
        // interfaces ask for .2.3. Every demo filer needs at least one interface, since back()
        // requires an element.
        auto ifc = call(t, request("snmp-get", {{"object-id", ".1.3.6.1.2.1.2.2.1.2." + std::to_string(f["interfaces"].size())}}));
        ASSERT_TRUE(ifc);
        EXPECT_EQ(text(*ifc, "value"), f["interfaces"].back()["name"].get<std::string>());
    }
    const int status = sim.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace filersim::test
