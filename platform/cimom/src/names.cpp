// Interned names: one entry per spelling for the life of the process. Making a name looks
// in a small cache of this thread first, so that the names a provider sets over and over
// take neither a lock nor an allocation.
#include "internal.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace kalix::cimom {

namespace {

struct Table {
    std::shared_mutex m;
    std::unordered_map<std::string_view, const Name::Entry *> byText;   // views of the entries
};
Table &table() {
    static auto *t = new Table;   // outlives every static user; entries are never freed
    return *t;
}


// Under the table's exclusive lock.
const Name::Entry *addLocked(Table &t, std::string_view s, const Name::Entry *folded) {
    auto *e = new Name::Entry{std::string(s), folded};
    if (!folded) e->folded = e;
    t.byText.emplace(std::string_view(e->text), e);
    return e;
}

const Name::Entry *internSlow(std::string_view s) {
    Table &t = table();
    {
        std::shared_lock g(t.m);
        auto it = t.byText.find(s);
        if (it != t.byText.end()) return it->second;
    }
    std::string lower(s);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::unique_lock g(t.m);
    auto it = t.byText.find(s);
    if (it != t.byText.end()) return it->second;
    auto lit = t.byText.find(lower);
    const Name::Entry *folded = lit != t.byText.end() ? lit->second : addLocked(t, lower, nullptr);
    if (lower == s) return folded;
    return addLocked(t, s, folded);
}

// The first and last eight bytes of a name (the whole of one up to 16 characters).
struct Ends {
    std::uint64_t a = 0, b = 0;
    Ends() = default;
    explicit Ends(std::string_view s) {
        if (s.size() >= 8) {
            std::memcpy(&a, s.data(), 8);
            std::memcpy(&b, s.data() + s.size() - 8, 8);
        } else {
            for (std::size_t i = 0; i < s.size(); ++i)   // short names: no call to memcpy
                a |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
        }
    }
    bool operator==(const Ends &) const = default;
};

// A cached entry with its length and ends, so that a hit compares three words.
struct Slot {
    const Name::Entry *e = nullptr;
    std::size_t size = 0;
    Ends ends;
};
constexpr std::size_t kSlots = 512;

// From the length and the ends: cheap, and names of one provider differ there far more
// often than not (a miss only costs the look-up in the table).
std::size_t slotOf(const Ends &e, std::size_t n) {
    std::uint64_t h = (e.a * 0x9E3779B97F4A7C15ull) ^ (e.b * 0xC2B2AE3D27D4EB4Full) ^ n;
    return (h ^ (h >> 32)) & (kSlots - 1);
}

}  // namespace

// Made before any code runs: an empty name needs no look-up and no guard of a first use.
constinit const Name::Entry Name::kEmpty{std::string(), &Name::kEmpty};

Name::Name(std::string_view s) {
    if (s.empty()) {
        entry_ = &kEmpty;
        return;
    }
    KALIX_HOT_TLS thread_local Slot cache[kSlots];
    const Ends ends(s);
    Slot &slot = cache[slotOf(ends, s.size())];
    if (slot.e && slot.size == s.size() && slot.ends == ends &&
        (s.size() <= 16 || std::memcmp(slot.e->text.data(), s.data(), s.size()) == 0)) {
        entry_ = slot.e;
        return;
    }
    entry_ = internSlow(s);
    slot.e = entry_;
    slot.size = s.size();
    slot.ends = ends;
}

}  // namespace kalix::cimom
