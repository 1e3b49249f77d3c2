// Test helpers: management API calls over libcurl; the simulator process and temporary
// directories are the shared test support ones.
#pragma once

#include "kalix_test_support.h"
#include "xml.hpp"

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace filersim::test {

using kalix::test::SimProcess;
using kalix::test::TempDir;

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

}  // namespace filersim::test
