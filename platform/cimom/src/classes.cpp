// The class hierarchy that classPathIsA and isOfType know: the KALIX_ schema
// that the real CIMOM loads, so that ResultClass and ISA filters answer as
// there. A class that is not in the schema is only itself; tests may add
// rows with kalixCimomAddClass.
#include "internal.h"

#include <map>
#include <strings.h>

namespace kalix::cimom {

namespace {

struct ClassRow {
    const char *child;
    const char *parent;
};

// Generated at build time from the KALIX_ schema and the CIM ancestry beside it.
const ClassRow kClassTable[] = {
#include "kalix_schema_hierarchy.inc"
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
