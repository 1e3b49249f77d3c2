// What the quota models need beyond plain entries: the quota report read in batches, the
// principals that entries name, and the instance IDs of entries and principals.
#include "quota_util.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kvr::quota;
using kvr::api::Connection;
using kvr::api::Element;
using kvr::api::Iterator;

// Most records requested from the filer in one call. Together with the batch limit below, one read
// covers at most 100 * 10000 = 1,000,000 records.
constexpr CMPIUint64 kReportBatch = 100;
// Upper bound on the batches of one read: a filer that never ends its report fails the read.
constexpr int kMaxReportBatches = 10000;

// ---- Principals ----

QuotaPrincipalFormatEnum formatOf(std::string_view name) {
    if (name == "*")
        return QUOTA_PRINCIPAL_FORMAT_DEFAULT;
    if (name.find('\\') != std::string_view::npos)
        return QUOTA_PRINCIPAL_FORMAT_WINDOWS;
    return QUOTA_PRINCIPAL_FORMAT_UNIX;
}

// Type and name must both match, so a user and a group of the same name count as two principals.
// The comparison is exact and case-sensitive.
bool listed(const KVRList *list, QuotaTypeEnum type, std::string_view name) {
    for (KVRListIter *p = KVRList_getFirst(list); p != nullptr; p = KVRList_getNext(list, p)) {
        const auto *q = static_cast<const QuotaPrincipal *>(KVRList_getElement(p));
        if (q->mPrincipalType == type && name == q->mPrincipalName)
            return true;
    }
    return false;
}

// The principals of one entry appended to list; their count.
int principalsOf(const FilerQuotaEntry *entry, const QuotaTypeEnum *type, const char *name, bool unique,
                 KVRList *list, KALIXStatus *status) {
    // Entries of other types, such as tree quotas, name no principals. They add nothing and leave
    // the status good.
    const QuotaTypeEnum entryType = entry->mKeys.mType;
    if (entryType != QUOTA_TYPE_USER && entryType != QUOTA_TYPE_GROUP)
        return 0;
    if (type != nullptr && *type != entryType)
        return 0;
    std::vector<std::string_view> parts;
    // The parts below are views into this key, so the entry must stay alive until the function
    // returns, and the key must not be null.
    std::string_view targets = entry->mKeys.mTargetKey;
    // Splits at commas and drops empty parts, so ",a,,b" yields "a" and "b". For "a,b" (size 3)
    // start goes from 0 to 2 and then to 4, which ends the loop. The last part has no comma and
    // ends at the size.
    for (std::size_t start = 0; start <= targets.size();) {
        std::size_t comma = targets.find(',', start);
        if (comma == std::string_view::npos)
            comma = targets.size();
        if (comma > start)
            parts.push_back(targets.substr(start, comma - start));
        start = comma + 1;
    }
    // An empty target, or one made of commas only, is an error for a user or group entry.
    if (parts.empty()) {
        fail(status, "Quota subsystem:Failed to parse quota targets string");
        return 0;
    }
    int added = 0;
    for (std::string_view part : parts) {
        // A view has no terminating NUL, which the filter and kvrstrdup need, hence the copy.
        const std::string text(part);
        // With unique set, the check covers principals from earlier entries in the list as well as
        // earlier parts of this one.
        if (!passesStringFilter(name, text.c_str()) || (unique && listed(list, entryType, part)))
            continue;
        auto *p = static_cast<QuotaPrincipal *>(kvrcalloc(1, sizeof(QuotaPrincipal)));
        if (p != nullptr) {
            p->mPrincipalType = entryType;
            p->mFormat = formatOf(part);
            p->mPrincipalName = kvrstrdup(text.c_str());
        }
        // One test catches a failed record, a failed name and a failed append. In each case the
        // list does not hold the record, so it is freed here. Principals appended earlier stay in
        // the list for the caller to free.
        if (p == nullptr || p->mPrincipalName == nullptr || KVRList_append(list, p) == 0) {
            freeQuotaPrincipal(p);
            fail(status, kNoMemory);
            return added;
        }
        ++added;
    }
    return added;
}

// The callback frees each principal with its name, so this is the way to drop a list that may
// already be filled.
void freePrincipalList(KVRList *list) {
    KVRList_free(list, [](void *p) { freeQuotaPrincipal(static_cast<QuotaPrincipal *>(p)); });
}

