// iSCSI, TCP and IP endpoint key texts: every decoder and encoder by a table
// of vectors, the portal tag rewritten in place, the instance-ID decoders, the
// object path readers and the node-kind check of getNodeName.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

#include "provkit_test_text.h"

namespace cimom = kalix::cimom;

namespace {

using kalix::test::msgOf;
using kalix::test::taken;

// A pointer value no decoder can produce, to see which outputs were set.
char kUntouched[] = "untouched";
// Stands for a number the decoder left alone. It equals 3735928559 in decimal, so a vector whose
// field decodes to that value would be shown as untouched; keep it out of the tables.
constexpr unsigned long kUntouchedNumber = 0xDEADBEEFUL;

// Compares the address, not the characters, so an input holding the word "untouched" is still
// shown as itself. A decoder that stores NULL gives "<NULL>", which the tables keep apart from an
// output that was not written at all. The result is a copy, so it stays valid after the decoded
// buffer is gone.
std::string show(const char *p) {
    if (p == kUntouched)
        return "<untouched>";
    return p != nullptr ? p : "<NULL>";
}

// Turns a decoded number into text so that strings and numbers can sit in one output vector and be
// compared in a single step.
std::string showNumber(unsigned long v) {
    return v == kUntouchedNumber ? "<untouched>" : std::to_string(v);
}

// Gives each test its own broker, filer and status. GoogleTest builds a new fixture object per
// test, so a status or a log line left by one test does not decide the outcome of the next.
class IscsiTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp and GoogleTest skips the test body, though TearDown still
    // runs. The log is cleared last, so lines written while the filer was being made are not seen
    // by the tests.
    void SetUp() override {
        broker = kalixCimomBroker();
        ASSERT_NE(broker, nullptr);
        // The name "42" is the one that comes back as the host in the instance-ID tables and in
        // the "KALIX:42:" prefix; changing it means changing those expectations too.
        filer = newFiler("42", "127.0.0.1", "root", "secret", CX_HTTP, 80, CX_FILER);
        ASSERT_NE(filer, nullptr);
        cimom::clearLog();
    }
    // Clears whatever error the test left in the status, so a test may end right after a failing
    // call without cleaning up itself.
    void TearDown() override {
        clearCMPIError(broker, &st);
        freeFiler(filer);
    }
    // Builds a path with exactly one string key. The readers find their input by key name, so
    // passing another name is how a missing key is set up.
    CMPIObjectPath *path(const std::string &cls, const std::string &key, const std::string &value) {
        cimom::PathData p;
        p.nameSpace = "root/kalix";
        p.className = cls;
        p.keys = {{key, cimom::Value::ofString(value)}};
        return cimom::newObjectPath(p);
    }
    // Looks for an exact match of severity, id and text among the lines that are not trace lines.
    // It searches everything logged since the last clearLog, so a test expecting the same message
    // twice must clear the log in between, or the first line would satisfy both checks.
    bool logged(int severity, const std::string &id, const std::string &text) {
        for (const auto &l : cimom::logLines())
            if (!l.trace && l.severity == severity && l.id == id && l.text == text)
                return true;
        return false;
    }

    const CMPIBroker *broker = nullptr;
    cimom::Scope scope;
    // Shared by all calls within a test. It must be cleared after a failing call before the next
    // one is judged, because an error still standing would be taken for the next call's result.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    Filer *filer = nullptr;
};

// ---- plain-text decoders: one table over every decoder ----

enum class Decoder { Connection, Session, TCP, IP, LAN, LoginStats, Endpoint };

// One vector: a decoder, its input, and everything the call should leave behind. Failing vectors
// list the fields already stored before the error too, so the order in which a decoder writes its
// outputs is part of what is tested.
struct DecodeCase {
    Decoder decoder;
    const char *input;                  // nullptr: a NULL text
    // The length must match what runDecode returns for the decoder: four entries for Connection
    // and LoginStats, three for Session, two for the others. Vectors of different length compare
    // unequal.
    std::vector<std::string> outputs;   // in argument order; "<untouched>" when not set
    CMPIrc rc;
    const char *error;                  // message; "" for a bare code, nullptr on success
};

