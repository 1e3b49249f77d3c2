// The storage layout getters: one connection per call, records built from the filer's list
// replies and filtered here. Inside, a failure is thrown and turned into the status at the C
// boundary, so that no partial list ever reaches a caller.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "element.h"
#include "internal.h"
#include "kalixi_storage.h"

namespace {

// Carries a failure's text from deep inside a getter to the C boundary. A getter runs its body
// inside guarded; Session, Fields and LocalList throw through failWith, guarded stores the text in
// the caller's status and returns the default result, and unwinding frees the connection, the
// reply and the records built so far. It is not a std::exception, so guarded needs a handler of
// its own for it.
struct Failure {
    std::string text;
};

[[noreturn]] void failWith(std::string text) {
    throw Failure{std::move(text)};
}

// Whether a reply is a failure with that error number: an answer to some callers, read before
// anything is thrown.
bool failedWith(const cxElement *out, int errnum) {
    // The status is read first, so the number of a passed reply is not looked at. Callers use this
    // on the result of send, before passed would throw.
    return checkResultStatus(out) != 1 && getResultErrorNum(out) == errnum;
}

// Runs body; a thrown failure becomes the status and the result def.
template <class T, class F>
T guarded(KALIXStatus *status, T def, F &&body) {
    // def is what the caller sees on failure: 0, NULL, or -1 where 0 is already an answer. The
    // bad_alloc handler stands before the one for std::exception, its base class, which would
    // otherwise take it.
    try {
        return body();
    } catch (const Failure &f) {
        kvr::fail(status, f.text);
    } catch (const std::bad_alloc &) {
        kvr::fail(status, "Insufficient memory");
    } catch (const std::exception &e) {
        kvr::fail(status, e.what());
    }
    return def;
}

// Copies into memory that kvrfree releases, so the records can be handed to C callers. NULL stays
// NULL and marks an absent optional field; running out of memory throws, so the two cannot be
// confused.
char *dup(const char *s) {
    if (s == nullptr) return nullptr;
    char *p = kvrstrdup(s);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

char *dup(const std::string &s) {
    char *p = kvr::dupString(s);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

template <class T>
T *newRecord() {
    // The record must start zeroed: its free function may run after just some of the fields were
    // read, and the pointers not yet set must then be NULL.
    T *r = static_cast<T *>(kvrcalloc(1, sizeof(T)));
    if (r == nullptr) throw std::bad_alloc();
    return r;
}

// A list this code fills before handing it over; freed with its elements unless released.
struct LocalList {
    KVRList *list;
    KVRFreeFunc freeFunc;
    // When the constructor throws, the destructor does not run, so a failed KVRList_new leaves
    // nothing to free. f must match the element type, since it frees what is still in the list on
    // unwinding.
    explicit LocalList(KVRFreeFunc f) : list(KVRList_new()), freeFunc(f) {
        if (list == nullptr) throw std::bad_alloc();
    }
    LocalList(const LocalList &) = delete;
    LocalList &operator=(const LocalList &) = delete;
    ~LocalList() { KVRList_free(list, freeFunc); }
    // Appends an element that is already owned by a guard; the list owns it afterwards.
    template <class T, class D>
    void append(std::unique_ptr<T, D> &elem) {
        // The guard lets go only after the append succeeded. Releasing it earlier would leak the
        // element when KVRList_append fails.
        if (!KVRList_append(list, elem.get())) throw std::bad_alloc();
        elem.release();
    }
    void appendText(const std::string &s) {
        std::unique_ptr<char, void (*)(void *)> t(dup(s), kvrfree);
        append(t);
    }
    // Gives the list to the caller and clears the member, so the destructor no longer frees the
    // elements.
    KVRList *release() {
        KVRList *l = list;
        list = nullptr;
        return l;
    }
    // Moves everything into dst (which must exist).
    void mergeInto(KVRList *dst) {
        // The merge is the last step of a getter, after the whole reply was read, so dst stays as
        // it was when something fails earlier.
        if (!KVRList_merge(dst, list)) failWith("No list given");
    }
};

// Getters call this before they open a connection, so a missing list costs no request.
void checkList(const KVRList *list) {
    if (list == nullptr) failWith("No list given");
}

// One management connection, made from the Filer record.
class Session {
public:
    // Opens a connection that the destructor closes. owned_ is set last, after conn_ is known to
    // be there; if the constructor throws, the destructor does not run and there is nothing to
    // close.
    explicit Session(const Filer *filer) {
        if (filer == nullptr || filer->mHost == nullptr) failWith("No filer given");
        conn_ = _createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                  filer->mComType, filer->mPort, __FILE__, __LINE__);
        if (conn_ == nullptr) failWith(std::string("Failed to create server connection to ") + filer->mHost);
        owned_ = true;
    }
    // Borrows the caller's connection: owned_ stays false and the destructor leaves it open, as
    // GetVolumeReserveInfo needs.
    explicit Session(cxServerInfo *conn) : conn_(conn) {
        if (conn_ == nullptr) failWith("No server connection given");
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() {
        if (owned_) destroyServerInfo(conn_);
    }

    std::string where() const {
        return std::string(getServerInfoHost(conn_)) + ":" + std::to_string(getServerInfoPort(conn_));
    }

    // The passed result of one request; a failed one is thrown with the filer's reason.
    std::unique_ptr<cxElement> call(const char *api,
                                    std::initializer_list<std::pair<const char *, const char *>> inputs = {}) {
        std::unique_ptr<cxElement> out = send(api, inputs);
        passed(out.get(), api);
        return out;
    }

    // The result of one request, passed or failed, for a caller to whom one failure is an answer.
    std::unique_ptr<cxElement> send(const char *api,
                                    std::initializer_list<std::pair<const char *, const char *>> inputs = {}) {
        std::unique_ptr<cxElement> req(_createElement(api, __FILE__, __LINE__));
        if (!req) throw std::bad_alloc();
        for (const auto &in : inputs)
            if (!addStringElement(req.get(), in.first, in.second)) failWith(std::string("Invalid input ") + in.first);
        // req still owns the request after the call and frees it on return. out owns the reply,
        // and pointers read from it are valid only as long as it lives.
        std::unique_ptr<cxElement> out(_invokeServerElement(conn_, req.get(), __FILE__, __LINE__));
        if (!out) throw std::bad_alloc();
        return out;
    }

    // Throws the filer's reason when out failed.
    void passed(const cxElement *out, const char *api) const {
        if (checkResultStatus(out) == 1) return;
        char *why = getErrorWithIP(out, conn_);
        // why is copied into text before it is freed, and freed before the throw, since failWith
        // does not return.
        std::string text = why != nullptr ? why : where() + ": " + api + " failed";
        kvrfree(why);
        failWith(text);
    }

private:
    cxServerInfo *conn_ = nullptr;
    bool owned_ = false;
};

// Typed reads of one reply element; a value that does not read is a failure, never a guess.
class Fields {
public:
    // Holds bare pointers to the element and the API name; both must outlive it. The API name is
    // used just for the error text.
    Fields(const cxElement *e, const char *api) : e_(e), api_(api) {}

    const char *text(const char *name) const { return getStringElement(e_, name); }
    // For fields a record cannot do without: an absent one throws through bad. An empty text is
    // present and passes.
    std::string need(const char *name) const {
        const char *t = text(name);
        if (t == nullptr) bad(name, "missing");
        return t;
    }
    // An absent field gives def, a present one must be a plain decimal number. strtoull by itself
    // would skip leading blanks and turn "-1" into 18446744073709551615, so the first character
    // has to be a digit; "12k" and "" are rejected too, and errno catches values beyond 64 bits.
    uint64_t u64(const char *name, uint64_t def = 0) const {
        const char *t = text(name);
        if (t == nullptr) return def;
        if (*t < '0' || *t > '9') bad(name, t);
        char *end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(t, &end, 10);
        if (errno != 0 || *end != '\0') bad(name, t);
        return v;
    }
    uint64_t needU64(const char *name) const {
        if (text(name) == nullptr) bad(name, "missing");
        return u64(name);
    }
    // The range is checked before the cast: 70000 would otherwise be stored as 4464. def fits the
    // type, so a value that fails came from the reply and text(name) is not NULL.
    unsigned short u16(const char *name, unsigned short def = 0) const {
        uint64_t v = u64(name, def);
        if (v > 65535) bad(name, text(name));
        return static_cast<unsigned short>(v);
    }
    uint32_t u32(const char *name) const {
        uint64_t v = u64(name);
        if (v > UINT32_MAX) bad(name, text(name));
        return static_cast<uint32_t>(v);
    }
    int i32(const char *name, int def = 0) const {
        uint64_t v = u64(name, static_cast<uint64_t>(def < 0 ? 0 : def));
        if (v > INT_MAX) bad(name, text(name));
        return static_cast<int>(v);
    }
    int needI32(const char *name) const {
        if (text(name) == nullptr) bad(name, "missing");
        return i32(name);
    }
    // Accepts exactly "true" or "false"; "1" or "TRUE" throws. No return is needed after bad,
    // which does not come back.
    bool flag(const char *name, bool def = false) const {
        const char *t = text(name);
        if (t == nullptr) return def;
        if (std::strcmp(t, "true") == 0) return true;
        if (std::strcmp(t, "false") == 0) return false;
        bad(name, t);
    }
    const cxElement *child(const char *name) const { return getChildElement(e_, name); }

    // The children called item of the list child listName (which must be there).
    std::vector<const cxElement *> items(const char *listName, const char *item) const {
        const cxElement *l = child(listName);
        // A missing list throws while a list without matching children gives an empty vector.
        // Callers for which the list is optional test child first. The pointers belong to the
        // reply.
        if (l == nullptr) bad(listName, "missing");
        std::vector<const cxElement *> out;
        for (const auto &c : l->children)
            if (c->name == item) out.push_back(c.get());
        return out;
    }

    // Extent status values of the child listName, each a separately allocated u16.
    KVRList *statusList(const char *listName) const {
        // An absent child gives an empty list, not NULL, and children not called status are
        // skipped.
        LocalList list(kvrfree);
        if (const cxElement *l = child(listName)) {
            for (const auto &c : l->children) {
                if (c->name != "status") continue;
                const char *t = c->text.c_str();
                char *end = nullptr;
                errno = 0;
                unsigned long n = std::strtoul(t, &end, 10);
                // strtoul has already run here, but its result counts only if the text starts with
                // a digit, was used up to its end and fits 16 bits.
                if (*t < '0' || *t > '9' || errno != 0 || *end != '\0' || n > 65535) bad(listName, t);
                std::unique_ptr<unsigned short, void (*)(void *)> p(
                    static_cast<unsigned short *>(kvrcalloc(1, sizeof(unsigned short))), kvrfree);
                if (!p) throw std::bad_alloc();
                *p = static_cast<unsigned short>(n);
                list.append(p);
            }
        }
        return list.release();
    }

    [[noreturn]] void bad(const char *name, const char *value) const {
        failWith(std::string("Invalid ") + name + " (" + (value ? value : "") + ") in the " + api_ + " reply");
    }

private:
    const cxElement *e_;
    const char *api_;
};

bool inList(const char *value, const char **list) {
    // list is an array ended by a NULL pointer. A NULL list matches nothing, which suits an
    // exclude list; getDiskInfo has to test a NULL include list itself, as there it means no
    // limit.
    if (list == nullptr || value == nullptr) return false;
    for (const char **p = list; *p != nullptr; ++p)
        if (std::strcmp(*p, value) == 0) return true;
    return false;
}

KVRList *copyU16List(const KVRList *src) {
    LocalList out(kvrfree);
    for (KVRListIter *pos = KVRList_getFirst(src); pos != nullptr; pos = KVRList_getNext(src, pos)) {
        const auto *v = static_cast<const unsigned short *>(KVRList_getElement(pos));
        std::unique_ptr<unsigned short, void (*)(void *)> p(
            static_cast<unsigned short *>(kvrcalloc(1, sizeof(unsigned short))), kvrfree);
        if (!p) throw std::bad_alloc();
        *p = *v;
        out.append(p);
    }
    return out.release();
}

// ---- Free functions of the records ---------------------------------------------------------

void freeSysInfo(KALIXSysInfo *i) {
    if (i == nullptr) return;
    for (char *t : {i->mSysName, i->mSysId, i->mSerialNumber, i->mModel, i->mVendorID, i->mMachineType,
                    i->mRevision, i->mPartnerSysId, i->mPartnerSysName, i->mCPUType})
        kvrfree(t);
    kvrfree(i);
}

// Takes void * so that it can be passed as a KVRFreeFunc; the same function serves a single record
// in a Guard and the elements of a LocalList.
void freeBattery(void *p) {
    auto *b = static_cast<BatteryInfo *>(p);
    if (b == nullptr) return;
    kvrfree(b->elementName);
    kvrfree(b->description);
    kvrfree(b);
}

void freeManifest(void *p) {
    auto *m = static_cast<StatsManifestInfo *>(p);
    if (m == nullptr) return;
    kvrfree(m->mName);
    KVRList_free(m->mCounters, kvrfree);
    kvrfree(m);
}

void freeAggregate(void *p) {
    auto *a = static_cast<AggregateInfo *>(p);
    if (a == nullptr) return;
    kvrfree(a->mName);
    kvrfree(a->mUUID);
    kvrfree(a->mState);
    kvrfree(a->mRaidType);
    kvrfree(a->mMirrorStatus);
    KVRList_free(a->mExtentStatus, kvrfree);
    kvrfree(a);
}

void freeSnapshot(void *p) {
    auto *s = static_cast<SnapshotInfo *>(p);
    if (s == nullptr) return;
    kvrfree(s->mName);
    kvrfree(s->mContainingVolume);
    kvrfree(s->mDependency);
    kvrfree(s);
}

void freeQTree(void *p) {
    auto *q = static_cast<QTreeInfo *>(p);
    if (q == nullptr) return;
    kvrfree(q->mName);
    kvrfree(q->mVolume);
    kvrfree(q->mSecurityStyle);
    kvrfree(q->mOpLocks);
    kvrfree(q->mStatus);
    kvrfree(q);
}

void freePlex(PlexInfo *p) {
    if (p == nullptr) return;
    kvrfree(p->mName);
    kvrfree(p->mAggregate);
    kvrfree(p->mAggregateUUID);
    kvrfree(p->mState);
    KVRList_free(p->mExtentStatus, kvrfree);
    KVRList_free(p->mRaidNames, kvrfree);
    kvrfree(p);
}

template <class T>
using Guard = std::unique_ptr<T, void (*)(void *)>;

// Sends the list request api and hands each child item of the reply's listName to each.
template <class F>
void forEachItem(Session &s, const char *api, const char *listName, const char *item, F &&each) {
    // reply must be a named variable here: the vector from items holds bare pointers into it, and
    // they are used until the loop ends. The Fields object may go earlier, as the pointers do not
    // refer to it.
    auto reply = s.call(api);
    for (const cxElement *e : Fields(reply.get(), api).items(listName, item)) each(e);
}

// Moves the records of all that keep accepts into out, in order; the rest stay in all.
template <class T, class P>
void moveMatching(LocalList &all, LocalList &out, KVRFreeFunc freeFunc, P &&keep) {
    // pos moves on in one of two ways: a rejected record is stepped over with KVRList_getNext, an
    // accepted one is taken out by KVRList_removeIter, which gets the address of pos because the
    // loop relies on it to move to the following element.
    KVRListIter *pos = KVRList_getFirst(all.list);
    while (pos != nullptr) {
        if (!keep(static_cast<const T *>(KVRList_getElement(pos)))) {
            pos = KVRList_getNext(all.list, pos);
            continue;
        }
        // Between the two lists the record belongs to g, so it is freed if the append throws.
        Guard<T> g(static_cast<T *>(KVRList_removeIter(all.list, &pos)), freeFunc);
        out.append(g);
    }
}

// ---- Readers of the list replies --------------------------------------------------------------

Guard<AggregateInfo> readAggregate(const cxElement *e) {
    Fields f(e, "aggr-list-info");
    Guard<AggregateInfo> a(newRecord<AggregateInfo>(), freeAggregate);
    a->mName = dup(f.need("name"));
    a->mUUID = dup(f.need("uuid"));
    // An unknown type fails the whole request, since the type filter of getAggregateInfo could not
    // place the record.
    std::string type = f.need("type");
    if (type == "aggr") a->mType = AGGREGATE_TYPE_AGGR;
    else if (type == "trad") a->mType = AGGREGATE_TYPE_TRAD;
    else f.bad("type", type.c_str());
    a->mState = dup(f.text("state"));
    a->mRaidType = dup(f.text("raid-type"));
    // An absent RAID type is compared as an empty text, which leaves the three flags false.
    const char *raid = a->mRaidType != nullptr ? a->mRaidType : "";
    a->mIsRaid0 = std::strcmp(raid, "raid0") == 0;
    a->mIsRaid4 = std::strcmp(raid, "raid4") == 0;
    a->mIsRaidQX = std::strcmp(raid, "raid_qx") == 0;
    a->mIsReconstruct = f.flag("is-reconstructing");
    a->mMirrorStatus = dup(f.text("mirror-status"));
    a->mSizeTotal = f.u64("size-total");
    a->mSizeUsed = f.u64("size-used");
    a->mSizeAvailable = f.u64("size-available");
    a->mDiskCount = f.i32("disk-count");
    a->mPlexCount = f.i32("plex-count");
    a->mVolumeCount = f.i32("volume-count");
    a->mIsGrowing = f.flag("is-growing");
    a->mIsInitializing = f.flag("is-initializing");
    // Exactly "online" counts; an absent state or another word means not on line.
    a->mOnline = a->mState != nullptr && std::strcmp(a->mState, "online") == 0;
    a->mDataRedundancy = f.u32("data-redundancy");
    a->mPackageRedundancy = f.u32("package-redundancy");
    a->mHealthState = f.u16("health-state");
    a->mExtentStatus = f.statusList("extent-status");
    return a;
}

// Reads every aggregate and traditional volume; the records stay in the local list.
void fetchAggregates(Session &s, LocalList &out) {
    forEachItem(s, "aggr-list-info", "aggregates", "aggr-info", [&](const cxElement *e) {
        auto a = readAggregate(e);
        out.append(a);
    });
}

// Name and volume are required, as getVolumeInfo joins snapshots to volumes by the volume's name;
// absent numbers are stored as 0.
Guard<SnapshotInfo> readSnapshot(const cxElement *e) {
    Fields f(e, "snapshot-list-info");
    Guard<SnapshotInfo> s(newRecord<SnapshotInfo>(), freeSnapshot);
    s->mName = dup(f.need("name"));
    s->mContainingVolume = dup(f.need("volume"));
    s->mBlockSize = f.u64("block-size");
    s->mAccessTime = f.u32("access-time");
    s->mBusy = f.flag("busy");
    s->mCumulativePercentageOfTotalBlocks = f.u32("cumulative-percentage-of-total-blocks");
    s->mCumulativePercentageOfUsedBlocks = f.u32("cumulative-percentage-of-used-blocks");
    s->mPercentageOfTotalBlocks = f.u32("percentage-of-total-blocks");
    s->mPercentageOfUsedBlocks = f.u32("percentage-of-used-blocks");
    s->mCumulativeTotal = f.u64("cumulative-total");
    s->mDependency = dup(f.text("dependency"));
    return s;
}

// Appends the snapshots of volume (every volume for NULL) to out.
void fetchSnapshots(Session &s, const char *volume, LocalList &out) {
    forEachItem(s, "snapshot-list-info", "snapshots", "snapshot-info", [&](const cxElement *e) {
        auto snap = readSnapshot(e);
        // The whole list is read and filtered here, so a snapshot of another volume that does not
        // read also fails the call. A rejected snapshot is freed by its guard.
        if (passesStringFilter(volume, snap->mContainingVolume)) out.append(snap);
    });
}

Guard<VolumeInfo> readVolume(const cxElement *e) {
    Fields f(e, "volume-list-info");
    Guard<VolumeInfo> v(newRecord<VolumeInfo>(), freeVolume);
    v->name = dup(f.need("name"));
    v->uuid = dup(f.need("uuid"));
    std::string type = f.need("type");
    if (type == "flex") v->type = VOLUME_TYPE_FLEX;
    else if (type == "trad") v->type = VOLUME_TYPE_TRAD;
    else f.bad("type", type.c_str());
    // A traditional volume is its own aggregate, so its name stands in for the aggregate field: a
    // volume "vol0" of type trad gets aggregate "vol0" whatever the reply says.
    v->aggregate = dup(v->type == VOLUME_TYPE_TRAD ? f.text("name") : f.text("aggregate"));
    v->state = dup(f.text("state"));
    v->raidstatus = dup(f.text("raid-status"));
    v->isroot = f.flag("is-root");
    v->isIrongate = f.flag("is-irongate");
    v->sizetotal = f.u64("size-total");
    v->sizeused = f.u64("size-used");
    v->sizeavail = f.u64("size-available");
    v->spacereserveenabled = f.flag("space-reserve-enabled");
    v->spacereserve = dup(f.text("space-reserve"));
    // Allocated for each volume, with or without figures, and hung on v at once so that freeVolume
    // releases it when a later read throws. mValid stays 0 until a reserve child is found, and
    // GetQuorvelumeReserveInfo refuses such a record.
    v->mRawVolumeReserveInfo = newRecord<VolumeReserveRaw>();
    VolumeReserveRaw *raw = v->mRawVolumeReserveInfo;
    raw->mSizeTotal = v->sizetotal;
    raw->mSizeUsed = v->sizeused;
    if (const cxElement *r = f.child("reserve")) {
        // A field name can occur on both levels, as space-reserve does: a text in the volume, a
        // number in the reserve child. rf reads the child.
        Fields rf(r, "volume-list-info");
        raw->mValid = 1;
        raw->mSpaceReserve = rf.u64("space-reserve");
        raw->mSnapshotReserve = rf.u64("snapshot-reserve");
        raw->mSnapshotUsed = rf.u64("snapshot-used");
        raw->mFsOverhead = rf.u64("fs-overhead");
        raw->mSnapshotReservePercent = rf.u32("snapshot-reserve-percent");
    }
    return v;
}

void fetchVolumes(Session &s, LocalList &out) {
    forEachItem(s, "volume-list-info", "volumes", "volume-info", [&](const cxElement *e) {
        auto v = readVolume(e);
        out.append(v);
    });
}

Guard<DiskInfo> readDisk(const cxElement *e) {
    Fields f(e, "disk-list-info");
    Guard<DiskInfo> d(newRecord<DiskInfo>(), freeDisk);
    d->mName = dup(f.need("name"));
    // The RAID state is required because getDiskInfo and filerHasSpares select by it.
    d->mRaidState = dup(f.need("raid-state"));
    d->mRaidType = dup(f.text("raid-type"));
    d->mPhysicalSpace = f.u64("physical-space");
    d->mUsedSpace = f.u64("used-space");
    d->mPhysicalBlocks = f.u64("physical-blocks");
    d->mBrokenDetails = dup(f.text("broken-details"));
    d->mDiskRPM = f.i32("rpm");
    d->mIsPrefailed = f.flag("is-prefailed");
    d->mIsReplacing = f.flag("is-replacing");
    d->mDiskType = dup(f.text("type"));
    d->mFirmwareRev = dup(f.text("firmware-revision"));
    d->mVendorID = dup(f.text("vendor-id"));
    d->mSerialNum = dup(f.text("serial-number"));
    d->mDiskModel = dup(f.text("model"));
    d->mAggregate = dup(f.text("aggregate"));
    d->mPlex = dup(f.text("plex"));
    d->mRaidGroup = dup(f.text("raid-group"));
    return d;
}

void fetchDisks(Session &s, LocalList &out) {
    forEachItem(s, "disk-list-info", "disks", "disk-info", [&](const cxElement *e) {
        auto d = readDisk(e);
        out.append(d);
    });
}

// The plex tree, read into plain C++ values; the C records are made from it on demand.
struct RaidGroup {
    std::string name;
    std::vector<std::string> disks;
};

struct Plex {
    // Points into PlexTree::reply, for the fields makePlexInfo reads later. It stays valid when
    // the tree is moved, as the move hands over the reply without relocating its elements.
    const cxElement *elem;
    std::string name, aggregate, aggregateUUID;
    std::vector<RaidGroup> groups;
};

struct PlexTree {
    std::unique_ptr<cxElement> reply;
    std::vector<Plex> plexes;
};

// The connection is closed when this returns; the tree lives on by itself because it owns the
// reply.
PlexTree fetchPlexes(const Filer *filer) {
    Session s(filer);
    PlexTree t;
    t.reply = s.call("plex-list-info");
    for (const cxElement *e : Fields(t.reply.get(), "plex-list-info").items("plexes", "plex-info")) {
        Fields f(e, "plex-list-info");
        Plex p{e, f.need("name"), f.need("aggregate"), f.need("aggregate-uuid"), {}};
        // items throws when the list is missing, so the test makes a plex without RAID groups a
        // valid one. The disks of a group are treated the same way.
        if (f.child("raid-groups") != nullptr) {
            for (const cxElement *g : f.items("raid-groups", "raid-group-info")) {
                Fields gf(g, "plex-list-info");
                RaidGroup rg{gf.need("name"), {}};
                if (gf.child("disks") != nullptr)
                    for (const cxElement *d : gf.items("disks", "disk-name")) rg.disks.push_back(d->text);
                p.groups.push_back(std::move(rg));
            }
        }
        t.plexes.push_back(std::move(p));
    }
    return t;
}

// Reads the plex tree, lets fill pick names from it and hands them all to list, or none.
template <class F>
int appendPlexTexts(const Filer *filer, KVRList *list, F &&fill) {
    // The texts go to out first, so a failure inside fill leaves list untouched. fill may choose
    // nothing; the result is still 1.
    PlexTree t = fetchPlexes(filer);
    LocalList out(kvrfree);
    fill(t, out);
    out.mergeInto(list);
    return 1;
}

bool ofAggregate(const Plex &p, const char *aggregate) {
    return aggregate != nullptr && (p.aggregate == aggregate || p.aggregateUUID == aggregate);
}

// Returns a pointer into t, valid as long as the tree is. Of plexes with the same name the first
// wins, and a NULL name matches none.
const Plex *findPlex(const PlexTree &t, const char *name) {
    if (name == nullptr) return nullptr;
    for (const Plex &p : t.plexes)
        if (p.name == name) return &p;
    return nullptr;
}

PlexInfo *makePlexInfo(const Plex &p) {
    // The remaining fields are read here and not in fetchPlexes, so a bad number in one plex does
    // not fail the calls that want just names.
    Fields f(p.elem, "plex-list-info");
    std::unique_ptr<PlexInfo, void (*)(PlexInfo *)> r(newRecord<PlexInfo>(), freePlex);
    r->mName = dup(p.name);
    r->mAggregate = dup(p.aggregate);
    r->mAggregateUUID = dup(p.aggregateUUID);
    r->mState = dup(f.text("state"));
    r->mExtentStatus = f.statusList("extent-status");
    r->mPackageRedundancy = f.u16("package-redundancy");
    // The count is stored in 16 bits, where 65536 groups would become 0.
    if (p.groups.size() > 65535) f.bad("raid-groups", "too many");
    r->mNumRaids = static_cast<unsigned short>(p.groups.size());
    r->mNumberOfBlocks = f.u64("number-of-blocks");
    r->mConsumableBlocks = f.u64("consumable-blocks");
    r->mHealthState = f.u16("health-state");
    // names stays separate until it is complete, so a failed copy frees the ones made before it.
    LocalList names(kvrfree);
    for (const RaidGroup &g : p.groups) names.appendText(g.name);
    r->mRaidNames = names.release();
    return r.release();
}

const char *guaranteeVolume = "volume";

// Addition that stops at the largest value: UINT64_MAX - 1 plus 5 gives UINT64_MAX and not 3. The
// test subtracts, so it cannot overflow itself.
uint64_t satAdd(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

void put(uint64_t *out, uint64_t v) {
    if (out != nullptr) *out = v;
}

// An absent health-state is read as 0 and is not in this set, so it does not take part in the
// worst-state search of FilerCache_modifyAggregate.
bool knownHealth(unsigned short h) {
    return h == 5 || h == 10 || h == 15 || h == 20 || h == 25 || h == 30;
}

}  // namespace

extern "C" {

// ---- Identity, failover, batteries, RAID limits, licences, release --------------------------

KALIXSysInfo *getKALIXSysInfo(KALIXStatus *status, const Filer *filer) {
    return guarded<KALIXSysInfo *>(status, nullptr, [&]() -> KALIXSysInfo * {
        Session s(filer);
        std::unique_ptr<KALIXSysInfo, void (*)(KALIXSysInfo *)> info(newRecord<KALIXSysInfo>(), freeSysInfo);
        std::unique_ptr<cxElement> reply = s.send("system-get-info");
        // A filer that cannot be reached is off line, which callers wait out; anything the filer
        // itself answered stays a failure.
        if (failedWith(reply.get(), CX_ERR_TRANSPORT)) {
            // This is a success for the caller: a record with mOnline 0 and the identity taken
            // from the Filer record, as there is no reply to read it from. The other fields stay
            // zeroed.
            info->mOnline = 0;
            info->mSysId = dup(filer->mFilerID);
            info->mSysName = dup(filer->mHost);
            return info.release();
        }
        s.passed(reply.get(), "system-get-info");
        const cxElement *si = getChildElement(reply.get(), "system-info");
        if (si == nullptr) failWith(s.where() + ": system-get-info reply has no system-info");
        Fields f(si, "system-get-info");
        info->mSysId = dup(f.need("system-id"));
        info->mSysName = dup(f.text("system-name"));
        info->mOnline = f.flag("online", true) ? 1 : 0;
        info->mSerialNumber = dup(f.text("system-serial-number"));
        info->mModel = dup(f.text("system-model"));
        info->mVendorID = dup(f.text("vendor-id"));
        info->mMachineType = dup(f.text("system-machine-type"));
        info->mRevision = dup(f.text("system-revision"));
        info->mPartnerSysId = dup(f.text("partner-system-id"));
        info->mPartnerSysName = dup(f.text("partner-system-name"));
        info->mCPUType = dup(f.text("cpu-processor-type"));
        info->mNumProcessors = f.i32("number-of-processors");
        info->mMemorySize = f.u64("memory-size");
        info->mSupportsRaidArray = f.flag("supports-raid-array");
        return info.release();
    });
}

void freeKALIXSysInfo(KALIXSysInfo *info) {
    freeSysInfo(info);
}

// NULL has two meanings here: without a failure in status there is no failover service, with one
// the request went wrong.
CFStatus *getCFStatus(const Filer *filer, KALIXStatus *status) {
    return guarded<CFStatus *>(status, nullptr, [&]() -> CFStatus * {
        Session s(filer);
        // A filer without the failover service answers with a failure, on every identity
        // request: it is an answer (no record), not an error.
        std::unique_ptr<cxElement> reply = s.send("cf-status");
        if (failedWith(reply.get(), 13008)) return nullptr;
        s.passed(reply.get(), "cf-status");
        Fields f(reply.get(), "cf-status");
        std::unique_ptr<CFStatus, void (*)(CFStatus *)> cf(newRecord<CFStatus>(), freeCFStatus);
        cf->mStatus = f.flag("is-enabled") ? 1 : 0;
        if (const char *state = f.text("state")) {
            std::string up = state;
            // toupper is undefined for negative values other than EOF, so the character goes
            // through unsigned char. A state "connected" becomes "CONNECTED".
            for (char &c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            cf->mState = dup(up);
        }
        cf->mPartner = dup(f.text("partner-name"));
        return cf.release();
    });
}

void freeCFStatus(CFStatus *cf) {
    if (cf == nullptr) return;
    kvrfree(cf->mState);
    kvrfree(cf->mPartner);
    kvrfree(cf);
}

int getBatteryInfo(const struct _CMPIBroker *, KALIXStatus *status, const Filer *filer, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        Session s(filer);
        LocalList out(freeBattery);
        forEachItem(s, "battery-list-info", "batteries", "battery-info", [&](const cxElement *e) {
            Fields f(e, "battery-list-info");
            Guard<BatteryInfo> b(newRecord<BatteryInfo>(), freeBattery);
            b->elementName = dup(f.need("name"));
            b->description = dup(f.text("description"));
            b->batteryStatus = f.u16("status");
            out.append(b);
        });
        out.mergeInto(list);
        return 1;
    });
}

void freeBatteryInfo(KVRList *list) {
    KVRList_free(list, freeBattery);
}

FilerRAIDConfigInfo *getFilerRAIDConfigInfo(KALIXStatus *status, const Filer *filer) {
    return guarded<FilerRAIDConfigInfo *>(status, nullptr, [&] {
        Session s(filer);
        auto reply = s.call("raid-config-info");
        Fields f(reply.get(), "raid-config-info");
        // The nine limits are read into a local first, so that a missing one throws before there
        // is memory to free.
        FilerRAIDConfigInfo v{};
        v.mMinDisksForRAID_0 = f.needI32("raid0-min-disks");
        v.mDefaultDisksforRAID_0 = f.needI32("raid0-default-disks");
        v.mMaxDisksForRAID_0 = f.needI32("raid0-max-disks");
        v.mMinDisksForRAID_4 = f.needI32("raid4-min-disks");
        v.mDefaultDisksforRAID_4 = f.needI32("raid4-default-disks");
        v.mMaxDisksForRAID_4 = f.needI32("raid4-max-disks");
        v.mMinDisksForRAID_QX = f.needI32("raid-qx-min-disks");
        v.mDefaultDisksforRAID_QX = f.needI32("raid-qx-default-disks");
        v.mMaxDisksForRAID_QX = f.needI32("raid-qx-max-disks");
        FilerRAIDConfigInfo *r = newRecord<FilerRAIDConfigInfo>();
        *r = v;
        return r;
    });
}

void freeFilerRAIDConfigInfo(FilerRAIDConfigInfo *info) {
    kvrfree(info);
}

KVRList *getLicensedServices(const Filer *filer, KALIXStatus *status) {
    return guarded<KVRList *>(status, nullptr, [&] {
        Session s(filer);
        LocalList out(kvrfree);
        forEachItem(s, "license-list-info", "licenses", "license-info", [&](const cxElement *e) {
            Fields f(e, "license-list-info");
            // A licence without the is-licensed field counts as licensed. With no licences the
            // result is an empty list; NULL means failure.
            if (f.flag("is-licensed", true)) out.appendText(f.need("service"));
        });
        return out.release();
    });
}

// Finds the first "major.minor" in the version text and takes a third number if one follows.
// "Release 8.1.2P1" gives 8, 1, 2 and "Build 12 of 8.1" gives 8, 1, 0, since 12 is not followed by
// a dot. The outputs are written only on success, and NULL ones are skipped.
int getSystemVersion(const Filer *filer, KALIXStatus *status, int *major, int *minor, int *micro) {
    return guarded(status, 0, [&] {
        Session s(filer);
        auto reply = s.call("system-get-version");
        std::string v = Fields(reply.get(), "system-get-version").need("version");
        // Reads up to six digits and moves i past them. A seventh digit gives false, which keeps n
        // far inside int; the run is then given up as a whole, because the loop below starts only
        // at a digit that follows no digit.
        auto number = [&](size_t &i, int *out) {
            size_t start = i;
            long n = 0;
            while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])) && i - start < 6)
                n = n * 10 + (v[i++] - '0');
            if (i == start || (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))) return false;
            *out = static_cast<int>(n);
            return true;
        };
        for (size_t i = 0; i < v.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(v[i])) ||
                (i > 0 && std::isdigit(static_cast<unsigned char>(v[i - 1]))))
                continue;
            size_t j = i;
            int a = 0, b = 0, c = 0;
            if (!number(j, &a) || j >= v.size() || v[j] != '.') continue;
            ++j;
            if (!number(j, &b)) continue;
            // A second dot belongs to the number only with a digit behind it, so "8.1." at the end
            // of a sentence reads as 8, 1, 0.
            if (j + 1 < v.size() && v[j] == '.' && std::isdigit(static_cast<unsigned char>(v[j + 1]))) {
                ++j;
                // A third number too long to read is dropped to 0 and does not reject the release.
                if (!number(j, &c)) c = 0;
            }
            if (major) *major = a;
            if (minor) *minor = b;
            if (micro) *micro = c;
            return 1;
        }
        failWith(s.where() + ": no release number in the version \"" + v + "\"");
    });
}

