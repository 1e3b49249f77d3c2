// Property and value helpers: typed key reads, class names, arrays from lists,
// the state tables and the Dedicated values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

namespace cimom = kalix::cimom;
using cimom::Value;

namespace {

// Exercises the helpers that fill CIM properties and read keys, mostly by running a table of
// inputs through one helper and comparing the outcome. The helpers report through a CMPIStatus
// that the fixture holds for the whole test, and an append made after a failure is skipped, so
// tests that provoke an error clear it before the next independent step. State helpers append to a
// list that is read back as plain numbers, while property helpers are checked by converting the
// instance to its data or MOF form.
std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// A KVRList of 16-bit states, freed with the test.
struct States {
    KVRList *list = KVRList_new();
    // kvrfree is run on the elements too, so whatever is put in the list must come from the
    // matching allocator.
    ~States() { KVRList_free(list, kvrfree); }
    // Reads each element as a CMPIUint16, the width the state helpers store, and widens it so that
    // lists compare with the expected vectors in order.
    std::vector<unsigned> values() const {
        std::vector<unsigned> out;
        for (KVRListIter *p = KVRList_getFirst(list); p; p = KVRList_getNext(list, p))
            out.push_back(*static_cast<CMPIUint16 *>(KVRList_getElement(p)));
        return out;
    }
};

class PropsTest : public ::testing::Test {
protected:
    void SetUp() override { broker = kalixCimomBroker(); }
    // Releases an error message that a test may have left in the status.
    void TearDown() override { clearCMPIError(broker, &st); }

    CMPIObjectPath *path(const std::vector<cimom::Property> &keys) {
        cimom::PathData p;
        p.nameSpace = "root/kalix";
        p.className = "KALIX_Thing";
        p.keys = keys;
        return cimom::newObjectPath(p);
    }
    CMPIInstance *instance() {
        cimom::InstanceData d;
        d.path.nameSpace = "root/kalix";
        d.path.className = "KALIX_StorageSystem";
        return cimom::newInstance(d);
    }

    const CMPIBroker *broker = nullptr;
    // Built before SetUp and destroyed after TearDown, so it spans everything the test does with
    // the broker.
    cimom::Scope scope;
    // Must be OK before a helper call that is expected to do work.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
};

// The state supplies the first value and the status the second: online with growing gives 2, then
// 5. A null or empty status adds nothing, so copying gives just 0. Words outside the table, or in
// another case, leave the list empty and still raise no error.
TEST_F(PropsTest, ExtentStatusTable) {
    struct {
        const char *state;
        const char *status;
        std::vector<unsigned> expected;
    } cases[] = {
        {"online", "growing", {2, 5}},
        {"mirror degraded", nullptr, {0}},
        {"copying", "", {0}},
        {"degraded", "reconstruct", {0, 11}},
        {"foreign", "verifying", {0, 14}},
        {"out-of-date", "initializing", {0, 10}},
        {"failed", "ironing", {3, 12}},
        {"online", "resynching", {2, 12}},
        {"Online", "Growing", {}},   // exact comparison
        {"restricted", "normal", {}},
        {nullptr, nullptr, {}},
    };
    for (auto &c : cases) {
        // Null is replaced before the string is built, since constructing a std::string from a
        // null pointer is undefined.
        SCOPED_TRACE(std::string(c.state ? c.state : "<NULL>") + "/" + (c.status ? c.status : "<NULL>"));
        States s;
        addExtentStatusStates(broker, &st, c.state, c.status, s.list);
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        EXPECT_EQ(s.values(), c.expected);
    }
}

// Here an unmatched combination falls back to 3 instead of an empty list. Online gives 2 for raid4
// and raid_qx, but for raid0 only when the root argument is 1. Unrecoverable contributes 6 ahead
// of the value for the state, so offline yields 6, 15, while online yields 6 without a 2.
TEST_F(PropsTest, VolumeOperationalStatusTable) {
    struct {
        const char *state;
        const char *raid;
        int root;
        std::vector<unsigned> expected;
    } cases[] = {
        {"online", "raid4", 0, {2}},
        {"online", "raid_qx", 0, {2}},
        {"online", "raid0", 1, {2}},
        {"online", "raid0", 0, {3}},
        {"online", nullptr, 1, {3}},
        {"online", "unrecoverable", 0, {6}},
        {"failed", "raid4", 0, {6}},
        {"creating", "raid4", 0, {8}},
        {"offline", "raid4", 0, {15}},
        {"offline", "unrecoverable", 0, {6, 15}},
        {"restricted", "raid4", 0, {3}},
        {nullptr, nullptr, 0, {3}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.state ? c.state : "<NULL>") + "/" + (c.raid ? c.raid : "<NULL>") +
                     "/" + std::to_string(c.root));
        States s;
        addVolumeOperationalStatusStates(broker, &st, c.state, c.raid, c.root, s.list);
        EXPECT_EQ(st.rc, CMPI_RC_OK);
        EXPECT_EQ(s.values(), c.expected);
    }
}

