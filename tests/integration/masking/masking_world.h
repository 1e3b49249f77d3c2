// The simulated filers of the masking tests: kalix-filersim on a world of
// identical filers m0..m47, so that every test changes a filer of its own,
// all registered in one data directory.
#pragma once

#include <gtest/gtest.h>

#include <kalix_cimom.h>
#include <kalix_test_support.h>
#include <provkit.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace maskworld {

using nlohmann::json;

// Filers run from 0 to kFilers - 1, so the ids are m0 to m47. SetUp requires exactly this many
// ports, and tests that enumerate a class over the whole data directory work out their expected
// totals from it.
inline constexpr int kFilers = 48;
// Set by SetUp and reset by TearDown. The world file and the hardware ID cache are read from here,
// so cacheFile works only between those two calls.
inline std::unique_ptr<kalix::test::TempDir> gData;
// Filled by SetUp from the ports the simulator reports. FilerRec reads it with operator[], which
// inserts port 0 for an unknown id, so pass the helpers only ids that SetUp registered.
inline std::map<std::string, unsigned> gPorts;
inline kalix::test::SimProcess gSimulator;

inline const char *const kH1 = "iqn.1994-05.com.example:h1";
inline const char *const kH2 = "iqn.1994-05.com.example:h2";
inline const char *const kWinWWPN = "21:00:00:e0:8b:05:05:04";

inline std::string filerName(int i) { return "m" + std::to_string(i); }

// Three LUNs on vol1; three igroups: linuxhosts (iSCSI, h1 and h2, lunC
// mapped and a mapping whose LUN is gone), winfc (FC) and spare (empty).
inline json commonFilerWorld(const std::string &id) {
    // Each LUN is 1 GiB and online. Tests find the serial number again as the DeviceID of the
    // mapped unit, and ExposePaths names its LUN by it, so the serials must stay distinct within a
    // filer.
    auto lun = [](const char *name, const char *serial) {
        return json{{"name", name}, {"serial-number", serial}, {"size", 1073741824},
                    {"size-used", 0}, {"online", true}, {"multiprotocol-type", "linux"}};
    };
    // The password is the id plus "-pw", m5-pw for m5; SetUp and FilerRec build it by the same
    // rule, so all three change together. Only linuxhosts has an element name in the registry.
    // Tests compare igroups and initiators in the order given here, so reordering them changes
    // expected results.
    return {
        {"id", id}, {"user", "root"}, {"password", id + "-pw"},
        {"system", {{"system-id", id}, {"system-name", id}}},
        {"registry", {{"state.igroup.elementname.linuxhosts", "Linux hosts"}}},
        {"volumes", json::array({{{"name", "vol1"}, {"size-total", 10737418240LL},
                                  {"luns", json::array({lun("lunA", "SER-A"), lun("lunB", "SER-B"),
                                                        lun("lunC", "SER-C")})}}})},
        {"igroups",
         json::array({
             {{"name", "linuxhosts"}, {"type", "iscsi"}, {"os-type", "linux"},
              {"initiators", {kH1, kH2}},
              {"luns", json::array({{{"path", "/vol/vol1/lunC"}, {"lun-id", 0}},
                                    {{"path", "/vol/vol1/gone"}, {"lun-id", 1}}})}},
             {{"name", "winfc"}, {"type", "fcp"}, {"os-type", "windows"},
              {"initiators", {kWinWWPN}}, {"luns", json::array()}},
             {{"name", "spare"}, {"type", "iscsi"}, {"os-type", "linux"},
              {"initiators", json::array()}, {"luns", json::array()}},
         })}};
}

// On m11 the initiator kH1 is in two igroups, linuxhosts and odd. The settings test needs this for
// its failing case and the privileges test for its case of two privileges.
inline json filerWorld(const std::string &id) {
    json f = commonFilerWorld(id);
    // m11 also has an igroup of an OS type that no client setting names.
    if (id == "m11")
        f["igroups"].push_back({{"name", "odd"}, {"type", "iscsi"}, {"os-type", "plan9"},
                                {"initiators", {kH1}}, {"luns", json::array()}});
    return f;
}

