/*
 * Gives tests scratch directories, file reading and two ways to run a child program. SimProcess
 * starts a long-lived simulator, learns one port per filer from the ready lines on its stdout, and
 * holds the process until stop(). runProgram instead blocks until its program ends and returns the
 * exit code, signal and captured output. Both build the argument array before fork, redirect the
 * standard streams in the child, and then go through childSetup and execv; a child that cannot
 * exec exits with 127.
 */
#include "kalix_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kalix::test {

namespace {

// Sanitizer builds start slowly; a ready line is waited for generously.
constexpr auto kReadyWait = std::chrono::seconds(60);

// The result points into the strings of args, so args must outlive it and stay unmodified until
// execv. The closing null is what execv takes as the end of the list.
std::vector<char *> cArgv(std::vector<std::string> &args) {
    std::vector<char *> v;
    for (auto &a : args)
        v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

// In the child after fork: dies with the parent, and keeps none of the test's descriptors
// above stderr (a death test's status pipe among them), or a waiting reader never sees
// their end while the child runs.
void childSetup(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died between fork and prctl would never trigger the death signal; the changed
    // parent id reveals that case.
    if (::getppid() != parent)
        ::_exit(127);
    ::closefrom(STDERR_FILENO + 1);
}

} // namespace

// An empty KALIX_BUILD_DIR counts as unset and falls back to the compiled-in directory.
std::string buildDir() {
    const char *env = std::getenv("KALIX_BUILD_DIR");
    return env != nullptr && *env != '\0' ? std::string(env) : std::string(KALIX_SUPPORT_BUILD_DIR);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TempDir::TempDir(const std::string &prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place. On failure path_ stays empty, which tells the destructor
    // there is nothing to remove.
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty())
        return;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool TempDir::write(const std::string &name, const std::string &text) const {
    std::ofstream out(file(name), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

SimProcess::~SimProcess() { stop(); }

bool SimProcess::start(const std::string &worldFile, size_t filers, const std::vector<std::string> &extraArgs) {
    std::vector<std::string> args = {"--world", worldFile};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return startWithArgs(args, filers);
}

bool SimProcess::start(const nlohmann::json &world, const std::string &worldFile,
                       const std::vector<std::string> &extraArgs) {
    std::ofstream out(worldFile);
    out << world.dump(2);
    // Closing flushes the text, so the test below sees a failed write too, and the simulator finds
    // the whole file.
    out.close();
    if (!out) {
        error_ = "cannot write " + worldFile;
        return false;
    }
    size_t filers = world.contains("filers") ? world["filers"].size() : 0;
    return start(worldFile, filers, extraArgs);
}

// Returns true once ports for that many distinct ids are known; with filers at 0 it does not wait
// at all. After a timeout the process is still running and stays owned until stop() or the
// destructor.
bool SimProcess::startWithArgs(const std::vector<std::string> &args, size_t filers) {
    stop();
    ports_.clear();
    error_.clear();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    std::vector<std::string> argvText = {buildDir() + "/bin/kalix-filersim"};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv = cArgv(argvText);
    // Taken before the fork, because the child compares it with its own parent id.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        if (!stderrFile_.empty()) {
            int err = ::open(stderrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0)
                ::dup2(err, STDERR_FILENO);
        }
        // Must follow the dup2 calls, since it closes everything above stderr, including the
        // descriptors they copy from.
        childSetup(parent);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    const int out = fds[0];
    if (pid_ < 0) {
        ::close(out);
        error_ = "cannot start " + argvText[0];
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
    std::string buffer;
    bool ok = true;
    while (ports_.size() < filers) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error_ = "no ready lines in time; got: " + buffer;
            ok = false;
            break;
        }
        pollfd p{out, POLLIN, 0};
        // A timeout and an interrupted poll both return to the deadline check at the top of the
        // loop.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[512];
        ssize_t n = ::read(out, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // End of output before all ports are known. The child is reaped here and pid_ reset, so
        // that stop() cannot signal a stale process id. The status is the raw wait value: on Linux
        // an exit code of 127 reads as 32512.
        if (n <= 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            error_ = "exited before it was ready (status " + std::to_string(status) + "); output: " + buffer;
            ok = false;
            break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        size_t nl;
        // A read may end in the middle of a line, so the remainder stays in buffer until its
        // newline arrives. "ready f1 8080" records port 8080 for f1; lines of another form are
        // dropped.
        while ((nl = buffer.find('\n')) != std::string::npos) {
            std::istringstream line(buffer.substr(0, nl));
            buffer.erase(0, nl + 1);
            std::string word, id;
            int port = 0;
            if (line >> word >> id >> port && word == "ready" && port > 0)
                ports_[id] = port;
        }
    }
    // Later output is not read: the simulator's writes to a closed pipe are its own concern,
    // as they were when each test read only the ready lines.
    ::close(out);
    return ok;
}

int SimProcess::port(const std::string &filerId) const {
    auto it = ports_.find(filerId);
    return it == ports_.end() ? 0 : it->second;
}

// Returns the raw wait status, or -1 when nothing is running, so repeated calls are harmless. The
// wait after SIGTERM has no time limit.
int SimProcess::stop() {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

namespace {

// An unnamed scratch file: gone from the file system as soon as it is open.
int scratchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalix-run-XXXXXX").string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(pattern.c_str());
    return fd;
}

std::string readAll(int fd) {
    std::string text;
    // The child wrote through a duplicate of this descriptor, which shares its offset, so reading
    // has to start by rewinding.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

ProgramRun runProgram(const std::vector<std::string> &argv,
                      const std::vector<std::pair<std::string, std::string>> &env) {
    return runProgram(argv, env, nullptr);
}

// An empty argv or a failed scratch file returns the result in its default state, with no program
// run.
ProgramRun runProgram(const std::vector<std::string> &argv,
                      const std::vector<std::pair<std::string, std::string>> &env,
                      const std::string *input) {
    ProgramRun r;
    if (argv.empty())
        return r;
    std::vector<std::string> argvText = argv;
    std::vector<char *> cargv = cArgv(argvText);
    // Files rather than pipes: the run is over when the program ends, even when something
    // it started still holds its output open.
    const int out = scratchFile();
    const int err = scratchFile();
    if (out < 0 || err < 0) {
        if (out >= 0)
            ::close(out);
        if (err >= 0)
            ::close(err);
        return r;
    }
    int in = -1;
    if (input != nullptr) {
        in = scratchFile();
        if (in < 0 || ::write(in, input->data(), input->size()) != static_cast<ssize_t>(input->size()) ||
            ::lseek(in, 0, SEEK_SET) != 0) {
            ::close(out);
            ::close(err);
            if (in >= 0)
                ::close(in);
            return r;
        }
    }
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Without input the program reads end of file at once instead of sharing the test's own
        // stdin.
        int source = in >= 0 ? in : ::open("/dev/null", O_RDONLY);
        if (source >= 0)
            ::dup2(source, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        childSetup(parent);
        // Set after the fork, so the additions reach only the child, on top of the environment it
        // inherits.
        for (const auto &[name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A death by signal is also given as an exit code in the shell's manner: SIGKILL, 9,
        // becomes 137.
        if (WIFEXITED(status)) {
            r.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            r.signal = WTERMSIG(status);
            r.exitCode = 128 + r.signal;
        }
        r.out = readAll(out);
        r.err = readAll(err);
    }
    ::close(out);
    ::close(err);
    if (in >= 0)
        ::close(in);
    return r;
}

} // namespace kalix::test
