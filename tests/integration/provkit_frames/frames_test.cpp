// Request frames over a model library built for these tests and three
// registered filers, one of which the model reports as down.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

#include "held_libraries.h"

namespace cimom = kalix::cimom;
using cimom::Expect;
using cimom::Value;

namespace {

// The path contains a slash, so dlopen takes exactly this file and does not search the library
// directories.
const std::string kModel = std::string(FRAME_MODEL_DIR) + "/libframetestmodel.so";
const char *const kFilerLogPrefix = "Unable to get Storage System data: ";

// The filer list is read from the data directory once per process: point it at
// a directory of this run before anything touches the list.
class DataDir : public ::testing::Environment {
public:
    void SetUp() override {
        // Has to be a writable array, as mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/provkit_frames_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("KALIX_DATA_DIR", dir_.c_str(), 1);
        // A refused port answers at once when the cache tries to read a filer.
        setenv("KALIX_CONNECT_TIMEOUT", "1", 1);
    }
    void TearDown() override {
        // The removal waits until all tests have finished, since the registered filers belong to
        // this directory for the whole run.
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir_;
    }

private:
    std::string dir_;
};
::testing::Environment *const gDataDir = ::testing::AddGlobalTestEnvironment(new DataDir);

// Gives an empty string for a status without a message, so that it can be compared and streamed
// without a null check at each use.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// Collects the lines about filers that could not be read, and on the way checks that each has
// severity 1 and no message ID. Trace lines are passed over, so callers can compare the whole list
// of texts.
std::vector<std::string> filerLogLines() {
    std::vector<std::string> out;
    for (const auto &l : cimom::logLines())
        if (!l.trace && l.text.rfind(kFilerLogPrefix, 0) == 0) {
            EXPECT_EQ(l.severity, 1);
            EXPECT_TRUE(l.id.empty()) << l.id;
            out.push_back(l.text);
        }
    return out;
}

// The ID decides how the model answers, while the host is what the log line shows; tests give each
// filer a different host to tell them apart.
struct FilerSpec {
    const char *id;
    const char *host;
};

class FramesTest : public ::testing::Test {
protected:
    // The filer that is down stands between two good ones, so a test sees both that earlier
    // answers are kept and that later filers are still asked. The log is cleared after
    // registration so that only the request's own lines count.
    void SetUp() override {
        broker = kalixCimomBroker();
        ASSERT_NE(broker, nullptr);
        initProvKit(broker);
        setFilers({{"f1", "127.0.0.1"}, {"f2-down", "127.0.0.2"}, {"f3", "127.0.0.3"}});
        cimom::clearLog();
        ctx = cimom::newContext();
    }

    // Makes the registered filers exactly these, in this order.
    void setFilers(const std::vector<FilerSpec> &filers) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        KVRList *now = getFilers(&st, broker);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        // Walks the list that getFilers returned while removing each filer from the registered
        // ones; the list itself is freed after the walk because the loop still reads from it.
        for (KVRListIter *p = KVRList_getFirst(now); p; p = KVRList_getNext(now, p)) {
            removeFilerFromList(broker, &st, static_cast<Filer *>(KVRList_getElement(p)));
            ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        }
        freeFilers(now);
        for (const FilerSpec &f : filers) {
            Filer *rec = newFiler(f.id, f.host, "root", "pw", CX_HTTP, 1, CX_FILER);
            ASSERT_NE(rec, nullptr);
            CMPIStatus added = addFilerToList(broker, rec);
            ASSERT_EQ(added.rc, CMPI_RC_OK) << msgOf(added);
        }
    }

    // Without keys the path addresses the class, as the enumerations need. The get test passes a
    // Name key, which the model uses to choose its answer.
    CMPIObjectPath *classPath(const std::string &cls = "KALIX_FrameThing",
                              const std::vector<cimom::Property> &keys = {}) {
        cimom::PathData p;
        p.host = "cimhost";
        p.nameSpace = "root/kalix";
        p.className = cls;
        p.keys = keys;
        return cimom::newObjectPath(p);
    }

    static std::vector<std::string> names(const cimom::Outcome &o) {
        std::vector<std::string> out;
        for (const auto &p : o.paths)
            out.push_back(p.key("Name") ? p.key("Name")->text() : "<none>");
        for (const auto &i : o.instances)
            out.push_back(i.path.key("Name") ? i.path.key("Name")->text() : "<none>");
        return out;
    }

    const CMPIBroker *broker = nullptr;
    cimom::Scope scope;
    CMPIContext *ctx = nullptr;
};