// ---- Aggregates and volumes ---------------------------------------------------------------------

int getAggregateInfo(KALIXStatus *status, const Filer *filer, const char *uuid, const char *name,
                     int type, int, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        if (type < AGGREGATE_TYPE_AGGR || type > AGGREGATE_TYPE_ALL)
            failWith("Invalid aggregate type " + std::to_string(type));
        Session s(filer);
        LocalList all(freeAggregate);
        fetchAggregates(s, all);
        LocalList out(freeAggregate);
        moveMatching<AggregateInfo>(all, out, freeAggregate, [&](const AggregateInfo *a) {
            return passesStringFilter(uuid, a->mUUID) && passesStringFilter(name, a->mName) &&
                   (type == AGGREGATE_TYPE_ALL || a->mType == type);
        });
        out.mergeInto(list);
        return 1;
    });
}

void freeAggregateInfo(KVRList *list) {
    KVRList_free(list, freeAggregate);
}

// Has no status to fill, so NULL stands for both a missing aggregate and exhausted memory.
KVRList *copyAggregateExtentStatus(const AggregateInfo *aggregate) {
    if (aggregate == nullptr) return nullptr;
    try {
        return copyU16List(aggregate->mExtentStatus);
    } catch (...) {
        return nullptr;
    }
}

char *getAggregateUUIDFromDiskName(KALIXStatus *status, const Filer *filer, const char *diskName) {
    return guarded<char *>(status, nullptr, [&]() -> char * {
        if (diskName == nullptr) failWith("No disk name given");
        PlexTree t = fetchPlexes(filer);
        for (const Plex &p : t.plexes)
            for (const RaidGroup &g : p.groups)
                if (std::find(g.disks.begin(), g.disks.end(), diskName) != g.disks.end())
                    return dup(p.aggregateUUID);
        // Not found is an answer, not a failure: NULL is returned and status gets no error. An
        // unknown plex name in getAggregateUUIDFromPlexName does fail.
        return nullptr;
    });
}

