// iSCSI, TCP and IP endpoint key texts, the node name and portal tag lookups
// behind them, and the iSCSI session defaults.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "codec_util.h"
#include "textsplit.h"

using kvr::FieldCursor;
using kvr::KStatus;
using kvr::KText;
using kvr::fail;
using kvr::statusOk;

namespace {

// iSCSI table tree of the storage OS.
constexpr const char *kSessionPortalGroupOID = ".1.3.6.1.3.9999.1.12.1.1.5.1.1";
// Read at index 1 only. Its value is the upper bound of the row scan in getSessionEndpoint.
constexpr const char *kPortalCountOID = ".1.3.6.1.3.9999.1.2.1.1.7";
// Rows of this column and of kPortalTagOID share one index: the row whose group matches here is
// the row whose tag is read there.
constexpr const char *kPortalGroupOID = ".1.3.6.1.3.9999.1.3.1.1.5.1.1";
constexpr const char *kPortalTagOID = ".1.3.6.1.3.9999.1.4.1.1.2.1.1";
// This and the next two are read through readDefault, each with the index pair (i, n) that the
// caller gives.
constexpr const char *kMaxConnectionsOID = ".1.3.6.1.3.9999.1.6.1.1.11";
constexpr const char *kTimeToWaitOID = ".1.3.6.1.3.9999.1.6.1.1.14";
constexpr const char *kTimeToRetainOID = ".1.3.6.1.3.9999.1.6.1.1.15";

constexpr const char *kSessionSettingsComponent = "iSCSISessionSettings";
// The longest warning getISCSINodeName writes, terminator included.
constexpr std::size_t kNodeNameWarningSize = 256;


// A management connection that is closed at the end of the call when this
// call opened it; one handed in by the caller stays open.
struct Server {
    // Stays null when neither a connection nor a filer was given, so the functions that build a
    // Server test conn before they use it.
    cxServerInfo *conn = nullptr;
    bool owned = false;
    // A connection handed in wins over the filer: the filer's host and login are used only when
    // given is null, and only that path sets owned.
    Server(cxServerInfo *given, const Filer *filer) {
        if (given != nullptr) {
            conn = given;
        } else if (filer != nullptr) {
            conn = createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                    filer->mComType, filer->mPort);
            owned = true;
        }
    }
    // A copy would carry the same conn and owned flag, and its destructor would close the
    // connection a second time.
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;
    ~Server() {
        if (owned)
            destroyServerInfo(conn);
    }
};

// Frees a request or reply element at the end of the call.
struct KElement {
    cxElement *e = nullptr;
    // Takes over the element. The pointer may be null, so getNodeName checks e after construction
    // instead of before.
    explicit KElement(cxElement *element) : e(element) {}
    KElement(const KElement &) = delete;
    KElement &operator=(const KElement &) = delete;
    ~KElement() { freeElement(e); }
};

// An unsigned decimal that starts the text and ends at the first non-digit.
// Our names and the filer write these numbers bare, so a sign ('-' would come
// back wrapped, '+'), leading blanks or a number too large for unsigned long
// mean the text is not one of them.
bool parseUnsigned(const char *text, unsigned long *out) {
    // This test does what strtoul does not: strtoul itself skips leading blanks and accepts a
    // sign. With it "-1" and " 7" are refused, while "12abc" passes and yields 12.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    // strtoul sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would make a good number look too large.
    errno = 0;
    unsigned long v = std::strtoul(text, nullptr, 10);
    // On overflow strtoul returns ULONG_MAX, which is also a legal value, so only errno tells the
    // two apart. *out is written after this test and keeps its old value on each failure.
    if (errno == ERANGE)
        return false;
    *out = v;
    return true;
}

// Logging is best effort: without a broker, its function table or a logMessage entry the text is
// dropped and the caller goes on.
void logWarning(const CMPIBroker *broker, const char *text) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    // The log call returns a status of its own that may hold a message. Nobody receives it, so it
    // is released here and the caller's status is left alone.
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_WARNING, nullptr, text, nullptr);
    kvr::dropStatus(st);
}

// Same path as logWarning, but with error severity and a message id given by the caller.
void logError(const CMPIBroker *broker, const char *msgId, const char *text) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_ERROR, msgId, text, nullptr);
    kvr::dropStatus(st);
}

// New copy of part, or "Insufficient memory" on the status.
char *copyPart(const CMPIBroker *broker, CMPIStatus *status, const char *part) {
    // A null part gives null without touching the status, so a null result with a good status
    // means that there was nothing to copy.
    if (part == nullptr)
        return nullptr;
    // The parts point into a key text that the calling getter frees on return, so what it hands
    // out has to be a copy of its own.
    char *copy = kvrstrdup(part);
    if (copy == nullptr)
        fail(broker, status, "Insufficient memory");
    return copy;
}

