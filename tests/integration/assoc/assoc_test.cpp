// The association engine and the association provider framework, through two
// test association libraries (plain and written-out form) over the group and
// part test models, in-process and through kalix-cimom.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kalix_test_support.h"

#include <kalix_cimom.h>
#include <kvr_indelem.h>
#include <provkit.h>

namespace cimom = kalix::cimom;
using cimom::AssocOptions;
using cimom::Outcome;
using cimom::PathData;
using cimom::Value;

namespace {

// Class name of the first test association. Its provider library is named after it, lib + name +
// .so, and so are the factory functions looked up in the factory test.
const char *const kPlain = "KALIX_TestGroupPart";
// The second test association joins the same two ends. Most tests loop over both names and expect
// equal results; only the not-found texts of getInstance differ.
const char *const kWritten = "KALIX_TestGroupPartWritten";
// Library file names handed to the engine, which takes a model by name and not by pointer. The
// group model stands for end 1 (GroupComponent), the part model for end 2 (PartComponent).
const char *const kGroupModel = "libassoctestgroupmodel.so";
const char *const kPartModel = "libassoctestpartmodel.so";

// Set once by DataDir::SetUp, passed on by command() so that the child process works on the same
// filer list, and removed in TearDown.
std::string gDataDir;

// The filer list is read from the data directory once per process.
class DataDir : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp writes the final name over the XXXXXX, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/provkit_assoc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        gDataDir = tmpl;
        // This must run before anything asks for the filer list, because a later change of the
        // variable would no longer be seen.
        setenv("KALIX_DATA_DIR", gDataDir.c_str(), 1);
        cimom::setProviderDir(KALIX_TEST_LIB_DIR);
        // The arguments are child class, then parent class. The first pair lets a test send a
        // subclass of an end class as source; the second makes KALIX_TestBase a superclass of the
        // parts for the result class filter.
        cimom::addClass("KALIX_TestGroupChild", "KALIX_TestGroup");
        cimom::addClass("KALIX_TestPart", "KALIX_TestBase");
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + gDataDir + "'";
        // A failed removal is reported as a test failure, so leftover directories do not pile up
        // unnoticed.
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << gDataDir;
    }
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new DataDir);

// Returns an empty string both when the status has no message and when the message has no text, so
// callers can compare the result directly.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// Builds a path with the single key Name, which is how both end classes are identified in these
// tests.
PathData objectPath(const std::string &cls, const std::string &name) {
    PathData p;
    p.nameSpace = "root/kalix";
    p.className = cls;
    p.setKey("Name", Value::ofString(name));
    return p;
}
// The names follow the scheme of the test models: filer "f1" gives the group "f1-g".
PathData group(const std::string &filer) { return objectPath("KALIX_TestGroup", filer + "-g"); }
// Filer "f1" with index 1 gives "f1-p1". The models have parts 0 and 1 per filer, so an index such
// as 7 names a part that does not exist.
PathData part(const std::string &filer, int i) {
    return objectPath("KALIX_TestPart", filer + "-p" + std::to_string(i));
}

std::string nameOf(const PathData &p) { return p.key("Name") ? p.key("Name")->text() : "<none>"; }

// Name of the object a reference key of an association path refers to.
std::string refName(const PathData &assoc, const std::string &role) {
    const Value *v = assoc.key(role);
    if (v == nullptr || v->type != CMPI_ref || v->ref == nullptr)
        return "<none>";
    // The class goes into the text as well, for example "KALIX_TestGroup:f1-g", so a right name
    // under the wrong class is still noticed.
    return v->ref->className + ":" + nameOf(*v->ref);
}

enum class Op { References, ReferenceNames, Associators, AssociatorNames };
const char *opName(Op op) {
    switch (op) {
    case Op::References: return "references";
    case Op::ReferenceNames: return "referenceNames";
    case Op::Associators: return "associators";
    default: return "associatorNames";
    }
}
const Op kAllOps[] = {Op::References, Op::ReferenceNames, Op::Associators, Op::AssociatorNames};

