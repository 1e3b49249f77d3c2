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

#include "kalix_test_support.h"
#include <nlohmann/json.hpp>

#include <kalix_cimom.h>
#include <provkit.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using kalix::test::SimProcess;

// Gives "" both when the status has no message and when its text pointer is NULL, so the result
// can be searched or streamed without a further check.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr) return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// Takes over the string: the text is copied before kvrfree releases it, so a caller must not use
// the pointer afterwards. NULL becomes "<NULL>", which lets a table row state "no path" as an
// ordinary string.
std::string taken(char *c) {
    std::string s = c != nullptr ? c : "<NULL>";
    kvrfree(c);
    return s;
}

// Each test gets its own simulator and its own generated world.json with two filers: "good" holds
// two LUNs, "broken" answers the LUN list request with an error. The tests look keys up through
// the two handles built in SetUp, and expectError or expectOk then checks the status that the call
// left in st_.
class LunKeys : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/kalix-lunkeys-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        json lun = {{"name", "lun_a"}, {"serial-number", "P3KyE4PY8Zqm"}, {"size", 1024}};
        // The two-character serial number makes the shortest volume name the lookup accepts: 13
        // characters of prefix plus "AB" is 15.
        json two = {{"name", "lun_b"}, {"serial-number", "AB"}, {"size", 1024}};
        json world = {{"filers", json::array({
            {{"id", "good"}, {"user", "root"}, {"password", "pw"},
             {"volumes", json::array({{{"name", "vol1"}, {"luns", json::array({lun, two})}}})}},
            {{"id", "broken"}, {"user", "root"}, {"password", "pw"},
             {"faults", {{"lun-list-info", {{"errno", 9999}, {"reason", "LUN table busy"}}}}}}})}};
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the simulator is started on it.
        std::ofstream(dir_ + "/world.json") << world.dump();
        sim_ = std::make_unique<SimProcess>();
        sim_->start(dir_ + "/world.json", 2);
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
    // Looks for the text anywhere in the message, then clears st_ so that the next row of a table
    // starts from an OK status.
    void expectError(const std::string &text) {
        EXPECT_EQ(st_.rc, CMPI_RC_ERR_FAILED);
        EXPECT_NE(msgOf(st_).find(text), std::string::npos) << msgOf(st_);
        clearCMPIError(broker_, &st_);
    }
    void expectOk() {
        EXPECT_EQ(st_.rc, CMPI_RC_OK) << msgOf(st_);
    }

    std::string dir_;
    std::unique_ptr<SimProcess> sim_;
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
    // 13 characters of prefix, with three spaces after CORVEX, plus the 12 of the serial number.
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
    // A serial number that no LUN has gives NULL with an OK status here, while the DeviceID lookup
    // reports the same case as an error.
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
        // The marker proves that serial is written in the failing rows too: for a NULL DeviceID it
        // has to become NULL.
        const char *serial = "untouched";
        decodeStorageVolumeDeviceID(broker_, good_, &st_, c.deviceID, &path, &serial);
        EXPECT_EQ(serial, c.deviceID);  // the DeviceID itself, not a copy
        EXPECT_EQ(taken(path), c.path) << (c.deviceID ? c.deviceID : "NULL");
        if (c.error) expectError(c.error);
        else expectOk();
    }
    char *path = nullptr;
    // The serial output may be NULL when a caller wants the path alone.
    decodeStorageVolumeDeviceID(broker_, broken_, &st_, "P3KyE4PY8Zqm", &path, nullptr);
    EXPECT_EQ(path, nullptr);
    expectError("LUN table busy");
}

}  // namespace
