// The catch-all of the C entry points and the result that is ended once.
#include <gtest/gtest.h>

#include <kalix_cimom.h>
#include <kvr_guards.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// A result that counts what reaches it.
struct CountingResult {
    // Has to stay the first member: counter() turns a pointer to this field back into a pointer to
    // the whole struct, which works only while both share one address.
    CMPIResult result{};
    int done = 0;
    int instances = 0;
};

// The callbacks receive a const pointer, so constness is cast away before counting. Valid only for
// a result that sits inside a non-const CountingResult.
CountingResult *counter(const CMPIResult *r) {
    return reinterpret_cast<CountingResult *>(const_cast<CMPIResult *>(r));
}

CMPIStatus ok() { return {CMPI_RC_OK, nullptr}; }

// Only returnInstance and returnDone leave a trace in the counters; the other filled slots just
// answer. returnError is null, so a body run against this table must not call it.
CMPIResultFT countingFT = {
    .ftVersion = CMPICurrentVersion,
    .release = [](CMPIResult *) { return ok(); },
    .clone = [](const CMPIResult *, CMPIStatus *) -> CMPIResult * { return nullptr; },
    .returnData = [](const CMPIResult *, const CMPIValue *, const CMPIType) { return ok(); },
    .returnInstance =
        [](const CMPIResult *r, const CMPIInstance *) {
            ++counter(r)->instances;
            return ok();
        },
    .returnObjectPath = [](const CMPIResult *, const CMPIObjectPath *) { return ok(); },
    .returnDone =
        [](const CMPIResult *r) {
            ++counter(r)->done;
            return ok();
        },
    .returnError = nullptr,
};

// A missing message and a null character pointer both read as "", which lets the table below
// compare every row the same way.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

TEST(EntryGuard, EveryRequestEndsExactlyOnceWhateverTheBodyDoes) {
    const CMPIBroker *broker = kalixCimomBroker();
    struct Case {
        const char *label;
        bool endsItself;        // the body calls returnDone (twice when endsTwice)
        bool endsTwice;
        int throws;             // 0 none, 1 std::runtime_error, 2 std::bad_alloc, 3 an int
        CMPIrc rc;
        const char *message;
    };
    // In "throws after the end", for example, the body sends one instance, calls returnDone and
    // then throws: the status must turn to CMPI_RC_ERR_FAILED with the exception's text while the
    // end count stays at 1.
    const Case cases[] = {
        {"ends itself", true, false, 0, CMPI_RC_OK, ""},
        {"ends twice", true, true, 0, CMPI_RC_OK, ""},
        {"forgets to end", false, false, 0, CMPI_RC_OK, ""},
        {"throws before the end", false, false, 1, CMPI_RC_ERR_FAILED, "pool table corrupt"},
        {"throws after the end", true, false, 1, CMPI_RC_ERR_FAILED, "pool table corrupt"},
        {"runs out of memory", false, false, 2, CMPI_RC_ERR_FAILED, "Insufficient memory"},
        {"throws a non-exception", false, false, 3, CMPI_RC_ERR_FAILED, "Unexpected failure"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        CountingResult real;
        real.result.ft = &countingFT;
        // The body works on the r handed in by the guard, while the counts are read from real, so
        // the test sees what gets through the guard.
        CMPIStatus st = kvr::guardRequest(broker, &real.result, [&](const CMPIResult *r) {
            r->ft->returnInstance(r, nullptr);
            if (c.endsItself)
                r->ft->returnDone(r);
            if (c.endsTwice)
                r->ft->returnDone(r);
            if (c.throws == 1)
                throw std::runtime_error("pool table corrupt");
            if (c.throws == 2)
                throw std::bad_alloc();
            if (c.throws == 3)
                throw 7;
            return ok();
        });
        EXPECT_EQ(st.rc, c.rc);
        EXPECT_EQ(msgOf(st), c.message);
        // Holds for rows that call returnDone zero, one or two times, so the guard has to supply a
        // missing end and hold back a second one.
        EXPECT_EQ(real.done, 1);
        EXPECT_EQ(real.instances, 1);
        // Released only after msgOf has read the text, and once per row because each row gets its
        // own status.
        if (st.msg != nullptr)
            st.msg->ft->release(st.msg);
    }
}

TEST(EntryGuard, ValueEntryPointsAnswerTheFallbackWithTheFailureOnTheStatus) {
    const CMPIBroker *broker = kalixCimomBroker();
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // The third argument is the fallback: the lambda never returns, so nullptr can only come from
    // there, and the exception's text arrives in st.
    int *answer = kvr::guardValue<int *>(broker, &st, nullptr, []() -> int * {
        throw std::length_error("name too long");
    });
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "name too long");
    if (st.msg != nullptr)
        st.msg->ft->release(st.msg);

    KALIXStatus ks = KALIX_STATUS_INIT;
    EXPECT_EQ(kvr::guardKalix(&ks, -1, []() -> int { throw std::bad_alloc(); }), -1);
    EXPECT_NE(checkStatus(&ks), 0);
    // The same fixed wording as in the CMPI table, not the text of std::bad_alloc itself. It is
    // read before clearKALIXStatus resets the status.
    EXPECT_STREQ(ks.mErrString, "Insufficient memory");
    clearKALIXStatus(&ks);

    // This form takes no status, so the fallback value is all the caller gets to see.
    EXPECT_EQ(kvr::guardQuiet(0, []() -> int { throw std::runtime_error("x"); }), 0);
}

} // namespace
