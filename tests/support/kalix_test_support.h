// Test support shared by the integration tests: kalix-filersim as a child process, one-shot
// program runs with their output captured, and a temporary directory removed at the end.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kalix::test {

// The build tree (KALIX_BUILD_DIR from the environment, else the one this was built in).
std::string buildDir();
// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string &path);

// A fresh temporary directory, removed with its contents by the destructor.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "kalix-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    // Empty when the directory could not be made.
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes text to a file of the directory; false when it cannot.
    bool write(const std::string &name, const std::string &text) const;

private:
    std::string path_;
};

// A running kalix-filersim. It dies with the test process, and the destructor stops it
// (SIGTERM and wait) when a test did not.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // The simulator's stderr goes to this file instead of the test's (before start).
    void setStderrFile(const std::string &path) { stderrFile_ = path; }

    // Starts the simulator on a world file, extra arguments (--state-dir, --ca-out,
    // --verbose, ...) after it, and waits for one "ready <id> <port>" line per filer.
    // False (with the reason in error()) when it exits or times out first.
    bool start(const std::string &worldFile, size_t filers, const std::vector<std::string> &extraArgs = {});
    // The same on a world written to worldFile first; the filer count is the world's.
    bool start(const nlohmann::json &world, const std::string &worldFile,
               const std::vector<std::string> &extraArgs = {});
    // The simulator with exactly these arguments.
    bool startWithArgs(const std::vector<std::string> &args, size_t filers);

    // The port of a filer by its ID; 0 when it reported none.
    int port(const std::string &filerId) const;
    const std::map<std::string, int> &ports() const { return ports_; }
    // SIGTERM and wait; the exit status as waitpid gives it, or -1 when not running.
    int stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string &error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::map<std::string, int> ports_;
    std::string error_;
    std::string stderrFile_;
};

struct ProgramRun {
    // The exit code, or 128 + the signal number when a signal ended it; 127 when it could
    // not be started.
    int exitCode = -1;
    // The signal that ended it, 0 when it exited.
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs argv[0] (a path) with these arguments and the environment settings added, and waits
// for it; stdin is /dev/null, stdout and stderr are captured whole.
ProgramRun runProgram(const std::vector<std::string> &argv,
                      const std::vector<std::pair<std::string, std::string>> &env = {});
// The same with input as the program's standard input (NULL: /dev/null).
ProgramRun runProgram(const std::vector<std::string> &argv,
                      const std::vector<std::pair<std::string, std::string>> &env,
                      const std::string *input);

} // namespace kalix::test
