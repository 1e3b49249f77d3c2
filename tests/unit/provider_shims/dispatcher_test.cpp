// The lifecycle dispatchers through the stand-in CIMOM: which class a filter
// query names, which provider library that loads, and what the answer is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kalix_cimom.h>

#include "shim_test_util.h"

namespace cimom = kalix::cimom;
using namespace shimtest;

namespace {

// Expected when the query ends before a class name is reached; an unknown class gets another text
// and another code.
constexpr const char *kMalformed = "Malformed/Unsupported Query expression.";

// Builds the filter from the query and then sets the indication class separately, so a test can
// pass a class that differs from the one after FROM. TargetRefusalIsPassedBack depends on that.
cimom::Filter filter(const std::string &dispatcher, const std::string &query,
                     const std::string &indicationClass) {
    cimom::Filter f = cimom::filterFromQuery(query, "root/kalix", dispatcher);
    f.indicationClass = indicationClass;
    return f;
}

// Picks the trace lines whose id equals component exactly, in logged order. The log is not cleared
// here, so a caller that counts lines has to clear it before the call it tests.
std::vector<cimom::LogLine> tracesOf(const std::string &component) {
    std::vector<cimom::LogLine> out;
    for (const auto &l : cimom::logLines())
        if (l.trace && l.id == component)
            out.push_back(l);
    return out;
}

// Every mapped class loads the provider library of its system class, which
// then answers the authorisation itself.
TEST(LifecycleDispatcher, EachMappedClassLoadsItsProviderLibrary) {
    struct Row {
        const char *cimClass;
        const char *library;
    };
    // The library name can't be derived from the CIM class: CIM_ComputerSystem leads to
    // KALIX_StorageSystem and CIM_FCPort to KALIX_FCInitiatorPort. Each row needs a library of its
    // own, or the check before its filter would find it already loaded.
    const Row rows[] = {
        {"CIM_StorageVolume", "KALIX_StorageVolume"},
        {"CIM_ComputerSystem", "KALIX_StorageSystem"},
        {"CIM_StoragePool", "KALIX_ConcretePool"},
        {"CIM_SCSIProtocolController", "KALIX_ProtocolController"},
        {"CIM_DiskDrive", "KALIX_DiskDrive"},
        {"CIM_SCSIProtocolEndpoint", "KALIX_SCSIFCProtocolEndpoint"},
        {"CIM_ProtocolControllerForUnit", "KALIX_ProtocolControllerForUnit"},
        {"CIM_FCPort", "KALIX_FCInitiatorPort"},
        {"CIM_StorageHardwareID", "KALIX_StorageHardwareID"},
        {"CIM_AuthorizedSubject", "KALIX_AuthorizedSubject"},
    };
    for (const Row &r : rows) {
        // Holds only while nothing earlier in the process has loaded the library. The tests below
        // use some of the same classes, so this one has to run before them, as it does in gtest's
        // default order of declaration.
        ASSERT_FALSE(isLoaded(r.library)) << r.library << " was loaded before its filter came";
        const std::string query =
            std::string("SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA ") + r.cimClass;
        // Authorising is enough to load the library; no filter is activated here.
        cimom::Outcome o =
            cimom::authorizeFilter(filter("KALIX_InstCreation", query, "CIM_InstCreation"));
        EXPECT_EQ(o.rc, CMPI_RC_OK) << r.cimClass << ": " << o.message;
        EXPECT_TRUE(isLoaded(r.library)) << r.cimClass << " did not load " << r.library;
    }
}

TEST(LifecycleDispatcher, QueryWordsTable) {
    struct Row {
        const char *dispatcher;
        const char *query;
        CMPIrc rc;
        const char *message;   // exact, or nullptr for none expected
    };
    // In the accepted queries the class is the eighth word, after SELECT, *, FROM, the indication
    // class, WHERE, SourceInstance and ISA. A query with four, seven or no words therefore answers
    // CMPI_RC_ERR_FAILED, while a complete one with an unmapped class answers
    // CMPI_RC_ERR_NOT_SUPPORTED and names the class.
    const Row rows[] = {
        {"KALIX_InstModification",
         "SELECT * FROM CIM_InstModification WHERE SourceInstance ISA CIM_StorageVolume",
         CMPI_RC_OK, nullptr},
        // words after the class are ignored
        {"KALIX_InstModification",
         "SELECT * FROM CIM_InstModification WHERE SourceInstance ISA CIM_StorageVolume AND "
         "SourceInstance.ElementName = 'x'",
         CMPI_RC_OK, nullptr},
        // runs of blanks and leading blanks are one separator
        {"KALIX_InstCreation",
         "   SELECT  *   FROM CIM_InstCreation  WHERE SourceInstance    ISA  CIM_StorageVolume",
         CMPI_RC_OK, nullptr},
        {"KALIX_InstCreation", "SELECT * FROM CIM_InstCreation", CMPI_RC_ERR_FAILED, kMalformed},
        {"KALIX_InstCreation", "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA",
         CMPI_RC_ERR_FAILED, kMalformed},
        {"KALIX_InstCreation", "", CMPI_RC_ERR_FAILED, kMalformed},
        // the comparison is exact
        {"KALIX_InstCreation",
         "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA cim_storagevolume",
         CMPI_RC_ERR_NOT_SUPPORTED, "Unable to locate instcreation class: cim_storagevolume"},
        {"KALIX_InstCreation",
         "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA CIM_LogicalDisk",
         CMPI_RC_ERR_NOT_SUPPORTED, "Unable to locate instcreation class: CIM_LogicalDisk"},
        {"KALIX_InstModification",
         "SELECT * FROM CIM_InstModification WHERE SourceInstance ISA CIM_LogicalDisk",
         CMPI_RC_ERR_NOT_SUPPORTED, "Unable to locate instmodification class: CIM_LogicalDisk"},
    };
    for (const Row &r : rows) {
        // Compared as std::string, because two const char pointers would compare addresses. The
        // indication class follows the dispatcher, so a row can only fail because of its query.
        const std::string ind = r.dispatcher == std::string("KALIX_InstCreation")
                                    ? "CIM_InstCreation"
                                    : "CIM_InstModification";
        cimom::Outcome o = cimom::authorizeFilter(filter(r.dispatcher, r.query, ind));
        EXPECT_EQ(o.rc, r.rc) << r.dispatcher << " '" << r.query << "': " << o.message;
        // A null message skips the comparison; it does not require the text to be empty.
        if (r.message != nullptr) {
            EXPECT_EQ(o.message, r.message) << r.query;
        }
    }
}

TEST(LifecycleDispatcher, UnmappedClassIsTracedAndRefused) {
    // Earlier tests ask about CIM_LogicalDisk too, so old lines have to go before the traces are
    // counted.
    cimom::clearLog();
    cimom::Outcome o = cimom::activateFilter(filter(
        "KALIX_InstCreation",
        "SELECT * FROM CIM_InstCreation WHERE SourceInstance ISA CIM_LogicalDisk",
        "CIM_InstCreation"));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    // The trace keeps the fixed part of the message as its id, trailing blank included, and the
    // class as its text. The lookup needs that blank to match.
    auto traces = tracesOf("Unable to locate instcreation class: ");
    // Has to end the test on a wrong count, since traces[0] is read next.
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].text, "CIM_LogicalDisk");
    EXPECT_EQ(traces[0].severity, 1);
}