char *getAggregateUUIDFromPlexName(KALIXStatus *status, const Filer *filer, const char *plexName) {
    return guarded<char *>(status, nullptr, [&]() -> char * {
        if (plexName == nullptr) failWith("No plex name given");
        PlexTree t = fetchPlexes(filer);
        const Plex *p = findPlex(t, plexName);
        if (p == nullptr) failWith(std::string(filer->mHost) + ": No such plex: " + plexName);
        return dup(p->aggregateUUID);
    });
}

int getVolumeInfo(KALIXStatus *status, const Filer *filer, const char *uuid, const char *name,
                  const char *aggregate, int type, int full, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        if (type < VOLUME_TYPE_FLEX || type > VOLUME_TYPE_ALL)
            failWith("Invalid volume type " + std::to_string(type));
        Session s(filer);
        LocalList all(freeVolume);
        fetchVolumes(s, all);
        LocalList out(freeVolume);
        moveMatching<VolumeInfo>(all, out, freeVolume, [&](const VolumeInfo *v) {
            return passesStringFilter(uuid, v->uuid) && passesStringFilter(name, v->name) &&
                   passesStringFilter(aggregate, v->aggregate) && (type == VOLUME_TYPE_ALL || v->type == type);
        });
        // Snapshots are fetched with one request for the whole filer and then shared out, not with
        // one request per volume; none is sent when no volume matched.
        if (full && !KVRList_isEmpty(out.list)) {
            LocalList snaps(freeSnapshot);
            fetchSnapshots(s, nullptr, snaps);
            for (KVRListIter *vp = KVRList_getFirst(out.list); vp != nullptr; vp = KVRList_getNext(out.list, vp)) {
                auto *v = static_cast<VolumeInfo *>(KVRList_getElement(vp));
                LocalList mine(freeSnapshot);
                // Moving takes the snapshots out of snaps, so each has one owner and later rounds
                // search fewer. What belongs to no chosen volume is freed with snaps.
                moveMatching<SnapshotInfo>(snaps, mine, freeSnapshot, [&](const SnapshotInfo *snap) {
                    return strCompare(snap->mContainingVolume, v->name) == 0;
                });
                // mSnapshots is an empty list for a volume without snapshots, and stays NULL when
                // full was not asked for.
                v->mSnapshots = mine.release();
            }
        }
        out.mergeInto(list);
        return 1;
    });
}

