// The library loaders, the job service table and the job helpers.
//
// Bare-name loads find a test library because the test has loaded it by its
// path first: the dynamic loader then hands out the loaded library for its
// file name, so the libraries never need to lie in build/lib.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

#include "held_libraries.h"

namespace {

// Gives a name with a directory in front. That matters beyond finding the file: the plain instance
// loader treats such a name differently from a bare one.
std::string libPath(const std::string &name) {
    return std::string(KVR_TEST_LIBDIR) + "/" + name;
}

// Holds a status for one test or one row and releases its text at the end of the scope, also when
// an assertion leaves early. In this status 1 means success and 0 failure, so it starts out as a
// success.
struct KStatus {
    KALIXStatus s = {1, nullptr};
    ~KStatus() { clearKALIXStatus(&s); }
    std::string text() const { return s.mErrString ? s.mErrString : ""; }
};

// A CMPI status without a message, or with one that has no characters, gives an empty text, so
// results can be compared and printed without null checks.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *p = st.msg->ft->getCharPtr(st.msg, nullptr);
    return p ? p : "";
}

// The loader's text for a name a library lacks, as the dynamic loader words it.
std::string dlsymError(const std::string &path, const char *name) {
    // The expected wording is produced at run time from the same library and name, because it
    // belongs to the dynamic loader and differs between systems.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    // Drops any earlier error, so that the text read below is the one from dlsym.
    dlerror();
    EXPECT_EQ(dlsym(h, name), nullptr);
    const char *e = dlerror();
    // Copied before dlclose, since a later call into the dynamic loader may overwrite the buffer
    // that dlerror returned.
    std::string text = e ? e : "";
    dlclose(h);
    return text;
}

// The name must be one that cannot be loaded; otherwise the check fails and there is no error text
// to return.
std::string dlopenError(const char *name) {
    EXPECT_EQ(dlopen(name, RTLD_NOW | RTLD_LOCAL), nullptr);
    const char *e = dlerror();
    return e ? e : "";
}

bool isLoaded(const std::string &path) {
    // RTLD_NOLOAD finds a library only if it is already in the process and never brings it in. A
    // successful call still adds a reference, which is why the handle is closed again.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return false;
    dlclose(h);
    return true;
}

// The address stays meaningful after dlclose only while something else holds the library. The
// callers pass libkvrtestfull.so, which the environment below keeps loaded.
void *symbolOf(const std::string &path, const char *name) {
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *p = h ? dlsym(h, name) : nullptr;
    if (h)
        dlclose(h);
    return p;
}

// Loads the model stand-ins by path once, so that their file names resolve.
class PreloadEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The handles are deliberately not closed, which keeps these libraries resident for the
        // whole run. libkvrtestnoexists.so must stay off this list: one test expects no reference
        // to it after a failed load.
        for (const char *name : {"libstoragevolumemodel.so", "libprotocolcontrollermodel.so",
                                 "storagevolumemodel.dll", "protocolcontrollermodel.dll",
                                 "libkvrtestfull.so", "libkvrtestbasic.so"}) {
            // RTLD_LOCAL keeps equal names in several libraries, such as existsImpl, from being
            // resolved across them.
            void *h = dlopen(libPath(name).c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(h, nullptr) << dlerror();
        }
    }
};
// Registration happens while static objects are initialised, before the tests run. The variable
// exists just to make the call, and GoogleTest owns and deletes the environment.
const auto *gPreload = ::testing::AddGlobalTestEnvironment(new PreloadEnvironment);

// ---- Plain family ----

struct InstanceNameCase {
    // The name exactly as it is passed to the loader, and whether the two optional slots must be
    // filled for it.
    std::string fileName;
    bool set;
    bool del;
};