// Sends one of the four association requests to the in-process CIMOM. The options are taken by
// value, so filling in the class names below does not touch the caller's copy.
Outcome run(Op op, const std::string &assoc, const PathData &source, AssocOptions o = {}) {
    // The CIMOM routes references by the result class and associators by the
    // association class; both name the association here.
    o.assocClass = assoc;
    switch (op) {
    case Op::References:
        // Only filled in when the test gave none. For associators the result class is left alone,
        // since there it filters the returned objects and does not name the association.
        if (!o.resultClass) o.resultClass = assoc;
        return cimom::references(source, o);
    case Op::ReferenceNames:
        if (!o.resultClass) o.resultClass = assoc;
        return cimom::referenceNames(source, o);
    case Op::Associators: return cimom::associators(source, o);
    default: return cimom::associatorNames(source, o);
    }
}

// Every outcome: the result ended once and no rule broken.
void expectClean(const Outcome &o) {
    // Checked for failing requests too: a provider has to end its result exactly once, whatever
    // status it returns.
    EXPECT_EQ(o.doneCount, 1);
    // Only the first violation is printed. The inner test is needed because front() on an empty
    // vector is undefined.
    EXPECT_TRUE(o.violations.empty()) << (o.violations.empty() ? "" : o.violations.front());
}

// Name requests fill paths and instance requests fill instances, so one list serves both kinds.
// The order of delivery is kept, and tests compare against it.
std::vector<std::string> objectNames(const Outcome &o) {
    std::vector<std::string> out;
    for (const auto &p : o.paths) out.push_back(nameOf(p));
    for (const auto &i : o.instances) out.push_back(nameOf(i.path));
    return out;
}

// Fixture that gives each test the broker and a fresh filer list of f1 and f3. Tests needing
// another list call setFilers again and need not restore it.
class AssocTest : public ::testing::Test {
protected:
    void SetUp() override {
        broker = kalixCimomBroker();
        ASSERT_NE(broker, nullptr);
        initProvKit(broker);
        setFilers({"f1", "f3"});
    }

    // Replaces the whole stored list, so nothing is carried over from an earlier test. The ids
    // also steer the test models: "f2-fail" makes enumeration fail and "f4-bad" makes the lookup
    // of related objects fail, while plain ids such as "f1" answer normally.
    void setFilers(const std::vector<std::string> &ids) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        KVRList *now = getFilers(&st, broker);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        for (KVRListIter *p = KVRList_getFirst(now); p; p = KVRList_getNext(now, p)) {
            removeFilerFromList(broker, &st, static_cast<Filer *>(KVRList_getElement(p)));
            ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        }
        // Freed only after the loop, because its elements are the very records handed to
        // removeFilerFromList.
        freeFilers(now);
        for (const std::string &id : ids) {
            Filer *rec = newFiler(id.c_str(), "127.0.0.1", "root", "pw", CX_HTTP, 1, CX_FILER);
            ASSERT_NE(rec, nullptr);
            CMPIStatus added = addFilerToList(broker, rec);
            ASSERT_EQ(added.rc, CMPI_RC_OK) << msgOf(added);
        }
    }

    const CMPIBroker *broker = nullptr;
};

// ---- References and associators ----------------------------------------------

TEST_F(AssocTest, RequestsThatFindNoSourceGiveAnEmptyResultWithOK) {
    struct Case {
        const char *what;
        PathData source;
        std::optional<std::string> role, resultRole;
        // Set for cases that depend on the result role, which reference requests do not use; the
        // loop skips those two operations.
        bool associatorsOnly;
    };
    // The name stays that of an existing group and only the class differs. An empty result
    // therefore shows that the source class has to match the end class itself, and that a
    // registered subclass is not enough.
    PathData child = group("f1");
    child.className = "KALIX_TestGroupChild";
    // None of these is an error to the caller. f9 was never added by setFilers, and f1-gone lies
    // on a managed filer but does not exist there.
    const Case cases[] = {
        {"subclass of an end class", child, {}, {}, false},
        {"class of neither end", objectPath("KALIX_Other", "f1-g"), {}, {}, false},
        {"role names the other end", group("f1"), std::string("PartComponent"), {}, false},
        {"result role names the source end", group("f1"), {}, std::string("GroupComponent"), true},
        {"source does not exist", objectPath("KALIX_TestGroup", "f1-gone"), {}, {}, false},
        {"source on an unmanaged filer", group("f9"), {}, {}, false},
    };
    for (const char *assoc : {kPlain, kWritten})
        for (const Case &c : cases)
            for (Op op : kAllOps) {
                if (c.associatorsOnly && (op == Op::References || op == Op::ReferenceNames))
                    continue;
                SCOPED_TRACE(std::string(assoc) + " " + opName(op) + ": " + c.what);
                AssocOptions o;
                o.role = c.role;
                o.resultRole = c.resultRole;
                Outcome out = run(op, assoc, c.source, o);
                EXPECT_EQ(out.rc, CMPI_RC_OK) << out.message;
                expectClean(out);
                EXPECT_TRUE(out.paths.empty());
                EXPECT_TRUE(out.instances.empty());
            }
}

