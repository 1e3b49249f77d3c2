// The model of KALIX_Qtree: one instance per qtree (a directory of a volume
// with its own security style and quota tree). Id is "<volume>:<qtree ID>".
#include <kvr_model.h>
#include <kvr_guards.h>
#include <kvr_keys.h>

#include <cstring>
#include <string>

namespace {

using namespace kalix::model;

constexpr const char *kNoMemory = "KALIX_QtreeInsufficient memory";

// The entry with a null name ends the table. The model holds just a pointer to it and no length,
// so new entries go above that one.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_dateTime, "CreationDate"},
    {CMPI_dateTime, "LastModified"},
    {CMPI_dateTime, "LastAccessed"},
    {CMPI_boolean, "Readable"},
    {CMPI_boolean, "Writeable"},
    {CMPI_boolean, "Executable"},
    {CMPI_string, "CompressionMethod"},
    {CMPI_string, "EncryptionMethod"},
    {CMPI_uint64, "InUseCount"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_uint16A, "OperationalStatus"},
    {CMPI_stringA, "StatusDescriptions"},
    {CMPI_string, "Status"},
    {CMPI_uint16, "HealthState"},
    {CMPI_string, "ElementName"},
    {0, nullptr},
};

// Value maps of the qtree's texts, compared exactly.
enum QTREEOpLocks : CMPIUint16 { kOpLocksDisabled = 0, kOpLocksEnabled = 1 };
enum QTREESecurityStyle : CMPIUint16 { kSecurityStyleUnix = 0, kSecurityStyleNFS = 1, kSecurityStyleMixed = 2 };
enum QTREEStatus : CMPIUint16 { kStatusNormal = 0, kStatusReadonly = 1, kStatusFarcasted = 2, kStatusHoardexed = 3 };

// A null text equals no word, so the mappings below give their fallback value for a text the filer
// did not supply.
bool is(const char *text, const char *word) { return text != nullptr && std::strcmp(text, word) == 0; }

// Only the exact text "disabled" gives 0. A null text, "enabled" or "Disabled" gives 1.
CMPIUint16 opLocks(const QTreeInfo &q) { return is(q.mOpLocks, "disabled") ? kOpLocksDisabled : kOpLocksEnabled; }

// The fallback is mixed, not an error: "unix" gives 0, "nfs" gives 1, and a null or unlisted text
// gives 2.
CMPIUint16 securityStyle(const QTreeInfo &q) {
    if (is(q.mSecurityStyle, "unix"))
        return kSecurityStyleUnix;
    if (is(q.mSecurityStyle, "nfs"))
        return kSecurityStyleNFS;
    return kSecurityStyleMixed;
}

// A null or unlisted text is reported as normal (0), so a new state of the filer stays invisible
// to clients until it gets a test here.
CMPIUint16 currentStatus(const QTreeInfo &q) {
    if (is(q.mStatus, "readonly"))
        return kStatusReadonly;
    if (is(q.mStatus, "farcasted"))
        return kStatusFarcasted;
    if (is(q.mStatus, "hoardexed"))
        return kStatusHoardexed;
    return kStatusNormal;
}

// A null volume, as fill passes it, reads the qtrees of all volumes; find names one volume to keep
// the read small. A failure lands in k first and reaches the caller only through call.check, so
// callers test call.ok().
void qtreesOf(Call &call, const char *volume, KVRList *records) {
    kvr::KStatus k;
    getQTreeInfo(k.get(), call.filer, volume, records);
    call.check(k);
}

// The text is copied into the returned string while id still holds it. A null result becomes an
// empty string, because std::string cannot be built from null.
std::string encodedID(Call &call, const QTreeInfo &q) {
    Text id(getQTreeEncodedID(call.broker, call.status, q.mVolume, q.mID));
    return id != nullptr ? id.get() : "";
}

// The system name of the filer; for the qtree a client asked for by its path,
// that path's CSName as the client wrote it.
std::string csName(Call &call, const QTreeInfo &) {
    // An enumeration's path has no keys to read, and the host CIMOM faults on a key
    // looked up in a path whose class has keys but which holds none.
    if (call.ref != nullptr && call.ref->ft->getKeyCount(call.ref, nullptr) > 0) {
        // The lookup gets a status of its own, so that a path without CSName does not fail the
        // whole call.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIData d = call.ref->ft->getKey(call.ref, "CSName", &st);
        // The value is read as a string only after the lookup succeeded, the type is string, the
        // null flag is clear and the pointer is set; the union member would mean nothing
        // otherwise.
        const bool asked = st.rc == CMPI_RC_OK && d.type == CMPI_string &&
                           (d.state & CMPI_nullValue) == 0 && d.value.string != nullptr;
        // The status is dropped whether or not the key was found, since a failed lookup just leads
        // to the filer's own name below.
        dropStatus(st);
        if (asked) {
            const char *chars = d.value.string->ft->getCharPtr(d.value.string, nullptr);
            if (chars != nullptr)
                return chars;
        }
    }
    const char *name = call.systemName();
    return name != nullptr ? name : "";
}

