// Binary-interface checks of the CMPI headers. The generated sources hold the
// compile-time checks (sizes, offsets, member types, values); this file adds
// what needs a program: C and C++ agree on every offset, and the macros and
// the MI stub behave as providers expect when compiled as C.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "cmpidt.h"
#include "cmpift.h"
#include "cmpimacs.h"
#include "cmpios.h"
#include "cmpipl.h"

#include "cmpi_abi_layout.h"

// Operating-system types and the probable causes are not in the generated set.
static_assert(std::is_same_v<CMPI_THREAD_RETURN, void *>);
// std::is_same_v demands the exact type, so a substitute of equal size, such as a pointer to some
// struct, also stops the build.
static_assert(std::is_same_v<CMPI_THREAD_TYPE, void *>);
static_assert(std::is_same_v<CMPI_MUTEX_TYPE, void *>);
static_assert(std::is_same_v<CMPI_COND_TYPE, void *>);
static_assert(std::is_same_v<CMPI_THREAD_KEY_TYPE, unsigned int>);
// The size alone is fixed here: the handle's own type may change as long as it still fits where a
// pointer goes.
static_assert(sizeof(CMPIMsgFileHandle) == sizeof(void *));
// The values are taken from the start, the inside and the end of the enumeration. An enumerator
// added or lost in an implicitly numbered stretch shifts those behind it and trips one of the
// later comparisons.
static_assert(ErrorProbCauseUnknown == 0 && ErrorProbCauseOther == 1 &&
              Adapter_Card_Error == 2 && Software_Error == 47 && Timeout == 111 &&
              Unexpected_Information == 130);
// CMPIAccessor names a function type and not a pointer, which is why the star is added on the left
// before the comparison.
static_assert(std::is_same_v<CMPIAccessor *, CMPIData (*)(const char *, void *)>);
#if !defined(CMPI_PLATFORM_LINUX_GENERIC_GNU)
#error "cmpipl.h must select the Linux GNU platform"
#endif

namespace {

TEST(CmpiAbiLayout, CAndCxxLayEveryMemberOutAlike)
{
    // Both tables are indexed with the C count below, so unequal lengths have to end the test
    // before the loop reads past the shorter one.
    ASSERT_EQ(cmpi_abi_c_layout_count, cmpi_abi_cxx_layout_count);
    // With an empty table the loop would compare nothing and the test would still pass.
    ASSERT_GT(cmpi_abi_c_layout_count, 0u);
    for (size_t i = 0; i < cmpi_abi_c_layout_count; ++i) {
        // Entries are paired by position, so both tables must list the members in the same order.
        // The name checks below show a shifted pair for what it is, where offsets alone would look
        // like a layout difference.
        const CmpiAbiLayoutEntry &c = cmpi_abi_c_layout[i];
        const CmpiAbiLayoutEntry &cxx = cmpi_abi_cxx_layout[i];
        SCOPED_TRACE(std::string(c.record) + "::" + c.member);
        EXPECT_STREQ(c.record, cxx.record);
        EXPECT_STREQ(c.member, cxx.member);
        EXPECT_EQ(c.offset, cxx.offset);
        EXPECT_EQ(c.size, cxx.size);
    }
}

TEST(CmpiAbiLayout, CSeesTheSameValuesAndSizes)
{
    // The numbers come out of code compiled as C. Most are compared with literals instead of the
    // header's names, so a changed constant fails even when C and C++ agree on it.
    const CmpiAbiCValues v = cmpi_abi_c_values();
    EXPECT_EQ(v.uint32_code, 160u);
    EXPECT_EQ(v.stringA_code, 13824u);
    EXPECT_EQ(v.nameString_code, 7680u);
    // 32768 is 0x8000, which a signed 16-bit state would turn negative; the check thus also covers
    // the signedness of the value on its way out of C.
    EXPECT_EQ(v.badValue_state, 32768u);
    EXPECT_EQ(v.os_encapsulation, 0x100u);
    EXPECT_EQ(v.current_version, 200u);
    EXPECT_EQ(v.rc_no_such_property, 12u);
    EXPECT_EQ(v.data_size, sizeof(CMPIData));
    // The broker must be exactly five pointers large, which leaves no room for padding or a
    // further member.
    EXPECT_EQ(v.broker_size, 5 * sizeof(void *));
    EXPECT_EQ(v.thread_key_size, sizeof(unsigned int));
}

// A broker with only newString, recording what it was asked for.
struct FakeBroker {
    // The record is static because newString is a plain function that gets no pointer to the
    // FakeBroker. All instances share it, so a test should have one at a time; the constructor
    // starts the count and the text afresh.
    static inline std::string lastText;
    static inline int calls = 0;
    static inline CMPIString made{};