TEST_F(AssocTest, ReferencesJoinTheSourceToEachRelatedObjectByRole) {
    for (const char *assoc : {kPlain, kWritten})
        for (bool names : {false, true}) {
            SCOPED_TRACE(std::string(assoc) + (names ? " referenceNames" : " references"));
            // From end 1: the empty slot the part model leaves is skipped.
            Outcome o = run(names ? Op::ReferenceNames : Op::References, assoc, group("f1"),
                            AssocOptions{{}, {}, std::string("GroupComponent"), {}, {}});
            EXPECT_EQ(o.rc, CMPI_RC_OK) << o.message;
            expectClean(o);
            // Pools the paths of both kinds of result, so the checks below run unchanged for
            // references and for referenceNames.
            std::vector<PathData> paths = o.paths;
            for (const auto &i : o.instances) {
                paths.push_back(i.path);
                ASSERT_NE(i.property("PartComponent"), nullptr);
                EXPECT_EQ(i.property("GroupComponent")->ref->className, "KALIX_TestGroup");
            }
            // The kind of result that was not asked for must stay empty; otherwise the pooled
            // count of two could hide a mix of paths and instances.
            EXPECT_EQ(names ? o.instances.size() : o.paths.size(), 0u);
            ASSERT_EQ(paths.size(), 2u);
            // The parts are expected in model order, so index 0 has to be f1-p0 and index 1 f1-p1.
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(paths[i].className, assoc);
                EXPECT_EQ(paths[i].nameSpace, "root/kalix");
                EXPECT_EQ(paths[i].keys.size(), 2u);
                EXPECT_EQ(refName(paths[i], "GroupComponent"), "KALIX_TestGroup:f1-g");
                EXPECT_EQ(refName(paths[i], "PartComponent"),
                          "KALIX_TestPart:f1-p" + std::to_string(i));
            }
            // From end 2: the source stands in the role of end 2.
            o = run(names ? Op::ReferenceNames : Op::References, assoc, part("f3", 1));
            // No role is given this time. The engine has to find from the class of the source
            // alone that it stands at the part end, and a part belongs to one group.
            EXPECT_EQ(o.rc, CMPI_RC_OK) << o.message;
            expectClean(o);
            paths = o.paths;
            for (const auto &i : o.instances) paths.push_back(i.path);
            ASSERT_EQ(paths.size(), 1u);
            EXPECT_EQ(refName(paths[0], "PartComponent"), "KALIX_TestPart:f3-p1");
            EXPECT_EQ(refName(paths[0], "GroupComponent"), "KALIX_TestGroup:f3-g");
        }
}

TEST_F(AssocTest, AssociatorsKeepOnlyObjectsOfTheResultClass) {
    struct Case {
        std::optional<std::string> resultClass;
        std::vector<std::string> expected;
    };
    // An empty result class means no filter. KALIX_TestGroup yields nothing although the source
    // has that class, because the filter looks at the objects on the far side, which are parts.
    const Case cases[] = {
        {{}, {"f1-p0", "f1-p1"}},
        {std::string("KALIX_TestPart"), {"f1-p0", "f1-p1"}},
        {std::string("KALIX_TestBase"), {"f1-p0", "f1-p1"}},   // a superclass
        {std::string("KALIX_TestGroup"), {}},
        {std::string("KALIX_Unrelated"), {}},
    };
    for (const char *assoc : {kPlain, kWritten})
        for (Op op : {Op::Associators, Op::AssociatorNames})
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(assoc) + " " + opName(op) + " " +
                             c.resultClass.value_or("<none>"));
                AssocOptions o;
                o.resultClass = c.resultClass;
                // Both roles fit the source and the result in every case, so any missing object is
                // down to the result class alone.
                o.role = "GroupComponent";
                o.resultRole = "PartComponent";
                Outcome out = run(op, assoc, group("f1"), o);
                EXPECT_EQ(out.rc, CMPI_RC_OK) << out.message;
                expectClean(out);
                EXPECT_EQ(objectNames(out), c.expected);
                if (op == Op::Associators)
                    for (const auto &i : out.instances) {
                        // Filtering by the superclass KALIX_TestBase must not change the class
                        // under which the objects are returned.
                        EXPECT_EQ(i.path.className, "KALIX_TestPart");
                        ASSERT_NE(i.property("Name"), nullptr);
                    }
            }
}