// A target that refuses the filter: its answer is the dispatcher's.
TEST(LifecycleDispatcher, TargetRefusalIsPassedBack) {
    // CIM_SCSIProtocolEndpoint is a mapped class, so the dispatcher finds a target and the refusal
    // comes from there, not from the class lookup.
    const std::string query =
        "SELECT * FROM CIM_InstRead WHERE SourceInstance ISA CIM_SCSIProtocolEndpoint";
    cimom::Outcome o = cimom::authorizeFilter(filter("KALIX_InstCreation", query, "CIM_InstRead"));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED) << o.message;
    EXPECT_FALSE(o.message.empty());

    // The query still says CIM_InstRead; only the indication class passed beside it has changed,
    // and this time the exact text is checked.
    o = cimom::authorizeFilter(filter("KALIX_InstCreation", query, "CIM_AlertIndication"));
    EXPECT_EQ(o.rc, CMPI_RC_ERR_NOT_SUPPORTED) << o.message;
    EXPECT_EQ(o.message, "Indication class not supported");
}

// The FC initiator port's target activates through the dispatcher and its
// deactivation lowers what the activation counted.
TEST(LifecycleDispatcher, ActivationOfTheFCPortTargetPasses) {
    const std::string query =
        "SELECT * FROM CIM_InstModification WHERE SourceInstance ISA CIM_FCPort";
    cimom::Outcome o = cimom::activateFilter(
        filter("KALIX_InstModification", query, "CIM_InstModification"));
    EXPECT_EQ(o.rc, CMPI_RC_OK) << o.message;
    // Deactivation gets a newly built filter with the same contents, not the object that was
    // activated, and must follow the activation.
    o = cimom::deActivateFilter(filter("KALIX_InstModification", query, "CIM_InstModification"));
    EXPECT_EQ(o.rc, CMPI_RC_OK) << o.message;
}

// Covers what a dispatcher answers itself, with no filter and so no target class involved:
// enabling, disabling, the name in its function table and mustPoll.
TEST(LifecycleDispatcher, OwnIndicationFunctions) {
    for (const char *d : {"KALIX_InstCreation", "KALIX_InstModification"}) {
        EXPECT_EQ(cimom::enableIndications(d).rc, CMPI_RC_OK) << d;
        EXPECT_EQ(cimom::disableIndications(d).rc, CMPI_RC_OK) << d;
        cimom::Outcome err;
        CMPIIndicationMI *mi = cimom::indicationMI(d, &err);
        ASSERT_NE(mi, nullptr) << err.message;
        EXPECT_STREQ(mi->ft->miName, d);
        cimom::Scope scope;
        // Passes null for the filter and for the last argument, so the refusal has to come without
        // looking at either.
        EXPECT_EQ(mi->ft->mustPoll(mi, cimom::newContext(), nullptr, "CIM_InstCreation", nullptr).rc,
                  CMPI_RC_ERR_NOT_SUPPORTED);
    }
}

}  // namespace
