// The job library against a progress model built for these tests, with the
// table's clock under the tests' control.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <provkit.h>

namespace {

// The build supplies the path. addJobInstance and loadControls are given the same one, which is
// what lets the tests steer the model that the library calls.
const char *const kModel = JOB_TEST_MODEL_FILE;
// The library puts this name directly in front of its own messages, with no separator, which is
// why the expected texts run together as in "Job Control ServiceInvalid".
const char *const kAccount = "Job Control Service";

// Atomic because reads also run on other threads in the slow-model test, and they may ask for the
// time there.
std::atomic<time_t> gNow{1700000000};
time_t testClock() {
    return gNow.load();
}

// The test model's controls, from the same loaded copy the job library uses.
struct ModelControls {
    // The first argument of these calls is the param a job was registered with, so each job can be
    // steered by itself. An answer consists of a state, a percentage and, for a failing model, its
    // error text.
    void (*setAnswer)(const char *, int, unsigned short, const char *);
    void (*setRefuse)(const char *, int);
    void (*setHeld)(const char *, int);
    int (*waitHeld)(const char *, int);
    int (*calls)(const char *);
    int (*checks)(const char *);
    unsigned int (*lastPrevious)(const char *);
    void (*reset)(void);
};

ModelControls loadControls() {
    // Opening a path that is already loaded yields the same library with the same static data, so
    // answers set here reach the job library's calls. The handle stays open, which keeps the
    // function pointers valid.
    void *h = dlopen(kModel, RTLD_NOW);
    EXPECT_NE(h, nullptr) << dlerror();
    ModelControls c{};
    // The null pointers that are returned here make SetUp stop at its check of reset, before a
    // test can call one of them.
    if (h == nullptr)
        return c;
    c.setAnswer = reinterpret_cast<decltype(c.setAnswer)>(dlsym(h, "jobTestSetAnswer"));
    c.setRefuse = reinterpret_cast<decltype(c.setRefuse)>(dlsym(h, "jobTestSetRefuse"));
    c.setHeld = reinterpret_cast<decltype(c.setHeld)>(dlsym(h, "jobTestSetHeld"));
    c.waitHeld = reinterpret_cast<decltype(c.waitHeld)>(dlsym(h, "jobTestWaitHeld"));
    c.calls = reinterpret_cast<decltype(c.calls)>(dlsym(h, "jobTestCalls"));
    c.checks = reinterpret_cast<decltype(c.checks)>(dlsym(h, "jobTestChecks"));
    c.lastPrevious = reinterpret_cast<decltype(c.lastPrevious)>(dlsym(h, "jobTestLastPrevious"));
    c.reset = reinterpret_cast<decltype(c.reset)>(dlsym(h, "jobTestReset"));
    return c;
}

// A KALIXStatus that is released at the end of the test, with its text.
struct Status {
    KALIXStatus st = KALIX_STATUS_INIT;
    ~Status() { clearKALIXStatus(&st); }
    // With this overload &st gives the KALIXStatus the C functions expect. It also means that the
    // address of the wrapper itself cannot be had with a plain &.
    KALIXStatus *operator&() { return &st; }
    bool failed() const { return checkStatus(&st) != 0; }
    // The text pointer can be null when nothing has failed, and a std::string must not be built
    // from that.
    std::string text() const { return st.mErrString != nullptr ? st.mErrString : ""; }
};

// Owns one list from the library and frees it at the end of the scope. The Job pointers from all()
// belong to that list and die with it. Use a new Jobs for every read, since assigning a second
// list loses the first.
struct Jobs {
    KVRList *list = nullptr;
    ~Jobs() { freeJobInstanceList(list); }
    std::vector<const Job *> all() const {
        std::vector<const Job *> out;
        for (KVRListIter *p = KVRList_getFirst(list); p != nullptr; p = KVRList_getNext(list, p))
            out.push_back(static_cast<const Job *>(KVRList_getElement(p)));
        return out;
    }
};

class JobTable : public ::testing::Test {
protected:
    // The clock is one setting for the whole library, so it is installed for the suite and taken
    // out again afterwards.
    static void SetUpTestSuite() { setJobMachineClock(testClock); }
    static void TearDownTestSuite() { setJobMachineClock(nullptr); }

