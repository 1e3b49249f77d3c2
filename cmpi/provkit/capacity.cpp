// Capacity figures of the whole storage system, of one pool and of the
// aggregate behind an extent.
//
// Figures are bytes. A difference that would wrap below zero is 0: a pool
// whose volumes claim more than its disks give must not show exabytes free.
// Products of a size and a percentage are formed in 128 bits so that a large
// aggregate cannot wrap before the division.
#include <kvr_guards.h>

#include "internal.h"
#include "kvr_capacity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace {

using kvr::KStatus;

// Shared by the helpers and several entry points; other entry points pass their own wording
// through a memoryText argument, so callers see different texts for the same condition.
const char *const kNoMemory = " Insufficient memory";

using kvr::RecordList;
using AggregateList = RecordList<freeAggregateInfo>;
using VolumeList = RecordList<freeVolumeInfo>;
using LunList = RecordList<freeLunInfo>;
using DiskList = RecordList<freeDiskInfo>;

// RecordList takes a one-argument release function as its template argument, while KVRList_free
// also wants the function that frees an element. This wrapper binds kvrfree, which suits lists
// whose elements are plain strings.
void freeTexts(KVRList *list) { KVRList_free(list, kvrfree); }
using NameList = RecordList<freeTexts>;

// Walks the list in order until f returns false, so a callback returns true to mean "go on",
// including when it skips an element. T is the caller's promise about what the list holds: the
// cast is not checked, and a wrong T reads the element as another type.
template <class T, class F>
void forEach(KVRList *list, F f) {
    // pos is used again after the callback has run, to find the next element, so a callback must
    // not remove the current element from the list it is walking.
    for (KVRListIter *pos = KVRList_getFirst(list); pos != nullptr;
         pos = KVRList_getNext(list, pos)) {
        if (!f(static_cast<T *>(KVRList_getElement(pos))))
            break;
    }
}

// Used after a call that reports only through the CMPI status, so the caller can tell whether the
// figure it got may be used.
bool ok(const CMPIStatus *status) { return kvr::statusOk(status); }

// Sets the CMPI status to a general failure with the given text. It does not leave the calling
// function, so callers return or stop their walk themselves.
void fail(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, text);
}

// Raises a failed storage-access status; true when it had failed.
bool failed(const CMPIBroker *broker, CMPIStatus *status, KStatus &k) {
    // A successful call leaves the CMPI status as it was, so an earlier failure recorded there is
    // not cleared by a later success.
    if (!k.failed())
        return false;
    raiseCMPIErrorKALIX(broker, status, k.get());
    return true;
}

// Subtraction that stops at zero: less(8, 5) is 3 and less(5, 8) is 0, where plain unsigned
// arithmetic would wrap to a huge number.
CMPIUint64 less(CMPIUint64 a, CMPIUint64 b) { return a > b ? a - b : 0; }

// Computes a * b * scale / 100, where one of a and b is the percentage; their order does not
// matter. Scale turns a count into bytes: 5 percent of 1000 blocks with scale 512 is 5 * 1000 *
// 512 / 100 = 25600. The callers here pass a scale of 1 or 512.
CMPIUint64 percentOf(CMPIUint64 a, CMPIUint64 b, CMPIUint64 scale) {
    // The cast on the first factor makes the whole product 128 bits wide; casting the finished
    // product would come after the wrap. Dividing last keeps precision: 5 percent of 99 is 495 /
    // 100 = 4, while 99 / 100 first would give 0.
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b * scale / 100;
    // A quotient too large for 64 bits becomes the largest value instead of losing its high bits
    // in the cast.
    return p > UINT64_MAX ? UINT64_MAX : static_cast<CMPIUint64>(p);
}

// Exact, case-sensitive match. A disk without a state matches no state, so isBroken is false for
// it and its size still counts in the raw and right-size figures.
bool isState(const DiskInfo *d, const char *state) {
    return d->mRaidState != nullptr && std::strcmp(d->mRaidState, state) == 0;
}
bool isBroken(const DiskInfo *d) { return isState(d, "broken"); }

// The disk's RAID type holds "parity" and "dparity"; data disks say "data".
bool isParity(const DiskInfo *d) {
    // A disk without a RAID type is not parity, so it adds no overhead unless it sits in a further
    // plex of a mirror.
    return d->mRaidType != nullptr &&
           (std::strcmp(d->mRaidType, "parity") == 0 || std::strcmp(d->mRaidType, "dparity") == 0);
}

// The nine numbers of one reserve read, in the order GetVolumeReserveInfo returns them. The code
// here uses o[1] as space reserve, o[3] as snapshot reserve, o[4] as snapshot space used, o[5] as
// file system overhead, o[7] as a block count and o[8] as a percentage. They start at 0.
struct Reserve {
    uint64_t o[9] = {};
};

