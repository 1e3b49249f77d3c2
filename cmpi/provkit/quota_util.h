/* Helpers shared by the kit's quota sources (entries, reports, elements). */
#ifndef PROVKIT_QUOTA_UTIL_H
#define PROVKIT_QUOTA_UTIL_H

#include "api_util.h"

#include <kvr_quotas.h>

namespace kvr::quota {

inline constexpr const char *kNoMemory = "Quota subsystem:Insufficient memory";
inline constexpr const char *kOutOfRange = "Quota subsystem:Quota limit out of range";
inline constexpr const char *kNoConnection = "Quota subsystem:Failed to allocate server connection";

KVR_INTERNAL void fail(KALIXStatus *status, const char *text);
KVR_INTERNAL void failWithIP(KALIXStatus *status, const cxElement *result, const cxServerInfo *conn);
KVR_INTERNAL bool ok(const KALIXStatus *status);

/* The passed reply to request on a connection of its own, or NULL with the
 * status failed (with the filer's text); a reply failed with quietErrno gives
 * NULL with the status good. */
KVR_INTERNAL kvr::api::Element askFiler(const Filer *filer, const cxElement *request,
                                        KALIXStatus *status, int quietErrno = 0);

/* Builds keys in place from the four texts (NULL = ""); false with the status
 * failed when out of memory (nothing left to free). */
KVR_INTERNAL bool buildKeys(QuotaMOXIKeys *keys, const char *type, const char *target,
                            const char *volume, const char *tree, KALIXStatus *status);
/* Frees the texts of keys built in place and empties them. */
KVR_INTERNAL void clearKeys(QuotaMOXIKeys *keys);

/* The limit of that name, times scale, by the filer's rule: "-..." unlimited,
 * else an unsigned decimal. Only while the status is good. */
KVR_INTERNAL bool readLimit(const cxElement *reply, const char *name, CMPIUint64 scale,
                            CMPIUint64 *out, KALIXStatus *status);
KVR_INTERNAL bool readLimits(const cxElement *reply, QuotaLimits *limits, KALIXStatus *status);
KVR_INTERNAL void setUnlimited(QuotaLimits *limits);

/* The root volume's name, asked of the filer at most once per call. */
class KVR_INTERNAL RootVolume {
public:
    const char *get(const Filer *filer, KALIXStatus *status);

private:
    bool asked_ = false;
    kvr::Text name_;
};

/* A new record of a kind that holds keys as mKeys, the keys built from the
 * texts; a NULL volume is the root volume. NULL with the status failed. */
template <class Record>
Record *newKeyedRecord(const Filer *filer, RootVolume &root, const char *type, const char *target,
                       const char *volume, const char *tree, KALIXStatus *status) {
    if (volume == nullptr && (volume = root.get(filer, status)) == nullptr) {
        if (ok(status))
            fail(status, kNoMemory);
        return nullptr;
    }
    auto *record = static_cast<Record *>(kvrcalloc(1, sizeof(Record)));
    if (record == nullptr) {
        fail(status, kNoMemory);
        return nullptr;
    }
    if (!buildKeys(&record->mKeys, type, target, volume, tree, status)) {
        kvrfree(record);
        return nullptr;
    }
    return record;
}

/* A filer entry from the listed texts; a NULL volume is the root volume. */
KVR_INTERNAL FilerQuotaEntry *makeFilerEntry(const Filer *filer, RootVolume &root,
                                             const char *type, const char *target,
                                             const char *volume, const char *tree,
                                             const char *error, const QuotaLimits *limits,
                                             KALIXStatus *status);

} // namespace kvr::quota

#endif
