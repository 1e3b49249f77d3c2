// What the disk drive and disk software models share: the disk getter and the
// existence test by the disk name of an instance-ID key.
#ifndef KVR_DISKRECORDS_H
#define KVR_DISKRECORDS_H

#include <kvr_model.h>

namespace kalix::model::disks {

// The disks of call.filer, all of them or the one named; failures raised on call.
inline void getDisks(Call &call, const char *name, KVRList *records) {
    KStatus k;
    getDiskInfo(k.get(), call.filer, name, nullptr, nullptr, records);
    call.check(k);
}

inline std::string nameOf(Call &, const DiskInfo &d) {
    return d.mName != nullptr ? d.mName : "";
}

// The record steps of both models.
struct DiskModelBase : ModelBase<DiskInfo> {
    static constexpr const char *memoryMessage = "Unable to allocate list for disk drive struct";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;

    static void freeList(KVRList *list) { freeDiskInfo(list); }
    // Filter word 1 is a plain disk name (NULL: every disk); word 2 is not read.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        getDisks(call, filter.given ? static_cast<const char *>(filter.word1) : nullptr, records);
    }
    // The disk an instance-ID key names. An empty name names no disk: as a
    // filter it would pass every disk of the filer.
    static void find(Call &call, const CMPIObjectPath *, const char *localName,
                     KVRList *records) {
        if (localName != nullptr && *localName != '\0')
            getDisks(call, localName, records);
    }
};

} // namespace kalix::model::disks

#endif
