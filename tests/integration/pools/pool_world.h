// The simulated filers of the pool and extent tests: kalix-filersim on the
// world of this folder, every filer registered in a data directory of its own.
#pragma once

#include <gtest/gtest.h>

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

#include <kalix_cimom.h>
#include <provkit.h>

namespace poolworld {

inline std::string gDataDir;
inline std::map<std::string, unsigned> gPorts;
inline pid_t gSimulator = -1;

// Starts the simulator and registers alpha, gamma and empty with the ports it
// prints; "gone" is registered on a port where nothing answers.
class World : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/poolworld_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        gDataDir = tmpl;
        setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        gSimulator = fork();
        if (gSimulator == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::string bin = std::string(KALIX_BUILD_DIR) + "/bin/kalix-filersim";
            execl(bin.c_str(), bin.c_str(), "--world", POOL_WORLD_FILE, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE *fp = fdopen(out[0], "r");
        char line[256];
        while (gPorts.size() < 3 && fgets(line, sizeof line, fp) != nullptr) {
            char id[128];
            unsigned port;
            if (sscanf(line, "ready %127s %u", id, &port) == 2)
                gPorts[id] = port;
        }
        fclose(fp);
        ASSERT_EQ(gPorts.size(), 3u) << "the simulator did not start";

        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        const std::vector<std::pair<std::string, std::string>> filers = {
            {"alpha", "alpha-pw"}, {"gamma", "gamma-pw"}, {"empty", "empty-pw"}};
        for (const auto &[id, pw] : filers) {
            Filer *rec = newFiler(id.c_str(), "127.0.0.1", "root", pw.c_str(), CX_HTTP,
                                  gPorts[id], CX_FILER);
            ASSERT_NE(rec, nullptr);
            CMPIStatus st = addFilerToList(broker, rec);
            ASSERT_EQ(st.rc, CMPI_RC_OK);
        }
    }
    void TearDown() override {
        if (gSimulator > 0) {
            kill(gSimulator, SIGTERM);
            int st = 0;
            waitpid(gSimulator, &st, 0);
        }
        std::string cmd = "rm -rf '" + gDataDir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << gDataDir;
    }
};

// A Filer record of a world filer (freed by the holder).
struct FilerRec {
    Filer *f;
    explicit FilerRec(const std::string &id, unsigned port = 0)
        : f(newFiler(id.c_str(), "127.0.0.1", "root", (id + "-pw").c_str(), CX_HTTP,
                     port != 0 ? port : gPorts[id], CX_FILER)) {}
    ~FilerRec() { freeFiler(f); }
    FilerRec(const FilerRec &) = delete;
    FilerRec &operator=(const FilerRec &) = delete;
    operator const Filer *() const { return f; }
};

inline std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

inline std::string propText(const kalix::cimom::InstanceData &i, const char *name) {
    const kalix::cimom::Value *v = i.property(name);
    return v == nullptr ? "<none>" : (v->null ? "<null>" : v->text());
}

inline std::string keyText(const kalix::cimom::PathData &p, const char *key) {
    const kalix::cimom::Value *v = p.key(key);
    return v != nullptr ? v->text() : "<none>";
}

inline kalix::cimom::PathData classPath(const std::string &cls) {
    kalix::cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = cls;
    return p;
}

inline kalix::cimom::PathData instanceIDPath(const std::string &cls, const std::string &id) {
    kalix::cimom::PathData p = classPath(cls);
    p.setKey("InstanceID", kalix::cimom::Value::ofString(id));
    return p;
}

// Runs kalix-cimom with the test's data directory and build/lib as provider dir.
struct RunResult {
    int exit = -1;
    std::string out, err;
};

inline std::string slurp(const std::string &path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline RunResult runCimom(const std::vector<std::string> &args) {
    const std::string build = KALIX_BUILD_DIR;
    std::string outPath = gDataDir + "/cimom.out", errPath = gDataDir + "/cimom.err";
    RunResult r;
    pid_t pid = fork();
    if (pid == 0) {
        int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(outFd, 1);
        dup2(errFd, 2);
        setenv("KALIX_PROVIDER_DIR", (build + "/lib").c_str(), 1);
        setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
        setenv("LD_LIBRARY_PATH", (build + "/lib").c_str(), 1);
        setenv("KALIX_CIMOM_LOG_LEVEL", "1", 1);
        std::vector<char *> argv;
        std::string prog = build + "/bin/kalix-cimom";
        argv.push_back(const_cast<char *>(prog.c_str()));
        for (auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

} // namespace poolworld
