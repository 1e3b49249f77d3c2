// Requests through the broker to the test providers, loaded by class name
// from build/lib: every operation, the strict result checks, up-calls,
// indications, concurrency and the memory rules.
#include "kalix_cimom.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kalix::cimom;

namespace {

// Runs requests through the broker against the KALIX_TestThing and KALIX_TestLink providers and
// checks the Outcome each one gives back. The small helpers turn text into a PathData and an
// Outcome into text or a list of names; a text that does not parse fails the test but still yields
// an empty path. The fixture resets the provider's data before each test, so tests may rely on
// exactly two things, alpha and beta, whatever an earlier test created or resized. An Outcome
// carries both the provider's own status and the broker's verdict on how the result was delivered,
// and several tests depend on the two being different.
PathData path(const std::string &text) {
    std::string err;
    auto p = parsePath(text, "root/kalix", &err);
    EXPECT_TRUE(p) << err;
    return p ? *p : PathData{};
}

// Uses the effective values, so a request that failed only through a broken result rule shows that
// violation and not the provider's OK.
std::string describe(const Outcome &o) {
    return "rc " + std::to_string(o.effectiveRc()) + ": " + o.effectiveMessage();
}

// Lists instances first, then paths. A missing Name becomes "?" or the whole path text, so it
// shows up as a mismatch in the comparison instead of a null dereference.
std::vector<std::string> names(const Outcome &o) {
    std::vector<std::string> v;
    for (auto &i : o.instances) v.push_back(i.property("Name") ? i.property("Name")->str : "?");
    for (auto &p : o.paths) v.push_back(p.key("Name") ? p.key("Name")->str : p.toString());
    return v;
}

class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the Reset call, which already needs the provider library.
        setProviderDir(KALIX_TEST_LIB_DIR);
        setTimeScale(0.001);
        Outcome o = invokeMethod(path("KALIX_TestThing"), "Reset", {});
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on data that
        // was not reset.
        ASSERT_TRUE(o.ok()) << describe(o);
    }
};

// The steps build on each other: gamma is created, refused as a duplicate, modified, read, deleted
// and then looked for again.
TEST_F(Requests, InstanceOperationsRoundTrip) {
    Outcome o = enumerateInstanceNames(path("KALIX_TestThing"));
    ASSERT_TRUE(o.ok()) << describe(o);
    EXPECT_EQ(o.doneCount, 1);
    EXPECT_EQ(names(o), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(o.paths[0].toString(), "root/kalix:KALIX_TestThing.Name=\"alpha\"");

    o = enumerateInstances(path("KALIX_TestThing"));
    ASSERT_TRUE(o.ok()) << describe(o);
    ASSERT_EQ(o.instances.size(), 2u);
    // Refers into o, so it may only be used until o is assigned again by the createInstance call
    // below.
    const InstanceData &beta = o.instances[1];
    EXPECT_EQ(beta.property("Size")->asUint(), 20u);
    EXPECT_EQ(beta.property("Flags")->text(), "3");
    // One day after the start of 1970, with a UTC offset of zero.
    EXPECT_EQ(beta.property("Created")->text(), "19700102000000.000000+000");
    EXPECT_EQ(beta.property("Big")->scalar.boolean, 1);

    InstanceData gamma;
    gamma.path = path("KALIX_TestThing.Name=\"gamma\"");
    gamma.setProperty("Name", Value::ofString("gamma"));
    gamma.setProperty("Size", Value::ofUint(CMPI_uint64, 7));
    o = createInstance(gamma.path, gamma);
    ASSERT_TRUE(o.ok()) << describe(o);
    ASSERT_EQ(o.paths.size(), 1u);
    EXPECT_EQ(o.paths[0].toString(), "root/kalix:KALIX_TestThing.Name=\"gamma\"");
    o = createInstance(gamma.path, gamma);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_ALREADY_EXISTS);
    EXPECT_EQ(o.doneCount, 1);   // ended also after the error

    gamma.setProperty("Size", Value::ofUint(CMPI_uint64, 9));
    gamma.setProperty("Label", Value::ofString("changed"));
    // The instance sent changes both Size and Label, but the list names only Size. The stored Size
    // therefore goes from 7 to 9 while Label keeps its old value.
    o = modifyInstance(gamma.path, gamma, std::vector<std::string>{"Size"});
    ASSERT_TRUE(o.ok()) << describe(o);
    o = getInstance(gamma.path);
    ASSERT_TRUE(o.ok()) << describe(o);
    ASSERT_EQ(o.instances.size(), 1u);
    EXPECT_EQ(o.instances[0].property("Size")->asUint(), 9u);
    EXPECT_EQ(o.instances[0].property("Label")->str, "");   // not in the property list

    o = deleteInstance(gamma.path);
    ASSERT_TRUE(o.ok()) << describe(o);
    o = getInstance(gamma.path);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(o.message, "KALIX_TestThing Instance not found");
    // An error status is a proper answer in itself: it breaks no result rule, so no violation may
    // be recorded.
    EXPECT_TRUE(o.violations.empty());
}

