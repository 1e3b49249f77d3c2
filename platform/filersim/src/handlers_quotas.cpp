// Requests of the filer's quotas: the quota table of each volume (user, group and tree quotas,
// limits in KB, "-" for unlimited), the quota report walked in batches with the usage of each
// entry, quotas switched on, off and resized with a state that moves on over time, and the
// qtree names of a volume.
#include "handlers.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace filersim {

namespace {

namespace errq {
inline constexpr int kNoQuotaEntry = 13053;    // no entry with those keys
inline constexpr int kQuotaExists = 13052;     // an entry with those keys exists already
inline constexpr int kQuotasOff = 13051;       // resize asks for quotas that are on
inline constexpr int kBadTag = err::kInvalid;  // no report with that tag
}  // namespace errq

// Compared with the size of the whole iteration table when a report starts, not only with the
// quota reports in it.
constexpr std::size_t kMaxReports = 256;
// Used when a request gives no "maximum", and also when the one it gives is zero or not a plain
// decimal number.
constexpr std::size_t kDefaultReportBatch = 20;
// Applies to switching on and to resizing alike, unless the volume's "quota" object has its own
// "initializing-seconds".
constexpr double kDefaultStartSeconds = 2.0;

// A missing key, a null and an empty string all come back as "". The lookups build on this: an
// entry without "qtree" equals a request that gives none.
std::string textOf(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    return scalarText(*it);
}

// For handlers that may write. Indexing a missing key creates it as null, which is turned into an
// array here, so the caller gets a reference into the world that it can append to or erase from.
Json& volumesOf(FilerState& filer) {
    Json& v = filer.data["volumes"];
    if (v.is_null()) v = Json::array();
    if (!v.is_array()) throw std::runtime_error("\"volumes\" must be an array");
    return v;
}

// For handlers that only read. Nothing is created: a missing field reads as the shared empty
// array, and so does one that is not an array, where the overload above throws.
const Json& volumesOf(const FilerState& filer) {
    static const Json none = Json::array();
    auto it = filer.data.find("volumes");
    if (it == filer.data.end() || !it->is_array()) return none;
    return *it;
}

// One body serves both constnesses: with a const array the result is a const pointer, otherwise a
// writable one. It points into the array, so it must not be kept across an insertion or removal
// there. The first volume with the name wins.
template <class J>
auto* volumeNamed(J& volumes, const std::string& name) {
    for (auto& v : volumes)
        if (v.is_object() && textOf(v, "name") == name) return &v;
    // The return type is deduced, so this null must have exactly the pointer type of the return in
    // the loop. The call to front() is only named for its type and does not run, so an empty array
    // does no harm.
    return static_cast<decltype(&volumes.front())>(nullptr);
}

// The writable form adds an empty "quotas" to a volume that has none, so that quotaAddEntry can
// push into it. Both forms throw when the field has another type.
Json& quotasOf(Json& volume) {
    Json& q = volume["quotas"];
    if (q.is_null()) q = Json::array();
    if (!q.is_array()) throw std::runtime_error("\"quotas\" of a volume must be an array");
    return q;
}

const Json& quotasOf(const Json& volume) {
    static const Json none = Json::array();
    auto it = volume.find("quotas");
    if (it == volume.end() || it->is_null()) return none;
    if (!it->is_array()) throw std::runtime_error("\"quotas\" of a volume must be an array");
    return *it;
}

Result noVolume(const std::string& name) {
    return Result::failed(err::kNoEntry, "No volume named '" + name + "' exists");
}

// The four keys of an entry request.
struct Keys {
    std::string type, target, volume, qtree;
};

// Returns the failure to send back, or nullopt once k is filled; on failure k is left untouched.
// An omitted qtree becomes "", the same as an empty one, while an empty target is refused like a
// missing one.
std::optional<Result> readKeys(const Element& request, Keys& k) {
    auto type = request.childText("quota-type");
    auto target = request.childText("quota-target");
    auto volume = request.childText("volume");
    if (!type) return Result::failed(err::kMissingInput, "Missing input: quota-type");
    if (!target || target->empty()) return Result::failed(err::kMissingInput, "Missing input: quota-target");
    if (!volume) return Result::failed(err::kMissingInput, "Missing input: volume");
    if (*type != "user" && *type != "group" && *type != "tree")
        return Result::failed(err::kInvalid, "Invalid quota type '" + *type + "'");
    k = {*type, *target, *volume, request.childText("qtree").value_or("")};
    return std::nullopt;
}

// The volume is not compared, because callers search the list of a volume they have already
// picked. The other three keys together identify an entry within it.
bool sameEntry(const Json& e, const Keys& k) {
    return textOf(e, "type") == k.type && textOf(e, "target") == k.target && textOf(e, "qtree") == k.qtree;
}

// A limit as the wire carries it: "-" (unlimited) or an unsigned decimal.
bool validLimit(const std::string& text) {
    if (text == "-") return true;
    std::uint64_t v = 0;
    // The parse must succeed and also use up the whole text. "12k" stops at the k, "-5" has a sign
    // that an unsigned parse does not take, and 18446744073709551616 is one past the 64-bit range,
    // so each of them is refused.
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return !text.empty() && ec == std::errc() && p == text.data() + text.size();
}

// These names serve both as request and answer fields and as keys of the stored entry. "threshold"
// is not among them, so readLimits never touches it.
constexpr std::array<const char*, 4> kLimits = {"disk-limit", "file-limit", "soft-disk-limit", "soft-file-limit"};

// The entry's limits from a request; an omitted limit is unlimited.
std::optional<Result> readLimits(const Element& request, Json& entry) {
    // Limits are written one by one, so a bad third limit leaves the first two already set in
    // entry. Callers therefore pass a new object or a copy, never the stored entry itself.
    for (const char* name : kLimits) {
        // An omitted limit overwrites what was there. A modify request that sends only
        // "disk-limit" sets the other three to "-" and does not keep their old values.
        const std::string text = request.childText(name).value_or("-");
        if (!validLimit(text)) return Result::failed(err::kInvalid, std::string("Invalid ") + name + " '" + text + "'");
        entry[name] = text;
    }
    return std::nullopt;
}

// Entries from the world file may leave a limit out; it then reads as unlimited, as it does for a
// request.
std::string limitText(const Json& e, const char* name) {
    const std::string t = textOf(e, name);
    return t.empty() ? "-" : t;
}

// A volume without a list of qtrees has none, so a quota that names one is refused there.
bool hasQtree(const Json& volume, const std::string& name) {
    auto it = volume.find("qtrees");
    if (it == volume.end() || !it->is_array()) return false;
    for (const Json& q : *it)
        if (textOf(q, "name") == name) return true;
    return false;
}

// The qtree a tree quota's target names: a name, or a path under /vol/<volume>/.
std::string treeOfTarget(const std::string& volume, const std::string& target) {
    // The closing slash keeps volumes with a common beginning apart. For volume "vol1",
    // "/vol/vol1/q1" gives "q1", while "/vol/vol10/q1" does not match the prefix and comes back
    // unchanged.
    const std::string prefix = "/vol/" + volume + "/";
    if (target.rfind(prefix, 0) == 0) return target.substr(prefix.size());
    return target;
}

Result quotaAddEntry(FilerState& filer, const Element& request) {
    Keys k;
    if (auto bad = readKeys(request, k)) return *bad;
    Json* v = volumeNamed(volumesOf(filer), k.volume);
    if (!v) return noVolume(k.volume);
    // Finds the qtree that has to exist. A tree quota names it in its target, and the target "*"
    // names no particular one; user and group quotas name it in their qtree key. An empty result
    // skips the check.
    const std::string tree = k.type == "tree" ? (k.target == "*" ? "" : treeOfTarget(k.volume, k.target)) : k.qtree;
    if (!tree.empty() && !hasQtree(*v, tree))
        return Result::failed(err::kNoEntry, "No qtree named '" + tree + "' in volume '" + k.volume + "'");
    Json& quotas = quotasOf(*v);
    for (const Json& e : quotas)
        if (sameEntry(e, k)) return Result::failed(errq::kQuotaExists, "Quota entry already exists");
    // The entry is built completely before it goes into the list, so a bad limit answers with a
    // failure and leaves the world without a half-filled entry.
    Json entry = {{"type", k.type}, {"target", k.target}, {"qtree", k.qtree}};
    if (auto bad = readLimits(request, entry)) return *bad;
    quotas.push_back(entry);
    filer.changed = true;
    return Result{};
}

// Returns a pointer into the world, good until that volume's quota list changes. A missing volume
// and a missing entry both give null, so the caller answers the same error for either.
Json* entryAt(FilerState& filer, const Keys& k) {
    Json* v = volumeNamed(volumesOf(filer), k.volume);
    if (!v) return nullptr;
    for (Json& e : quotasOf(*v))
        if (sameEntry(e, k)) return &e;
    return nullptr;
}

Result noEntry() { return Result::failed(errq::kNoQuotaEntry, "No such quota entry"); }

Result quotaModifyEntry(FilerState& filer, const Element& request) {
    Keys k;
    if (auto bad = readKeys(request, k)) return *bad;
    Json* e = entryAt(filer, k);
    if (!e) return noEntry();
    // Limits are read into a copy and put back only when all four are valid, so a refused request
    // changes nothing. Other fields of the entry, such as usage, are carried over by the copy.
    Json changed = *e;
    if (auto bad = readLimits(request, changed)) return *bad;
    *e = changed;
    filer.changed = true;
    return Result{};
}

Result quotaDeleteEntry(FilerState& filer, const Element& request) {
    Keys k;
    if (auto bad = readKeys(request, k)) return *bad;
    Json* v = volumeNamed(volumesOf(filer), k.volume);
    if (!v) return noEntry();
    Json& quotas = quotasOf(*v);
    // The loop runs over iterators because erase needs one, which entryAt does not supply.
    for (auto it = quotas.begin(); it != quotas.end(); ++it)
        if (sameEntry(*it, k)) {
            // Erasing invalidates the iterator, so the function must return from here and not go
            // on with the loop.
            quotas.erase(it);
            filer.changed = true;
            return Result{};
        }
    return noEntry();
}

Result quotaGetEntry(const FilerState& filer, const Element& request) {
    Keys k;
    if (auto bad = readKeys(request, k)) return *bad;
    const Json* v = volumeNamed(volumesOf(filer), k.volume);
    if (!v) return noEntry();
    for (const Json& e : quotasOf(*v)) {
        if (!sameEntry(e, k)) continue;
        Result r;
        if (e.contains("error")) r.add("quota-error").add("quota-error", textOf(e, "error"));
        for (const char* name : kLimits) r.add(name, limitText(e, name));
        // A world entry may hold "threshold": null to stand for a filer that leaves it out.
        auto threshold = e.find("threshold");
        // An entry without the key reports "-", one with a value reports that value, and only an
        // explicit null drops the field.
        if (threshold == e.end() || !threshold->is_null()) r.add("threshold", limitText(e, "threshold"));
        return r;
    }
    return noEntry();
}

// Walks the volumes and their entries in the order of the world. Limits are not part of this
// answer; quotaGetEntry supplies them for one entry.
Result quotaListEntries(const FilerState& filer, const Element&) {
    Result r;
    Element& out = r.add("quota-entries");
    for (const Json& v : volumesOf(filer)) {
        for (const Json& e : quotasOf(v)) {
            Element& entry = out.add("quota-entry");
            entry.add("quota-type", textOf(e, "type"));
            entry.add("quota-target", textOf(e, "target"));
            entry.add("volume", textOf(v, "name"));
            entry.add("qtree", textOf(e, "qtree"));
            if (e.contains("error")) entry.add("quota-error").add("reason", textOf(e, "error"));
        }
    }
    return r;
}

// ---- The quota report ----

// What a report covers: a volume ("" for every volume) and within it a qtree ("" for all).
struct Scope {
    std::string volume, qtree;
};

// Reverses the filter text that quotaReportIterStart stores: "vol1\nq1" gives volume "vol1" and
// qtree "q1", and a lone newline gives two empty strings, which cover everything. Without a
// newline the whole text is the volume.
Scope scopeOf(const std::string& filter) {
    const auto cut = filter.find('\n');
    if (cut == std::string::npos) return {filter, {}};
    return {filter.substr(0, cut), filter.substr(cut + 1)};
}

bool inScope(const Scope& s, const std::string& volume, const Json& e) {
    if (!s.volume.empty() && s.volume != volume) return false;
    if (s.qtree.empty()) return true;
    // A tree quota holds its qtree in the target, perhaps as a path, so it is reduced to the bare
    // name before comparing. The target "*" stays "*" and so does not match a report on a named
    // qtree.
    if (textOf(e, "type") == "tree") return treeOfTarget(volume, textOf(e, "target")) == s.qtree;
    return textOf(e, "qtree") == s.qtree;
}

// The report's records in order: each entry of the scope, with its volume.
std::vector<std::pair<std::string, const Json*>> reportRecords(const FilerState& filer, const Scope& s) {
    std::vector<std::pair<std::string, const Json*>> out;
    for (const Json& v : volumesOf(filer)) {
        const std::string name = textOf(v, "name");
        for (const Json& e : quotasOf(v))
            if (inScope(s, name, e)) out.emplace_back(name, &e);
    }
    return out;
}

// The answer is a successful result that carries the error inside it, with zero records and no
// tag, so the caller has nothing to continue with.
Result reportError(const std::string& reason) {
    Result r;
    r.add("error").add("reason", reason);
    r.add("records", "0");
    return r;
}

Result quotaReportIterStart(FilerState& filer, const Element& request) {
    Scope s;
    // A path takes precedence; "volume" is looked at only when no path was sent. With neither, the
    // scope stays empty and the report covers every volume.
    if (auto path = request.childText("path")) {
        if (path->rfind("/vol/", 0) != 0) return reportError("Invalid path '" + *path + "'");
        const std::string rest = path->substr(5);
        const auto slash = rest.find('/');
        // For "/vol/vol1/q1" the rest is "vol1/q1", cut at position 4 into "vol1" and "q1".
        // Without a slash the position is npos and substr takes the whole rest as the volume.
        s.volume = rest.substr(0, slash);
        if (slash != std::string::npos) s.qtree = rest.substr(slash + 1);
    } else if (auto volume = request.childText("volume")) {
        s.volume = *volume;
    }
    if (!s.volume.empty()) {
        // The const view selects the reading overload of volumesOf, so looking up the volume does
        // not add a field to the world.
        const Json* v = volumeNamed(volumesOf(std::as_const(filer)), s.volume);
        if (!v) return reportError("No volume named '" + s.volume + "' exists");
        if (!s.qtree.empty() && !hasQtree(*v, s.qtree))
            return reportError("No qtree named '" + s.qtree + "' in volume '" + s.volume + "'");
    }
    // This is the size of the whole report at this moment, whereas "records" in a later batch
    // counts only that batch.
    const std::size_t records = reportRecords(filer, s).size();
    if (filer.iterations.size() >= kMaxReports) filer.iterations.erase(filer.iterations.begin());
    // The counter only goes up, so the tag of a finished report is not handed out again.
    const std::string tag = "quota-report-" + std::to_string(++filer.nextIterationTag);
    filer.iterations[tag] = FilerState::Iteration{"quota-report", 0, s.volume + "\n" + s.qtree};
    Result r;
    r.add("records", std::to_string(records));
    r.add("tag", tag);
    return r;
}

// Gives null for a missing tag, an unknown one, and one that belongs to another kind of iteration,
// since the table can hold several kinds under one set of tags.
FilerState::Iteration* report(FilerState& filer, const Element& request) {
    auto tag = request.childText("tag");
    if (!tag) return nullptr;
    auto it = filer.iterations.find(*tag);
    if (it == filer.iterations.end() || it->second.kind != "quota-report") return nullptr;
    return &it->second;
}

Result quotaReportIterNext(FilerState& filer, const Element& request) {
    FilerState::Iteration* iter = report(filer, request);
    if (!iter) return Result::failed(errq::kBadTag, "No such tag");
    std::size_t maximum = kDefaultReportBatch;
    if (auto given = request.childText("maximum")) {
        auto [p, ec] = std::from_chars(given->data(), given->data() + given->size(), maximum);
        // The number parsed so far must be discarded here: for "12x" the parse has already stored
        // 12 in maximum. Zero is replaced too, since it would yield empty batches without end.
        if (ec != std::errc() || p != given->data() + given->size() || maximum == 0) maximum = kDefaultReportBatch;
    }
    const auto records = reportRecords(filer, scopeOf(iter->filter));
    Result r;
    Element& out = r.add("quotas");
    std::size_t taken = 0;
    // The position lives in the iteration and moves on with each record, so the next request
    // continues there. With 45 records and a maximum of 20 the batches hold 20, 20, 5 and then 0;
    // an empty batch does not close the report.
    for (; iter->next < records.size() && taken < maximum; ++iter->next, ++taken) {
        const auto& [volume, e] = records[iter->next];
        Element& q = out.add("quota");
        q.add("quota-target", textOf(*e, "target"));
        q.add("volume", volume);
        q.add("quota-type", textOf(*e, "type"));
        q.add("qtree", textOf(*e, "qtree"));
        for (const char* name : kLimits) q.add(name, limitText(*e, name));
        q.add("disk-used", e->contains("disk-used") ? textOf(*e, "disk-used") : "0");
        q.add("files-used", e->contains("files-used") ? textOf(*e, "files-used") : "0");
    }
    r.add("records", std::to_string(taken));
    return r;
}

Result quotaReportIterEnd(FilerState& filer, const Element& request) {
    if (!report(filer, request)) return Result::failed(errq::kBadTag, "No such tag");
    // The call to report() above has proved that the tag is present and known, so it can be
    // dereferenced and erased without another check.
    filer.iterations.erase(*request.childText("tag"));
    return Result{};
}

// ---- Quota state ----

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The volume named by "volume" into *out, or the failure to answer.
template <class F, class J>
std::optional<Result> quotaVolume(F& filer, const Element& request, J*& out) {
    auto name = request.childText("volume");
    if (!name) return Result::failed(err::kMissingInput, "Missing input: volume");
    out = volumeNamed(volumesOf(filer), *name);
    if (!out) return noVolume(*name);
    return std::nullopt;
}

// A state that takes time to reach "on" ("initializing", "resizing") is "on" once its start
// time lies far enough back; without a start time it stays as the world file says.
struct State {
    std::string status;
    long percent = 0;
};

// The state is worked out on each call and never written back: after the time has passed the world
// still says "initializing" while callers see "on". Handlers must therefore ask here and not read
// the stored status. A volume without a "quota" object counts as off.
State stateOf(const Json& volume) {
    auto it = volume.find("quota");
    if (it == volume.end() || !it->is_object()) return {"off", 0};
    const Json& q = *it;
    // A world state without "status" stands for a filer that leaves it out of its answer.
    State s{q.contains("status") ? textOf(q, "status") : "", static_cast<long>(q.value("percent-complete", 0))};
    if ((s.status == "initializing" || s.status == "resizing") && q.contains("since")) {
        const double seconds = q.value("initializing-seconds", kDefaultStartSeconds);
        const double elapsed = static_cast<double>(nowMs() - q.value("since", std::int64_t{0})) / 1000.0;
        if (elapsed >= seconds) return {"on", 100};
        // Half a second into a start of 2 seconds gives 0.5 * 100 / 2 = 25 percent. The test for a
        // positive length keeps the division away from zero.
        s.percent = seconds > 0 ? static_cast<long>(elapsed * 100.0 / seconds) : 0;
    }
    return s;
}

void setState(FilerState& filer, Json& volume, const std::string& status, bool timed) {
    Json& q = volume["quota"];
    if (!q.is_object()) q = Json::object();
    q["status"] = status;
    // stateOf takes its percentage from this field unless a timed change replaces it, so a figure
    // left from the previous state would show up under the new one.
    q.erase("percent-complete");
    if (timed)
        q["since"] = nowMs();
    else
        q.erase("since");
    filer.changed = true;
}

Result quotaOn(FilerState& filer, const Element& request) {
    Json* v = nullptr;
    if (auto failed = quotaVolume(filer, request, v)) return *failed;
    Json& volume = *v;
    // Quotas that are already on are left alone. From any other state, one still initializing
    // included, the start time is set anew.
    if (stateOf(volume).status != "on") setState(filer, volume, "initializing", true);
    return Result{};
}

Result quotaOff(FilerState& filer, const Element& request) {
    Json* v = nullptr;
    if (auto failed = quotaVolume(filer, request, v)) return *failed;
    setState(filer, *v, "off", false);
    return Result{};
}

Result quotaResize(FilerState& filer, const Element& request) {
    Json* v = nullptr;
    if (auto failed = quotaVolume(filer, request, v)) return *failed;
    Json& volume = *v;
    // Asks for the state as it is now, so quotas whose start time has run out count as on. A
    // resize still under way does not, and a second request during it is refused.
    if (stateOf(volume).status != "on") return Result::failed(errq::kQuotasOff, "Quotas are not on for the volume");
    setState(filer, volume, "resizing", true);
    return Result{};
}

Result quotaStatus(const FilerState& filer, const Element& request) {
    const Json* v = nullptr;
    if (auto failed = quotaVolume(filer, request, v)) return *failed;
    const Json& volume = *v;
    const State s = stateOf(volume);
    Result r;
    // The field is left out altogether for a world state without a status; the percentage is sent
    // in either case.
    if (!s.status.empty()) r.add("status", s.status);
    r.add("percent-complete", std::to_string(s.percent));
    auto q = volume.find("quota");
    if (q != volume.end() && q->is_object() && q->contains("errors")) r.add("quota-errors", textOf(*q, "errors"));
    return r;
}

Result qtreeList(const FilerState& filer, const Element& request) {
    const Json* v = nullptr;
    if (auto failed = quotaVolume(filer, request, v)) return *failed;
    const Json& volume = *v;
    Result r;
    Element& out = r.add("qtrees");
    auto it = volume.find("qtrees");
    if (it == volume.end() || !it->is_array()) return r;
    std::uint64_t index = 0;
    for (const Json& q : *it) {
        // The position counts from 1 and moves on also for qtrees with an id of their own, so in a
        // list whose first qtree has id 7 the second still defaults to 2.
        ++index;
        Element& e = out.add("qtree-info");
        e.add("id", q.contains("id") ? textOf(q, "id") : std::to_string(index));
        e.add("qtree", textOf(q, "name"));
    }
    return r;
}

constexpr std::array kRoutes = {
    Route{"quota-add-entry", quotaAddEntry},
    Route{"quota-modify-entry", quotaModifyEntry},
    Route{"quota-delete-entry", quotaDeleteEntry},
    Route{"quota-get-entry", quotaGetEntry},
    Route{"quota-list-entries", quotaListEntries},
    Route{"quota-report-iter-start", quotaReportIterStart},
    Route{"quota-report-iter-next", quotaReportIterNext},
    Route{"quota-report-iter-end", quotaReportIterEnd},
    Route{"quota-on", quotaOn},
    Route{"quota-off", quotaOff},
    Route{"quota-resize", quotaResize},
    Route{"quota-status", quotaStatus},
    Route{"qtree-list", qtreeList},
};

}  // namespace

// The table has static storage, so the span stays valid after the return.
std::span<const Route> quotaRoutes() {
    return kRoutes;
}

}  // namespace filersim