void freeEntryList(KVRList *list) {
    KVRList_free(list, [](void *e) { freeFilerQuotaEntry(static_cast<FilerQuotaEntry *>(e)); });
}

// ---- Reports ----

bool contains(const char *text, const char *part) {
    // A substring test, not equality: the filter "u1" also passes the target "u10".
    return text != nullptr && std::strstr(text, part) != nullptr;
}

// One record of a batch appended to list; false once the status failed.
bool takeRecord(const cxElement *r, const char *userFilter, const char *groupFilter, KVRList *list,
                CMPIUint64 *count, KALIXStatus *status) {
    // These texts belong to the reply. The record keeps its own, made by buildKeys, because the
    // reply is gone once the batch is done.
    const char *target = getStringElement(r, "quota-target");
    const char *volume = getStringElement(r, "volume");
    const char *type = getStringElement(r, "quota-type");
    const char *tree = getStringElement(r, "qtree");
    const QuotaTypeEnum t = getQuotaTypeFromString(type);
    // A filter also fixes the type, so a user filter drops group and tree records. With both
    // filters given no record passes. A dropped record returns true, which lets the batch go on,
    // and is not counted.
    if (userFilter != nullptr && (t != QUOTA_TYPE_USER || !contains(target, userFilter)))
        return true;
    if (groupFilter != nullptr && (t != QUOTA_TYPE_GROUP || !contains(target, groupFilter)))
        return true;
    auto *record = static_cast<QuotaReport *>(kvrcalloc(1, sizeof(QuotaReport)));
    if (record == nullptr) {
        fail(status, kNoMemory);
        return false;
    }
    if (!buildKeys(&record->mKeys, type, target, volume, tree, status)) {
        // buildKeys leaves nothing behind when it fails, so freeing the bare record is enough.
        // Later failures need freeQuotaReport, which clears the keys too.
        kvrfree(record);
        return false;
    }
    record->mType = record->mKeys.mType;
    // Disk usage is multiplied by 1024, so a filer value of 10 is stored as 10240, while file
    // counts are taken as they are. The chain stops at the first value that cannot be read.
    if (!readLimits(r, &record->mLimits, status) ||
        !readLimit(r, "disk-used", 1024, &record->mDiskUsed, status) ||
        !readLimit(r, "files-used", 1, &record->mFilesUsed, status)) {
        freeQuotaReport(record);
        return false;
    }
    // From here on the list owns the record. If the append failed it is still ours to free.
    if (KVRList_append(list, record) == 0) {
        freeQuotaReport(record);
        fail(status, kNoMemory);
        return false;
    }
    ++*count;
    return true;
}

// One batch of at most `want` records; whether more may follow.
bool reportBatch(cxServerInfo *conn, const char *tag, CMPIUint64 want, const char *userFilter,
                 const char *groupFilter, KVRList *list, CMPIUint64 *count, std::string *previous,
                 KALIXStatus *status) {
    // False covers both the regular end of the report and an error, so the caller has to look at
    // the status to tell them apart.
    Element request(createElement("quota-report-iter-next"));
    if (request == nullptr) {
        fail(status, "Quota subsystem:Failed to create 'quota-report-iter-next' API");
        return false;
    }
    if (addStringElement(request.get(), "tag", tag) == 0) {
        fail(status, "Quota subsystem:Failed to add 'tag' tag");
        return false;
    }
    if (addIntElement(request.get(), "maximum", static_cast<long long>(want)) == 0) {
        fail(status, "Quota subsystem:Failed to add 'maximum' tag");
        return false;
    }
    Element reply(invokeServerElement(conn, request.get()));
    // 1 means that the filer accepted the request. Anything else is turned into an error that also
    // uses the connection's details.
    if (checkResultStatus(reply.get()) != 1) {
        failWithIP(status, reply.get(), conn);
        return false;
    }
    const cxElement *quotas = getChildElement(reply.get(), "quotas");
    // No records, or no quotas element, is the normal end of the report and leaves the status
    // good. A missing record count reads as 0 and ends it too.
    if (getIntElement(reply.get(), "records", 0) == 0 || quotas == nullptr)
        return false;
    std::string print = kvr::api::fingerprint(quotas);
    // A filer that keeps sending the same batch would otherwise fill the list with duplicates.
    // Only the batch directly before is compared, and on the first batch of a read the stored
    // print is still empty, so the test is skipped.
    if (previous != nullptr && !previous->empty() && print == *previous) {
        fail(status, "Quota subsystem:Filer repeated a batch of the quota report");
        return false;
    }
    // Stored only after the comparison, ready for the next batch.
    if (previous != nullptr)
        *previous = std::move(print);
    Iterator it(createIterator(quotas));
    if (it == nullptr) {
        fail(status, "Quota subsystem:Failed to create iterator for Reports");
        return false;
    }
    // The status is tested for each record, so an error stops the walk before another record is
    // added.
    for (cxElement *r = getNextElement(it.get()); r != nullptr && ok(status); r = getNextElement(it.get()))
        if (!takeRecord(r, userFilter, groupFilter, list, count, status))
            break;
    // Also returned when a record failed. The loop in nextQuotaReport checks the status as well
    // and stops there.
    return true;
}