    void SetUp() override {
        model = loadControls();
        ASSERT_NE(model.reset, nullptr);
        filer = newFiler("sys1", "10.0.0.1", "root", "secret", CX_HTTP, 80, CX_FILER);
    }
    // Every job of the test finishes and is dropped, so that the next test
    // starts from an empty table.
    void TearDown() override {
        model.reset();
        Status st;
        // With the model back at its defaults, this read polls the jobs left over and lets the
        // table see them finish. A lifetime counts from then on, so the clock may not be advanced
        // before it.
        freeJobInstanceList(getJobInstances(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            0, &st));
        // A million seconds is far beyond the longest lifetime in these tests, 7200, so the next
        // read drops what is left. The clock is not set back, and the times in later job IDs
        // therefore differ from earlier ones.
        gNow += 1000000;
        freeJobInstanceList(getJobInstances(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            0, &st));
        // Recording is switched off last, which also discards snapshots that this clean-up may
        // have caused.
        trackJobStateChanges(0, &st);
        freeFiler(filer);
    }

    // Registers a job under fixed owner and element names, so tests vary the param for the model
    // and the key they later read by. It returns an empty string when no ID was given.
    std::string add(const char *param, const char *key, int deleteOnCompletion = 0,
                    unsigned long lifetime = 3600, const char *description = "a test job") {
        Status st;
        char *id = addJobInstance(kModel, filer, param, deleteOnCompletion, lifetime, description,
                                  "KALIX_TestService", "svc1", "KALIX_TestElement", key, &st);
        EXPECT_FALSE(st.failed()) << st.text();
        // The ID belongs to the caller; it is copied before kvrfree releases it.
        std::string out = id != nullptr ? id : "";
        kvrfree(id);
        return out;
    }

    // The jobs of one affected key, after a read.
    void read(Jobs &jobs, const char *key, int associated = 0) {
        Status st;
        // The read is also what moves a job on: the table asks the model during this call. Null
        // filters match everything, so the key alone selects the jobs, and leftovers under other
        // keys do no harm.
        jobs.list = getJobInstances(nullptr, nullptr, nullptr, nullptr, nullptr, key, associated,
                                    &st);
        ASSERT_NE(jobs.list, nullptr) << st.text();
    }

