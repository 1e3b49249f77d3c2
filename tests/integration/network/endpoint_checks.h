// What the endpoint tests share: the path of an endpoint named on a filer, a getInstance
// that checks listed values, and the elements of one indication poll.
#pragma once

#include "block_world.h"

#include <string>
#include <utility>
#include <vector>

namespace endpointchecks {

using namespace blockworld;

using Values = std::vector<std::pair<const char *, std::string>>;

// Takes the bare filer name and adds the prefix itself: "alpha" becomes the SystemName
// "KALIX:alpha". The class is given twice, as the path's class and as a key.
inline cimom::PathData endpointPath(const std::string &cls, const std::string &filer, const std::string &name) {
    cimom::PathData p = classPath(cls);
    p.setKey("Name", cimom::Value::ofString(name));
    p.setKey("SystemCreationClassName", cimom::Value::ofString("KALIX_StorageSystem"));
    p.setKey("CreationClassName", cimom::Value::ofString(cls));
    p.setKey("SystemName", cimom::Value::ofString("KALIX:" + filer));
    return p;
}

// A failed ASSERT leaves only this function, so the calling test goes on with its next object; the
// trace names the path that failed.
inline void expectValues(const cimom::PathData &path, const Values &expected) {
    SCOPED_TRACE(path.toString());
    cimom::Outcome o = cimom::getInstance(path);
    ASSERT_TRUE(o.ok()) << o.effectiveMessage();
    ASSERT_EQ(o.instances.size(), 1u);
    for (const auto &[name, value] : expected)
        EXPECT_EQ(propText(o.instances[0], name), value) << name;
}

// The elements of one indication poll, and the instance of one of them.
struct Poll {
    // Makes the list and frees it, so it has to stay loaded as long as the list is in use.
    ModelLibrary lib;
    KVRList *elements = nullptr;
    // A library without implEnumElements leaves the list null and the status OK, so callers check
    // elements themselves.
    Poll(const char *file, const Filer *filer, int keysOnly = 0) : lib(file, true) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        if (lib.ind.implEnumElements != nullptr)
            elements = lib.ind.implEnumElements(kalixCimomBroker(), cimom::newContext(), filer, keysOnly, &st);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    }
    ~Poll() {
        if (lib.ind.implFreeElements != nullptr)
            lib.ind.implFreeElements(elements);
    }
    // A copy would free the same list a second time.
    Poll(const Poll &) = delete;
    Poll &operator=(const Poll &) = delete;
    // Counts from zero: for i = 2 the loop steps twice and stops at the third element. Past the
    // end the answer is null.
    void *at(int i) const {
        KVRListIter *p = KVRList_getFirst(elements);
        while (p != nullptr && i-- > 0)
            p = KVRList_getNext(elements, p);
        return p != nullptr ? KVRList_getElement(p) : nullptr;
    }
    // Builds the instance from the element alone; a null result becomes an empty InstanceData
    // instead of being converted.
    cimom::InstanceData instance(const Filer *filer, int i) const {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIInstance *inst = lib.ind.implNewInstance(kalixCimomBroker(), cimom::newContext(),
                                                     cimom::newObjectPath(classPath("KALIX_StorageSystem")),
                                                     filer, at(i), &st);
        EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        return inst != nullptr ? cimom::toInstanceData(inst) : cimom::InstanceData{};
    }
};

} // namespace endpointchecks
