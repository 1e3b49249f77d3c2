// The FC initiator ports parsed from "sysconfig -v" output: the records of a
// full output, filters, the port-type words and link states, and outputs that
// are cut short or whose adapter blocks lack a marker (the parser must stay
// inside the text and inside each adapter's own block).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <kalix_cimom.h>
#include <provkit.h>

namespace {

// Feeds adapter text to parseSysConfigOutput and checks the list of port records and the status it
// returns. The fixture supplies the broker and a filer, whose serial number becomes part of each
// record's system name, and parse stores the results in a Parsed object that frees them. An output
// without adapters gives an empty list and OK, whereas an adapter without a readable node name
// gives a null list and an error. This sample holds two complete blocks followed by an unrelated
// Ethernet line, which must not produce a record.
const char *const kTwoAdapters =
    "        slot 0: System Board 2.6 GHz (System Board XVI D0)\n"
    "        slot 0: FC Host Adapter 0a (Dual-channel 4 Gb FC controller, N-port, <UP>)\n"
    "                Firmware rev:       4.0.23\n"
    "                FC Node Name: 50:0a:09:80:86:8d:4e:12\n"
    "                FC Port Name: 50:0a:09:81:86:8d:4e:12\n"
    "        slot 0: FC Host Adapter 0b (Dual-channel 4 Gb FC controller, NL-port, <DOWN>)\n"
    "                FC Node Name: 50:0a:09:80:86:8d:4e:13\n"
    "        slot 0: Dual 10/100/1000 Ethernet Controller G20\n";

// Lets unique_ptr release the filer through freeFiler instead of delete.
struct FilerDeleter {
    void operator()(Filer *f) const { freeFiler(f); }
};

// Owns what one parse returns. Use a fresh object for each call, because parse overwrites the list
// pointer without freeing an earlier list.
struct Parsed {
    KVRList *list = nullptr;
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    ~Parsed() {
        // Frees each record along with the list. The list is null after a failed parse, and this
        // still runs.
        KVRList_free(list, freeFCInitiatorPort);
        if (status.msg != nullptr)
            status.msg->ft->release(status.msg);
    }
    std::string message() const {
        return status.msg != nullptr ? status.msg->ft->getCharPtr(status.msg, nullptr) : "";
    }
    // The pointers are borrowed from the list and are valid only while this object lives.
    std::vector<const FCInitiatorPort *> ports() const {
        std::vector<const FCInitiatorPort *> v;
        for (KVRListIter *p = KVRList_getFirst(list); p != nullptr; p = KVRList_getNext(list, p))
            v.push_back(static_cast<const FCInitiatorPort *>(KVRList_getElement(p)));
        return v;
    }
};

class SysConfigParse : public ::testing::Test {
protected:
    void SetUp() override {
        broker_ = kalixCimomBroker();
        initProvKit(broker_);
        // The serial given here is what the tests later expect as KALIX:0118054321.
        filer_.reset(newFiler("0118054321", "127.0.0.1", "root", "pw", CX_HTTP, 80, CX_FILER));
        ASSERT_NE(filer_, nullptr);
    }
    // Parses an exact-size heap copy, so that reading past the text's end
    // is caught by the address sanitizer.
    void parse(Parsed &out, const std::string &text, int namesOnly = 0,
               const char *filter = nullptr) {
        // One byte beyond the text holds the terminator, leaving no slack behind it. The copy is
        // gone when parse returns, so records must own their strings for the later checks to be
        // valid.
        std::unique_ptr<char[]> copy(new char[text.size() + 1]);
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
        out.list = parseSysConfigOutput(broker_, &out.status, filer_.get(), copy.get(), namesOnly,
                                        filter);
    }
    // Builds the smallest block that parses: a header with the name and the bracketed words, then
    // the node name line.
    std::string adapter(const std::string &name, const std::string &words,
                        const std::string &wwn) {
        return "        slot 1: FC Host Adapter " + name + " (" + words + ")\n" +
               "                FC Node Name: " + wwn + "\n";
    }
    kalix::cimom::Scope scope_;
    const CMPIBroker *broker_ = nullptr;
    std::unique_ptr<Filer, FilerDeleter> filer_;
};

CMPIUint16 firstValue(const KVRList *list) {
    KVRListIter *p = KVRList_getFirst(list);
    // No test expects 0xFFFF, so an empty list cannot pass for a real value.
    return p != nullptr ? *static_cast<const CMPIUint16 *>(KVRList_getElement(p)) : 0xFFFF;
}

// The device ID is the node name without colons and in upper case: 50:0a:09:80:86:8d:4e:12 becomes
// 500A0980868D4E12. The first block also has a port name, 50:0a:09:81 and so on, which must not be
// picked up instead. N-port maps to 10 and NL-port to 11, UP to 2 and DOWN to 6.
TEST_F(SysConfigParse, TwoAdapterBlocksGiveTwoFullRecords) {
    Parsed r;
    parse(r, kTwoAdapters);
    ASSERT_EQ(r.status.rc, CMPI_RC_OK) << r.message();
    auto ports = r.ports();
    ASSERT_EQ(ports.size(), 2u);
    struct Expect {
        const char *name, *deviceID;
        CMPIUint16 portType, opStatus;
    } expected[] = {{"0a", "500A0980868D4E12", 10, 2}, {"0b", "500A0980868D4E13", 11, 6}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        const FCInitiatorPort *p = ports[i];
        EXPECT_STREQ(p->mSysName, "KALIX:0118054321");
        EXPECT_STREQ(p->mDeviceID, expected[i].deviceID);
        EXPECT_STREQ(p->mElementName, expected[i].name);
        EXPECT_EQ(p->mPortType, expected[i].portType);
        EXPECT_EQ(KVRList_getLength(p->mOpStatus), 1);
        EXPECT_EQ(firstValue(p->mOpStatus), expected[i].opStatus);
        EXPECT_EQ(p->mUsageRestriction, 3);
        EXPECT_EQ(p->mLinkTechnology, 4);
        EXPECT_EQ(p->mSpeed, 1062500000ULL);
        EXPECT_EQ(p->mMaxSpeed, 1062500000ULL);
        EXPECT_EQ(p->mSupportedMaxTransUnit, 2112ULL);
        EXPECT_EQ(firstValue(p->mSupportedFC4Types), 8);
        // This compares pointers: both fields share one list, so code that frees a record must
        // release it once.
        EXPECT_EQ(p->mActiveFC4Types, p->mSupportedFC4Types);
    }
    EXPECT_NE(ports[0]->mSysName, ports[1]->mSysName) << "each record keeps its own copy";
}

TEST_F(SysConfigParse, FilterAndNamesOnly) {
    Parsed filtered;
    // The filter is matched against the converted device ID, not the colon form found in the text.
    parse(filtered, kTwoAdapters, 0, "500A0980868D4E13");
    ASSERT_EQ(filtered.status.rc, CMPI_RC_OK);
    auto ports = filtered.ports();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_STREQ(ports[0]->mElementName, "0b");

    Parsed names;
    // With namesOnly set, just the system name and device ID are filled; the other fields checked
    // here stay null or zero.
    parse(names, kTwoAdapters, 1);
    ASSERT_EQ(names.status.rc, CMPI_RC_OK);
    ports = names.ports();
    ASSERT_EQ(ports.size(), 2u);
    for (const FCInitiatorPort *p : ports) {
        EXPECT_STREQ(p->mSysName, "KALIX:0118054321");
        EXPECT_NE(p->mDeviceID, nullptr);
        EXPECT_EQ(p->mElementName, nullptr);
        EXPECT_EQ(p->mOpStatus, nullptr);
        EXPECT_EQ(p->mSupportedFC4Types, nullptr);
        EXPECT_EQ(p->mPortType, 0);
        EXPECT_EQ(p->mSpeed, 0u);
    }

    // A filter that matches nothing is not an error.
    Parsed none;
    parse(none, kTwoAdapters, 0, "500A0980868D4EFF");
    ASSERT_EQ(none.status.rc, CMPI_RC_OK);
    EXPECT_EQ(KVRList_getLength(none.list), 0);
}

// The whole word before -port decides the type. F/NL counts as NL and gives 11, the unlisted
// single letter X gives 1, as does a missing word, and longer unknown words such as FX or FABRIC
// give 0. A link state that is absent or neither UP nor DOWN gives 0.
TEST_F(SysConfigParse, PortTypeWordsAndLinkStates) {
    struct Row {
        const char *words;
        CMPIUint16 portType, opStatus;
    } rows[] = {
        {"ctl, F/NL-port, <UP>", 11, 2},  {"ctl, NL-port, <UP>", 11, 2},
        {"ctl, FL-port, <UP>", 16, 2},    {"ctl, N-port, <DOWN>", 10, 6},
        {"ctl, E-port, <UP>", 14, 2},     {"ctl, F-port, <UP>", 15, 2},
        {"ctl, B-port, <UP>", 17, 2},     {"ctl, X-port, <UP>", 1, 2},
        {"ctl, FX-port, <UP>", 0, 2},     {"ctl, FABRIC-port, <UP>", 0, 2},
        {"ctl, no port word, <UP>", 1, 2}, {"ctl, N-port, <STANDBY>", 10, 0},
        {"ctl, N-port, no link state", 10, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.words);
        Parsed r;
        parse(r, adapter("3c", row.words, "50:0a:09:80:00:00:00:01"));
        ASSERT_EQ(r.status.rc, CMPI_RC_OK) << r.message();
        auto ports = r.ports();
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0]->mPortType, row.portType);
        EXPECT_EQ(firstValue(ports[0]->mOpStatus), row.opStatus);
        EXPECT_STREQ(ports[0]->mElementName, "3c");
    }
}