TEST_F(AssocTest, PropertyListDecidesWhichReferencePropertiesAreSet) {
    struct Case {
        std::vector<std::string> list;
        bool group, part;
    };
    // A list without either reference name still returns both instances, just without those
    // properties. The lower case "groupcomponent" shows that property names are matched without
    // regard to case.
    const Case cases[] = {{{"Other"}, false, false},
                          {{"groupcomponent"}, true, false},
                          {{"PartComponent", "Other"}, false, true}};
    for (const char *assoc : {kPlain, kWritten})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(assoc) + " " + c.list.front());
            AssocOptions o;
            o.propertyList = c.list;
            Outcome out = run(Op::References, assoc, group("f1"), o);
            EXPECT_EQ(out.rc, CMPI_RC_OK) << out.message;
            expectClean(out);
            ASSERT_EQ(out.instances.size(), 2u);
            for (const auto &i : out.instances) {
                // Compares presence with the expected flag, so a property that is set although the
                // list leaves it out fails as well.
                EXPECT_EQ(i.property("GroupComponent") != nullptr, c.group);
                EXPECT_EQ(i.property("PartComponent") != nullptr, c.part);
                // The object path keeps both keys whatever the list says.
                EXPECT_EQ(i.path.keys.size(), 2u);
                EXPECT_EQ(refName(i.path, "GroupComponent"), "KALIX_TestGroup:f1-g");
            }
        }
}

TEST_F(AssocTest, ModelErrorOfTheRelatedEndIsTheStatusAndTheResultStillEnds) {
    setFilers({"f1", "f4-bad"});
    for (const char *assoc : {kPlain, kWritten})
        for (Op op : kAllOps) {
            SCOPED_TRACE(std::string(assoc) + " " + opName(op));
            // The group itself is found, and the failure comes when its parts are fetched.
            // References need that step too, so all four operations have to report the same status
            // and text.
            Outcome out = run(op, assoc, group("f4-bad"));
            EXPECT_EQ(out.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(out.message, "related objects of f4-bad unavailable");
            expectClean(out);
            EXPECT_TRUE(objectNames(out).empty());
        }
}

// ---- getInstance -------------------------------------------------------------

TEST_F(AssocTest, GetInstanceAnswersOnlyForTwoExistingRelatedObjects) {
    struct Case {
        const char *what;
        PathData groupRef, partRef;
        CMPIrc rc;
        // Selects the expected text from the Messages row of the association, as the wording
        // differs between the two libraries.
        int message;   // 0 none, 1 first missing, 2 second missing
    };
    // With both ends gone the first message is expected, so end 1 is looked up before end 2. In
    // the last case both objects exist, but f3-p0 is not among the parts of f1-g, and this is
    // reported like a missing second end.
    const Case cases[] = {
        {"related pair", group("f1"), part("f1", 1), CMPI_RC_OK, 0},
        {"both ends gone", objectPath("KALIX_TestGroup", "f1-gone"), part("f1", 7),
         CMPI_RC_ERR_NOT_FOUND, 1},
        {"first end gone", objectPath("KALIX_TestGroup", "f1-gone"), part("f1", 0),
         CMPI_RC_ERR_NOT_FOUND, 1},
        {"second end gone", group("f1"), part("f1", 7), CMPI_RC_ERR_NOT_FOUND, 2},
        {"unrelated pair", group("f1"), part("f3", 0), CMPI_RC_ERR_NOT_FOUND, 2},
    };
    struct Messages {
        const char *assoc, *first, *second;
    };
    const Messages messages[] = {
        {kPlain, "First instance of association not found",
         "Second instance of association not found"},
        {kWritten, "KALIX_TestGroupPartWrittenInstance not found",
         "KALIX_TestGroupPartWritten Instance not found"},
    };
    for (const Messages &m : messages)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(m.assoc) + ": " + c.what);
            PathData p;
            p.nameSpace = "root/kalix";
            p.className = m.assoc;
            p.setKey("GroupComponent", Value::ofRef(c.groupRef));
            p.setKey("PartComponent", Value::ofRef(c.partRef));
            Outcome out = cimom::getInstance(p);
            EXPECT_EQ(out.rc, c.rc) << out.message;
            expectClean(out);
            if (c.message == 0) {
                ASSERT_EQ(out.instances.size(), 1u);
                EXPECT_EQ(out.instances[0].path.className, m.assoc);
                EXPECT_EQ(refName(out.instances[0].path, "PartComponent"), "KALIX_TestPart:f1-p1");
                ASSERT_NE(out.instances[0].property("GroupComponent"), nullptr);
            } else {
                EXPECT_EQ(out.message, c.message == 1 ? m.first : m.second);
                EXPECT_TRUE(out.instances.empty());
            }
        }
}

