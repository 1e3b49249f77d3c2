// Key and ID texts: building them, cutting them apart, and reading them from
// object paths.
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

// Leading field of the texts built by encodeSystemName and getFilterFromStatsPath.
// decodeSystemName cuts the first field off without comparing it with this prefix.
constexpr const char *kSystemPrefix = "KALIX";

// The version text handed out by getSMISAgentVersionString; read-only.
const char *const gAgentVersion = KVR_SMIS_AGENT_VERSION;

// A new kvrcalloc'd text of exactly what fits in size bytes; nullptr when the
// allocation fails or the formatted text would not fit (never truncated).
template <typename... Args>
char *formatNew(std::size_t size, const char *format, Args... args) {
    // size must already count the terminating NUL. The format is not a literal the compiler can
    // check, so each caller has to match the argument types to it by hand.
    char *buffer = static_cast<char *>(kvrcalloc(size, 1));
    if (buffer == nullptr)
        return nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(buffer, size, format, args...);
#pragma GCC diagnostic pop
    // snprintf returns the length without the NUL, so n equal to size already means the text was
    // cut. With size 8, seven characters pass (7 < 8) and eight are refused; the buffer is then
    // freed and the caller sees nullptr, as for a failed allocation.
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        kvrfree(buffer);
        return nullptr;
    }
    return buffer;
}

// Reads a key as a new copy; false when the read failed (status set). A key
// with a NULL value is read successfully as nullptr.
bool readKeyCopy(CMPIStatus *status, const CMPIObjectPath *path, const char *key, char **out) {
    *out = getKeyAsChar(status, path, key);
    return statusOk(status);
}

// One decimal number as the qtree decoder reads it: digits with an optional
// leading '-', nothing else. A negative number is taken in two's complement,
// the way the encoder's signed IDs are meant to come back.
bool parseQTreeNumber(const char *text, unsigned long *out) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    // Asks for at least one digit after the optional sign, which turns away "" and "-". It also
    // keeps out leading blanks and '+', both of which strtoull would accept.
    if (*text < '0' || *text > '9')
        return false;
    // strtoull stops quietly at the first character it cannot use and would read "12a" as 12, so
    // the whole text is checked before the conversion.
    for (const char *p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return false;
    // strtoull does not reset errno on success, so a stale ERANGE from an earlier call would make
    // a good number look too large.
    errno = 0;
    unsigned long long v = std::strtoull(text, nullptr, 10);
    if (errno == ERANGE)
        return false;
    // "-5" gives v = 5 and comes out as ULONG_MAX - 4. The limit is INT_MAX + 1 because
    // "-2147483648" is a valid signed 32-bit ID whose magnitude is one more than INT_MAX.
    if (negative) {
        // The encoder never writes anything below INT_MIN.
        if (v > static_cast<unsigned long long>(INT_MAX) + 1ULL)
            return false;
        *out = static_cast<unsigned long>(-static_cast<long long>(v));
    } else {
        // Matters where unsigned long is narrower than unsigned long long: a value that fits the
        // wider type would otherwise lose its upper bits in the cast.
        if (v > ULONG_MAX)
            return false;
        *out = static_cast<unsigned long>(v);
    }
    return true;
}

// One IPv4 octet: 1 to 3 decimal digits, at most 255. Advances *p past it.
bool parseOctet(const char **p, unsigned *out) {
    const char *s = *p;
    unsigned v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9') {
        // Stopping at the fourth digit keeps v at 999 or less, so it cannot overflow. Leading
        // zeros count as digits and stay decimal: "010" is 10, while "0010" is refused.
        if (++digits > 3)
            return false;
        v = v * 10 + static_cast<unsigned>(*s - '0');
        ++s;
    }
    // No digits at all is an error, as between the two dots of "1..2". On failure neither *out nor
    // *p has been changed.
    if (digits == 0 || v > 255)
        return false;
    *out = v;
    *p = s;
    return true;
}

// Splits an instance ID copy and hands back a new copy of its local name.
char *localNameCopy(const CMPIBroker *broker, CMPIStatus *status, char *id,
                    const char *allocFailure) {
    KStatus ks;
    char *host = nullptr;
    char *name = nullptr;
    unsigned long port = 0;
    // Failure can show in the return value or in the status, so both are tested. The split reports
    // through a KALIXStatus of its own, which is then turned into the caller's CMPI status.
    if (!getFilerAndNameFromInstanceId(ks.get(), id, &host, &port, &name) || checkStatus(ks.get())) {
        raiseCMPIErrorKALIX(broker, status, ks.get());
        return nullptr;
    }
    // A missing name becomes an empty text, so it is not mistaken for the nullptr that stands for
    // a failure. The result is a copy because id is only a working text that the caller lets go of
    // afterwards.
    char *copy = kvrstrdup(name != nullptr ? name : "");
    if (copy == nullptr)
        fail(broker, status, allocFailure);
    return copy;
}

