// The class hierarchy that classPathIsA and isOfType know. A class that is
// not in the table is only itself; tests and later work add rows here or
// call kalixCimomAddClass.
#include "internal.h"

#include <map>
#include <strings.h>

namespace kalix::cimom {

namespace {

struct ClassRow {
    const char *child;
    const char *parent;
};

const ClassRow kClassTable[] = {
    // the system classes that lifecycle filters name by their general class
    {"KALIX_StorageVolume", "CIM_StorageVolume"},
    {"KALIX_StorageSystem", "CIM_ComputerSystem"},
    {"KALIX_ConcretePool", "CIM_StoragePool"},
    {"KALIX_ProtocolController", "CIM_SCSIProtocolController"},
    {"KALIX_DiskDrive", "CIM_DiskDrive"},
    {"KALIX_SCSIFCProtocolEndpoint", "CIM_SCSIProtocolEndpoint"},
    {"KALIX_ProtocolControllerForUnit", "CIM_ProtocolControllerForUnit"},
    {"KALIX_FCInitiatorPort", "CIM_FCPort"},
    {"KALIX_StorageHardwareID", "CIM_StorageHardwareID"},
    {"KALIX_AuthorizedSubject", "CIM_AuthorizedSubject"},
    // the general classes above them
    {"CIM_StorageVolume", "CIM_StorageExtent"},
    {"CIM_StorageExtent", "CIM_LogicalDevice"},
    {"CIM_DiskDrive", "CIM_MediaAccessDevice"},
    {"CIM_MediaAccessDevice", "CIM_LogicalDevice"},
    {"CIM_FCPort", "CIM_NetworkPort"},
    {"CIM_NetworkPort", "CIM_LogicalPort"},
    {"CIM_LogicalPort", "CIM_LogicalDevice"},
    {"CIM_SCSIProtocolController", "CIM_ProtocolController"},
    {"CIM_ProtocolController", "CIM_LogicalDevice"},
    {"CIM_LogicalDevice", "CIM_EnabledLogicalElement"},
    {"CIM_ComputerSystem", "CIM_System"},
    {"CIM_System", "CIM_EnabledLogicalElement"},
    {"CIM_SCSIProtocolEndpoint", "CIM_ProtocolEndpoint"},
    {"CIM_ProtocolEndpoint", "CIM_ServiceAccessPoint"},
    {"CIM_ServiceAccessPoint", "CIM_EnabledLogicalElement"},
    {"CIM_EnabledLogicalElement", "CIM_LogicalElement"},
    {"CIM_StoragePool", "CIM_LogicalElement"},
    {"CIM_LogicalElement", "CIM_ManagedSystemElement"},
    {"CIM_ManagedSystemElement", "CIM_ManagedElement"},
    {"CIM_StorageHardwareID", "CIM_Identity"},
    {"CIM_Identity", "CIM_ManagedElement"},
    {"CIM_ProtocolControllerForUnit", "CIM_ProtocolControllerForDevice"},
    {"CIM_ProtocolControllerForDevice", "CIM_Dependency"},
    {"CIM_InstCreation", "CIM_InstIndication"},
    {"CIM_InstModification", "CIM_InstIndication"},
    {"CIM_InstDeletion", "CIM_InstIndication"},
    {"CIM_InstIndication", "CIM_Indication"},
};

struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct Hierarchy {
    std::mutex m;
    std::map<std::string, std::string, NoCase> parent;
    Hierarchy() {
        for (auto &r : kClassTable) parent[r.child] = r.parent;
    }
};

Hierarchy &hierarchy() {
    static auto *h = new Hierarchy;
    return *h;
}

}  // namespace

void addClass(const std::string &child, const std::string &parent) {
    if (child.empty() || parent.empty() || detail::sameName(child, parent)) return;
    auto &h = hierarchy();
    std::lock_guard<std::mutex> g(h.m);
    h.parent[child] = parent;
}

bool classIsA(const std::string &cls, const std::string &ancestor) {
    if (cls.empty() || ancestor.empty()) return false;
    auto &h = hierarchy();
    std::lock_guard<std::mutex> g(h.m);
    std::string c = cls;
    // bounded walk: a table with a loop in it must not hang a request
    for (int depth = 0; depth < 64; ++depth) {
        if (detail::sameName(c, ancestor)) return true;
        auto it = h.parent.find(c);
        if (it == h.parent.end()) return false;
        c = it->second;
    }
    return false;
}

}  // namespace kalix::cimom

extern "C" void kalixCimomAddClass(const char *child, const char *parent) {
    if (child && parent) kalix::cimom::addClass(child, parent);
}
