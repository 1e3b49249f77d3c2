/*
 * FC initiator ports from the text of "sysconfig -v", FC target ports from
 * "fcp-adapter-list-info", and single SNMP objects through "snmp-get".
 *
 * The sysconfig text is the filer's: the parser trusts nothing in it. Every
 * search is bounded by the adapter's own block (from its "FC Host Adapter"
 * to the next one, or to the end of the text), so a short or truncated
 * output can neither be read past its end nor lend one adapter the node name
 * or link state of the next.
 */
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "internal.h"
#include "kvr_fcports.h"

namespace {

// Sends requests to the filer and turns the replies into kvr-allocated port records or text that
// the caller owns. doSysConfig fetches text and hands it to parseSysConfigOutput, which walks it
// one adapter at a time and builds each record through newFCInitiatorPort. getFCTPList reads its
// records from a structured reply instead, and getObjectID1_732 appends an index to an object ID
// before handing over to getObjectID_732. Temporaries sit in the unique_ptr aliases below until
// release() passes them to a record or a parent element, so early returns need no cleanup of their
// own.
const char *const kComponent = "KALIX_FCInitiatorPort";
constexpr std::string_view kAdapterMarker = "FC Host Adapter";
constexpr std::string_view kNodeMarker = "FC Node Name:";

// Lets unique_ptr release an element through freeElement. unique_ptr skips the deleter for a null
// pointer, so a failed createElement needs no special case.
struct ElementFree {
    void operator()(cxElement *e) const { freeElement(e); }
};
using ElementPtr = std::unique_ptr<cxElement, ElementFree>;

// Text from the kvr allocator has to go back through kvrfree, not delete, hence this deleter.
struct TextFree {
    void operator()(char *t) const { kvrfree(t); }
};
using TextPtr = std::unique_ptr<char, TextFree>;

// Tracing is optional: without a broker, a function table or a trace entry the text is dropped and
// the caller carries on. component may be null, as getFCTPList passes it.
void traceText(const CMPIBroker *broker, const char *component, const char *text) {
    if (broker != nullptr && broker->eft != nullptr && broker->eft->trace != nullptr)
        broker->eft->trace(broker, CMPI_LEV_INFO, component, text, nullptr);
}

// Traced first, then raised with rc 1.
void traceAndRaise(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    traceText(broker, kComponent, text);
    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, text);
}

// A null status counts as OK, so a caller that passes none gets no failure signal from this test.
// Code that must notice a failure also checks the returned pointer.
bool statusOk(const CMPIStatus *status) { return status == nullptr || status->rc == CMPI_RC_OK; }

// Position of needle in text[from, to), or npos.
size_t findIn(std::string_view text, size_t from, size_t to, std::string_view needle) {
    // Rejecting a bad range first keeps to - from from wrapping around, since both are unsigned.
    if (from > to || to > text.size())
        return std::string_view::npos;
    // The search runs on the cut-out piece, so a needle that straddles to is not found. The hit is
    // relative to from and is shifted back to a position in the whole text.
    size_t pos = text.substr(from, to - from).find(needle);
    return pos == std::string_view::npos ? pos : from + pos;
}

// Maps the word before "-port" to the number stored in mPortType. Matching is exact and
// case-sensitive: "F/NL" and "NL" both give 11, an unlisted single character such as "X" gives 1,
// and a longer unlisted word or an empty one gives 0.
CMPIUint16 portTypeOfWord(std::string_view word) {
    if (word == "F/NL" || word == "NL")
        return 11;
    if (word == "FL")
        return 16;
    if (word == "N")
        return 10;
    if (word == "E")
        return 14;
    if (word == "F")
        return 15;
    if (word == "B")
        return 17;
    if (word.size() == 1)
        return 1;
    return 0;
}

// The word between the blank in front of "-port" and its hyphen.
CMPIUint16 portTypeOf(std::string_view text, size_t block, size_t blockEnd) {
    // Only the first "-port" in the block counts. A block without one yields 1, the same value as
    // an unlisted single-character word.
    size_t hyphen = findIn(text, block, blockEnd, "-port");
    if (hyphen == std::string_view::npos)
        return 1;
    // Walks back from the hyphen to the nearest blank, stopping at the block start. For "
    // F/NL-port" the hyphen is at 5 and start ends at 1, so the word is "F/NL" and the result 11.
    size_t start = hyphen;
    while (start > block && text[start - 1] != ' ')
        --start;
    return portTypeOfWord(text.substr(start, hyphen - start));
}