// Shared body of getNameFromPathInstanceID and getNameFromPathDeviceID, which differ only in the
// key they read.
char *nameFromPathKey(const CMPIBroker *broker, const CMPIObjectPath *path, CMPIStatus *status,
                      const char *key) {
    char *raw = nullptr;
    if (!readKeyCopy(status, path, key, &raw))
        return nullptr;
    KText id(raw);
    return localNameCopy(broker, status, id.p, "Insufficient memory");
}

} // namespace

extern "C" {

// ---- System name ----

char *encodeSystemName(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer) {
    if (filer == nullptr || filer->mFilerID == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                       "encodeSystemName - Invalid parameter(s)");
        return nullptr;
    }
    // "KALIX" + ':' + ID, and the terminator.
    std::size_t size = std::strlen(kSystemPrefix) + 1 + std::strlen(filer->mFilerID) + 1;
    // For the ID "42" the size is 5 + 1 + 2 + 1 = 9, exactly "KALIX:42" and its NUL. The new text
    // belongs to the caller.
    char *text = formatNew(size, "%s:%s", kSystemPrefix, filer->mFilerID);
    if (text == nullptr)
        fail(broker, status, "Insufficient memory");
    return text;
}

// Reverses encodeSystemName. The ID is handed out as the cursor gives it, with no copy made here,
// so name has to stay alive as long as the result is used. filerID may be NULL when only the form
// of name is to be checked, and it is not written on failure.
void decodeSystemName(const CMPIBroker *broker, CMPIStatus *status, char *name, char **filerID) {
    FieldCursor cur(name);
    if (cur.field(':') == nullptr) {
        fail(broker, status, "Failed to extract the prefix in Name");
        return;
    }
    char *rest = cur.rest();
    if (rest == nullptr) {
        fail(broker, status, "Failed extract system name in Name");
        return;
    }
    if (filerID != nullptr)
        *filerID = rest;
}

void setSystemName(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                   const char *keyName, CMPIObjectPath *path) {
    // encodeSystemName writes to status only when it fails, so the test below also sees whatever
    // the caller left there: pass in a status that is OK, or no key is added. A bad filer is
    // therefore reported before a bad path.
    KText name(encodeSystemName(broker, status, filer));
    if (!statusOk(status))
        return;
    if (path == nullptr || path->ft == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                       "setSystemName - Invalid parameter(s)");
        return;
    }
    // With CMPI_chars the value pointer is the characters themselves.
    kvr::assignStatus(status, path->ft->addKey(path, keyName,
                                               reinterpret_cast<const CMPIValue *>(name.p),
                                               CMPI_chars));
}

// ---- Storage volumes, LUN paths and snapshots ----

char *getStorageVolumeEncodedDeviceID(const CMPIBroker *broker, CMPIStatus *status,
                                      const char *serialNumber) {
    // The device ID is the serial number unchanged. It is copied so that the caller gets a text of
    // its own to free, like the results of the other encoders.
    char *copy = kvrstrdup(serialNumber);
    if (copy == nullptr)
        fail(broker, status, "KALIX_StorageVolume Unable to allocate deviceID memory");
    return copy;
}

// Takes the second component of an absolute path: "/vol/vol1/lun0" loses its leading '/', "vol" is
// passed over and "vol1" is the volume. The first component has to be there but is not compared
// with anything. The result is not a copy.
void decodeVolumeFromLUNPath(const CMPIBroker *broker, CMPIStatus *status, char *lunPath,
                             char **volume) {
    if (lunPath == nullptr || lunPath[0] != '/') {
        fail(broker, status, "KALIX_StorageVolumeFailed to extract leading '/'");
        return;
    }
    FieldCursor cur(lunPath + 1);
    if (cur.field('/') == nullptr) {
        fail(broker, status, "KALIX_StorageVolumeFailed to extract volume prefix");
        return;
    }
    char *vol = cur.field('/');
    if (vol == nullptr) {
        fail(broker, status, "KALIX_StorageVolumeFailed to extract volume name");
        return;
    }
    if (volume != nullptr)
        *volume = vol;
}

