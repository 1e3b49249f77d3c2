// Requests of the filer's file services: CIFS shares and sessions (walked in batches), NFS
// export rules, share and rule changes, directory listings, and taking volumes off line and
// destroying them.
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
// Also the answer for a filer without a "cifs" section and for a state cifsDown does not know.
inline constexpr int kCifsNotRunning = 13200;
inline constexpr int kCifsNotConfigured = 13201;
inline constexpr int kBadTag = err::kInvalid;              // no listing with that tag
inline constexpr int kAlreadyOffline = 13114;
inline constexpr int kVolumeOnline = 13115;              // destroy needs an off-line volume
inline constexpr int kRootVolume = 13116;                // the root volume is never destroyed
inline constexpr int kExists = 17;                       // a share or rule of that name exists
}  // namespace errf

// Open listings a filer keeps at most; the oldest is dropped beyond this.
constexpr std::size_t kMaxIterations = 256;
// The batch size when the request gives no usable "maximum".
constexpr std::size_t kDefaultMaximum = 20;

// A missing or null list reads as empty, but one of another type throws, and dispatch turns that
// into an internal-error reply. This is stricter than section in handlers.cpp, which treats a
// wrong type as absent.
const Json& list(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    if (!obj.is_object()) return empty;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return empty;
    if (!it->is_array()) throw std::runtime_error(std::string("\"") + key + "\" must be an array");
    return *it;
}

// Gives "" for a missing key, a null, or an obj that is not an object at all. Callers that compare
// names therefore cannot tell an absent name from an empty one.
std::string textOf(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    return scalarText(*it);
}

// Null counts as absent, and another type throws. The pointer leads into the filer's data and is
// good only while that part of it is unchanged.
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
    // A section without a state counts as running, so a world only needs to give a state when CIFS
    // is not up.
    const std::string state = cifs->value("state", std::string("running"));
    if (state == "not-licensed") return Result::failed(errf::kNotLicensed, "CIFS is not licensed");
    if (state == "not-configured") return Result::failed(errf::kCifsNotConfigured, "CIFS is not configured");
    if (state != "running") return Result::failed(errf::kCifsNotRunning, "CIFS is not running");
    return std::nullopt;
}

// Bad input falls back to the default instead of failing the request: "10" gives 10, while "10x",
// "-3", "0" and a number too large for the type all give 20. There is no upper bound on a valid
// number.
std::size_t maximumOf(const Element& request) {
    std::size_t n = kDefaultMaximum;
    if (auto given = request.childText("maximum")) {
        auto [p, ec] = std::from_chars(given->data(), given->data() + given->size(), n);
        // from_chars stops at the first character it cannot use and has by then stored what it
        // read, so "10x" leaves 10 in n. Comparing p with the end catches this.
        if (ec != std::errc() || p != given->data() + given->size() || n == 0) n = kDefaultMaximum;
    }
    return n;
}

// Opens a listing and returns the tag that later next and end requests must send. Room is made
// before the new entry goes in, and a listing dropped that way answers "No such tag" from then on.
// filer.changed stays unset, so opening a listing does not cause a save.
Result iterStart(FilerState& filer, const std::string& kind, const std::string& filter) {
    if (filer.iterations.size() >= kMaxIterations) filer.iterations.erase(filer.iterations.begin());
    // The kind is part of the tag and the counter goes up each time: a counter at 4 gives
    // "cifs-share-5".
    const std::string tag = kind + "-" + std::to_string(++filer.nextIterationTag);
    filer.iterations[tag] = FilerState::Iteration{kind, 0, filter};
    Result r;
    r.add("tag", tag);
    return r;
}

