// One filer's management API endpoint: HTTP or HTTPS on a loopback port.
#pragma once

#include "world.hpp"

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace filersim {

// Tells every server and every pending request that the program stops.
class StopSignal {
public:
    void raise();
    bool raised() const { return raised_.load(); }
    // Sleeps up to ms milliseconds; returns false when stopped early.
    bool sleepFor(long ms);

private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

struct ServerOptions {
    SSL_CTX* tls = nullptr;                           // required for a filer with "tls": true
    std::optional<std::filesystem::path> stateDir;    // where changes are saved
    bool verbose = false;                             // one stderr line per request
    std::size_t maxBody = 4u << 20;                   // larger requests get 413
    int ioTimeoutMs = 10000;                          // a silent client is dropped after this
};

class FilerServer {
public:
    FilerServer(FilerState& filer, const ServerOptions& options, StopSignal& stop);
    ~FilerServer();
    FilerServer(const FilerServer&) = delete;
    FilerServer& operator=(const FilerServer&) = delete;

    // Binds 127.0.0.1 on the filer's port (0: a free one). Throws std::runtime_error.
    void listen();
    int port() const { return port_; }
    void start();
    // Stops accepting, ends open connections and waits for their threads.
    void stop();

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(int fd);
    void reapFinished();

    FilerState& filer_;
    ServerOptions options_;
    StopSignal& stop_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptThread_;
    std::mutex workersMutex_;
    std::list<Worker> workers_;
    std::set<int> openFds_;
};

// Called once before any server thread starts (libxml2 and OpenSSL set-up).
void initServerLibraries();

}  // namespace filersim
