// The block structure world (world.json of this folder) on the pool tests' fixture, and the
// entry points of one model library loaded for a test.
#pragma once

#include "pool_world.h"

#include <cstdint>
#include <string>
#include <vector>

namespace blockworld {

using namespace poolworld;
namespace cimom = kalix::cimom;

// A model library loaded through the kit's loaders for one test; the tables
// the library cannot fill stay empty.
struct ModelLibrary {
    InstImpl inst{};
    AssocImpl assoc{};
    IndImpl ind{};
    explicit ModelLibrary(const char *file, bool indications = false) {
        KALIXStatus k = KALIX_STATUS_INIT;
        inst = KVRLoadInstanceImpl(file, &k);
        assoc = KVRLoadAssocImpl(file, &k);
        if (indications)
            ind = KVRLoadIndImpl(file, &k);
        error = k.mErrString != nullptr ? k.mErrString : "";
        clearKALIXStatus(&k);
    }
    ~ModelLibrary() {
        KALIXStatus k = KALIX_STATUS_INIT;
        if (inst.mHandle != nullptr)
            KVRUnloadInstanceImpl(inst, &k);
        if (assoc.mHandle != nullptr)
            KVRUnloadAssocImpl(assoc, &k);
        if (ind.mHandle != nullptr)
            KVRUnloadIndImpl(ind, &k);
        clearKALIXStatus(&k);
    }
    ModelLibrary(const ModelLibrary &) = delete;
    ModelLibrary &operator=(const ModelLibrary &) = delete;
    bool loaded() const { return inst.mHandle != nullptr && assoc.mHandle != nullptr; }

    // getAssociatorPathImpl (or the instance form) with a code and a text on a filer.
    CMPIArray *associated(const Filer *filer, std::intptr_t code, const char *text, bool instances,
                          CMPIStatus *st, const char *refClass = "KALIX_StorageSystem") const {
        CMPIObjectPath *ref = cimom::newObjectPath(classPath(refClass));
        void *w1 = reinterpret_cast<void *>(code);
        void *w2 = const_cast<char *>(text);
        return instances ? assoc.mGetInstances(kalixCimomBroker(), cimom::newContext(), st, ref,
                                               filer, w1, w2, nullptr)
                         : assoc.mGetPaths(kalixCimomBroker(), cimom::newContext(), st, ref, filer,
                                           w1, w2);
    }
    std::string error;
};

// A management connection to a world filer (password "<id>-pw") on that port.
struct Conn {
    cxServerInfo *c;
    Conn(const std::string &id, unsigned port)
        : c(createServerInfo("127.0.0.1", "root", (id + "-pw").c_str(), CX_FILER, CX_HTTP, port)) {}
    ~Conn() { destroyServerInfo(c); }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
};

// A path with the four keys of a device class.
inline cimom::PathData devicePath(const std::string &cls, const std::string &system,
                                  const std::string &device) {
    cimom::PathData p = classPath(cls);
    p.setKey("DeviceID", cimom::Value::ofString(device));
    p.setKey("CreationClassName", cimom::Value::ofString(cls));
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("SystemName", cimom::Value::ofString(system));
    return p;
}

inline std::vector<std::string> keysOf(const std::vector<cimom::PathData> &paths, const char *key) {
    std::vector<std::string> out;
    for (const auto &p : paths)
        out.push_back(keyText(p, key));
    return out;
}

inline std::vector<std::string> keysOf(const std::vector<cimom::InstanceData> &instances,
                                       const char *key) {
    std::vector<std::string> out;
    for (const auto &i : instances)
        out.push_back(keyText(i.path, key));
    return out;
}

} // namespace blockworld
