// Entry providers through the stand-in CIMOM, each forwarding to a test model
// that stands under the model file name its provider names, with two managed
// filers of which the first fails.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

namespace cimom = kalix::cimom;

namespace {

// One managed filer to register. The ID also steers the test model: one that contains "down" makes
// the model fail, any other is echoed back as the object's Name.
struct FilerSpec {
    const char *id;
    const char *host;
};

// The failing filer stands first, so an answer of "f2" shows that the request went on after the
// failure instead of stopping at it.
const std::vector<FilerSpec> kTwoFilers = {{"f1-down", "127.0.0.2"}, {"f2", "127.0.0.3"}};

// Turns a missing message, or one without characters, into an empty string, because building a
// std::string from a null pointer is undefined.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// The data directory of this run, and the test models under their model names.
class Setting : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters in place, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/provider_shims_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Global environments are set up before the first test's fixture, so both variables are in
        // place before setFilers first asks for the filer list.
        setenv("KALIX_DATA_DIR", dir_.c_str(), 1);
        setenv("KALIX_CONNECT_TIMEOUT", "1", 1);
        for (const char *name : {"logicalfile", "privilegemanagementservice", "fileexportcaps",
                                 "registeredprofile", "storagevolume"}) {
            std::string file = std::string(SHIM_MODEL_DIR) + "/libshimtest_" + name + ".so";
            // All the models export the same entry names, so RTLD_LOCAL keeps their symbols apart.
            // The handles stay open for the whole run, which keeps the libraries mapped and their
            // call counters alive between requests.
            void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(h, nullptr) << dlerror();
            models()[name] = h;
        }
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir_;
    }
    // The map is a function-local static, built on first use, so the static modelCalls helper and
    // the environment share it without depending on initialization order.
    static std::map<std::string, void *> &models() {
        static std::map<std::string, void *> m;
        return m;
    }

private:
    std::string dir_;
};
::testing::Environment *const gSetting = ::testing::AddGlobalTestEnvironment(new Setting);

// Calls of the test model: 0 names, 1 instances, 2 with no filer, 3 set.
int modelCalls(const std::string &model, int which) {
    using Calls = int (*)(int);
    // The lookup goes through this model's own handle, so it reads that library's counters and not
    // those of another model with the same symbol. A name that SetUp did not load makes at()
    // throw; a library without the symbol gives -1.
    auto f = reinterpret_cast<Calls>(dlsym(Setting::models().at(model), "shimTestModelCalls"));
    return f != nullptr ? f(which) : -1;
}

class ShimForward : public ::testing::Test {
protected:
    // The broker has to be known before setFilers uses it, and the log is cleared last so that a
    // test sees no lines from registering the filers.
    void SetUp() override {
        broker = kalixCimomBroker();
        initProvKit(broker);
        setFilers(kTwoFilers);
        cimom::clearLog();
    }

