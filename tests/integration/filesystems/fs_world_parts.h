// Pieces of the simulated filers that the file system and share tests build in code.
#pragma once

#include <kalix_test_support.h>
#include <nlohmann/json.hpp>

#include <string>

namespace fsparts {

using nlohmann::json;

// A flexible volume in aggr0 of 10 GiB with 1 GiB used; extra keys override.
inline json volume(const std::string &name, const std::string &uuid, json extra = json::object()) {
    json v = {{"name", name}, {"uuid", uuid}, {"type", "flex"}, {"aggregate", "aggr0"},
              {"size-total", 10737418240ull}, {"size-used", 1073741824ull}};
    for (auto &[k, x] : extra.items())
        v[k] = x;
    return v;
}

// A filer with its serving keys (password "<id>-pw"), system record and aggr0.
inline json filer(const std::string &id) {
    return {{"id", id},
            {"port", 0},
            {"user", "root"},
            {"password", id + "-pw"},
            {"system", {{"system-id", "0118" + std::to_string(id.size())}, {"system-name", id}}},
            {"aggregates", json::array({{{"name", "aggr0"}, {"uuid", id + "-aggr0"}}})}};
}

// How many requests of that name the simulator (started with --verbose, its log in logFile)
// has answered so far.
inline int requestsSent(const std::string &logFile, const std::string &filerId, const std::string &request) {
    const std::string log = kalix::test::readFile(logFile);
    const std::string needle = "filersim " + filerId + ": " + request + ":";
    int n = 0;
    for (std::size_t pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1))
        ++n;
    return n;
}

} // namespace fsparts
