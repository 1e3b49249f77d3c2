// The client against kalix-filersim on the demo world: system info, SNMP get and walk,
// a registry change seen by the next request, HTTPS with the simulator's CA, and a stopped
// simulator.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kalix_test_support.h"
#include <nlohmann/json.hpp>

#include "wbemkalixi.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using kalix::test::SimProcess;

// Each test gets its own simulator process and scratch directory, so a registry value set in one
// test cannot show up in another. A failed assertion in SetUp skips the test body, but TearDown
// still runs.
class FilerSim : public ::testing::Test {
protected:
    void SetUp() override {
        std::string worldPath = std::string(KALIX_SOURCE_DIR) + "/platform/filersim/worlds/demo.json";
        world_ = json::parse(std::ifstream(worldPath));
        char tmpl[] = "/tmp/kalix-sim-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sim_ = std::make_unique<SimProcess>();
        sim_->start(worldPath, world_["filers"].size(), {"--state-dir", dir_ + "/state", "--ca-out", dir_ + "/ca.pem"});
        // A start that failed or ran out of time is caught here: port() gives 0 for an id that has
        // no ready line.
        for (const auto &f : world_["filers"]) ASSERT_NE(sim_->port(f["id"]), 0) << f["id"];
    }
    void TearDown() override {
        // The simulator goes first: its destructor waits for the process to end, so nothing is
        // still using the state directory inside dir_ when that is removed.
        sim_.reset();
        fs::remove_all(dir_);
    }
    const json &filer(size_t i) const { return world_["filers"][i]; }
    // Picks the transport from the filer's own "tls" flag and the port from its ready line, so the
    // simulator must be started already. Callers release the result with destroyServerInfo.
    cxServerInfo *connect(const json &f) {
        return createServerInfo("127.0.0.1", f["user"].get<std::string>().c_str(),
                                f["password"].get<std::string>().c_str(), CX_FILER,
                                f["tls"].get<bool>() ? CX_HTTPS : CX_HTTP,
                                static_cast<unsigned>(sim_->port(f["id"])));
    }
    json world_;
    std::string dir_;
    std::unique_ptr<SimProcess> sim_;
};

// The pointer reaches into w, so it holds only while that document stays alive and unchanged. Null
// means every filer uses TLS; callers assert on it before use. A plain filer lets a test run
// without setting the CA file.
const json *plainFiler(const json &w) {
    for (const auto &f : w["filers"]) if (!f["tls"].get<bool>()) return &f;
    return nullptr;
}

TEST_F(FilerSim, SystemInfoOverHttpAndHttps) {
    // The variable is process-wide, so it is set before the first connection and cleared after the
    // last one.
    setenv("KALIX_TLS_CA_FILE", (dir_ + "/ca.pem").c_str(), 1);
    for (const auto &f : world_["filers"]) {
        cxServerInfo *conn = connect(f);
        ASSERT_NE(conn, nullptr);
        cxElement *req = createElement("system-get-info");
        cxElement *out = invokeServerElement(conn, req);
        ASSERT_EQ(checkResultStatus(out), 1) << f["id"] << ": " << getResultErrorString(out);
        cxElement *info = getChildElement(out, "system-info");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(std::string(getStringElement(info, "system-id")), f["system"]["system-id"].get<std::string>());
        freeElement(out);
        freeElement(req);
        destroyServerInfo(conn);
    }
    unsetenv("KALIX_TLS_CA_FILE");
}

TEST_F(FilerSim, WrongPasswordIsRefused) {
    const json *f = plainFiler(world_);
    ASSERT_NE(f, nullptr);
    // Built by hand rather than through connect(), so that the password is the only thing that
    // differs from a login that works.
    cxServerInfo *conn = createServerInfo("127.0.0.1", (*f)["user"].get<std::string>().c_str(), "not-it",
                                          CX_FILER, CX_HTTP, static_cast<unsigned>(sim_->port((*f)["id"])));
    cxElement *req = createElement("system-get-info");
    cxElement *out = invokeServerElement(conn, req);
    EXPECT_EQ(checkResultStatus(out), 0);
    EXPECT_EQ(getResultErrorNum(out), CX_ERR_LOGIN_REFUSED);
    freeElement(out);
    freeElement(req);
    destroyServerInfo(conn);
}

