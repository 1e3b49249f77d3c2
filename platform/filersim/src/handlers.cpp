/*
 * Answers one parsed request at a time from a filer's JSON data. dispatch looks the request name
 * up with findRoute, takes the filer's mutex shared or exclusively, and runs the function found.
 * Functions that alter the data set the filer's changed flag, which tells dispatch to save the
 * state before it unlocks. The functions here serve system information, a few console commands,
 * SNMP objects, registry entries, options and node names, and a missing input or entry becomes a
 * failed Result.
 */
#include "handlers.hpp"

#include "snmp.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace filersim {

// A JSON value as an output element: objects become children, arrays repeat the element.
void addJson(std::vector<Element>& out, const std::string& name, const Json& value) {
    // An empty array adds no element at all, while an empty object still adds one without
    // children. Arrays inside arrays flatten into the same list: [1, [2, 3]] under "x" gives three
    // "x" elements.
    if (value.is_array()) {
        for (const Json& item : value) addJson(out, name, item);
        return;
    }
    Element e{name, {}, {}};
    if (value.is_object()) {
        for (const auto& [key, child] : value.items()) addJson(e.children, key, child);
    } else {
        e.text = scalarText(value);
    }
    out.push_back(std::move(e));
}

namespace {

// A required text input; a missing one becomes the failed reply the wire format names.
struct Input {
    std::optional<std::string> value;
    Result missing;
};

// Callers test value first and return missing when it is unset; missing is filled in only in that
// case.
Input require(const Element& request, const char* name) {
    Input in;
    in.value = request.childText(name);
    if (!in.value) in.missing = Result::failed(err::kMissingInput, std::string("Missing input: ") + name);
    return in;
}

// A section that is absent or not an object reads as an empty one, so callers can search it
// without checks. The empty object is static because a reference to it is returned.
const Json& section(const FilerState& filer, const char* key) {
    static const Json empty = Json::object();
    auto it = filer.data.find(key);
    return (it != filer.data.end() && it->is_object()) ? *it : empty;
}

Json& mutableSection(FilerState& filer, const char* key) {
    // Indexing inserts a null for a key that is not there yet, and the next line turns that, or a
    // value of another type, into an empty object.
    Json& s = filer.data[key];
    if (!s.is_object()) s = Json::object();
    return s;
}

Result systemGetInfo(const FilerState& filer, const Element&) {
    Result r;
    // Without a "system" section the reply still carries a system-info element, just with nothing
    // in it.
    addJson(r.outputs, "system-info", section(filer, "system"));
    return r;
}

Result systemGetVersion(const FilerState& filer, const Element&) {
    Result r;
    r.add("version", scalarText(filer.data.value("version", Json("KalixOS 7.3.3"))));
    return r;
}

Result systemGetKalixiVersion(const FilerState& filer, const Element&) {
    const Json& v = section(filer, "kalixi_version");
    Result r;
    r.add("major-version", scalarText(v.value("major", Json(1))));
    r.add("minor-version", scalarText(v.value("minor", Json(3))));
    return r;
}

// "vol size <volume>": the size in the largest unit that divides it, g or m.
std::string volSizeText(const std::string& name, std::uint64_t bytes) {
    // Sizes that are not whole GiB are rounded up to the next MiB: 3221225472 bytes give "3g",
    // 1610612736 give "1536m" and 1 byte gives "1m". Zero divides evenly too but is sent to the
    // second branch, giving "0m".
    constexpr std::uint64_t kMiB = 1024ull * 1024, kGiB = kMiB * 1024;
    std::string size = (bytes % kGiB == 0 && bytes != 0) ? std::to_string(bytes / kGiB) + "g"
                                                         : std::to_string((bytes + kMiB - 1) / kMiB) + "m";
    return "vol size: Flexible volume '" + name + "' has size " + size + ".\n";
}

// A console command that fails is still an answered request: its failure shows in cli-result-value
// (1 here, 0 for success), not as Result::failed.
Result cliOutput(std::string text, int resultValue) {
    Result r;
    r.add("cli-output", std::move(text));
    r.add("cli-result-value", std::to_string(resultValue));
    return r;
}

Result systemCli(const FilerState& filer, const Element& request) {
    const Element* args = request.child("args");
    if (!args) return Result::failed(err::kMissingInput, "Missing input: args");
    std::vector<std::string> words;
    for (const auto& a : args->children) {
        if (a.name == "arg") words.push_back(a.text);
    }
    if (words.empty()) return Result::failed(err::kMissingInput, "Missing input: arg");
    // The words are joined by single spaces for the lookup below. The built-in commands test the
    // separate words instead, so "vol size" sent as one arg can match a literal line but not the
    // built-in command.
    std::string line;
    for (const auto& w : words) line += (line.empty() ? "" : " ") + w;

    // Literal command lines a world gives take precedence over the built-in commands.
    const Json& cli = section(filer, "cli");
    if (auto it = cli.find(line); it != cli.end()) return cliOutput(scalarText(*it), 0);

    if (words[0] == "sysconfig" && words.size() == 2 && words[1] == "-v") {
        return cliOutput(scalarText(filer.data.value("sysconfig", Json(""))), 0);
    }
    if (words[0] == "vol" && words.size() == 3 && words[1] == "size") {
        for (const Json& v : filer.data.value("volumes", Json::array())) {
            if (v.value("name", "") != words[2]) continue;
            // The default and the value both come back as a temporary, which this reference keeps
            // alive to the end of the loop body.
            const Json& size = v.value("size-total", Json(0));
            // A size that is text or a fraction ends the search and gets the same reply as an
            // unknown volume.
            if (!size.is_number_unsigned() && !size.is_number_integer()) break;
            // A negative size counts as 0, since a plain cast to unsigned would turn it into a
            // huge number.
            const auto bytes = size.is_number_unsigned() ? size.get<std::uint64_t>()
                                                          : static_cast<std::uint64_t>(std::max<std::int64_t>(0, size.get<std::int64_t>()));
            return cliOutput(volSizeText(words[2], bytes), 0);
        }
        return cliOutput("vol size: No volume named '" + words[2] + "' exists.\n", 1);
    }
    return cliOutput(words[0] + " not found.  Type '?' for a list of commands\n", 1);
}

Result snmpGet(const FilerState& filer, const Element& request) {
    Input in = require(request, "object-id");
    if (!in.value) return in.missing;
    auto oid = parseOid(*in.value);
    const OidView view(filer);
    // Text that does not parse as an object id gets the same reply as an id that is not there. The
    // pointer is used only while view is alive.
    const std::string* value = oid ? view.find(*oid) : nullptr;
    if (value == nullptr) return Result::failed(err::kNoSuchObject, "No such object: " + *in.value);
    Result r;
    r.add("value", *value);
    return r;
}

Result snmpGetNext(const FilerState& filer, const Element& request) {
    Input in = require(request, "object-id");
    if (!in.value) return in.missing;
    auto oid = parseOid(*in.value);
    if (!oid) return Result::failed(err::kNoSuchObject, "No such object: " + *in.value);
    const OidView view(filer);
    const auto* next = view.next(*oid);
    if (next == nullptr) return Result::failed(err::kEndOfMib, "End of MIB");
    Result r;
    // The reply names the object it found, so a client walks the tree by sending this id back as
    // the next object-id until it gets kEndOfMib.
    r.add("next-object-id", oidText(next->first));
    r.add("value", next->second);
    return r;
}

Result registryGet(const FilerState& filer, const Element& request) {
    Input key = require(request, "registry-key");
    if (!key.value) return key.missing;
    const Json& reg = section(filer, "registry");
    auto it = reg.find(*key.value);
    if (it == reg.end()) return Result::failed(err::kNoEntry, "No such registry key: " + *key.value);
    Result r;
    r.add("registry-value", scalarText(*it));
    return r;
}

Result registrySet(FilerState& filer, const Element& request) {
    Input key = require(request, "registry-key");
    if (!key.value) return key.missing;
    Input value = require(request, "registry-value");
    if (!value.value) return value.missing;
    // All inputs are checked before the section is touched, so a refused request leaves the data
    // as it was.
    if (key.value->empty()) return Result::failed(err::kInvalid, "Invalid registry key: empty");
    // The value is stored as JSON text whatever it looks like, so "5" stays a string. An existing
    // key is overwritten.
    mutableSection(filer, "registry")[*key.value] = *value.value;
    filer.changed = true;
    return {};
}

Result registryDelete(FilerState& filer, const Element& request) {
    Input key = require(request, "registry-key");
    if (!key.value) return key.missing;
    Json& reg = mutableSection(filer, "registry");
    if (reg.erase(*key.value) == 0) return Result::failed(err::kNoEntry, "No such registry key: " + *key.value);
    filer.changed = true;
    return {};
}

Result optionsGet(const FilerState& filer, const Element& request) {
    Input name = require(request, "name");
    if (!name.value) return name.missing;
    const Json& options = section(filer, "options");
    auto it = options.find(*name.value);
    if (it == options.end()) return Result::failed(err::kNoEntry, "No such option: " + *name.value);
    Result r;
    r.add("value", scalarText(*it));
    return r;
}

// label only words the error message; service picks the section. A filer without that section, or
// without a node-name in it, counts as not licensed.
Result nodeName(const FilerState& filer, const char* service, const char* label) {
    const Json& s = section(filer, service);
    auto it = s.find("node-name");
    if (it == s.end()) return Result::failed(err::kNotLicensed, std::string(label) + " service is not licensed");
    Result r;
    r.add("node-name", scalarText(*it));
    return r;
}

Result iscsiNodeGetName(const FilerState& filer, const Element&) { return nodeName(filer, "iscsi", "iSCSI"); }
Result fcpNodeGetName(const FilerState& filer, const Element&) { return nodeName(filer, "fcp", "FCP"); }

// registry-set and registry-delete are the only rows here that take the exclusive lock; the other
// functions take the filer as const.
constexpr std::array kRoutes = {
    Route{"system-get-info", systemGetInfo},
    Route{"system-get-version", systemGetVersion},
    Route{"system-get-kalixi-version", systemGetKalixiVersion},
    Route{"system-cli", systemCli},
    Route{"snmp-get", snmpGet},
    Route{"snmp-get-next", snmpGetNext},
    Route{"registry-get", registryGet},
    Route{"registry-set", registrySet},
    Route{"registry-delete", registryDelete},
    Route{"options-get", optionsGet},
    Route{"iscsi-node-get-name", iscsiNodeGetName},
    Route{"fcp-node-get-name", fcpNodeGetName},
};

}  // namespace

