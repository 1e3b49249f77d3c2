// Key and ID texts: every encoder and decoder by a table of vectors, the
// round trips between them, every error text, and decoding on two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

#include "provkit_test_text.h"

namespace cimom = kalix::cimom;

namespace {

using kalix::test::msgOf;
using kalix::test::taken;

// A pointer value that no decoder can produce, to see which outputs were set.
char kUntouched[] = "untouched";

// Every test gets a fresh broker pointer, a filer and one status that its calls share. Because st
// is reused from call to call, a test that provokes an error has to clear it before it can check
// the next call for success.
class KeysTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests use broker and filer
    // without checking them again.
    void SetUp() override {
        broker = kalixCimomBroker();
        ASSERT_NE(broker, nullptr);
        // The first argument is the ID that shows up in expected texts such as "KALIX:42" and
        // "KALIX:42:LUN:lun0". Changing it breaks those literals.
        filer = newFiler("42", "127.0.0.1", "root", "secret", CX_HTTP, 80, CX_FILER);
        ASSERT_NE(filer, nullptr);
    }
    // This also runs after a failed assertion in the body, so a message still held in st and the
    // filer are released in that case too.
    void TearDown() override {
        clearCMPIError(broker, &st);
        freeFiler(filer);
    }
    // Compares the whole message, not a part of it, and clears the status last because msgOf still
    // has to read it. After the call st can serve the next decoder.
    void expectError(const std::string &text) {
        EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
        EXPECT_EQ(msgOf(st), text);
        clearCMPIError(broker, &st);
    }
    // An empty key list is allowed and gives a path without any key, which is how the missing-key
    // cases are made.
    CMPIObjectPath *path(const std::string &cls, const std::vector<cimom::Property> &keys) {
        cimom::PathData p;
        p.nameSpace = "root/kalix";
        p.className = cls;
        p.keys = keys;
        return cimom::newObjectPath(p);
    }

    const CMPIBroker *broker = nullptr;
    cimom::Scope scope;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    Filer *filer = nullptr;
};

// ---- two-field decoders: one table for every decoder of that shape ----

enum class Decoder { SystemName, Snapshot, LunPathVolume, QTree, CapUtilDevice };

// A row that expects success must give a first text, since it is compared with a std::string and a
// null pointer cannot be. A null second is skipped in both outcomes, a null first only when an
// error is expected.
struct SplitCase {
    Decoder decoder;
    const char *input;     // nullptr: a NULL text
    const char *first;     // expected first output, nullptr when not set
    const char *second;    // expected second output, nullptr when not set
    const char *error;     // nullptr: success
};

// Runs one decoder and reports its two outputs as texts ("<untouched>" when not set).
void runSplit(const CMPIBroker *broker, CMPIStatus *st, const SplitCase &c, std::string *first,
              std::string *second) {
    // The decoders write into the text they are given, so each row works on a private copy and
    // never on a string literal. The outputs may point into this buffer, which is why they are
    // turned into strings before the function returns.
    std::string buf = c.input != nullptr ? c.input : "";
    char *text = c.input != nullptr ? buf.data() : nullptr;
    char *a = kUntouched;
    char *b = kUntouched;
    // The number needs a marker of its own, as it has no null. A row could therefore not expect
    // 3735928559, the decimal form of this value, as an ID.
    unsigned long id = 0xDEADBEEFUL;
    switch (c.decoder) {
    case Decoder::SystemName:
        decodeSystemName(broker, st, text, &a);
        b = nullptr;
        break;
    case Decoder::Snapshot:
        decodeSnapshotDeviceID(broker, st, text, &a, &b);
        break;
    case Decoder::LunPathVolume:
        decodeVolumeFromLUNPath(broker, st, text, &a);
        b = nullptr;
        break;
    case Decoder::QTree:
        // The second output is a number here and goes to id; b keeps its marker and is not
        // reported.
        decodeQTreeID(broker, st, text, &a, &id);
        break;
    case Decoder::CapUtilDevice:
        break;
    }
    // The test is on the address and not on the characters, so an input that happened to spell
    // "untouched" would still be shown as an ordinary output.
    auto show = [](char *p) -> std::string {
        if (p == kUntouched)
            return "<untouched>";
        return p != nullptr ? p : "<none>";
    };
    *first = show(a);
    if (c.decoder == Decoder::QTree)
        *second = id == 0xDEADBEEFUL ? "<untouched>" : std::to_string(id);
    else
        *second = show(b);
}

