// Every association library of the system, called the way a CIMOM calls it:
// both factories hand out tables named after the library's class, and the
// operations no association serves answer "not supported" and end their result
// exactly once. The list is the one the build makes the libraries from.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <kalix_cimom.h>

#include "shim_test_util.h"

namespace cimom = kalix::cimom;
using namespace shimtest;

namespace {

// Splits the comma-separated string the build passes in as KALIX_ASSOCIATION_LIBRARIES. Empty
// pieces are dropped, so "A,,B," gives A and B. Nothing is trimmed: a blank next to a comma would
// stay in the class name and so end up in the library and symbol names looked up from it.
std::vector<std::string> associationClasses() {
    std::vector<std::string> out;
    std::istringstream in(KALIX_ASSOCIATION_LIBRARIES);
    for (std::string cls; std::getline(in, cls, ',');)
        if (!cls.empty())
            out.push_back(cls);
    return out;
}

// A result that counts its returnDone calls.
struct DoneCounter {
    // Must stay the first member: returnDone gets only the address of this record and casts it
    // back to the DoneCounter around it.
    CMPIResult result{};
    // Lives inside the object, and result.ft points at it, so a copied DoneCounter would still use
    // the table of the one it was copied from. Entries other than ftVersion and returnDone stay
    // null.
    CMPIResultFT ft{};
    int done = 0;
    DoneCounter() {
        ft.ftVersion = CMPICurrentVersion;
        // Captures nothing, as it has to convert to the plain function pointer the table holds;
        // the counter is reached through the cast instead.
        ft.returnDone = [](const CMPIResult *r) {
            ++reinterpret_cast<DoneCounter *>(const_cast<CMPIResult *>(r))->done;
            return CMPIStatus{CMPI_RC_OK, nullptr};
        };
        result.ft = &ft;
    }
};

TEST(AssociationLibraries, FactoriesTablesAndUnsupportedOperations) {
    const std::vector<std::string> classes = associationClasses();
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(classes.empty());
    const CMPIBroker *broker = kalixCimomBroker();
    CMPIContext *ctx = cimom::newContext();
    // Stays null: the operations called below have to refuse without reading the object path.
    CMPIObjectPath *path = nullptr;
    for (const std::string &cls : classes) {
        SCOPED_TRACE(cls);
        void *lib = openProvider(cls);
        ASSERT_NE(lib, nullptr) << dlerror();
        using InstFactory = CMPIInstanceMI *(*)(const CMPIBroker *, const CMPIContext *,
                                                CMPIStatus *);
        using AssocFactory = CMPIAssociationMI *(*)(const CMPIBroker *, const CMPIContext *,
                                                    CMPIStatus *);
        auto makeInst = reinterpret_cast<InstFactory>(
            dlsym(lib, (cls + "_Create_InstanceMI").c_str()));
        auto makeAssoc = reinterpret_cast<AssocFactory>(
            dlsym(lib, (cls + "_Create_AssociationMI").c_str()));
        ASSERT_NE(makeInst, nullptr);
        ASSERT_NE(makeAssoc, nullptr);

        // Starts as failed, so that an OK afterwards shows the factory wrote the status itself.
        CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
        CMPIInstanceMI *inst = makeInst(broker, ctx, &st);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        ASSERT_NE(inst, nullptr);
        st = {CMPI_RC_ERR_FAILED, nullptr};
        CMPIAssociationMI *assoc = makeAssoc(broker, ctx, &st);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        ASSERT_NE(assoc, nullptr);
        EXPECT_EQ(std::string(inst->ft->miName), cls);
        EXPECT_EQ(std::string(assoc->ft->miName), cls);
        EXPECT_EQ(inst->ft->ftVersion, 100);
        EXPECT_EQ(assoc->ft->miVersion, 100);

        // Gives four operations with different parameter lists one signature; each lambda fills
        // the additional arguments with nulls or a fixed query.
        struct Op {
            const char *name;
            CMPIStatus (*call)(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *,
                               const CMPIObjectPath *);
        };
        const Op ops[] = {
            {"createInstance",
             [](CMPIInstanceMI *mi, const CMPIContext *c, const CMPIResult *r,
                const CMPIObjectPath *p) { return mi->ft->createInstance(mi, c, r, p, nullptr); }},
            {"modifyInstance",
             [](CMPIInstanceMI *mi, const CMPIContext *c, const CMPIResult *r,
                const CMPIObjectPath *p) {
                 return mi->ft->modifyInstance(mi, c, r, p, nullptr, nullptr);
             }},
            {"deleteInstance",
             [](CMPIInstanceMI *mi, const CMPIContext *c, const CMPIResult *r,
                const CMPIObjectPath *p) { return mi->ft->deleteInstance(mi, c, r, p); }},
            {"execQuery",
             [](CMPIInstanceMI *mi, const CMPIContext *c, const CMPIResult *r,
                const CMPIObjectPath *p) {
                 return mi->ft->execQuery(mi, c, r, p, "SELECT * FROM CIM_Component", "WQL");
             }},
        };
        for (const Op &op : ops) {
            SCOPED_TRACE(op.name);
            // A new counter for each operation, so the expected 1 is that operation's own count.
            DoneCounter result;
            CMPIStatus answer = op.call(inst, ctx, &result.result, path);
            EXPECT_EQ(answer.rc, CMPI_RC_ERR_NOT_SUPPORTED);
            EXPECT_EQ(result.done, 1);
        }
        // Comes after the operations, since a CMPI caller is finished with an MI once it has
        // cleaned it up.
        EXPECT_EQ(inst->ft->cleanup(inst, ctx, 0).rc, CMPI_RC_OK);
        EXPECT_EQ(assoc->ft->cleanup(assoc, ctx, 0).rc, CMPI_RC_OK);
    }
}

} // namespace