// The character before the first '>' of the block: P as in <UP>, N as in <DOWN>.
CMPIUint16 linkStatusOf(std::string_view text, size_t block, size_t blockEnd) {
    // The first '>' decides, whatever it closes, so a bracketed word printed earlier in the block
    // would be the one read. "<UP>" gives 2, "<DOWN>" gives 6, and another ending or no '>' at all
    // gives 0.
    size_t close = findIn(text, block, blockEnd, ">");
    if (close == std::string_view::npos || close == 0)
        return 0;
    // The close == 0 test above is what makes this index valid; without it close - 1 would wrap.
    switch (text[close - 1]) {
    case 'P': return 2;
    case 'N': return 6;
    default: return 0;
    }
}

// A list holding one new u16 value; NULL with the failure traced and raised.
KVRList *newU16List(const CMPIBroker *broker, CMPIStatus *status, CMPIUint16 value,
                    const char *listMsg, const char *valueMsg, const char *nodeMsg,
                    const char *appendTrace) {
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        traceAndRaise(broker, status, listMsg);
        return nullptr;
    }
    // The list stores pointers, so the number needs its own heap cell, which is later freed by the
    // kvrfree passed to KVRList_free.
    auto *v = static_cast<CMPIUint16 *>(kvrcalloc(1, sizeof(CMPIUint16)));
    if (v == nullptr) {
        traceAndRaise(broker, status, valueMsg);
        KVRList_free(list, kvrfree);
        return nullptr;
    }
    *v = value;
    // A zero return means the cell was not taken over, so it is freed here separately from the
    // list. The trace and the raised message differ in this branch, which is why traceAndRaise is
    // not used.
    if (KVRList_append(list, v) == 0) {
        traceText(broker, kComponent, appendTrace);
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, nodeMsg);
        kvrfree(v);
        KVRList_free(list, kvrfree);
        return nullptr;
    }
    return list;
}

// Takes deviceID and elementName over (freed on failure too).
FCInitiatorPort *newFCInitiatorPort(const CMPIBroker *broker, CMPIStatus *status,
                                    const char *sysName, char *deviceID, int namesOnly,
                                    char *elementName, CMPIUint16 opStatus, CMPIUint16 portType) {
    // Zeroed memory matters: the error paths below hand a half-filled port to freeFCInitiatorPort,
    // which reads all its pointer fields.
    auto *port = static_cast<FCInitiatorPort *>(kvrcalloc(1, sizeof(FCInitiatorPort)));
    if (port == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "Unable to allocate memory for FCInitiatorPort");
        kvrfree(deviceID);
        kvrfree(elementName);
        return nullptr;
    }
    // From here the port owns deviceID, so later failures free it through the port. elementName is
    // still loose until it is stored further down, and has to be freed by hand before that point.
    port->mDeviceID = deviceID;
    port->mSysName = kvrstrdup(sysName);
    if (port->mSysName == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Unable to copy system name");
        kvrfree(elementName);
        freeFCInitiatorPort(port);
        return nullptr;
    }
    // A names-only port carries just the system name and device ID. The other fields stay zero and
    // both lists stay null.
    if (namesOnly != 0) {
        kvrfree(elementName);
        return port;
    }
    // These values are fixed for each full port; they are not read from the sysconfig text.
    port->mUsageRestriction = 3;
    port->mSpeed = 1062500000ULL;
    port->mMaxSpeed = 1062500000ULL;
    port->mLinkTechnology = 4;
    port->mSupportedMaxTransUnit = 2112;
    // Ownership of elementName moves to the port here, so the failure paths below free the port
    // alone.
    port->mElementName = elementName;
    port->mPortType = portType;
    port->mOpStatus = newU16List(broker, status, opStatus, "Unable to allocate FCOPStatus list",
                                 "Unable to allocate unsigned short for FCOPStatus",
                                 "Unable to allocate list node for opStatus",
                                 "Insufficient memory appending opStatus to list");
    if (port->mOpStatus == nullptr) {
        freeFCInitiatorPort(port);
        return nullptr;
    }
    port->mSupportedFC4Types = newU16List(broker, status, 8, "Unable to allocate supported FC4 list",
                                          "Unable to allocate unsigned short for supported FC4",
                                          "Unable to allocate list node for supported FC4",
                                          "Insufficient memory appending FC4 type to list");
    if (port->mSupportedFC4Types == nullptr) {
        freeFCInitiatorPort(port);
        return nullptr;
    }
    // Both fields point at the same list. freeFCInitiatorPort frees it through mSupportedFC4Types
    // only; giving the active types a list of their own would need a matching free there.
    port->mActiveFC4Types = port->mSupportedFC4Types;
    return port;
}