// Reads a string key as a new copy; false when the read failed (status set).
bool readKey(CMPIStatus *status, const CMPIObjectPath *path, const char *key, KText *out) {
    *out->out() = getKeyAsChar(status, path, key);
    return statusOk(status);
}

// Splits an instance ID into filer and local name; false (raised) on failure.
bool splitInstanceID(const CMPIBroker *broker, CMPIStatus *status, char *id, char **host,
                     unsigned long *port, char **name) {
    KStatus ks;
    // Failure can show in two ways, a zero return or an error left in ks, and either one is raised
    // on the caller's status.
    if (!getFilerAndNameFromInstanceId(ks.get(), id, host, port, name) || checkStatus(ks.get())) {
        raiseCMPIErrorKALIX(broker, status, ks.get());
        return false;
    }
    return true;
}

// The messages of a three-field settings/portal group instance ID.
struct PlusIDTexts {
    // Used when the whole ID is null, before any splitting is tried.
    const char *nullID;
    const char *first;    // nullptr: a missing first field reports the bare code
    const char *second;
    const char *third;
};

// <first>+<second>+<rest> inside an instance ID, after the split into filer
// and local name.
void decodePlusID(const CMPIBroker *broker, CMPIStatus *status, char *id, char **host,
                  unsigned long *port, char **first, char **second, char **third,
                  const PlusIDTexts &texts) {
    // Tested ahead of the split so that a null ID gets the message of its own kind of object.
    if (id == nullptr) {
        fail(broker, status, texts.nullID);
        return;
    }
    char *name = nullptr;
    if (!splitInstanceID(broker, status, id, host, port, &name))
        return;
    // The local name "n1+2+3" gives first "n1", second "2" and third "3". All three stay text; a
    // caller that needs a number converts it, as getTargetPortalTagFromConnectionSetting does with
    // the portal index.
    FieldCursor cur(name);
    char *a = cur.field('+');
    if (a == nullptr) {
        if (texts.first != nullptr)
            fail(broker, status, texts.first);
        else
            kvr::setBareRc(status, CMPI_RC_ERR_FAILED);
        return;
    }
    // Each part is handed out as soon as it is found. When a later part is missing, the earlier
    // outputs are already set, so callers go by the status and not by the pointers.
    if (first != nullptr)
        *first = a;
    char *b = cur.field('+');
    if (b == nullptr) {
        fail(broker, status, texts.second);
        return;
    }
    if (second != nullptr)
        *second = b;
    char *c = cur.rest();
    if (c == nullptr) {
        fail(broker, status, texts.third);
        return;
    }
    if (third != nullptr)
        *third = c;
}

// The entries are positional: null ID, first, second, third. Swapping two of them compiles but
// reports the wrong part as missing.
const PlusIDTexts kPortalGroupTexts = {
    "KALIX_iSCSIPortalGroup InstanceID is NULL",
    "KALIX_iSCSIPortalGroup failed to format Portal Name",
    "KALIX_iSCSIPortalGroup failed to format Inst Index",
    "KALIX_iSCSIPortalGroup failed to format Portal Index",
};
// The null second entry makes decodePlusID answer a missing first field with CMPI_RC_ERR_FAILED
// and no message.
const PlusIDTexts kSessionSettingTexts = {
    "KALIX_iSCSISessionSettings InstanceID is NULL",
    nullptr,
    "KALIX_iSCSISessionSettings failed to format Inst Index",
    "KALIX_iSCSISessionSettings failed to format Portal Index",
};
const PlusIDTexts kConnectionSettingsTexts = {
    "KALIX_iSCSIConnectionSettings InstanceID is NULL",
    "KALIX_iSCSIConnectionSettings failed to format Portal Address",
    "KALIX_iSCSIConnectionSettings failed to format Inst Index",
    "KALIX_iSCSIConnectionSettings failed to format Portal Index",
};

// One SNMP default of node (i, n): the value as an unsigned decimal, or 0 and
// a trace line when it is not there.
unsigned long readDefault(const CMPIBroker *broker, cxServerInfo *server, const char *oid,
                          unsigned long i, unsigned long n, const char *absent) {
    KText value;
    // Only a return of 1 counts as found; any other result is traced under absent and becomes 0.
    if (getObjectID2(server, oid, i, n, value.out()) != 1) {
        logDebugStatus(broker, kSessionSettingsComponent, absent);
        return 0;
    }
    unsigned long v = 0;
    // A value that is present but does not start with a digit or is too large also becomes 0,
    // without a trace line. "20" gives 20 and "x" gives 0, so a caller cannot tell a real 0 from a
    // missing value.
    return parseUnsigned(value.p, &v) ? v : 0;
}