// Splits "volume:snapshot". The volume is stored before the snapshot is looked for, so it can be
// set even when the call fails; go by the status, not by the outputs. Either output may be NULL.
void decodeSnapshotDeviceID(const CMPIBroker *broker, CMPIStatus *status, char *deviceID,
                            char **volume, char **snapshot) {
    FieldCursor cur(deviceID);
    char *vol = cur.field(':');
    if (vol == nullptr) {
        fail(broker, status, "could not get volume name");
        return;
    }
    if (volume != nullptr)
        *volume = vol;
    char *snap = cur.rest();
    if (snap == nullptr) {
        fail(broker, status, "could not get snapshot name");
        return;
    }
    if (snapshot != nullptr)
        *snapshot = snap;
}

// ---- Qtrees ----

char *getQTreeEncodedID(const CMPIBroker *broker, CMPIStatus *status, const char *volume,
                        CMPISint32 qtreeID) {
    // Tested before the size is worked out, because strlen needs a real text. A volume "vol1" with
    // ID 7 becomes "vol1:7".
    if (volume == nullptr) {
        fail(broker, status, "QTreeInfo: Volume name is NULL");
        return nullptr;
    }
    // ':' + at most 11 characters of a signed 32-bit number ("-2147483648") + NUL.
    char *text = formatNew(std::strlen(volume) + 13, "%s:%d", volume, static_cast<int>(qtreeID));
    if (text == nullptr)
        fail(broker, status, "QTreeInfo: Unable to allocate deviceID memory");
    return text;
}

// Reverses getQTreeEncodedID. "vol1:-3" gives the volume "vol1" and ULONG_MAX - 2, which is -3
// again once it is narrowed to a signed 32-bit number.
void decodeQTreeID(const CMPIBroker *broker, CMPIStatus *status, char *id, char **volume,
                   unsigned long *qtreeID) {
    FieldCursor cur(id);
    char *vol = cur.field(':');
    if (vol == nullptr) {
        fail(broker, status, "QTreeInfo: could not get volume name");
        return;
    }
    if (volume != nullptr)
        *volume = vol;
    char *rest = cur.rest();
    unsigned long value = 0;
    // The number is parsed into a local first, so *qtreeID changes only when the text is valid as
    // a whole. By this point *volume may already have been set.
    if (rest == nullptr || !parseQTreeNumber(rest, &value)) {
        fail(broker, status, "QTreeInfo: could not get QTREE ID");
        return;
    }
    if (qtreeID != nullptr)
        *qtreeID = value;
}

// ---- Statistics objects ----

char *encodeStatsID(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                    const char *deviceID, const char *deviceType) {
    // The ID is built in two layers: type and device are joined by ':' into a local name, and
    // encodeInstanceID then adds the filer part. decodeStatsID takes the layers off in the
    // opposite order, so the two must change together.
    KText local(newDelimitedStringCat(deviceType, ":", deviceID));
    char *id = local.p != nullptr ? encodeInstanceID(filer, local.p) : nullptr;
    if (id == nullptr)
        fail(broker, status, "encodeStatsID - insufficient memory");
    return id;
}

void decodeStatsID(const CMPIBroker *broker, CMPIStatus *status, char *instanceID, char **host,
                   unsigned long *port, char **deviceID, char **deviceType) {
    KStatus ks;
    char *name = nullptr;
    // host and port go straight to the split and may be filled in even when a later step fails to
    // find the type or the device.
    if (!getFilerAndNameFromInstanceId(ks.get(), instanceID, host, port, &name) ||
        checkStatus(ks.get())) {
        raiseCMPIErrorKALIX(broker, status, ks.get());
        return;
    }
    FieldCursor cur(name);
    char *type = cur.field(':');
    if (type == nullptr) {
        fail(broker, status, "Failed to locate Stats Device Type");
        return;
    }
    if (deviceType != nullptr)
        *deviceType = type;
    // Takes all that is left rather than one more field, so a device ID that itself contains ':',
    // such as the "vol1:7" built by getQTreeEncodedID, stays whole.
    char *dev = cur.rest();
    if (dev == nullptr) {
        fail(broker, status, "Failed to locate Stats Device ID");
        return;
    }
    if (deviceID != nullptr)
        *deviceID = dev;
}

