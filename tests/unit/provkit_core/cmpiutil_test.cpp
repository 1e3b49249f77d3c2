// Object paths, keys, properties, arguments, arrays, lists and value conversions.
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "broker_fixture.h"

using namespace kit_test;
using cimom::Property;
using cimom::Value;

namespace {

// Adds nothing to BrokerTest but a suite name of its own. Broker, scope and st come from the base,
// whose TearDown hands st to clearCMPIError, so a test may end with an error still in it.
class CmpiUtilTest : public BrokerTest {};

// Gives NULL a visible text, since a std::string must not be built from a null pointer. The tables
// below write <NULL> where a reader has to give no text.
std::string chars(const char *c) { return c != nullptr ? c : "<NULL>"; }

// kvrfree'd text, compared as a string.
std::string taken(char *c) {
    // The copy comes first because the buffer is gone after kvrfree. A NULL result takes the same
    // way, as in the CharMissing row, so kvrfree is also called with NULL here.
    std::string s = chars(c);
    kvrfree(c);
    return s;
}

// ---- paths and namespaces ----

TEST_F(CmpiUtilTest, NewPathTakesHostAndNamespaceOfTheSource) {
    // Host and namespace both differ from the defaults of path(), an empty host and root/kalix, so
    // the checks below can only hold if the values came from src.
    CMPIObjectPath *src = path("KALIX_StorageSystem", {}, "root/other", "cimhost");
    CMPIObjectPath *op = createCMPIObjectPath(broker, &st, src, "KALIX_StoragePool");
    ASSERT_TRUE(isOk(st));
    ASSERT_NE(op, nullptr);
    cimom::PathData d = cimom::toPathData(op);
    EXPECT_EQ(d.className, "KALIX_StoragePool");
    EXPECT_EQ(d.nameSpace, "root/other");
    EXPECT_EQ(d.host, "cimhost");
    EXPECT_TRUE(d.keys.empty());
}

// Same rule as for createCMPIObjectPath, but here the status is the last argument and the second
// argument is passed as NULL.
TEST_F(CmpiUtilTest, ClassPathCopiesHostAndNamespaceFromTheSource) {
    CMPIObjectPath *src = path("KALIX_StorageSystem", {}, "interop", "h1");
    CMPIObjectPath *op = getClassObjectPath(broker, nullptr, src, "KALIX_Job", &st);
    ASSERT_TRUE(isOk(st));
    ASSERT_NE(op, nullptr);
    cimom::PathData d = cimom::toPathData(op);
    EXPECT_EQ(d.className, "KALIX_Job");
    EXPECT_EQ(d.nameSpace, "interop");
    EXPECT_EQ(d.host, "h1");
}

TEST_F(CmpiUtilTest, NamespaceCopyAndItsFailures) {
    CMPIObjectPath *src = path("KALIX_X", {}, "root/kalix");
    // The release counter is a running total, so it is read just before the call and only the
    // difference is checked.
    std::size_t before = releases();
    EXPECT_EQ(taken(getNamespaceAsChar(broker, src, &st)), "root/kalix");
    EXPECT_TRUE(isOk(st));
    EXPECT_EQ(releases(), before + 1) << "the namespace string is released";

    // Only some failure is asked for with a NULL path, not a certain code.
    EXPECT_EQ(getNamespaceAsChar(broker, nullptr, &st), nullptr);
    EXPECT_NE(st.rc, CMPI_RC_OK);
    EXPECT_STREQ(getKALIXNamespace(), "root/kalix");
    EXPECT_STREQ(getINTEROPNamespace(), "interop");
}

// The name is compared through chars and not through taken: the caller does not own this text and
// must not kvrfree it.
TEST_F(CmpiUtilTest, ClassNameWithoutCopy) {
    CMPIObjectPath *src = path("KALIX_Disk");
    EXPECT_EQ(chars(getClassNameAsConstChar(&st, src)), "KALIX_Disk");
    EXPECT_TRUE(isOk(st));
    EXPECT_EQ(getClassNameAsConstChar(&st, nullptr), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    // The NULL path is reported by code alone; callers that print the status have no text to show.
    EXPECT_FALSE(hasMsg(st));
}

// ---- key readers ----

enum class Reader { AsChar, AsConstChar, AsInt };

// One call of a key reader and what it must give. Fields that do not apply to the chosen reader
// are fillers: number is unused by the two text readers, and text by AsInt.
struct KeyCase {
    // Lets gtest print the label when a case fails, instead of the bytes of the struct.
    friend std::ostream &operator<<(std::ostream &o, const KeyCase &c) { return o << c.label; }
    const char *label;
    Reader reader;
    const char *key;  // nullptr: NULL path
    CMPIrc rc;
    bool anyFailure;  // the broker's own code for a missing key
    std::string text; // AsChar/AsConstChar result, "<NULL>" for none
    int number;       // AsInt result
    // Broker objects the reader must release. AsChar copies the text and then releases the
    // broker's string, which makes 1; AsConstChar hands out the text without a copy, so a release
    // there would leave the caller with a dangling pointer.
    std::size_t releases;
};

class KeyTable : public CmpiUtilTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, ReadsKeysWithTheirCodes) {
    const KeyCase &c = GetParam();
    // One key for each situation: a string, unsigned and signed integers of several widths, and a
    // key that exists with a null value. The name Nope, used by the missing-key rows, must stay
    // out of this list.
    CMPIObjectPath *op = path("KALIX_X", {{"Name", Value::ofString("vol0")},
                                          {"Port", Value::ofUint(CMPI_uint16, 3260)},
                                          {"Delta", Value::ofSint(CMPI_sint32, -5)},
                                          {"Big", Value::ofUint(CMPI_uint64, 42)},
                                          {"Empty", Value::nullOf(CMPI_string)}});
    // A NULL key in the table stands for a NULL path. The reader then still gets the valid name
    // "Name", so the path is the only thing wrong with the call.
    const CMPIObjectPath *target = c.key != nullptr ? op : nullptr;
    const char *key = c.key != nullptr ? c.key : "Name";
    std::size_t before = releases();
    switch (c.reader) {
    case Reader::AsChar:
        EXPECT_EQ(taken(getKeyAsChar(&st, target, key)), c.text);
        break;
    case Reader::AsConstChar:
        EXPECT_EQ(chars(getKeyAsConstChar(&st, target, key)), c.text);
        break;
    case Reader::AsInt:
        EXPECT_EQ(getKeyAsInt(&st, target, key), c.number);
        break;
    }
    // For a missing key just a failure is required, so the CMPI_RC_OK written in the rc column of
    // those rows is ignored.
    if (c.anyFailure) {
        EXPECT_NE(st.rc, CMPI_RC_OK);
    } else {
        EXPECT_EQ(st.rc, c.rc) << msgOf(st);
        if (c.rc != CMPI_RC_OK) {
            EXPECT_FALSE(hasMsg(st)) << "codes without a message: " << msgOf(st);
        }
    }
    EXPECT_EQ(releases(), before + c.releases);
}

// A null value and a missing key differ: CharNullValue gives no text with CMPI_RC_OK, while
// CharMissing gives no text and a failure. For example, CharString reads Name, expects "vol0" and
// one release, while ConstString expects the same text and none. The labels become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        KeyCase{"CharString", Reader::AsChar, "Name", CMPI_RC_OK, false, "vol0", 0, 1},
        KeyCase{"CharInteger", Reader::AsChar, "Port", CMPI_RC_ERR_TYPE_MISMATCH, false, "<NULL>", 0, 0},
        KeyCase{"CharNullValue", Reader::AsChar, "Empty", CMPI_RC_OK, false, "<NULL>", 0, 0},
        KeyCase{"CharNullPath", Reader::AsChar, nullptr, CMPI_RC_ERR_INVALID_PARAMETER, false, "<NULL>", 0, 0},
        KeyCase{"CharMissing", Reader::AsChar, "Nope", CMPI_RC_OK, true, "<NULL>", 0, 0},
        KeyCase{"ConstString", Reader::AsConstChar, "Name", CMPI_RC_OK, false, "vol0", 0, 0},
        KeyCase{"ConstInteger", Reader::AsConstChar, "Delta", CMPI_RC_ERR_TYPE_MISMATCH, false, "<NULL>", 0, 0},
        KeyCase{"ConstNullPath", Reader::AsConstChar, nullptr, CMPI_RC_ERR_INVALID_PARAMETER, false, "<NULL>", 0, 0},
        KeyCase{"IntUint16", Reader::AsInt, "Port", CMPI_RC_OK, false, "", 3260, 0},
        KeyCase{"IntSint32", Reader::AsInt, "Delta", CMPI_RC_OK, false, "", -5, 0},
        KeyCase{"IntUint64", Reader::AsInt, "Big", CMPI_RC_OK, false, "", 42, 0},
        // A string key is refused before its value is read as a number.
        KeyCase{"IntString", Reader::AsInt, "Name", CMPI_RC_ERR_TYPE_MISMATCH, false, "", 0, 0},
        KeyCase{"IntNullPath", Reader::AsInt, nullptr, CMPI_RC_ERR_INVALID_PARAMETER, false, "", 0, 0},
        KeyCase{"IntMissing", Reader::AsInt, "Nope", CMPI_RC_OK, true, "", 0, 0}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- properties ----

struct PropCase {
    friend std::ostream &operator<<(std::ostream &o, const PropCase &c) { return o << c.label; }
    const char *label;
    const char *name;
    CMPIrc rc;
    std::string text;
    // Only the String row has 1 here; the rows that yield no text must not release anything.
    std::size_t releases;  // the property's string, once copied
};

class PropertyAsCharTable : public CmpiUtilTest, public ::testing::WithParamInterface<PropCase> {};

// Uses the same instance for each row, so the property name alone decides the outcome: good
// string, wrong type, null value or no such property.
TEST_P(PropertyAsCharTable, CopiesOnlyStringProperties) {
    const PropCase &c = GetParam();
    CMPIInstance *inst = instance("KALIX_X", {{"Name", Value::ofString("aggr1")},
                                              {"Size", Value::ofUint(CMPI_uint64, 1024)},
                                              {"Caption", Value::nullOf(CMPI_string)}});
    std::size_t before = releases();
    EXPECT_EQ(taken(getPropertyAsChar(broker, &st, inst, c.name)), c.text);
    EXPECT_EQ(st.rc, c.rc) << msgOf(st);
    EXPECT_EQ(releases(), before + c.releases);
}

// Unlike the missing-key rows above, the Missing row asks for an exact code,
// CMPI_RC_ERR_NO_SUCH_PROPERTY. A property that exists but is null is a success without text, so
// callers have to check both the status and the pointer.
INSTANTIATE_TEST_SUITE_P(
    Props, PropertyAsCharTable,
    ::testing::Values(PropCase{"String", "Name", CMPI_RC_OK, "aggr1", 1},
                      // The type is checked before the value is taken as a string.
                      PropCase{"Integer", "Size", CMPI_RC_ERR_TYPE_MISMATCH, "<NULL>", 0},
                      PropCase{"NullValue", "Caption", CMPI_RC_OK, "<NULL>", 0},
                      PropCase{"Missing", "Nope", CMPI_RC_ERR_NO_SUCH_PROPERTY, "<NULL>", 0}),
    [](const auto &info) { return std::string(info.param.label); });

// One property lookup with the type the caller expects and whether the property is required. The
// last two fields describe the CMPIData that comes back, which has to be sensible on failure too.
struct EmbCase {
    friend std::ostream &operator<<(std::ostream &o, const EmbCase &c) { return o << c.label; }
    const char *label;
    const char *name;
    CMPIType expectedType;
    int required;
    CMPIrc rc;
    const char *msg;  // nullptr: none
    CMPIValueState state;
    CMPIType type;
};

class EmbPropertyTable : public CmpiUtilTest, public ::testing::WithParamInterface<EmbCase> {};

TEST_P(EmbPropertyTable, ChecksPresenceTypeAndState) {
    const EmbCase &c = GetParam();
    // Goal is a good uint16 and Label a typed null; any other name is missing. These two
    // properties are enough to reach each outcome in the table.
    CMPIInstance *inst = instance("KALIX_Setting", {{"Goal", Value::ofUint(CMPI_uint16, 7)},
                                                    {"Label", Value::nullOf(CMPI_string)}});
    CMPIData d = getEmbPropertyFromInst(broker, c.name, "KALIX_Setting", c.expectedType, inst,
                                        c.required, &st);
    EXPECT_EQ(st.rc, c.rc) << msgOf(st);
    if (c.msg != nullptr)
        EXPECT_EQ(msgOf(st), c.msg);
    else
        EXPECT_FALSE(hasMsg(st)) << msgOf(st);
    // The key flag is masked out, so only the good, null or bad part of the state is compared.
    EXPECT_EQ(d.state & ~CMPI_keyValue, c.state);
    EXPECT_EQ(d.type, c.type);
    // The value is read only when the state is good; in the null and bad cases the union has no
    // meaning.
    if (c.rc == CMPI_RC_OK && c.state == CMPI_goodValue) {
        EXPECT_EQ(d.value.uint16, 7);
    }
}

// Missing and null are treated alike. When optional, both give CMPI_RC_OK, a null state and the
// expected type, so MissingOptional still comes back as CMPI_string. When required, both give the
// same message. Each failing row ends in CMPI_badValue with type 0. WrongType fails although the
// property is optional, because required = 0 excuses absence and not a wrong type.
INSTANTIATE_TEST_SUITE_P(
    Emb, EmbPropertyTable,
    ::testing::Values(
        EmbCase{"Good", "Goal", CMPI_uint16, 1, CMPI_RC_OK, nullptr, CMPI_goodValue, CMPI_uint16},
        EmbCase{"MissingOptional", "Other", CMPI_string, 0, CMPI_RC_OK, nullptr, CMPI_nullValue, CMPI_string},
        EmbCase{"MissingRequired", "Other", CMPI_string, 1, CMPI_RC_ERR_INVALID_PARAMETER,
                "KALIX_Setting: Property 'Other' is a required property", CMPI_badValue, 0},
        EmbCase{"WrongType", "Goal", CMPI_string, 0, CMPI_RC_ERR_TYPE_MISMATCH,
                "KALIX_Setting: Property 'Goal' wrong type", CMPI_badValue, 0},
        EmbCase{"NullOptional", "Label", CMPI_string, 0, CMPI_RC_OK, nullptr, CMPI_nullValue, CMPI_string},
        EmbCase{"NullRequired", "Label", CMPI_string, 1, CMPI_RC_ERR_INVALID_PARAMETER,
                "KALIX_Setting: Property 'Label' is a required property", CMPI_badValue, 0}),
    [](const auto &info) { return std::string(info.param.label); });

// ---- method arguments ----

Value instanceArrayValue(int n) {
    // Filled by hand: type and null flag must be set along with the elements, or the value would
    // not pass for an array of instances. With n = 2 the elements are named e0 and e1.
    Value v;
    v.type = CMPI_instanceA;
    v.null = false;
    for (int i = 0; i < n; ++i) {
        cimom::InstanceData d;
        d.path.nameSpace = "root/kalix";
        d.path.className = "KALIX_Elem";
        d.properties = {{"Name", Value::ofString("e" + std::to_string(i))}};
        v.elems.push_back(Value::ofInstance(d));
    }
    return v;
}

// One argument name tried on both functions. Presence and array are separate fields because an
// argument can be present and still be no array, as in the NotAnArray row.
struct ArgCase {
    friend std::ostream &operator<<(std::ostream &o, const ArgCase &c) { return o << c.label; }
    const char *label;
    const char *name;
    int present;          // isParamPresent
    bool array;           // getEmbeddedArrParam gives an array
    CMPIrc arrRc;
    const char *arrMsg;   // nullptr: none
};

class ArgTable : public CmpiUtilTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ArgTable, PresenceAndEmbeddedArrays) {
    const ArgCase &c = GetParam();
    CMPIArgs *args = cimom::newArgs({{"Elements", instanceArrayValue(2)},
                                     {"Count", Value::ofUint(CMPI_uint32, 2)},
                                     {"Nothing", Value::nullOf(CMPI_instanceA)}});
    CMPIData d;
    // Zeroed so that d holds no stack garbage if isParamPresent leaves it alone for an absent
    // argument.
    std::memset(&d, 0, sizeof d);
    EXPECT_EQ(isParamPresent("KALIX_Service", broker, args, c.name, &d, &st), c.present);
    EXPECT_TRUE(isOk(st)) << "an absent or null argument is no error";