// The next field, also stored in *out when the caller wants it; nullptr, with
// the failure raised under text, when the name has no such field.
char *takeField(FieldCursor &cur, char sep, const CMPIBroker *broker, CMPIStatus *status,
                const char *text, char **out) {
    // On failure *out is not written, so the caller's variable keeps what it held before.
    char *f = cur.field(sep);
    if (f == nullptr) {
        fail(broker, status, text);
        return nullptr;
    }
    if (out != nullptr)
        *out = f;
    return f;
}

// The unsigned number in text, also stored in *out when the caller wants it;
// false, with the failure raised under err, when text is no such number.
bool takeNumber(const char *text, const CMPIBroker *broker, CMPIStatus *status, const char *err,
                unsigned long *out) {
    // Parsed into a local first, so that *out changes only when the number is good.
    unsigned long value = 0;
    if (!parseUnsigned(text, &value)) {
        fail(broker, status, err);
        return false;
    }
    if (out != nullptr)
        *out = value;
    return true;
}

// The rest of the name after the last field; nullptr, with the failure
// raised under err, when nothing follows it.
char *takeRest(FieldCursor &cur, const CMPIBroker *broker, CMPIStatus *status, const char *err) {
    // Nothing is stored through a pointer here, unlike takeField: the callers still have to
    // convert the text or store it themselves.
    char *r = cur.rest();
    if (r == nullptr)
        fail(broker, status, err);
    return r;
}

} // namespace

extern "C" {

// ---- iSCSI sessions and connections ----

void decodeConnectionName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                          char **cxnCid, char **ssnTSIH, unsigned long *ssnIndex,
                          unsigned long *cxnIndex) {
    // The order in the name is connection id, TSIH, session index, connection index. "1:2:3:4"
    // gives cxnCid "1", ssnTSIH "2", ssnIndex 3 and cxnIndex 4. The first two are returned as text
    // and the last two as numbers.
    FieldCursor cur(name);
    char *cid = takeField(cur, ':', broker, status,
        "KALIX_iSCSIConnection failed to extract CxnCid from InstanceID",
        cxnCid);
    if (cid == nullptr)
        return;
    char *tsih = takeField(cur, ':', broker, status,
        "KALIX_iSCSIConnection failed to extract SsnTSIH from InstanceID",
        ssnTSIH);
    if (tsih == nullptr)
        return;
    // No output pointer is passed because the session index goes back as a number, converted
    // further down.
    char *ssn = takeField(cur, ':', broker, status,
        "KALIX_iSCSIConnection failed to extract SsnIndex from InstanceID",
        nullptr);
    if (ssn == nullptr)
        return;
    char *cxn = takeRest(cur, broker, status,
        "KALIX_iSCSIConnection failed to extract CxnIndex from InstanceID");
    if (cxn == nullptr)
        return;
    // The connection index is read first, then the session index.
    unsigned long value = 0;
    // When both indexes are bad, this order decides the report: the connection index message is
    // raised and the session index is not looked at.
    if (!parseUnsigned(cxn, &value)) {
        fail(broker, status, "KALIX_iSCSIConnection failed to format CxnIndex from InstanceID");
        return;
    }
    // Stored before the session index is checked, so *cxnIndex is already set when that check
    // fails.
    if (cxnIndex != nullptr)
        *cxnIndex = value;
    if (!parseUnsigned(ssn, &value)) {
        // A bad session index reports only the code, whereas a bad connection index has a message.
        kvr::setBareRc(status, CMPI_RC_ERR_FAILED);
        return;
    }
    if (ssnIndex != nullptr)
        *ssnIndex = value;
}

char *encodeISCSISessionID(const Filer *filer, const char *tsih, const char *isid,
                           unsigned long sessionID) {
    // Both texts are needed for the name. A null result is the only sign of failure, since this
    // function has no status to set.
    if (tsih == nullptr || isid == nullptr)
        return nullptr;
    // Two '+', every digit an unsigned long can have, and the terminator.
    std::size_t size = std::strlen(tsih) + std::strlen(isid) + 2 + 20 + 1;
    // Held in a KText so that the local name is freed on every return below, including the one
    // that hands it to encodeInstanceID.
    KText local(static_cast<char *>(kvrcalloc(size, 1)));
    if (local.p == nullptr)
        return nullptr;
    // With tsih "5", isid "4000" and sessionID 7 the text is "5+4000+7", and size is 1 + 4 + 2 +
    // 20 + 1 = 28. decodeSessionID reads the same layout back.
    int n = std::snprintf(local.p, size, "%s+%s+%lu", tsih, isid, sessionID);
    // snprintf returns the length it wanted to write, so a value of size or more means the text
    // was cut. A cut ID would name another session, so none is returned.
    if (n < 0 || static_cast<std::size_t>(n) >= size)
        return nullptr;
    return encodeInstanceID(filer, local.p);
}