// A tag works only for the kind of listing it was opened for, so a session tag sent to the share
// requests is refused. A request without a tag also gives nullptr and so ends up as kBadTag, not
// as a missing input.
FilerState::Iteration* iteration(FilerState& filer, const Element& request, const std::string& kind) {
    auto tag = request.childText("tag");
    if (!tag) return nullptr;
    auto it = filer.iterations.find(*tag);
    if (it == filer.iterations.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

Result iterEnd(FilerState& filer, const Element& request, const std::string& kind) {
    if (!iteration(filer, request, kind)) return Result::failed(errf::kBadTag, "No such tag");
    // The tag can be read without a check because iteration found the entry by it. Ending the same
    // listing twice fails the second time.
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
    // Position of the first item not yet looked at. With three items, no filter and a maximum of
    // 2, the first batch takes items 0 and 1 and stores 2, the second takes item 2 and stores 3,
    // and a third reports 0 records.
    std::size_t pos = iter->next;
    for (const Json& item : items) {
        if (index++ < pos) continue;
        // Tested before pos moves on, so the item that no longer fits is the first one of the next
        // batch.
        if (taken == maximum) break;
        ++pos;
        // An item that emit turns down is passed for good but does not count toward the maximum,
        // so a filtered batch can still fill up.
        if (!emit(out, item, *iter)) continue;
        ++taken;
    }
    if (!repeat) iter->next = pos;
    // Added after the last use of out, since growing the outputs may move the element it refers
    // to. Reaching the end does not close the listing; that takes the end request.
    r.add("records", std::to_string(taken));
    return r;
}

Result cifsShareListIterStart(FilerState& filer, const Element& request) {
    if (auto down = cifsDown(filer)) return *down;
    // The filter is fixed here for the whole listing. No share-name, or an empty one, lists all
    // shares.
    return iterStart(filer, "cifs-share", request.childText("share-name").value_or(""));
}

Result cifsShareListIterNext(FilerState& filer, const Element& request) {
    const Json* cifs = cifsSection(filer);
    // Both this and *cifs are passed on by reference, so the fallback has to outlive the call.
    // With the "cifs" section gone, an open listing simply finds no more items.
    static const Json none = Json::object();
    return iterNext(filer, request, "cifs-share", list(cifs ? *cifs : none, "shares"), "cifs-shares",
                    [](Element& out, const Json& s, const FilerState::Iteration& iter) {
                        const std::string name = textOf(s, "share-name");
                        // Decided before anything is added to out, so a share that does not match
                        // leaves no trace in the reply. The match is exact.
                        if (!iter.filter.empty() && name != iter.filter) return false;
                        Element& e = out.add("cifs-share-info");
                        e.add("share-name", name);
                        e.add("mount-point", textOf(s, "mount-point"));
                        // The world's "comment" goes out as "description"; takeCifsSettings stores
                        // it under the first name.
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
                        // A session that has the key but an empty or null list gets an empty
                        // volumes-list, while one without the key gets no such element.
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
    // Added before NFS is looked up, so a filer without it answers with an empty list instead of
    // an error.
    Element& rules = r.add("rules");
    auto it = filer.data.find("nfs");
    if (it == filer.data.end() || it->is_null()) return r;
    for (const Json& rule : list(*it, "rules")) {
        Element& e = rules.add("exports-rule-info");
        // The parts of a rule are sent only when the rule has them, which lets a client tell an
        // unset part from an empty one.
        if (rule.contains("pathname")) e.add("pathname", textOf(rule, "pathname"));
        if (rule.contains("anon")) e.add("anon", textOf(rule, "anon"));
        if (rule.contains("root")) {
            Element& root = e.add("root");
            for (const Json& h : list(rule, "root")) {
                Element& host = root.add("exports-hostname-info");
                host.add("name", textOf(h, "name"));
                host.add("negate", h.value("negate", false) ? "true" : "false");
            }
        }
        if (rule.contains("sec-flavor")) {
            Element& flavours = e.add("sec-flavor");
            for (const Json& f : list(rule, "sec-flavor")) flavours.add("sec-flavor-info").add("flavor", scalarText(f));
        }
    }
    return r;
}

// The pointer leads into the volumes array and must not be used after an entry is added or erased.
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
    // A volume without a state counts as online here, in volumeDestroy and in directoryExists.
    if (v->value("state", std::string("online")) == "offline")
        return Result::failed(errf::kAlreadyOffline, "Volume '" + *name + "' is already offline");
    (*v)["state"] = "offline";
    // From now on directoryExists refuses every path in this volume, so new shares and export
    // rules there fail, and volumeDestroy will accept it.
    filer.changed = true;
    return Result{};
}

Result volumeDestroy(FilerState& filer, const Element& request) {
    auto name = request.childText("name");
    if (!name) return Result::failed(err::kMissingInput, "Missing input: name");
    Json* v = volumeNamed(filer, *name);
    if (!v) return Result::failed(err::kNoEntry, "No volume named '" + *name + "' exists");
    // Checked before the state, so the root volume is refused even when it is offline.
    if (v->value("is-root", false)) return Result::failed(errf::kRootVolume, "Cannot destroy the root volume");
    if (v->value("state", std::string("online")) != "offline")
        return Result::failed(errf::kVolumeOnline, "Volume '" + *name + "' is online; take it offline first");
    // Erasing needs an iterator, so the array is walked again to find the element v points to.
    Json& volumes = filer.data["volumes"];
    for (auto it = volumes.begin(); it != volumes.end(); ++it)
        if (&*it == v) {
            // Erasing invalidates both the iterator and v, so the loop has to stop here.
            volumes.erase(it);
            break;
        }
    filer.changed = true;
    return Result{};
}

// ---- Share and rule changes, directories ----

// A path a client may name: absolute, without "." or ".." components or control characters.
bool cleanPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    // As unsigned char, bytes from 0x80 up stay positive and pass; as a signed char they would
    // compare below 0x20 and non-ASCII names would be refused.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return false;
    // Walks the components between slashes and compares each as a whole, so "/vol/../x" is refused
    // but "/vol/a..b" passes. Empty components, as in "/vol//a" or after a trailing slash, are
    // accepted.
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// Whether the path is a directory: a volume's root, one of its qtrees, or a directory the
// volume's `directories` lists (paths within the volume), or one above such a directory.
bool directoryExists(const FilerState& filer, const std::string& path) {
    if (!cleanPath(path) || path.rfind("/vol/", 0) != 0) return false;
    // Drops the five characters of "/vol/". For "/vol/vol1/home/" this leaves "vol1/home" once the
    // trailing slash is gone, so volume is "vol1" and inside is "home".
    std::string rest = path.substr(5);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    const std::size_t slash = rest.find('/');
    const std::string volume = rest.substr(0, slash);
    const std::string inside = slash == std::string::npos ? "" : rest.substr(slash + 1);
    auto vols = filer.data.find("volumes");
    if (vols == filer.data.end() || !vols->is_array()) return false;
    for (const Json& v : *vols) {
        if (!v.is_object() || textOf(v, "name") != volume) continue;
        // The first volume with this name decides; when it is not online, nothing in it exists.
        if (v.value("state", std::string("online")) != "online") return false;
        if (inside.empty()) return true;
        // Only the qtree itself matches. A path below it has to come from the directories list.
        for (const Json& q : list(v, "qtrees"))
            if (textOf(q, "name") == inside) return true;
        for (const Json& d : list(v, "directories")) {
            std::string dir = scalarText(d);
            while (!dir.empty() && dir.front() == '/') dir.erase(0, 1);
            // The added slash keeps the match to whole components: with "home/projects/web"
            // listed, "home" and "home/projects" exist but "home/pro" does not.
            if (dir == inside || dir.rfind(inside + "/", 0) == 0) return true;
        }
        return false;
    }
    return false;
}

Result fileListDirectoryIterStart(FilerState& filer, const Element& request) {
    auto path = request.childText("path");
    if (!path) return Result::failed(err::kMissingInput, "Missing input: path");
    // The form of the path is checked first, so a malformed path gets kInvalid and a well-formed
    // one that is not there gets kNoEntry.
    if (!cleanPath(*path)) return Result::failed(err::kInvalid, "Invalid path: " + *path);
    if (!directoryExists(filer, *path)) return Result::failed(err::kNoEntry, "No such directory: " + *path);
    Result r = iterStart(filer, "file-list", *path);
    // The count is 0 whatever the directory holds, so a successful start tells the client only
    // that the directory exists. The tag stays open until the end request.
    r.add("records", "0");
    return r;
}

Result fileListDirectoryIterEnd(FilerState& filer, const Element& request) {
    return iterEnd(filer, request, "file-list");
}

// The share requests run cifsDown first, so the "cifs" section is known to be an object by the
// time they get here. A "shares" value that is missing or not an array is replaced by an empty
// one.
Json* cifsShares(FilerState& filer) {
    Json& cifs = filer.data["cifs"];
    if (!cifs.contains("shares") || !cifs["shares"].is_array()) cifs["shares"] = Json::array();
    return &cifs["shares"];
}

// The result points into the shares array, so it is no longer valid once a share is added or
// erased.
Json* shareNamed(FilerState& filer, const std::string& name) {
    for (Json& s : *cifsShares(filer))
        if (textOf(s, "share-name") == name) return &s;
    return nullptr;
}

// The creation settings a CIFS add or change carries.
void takeCifsSettings(Json& share, const Element& request) {
    // An input that is not sent leaves its setting alone, so a change request can alter one
    // setting and keep the others.
    if (auto comment = request.childText("comment")) share["comment"] = *comment;
    // Only the exact text "true" turns this on; anything else stores false.
    if (auto strict = request.childText("is-symlink-strict-security")) share["is-symlink-strict-security"] = *strict == "true";
    if (auto umask = request.childText("umask")) share["umask"] = *umask;
}

Result cifsShareAdd(FilerState& filer, const Element& request) {
    if (auto down = cifsDown(filer)) return *down;
    auto name = request.childText("share-name");
    auto path = request.childText("path");
    // An empty name counts as missing: in a listing an empty filter means all shares, so such a
    // share could not be asked for by name.
    if (!name || name->empty()) return Result::failed(err::kMissingInput, "Missing input: share-name");
    if (!path) return Result::failed(err::kMissingInput, "Missing input: path");
    if (!cleanPath(*path)) return Result::failed(err::kInvalid, "Invalid path: " + *path);
    if (!directoryExists(filer, *path)) return Result::failed(err::kNoEntry, "No such directory: " + *path);
    if (shareNamed(filer, *name)) return Result::failed(errf::kExists, "Share " + *name + " already exists");
    // The braced pairs become a JSON object. The request's "path" is kept as "mount-point", the
    // key the share listing reads.
    Json share = {{"share-name", *name}, {"mount-point", *path}};
    takeCifsSettings(share, request);
    cifsShares(filer)->push_back(std::move(share));
    filer.changed = true;
    return Result{};
}

Result cifsShareChange(FilerState& filer, const Element& request) {
    if (auto down = cifsDown(filer)) return *down;
    auto name = request.childText("share-name");
    if (!name) return Result::failed(err::kMissingInput, "Missing input: share-name");
    Json* share = shareNamed(filer, *name);
    if (!share) return Result::failed(err::kNoEntry, "No share named " + *name);
    // Only the settings can change; the name and the mount point stay. The request counts as a
    // change even when it carries none of them.
    takeCifsSettings(*share, request);
    filer.changed = true;
    return Result{};
}

Result cifsShareDelete(FilerState& filer, const Element& request) {
    if (auto down = cifsDown(filer)) return *down;
    auto name = request.childText("share-name");
    if (!name) return Result::failed(err::kMissingInput, "Missing input: share-name");
    Json* shares = cifsShares(filer);
    for (auto it = shares->begin(); it != shares->end(); ++it)
        if (textOf(*it, "share-name") == *name) {
            // The iterator is no good after the erase, so the function returns at once.
            shares->erase(it);
            filer.changed = true;
            return Result{};
        }
    return Result::failed(err::kNoEntry, "No share named " + *name);
}

// The security flavours of a filer whose world names none.
const Json kDefaultFlavours = Json::array({"sys"});

Result nfsGetSupportedSecFlavors(const FilerState& filer, const Element&) {
    Result r;
    Element& out = r.add("sec-flavor");
    auto nfs = filer.data.find("nfs");
    // A "sec-flavors" that is present but null or empty counts as given and yields an empty reply;
    // the default is used only when the key is absent.
    const bool given = nfs != filer.data.end() && nfs->is_object() && nfs->contains("sec-flavors");
    const Json& flavours = given ? list(*nfs, "sec-flavors") : kDefaultFlavours;
    for (const Json& f : flavours) out.add("sec-flavor-info").add("flavor", scalarText(f));
    return r;
}

// Creates what is missing on the way, so the first rule can be added to a filer without an "nfs"
// section. The lookup in ruleFor goes through here too.
Json* nfsRules(FilerState& filer) {
    Json& nfs = filer.data["nfs"];
    if (!nfs.is_object()) nfs = Json::object();
    if (!nfs.contains("rules") || !nfs["rules"].is_array()) nfs["rules"] = Json::array();
    return &nfs["rules"];
}

// The path name is what identifies a rule, and it is compared as plain text.
Json* ruleFor(FilerState& filer, const std::string& path) {
    for (Json& rule : *nfsRules(filer))
        if (textOf(rule, "pathname") == path) return &rule;
    return nullptr;
}

// A rule as the filer keeps it, from an "exports-rule-info"; a failed result when it cannot be one.
std::optional<Result> readRule(const FilerState& filer, const Element& info, Json& rule) {
    // Nothing is stored in the filer here; the caller decides what to do with the rule, which is
    // complete only when nullopt is returned.
    auto path = info.childText("pathname");
    if (!path) return Result::failed(err::kMissingInput, "Missing input: pathname");
    if (!cleanPath(*path)) return Result::failed(err::kInvalid, "Invalid path: " + *path);
    if (!directoryExists(filer, *path)) return Result::failed(err::kNoEntry, "No such directory: " + *path);
    rule = Json{{"pathname", *path}};
    if (auto anon = info.childText("anon")) rule["anon"] = *anon;
    // An empty root element is kept as an empty list, which the rule listing sends back as an
    // empty root; without the element the key is not set.
    if (const Element* root = info.child("root")) {
        Json hosts = Json::array();
        // Each child counts as a host whatever its element is called. A missing name becomes ""
        // and a missing negate becomes false.
        for (const Element& h : root->children)
            hosts.push_back({{"name", h.childText("name").value_or("")}, {"negate", h.childText("negate").value_or("false") == "true"}});
        rule["root"] = std::move(hosts);
    }
    if (const Element* flavours = info.child("sec-flavor")) {
        // This local hides the list function inside the block.
        Json list = Json::array();
        for (const Element& f : flavours->children) list.push_back(f.childText("flavor").value_or(""));
        rule["sec-flavor"] = std::move(list);
    }
    return std::nullopt;
}

Result nfsExportfsAppendRules(FilerState& filer, const Element& request) {
    const Element* rules = request.child("rules");
    if (!rules) return Result::failed(err::kMissingInput, "Missing input: rules");
    // One setting for the whole request, applied to each rule in it; without the input it is
    // false.
    const bool persistent = request.childText("persistent").value_or("false") == "true";
    // Rules are gathered here and stored only after all have passed, so one bad rule in the
    // request leaves the filer's rules as they were.
    std::vector<Json> added;
    for (const Element& info : rules->children) {
        Json rule;
        if (auto bad = readRule(filer, info, rule)) return *bad;
        if (ruleFor(filer, rule["pathname"].get<std::string>()))
            return Result::failed(errf::kExists, "An export rule for " + rule["pathname"].get<std::string>() + " exists");
        rule["persistent"] = persistent;
        added.push_back(std::move(rule));
    }
    for (Json& rule : added) nfsRules(filer)->push_back(std::move(rule));
    filer.changed = true;
    return Result{};
}

Result nfsExportfsModifyRule(FilerState& filer, const Element& request) {
    const Element* wrapper = request.child("rule");
    // Only the first child of the wrapper is read; further rules in it are ignored.
    if (!wrapper || wrapper->children.empty()) return Result::failed(err::kMissingInput, "Missing input: rule");
    Json rule;
    if (auto bad = readRule(filer, wrapper->children.front(), rule)) return *bad;
    Json* existing = ruleFor(filer, rule["pathname"].get<std::string>());
    if (!existing) return Result::failed(err::kNoEntry, "No export rule for " + rule["pathname"].get<std::string>());
    // The new rule replaces the old one whole, so a part left out of the request is gone
    // afterwards, and a missing "persistent" makes the rule non-persistent.
    rule["persistent"] = request.childText("persistent").value_or("false") == "true";
    *existing = std::move(rule);
    filer.changed = true;
    return Result{};
}

Result nfsExportfsDeleteRules(FilerState& filer, const Element& request) {
    const Element* paths = request.child("pathnames");
    if (!paths) return Result::failed(err::kMissingInput, "Missing input: pathnames");
    // A first pass checks that each path has a rule before anything is erased, so an unknown path
    // fails the request with no rule removed.
    for (const Element& info : paths->children) {
        const std::string path = info.childText("name").value_or("");
        if (!ruleFor(filer, path)) return Result::failed(err::kNoEntry, "No export rule for " + path);
    }
    Json* rules = nfsRules(filer);
    for (const Element& info : paths->children) {
        const std::string path = info.childText("name").value_or("");
        // Starts from the beginning for each path, because the erase before it invalidated the old
        // iterators. If a path is named twice and has one rule, the second search finds nothing
        // and the request still succeeds.
        for (auto it = rules->begin(); it != rules->end(); ++it)
            if (textOf(*it, "pathname") == path) {
                rules->erase(it);
                break;
            }
    }
    filer.changed = true;
    return Result{};
}

// Only the rule listing and the flavour query are readers. The batch requests take the exclusive
// lock although they leave the world data alone, because they open, move or close listings kept in
// the filer.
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
    Route{"cifs-share-add", cifsShareAdd},
    Route{"cifs-share-change", cifsShareChange},
    Route{"cifs-share-delete", cifsShareDelete},
    Route{"nfs-get-supported-sec-flavors", nfsGetSupportedSecFlavors},
    Route{"nfs-exportfs-append-rules", nfsExportfsAppendRules},
    Route{"nfs-exportfs-modify-rule", nfsExportfsModifyRule},
    Route{"nfs-exportfs-delete-rules", nfsExportfsDeleteRules},
    Route{"file-list-directory-iter-start", fileListDirectoryIterStart},
    Route{"file-list-directory-iter-end", fileListDirectoryIterEnd},
};

}  // namespace

// The span refers to a table with static storage, so the row pointers findRoute returns stay
// valid.
std::span<const Route> fileRoutes() {
    return kRoutes;
}

}  // namespace filersim