    static CMPIString *newString(const CMPIBroker *, const char *data, CMPIStatus *rc)
    {
        ++calls;
        // Building a std::string from a null pointer is undefined, so a null text is recorded
        // under a marker that the tests can tell from an empty one.
        lastText = data ? data : "<null>";
        if (rc) {
            rc->rc = CMPI_RC_OK;
            rc->msg = nullptr;
        }
        // The address of one static object is returned, so a test can recognise the string by
        // identity and has nothing to release.
        return &made;
    }

    // The braces zero the tables, so every entry the constructor does not fill stays null. A macro
    // that calls another broker function needs that entry set first.
    CMPIBrokerFT bft{};
    CMPIBrokerEncFT eft{};
    CMPIBroker broker{};

    FakeBroker()
    {
        bft.brokerCapabilities = CMPI_MB_OSEncapsulationSupport;
        bft.brokerVersion = CMPIVersion200;
        bft.brokerName = "fake";
        eft.ftVersion = CMPIVersion200;
        eft.newString = &FakeBroker::newString;
        // broker points at this object's own tables. A copy of FakeBroker would still point into
        // the original, so keep it as a local and pass its address.
        broker.bft = &bft;
        broker.eft = &eft;
        calls = 0;
        lastText.clear();
    }
};

TEST(CmpiMacrosFromC, ReturnWithCharsCarriesTheBrokersString)
{
    FakeBroker fb;
    const CMPIStatus st = cmpi_abi_c_return_with_chars(&fb.broker, CMPI_RC_ERR_NOT_FOUND, "gone");
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    // Comparing addresses proves that the status carries the very string newString returned, not
    // one built elsewhere.
    EXPECT_EQ(st.msg, &FakeBroker::made);
    EXPECT_EQ(FakeBroker::calls, 1);
    EXPECT_EQ(FakeBroker::lastText, "gone");
    EXPECT_EQ(CBGetBrokerCapabilities(&fb.broker) & CMPI_MB_OSEncapsulationSupport,
              static_cast<unsigned>(CMPI_MB_OSEncapsulationSupport));
    EXPECT_STREQ(CBBrokerName(&fb.broker), "fake");
}

TEST(CmpiMacrosFromC, SetStatusWritesAndToleratesNull)
{
    // The status starts with a failure code and a message, so that both writes show: the code must
    // change and the old message must be cleared.
    CMPIStatus st{CMPI_RC_ERR_FAILED, &FakeBroker::made};
    EXPECT_EQ(cmpi_abi_c_set_status(&st, CMPI_RC_ERR_NO_SUCH_PROPERTY), 1);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
    EXPECT_EQ(st.msg, nullptr);
    EXPECT_EQ(cmpi_abi_c_set_status(nullptr, CMPI_RC_OK), 0);
}

TEST(CmpiMacrosFromC, ObjectAndDataTests)
{
    struct Case {
        const char *what;
        const void *obj;
        CMPIType type;
        CMPIValueState state;
        int expected;  // bit 0 null object, 1 null value, 2 key value, 3 array
    };
    int handle = 0;
    // Only the address of handle matters: any non-null pointer makes this an object with a handle.
    CMPIString withHandle{&handle, nullptr};
    CMPIString withoutHandle{nullptr, nullptr};
    // The "null key" row sets two state bits and expects 2 | 4 = 6, so one test must not hide the
    // other. The "not found" row has the type CMPI_null and still expects 0, because the null test
    // goes by the state and not by the type.
    const Case cases[] = {
        {"good scalar", &withHandle, CMPI_uint32, CMPI_goodValue, 0},
        {"no object", nullptr, CMPI_uint32, CMPI_goodValue, 1},
        {"object without handle", &withoutHandle, CMPI_string, CMPI_goodValue, 1},
        {"null value", &withHandle, CMPI_string, CMPI_nullValue, 2},
        {"null key", &withHandle, CMPI_string, CMPI_nullValue | CMPI_keyValue, 2 | 4},
        {"key", &withHandle, CMPI_keyString, CMPI_keyValue, 4},
        {"array", &withHandle, CMPI_uint16A, CMPI_goodValue, 8},
        {"not found", &withHandle, CMPI_null, CMPI_notFound, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CMPIData d{};
        d.type = c.type;
        d.state = c.state;
        EXPECT_EQ(cmpi_abi_c_tests(c.obj, d), c.expected);
        // The C++ view of the same macros must agree.
        const int cxx = (CMIsNullObject(c.obj) ? 1 : 0) | (CMIsNullValue(d) ? 2 : 0) |
                        (CMIsKeyValue(d) ? 4 : 0) | (CMIsArray(d) ? 8 : 0);
        EXPECT_EQ(cxx, c.expected);
    }
}

TEST(CmpiMiStubFromC, FactoryStoresBrokerAndFillsTheTable)
{
    FakeBroker fb;
    // The failure code and the message are there to be overwritten; a factory that left rc alone
    // would be caught by the two checks below.
    CMPIStatus rc{CMPI_RC_ERR_FAILED, &FakeBroker::made};
    CMPIInstanceMI *mi = AbiProbe_Create_InstanceMI(&fb.broker, nullptr, &rc);
    ASSERT_NE(mi, nullptr);
    EXPECT_EQ(rc.rc, CMPI_RC_OK);
    EXPECT_EQ(rc.msg, nullptr);
    EXPECT_EQ(cmpi_abi_c_stub_broker(), &fb.broker);
    ASSERT_NE(mi->ft, nullptr);
    EXPECT_EQ(mi->ft->ftVersion, CMPIVersion100);
    EXPECT_EQ(mi->ft->miVersion, CMPIVersion100);
    EXPECT_STREQ(mi->ft->miName, "instanceAbiProbe");
    EXPECT_EQ(mi->ft->enumerateInstanceNames, &AbiProbeEnumInstanceNames);
    // These functions are checked for presence, whereas enumerateInstanceNames above can be
    // compared with a known address. A null entry would crash a broker that calls through the
    // table.
    EXPECT_NE(mi->ft->cleanup, nullptr);
    EXPECT_NE(mi->ft->enumerateInstances, nullptr);
    EXPECT_NE(mi->ft->getInstance, nullptr);
    EXPECT_NE(mi->ft->createInstance, nullptr);
    EXPECT_NE(mi->ft->modifyInstance, nullptr);
    EXPECT_NE(mi->ft->deleteInstance, nullptr);
    EXPECT_NE(mi->ft->execQuery, nullptr);
    EXPECT_EQ(mi->ft->cleanup(mi, nullptr, 1).rc, CMPI_RC_OK);
    EXPECT_EQ(mi->ft->execQuery(mi, nullptr, nullptr, nullptr, "q", "WQL").rc,
              CMPI_RC_ERR_NOT_SUPPORTED);
    // A second call gives the same MI: one per process.
    EXPECT_EQ(AbiProbe_Create_InstanceMI(&fb.broker, nullptr, nullptr), mi);
}

}  // namespace