    // Replaces the registered filers: removes what getFilers reports, then adds the given ones in
    // order. Tests may call it again midway, and an empty vector leaves no filer registered.
    void setFilers(const std::vector<FilerSpec> &filers) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        KVRList *now = getFilers(&st, broker);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        for (KVRListIter *p = KVRList_getFirst(now); p; p = KVRList_getNext(now, p)) {
            removeFilerFromList(broker, &st, static_cast<Filer *>(KVRList_getElement(p)));
            ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        }
        // The list is freed only after the walk, since the loop reads both its iterators and its
        // Filer elements.
        freeFilers(now);
        for (const FilerSpec &f : filers) {
            Filer *rec = newFiler(f.id, f.host, "root", "pw", CX_HTTP, 1, CX_FILER);
            ASSERT_NE(rec, nullptr);
            CMPIStatus added = addFilerToList(broker, rec);
            ASSERT_EQ(added.rc, CMPI_RC_OK) << msgOf(added);
        }
    }

    // The path carries no keys, which is enough to enumerate a class. Tests that address one
    // object add the Name key themselves.
    static cimom::PathData classPath(const std::string &cls) {
        cimom::PathData p;
        p.nameSpace = "root/kalix";
        p.className = cls;
        return p;
    }

    // Flattens an outcome to its Name values, paths first, then instances. For instances it reads
    // the property, not the path key. A missing Name becomes "?", so it shows up as a mismatch
    // instead of a null dereference.
    static std::vector<std::string> names(const cimom::Outcome &o) {
        std::vector<std::string> out;
        for (const auto &p : o.paths)
            out.push_back(p.key("Name") != nullptr ? p.key("Name")->text() : "?");
        for (const auto &i : o.instances)
            out.push_back(i.property("Name") != nullptr ? i.property("Name")->text() : "?");
        return out;
    }

    // Keeps the log lines that start with the prefix and leaves out trace lines; rfind with
    // position 0 can match only at the start of the text.
    static std::vector<cimom::LogLine> logged(const std::string &prefix) {
        std::vector<cimom::LogLine> out;
        for (const auto &l : cimom::logLines())
            if (!l.trace && l.text.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }

    const CMPIBroker *broker = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(ShimForward, CurrentFormHandsEveryRequestToItsModel) {
    // The counters run on for the life of the library, so tests compare against a value taken just
    // before the request.
    const int before = modelCalls("logicalfile", 0);
    cimom::Outcome o = cimom::enumerateInstanceNames(classPath("KALIX_LogicalFile"));
    EXPECT_TRUE(o.ok()) << o.effectiveMessage();
    EXPECT_EQ(names(o), Names{"f2"});
    // The model counts a call before it checks whether the filer is down, so f1-down and f2 give
    // two calls although only f2 yields a name.
    EXPECT_EQ(modelCalls("logicalfile", 0), before + 2) << "one model call per managed filer";

    o = cimom::enumerateInstances(classPath("KALIX_LogicalFile"));
    EXPECT_TRUE(o.ok()) << o.effectiveMessage();
    EXPECT_EQ(names(o), Names{"f2"});

    cimom::PathData one = classPath("KALIX_LogicalFile");
    one.setKey("Name", cimom::Value::ofString("f2"));
    o = cimom::getInstance(one);
    EXPECT_TRUE(o.ok()) << o.effectiveMessage();
    // The request's key is "f2", but the model sets the Name property to "got", which shows that
    // the instance came from the model and not from the request.
    EXPECT_EQ(names(o), Names{"got"});
}

TEST_F(ShimForward, MethodCallsReachTheModel) {
    cimom::PathData svc = classPath("KALIX_PrivilegeManagementService");
    svc.setKey("Name", cimom::Value::ofString("f2"));
    cimom::Outcome o = cimom::invokeMethod(svc, "AssignAccess", {});
    EXPECT_TRUE(o.ok()) << o.effectiveMessage();
    ASSERT_EQ(o.data.size(), 1u);
    // The model answers 42 and copies the method name into the Echo argument, so both the return
    // value and the out argument are seen to travel back.
    EXPECT_EQ(o.data[0].asUint(), 42u);
    ASSERT_EQ(o.outArgs.size(), 1u);
    EXPECT_EQ(o.outArgs[0].name, "Echo");
    EXPECT_EQ(o.outArgs[0].value.text(), "AssignAccess");
}

TEST_F(ShimForward, StorageVolumeHandsModifyToTheModel) {
    cimom::PathData vol = classPath("KALIX_StorageVolume");
    vol.setKey("Name", cimom::Value::ofString("f2"));
    cimom::InstanceData inst;
    inst.path = vol;
    inst.setProperty("ElementName", cimom::Value::ofString("renamed"));
    const int before = modelCalls("storagevolume", 3);
    cimom::Outcome o = cimom::modifyInstance(vol, inst);
    // The set frame hands the accepted instance back to the result, which the
    // stand-in refuses for a modify request; what counts here is that the
    // change reached the model and the result was ended once.
    EXPECT_NE(o.rc, CMPI_RC_ERR_NOT_SUPPORTED) << o.message;
    EXPECT_EQ(o.doneCount, 1);
    EXPECT_EQ(modelCalls("storagevolume", 3), before + 1);

    // Every other current-form provider refuses the change.
    cimom::PathData file = classPath("KALIX_LogicalFile");
    // Only the path changes; the instance keeps the ElementName property of the first request, so
    // the class is what differs between the two outcomes.
    file.setKey("Name", cimom::Value::ofString("f2"));
    inst.path = file;
    o = cimom::modifyInstance(file, inst);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(o.doneCount, 1);
}

TEST_F(ShimForward, OlderFormLogsTheFailingFilerAndAnswersForTheOthers) {
    for (bool withInstances : {false, true}) {
        // Cleared in each pass, because the check below expects exactly one line from this
        // enumeration alone.
        cimom::clearLog();
        cimom::Outcome o = withInstances
                               ? cimom::enumerateInstances(classPath("KALIX_FileExportCapabilities"))
                               : cimom::enumerateInstanceNames(classPath("KALIX_FileExportCapabilities"));
        EXPECT_TRUE(o.ok()) << o.effectiveMessage();
        EXPECT_EQ(o.rc, CMPI_RC_OK);
        EXPECT_EQ(names(o), Names{"f2"}) << withInstances;
        auto lines = logged("Unable to get Filer data: ");
        ASSERT_EQ(lines.size(), 1u);
        // The line names the filer by host, not by ID, and ends with the message the model put in
        // its status.
        EXPECT_EQ(lines[0].text, "Unable to get Filer data: 127.0.0.2, reason: filer is down");
        EXPECT_EQ(lines[0].severity, CMPI_SEV_ERROR);
        EXPECT_TRUE(lines[0].id.empty()) << lines[0].id;
    }
    cimom::PathData one = classPath("KALIX_FileExportCapabilities");
    one.setKey("Name", cimom::Value::ofString("f2"));
    cimom::Outcome o = cimom::getInstance(one);
    EXPECT_TRUE(o.ok()) << o.effectiveMessage();
    EXPECT_EQ(names(o), Names{"got"});
}

TEST_F(ShimForward, FilerlessFormCallsItsModelOnceWithNoFiler) {
    // The second pass has no filers at all. Getting the same single call in both passes shows that
    // the request does not loop over the filer list.
    for (const auto &filers : {kTwoFilers, std::vector<FilerSpec>{}}) {
        setFilers(filers);
        const int before = modelCalls("registeredprofile", 2);
        // A call without a filer raises two counters, the one for names and the one for a null
        // filer, so both must go up by exactly one.
        const int namesBefore = modelCalls("registeredprofile", 0);
        cimom::Outcome o = cimom::enumerateInstanceNames(classPath("KALIX_RegisteredProfile"));
        EXPECT_TRUE(o.ok()) << o.effectiveMessage();
        EXPECT_EQ(names(o), Names{"nofiler"});
        EXPECT_EQ(modelCalls("registeredprofile", 2), before + 1) << filers.size() << " filers";
        EXPECT_EQ(modelCalls("registeredprofile", 0), namesBefore + 1);

        o = cimom::enumerateInstances(classPath("KALIX_RegisteredProfile"));
        EXPECT_TRUE(o.ok()) << o.effectiveMessage();
        EXPECT_EQ(names(o), Names{"nofiler"});
    }
}

// A provider whose model is built nowhere (a test provider beside the test models)
// answers with the loader's failure, and still ends the result once.
TEST_F(ShimForward, ProviderWhoseModelIsNotBuiltAnswersWithTheLoadFailure) {
    const std::string providers = cimom::providerDir();
    cimom::setProviderDir(SHIM_MODEL_DIR);
    cimom::Outcome o = cimom::enumerateInstanceNames(classPath("KALIX_ShimTestUnbuilt"));
    // The provider directory is restored right after the request, before the checks, so that later
    // requests find the regular providers again.
    cimom::setProviderDir(providers);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    // Only the start of the message is compared, since the rest is the loader's own text.
    EXPECT_EQ(o.message.rfind("Unable to load 'libshimtest_unbuiltmodel.so'", 0), 0u) << o.message;
    EXPECT_EQ(o.doneCount, 1);
}

}  // namespace