TEST_F(KeysTest, DecodersFollowTheTokenRuleAndReportEachMissingField) {
    // Colons before the first field are skipped, one colon ends it, and the rest is taken as it
    // stands. So ":vol1:snap" gives "vol1" and "snap", while "vol1::snap" gives "vol1" and
    // ":snap". By the same rule ":abc" has "abc" as its prefix and then lacks a system name,
    // whereas ":::" does not even have a prefix.
    const SplitCase cases[] = {
        // system names: the prefix is cut but not compared
        {Decoder::SystemName, "KALIX:42", "42", nullptr, nullptr},
        {Decoder::SystemName, "other:a:b", "a:b", nullptr, nullptr},
        {Decoder::SystemName, "KALIX::x", ":x", nullptr, nullptr},
        {Decoder::SystemName, "KALIX:", nullptr, nullptr, "Failed extract system name in Name"},
        {Decoder::SystemName, "KALIX42", nullptr, nullptr, "Failed extract system name in Name"},
        {Decoder::SystemName, ":abc", nullptr, nullptr, "Failed extract system name in Name"},
        {Decoder::SystemName, "", nullptr, nullptr, "Failed to extract the prefix in Name"},
        {Decoder::SystemName, ":::", nullptr, nullptr, "Failed to extract the prefix in Name"},
        {Decoder::SystemName, nullptr, nullptr, nullptr, "Failed to extract the prefix in Name"},
        // snapshots: the snapshot is the rest and may hold colons
        {Decoder::Snapshot, "vol1:hourly.0", "vol1", "hourly.0", nullptr},
        {Decoder::Snapshot, "vol1:a:b", "vol1", "a:b", nullptr},
        {Decoder::Snapshot, ":vol1:snap", "vol1", "snap", nullptr},
        {Decoder::Snapshot, "vol1::snap", "vol1", ":snap", nullptr},
        {Decoder::Snapshot, "vol1:", "vol1", "<untouched>", "could not get snapshot name"},
        {Decoder::Snapshot, "vol1", "vol1", "<untouched>", "could not get snapshot name"},
        {Decoder::Snapshot, "", "<untouched>", "<untouched>", "could not get volume name"},
        {Decoder::Snapshot, "::", "<untouched>", "<untouched>", "could not get volume name"},
        // LUN paths: only the second component is read
        {Decoder::LunPathVolume, "/vol/vol1/lun0", "vol1", nullptr, nullptr},
        {Decoder::LunPathVolume, "/vol/vol1", "vol1", nullptr, nullptr},
        {Decoder::LunPathVolume, "//vol//vol1//lun0", "vol1", nullptr, nullptr},
        {Decoder::LunPathVolume, "vol/vol1/lun0", "<untouched>", nullptr,
         "KALIX_StorageVolumeFailed to extract leading '/'"},
        {Decoder::LunPathVolume, nullptr, "<untouched>", nullptr,
         "KALIX_StorageVolumeFailed to extract leading '/'"},
        {Decoder::LunPathVolume, "/", "<untouched>", nullptr,
         "KALIX_StorageVolumeFailed to extract volume prefix"},
        {Decoder::LunPathVolume, "/vol", "<untouched>", nullptr,
         "KALIX_StorageVolumeFailed to extract volume name"},
        {Decoder::LunPathVolume, "/vol/", "<untouched>", nullptr,
         "KALIX_StorageVolumeFailed to extract volume name"},
        // qtrees
        {Decoder::QTree, "vol1:3", "vol1", "3", nullptr},
        {Decoder::QTree, "vol1:0", "vol1", "0", nullptr},
        {Decoder::QTree, "vol1:x", "vol1", "<untouched>", "QTreeInfo: could not get QTREE ID"},
        {Decoder::QTree, "vol1:3x", "vol1", "<untouched>", "QTreeInfo: could not get QTREE ID"},
        {Decoder::QTree, "vol1:-", "vol1", "<untouched>", "QTreeInfo: could not get QTREE ID"},
        {Decoder::QTree, "vol1:", "vol1", "<untouched>", "QTreeInfo: could not get QTREE ID"},
        {Decoder::QTree, "vol1", "vol1", "<untouched>", "QTreeInfo: could not get QTREE ID"},
        {Decoder::QTree, "vol1:99999999999999999999999", "vol1", "<untouched>",
         "QTreeInfo: could not get QTREE ID"},
        {Decoder::QTree, "", "<untouched>", "<untouched>", "QTreeInfo: could not get volume name"},
    };
    // All rows share st, and both branches below end by clearing it; a row that left an error
    // behind would spoil the next one.
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(std::string("input: ") + (c.input != nullptr ? c.input : "<NULL>"));
        std::string first, second;
        runSplit(broker, &st, c, &first, &second);
        if (c.error == nullptr) {
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
            EXPECT_EQ(first, c.first);
            if (c.second != nullptr) {
                EXPECT_EQ(second, c.second);
            }
            clearCMPIError(broker, &st);
        } else {
            // An output can be set although the call fails: "vol1:" yields the volume "vol1"
            // together with the error about the snapshot. Rows with null here make no statement
            // about the output.
            if (c.first != nullptr) {
                EXPECT_EQ(first, c.first);
            }
            if (c.second != nullptr) {
                EXPECT_EQ(second, c.second);
            }
            // This comes after the output checks and resets st for the next row.
            expectError(c.error);
        }
    }
}

