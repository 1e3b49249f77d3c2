// kalix-filersim: serves the filers of a world file on loopback ports until SIGTERM or SIGINT.
#include "server.hpp"
#include "snmp.hpp"
#include "tls.hpp"
#include "world.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

void usage(std::ostream& out) {
    out << "usage: kalix-filersim --world FILE [--state-dir DIR] [--tls-cert FILE --tls-key FILE]\n"
           "                      [--ca-out FILE] [--verbose]\n"
           "Serves each filer of the world on 127.0.0.1 and prints 'ready <filer-id> <port>' per filer.\n"
           "HTTPS filers use --tls-cert/--tls-key, or a generated certificate whose CA --ca-out writes.\n";
}

// The CA certificate is public, but is written whole or not at all.
void writeFileAtomically(const std::string& path, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the old file in one step.
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(tmp + ": " + std::strerror(errno));
    // A short write counts as failure. The close is a statement of its own so that the descriptor
    // is released even when the write failed.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error(path + ": cannot write");
    }
}

// A stop signal may land on any thread (a sanitizer runtime may own some); the handler
// only writes to a pipe that main waits on.
int gStopPipe[2] = {-1, -1};

// Restores errno, because the handler may interrupt code that has made a system call but not yet
// looked at its errno.
void onStopSignal(int) {
    const int saved = errno;
    char c = 's';
    [[maybe_unused]] ssize_t n = ::write(gStopPipe[1], &c, 1);
    errno = saved;
}

// Blocks until the handler has written a byte. A signal that arrives during startup is not lost:
// its byte stays in the pipe and this returns at once.
void waitForStopSignal() {
    char c;
    while (::read(gStopPipe[0], &c, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Exits with 0 after a stop signal or --help, 2 for wrong arguments, and 1 when startup or serving
// throws.
int main(int argc, char** argv) {
    using namespace filersim;
    std::optional<std::string> world, stateDir, tlsCert, tlsKey, caOut;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument whatever it looks like and moves the loop index past it, so
        // "--world --verbose" names a world file called "--verbose".
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= argc) {
                std::cerr << "kalix-filersim: " << arg << " needs a value\n";
                std::exit(2);
            }
            into = argv[++i];
        };
        if (arg == "--world") value(world);
        else if (arg == "--state-dir") value(stateDir);
        else if (arg == "--tls-cert") value(tlsCert);
        else if (arg == "--tls-key") value(tlsKey);
        else if (arg == "--ca-out") value(caOut);
        else if (arg == "--verbose") verbose = true;
        else if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else {
            std::cerr << "kalix-filersim: unknown argument " << arg << "\n";
            usage(std::cerr);
            return 2;
        }
    }
    // The certificate and key must be given together or not at all.
    if (!world || tlsCert.has_value() != tlsKey.has_value()) {
        usage(std::cerr);
        return 2;
    }

    // A closed peer must not kill the process; SIGTERM and SIGINT end it cleanly.
    ::signal(SIGPIPE, SIG_IGN);
    // The pipe has to exist before the handlers are installed, since they write to it.
    if (::pipe2(gStopPipe, O_CLOEXEC) != 0) {
        std::perror("kalix-filersim: pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    try {
        initServerLibraries();
        auto filers = loadWorld(*world);
        if (stateDir) {
            std::filesystem::create_directories(*stateDir);
            loadStates(filers, *stateDir);
        }
        // Building every table before any port is bound makes a bad filer stop the startup, with
        // its id added to the message.
        for (const auto& f : filers) {
            try {
                buildOidTable(f->data);
            } catch (const std::exception& e) {
                throw std::runtime_error("filer " + f->id + ": " + e.what());
            }
        }

        SslCtxPtr tls;
        bool anyTls = false;
        for (const auto& f : filers) anyTls = anyTls || f->tls;
        // --ca-out alone also generates a certificate, even if no filer uses TLS. With --tls-cert
        // given, no CA file is written.
        if (anyTls || caOut) {
            if (tlsCert) {
                tls = serverContextFromFiles(*tlsCert, *tlsKey);
            } else {
                std::string caPem;
                tls = serverContextGenerated(caPem);
                if (caOut) writeFileAtomically(*caOut, caPem);
            }
        }

        ServerOptions options;
        options.tls = tls.get();
        if (stateDir) options.stateDir = *stateDir;
        options.verbose = verbose;
        StopSignal stop;
        // Declared after tls, options and stop, so the servers are destroyed before the objects
        // they use.
        std::vector<std::unique_ptr<FilerServer>> servers;
        for (auto& f : filers) {
            servers.push_back(std::make_unique<FilerServer>(*f, options, stop));
            servers.back()->listen();
        }
        // Every port is bound by now, so a port conflict ends the program before any filer accepts
        // or any ready line is printed.
        for (auto& s : servers) s->start();
        for (size_t i = 0; i < servers.size(); ++i) {
            std::printf("ready %s %d\n", filers[i]->id.c_str(), servers[i]->port());
        }
        // Output to a pipe is buffered, so without the flush a parent process would not see the
        // ready lines while main waits.
        std::fflush(stdout);

        waitForStopSignal();
        // Raised before the first stop(), so the workers of all servers cut short their injected
        // delays while the servers are joined one by one.
        stop.raise();
        for (auto& s : servers) s->stop();
        servers.clear();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "kalix-filersim: " << e.what() << "\n";
        return 1;
    }
}