void decodeSessionID(const CMPIBroker *broker, CMPIStatus *status, char *name, char **tsih,
                     char **isid, unsigned long *sessionID) {
    // Expects the local name without the filer part: "5+4000+7" gives tsih "5", isid "4000" and
    // sessionID 7.
    FieldCursor cur(name);
    char *t = takeField(cur, '+', broker, status,
        "KALIX_iSCSISession failed to extract Session TSIH",
        tsih);
    if (t == nullptr)
        return;
    char *i = takeField(cur, '+', broker, status,
        "KALIX_iSCSISession failed to extract Session ISID",
        isid);
    if (i == nullptr)
        return;
    char *id = takeRest(cur, broker, status, "KALIX_iSCSISession failed to extract Session ID");
    if (id == nullptr)
        return;
    // The result can be ignored: on failure the message is already on the status and *sessionID is
    // unchanged, and no step follows.
    takeNumber(id, broker, status, "KALIX_iSCSISession failed to format Session ID", sessionID);
}

char *getSessionEndpoint(cxServerInfo *server, const Filer *filer, unsigned long sessionIndex,
                         const char *node) {
    if (node == nullptr)
        return nullptr;
    // With a null server this opens a connection from the filer and closes it on return; a
    // connection passed in is used and left open.
    Server srv(server, filer);
    if (srv.conn == nullptr)
        return nullptr;

    // Stays null unless the whole chain works: session to portal group, portal group to table row,
    // row to tag. A break at any point is not an error here but leads to the placeholder text
    // below.
    KText tag;
    KText sessionGroup;
    if (getObjectID2(srv.conn, kSessionPortalGroupOID, sessionIndex, 1, sessionGroup.out()) == 1) {
        KText count;
        if (getObjectID1(srv.conn, kPortalCountOID, 1, count.out()) == 1) {
            // A null or non-numeric count becomes 0, so the scan does not run and the placeholder
            // is shown.
            unsigned long entries = std::strtoul(count.p != nullptr ? count.p : "", nullptr, 10);
            // Rows count from 1. The i != 0 test matters only when entries is ULONG_MAX: i <=
            // entries would then hold for every i, and the wrap to 0 ends the loop.
            for (unsigned long i = 1; i <= entries && i != 0; ++i) {
                KText group;
                // A row that cannot be read is skipped and does not end the scan, so gaps in the
                // table do not hide later rows.
                if (getObjectID1(srv.conn, kPortalGroupOID, i, group.out()) != 1)
                    continue;
                if (strCompare(group.p, sessionGroup.p) == 0) {
                    // A failed read could still have left text in tag. Releasing and freeing it
                    // keeps tag null, so the placeholder is chosen instead of a doubtful value.
                    if (getObjectID1(srv.conn, kPortalTagOID, i, tag.out()) != 1)
                        kvrfree(tag.release());
                    // The first matching row ends the scan even when its tag could not be read.
                    break;
                }
            }
        }
    }

    const char *shown = tag.p != nullptr ? tag.p : KVR_TAG_NOT_AVAILABLE;
    // Room for the node, the 't' and whichever tag text is shown.
    std::size_t size = std::strlen(node) + 1 + std::strlen(shown) + 1;
    // Allocated for the caller, who has to free it. Node "iqn.a" with tag "1000" needs 5 + 1 + 4 +
    // 1 = 11 bytes and becomes "iqn.at1000".
    char *result = static_cast<char *>(kvrcalloc(size, 1));
    if (result == nullptr)
        return nullptr;
    std::snprintf(result, size, "%st%s", node, shown);
    return result;
}

// ---- iSCSI nodes and protocol endpoints ----