TEST_F(SysConfigParse, NoAdapterIsAnEmptyListWithoutError) {
    Parsed r;
    parse(r, "        slot 0: Dual 10/100/1000 Ethernet Controller G20\n");
    // A non-null list is what tells this outcome from a failed parse.
    ASSERT_NE(r.list, nullptr);
    EXPECT_EQ(r.status.rc, CMPI_RC_OK);
    EXPECT_EQ(KVRList_getLength(r.list), 0);
}

// Each adapter is read from its own block only: a marker the block lacks is
// never taken from the next adapter.
TEST_F(SysConfigParse, MarkersAreNotBorrowedFromTheNextBlock) {
    Parsed noNode;
    parse(noNode, "        slot 1: FC Host Adapter 1a (ctl, N-port, <UP>)\n"
                  "                Firmware rev: 4.0\n" +
                      adapter("1b", "ctl, NL-port, <DOWN>", "50:0a:09:80:00:00:00:02"));
    // One bad block fails the whole parse: the complete 1b block after it yields no partial list.
    EXPECT_EQ(noNode.list, nullptr);
    EXPECT_EQ(noNode.status.rc, CMPI_RC_ERR_FAILED);
    EXPECT_EQ(noNode.message(), "Could not get Node Name (Device ID)");

    Parsed bare;
    // The first block has neither a port word nor a link state. If the search ran on into 1b, it
    // would report 11 and 6 instead of 1 and 0.
    parse(bare, adapter("1a", "ctl", "50:0a:09:80:00:00:00:01") +
                    adapter("1b", "ctl, NL-port, <DOWN>", "50:0a:09:80:00:00:00:02"));
    ASSERT_EQ(bare.status.rc, CMPI_RC_OK) << bare.message();
    auto ports = bare.ports();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0]->mPortType, 1) << "no -port word in its own block";
    EXPECT_EQ(firstValue(ports[0]->mOpStatus), 0) << "no link state in its own block";
    EXPECT_EQ(ports[1]->mPortType, 11);
    EXPECT_EQ(firstValue(ports[1]->mOpStatus), 6);
}