    ModelControls model{};
    Filer *filer = nullptr;
};

TEST_F(JobTable, ServiceTableCarriesTheFunctionsInSlotOrder) {
    const JobServiceIF *t = getJobServiceIF();
    ASSERT_NE(t, nullptr);
    // The addresses are compared entry by entry, because a caller goes by the slot: two functions
    // in swapped places would still be non-null.
    EXPECT_EQ(t->mRecordJobChanges, &trackJobStateChanges);
    EXPECT_EQ(t->mGetJob, &getJobInstance);
    EXPECT_EQ(t->mAddJob, &addJobInstance);
    EXPECT_EQ(t->mGetJobInstances, &getJobInstances);
    EXPECT_EQ(t->mGetJobChanges, &getJobProgressInstances);
    EXPECT_EQ(t->mFreeJob, &freeJobInstance);
    EXPECT_EQ(t->mFreeJobList, &freeJobInstanceList);

    // The kit finds the same library and hands out the same functions.
    Status st;
    JobServiceImpl *kit = getJobServiceImpl(&st);
    ASSERT_NE(kit, nullptr) << st.text();
    EXPECT_EQ(kit->mAddJob, &addJobInstance);
    EXPECT_EQ(kit->mGetJobChanges, &getJobProgressInstances);
    EXPECT_EQ(kit->mFreeJobList, &freeJobInstanceList);
}

TEST_F(JobTable, RegistrationChecksTheModelAndNamesTheJob) {
    model.setAnswer("vol1", JOB_STATE_RUNNING, 0, nullptr);
    const int checksBefore = model.checks("vol1");
    std::string id = add("vol1", "KALIX:sys1:vol1");
    // The ID is "KALIX:", the affected key and the time in seconds. At 1700000000 this key gives
    // "KALIX:KALIX:sys1:vol1:1700000000"; the doubled word comes from the key itself.
    EXPECT_EQ(id, "KALIX:KALIX:sys1:vol1:" + std::to_string(gNow.load()));
    // Registration asks the model once whether it can follow the job but does not poll it, so the
    // count of progress calls is still 0.
    EXPECT_EQ(model.checks("vol1"), checksBefore + 1);
    EXPECT_EQ(model.calls("vol1"), 0);

    Status st;
    // The second argument asks for the associated data. With 1 the filer and the owner come along,
    // with 0, as further down, they stay null. Either result is a job that freeJobInstance must
    // release.
    Job *job = getJobInstance(id.c_str(), 1, &st);
    ASSERT_NE(job, nullptr) << st.text();
    EXPECT_STREQ(job->mInstanceID, id.c_str());
    EXPECT_STREQ(job->mDescription, "a test job");
    EXPECT_STREQ(job->mErrorDescription, "");
    EXPECT_EQ(job->mCurrentJobStateInfo.mJobStateID, JOB_STATE_RUNNING);
    EXPECT_EQ(job->mCurrentJobStateInfo.mOpStatusRunningID, JOB_OPSTATUS_OK);
    EXPECT_EQ(job->mTimeBeforeRemoval, 3600u);
    ASSERT_NE(job->mFiler, nullptr);
    EXPECT_STREQ(job->mFiler->mHost, "10.0.0.1");
    EXPECT_STREQ(job->mOwnerClass, "KALIX_TestService");
    EXPECT_STREQ(job->mAffectedKey, "KALIX:sys1:vol1");
    // What only the table needs is never handed out.
    EXPECT_EQ(job->mAffectedElementImpl, nullptr);
    EXPECT_EQ(job->mAffectedElementImplParam, nullptr);
    freeJobInstance(job);

    job = getJobInstance(id.c_str(), 0, &st);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->mFiler, nullptr);
    EXPECT_EQ(job->mOwnerClass, nullptr);
    freeJobInstance(job);
}

