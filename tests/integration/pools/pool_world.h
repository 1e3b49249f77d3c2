// The simulated filers of the pool and extent tests: kalix-filersim on the
// world of this folder, every filer registered in a data directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <kalix_test_support.h>
#include <provkit.h>

namespace poolworld {

inline std::unique_ptr<kalix::test::TempDir> gData;
inline std::string gDataDir;
inline std::map<std::string, unsigned> gPorts;
inline kalix::test::SimProcess gSimulator;

// Starts the simulator and registers alpha, gamma and empty with the ports it
// prints; "gone" is registered on a port where nothing answers.
class World : public ::testing::Environment {
public:
    void SetUp() override {
        gData = std::make_unique<kalix::test::TempDir>("poolworld");
        ASSERT_NE(gData->path(), "");
        gDataDir = gData->path();
        setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
        gSimulator.start(POOL_WORLD_FILE, 3);
        for (const auto &[id, port] : gSimulator.ports())
            gPorts[id] = static_cast<unsigned>(port);
        ASSERT_EQ(gPorts.size(), 3u) << "the simulator did not start: " << gSimulator.error();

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
        gSimulator.stop();
        gData.reset();
        std::error_code ec;
        if (!gDataDir.empty() && std::filesystem::exists(gDataDir, ec))
            ADD_FAILURE() << "could not remove " << gDataDir;
    }
};

// Starts the simulator on a world built in code (its requests logged to simLog) and registers
// each of its filers, password "<id>-pw", with the kit.
inline void startWorld(const nlohmann::json &world, const std::string &name, std::string &simLog) {
    gData = std::make_unique<kalix::test::TempDir>(name);
    ASSERT_NE(gData->path(), "");
    gDataDir = gData->path();
    setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
    setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
    simLog = gData->file("filersim.log");
    gSimulator.setStderrFile(simLog);
    ASSERT_TRUE(gSimulator.start(world, gData->file("world.json"), {"--verbose"})) << gSimulator.error();
    for (const auto &[id, port] : gSimulator.ports())
        gPorts[id] = static_cast<unsigned>(port);
    const CMPIBroker *broker = kalixCimomBroker();
    initProvKit(broker);
    for (const auto &[id, port] : gPorts) {
        Filer *rec = newFiler(id.c_str(), "127.0.0.1", "root", (id + "-pw").c_str(), CX_HTTP, port, CX_FILER);
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(addFilerToList(broker, rec).rc, CMPI_RC_OK);
    }
}

// The test environment of a world built in code: started before the first test, stopped after
// the last.
class BuiltWorld : public ::testing::Environment {
public:
    BuiltWorld(nlohmann::json (*build)(), std::string name, std::string &simLog)
        : build_(build), name_(std::move(name)), simLog_(simLog) {}
    void SetUp() override { startWorld(build_(), name_, simLog_); }
    void TearDown() override {
        gSimulator.stop();
        gData.reset();
    }

private:
    nlohmann::json (*build_)();
    std::string name_;
    std::string &simLog_;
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

// One key of every element of a model's array of paths or instances, in array order.
inline std::vector<std::string> keyTexts(CMPIArray *array, const char *key) {
    std::vector<std::string> out;
    if (array == nullptr)
        return out;
    for (CMPICount i = 0; i < array->ft->getSize(array, nullptr); ++i) {
        CMPIData d = array->ft->getElementAt(array, i, nullptr);
        const CMPIObjectPath *op = d.type == CMPI_ref
                                       ? d.value.ref
                                       : d.value.inst->ft->getObjectPath(d.value.inst, nullptr);
        out.push_back(kalix::cimom::toPathData(op).key(key)->text());
    }
    return out;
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

inline RunResult runCimom(const std::vector<std::string> &args) {
    const std::string build = KALIX_BUILD_DIR;
    std::vector<std::string> argv = {build + "/bin/kalix-cimom"};
    argv.insert(argv.end(), args.begin(), args.end());
    kalix::test::ProgramRun run = kalix::test::runProgram(
        argv, {{"KALIX_PROVIDER_DIR", build + "/lib"},
               {"KALIX_DATA_DIR", gDataDir},
               {"LD_LIBRARY_PATH", build + "/lib"},
               {"KALIX_CIMOM_LOG_LEVEL", "1"}});
    RunResult r;
    r.exit = run.exitCode;
    r.out = run.out;
    r.err = run.err;
    return r;
}

} // namespace poolworld
