// Raising, clearing and logging of CMPI errors, and the broker-timed wait.
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "broker_fixture.h"

using namespace kit_test;

namespace {

class StatusTest : public BrokerTest {};

struct RaiseCase {
    // Lets gtest print the label of a failing row instead of the raw bytes of the struct.
    friend std::ostream &operator<<(std::ostream &o, const RaiseCase &c) { return o << c.label; }
    const char *label;
    CMPIrc rc;
    const char *text;
    const char *expectedMsg;  // nullptr: no message
    std::size_t logLines;
};

class RaiseTable : public StatusTest, public ::testing::WithParamInterface<RaiseCase> {};

// A row with CMPI_RC_OK is no error: its text is dropped, the message stays null and nothing is
// logged. Every other row yields one message and one error line.
TEST_P(RaiseTable, SetsCodeMessageAndLogsOncePerError) {
    const RaiseCase &c = GetParam();
    raiseCMPIError(broker, &st, c.rc, c.text);
    EXPECT_EQ(st.rc, c.rc);
    if (c.expectedMsg == nullptr) {
        EXPECT_EQ(st.msg, nullptr);
    } else {
        EXPECT_EQ(msgOf(st), c.expectedMsg);
    }
    auto logs = logsOnly();
    // Stops the test on a wrong count, because logs[0] is read next.
    ASSERT_EQ(logs.size(), c.logLines);
    // Also keeps a null expectedMsg away from find(), as the only row without a message expects
    // zero lines. For the empty text, find("") matches any line, so that row checks only the
    // severity and the id.
    if (c.logLines == 1) {
        EXPECT_EQ(logs[0].severity, CMPI_SEV_ERROR);
        EXPECT_EQ(logs[0].id, "CMPIError raised by provider");
        EXPECT_NE(logs[0].line.find(c.expectedMsg), std::string::npos) << logs[0].line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Raise, RaiseTable,
    ::testing::Values(RaiseCase{"NotFoundNoText", CMPI_RC_ERR_NOT_FOUND, nullptr, "Unknown error", 1},
                      RaiseCase{"FailedWithText", CMPI_RC_ERR_FAILED, "disk gone", "disk gone", 1},
                      RaiseCase{"EmptyText", CMPI_RC_ERR_INVALID_PARAMETER, "", "", 1},
                      RaiseCase{"OkWithText", CMPI_RC_OK, "ignored", nullptr, 0}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(StatusTest, NullStatusIsIgnored) {
    raiseCMPIError(broker, nullptr, CMPI_RC_ERR_FAILED, "x");
    raiseFormattedError(broker, nullptr, CMPI_RC_ERR_FAILED, "%s", "x", nullptr);
    clearCMPIError(broker, nullptr);
    EXPECT_TRUE(logsOnly().empty());
}

// Re-raising releases the first message, whether the second raise has a text or not.
TEST_F(StatusTest, ReRaiseReleasesFirstMessage) {
    // The cast is needed because a braced list in a range-for must have one element type, and a
    // bare nullptr would not match const char *.
    for (const char *second : {"second", static_cast<const char *>(nullptr)}) {
        CMPIStatus s = {CMPI_RC_OK, nullptr};
        raiseCMPIError(broker, &s, CMPI_RC_ERR_FAILED, "first");
        ASSERT_TRUE(hasMsg(s));
        // Taken after the first raise, so the difference of one belongs to the second raise alone.
        std::size_t before = releases();
        raiseCMPIError(broker, &s, CMPI_RC_ERR_NOT_FOUND, second);
        EXPECT_EQ(releases(), before + 1);
        EXPECT_EQ(s.rc, CMPI_RC_ERR_NOT_FOUND);
        EXPECT_EQ(msgOf(s), second ? second : "Unknown error");
        clearCMPIError(broker, &s);
    }
}

TEST_F(StatusTest, ClearReleasesMessageAndLogsNothing) {
    raiseCMPIError(broker, &st, CMPI_RC_ERR_FAILED, "boom");
    // The raise above has logged a line of its own; emptying the log leaves only what
    // clearCMPIError might write.
    cimom::clearLog();
    std::size_t before = releases();
    clearCMPIError(broker, &st);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(st.msg, nullptr);
    EXPECT_EQ(releases(), before + 1);
    EXPECT_TRUE(logsOnly().empty());
}

struct FormatCase {
    friend std::ostream &operator<<(std::ostream &o, const FormatCase &c) { return o << c.label; }
    const char *label;
    const char *format;
    const char *a1;
    const char *a2;
    std::string expected;
};

class FormatTable : public StatusTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTable, FormatsWithTheGivenTexts) {
    const FormatCase &c = GetParam();
    raiseFormattedError(broker, &st, CMPI_RC_ERR_INVALID_PARAMETER, c.format, c.a1, c.a2);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(msgOf(st), c.expected);
    EXPECT_EQ(logsOnly().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Format, FormatTable,
    ::testing::Values(
        FormatCase{"Both", "%s: Property '%s' wrong type", "KALIX_X", "Name", "KALIX_X: Property 'Name' wrong type"},
        // Fewer texts than the format asks for: the missing one reads as "".
        FormatCase{"SecondMissing", "%s and %s", "one", nullptr, "one and "},
        FormatCase{"FirstMissing", "[%s|%s]", nullptr, "two", "[|two]"},
        FormatCase{"NoneGiven", "%s-%s", nullptr, nullptr, "-"},
        FormatCase{"PlainFormat", "no arguments", nullptr, nullptr, "no arguments"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(StatusTest, FormattedTextIsCutTo1023Characters) {
    // Together 1400 characters, so the cut falls inside the second text: all 700 of a remain,
    // followed by 323 of b.
    std::string a(700, 'a'), b(700, 'b');
    raiseFormattedError(broker, &st, CMPI_RC_ERR_FAILED, "%s%s", a.c_str(), b.c_str());
    std::string m = msgOf(st);
    ASSERT_EQ(m.size(), 1023u);
    EXPECT_EQ(m, (a + b).substr(0, 1023));
}

TEST_F(StatusTest, KalixStatusBecomesFailedWithItsText) {
    struct Case { const char *text; const char *expected; };
    // Both rounds raise into the same st, so the second one also replaces the message left by the
    // first.
    for (Case c : {Case{"Unable to reach filer", "Unable to reach filer"}, Case{nullptr, "Unknown error"}}) {
        KALIXStatus ks = {1, nullptr};
        setKALIXStatus(&ks, 0, c.text);
        raiseCMPIErrorKALIX(broker, &st, &ks);
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(msgOf(st), c.expected);
        clearKALIXStatus(&ks);
    }
}

TEST_F(StatusTest, LogHelpersWriteOneLineAtTheirSeverity) {
    KALIXStatus good = {1, nullptr};
    logKALIXStatus(broker, "KALIX_Test", &good);  // success: nothing
    EXPECT_TRUE(cimom::logLines().empty());

    KALIXStatus bad = {1, nullptr};
    setKALIXStatus(&bad, 0, "request failed");
    logKALIXStatus(broker, "KALIX_Test", &bad);
    clearKALIXStatus(&bad);
    logErrorStatus(broker, "KALIX_Err", "error text");
    logInfoStatus(broker, "KALIX_Info", "info text");
    logDebugStatus(broker, "KALIX_Dbg", "debug text");

    // Listed in the order of the calls above, without the successful status. For the debug entry
    // trace is true, and severity then holds a trace level instead of a log severity.
    struct Want { bool trace; int severity; const char *id; const char *text; };
    const Want wants[] = {{false, CMPI_SEV_ERROR, "KALIX_Test", "request failed"},
                          {false, CMPI_SEV_ERROR, "KALIX_Err", "error text"},
                          {false, CMPI_SEV_INFO, "KALIX_Info", "info text"},
                          {true, CMPI_LEV_VERBOSE, "KALIX_Dbg", "debug text"}};
    auto lines = cimom::logLines();
    // Must stop the test on a mismatch, since the loop indexes wants by the number of lines found.
    ASSERT_EQ(lines.size(), std::size(wants));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].trace, wants[i].trace);
        EXPECT_EQ(lines[i].severity, wants[i].severity);
        EXPECT_EQ(lines[i].id, wants[i].id);
        EXPECT_EQ(lines[i].text, wants[i].text);
    }
}

// ---- waitSecondsCMPIThread ----

struct OsCounts {
    int mutexMade = 0, mutexGone = 0, condMade = 0, condGone = 0, waits = 0;
};
// Global, like the flags and the saved table below, because the broker's slots are plain function
// pointers that cannot carry a fixture with them.
OsCounts gOs;
bool gFailMutex = false, gFailCond = false;
const CMPIBrokerExtFT *gRealXft = nullptr;

void *countNewMutex(int opt) {
    // A forced failure returns before the count, so mutexMade covers only requests passed on to
    // the real broker. countNewCond works the same way.
    if (gFailMutex)
        return nullptr;
    ++gOs.mutexMade;
    return gRealXft->newMutex(opt);
}
void countDestroyMutex(void *m) {
    ++gOs.mutexGone;
    gRealXft->destroyMutex(m);
}
void *countNewCond(int opt) {
    if (gFailCond)
        return nullptr;
    ++gOs.condMade;
    return gRealXft->newCondition(opt);
}
void countDestroyCond(void *c) {
    ++gOs.condGone;
    gRealXft->destroyCondition(c);
}
int countTimedWait(void *c, void *m, struct timespec *t) {
    ++gOs.waits;
    return gRealXft->timedCondWait(c, m, t);
}

class WaitTest : public StatusTest {
protected:
    // Counters and fail flags outlive a test, so each one starts by resetting them. The real table
    // must be saved before any counting slot runs, because all of them forward through it.
    void SetUp() override {
        StatusTest::SetUp();
        gRealXft = broker->xft;
        gOs = {};
        gFailMutex = gFailCond = false;
        previousScale = cimom::timeScale();
    }
    // Puts back the time scale that a test may have changed, so that later tests wait at the speed
    // they expect.
    void TearDown() override {
        cimom::setTimeScale(previousScale);
        StatusTest::TearDown();
    }
    // The fixture owns the wrapper, so the returned pointer is good only until the next call or
    // the end of the test. Each test therefore assigns gWaitBroker anew before it waits.
    const CMPIBroker *countingBroker() {
        wrapped = std::make_unique<WrappedBroker>(broker);
        wrapped->xft.newMutex = countNewMutex;
        wrapped->xft.destroyMutex = countDestroyMutex;
        wrapped->xft.newCondition = countNewCond;
        wrapped->xft.destroyCondition = countDestroyCond;
        wrapped->xft.timedCondWait = countTimedWait;
        return wrapped->get();
    }
    // Takes a plain function pointer, which only a lambda without captures converts to; that is
    // why the broker travels through gWaitBroker.
    static double secondsOf(void (*fn)()) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::unique_ptr<WrappedBroker> wrapped;
    double previousScale = 1.0;
};

const CMPIBroker *gWaitBroker = nullptr;

TEST_F(WaitTest, WaitsAsLongAsAskedThroughTheBroker) {
    gWaitBroker = countingBroker();
    double s = secondsOf([] { waitSecondsCMPIThread(gWaitBroker, 1); });
    EXPECT_GE(s, 0.9);
    EXPECT_LT(s, 3.0);
    EXPECT_EQ(gOs.waits, 1);
    EXPECT_EQ(gOs.mutexMade, gOs.mutexGone);
    EXPECT_EQ(gOs.condMade, gOs.condGone);
}

// Sixty seconds follow the broker's clock, so a scaled broker ends it early.
TEST_F(WaitTest, SixtySecondsEndWhenTheBrokerSaysSo) {
    // At this scale 60 seconds shrink to 0.06, and the lower bound of 0.03 leaves half of that as
    // slack while still proving that a wait took place.
    cimom::setTimeScale(0.001);
    gWaitBroker = countingBroker();
    double s = secondsOf([] { waitSecondsCMPIThread(gWaitBroker, 60); });
    EXPECT_GE(s, 0.03);
    EXPECT_LT(s, 5.0);
    EXPECT_EQ(gOs.waits, 1);
}

struct FailCase {
    friend std::ostream &operator<<(std::ostream &o, const FailCase &c) { return o << c.label; }
    const char *label;
    bool failMutex, failCond;
    // Filled in the order mutexMade, mutexGone, condMade, condGone, waits.
    OsCounts expected;
};

class WaitFailTable : public WaitTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(WaitFailTable, ReturnsAtOnceAndFreesWhatItMade) {
    const FailCase &c = GetParam();
    gWaitBroker = countingBroker();
    // The flags are set after SetUp has cleared them and before the wait asks for its mutex and
    // condition.
    gFailMutex = c.failMutex;
    gFailCond = c.failCond;
    double s = secondsOf([] { waitSecondsCMPIThread(gWaitBroker, 60); });
    EXPECT_LT(s, 1.0);
    EXPECT_EQ(gOs.mutexMade, c.expected.mutexMade);
    EXPECT_EQ(gOs.mutexGone, c.expected.mutexGone);
    EXPECT_EQ(gOs.condMade, c.expected.condMade);
    EXPECT_EQ(gOs.condGone, c.expected.condGone);
    EXPECT_EQ(gOs.waits, 0);
}

// Without a mutex nothing is made, so all counts stay 0. When the condition fails, the mutex
// already exists and has to be destroyed again, hence 1 made and 1 gone.
INSTANTIATE_TEST_SUITE_P(Wait, WaitFailTable,
                         ::testing::Values(FailCase{"NoMutex", true, false, {0, 0, 0, 0, 0}},
                                           FailCase{"NoCondition", false, true, {1, 1, 0, 0, 0}}),
                         [](const auto &info) { return std::string(info.param.label); });

// A negative count puts the deadline five seconds into the past. Only the quick return is checked
// here, not whether a timed wait was made.
TEST_F(WaitTest, PastDeadlineReturnsAtOnce) {
    gWaitBroker = countingBroker();
    double s = secondsOf([] { waitSecondsCMPIThread(gWaitBroker, -5); });
    EXPECT_LT(s, 1.0);
}

} // namespace
