// Storage volume Name and DeviceID keys resolved to LUN paths by asking kalix-filersim: found,
// not found, too short, NULL, and a filer whose LUN list fails.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <kalix_cimom.h>
#include <provkit.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class Simulator {
public:
    Simulator(const std::string &world, int filers) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::string bin = std::string(KALIX_BUILD_DIR) + "/bin/kalix-filersim";
            execl(bin.c_str(), bin.c_str(), "--world", world.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE *fp = fdopen(out[0], "r");
        char line[256];
        while (static_cast<int>(ports_.size()) < filers && fgets(line, sizeof line, fp) != nullptr) {
            char id[128];
            int port;
            if (sscanf(line, "ready %127s %d", id, &port) == 2) ports_[id] = port;
        }
        fclose(fp);
    }
    ~Simulator() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st;
        waitpid(pid_, &st, 0);
    }
    int port(const std::string &id) const {
        auto it = ports_.find(id);
        return it == ports_.end() ? 0 : it->second;
    }

private:
    pid_t pid_ = -1;
    std::map<std::string, int> ports_;
};

std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr) return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

std::string taken(char *c) {
    std::string s = c != nullptr ? c : "<NULL>";
    kvrfree(c);
    return s;
}

class LunKeys : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kalix-lunkeys-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        json lun = {{"name", "lun_a"}, {"serial-number", "P3KyE4PY8Zqm"}, {"size", 1024}};
        json two = {{"name", "lun_b"}, {"serial-number", "AB"}, {"size", 1024}};
        json world = {{"filers", json::array({
            {{"id", "good"}, {"user", "root"}, {"password", "pw"},
             {"volumes", json::array({{{"name", "vol1"}, {"luns", json::array({lun, two})}}})}},
            {{"id", "broken"}, {"user", "root"}, {"password", "pw"},
             {"faults", {{"lun-list-info", {{"errno", 9999}, {"reason", "LUN table busy"}}}}}}})}};
        std::ofstream(dir_ + "/world.json") << world.dump();
        sim_ = std::make_unique<Simulator>(dir_ + "/world.json", 2);
        ASSERT_NE(sim_->port("good"), 0);
        good_ = newFiler("1", "127.0.0.1", "root", "pw", CX_HTTP, static_cast<unsigned>(sim_->port("good")), CX_FILER);
        broken_ = newFiler("2", "127.0.0.1", "root", "pw", CX_HTTP, static_cast<unsigned>(sim_->port("broken")), CX_FILER);
        broker_ = kalixCimomBroker();
        ASSERT_NE(broker_, nullptr);
    }
    void TearDown() override {
        clearCMPIError(broker_, &st_);
        freeFiler(good_);
        freeFiler(broken_);
        sim_.reset();
        fs::remove_all(dir_);
    }
    void expectError(const std::string &text) {
        EXPECT_EQ(st_.rc, CMPI_RC_ERR_FAILED);
        EXPECT_NE(msgOf(st_).find(text), std::string::npos) << msgOf(st_);
        clearCMPIError(broker_, &st_);
    }
    void expectOk() {
        EXPECT_EQ(st_.rc, CMPI_RC_OK) << msgOf(st_);
    }

    std::string dir_;
    std::unique_ptr<Simulator> sim_;
    Filer *good_ = nullptr, *broken_ = nullptr;
    const CMPIBroker *broker_ = nullptr;
    kalix::cimom::Scope scope_;
    CMPIStatus st_ = {CMPI_RC_OK, nullptr};
};

TEST_F(LunKeys, NameOfALunRecordResolvesBackToItsPath) {
    KALIXStatus ks = KALIX_STATUS_INIT;
    KVRList *l = KVRList_new();
    ASSERT_EQ(getLunInfo(&ks, good_, "/vol/vol1/lun_a", nullptr, nullptr, 0, 0, l), 1) << ks.mErrString;
    ASSERT_EQ(KVRList_getLength(l), 1);
    const LunInfo *lun = static_cast<const LunInfo *>(KVRList_getFirstElement(l, nullptr, nullptr));
    char *name = getStorgeVolumeName(broker_, lun, &st_);
    expectOk();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), "CORVEX   LUN P3KyE4PY8Zqm");
    EXPECT_EQ(std::strlen(name), 25u);
    EXPECT_EQ(taken(getLUNPathByStorageVolumeName(broker_, good_, name, &st_)), "/vol/vol1/lun_a");
    expectOk();
    kvrfree(name);
    freeLunInfo(l);
    clearKALIXStatus(&ks);
    EXPECT_EQ(getStorgeVolumeName(broker_, nullptr, &st_), nullptr);
    expectOk();
}

TEST_F(LunKeys, StorageVolumeNames) {
    struct Case {
        const char *name;
        const char *path;   // "<NULL>" when none
        const char *error;  // nullptr: status stays OK
    } cases[] = {
        {nullptr, "<NULL>", nullptr},
        {"CORVEX   LUN A", "<NULL>", "KALIX_StorageVolume.Name is too short"},  // 14 characters
        {"CORVEX   LUN AB", "/vol/vol1/lun_b", nullptr},                        // 15 characters
        {"XXXXXXXXXXXXXAB", "/vol/vol1/lun_b", nullptr},                        // the prefix is not compared
        {"CORVEX   LUN NOSUCHSERIAL", "<NULL>", nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(taken(getLUNPathByStorageVolumeName(broker_, good_, c.name, &st_)), c.path) << (c.name ? c.name : "NULL");
        if (c.error) expectError(c.error);
        else expectOk();
    }
    EXPECT_EQ(taken(getLUNPathByStorageVolumeName(broker_, broken_, "CORVEX   LUN AB", &st_)), "<NULL>");
    expectError("LUN table busy");
}

TEST_F(LunKeys, StorageVolumeDeviceIDs) {
    struct Case {
        const char *deviceID;
        const char *path;
        const char *error;
    } cases[] = {
        {"P3KyE4PY8Zqm", "/vol/vol1/lun_a", nullptr},
        {"NOSUCHSERIAL", "<NULL>", "could not get lunpath"},
        {nullptr, "<NULL>", "could not get LUN serial number"},
    };
    for (const auto &c : cases) {
        char *path = nullptr;
        const char *serial = "untouched";
        decodeStorageVolumeDeviceID(broker_, good_, &st_, c.deviceID, &path, &serial);
        EXPECT_EQ(serial, c.deviceID);  // the DeviceID itself, not a copy
        EXPECT_EQ(taken(path), c.path) << (c.deviceID ? c.deviceID : "NULL");
        if (c.error) expectError(c.error);
        else expectOk();
    }
    char *path = nullptr;
    decodeStorageVolumeDeviceID(broker_, broken_, &st_, "P3KyE4PY8Zqm", &path, nullptr);
    EXPECT_EQ(path, nullptr);
    expectError("LUN table busy");
}

}  // namespace