// One reserve read; false with the reason in error.
bool readReserve(cxServerInfo *server, const char *kind, const char *name, Reserve &r,
                 char (&error)[256]) {
    // Cleared before the call so that a failure that brings no text leaves an empty string for
    // fail or strncpy to read, not uninitialised bytes. It also wipes a text the caller had
    // preset.
    error[0] = '\0';
    // The nine pointers are positional, so their order fixes the meaning of the indexes in
    // Reserve. Taking error as a reference to an array of 256 makes sizeof give 256; with a plain
    // pointer parameter it would give the size of a pointer.
    return GetVolumeReserveInfo(server, kind, name, &r.o[0], &r.o[1], &r.o[2], &r.o[3], &r.o[4],
                                &r.o[5], &r.o[6], &r.o[7], &r.o[8], error,
                                static_cast<int>(sizeof error)) != 0;
}

// A volume's share of the snapshot area: its snapshot reserve, or the
// snapshot space it uses when that is larger, and its space reserve.
CMPIUint64 volumeSnapshotArea(const Reserve &r) { return std::max(r.o[3], r.o[4]) + r.o[1]; }

// ---- Walks shared by several figures ----

bool checkAggregate(const CMPIBroker *broker, CMPIStatus *status, const AggregateInfo *aggr,
                    const char *nullText, const char *noNameText) {
    // Both checks come before mName is used in a query or a reserve read. The two texts are
    // parameters because callers word the same failure differently.
    if (aggr == nullptr) {
        fail(broker, status, nullText);
        return false;
    }
    if (aggr->mName == nullptr) {
        fail(broker, status, noNameText);
        return false;
    }
    return true;
}

// getDiskInfo for each name into disks, stopping at the first failure.
bool disksByName(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                 KVRList *names, KVRList *disks) {
    bool good = true;
    // The lambda returns the same flag it stores in good, so the first failure both ends the walk
    // and becomes the result. Disks fetched before that failure stay in the list, so a caller must
    // not total it after a false return.
    forEach<const char>(names, [&](const char *name) {
        KStatus k;
        getDiskInfo(k.get(), filer, name, nullptr, nullptr, disks);
        good = !failed(broker, status, k);
        return good;
    });
    return good;
}

// Goes in two steps, from the aggregate to its disk names and from the names to disk records. The
// names are needed only in between and belong to the local list; the records go into the caller's
// list, which must already exist.
bool getDiskInfoForAggregate(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                             const AggregateInfo *aggr, KVRList *disks) {
    if (!checkAggregate(broker, status, aggr, " Aggregate is null", " Aggregate name is null"))
        return false;
    NameList names;
    if (names.list == nullptr) {
        fail(broker, status, kNoMemory);
        return false;
    }
    KStatus k;
    getAllDiskNames(k.get(), filer, aggr->mName, nullptr, nullptr, names.list);
    if (failed(broker, status, k))
        return false;
    return disksByName(broker, status, filer, names.list, disks);
}

// The disks of the aggregate plex by plex: one disk list per plex, in order.
bool getPlexDiskInfoForAggregate(const CMPIBroker *broker, CMPIStatus *status,
                                 const Filer *filer, const AggregateInfo *aggr,
                                 const std::function<void(int, KVRList *)> &perPlex) {
    if (!checkAggregate(broker, status, aggr, " Aggregate is null", " Aggregate name is null"))
        return false;
    // The guard on the list comes before the query because the list is handed over as the place
    // for the names.
    NameList plexes;
    if (plexes.list == nullptr) {
        fail(broker, status, kNoMemory);
        return false;
    }
    KStatus k;
    getAllPlexNamesInAggregate(k.get(), filer, aggr->mName, plexes.list);
    if (failed(broker, status, k))
        return false;
    // Counts plexes in the order the filer names them, starting at 0. The RAID overhead figure
    // relies on this: it treats index 0 as the copy that gives usable space and higher ones as
    // mirrors.
    int index = 0;
    bool good = true;
    // Goes down from plex to RAID group to disk. Both nested walks share good, and an assignment
    // such as "return good = false" records the failure and stops the walk at that level; the
    // outer one then stops through its own return of good.
    forEach<const char>(plexes.list, [&](const char *plex) {
        NameList groups;
        // Created anew for each plex and filled by all its RAID groups. It lasts only for this
        // round, so perPlex must take what it needs during the call and not keep the list or
        // pointers into it.
        DiskList disks;
        if (groups.list == nullptr || disks.list == nullptr) {
            fail(broker, status, kNoMemory);
            return good = false;
        }
        KStatus kg;
        getAllRAIDNamesInPlex(kg.get(), filer, plex, groups.list);
        if (failed(broker, status, kg))
            return good = false;
        forEach<const char>(groups.list, [&](const char *group) {
            NameList names;
            if (names.list == nullptr) {
                fail(broker, status, kNoMemory);
                return good = false;
            }
            KStatus kd;
            getAllDiskNamesInRAID(kd.get(), filer, group, names.list);
            if (failed(broker, status, kd))
                return good = false;
            return good = disksByName(broker, status, filer, names.list, disks.list);
        });
        // Handed on only when the whole plex was read, so perPlex does not see half a plex. Plexes
        // before a later failure have already been delivered, so a callback that sums must have
        // its result dropped when the function returns false.
        if (good)
            perPlex(index++, disks.list);
        return good;
    });
    return good;
}