TEST_F(AssocTest, GetInstanceWithAnUnusableSecondKeyFails) {
    struct Case {
        const char *what;
        // No value means that the key is left out of the path altogether, which is a different
        // case from a key that is present but null.
        std::optional<Value> partKey;
        CMPIrc rc;
        const char *message;
    };
    // The group key is valid in every case, so the failure can only come from the part key. The
    // string case even holds the name of an existing part, yet is refused for its type.
    const Case cases[] = {
        // The broker's own answer for a key it does not have.
        {"missing key", std::nullopt, CMPI_RC_ERR_NO_SUCH_PROPERTY, ""},
        {"null key", Value::nullOf(CMPI_ref), CMPI_RC_ERR_FAILED, "Required Key not populated"},
        {"string key", Value::ofString("f1-p0"), CMPI_RC_ERR_FAILED,
         "Required Key type mismatch"},
    };
    for (const char *assoc : {kPlain, kWritten})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(assoc) + ": " + c.what);
            PathData p;
            p.nameSpace = "root/kalix";
            p.className = assoc;
            p.setKey("GroupComponent", Value::ofRef(group("f1")));
            if (c.partKey)
                p.setKey("PartComponent", *c.partKey);
            Outcome out = cimom::getInstance(p);
            EXPECT_EQ(out.rc, c.rc);
            EXPECT_EQ(out.message, c.message);
            expectClean(out);
            EXPECT_TRUE(out.instances.empty());
        }
}

// ---- Enumeration -------------------------------------------------------------

TEST_F(AssocTest, EnumerationStopsAtTheFirstFailingFilerAfterDeliveringEarlierOnes) {
    // The failing filer sits in the middle on purpose: f1 shows that earlier results are kept, f3
    // that later filers are no longer asked.
    setFilers({"f1", "f2-fail", "f3"});
    for (const char *assoc : {kPlain, kWritten})
        for (bool instances : {false, true}) {
            SCOPED_TRACE(std::string(assoc) + (instances ? " instances" : " names"));
            PathData cls;
            cls.nameSpace = "root/kalix";
            cls.className = assoc;
            Outcome out = instances ? cimom::enumerateInstances(cls)
                                    : cimom::enumerateInstanceNames(cls);
            EXPECT_EQ(out.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(out.message, "filer f2-fail failed");
            expectClean(out);
            std::vector<PathData> paths = out.paths;
            for (const auto &i : out.instances) paths.push_back(i.path);
            // These are the two parts of f1. Going on to f3 after the failure would give four.
            ASSERT_EQ(paths.size(), 2u);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(refName(paths[i], "GroupComponent"), "KALIX_TestGroup:f1-g");
                EXPECT_EQ(refName(paths[i], "PartComponent"),
                          "KALIX_TestPart:f1-p" + std::to_string(i));
            }
        }
    // Without a failing filer every filer answers.
    setFilers({"f1", "f3"});
    PathData cls;
    cls.nameSpace = "root/kalix";
    cls.className = kPlain;
    Outcome out = cimom::enumerateInstanceNames(cls);
    EXPECT_EQ(out.rc, CMPI_RC_OK) << out.message;
    expectClean(out);
    // Two filers with two related pairs each.
    EXPECT_EQ(out.paths.size(), 4u);
}

// ---- Factories and unsupported operations ------------------------------------