TEST_F(Requests, PropertyListReachesTheProviderAndKeysStay) {
    Outcome o = enumerateInstances(path("KALIX_TestThing"), std::vector<std::string>{"Size"});
    ASSERT_TRUE(o.ok()) << describe(o);
    for (auto &i : o.instances) {
        EXPECT_TRUE(i.property("Size"));
        EXPECT_TRUE(i.property("Name"));   // a key of the path
        EXPECT_FALSE(i.property("Label"));
        EXPECT_FALSE(i.property("Flags"));
    }
    // An empty list differs from an omitted one: it asks for no properties, so only the key Name
    // is left, while an omitted list brings them all.
    o = getInstance(path("KALIX_TestThing.Name=\"alpha\""), std::vector<std::string>{});
    ASSERT_TRUE(o.ok()) << describe(o);
    EXPECT_EQ(o.instances[0].properties.size(), 1u);
}

struct BadCase {
    // Used as the last part of the namespace, which tells the provider what to do wrong: "twodone"
    // is requested as root/twodone.
    const char *fault;
    const char *violation;   // part of the recorded violation
};

// A provider that breaks a result rule fails its request, whatever status
// it answers.
TEST_F(Requests, StrictResultChecksFailBrokenResults) {
    const BadCase cases[] = {
        {"twodone", "returnDone called more than once"},
        {"nodone", "returnDone was never called"},
        {"nulldeliver", "with NULL"},
        {"afterdone", "after returnDone"},
        {"wrongkind", "returnData in a request that returns"},
    };
    for (auto &c : cases) {
        // Hides the names() helper inside this loop. Each fault runs once for paths and once for
        // instances, because the recorder expects a different kind of result in each.
        for (bool names : {true, false}) {
            PathData p = path(std::string("root/") + c.fault + ":KALIX_TestThing");
            Outcome o = names ? enumerateInstanceNames(p) : enumerateInstances(p);
            // rc stays as the provider answered; only ok() and the effective values take the
            // violations into account.
            EXPECT_EQ(o.rc, CMPI_RC_OK) << c.fault;   // the provider thinks it did well
            EXPECT_FALSE(o.ok()) << c.fault;
            EXPECT_EQ(o.effectiveRc(), CMPI_RC_ERR_FAILED) << c.fault;
            EXPECT_NE(o.effectiveMessage().find(c.violation), std::string::npos)
                << c.fault << ": " << o.effectiveMessage();
        }
    }
    // The same class in a namespace that asks for no fault must pass, which ties the failures
    // above to the faults.
    Outcome good = enumerateInstances(path("root/fine:KALIX_TestThing"));
    EXPECT_TRUE(good.ok()) << describe(good);
}