// Cuts the text at successive points. Once some node name digits are present the parse succeeds
// with what is there, so 50:0a:09 gives 500A09. An empty node name fails even when a port name
// follows on the next line. The last row shows that the slot prefix and brackets are optional and
// that the adapter name ends at the line break.
TEST_F(SysConfigParse, TruncatedOutputs) {
    const std::string head = "        slot 0: FC Host Adapter 0a (ctl, N-port, <UP>)\n";
    struct Row {
        std::string text;
        bool fails;
        // Null in the failing rows, which never reach the comparisons that use it and the name.
        const char *deviceID;
        const char *name;
    } rows[] = {
        {"        slot 0: FC Host Adapter", true, nullptr, nullptr},
        {"        slot 0: FC Host Adapter ", true, nullptr, nullptr},
        {"        slot 0: FC Host Adapter 0", true, nullptr, nullptr},
        {head + "                FC Node Name:", true, nullptr, nullptr},
        {head + "                FC Node Name: ", true, nullptr, nullptr},
        {head + "                FC Node Name:\n                FC Port Name: 50:0a", true,
         nullptr, nullptr},
        {head + "                FC Node Name: 50:0a:09", false, "500A09", "0a"},
        {"FC Host Adapter 7\nFC Node Name: 50:0a", false, "500A", "7"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        Parsed r;
        parse(r, row.text);
        if (row.fails) {
            EXPECT_EQ(r.list, nullptr);
            EXPECT_EQ(r.status.rc, CMPI_RC_ERR_FAILED);
            EXPECT_EQ(r.message(), "Could not get Node Name (Device ID)");
            // There is no list to inspect after a failure, so the record checks are skipped.
            continue;
        }
        ASSERT_EQ(r.status.rc, CMPI_RC_OK) << r.message();
        auto ports = r.ports();
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_STREQ(ports[0]->mDeviceID, row.deviceID);
        EXPECT_STREQ(ports[0]->mElementName, row.name);
    }
}

} // namespace