// Gives freeFCTPInfo the void pointer signature that KVRList_free expects of its callback.
void freeFCTPElement(void *info) { freeFCTPInfo(static_cast<FCTPInfo *>(info)); }

// Keeps an absent source text as null. A null result can therefore mean either no text or a failed
// copy, and callers that must tell them apart check the source as well.
char *copyOrNull(const char *text) { return text != nullptr ? kvrstrdup(text) : nullptr; }

} // namespace

extern "C" {

// Takes void pointer so it can serve as the KVRList_free callback for port lists. It accepts null
// and ports that were only partly filled.
void freeFCInitiatorPort(void *p) {
    auto *port = static_cast<FCInitiatorPort *>(p);
    if (port == nullptr)
        return;
    kvrfree(port->mSysName);
    kvrfree(port->mDeviceID);
    kvrfree(port->mElementName);
    // mActiveFC4Types is left out on purpose: it aliases this list, and freeing it too would be a
    // double free.
    KVRList_free(port->mSupportedFC4Types, kvrfree);
    KVRList_free(port->mOpStatus, kvrfree);
    kvrfree(port);
}

// Returns a list of ports that the caller frees with freeFCInitiatorPort. One adapter that fails
// to parse discards the ports already collected and returns null with the status raised, so a list
// is not cut short by a bad block. With a filter that matches nothing the list comes back empty.
KVRList *parseSysConfigOutput(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                              const char *output, int namesOnly, const char *deviceIDFilter) {
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        traceAndRaise(broker, status, "Unable to allocate FC Initiator list");
        return nullptr;
    }
    // A null output is read as empty text and ends in the no-adapter branch below.
    const std::string_view text = output != nullptr ? output : "";
    size_t block = text.find(kAdapterMarker);
    // Text without an adapter is a normal result: an empty list, with the status untouched.
    if (block == std::string_view::npos) {
        traceText(broker, kComponent, "No FC Initiators");
        return list;
    }
    // Encoded once and copied into each port, and only after an adapter has been found, so a filer
    // without adapters does not need it.
    TextPtr sysName(encodeSystemName(broker, status, filer));
    if (sysName == nullptr || !statusOk(status)) {
        traceText(broker, kComponent, "Could not get system name");
        return list;
    }
    // Common exit for failures inside the loop. A null message means the callee may already have
    // raised its own error, which is kept; the generic text is raised only if the status is still
    // OK. It frees the list along with the ports in it.
    auto fail = [&](const char *message) -> KVRList * {
        if (message != nullptr)
            traceAndRaise(broker, status, message);
        else if (statusOk(status))
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        KVRList_free(list, freeFCInitiatorPort);
        return nullptr;
    };
    while (block != std::string_view::npos) {
        // Searching from past the current marker keeps the loop moving; starting at block would
        // find the same marker again.
        size_t next = text.find(kAdapterMarker, block + kAdapterMarker.size());
        const size_t blockEnd = next == std::string_view::npos ? text.size() : next;

        // The node name runs from one character after the marker to the end
        // of its line (or of the block).
        size_t node = findIn(text, block, blockEnd, kNodeMarker);
        if (node == std::string_view::npos)
            return fail("Could not get Node Name (Device ID)");
        size_t wwnStart = node + kNodeMarker.size();
        // Skips the one separator after the colon, but not a newline. If the line ends right at
        // the colon, stepping over the newline would make the next line pass for the node name.
        if (wwnStart < blockEnd && text[wwnStart] != '\n')
            ++wwnStart;
        // Stops at '\r' as well, so "FC Node Name: X\r\n" yields "X" without the carriage return.
        size_t wwnEnd = wwnStart;
        while (wwnEnd < blockEnd && text[wwnEnd] != '\n' && text[wwnEnd] != '\r')
            ++wwnEnd;
        const std::string wwn(text.substr(wwnStart, wwnEnd - wwnStart));
        // An empty or blank-only name counts as missing, the same as a block with no marker.
        if (wwn.find_first_not_of(' ') == std::string::npos)
            return fail("Could not get Node Name (Device ID)");
        TextPtr deviceID(encodeWWN(broker, status, wwn.c_str()));
        // If encodeWWN raised an error of its own, null is passed so that error survives;
        // otherwise the missing-name message is raised.
        if (deviceID == nullptr || !statusOk(status))
            return fail(statusOk(status) ? "Could not get Node Name (Device ID)" : nullptr);

        // The filter is compared with the encoded device ID, not with the text as sysconfig prints
        // it. Blocks before the wanted one still need a valid node name, because this test comes
        // after the parsing.
        if (deviceIDFilter != nullptr && std::strcmp(deviceID.get(), deviceIDFilter) != 0) {
            block = next;
            continue;
        }

        TextPtr elementName;
        CMPIUint16 portType = 0;
        CMPIUint16 opStatus = 0;
        // The name, type and link state are worked out only for full ports. For names-only calls
        // elementName stays null, and newFCInitiatorPort returns before using the two numbers.
        if (namesOnly == 0) {
            // The adapter name: letters and digits after the marker and a blank.
            size_t nameStart = block + kAdapterMarker.size() + 1;
            // For "FC Host Adapter 0a (" the marker takes 15 characters, nameStart is block + 16,
            // and the scan stops at the blank, giving "0a".
            size_t nameEnd = nameStart;
            while (nameEnd < blockEnd &&
                   std::isalnum(static_cast<unsigned char>(text[nameEnd])) != 0)
                ++nameEnd;
            // If the text ends right at the marker, nameStart lies one past blockEnd; the loop
            // does not run and the length is 0, giving an empty name.
            const size_t nameLen = nameStart < nameEnd ? nameEnd - nameStart : 0;
            // The extra zeroed byte ends the string, since memcpy copies only the nameLen
            // characters.
            elementName.reset(static_cast<char *>(kvrcalloc(nameLen + 1, 1)));
            if (elementName == nullptr)
                return fail("Could not allocate ElementName");
            if (nameLen > 0)
                std::memcpy(elementName.get(), text.data() + nameStart, nameLen);
            portType = portTypeOf(text, block, blockEnd);
            opStatus = linkStatusOf(text, block, blockEnd);
        }

        // Both texts are released into the call, which frees them on failure too, so nothing here
        // may touch them afterwards.
        FCInitiatorPort *port =
            newFCInitiatorPort(broker, status, sysName.get(), deviceID.release(), namesOnly,
                               elementName.release(), opStatus, portType);
        if (port == nullptr)
            return fail(nullptr);
        // A port that could not be appended is not in the list yet, so it is freed here before
        // fail frees the rest.
        if (KVRList_append(list, port) == 0) {
            freeFCInitiatorPort(port);
            return fail("Could not append to FCInitiatorPort list");
        }
        block = next;
    }
    return list;
}