bool getAggregateVolumes(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                         const AggregateInfo *aggr, KVRList *volumes) {
    if (!checkAggregate(broker, status, aggr, " Aggregate is null", " aggregate has NULL name"))
        return false;
    KStatus k;
    // The aggregate name narrows the query to its volumes. The name check above matters here:
    // getSnapshotAreaBytesForSystem passes null in this place to ask for the volumes of the whole
    // filer.
    getVolumeInfo(k.get(), filer, nullptr, nullptr, aggr->mName, VOLUME_TYPE_ALL, 0, volumes);
    return !failed(broker, status, k);
}

// The aggregate's volumes into a list of the caller's; memoryText when none can be made.
bool aggregateVolumes(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                      const AggregateInfo *aggr, const VolumeList &volumes,
                      const char *memoryText) {
    // Tested before the aggregate itself, so with no list the memory text is reported even when
    // the aggregate is null as well.
    if (volumes.list == nullptr) {
        fail(broker, status, memoryText);
        return false;
    }
    return getAggregateVolumes(broker, status, filer, aggr, volumes.list);
}

// The disk counterpart of aggregateVolumes: the caller owns the list and frees it by leaving
// scope, while this checks that it exists and fills it.
bool aggregateDisks(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                    const AggregateInfo *aggr, const DiskList &disks, const char *memoryText) {
    if (disks.list == nullptr) {
        fail(broker, status, memoryText);
        return false;
    }
    return getDiskInfoForAggregate(broker, status, filer, aggr, disks.list);
}

// An aggregate or volume that is off line gives no reserve figures: it counts 0 and is not
// asked, so that one off-line volume leaves the figures of the rest of the filer readable.
bool isOnline(const VolumeInfo *v) { return v->state != nullptr && std::strcmp(v->state, "online") == 0; }

// The snapshot area of each volume added to out; a volume whose reserve the filer does not
// give ends the sum quietly.
void addVolumesSnapshotArea(cxServerInfo *server, KVRList *volumes, CMPIUint64 *out) {
    // Adds to *out without resetting it, so the caller must have given it a starting value. An
    // off-line volume is skipped with true and the walk goes on; a failed read returns false and
    // leaves the sum reached so far.
    forEach<const VolumeInfo>(volumes, [&](const VolumeInfo *v) {
        if (!isOnline(v))
            return true;
        // A new Reserve for each volume keeps figures of the previous one out of the sum. With a
        // snapshot reserve of 20, snapshot use of 30 and a space reserve of 10, the volume adds 30
        // + 10 = 40; with snapshot use of 15 it adds 20 + 10 = 30.
        Reserve r;
        char error[256];
        if (!readReserve(server, "volume", v->name, r, error))
            return false;
        *out += volumeSnapshotArea(r);
        return true;
    });
}

// The four drill-down outputs of a caller, added to.
struct Drilldown {
    // Borrowed pointers to the caller's totals. add expects them to be non-null and to hold a
    // starting value, and takes its arguments in the order of the fields.
    CMPIUint64 *snapshotReserve, *spaceReserve, *snapshotUsed, *fsOverhead;
    void add(CMPIUint64 a, CMPIUint64 b, CMPIUint64 c, CMPIUint64 d) const {
        *snapshotReserve += a;
        *spaceReserve += b;
        *snapshotUsed += c;
        *fsOverhead += d;
    }
};

// Every aggregate and traditional volume of the filer into list.
bool allAggregates(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                   const AggregateList &list, const char *memoryText) {
    if (list.list == nullptr) {
        fail(broker, status, memoryText);
        return false;
    }
    KStatus k;
    // AGGREGATE_TYPE_ALL brings both kinds, so callers that treat them differently test mType
    // themselves.
    getAggregateInfo(k.get(), filer, nullptr, nullptr, AGGREGATE_TYPE_ALL, 1, list.list);
    return !failed(broker, status, k);
}

// include and exclude are arrays of disk states ended by a null pointer, or null for no such
// filter. Filtering in the query saves the caller from testing the state of each disk.
bool allDisks(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
              const DiskList &list, const char **include, const char **exclude,
              const char *memoryText) {
    if (list.list == nullptr) {
        fail(broker, status, memoryText);
        return false;
    }
    KStatus k;
    getDiskInfo(k.get(), filer, nullptr, include, exclude, list.list);
    return !failed(broker, status, k);
}

// The four drill-down figures of one reserve read (set).
bool getVolumeDrilldownFigures(const CMPIBroker *broker, CMPIStatus *status,
                               cxServerInfo *server, const char *kind, const char *name,
                               CMPIUint64 *snapshotReserve, CMPIUint64 *spaceReserve,
                               CMPIUint64 *snapshotUsed, CMPIUint64 *fsOverhead) {
    // The outputs are written only after a good read; on failure they keep what they held and the
    // reason is in the status. The snapshot reserve is reported as the larger of reserve and use,
    // so it is not below snapshotUsed.
    Reserve r;
    char error[256];
    if (!readReserve(server, kind, name, r, error)) {
        fail(broker, status, error);
        return false;
    }
    *snapshotReserve = std::max(r.o[3], r.o[4]);
    *spaceReserve = r.o[1];
    *snapshotUsed = r.o[4];
    *fsOverhead = r.o[5];
    return true;
}

