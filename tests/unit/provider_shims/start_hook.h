// A stand-in for the storage-access library's start-up, exported by the test
// program so that the provider libraries bind to it.
#pragma once

#include <string>

namespace shimtest {

// While set, startKALIXI answers 0 with this text in the caller's buffer.
void failStartWith(const std::string &reason);
void letStartSucceed();
// How often startKALIXI was called since the last reset.
int startCalls();
void resetStartCalls();

}  // namespace shimtest