// Runs "sysconfig -v" on the filer and parses its text. Returns null with the status raised if the
// request cannot be built, the call fails or the reply has no text; otherwise the result is that
// of parseSysConfigOutput.
KVRList *doSysConfig(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                     cxServerInfo *server, int namesOnly, const char *deviceIDFilter) {
    clearCMPIError(broker, status);
    ElementPtr request(createElement("system-cli"));
    if (request == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Unable to create cli input element");
        return nullptr;
    }
    ElementPtr args(createElement("args"));
    if (args == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Unable to create args element");
        return nullptr;
    }
    // The command and its option go in as two "arg" elements, and their order is the order of the
    // command line.
    if (addStringElement(args.get(), "arg", "sysconfig") == 0) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Unable to add first arg to cli command");
        return nullptr;
    }
    if (addStringElement(args.get(), "arg", "-v") == 0) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "Unable to add second arg to cli command");
        return nullptr;
    }
    // Until this succeeds args still owns its element, so the failure return frees both elements
    // separately. After success it must be released, or it would be freed twice.
    if (addChildElement(request.get(), args.get()) == 0) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Unable to create args element");
        return nullptr;
    }
    (void)args.release();   // the request owns it now

    ElementPtr reply(invokeServerElement(server, request.get()));
    // Only a result of 1 counts as success. The error text is copied into the status by way of
    // why, which is freed on return.
    if (checkResultStatus(reply.get()) != 1) {
        TextPtr why(getErrorWithIP(reply.get(), server));
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       why != nullptr ? why.get() : "Insufficient memory");
        return nullptr;
    }
    // output is read out of reply, so reply has to stay alive until the parser returns.
    const char *output = getStringElement(reply.get(), "cli-output");
    if (output == nullptr) {
        traceAndRaise(broker, status, "Invalid output from MOXI");
        return nullptr;
    }
    return parseSysConfigOutput(broker, status, filer, output, namesOnly, deviceIDFilter);
}