const Route* findRoute(std::string_view requestName) {
    // This table is searched first, so a name that also stood in another table would be answered
    // here.
    for (const Route& r : kRoutes) {
        if (r.name == requestName) return &r;
    }
    // The loop copies the spans, not their rows, so the returned pointer refers to the table
    // itself and not to a loop variable.
    for (auto table : {storageRoutes(), hostAccessRoutes(), diskRoutes(), fileRoutes(), perfRoutes(), quotaRoutes()}) {
        for (const Route& r : table) {
            if (r.name == requestName) return &r;
        }
    }
    return nullptr;
}

Result dispatch(FilerState& filer, const Element& request, const std::filesystem::path* stateDir) {
    const Route* route = findRoute(request.name);
    if (!route) return Result::failed(err::kUnknownApi, "Unable to find API: " + request.name);
    auto failed = [&](const std::exception& e) {
        return Result::failed(err::kInternal, std::string("Simulator cannot answer ") + request.name + ": " + e.what());
    };
    if (route->reader) {
        // Held until the reply is built, because readers follow references into the filer's data.
        // They may run side by side, so a reader must not write to the filer.
        std::shared_lock lock(filer.mutex);
        try {
            return route->reader(filer, request);
        } catch (const std::exception& e) {
            return failed(e);
        }
    }
    std::lock_guard lock(filer.mutex);
    // Counts each request that takes the exclusive lock, before it runs, so it goes up even when
    // the handler fails or changes nothing.
    ++filer.generation;
    // Cleared first so that the flag speaks for this request alone.
    filer.changed = false;
    try {
        Result r = route->handler(filer, request);
        // An exception thrown while saving is caught below as well, and the client then gets the
        // internal-error reply instead of r.
        if (filer.changed && stateDir) saveState(filer, *stateDir);
        filer.changed = false;
        return r;
    } catch (const std::exception& e) {
        filer.changed = false;
        return failed(e);
    }
}

}  // namespace filersim
