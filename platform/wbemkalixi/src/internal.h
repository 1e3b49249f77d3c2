// Helpers shared by the sources of the library; not exported.
#ifndef KVR_INTERNAL_H
#define KVR_INTERNAL_H

#include <string>
#include <string_view>

#include "wbemkalixi.h"

namespace kvr {

// Environment setting, or def when unset or empty.
std::string envOr(const char *name, const char *def);
// Environment setting as a positive number of seconds, or def.
long envSeconds(const char *name, long def);
// Environment setting in seconds, fractions allowed ("0.5"), as milliseconds; or defMs.
long envMillis(const char *name, long defMs);

// A new kvrstrdup copy of s (NULL on failure); embedded NULs are cut.
char *dupString(std::string_view s);

// Sets a failure with the text.
void fail(KALIXStatus *status, const std::string &text);

void debug(const std::string &text);

// One-time process set-up of the transport libraries; false with a reason when it failed.
bool globalInit(std::string *reason);

// Wipes and clears a string that held a secret.
void wipe(std::string &s);

}  // namespace kvr

#endif
