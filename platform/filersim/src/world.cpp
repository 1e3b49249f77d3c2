/*
 * Turns the world file into FilerState objects and keeps their contents in one JSON file per
 * filer. loadWorld checks each filer and splits its keys: the serving keys go to their own fields,
 * the rest into `data`. loadStates then runs on that result and swaps in saved contents, and
 * saveState writes them back. Bad input and failed writes end in a std::runtime_error that starts
 * with the path concerned.
 */
#include "world.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace filersim {

namespace {

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
    throw std::runtime_error(file.string() + ": " + what);
}

Json readJson(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(file, std::string("cannot open: ") + std::strerror(errno));
    try {
        // Json is the ordered variant, so keys keep the order of the file through loading and
        // saving.
        return Json::parse(in);
    } catch (const Json::exception& e) {
        fail(file, std::string("not valid JSON: ") + e.what());
    }
}

// Filer IDs name state files, so they are kept to a safe file-name alphabet.
bool safeId(const std::string& id) {
    // Refusing a leading dot rules out "." and "..", and the limit of 64 leaves room for the
    // ".json.tmp" suffix in a file name.
    if (id.empty() || id.size() > 64 || id[0] == '.') return false;
    // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
    // can have for non-ASCII bytes.
    for (unsigned char c : id) {
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

std::string requireString(const Json& filer, const char* key, const std::filesystem::path& file,
                          const std::string& where) {
    auto it = filer.find(key);
    if (it == filer.end() || !it->is_string()) fail(file, where + ": \"" + key + "\" must be a string");
    return it->get<std::string>();
}

}  // namespace

// Both loaders filter by this set. A new serving key has to be added here, or it lands in `data`
// and is written to the state file.
bool isServingKey(const std::string& key) {
    static const std::set<std::string> keys = {"id", "port", "tls", "user", "password", "faults"};
    return keys.count(key) != 0;
}

std::string scalarText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    // Unsigned is tested first because is_number_integer is true for unsigned values too;
    // 18446744073709551615 would otherwise come out as -1.
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number_float()) return v.dump();
    return {};
}

std::vector<std::unique_ptr<FilerState>> loadWorld(const std::filesystem::path& file) {
    Json world = readJson(file);
    if (!world.is_object() || !world.contains("filers") || !world["filers"].is_array() ||
        world["filers"].empty()) {
        fail(file, "the world must be an object with a non-empty \"filers\" array");
    }
    std::vector<std::unique_ptr<FilerState>> filers;
    std::set<std::string> ids;
    size_t index = 0;
    for (const Json& f : world["filers"]) {
        // Counts from zero, so the third filer is reported as filers[2].
        const std::string where = "filers[" + std::to_string(index++) + "]";
        if (!f.is_object()) fail(file, where + " is not an object");
        auto filer = std::make_unique<FilerState>();
        filer->id = requireString(f, "id", file, where);
        if (!safeId(filer->id)) fail(file, where + ": id \"" + filer->id + "\" must be letters, digits, '-', '_', '.'");
        // Two filers with one id would share a state file and overwrite each other's contents.
        if (!ids.insert(filer->id).second) fail(file, where + ": duplicate id \"" + filer->id + "\"");
        filer->user = requireString(f, "user", file, where);
        filer->password = requireString(f, "password", file, where);
        if (f.contains("port")) {
            const Json& p = f["port"];
            // Compared as 64-bit before narrowing to int, so 70000 is refused. A string "80" or a
            // float 80.0 is refused too.
            if (!p.is_number_integer() || p.get<int64_t>() < 0 || p.get<int64_t>() > 65535) {
                fail(file, where + ": \"port\" must be an integer 0..65535");
            }
            filer->port = p.get<int>();
        }
        if (f.contains("tls")) {
            if (!f["tls"].is_boolean()) fail(file, where + ": \"tls\" must be true or false");
            filer->tls = f["tls"].get<bool>();
        }
        if (f.contains("faults")) {
            if (!f["faults"].is_object()) fail(file, where + ": \"faults\" must be an object");
            for (const auto& [name, fault] : f["faults"].items()) {
                const std::string at = where + ": fault \"" + name + "\"";
                // A single fault object is wrapped in a list only for these checks; `faults` keeps
                // the form the world used, so its readers must expect both.
                const Json list = fault.is_array() ? fault : Json::array({fault});
                for (const Json& one : list) {
                    if (!one.is_object()) fail(file, at + " must be an object or a list of objects");
                    for (const auto& [key, v] : one.items()) {
                        // A key not named here leaves ok false, so a misspelled option stops the
                        // load instead of being ignored. A delay may be 0 to 3600000 ms, one hour.
                        const bool ok = (key == "delay_ms" && v.is_number_integer() && v.get<int64_t>() >= 0 &&
                                         v.get<int64_t>() <= 3600000) ||
                                        (key == "errno" && v.is_number_integer()) ||
                                        (key == "reason" && v.is_string()) ||
                                        ((key == "drop" || key == "malformed") && v.is_boolean()) ||
                                        (key == "times" && v.is_number_integer() && v.get<int64_t>() >= 0);
                        if (!ok) fail(file, at + ": bad \"" + key + "\"");
                    }
                }
            }
            filer->faults = f["faults"];
        }
        for (const auto& [key, value] : f.items()) {
            if (!isServingKey(key)) filer->data[key] = value;
        }
        filers.push_back(std::move(filer));
    }
    return filers;
}