// The environment is set up before the first test and torn down after the last, so a change made
// to a filer stays visible to the tests that run later.
class World : public ::testing::Environment {
public:
    // The order matters: the directory must exist before the world file is written into it, and
    // the simulator must run before registration, because only then are the ports known. A failed
    // ASSERT leaves SetUp at once, and gtest then runs no tests.
    void SetUp() override {
        gData = std::make_unique<kalix::test::TempDir>("maskworld");
        ASSERT_NE(gData->path(), "");
        // Both variables are set before the broker and the provider kit are initialised, so code
        // that reads them from there on sees the test values. The last argument, 1, replaces a
        // value inherited from the shell.
        setenv("KALIX_DATA_DIR", gData->path().c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "2", 1);
        json world = {{"filers", json::array()}};
        for (int i = 0; i < kFilers; ++i)
            world["filers"].push_back(filerWorld(filerName(i)));
        ASSERT_TRUE(gSimulator.start(world, gData->file("world.json")))
            << gSimulator.error();
        const CMPIBroker *broker = kalixCimomBroker();
        initProvKit(broker);
        for (const auto &[id, port] : gSimulator.ports()) {
            gPorts[id] = static_cast<unsigned>(port);
            // All filers share the loopback address, so the port is what tells them apart.
            Filer *rec = newFiler(id.c_str(), "127.0.0.1", "root", (id + "-pw").c_str(),
                                  CX_HTTP, static_cast<unsigned>(port), CX_FILER);
            ASSERT_NE(rec, nullptr);
            CMPIStatus st = addFilerToList(broker, rec);
            ASSERT_EQ(st.rc, CMPI_RC_OK);
        }
        ASSERT_EQ(gPorts.size(), static_cast<size_t>(kFilers));
    }
    void TearDown() override {
        // The simulator stops before the directory that holds its world file goes away.
        gSimulator.stop();
        gData.reset();
    }
};

// Owns a filer record of its own for direct library calls, apart from the one SetUp registered.
// Copying is deleted because two copies would free the same record; the conversion lets it be
// passed where a const Filer pointer is wanted.
struct FilerRec {
    Filer *f;
    explicit FilerRec(const std::string &id)
        : f(newFiler(id.c_str(), "127.0.0.1", "root", (id + "-pw").c_str(), CX_HTTP, gPorts[id],
                     CX_FILER)) {}
    ~FilerRec() { freeFiler(f); }
    FilerRec(const FilerRec &) = delete;
    FilerRec &operator=(const FilerRec &) = delete;
    operator const Filer *() const { return f; }
};

struct KStatus {
    KALIXStatus s = KALIX_STATUS_INIT;
    ~KStatus() { clearKALIXStatus(&s); }
    // Gives the address of the wrapped status, so that &st can be passed straight to the library
    // calls. The address of the KStatus object itself would need std::addressof.
    KALIXStatus *operator&() { return &s; }
    bool ok() const { return checkStatus(&s) == 0; }
    std::string text() const { return s.mErrString != nullptr ? s.mErrString : ""; }
};