// Describes the qtree class to the shared model code: fill or find puts QTreeInfo records in a
// list, the key and property tables turn each record into a path or an instance, and freeList
// releases what is left. The records belong to the list they are in.
struct QtreeModel : ModelBase<QTreeInfo> {
    static constexpr const char *className = "KALIX_Qtree";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("CSName");
    static constexpr bool fixedKeysMustMatch = true;
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        fixedKey("CreationClassName", "KALIX_Qtree"),
        fixedKey("CSCreationClassName", "KALIX_StorageSystem"),
        fixedKey("FSCreationClassName", "KALIX_LocalFS"),
        textKey("FSName", [](Call &, const QTreeInfo &q) { return std::string(q.mVolume != nullptr ? q.mVolume : ""); }),
        textKey("CSName", csName),
        textKey("Id", encodedID),
    };

    static constexpr Prop props[] = {
        fixedChars("CreationClassName", "KALIX_Qtree"),
        fixedChars("CSCreationClassName", "KALIX_StorageSystem"),
        fixedChars("FSCreationClassName", "KALIX_LocalFS"),
        keyProp("FSName"),
        keyProp("CSName"),
        keyProp("Id"),
        valueProp("Name", [](Call &, const QTreeInfo &q) { return PropValue::chars(q.mName); }),
        valueProp("Volume", [](Call &, const QTreeInfo &q) { return PropValue::chars(q.mVolume); }),
        valueProp("OpLocks", [](Call &, const QTreeInfo &q) { return PropValue::u16(opLocks(q)); }),
        valueProp("SecurityStyle", [](Call &, const QTreeInfo &q) { return PropValue::u16(securityStyle(q)); }),
        valueProp("CurrentStatus", [](Call &, const QTreeInfo &q) { return PropValue::u16(currentStatus(q)); }),
    };

    static void freeList(KVRList *list) { freeQTreeInfo(list); }

    // Neither the filter nor the keys-only flag is read, so a request for names costs the same
    // filer query as one for instances.
    static void fill(Call &call, const Filter &, bool, KVRList *records) { qtreesOf(call, nullptr, records); }

    // The qtree of the path's Id "<volume>:<qtree ID>"; the other keys are not compared.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        Text id(getKeyAsChar(call.status, path, "Id"));
        if (!call.ok())
            return;
        char *volume = nullptr;
        unsigned long qtreeID = 0;
        if (id != nullptr)
            decodeQTreeID(call.broker, call.status, id.get(), &volume, &qtreeID);
        // A path without Id, a failed decoding and a missing volume all end in the same failure.
        // Going on with a null volume would search all volumes.
        if (id == nullptr || !call.ok() || volume == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_Qtree Failed to decode Qtree Device ID");
            return;
        }
        // The volume's qtrees go to a private list first, because records may receive only the one
        // that was asked for.
        KVRList *all = KVRList_new();
        if (all == nullptr) {
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
            return;
        }
        qtreesOf(call, volume, all);
        for (KVRListIter *p = KVRList_getFirst(all); p != nullptr && call.ok(); p = KVRList_getNext(all, p)) {
            auto *q = static_cast<QTreeInfo *>(KVRList_getElement(p));
            // The decoded number is unsigned long and mID is signed, hence the cast. For "vol1:3"
            // the match is the record with mID 3 and mVolume "vol1".
            if (static_cast<CMPISint32>(qtreeID) == q->mID && is(q->mVolume, volume)) {
                // The record must leave all before records takes it, or freeQTreeInfo below would
                // free a record that the caller still holds.
                KVRList_remove(all, q);
                if (KVRList_append(records, q) == 0) {
                    // When records cannot take the qtree, it goes back to all so that the common
                    // free below releases it.
                    KVRList_append(all, q);
                    call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
                }
                // The loop ends before p is advanced, as its element has just been taken out of
                // the list.
                break;
            }
        }
        // Reached with or without a match. Without one, records stays empty and no failure is
        // raised here.
        freeQTreeInfo(all);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(QtreeModel);