TEST_F(FramesTest, EnumerationSkipsTheFilerThatIsDownAndLogsItOnce) {
    // Each good filer gives two objects, in the order in which the filers were registered. For
    // f2-down the model returns a filled array together with its error, so the absence of
    // f2-down-0 and f2-down-1 shows that such an array is dropped.
    const std::vector<std::string> expected = {"f1-0", "f1-1", "f3-0", "f3-1"};
    for (int withInstances : {0, 1}) {
        SCOPED_TRACE(withInstances ? "instances" : "names");
        // Each pass has to start with an empty log, or the second would also see the first one's
        // line about f2-down.
        cimom::clearLog();
        cimom::Recorder rec(withInstances ? Expect::Instances : Expect::Paths);
        // The same frame serves both kinds of enumeration; the flag chooses whether the model is
        // asked for instances or for names.
        CMPIStatus st = enumerateInstances(broker, ctx, rec.result(), classPath(), withInstances,
                                           nullptr, kModel.c_str());
        cimom::Outcome o = rec.outcome(st);
        EXPECT_EQ(o.rc, CMPI_RC_OK) << o.message;
        EXPECT_TRUE(o.violations.empty()) << o.violations.front();
        EXPECT_EQ(o.doneCount, 1);
        EXPECT_EQ(names(o), expected);
        // Checks the kind that was not asked for: no paths may come with instances, and no
        // instances with names.
        EXPECT_EQ(withInstances ? o.paths.size() : o.instances.size(), 0u);
        if (withInstances) {
            // The property comes from the model and differs from the key "f1-0", so this shows
            // that the model's own instance was delivered.
            EXPECT_EQ(o.instances.at(0).property("Name")->text(), "f1");
        }
        EXPECT_EQ(filerLogLines(), std::vector<std::string>{
                                       "Unable to get Storage System data: 127.0.0.2, reason: "
                                       "filer f2-down is down"});
        // Checked in each pass, since a reference left by one request would keep the library
        // mapped for the next.
        EXPECT_EQ(kalix::test::heldReferences(kModel), 0) << "the request did not unload its model";
        // Clears the status once the outcome has been taken from it, so nothing of it is carried
        // on.
        clearCMPIError(broker, &st);
    }
}

TEST_F(FramesTest, EnumerationWithoutFilersOrWithAnEmptyAnswer) {
    // With no filers the model has nothing to answer for, and the result is still a success that
    // is ended once and holds no paths.
    setFilers({});
    {
        cimom::Recorder rec(Expect::Paths);
        CMPIStatus st = enumerateInstances(broker, ctx, rec.result(), classPath(), 0, nullptr,
                                           kModel.c_str());
        cimom::Outcome o = rec.outcome(st);
        EXPECT_EQ(o.rc, CMPI_RC_OK);
        EXPECT_EQ(o.doneCount, 1);
        EXPECT_TRUE(o.paths.empty());
    }
    // For the ID "empty" the model returns a null array with an OK status. That is not a failure:
    // it leaves a trace line but no filer log line, and f9 is still asked.
    setFilers({{"empty", "127.0.0.1"}, {"f9", "127.0.0.9"}});
    cimom::clearLog();
    cimom::Recorder rec(Expect::Paths);
    CMPIStatus st =
        enumerateInstances(broker, ctx, rec.result(), classPath(), 0, nullptr, kModel.c_str());
    cimom::Outcome o = rec.outcome(st);
    EXPECT_EQ(o.rc, CMPI_RC_OK);
    EXPECT_EQ(o.doneCount, 1);
    EXPECT_EQ(names(o), (std::vector<std::string>{"f9-0", "f9-1"}));
    // Looks through all lines and remembers a hit, because other trace lines may stand before or
    // after the expected one.
    bool traced = false;
    for (const auto &l : cimom::logLines())
        traced = traced || (l.trace && l.text == "Null array returned");
    EXPECT_TRUE(traced);
    EXPECT_TRUE(filerLogLines().empty());
}

