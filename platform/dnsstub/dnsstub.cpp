/*
 * Answers PTR queries over loopback UDP from a fixed table, on a thread of its own. The
 * constructor normalizes the names, binds a socket and starts run(), which passes each datagram to
 * answer() and sends back what that returns. Names are compared in canonical() form, and targets
 * are encoded by wireName(). The table is not changed once the thread runs, so only the list of
 * seen queries needs the lock.
 */
#include "dnsstub.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace kalix::dnsstub {

namespace {

constexpr uint16_t kTypePtr = 12;
constexpr uint16_t kClassIn = 1;

std::string canonical(std::string name) {
    // Removes one trailing dot, so "Host.Example." and "host.example" compare equal.
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

void put16(std::string &out, uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xff));
}

// The name in wire form; empty when a label is empty or too long.
std::string wireName(const std::string &name) {
    std::string out;
    size_t b = 0;
    const std::string n = canonical(name);
    while (b < n.size()) {
        size_t e = n.find('.', b);
        if (e == std::string::npos) e = n.size();
        if (e == b || e - b > 63) return {};
        out.push_back(static_cast<char>(e - b));
        out.append(n, b, e - b);
        b = e + 1;
    }
    // The zero-length root label ends the name: "ab.c" becomes 2 a b 1 c 0.
    out.push_back('\0');
    return out;
}

}  // namespace

Responder::Responder(std::map<std::string, std::vector<std::string>> names) {
    // Keys that become equal here are not merged; the later one replaces the earlier.
    for (auto &[k, v] : names) names_[canonical(k)] = v;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one, which getsockname then reports.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

Responder::~Responder() {
    // The flag must be set before the join, and the socket closed after it, so the thread never
    // uses a closed descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> Responder::queries() const {
    std::lock_guard g(lock_);
    return seen_;
}

void Responder::run() {
    unsigned char buf[1500];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 50 ms timeout bounds how long an idle thread takes to notice stop_.
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 0) continue;
        std::string reply = answer(buf, static_cast<size_t>(n));
        if (!reply.empty())
            ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
    }
}

// The reply to one query; empty for a datagram that is not a query of one question.
std::string Responder::answer(const unsigned char *q, size_t n) {
    // Requires the full 12-byte header, the response bit clear and a question count of exactly 1.
    if (n < 12 || (q[2] & 0x80) != 0 || q[4] != 0 || q[5] != 1) return {};
    size_t i = 12;
    std::string name;
    while (i < n && q[i] != 0) {
        const size_t l = q[i];
        // Also turns away compression pointers, whose first byte is at least 192.
        if (l > 63 || i + 1 + l > n) return {};
        if (!name.empty()) name.push_back('.');
        name.append(reinterpret_cast<const char *>(q + i + 1), l);
        i += 1 + l;
    }
    if (i + 5 > n) return {};
    // i is at the final zero byte; 5 covers it, type and class. For "a.b", i is 16 and the
    // question ends at 21.
    const size_t questionEnd = i + 5;
    const uint16_t type = static_cast<uint16_t>(q[i + 1] << 8 | q[i + 2]);
    const uint16_t cls = static_cast<uint16_t>(q[i + 3] << 8 | q[i + 4]);
    name = canonical(name);
    {
        std::lock_guard g(lock_);
        seen_.push_back(name + " " + std::to_string(type));
    }
    auto it = names_.find(name);
    std::vector<std::string> targets;
    if (it != names_.end() && type == kTypePtr && cls == kClassIn) targets = it->second;
    std::string out(reinterpret_cast<const char *>(q), 2);   // the query's ID
    out.push_back(static_cast<char>(0x84 | (q[2] & 0x01)));  // answer, authoritative, RD as asked
    // A known name asked for another type gets code 0 and no answers.
    out.push_back(static_cast<char>(it == names_.end() ? 3 : 0));  // NXDOMAIN for an unknown name
    put16(out, 1);
    put16(out, static_cast<uint16_t>(targets.size()));
    put16(out, 0);
    put16(out, 0);
    out.append(reinterpret_cast<const char *>(q + 12), questionEnd - 12);
    for (const std::string &t : targets) {
        const std::string rdata = wireName(t);
        // A compression pointer to offset 12, where the copied question begins.
        put16(out, 0xC00C);   // the question's name
        put16(out, kTypePtr);
        put16(out, kClassIn);
        put16(out, 0);
        put16(out, 60);       // TTL
        put16(out, static_cast<uint16_t>(rdata.size()));
        out += rdata;
    }
    return out;
}

}  // namespace kalix::dnsstub
