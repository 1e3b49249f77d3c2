// Requests of the filer's file services: CIFS shares and sessions (walked in batches), NFS
// export rules, and taking volumes off line and destroying them.
#include "handlers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace filersim {

namespace {

namespace errf {
inline constexpr int kNotLicensed = err::kNotLicensed;   // CIFS not licensed
inline constexpr int kCifsNotRunning = 13200;
inline constexpr int kCifsNotConfigured = 13201;
inline constexpr int kBadTag = err::kInvalid;              // no listing with that tag
inline constexpr int kAlreadyOffline = 13114;
inline constexpr int kVolumeOnline = 13115;              // destroy needs an off-line volume
inline constexpr int kRootVolume = 13116;                // the root volume is never destroyed
}  // namespace errf

// Open listings a filer keeps at most; the oldest is dropped beyond this.
constexpr std::size_t kMaxIterations = 256;
constexpr std::size_t kDefaultMaximum = 20;

const Json& list(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    if (!obj.is_object()) return empty;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return empty;
    if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" must be an array");
    return *it;
}

std::string textOf(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    return scalarText(*it);
}

const Json* cifsSection(const FilerState& filer) {
    auto it = filer.data.find("cifs");
    if (it == filer.data.end() || it->is_null()) return nullptr;
    if (!it->is_object()) throw std::runtime_error("\"cifs\" must be an object");
    return &*it;
}

// Why CIFS cannot answer, or nothing when it runs.
std::optional<Result> cifsDown(const FilerState& filer) {
    const Json* cifs = cifsSection(filer);
    if (cifs == nullptr) return Result::failed(errf::kCifsNotRunning, "CIFS is not running");
    const std::string state = cifs->value("state", std::string("running"));
    if (state == "not-licensed") return Result::failed(errf::kNotLicensed, "CIFS is not licensed");
    if (state == "not-configured") return Result::failed(errf::kCifsNotConfigured, "CIFS is not configured");
    if (state != "running") return Result::failed(errf::kCifsNotRunning, "CIFS is not running");
    return std::nullopt;
}

std::size_t maximumOf(const Element& request) {
    std::size_t n = kDefaultMaximum;
    if (auto given = request.childText("maximum")) {
        auto [p, ec] = std::from_chars(given->data(), given->data() + given->size(), n);
        if (ec != std::errc() || p != given->data() + given->size() || n == 0) n = kDefaultMaximum;
    }
    return n;
}

Result iterStart(FilerState& filer, const std::string& kind, const std::string& filter) {
    if (filer.iterations.size() >= kMaxIterations) filer.iterations.erase(filer.iterations.begin());
    const std::string tag = kind + "-" + std::to_string(++filer.nextIterationTag);
    filer.iterations[tag] = FilerState::Iteration{kind, 0, filter};
    Result r;
    r.add("tag", tag);
    return r;
}