// Best effort: there is no status to report into, and the filer's reply is freed at once without
// being looked at.
void endReportOn(cxServerInfo *conn, const char *tag) {
    Element request(createElement("quota-report-iter-end"));
    if (request != nullptr && addStringElement(request.get(), "tag", tag) != 0)
        Element(invokeServerElement(conn, request.get()));
}

// ---- Instance IDs ----

// The part of text up to the next ':' (or its end); text moves past the ':'. NULL when no
// part is left.
char *nextPart(char **text) {
    // Works in place by writing a NUL over each ':', so the text must be writable and is used up.
    // "user:u1:vol0:-" yields "user", "u1", "vol0" and "-", then null. A ':' at the very end still
    // yields one empty part first, so callers can tell an empty part from a missing one.
    if (*text == nullptr)
        return nullptr;
    char *part = *text;
    char *colon = std::strchr(part, ':');
    if (colon != nullptr) {
        *colon = '\0';
        *text = colon + 1;
    } else {
        *text = nullptr;
    }
    return part;
}

// Undoes the "-" that encodeFSQConfigEntryID writes for an empty field. A missing part becomes
// empty as well.
const char *idPart(const char *part) { return part == nullptr || part[0] == '-' ? "" : part; }

} // namespace

extern "C" {

// ---- Principals ----

KVRList *findFilerQuotaPrincipals(const Filer *filer, const char *name, const QuotaTypeEnum *type,
                                  KALIXStatus *status) {
    // Fetches the matching entries, turns each into its principals without duplicates, and frees
    // the entry straight away. The list returned belongs to the caller, and a null type accepts
    // users and groups alike.
    return kvr::guardKalix(status, static_cast<KVRList *>(nullptr), [&]() -> KVRList * {
        KVRList *entries = KVRList_new();
        KVRList *principals = KVRList_new();
        if (entries == nullptr || principals == nullptr) {
            // Both lists are still empty here, so no function to free elements is needed.
            KVRList_free(entries, nullptr);
            KVRList_free(principals, nullptr);
            fail(status, kNoMemory);
            return nullptr;
        }
        // An error from this call keeps the loop below from starting, and entries already fetched
        // are freed after it.
        findFilerQuotaEntries(filer, nullptr, nullptr, name, nullptr, nullptr, nullptr, 0, entries, status);
        while (ok(status)) {
            auto *entry = static_cast<FilerQuotaEntry *>(KVRList_getFirstElement(entries, nullptr, nullptr));
            if (entry == nullptr)
                break;
            // Removed before it is freed, because freeEntryList would otherwise free the same
            // entry again. Removal also brings the next entry to the front.
            KVRList_remove(entries, entry);
            const int added = principalsOf(entry, type, name, true, principals, status);
            freeFilerQuotaEntry(entry);
            // With a name given, the first entry that yields a principal is enough. Without one
            // all entries are worked through.
            if (name != nullptr && added > 0)
                break;
        }
        // Frees what is left over when the loop ended early.
        freeEntryList(entries);
        // A partial result is not handed out: either the whole list comes back or null with the
        // error.
        if (!ok(status)) {
            freePrincipalList(principals);
            return nullptr;
        }
        return principals;
    });
}

// Handles one entry without asking the filer. Repeated names are kept here, and a null entry or
// one that is not a user or group quota gives an empty list with a good status.
KVRList *findFilerQuotaPrincipalsFromEntry(const Filer *, const FilerQuotaEntry *entry, KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<KVRList *>(nullptr), [&]() -> KVRList * {
        KVRList *principals = KVRList_new();
        if (principals == nullptr) {
            fail(status, kNoMemory);
            return nullptr;
        }
        if (entry != nullptr)
            principalsOf(entry, nullptr, nullptr, false, principals, status);
        if (!ok(status)) {
            freePrincipalList(principals);
            return nullptr;
        }
        return principals;
    });
}