std::filesystem::path statePath(const std::filesystem::path& dir, const std::string& id) {
    return dir / (id + ".json");
}

// Saved contents replace `data` as a whole and are not merged: a key added to the world file later
// stays unseen while the filer has a state file. Filers without one keep the world's contents.
void loadStates(std::vector<std::unique_ptr<FilerState>>& filers, const std::filesystem::path& dir) {
    for (auto& filer : filers) {
        const auto path = statePath(dir, filer->id);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        Json saved = readJson(path);
        // A state file of another filer must not silently take this one's place.
        if (!saved.is_object() || !saved.contains("id") || saved["id"] != filer->id) {
            fail(path, "is not the saved state of filer \"" + filer->id + "\"");
        }
        Json data = Json::object();
        // Serving keys in a state file, its "id" included, are skipped, so editing a password
        // there has no effect.
        for (const auto& [key, value] : saved.items()) {
            if (!isServingKey(key)) data[key] = value;
        }
        filer->data = std::move(data);
    }
}

// The temp name is fixed per filer, so two saves of one filer must not overlap; the caller's lock
// ensures that. Until the rename, the previous state file stays untouched.
void saveState(const FilerState& filer, const std::filesystem::path& dir) {
    Json out = Json::object();
    out["id"] = filer.id;  // marks whose state this is; the other serving keys stay in the world
    for (const auto& [key, value] : filer.data.items()) out[key] = value;
    // Serialized before the file is opened, since dump throws on text that is not valid UTF-8.
    const std::string text = out.dump(2) + "\n";

    const auto path = statePath(dir, filer.id);
    const auto tmp = dir / (filer.id + ".json.tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail(tmp, std::string("cannot create: ") + std::strerror(errno));
    ::fchmod(fd, 0600);  // an older temp file may have had another mode
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part: if 4096 of 5000 bytes go out, the next round starts at offset
        // 4096 with 904 left.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept now because close and unlink may overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            fail(tmp, std::string("cannot write: ") + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that a crash cannot leave the final name on a
    // half-written file. close runs even when fsync failed, so the descriptor is not leaked.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        ::unlink(tmp.c_str());
        fail(tmp, "cannot flush to disk");
    }
    // Both names are in one directory, so the rename replaces the old file in one step and a
    // reader finds either the old state or the new one.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        fail(path, std::string("cannot rename into place: ") + std::strerror(err));
    }
}

}  // namespace filersim