// Also has to free a half-read record from readVolume, whose later fields are still NULL, and one
// from which a yank function has taken a field.
void freeVolume(void *volume) {
    auto *v = static_cast<VolumeInfo *>(volume);
    if (v == nullptr) return;
    kvrfree(v->uuid);
    kvrfree(v->name);
    kvrfree(v->state);
    kvrfree(v->raidstatus);
    kvrfree(v->aggregate);
    kvrfree(v->spacereserve);
    kvrfree(v->mRawVolumeReserveInfo);
    KVRList_free(v->mSnapshots, freeSnapshot);
    kvrfree(v);
}

void freeVolumeInfo(KVRList *list) {
    KVRList_free(list, freeVolume);
}

// Hands the text to the caller, who must free it. The field is cleared so that freeVolume does not
// free the same text again; a second call gives NULL.
static char *yank(char **field) {
    char *t = *field;
    *field = nullptr;
    return t;
}

char *yankVolumeUUID(VolumeInfo *volume) { return volume ? yank(&volume->uuid) : nullptr; }
char *yankVolumeName(VolumeInfo *volume) { return volume ? yank(&volume->name) : nullptr; }
char *yankVolumeState(VolumeInfo *volume) { return volume ? yank(&volume->state) : nullptr; }
char *yankVolumeRAIDStatus(VolumeInfo *volume) { return volume ? yank(&volume->raidstatus) : nullptr; }