TEST_F(FramesTest, MissingModelLibraryFailsEveryFrameAndStillEndsTheResult) {
    const std::string missing = std::string(FRAME_MODEL_DIR) + "/libnosuchmodel.so";
    const std::string prefix = "Unable to load '" + missing + "', system error message: ";
    // One out argument object is enough for the loop, since only the method frame takes it and no
    // model is loaded that could write to it.
    CMPIArgs *out = cimom::newArgs({});
    // Runs one request frame per pass: enumerate, get, set, delete and, as the default case, the
    // method call. Each has its own Recorder, so the end of the result is counted for each frame
    // by itself.
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        cimom::Recorder rec;
        CMPIStatus st;
        switch (frame) {
        case 0: st = enumerateInstances(broker, ctx, rec.result(), classPath(), 1, nullptr, missing.c_str()); break;
        case 1: st = getProviderInstance(broker, ctx, rec.result(), classPath(), nullptr, missing.c_str()); break;
        case 2: st = setProviderInstance(broker, ctx, rec.result(), classPath(), nullptr, nullptr, missing.c_str()); break;
        case 3: st = deleteProviderInstance(broker, ctx, rec.result(), classPath(), missing.c_str()); break;
        default: st = invokeProviderMethod(broker, ctx, rec.result(), classPath(), "Echo", nullptr, out, missing.c_str()); break;
        }
        cimom::Outcome o = rec.outcome(st);
        EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(o.message.rfind(prefix, 0), 0u) << o.message;
        // The text after the prefix comes from the system and varies, so the test asks only that
        // there is some.
        EXPECT_GT(o.message.size(), prefix.size()) << "the system's reason is missing";
        EXPECT_EQ(o.doneCount, 1);
        EXPECT_TRUE(o.instances.empty() && o.paths.empty() && o.data.empty());
        clearCMPIError(broker, &st);
    }
}

TEST_F(FramesTest, GetHandsOverWhatTheModelLeftInTheStatus) {
    // The status decides, not the returned pointer alone. "leftfailed" returns an instance but
    // does not touch the status, and the expected failure shows that the frame hands the model a
    // status already set to failed. "nullok" is the reverse: an OK status with no instance becomes
    // NOT_FOUND.
    struct {
        const char *name;
        CMPIrc rc;
        const char *message;
        size_t instances;
    } cases[] = {
        {"good", CMPI_RC_OK, "", 1},
        {"leftfailed", CMPI_RC_ERR_FAILED, "", 0},
        {"error", CMPI_RC_ERR_NOT_FOUND, "no such thing", 0},
        {"nullok", CMPI_RC_ERR_NOT_FOUND, "No instance returned", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        cimom::Recorder rec(Expect::Instances);
        auto before = cimom::objectStats();
        CMPIStatus st = getProviderInstance(broker, ctx, rec.result(),
                                            classPath("KALIX_FrameThing", {{"Name", Value::ofString(c.name)}}),
                                            nullptr, kModel.c_str());
        // Taken before the outcome is read, so the difference covers only the request itself and
        // the making of its path.
        auto after = cimom::objectStats();
        cimom::Outcome o = rec.outcome(st);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.doneCount, 1);
        EXPECT_TRUE(o.violations.empty());
        EXPECT_EQ(o.instances.size(), c.instances);
        if (std::string(c.name) == "leftfailed") {
            // Adds up both release counters, so the check holds whichever of the two a release is
            // counted under.
            EXPECT_GT(after.releasedByCaller + after.ignoredReleases,
                      before.releasedByCaller + before.ignoredReleases)
                << "the instance of a failed get is released";
        }
        clearCMPIError(broker, &st);
    }
}

TEST_F(FramesTest, MethodReturnsItsValueOrItsError) {
    {
        cimom::Recorder rec(Expect::Data);
        CMPIArgs *out = cimom::newArgs({});
        CMPIStatus st = invokeProviderMethod(broker, ctx, rec.result(), classPath(), "Echo",
                                             cimom::newArgs({}), out, kModel.c_str());
        cimom::Outcome o = rec.outcome(st);
        EXPECT_EQ(o.rc, CMPI_RC_OK) << o.message;
        EXPECT_EQ(o.doneCount, 1);
        ASSERT_EQ(o.data.size(), 1u);
        EXPECT_EQ(o.data[0].type, CMPI_uint32);
        EXPECT_EQ(o.data[0].asUint(), 7u);
        // The model writes into the argument object the caller passed in, so the value is read
        // from that same object after the call.
        CMPIData arg = out->ft->getArg(out, "Out", nullptr);
        ASSERT_EQ(arg.type, CMPI_string);
        EXPECT_STREQ(arg.value.string->ft->getCharPtr(arg.value.string, nullptr), "x");
    }
    // For any method but "Echo" the model returns a value structure along with its error. The
    // empty data list below shows that the value is not delivered when the status has failed.
    cimom::Recorder rec(Expect::Data);
    CMPIStatus st = invokeProviderMethod(broker, ctx, rec.result(), classPath(), "Other",
                                         cimom::newArgs({}), cimom::newArgs({}), kModel.c_str());
    cimom::Outcome o = rec.outcome(st);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(o.message, "method failed");
    EXPECT_EQ(o.doneCount, 1);
    EXPECT_TRUE(o.data.empty());
    clearCMPIError(broker, &st);
}