TEST_F(KeysTest, DecodersCutTheCallersTextInPlace) {
    // The array is writable and its address is known, so the outputs can be compared as pointers.
    // The colon stands at index 4, hence the snapshot starts at text + 5. Both results are parts
    // of the caller's buffer: they live as long as it does and are not freed on their own.
    char text[] = "vol1:hourly.0";
    char *vol = nullptr;
    char *snap = nullptr;
    decodeSnapshotDeviceID(broker, &st, text, &vol, &snap);
    ASSERT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(vol, text);
    EXPECT_EQ(snap, text + 5);
}

// ---- system name ----

TEST_F(KeysTest, SystemNameRoundTripsAndIsSetAsAKey) {
    std::string name = taken(encodeSystemName(broker, &st, filer));
    EXPECT_EQ(name, "KALIX:42");
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    char *id = nullptr;
    // Decoding cuts name, so its full text had to be compared before this call. From here on id is
    // only usable while name exists.
    decodeSystemName(broker, &st, name.data(), &id);
    ASSERT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_STREQ(id, "42");

    CMPIObjectPath *op = path("KALIX_StorageSystem", {});
    // The key name is an argument; the value stored under it is the same text that
    // encodeSystemName returns.
    setSystemName(broker, &st, filer, "Name", op);
    ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
    cimom::PathData pd = cimom::toPathData(op);
    const cimom::Value *key = pd.key("Name");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->text(), "KALIX:42");

    encodeSystemName(broker, &st, nullptr);
    EXPECT_NE(st.rc, CMPI_RC_OK);
    // Without this reset the failure checked below could be the one left by encodeSystemName
    // rather than one from setSystemName.
    clearCMPIError(broker, &st);
    // A new path without keys shows that a failed call adds nothing, not even an empty "Name".
    CMPIObjectPath *untouched = path("KALIX_StorageSystem", {});
    setSystemName(broker, &st, nullptr, "Name", untouched);
    EXPECT_NE(st.rc, CMPI_RC_OK);
    EXPECT_EQ(cimom::toPathData(untouched).key("Name"), nullptr);
}

// ---- qtrees ----

TEST_F(KeysTest, QTreeIDRoundTripsForEverySigned32BitValue) {
    // The ends of the range matter most. INT_MIN is the longest number, 11 characters with its
    // sign, and its magnitude does not fit into a signed 32-bit value, so plain negation while
    // formatting would overflow.
    const CMPISint32 values[] = {0, 1, 3, 42, 65535, INT_MAX, INT_MAX - 1, -1, -42, INT_MIN + 1,
                                 INT_MIN};
    for (CMPISint32 v : values) {
        SCOPED_TRACE(v);
        char *id = getQTreeEncodedID(broker, &st, "vol1", v);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(std::string(id), "vol1:" + std::to_string(v));
        char *vol = nullptr;
        unsigned long out = 0;
        decodeQTreeID(broker, &st, id, &vol, &out);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        EXPECT_STREQ(vol, "vol1");
        // The decoder delivers an unsigned long although the encoder took a signed value.
        // Narrowing to 32 bits restores the sign: for -1 the low 32 bits are all ones, which reads
        // as -1 again.
        EXPECT_EQ(static_cast<CMPISint32>(out), v);
        // The encoded text is freed only after the volume has been compared, because vol points
        // into it.
        kvrfree(id);
    }
    // The longest number with a one-letter volume: every character must fit.
    EXPECT_EQ(taken(getQTreeEncodedID(broker, &st, "v", INT_MIN)), "v:-2147483648");
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // An empty volume name is encoded like any other; just a null one is refused, as the next call
    // shows.
    EXPECT_EQ(taken(getQTreeEncodedID(broker, &st, "", 7)), ":7");

    EXPECT_EQ(getQTreeEncodedID(broker, &st, nullptr, 3), nullptr);
    expectError("QTreeInfo: Volume name is NULL");
}

