// The simulated filers of the share change tests, built in code:
//   exports  volumes vol0 (root), data (qtree proj, directories home/ann and tools),
//            cold (off line); one CIFS share and one NFS rule; two NFS security flavours
//   plain    a second filer, for shares that name another filer than the service's
//   nocifs   no CIFS service
// The simulator keeps its changes in a state directory, so a restart shows them again.
#pragma once

#include "fs_world_parts.h"
#include "pool_world.h"

#include <kvr_fileshares.h>
#include <kvr_guards.h>
#include <wbemkalixi.h>

#include <string>
#include <vector>

namespace exportworld {

using namespace poolworld;
using nlohmann::json;
namespace cimom = kalix::cimom;

inline std::string gWorldFile;
inline std::string gStateDir;
inline std::string gSimLog;

using fsparts::filer;
using fsparts::volume;

inline json world() {
    json exports = filer("exports");
    exports["options"] = {{"nfs.udp.enable", "on"}, {"nfs.v3.enable", "on"}, {"nfs.v4.enable", "off"}};
    exports["volumes"] = json::array({
        volume("vol0", "ex-vol0", {{"is-root", true}}),
        volume("data", "ex-data",
               {{"qtrees", json::array({{{"id", 1}, {"name", "proj"}}})},
                {"directories", json::array({"home/ann", "tools"})}}),
        volume("cold", "ex-cold", {{"state", "offline"}}),
    });
    exports["cifs"] = {{"shares", json::array({{{"share-name", "proj"}, {"mount-point", "/vol/data/proj"}}})}};
    exports["nfs"] = {{"rules", json::array({{{"pathname", "/vol/data/proj"}}})},
                      {"sec-flavors", json::array({"sys", "krb5"})}};

    json plain = filer("plain");
    plain["options"] = {{"nfs.v4.enable", "on"}};
    plain["volumes"] = json::array({volume("vol0", "pl-vol0", {{"is-root", true}})});
    plain["cifs"] = {{"shares", json::array({{{"share-name", "proj"}, {"mount-point", "/vol/vol0"}}})}};

    json nocifs = filer("nocifs");
    nocifs["volumes"] = json::array({volume("vol0", "nc-vol0", {{"is-root", true}})});

    return {{"filers", json::array({exports, plain, nocifs})}};
}

inline bool startSimulator() {
    gSimulator.setStderrFile(gSimLog);
    if (!gSimulator.start(gWorldFile, 3, {"--state-dir", gStateDir, "--verbose"}))
        return false;
    gPorts.clear();
    for (const auto &[id, port] : gSimulator.ports())
        gPorts[id] = static_cast<unsigned>(port);
    return true;
}

// Registers the world's filers with the ports of the running simulator.
inline void registerFilers() {
    const CMPIBroker *broker = kalixCimomBroker();
    for (const auto &[id, port] : gPorts) {
        Filer *rec = newFiler(id.c_str(), "127.0.0.1", "root", (id + "-pw").c_str(), CX_HTTP, port, CX_FILER);
        ASSERT_NE(rec, nullptr);
        CMPIStatus st = addFilerToList(broker, rec);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    }
}

class World : public ::testing::Environment {
public:
    void SetUp() override {
        gData = std::make_unique<kalix::test::TempDir>("exportworld");
        ASSERT_NE(gData->path(), "");
        gDataDir = gData->path();
        gStateDir = gData->file("state");
        gWorldFile = gData->file("world.json");
        gSimLog = gData->file("filersim.log");
        setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
        gData->write("world.json", world().dump(2));
        ASSERT_TRUE(startSimulator()) << gSimulator.error();
        initProvKit(kalixCimomBroker());
        registerFilers();
    }
    void TearDown() override {
        gSimulator.stop();
        gData.reset();
    }
};

inline ::testing::Environment *const kWorld = ::testing::AddGlobalTestEnvironment(new World);

// How many requests of that name the simulator has answered so far.
inline int requestsSent(const std::string &filerId, const std::string &request) {
    return fsparts::requestsSent(gSimLog, filerId, request);
}

// The filer's contents as the simulator saved them after its last change.
inline json savedState(const std::string &filer) {
    const std::string text = kalix::test::readFile(gStateDir + "/" + filer + ".json");
    return text.empty() ? json::object() : json::parse(text);
}

// The saved CIFS share of that name, or null.
inline json savedShare(const std::string &filer, const std::string &name) {
    json state = savedState(filer);
    for (const json &s : state["cifs"]["shares"])
        if (s.value("share-name", "") == name)
            return s;
    return nullptr;
}

// The saved NFS rule of that path, or null.
inline json savedRule(const std::string &filer, const std::string &path) {
    json state = savedState(filer);
    for (const json &r : state["nfs"]["rules"])
        if (r.value("pathname", "") == path)
            return r;
    return nullptr;
}

// A KVRList of texts, freed with its texts.
struct TextList {
    KVRList *list = KVRList_new();
    explicit TextList(const std::vector<std::string> &texts) {
        for (const std::string &t : texts)
            KVRList_append(list, kvrstrdup(t.c_str()));
    }
    ~TextList() { KVRList_free(list, kvrfree); }
    TextList(const TextList &) = delete;
    TextList &operator=(const TextList &) = delete;
};

} // namespace exportworld