    // The same st is used again; the check above has just shown that it holds no error, so what is
    // found below comes from this call.
    CMPIArray *a = getEmbeddedArrParam(broker, args, c.name, "CreateElements", &st);
    EXPECT_EQ(a != nullptr, c.array);
    if (c.array) {
        EXPECT_EQ(sizeOf(a), 2u);
    }
    EXPECT_EQ(st.rc, c.arrRc);
    if (c.arrMsg != nullptr) {
        EXPECT_EQ(msgOf(st), c.arrMsg);
    }
}

// Absent and null arguments give a NULL array with CMPI_RC_OK, so a caller cannot tell from the
// status alone that it got nothing. Only a present argument of another type is an error. The two
// spaces in the message are part of the expected text.
INSTANTIATE_TEST_SUITE_P(
    Args, ArgTable,
    ::testing::Values(
        ArgCase{"InstanceArray", "Elements", 1, true, CMPI_RC_OK, nullptr},
        ArgCase{"Absent", "Missing", 0, false, CMPI_RC_OK, nullptr},
        ArgCase{"Null", "Nothing", 0, false, CMPI_RC_OK, nullptr},
        ArgCase{"NotAnArray", "Count", 1, false, CMPI_RC_ERR_INVALID_PARAMETER,
                "CreateElements : 'Count' must be an EmbeddedInstance  array"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(CmpiUtilTest, DataReadersNeedAGoodValue) {
    CMPIString *s = broker->eft->newString(broker, "text", nullptr);
    CMPIArray *a = broker->eft->newArray(broker, 1, CMPI_uint16, nullptr);
    // The empty braces clear the value union; the member that matches the type is set on the next
    // line.
    CMPIData str = {CMPI_string, CMPI_goodValue, {}};
    str.value.string = s;
    CMPIData arr = {CMPI_uint16A, CMPI_goodValue, {}};
    arr.value.array = a;
    EXPECT_EQ(chars(getStringFromCMPIData(&str)), "text");
    EXPECT_EQ(getArrayFromCMPIData(&arr), a);
    // The pointers stay valid and only the state changes, which shows that the readers look at the
    // state before they hand out the value.
    str.state = CMPI_nullValue;
    arr.state = CMPI_badValue;
    EXPECT_EQ(getStringFromCMPIData(&str), nullptr);
    EXPECT_EQ(getArrayFromCMPIData(&arr), nullptr);
    // The opposite case: the state is good but the string pointer is NULL, and the reader must not
    // follow it.
    CMPIData nostring = {CMPI_string, CMPI_goodValue, {}};
    nostring.value.string = nullptr;
    EXPECT_EQ(getStringFromCMPIData(&nostring), nullptr);
}

TEST_F(CmpiUtilTest, UnsupportedMethodList) {
    // The list ends with a NULL entry and has no separate length, so the terminator must not be
    // left out. The cases also show that names are compared with regard to case, and that an empty
    // list and a NULL list both mean that nothing is unsupported.
    const char *list[] = {"CreateReplica", "ModifySynchronization", nullptr};
    const char *empty[] = {nullptr};
    struct Case { const char *name; const char **list; int expected; };
    for (Case c : {Case{"CreateReplica", list, 1}, Case{"ModifySynchronization", list, 1},
                   Case{"createreplica", list, 0}, Case{"Other", list, 0},
                   Case{"CreateReplica", empty, 0}, Case{"CreateReplica", nullptr, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isUnsupportedMethod(c.name, c.list), c.expected);
    }
}

TEST_F(CmpiUtilTest, IndexFilter) {
    struct Case { const char *filter; unsigned long index; int expected; CMPIrc rc; };
    // A NULL filter lets each index pass, but an empty one is an error, as is text without a
    // number. Leading blanks are accepted: " 12" passes index 12.
    const Case cases[] = {{nullptr, 3, 1, CMPI_RC_OK}, {"7", 7, 1, CMPI_RC_OK},
                          {"7", 8, 0, CMPI_RC_OK},     {" 12", 12, 1, CMPI_RC_OK},
                          {"0", 0, 1, CMPI_RC_OK},     {"x", 7, 0, CMPI_RC_ERR_FAILED},
                          {"", 0, 0, CMPI_RC_ERR_FAILED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(chars(c.filter));
        CMPIStatus s = {CMPI_RC_OK, nullptr};
        // The log is emptied for each case, since the check below expects exactly one line from
        // this call.
        cimom::clearLog();
        EXPECT_EQ(passesIndexFilter(broker, &s, c.filter, c.index), c.expected);
        EXPECT_EQ(s.rc, c.rc);
        if (c.rc != CMPI_RC_OK) {
            EXPECT_EQ(msgOf(s), "Failed to convert index filter");
            EXPECT_EQ(logsOnly().size(), 1u) << "a raised error is logged once";
        }
        // Each case has its own status, which TearDown does not know, so it is cleared here.
        clearCMPIError(broker, &s);
    }
}

// ---- instances and arrays ----

TEST_F(CmpiUtilTest, NewInstanceKeepsOnlyListedPropertiesAndKeys) {
    CMPIObjectPath *op = path("KALIX_X", {{"Name", Value::ofString("k")}});
    // The property list ends with NULL, like the method list above. Size is on it and Other is
    // not, so Other must be missing from the instance although setProperty was called for it.
    const char *props[] = {"Size", nullptr};
    CMPIInstance *inst = newCMPIInstance(broker, op, &st, props);
    ASSERT_TRUE(isOk(st));
    ASSERT_NE(inst, nullptr);
    CMPIValue v;
    v.uint64 = 9;
    inst->ft->setProperty(inst, "Size", &v, CMPI_uint64);
    inst->ft->setProperty(inst, "Other", &v, CMPI_uint64);
    cimom::InstanceData d = cimom::toInstanceData(inst);
    EXPECT_NE(d.property("Size"), nullptr);
    EXPECT_EQ(d.property("Other"), nullptr);
}

TEST_F(CmpiUtilTest, SimilarArrayHasTheSourceSize) {
    CMPIArray *src = pathArray("KALIX_P", 3);
    CMPIArray *out = nullptr;
    // Starts at a wrong value, so a size that was never written would be noticed.
    CMPICount n = 99;
    // Only the size comes from the source: three paths go in and room for three instances comes
    // out. The type is given as an array type, CMPI_instanceA, while the finished array reports
    // its element type, CMPI_instance.
    createSimilarArray(broker, nullptr, src, CMPI_instanceA, &out, &n, &st);
    ASSERT_TRUE(isOk(st));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(sizeOf(out), 3u);
    EXPECT_EQ(out->ft->getSimpleType(out, nullptr), CMPI_instance);

    // A NULL source is no error and gives a real array of size 0, so callers need not check for
    // NULL.
    CMPIArray *none = nullptr;
    createSimilarArray(broker, nullptr, nullptr, CMPI_refA, &none, &n, &st);
    EXPECT_TRUE(isOk(st));
    EXPECT_EQ(n, 0u);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(sizeOf(none), 0u);
}

// The flag instances picks what is in the array, while type is what returnArray is told. They are
// set apart so that a row can make the two disagree.
struct ReturnCase {
    friend std::ostream &operator<<(std::ostream &o, const ReturnCase &c) { return o << c.label; }
    const char *label;
    bool instances;
    int n;
    CMPIType type;
    CMPIrc rc;
    std::size_t returned;
};

class ReturnArrayTable : public CmpiUtilTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnArrayTable, ReturnsEachElementByType) {
    const ReturnCase &c = GetParam();
    CMPIArray *a = c.instances ? instanceArray("KALIX_I", c.n) : pathArray("KALIX_P", c.n);
    cimom::Recorder rec;
    returnArray(a, rec.result(), c.type, &st);
    EXPECT_EQ(st.rc, c.rc);
    EXPECT_FALSE(hasMsg(st));
    // The test ends the result itself. A count of 1 below therefore means that returnArray did not
    // do so; otherwise it would be 2.
    rec.result()->ft->returnDone(rec.result());
    // The outcome takes a status of its own, so the mismatch rows can be read without the error in
    // st.
    CMPIStatus fine = {CMPI_RC_OK, nullptr};
    cimom::Outcome o = rec.outcome(fine);
    EXPECT_EQ(o.doneCount, 1) << "returnArray never ends the result itself";
    EXPECT_EQ(o.instances.size() + o.paths.size(), c.returned);
    // Looks at the second path, so a row that returns paths needs at least two of them; the only
    // such row returns three.
    if (c.returned > 0 && !c.instances) {
        EXPECT_EQ(o.paths[1].key("Name")->text(), "KALIX_P1");
    }
    EXPECT_EQ(sizeOf(a), static_cast<CMPICount>(c.n)) << "the array stays the caller's";
}

// The wrong type matters only when there is an element to return: with two paths CMPI_uint16A is a
// mismatch and nothing goes out, with none it is a success.
INSTANTIATE_TEST_SUITE_P(
    Return, ReturnArrayTable,
    ::testing::Values(ReturnCase{"Paths", false, 3, CMPI_refA, CMPI_RC_OK, 3},
                      ReturnCase{"Instances", true, 2, CMPI_instanceA, CMPI_RC_OK, 2},
                      ReturnCase{"OtherTypeNonEmpty", false, 2, CMPI_uint16A, CMPI_RC_ERR_TYPE_MISMATCH, 0},
                      ReturnCase{"OtherTypeEmpty", false, 0, CMPI_uint16A, CMPI_RC_OK, 0}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(CmpiUtilTest, ElementSetters) {
    // The setters differ on a NULL array: addUINT16ToArray does nothing and reports no error,
    // while addSTRINGToArray fails with a message. Both cases are checked so that the difference
    // is not lost by accident.
    CMPIArray *u16 = broker->eft->newArray(broker, 2, CMPI_uint16, nullptr);
    addUINT16ToArray(&st, 4097, u16, 1);
    ASSERT_TRUE(isOk(st));
    CMPIData d = u16->ft->getElementAt(u16, 1, nullptr);
    EXPECT_EQ(d.type, CMPI_uint16);
    EXPECT_EQ(d.value.uint16, 4097);
    addUINT16ToArray(&st, 1, nullptr, 0);  // nothing
    EXPECT_TRUE(isOk(st));

    CMPIArray *strs = broker->eft->newArray(broker, 1, CMPI_string, nullptr);
    CMPIString *s = broker->eft->newString(broker, "lun0", nullptr);
    addSTRINGToArray(broker, &st, s, strs, 0);
    ASSERT_TRUE(isOk(st));
    d = strs->ft->getElementAt(strs, 0, nullptr);
    EXPECT_EQ(chars(d.value.string->ft->getCharPtr(d.value.string, nullptr)), "lun0");
    addSTRINGToArray(broker, &st, s, nullptr, 0);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "addSTRINGToArray - Invalid parameter(s)");
}

TEST_F(CmpiUtilTest, SizesArgumentIsOneElementUint64Array) {
    CMPIArgs *out = cimom::newArgs({});
    // Too large for 32 bits, whose highest value is 4294967295, so a size cut short on the way
    // would not compare equal.
    CMPIUint64 size = 123456789012ULL;
    setSizesArgument(broker, &st, "Size", &size, out);
    ASSERT_TRUE(isOk(st));
    CMPIData d = out->ft->getArg(out, "Size", nullptr);
    ASSERT_EQ(d.type, CMPI_uint64A);
    ASSERT_EQ(sizeOf(d.value.array), 1u);
    CMPIData e = d.value.array->ft->getElementAt(d.value.array, 0, nullptr);
    EXPECT_EQ(e.type, CMPI_uint64);
    EXPECT_EQ(e.value.uint64, size);
}

// The expected count is the number of object elements plus one for the array: 3 strings make 4 and
// 2 paths make 3. Numbers are no broker objects, so 3 of them leave only the array's own release,
// and an empty array also makes 1.
TEST_F(CmpiUtilTest, FreeArrayReleasesObjectElementsThenTheArray) {
    struct Case { const char *label; CMPIType type; int n; std::size_t releases; };
    for (Case c : {Case{"strings", CMPI_string, 3, 4}, Case{"paths", CMPI_ref, 2, 3},
                   Case{"numbers", CMPI_uint16, 3, 1}, Case{"empty", CMPI_ref, 0, 1}}) {
        SCOPED_TRACE(c.label);
        CMPIArray *a;
        if (c.type == CMPI_ref) {
            a = pathArray("KALIX_P", c.n);
        } else {
            a = broker->eft->newArray(broker, c.n, c.type, nullptr);
            for (int i = 0; i < c.n; ++i) {
                CMPIValue v;
                if (c.type == CMPI_string)
                    v.string = broker->eft->newString(broker, "s", nullptr);
                else
                    v.uint16 = static_cast<CMPIUint16>(i);
                a->ft->setElementAt(a, i, &v, c.type);
            }
        }
        // Read after the array is built, so that releases made while filling it do not count.
        std::size_t before = releases();
        freeCMPIArray(a);
        EXPECT_EQ(releases(), before + c.releases);
    }
    // NULL must be accepted without a crash; there is nothing else to check.
    freeCMPIArray(nullptr);
}

// ---- merging ----

TEST_F(CmpiUtilTest, MergeOfEmptyAccumulatedArrayTakesTheOtherAndReleasesTheEmpty) {
    // No new array is made when one side is empty. acc becomes the very pointer next, so
    // afterwards the caller owns one array under two names and must release it only once.
    CMPIArray *acc = broker->eft->newArray(broker, 0, CMPI_ref, nullptr);
    CMPIArray *next = pathArray("KALIX_P", 3);
    std::size_t before = releases();
    mergeCMPIArray(broker, &acc, next, &st);
    ASSERT_TRUE(isOk(st));
    EXPECT_EQ(acc, next);
    EXPECT_EQ(releases(), before + 1) << "the empty side is released";
}

// The mirror case: acc keeps its pointer and next is the one released, so next must not be used
// after the call.
TEST_F(CmpiUtilTest, MergeOfEmptyNextKeepsTheAccumulatedAndReleasesTheEmpty) {
    CMPIArray *acc = pathArray("KALIX_P", 2);
    CMPIArray *keep = acc;
    CMPIArray *next = broker->eft->newArray(broker, 0, CMPI_ref, nullptr);
    std::size_t before = releases();
    mergeCMPIArray(broker, &acc, next, &st);
    ASSERT_TRUE(isOk(st));
    EXPECT_EQ(acc, keep);
    EXPECT_EQ(releases(), before + 1);
}

TEST_F(CmpiUtilTest, MergeWithNullSides) {
    CMPIArray *next = pathArray("KALIX_P", 1);
    // A NULL accumulator is the normal start of a loop that collects arrays: the first merge just
    // takes over next. A NULL next changes nothing, and without a place for the result the call
    // does nothing and leaves st alone.
    CMPIArray *acc = nullptr;
    mergeCMPIArray(broker, &acc, next, &st);
    EXPECT_EQ(acc, next);
    mergeCMPIArray(broker, &acc, nullptr, &st);
    EXPECT_EQ(acc, next);
    mergeCMPIArray(broker, nullptr, next, &st);  // nothing
    EXPECT_TRUE(isOk(st));
}

TEST_F(CmpiUtilTest, MergeAppendsInOrderAndReleasesOnlyTheTwoArrays) {
    CMPIArray *acc = pathArray("KALIX_A", 2);
    CMPIArray *next = pathArray("KALIX_B", 3);
    std::size_t before = releases();
    // Both inputs are released, so acc points to a third array afterwards and next is no longer
    // valid. The count rises by 2 and not by 7, because the five paths live on in the result;
    // releasing them as well would leave it with dangling elements.
    mergeCMPIArray(broker, &acc, next, &st);
    ASSERT_TRUE(isOk(st));
    EXPECT_EQ(releases(), before + 2) << "the elements moved, only the arrays went";
    ASSERT_EQ(sizeOf(acc), 5u);
    const char *want[] = {"KALIX_A0", "KALIX_A1", "KALIX_B0", "KALIX_B1", "KALIX_B2"};
    for (CMPICount i = 0; i < 5; ++i)
        EXPECT_EQ(nameOfPathAt(acc, i), want[i]);
}

TEST_F(CmpiUtilTest, MergeOfDifferentTypesLeavesTheAccumulatedArray) {
    CMPIArray *acc = instanceArray("KALIX_I", 2);
    CMPIArray *keep = acc;
    CMPIArray *next = pathArray("KALIX_P", 1);
    std::size_t before = releases();
    // On failure nothing changes hands: acc keeps its pointer, neither array is released, and the
    // caller still has to deal with next.
    mergeCMPIArray(broker, &acc, next, &st);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Incompatible CMPIArray types");
    EXPECT_EQ(acc, keep);
    EXPECT_EQ(sizeOf(acc), 2u);
    EXPECT_EQ(sizeOf(next), 1u);
    EXPECT_EQ(releases(), before);
}

// ---- lists ----

TEST_F(CmpiUtilTest, ArrayToListHoldsTheSameObjects) {
    CMPIArray *a = pathArray("KALIX_P", 3);
    // The list holds the object pointers themselves and no clones, so its elements live only as
    // long as the broker objects in the array do.
    KVRList *list = mapCMPIArrayToList(broker, &st, a);
    ASSERT_TRUE(isOk(st));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(KVRList_getLength(list), 3);
    CMPICount i = 0;
    for (KVRListIter *p = KVRList_getFirst(list); p; p = KVRList_getNext(list, p), ++i)
        EXPECT_EQ(KVRList_getElement(p), a->ft->getElementAt(a, i, nullptr).value.ref);
    // No free function is given, because the elements are broker objects and do not belong to the
    // list.
    KVRList_free(list, nullptr);

    CMPIArray *empty = broker->eft->newArray(broker, 0, CMPI_ref, nullptr);
    list = mapCMPIArrayToList(broker, &st, empty);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(KVRList_isEmpty(list));
    KVRList_free(list, nullptr);
    // An empty array gives an empty list, but a NULL array gives a NULL list, and neither is an
    // error.
    EXPECT_EQ(mapCMPIArrayToList(broker, &st, nullptr), nullptr);
    EXPECT_TRUE(isOk(st));
}

// List elements are pointers to objects. A plain number such as a uint16 has no object to point
// to, so the conversion fails with a NULL list.
TEST_F(CmpiUtilTest, ArrayToListRefusesValues) {
    CMPIArray *a = broker->eft->newArray(broker, 1, CMPI_uint16, nullptr);
    addUINT16ToArray(&st, 5, a, 0);
    EXPECT_EQ(mapCMPIArrayToList(broker, &st, a), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Unsupported value type");
}

TEST_F(CmpiUtilTest, ObjectListFreeReleasesElementsOfObjectTypes) {
    struct Case { CMPIType type; std::size_t releases; };
    // Both rows put two paths in the list, so the type argument alone decides. With CMPI_ref both
    // are released; with CMPI_uint16 only the list goes and the paths are left alone.
    for (Case c : {Case{CMPI_ref, 2}, Case{CMPI_uint16, 0}}) {
        SCOPED_TRACE(c.type);
        KVRList *list = KVRList_new();
        CMPIObjectPath *p1 = path("KALIX_P"), *p2 = path("KALIX_P");
        KVRList_append(list, p1);
        KVRList_append(list, p2);
        std::size_t before = releases();
        freeCMPIObjectList(broker, list, c.type);
        EXPECT_EQ(releases(), before + c.releases);
    }
    freeCMPIObjectList(broker, nullptr, CMPI_instance);
}

TEST_F(CmpiUtilTest, ListToArrayConvertsByElementType) {
    // The trailing 0 must count as an element, which the size of 3 checks. The 64-bit values show
    // a lost sign or a cut to 32 bits.
    CMPIUint16 u16[] = {2, 6, 0};
    CMPISint64 s64[] = {-1, INT64_MAX};
    CMPIBoolean flags[] = {1, 0};
    KVRList *l16 = KVRList_new(), *l64 = KVRList_new(), *lb = KVRList_new();
    // The loops need references: the list stores addresses, and with a plain auto each entry would
    // point to the same loop variable. The arrays must also outlive their lists.
    for (auto &v : u16) KVRList_append(l16, &v);
    for (auto &v : s64) KVRList_append(l64, &v);
    for (auto &v : flags) KVRList_append(lb, &v);

    CMPIArray *a = convertListToArray(broker, &st, l16, CMPI_uint16A);
    ASSERT_TRUE(isOk(st));
    ASSERT_EQ(sizeOf(a), 3u);
    for (CMPICount i = 0; i < 3; ++i) {
        CMPIData d = a->ft->getElementAt(a, i, nullptr);
        EXPECT_EQ(d.type, CMPI_uint16);
        EXPECT_EQ(d.value.uint16, u16[i]);
    }
    a = convertListToArray(broker, &st, l64, CMPI_sint64A);
    ASSERT_TRUE(isOk(st));
    EXPECT_EQ(a->ft->getElementAt(a, 1, nullptr).value.sint64, INT64_MAX);
    EXPECT_EQ(a->ft->getElementAt(a, 0, nullptr).value.sint64, -1);
    a = convertListToArray(broker, &st, lb, CMPI_booleanA);
    ASSERT_TRUE(isOk(st));
    EXPECT_EQ(a->ft->getElementAt(a, 0, nullptr).value.boolean, 1);

    CMPIObjectPath *p = path("KALIX_P");
    KVRList *lp = KVRList_new();
    // Objects go in as the pointer itself and not as the address of a variable, unlike the numbers
    // above, and the array has to give back that same pointer.
    KVRList_append(lp, p);
    a = convertListToArray(broker, &st, lp, CMPI_refA);
    ASSERT_TRUE(isOk(st));
    EXPECT_EQ(a->ft->getElementAt(a, 0, nullptr).value.ref, p);

    // The number lists point into arrays on the stack, so freeing their elements would be fatal;
    // NULL as the second argument frees the lists alone.
    KVRList_free(l16, nullptr);
    KVRList_free(l64, nullptr);
    KVRList_free(lb, nullptr);
    KVRList_free(lp, nullptr);
}

TEST_F(CmpiUtilTest, ListToArrayFailures) {
    CMPIUint16 v = 1;
    KVRList *list = KVRList_new();
    KVRList_append(list, &v);
    KVRList *empty = KVRList_new();

    // The type must be the array type: CMPI_uint16 is refused where CMPI_uint16A is accepted.
    EXPECT_EQ(convertListToArray(broker, &st, list, CMPI_uint16), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Can not convert a non-array type.");
    // Brings st back to a clean state, so that the check after the next call is about that call.
    clearCMPIError(broker, &st);

    // An empty list gives NULL with CMPI_RC_OK and not an empty array, so callers must be ready
    // for NULL even on success.
    EXPECT_EQ(convertListToArray(broker, &st, empty, CMPI_uint16A), nullptr);
    EXPECT_TRUE(isOk(st));

    // Strings are not converted; the array made so far is still handed back.
    CMPIArray *a = convertListToArray(broker, &st, list, CMPI_stringA);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Can not convert data type.");

    KVRList_free(list, nullptr);
    KVRList_free(empty, nullptr);
}

// ---- filers and records (ownership checked by the leak checker) ----

TEST_F(CmpiUtilTest, FilerGoesOutOnlyOnSuccess) {
    Filer *out = nullptr;
    Filer *f = newFiler("sys1", "10.0.0.1", "root", "secret", CX_HTTPS, 443, CX_FILER);
    // With a good status the filer itself goes out, not a copy, and the caller has to free it.
    returnOrFreeFiler(f, &out, &st);
    EXPECT_EQ(out, f);
    freeFiler(out);

    out = nullptr;
    // The error is raised before the call, since returnOrFreeFiler looks at the status it is
    // given. It then frees the filer and leaves out untouched.
    raiseCMPIError(broker, &st, CMPI_RC_ERR_FAILED, "failed before");
    returnOrFreeFiler(newFiler("sys2", "h", "u", "p", CX_HTTP, 80, CX_FILER), &out, &st);
    EXPECT_EQ(out, nullptr);
    clearCMPIError(broker, &st);
    // The status is good again, but there is nowhere to put the filer, so it has to be freed here
    // as well.
    returnOrFreeFiler(newFiler("sys3", "h", "u", "p", CX_HTTP, 80, CX_FILER), nullptr, &st);
}

TEST_F(CmpiUtilTest, FreeFCTPInfoFreesEveryText) {
    // Struct and texts come from the kvr allocators, which freeFCTPInfo has to match. The zeroed
    // memory keeps fields that are not set below from holding stray pointers.
    auto *info = static_cast<FCTPInfo *>(kvrcalloc(1, sizeof(FCTPInfo)));
    info->mAdapter = kvrstrdup("0c");
    info->mNodeName = kvrstrdup("50:0a:09:80:00:00:00:01");
    info->mPortName = kvrstrdup("500A098100000001");
    info->mState = kvrstrdup("ONLINE");
    info->mSysName = kvrstrdup("KALIX:sys1");
    freeFCTPInfo(info);
    freeFCTPInfo(nullptr);
    SUCCEED() << "the leak checker at exit proves every text was freed";
}

// ---- WWNs ----

TEST_F(CmpiUtilTest, WWNEncoding) {
    struct Case { const char *in; const char *out; };
    // Encoding drops colons and blanks, turns letters to upper case and stops at a line break:
    // "ab\ncd" gives "AB". An empty text gives an empty copy, while NULL gives NULL.
    const Case cases[] = {
        {"50:0a:09:81", "500A0981"},
        {"50:0a:09:81 00 12\n", "500A09810012"},
        {"50:0A:09:81", "500A0981"},
        {"ab\ncd", "AB"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(taken(encodeWWN(broker, &st, c.in)), c.out);
        EXPECT_TRUE(isOk(st));
    }
    EXPECT_EQ(encodeWWN(broker, &st, nullptr), nullptr);
}

TEST_F(CmpiUtilTest, WWNDecoding) {
    struct Case { const char *in; const char *out; };
    // Decoding writes lower case and puts a colon between pairs, with none at the end. An odd last
    // digit stands alone, so "500A098" becomes "50:0a:09:8". As in encoding, a line break ends the
    // text.
    const Case cases[] = {
        {"500A0981", "50:0a:09:81"},
        {"500A098", "50:0a:09:8"},
        {"A", "a"},
        {"2F", "2f"},
        {"500A\n0981", "50:0a"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(taken(decodeWWN(broker, &st, c.in)), c.out);
        EXPECT_TRUE(isOk(st));
    }
    EXPECT_EQ(decodeWWN(broker, &st, nullptr), nullptr);
}

// Holds for upper-case input without separators, which is the form encodeWWN writes. For example,
// "2F" decodes to "2f" and encodes to "2F" again.
TEST_F(CmpiUtilTest, DecodeIsTheInverseOfEncodeForPlainWWNs) {
    for (const char *wwn : {"500A098100000001", "21000024FF3C4D5E", "2F"}) {
        SCOPED_TRACE(wwn);
        // Kept in a variable because encodeWWN still reads it; taken frees only the encoded copy,
        // so dec needs its own kvrfree.
        char *dec = decodeWWN(broker, &st, wwn);
        EXPECT_EQ(taken(encodeWWN(broker, &st, dec)), wwn);
        kvrfree(dec);
    }
}

} // namespace