// Calls the provider's function table directly with a recorder of its own, so the checks are shown
// to sit in Recorder and not in the request functions.
TEST_F(Requests, ResultRecorderChecksDirectCalls) {
    Outcome err;
    CMPIInstanceMI *mi = instanceMI("KALIX_TestThing", &err);
    ASSERT_NE(mi, nullptr) << describe(err);
    // Declared before rec and so destroyed after it; the context and path made below are not
    // released by hand.
    Scope s;
    Recorder rec(Expect::Paths);
    CMPIContext *ctx = newContext();
    CMPIObjectPath *op = newObjectPath(path("root/twodone:KALIX_TestThing"));
    CMPIStatus st = mi->ft->enumerateInstanceNames(mi, ctx, rec.result(), op);
    // Joins the returned status with what the recorder saw during the call, so it has to follow
    // the provider call.
    Outcome o = rec.outcome(st);
    EXPECT_EQ(o.doneCount, 2);
    EXPECT_FALSE(o.ok());
    EXPECT_EQ(instanceMI("KALIX_TestThing", &err), mi);   // made once
}

TEST_F(Requests, MethodsWithTypedArgumentsAndUpcalls) {
    Outcome o = invokeMethod(path("KALIX_TestThing.Name=\"alpha\""), "Resize",
                             {{"NewSize", Value::ofUint(CMPI_uint64, 55)}});
    ASSERT_TRUE(o.ok()) << describe(o);
    ASSERT_EQ(o.data.size(), 1u);
    EXPECT_EQ(o.data[0].type, CMPI_uint32);
    EXPECT_EQ(o.data[0].asUint(), 0u);
    ASSERT_EQ(o.outArgs.size(), 1u);
    EXPECT_EQ(o.outArgs[0].name, "OldSize");
    // The size alpha had after the reset; Resize hands back the old value, not the 55 just sent.
    EXPECT_EQ(o.outArgs[0].value.asUint(), 1u);

    std::vector<Property> in;
    // Each text is name=type:value. The values of D and P contain a further colon or equals sign,
    // so only the first of each may split the text. U is the largest uint16, D an interval of one
    // day, and N has a type but no value.
    for (const char *a : {"S=string:x y", "B=boolean:false", "U=uint16:65535", "I=sint32:-7", "R=real32:0.5",
                          "D=datetime:00000001000000.000000:000", "P=ref:KALIX_TestThing.Name=\"beta\"",
                          "L=string[]:p,q", "N=uint8"}) {
        std::string err;
        auto p = parseTypedArgument(a, "root/kalix", &err);
        ASSERT_TRUE(p) << err;
        in.push_back(*p);
    }
    o = invokeMethod(path("KALIX_TestThing"), "Echo", in);
    ASSERT_TRUE(o.ok()) << describe(o);
    // The loop indexes both vectors, so equal sizes must be certain first. Arguments are compared
    // by position, so Echo must also keep their order.
    ASSERT_EQ(o.outArgs.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(o.outArgs[i].name, in[i].name);
        EXPECT_EQ(o.outArgs[i].value.type, in[i].value.type) << in[i].name;
        EXPECT_EQ(o.outArgs[i].value.text(), in[i].value.text()) << in[i].name;
    }

    // the provider counts through the broker, which routes back to it
    o = invokeMethod(path("KALIX_TestThing"), "CountByUpcall", {});
    ASSERT_TRUE(o.ok()) << describe(o);
    // Still alpha and beta: Resize changed a size, not the number of things.
    EXPECT_EQ(o.data[0].asUint(), 2u);
    ASSERT_EQ(o.outArgs.size(), 2u);
    EXPECT_EQ(o.outArgs[0].value.asUint(), 2u);
    EXPECT_EQ(o.outArgs[1].value.str, "first thing");

    o = invokeMethod(path("KALIX_TestThing"), "NoSuchMethod", {});
    EXPECT_EQ(o.rc, CMPI_RC_ERR_METHOD_NOT_FOUND);
}