// Must also cope with the half-built record that principalsOf hands over when copying the name
// failed.
void freeQuotaPrincipal(QuotaPrincipal *principal) {
    if (principal == nullptr)
        return;
    kvrfree(principal->mPrincipalName);
    kvrfree(principal);
}

// Joins a type marker and the name, so user u1 becomes "U:u1" before encodeInstanceID adds the
// filer's part. decodePrincipalEntryID takes the same form apart. The caller owns the result.
char *encodePrincipalID(const Filer *filer, const QuotaPrincipal *principal, KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<char *>(nullptr), [&]() -> char * {
        const char *marker = nullptr;
        if (principal != nullptr && principal->mPrincipalType == QUOTA_TYPE_USER)
            marker = "U:";
        else if (principal != nullptr && principal->mPrincipalType == QUOTA_TYPE_GROUP)
            marker = "G:";
        // Reached for a null principal and for types other than user and group, which have no
        // marker.
        if (marker == nullptr) {
            fail(status, "KALIX_FSDomainIdentity: Invalid Principal type");
            return nullptr;
        }
        const std::string local = std::string(marker) +
                                  (principal->mPrincipalName != nullptr ? principal->mPrincipalName : "");
        char *id = encodeInstanceID(filer, local.c_str());
        if (id == nullptr)
            fail(status, "KALIX_FSDomainIdentity: Insufficient memory");
        return id;
    });
}

// The reverse of encodePrincipalID. The name handed out is no copy but a pointer into the text
// that getFilerAndNameFromInstanceId returned, so it must not be freed by itself.
void decodePrincipalEntryID(char *id, char **host, unsigned long *port, char **name, QuotaTypeEnum *type,
                            KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        char *local = nullptr;
        if (getFilerAndNameFromInstanceId(status, id, host, port, &local) == 0)
            return 0;
        // Demands a ':' that is not the first character, so the marker cut off below has at least
        // one character and marker[0] can be read.
        if (local == nullptr || std::strchr(local, ':') == nullptr || local[0] == ':') {
            fail(status, "KALIX_FSDomainIdentity: Failed to isolate principal type marker from InstanceID");
            return 0;
        }
        char *rest = local;
        const char *marker = nextPart(&rest);
        QuotaTypeEnum t = QUOTA_TYPE_UNKNOWN;
        // Only the first letter of the marker decides.
        if (marker[0] == 'G')
            t = QUOTA_TYPE_GROUP;
        else if (marker[0] == 'U')
            t = QUOTA_TYPE_USER;
        if (t == QUOTA_TYPE_UNKNOWN) {
            fail(status, "KALIX_FSDomainIdentity: Invalid principal type marker from InstanceID");
            return 0;
        }
        char *principal = nextPart(&rest);
        if (principal == nullptr || principal[0] == '\0') {
            fail(status, "KALIX_FSDomainIdentity: Failed to isolate principal name from InstanceID");
            return 0;
        }
        // Both results are written only after all checks have passed, and either pointer may be
        // null. Host and port, in contrast, were passed to the call above and may already be set
        // when a later check fails.
        if (name != nullptr)
            *name = principal;
        if (type != nullptr)
            *type = t;
        return 0;
    });
}

// Joins type, target, volume and tree with ':' in the order that decodeFSQConfigEntryID expects. A
// user quota for u1 on vol0 without a tree becomes "user:u1:vol0:-" before the filer's part is
// added.
char *encodeFSQConfigEntryID(const Filer *filer, const QuotaMOXIKeys *keys, KALIXStatus *status) {
    return kvr::guardKalix(status, static_cast<char *>(nullptr), [&]() -> char * {
        // The dash keeps each field non-empty. Without it the decoder would reject an ID whose
        // target or volume is empty.
        auto part = [](const char *t) { return std::string(t != nullptr && t[0] != '\0' ? t : "-"); };
        // Null keys give null and leave the status as it was.
        if (keys == nullptr)
            return nullptr;
        const std::string local = part(keys->mTypeKey) + ":" + part(keys->mTargetKey) + ":" +
                                  part(keys->mVolumeKey) + ":" + part(keys->mTreeKey);
        return encodeInstanceID(filer, local.c_str());
    });
}

