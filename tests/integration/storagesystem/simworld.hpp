// Test helpers: kalix-filersim as a child process on a world of the test's own, a temporary
// directory, and kalix-cimom runs.
#pragma once

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kalix::test {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/kalix_ss_XXXXXX";
        if (mkdtemp(tmpl) != nullptr)
            path_ = tmpl;
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "could not remove %s\n", path_.c_str());
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The simulator on a world, verbose, its stderr in a file of the temp dir.
class Simulator {
public:
    bool start(const nlohmann::json &world, const TempDir &dir) {
        worldFile_ = dir.file("world.json");
        errFile_ = dir.file("sim.err");
        std::ofstream(worldFile_) << world.dump(2);
        size_t filers = world["filers"].size();
        int out[2];
        if (pipe(out) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0)
                dup2(err, STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            // Nothing else of the test's descriptors (a death test's status pipe among them)
            // may stay open in the simulator, or a waiting reader never sees its end.
            closefrom(STDERR_FILENO + 1);
            std::string bin = std::string(KALIX_BUILD_DIR) + "/bin/kalix-filersim";
            execl(bin.c_str(), bin.c_str(), "--world", worldFile_.c_str(), "--verbose",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE *fp = fdopen(out[0], "r");
        char line[256];
        while (ports_.size() < filers && fgets(line, sizeof line, fp) != nullptr) {
            char id[128];
            int port;
            if (std::sscanf(line, "ready %127s %d", id, &port) == 2)
                ports_[id] = port;
        }
        fclose(fp);
        return ports_.size() == filers;
    }
    ~Simulator() { stop(); }
    // Also before a _exit, which runs no destructor: the simulator holds the test's
    // inherited descriptors open while it runs.
    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int st;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    int port(const std::string &id) const {
        auto it = ports_.find(id);
        return it == ports_.end() ? 0 : it->second;
    }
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
    pid_t pid_ = -1;
    std::map<std::string, int> ports_;
    std::string worldFile_;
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

// kalix-cimom with these arguments, the data directory given and a shortened clock.
inline CimomRun runCimom(const std::vector<std::string> &args, const std::string &dataDir,
                         const std::string &scratch) {
    std::string cmd = "KALIX_DATA_DIR='" + dataDir + "' KALIX_CIMOM_TIME_SCALE=0.001 " +
                      "LD_LIBRARY_PATH='" + std::string(KALIX_BUILD_DIR) + "/lib' '" +
                      std::string(KALIX_BUILD_DIR) + "/bin/kalix-cimom' --log-level 0";
    for (const std::string &a : args) {
        std::string q;
        for (char c : a)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += " '" + q + "'";
    }
    cmd += " >'" + scratch + ".out' 2>'" + scratch + ".err'";
    CimomRun r;
    int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readFile(scratch + ".out");
    r.err = readFile(scratch + ".err");
    return r;
}

} // namespace kalix::test
