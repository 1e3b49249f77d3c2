// The quota report cursors clients see: an unguessable token per started
// report, which maps to the filer's iteration tag and belongs to the client
// and the filer that started it. A cursor left unused for the idle time
// (KALIX_QUOTA_CURSOR_IDLE_SEC, default 900 seconds) expires and its filer
// iterator is ended.
#pragma once

#include <provkit.h>
#include <kvr_guards.h>

#include <optional>
#include <string>

namespace fsq {

struct Cursor {
    std::string tag;        // the filer's iteration tag
    kvr::FilerPtr filer;    // the filer the report runs on
    std::string client;     // who started it
};

// A new token, unguessable and unlike any kept one.
std::string newCursorToken();
// Takes the cursor out of the table for one page: only for its own client
// and filer, and only while it has not expired. Hand it back with keepCursor
// when more records remain; a cursor not handed back is gone.
std::optional<Cursor> takeCursor(const std::string &token, const std::string &client,
                                 const Filer *filer);
// Keeps the cursor under the token for the next page, from now on.
void keepCursor(const std::string &token, Cursor cursor);
// Ends the filer iterators of the cursors that have expired.
void expireCursors();
// The idle time after which a cursor expires, in seconds.
double cursorIdleSeconds();

} // namespace fsq