char *getNodeName(const CMPIBroker *broker, CMPIStatus *status, cxServerInfo *server,
                  const int *kind) {
    // Stays null for a null or unknown kind. That case is raised as a failure, and the null also
    // stops the call when there is no status to record it.
    const char *request = nullptr;
    if (kind != nullptr && *kind == KVR_NODE_KIND_ISCSI)
        request = "iscsi-node-get-name";
    else if (kind != nullptr && *kind == KVR_NODE_KIND_FC)
        request = "fcp-node-get-name";
    else
        fail(broker, status, "getNodeName - Invalid Protocol Controller type");
    // An error already on the caller's status also ends the call here, before anything is sent.
    if (!statusOk(status) || request == nullptr)
        return nullptr;

    KElement in(createElement(request));
    if (in.e == nullptr) {
        fail(broker, status, "getNodeName - Unable to create input element");
        return nullptr;
    }
    KElement out(invokeServerElement(server, in.e));
    // A refused request is only logged: the result is null while the status stays good. Callers
    // must therefore test the returned name as well as the status.
    if (checkResultStatus(out.e) != 1) {
        KText reason(getErrorWithIP(out.e, server));
        logWarning(broker, reason.p != nullptr ? reason.p : "getNodeName - request failed");
        return nullptr;
    }
    // The text is read from the reply and not freed here, so it is used only while out is alive.
    const char *name = getStringElement(out.e, "node-name");
    if (name == nullptr) {
        fail(broker, status, "getNodeName - node name was NULL!");
        return nullptr;
    }
    // The return value is computed before out is destroyed, so name is still valid while encodeWWN
    // reads it.
    return encodeWWN(broker, status, name);
}

char *getISCSINodeName(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer) {
    (void)status;
    KStatus ks;
    // When no entry comes back there is nothing to release. The reason stays in ks and is dropped,
    // so the caller sees just a null name.
    FilerCacheEntry *entry = FilerCache_lockEntry(filer, ks.get());
    if (entry == nullptr)
        return nullptr;
    // Only copies while the entry is locked; the warning is written after release.
    char *name = nullptr;
    // Kept apart from name so that a failed copy is not mistaken for a missing node name: with
    // enabled true and name null, no warning about iSCSI is written.
    bool enabled = entry->mFilerDevices.mISCSINodeName != nullptr;
    if (enabled)
        name = kvrstrdup(entry->mFilerDevices.mISCSINodeName);
    // Must be reached on every path after a successful lock, so no return may be put between the
    // two calls. The cached text must not be used after this point.
    FilerCache_releaseEntry(filer);

    if (!enabled) {
        std::string text = "Unable to get iSCSINodeName. Check to see if iSCSI is enabled on ";
        // Adding a null pointer to a std::string is undefined, so a filer without a host name adds
        // nothing.
        text += filer->mHost != nullptr ? filer->mHost : "";
        // Cuts the text to 255 characters, which leaves one of the 256 for the terminator.
        if (text.size() >= kNodeNameWarningSize)
            text.resize(kNodeNameWarningSize - 1);
        logWarning(broker, text.c_str());
    }
    return name;
}

int getISCSINodeState(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer) {
    KStatus ks;
    FilerCacheEntry *entry = FilerCache_lockEntry(filer, ks.get());
    if (entry == nullptr) {
        // Unlike getISCSINodeName, this raises the lock failure. The 0 returned with it is no
        // state, so callers need the status to tell the two apart.
        raiseCMPIErrorKALIX(broker, status, ks.get());
        return 0;
    }
    // Read into a local while the entry is locked, because another thread may change the entry
    // once it is released.
    int state = entry->mFilerDevices.mISCSIIgroupState;
    FilerCache_releaseEntry(filer);
    return state;
}

char *getISCSINodeNameEncoded(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                              const char *delimiter, const char *suffix) {
    KText name(getISCSINodeName(broker, status, filer));
    // A missing node name ends here with null and without a new error; getISCSINodeName has
    // already logged the warning where one applies.
    if (name.p == nullptr || !statusOk(status))
        return nullptr;
    // A new text for the caller to free; the plain name is freed by its KText.
    char *text = newDelimitedStringCat(name.p, delimiter, suffix);
    if (text == nullptr)
        fail(broker, status, "could not allocate buffer for Node Name");
    return text;
}

