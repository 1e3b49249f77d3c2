// Test helpers: the simulator as a child process, and management API calls over libcurl.
#pragma once

#include "xml.hpp"

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace filersim::test {

// A running kalix-filersim. The destructor kills it if a test did not stop it.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the program with these arguments and waits for one ready line per expected
    // filer. Returns false (with the reason in error()) when it exits or times out first.
    bool start(const std::vector<std::string>& args, size_t filers);
    int port(const std::string& filerId) const { return ports_.at(filerId); }
    // SIGTERM and wait; the exit status as waitpid gives it, or -1 when not running.
    int stop();
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::map<std::string, int> ports_;
    std::string error_;
};

struct HttpAnswer {
    int curlCode = 0;       // CURLcode
    long status = 0;        // HTTP status, 0 when none came
    std::string body;
    std::string headers;    // raw response headers
    double seconds = 0;
};

struct Target {
    int port = 0;
    bool https = false;
    std::string user;
    std::string password;
    std::string caFile;     // for https; verification is always on
    std::string host = "127.0.0.1";
};

HttpAnswer post(const Target& target, const std::string& body, long timeoutMs = 10000);

// Sends a request element and parses the reply's <results>; nullopt when it does not parse.
std::optional<Element> call(const Target& target, const Element& request);

// A request with text inputs, in order.
Element request(const std::string& name, const std::vector<std::pair<std::string, std::string>>& inputs = {});

// A fresh temporary directory, removed with its contents by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

}  // namespace filersim::test
