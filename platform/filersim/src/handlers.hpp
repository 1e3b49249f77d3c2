// The management API requests a filer answers: one table row per request.
#pragma once

#include "world.hpp"
#include "xml.hpp"

#include <span>
#include <string_view>

namespace filersim {

// Error numbers of the wire format and of the simulator's own failures.
namespace err {
inline constexpr int kNoEntry = 2;              // no such registry key, option or volume
inline constexpr int kInvalid = 22;             // an input has a value the request cannot take
inline constexpr int kNoSuchObject = 13001;     // SNMP object not there
inline constexpr int kEndOfMib = 13002;         // get-next past the last object
inline constexpr int kMissingInput = 13003;     // a required input is missing
inline constexpr int kUnknownApi = 13005;       // no such request
inline constexpr int kNotLicensed = 13008;      // the service (iSCSI, FCP) is not on this filer
inline constexpr int kInternal = 13011;         // the simulator could not answer (bad world data)
}  // namespace err

// A handler reads and may change the filer (its mutex is held alone) and answers the request.
// It sets filer.changed when it changed filer.data.
using Handler = Result (*)(FilerState& filer, const Element& request);
// A handler that only reads the filer: readers run side by side under the shared lock.
using Reader = Result (*)(const FilerState& filer, const Element& request);

// One request name and its handler. Each area of the filer keeps its own table; a row's
// handler is a reader when its signature takes the filer as const.
struct Route {
    constexpr Route(std::string_view n, Handler h) : name(n), handler(h) {}
    constexpr Route(std::string_view n, Reader r) : name(n), reader(r) {}
    std::string_view name;
    Handler handler = nullptr;
    Reader reader = nullptr;
};

// The tables of the areas beyond the system basics (one source file each).
std::span<const Route> storageRoutes();     // aggregates, volumes, plexes, disks, snapshots
std::span<const Route> hostAccessRoutes();  // LUNs, clones, igroups, mappings, FC and iSCSI
std::span<const Route> diskRoutes();        // disk state changes (fail, unfail)
std::span<const Route> perfRoutes();      // performance counters
std::span<const Route> fileRoutes();        // CIFS shares and sessions, NFS rules, volume off line
                                            // and destroy
std::span<const Route> quotaRoutes();       // quota entries, report, state; qtree names

// Appends a JSON value as output element name: objects become children, arrays repeat it.
void addJson(std::vector<Element>& out, const std::string& name, const Json& value);

// The route of a request name, or nullptr.
const Route* findRoute(std::string_view requestName);

// Answers one parsed request: finds the handler, runs it under the filer's mutex (shared for
// a reader, exclusive otherwise) and turns
// a failure inside it into a failed reply. With a state directory, a change is saved there
// before the mutex is released, so the file always follows the order of the requests.
Result dispatch(FilerState& filer, const Element& request, const std::filesystem::path* stateDir = nullptr);

}  // namespace filersim