// Works in place: the comma is overwritten and the tag text is rewritten, so name must be writable
// and cannot be decoded a second time. Both outputs point into name and live as long as it does.
// "iqn.a,t,0x10" gives node "iqn.a" and tag "16".
void decodeISCSIProtocolEndPointName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                                     char **node, char **tag) {
    if (name == nullptr) {
        fail(broker, status, "KALIX_iSCSIProtocolEndpoint Name is NULL");
        return;
    }
    char *comma = std::strchr(name, ',');
    if (comma == nullptr) {
        fail(broker, status, "KALIX_iSCSIProtocolEndpoint 't' seperator not found in Name");
        return;
    }
    *comma = '\0';
    if (node != nullptr)
        *node = name;

    // The tag follows "t,"; it is hexadecimal, with or without "0x".
    char *remainder = comma + 1;
    // Counts the characters after the first comma plus the terminator; the decimal text written
    // back must fit in this space.
    std::size_t room = std::strlen(remainder) + 1;
    unsigned int value = 0;
    // More than 2 means at least two characters, so remainder + 2 is still inside the text, at
    // worst on its terminator. A shorter remainder leaves the tag at 0.
    if (room > 2) {
        const char *hex = remainder + 2;
        char *end = nullptr;
        unsigned long v = std::strtoul(hex, &end, 16);
        // strtoul leaves end at hex when it finds no digits, and the value then stays 0.
        if (end != hex)
            value = static_cast<unsigned int>(v);
    }
    // Written back as a signed decimal over the text it came from.
    int n = std::snprintf(remainder, room, "%d", static_cast<int>(value));
    // The decimal form can be longer than the hexadecimal one. "t,80000000" leaves room for 10
    // characters, but -2147483648 needs 11, so this is logged. The status is not changed.
    if (n < 0 || static_cast<std::size_t>(n) >= room)
        logError(broker, "decodeISCSIProtocolEndPointName",
                 "Buffer was not big enough to hold portalTag ID!");
    if (tag != nullptr)
        *tag = remainder;
}

char *getNodeFromEndpoint(const CMPIBroker *broker, const CMPIObjectPath *path,
                          CMPIStatus *status) {
    // Owns the text that the decoder cuts up. node and tag point into it, so the result is copied
    // before key goes out of scope.
    KText key;
    if (!readKey(status, path, "Name", &key))
        return nullptr;
    char *node = nullptr;
    char *tag = nullptr;
    decodeISCSIProtocolEndPointName(broker, status, key.p, &node, &tag);
    if (!statusOk(status))
        return nullptr;
    return copyPart(broker, status, node);
}

char *getPortalTagFromEndpoint(const CMPIBroker *broker, const CMPIObjectPath *path,
                               CMPIStatus *status) {
    KText key;
    if (!readKey(status, path, "Name", &key))
        return nullptr;
    char *node = nullptr;
    char *tag = nullptr;
    decodeISCSIProtocolEndPointName(broker, status, key.p, &node, &tag);
    if (!statusOk(status))
        return nullptr;
    // This is the rewritten decimal text, not the hexadecimal one in the key: a Name ending in
    // ",t,0x10" returns "16".
    return copyPart(broker, status, tag);
}

// ---- Statistics, portal groups and settings ----

void decodeISCSILoginStatsNodeName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                                   char **node, char **i, char **n, char **loginStats) {
    if (name == nullptr) {
        fail(broker, status, "KALIX_iSCSILoginStatistics InstanceID is NULL");
        return;
    }
    FieldCursor cur(name);
    struct Step {
        char **out;
        const char *missing;
    };
    // The order of the rows is the order of the fields in the name, and each row pairs an output
    // with the message for its absence.
    const Step steps[] = {
        {node, "KALIX_iSCSILoginStatistics Unable to get 'node name' from encoded name"},
        {i, "KALIX_iSCSILoginStatistics Unable to get 'i' from encoded name"},
        {n, "KALIX_iSCSILoginStatistics Unable to get 'n' from encoded name"},
        {loginStats, "KALIX_iSCSILoginStatistics Unable to get 'login stats' from encoded name"},
    };
    for (const Step &step : steps) {
        char *f = cur.field('+');
        if (f == nullptr) {
            fail(broker, status, step.missing);
            return;
        }
        // Fields found before a missing one have already been handed out, so a failed status can
        // come with some outputs set.
        if (step.out != nullptr)
            *step.out = f;
    }
}

char *getNodeNameFromStats(const CMPIBroker *broker, const CMPIObjectPath *path,
                           CMPIStatus *status) {
    KText key;
    if (!readKey(status, path, "InstanceID", &key))
        return nullptr;
    char *host = nullptr;
    char *name = nullptr;
    unsigned long port = 0;
    // The InstanceID is taken apart in two stages: first the filer part is split off, then the
    // local name is cut at each '+'.
    if (!splitInstanceID(broker, status, key.p, &host, &port, &name))
        return nullptr;
    char *node = nullptr;
    char *i = nullptr;
    char *n = nullptr;
    char *stats = nullptr;
    // Only node is returned, but the whole name has to parse: a missing later field also makes the
    // result null.
    decodeISCSILoginStatsNodeName(broker, status, name, &node, &i, &n, &stats);
    if (!statusOk(status))
        return nullptr;
    return copyPart(broker, status, node);
}