void freeFCTPList(KVRList *list) { KVRList_free(list, freeFCTPElement); }

// Lists the target adapters, or just those whose name equals adapterFilter when one is given. Free
// the result with freeFCTPList.
KVRList *getFCTPList(const CMPIBroker *broker, const Filer *filer, cxServerInfo *server,
                     const char *adapterFilter, CMPIStatus *status) {
    clearCMPIError(broker, status);
    ElementPtr request(createElement("fcp-adapter-list-info"));
    if (request == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "getFCTPList - Could not create API call element fcp-adapter-list-info.");
        return nullptr;
    }
    if (addBoolElement(request.get(), "verbose", 1) == 0) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "getFCTPList - Could not add the input parameter 'verbose'.");
        return nullptr;
    }
    ElementPtr reply(invokeServerElement(server, request.get()));
    // A failed call is logged and answered with an empty list, leaving the status OK, so callers
    // see no ports rather than an error. Null with a raised status comes back only if that empty
    // list cannot be allocated.
    if (checkResultStatus(reply.get()) != 1) {
        TextPtr why(getErrorWithIP(reply.get(), server));
        if (broker != nullptr && broker->eft != nullptr && broker->eft->logMessage != nullptr)
            broker->eft->logMessage(broker, CMPI_SEV_ERROR, nullptr,
                                    why != nullptr ? why.get() : "", nullptr);
        KVRList *empty = KVRList_new();
        if (empty == nullptr)
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        return empty;
    }
    const cxElement *adapters = getChildElement(reply.get(), "fcp-config-adapters");
    // A reply without this element returns null with the status still clear, unlike a failed call,
    // which returns an empty list.
    if (adapters == nullptr)
        return nullptr;
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "getFCPConfigAdapterInfo -                          "
                       "Could not create KVRList container.");
        return nullptr;
    }
    cxIterator *iter = createIterator(adapters);
    if (iter == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "getFCPConfigAdapterInfo -                                "
                       "Could not create the elements iterator");
        freeFCTPList(list);
        return nullptr;
    }
    TextPtr sysName;
    // The status is tested before each entry, so an error raised in one pass stops the loop; the
    // breaks leave it directly, and both ways reach releaseIterator.
    for (cxElement *a = getNextElement(iter); a != nullptr && statusOk(status);
         a = getNextElement(iter)) {
        const char *adapter = getStringElement(a, "adapter");
        if (adapterFilter != nullptr && strCompare(adapter, adapterFilter) != 0)
            continue;
        // Encoded on the first adapter that passes the filter and reused after that, so a filter
        // that matches nothing does not need the system name.
        if (sysName == nullptr) {
            sysName.reset(encodeSystemName(broker, status, filer));
            if (sysName == nullptr || !statusOk(status))
                break;
        }
        const char *portName = getStringElement(a, "port-name");
        auto *info = static_cast<FCTPInfo *>(kvrcalloc(1, sizeof(FCTPInfo)));
        bool made = info != nullptr && adapter != nullptr;
        if (made) {
            // encodeWWN reports into this local status, so its error does not land in the
            // caller's; a failure shows up as the general error raised below.
            CMPIStatus wwnStatus = {CMPI_RC_OK, nullptr};
            info->mAdapter = kvrstrdup(adapter);
            info->mNodeName = copyOrNull(getStringElement(a, "node-name"));
            info->mPortAddress = getIntElement(a, "port-address", 0);
            info->mPortID = getIntElement(a, "port-id", 0);
            info->mMTU = static_cast<CMPIUint64>(
                static_cast<CMPISint64>(getIntElement(a, "packet-size", 0)));
            info->mSpeed = static_cast<CMPIUint64>(
                static_cast<CMPISint64>(getIntElement(a, "data-link-rate", 0)));
            // An entry without a port name is accepted with mPortName null; only a name that is
            // present but cannot be encoded makes the entry fail.
            info->mPortName = portName != nullptr ? encodeWWN(broker, &wwnStatus, portName) : nullptr;
            info->mState = copyOrNull(getStringElement(a, "state"));
            info->mSysName = kvrstrdup(sysName.get());
            made = info->mAdapter != nullptr && info->mSysName != nullptr &&
                   wwnStatus.rc == CMPI_RC_OK && (portName == nullptr || info->mPortName != nullptr);
            // The message in the local status is not passed on, so it is released here whether or
            // not the entry succeeded.
            if (wwnStatus.msg != nullptr)
                wwnStatus.msg->ft->release(wwnStatus.msg);
        }
        if (!made) {
            freeFCTPInfo(info);
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                           "createFCTPInfo - Unable to allocate FCTPInfoInfo structure");
            break;
        }
        // On failure the list does not hold info, so it is freed here and the list with its
        // earlier entries is freed after the loop.
        if (KVRList_append(list, info) == 0) {
            traceText(broker, nullptr, "Insufficient memory appending FCTPInfo to list");
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                           "getFCPConfigAdapterInfo - Could not create append node.");
            freeFCTPInfo(info);
            break;
        }
    }
    // Released before the status is examined, so the success and failure returns both pass through
    // it.
    releaseIterator(iter);
    if (!statusOk(status)) {
        freeFCTPList(list);
        return nullptr;
    }
    return list;
}

