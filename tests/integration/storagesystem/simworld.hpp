// Test helpers: kalix-filersim as a child process on a world of the test's own, a temporary
// directory, and kalix-cimom runs.
#pragma once

#include "kalix_test_support.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace kalix::test {

// The simulator on a world, verbose, its stderr in a file of the temp dir.
class Simulator {
public:
    bool start(const nlohmann::json &world, const TempDir &dir) {
        errFile_ = dir.file("sim.err");
        sim_.setStderrFile(errFile_);
        return sim_.start(world, dir.file("world.json"), {"--verbose"});
    }
    // Also before a _exit, which runs no destructor.
    void stop() { sim_.stop(); }
    int port(const std::string &id) const { return sim_.port(id); }
    // Lines of the simulator's log that contain text.
    int countLog(const std::string &text) const {
        std::istringstream in(readFile(errFile_));
        int n = 0;
        for (std::string l; std::getline(in, l);)
            if (l.find(text) != std::string::npos)
                ++n;
        return n;
    }

private:
    SimProcess sim_;
    std::string errFile_;
};

// A filer object of a world; the system ID is the filer's ID in the system.
inline nlohmann::json filerObject(const std::string &id, const std::string &systemID) {
    return {{"id", id},
            {"user", "root"},
            {"password", "pw-" + id},
            {"system", {{"system-id", systemID}, {"system-name", "kalix-" + id}}}};
}

struct CimomRun {
    int status = -1;
    std::string out;
    std::string err;
};

// kalix-cimom with these arguments, the data directory given and a shortened clock; input,
// when given, is its standard input (for a password read with NAME=string@-).
inline CimomRun runCimom(const std::vector<std::string> &args, const std::string &dataDir,
                         const std::string *input = nullptr) {
    std::vector<std::string> argv = {buildDir() + "/bin/kalix-cimom", "--log-level", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run = runProgram(argv, {{"KALIX_DATA_DIR", dataDir},
                                       {"KALIX_CIMOM_TIME_SCALE", "0.001"},
                                       {"LD_LIBRARY_PATH", buildDir() + "/lib"}},
                                input);
    CimomRun r;
    r.status = run.signal != 0 ? -1 : run.exitCode;
    r.out = std::move(run.out);
    r.err = std::move(run.err);
    return r;
}

} // namespace kalix::test