// Splits the ID in place and builds new keys from the parts. Type, target and volume must each be
// non-empty, and they are checked in order, so the error names the first one that is missing.
void decodeFSQConfigEntryID(char *id, char **host, unsigned long *port, QuotaMOXIKeys **keys,
                            KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        char *local = nullptr;
        if (getFilerAndNameFromInstanceId(status, id, host, port, &local) == 0)
            return 0;
        char *rest = local;
        const char *type = nextPart(&rest);
        if (type == nullptr || type[0] == '\0') {
            fail(status, "Quota subsystem:Failed to parse Type portion of InstanceID");
            return 0;
        }
        const char *target = nextPart(&rest);
        if (target == nullptr || target[0] == '\0') {
            fail(status, "Quota subsystem:Failed to parse Target portion of InstanceID");
            return 0;
        }
        const char *volume = nextPart(&rest);
        if (volume == nullptr || volume[0] == '\0') {
            fail(status, "Quota subsystem:Failed to parse Volume portion of InstanceID");
            return 0;
        }
        // Not checked, unlike the parts before it: an ID with only three parts gives null here,
        // which idPart turns into an empty tree.
        const char *tree = nextPart(&rest);
        auto *out = static_cast<QuotaMOXIKeys *>(kvrcalloc(1, sizeof(QuotaMOXIKeys)));
        if (out == nullptr) {
            fail(status, kNoMemory);
            return 0;
        }
        // The keys hold no texts after a failed build, so only the block itself is freed.
        if (!buildKeys(out, idPart(type), idPart(target), idPart(volume), idPart(tree), status)) {
            kvrfree(out);
            return 0;
        }
        // A caller that passes no place for the keys still gets the ID checked, and the keys built
        // for that are freed again.
        if (keys != nullptr)
            *keys = out;
        else
            freeQuotaMOXIKeys(out);
        return 0;
    });
}

// ---- Reports ----

char *startQuotaReport(const Filer *filer, const char *volume, const char *tree, KALIXStatus *status) {
    // Opens a report on the filer and returns a copy of its tag, which the caller owns. The tag
    // goes to nextQuotaReport until that returns 0, and finally to endQuotaReport. Each of the
    // three opens its own connection, so the tag is all that links them.
    return kvr::guardKalix(status, static_cast<char *>(nullptr), [&]() -> char * {
        Connection conn = kvr::api::open(filer);
        if (conn == nullptr) {
            fail(status, kNoConnection);
            return nullptr;
        }
        Element request(createElement("quota-report-iter-start"));
        if (request == nullptr) {
            fail(status, "Quota subsystem:Failed to create 'quota-report-iter-start' API");
            return nullptr;
        }
        // Starts as success because a report without volume and tree needs no parameter and must
        // pass the check below.
        int added = 1;
        // Volume and tree together are joined into one absolute path. A tree alone is sent as the
        // path unchanged, so it has to be a full path already. If the joined path cannot be
        // allocated, this counts as a parameter that could not be added.
        if (volume != nullptr && tree != nullptr) {
            kvr::Text path(makeAbsolutePath(volume, tree));
            added = path != nullptr ? addStringElement(request.get(), "path", path.get()) : 0;
        } else if (volume != nullptr) {
            added = addStringElement(request.get(), "volume", volume);
        } else if (tree != nullptr) {
            added = addStringElement(request.get(), "path", tree);
        }
        if (added == 0) {
            fail(status, "Quota subsystem:Failed to add parameter to 'quota-report-iter-start'");
            return nullptr;
        }
        Element reply(invokeServerElement(conn.get(), request.get()));
        if (checkResultStatus(reply.get()) != 1) {
            failWithIP(status, reply.get(), conn.get());
            return nullptr;
        }
        const char *tag = getStringElement(reply.get(), "tag");
        // Stays null if the reply is usable. An error element is looked at first, even though the
        // reply as a whole has passed, then the record count and last the tag.
        const char *failure = nullptr;
        if (const cxElement *error = getChildElement(reply.get(), "error")) {
            const char *reason = getStringElement(error, "reason");
            failure = reason != nullptr ? reason : "Quota subsystem:Unknown error";
        } else if (getIntElement(reply.get(), "records", -1) <= 0) {
            failure = "Quota subsystem:'Records' tag missing from iterator start";
        } else if (tag == nullptr) {
            failure = "Quota subsystem:'Tag' tag missing from iterator start";
        }
        if (failure != nullptr) {
            // The caller gets no tag to end, so a report the filer did open is ended here.
            if (tag != nullptr)
                endReportOn(conn.get(), tag);
            fail(status, failure);
            return nullptr;
        }
        // The tag belongs to the reply, which is freed on return.
        char *copy = kvrstrdup(tag);
        if (copy == nullptr) {
            // Without a copy the caller could not end the report, so it is closed on the filer
            // here.
            endReportOn(conn.get(), tag);
            fail(status, kNoMemory);
        }
        return copy;
    });
}