// Has no status parameter, so a failure goes to a local one and is dropped: 0 means no spares or
// that the filer could not be asked.
int filerHasSpares(const Filer *filer) {
    KALIXStatus st = KALIX_STATUS_INIT;
    int spares = guarded(&st, 0, [&] {
        Session s(filer);
        LocalList disks(freeDisk);
        fetchDisks(s, disks);
        for (KVRListIter *p = KVRList_getFirst(disks.list); p != nullptr; p = KVRList_getNext(disks.list, p))
            if (strCompare(static_cast<DiskInfo *>(KVRList_getElement(p))->mRaidState, "spare") == 0) return 1;
        return 0;
    });
    clearKALIXStatus(&st);
    return spares;
}

char *getRootVolumeName(KALIXStatus *status, const Filer *filer) {
    return guarded<char *>(status, nullptr, [&] {
        Session s(filer);
        LocalList vols(freeVolume);
        fetchVolumes(s, vols);
        for (KVRListIter *p = KVRList_getFirst(vols.list); p != nullptr; p = KVRList_getNext(vols.list, p)) {
            auto *v = static_cast<VolumeInfo *>(KVRList_getElement(p));
            if (v->isroot) return dup(v->name);
        }
        failWith(s.where() + ": No root volume found");
    });
}

// ---- Disks, plexes and RAID groups ------------------------------------------------------------