// Runs one decoder on a private writable copy of the input and returns its outputs as strings. The
// copy is needed because the decoders take a non-const pointer and may hand back pointers into the
// text; the strings are made while that buffer is still alive.
std::vector<std::string> runDecode(const CMPIBroker *broker, CMPIStatus *st, const DecodeCase &c) {
    std::string buf = c.input != nullptr ? c.input : "";
    // An empty input becomes a pointer to an empty string, while a null input stays null. The two
    // must remain distinct, since for example the Endpoint decoder reports a different message for
    // each.
    char *text = c.input != nullptr ? buf.data() : nullptr;
    // All outputs start at the sentinels, so a field that a failing decoder did not reach shows up
    // as "<untouched>" instead of as a random or null pointer.
    char *a = kUntouched, *b = kUntouched, *x = kUntouched, *y = kUntouched;
    unsigned long n1 = kUntouchedNumber, n2 = kUntouchedNumber;
    switch (c.decoder) {
    case Decoder::Connection:
        // The numbers come back as session index, then connection index. For "a:b:3:4" n1 is 3 and
        // n2 is 4, which is the order the table lists them in.
        decodeConnectionName(broker, st, text, &a, &b, &n1, &n2);
        return {show(a), show(b), showNumber(n1), showNumber(n2)};
    case Decoder::Session:
        decodeSessionID(broker, st, text, &a, &b, &n1);
        return {show(a), show(b), showNumber(n1)};
    case Decoder::TCP:
        decodeTCPEndpointName(broker, st, text, &a, &b);
        return {show(a), show(b)};
    case Decoder::IP:
        decodeIPProtName(broker, st, text, &a, &b);
        return {show(a), show(b)};
    case Decoder::LAN:
        decodeLANEndpointName(broker, st, text, &a, &b);
        return {show(a), show(b)};
    case Decoder::LoginStats:
        decodeISCSILoginStatsNodeName(broker, st, text, &a, &b, &x, &y);
        return {show(a), show(b), show(x), show(y)};
    case Decoder::Endpoint:
        decodeISCSIProtocolEndPointName(broker, st, text, &a, &b);
        return {show(a), show(b)};
    }
    // Reached only if the decoder value matches no case. The empty vector then differs from any
    // vector in the table, so a new enumerator without a case fails its test.
    return {};
}