TEST_F(JobTable, RegistrationFailuresRefuseTheJob) {
    model.setRefuse("nope", 1);
    struct Case {
        const char *label, *library, *param, *key;
        std::string textStart;
    };
    // The ID is made from the affected key, so a job without one cannot be named and is refused.
    // For the missing library only the start of the text is compared, as the rest depends on the
    // path and the loader.
    const std::vector<Case> cases = {
        {"model refuses", kModel, "nope", "k1", "test model cannot follow this job"},
        {"no such library", "/nonexistent/libnomodel.so", "fine", "k1", "Unable to load '"},
        {"no affected key", kModel, "fine", nullptr,
         "Job Control ServiceFailed to generate Instance ID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Status st;
        char *id = addJobInstance(c.library, filer, c.param, 0, 3600, "d", "o", "ok", "a", c.key,
                                  &st);
        EXPECT_EQ(id, nullptr);
        EXPECT_EQ(st.text().rfind(c.textStart, 0), 0u) << st.text();
    }
    Jobs jobs;
    // A refused registration must not leave a half-made job behind under the key.
    read(jobs, "k1");
    EXPECT_TRUE(jobs.all().empty());
}

TEST_F(JobTable, ProgressIsPolledAndRecordedAsSnapshots) {
    Status st;
    // Changes are recorded only while this is on, so it has to come before the first poll.
    ASSERT_EQ(trackJobStateChanges(1, &st), 1);
    std::string id = add("vol2", "k2");
    // The second step repeats the first and changes nothing, so four polls leave three snapshots.
    const struct {
        int state;
        unsigned short percent;
        bool snapshot;
    } steps[] = {
        {JOB_STATE_RUNNING, 10, true},
        {JOB_STATE_RUNNING, 10, false},
        {JOB_STATE_RUNNING, 55, true},
        {JOB_STATE_COMPLETED, 100, true},
    };
    unsigned int previous = 0;
    size_t expectedSnapshots = 0;
    for (const auto &s : steps) {
        model.setAnswer("vol2", s.state, s.percent, nullptr);
        Jobs jobs;
        read(jobs, "k2");
        ASSERT_EQ(jobs.all().size(), 1u);
        // The model is told the percentage that the table stored at the poll before: 0, 10, 10 and
        // 55 over the four steps.
        EXPECT_EQ(model.lastPrevious("vol2"), previous);
        EXPECT_EQ(jobs.all()[0]->mCurrentJobStateInfo.mPercentComplete, s.percent);
        previous = s.percent;
        expectedSnapshots += s.snapshot ? 1 : 0;
    }
    const int callsAfterCompletion = model.calls("vol2");
    Jobs done;
    read(done, "k2");
    EXPECT_EQ(model.calls("vol2"), callsAfterCompletion) << "a finished job is not polled";

    Jobs changes;
    changes.list = getJobProgressInstances(&st);
    ASSERT_NE(changes.list, nullptr) << st.text();
    auto snaps = changes.all();
    ASSERT_EQ(snaps.size(), expectedSnapshots);
    // The snapshots form a chain in which each one's previous state is the current state of the
    // one before: 0 to 10, 10 to 55, then running to completed.
    EXPECT_EQ(snaps[0]->mPrevJobStateInfo.mPercentComplete, 0u);
    EXPECT_EQ(snaps[0]->mCurrentJobStateInfo.mPercentComplete, 10u);
    EXPECT_EQ(snaps[1]->mPrevJobStateInfo.mPercentComplete, 10u);
    EXPECT_EQ(snaps[1]->mCurrentJobStateInfo.mPercentComplete, 55u);
    EXPECT_EQ(snaps[2]->mPrevJobStateInfo.mJobStateID, JOB_STATE_RUNNING);
    EXPECT_EQ(snaps[2]->mCurrentJobStateInfo.mJobStateID, JOB_STATE_COMPLETED);
    EXPECT_STREQ(snaps[2]->mInstanceID, id.c_str());
    EXPECT_EQ(snaps[2]->mFiler, nullptr);

    Jobs again;
    again.list = getJobProgressInstances(&st);
    ASSERT_NE(again.list, nullptr);
    EXPECT_TRUE(again.all().empty()) << "snapshots are handed out once";
}

TEST_F(JobTable, AnswersMapToClientStates) {
    struct Case {
        const char *label;
        int state;
        const char *failText;
        JobStateInfo expected;
        const char *errorDescription;
    };
    // The model answers 40 percent in every case. Terminated and exception keep it, whereas a
    // state that cannot be mapped, or a failing model, sets it to 0. The last case shows that a
    // failure outweighs the running state given along with it.
    const std::vector<Case> cases = {
        {"running", JOB_STATE_RUNNING, nullptr, {4, 2, 0, 40, 0}, ""},
        {"completed", JOB_STATE_COMPLETED, nullptr, {7, 2, 17, 40, 0}, ""},
        {"terminated", JOB_STATE_TERMINATED, nullptr, {8, 10, 17, 40, 1}, ""},
        {"exception", JOB_STATE_EXCEPTION, nullptr, {10, 6, 17, 40, 1}, ""},
        {"unknown state", JOB_STATE_UNKNOWN, nullptr, {8, 10, 17, 0, 1},
         "Job Control ServiceInvalid Job state returned by provider"},
        {"state outside the table", 3, nullptr, {8, 10, 17, 0, 1},
         "Job Control ServiceInvalid Job state returned by provider"},
        {"model fails", JOB_STATE_RUNNING, "Quota Status unknown", {8, 10, 17, 0, 1},
         "Quota Status unknown"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Every case has its own param and key, because jobs of earlier cases are still in the
        // table and would otherwise be listed too.
        const std::string param = "map" + std::to_string(n);
        const std::string key = "mapkey" + std::to_string(n++);
        add(param.c_str(), key.c_str());
        model.setAnswer(param.c_str(), c.state, 40, c.failText);
        Jobs jobs;
        read(jobs, key.c_str());
        ASSERT_EQ(jobs.all().size(), 1u);
        const Job &j = *jobs.all()[0];
        EXPECT_EQ(j.mCurrentJobStateInfo.mJobStateID, c.expected.mJobStateID);
        EXPECT_EQ(j.mCurrentJobStateInfo.mOpStatusRunningID, c.expected.mOpStatusRunningID);
        EXPECT_EQ(j.mCurrentJobStateInfo.mOpStatusCompleteID, c.expected.mOpStatusCompleteID);
        EXPECT_EQ(j.mCurrentJobStateInfo.mPercentComplete, c.expected.mPercentComplete);
        EXPECT_EQ(j.mCurrentJobStateInfo.mErrorCode, c.expected.mErrorCode);
        EXPECT_STREQ(j.mErrorDescription, c.errorDescription);
    }
}

TEST_F(JobTable, FinishedJobsStayForTheirLifetime) {
    setenv("JOB_LIFETIME_SEC", "7200", 1);
    // The variable is read during this call, so it can be removed directly afterwards and does not
    // affect other tests.
    const unsigned long lifetime = getConcreteJobLifetime();
    unsetenv("JOB_LIFETIME_SEC");
    ASSERT_EQ(lifetime, 7200u);
    add("life", "lifekey", 0, lifetime);
    model.setAnswer("life", JOB_STATE_COMPLETED, 100, nullptr);
    const time_t completed = gNow.load();
    struct Step {
        time_t at;
        size_t listed;
    };
    // The first step is the read that finds the job completed and starts its lifetime. At 7200
    // seconds it is still listed, so the limit itself is included; one second later it is gone.
    for (const Step &s : {Step{completed, 1}, Step{completed + 7200, 1},
                          Step{completed + 7201, 0}}) {
        gNow = s.at;
        Jobs jobs;
        read(jobs, "lifekey");
        EXPECT_EQ(jobs.all().size(), s.listed) << "at completion + " << s.at - completed;
        if (s.listed != 0) {
            EXPECT_EQ(jobs.all()[0]->mCurrentJobStateInfo.mJobStateID, JOB_STATE_COMPLETED);
        }
    }
}

TEST_F(JobTable, DeleteOnCompletionListsTheFinalStateOnce) {
    // The 1 asks for deletion on completion. The clock stands still in this test, so the job's
    // absence from the second read cannot come from its lifetime running out.
    add("once", "oncekey", 1);
    model.setAnswer("once", JOB_STATE_COMPLETED, 100, nullptr);
    Jobs first;
    read(first, "oncekey");
    ASSERT_EQ(first.all().size(), 1u);
    EXPECT_EQ(first.all()[0]->mCurrentJobStateInfo.mJobStateID, JOB_STATE_COMPLETED);
    EXPECT_EQ(first.all()[0]->mCurrentJobStateInfo.mPercentComplete, 100u);
    Jobs second;
    read(second, "oncekey");
    EXPECT_TRUE(second.all().empty());
}

TEST_F(JobTable, TwoJobsOfOneKeyInOneSecondHaveTheirOwnIDs) {
    model.setAnswer("twin", JOB_STATE_RUNNING, 0, nullptr);
    // Same key and same second, so an ID of key and time alone would be given twice. The
    // descriptions serve to show that each ID leads to its own job.
    std::string a = add("twin", "twinkey", 1, 3600, "first");
    std::string b = add("twin", "twinkey", 1, 3600, "second");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    for (const auto &[id, description] : {std::pair{a, "first"}, std::pair{b, "second"}}) {
        Status st;
        Job *job = getJobInstance(id.c_str(), 0, &st);
        ASSERT_NE(job, nullptr) << st.text();
        EXPECT_STREQ(job->mDescription, description);
        freeJobInstance(job);
    }
    // A job gone within the same second does not pass its ID on either.
    model.setAnswer("twin", JOB_STATE_COMPLETED, 100, nullptr);
    Jobs done, gone;
    // This read lists both jobs with their final state and thereby removes them, since they were
    // added for deletion on completion; the next read confirms it.
    read(done, "twinkey");
    read(gone, "twinkey");
    ASSERT_TRUE(gone.all().empty());
    model.setAnswer("twin", JOB_STATE_RUNNING, 0, nullptr);
    // The clock has not moved and no job of this key is listed, so comparing with the jobs in the
    // table would not be enough to avoid an ID used before.
    std::string c = add("twin", "twinkey", 1, 3600, "third");
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_F(JobTable, FiltersSelectJobs) {
    model.setAnswer("filt", JOB_STATE_RUNNING, 0, nullptr);
    add("filt", "filtkey");
    struct Case {
        const char *label;
        const char *owner;
        const Filer *filer;
        size_t listed;
    };
    // One filer differs from the registered one in its port alone. The other differs in name,
    // login and transport but shares host and port, and it matches: those two decide.
    Filer *otherPort = newFiler("sys1", "10.0.0.1", "root", "secret", CX_HTTP, 443, CX_FILER);
    Filer *samePlace = newFiler("another", "10.0.0.1", "u", "p", CX_HTTPS, 80, CX_FILER);
    const std::vector<Case> cases = {
        {"no filter", nullptr, nullptr, 1},
        {"owner class", "KALIX_TestService", nullptr, 1},
        {"other owner class", "KALIX_Other", nullptr, 0},
        {"same host and port", nullptr, samePlace, 1},
        {"same host, other port", nullptr, otherPort, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Status st;
        Jobs jobs;
        jobs.list = getJobInstances(nullptr, c.filer, c.owner, nullptr, nullptr, "filtkey", 0,
                                    &st);
        ASSERT_NE(jobs.list, nullptr) << st.text();
        EXPECT_EQ(jobs.all().size(), c.listed);
    }
    // The filters are lent to the calls, so the test frees them once the last case has run.
    freeFiler(otherPort);
    freeFiler(samePlace);
}

TEST_F(JobTable, RecordingOffDropsSnapshotsNotTaken) {
    Status st;
    trackJobStateChanges(1, &st);
    add("rec", "reckey");
    model.setAnswer("rec", JOB_STATE_RUNNING, 20, nullptr);
    Jobs r1;
    // This read stores a snapshot of the step to 20 percent. Switching recording off and on again
    // must drop it, although recording is on when the list is fetched.
    read(r1, "reckey");
    trackJobStateChanges(0, &st);
    trackJobStateChanges(1, &st);
    Jobs none;
    none.list = getJobProgressInstances(&st);
    ASSERT_NE(none.list, nullptr) << st.text();
    EXPECT_TRUE(none.all().empty());
    model.setAnswer("rec", JOB_STATE_RUNNING, 30, nullptr);
    Jobs one;
    // No read comes in between: fetching the changes polls the model itself, and so finds the step
    // from 20 to 30.
    one.list = getJobProgressInstances(&st);
    ASSERT_NE(one.list, nullptr);
    EXPECT_EQ(one.all().size(), 1u);
}

TEST_F(JobTable, CallsRefuseAStatusThatAlreadyFailed) {
    const std::string refused =
        std::string(kAccount) + "Bad Machine error state detected - Job Service lock refused";
    // A pointer is handed back because a copied Status would leave two owners of one error text.
    // Inside, &*st goes through the overloaded operator and gives the plain KALIXStatus.
    auto failed = [] {
        auto *st = new Status;
        setKALIXStatus(&*st, 0, "an earlier failure");
        return std::unique_ptr<Status>(st);
    };
    auto st1 = failed();
    EXPECT_EQ(getJobInstances(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &*st1),
              nullptr);
    // The whole text is compared, so the refusal replaces the earlier message and is not appended
    // to it.
    EXPECT_EQ(st1->text(), refused);
    auto st2 = failed();
    EXPECT_EQ(getJobProgressInstances(&*st2), nullptr);
    EXPECT_EQ(st2->text(), refused);
    auto st3 = failed();
    // This function reports refusal with 0, where those that return a list or an ID give null.
    EXPECT_EQ(trackJobStateChanges(1, &*st3), 0);
    EXPECT_EQ(st3->text(), refused);
    auto st4 = failed();
    EXPECT_EQ(addJobInstance(kModel, filer, "x", 0, 3600, "d", "o", "k", "a", "key", &*st4),
              nullptr);
    EXPECT_EQ(st4->text(), refused);

    Status st5;
    EXPECT_EQ(getJobInstance(nullptr, 0, &st5), nullptr);
    EXPECT_EQ(st5.text(), std::string(kAccount) + "Instance ID parameter is NULL");
}

TEST_F(JobTable, ASlowModelDoesNotStallOtherReaders) {
    model.setAnswer("slow", JOB_STATE_RUNNING, 5, nullptr);
    add("slow", "slowkey");
    Jobs first;
    // Stores 5 percent as the last known progress, the value that the second reader must see while
    // the next poll is stuck.
    read(first, "slowkey");
    model.setHeld("slow", 1);
    model.setAnswer("slow", JOB_STATE_RUNNING, 60, nullptr);
    auto slowReader = std::async(std::launch::async, [] {
        Status st;
        KVRList *l = getJobInstances(nullptr, nullptr, nullptr, nullptr, nullptr, "slowkey", 0,
                                     &st);
        freeJobInstanceList(l);
        return l != nullptr;
    });
    // Waits until the first reader is inside the model. Without this the second reader could get
    // there first and be the one held up.
    ASSERT_EQ(model.waitHeld("slow", 10), 1);
    // Returns -1 for a missing list or a wrong number of jobs, so such a failure cannot be taken
    // for a percentage.
    auto otherReader = std::async(std::launch::async, [] {
        Status st;
        Jobs jobs;
        jobs.list = getJobInstances(nullptr, nullptr, nullptr, nullptr, nullptr, "slowkey", 0,
                                    &st);
        return jobs.list != nullptr && jobs.all().size() == 1 ? static_cast<int>(
                   jobs.all()[0]->mCurrentJobStateInfo.mPercentComplete)
                                                              : -1;
    });
    // The result is only noted here and checked after the hold is released. The futures wait for
    // their threads when destroyed, so leaving the test with the model still held would hang it.
    const bool prompt = otherReader.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    model.setHeld("slow", 0);
    EXPECT_TRUE(prompt) << "a reader waited for another reader's model call";
    EXPECT_EQ(otherReader.get(), 5) << "the job being polled is listed as it stood";
    EXPECT_TRUE(slowReader.get());
    Jobs after;
    // With the slow poll finished, its 60 percent must have reached the table and not been lost to
    // the read that overlapped it.
    read(after, "slowkey");
    ASSERT_EQ(after.all().size(), 1u);
    EXPECT_EQ(after.all()[0]->mCurrentJobStateInfo.mPercentComplete, 60u);
}

} // namespace