char *getDevIDFromPath(const CMPIBroker *broker, const CMPIObjectPath *path, CMPIStatus *status) {
    char *raw = nullptr;
    // A key with a NULL value gives nullptr without an error being raised here, so a caller must
    // look at the status to tell a missing ID from a failure.
    if (!readKeyCopy(status, path, "InstanceID", &raw) || raw == nullptr)
        return nullptr;
    KText id(raw);
    char *host = nullptr;
    char *dev = nullptr;
    char *type = nullptr;
    unsigned long port = 0;
    decodeStatsID(broker, status, id.p, &host, &port, &dev, &type);
    if (!statusOk(status) || dev == nullptr)
        return nullptr;
    // decodeStatsID hands out pieces without copying them, so the device ID must be duplicated
    // before id goes out of scope.
    char *copy = kvrstrdup(dev);
    if (copy == nullptr)
        fail(broker, status, "Insufficient memory");
    return copy;
}

char *getFilterFromStatsPath(const CMPIBroker *broker, const CMPIObjectPath *path,
                             const Filer *filer, CMPIStatus *status) {
    (void)path;
    if (filer == nullptr || filer->mFilerID == nullptr) {
        fail(broker, status, "getFilter: Unable to create filter");
        return nullptr;
    }
    // Five prefix characters, two colons and the NUL make 8, plus the ID twice. For "42" that is
    // 12 bytes, which "KALIX:42:42" and its NUL fill exactly. A longer prefix would need a larger
    // constant here, or formatNew would refuse the text.
    std::size_t size = 2 * std::strlen(filer->mFilerID) + 8;
    char *text = formatNew(size, "%s:%s:%s", kSystemPrefix, filer->mFilerID, filer->mFilerID);
    if (text == nullptr)
        fail(broker, status, "getFilter: Unable to create filter");
    return text;
}

// ---- Generic instance-ID readers and capacity utilization ----

char *getNameFromPathInstanceID(const CMPIBroker *broker, const CMPIObjectPath *path,
                                CMPIStatus *status) {
    return nameFromPathKey(broker, path, status, "InstanceID");
}

char *getNameFromPathDeviceID(const CMPIBroker *broker, const CMPIObjectPath *path,
                              CMPIStatus *status) {
    return nameFromPathKey(broker, path, status, "DeviceID");
}

char *getUUIDFromCapUtilPath(const CMPIBroker *broker, const CMPIObjectPath *path,
                             CMPIStatus *status) {
    constexpr const char *kNoMemory = "KALIX_CECapacityUtilization Insufficient memory";
    char *raw = nullptr;
    if (!readKeyCopy(status, path, "InstanceID", &raw))
        return nullptr;
    // Unlike in getDevIDFromPath, a NULL key value is an error here, so nullptr comes back with a
    // failed status.
    if (raw == nullptr) {
        fail(broker, status, kNoMemory);
        return nullptr;
    }
    KText key(raw);
    FieldCursor cur(key.p);
    // The key is a first field, a ':' and then a complete instance ID. Only the part after that
    // first field goes to localNameCopy, which splits it again to reach the name.
    if (cur.field(':') == nullptr) {
        fail(broker, status, "KALIX_CECapacityUtilization Failed to extract device from key");
        return nullptr;
    }
    char *element = cur.rest();
    if (element == nullptr) {
        fail(broker, status, "KALIX_CECapacityUtilization Failed to extract InstanceID from key");
        return nullptr;
    }
    return localNameCopy(broker, status, element, kNoMemory);
}

// ---- Constants and conversions ----

char *getSMISAgentVersionString(const CMPIBroker *broker, CMPIStatus *status) {
    // The caller gets a copy it can free, since gAgentVersion itself must not be changed or
    // released.
    if (gAgentVersion == nullptr) {
        fail(broker, status, "Version String is NULL");
        return nullptr;
    }
    char *copy = kvrstrdup(gAgentVersion);
    if (copy == nullptr)
        fail(broker, status, "Unable to allocate memory for version string");
    return copy;
}

char *createIPV6FromIPV4(const char *ipv4) {
    if (ipv4 == nullptr)
        return nullptr;
    unsigned octet[4] = {0, 0, 0, 0};
    const char *p = ipv4;
    for (int i = 0; i < 4; ++i) {
        // A dot is expected before the second, third and fourth octets only, so a leading dot is
        // left for parseOctet to refuse.
        if (i > 0) {
            if (*p != '.')
                return nullptr;
            ++p;
        }
        if (!parseOctet(&p, &octet[i]))
            return nullptr;
    }
    if (*p != '\0')
        return nullptr;
    // Eight groups of four digits and seven colons are 39 characters, 40 with the NUL. parseOctet
    // has capped each octet at 255, so %02X writes exactly two digits.
    return formatNew(40, "0000:0000:0000:0000:0000:0000:%02X%02X:%02X%02X", octet[0], octet[1],
                     octet[2], octet[3]);
}

} // extern "C"