// Adds up what disks lose between physical and used space: a disk of 100 with 95 used adds 5, and
// one whose used space is the larger adds 0. Broken disks are skipped here because the list of an
// aggregate comes unfiltered. *out is set, not added to.
void rightSize(KVRList *disks, CMPIUint64 *out) {
    CMPIUint64 loss = 0;
    forEach<const DiskInfo>(disks, [&](const DiskInfo *d) {
        if (!isBroken(d))
            loss += less(d->mPhysicalSpace, d->mUsedSpace);
        return true;
    });
    *out = loss;
}

using PoolFigure = void (*)(const CMPIBroker *, CMPIStatus *, const Filer *, cxServerInfo *,
                            const AggregateInfo *, CMPIUint64 *);

// The pool figure of every aggregate, added in turn while the status is OK.
void sumOverAggregates(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                       cxServerInfo *server, CMPIUint64 *out, PoolFigure figure) {
    // The list must outlive the walk, since figure gets pointers to its elements.
    AggregateList aggregates;
    if (!allAggregates(broker, status, filer, aggregates, " Insufficient memory."))
        return;
    forEach<const AggregateInfo>(aggregates.list, [&](const AggregateInfo *a) {
        // Starts at 0 for each aggregate because some pool figures add to their output and others
        // set it. Zeroing here makes both kinds give the figure of this aggregate alone.
        CMPIUint64 one = 0;
        figure(broker, status, filer, server, a, &one);
        // The pool figures return nothing, so the status is the only sign of failure. The first
        // failure ends the walk, with the aggregates before it already in *out; a caller must
        // check the status before using the total. A status that is failed on entry also stops it
        // at the first aggregate.
        if (!ok(status))
            return false;
        *out += one;
        return true;
    });
}

} // namespace