int getDiskInfo(KALIXStatus *status, const Filer *filer, const char *name, const char **include,
                const char **exclude, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        Session s(filer);
        LocalList all(freeDisk);
        fetchDisks(s, all);
        LocalList out(freeDisk);
        // exclude is tested last and wins: a state in both lists is left out. An include list
        // without entries lets nothing through, unlike a NULL one.
        moveMatching<DiskInfo>(all, out, freeDisk, [&](const DiskInfo *d) {
            return passesStringFilter(name, d->mName) && (include == nullptr || inList(d->mRaidState, include)) &&
                   !inList(d->mRaidState, exclude);
        });
        out.mergeInto(list);
        return 1;
    });
}

void freeDisk(void *disk) {
    auto *d = static_cast<DiskInfo *>(disk);
    if (d == nullptr) return;
    for (char *t : {d->mName, d->mRaidState, d->mRaidType, d->mBrokenDetails, d->mDiskType, d->mFirmwareRev,
                    d->mVendorID, d->mSerialNum, d->mDiskModel, d->mAggregate, d->mPlex, d->mRaidGroup})
        kvrfree(t);
    kvrfree(d);
}

void freeDiskInfo(KVRList *list) {
    KVRList_free(list, freeDisk);
}

// The two unnamed pointers are ignored. An aggregate that matches no plex gives 1 and adds
// nothing; disks come in the order of plex, RAID group and disk in the reply.
int getAllDiskNames(KALIXStatus *status, const Filer *filer, const char *aggregate, const void *,
                    const void *, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        if (aggregate == nullptr) failWith("No aggregate given");
        return appendPlexTexts(filer, list, [&](const PlexTree &t, LocalList &out) {
            for (const Plex &p : t.plexes)
                if (ofAggregate(p, aggregate))
                    for (const RaidGroup &g : p.groups)
                        for (const std::string &d : g.disks) out.appendText(d);
        });
    });
}

