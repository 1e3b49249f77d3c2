// A name server of our own for tests and the demo: answers PTR queries for the names it is
// given, on a UDP port of the loopback address, so that no query of theirs leaves the machine.
// Every other query gets an empty answer (a name it does not know: NXDOMAIN).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalix::dnsstub {

class Responder {
public:
    // names: query name -> PTR targets, in answer order (names compared without case and
    // without a trailing dot).
    explicit Responder(std::map<std::string, std::vector<std::string>> names);
    ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    // The port it answers on (127.0.0.1), 0 when it could not start.
    int port() const { return port_; }
    // "127.0.0.1:<port>", the form KALIX_DNS_SERVER takes.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Queries seen, as "<name> <type number>".
    std::vector<std::string> queries() const;

private:
    void run();
    std::string answer(const unsigned char *q, size_t n);

    std::map<std::string, std::vector<std::string>> names_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<std::string> seen_;
    std::thread thread_;
};

}  // namespace kalix::dnsstub