TEST(PlainInstanceLoader, OptionalSlotsFollowTheWholeFileName) {
    // The loader decides by the name it is given, not by what the library exports.
    // "libstoragevolumemodel.so" gets the set slot only; the same library with its directory in
    // front gets neither, and the load still succeeds.
    const std::vector<InstanceNameCase> cases = {
        {"libstoragevolumemodel.so", true, false},
        {"libprotocolcontrollermodel.so", true, true},
        {"storagevolumemodel.dll", true, false},
        {"protocolcontrollermodel.dll", true, true},
        // A directory before the name: not recognised, although the library has both.
        {libPath("libstoragevolumemodel.so"), false, false},
        {libPath("libprotocolcontrollermodel.so"), false, false},
        {"libkvrtestfull.so", false, false},
        // Lacks setInstanceImpl, which no other name needs.
        {libPath("libkvrtestbasic.so"), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileName);
        KStatus ks;
        // The required slots are asserted before they are called below; the optional ones are
        // allowed to be null.
        InstImpl t = KVRLoadInstanceImpl(c.fileName.c_str(), &ks.s);
        ASSERT_NE(t.mHandle, nullptr) << ks.text();
        EXPECT_EQ(ks.s.mRetCode, 1);
        ASSERT_NE(t.mGetInstance, nullptr);
        ASSERT_NE(t.mEnumInstances, nullptr);
        ASSERT_NE(t.mEnumInstNames, nullptr);
        ASSERT_NE(t.mExists, nullptr);
        // The test libraries return a fixed value per function, such as 14 for exists and 15 for
        // set, so a slot filled with the wrong function is noticed. They are called with null
        // arguments throughout.
        EXPECT_EQ(t.mGetInstance(nullptr, nullptr, nullptr, nullptr, nullptr),
                  reinterpret_cast<CMPIInstance *>(0x11));
        EXPECT_EQ(t.mExists(nullptr, nullptr, nullptr, nullptr), 14);
        EXPECT_EQ(t.mSetInstance != nullptr, c.set);
        EXPECT_EQ(t.mDeleteInstance != nullptr, c.del);
        // The comparison above has already reported a slot that is wrongly empty or filled; this
        // guard only avoids a call through null.
        if (t.mSetInstance) {
            EXPECT_EQ(t.mSetInstance(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 15);
        }
        if (t.mDeleteInstance) {
            EXPECT_EQ(t.mDeleteInstance(nullptr, nullptr, nullptr, nullptr), 16);
        }
        // Returns 1 on success, unlike dlclose, for which success is 0.
        EXPECT_EQ(KVRUnloadInstanceImpl(t, &ks.s), 1) << ks.text();
    }
}

TEST(PlainInstanceLoader, MissingExistsImplFailsTheWholeLoad) {
    const std::string path = libPath("libkvrtestnoexists.so");
    // Built before the load under test, because dlsymError opens and closes the same library and
    // must not disturb the reference count checked at the end.
    const std::string expected =
        "Unable to find 'existsImpl', system error message: " + dlsymError(path, "existsImpl");
    KStatus ks;
    InstImpl t = KVRLoadInstanceImpl(path.c_str(), &ks.s);
    EXPECT_EQ(ks.s.mRetCode, 0);
    EXPECT_EQ(ks.text(), expected);
    // One missing required name empties the whole table, including the slots for the other
    // functions, so callers never see a half-filled one.
    EXPECT_EQ(t.mHandle, nullptr);
    EXPECT_EQ(t.mGetInstance, nullptr);
    EXPECT_EQ(t.mEnumInstances, nullptr);
    EXPECT_EQ(t.mEnumInstNames, nullptr);
    EXPECT_EQ(t.mExists, nullptr);
    EXPECT_EQ(t.mSetInstance, nullptr);
    // Zero can be demanded here because the environment does not preload this library.
    EXPECT_EQ(kalix::test::heldReferences(path), 0) << "a failed load must unload the library again";
}

// One plain-family loader: its slots as loaded, and its unload.
struct PlainLoader {
    // The vector returned by load has the handle at index 0 and then the slots in the order of
    // names, so names[i] belongs to element i + 1. A new loader has to keep the two lists in step.
    const char *what;
    std::vector<const char *> names;
    std::function<std::vector<void *>(const char *, KALIXStatus *)> load;  // handle first
};

std::vector<PlainLoader> plainLoaders() {
    // Each lambda loads the table, copies its pointers and unloads it again before returning. The
    // copies are therefore meant for comparison, not for calling.
    return {
        {"KVRLoadMethodImpl", {"invokeMethodImpl"},
         [](const char *f, KALIXStatus *s) {
             MethImpl t = KVRLoadMethodImpl(f, s);
             std::vector<void *> v{t.mHandle, reinterpret_cast<void *>(t.mInvokeMethod)};
             // Unloading reports to a status of its own. With s it could overwrite the load error
             // that the caller is about to check.
             KALIXStatus u = {1, nullptr};
             KVRUnloadMethodImpl(t, &u);
             clearKALIXStatus(&u);
             return v;
         }},
        {"KVRLoadAssocImpl", {"getAssociatorPathImpl", "getAssociatorInstanceImpl"},
         [](const char *f, KALIXStatus *s) {
             AssocImpl t = KVRLoadAssocImpl(f, s);
             std::vector<void *> v{t.mHandle, reinterpret_cast<void *>(t.mGetPaths),
                                   reinterpret_cast<void *>(t.mGetInstances)};
             KALIXStatus u = {1, nullptr};
             KVRUnloadAssocImpl(t, &u);
             clearKALIXStatus(&u);
             return v;
         }},
        {"KVRLoadIndImpl",
         {"enumIndElements", "freeIndElements", "newInstanceFromIndElement", "compareIndElements"},
         [](const char *f, KALIXStatus *s) {
             IndImpl t = KVRLoadIndImpl(f, s);
             // The order must match the names above: enumerate, free, new instance, compare.
             std::vector<void *> v{t.mHandle, reinterpret_cast<void *>(t.implEnumElements),
                                   reinterpret_cast<void *>(t.implFreeElements),
                                   reinterpret_cast<void *>(t.implNewInstance),
                                   reinterpret_cast<void *>(t.implCompareElements)};
             KALIXStatus u = {1, nullptr};
             KVRUnloadIndImpl(t, &u);
             clearKALIXStatus(&u);
             return v;
         }},
        {"KVRLoadJobImpl", {"getJobUpdate"},
         [](const char *f, KALIXStatus *s) {
             JobImpl t = KVRLoadJobImpl(f, s);
             std::vector<void *> v{t.mHandle, reinterpret_cast<void *>(t.mGetJobUpdate)};
             KALIXStatus u = {1, nullptr};
             KVRUnloadJobImpl(t, &u);
             clearKALIXStatus(&u);
             return v;
         }},
    };
}

TEST(PlainTableLoaders, FillEverySlotInOrderFromACompleteLibrary) {
    const std::string full = libPath("libkvrtestfull.so");
    for (const auto &loader : plainLoaders()) {
        SCOPED_TRACE(loader.what);
        KStatus ks;
        std::vector<void *> v = loader.load(full.c_str(), &ks.s);
        ASSERT_NE(v[0], nullptr) << ks.text();
        EXPECT_EQ(ks.s.mRetCode, 1);
        // Each slot is compared with the address looked up under its name, so two swapped slots
        // fail even if both are filled. This works because the library stays loaded between the
        // two lookups.
        for (size_t i = 0; i < loader.names.size(); ++i)
            EXPECT_EQ(v[i + 1], symbolOf(full, loader.names[i])) << loader.names[i];
    }
}

TEST(PlainTableLoaders, AMissingNameGivesAZeroTableAndTheLookupError) {
    const std::string basic = libPath("libkvrtestbasic.so");
    for (const auto &loader : plainLoaders()) {
        SCOPED_TRACE(loader.what);
        KStatus ks;
        std::vector<void *> v = loader.load(basic.c_str(), &ks.s);
        for (void *slot : v)
            EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(ks.s.mRetCode, 0);
        // The lookups run in the order of names and the report is about the first of them. The
        // basic library lacks that name for each of these loaders.
        EXPECT_EQ(ks.text(), std::string("Unable to find '") + loader.names[0] +
                                 "', system error message: " + dlsymError(basic, loader.names[0]));
    }
}

TEST(PlainLibraryFunctions, LoadLookUpAndUnloadReportOnTheStatus) {
    const char *missing = "libkvr_no_such_library.so";
    // dlopenError tries the same name as the loader, so the system part of the message must agree
    // word for word.
    const std::string expected = std::string("Unable to load '") + missing +
                                 "', system error message: " + dlopenError(missing);
    // One status goes through failure, success and failure again, to show that each call replaces
    // what the one before it left.
    KStatus ks;
    EXPECT_EQ(KVRLoadLib(missing, &ks.s), nullptr);
    EXPECT_EQ(ks.s.mRetCode, 0);
    EXPECT_EQ(ks.text(), expected);

    void *h = KVRLoadLib(libPath("libkvrtestfull.so").c_str(), &ks.s);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ks.s.mRetCode, 1);
    EXPECT_EQ(ks.s.mErrString, nullptr) << "success must drop the earlier text";
    // The library is already resident, so the handle and the separate lookup lead to the same
    // address.
    EXPECT_EQ(KVRGetFunction(h, "existsImpl", &ks.s), symbolOf(libPath("libkvrtestfull.so"), "existsImpl"));
    EXPECT_EQ(ks.s.mRetCode, 1);
    EXPECT_EQ(KVRGetFunction(h, "noSuchEntryPoint", &ks.s), nullptr);
    // rfind with position 0 tests for a prefix; the remainder is the dynamic loader's own wording.
    EXPECT_EQ(ks.text().rfind("Unable to find 'noSuchEntryPoint', system error message: ", 0), 0u)
        << ks.text();
    // Success is a non-zero result here, the opposite of dlclose.
    EXPECT_NE(KVRUnloadLib(h, &ks.s), 0);
    EXPECT_EQ(ks.s.mRetCode, 1);

    // A NULL handle must never reach the system loader (dlsym(NULL) searches the process).
    EXPECT_EQ(KVRGetFunction(nullptr, "KVRLoadLib", &ks.s), nullptr);
    // The name is a real function of the kit, so a search through the whole process could find it.
    // A null result thus shows that the handle was refused, not merely that the name is unknown.
    EXPECT_EQ(ks.s.mRetCode, 0);
    EXPECT_EQ(KVRUnloadLib(nullptr, &ks.s), 0);
    EXPECT_EQ(ks.text(), "Unable to unload library, system error message: Library handle is null");
}