TEST_F(Requests, AssociationsRouteToTheAssociationClassProvider) {
    PathData alpha = path("KALIX_TestThing.Name=\"alpha\"");
    AssocOptions ao;
    // Selects the provider. The path names KALIX_TestThing, but the association class decides
    // where the request goes.
    ao.assocClass = "KALIX_TestLink";
    Outcome o = associators(alpha, ao);
    ASSERT_TRUE(o.ok()) << describe(o);
    EXPECT_EQ(names(o), std::vector<std::string>{"beta"});
    o = associatorNames(alpha, ao);
    ASSERT_TRUE(o.ok()) << describe(o);
    EXPECT_EQ(names(o), std::vector<std::string>{"beta"});

    AssocOptions ro;
    // References return the association instances themselves, so here the result class names the
    // association and does the routing.
    ro.resultClass = "KALIX_TestLink";
    o = references(alpha, ro);
    ASSERT_TRUE(o.ok()) << describe(o);
    ASSERT_EQ(o.instances.size(), 1u);
    const Value *dep = o.instances[0].property("Dependent");
    // Tests the pointer before the reference in it, as the property may be absent or hold another
    // type.
    ASSERT_TRUE(dep && dep->ref);
    EXPECT_EQ(dep->ref->toString(), "root/kalix:KALIX_TestThing.Name=\"beta\"");
    o = referenceNames(alpha, ro);
    ASSERT_TRUE(o.ok()) << describe(o);
    ASSERT_EQ(o.paths.size(), 1u);
    EXPECT_EQ(o.paths[0].toString(),
              "root/kalix:KALIX_TestLink.Antecedent=root/kalix:KALIX_TestThing.Name=\"alpha\","
              "Dependent=root/kalix:KALIX_TestThing.Name=\"beta\"");

    // result-class filtering through classPathIsA and the class table
    ao.resultClass = "KALIX_TestBase";
    EXPECT_TRUE(associatorNames(alpha, ao).paths.empty());
    // From here on beta counts as a KALIX_TestBase and passes the filter. The empty result above
    // has to be checked first, while the class table does not yet link the two.
    addClass("KALIX_TestThing", "KALIX_TestBase");
    EXPECT_EQ(names(associatorNames(alpha, ao)), std::vector<std::string>{"beta"});

    // alpha is the Antecedent of its link, so asking for links where it is the Dependent finds
    // none.
    ro.role = "Dependent";
    EXPECT_TRUE(referenceNames(alpha, ro).paths.empty());
}

