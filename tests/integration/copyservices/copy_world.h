// The simulated filers of the copy service tests (world.json of this folder): "old" runs a
// release before 7.3.1 (split progress, snapshot times), "new" a later one (clone states),
// "plain" has no clones but pools of three settings and an igroup, "empty" has nothing.
#pragma once

#include "disks_world.h"

#include <kvr_guards.h>
#include <kvr_loader.h>

#include <string>
#include <vector>

namespace copyworld {

using namespace diskworld;

inline const std::vector<std::string> kCopyFilers = {"old", "new", "plain", "empty"};

class CopyWorld : public RegisteredWorld {
public:
    CopyWorld() : RegisteredWorld(POOL_WORLD_FILE, kCopyFilers, "copyworld") {}
};

inline std::string volumePath(const std::string &filer, const std::string &serial) {
    return "KALIX_StorageVolume.DeviceID=\"" + serial +
           "\",CreationClassName=\"KALIX_StorageVolume\",SystemCreationClassName="
           "\"KALIX_StorageSystem\",SystemName=\"KALIX:" + filer + "\"";
}

inline std::string idPath(const std::string &cls, const std::string &id) {
    return cls + ".InstanceID=\"" + id + "\"";
}

// The values of one key (or property) of every object of an answer, in answer order.
inline std::vector<std::string> valuesOf(const json &doc, const char *name) {
    std::vector<std::string> out;
    for (const json &o : doc.value("objects", json::array())) {
        const json &values = o.contains("properties") ? o["properties"] : o["keys"];
        if (values.contains(name))
            out.push_back(values[name]["value"].is_string() ? values[name]["value"].get<std::string>()
                                                            : values[name]["value"].dump());
    }
    return out;
}

inline std::string errText(const json &doc) { return doc["err"].get<std::string>(); }

} // namespace copyworld
