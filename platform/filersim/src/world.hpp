// The simulated filers: what the world file says and what requests have changed since.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace filersim {

using Json = nlohmann::ordered_json;

// One filer. `data` is the filer's object of the world file (or of its state file)
// without the serving keys; handlers read and change it under `mutex`.
struct OidRows;   // snmp.cpp

struct FilerState {
    // Serving keys: always taken from the world file, never saved in a state file.
    std::string id;
    int port = 0;
    bool tls = false;
    std::string user;
    std::string password;
    Json faults = Json::object();
    // How often each fault with "times" has applied (guarded by `mutex`).
    std::map<std::string, long> faultUses;

    std::shared_mutex mutex;   // shared while requests only read `data`
    Json data = Json::object();
    // Set by a handler that changed `data`, so that the state is saved after the request.
    bool changed = false;

    // Listings a client walks in batches (iter-start / iter-next / iter-end), by tag; kept
    // in memory only (guarded by `mutex`, taken exclusively by their handlers).
    struct Iteration {
        std::string kind;
        std::size_t next = 0;
        std::string filter;
    };
    std::map<std::string, Iteration> iterations;
    unsigned long nextIterationTag = 0;

    // Bumped by every request that may change `data` (under the exclusive lock), so that rows
    // derived from `data` can be kept until its next change.
    std::uint64_t generation = 0;
    // The SNMP rows that only a change of `data` moves (snmp.cpp), made for oidGeneration.
    mutable std::mutex oidMutex;
    mutable std::shared_ptr<const OidRows> oidRows;
    mutable std::uint64_t oidGeneration = 0;
};

// The keys of a filer object that configure serving rather than the filer's contents.
bool isServingKey(const std::string& key);

// Reads a world file; throws std::runtime_error with a message naming the file and the fault.
std::vector<std::unique_ptr<FilerState>> loadWorld(const std::filesystem::path& file);

// With a state directory: replaces each filer's contents by its saved state, when there is one.
void loadStates(std::vector<std::unique_ptr<FilerState>>& filers, const std::filesystem::path& dir);

// Saves one filer's contents (caller holds its mutex): temp file, mode 0600, then rename.
void saveState(const FilerState& filer, const std::filesystem::path& dir);

std::filesystem::path statePath(const std::filesystem::path& dir, const std::string& id);

// Text of a JSON scalar as it travels on the wire: strings as they are, integers in
// decimal, booleans as true/false; empty for null, objects and arrays.
std::string scalarText(const Json& v);

}  // namespace filersim