TEST_F(FilerSim, SnmpGetAndWalk) {
    const json *f = plainFiler(world_);
    ASSERT_NE(f, nullptr);
    cxServerInfo *conn = connect(*f);
    char *v = nullptr;
    // The OID is the ifDescr column of the standard interface table; the value must be the name of
    // the world's first interface, index 0 in the JSON.
    ASSERT_EQ(getObjectID1(conn, ".1.3.6.1.2.1.2.2.1.2", 1, &v), 1);
    EXPECT_EQ(std::string(v), (*f)["interfaces"][0]["name"].get<std::string>());
    kvrfree(v);
    // A row that does not exist must make the call return 0. The earlier string is freed already,
    // and v is not read again.
    EXPECT_EQ(getObjectID(conn, ".1.3.6.1.2.1.2.2.1.2.999", &v), 0);

    KVRList *l = KVRList_new();
    KALIXStatus s = KALIX_STATUS_INIT;
    ASSERT_EQ(getNextObjectIDValues(&s, conn, ".1.3.6.1.2.1.4.20.1.1", l), 1) << (s.mErrString ? s.mErrString : "");
    std::vector<std::string> got;
    for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
        got.emplace_back(static_cast<char *>(KVRList_getElement(p)));
    // Only presence is checked here: every address in the world must be in the walk, while surplus
    // rows would not fail this loop.
    for (const auto &i : (*f)["interfaces"])
        for (const auto &a : i["addresses"])
            EXPECT_NE(std::find(got.begin(), got.end(), a["address"].get<std::string>()), got.end()) << a["address"];
    // Walk order is OID order, which for ipAdEntAddr rows is the numeric order of the addresses.
    auto num = [](const std::string &ip) { unsigned a, b, c, d; sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d); return (a << 24) | (b << 16) | (c << 8) | d; };
    for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(num(got[i - 1]), num(got[i])) << got[i];
    KVRList_free(l, kvrfree);
    destroyServerInfo(conn);
}

TEST_F(FilerSim, RegistrySetIsSeenByTheNextRequest) {
    const json *f = plainFiler(world_);
    ASSERT_NE(f, nullptr);
    cxServerInfo *conn = connect(*f);
    const char *key = "state.igroup.elementname.test_group";
    cxElement *set = createElement("registry-set");
    addStringElement(set, "registry-key", key);
    // The angle brackets, ampersand and quotes are special in XML, so reading back the identical
    // text shows that they survive the trip in both directions.
    addStringElement(set, "registry-value", "Group: <one> & \"two\"");
    cxElement *out = invokeServerElement(conn, set);
    ASSERT_EQ(checkResultStatus(out), 1) << getResultErrorString(out);
    freeElement(out);
    freeElement(set);

    cxElement *get = createElement("registry-get");
    addStringElement(get, "registry-key", key);
    out = invokeServerElement(conn, get);
    ASSERT_EQ(checkResultStatus(out), 1) << getResultErrorString(out);
    EXPECT_STREQ(getStringElement(out, "registry-value"), "Group: <one> & \"two\"");
    freeElement(out);
    freeElement(get);

    // This set names a key but carries no registry-value, and must come back as a failed result
    // with this number.
    cxElement *missing = createElement("registry-set");
    addStringElement(missing, "registry-key", key);
    out = invokeServerElement(conn, missing);
    EXPECT_EQ(checkResultStatus(out), 0);
    EXPECT_EQ(getResultErrorNum(out), 13003);
    freeElement(out);
    freeElement(missing);
    destroyServerInfo(conn);
}

TEST_F(FilerSim, StoppedSimulatorGivesFailedResultNamingTheAddress) {
    const json *f = plainFiler(world_);
    ASSERT_NE(f, nullptr);
    cxServerInfo *conn = connect(*f);
    // The connection is made while the simulator runs, and the request is sent after it has gone.
    // stop() forgets the process but keeps the port table, so port() below still gives the old
    // number.
    sim_->stop();
    cxElement *req = createElement("system-get-info");
    cxElement *out = invokeServerElement(conn, req);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(checkResultStatus(out), 0);
    EXPECT_EQ(getResultErrorNum(out), CX_ERR_TRANSPORT);
    std::string want = "127.0.0.1:" + std::to_string(sim_->port((*f)["id"]));
    // rfind with position 0 can match only at the start, so this demands that the error text
    // begins with the address; the check on getErrorWithIP accepts it anywhere.
    EXPECT_EQ(std::string(getResultErrorString(out)).rfind(want, 0), 0u) << getResultErrorString(out);
    char *msg = getErrorWithIP(out, conn);
    EXPECT_NE(std::string(msg).find(want), std::string::npos);
    kvrfree(msg);
    freeElement(out);
    freeElement(req);
    destroyServerInfo(conn);
}

}  // namespace