TEST_F(AssocTest, FactoriesRefuseWithoutOSEncapsulationOrWithoutAStatus) {
    std::string file = std::string(KALIX_TEST_LIB_DIR) + "/libKALIX_TestGroupPart.so";
    // The library stays loaded, as in a CIMOM: its first-call mutex lives as
    // long as the library.
    void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(h, nullptr) << dlerror();
    using InstFactory = CMPIInstanceMI *(*)(const CMPIBroker *, const CMPIContext *, CMPIStatus *);
    using AssocFactory =
        CMPIAssociationMI *(*)(const CMPIBroker *, const CMPIContext *, CMPIStatus *);
    // The CIMOM finds a provider by these exported names, so they are looked up as text, and the
    // casts must match the real signatures.
    auto inst = reinterpret_cast<InstFactory>(dlsym(h, "KALIX_TestGroupPart_Create_InstanceMI"));
    auto assoc =
        reinterpret_cast<AssocFactory>(dlsym(h, "KALIX_TestGroupPart_Create_AssociationMI"));
    ASSERT_NE(inst, nullptr);
    ASSERT_NE(assoc, nullptr);
    cimom::Scope scope;
    CMPIContext *ctx = cimom::newContext();

    // Without a status there is nowhere to report a result, so the factory has to return null and
    // must not write through the pointer.
    EXPECT_EQ(inst(broker, ctx, nullptr), nullptr);
    EXPECT_EQ(assoc(broker, ctx, nullptr), nullptr);

    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIInstanceMI *mi = inst(broker, ctx, &st);
    ASSERT_NE(mi, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_STREQ(mi->ft->miName, "KALIX_TestGroupPart");
    EXPECT_EQ(mi->ft->ftVersion, 100);
    EXPECT_EQ(mi->ft->miVersion, 100);
    CMPIAssociationMI *ami = assoc(broker, ctx, &st);
    ASSERT_NE(ami, nullptr);
    EXPECT_STREQ(ami->ft->miName, "KALIX_TestGroupPart");

    // The switch stays off until it is set back, so it is restored right after the call, ahead of
    // the remaining checks. The same factory succeeded just before, which shows that support is
    // tested on every call and not only on the first.
    cimom::setOSEncapsulation(false);
    CMPIStatus refused = {CMPI_RC_OK, nullptr};
    EXPECT_EQ(assoc(broker, ctx, &refused), nullptr);
    cimom::setOSEncapsulation(true);
    EXPECT_EQ(refused.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(msgOf(refused), "Corvex SMI providers require OS Encapsulation support");
    dlclose(h);
}

TEST_F(AssocTest, ChangingRequestsAreNotSupportedAndStillEnd) {
    PathData p;
    p.nameSpace = "root/kalix";
    p.className = kPlain;
    // The path names a pair that exists, so the refusal cannot be mistaken for a not-found error.
    p.setKey("GroupComponent", Value::ofRef(group("f1")));
    p.setKey("PartComponent", Value::ofRef(part("f1", 0)));
    cimom::InstanceData inst;
    inst.path = p;
    // 0 creates, 1 modifies and 2 deletes; the number is also the trace text of a failure.
    for (int op = 0; op < 3; ++op) {
        SCOPED_TRACE(op);
        Outcome out = op == 0   ? cimom::createInstance(p, inst)
                      : op == 1 ? cimom::modifyInstance(p, inst)
                                : cimom::deleteInstance(p);
        EXPECT_EQ(out.rc, CMPI_RC_ERR_NOT_SUPPORTED);
        expectClean(out);
    }
}

// ---- Engine functions used by indication element models ----------------------

CMPIArray *groupInstances(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *src,
                          const Filer *f, int addAssoc, const char **props, CMPIStatus *st) {
    // Callback for enumAssoIndElements: given a group as source, it fetches the related parts and
    // builds the association instances. The role of the source comes before the role of the
    // related end, and swapping them would put the references under the wrong names.
    return getInstancesFromGivenPath(b, c, src, f, nullptr, nullptr, addAssoc, props, kPartModel,
                                     kPlain, "GroupComponent", "PartComponent", st);
}

// Turns an object path into the element to compare, here a copy of its Name. The copy comes from
// kvrstrdup, which is why kvrfree is passed along as its release function. It expects a path with
// a string key Name.
void *nameElement(const CMPIBroker *, CMPIStatus *, const CMPIObjectPath *op, int) {
    CMPIData d = op->ft->getKey(op, "Name", nullptr);
    return kvrstrdup(d.value.string->ft->getCharPtr(d.value.string, nullptr));
}

TEST_F(AssocTest, AssociationInstancesAsIndicationElementsCompareEndByEnd) {
    cimom::Scope scope;
    CMPIContext *ctx = cimom::newContext();
    PathData cls;
    cls.nameSpace = "root/kalix";
    cls.className = kPlain;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *list = enumAssoIndElements(broker, ctx, &st, cimom::newObjectPath(cls), kGroupModel,
                                        groupInstances);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    // Two filers with two parts each, in the order f1-p0, f1-p1, f3-p0, f3-p1. The indexes used
    // below rely on this order.
    ASSERT_EQ(KVRList_getLength(list), 4);
    std::vector<CMPIInstance *> insts;
    for (KVRListIter *p = KVRList_getFirst(list); p; p = KVRList_getNext(list, p))
        insts.push_back(static_cast<CMPIInstance *>(KVRList_getElement(p)));
    // Returns 1 when both ends match and 0 otherwise. The library for end 2 is a parameter so that
    // a model without the needed callbacks can be tried; each end gets its own element and release
    // function.
    auto compare = [&](CMPIInstance *a, CMPIInstance *b, const char *lib2) {
        // Both ends compared with the group model's element comparison.
        return compareAssoIndElements(broker, a, b, nullptr, "GroupComponent", "PartComponent",
                                      kGroupModel, lib2, nameElement, nameElement, kvrfree,
                                      kvrfree);
    };
    EXPECT_EQ(compare(insts[0], insts[0], kGroupModel), 1);
    EXPECT_EQ(compare(insts[0], insts[1], kGroupModel), 0);   // other part, same group
    // Compares f1-p1 with f3-p1, where both the group and the part differ.
    EXPECT_EQ(compare(insts[1], insts[3], kGroupModel), 0);   // other filer
    // A model without element callbacks cannot compare: never the same.
    EXPECT_EQ(compare(insts[0], insts[0], kPartModel), 0);
    // The pointers in insts belong to this list and must not be used after this line.
    freeCMPIObjectList(broker, list, CMPI_instance);

    // A failing filer fails the whole list.
    setFilers({"f1", "f2-fail"});
    list = enumAssoIndElements(broker, ctx, &st, cimom::newObjectPath(cls), kGroupModel,
                               groupInstances);
    // f1 had already answered, but its instances are not handed out: the caller gets either the
    // whole list or null with the status set.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "filer f2-fail failed");
    clearCMPIError(broker, &st);
}

// Uses neither a broker nor filers, so it does without the fixture.
TEST(IndicationElements, TrapVariableCopiesAndInitiatorGroupComparison) {
    // Static so that the lambda below can count without capturing. Only a lambda without captures
    // converts to the plain function pointer that free_node_data takes.
    static int freed = 0;
    auto countingFree = [](void *p) { ++freed; kvrfree(p); };
    varListData text = {};
    text.data.mdata_chars = kvrstrdup("hello");
    text.mDataType = CMPI_charsptr;
    text.name = kvrstrdup("SNMPv2-SMI::enterprises.789.1");
    text.free_node_data = countingFree;
    varListData *copy = copy_varListData(&text);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->data.mdata_chars, "hello");
    // The text has to be a copy of its own, since copy and original are released separately.
    EXPECT_NE(copy->data.mdata_chars, text.data.mdata_chars);
    EXPECT_STREQ(copy->name, text.name);
    free_varListData(copy);
    // The copy takes over the release function of the original, and freeing the copy calls it once
    // for its text.
    EXPECT_EQ(freed, 1);

    varListData number = {};
    number.data.mdata_int = -42;
    number.mDataType = CMPI_sint32;
    number.free_node_data = countingFree;
    copy = copy_varListData(&number);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data.mdata_int, -42);
    // The name was never set, and a null name must be copied as null.
    EXPECT_EQ(copy->name, nullptr);
    free_varListData(copy);
    // The counter keeps its value of 1 from the text copy; calling the release function here would
    // treat the number -42 as a pointer.
    EXPECT_EQ(freed, 1) << "an integer value has no text to free";
    free_varListData(nullptr);
    EXPECT_EQ(copy_varListData(nullptr), nullptr);
    // The original lives on the stack, so only its two strings are freed, directly and without
    // passing through the counter.
    kvrfree(text.data.mdata_chars);
    kvrfree(text.name);

    // The structure takes non-const pointers, hence arrays. The underscore in linux_ is needed
    // because some compilers predefine linux as a macro.
    char n1[] = "ig1", n2[] = "ig2", linux_[] = "linux", windows[] = "windows", iscsi[] = "iscsi";
    IGroupInfo a = {n1, nullptr, linux_, iscsi, 1, nullptr, nullptr};
    IGroupInfo b = a;
    EXPECT_EQ(compareIGroupElements(&a, &b, 0), 1);
    b.mOS = windows;
    // With the last argument set to 1 a different operating system still counts as the same group;
    // with 0 it does not. A different name makes them differ even with 1, as checked further down.
    EXPECT_EQ(compareIGroupElements(&a, &b, 1), 1);
    EXPECT_EQ(compareIGroupElements(&a, &b, 0), 0);
    // Starts again from a, so that the next comparison differs in one field only.
    b = a;
    b.mALUAenabled = 0;
    EXPECT_EQ(compareIGroupElements(&a, &b, 0), 0);
    b.mName = n2;
    EXPECT_EQ(compareIGroupElements(&a, &b, 1), 0);
    // Two null pointers count as equal, while one null against a real group does not.
    EXPECT_EQ(compareIGroupElements(nullptr, nullptr, 0), 1);
    EXPECT_EQ(compareIGroupElements(&a, nullptr, 1), 0);
}