TEST_F(Requests, MissingProvidersAndKindsAreReported) {
    Outcome o = enumerateInstances(path("KALIX_NoSuchClass"));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_NE(o.message.find("no provider library for class KALIX_NoSuchClass"), std::string::npos) << o.message;
    AssocOptions ao;
    // This class has a library and an instance provider but no association factory, so the message
    // must name the function that was looked for.
    ao.assocClass = "KALIX_TestThing";
    o = associators(path("KALIX_TestThing.Name=\"alpha\""), ao);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_NE(o.message.find("KALIX_TestThing_Create_AssociationMI"), std::string::npos) << o.message;
    // With neither an association class nor a result class there is nothing to choose a provider
    // by.
    o = associators(path("KALIX_TestThing.Name=\"alpha\""), AssocOptions{});
    EXPECT_EQ(o.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    o = enumerateInstances(path("KALIX_TestThing"));
    EXPECT_TRUE(o.ok());
    // Filled in field by field, so the name reaches the request without going through parsePath.
    // The class name selects the library file, so one with path parts is refused as an invalid
    // class.
    Outcome bad = enumerateInstances(PathData{"", "root/kalix", "../KALIX_TestThing", {}});
    EXPECT_EQ(bad.rc, CMPI_RC_ERR_INVALID_CLASS);
}

TEST_F(Requests, IndicationsAreDeliveredAndRecorded) {
    // Drops what was recorded earlier, so that got[0] below is the first indication of this run.
    clearIndications();
    Filter f = filterFromQuery("SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA KALIX_TestThing",
                               "root/kalix");
    // The provider class comes from the ISA operand and the indication class from the FROM clause.
    EXPECT_EQ(f.providerClass, "KALIX_TestThing");
    EXPECT_EQ(f.indicationClass, "CIM_InstCreation");
    Outcome o = authorizeFilter(f);
    ASSERT_TRUE(o.ok()) << describe(o);
    o = activateFilter(f);
    ASSERT_TRUE(o.ok()) << describe(o);
    o = enableIndications(f.providerClass);
    ASSERT_TRUE(o.ok()) << describe(o);
    ASSERT_TRUE(waitForIndications(2, 10.0));
    EXPECT_TRUE(disableIndications(f.providerClass).ok());
    EXPECT_TRUE(deActivateFilter(f).ok());
    auto got = indications();
    // At least two, not exactly two: more may arrive between the end of the wait and the disable
    // call.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].nameSpace, "root/kalix");
    EXPECT_EQ(got[0].instance.path.className, "CIM_InstCreation");
    const Value *src = got[0].instance.property("SourceInstance");
    ASSERT_TRUE(src && src->inst);
    EXPECT_EQ(src->inst->property("Name")->str, "tick1");
    // the path text the provider got from toString is the one we print
    EXPECT_EQ(got[0].instance.property("SourceInstanceModelPath")->str, src->inst->path.toString());
    size_t after = indications().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(indications().size(), after);   // the thread has ended

    // The copy asks about another class but keeps KALIX_TestThing as provider class, so the
    // request still reaches the test provider, which must itself refuse the query.
    Filter other = f;
    other.query = "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA KALIX_Other";
    other.providerClass = "KALIX_TestThing";
    o = authorizeFilter(other);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(o.message, "Query not supported");
}

TEST_F(Requests, TwoThreadsRequestAtOnce) {
    // Both threads add to it through a reference, so it is atomic and is read only after both
    // joins.
    std::atomic<int> good{0};
    auto worker = [&](const char *key) {
        for (int i = 0; i < 40; ++i) {
            Outcome a = enumerateInstances(path("KALIX_TestThing"));
            Outcome b = getInstance(path(std::string("KALIX_TestThing.Name=\"") + key + "\""));
            // The sizes are tested before element 0 is read. Each thread asks for its own key, so
            // an answer mixed up between the threads would not be counted.
            if (a.ok() && a.instances.size() == 2 && b.ok() && b.instances.size() == 1 &&
                b.instances[0].property("Name")->str == key)
                ++good;
        }
    };
    std::thread t1(worker, "alpha"), t2(worker, "beta");
    t1.join();
    t2.join();
    // Two threads of 40 rounds each, with every round right.
    EXPECT_EQ(good.load(), 80);
}

// What the provider releases is freed once, the rest at the end of the
// request; nothing stays behind.
TEST_F(Requests, RequestObjectsAreAllFreed) {
    enumerateInstances(path("KALIX_TestThing"));   // warm up: MIs made
    ObjectStats before = objectStats();
    Outcome o = enumerateInstances(path("KALIX_TestThing"));
    ASSERT_TRUE(o.ok());
    // Adds a request that makes further requests from inside the provider, so nested ones are
    // covered by the counts too.
    o = invokeMethod(path("KALIX_TestThing"), "CountByUpcall", {});
    ASSERT_TRUE(o.ok());
    // Taken while o is still in scope, so equal live counts also show that an Outcome keeps no
    // request objects alive.
    ObjectStats after = objectStats();
    EXPECT_GT(after.releasedByCaller, before.releasedByCaller);
    EXPECT_GT(after.freedAtEnd, before.freedAtEnd);
    EXPECT_EQ(after.live, before.live);
}

}  // namespace
