// setOtherIdentifyingInfo against kalix-filersim: addresses in walk order without the
// loopback address, the name of the first PTR record of the system name (from a name server
// of the test's own), the FC node WWN, and the fallbacks when a part cannot be read.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "dnsstub.h"
#include "kalix_test_support.h"

#include <kalix_cimom.h>
#include <provkit.h>

namespace cimom = kalix::cimom;

namespace {

using kalix::test::SimProcess;

std::vector<std::string> strings(const cimom::InstanceData &d, const char *name, bool *null) {
    std::vector<std::string> out;
    const cimom::Value *v = d.property(name);
    *null = v == nullptr || v->null;
    if (v != nullptr)
        for (const auto &e : v->elems) out.push_back(e.str);
    return out;
}

class IdentInfo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dns_ = new kalix::dnsstub::Responder(
            {{"kalix-fc", {"fc.storage.example", "second.storage.example"}}});
        setenv("KALIX_DNS_SERVER", dns_->address().c_str(), 1);
        sim_ = new SimProcess;
        sim_->start(std::string(KALIX_SOURCE_DIR) + "/tests/integration/provkit_identinfo/world.json", 4);
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
        delete dns_;
        dns_ = nullptr;
    }
    void SetUp() override { broker = kalixCimomBroker(); }
    void TearDown() override {
        clearCMPIError(broker, &st);
        freeFiler(filer);
    }

    // Runs setOtherIdentifyingInfo on a fresh storage system instance of that filer.
    cimom::InstanceData run(const char *id) {
        std::string pw = std::string(id) + "-pw";
        filer = newFiler(id, "127.0.0.1", "root", pw.c_str(), CX_HTTP, sim_->port(id), CX_FILER);
        EXPECT_NE(filer->mPort, 0u);
        cimom::InstanceData d;
        d.path.nameSpace = "root/kalix";
        d.path.className = "KALIX_StorageSystem";
        CMPIInstance *inst = cimom::newInstance(d);
        setOtherIdentifyingInfo(broker, filer, inst, &st);
        return cimom::toInstanceData(inst);
    }

    static SimProcess *sim_;
    static kalix::dnsstub::Responder *dns_;
    const CMPIBroker *broker = nullptr;
    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    Filer *filer = nullptr;
};

SimProcess *IdentInfo::sim_ = nullptr;
kalix::dnsstub::Responder *IdentInfo::dns_ = nullptr;

TEST_F(IdentInfo, TextsAndDescriptionsLineUp) {
    ASSERT_NE(dns_->port(), 0);
    struct Row {
        const char *filer;
        std::vector<std::string> texts, descriptions;
    } rows[] = {
        // ipAdEntAddr walks in OID order; the loopback address is left out.
        // The name of the first of the two PTR records of "kalix-fc".
        {"fc", {"10.1.1.5", "10.1.2.5", "fc.storage.example", "500A0980868D4E12"},
         {"IPV4 Address", "IPV4 Address", "Fully Qualified Domain Name", "Node WWN"}},
        // No PTR record for "kalix-nofc".
        {"nofc", {"192.168.3.9", "Unknown", "Unknown"}, {"IPV4 Address", "Fully Qualified Domain Name", "Node WWN"}},
        // No system record: the name is "Unknown", and the address keeps its own description.
        {"noinfo", {"10.9.9.9", "Unknown", "500A098000000001"},
         {"IPV4 Address", "Fully Qualified Domain Name", "Node WWN"}},
    };
    for (const Row &r : rows) {
        cimom::InstanceData d = run(r.filer);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << r.filer;
        bool null = true;
        EXPECT_EQ(strings(d, "OtherIdentifyingInfo", &null), r.texts) << r.filer;
        EXPECT_EQ(strings(d, "IdentifyingDescriptions", &null), r.descriptions) << r.filer;
        EXPECT_FALSE(null) << r.filer;
        clearCMPIError(broker, &st);
        freeFiler(filer);
        filer = nullptr;
    }
    // The resolver was asked for records of type PTR (12) of the system names, nothing else.
    EXPECT_EQ(dns_->queries(), (std::vector<std::string>{"kalix-fc 12", "kalix-nofc 12"}));
}

TEST_F(IdentInfo, UnreadableFilerStillServed) {
    // Every request fails: no addresses, no name, no WWN; two texts are too few to describe.
    cimom::InstanceData d = run("down");
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    bool null = false;
    EXPECT_EQ(strings(d, "OtherIdentifyingInfo", &null), (std::vector<std::string>{"Unknown", "Unknown"}));
    strings(d, "IdentifyingDescriptions", &null);
    EXPECT_TRUE(null);
}

}  // namespace