// ---- Through the command -----------------------------------------------------

struct RunResult {
    // Stays -1 until a program has run, so an unused result cannot pass for success.
    int exit = -1;
    std::string out, err;
};

// Runs the built command as a separate process. The environment points it to the test libraries
// and to this run's data directory, which is how it sees the filers set up by the fixture.
RunResult command(const std::vector<std::string> &args) {
    std::string dir = KALIX_BUILD_DIR;
    std::vector<std::string> argv = {dir + "/bin/kalix-cimom"};
    argv.insert(argv.end(), args.begin(), args.end());
    kalix::test::ProgramRun run = kalix::test::runProgram(
        argv, {{"KALIX_PROVIDER_DIR", KALIX_TEST_LIB_DIR},
               {"LD_LIBRARY_PATH", dir + "/lib:" + KALIX_TEST_LIB_DIR}, {"KALIX_DATA_DIR", gDataDir}});
    RunResult r;
    r.exit = run.exitCode;
    r.out = std::move(run.out);
    r.err = std::move(run.err);
    return r;
}

TEST_F(AssocTest, CommandNavigatesTheTestAssociationBothWays) {
    struct Case {
        std::vector<std::string> args;
        size_t objects;
    };
    const std::string g = "KALIX_TestGroup.Name=\"f3-g\"";
    const std::string p = "KALIX_TestPart.Name=\"f3-p0\"";
    // A group leads to two parts and a part to one group. In the last case the role names the
    // group end while the source is a part, so nothing matches, yet the command must still exit
    // with 0.
    const Case cases[] = {
        {{"ai", g, "--assoc-class", kPlain}, 2},
        {{"ain", g, "--assoc-class", kPlain, "--result-role", "PartComponent"}, 2},
        {{"ain", p, "--assoc-class", kPlain}, 1},
        {{"ri", g, "--result-class", kPlain}, 2},
        {{"rin", p, "--result-class", kPlain, "--role", "PartComponent"}, 1},
        {{"rin", p, "--result-class", kPlain, "--role", "GroupComponent"}, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        std::string line;
        for (const auto &a : args) line += a + " ";
        SCOPED_TRACE(line);
        RunResult r = command(args);
        // Stops here on failure, because the output may then not be JSON and parsing it would
        // throw.
        ASSERT_EQ(r.exit, 0) << r.err;
        nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["rc"], 0);
        EXPECT_EQ(j["doneCount"], 1);
        EXPECT_TRUE(j["violations"].empty());
        EXPECT_EQ(j["objects"].size(), c.objects) << r.out;
        std::string text = j["objects"].dump();
        if (c.objects > 0) {
            // Each result must name the far object. Only "ain" from the part returns a group, so
            // f3-g is searched there. In all other cases f3-p0 has to appear, either as an
            // associated object or inside a reference. Empty results are left out, having no text
            // to search.
            EXPECT_NE(text.find(args[0] == "ain" && args[1] == p ? "f3-g" : "f3-p0"),
                      std::string::npos)
                << text;
        }
    }
}

} // namespace