TEST_F(FramesTest, SetAndDeleteCallOnlyEntryPointsTheLoaderFilled) {
    // The instance loader looks setInstanceImpl up only under the storage
    // volume model's file name: keep our copy loaded by path so that the bare
    // name finds it.
    const std::string svPath = std::string(FRAME_MODEL_DIR) + "/sv/" KVR_MODEL_STORAGEVOLUME_SO;
    void *keep = dlopen(svPath.c_str(), RTLD_NOW);
    ASSERT_NE(keep, nullptr) << dlerror();
    // A null lib stands for the plain test model. Each row gives the Accept value put on the
    // instance and the code and number of instances expected back.
    struct {
        const char *lib;
        bool accept;
        CMPIrc rc;
        size_t instances;
    } cases[] = {
        {KVR_MODEL_STORAGEVOLUME_SO, true, CMPI_RC_OK, 1},
        {KVR_MODEL_STORAGEVOLUME_SO, false, CMPI_RC_ERR_INVALID_PARAMETER, 0},
        {nullptr, true, CMPI_RC_ERR_NOT_SUPPORTED, 0},   // the plain test model
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.lib != nullptr ? c.lib : "plain");
        cimom::InstanceData d;
        d.path.nameSpace = "root/kalix";
        d.path.className = "KALIX_FrameThing";
        // The model reads this property: true makes it return 1 with an OK status, false makes it
        // raise INVALID_PARAMETER.
        d.setProperty("Accept", Value::ofBool(c.accept));
        cimom::Recorder rec(Expect::Instances);
        CMPIStatus st = setProviderInstance(broker, ctx, rec.result(), classPath(),
                                            cimom::newInstance(d), nullptr,
                                            c.lib != nullptr ? c.lib : kModel.c_str());
        cimom::Outcome o = rec.outcome(st);
        EXPECT_EQ(o.rc, c.rc) << o.message;
        EXPECT_EQ(o.doneCount, 1);
        // An accepted instance is handed back in the result, so success gives one instance and a
        // refusal none.
        EXPECT_EQ(o.instances.size(), c.instances);
        clearCMPIError(broker, &st);
    }
    // Closed only after the loop, because the first two rows load the model by its bare name and
    // depend on this copy.
    dlclose(keep);

    // The model has no entry point for deleting, so the frame answers NOT_SUPPORTED and still ends
    // the result once.
    cimom::Recorder rec(Expect::Nothing);
    CMPIStatus st = deleteProviderInstance(broker, ctx, rec.result(), classPath(), kModel.c_str());
    cimom::Outcome o = rec.outcome(st);
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(o.doneCount, 1);
    clearCMPIError(broker, &st);
}

TEST_F(FramesTest, BaseImplNamesComeFromTheNamedModelOnOneFiler) {
    // This filer is never registered; the call works on the filer it is given and not on the
    // registered list.
    Filer *f = newFiler("f7", "127.0.0.7", "root", "pw", CX_HTTP, 1, CX_FILER);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIArray *a = getBaseImplInstNames(broker, ctx, &st, classPath("KALIX_Source"), f,
                                        "KALIX_Base", kModel.c_str());
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->ft->getSize(a, nullptr), 2u);
    // The second element is read, so the expected name is "f7-1". Its class is the base class
    // asked for, while the namespace is carried over from the source path.
    cimom::PathData p = cimom::toPathData(a->ft->getElementAt(a, 1, nullptr).value.ref);
    EXPECT_EQ(p.className, "KALIX_Base");
    EXPECT_EQ(p.nameSpace, "root/kalix");
    EXPECT_EQ(p.key("Name")->text(), "f7-1");
    freeCMPIArray(a);

    // Uses the same status again, which was OK after the first call, so the failed code checked
    // next comes from this one. A model that cannot be loaded gives a null array.
    EXPECT_EQ(getBaseImplInstNames(broker, ctx, &st, classPath(), f, "KALIX_Base",
                                   "/nonexistent/libx.so"),
              nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st).rfind("Unable to load '/nonexistent/libx.so'", 0), 0u);
    clearCMPIError(broker, &st);
    // The test made this filer and never added it to the list, so it has to free it itself.
    freeFiler(f);
}

} // namespace