// Checks for every vector which outputs were stored, the return code and the message, so a change
// in the order of parsing is caught even when the final error stays the same.
TEST_F(IscsiTest, DecodersSplitEveryFormAndReportEachMissingField) {
    const std::string U = "<untouched>";
    // Repeated and leading separators are skipped, so ":a::b:3:4" reads like "a:b:3:4" and ":::"
    // has no first field. Limits are tried on both sides: 18446744073709551615 is the largest
    // 64-bit unsigned value and passes, one more fails, so the vectors need a 64-bit unsigned
    // long. Endpoint tags are hex read into a signed 32-bit range: 0x03E8 is 3*256 + 14*16 + 8 =
    // 1000, and 0xFFFFFFFF comes back as -1. A tag that is not hex gives 0 with an OK status, not
    // an error.
    const DecodeCase cases[] = {
        // connections: CxnCid:SsnTSIH:SsnIndex:CxnIndex, the last being the rest
        {Decoder::Connection, "a:b:3:4", {"a", "b", "3", "4"}, CMPI_RC_OK, nullptr},
        {Decoder::Connection, ":a::b:3:4", {"a", "b", "3", "4"}, CMPI_RC_OK, nullptr},
        {Decoder::Connection, "a:b:3:4:9", {"a", "b", "3", "4"}, CMPI_RC_OK, nullptr},
        {Decoder::Connection, "a:b:3", {"a", "b", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to extract CxnIndex from InstanceID"},
        {Decoder::Connection, "a:b:3:", {"a", "b", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to extract CxnIndex from InstanceID"},
        {Decoder::Connection, "a:b", {"a", "b", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to extract SsnIndex from InstanceID"},
        {Decoder::Connection, "a", {"a", U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to extract SsnTSIH from InstanceID"},
        {Decoder::Connection, ":::", {U, U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to extract CxnCid from InstanceID"},
        {Decoder::Connection, nullptr, {U, U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to extract CxnCid from InstanceID"},
        {Decoder::Connection, "a:b:3:x", {"a", "b", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to format CxnIndex from InstanceID"},
        // the connection index is read before the session index
        {Decoder::Connection, "a:b:x:4", {"a", "b", U, "4"}, CMPI_RC_ERR_FAILED, ""},
        {Decoder::Connection, "a:b:-1:4", {"a", "b", U, "4"}, CMPI_RC_ERR_FAILED, ""},
        // a number is bare digits: no sign, no blanks in front
        {Decoder::Connection, "a:b:+3:4", {"a", "b", U, "4"}, CMPI_RC_ERR_FAILED, ""},
        {Decoder::Connection, "a:b: 3:4", {"a", "b", U, "4"}, CMPI_RC_ERR_FAILED, ""},
        {Decoder::Connection, "a:b:3:+4", {"a", "b", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to format CxnIndex from InstanceID"},
        {Decoder::Connection, "a:b:3: 4", {"a", "b", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to format CxnIndex from InstanceID"},
        {Decoder::Connection, "a:b:3:-4", {"a", "b", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnection failed to format CxnIndex from InstanceID"},
        // sessions: TSIH+ISID+ID
        {Decoder::Session, "12+a1b2+7", {"12", "a1b2", "7"}, CMPI_RC_OK, nullptr},
        {Decoder::Session, "12++a1b2+7", {"12", "a1b2", "7"}, CMPI_RC_OK, nullptr},
        {Decoder::Session, "12+a1b2+18446744073709551615", {"12", "a1b2", "18446744073709551615"},
         CMPI_RC_OK, nullptr},
        {Decoder::Session, "", {U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISession failed to extract Session TSIH"},
        {Decoder::Session, "12", {"12", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISession failed to extract Session ISID"},
        {Decoder::Session, "12+a1b2", {"12", "a1b2", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISession failed to extract Session ID"},
        {Decoder::Session, "12+a1b2+", {"12", "a1b2", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISession failed to extract Session ID"},
        {Decoder::Session, "12+a1b2+x7", {"12", "a1b2", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISession failed to format Session ID"},
        {Decoder::Session, "12+a1b2++7", {"12", "a1b2", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISession failed to format Session ID"},
        {Decoder::Session, "12+a1b2+ 7", {"12", "a1b2", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISession failed to format Session ID"},
        {Decoder::Session, "12+a1b2+18446744073709551616", {"12", "a1b2", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISession failed to format Session ID"},
        // TCP endpoints: prefix:port, the port being the rest
        {Decoder::TCP, "TCP:3260", {"TCP", "3260"}, CMPI_RC_OK, nullptr},
        {Decoder::TCP, "CIFS:445", {"CIFS", "445"}, CMPI_RC_OK, nullptr},
        {Decoder::TCP, "TCP:a:b", {"TCP", "a:b"}, CMPI_RC_OK, nullptr},
        {Decoder::TCP, "TCP:", {"TCP", U}, CMPI_RC_ERR_FAILED, "Failed to extract Port Name"},
        {Decoder::TCP, "TCP", {"TCP", U}, CMPI_RC_ERR_FAILED, "Failed to extract Port Name"},
        {Decoder::TCP, "::", {U, U}, CMPI_RC_ERR_FAILED, "Failed to extract prefix Name"},
        {Decoder::TCP, nullptr, {U, U}, CMPI_RC_ERR_FAILED, "Failed to extract prefix Name"},
        // IP and LAN endpoints: IP:interface:address, the address ending at a colon
        {Decoder::IP, "IP:e0a:10.1.2.3", {"e0a", "10.1.2.3"}, CMPI_RC_OK, nullptr},
        {Decoder::IP, "IP:e0a:10.1.2.3:x", {"e0a", "10.1.2.3"}, CMPI_RC_OK, nullptr},
        {Decoder::IP, "IP:e0a", {"e0a", U}, CMPI_RC_ERR_FAILED, "Failed to parse IP address"},
        {Decoder::IP, "IP", {"<NULL>", U}, CMPI_RC_ERR_FAILED, "Failed to parse Interface name"},
        {Decoder::IP, "", {U, U}, CMPI_RC_ERR_FAILED, "Failed to parse the 'IP' portion of name"},
        {Decoder::LAN, "IP:e0b:192.168.0.1", {"e0b", "192.168.0.1"}, CMPI_RC_OK, nullptr},
        {Decoder::LAN, "IP::", {"<NULL>", U}, CMPI_RC_ERR_FAILED, "Failed to parse Interface name"},
        // login statistics: four plus-sign fields, the fourth ending at a plus sign
        {Decoder::LoginStats, "iqn.x+1+2+ls", {"iqn.x", "1", "2", "ls"}, CMPI_RC_OK, nullptr},
        {Decoder::LoginStats, "iqn.x+1+2+ls+more", {"iqn.x", "1", "2", "ls"}, CMPI_RC_OK, nullptr},
        {Decoder::LoginStats, nullptr, {U, U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSILoginStatistics InstanceID is NULL"},
        {Decoder::LoginStats, "+", {U, U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSILoginStatistics Unable to get 'node name' from encoded name"},
        {Decoder::LoginStats, "iqn.x", {"iqn.x", U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSILoginStatistics Unable to get 'i' from encoded name"},
        {Decoder::LoginStats, "iqn.x+1", {"iqn.x", "1", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSILoginStatistics Unable to get 'n' from encoded name"},
        {Decoder::LoginStats, "iqn.x+1+2+", {"iqn.x", "1", "2", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSILoginStatistics Unable to get 'login stats' from encoded name"},
        // protocol endpoints: node,t,0x<hex tag>; the tag comes back in decimal
        {Decoder::Endpoint, "node1,t,0x03E8", {"node1", "1000"}, CMPI_RC_OK, nullptr},
        {Decoder::Endpoint, "n,t,0x0001", {"n", "1"}, CMPI_RC_OK, nullptr},
        {Decoder::Endpoint, "n,t,3e8", {"n", "1000"}, CMPI_RC_OK, nullptr},
        {Decoder::Endpoint, "n,t,0xFFFFFFFF", {"n", "-1"}, CMPI_RC_OK, nullptr},
        {Decoder::Endpoint, "iqn.a,b,t,0x10", {"iqn.a", "0"}, CMPI_RC_OK, nullptr},
        {Decoder::Endpoint, "n,t,", {"n", "0"}, CMPI_RC_OK, nullptr},
        {Decoder::Endpoint, "n,t,zz", {"n", "0"}, CMPI_RC_OK, nullptr},
        {Decoder::Endpoint, "n,t", {"n", "0"}, CMPI_RC_OK, nullptr},
        {Decoder::Endpoint, "no-comma", {U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIProtocolEndpoint 't' seperator not found in Name"},
        {Decoder::Endpoint, "", {U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIProtocolEndpoint 't' seperator not found in Name"},
        {Decoder::Endpoint, nullptr, {U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIProtocolEndpoint Name is NULL"},
    };
    for (const DecodeCase &c : cases) {
        // Names the input in each failure message. The decoder is not named, so for inputs such as
        // the null one, which several decoders share, the expected message tells them apart.
        SCOPED_TRACE(c.input != nullptr ? c.input : "<NULL>");
        std::vector<std::string> got = runDecode(broker, &st, c);
        EXPECT_EQ(got, c.outputs);
        EXPECT_EQ(st.rc, c.rc);
        // A null error marks a success vector, where the return code alone is checked. An empty
        // string is a real expectation: the code fails and the message must be empty.
        if (c.error != nullptr) {
            EXPECT_EQ(msgOf(st), c.error);
        }
        // The checks in the loop do not abort it, so this line is reached after a mismatch as well
        // and the next vector starts from an OK status.
        clearCMPIError(broker, &st);
    }
}

// The tag is written as a decimal over the text after the comma, so it lives
// in the caller's buffer; one that does not fit is cut and logged.
TEST_F(IscsiTest, PortalTagIsRewrittenInPlaceWithinItsRoom) {
    // A writable array, because the decoder changes it. After the comma there are eight
    // characters, "t,0x03E8", which is more than "1000" needs.
    char name[] = "iqn.1992-08.com.kalix:sn.1,t,0x03E8";
    char *node = nullptr;
    char *tag = nullptr;
    decodeISCSIProtocolEndPointName(broker, &st, name, &node, &tag);
    ASSERT_EQ(st.rc, CMPI_RC_OK);
    // Compares addresses: the node is the start of the caller's buffer, ended where the comma was,
    // and not a separate copy. Both outputs therefore live only as long as the buffer does.
    EXPECT_EQ(node, name);
    EXPECT_STREQ(node, "iqn.1992-08.com.kalix:sn.1");
    // The length of the node text is also the index of the comma: 26 here, so the tag has to start
    // at index 27.
    const std::size_t comma = std::string("iqn.1992-08.com.kalix:sn.1").size();
    EXPECT_EQ(tag, name + comma + 1);
    EXPECT_STREQ(tag, "1000");

    // "n,t" leaves two characters after the comma: "0" fits.
    // "n," leaves none: the decimal is cut to nothing and the overflow is logged.
    char tight[] = "n,";
    decodeISCSIProtocolEndPointName(broker, &st, tight, &node, &tag);
    // A tag that does not fit is no decoding failure. The status stays OK and the log line is the
    // one sign of the cut, which is why both are checked.
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_STREQ(node, "n");
    EXPECT_STREQ(tag, "");
    EXPECT_TRUE(logged(CMPI_SEV_ERROR, "decodeISCSIProtocolEndPointName",
                       "Buffer was not big enough to hold portalTag ID!"));

    // The room is what follows the comma: ten characters hold 1000000000.
    char fits[] = "n,t,3B9ACA00";
    decodeISCSIProtocolEndPointName(broker, &st, fits, &node, &tag);
    EXPECT_STREQ(tag, "1000000000");
    // A negative tag needs eleven characters where ten are there: cut, terminated, logged.
    char tooLong[] = "n,t,80000000";
    // Needed because the "n," case above logged the very same message; without this the last check
    // would pass even if nothing were logged here.
    cimom::clearLog();
    decodeISCSIProtocolEndPointName(broker, &st, tooLong, &node, &tag);
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    // Hex 80000000 is -2147483648 as a signed 32-bit number. Its eleven characters lose the final
    // 8, and the terminator lands on the one the input already had room for, so nothing is written
    // past the array.
    EXPECT_STREQ(tag, "-214748364");
    EXPECT_TRUE(logged(CMPI_SEV_ERROR, "decodeISCSIProtocolEndPointName",
                       "Buffer was not big enough to hold portalTag ID!"));
}

// ---- instance-ID decoders ----

enum class IdDecoder { PortalGroup, SessionSetting, ConnectionSettings };

// One vector for the decoders that take a whole instance ID. The test wraps the local part with
// encodeInstanceID first, so the table holds just the text after the filer prefix.
struct IdCase {
    IdDecoder decoder;
    const char *local;                 // nullptr: a NULL instance ID
    // The port is passed to the decoders but is not among the compared values.
    std::vector<std::string> outputs;  // host, then the three fields
    CMPIrc rc;
    const char *error;                 // "" for a bare code
};

// Shows that the ID is split in two stages. The host is stored as soon as the prefix comes off, so
// an empty local part still yields "42" with the three fields untouched, whereas a null ID leaves
// the host untouched too. The third field takes the rest of the text, so "p1+2+3+4" ends with
// "3+4".
TEST_F(IscsiTest, InstanceIdDecodersSplitTheFilerOffAndThreePlusFields) {
    const std::string U = "<untouched>";
    const IdCase cases[] = {
        {IdDecoder::PortalGroup, "p1+2+3", {"42", "p1", "2", "3"}, CMPI_RC_OK, nullptr},
        {IdDecoder::PortalGroup, "p1+2+3+4", {"42", "p1", "2", "3+4"}, CMPI_RC_OK, nullptr},
        {IdDecoder::PortalGroup, "p1+2", {"42", "p1", "2", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIPortalGroup failed to format Portal Index"},
        {IdDecoder::PortalGroup, "p1", {"42", "p1", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIPortalGroup failed to format Inst Index"},
        {IdDecoder::PortalGroup, "", {"42", U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIPortalGroup failed to format Portal Name"},
        {IdDecoder::PortalGroup, nullptr, {U, U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIPortalGroup InstanceID is NULL"},
        {IdDecoder::SessionSetting, "iqn.x:y+1+1", {"42", "iqn.x:y", "1", "1"}, CMPI_RC_OK,
         nullptr},
        {IdDecoder::SessionSetting, "+++", {"42", U, U, U}, CMPI_RC_ERR_FAILED, ""},
        {IdDecoder::SessionSetting, "iqn.x", {"42", "iqn.x", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISessionSettings failed to format Inst Index"},
        {IdDecoder::SessionSetting, "iqn.x+1", {"42", "iqn.x", "1", U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISessionSettings failed to format Portal Index"},
        {IdDecoder::SessionSetting, nullptr, {U, U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSISessionSettings InstanceID is NULL"},
        {IdDecoder::ConnectionSettings, "10.0.0.5+1+2", {"42", "10.0.0.5", "1", "2"}, CMPI_RC_OK,
         nullptr},
        {IdDecoder::ConnectionSettings, "", {"42", U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnectionSettings failed to format Portal Address"},
        {IdDecoder::ConnectionSettings, "10.0.0.5", {"42", "10.0.0.5", U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnectionSettings failed to format Inst Index"},
        {IdDecoder::ConnectionSettings, "10.0.0.5+1+", {"42", "10.0.0.5", "1", U},
         CMPI_RC_ERR_FAILED, "KALIX_iSCSIConnectionSettings failed to format Portal Index"},
        {IdDecoder::ConnectionSettings, nullptr, {U, U, U, U}, CMPI_RC_ERR_FAILED,
         "KALIX_iSCSIConnectionSettings InstanceID is NULL"},
    };
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.local != nullptr ? c.local : "<NULL>");
        // The null case skips the encoder, so the decoder itself receives the null ID.
        char *id = c.local != nullptr ? encodeInstanceID(filer, c.local) : nullptr;
        // The check is guarded because a null id is the intended input for the null vectors and an
        // error for the others.
        if (c.local != nullptr) {
            ASSERT_NE(id, nullptr);
        }
        char *host = kUntouched, *a = kUntouched, *b = kUntouched, *d = kUntouched;
        unsigned long port = kUntouchedNumber;
        switch (c.decoder) {
        case IdDecoder::PortalGroup:
            decodePortalGroupID(broker, &st, id, &host, &port, &a, &b, &d);
            break;
        case IdDecoder::SessionSetting:
            decodeISCSISessionSettingID(broker, &st, id, &host, &port, &a, &b, &d);
            break;
        case IdDecoder::ConnectionSettings:
            decodeISCSIConnectionSettingsID(broker, &st, id, &host, &port, &a, &b, &d);
            break;
        }
        // The outputs are copied into strings here, before id is released below, because they may
        // point into it.
        std::vector<std::string> got = {show(host), show(a), show(b), show(d)};
        EXPECT_EQ(got, c.outputs);
        EXPECT_EQ(st.rc, c.rc);
        if (c.error != nullptr) {
            EXPECT_EQ(msgOf(st), c.error);
        }
        clearCMPIError(broker, &st);
        // Frees the encoded ID on each pass, after its last use. For the null vectors this call
        // receives a null pointer.
        kvrfree(id);
    }
}

// Feeds text with no filer prefix at all. The failure then comes from the splitting stage, before
// a field is stored.
TEST_F(IscsiTest, InstanceIdThatDoesNotSplitIsAStorageAccessFailure) {
    char notAnId[] = "no-colons";
    char *host = kUntouched, *a = kUntouched, *b = kUntouched, *d = kUntouched;
    unsigned long port = kUntouchedNumber;
    decodePortalGroupID(broker, &st, notAnId, &host, &port, &a, &b, &d);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    // Asks just for some message, leaving its wording free, unlike the tables above that fix the
    // text exactly.
    EXPECT_FALSE(msgOf(st).empty());
    // On plain char pointers EXPECT_EQ compares addresses, so these three lines prove that the
    // outputs were not assigned.
    EXPECT_EQ(a, kUntouched);
    EXPECT_EQ(b, kUntouched);
    EXPECT_EQ(d, kUntouched);
}

// ---- encoders ----

TEST_F(IscsiTest, SessionIdEncodesInsideAnInstanceIdAndDecodesBack) {
    struct Case {
        const char *tsih;
        const char *isid;
        unsigned long id;
        const char *local;
    };
    // The second vector has an empty ISID and encodes to "0++0", two plus signs in a row. The last
    // one uses ULONG_MAX, whose expected digits are those of a 64-bit unsigned long.
    const Case cases[] = {
        {"12", "a1b2", 7, "12+a1b2+7"},
        {"0", "", 0, "0++0"},
        {"65535", "400001370000", ULONG_MAX, "65535+400001370000+18446744073709551615"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.local);
        char *id = encodeISCSISessionID(filer, c.tsih, c.isid, c.id);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(std::string(id), std::string("KALIX:42:") + c.local);
        char *host = nullptr;
        char *name = nullptr;
        unsigned long port = 0;
        KALIXStatus ks = KALIX_STATUS_INIT;
        // The return value 1 means the ID was split. This must hold before name is read, hence
        // ASSERT. The call reports into its own status type, so st is not involved.
        ASSERT_EQ(getFilerAndNameFromInstanceId(&ks, id, &host, &port, &name), 1);
        clearKALIXStatus(&ks);
        // Checked before decoding, since decodeSessionID gets name through a writable pointer and
        // may cut it up.
        EXPECT_STREQ(name, c.local);
        // An empty ISID cannot make the round trip. The decoder skips repeated plus signs, so
        // "0++0" would read as TSIH 0 and ISID 0 with no session ID left. Encoding is tested for
        // it, decoding is not.
        if (*c.isid != '\0') {
            char *tsih = kUntouched, *isid = kUntouched;
            unsigned long sid = kUntouchedNumber;
            decodeSessionID(broker, &st, name, &tsih, &isid, &sid);
            EXPECT_EQ(st.rc, CMPI_RC_OK);
            EXPECT_STREQ(tsih, c.tsih);
            EXPECT_STREQ(isid, c.isid);
            EXPECT_EQ(sid, c.id);
        }
        // Comes after the last use of name and of the fields decoded from it, as those may point
        // into this block.
        kvrfree(id);
    }
    // A null in the TSIH, the ISID or the filer gives a null result. The function has no status
    // argument, so null is the one signal a caller gets.
    EXPECT_EQ(encodeISCSISessionID(filer, nullptr, "a", 1), nullptr);
    EXPECT_EQ(encodeISCSISessionID(filer, "1", nullptr, 1), nullptr);
    EXPECT_EQ(encodeISCSISessionID(nullptr, "1", "a", 1), nullptr);
}

// Covers the reverse of the TCP decoder: prefix, colon, port. A null in either part gives a null
// result and the same message, so the message does not tell which one was missing.
TEST_F(IscsiTest, TcpEndpointNameJoinsPrefixAndPort) {
    EXPECT_EQ(taken(encodeTCPEndpointName(broker, &st, "TCP", "3260")), "TCP:3260");
    EXPECT_EQ(taken(encodeTCPEndpointName(broker, &st, "CIFS", "445")), "CIFS:445");
    EXPECT_EQ(st.rc, CMPI_RC_OK);
    EXPECT_EQ(encodeTCPEndpointName(broker, &st, "TCP", nullptr), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "Failed to allocate Name");
    // Without this the second message check could be met by the error left from the first call.
    clearCMPIError(broker, &st);
    EXPECT_EQ(encodeTCPEndpointName(broker, &st, nullptr, "3260"), nullptr);
    EXPECT_EQ(msgOf(st), "Failed to allocate Name");
}

// ---- readers of object path keys ----

enum class Reader { Node, Tag, StatsNode, PortalGroup, SettingNode, TcpPort, LanDevice };

// One vector for a reader that takes an object path, pulls out one key and returns a single field
// of it. The value is stored in the path exactly as written here, prefix included.
struct ReaderCase {
    Reader reader;
    const char *key;
    std::string value;
    // A null here is compared as the text "<NULL>", which is how a missing result is shown.
    const char *result;   // nullptr: NULL
    const char *error;    // nullptr: success
};

// The readers decode the whole key and not just the part they return. "IP:e0a" fails for the
// missing address although the wanted device name is there, and "iqn.x+1" fails although the node
// name was found. In such cases the result must be null, not the partial value.
TEST_F(IscsiTest, PathReadersReturnCopiesOfTheWantedField) {
    // Readers of InstanceID expect the filer prefix in front of the fields; those of Name take the
    // bare text.
    const std::string id = "KALIX:42:";
    const ReaderCase cases[] = {
        {Reader::Node, "Name", "iqn.x,t,0x03E8", "iqn.x", nullptr},
        {Reader::Tag, "Name", "iqn.x,t,0x03E8", "1000", nullptr},
        {Reader::Node, "Name", "iqn.x", nullptr,
         "KALIX_iSCSIProtocolEndpoint 't' seperator not found in Name"},
        {Reader::StatsNode, "InstanceID", id + "iqn.x+1+2+ls", "iqn.x", nullptr},
        {Reader::StatsNode, "InstanceID", id + "iqn.x+1", nullptr,
         "KALIX_iSCSILoginStatistics Unable to get 'n' from encoded name"},
        {Reader::PortalGroup, "InstanceID", id + "1000+1+2", "1000", nullptr},
        {Reader::PortalGroup, "InstanceID", id + "p1+2", nullptr,
         "KALIX_iSCSIPortalGroup failed to format Portal Index"},
        {Reader::SettingNode, "InstanceID", id + "iqn.x+1+1", "iqn.x", nullptr},
        {Reader::TcpPort, "Name", "TCP:3260", "3260", nullptr},
        {Reader::TcpPort, "Name", "TCP:", nullptr, "Failed to extract Port Name"},
        {Reader::LanDevice, "Name", "IP:e0a:10.0.0.5", "e0a", nullptr},
        {Reader::LanDevice, "Name", "IP:e0a", nullptr, "Failed to parse IP address"},
    };
    for (const ReaderCase &c : cases) {
        SCOPED_TRACE(c.value);
        // The same class name serves all the readers, so these results do not depend on the class
        // of the path.
        CMPIObjectPath *op = path("KALIX_Any", c.key, c.value);
        ASSERT_NE(op, nullptr);
        // Starts as null, so a reader value without a case in the switch would show up as
        // "<NULL>".
        char *got = nullptr;
        switch (c.reader) {
        case Reader::Node: got = getNodeFromEndpoint(broker, op, &st); break;
        case Reader::Tag: got = getPortalTagFromEndpoint(broker, op, &st); break;
        case Reader::StatsNode: got = getNodeNameFromStats(broker, op, &st); break;
        case Reader::PortalGroup: got = getPortalTagFromPortalGroup(broker, op, &st); break;
        case Reader::SettingNode: got = getNodeFromSettingData(broker, op, &st); break;
        case Reader::TcpPort: got = getPortFromTCPProtocolEndpointPath(broker, op, &st); break;
        case Reader::LanDevice: got = getDeviceIDFromLANEndpointPath(broker, op, &st); break;
        }
        // Collects the result as text before the status is looked at, and does so for failing
        // vectors too, where null is expected.
        EXPECT_EQ(taken(got), c.result != nullptr ? c.result : "<NULL>");
        if (c.error == nullptr) {
            EXPECT_EQ(st.rc, CMPI_RC_OK) << msgOf(st);
        } else {
            EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(msgOf(st), c.error);
        }
        clearCMPIError(broker, &st);
    }
}

// The path is valid but holds a key that neither reader asks for. The exact code is left open;
// what matters is a null result together with a failed status.
TEST_F(IscsiTest, PathReaderWithoutItsKeyFailsWithoutAResult) {
    CMPIObjectPath *op = path("KALIX_Any", "Other", "x");
    EXPECT_EQ(getNodeFromEndpoint(broker, op, &st), nullptr);
    EXPECT_NE(st.rc, CMPI_RC_OK);
    // Resets the status so that the second reader has to report the failure itself.
    clearCMPIError(broker, &st);
    EXPECT_EQ(getNodeNameFromStats(broker, op, &st), nullptr);
    EXPECT_NE(st.rc, CMPI_RC_OK);
}

// ---- getNodeName's kind check needs no filer ----

TEST_F(IscsiTest, NodeNameOfAnUnknownKindFailsBeforeAnyRequest) {
    // A value that getNodeName does not accept as a node kind. The filer argument is null in the
    // calls below, so the kind has to be rejected before a filer is needed.
    int kind = 3;
    // No server at all: a request would have been logged as a failed one.
    EXPECT_EQ(getNodeName(broker, &st, nullptr, &kind), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(msgOf(st), "getNodeName - Invalid Protocol Controller type");
    // Scans for warnings, the severity a failed request would leave behind. Finding none shows
    // that the function returned before it tried one.
    for (const auto &l : cimom::logLines())
        EXPECT_NE(l.severity, CMPI_SEV_WARNING) << l.text;
    clearCMPIError(broker, &st);

    EXPECT_EQ(getNodeName(broker, &st, nullptr, nullptr), nullptr);
    // A null kind pointer is reported just like an unknown kind. The status is deliberately left
    // failed here, because the next call needs it that way.
    EXPECT_EQ(msgOf(st), "getNodeName - Invalid Protocol Controller type");

    // A status that has already failed gives NULL without a request either.
    kind = KVR_NODE_KIND_ISCSI;
    // Drops the earlier lines so that the scan below covers the last call alone. The kind is now a
    // valid one, which leaves the failed status as the reason for the null result.
    cimom::clearLog();
    EXPECT_EQ(getNodeName(broker, &st, nullptr, &kind), nullptr);
    EXPECT_EQ(st.rc, CMPI_RC_ERR_FAILED);
    for (const auto &l : cimom::logLines())
        EXPECT_NE(l.severity, CMPI_SEV_WARNING) << l.text;
}

} // namespace