FilerState::Iteration* iteration(FilerState& filer, const Element& request, const std::string& kind) {
    auto tag = request.childText("tag");
    if (!tag) return nullptr;
    auto it = filer.iterations.find(*tag);
    if (it == filer.iterations.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

Result iterEnd(FilerState& filer, const Element& request, const std::string& kind) {
    if (!iteration(filer, request, kind)) return Result::failed(errf::kBadTag, "No such tag");
    filer.iterations.erase(*request.childText("tag"));
    return Result{};
}

// The next batch of a listing; a filer with "repeat-batches" answers its first batch forever.
template <class Emit>
Result iterNext(FilerState& filer, const Element& request, const std::string& kind, const Json& items,
                const char* listName, Emit emit) {
    FilerState::Iteration* iter = iteration(filer, request, kind);
    if (!iter) return Result::failed(errf::kBadTag, "No such tag");
    const Json* cifs = cifsSection(filer);
    const bool repeat = cifs != nullptr && cifs->value("repeat-batches", false);
    const std::size_t maximum = maximumOf(request);
    Result r;
    Element& out = r.add(listName);
    std::size_t taken = 0, index = 0;
    std::size_t pos = iter->next;
    for (const Json& item : items) {
        if (index++ < pos) continue;
        if (taken == maximum) break;
        ++pos;
        if (!emit(out, item, *iter)) continue;
        ++taken;
    }
    if (!repeat) iter->next = pos;
    r.add("records", std::to_string(taken));
    return r;
}

Result cifsShareListIterStart(FilerState& filer, const Element& request) {
    if (auto down = cifsDown(filer)) return *down;
    return iterStart(filer, "cifs-share", request.childText("share-name").value_or(""));
}

Result cifsShareListIterNext(FilerState& filer, const Element& request) {
    const Json* cifs = cifsSection(filer);
    static const Json none = Json::object();
    return iterNext(filer, request, "cifs-share", list(cifs ? *cifs : none, "shares"), "cifs-shares",
                    [](Element& out, const Json& s, const FilerState::Iteration& iter) {
                        const std::string name = textOf(s, "share-name");
                        if (!iter.filter.empty() && name != iter.filter) return false;
                        Element& e = out.add("cifs-share-info");
                        e.add("share-name", name);
                        e.add("mount-point", textOf(s, "mount-point"));
                        if (s.contains("comment")) e.add("description", textOf(s, "comment"));
                        return true;
                    });
}

Result cifsShareListIterEnd(FilerState& filer, const Element& request) { return iterEnd(filer, request, "cifs-share"); }

Result cifsSessionListIterStart(FilerState& filer, const Element&) {
    if (auto down = cifsDown(filer)) return *down;
    return iterStart(filer, "cifs-session", "");
}

Result cifsSessionListIterNext(FilerState& filer, const Element& request) {
    const Json* cifs = cifsSection(filer);
    static const Json none = Json::object();
    return iterNext(filer, request, "cifs-session", list(cifs ? *cifs : none, "sessions"), "cifs-sessions",
                    [](Element& out, const Json& s, const FilerState::Iteration&) {
                        Element& e = out.add("cifs-session-info");
                        e.add("host-ip", textOf(s, "host"));
                        e.add("windows-user", textOf(s, "user"));
                        if (s.contains("volumes")) {
                            Element& vols = e.add("volumes-list");
                            for (const Json& v : list(s, "volumes")) vols.add("cifs-session-volume-info").add("volume", scalarText(v));
                        }
                        return true;
                    });
}

Result cifsSessionListIterEnd(FilerState& filer, const Element& request) { return iterEnd(filer, request, "cifs-session"); }

Result nfsExportfsListRules(const FilerState& filer, const Element&) {
    Result r;
    Element& rules = r.add("rules");
    auto it = filer.data.find("nfs");
    if (it == filer.data.end() || it->is_null()) return r;
    for (const Json& rule : list(*it, "rules")) {
        Element& e = rules.add("exports-rule-info");
        if (rule.contains("pathname")) e.add("pathname", textOf(rule, "pathname"));
    }
    return r;
}

Json* volumeNamed(FilerState& filer, const std::string& name) {
    auto it = filer.data.find("volumes");
    if (it == filer.data.end() || !it->is_array()) return nullptr;
    for (Json& v : *it)
        if (v.is_object() && textOf(v, "name") == name) return &v;
    return nullptr;
}

Result volumeOffline(FilerState& filer, const Element& request) {
    auto name = request.childText("name");
    if (!name) return Result::failed(err::kMissingInput, "Missing input: name");
    Json* v = volumeNamed(filer, *name);
    if (!v) return Result::failed(err::kNoEntry, "No volume named '" + *name + "' exists");
    if (v->value("state", std::string("online")) == "offline")
        return Result::failed(errf::kAlreadyOffline, "Volume '" + *name + "' is already offline");
    (*v)["state"] = "offline";
    filer.changed = true;
    return Result{};
}

Result volumeDestroy(FilerState& filer, const Element& request) {
    auto name = request.childText("name");
    if (!name) return Result::failed(err::kMissingInput, "Missing input: name");
    Json* v = volumeNamed(filer, *name);
    if (!v) return Result::failed(err::kNoEntry, "No volume named '" + *name + "' exists");
    if (v->value("is-root", false)) return Result::failed(errf::kRootVolume, "Cannot destroy the root volume");
    if (v->value("state", std::string("online")) != "offline")
        return Result::failed(errf::kVolumeOnline, "Volume '" + *name + "' is online; take it offline first");
    Json& volumes = filer.data["volumes"];
    for (auto it = volumes.begin(); it != volumes.end(); ++it)
        if (&*it == v) {
            volumes.erase(it);
            break;
        }
    filer.changed = true;
    return Result{};
}

constexpr std::array kRoutes = {
    Route{"cifs-share-list-iter-start", cifsShareListIterStart},
    Route{"cifs-share-list-iter-next", cifsShareListIterNext},
    Route{"cifs-share-list-iter-end", cifsShareListIterEnd},
    Route{"cifs-session-list-iter-start", cifsSessionListIterStart},
    Route{"cifs-session-list-iter-next", cifsSessionListIterNext},
    Route{"cifs-session-list-iter-end", cifsSessionListIterEnd},
    Route{"nfs-exportfs-list-rules", nfsExportfsListRules},
    Route{"volume-offline", volumeOffline},
    Route{"volume-destroy", volumeDestroy},
};

}  // namespace

std::span<const Route> fileRoutes() {
    return kRoutes;
}

}  // namespace filersim