// ---- statistics IDs and the filter ----

TEST_F(KeysTest, StatsIDRoundTripsThroughTheInstanceID) {
    // The device is the last field of the ID, so it may hold colons:
    // "KALIX:42:VOL:vol0:with:colons" comes back with the device "vol0:with:colons".
    struct {
        const char *type;
        const char *dev;
    } cases[] = {{"LUN", "lun0"}, {"VOL", "vol0:with:colons"}, {"FCP", "0a+1b"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.dev);
        char *id = encodeStatsID(broker, &st, filer, c.dev, c.type);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        ASSERT_NE(id, nullptr);
        // The type precedes the device in the text, the reverse of the argument order of
        // encodeStatsID.
        EXPECT_EQ(std::string(id), std::string("KALIX:42:") + c.type + ":" + c.dev);
        char *host = nullptr, *dev = nullptr, *type = nullptr;
        unsigned long port = 99;
        decodeStatsID(broker, &st, id, &host, &port, &dev, &type);
        ASSERT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        // The host output receives the filer's ID from the text, not the address the filer was
        // created with.
        EXPECT_STREQ(host, "42");
        EXPECT_STREQ(type, c.type);
        EXPECT_STREQ(dev, c.dev);
        kvrfree(id);
    }
    // A missing filer and a missing type end in the same message, so the text does not tell
    // callers which argument was null.
    EXPECT_EQ(encodeStatsID(broker, &st, nullptr, "lun0", "LUN"), nullptr);
    expectError("encodeStatsID - insufficient memory");
    EXPECT_EQ(encodeStatsID(broker, &st, filer, "lun0", nullptr), nullptr);
    expectError("encodeStatsID - insufficient memory");
}

TEST_F(KeysTest, StatsIDDecodeFailures) {
    // Fields are read from left to right, and typeSet records how far the decoder came.
    // "KALIX:42:LUN" delivers the type and then finds no device. In "KALIX:42::::" only colons
    // follow the filer ID, so there is no type to deliver.
    struct {
        const char *id;
        const char *error;   // nullptr: the storage-access library's own text
        bool typeSet;
    } cases[] = {
        {"KALIX:42:LUN", "Failed to locate Stats Device ID", true},
        {"KALIX:42:LUN:", "Failed to locate Stats Device ID", true},
        {"KALIX:42:", "Failed to locate Stats Device Type", false},
        {"KALIX:42::::", "Failed to locate Stats Device Type", false},
        {"no-colons", nullptr, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.id);
        std::string buf = c.id;
        char *host = nullptr, *dev = kUntouched, *type = kUntouched;
        unsigned long port = 0;
        decodeStatsID(broker, &st, buf.data(), &host, &port, &dev, &type);
        // The device is the last field, so none of these failures may have written it.
        EXPECT_EQ(dev, kUntouched);
        EXPECT_EQ(type != kUntouched, c.typeSet);
        if (c.error != nullptr) {
            expectError(c.error);
        } else {
            // The wording is not fixed by this test; it must merely be an error with some text.
            EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
            EXPECT_FALSE(msgOf(st).empty());
            clearCMPIError(broker, &st);
        }
    }
}

TEST_F(KeysTest, FilterNamesTheFilerTwice) {
    // The path argument is null in each call of this test, so the filter is built from the filer
    // alone.
    EXPECT_EQ(taken(getFilterFromStatsPath(broker, nullptr, filer, &st)), "KALIX:42:42");
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // With a 16-character ID the result has 6 + 16 + 1 + 16 = 39 characters, which would expose a
    // buffer measured for short IDs.
    Filer *longId = newFiler("0123456789abcdef", "h", "u", "p", CX_HTTP, 80, CX_FILER);
    EXPECT_EQ(taken(getFilterFromStatsPath(broker, nullptr, longId, &st)),
              "KALIX:0123456789abcdef:0123456789abcdef");
    freeFiler(longId);
    EXPECT_EQ(getFilterFromStatsPath(broker, nullptr, nullptr, &st), nullptr);
    expectError("getFilter: Unable to create filter");
}

