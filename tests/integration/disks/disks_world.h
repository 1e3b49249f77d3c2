// The simulated filers of the disk tests (world.json of this folder), each registered in a
// data directory of the test's own, and kalix-cimom's JSON answers.
#pragma once

#include "block_world.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace diskworld {

using namespace blockworld;
using nlohmann::json;

inline const std::vector<std::string> kFilers = {"alpha", "gamma", "types", "mismatch", "badname",
                                                 "empty"};

// The simulator on a world file, each of its filers registered (password "<id>-pw").
class RegisteredWorld : public ::testing::Environment {
public:
    RegisteredWorld(const char *worldFile, const std::vector<std::string> &filers, const char *tag)
        : world_(worldFile), filers_(filers), tag_(tag) {}
    void SetUp() override {
        gData = std::make_unique<kalix::test::TempDir>(tag_);
        ASSERT_NE(gData->path(), "");
        gDataDir = gData->path();
        setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
        gSimulator.start(world_, filers_.size());
        for (const auto &[id, port] : gSimulator.ports())
            gPorts[id] = static_cast<unsigned>(port);
        ASSERT_EQ(gPorts.size(), filers_.size()) << "the simulator did not start: "
                                                 << gSimulator.error();
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        for (const std::string &id : filers_) {
            Filer *rec = newFiler(id.c_str(), "127.0.0.1", "root", (id + "-pw").c_str(), CX_HTTP,
                                  gPorts[id], CX_FILER);
            ASSERT_NE(rec, nullptr);
            ASSERT_EQ(addFilerToList(broker, rec).rc, CMPI_RC_OK);
        }
    }
    void TearDown() override {
        gSimulator.stop();
        gData.reset();
    }

private:
    const char *world_;
    std::vector<std::string> filers_;
    const char *tag_;
};

class DiskWorld : public RegisteredWorld {
public:
    DiskWorld() : RegisteredWorld(DISK_WORLD_FILE, kFilers, "diskworld") {}
};

// kalix-cimom with --json: the answer document, or {"exit": n, "err": text} when it failed.
inline json cimomJson(std::vector<std::string> args) {
    args.insert(args.begin() + 1, "--json");
    RunResult r = runCimom(args);
    json doc = json::parse(r.out, nullptr, false);
    if (doc.is_discarded())
        doc = json::object();
    doc["exit"] = r.exit;
    doc["err"] = r.err;
    return doc;
}

// The objects of an answer by the value of one key (property or path key).
inline std::map<std::string, json> byKey(const json &doc, const char *key) {
    std::map<std::string, json> out;
    for (const json &o : doc.value("objects", json::array())) {
        const json &values = o.contains("properties") ? o["properties"] : o["keys"];
        if (values.contains(key))
            out[values[key]["value"].get<std::string>()] = values;
    }
    return out;
}

inline std::string idOf(const std::string &filer, const std::string &name) {
    return "KALIX:" + filer + ":" + name;
}

} // namespace diskworld