// ---- CMPI family ----

class CMPILoaders : public ::testing::Test {
protected:
    const CMPIBroker *broker = kalixCimomBroker();
    kalix::cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // Empties the log before each test, so that entries from an earlier test cannot satisfy a
    // check.
    void SetUp() override { kalix::cimom::clearLog(); }
};

TEST_F(CMPILoaders, LoadAClassNameThroughTheBrokersResolution) {
    // The caller gives a bare class name; resolution turns it into libkvrtestfull.so, which is
    // found because the environment has loaded it.
    IndProvider p = KVR_CMPILoadIndicationProv(broker, &st, "kvrtestfull");
    ASSERT_NE(p.mHandle, nullptr) << msgOf(st);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    ASSERT_NE(p.mAuthorizeFilter, nullptr);
    ASSERT_NE(p.mIndInitialize, nullptr);
    // The test library answers with a different code per function, 61 to 64, so the four calls
    // together prove that no two slots are exchanged.
    EXPECT_EQ(p.mAuthorizeFilter(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr).rc, 61);
    EXPECT_EQ(p.mActivateFilter(nullptr, nullptr, nullptr, nullptr, nullptr, 0).rc, 62);
    EXPECT_EQ(p.mDeActivateFilter(nullptr, nullptr, nullptr, nullptr, nullptr, 0).rc, 63);
    EXPECT_EQ(p.mEnableIndications(nullptr, nullptr).rc, 64);
    KVR_CMPIUnloadIndicationProv(broker, &st, p);
    EXPECT_EQ(st.rc, CMPI_RC_OK);

    // The CMPI instance loader never looks up the optional names.
    InstImpl t = KVR_CMPILoadInstanceImpl(broker, &st, "storagevolumemodel");
    ASSERT_NE(t.mHandle, nullptr) << msgOf(st);
    EXPECT_NE(t.mExists, nullptr);
    // The plain loader fills this slot for the same library under its file name, so the difference
    // lies in the loader and not in the library.
    EXPECT_EQ(t.mSetInstance, nullptr);
    EXPECT_EQ(t.mDeleteInstance, nullptr);
    KVR_CMPIUnloadInstanceImpl(broker, &st, t);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

TEST_F(CMPILoaders, NamesThatCannotBeResolvedOrLoaded) {
    // The slash makes the name unusable for resolution. The call fails before the dynamic loader
    // is asked, so the message has no system part.
    IndProvider p = KVR_CMPILoadIndicationProv(broker, &st, "not/a.class");
    EXPECT_EQ(p.mHandle, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Unable to resolve system specific library name");

    // The two halves use different names: the quoted one is the class as the caller gave it, the
    // system text speaks of the resolved file name.
    const std::string expected = "Unable to load 'kvr_no_such_class', system error message: " +
                                 dlopenError("libkvr_no_such_class.so");
    // st still holds the previous failure, so the exact match below also shows that the new
    // message takes its place.
    MethImpl m = KVR_CMPILoadMethodImpl(broker, &st, "kvr_no_such_class");
    EXPECT_EQ(m.mHandle, nullptr);
    EXPECT_EQ(m.mInvokeMethod, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), expected);

    KVR_CMPIUnloadLib(broker, &st, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Library handle is null");
}

// Each CMPI table loader against a library that lacks its names: no handle, no
// slot, the lookup error kept, and a warning under the loader's own name.
struct CMPILoaderCase {
    // The ID under which the warning has to appear in the log, and the first name the loader looks
    // up.
    const char *loaderName;
    const char *firstName;
    std::function<std::vector<void *>(const CMPIBroker *, CMPIStatus *)> load;
};

TEST_F(CMPILoaders, AMissingNameIsLoggedUnderTheLoadersName) {
    const std::vector<CMPILoaderCase> cases = {
        {"KVR_CMPILoadIndicationProv", "authorizeFilter",
         [](const CMPIBroker *b, CMPIStatus *s) {
             IndProvider t = KVR_CMPILoadIndicationProv(b, s, "kvrtestbasic");
             return std::vector<void *>{t.mHandle, reinterpret_cast<void *>(t.mAuthorizeFilter),
                                        reinterpret_cast<void *>(t.mIndInitialize)};
         }},
        {"KVR_CMPILoadMethodImpl", "invokeMethodImpl",
         [](const CMPIBroker *b, CMPIStatus *s) {
             MethImpl t = KVR_CMPILoadMethodImpl(b, s, "kvrtestbasic");
             return std::vector<void *>{t.mHandle, reinterpret_cast<void *>(t.mInvokeMethod)};
         }},
        {"KVR_CMPILoadAssocImpl", "getAssociatorPathImpl",
         [](const CMPIBroker *b, CMPIStatus *s) {
             AssocImpl t = KVR_CMPILoadAssocImpl(b, s, "kvrtestbasic");
             return std::vector<void *>{t.mHandle, reinterpret_cast<void *>(t.mGetPaths),
                                        reinterpret_cast<void *>(t.mGetInstances)};
         }},
        {"KVR_CMPILoadIndImpl", "enumIndElements",
         [](const CMPIBroker *b, CMPIStatus *s) {
             IndImpl t = KVR_CMPILoadIndImpl(b, s, "kvrtestbasic");
             return std::vector<void *>{t.mHandle, reinterpret_cast<void *>(t.implEnumElements),
                                        reinterpret_cast<void *>(t.implCompareElements)};
         }},
        {"KVR_CMPILoadInstanceImpl", "existsImpl",
         [](const CMPIBroker *b, CMPIStatus *s) {
             // This loader needs another library than the rest, because kvrtestbasic does have
             // existsImpl and would load without an error.
             InstImpl t = KVR_CMPILoadInstanceImpl(b, s, "kvrtestnoexists");
             return std::vector<void *>{t.mHandle, reinterpret_cast<void *>(t.mGetInstance),
                                        reinterpret_cast<void *>(t.mExists)};
         }},
    };
    // This library is not among the preloaded ones, so it is opened here to make its bare name
    // resolve. The matching dlclose after the loop matters, as another test expects no reference
    // to be left.
    void *pre = dlopen(libPath("libkvrtestnoexists.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pre, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.loaderName);
        // Cleared per row, so that a warning can only come from the loader being tried.
        kalix::cimom::clearLog();
        std::vector<void *> v = c.load(broker, &st);
        for (void *slot : v)
            EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        const std::string msg = msgOf(st);
        EXPECT_EQ(msg.rfind(std::string("Unable to find '") + c.firstName +
                                "', system error message: ",
                            0),
                  0u)
            << msg;
        bool warned = false;
        for (const auto &line : kalix::cimom::logLines())
            if (!line.trace && line.severity == CMPI_SEV_WARNING && line.id == c.loaderName &&
                line.text == msg)
                warned = true;
        EXPECT_TRUE(warned) << "no warning under " << c.loaderName;
    }
    dlclose(pre);
}

TEST_F(CMPILoaders, TheTrapListenerLoadsByItsFixedName) {
#ifdef KVR_HAVE_TRAPWATCH
    SNMPImpl t = KVR_CMPILoadSNMPImpl(broker, &st);
    ASSERT_NE(t.mHandle, nullptr) << msgOf(st);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // The lookup goes through the table's own handle, which is valid until the unload at the end.
    EXPECT_EQ(reinterpret_cast<void *>(t.mSNMPImplSubscribe), dlsym(t.mHandle, "SNMPTrapSubscribe"));
    EXPECT_EQ(reinterpret_cast<void *>(t.mSNMPImplUnsubscribe),
              dlsym(t.mHandle, "SNMPTrapUnSubscribe"));
    // Starts as a failure, so that OK can only have been written by the call. This test has not
    // subscribed before, and unsubscribing is still expected to succeed.
    CMPIStatus u = {CMPI_RC_ERR_FAILED, nullptr};
    t.mSNMPImplUnsubscribe(broker, "KALIX_LoaderTest", 111, &u);
    EXPECT_EQ(u.rc, CMPI_RC_OK);
    KVR_CMPIUnloadSNMPImpl(broker, &st, t);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
#else
    GTEST_SKIP() << "the trap listener is not part of this build";
#endif
}

// ---- Job helpers ----

TEST(JobLifetime, OnlyValuesFrom3600To86400AreTaken) {
    // Both limits are included. A value outside them falls back to 3600 and is not moved to the
    // nearest limit: "86401" gives 3600, not 86400. Unset, empty, non-numeric and overflowing
    // values end at the same default.
    const std::vector<std::pair<const char *, unsigned long>> cases = {
        {nullptr, 3600}, {"3599", 3600}, {"3600", 3600}, {"7200", 7200},   {"86400", 86400},
        {"86401", 3600}, {"-5", 3600},   {"abc", 3600},  {"", 3600},       {"99999999999999999999", 3600},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value ? value : "(unset)");
        if (value)
            setenv("JOB_LIFETIME_SEC", value, 1);
        else
            unsetenv("JOB_LIFETIME_SEC");
        // The variable changes from row to row within one process, so the function must read it on
        // each call and not remember the first answer.
        EXPECT_EQ(getConcreteJobLifetime(), expected);
    }
    // Later tests in this process should again see the default lifetime.
    unsetenv("JOB_LIFETIME_SEC");
}

TEST(JobObjectPath, TakesTheNamespaceOfTheGivenPath) {
    kalix::cimom::Scope scope;
    const CMPIBroker *broker = kalixCimomBroker();
    kalix::cimom::PathData src;
    src.nameSpace = "root/kalix";
    // The source class differs from the expected one on purpose: the namespace is taken over, the
    // class is not.
    src.className = "KALIX_FSQuotaManagementService";
    CMPIObjectPath *from = kalix::cimom::newObjectPath(src);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIObjectPath *job = createJobObjectPath(broker, from, "KALIX:vol0:1700000000", &st);
    ASSERT_NE(job, nullptr) << msgOf(st);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    kalix::cimom::PathData p = kalix::cimom::toPathData(job);
    EXPECT_EQ(p.className, "KALIX_ConcreteJob");
    EXPECT_EQ(p.nameSpace, "root/kalix");
    // The given ID is the only key, and its colons are kept as they are.
    ASSERT_EQ(p.keys.size(), 1u);
    ASSERT_NE(p.key("InstanceID"), nullptr);
    EXPECT_EQ(p.key("InstanceID")->str, "KALIX:vol0:1700000000");
    job->ft->release(job);
}

// The job library is loaded when the kit is loaded, and on demand when that failed.
TEST(JobService, LoadsOnDemandAndKeepsOneTable) {
    // The stub lies in a subdirectory, so its bare name does not resolve until the test has opened
    // it by path.
    const std::string stub = std::string(KVR_TEST_LIBDIR) + "/jobstub/libjobkeeper.so";
    // Asks whether the real job library is already in the process. Both answers are valid: with
    // the real library the failure part is skipped, and without it the stub takes its place.
    const bool realAtStart = isLoaded("libjobkeeper.so");
    KStatus ks;
    if (!realAtStart) {
        // Not there when the kit was loaded, and still not there.
        EXPECT_EQ(getJobServiceImpl(&ks.s), nullptr);
        EXPECT_EQ(ks.s.mRetCode, 0);
        EXPECT_EQ(ks.text().rfind("Unable to load 'libjobkeeper.so', system error message: ", 0), 0u)
            << ks.text();
        // Drops the first failure, so that the status used below starts without its text.
        clearKALIXStatus(&ks.s);
        // Now it has become available.
        ASSERT_NE(dlopen(stub.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    }
    // The earlier failure must not be remembered: the same call has to try the load again and now
    // succeed.
    JobServiceImpl *first = getJobServiceImpl(&ks.s);
    ASSERT_NE(first, nullptr) << ks.text();
    ASSERT_NE(first->mHandle, nullptr);
    for (void *slot : {reinterpret_cast<void *>(first->mRecordJobChanges),
                       reinterpret_cast<void *>(first->mGetJob), reinterpret_cast<void *>(first->mAddJob),
                       reinterpret_cast<void *>(first->mGetJobInstances),
                       reinterpret_cast<void *>(first->mGetJobChanges),
                       reinterpret_cast<void *>(first->mFreeJob),
                       reinterpret_cast<void *>(first->mFreeJobList)})
        EXPECT_NE(slot, nullptr);
    // These fixed results belong to the stub, so they cannot be expected from the real library.
    if (!realAtStart) {
        EXPECT_EQ(first->mRecordJobChanges(1, &ks.s), 101);
        EXPECT_EQ(reinterpret_cast<void *>(first->mGetJobChanges(&ks.s)), reinterpret_cast<void *>(0x7e57));
    }
    void *handle = first->mHandle;
    JobServiceImpl *second = getJobServiceImpl(&ks.s);
    // Callers share one table and do not get copies, so the pointer from an earlier call stays the
    // current one.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->mHandle, handle);
}

} // namespace