void decodePortalGroupID(const CMPIBroker *broker, CMPIStatus *status, char *id, char **host,
                         unsigned long *port, char **portalName, char **instIndex,
                         char **portalIndex) {
    // The outputs are passed by position, so their order here must stay the order of the parts in
    // the ID.
    decodePlusID(broker, status, id, host, port, portalName, instIndex, portalIndex,
                 kPortalGroupTexts);
}

void decodeISCSISessionSettingID(const CMPIBroker *broker, CMPIStatus *status, char *id,
                                 char **host, unsigned long *port, char **node, char **i,
                                 char **n) {
    // Same layout as the portal group ID; what differs is the message table, whose missing first
    // field reports a bare code.
    decodePlusID(broker, status, id, host, port, node, i, n, kSessionSettingTexts);
}

void decodeISCSIConnectionSettingsID(const CMPIBroker *broker, CMPIStatus *status, char *id,
                                     char **host, unsigned long *port, char **portalAddress,
                                     char **i, char **portalIndex) {
    decodePlusID(broker, status, id, host, port, portalAddress, i, portalIndex,
                 kConnectionSettingsTexts);
}

char *getPortalTagFromPortalGroup(const CMPIBroker *broker, const CMPIObjectPath *path,
                                  CMPIStatus *status) {
    KText key;
    if (!readKey(status, path, "InstanceID", &key))
        return nullptr;
    char *host = nullptr;
    unsigned long port = 0;
    char *portalName = nullptr;
    char *inst = nullptr;
    char *index = nullptr;
    decodePortalGroupID(broker, status, key.p, &host, &port, &portalName, &inst, &index);
    if (!statusOk(status))
        return nullptr;
    // Returns the first field of the local name, the one decodePortalGroupID hands out as
    // portalName. No lookup on the filer is made.
    return copyPart(broker, status, portalName);
}

char *getNodeFromSettingData(const CMPIBroker *broker, const CMPIObjectPath *path,
                             CMPIStatus *status) {
    KText key;
    if (!readKey(status, path, "InstanceID", &key))
        return nullptr;
    char *host = nullptr;
    unsigned long port = 0;
    char *node = nullptr;
    char *i = nullptr;
    char *n = nullptr;
    decodeISCSISessionSettingID(broker, status, key.p, &host, &port, &node, &i, &n);
    if (!statusOk(status))
        return nullptr;
    return copyPart(broker, status, node);
}

char *getTargetPortalTagFromConnectionSetting(const CMPIBroker *broker,
                                              const CMPIObjectPath *path, const Filer *filer,
                                              CMPIStatus *status) {
    // Opened before the key is read, so a connection failure is reported ahead of a bad key. The
    // connection is closed on every return below.
    Server srv(nullptr, filer);
    if (srv.conn == nullptr) {
        fail(broker, status, "KALIX_iSCSIEndpointSettingData failed to allocate server connection");
        return nullptr;
    }
    KText key;
    if (!readKey(status, path, "InstanceID", &key))
        return nullptr;
    char *host = nullptr;
    unsigned long port = 0;
    char *address = nullptr;
    char *inst = nullptr;
    char *indexText = nullptr;
    decodeISCSIConnectionSettingsID(broker, status, key.p, &host, &port, &address, &inst,
                                    &indexText);
    if (!statusOk(status))
        return nullptr;
    unsigned long index = 0;
    // The decoder only checks that the index is there; whether it is a number is decided here.
    if (!parseUnsigned(indexText, &index)) {
        fail(broker, status, "KALIX_iSCSIEndpointSettingData failed to format portal index");
        return nullptr;
    }
    char *tag = nullptr;
    if (getTargetPortalTagFromPortalIndex(srv.conn, index, &tag) != 1) {
        // A failed lookup may still have set tag, which is freed here because the caller gets
        // null.
        kvrfree(tag);
        fail(broker, status, "KALIX_iSCSIEndpointSettingData target portal entry does not exist");
        return nullptr;
    }
    // Ownership passes to the caller.
    return tag;
}

// ---- TCP, IP and LAN endpoints ----

char *encodeTCPEndpointName(const CMPIBroker *broker, CMPIStatus *status, const char *prefix,
                            const char *port) {
    // A missing port would make a Name that no decoder reads back.
    char *name = port != nullptr ? newDelimitedStringCat(prefix, ":", port) : nullptr;
    // A null port and a failed allocation both arrive here as a null name and share one message.
    if (name == nullptr)
        fail(broker, status, "Failed to allocate Name");
    return name;
}

