// Shared pieces of the provider kit's unit tests: a scope per test on the
// stand-in broker, readable status texts and a broker whose function tables a
// test can override slot by slot.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

namespace kit_test {

namespace cimom = kalix::cimom;

inline std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "<no message>";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "<null chars>";
}

inline bool hasMsg(const CMPIStatus &st) { return st.msg != nullptr; }

// Prints the status when a check on it fails.
inline ::testing::AssertionResult isOk(const CMPIStatus &st) {
    if (st.rc == CMPI_RC_OK)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rc " << st.rc << ": " << msgOf(st);
}

// Log lines (not traces) written since the last clear.
inline std::vector<cimom::LogLine> logsOnly() {
    std::vector<cimom::LogLine> out;
    for (auto &l : cimom::logLines())
        if (!l.trace)
            out.push_back(l);
    return out;
}

inline std::vector<cimom::LogLine> tracesOnly() {
    std::vector<cimom::LogLine> out;
    for (auto &l : cimom::logLines())
        if (l.trace)
            out.push_back(l);
    return out;
}

// Releases of broker objects by callers, however the broker books them.
inline std::size_t releases() {
    auto s = cimom::objectStats();
    return s.releasedByCaller + s.ignoredReleases;
}

// A copy of the stand-in broker with its own function tables, so that a test
// can replace single slots (to fail a call or to count it).
struct WrappedBroker {
    CMPIBroker broker;
    CMPIBrokerFT bft;
    CMPIBrokerEncFT eft;
    CMPIBrokerExtFT xft;
    explicit WrappedBroker(const CMPIBroker *real) {
        broker = *real;
        bft = *real->bft;
        eft = *real->eft;
        xft = *real->xft;
        broker.bft = &bft;
        broker.eft = &eft;
        broker.xft = &xft;
    }
    const CMPIBroker *get() const { return &broker; }
};

class BrokerTest : public ::testing::Test {
protected:
    void SetUp() override {
        broker = kalixCimomBroker();
        ASSERT_NE(broker, nullptr);
        cimom::clearLog();
    }
    void TearDown() override { clearCMPIError(broker, &st); }

    CMPIObjectPath *path(const std::string &cls, const std::vector<cimom::Property> &keys = {},
                         const std::string &ns = "root/kalix", const std::string &host = "") {
        cimom::PathData p;
        p.host = host;
        p.nameSpace = ns;
        p.className = cls;
        p.keys = keys;
        return cimom::newObjectPath(p);
    }

    CMPIInstance *instance(const std::string &cls, const std::vector<cimom::Property> &props) {
        cimom::InstanceData d;
        d.path.nameSpace = "root/kalix";
        d.path.className = cls;
        d.properties = props;
        return cimom::newInstance(d);
    }

    // A broker array of paths of class cls, n of them.
    CMPIArray *pathArray(const std::string &cls, int n) {
        CMPIStatus s = {CMPI_RC_OK, nullptr};
        CMPIArray *a = broker->eft->newArray(broker, n, CMPI_ref, &s);
        for (int i = 0; i < n; ++i) {
            CMPIValue v;
            v.ref = path(cls, {{"Name", cimom::Value::ofString(cls + std::to_string(i))}});
            a->ft->setElementAt(a, i, &v, CMPI_ref);
        }
        return a;
    }

    CMPIArray *instanceArray(const std::string &cls, int n) {
        CMPIStatus s = {CMPI_RC_OK, nullptr};
        CMPIArray *a = broker->eft->newArray(broker, n, CMPI_instance, &s);
        for (int i = 0; i < n; ++i) {
            CMPIValue v;
            v.inst = instance(cls, {{"Name", cimom::Value::ofString(cls + std::to_string(i))}});
            a->ft->setElementAt(a, i, &v, CMPI_instance);
        }
        return a;
    }

    static CMPICount sizeOf(const CMPIArray *a) { return a->ft->getSize(a, nullptr); }

    static std::string nameOfPathAt(const CMPIArray *a, CMPICount i) {
        CMPIData d = a->ft->getElementAt(a, i, nullptr);
        CMPIData k = d.value.ref->ft->getKey(d.value.ref, "Name", nullptr);
        return k.value.string->ft->getCharPtr(k.value.string, nullptr);
    }

    const CMPIBroker *broker = nullptr;
    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
};

} // namespace kit_test