// Appends up to maximum records to the list and returns 1 while more may follow. 0 means either
// the end or an error, which the status tells apart. Records appended before an error stay in the
// list and are included in count.
int nextQuotaReport(const Filer *filer, CMPIUint64 maximum, const char *tag, const char *userFilter,
                    const char *groupFilter, CMPIUint64 *count, KVRList *list, KALIXStatus *status) {
    // Lives outside the guarded block, so that count is correct however the block ends.
    CMPIUint64 appended = 0;
    const int more = kvr::guardKalix(status, 0, [&] {
        Connection conn = kvr::api::open(filer);
        if (conn == nullptr) {
            fail(status, kNoConnection);
            return 0;
        }
        const bool all = maximum == KVR_QUOTA_UNLIMITED;
        // Lives for this call only, so the check for repeated batches starts afresh with each
        // page.
        std::string previous;
        bool more = true;
        // Batches are sized to what is still wanted, so a page never holds more than asked.
        for (int batch = 0; more && ok(status) && (all || appended < maximum); ++batch) {
            // Filtered records do not add to appended, so a strict filter can take many batches
            // for a small maximum. This limit ends such a read as an error too.
            if (batch == kMaxReportBatches) {
                fail(status, "Quota subsystem:Filer did not end the quota report");
                break;
            }
            // With maximum 250 and no filter the batches ask for 100, 100 and 50. If a filter
            // drops 30 records of the first batch, 180 are still wanted and the second asks for
            // 100 again. A maximum of 0 sends no request at all and returns 1.
            const CMPIUint64 want = all ? kReportBatch : std::min(kReportBatch, maximum - appended);
            more = reportBatch(conn.get(), tag, want, userFilter, groupFilter, list, &appended, &previous,
                               status);
        }
        return more && ok(status) ? 1 : 0;
    });
    if (count != nullptr)
        *count = appended;
    return more;
}

// For callers that are done with a report, also before its end. There is no status, so a failed
// connection or request goes unreported, and a null tag sends nothing.
void endQuotaReport(const Filer *filer, const char *tag) {
    kvr::guardVoid([&] {
        Connection conn = kvr::api::open(filer);
        if (conn != nullptr && tag != nullptr)
            endReportOn(conn.get(), tag);
    });
}

void freeQuotaReport(QuotaReport *report) {
    if (report == nullptr)
        return;
    // The keys are embedded in the record, so their texts are cleared first and the record is then
    // freed as one block.
    clearKeys(&report->mKeys);
    kvrfree(report);
}

// A null report gives QUOTA_TYPE_UNKNOWN here and null from the getters below, so callers need no
// test of their own.
QuotaTypeEnum getQuotaReportType(const QuotaReport *report) {
    return report != nullptr ? report->mType : QUOTA_TYPE_UNKNOWN;
}
// This text and those of the next two getters belong to the report and are valid only until
// freeQuotaReport.
const char *getQuotaReportVolume(const QuotaReport *report) {
    return report != nullptr ? report->mKeys.mVolumeKey : nullptr;
}
const char *getQuotaReportTarget(const QuotaReport *report) {
    return report != nullptr ? report->mKeys.mTargetKey : nullptr;
}
const char *getQuotaReportAbsoluteTree(const QuotaReport *report) {
    return report != nullptr ? report->mKeys.mAbsoluteTree : nullptr;
}

} // extern "C"
