// Redundancy sets, batteries, software identities, registered profiles and subprofiles, the
// agent software and the profile association, against kalix-filersim through the entry
// providers in process.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

#include "../storagesystem/simworld.hpp"

namespace cimom = kalix::cimom;
using nlohmann::json;
using kalix::test::Simulator;
using kalix::test::TempDir;

namespace {

// Builds the simulated estate that the expected counts and strings below come from. One filer has
// a partner, batteries and readable versions, one stands alone with a failing version call, and
// one is off line. Changing an entry here changes the results of several tests at once.
json world() {
    json pair = kalix::test::filerObject("pair", "4000000001");
    pair["cf"] = {{"enabled", true}, {"state", "connected"}, {"partner", "other"}};
    // The two batteries differ in description and status, so the battery test can tell which of
    // them a path reads back as. Their order matters too: the NVRAM one must stay first.
    pair["batteries"] = json::array({{{"name", "NVRAM battery"}, {"description", "NVRAM card"}, {"status", 2}},
                                     {{"name", "RTC battery"}, {"description", "Real time clock"}, {"status", 6}}});
    // Licences come in two forms, a bare service name or an object with an explicit flag. The
    // unlicensed cifs entry must not turn into a software identity, which leaves nfs and iscsi for
    // this filer.
    pair["licenses"] = json::array({"nfs", "iscsi", {{"service", "cifs"}, {"licensed", false}}});
    pair["version"] = "KalixOS Release 8.1.2";
    // These numbers deliberately differ from the release string above: MajorVersion and
    // MinorVersion must read 1 and 9 from here, while VersionString carries the 8.1.2 text.
    pair["kalixi_version"] = {{"major", 1}, {"minor", 9}};
    json solo = kalix::test::filerObject("solo", "4000000002");
    solo["licenses"] = json::array({"cifs"});
    // Only the version call fails, so this filer can still list its cifs licence by name but
    // cannot supply a full software identity instance.
    solo["faults"] = {{"system-get-kalixi-version", {{"errno", 13001}, {"reason", "no api version"}}}};
    json dark = kalix::test::filerObject("dark", "4000000003");
    dark["system"]["online"] = false;
    // The failover settings match those of the clustered filer, so when this one has no redundancy
    // set, the cause is that it is off line and not that failover is missing.
    dark["cf"] = {{"enabled", true}, {"state", "connected"}, {"partner", "other"}};
    return {{"filers", json::array({pair, solo, dark})}};
}

// Repeats the serial numbers given in world(); the two must change together. An id other than
// "pair" or "solo" falls through to the third serial, so a misspelt id would not be reported here.
const char *sysidOf(const std::string &id) {
    return id == "pair" ? "4000000001" : id == "solo" ? "4000000002" : "4000000003";
}

// Shared by all tests: one simulator and one list of registered filers, set up once before the
// first test runs. A fatal assertion in SetUp keeps the tests from running at all. The directory
// is declared before the simulator, so it is destroyed after it.
struct Env : ::testing::Environment {
    TempDir dir;
    Simulator sim;
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("KALIX_DATA_DIR", dir.path().c_str(), 1);
        // Must precede the registration loop, which asks the running simulator for the port of
        // each filer.
        ASSERT_TRUE(sim.start(world(), dir)) << "the simulator did not start";
        // The off-line filer's storage system waits on a shortened clock.
        cimom::setTimeScale(0.001);
        initProvKit(kalixCimomBroker());
        // Each filer is registered under its own port on the loopback address. The ids must be the
        // ones world() defines, and the off-line filer is registered as well, which is why agents
        // and access points are later counted as three.
        for (const char *id : {"pair", "solo", "dark"}) {
            Filer *f = newFiler(sysidOf(id), "127.0.0.1", "root", ("pw-" + std::string(id)).c_str(), CX_HTTP,
                                static_cast<unsigned>(sim.port(id)), CX_FILER);
            CMPIStatus st = addFilerToList(kalixCimomBroker(), f);
            ASSERT_EQ(st.rc, CMPI_RC_OK) << id;
        }
    }
};
// Runs during static initialisation, ahead of the tests. The framework takes ownership and deletes
// the object, so gEnv must not be deleted; it is kept only so that a test can ask for a simulator
// port.
Env *gEnv = static_cast<Env *>(::testing::AddGlobalTestEnvironment(new Env));