// Tells getObjectID_732 whether a failed read should count as an empty value. Returns 1 only for
// error 22 on a release before 7.3.3. If the release cannot be read it raises the reason in status
// and returns 0.
int checkForNull(const CMPIBroker *broker, int errorNumber, CMPIStatus *status,
                 const Filer *filer) {
    if (errorNumber != 22)
        return 0;
    KALIXStatus k = KALIX_STATUS_INIT;
    int major = 0, minor = 0, micro = 0;
    const int read = getSystemVersion(filer, &k, &major, &minor, &micro);
    if (read == 0 || checkStatus(&k) != 0) {
        // The version call can report failure without setting an error in k; this fills one in so
        // the error raised next has a text.
        if (checkStatus(&k) == 0)
            setKALIXStatus(&k, 0, "Unable to read the storage OS release");
        raiseCMPIErrorKALIX(broker, status, &k);
        clearKALIXStatus(&k);
        return 0;
    }
    clearKALIXStatus(&k);
    // Packs the release two decimal digits per part: 7.3.2 becomes (7 * 100 + 3) * 100 + 2 =
    // 70302, which is below 70303, while 7.3.3 gives 70303 and is not. The order holds as long as
    // minor and micro stay below 100.
    const long release = (static_cast<long>(major) * 100 + minor) * 100 + micro;
    return release < 70303 ? 1 : 0;
}

// Reads one SNMP object; returns 1 on success and 0 on failure. When value is given, success
// leaves a kvr-allocated string there for the caller to free, empty if the reply has no value.
// With value null the call only tests whether the object can be read.
int getObjectID_732(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status,
                    cxServerInfo *server, const char *objectID, char **value) {
    ElementPtr request(createElement("snmp-get"));
    if (request == nullptr || objectID == nullptr ||
        addStringElement(request.get(), "object-id", objectID) == 0)
        return 0;
    ElementPtr reply(invokeServerElement(server, request.get()));
    const int errorNumber = getResultErrorNum(reply.get());
    if (checkResultStatus(reply.get()) == 1) {
        if (value != nullptr) {
            const char *v = getStringElement(reply.get(), "value");
            *value = kvrstrdup(v != nullptr ? v : "");
            if (*value == nullptr)
                return 0;
        }
        return 1;
    }
    // An error that checkForNull accepts is turned into success with an empty string, so callers
    // cannot tell it from an object whose value is empty.
    if (checkForNull(broker, errorNumber, status, filer) == 1) {
        if (value != nullptr) {
            *value = kvrstrdup("");
            if (*value == nullptr)
                return 0;
        }
        return 1;
    }
    return 0;
}

// Reads base.index, so base "1.2" with index 5 asks for "1.2.5". The value and the return code are
// those of getObjectID_732.
int getObjectID1_732(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status,
                     cxServerInfo *server, const char *base, unsigned long index, char **value) {
    if (base == nullptr)
        return 0;
    // The 12 extra bytes hold the dot, up to ten digits and the closing zero. 4294967295 has ten
    // digits and just fits; an eleven-digit index does not.
    const size_t size = std::strlen(base) + 12;
    TextPtr oid(static_cast<char *>(kvrcalloc(size, 1)));
    if (oid == nullptr)
        return 0;
    const int n = std::snprintf(oid.get(), size, "%s.%lu", base, index);
    // snprintf returns the length it wanted to write, so a result of size or more means the ID was
    // cut. Sending it would ask for a different object, so the call fails instead.
    if (n < 0 || static_cast<size_t>(n) >= size)
        return 0;   // an index too long for the object ID buffer
    return getObjectID_732(broker, filer, status, server, oid.get(), value);
}

} // extern "C"