int getAllDiskNamesInRAID(KALIXStatus *status, const Filer *filer, const char *raidName, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        if (raidName == nullptr) failWith("No RAID group given");
        return appendPlexTexts(filer, list, [&](const PlexTree &t, LocalList &out) {
            // The search goes on after a match, so groups of the same name in several plexes all
            // add their disks. getPlexFromRAIDName stops at the first.
            for (const Plex &p : t.plexes)
                for (const RaidGroup &g : p.groups)
                    if (g.name == raidName)
                        for (const std::string &d : g.disks) out.appendText(d);
        });
    });
}

int getAllPlexNames(KALIXStatus *status, const Filer *filer, const void *, const void *, const void *,
                    KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        return appendPlexTexts(filer, list, [&](const PlexTree &t, LocalList &out) {
            for (const Plex &p : t.plexes) out.appendText(p.name);
        });
    });
}

int getAllPlexNamesInAggregate(KALIXStatus *status, const Filer *filer, const char *aggregate, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        if (aggregate == nullptr) failWith("No aggregate given");
        return appendPlexTexts(filer, list, [&](const PlexTree &t, LocalList &out) {
            for (const Plex &p : t.plexes)
                if (ofAggregate(p, aggregate)) out.appendText(p.name);
        });
    });
}

int getAllRAIDNamesInPlex(KALIXStatus *status, const Filer *filer, const char *plexName, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        if (plexName == nullptr) failWith("No plex name given");
        return appendPlexTexts(filer, list, [&](const PlexTree &t, LocalList &out) {
            // An unknown plex gives 1 with nothing added, whereas getPlexInfo reports it as a
            // failure.
            if (const Plex *p = findPlex(t, plexName))
                for (const RaidGroup &g : p->groups) out.appendText(g.name);
        });
    });
}

char *getPlexFromRAIDName(KALIXStatus *status, const Filer *filer, const char *raidName) {
    return guarded<char *>(status, nullptr, [&]() -> char * {
        if (raidName == nullptr) failWith("No RAID group given");
        PlexTree t = fetchPlexes(filer);
        for (const Plex &p : t.plexes)
            for (const RaidGroup &g : p.groups)
                if (g.name == raidName) return dup(p.name);
        return nullptr;
    });
}

PlexInfo *getPlexInfo(KALIXStatus *status, const Filer *filer, const char *plexName, int) {
    return guarded<PlexInfo *>(status, nullptr, [&] {
        if (plexName == nullptr) failWith("No plex name given");
        PlexTree t = fetchPlexes(filer);
        const Plex *p = findPlex(t, plexName);
        if (p == nullptr) failWith(std::string(filer->mHost) + ": No such plex: " + plexName);
        // The record is built while t is still alive, as p and its element point into it.
        return makePlexInfo(*p);
    });
}

void freePlexInfo(PlexInfo *plex) {
    freePlex(plex);
}

// 0 also comes back when the plexes could not be read; the failure in status tells the difference.
int doesPlexExist(KALIXStatus *status, const Filer *filer, const char *plexName) {
    return guarded(status, 0, [&] {
        // A missing name is answered with 0 before a connection is opened, and without a failure.
        if (plexName == nullptr) return 0;
        PlexTree t = fetchPlexes(filer);
        return findPlex(t, plexName) != nullptr ? 1 : 0;
    });
}

// ---- Snapshots and qtrees -------------------------------------------------------------------------

int getSnapshotInfo(KALIXStatus *status, const Filer *filer, const char *volume, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        Session s(filer);
        LocalList out(freeSnapshot);
        fetchSnapshots(s, volume, out);
        out.mergeInto(list);
        return 1;
    });
}

void freeSnapshotInfoList(KVRList *list) {
    KVRList_free(list, freeSnapshot);
}

int getQTreeInfo(KALIXStatus *status, const Filer *filer, const char *volume, KVRList *list) {
    return guarded(status, 0, [&] {
        checkList(list);
        Session s(filer);
        LocalList out(freeQTree);
        forEachItem(s, "qtree-list-info", "qtrees", "qtree-info", [&](const cxElement *e) {
            Fields f(e, "qtree-list-info");
            // The filter runs before the record is built, so a qtree it rejects may lack an id or
            // a name without failing the call. readSnapshot works the other way round and reads
            // the record first.
            if (!passesStringFilter(volume, f.text("volume"))) return;
            Guard<QTreeInfo> q(newRecord<QTreeInfo>(), freeQTree);
            q->mID = f.needI32("id");
            q->mName = dup(f.need("name"));
            q->mVolume = dup(f.need("volume"));
            q->mSecurityStyle = dup(f.text("security-style"));
            q->mOpLocks = dup(f.text("oplocks"));
            q->mStatus = dup(f.text("status"));
            out.append(q);
        });
        out.mergeInto(list);
        return 1;
    });
}

void freeQTreeInfo(KVRList *list) {
    KVRList_free(list, freeQTree);
}

// ---- Space and reserve figures ----------------------------------------------------------------------

int GetQuorvelumeReserveInfo(const VolumeReserveRaw *raw, int spaceReserveEnabled, const char *spaceReserve,
                             uint64_t *o1, uint64_t *o2, uint64_t *o3, uint64_t *o4, uint64_t *o5,
                             uint64_t *o6, uint64_t *o7, uint64_t *o8, uint64_t *o9, KALIXStatus *status) {
    // Works on the figures readVolume stored and sends no request. On failure the outputs are left
    // unwritten.
    if (raw == nullptr || !raw->mValid) {
        kvr::fail(status, "The volume reports no space figures (it is not on line)");
        return 0;
    }
    uint64_t reserve = spaceReserveEnabled ? raw->mSpaceReserve : 0;
    uint64_t consumed;
    // With the "volume" guarantee the full size counts as consumed, used or not: size 1000 with
    // snapshot reserve 200 gives 1200 bytes. Otherwise it is the used bytes, plus the larger of
    // snapshot reserve and snapshot use, plus the space reserve: 600, 200, 300 and 100 give 1000.
    if (spaceReserveEnabled && spaceReserve != nullptr && std::strcmp(spaceReserve, guaranteeVolume) == 0)
        consumed = satAdd(raw->mSizeTotal, raw->mSnapshotReserve);
    else
        consumed = satAdd(satAdd(raw->mSizeUsed, std::max(raw->mSnapshotReserve, raw->mSnapshotUsed)), reserve);
    put(o1, raw->mSizeTotal);
    put(o2, reserve);
    put(o3, raw->mSizeUsed);
    put(o4, raw->mSnapshotReserve);
    put(o5, raw->mSnapshotUsed);
    // Consumed bytes are rounded up to 512-byte blocks, the total size for o8 is rounded down:
    // 1200 gives 3 blocks, a total of 1000 gives 1. The remainder test avoids adding 511, which
    // could overflow after satAdd returned its maximum.
    put(o6, consumed / 512 + (consumed % 512 != 0 ? 1 : 0));
    put(o7, raw->mFsOverhead);
    put(o8, raw->mSizeTotal / 512);
    put(o9, raw->mSnapshotReservePercent);
    return 1;
}