TEST_F(PropsTest, StatesAreNotAppendedOnceTheStatusFailed) {
    States s;
    addUINT16ToList(broker, &st, 2, s.list);
    raiseCMPIError(broker, &st, CMPI_RC_ERR_FAILED, "earlier failure");
    // With the status already failed, this call must neither append 3 nor replace the earlier
    // message.
    addUINT16ToList(broker, &st, 3, s.list);
    EXPECT_EQ(s.values(), std::vector<unsigned>{2});
    EXPECT_EQ(msgOf(st), "earlier failure");
    // Without this reset the next call would be skipped as well, and the null list would never be
    // reported.
    clearCMPIError(broker, &st);

    addUINT16ToList(broker, &st, 4, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Failed to add state");
}

TEST_F(PropsTest, ArraysFromLists) {
    States s;
    // 65535 is the top of the 16-bit range and would show a sign or width mistake in the
    // conversion.
    for (CMPIUint16 v : {2, 6, 65535})
        addUINT16ToList(broker, &st, v, s.list);
    CMPIArray *a = createArrayFromUINT16List(broker, &st, s.list);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->ft->getSize(a, nullptr), 3u);
    const CMPIUint16 expected[] = {2, 6, 65535};
    for (CMPICount i = 0; i < 3; ++i) {
        CMPIData d = a->ft->getElementAt(a, i, nullptr);
        EXPECT_EQ(d.type, CMPI_uint16);
        EXPECT_EQ(d.value.uint16, expected[i]);
    }
    freeCMPIArray(a);

    KVRList *texts = KVRList_new();
    for (const char *t : {"10.0.0.5", "filer.example", "500A0981"})
        ASSERT_TRUE(KVRList_append(texts, kvrstrdup(t)));
    CMPIArray *sa = createArrayFromCHARList(broker, &st, texts);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    ASSERT_NE(sa, nullptr);
    ASSERT_EQ(sa->ft->getSize(sa, nullptr), 3u);
    CMPIData d = sa->ft->getElementAt(sa, 1, nullptr);
    ASSERT_EQ(d.type, CMPI_string);
    // The string is reached through the array's element, so it is read before the array is freed.
    EXPECT_STREQ(d.value.string->ft->getCharPtr(d.value.string, nullptr), "filer.example");
    freeCMPIArray(sa);
    KVRList_free(texts, kvrfree);

    KVRList *empty = KVRList_new();
    CMPIArray *ea = createArrayFromCHARList(broker, &st, empty);
    // An empty list gives a real array of size 0, not null.
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->ft->getSize(ea, nullptr), 0u);
    freeCMPIArray(ea);
    KVRList_free(empty, kvrfree);
}

// The values are compared as a sequence, so reordering them fails just as dropping one does.
TEST_F(PropsTest, DedicatedValuesInOrder) {
    CMPIInstance *inst = instance();
    setDedicated(broker, inst, &st);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    cimom::InstanceData d = cimom::toInstanceData(inst);
    const Value *v = d.property("Dedicated");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, CMPI_uint16A);
    std::vector<CMPIUint64> got;
    for (const auto &e : v->elems)
        got.push_back(e.asUint());
    EXPECT_EQ(got, (std::vector<CMPIUint64>{3, 15, 16, 21, 25}));
}