// ---- readers of object path keys ----

TEST_F(KeysTest, PathReadersReturnTheLocalName) {
    using cimom::Value;
    // Both readers use the same key but cut it at different places: one drops the type and returns
    // "lun0", the other keeps it as "LUN:lun0". The second read also shows that the first did not
    // cut the text stored in the path.
    CMPIObjectPath *stats =
        path("KALIX_BlockStorageStatisticalData", {{"InstanceID", Value::ofString("KALIX:42:LUN:lun0")}});
    EXPECT_EQ(taken(getDevIDFromPath(broker, stats, &st)), "lun0");
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(taken(getNameFromPathInstanceID(broker, stats, &st)), "LUN:lun0");
    EXPECT_EQ(st.rc, CMPI_RC_OK);

    CMPIObjectPath *dev = path("KALIX_Disk", {{"DeviceID", Value::ofString("KALIX:42:0a.16")}});
    EXPECT_EQ(taken(getNameFromPathDeviceID(broker, dev, &st)), "0a.16");
    EXPECT_EQ(st.rc, CMPI_RC_OK);

    // This ID carries an element prefix before the usual "KALIX:42:" part. Both are removed, and
    // the colon within "uuid-1:x" survives.
    CMPIObjectPath *cap = path("KALIX_CECapacityUtilization",
                               {{"InstanceID", Value::ofString("POOL:KALIX:42:uuid-1:x")}});
    EXPECT_EQ(taken(getUUIDFromCapUtilPath(broker, cap, &st)), "uuid-1:x");
    EXPECT_EQ(st.rc, CMPI_RC_OK);
}

TEST_F(KeysTest, PathReaderFailures) {
    using cimom::Value;
    // A key that is present but null differs from one that is absent. For the statistics reader
    // the null value gives a null result with status OK, and the absent key is an error. The
    // capacity reader reports both as errors.
    struct {
        const char *label;
        std::vector<cimom::Property> keys;
        int reader;   // 0 dev ID, 1 name from InstanceID, 2 capacity utilization
        const char *error;   // nullptr: any failure; "" : NULL with status OK
    } cases[] = {
        {"stats ID without device", {{"InstanceID", Value::ofString("KALIX:42:LUN")}}, 0,
         "Failed to locate Stats Device ID"},
        {"stats ID NULL", {{"InstanceID", Value::nullOf(CMPI_string)}}, 0, ""},
        {"stats ID missing", {}, 0, nullptr},
        {"instance ID not split", {{"InstanceID", Value::ofString("plain")}}, 1, nullptr},
        {"cap util NULL", {{"InstanceID", Value::nullOf(CMPI_string)}}, 2,
         "KALIX_CECapacityUtilization Insufficient memory"},
        {"cap util empty", {{"InstanceID", Value::ofString(":::")}}, 2,
         "KALIX_CECapacityUtilization Failed to extract device from key"},
        {"cap util no element", {{"InstanceID", Value::ofString("POOL:")}}, 2,
         "KALIX_CECapacityUtilization Failed to extract InstanceID from key"},
        {"cap util element not split", {{"InstanceID", Value::ofString("POOL:uuid")}}, 2, nullptr},
        {"cap util missing key", {}, 2, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        CMPIObjectPath *op = path("KALIX_X", c.keys);
        char *out = c.reader == 0   ? getDevIDFromPath(broker, op, &st)
                    : c.reader == 1 ? getNameFromPathInstanceID(broker, op, &st)
                                    : getUUIDFromCapUtilPath(broker, op, &st);
        EXPECT_EQ(out, nullptr);
        // The pointer is null when the row passes; the call matters when a reader wrongly returned
        // a text.
        kvrfree(out);
        // A null error accepts any failure, an empty one demands success without a result, and
        // anything else must match exactly.
        if (c.error == nullptr) {
            EXPECT_NE(st.rc, CMPI_RC_OK);
            clearCMPIError(broker, &st);
        } else if (*c.error == '\0') {
            EXPECT_EQ(st.rc, CMPI_RC_OK);
        } else {
            expectError(c.error);
        }
    }
}

// ---- constants and conversions ----

TEST_F(KeysTest, AgentVersionIsANewCopyEachTime) {
    char *a = getSMISAgentVersionString(broker, &st);
    // Both copies are alive when their addresses are compared below. Had the first been freed
    // before, the allocator could hand out the same address again.
    char *b = getSMISAgentVersionString(broker, &st);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "4.1");
    EXPECT_NE(a, b);
    kvrfree(a);
    kvrfree(b);
}