void decodeTCPEndpointName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                           char **prefix, char **port) {
    // "a:3260" gives prefix "a" and port "3260", the layout encodeTCPEndpointName writes. The port
    // stays text and is not checked to be a number.
    FieldCursor cur(name);
    char *p =
        takeField(cur, ':', broker, status, "Failed to extract prefix Name", prefix);
    if (p == nullptr)
        return;
    // The prefix has already been handed out when the port turns out to be missing.
    char *rest = takeRest(cur, broker, status, "Failed to extract Port Name");
    if (rest == nullptr)
        return;
    if (port != nullptr)
        *port = rest;
}

char *getPortFromTCPProtocolEndpointPath(const CMPIBroker *broker, const CMPIObjectPath *path,
                                         CMPIStatus *status) {
    KText key;
    if (!readKey(status, path, "Name", &key))
        return nullptr;
    char *prefix = nullptr;
    char *port = nullptr;
    decodeTCPEndpointName(broker, status, key.p, &prefix, &port);
    if (!statusOk(status))
        return nullptr;
    return copyPart(broker, status, port);
}

char *getPortalTagFromTCPEnd(const CMPIBroker *broker, const CMPIObjectPath *path,
                             const Filer *filer, CMPIStatus *status) {
    Server srv(nullptr, filer);
    if (srv.conn == nullptr) {
        fail(broker, status, "KALIX_TCPProtocolEndpoint failed to allocate server connection");
        return nullptr;
    }
    KText key;
    if (!readKey(status, path, "Name", &key))
        return nullptr;
    char *prefix = nullptr;
    char *port = nullptr;
    decodeTCPEndpointName(broker, status, key.p, &prefix, &port);
    if (!statusOk(status))
        return nullptr;
    // port points into key, which lives until the lookup has returned. A null result is passed on
    // as it is, with no failure raised here.
    return getTargetPortalTagFromTargetPort(srv.conn, port);
}

void decodeIPProtName(const CMPIBroker *broker, CMPIStatus *status, char *name, char **iface,
                      char **address) {
    FieldCursor cur(name);
    if (cur.field(':') == nullptr) {
        fail(broker, status, "Failed to parse the 'IP' portion of name");
        return;
    }
    char *ifName = cur.field(':');
    // Stored before the null test, unlike in takeField, so a missing interface sets *iface to null
    // instead of leaving its old value.
    if (iface != nullptr)
        *iface = ifName;
    if (ifName == nullptr) {
        fail(broker, status, "Failed to parse Interface name");
        return;
    }
    char *addr =
        takeField(cur, ':', broker, status, "Failed to parse IP address", address);
    if (addr == nullptr)
        return;
}

void decodeLANEndpointName(const CMPIBroker *broker, CMPIStatus *status, char *name,
                           char **iface, char **address) {
    // LAN endpoint names share the IP endpoint layout, so a change to decodeIPProtName changes
    // both, including the failure messages.
    decodeIPProtName(broker, status, name, iface, address);
}

char *getDeviceIDFromLANEndpointPath(const CMPIBroker *broker, const CMPIObjectPath *path,
                                     CMPIStatus *status) {
    KText key;
    if (!readKey(status, path, "Name", &key))
        return nullptr;
    char *iface = nullptr;
    char *address = nullptr;
    decodeLANEndpointName(broker, status, key.p, &iface, &address);
    if (!statusOk(status))
        return nullptr;
    // The interface field serves as the device ID. The address is not returned, but a name without
    // one still fails in the decoder.
    return copyPart(broker, status, iface);
}

// ---- iSCSI session defaults ----

unsigned long getMaxConnectionsPerSession(const CMPIBroker *broker, CMPIStatus *status,
                                          cxServerInfo *server, unsigned long i,
                                          unsigned long n) {
    (void)status;
    // A value that cannot be read is never reported on the status: the caller gets 0 and a good
    // status, as in the two functions below.
    return readDefault(broker, server, kMaxConnectionsOID, i, n,
                       "Unable to get Max Connections per session");
}

unsigned long getDefaultTimeToWaitPreference(const CMPIBroker *broker, CMPIStatus *status,
                                             cxServerInfo *server, unsigned long i,
                                             unsigned long n) {
    (void)status;
    return readDefault(broker, server, kTimeToWaitOID, i, n,
                       "Unable to get DefaultTimeToWaitPreference");
}

unsigned long getDefaultTimeToRetainPreference(const CMPIBroker *broker, CMPIStatus *status,
                                               cxServerInfo *server, unsigned long i,
                                               unsigned long n) {
    (void)status;
    return readDefault(broker, server, kTimeToRetainOID, i, n,
                       "Unable to get DefaultTimeToRetainPreference");
}

} // extern "C"