// Types are matched by family: a uint16 key satisfies a request for uint32, and text satisfies
// either text type, but text and integers do not mix. A key that exists with a null value fails
// with its own message, distinct from the broker's code for an absent key.
TEST_F(PropsTest, ObjectPathKeyStates) {
    CMPIObjectPath *op = path({{"Name", Value::ofString("n1")},
                               {"Empty", Value::nullOf(CMPI_string)},
                               {"Count", Value::ofUint(CMPI_uint16, 5)}});
    struct {
        const char *key;
        CMPIType expected;
        CMPIrc rc;
        const char *message;
    } cases[] = {
        {"Name", CMPI_string, CMPI_RC_OK, ""},
        {"Name", CMPI_chars, CMPI_RC_OK, ""},   // both are text
        {"Count", CMPI_uint32, CMPI_RC_OK, ""},  // any integer for any integer
        {"Count", CMPI_string, CMPI_RC_ERR_FAILED, "Required Key type mismatch"},
        {"Name", CMPI_uint16, CMPI_RC_ERR_FAILED, "Required Key type mismatch"},
        {"Name", CMPI_ref, CMPI_RC_ERR_FAILED, "Required Key type mismatch"},
        {"Empty", CMPI_string, CMPI_RC_ERR_FAILED, "Required Key not populated"},
        {"Absent", CMPI_string, CMPI_RC_ERR_NO_SUCH_PROPERTY, ""},   // the broker's own answer
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.key);
        CMPIData d = getObjectPathKey(broker, &st, op, c.key, c.expected);
        EXPECT_EQ(st.rc, c.rc);
        EXPECT_EQ(msgOf(st), c.message);
        // Asking for CMPI_chars does not convert the value: the data still arrives as CMPI_string.
        if (c.rc == CMPI_RC_OK && std::string(c.key) == "Name") {
            ASSERT_EQ(d.type, CMPI_string);
            EXPECT_STREQ(d.value.string->ft->getCharPtr(d.value.string, nullptr), "n1");
        }
        // Lets the next row start from OK with no message left over.
        clearCMPIError(broker, &st);
    }
}

TEST_F(PropsTest, ClassNameAndStringMembership) {
    char *cls = getObjectPathClass(broker, path({}), &st);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_STREQ(cls, "KALIX_Thing");
    // The class name is handed to the caller, who frees it with kvrfree.
    kvrfree(cls);

    // The lists end at a null pointer, so one holding just the terminator is empty. A null list is
    // treated the same way.
    const char *list[] = {"KALIX_A", "KALIX_B", nullptr};
    const char *none[] = {nullptr};
    EXPECT_EQ(containsString("KALIX_B", list), 1);
    EXPECT_EQ(containsString("KALIX_b", list), 0);
    EXPECT_EQ(containsString("KALIX_A", none), 0);
    EXPECT_EQ(containsString("KALIX_A", nullptr), 0);
}

TEST_F(PropsTest, EmptyPropertyHookChangesNothing) {
    static const EmptyCMPIProperty rows[] = {{CMPI_uint16, "Access"},
                                             {CMPI_stringA, "OtherIdentifyingInfo"},
                                             {0, nullptr}};
    CMPIInstance *inst = instance();
    // Comparing the full MOF text catches any property added or altered, not just the ones named
    // in the rows.
    std::string before = cimom::toInstanceData(inst).toMof();
    addEmptyPropertyArray(broker, &st, inst, rows, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(cimom::toInstanceData(inst).toMof(), before);
    // The second call starts from a failed status, and both its code and its message must survive.
    raiseCMPIError(broker, &st, CMPI_RC_ERR_NOT_FOUND, "kept");
    addEmptyPropertyArray(broker, &st, inst, rows, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(msgOf(st), "kept");
}

} // namespace