int GetVolumeReserveInfo(cxServerInfo *conn, const char *kind, const char *name, uint64_t *o1, uint64_t *o2,
                         uint64_t *o3, uint64_t *o4, uint64_t *o5, uint64_t *o6, uint64_t *o7, uint64_t *o8,
                         uint64_t *o9, char *errorText, int errorTextLength) {
    // The buffer is emptied first, so after a return of 1 it holds an empty string and not what
    // was there before.
    if (errorText != nullptr && errorTextLength > 0) errorText[0] = '\0';
    KALIXStatus st = KALIX_STATUS_INIT;
    int ok = guarded(&st, 0, [&] {
        if (kind == nullptr || (std::strcmp(kind, "aggregate") != 0 && std::strcmp(kind, "volume") != 0))
            failWith(std::string("Invalid reserve kind ") + (kind ? kind : "(none)"));
        if (name == nullptr) failWith("No name given");
        Session s(conn);
        auto reply = s.call("volume-reserve-info", {{"kind", kind}, {"name", name}});
        Fields f(reply.get(), "volume-reserve-info");
        // The nine fields are read before one output is written, so a missing field leaves the
        // outputs alone. The order here must match that of outs.
        uint64_t v[9] = {f.needU64("size-total"), f.needU64("space-reserve"), f.needU64("size-used"),
                         f.needU64("snapshot-reserve"), f.needU64("snapshot-used"), f.needU64("fs-overhead"),
                         f.needU64("size-available"), f.needU64("size-blocks"),
                         f.needU64("snapshot-reserve-percent")};
        uint64_t *outs[9] = {o1, o2, o3, o4, o5, o6, o7, o8, o9};
        for (int i = 0; i < 9; ++i) put(outs[i], v[i]);
        return 1;
    });
    if (!ok && errorText != nullptr && errorTextLength > 0) {
        const char *why = st.mErrString != nullptr ? st.mErrString : "unknown error";
        // One byte is kept for the end mark: with errorTextLength 10 at most 9 bytes of the
        // message are copied.
        size_t n = std::min(std::strlen(why), static_cast<size_t>(errorTextLength - 1));
        std::memcpy(errorText, why, n);
        errorText[n] = '\0';
    }
    clearKALIXStatus(&st);
    return ok;
}

// Solves usable * (a + c/100) + b * 4096 <= size for the largest usable that is a multiple of
// 4096. With size 1048576, a 1, b 1 and c 20 the rest after b is 1044480, divided by 1.2 it is
// 870400, and rounded down 868352.
uint64_t getInverseOffsetSize(uint64_t size, uint64_t a, uint64_t b, uint64_t c) {
    // 0 is taken as 1, which also keeps the divisor from being 0 when c is 0.
    if (a == 0) a = 1;
    // 128 bits are needed because b * 4096 and the product with 100 can exceed 64 bits; the result
    // is not above size, so the final cast loses nothing.
    unsigned __int128 meta = static_cast<unsigned __int128>(b) * 4096u;
    if (meta >= size) return 0;
    unsigned __int128 usable = (static_cast<unsigned __int128>(size) - meta) * 100u /
                               (static_cast<unsigned __int128>(a) * 100u + c);
    usable -= usable % 4096u;
    return static_cast<uint64_t>(usable);
}

int isVolumeOnline(const Filer *filer, const char *deviceID, int kind, KALIXStatus *status) {
    return guarded(status, 0, [&] {
        if (deviceID == nullptr) failWith("No device ID given");
        if (kind != KVR_ONLINE_VOLUME && kind != KVR_ONLINE_VOLUME_CHECK && kind != KVR_ONLINE_AGGREGATE)
            failWith("Invalid on-line test kind " + std::to_string(kind));
        Session s(filer);
        if (kind == KVR_ONLINE_AGGREGATE) {
            LocalList aggrs(freeAggregate);
            fetchAggregates(s, aggrs);
            for (KVRListIter *p = KVRList_getFirst(aggrs.list); p; p = KVRList_getNext(aggrs.list, p)) {
                auto *a = static_cast<AggregateInfo *>(KVRList_getElement(p));
                if (strCompare(a->mUUID, deviceID) == 0) return a->mOnline ? 1 : 0;
            }
            // An unknown ID gives 0 without a failure, the same answer as for an aggregate that is
            // not on line. The volume search below does the same.
            return 0;
        }
        LocalList vols(freeVolume);
        fetchVolumes(s, vols);
        for (KVRListIter *p = KVRList_getFirst(vols.list); p; p = KVRList_getNext(vols.list, p)) {
            auto *v = static_cast<VolumeInfo *>(KVRList_getElement(p));
            if (strCompare(v->uuid, deviceID) == 0) return strCompare(v->state, "online") == 0 ? 1 : 0;
        }
        return 0;
    });
}

// ---- Filer cache --------------------------------------------------------------------------------------

int FilerCache_modifyAggregate(const Filer *filer, const char *aggregateName, KALIXStatus *status) {
    return guarded(status, 0, [&] {
        if (filer == nullptr || filer->mFilerID == nullptr || filer->mFilerID[0] == '\0' || aggregateName == nullptr)
            failWith("FilerCache: no filer or aggregate given");
        // The search keeps the highest known health value and starts at 5, the lowest in the set,
        // so a filer without aggregates gets 5. Values 5, 20 and 12 give 20, as 12 is not known.
        // Every aggregate of the filer counts, not just aggregateName.
        unsigned short worst = 5;
        {
            // The block closes the connection before the cache entry is locked, so that this
            // request to the filer does not run while the lock is held.
            Session s(filer);
            LocalList aggrs(freeAggregate);
            fetchAggregates(s, aggrs);
            for (KVRListIter *p = KVRList_getFirst(aggrs.list); p; p = KVRList_getNext(aggrs.list, p)) {
                unsigned short h = static_cast<AggregateInfo *>(KVRList_getElement(p))->mHealthState;
                if (knownHealth(h) && h > worst) worst = h;
            }
        }
        KALIXStatus lockStatus = KALIX_STATUS_INIT;
        FilerCacheEntry *entry = FilerCache_lockEntry(filer, &lockStatus);
        if (entry == nullptr) {
            // The text is copied before the status that holds it is cleared.
            std::string why = lockStatus.mErrString != nullptr ? lockStatus.mErrString : "FilerCache: entry not available";
            clearKALIXStatus(&lockStatus);
            failWith(why);
        }
        clearKALIXStatus(&lockStatus);
        FilerCache_getFilerSpecificData(entry)->mFileSystemStatus = worst;
        // FilerCache_lockEntry and this call form a pair. Nothing that can throw may be put
        // between them, as unwinding would skip the release.
        FilerCache_releaseEntry(filer);
        return 1;
    });
}

int getStatsManifestInfo(KALIXStatus *status, const Filer *filer, KVRList *list) {
    // -1 is the failure value here because 0 already means that the filer reports no kept
    // manifest.
    return guarded(status, -1, [&] {
        checkList(list);
        Session s(filer);
        const char *api = "perf-manifest-list-info";
        auto reply = s.call(api);
        Fields top(reply.get(), api);
        // An absent kept field reads as false, and list is left as it was.
        if (!top.flag("kept")) return 0;
        LocalList out(freeManifest);
        for (const cxElement *e : top.items("manifests", "manifest-info")) {
            Fields f(e, api);
            Guard<StatsManifestInfo> m(newRecord<StatsManifestInfo>(), freeManifest);
            m->mName = dup(f.need("name"));
            // u16 would read an absent field as 0, so its presence is tested first.
            if (f.text("element-type") == nullptr) f.bad("element-type", "missing");
            m->mElementType = f.u16("element-type");
            // counters is filled outside the record and then handed over, so a manifest without a
            // counters child has an empty list and not NULL.
            LocalList counters(kvrfree);
            if (f.child("counters") != nullptr)
                for (const cxElement *c : f.items("counters", "counter")) counters.appendText(getElementText(c));
            m->mCounters = counters.release();
            out.append(m);
        }
        out.mergeInto(list);
        return 1;
    });
}

void freeStatsManifestInfo(KVRList *list) {
    KVRList_free(list, freeManifest);
}

}  // extern "C"