extern "C" {

int perfObjectGetAggrInfo(cxServerInfo *server, int type, const char *name, CMPIUint64 *percent,
                          CMPIUint64 *blocks, char *errorText, unsigned short errorTextLength) {
    return kvr::guardQuiet(0, [&] {
        // A traditional aggregate is asked for under the kind "volume". An unknown type leaves
        // kind null, which skips the read below.
        const char *kind = type == AGGREGATE_TYPE_AGGR   ? "aggregate"
                           : type == AGGREGATE_TYPE_TRAD ? "volume"
                                                         : nullptr;
        Reserve r;
        // Preset for an unknown type: && then skips readReserve and this text survives. For a
        // known type readReserve clears it first, so the caller gets the reason of the read
        // instead.
        char error[256] = "Invalid Aggregate Type";
        const bool good = kind != nullptr && readReserve(server, kind, name, r, error);
        if (!good) {
            // The length test keeps errorTextLength - 1 from going below zero. strncpy does not
            // end a text that fills the buffer, hence the explicit terminator: a length of 8 takes
            // at most 7 characters. On failure percent and blocks are left unchanged.
            if (errorText != nullptr && errorTextLength > 0) {
                std::strncpy(errorText, error, errorTextLength - 1);
                errorText[errorTextLength - 1] = '\0';
            }
            return 0;
        }
        *percent = r.o[8];
        *blocks = r.o[7];
        return 1;
    });
}

void getSnapshotAreaBytesForConcretePool(const CMPIBroker *broker, CMPIStatus *status,
                                         const Filer *, cxServerInfo *server,
                                         const AggregateInfo *aggr, CMPIUint64 *out) {
    // A size and a percentage give the result: an aggregate of 2000000 bytes with a percentage of
    // 5 yields 100000. Unlike the extent and system figures, this one sets *out.
    kvr::guardCall(broker, status, [&] {
        if (!checkAggregate(broker, status, aggr, " aggregate is NULL",
                            " aggregate has NULL name"))
            return;
        // A traditional or off-line aggregate has the figure 0 with no error, and the server is
        // not asked.
        if (aggr->mType != AGGREGATE_TYPE_AGGR || !aggr->mOnline) {
            *out = 0;
            return;
        }
        CMPIUint64 percent = 0, blocks = 0;
        char error[256] = "";
        if (perfObjectGetAggrInfo(server, AGGREGATE_TYPE_AGGR, aggr->mName, &percent, &blocks,
                                  error, sizeof error) == 0) {
            fail(broker, status, error);
            return;
        }
        *out = percentOf(aggr->mSizeTotal, percent, 1);
    });
}

void getSnapshotAreaBytesForStorageExtent(const CMPIBroker *broker, CMPIStatus *status,
                                          const Filer *filer, cxServerInfo *server,
                                          const AggregateInfo *aggr, CMPIUint64 *out) {
    // Here the area is the sum over the volumes inside the aggregate, not the percentage of the
    // aggregate itself. It is added to *out, so the caller supplies the starting value.
    kvr::guardCall(broker, status, [&] {
        if (!checkAggregate(broker, status, aggr, " aggregate is NULL",
                            " aggregate has NULL name"))
            return;
        VolumeList volumes;
        if (!aggregateVolumes(broker, status, filer, aggr, volumes, kNoMemory))
            return;
        addVolumesSnapshotArea(server, volumes.list, out);
    });
}

void getSnapshotAreaBytesForSystem(const CMPIBroker *broker, CMPIStatus *status,
                                   const Filer *filer, cxServerInfo *server, CMPIUint64 *out) {
    kvr::guardCall(broker, status, [&] {
        AggregateList aggregates;
        if (!allAggregates(broker, status, filer, aggregates, " Insufficient Memory"))
            return;
        // Tells whether each aggregate could be counted. The walk returns nothing, so the lambda
        // leaves its verdict here, and the volume part below is skipped when it is false.
        bool every = true;
        forEach<const AggregateInfo>(aggregates.list, [&](const AggregateInfo *a) {
            // Traditional aggregates are left out because their reserve is read under the kind
            // "volume", the same kind the walk over the volumes uses below; counting them here too
            // would add that space twice.
            if (a->mType != AGGREGATE_TYPE_AGGR)
                return true;
            if (a->mName != nullptr && !a->mOnline)
                return true;
            // A nameless aggregate sets the failure but the walk goes on, while a failed read
            // further down ends it. In both cases *out may already hold part of the sum, so it
            // counts only with a good status.
            if (a->mName == nullptr) {
                fail(broker, status, " aggregate has NULL name");
                every = false;
                return true;
            }
            // The system figure works from percentage and block count, with 512 bytes to a block,
            // where the pool figure applies the percentage to mSizeTotal. For 10 percent and 2000
            // blocks it adds 10 * 2000 * 512 / 100 = 102400.
            CMPIUint64 percent = 0, blocks = 0;
            char error[256] = "";
            if (perfObjectGetAggrInfo(server, AGGREGATE_TYPE_AGGR, a->mName, &percent, &blocks,
                                      error, sizeof error) == 0) {
                fail(broker, status, error);
                every = false;
                return false;
            }
            *out += percentOf(percent, blocks, 512);
            return true;
        });
        if (!every)
            return;
        VolumeList volumes;
        if (volumes.list == nullptr) {
            fail(broker, status, kNoMemory);
            return;
        }
        KStatus k;
        // No aggregate name is given, so one query covers the volumes of the whole filer. Their
        // areas come on top of the aggregates' own reserves added above.
        getVolumeInfo(k.get(), filer, nullptr, nullptr, nullptr, VOLUME_TYPE_ALL, 0,
                      volumes.list);
        if (failed(broker, status, k))
            return;
        addVolumesSnapshotArea(server, volumes.list, out);
    });
}

void getRAIDOverheadBytesForConcretePool(const CMPIBroker *broker, CMPIStatus *status,
                                         const Filer *filer, const AggregateInfo *aggr,
                                         CMPIUint64 *out) {
    // Two walks share one set of disk names. Take two plexes of three data disks and one parity
    // disk, 100 each: the first walk adds both parity disks, 200; the second adds the three data
    // disks of plex 1, 300, and finds the parity disks already counted. The overhead is 500 of
    // 800.
    kvr::guardCall(broker, status, [&] {
        DiskList disks;
        if (!aggregateDisks(broker, status, filer, aggr, disks, kNoMemory))
            return;
        // Holds the names already added, across both walks. insert gives second as true only for a
        // new name, so a disk that turns up in both walks adds its size once. A disk without a
        // name cannot be told apart and is skipped.
        std::set<std::string> counted;
        CMPIUint64 sum = 0;
        forEach<const DiskInfo>(disks.list, [&](const DiskInfo *d) {
            if (isParity(d) && d->mName != nullptr && counted.insert(d->mName).second)
                sum += d->mPhysicalSpace;
            return true;
        });
        // A mirrored aggregate keeps a full copy in each further plex: those
        // disks give no usable space of their own.
        const bool walked = getPlexDiskInfoForAggregate(
            broker, status, filer, aggr, [&](int plex, KVRList *plexDisks) {
                // In plex 0 only parity disks count, as its data disks carry the usable space. In
                // later plexes data disks count as well.
                forEach<const DiskInfo>(plexDisks, [&](const DiskInfo *d) {
                    if ((plex > 0 || isParity(d)) && d->mName != nullptr &&
                        counted.insert(d->mName).second)
                        sum += d->mPhysicalSpace;
                    return true;
                });
            });
        // sum is kept apart from *out until both walks have succeeded, so a plex that cannot be
        // read leaves *out untouched.
        if (walked)
            *out += sum;
    });
}

void getRAIDOverheadBytesForSystem(const CMPIBroker *broker, CMPIStatus *status, cxServerInfo *,
                                   const Filer *filer, CMPIUint64 *out) {
    // Works by subtraction instead of looking for parity: physical space of the disks, less
    // spares, less the size of the aggregates. With 1000 in disks, 200 in spares and 600 in
    // aggregates the overhead is 200.
    kvr::guardCall(broker, status, [&] {
        DiskList disks;
        if (!allDisks(broker, status, filer, disks, nullptr, nullptr, " Insufficient Memory"))
            return;
        AggregateList aggregates;
        if (!allAggregates(broker, status, filer, aggregates, " Insufficient Memory"))
            return;
        CMPIUint64 all = 0, spare = 0, usable = 0;
        forEach<const DiskInfo>(disks.list, [&](const DiskInfo *d) {
            all += d->mPhysicalSpace;
            // The same three states as the include list in getSystemSpareBytes. Change them
            // together, or the space taken off here no longer agrees with the spare figure
            // reported.
            if (isState(d, "spare") || isState(d, "pending") || isState(d, "reconstructing"))
                spare += d->mPhysicalSpace;
            return true;
        });
        forEach<const AggregateInfo>(aggregates.list, [&](const AggregateInfo *a) {
            usable += a->mSizeTotal;
            return true;
        });
        *out = less(less(all, spare), usable);
    });
}

void getLUNBytes(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status,
                 const char *pathFilter, CMPIUint64 *lunBytes, CMPIUint64 *occupiedBytes) {
    // Totals are built in locals and stored only at the end, so on failure both outputs keep their
    // earlier values. pathFilter goes to the query unchanged.
    kvr::guardCall(broker, status, [&] {
        LunList luns;
        if (luns.list == nullptr) {
            fail(broker, status, " Insuficcient memory");
            return;
        }
        KStatus k;
        getLunInfo(k.get(), filer, pathFilter, nullptr, nullptr, 0, 0, luns.list);
        if (failed(broker, status, k))
            return;
        CMPIUint64 size = 0, occupied = 0;
        forEach<const LunInfo>(luns.list, [&](const LunInfo *l) {
            size += l->mSize;
            occupied += l->mOccupiedSize;
            return true;
        });
        *lunBytes = size;
        *occupiedBytes = occupied;
    });
}

void getLUNBytesForConcretePoolOrExtent(const CMPIBroker *broker, CMPIStatus *status,
                                        const Filer *filer, const AggregateInfo *aggr,
                                        CMPIUint64 *lunBytes, CMPIUint64 *occupiedBytes) {
    // Reads the LUNs of the whole filer and keeps those whose path names a volume of this
    // aggregate. The outputs are zeroed first and then added to directly, so a failure during the
    // walk can leave a partial sum beside a failed status.
    kvr::guardCall(broker, status, [&] {
        *lunBytes = 0;
        *occupiedBytes = 0;
        VolumeList volumes;
        if (!aggregateVolumes(broker, status, filer, aggr, volumes, " Insufficient memory."))
            return;
        LunList luns;
        if (luns.list == nullptr) {
            fail(broker, status, " Insuficcient memory");
            return;
        }
        KStatus k;
        getLunInfo(k.get(), filer, nullptr, nullptr, nullptr, 0, 0, luns.list);
        if (failed(broker, status, k))
            return;
        forEach<const LunInfo>(luns.list, [&](const LunInfo *l) {
            // A LUN without a path cannot be assigned to a volume, so this ends the walk with a
            // failure, unlike a path that does not decode.
            if (l->mPath == nullptr) {
                fail(broker, status, " Lun path is null.");
                return false;
            }
            // decodeVolumeFromLUNPath gets a private copy, so the path held in the list is not
            // exposed to changes. The copy lasts until the end of this round, beyond the
            // comparison below.
            kvr::Text copy(kvrstrdup(l->mPath));
            if (copy == nullptr) {
                fail(broker, status, " Can not copy lunpath.");
                return false;
            }
            // A path that does not decode leaves its failure and the walk goes on.
            char *volume = nullptr;
            decodeVolumeFromLUNPath(broker, status, copy.get(), &volume);
            if (volume == nullptr)
                return true;
            // Stops at the first volume of that name, so a LUN is counted at most once. A LUN
            // whose volume lies in another aggregate matches nothing and adds nothing.
            forEach<const VolumeInfo>(volumes.list, [&](const VolumeInfo *v) {
                if (strCompare(v->name, volume) != 0)
                    return true;
                *lunBytes += l->mSize;
                *occupiedBytes += l->mOccupiedSize;
                return false;
            });
            return true;
        });
    });
}

void getFilesBytesForConcretePoolOrExtent(const CMPIBroker *broker, CMPIStatus *status,
                                          const Filer *filer, cxServerInfo *,
                                          const AggregateInfo *aggr, CMPIUint64 *out) {
    // Space used by files is the space used in the volumes less the full size of their LUNs. With
    // 500 used and LUNs of 300 the result is 200; with LUNs of 600 it is 0, which can happen
    // because a LUN's size may exceed the space it occupies.
    kvr::guardCall(broker, status, [&] {
        VolumeList volumes;
        if (!aggregateVolumes(broker, status, filer, aggr, volumes, " Insufficient memory."))
            return;
        CMPIUint64 used = 0;
        forEach<const VolumeInfo>(volumes.list, [&](const VolumeInfo *v) {
            used += v->sizeused;
            return true;
        });
        CMPIUint64 lun = 0, occupied = 0;
        // This call reports through the same status, and one undecodable LUN path is enough to
        // leave a failure there. The test below then keeps *out as it was instead of storing a
        // figure based on an incomplete LUN sum.
        getLUNBytesForConcretePoolOrExtent(broker, status, filer, aggr, &lun, &occupied);
        if (ok(status))
            *out = less(used, lun);
    });
}

void getFreeBytesForConcretePoolOrExtent(const CMPIBroker *broker, CMPIStatus *status,
                                         const Filer *filer, cxServerInfo *,
                                         const AggregateInfo *aggr, CMPIUint64 *out) {
    // Adds sizeavail of each volume to *out without resetting it. sumOverAggregates provides a
    // zeroed value; a direct caller must do the same.
    kvr::guardCall(broker, status, [&] {
        VolumeList volumes;
        if (!aggregateVolumes(broker, status, filer, aggr, volumes, " Insufficient memory."))
            return;
        forEach<const VolumeInfo>(volumes.list, [&](const VolumeInfo *v) {
            *out += v->sizeavail;
            return true;
        });
    });
}


void getFilesBytesForSystem(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                            cxServerInfo *server, CMPIUint64 *out) {
    // Each aggregate's figure fetches the LUN list of the whole filer again, so the cost grows
    // with the number of aggregates.
    kvr::guardCall(broker, status, [&] {
        sumOverAggregates(broker, status, filer, server, out,
                          getFilesBytesForConcretePoolOrExtent);
    });
}

void getFreeBytesForSystem(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                           cxServerInfo *server, CMPIUint64 *out) {
    kvr::guardCall(broker, status, [&] {
        sumOverAggregates(broker, status, filer, server, out,
                          getFreeBytesForConcretePoolOrExtent);
    });
}

void getRawBytesForConcretePool(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                                const AggregateInfo *aggr, CMPIUint64 *out) {
    // Physical size of the disks in the aggregate, parity and mirror disks included, added to
    // *out. Broken disks are left out, and so is a disk's loss to right-sizing, which has its own
    // figure.
    kvr::guardCall(broker, status, [&] {
        DiskList disks;
        if (!aggregateDisks(broker, status, filer, aggr, disks, " Insufficient memory."))
            return;
        forEach<const DiskInfo>(disks.list, [&](const DiskInfo *d) {
            if (!isBroken(d))
                *out += d->mPhysicalSpace;
            return true;
        });
    });
}

void getRawBytesForSystem(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                          CMPIUint64 *out) {
    // Covers spares and disks outside an aggregate too, because no state filter is passed. The
    // total can therefore exceed the sum of the pool figures.
    kvr::guardCall(broker, status, [&] {
        DiskList disks;
        if (!allDisks(broker, status, filer, disks, nullptr, nullptr, " Insufficient memory."))
            return;
        forEach<const DiskInfo>(disks.list, [&](const DiskInfo *d) {
            if (!isBroken(d))
                *out += d->mPhysicalSpace;
            return true;
        });
    });
}

CMPIUint64 getSystemSpareBytes(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status) {
    // Failure also returns 0, so a caller must read the status to tell "no spares" from "not
    // known".
    return kvr::guardValue<CMPIUint64>(broker, status, 0, [&]() -> CMPIUint64 {
        // The null pointer ends the list. Pending and reconstructing disks count as spare space
        // here, while getSystemSpareDisksCount takes "spare" alone, so the bytes may cover more
        // disks than that count shows.
        static const char *include[] = {"spare", "pending", "reconstructing", nullptr};
        DiskList disks;
        if (!allDisks(broker, status, filer, disks, include, nullptr, " Insufficient Memory"))
            return 0;
        CMPIUint64 sum = 0;
        forEach<const DiskInfo>(disks.list, [&](const DiskInfo *d) {
            sum += d->mPhysicalSpace;
            return true;
        });
        return sum;
    });
}

CMPIUint16 getSystemSpareDisksCount(const CMPIBroker *broker, const Filer *filer,
                                    CMPIStatus *status) {
    return kvr::guardValue<CMPIUint16>(broker, status, 0, [&]() -> CMPIUint16 {
        static const char *include[] = {"spare", nullptr};
        DiskList disks;
        if (!allDisks(broker, status, filer, disks, include, nullptr, " Insufficient Memory"))
            return 0;
        // Capped before the cast because the result has 16 bits: 65536 disks would otherwise come
        // back as 0.
        const int n = KVRList_getLength(disks.list);
        return static_cast<CMPIUint16>(std::min(n, 65535));
    });
}

void getUtilDrilldownDataByAggregate(const CMPIBroker *broker, CMPIStatus *status, const Filer *,
                                     cxServerInfo *server, const AggregateInfo *aggr,
                                     CMPIUint64 *snapshotReserve, CMPIUint64 *spaceReserve,
                                     CMPIUint64 *snapshotUsed, CMPIUint64 *fsOverhead) {
    kvr::guardCall(broker, status, [&] {
        if (!checkAggregate(broker, status, aggr, " Aggregate is null",
                            " aggregate has NULL name"))
            return;
        // Chosen before the on-line test, so an unknown type is an error even for an aggregate
        // that is off line. A traditional aggregate is read under the kind "volume", as in
        // perfObjectGetAggrInfo.
        const char *kind = aggr->mType == AGGREGATE_TYPE_AGGR   ? "aggregate"
                           : aggr->mType == AGGREGATE_TYPE_TRAD ? "volume"
                                                                : nullptr;
        if (kind == nullptr) {
            fail(broker, status, "Invalid Aggregate type encountered");
            return;
        }
        // Off line gives four zeros and leaves the status alone, which lets
        // getDrilldownDataBySystem go on to the next aggregate.
        if (!aggr->mOnline) {
            *snapshotReserve = *spaceReserve = *snapshotUsed = *fsOverhead = 0;
            return;
        }
        getVolumeDrilldownFigures(broker, status, server, kind, aggr->mName, snapshotReserve,
                                  spaceReserve, snapshotUsed, fsOverhead);
    });
}

void getUtilDrilldownDataByAggregateVolumes(const CMPIBroker *broker, CMPIStatus *status,
                                            const Filer *filer, cxServerInfo *server,
                                            const AggregateInfo *aggr,
                                            CMPIUint64 *snapshotReserve,
                                            CMPIUint64 *spaceReserve, CMPIUint64 *snapshotUsed,
                                            CMPIUint64 *fsOverhead) {
    // Adds the figures of the volumes inside the aggregate to the caller's totals, whereas
    // getUtilDrilldownDataByAggregate sets the figures of the aggregate itself. The caller must
    // give the four totals a starting value.
    kvr::guardCall(broker, status, [&] {
        const Drilldown sums{snapshotReserve, spaceReserve, snapshotUsed, fsOverhead};
        VolumeList volumes;
        if (!aggregateVolumes(broker, status, filer, aggr, volumes, kNoMemory))
            return;
        forEach<const VolumeInfo>(volumes.list, [&](const VolumeInfo *v) {
            if (!isOnline(v))
                return true;
            // Read into locals first, so a volume goes into the four totals completely or not at
            // all. A failed read ends the walk with an error, where addVolumesSnapshotArea would
            // end without one.
            CMPIUint64 a = 0, b = 0, c = 0, d = 0;
            if (!getVolumeDrilldownFigures(broker, status, server, "volume", v->name, &a, &b,
                                           &c, &d))
                return false;
            sums.add(a, b, c, d);
            return true;
        });
    });
}

void getDrilldownDataBySystem(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                              cxServerInfo *server, CMPIUint64 *snapshotReserve,
                              CMPIUint64 *spaceReserve, CMPIUint64 *snapshotUsed,
                              CMPIUint64 *fsOverhead) {
    kvr::guardCall(broker, status, [&] {
        const Drilldown sums{snapshotReserve, spaceReserve, snapshotUsed, fsOverhead};
        AggregateList aggregates;
        if (!allAggregates(broker, status, filer, aggregates, "Insufficient memory"))
            return;
        // Uses the aggregates' own reserves, not those of their volumes. The first failure stops
        // the walk and leaves the earlier aggregates in the totals, so the status decides whether
        // they can be used.
        forEach<const AggregateInfo>(aggregates.list, [&](const AggregateInfo *aggr) {
            CMPIUint64 a = 0, b = 0, c = 0, d = 0;
            getUtilDrilldownDataByAggregate(broker, status, filer, server, aggr, &a, &b, &c, &d);
            if (!ok(status))
                return false;
            sums.add(a, b, c, d);
            return true;
        });
    });
}

void getRightSizeBytesFromAggregate(const CMPIBroker *broker, CMPIStatus *status,
                                    const Filer *filer, const AggregateInfo *aggr,
                                    CMPIUint64 *out) {
    // The disk list here still includes broken disks, and rightSize drops them. *out is written
    // only when the disks could be read.
    kvr::guardCall(broker, status, [&] {
        DiskList disks;
        if (aggregateDisks(broker, status, filer, aggr, disks, kNoMemory))
            rightSize(disks.list, out);
    });
}

void getRightSizeBytesFromSystem(const CMPIBroker *broker, CMPIStatus *status,
                                 const Filer *filer, CMPIUint64 *out) {
    kvr::guardCall(broker, status, [&] {
        // Keeps broken disks out at the query already; the test in rightSize then finds none to
        // skip, and the result follows the same rule as for one aggregate.
        static const char *exclude[] = {"broken", nullptr};
        DiskList disks;
        if (allDisks(broker, status, filer, disks, nullptr, exclude, kNoMemory))
            rightSize(disks.list, out);
    });
}

} // extern "C"