cimom::PathData classPath(const std::string &cls) {
    cimom::PathData p;
    p.nameSpace = "root/kalix";
    p.className = cls;
    return p;
}

cimom::PathData idPath(const std::string &cls, const std::string &id) {
    cimom::PathData p = classPath(cls);
    p.setKey("InstanceID", cimom::Value::ofString(id));
    return p;
}

// Keeps a missing property apart from one that is present but null, so an expectation can tell
// whether a property was left out, as with a property list, or returned without a value.
std::string text(const cimom::InstanceData &i, const char *name) {
    const cimom::Value *v = i.property(name);
    return v == nullptr ? "<absent>" : v->null ? "<null>" : v->text();
}

std::string key(const cimom::PathData &p, const char *name) {
    const cimom::Value *v = p.key(name);
    return v == nullptr ? "<absent>" : v->text();
}

// Searches the keys of each instance's path, not its properties, and returns the first match or
// null. The pointer refers into the given vector, so the Outcome that holds it must outlive its
// use.
const cimom::InstanceData *withKey(const std::vector<cimom::InstanceData> &all, const char *name,
                                   const std::string &value) {
    for (const auto &i : all)
        if (key(i.path, name) == value)
            return &i;
    return nullptr;
}

// ---- Redundancy sets ----

TEST(RedundancySet, OnePerOnLineFilerWithItsFailoverConfiguration) {
    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_RedundancySet"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    ASSERT_EQ(all.instances.size(), 2u) << "the off-line filer has no redundancy set";
    struct Row {
        const char *id;
        const char *typeOfSet;
        // The filer with a partner expects type 4 with one member needed; the one without failover
        // settings expects type 0 with two.
        const char *minNeeded;
    } rows[] = {{"KALIX:4000000001:4000000001", "4", "1"}, {"KALIX:4000000002:4000000002", "0", "2"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        const cimom::InstanceData *set = withKey(all.instances, "InstanceID", r.id);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(text(*set, "RedundancyStatus"), "3");
        EXPECT_EQ(text(*set, "TypeOfSet"), r.typeOfSet);
        EXPECT_EQ(text(*set, "MinNumberNeeded"), r.minNeeded);
        EXPECT_EQ(text(*set, "LoadBalanceAlgorithm"), "2");
        EXPECT_EQ(text(*set, "Caption"), "KALIX_Node");
        // Reads the instance again by the path the enumeration returned, which checks that both
        // operations agree on the key format.
        cimom::Outcome one = cimom::getInstance(set->path);
        ASSERT_TRUE(one.ok()) << one.effectiveMessage();
        // Index 15 is the last digit of the first serial: "KALIX:" takes indexes 0 to 5 and the
        // ten digits 6 to 15. It is '1' for pair and '2' for solo, which selects the filer name
        // expected in ElementName.
        EXPECT_EQ(text(one.instances.at(0), "ElementName"),
                  std::string("kalix-") + (r.id[15] == '1' ? "pair" : "solo") + " redundancy data");
    }
    // The first id names the off-line filer. The second joins the serials of two filers that do
    // exist, so the halves are not accepted merely because each is known.
    for (const char *id : {"KALIX:4000000003:4000000003", "KALIX:4000000001:4000000002"}) {
        cimom::Outcome missing = cimom::getInstance(idPath("KALIX_RedundancySet", id));
        EXPECT_EQ(missing.effectiveRc(), CMPI_RC_ERR_NOT_FOUND) << id;
        EXPECT_EQ(missing.effectiveMessage(), "No such instance") << id;
    }
    // The storage system leads to it.
    cimom::Outcome sys = cimom::enumerateInstanceNames(classPath("KALIX_StorageSystem"));
    ASSERT_TRUE(sys.ok()) << sys.effectiveMessage();
    cimom::AssocOptions o;
    o.assocClass = "KALIX_RedundancyIdentity";
    // Follows the association from the clustered filer only and expects exactly one set, whose id
    // repeats the serial on both sides of the colon.
    for (const auto &p : sys.paths) {
        if (key(p, "Name") != "KALIX:4000000001")
            continue;
        cimom::Outcome sets = cimom::associatorNames(p, o);
        ASSERT_TRUE(sets.ok()) << sets.effectiveMessage();
        ASSERT_EQ(sets.paths.size(), 1u);
        EXPECT_EQ(key(sets.paths[0], "InstanceID"), "KALIX:4000000001:4000000001");
    }
}

// ---- Batteries ----

TEST(Battery, EveryBatteryOfAFilerSharesOnePathThatReadsBackAsTheFirst) {
    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_Battery"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    ASSERT_EQ(all.instances.size(), 2u) << "the other filers have none";
    for (const auto &b : all.instances) {
        EXPECT_EQ(key(b.path, "DeviceID"), "KALIX:4000000001");
        EXPECT_EQ(key(b.path, "SystemName"), "KALIX:4000000001");
        EXPECT_EQ(key(b.path, "CreationClassName"), "KALIX_Battery");
    }
    EXPECT_EQ(text(all.instances[0], "ElementName"), "NVRAM battery");
    EXPECT_EQ(text(all.instances[1], "ElementName"), "RTC battery");
    EXPECT_EQ(text(all.instances[1], "BatteryStatus"), "6");
    // The path comes from the second battery, yet the answer is the first one's "NVRAM card",
    // because both share the same keys. The property list asks for Description alone, so
    // BatteryStatus must be absent.
    cimom::Outcome one = cimom::getInstance(all.instances[1].path, cimom::PropertyList(std::vector<std::string>{"Description"}));
    ASSERT_TRUE(one.ok()) << one.effectiveMessage();
    EXPECT_EQ(text(one.instances.at(0), "Description"), "NVRAM card");
    EXPECT_EQ(text(one.instances.at(0), "BatteryStatus"), "<absent>");
    // A filer without batteries, and a device that is not the system's.
    for (const auto &[keyName, value] : std::vector<std::pair<const char *, const char *>>{
             {"SystemName", "KALIX:4000000002"}, {"DeviceID", "KALIX:4000000001-none"}}) {
        cimom::PathData none = all.instances[0].path;
        none.setKey(keyName, cimom::Value::ofString(value));
        // For the filer without batteries both keys are changed, so the path is consistent and
        // fails only because nothing is there. In the DeviceID case SystemName stays as it was, so
        // the mismatch between the two keys is what fails.
        if (std::string(keyName) == "SystemName")
            none.setKey("DeviceID", cimom::Value::ofString(value));
        cimom::Outcome missing = cimom::getInstance(none);
        EXPECT_EQ(missing.effectiveRc(), CMPI_RC_ERR_NOT_FOUND) << value;
        EXPECT_EQ(missing.effectiveMessage(), "No such instance") << value;
    }
}

// ---- Software identities ----

TEST(SoftwareIdentity, EachLicensedServiceCarriesTheFilersVersions) {
    cimom::Outcome names = cimom::enumerateInstanceNames(classPath("KALIX_SoftwareIdentity"));
    ASSERT_TRUE(names.ok()) << names.effectiveMessage();
    std::vector<std::string> ids;
    for (const auto &p : names.paths)
        ids.push_back(key(p, "InstanceID"));
    EXPECT_EQ(ids, (std::vector<std::string>{"KALIX:4000000001:nfs", "KALIX:4000000001:iscsi",
                                             "KALIX:4000000002:cifs"}))
        << "licensed services only; names need no version";

    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_SoftwareIdentity"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    // The failed version call drops that filer's instance without failing the whole enumeration:
    // three names were listed above, but only the two from the clustered filer come back here.
    ASSERT_EQ(all.instances.size(), 2u) << "a filer whose versions cannot be read gives no instances";
    for (const auto &s : all.instances) {
        EXPECT_EQ(text(s, "VersionString"), "KalixOS Release 8.1.2");
        EXPECT_EQ(text(s, "MajorVersion"), "1");
        EXPECT_EQ(text(s, "MinorVersion"), "9");
        EXPECT_EQ(text(s, "Manufacturer"), "Corvex Inc.");
    }
    cimom::Outcome one = cimom::getInstance(idPath("KALIX_SoftwareIdentity", "KALIX:4000000001:iscsi"));
    ASSERT_TRUE(one.ok()) << one.effectiveMessage();
    EXPECT_EQ(text(one.instances.at(0), "VersionString"), "KalixOS Release 8.1.2");
    // Two different causes give the same answer: the first service is present but not licensed,
    // while the second is licensed and listed by name, but its filer's versions cannot be read.
    for (const char *id : {"KALIX:4000000001:cifs", "KALIX:4000000002:cifs"}) {
        cimom::Outcome missing = cimom::getInstance(idPath("KALIX_SoftwareIdentity", id));
        EXPECT_EQ(missing.effectiveRc(), CMPI_RC_ERR_NOT_FOUND) << id;
        EXPECT_EQ(missing.effectiveMessage(), "Instance not found") << id;
    }
}

// ---- Registered profiles and subprofiles ----

TEST(RegisteredSubProfile, TheFixedTableOnceWhateverTheFilers) {
    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_RegisteredSubProfile"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    ASSERT_EQ(all.instances.size(), 36u);
    EXPECT_EQ(key(all.instances.front().path, "InstanceID"), "KALIX:iSCSI Target Ports:1.2.0");
    const cimom::InstanceData &last = all.instances.back();
    // This id has no version suffix although RegisteredVersion is 1.4.0, unlike the first entry,
    // so an id cannot be assembled from name and version for every row.
    EXPECT_EQ(key(last.path, "InstanceID"), "KALIX:Capacity Utilization");
    EXPECT_EQ(text(last, "RegisteredOrganization"), "1");
    EXPECT_EQ(text(last, "OtherRegisteredOrganization"), "Data KALIX");
    EXPECT_EQ(text(last, "RegisteredVersion"), "1.4.0");
    const cimom::InstanceData *quotas = withKey(all.instances, "InstanceID", "KALIX:FileSystem Quotas:1.2.0");
    ASSERT_NE(quotas, nullptr);
    EXPECT_EQ(text(*quotas, "RegisteredName"), "FileSystem Quotas");
    EXPECT_EQ(text(*quotas, "RegisteredOrganization"), "11");
    // The property is left out altogether for organization 11, not returned as null; the last
    // entry, with organization 1, does carry it.
    EXPECT_EQ(text(*quotas, "OtherRegisteredOrganization"), "<absent>");
    EXPECT_EQ(text(*quotas, "AdvertiseTypes"), "2");
    cimom::Outcome one = cimom::getInstance(idPath("KALIX_RegisteredSubProfile", "KALIX:Health:1.2.0"));
    ASSERT_TRUE(one.ok()) << one.effectiveMessage();
    // Ids match exactly: the first differs from an existing one only in its version, the second
    // only in letter case.
    for (const char *id : {"KALIX:Health:1.4.0", "kalix:health:1.2.0"}) {
        cimom::Outcome missing = cimom::getInstance(idPath("KALIX_RegisteredSubProfile", id));
        EXPECT_EQ(missing.effectiveRc(), CMPI_RC_ERR_NOT_FOUND) << id;
        EXPECT_EQ(missing.effectiveMessage(), "KALIX_RegisteredSubProfile No such instance") << id;
    }
}

// ---- The agent and its profiles ----

std::vector<std::string> classesOf(const std::vector<cimom::PathData> &paths, const char *role) {
    std::vector<std::string> out;
    for (const auto &p : paths) {
        const cimom::Value *v = role != nullptr ? p.key(role) : nullptr;
        out.push_back(role == nullptr ? p.className : v != nullptr && v->ref ? v->ref->className : "?");
    }
    return out;
}

TEST(ProfileSoftwareIdentity, AnAgentImplementsEverySubprofileAndProfile) {
    cimom::Outcome agents = cimom::enumerateInstanceNames(classPath("KALIX_SMIAgentSoftware"));
    ASSERT_TRUE(agents.ok()) << agents.effectiveMessage();
    ASSERT_EQ(agents.paths.size(), 3u) << "one agent per filer";
    const cimom::PathData &agent = agents.paths[0];

    cimom::AssocOptions o;
    o.assocClass = "KALIX_ProfileSoftwareIdentity";
    // References are filtered by the association's name as result class, whereas the associator
    // calls give it as the association class, so two option sets are needed.
    cimom::AssocOptions byRef;
    byRef.resultClass = "KALIX_ProfileSoftwareIdentity";
    cimom::Outcome refs = cimom::referenceNames(agent, byRef);
    ASSERT_TRUE(refs.ok()) << refs.effectiveMessage();
    std::vector<std::string> dependents = classesOf(refs.paths, "Dependent");
    // 36 subprofiles plus 4 profiles. This check has to be fatal, since the ranges below start or
    // end at offset 36 and would run past a shorter vector.
    ASSERT_EQ(dependents.size(), 40u);
    EXPECT_TRUE(std::all_of(dependents.begin(), dependents.begin() + 36,
                            [](const std::string &c) { return c == "KALIX_RegisteredSubProfile"; }))
        << "subprofiles first";
    EXPECT_TRUE(std::all_of(dependents.begin() + 36, dependents.end(),
                            [](const std::string &c) { return c == "KALIX_RegisteredProfile"; }));

    // An empty class name stands for no result filter, so the last row must give the sum of the
    // other two, 4 + 36 = 40.
    for (const auto &[resultClass, count] : std::vector<std::pair<std::string, std::size_t>>{
             {"KALIX_RegisteredProfile", 4}, {"KALIX_RegisteredSubProfile", 36}, {"", 40}}) {
        SCOPED_TRACE(resultClass);
        cimom::AssocOptions r = o;
        if (!resultClass.empty())
            r.resultClass = resultClass;
        cimom::Outcome related = cimom::associatorNames(agent, r);
        ASSERT_TRUE(related.ok()) << related.effectiveMessage();
        EXPECT_EQ(related.paths.size(), count);
    }

    // From a subprofile: every agent the CIMOM serves.
    cimom::Outcome fromSub = cimom::associators(idPath("KALIX_RegisteredSubProfile", "KALIX:Job Control:1.3.0"), o);
    ASSERT_TRUE(fromSub.ok()) << fromSub.effectiveMessage();
    EXPECT_EQ(fromSub.instances.size(), 3u);
    for (const auto &a : fromSub.instances)
        EXPECT_EQ(a.path.className, "KALIX_SMIAgentSoftware");
    // An unknown starting object gives success with an empty list, not the not-found error that
    // getInstance returns.
    cimom::Outcome fromNothing = cimom::referenceNames(idPath("KALIX_RegisteredSubProfile", "KALIX:Nothing"), byRef);
    ASSERT_TRUE(fromNothing.ok()) << fromNothing.effectiveMessage();
    EXPECT_TRUE(fromNothing.paths.empty());

    // getInstance: both ends must exist, each through its own class's model.
    cimom::Outcome good = cimom::getInstance(refs.paths.back());
    EXPECT_TRUE(good.ok()) << good.effectiveMessage();
    // The last reference points at a profile and the first at a subprofile, following the order
    // checked above. One copy gets a Dependent that exists but is an agent, the other keeps the
    // right class with an id that does not exist; both must fail alike.
    cimom::PathData wrong = refs.paths.back();
    wrong.setKey("Dependent", cimom::Value::ofRef(agent));
    cimom::PathData gone = refs.paths.front();
    gone.setKey("Dependent", cimom::Value::ofRef(idPath("KALIX_RegisteredSubProfile", "KALIX:Health:9.9.9")));
    for (const cimom::PathData &p : {wrong, gone}) {
        cimom::Outcome missing = cimom::getInstance(p);
        EXPECT_EQ(missing.effectiveRc(), CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(missing.effectiveMessage(), "KALIX_ProfileSoftwareIdentityInstance not found");
    }

    // The enumeration walks each filer's agent.
    cimom::Outcome every = cimom::enumerateInstanceNames(classPath("KALIX_ProfileSoftwareIdentity"));
    ASSERT_TRUE(every.ok()) << every.effectiveMessage();
    // Three agents times forty links gives 120; the off-line filer's agent counts too.
    EXPECT_EQ(every.paths.size(), 3u * 40u);
}

TEST(RemoteServiceAccessPoint, EachFilerHostsTheAddressOfItsManagementAPI) {
    cimom::Outcome all = cimom::enumerateInstances(classPath("KALIX_RemoteServiceAccessPoint"));
    ASSERT_TRUE(all.ok()) << all.effectiveMessage();
    ASSERT_EQ(all.instances.size(), 3u);
    const cimom::InstanceData *pair = withKey(all.instances, "SystemName", "KALIX:4000000001");
    ASSERT_NE(pair, nullptr);
    // The port is known only once the simulator runs, so the expected address is built here. The
    // same text must appear both as the Name key and as AccessInfo.
    const std::string url = "http://127.0.0.1:" + std::to_string(gEnv->sim.port("pair"));
    EXPECT_EQ(key(pair->path, "Name"), url);
    EXPECT_EQ(text(*pair, "AccessInfo"), url);
    EXPECT_EQ(text(*pair, "InfoFormat"), "200");
    cimom::Outcome one = cimom::getInstance(pair->path);
    EXPECT_TRUE(one.ok()) << one.effectiveMessage();
}

}  // namespace