TEST_F(KeysTest, IPv6FromIPv4) {
    struct {
        const char *in;
        const char *out;   // nullptr: refused
    } cases[] = {
        {"192.168.1.10", "0000:0000:0000:0000:0000:0000:C0A8:010A"},
        {"10.0.0.1", "0000:0000:0000:0000:0000:0000:0A00:0001"},
        {"0.0.0.0", "0000:0000:0000:0000:0000:0000:0000:0000"},
        {"255.255.255.255", "0000:0000:0000:0000:0000:0000:FFFF:FFFF"},
        {"10.0.1", nullptr},
        {"256.0.0.1", nullptr},
        {"1.2.3.65535", nullptr},
        {"1.2.3.-1", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1.2.3.4x", nullptr},
        {"1..3.4", nullptr},
        {"0001.2.3.4", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in != nullptr ? c.in : "<NULL>");
        // There is no status argument, so a null result is the only sign of a refusal.
        char *r = createIPV6FromIPV4(c.in);
        if (c.out == nullptr) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r, c.out);
        }
        // Refused rows pass null here, so this loop relies on kvrfree accepting it.
        kvrfree(r);
    }
}

TEST_F(KeysTest, StorageVolumeDeviceIDIsACopyOfTheSerial) {
    char serial[] = "P3KyE4PY8Zqm";
    char *id = getStorageVolumeEncodedDeviceID(broker, &st, serial);
    ASSERT_NE(id, nullptr);
    // The result must be separate storage, because the caller frees it while the serial stays with
    // its owner.
    EXPECT_NE(id, serial);
    EXPECT_STREQ(id, serial);
    kvrfree(id);
    EXPECT_EQ(getStorageVolumeEncodedDeviceID(broker, &st, nullptr), nullptr);
    expectError("KALIX_StorageVolume Unable to allocate deviceID memory");
}

// ---- two requests decoding at the same time ----

TEST_F(KeysTest, TwoThreadsDecodeAtOnce) {
    // Both threads count their mismatches here, hence the atomic; the count is checked once, after
    // they have ended.
    std::atomic<int> wrong{0};
    // Texts, status and scope belong to each thread, so the threads have only the decoders in
    // common. A tokenizer that kept its position in static storage, as strtok does, could carry on
    // in the other thread's text, and the differing "vol1" and "vol2" would show it.
    auto worker = [&](int which) {
        const CMPIBroker *b = kalixCimomBroker();
        cimom::Scope threadScope;
        for (int i = 0; i < 20000; ++i) {
            CMPIStatus s = {CMPI_RC_OK, nullptr};
            std::string vol = "vol" + std::to_string(which);
            // The snapshot holds a colon of its own: thread 1 decodes "vol1:snap1:17" in round 17
            // and must get "snap1:17" back whole.
            std::string snap = "snap" + std::to_string(which) + ":" + std::to_string(i);
            std::string text = vol + ":" + snap;
            char *v = nullptr, *sn = nullptr;
            decodeSnapshotDeviceID(b, &s, text.data(), &v, &sn);
            // The null checks have to stand before the comparisons, since comparing a std::string
            // with a null pointer is undefined.
            if (s.rc != CMPI_RC_OK || v == nullptr || sn == nullptr || vol != v || snap != sn)
                ++wrong;
            std::string q = vol + ":" + std::to_string(i);
            unsigned long id = 0;
            // The status is not cleared between the two decoders, so one round can add two to the
            // count.
            decodeQTreeID(b, &s, q.data(), &v, &id);
            if (s.rc != CMPI_RC_OK || vol != v || id != static_cast<unsigned long>(i))
                ++wrong;
            clearCMPIError(b, &s);
        }
    };
    std::thread t1(worker, 1);
    std::thread t2(worker, 2);
    // Both joins must precede the read of wrong, and also the end of this function, as the threads
    // use the captured counter by reference.
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
