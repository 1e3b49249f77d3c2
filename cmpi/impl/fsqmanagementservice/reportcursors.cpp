// The table of quota report cursors. It lives for the life of the process:
// the library pins itself when the first cursor is made, so that the kit's
// unload after each request does not drop the reports clients are paging.
#include "reportcursors.h"

#include <dlfcn.h>
#include <sys/random.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace fsq {

namespace {

using Clock = std::chrono::steady_clock;

struct Kept {
    Cursor cursor;
    Clock::time_point lastUse;
};

std::mutex gMutex;
std::map<std::string, Kept> &table() {
    static auto *t = new std::map<std::string, Kept>;   // never destroyed: the library stays
    return *t;
}

void pinLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info;
        if (dladdr(reinterpret_cast<void *>(&pinLibrary), &info) != 0 && info.dli_fname != nullptr)
            (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

// 128 random bits as hex; throws when the system gives no randomness.
std::string newToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            throw std::runtime_error("KALIX_FSQuotaManagementService: no random source for a cursor");
        got += static_cast<std::size_t>(n);
    }
    char text[2 * sizeof bytes + 1];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

bool expired(const Kept &k, Clock::time_point now) {
    return std::chrono::duration<double>(now - k.lastUse).count() > cursorIdleSeconds();
}

} // namespace

double cursorIdleSeconds() {
    const char *text = std::getenv("KALIX_QUOTA_CURSOR_IDLE_SEC");
    if (text != nullptr && *text != '\0') {
        char *end = nullptr;
        const double v = std::strtod(text, &end);
        if (end != nullptr && *end == '\0' && v > 0)
            return v;
    }
    return 900;
}

std::string newCursorToken() {
    std::lock_guard<std::mutex> lock(gMutex);
    std::string token;
    do
        token = newToken();
    while (table().count(token) != 0);
    return token;
}

std::optional<Cursor> takeCursor(const std::string &token, const std::string &client,
                                 const Filer *filer) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = table().find(token);
    if (it == table().end() || it->second.cursor.client != client ||
        areFilersSame(it->second.cursor.filer.get(), filer) == 0 || expired(it->second, Clock::now()))
        return std::nullopt;
    Cursor c = std::move(it->second.cursor);
    table().erase(it);
    return c;
}

void keepCursor(const std::string &token, Cursor cursor) {
    pinLibrary();
    std::lock_guard<std::mutex> lock(gMutex);
    table().insert_or_assign(token, Kept{std::move(cursor), Clock::now()});
}

void expireCursors() {
    std::vector<Cursor> ended;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        const auto now = Clock::now();
        for (auto it = table().begin(); it != table().end();) {
            if (expired(it->second, now)) {
                ended.push_back(std::move(it->second.cursor));
                it = table().erase(it);
            } else {
                ++it;
            }
        }
    }
    // The filer is asked outside the lock: a slow filer delays no other client.
    for (const Cursor &c : ended)
        endQuotaReport(c.filer.get(), c.tag.c_str());
}

} // namespace fsq
