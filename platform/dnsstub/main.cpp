// kalix-dnsstub --ptr NAME=TARGET ...: a loopback name server for the demo. Prints
// "ready <port>" once it answers, then serves until SIGTERM or SIGINT.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "dnsstub.h"

namespace {
// Written by the signal handler, hence the one type that is both volatile and safe to set there.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

int main(int argc, char **argv) {
    std::map<std::string, std::vector<std::string>> names;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t eq = i + 1 < argc ? std::string(argv[i + 1]).find('=') : std::string::npos;
        // npos also stands for a missing argument; 0 means an empty name.
        if (a != "--ptr" || eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "usage: kalix-dnsstub --ptr NAME=TARGET ...\n");
            return 2;
        }
        const std::string pair = argv[++i];
        // Splits at the first '=', and repeating a name adds targets in order.
        names[pair.substr(0, eq)].push_back(pair.substr(eq + 1));
    }
    // Installed before "ready" is printed, so a signal sent after that line sets the flag instead
    // of killing the process.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    kalix::dnsstub::Responder responder(names);
    if (responder.port() == 0) {
        std::fprintf(stderr, "kalix-dnsstub: cannot bind a UDP port on 127.0.0.1: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("ready %d\n", responder.port());
    // Output to a pipe is buffered; without the flush, a waiting script would not see the line.
    std::fflush(stdout);
    while (gStop == 0) ::pause();
    return 0;
}