// A missing message and a message without characters both give an empty string, so callers can
// compare or print the result without a check.
inline std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// The filer's igroups as the filer reports them: name -> "type os
// [initiators] [mapped LUN paths]", read through the storage-access library.
inline std::map<std::string, std::string> igroupsOf(const std::string &id) {
    FilerRec filer(id);
    KStatus st;
    KVRList *groups = getIGroupInfo(filer, nullptr, nullptr, nullptr, nullptr, nullptr, &st);
    std::map<std::string, std::string> out;
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(st.ok()) << st.text();
    for (KVRListIter *p = KVRList_getFirst(groups); p != nullptr; p = KVRList_getNext(groups, p)) {
        auto *g = static_cast<IGroupInfo *>(KVRList_getElement(p));
        std::string s = std::string(g->mType) + " " + g->mOS + " [";
        // Initiators keep the order the filer gives them, unlike the paths below, so an expected
        // string must list them in that order.
        for (KVRListIter *i = KVRList_getFirst(g->mInitiators); i != nullptr;
             i = KVRList_getNext(g->mInitiators, i))
            s += std::string(static_cast<char *>(KVRList_getElement(i))) + " ";
        s += "] [";
        // A mapping that was undone comes back at the end of the list.
        std::set<std::string> paths;
        for (KVRListIter *m = KVRList_getFirst(g->mMappedLUNs); m != nullptr;
             m = KVRList_getNext(g->mMappedLUNs, m))
            paths.insert(static_cast<MappedLUN *>(KVRList_getElement(m))->mPath);
        for (const std::string &path : paths)
            s += path + " ";
        out[g->mName] = s + "]";
    }
    freeIGroupInfo(groups);
    return out;
}

// The ElementName the filer's registry keeps for an igroup; "<none>" when none.
inline std::string elementNameOf(const std::string &id, const std::string &igroup) {
    FilerRec filer(id);
    cxServerInfo *conn = createServerInfo(filer.f->mHost, filer.f->mUserName, filer.f->mPwd,
                                          filer.f->mDevice, filer.f->mComType, filer.f->mPort);
    cxElement *req = createElement("registry-get");
    addStringElement(req, "registry-key", ("state.igroup.elementname." + igroup).c_str());
    cxElement *res = invokeServerElement(conn, req);
    std::string out = "<none>";
    if (checkResultStatus(res) == 1) {
        const char *v = getStringElement(res, "registry-value");
        out = v != nullptr ? v : "";
    }
    // The value has been copied into out by now, so the reply can go.
    freeElement(res);
    freeElement(req);
    destroyServerInfo(conn);
    return out;
}

inline kalix::cimom::PathData classPath(const std::string &cls) {
    kalix::cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = cls;
    return p;
}

inline kalix::cimom::PathData idPath(const std::string &cls, const std::string &id) {
    kalix::cimom::PathData p = classPath(cls);
    p.setKey("InstanceID", kalix::cimom::Value::ofString(id));
    return p;
}

// A service of a filer: Name and SystemName its system name.
inline kalix::cimom::PathData servicePath(const std::string &cls, const std::string &filer) {
    // For m9 both Name and SystemName are "KALIX:m9"; the class name appears both as the path's
    // class and as the CreationClassName key.
    kalix::cimom::PathData p = classPath(cls);
    p.setKey("Name", kalix::cimom::Value::ofString("KALIX:" + filer));
    p.setKey("SystemCreationClassName", kalix::cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", kalix::cimom::Value::ofString("KALIX:" + filer));
    p.setKey("CreationClassName", kalix::cimom::Value::ofString(cls));
    return p;
}

inline kalix::cimom::PathData controllerPath(const std::string &filer, const std::string &igroup) {
    // The igroup name goes into DeviceID behind "SPC:", so spare on m8 is "SPC:spare" with
    // SystemName "KALIX:m8".
    kalix::cimom::PathData p = classPath("KALIX_ProtocolController");
    p.setKey("DeviceID", kalix::cimom::Value::ofString("SPC:" + igroup));
    p.setKey("CreationClassName", kalix::cimom::Value::ofString("KALIX_ProtocolController"));
    p.setKey("SystemCreationClassName", kalix::cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", kalix::cimom::Value::ofString("KALIX:" + filer));
    return p;
}

// The type is that of the array, such as CMPI_stringA, while each element carries its own.
// Clearing null makes an empty vector an empty array, not a null value.
inline kalix::cimom::Value arrayValue(CMPIType type, std::vector<kalix::cimom::Value> elems) {
    kalix::cimom::Value a;
    a.type = type;
    a.null = false;
    a.elems = std::move(elems);
    return a;
}

// Reads the file anew on each call, so a test sees what its last method call wrote.
inline std::string cacheFile() { return kalix::test::readFile(gData->file("hwidcache.dat")); }

} // namespace maskworld
