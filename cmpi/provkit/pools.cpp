// Concrete pools, the pool setting table and pool capabilities.
//
// A pool's managed space: an aggregate manages its free space plus what its
// volumes consume; a traditional volume its free space plus its LUNs. A
// volume whose reserve figures the filer does not give (off line) is sized
// from the filer's "vol size" command instead, and counts 0 when even that
// answer cannot be read.
#include <kvr_guards.h>

#include "api_util.h"
#include "internal.h"
#include "kvr_pools.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

using kvr::ArgsPtr;
using kvr::CmpiRelease;
using kvr::ArrayPtr;
using kvr::InstancePtr;
using kvr::KStatus;
using kvr::PathPtr;
using kvr::Text;
using kvr::dropStatus;

const char *const kPoolNoMemory = "KALIX_ConcretePool Insufficient memory";
const char *const kPoolNoMemoryCapital = "KALIX_ConcretePool Insufficient Memory";
const char *const kNoMemory = "Insufficient memory";
const char *const kAllocNoMemory = "KALIX_VolumeAllocatedFromPool Insufficient memory";
const char *const kPoolGone = "KALIX_VolumeAllocatedFromPool Pool is no longer available";

// Other functions index this table with the SI_ constants, so row order must follow them: a row
// inserted or moved here without changing the constants makes getConcretePoolSettingFromAggregate
// return the wrong setting. The first column is the name that getConcretePoolSettingByName
// searches for.
const ConcretePoolSetting kSettings[SI_MAX] = {
    {"RAID_0", "raid0", 0, 0, 1},
    {"RAID_4:Unmirrored", "raid4", 0, 1, 1},
    {"RAID_4:Mirrored_degraded", "raid4", 1, 1, 2},
    {"RAID_4:Mirrored", "raid4", 1, 2, 2},
    {"RAID_QX:Unmirrored", "raid_qx", 0, 2, 1},
    {"RAID_QX:Mirrored_degraded", "raid_qx", 1, 2, 2},
    {"RAID_QX:Mirrored", "raid_qx", 1, 4, 2},
};

// ---- Ownership helpers ----

using kvr::RecordList;
using AggregateList = RecordList<freeAggregateInfo>;
using VolumeList = RecordList<freeVolumeInfo>;
using LunList = RecordList<freeLunInfo>;

// While one list of pools is built, the filer's volumes are read once for all its aggregates
// rather than once per aggregate: each read returns every volume of the filer, so reading it
// per pool made a pool list cost pools x volumes. Set by getConcretePoolsFromAggregateInfo
// for the length of its loop, on its own thread.
struct VolumesOnce {
    // Compared by address in getConcretePoolManagedSpaces. A call made for another Filer object on
    // the same thread ignores the shared list and reads its own volumes.
    const Filer *filer = nullptr;
    VolumeList volumes;
    // Set once a read has succeeded, even one that returned no volumes, so a filer without volumes
    // is still asked only once per loop.
    bool read = false;
};
// Points at a local variable of the running getConcretePoolsFromAggregateInfo call. Null means no
// shared list is on offer, and getConcretePoolManagedSpaces then reads the volumes of the one
// aggregate it was given.
thread_local VolumesOnce *tVolumesOnce = nullptr;

using kvr::api::Connection;
using kvr::api::Element;


bool statusOk(const CMPIStatus *status) { return kvr::statusOk(status); }

// Turns a missing error text into an empty string, because the result goes straight into a %s
// conversion. The pointer belongs to k and must not be used after k is gone.
const char *messageOf(const KALIXStatus *k) {
    return k->mErrString != nullptr ? k->mErrString : "";
}

// A warning must not change the outcome of the operation that logs it, so a broker without a log
// function is skipped and the status of the log call is dropped.
void logWarning(const CMPIBroker *broker, const char *text) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_WARNING, nullptr, text, nullptr);
    dropStatus(st);
}

// ---- Volume sizes from the command line ----

// "vol size: Flexible volume 'v' has size 2g.\n" gives 2 GiB. Only "g" and
// "m" are understood; a negative number is refused rather than wrapped.
bool parseVolSizeOutput(const char *text, CMPIUint64 *size) {
    *size = 0;
    static const char kPrefix[] = "vol size: Flex";
    if (text == nullptr)
        return false;
    const std::size_t len = std::strlen(text);
    // The prefix is 14 characters long. The length test also makes the len - 3 arithmetic below
    // valid, since a shorter text could push the index below zero.
    if (len < 14 || std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0)
        return false;
    // The reply ends in unit, full stop, newline, so the unit is the third character from the end.
    // For "... has size 2g.\n" the unit is 'g' and cut ends in "size 2"; the last blank then marks
    // where the number starts.
    std::string cut(text, len - 3);
    const char unit = text[len - 3];
    CMPISint64 factor = 0;
    if (unit == 'g')
        factor = 1073741824;
    else if (unit == 'm')
        factor = 1048576;
    else
        return false;
    // Searching from the end matters because the text before the number contains blanks of its
    // own.
    const std::size_t blank = cut.rfind(' ');
    if (blank == std::string::npos)
        return false;
    // The number reads as the C library's integer conversion reads a signed
    // 32-bit value: leading blanks skipped, reading stops at a non-digit.
    errno = 0;
    const long long wide = std::strtoll(cut.c_str() + blank + 1, nullptr, 10);
    // Clamped to the 32-bit range before the cast. The largest product is then 2147483647 *
    // 1073741824, a little under 2^61, so the signed 64-bit multiplication below cannot overflow.
    const auto number = static_cast<std::int32_t>(
        wide > INT32_MAX ? INT32_MAX : (wide < INT32_MIN ? INT32_MIN : wide));
    // For "2g" this is 2 * 1073741824 = 2147483648 bytes; for "512m" it is 512 * 1048576 =
    // 536870912 bytes.
    const CMPISint64 product = static_cast<CMPISint64>(number) * factor;
    if (product < 0)
        return false;
    *size = static_cast<CMPIUint64>(product);
    return true;
}

// Sends "vol size <name>" as a system-cli request and parses the text that comes back. There is no
// error status to return: on any failure *size is 0 and the log holds the only trace, so a caller
// cannot tell a failed query from a size of zero.
void getVolumeSizeByCli(const CMPIBroker *broker, cxServerInfo *conn, const char *volumeName,
                        CMPIUint64 *size) {
    *size = 0;
    bool parsed = false;
    Element request(createElement("system-cli"));
    Element args(createElement("args"));
    // The short-circuit chain stops at the first step that fails. Until addChildElement succeeds,
    // args is still owned by its own guard and is freed by it; releasing it earlier would leak it,
    // and not releasing it afterwards would free it twice.
    if (request != nullptr && args != nullptr && volumeName != nullptr &&
        addStringElement(args.get(), "arg", "vol") != 0 &&
        addStringElement(args.get(), "arg", "size") != 0 &&
        addStringElement(args.get(), "arg", volumeName) != 0 &&
        addChildElement(request.get(), args.get()) != 0) {
        (void)args.release();   // the request owns it now
        Element reply(invokeServerElement(conn, request.get()));
        if (checkResultStatus(reply.get()) == 1) {
            Text output(kvrstrdup(getStringElement(reply.get(), "cli-output")));
            if (output != nullptr) {
                parsed = parseVolSizeOutput(output.get(), size);
                // Output that does not parse is logged as it came, so that an unexpected wording
                // from the filer can be seen. The general warning below follows it.
                if (!parsed)
                    logWarning(broker, output.get());
            }
        }
    }
    if (!parsed) {
        *size = 0;
        logWarning(broker, "Failed to prepare system-cli call for volume size approximate");
    }
}

// ---- Pools ----

ConcretePool *newConcretePoolFromAggregate(const AggregateInfo *aggregate,
                                           const CMPIBroker *broker, KALIXStatus *status,
                                           const Filer *filer, int keysOnly) {
    // Both copies stay in guards until the pool exists, so the failure path only has to free the
    // pool itself. A null copy counts as a failure only when the source string was not null; an
    // aggregate without a name or UUID is accepted.
    Text name(kvrstrdup(aggregate->mName));
    Text uuid(kvrstrdup(aggregate->mUUID));
    auto *pool = static_cast<ConcretePool *>(kvrcalloc(1, sizeof(ConcretePool)));
    if (pool == nullptr || (name == nullptr && aggregate->mName != nullptr) ||
        (uuid == nullptr && aggregate->mUUID != nullptr)) {
        kvrfree(pool);
        setKALIXStatus(status, 0, kPoolNoMemory);
        return nullptr;
    }
    pool->mUUID = uuid.release();
    pool->mName = name.release();
    pool->mType = aggregate->mType;
    // A keys-only pool carries UUID, name and type. Its state stays null and both space figures
    // stay 0 from the zeroed allocation, and no volume or LUN is read for it.
    if (keysOnly != 0)
        return pool;
    pool->mState = kvrstrdup(aggregate->mState);
    if (pool->mState == nullptr && aggregate->mState != nullptr) {
        freeConcretePool(pool);
        setKALIXStatus(status, 0, kPoolNoMemory);
        return nullptr;
    }
    // When this fails the pool is still returned, with the error in status. The caller must
    // therefore check status as well as the pointer and free the pool, as
    // getConcretePoolsFromAggregateInfo does.
    getConcretePoolManagedSpaces(broker, filer, aggregate, &pool->mTotalManagedSpace,
                                 &pool->mRemainingManagedSpace, status);
    return pool;
}

// Adds without wrapping: managed space that would pass 2^64 bytes stays at the top.
CMPIUint64 addSpace(CMPIUint64 a, CMPIUint64 b) {
    // Testing a against UINT64_MAX - b avoids computing a sum that might wrap. With b = 20 and a =
    // UINT64_MAX - 10, a is the greater, so the result is UINT64_MAX rather than 9.
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// ---- Goals and capabilities ----

CMPIUint16 getSettingUINT16Property(const CMPIBroker *broker, const char *owner,
                                    const CMPIInstance *instance, const char *name,
                                    CMPIStatus *status) {
    // An error already in status is kept and nothing is read. Callers can thus fetch two
    // properties in a row and test status once; the first failure is the one reported.
    if (!statusOk(status))
        return 0;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIData d = instance->ft->getProperty(instance, name, &local);
    const bool ok = local.rc == CMPI_RC_OK;
    dropStatus(local);
    // A property that is missing, null or of another type gives the same INVALID_PARAMETER error.
    // The type must be checked before value is used, since value is a union and another type would
    // be read as a meaningless number.
    if (!ok || d.type != CMPI_uint16 || (kvr::plainState(d.state) != CMPI_goodValue)) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s: Goalparameter references an instance whose %s property is not "
                            "type UINT16",
                            owner, name);
        return 0;
    }
    return d.value.uint16;
}

// The in-arguments of CreateSetting: SettingType 2 (default).
CMPIArgs *newCreateSettingArgs(const CMPIBroker *broker, CMPIStatus *status) {
    CMPIArgs *args = broker->eft->newArgs(broker, status);
    // The broker may return null without setting an error. A general failure is raised in that
    // case, so that a null result from this function comes with a failed status.
    if (args == nullptr || !statusOk(status)) {
        if (statusOk(status))
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNoMemory);
        CmpiRelease<CMPIArgs>()(args);
        return nullptr;
    }
    CMPIValue v;
    v.uint16 = 2;
    CMPIStatus st = args->ft->addArg(args, "SettingType", &v, CMPI_uint16);
    if (st.rc != CMPI_RC_OK) {
        kvr::assignStatus(status, st);
        CmpiRelease<CMPIArgs>()(args);
        return nullptr;
    }
    return args;
}

// A copy of the path of the first capabilities object that the library
// relates to the filer.
CMPIObjectPath *getPoolCapabilitiesPath(const CMPIBroker *broker, CMPIStatus *status,
                                        const CMPIContext *context,
                                        const CMPIObjectPath *requestPath, const Filer *filer,
                                        const char *capabilitiesLibrary) {
    kvr::AssocModel assoc(capabilitiesLibrary);
    KStatus &k = assoc.status();
    if (!assoc.loaded() || k.failed()) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_FAILED,
                            "Failed to get pool capabilties path: %s", messageOf(k.get()),
                            nullptr);
        return nullptr;
    }
    // The guard releases the array when this function returns, and the path inside goes with it.
    // That is why the caller is given a clone.
    ArrayPtr array(assoc->mGetPaths(broker, context, status, requestPath, filer, nullptr,
                                         nullptr));
    if (!statusOk(status))
        return nullptr;
    // A null array counts as empty, so both end in the same error. If the library returns several
    // capabilities objects, the first one decides the default setting.
    CMPICount n = array != nullptr ? array->ft->getSize(array.get(), nullptr) : 0;
    if (n == 0) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "No capabilities instances available for settings generation ");
        return nullptr;
    }
    CMPIData first = array->ft->getElementAt(array.get(), 0, nullptr);
    if (first.type != CMPI_ref || first.value.ref == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "No capabilities instances available for settings generation ");
        return nullptr;
    }
    CMPIObjectPath *copy = first.value.ref->ft->clone(first.value.ref, status);
    if (copy == nullptr && statusOk(status))
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNoMemory);
    return copy;
}

// The path of a default setting that the capabilities library's
// CreateSetting makes; the caller releases it.
CMPIObjectPath *createSettingFromCapabilities(const CMPIBroker *broker, CMPIStatus *status,
                                              const CMPIContext *context,
                                              const CMPIObjectPath *requestPath,
                                              const Filer *filer,
                                              const char *capabilitiesLibrary) {
    // Broker and library calls report into this local status, which is copied to the caller's
    // status on failure.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    PathPtr capsPath(getPoolCapabilitiesPath(broker, &local, context, requestPath, filer,
                                             capabilitiesLibrary));
    if (capsPath == nullptr || local.rc != CMPI_RC_OK) {
        kvr::assignStatus(status, local);
        return nullptr;
    }
    kvr::MethodModel method(capabilitiesLibrary);
    KStatus &k = method.status();
    if (!method.loaded() || k.failed()) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_FAILED,
                            " Failed to load Capabilities library '%s': '%s",
                            capabilitiesLibrary, messageOf(k.get()));
        return nullptr;
    }
    ArgsPtr in(newCreateSettingArgs(broker, &local));
    if (in == nullptr) {
        kvr::assignStatus(status, local);
        return nullptr;
    }
    ArgsPtr out(broker->eft->newArgs(broker, &local));
    if (out == nullptr || local.rc != CMPI_RC_OK) {
        if (local.rc == CMPI_RC_OK)
            raiseCMPIError(broker, &local, CMPI_RC_ERR_FAILED, kNoMemory);
        kvr::assignStatus(status, local);
        return nullptr;
    }
    // Calls the capabilities library directly for its CreateSetting method, on the capabilities
    // object found above. The new setting comes back in the out-argument NewSetting.
    CMPIData result = method->mInvokeMethod(broker, context, &local, capsPath.get(),
                                                 "CreateSetting", in.get(), out.get());
    (void)result;   // only the status and the out-argument tell
    if (local.rc != CMPI_RC_OK) {
        kvr::assignStatus(status, local);
        return nullptr;
    }
    // A separate status is used because a missing NewSetting is reported with the message below,
    // which names library and method, rather than with the error of getArg.
    CMPIStatus argStatus = {CMPI_RC_OK, nullptr};
    CMPIData newSetting = out->ft->getArg(out.get(), "NewSetting", &argStatus);
    const bool present = argStatus.rc == CMPI_RC_OK;
    dropStatus(argStatus);
    if (!present || newSetting.type != CMPI_ref || newSetting.value.ref == nullptr ||
        kvr::plainState(newSetting.state) != CMPI_goodValue) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_FAILED,
                            "'%s' Provider '%s' method does not return a reference",
                            capabilitiesLibrary, "CreateSetting");
        return nullptr;
    }
    // The out-arguments go with this call; the caller keeps a copy.
    CMPIObjectPath *copy = newSetting.value.ref->ft->clone(newSetting.value.ref, &local);
    if (copy == nullptr || local.rc != CMPI_RC_OK) {
        if (local.rc == CMPI_RC_OK)
            raiseCMPIError(broker, &local, CMPI_RC_ERR_FAILED, kNoMemory);
        kvr::assignStatus(status, local);
        CmpiRelease<CMPIObjectPath>()(copy);
        return nullptr;
    }
    dropStatus(local);
    return copy;
}

// ---- Pool-creation jobs whose aggregate has not appeared ----

constexpr std::size_t kMaxWaitingJobs = 4096;

// Seconds to wait for an aggregate, from the environment or 1800 by default. The whole text must
// be a number from 1 to 86400: "90" gives 90, while "90s", "0" and "86401" all fall back to 1800.
// It is read again on each call, so a changed value applies to waits already running.
long poolJobWaitLimit() {
    const char *text = std::getenv("KALIX_POOL_JOB_WAIT_SEC");
    if (text != nullptr && *text != '\0') {
        char *end = nullptr;
        errno = 0;
        const long v = std::strtol(text, &end, 10);
        if (errno == 0 && end != nullptr && *end == '\0' && v >= 1 && v <= 86400)
            return v;
    }
    return 1800;
}

// A steady clock of fine grain: a wait counted in whole wall-clock seconds could end almost at
// once (begun just before a second turned) or jump with a clock change.
using WaitClock = std::chrono::steady_clock;

// Guards gWaitingSince, which is shared by all threads. Hold it for every access, including
// lookups, because another thread may erase entries.
std::mutex gWaitMutex;
// Maps filer and job filter to the time at which the job was first seen without its aggregate.
std::map<std::string, WaitClock::time_point> gWaitingSince;

} // namespace

extern "C" {

// Returns 1 once the job has been asked about without its aggregate for the whole limit, otherwise
// 0. With a limit of 1800 seconds, the first call at time 0 records the wait and returns 0, a call
// at 1799 returns 0, and one at 1800 returns 1. A non-zero present ends the wait.
int poolJobWaitExpired(const Filer *filer, const char *jobFilter, int present) {
    // The newline separates filer ID from job filter, so that "a" with "bc" and "ab" with "c" give
    // different keys. Null strings count as empty.
    std::string key = std::string(filer != nullptr && filer->mFilerID != nullptr
                                      ? filer->mFilerID
                                      : "") +
                      '\n' + (jobFilter != nullptr ? jobFilter : "");
    const auto limit = std::chrono::seconds(poolJobWaitLimit());
    const auto now = WaitClock::now();
    std::lock_guard<std::mutex> lock(gWaitMutex);
    if (present != 0) {
        gWaitingSince.erase(key);
        return 0;
    }
    // Waits of jobs that went away without an answer are dropped in time.
    for (auto it = gWaitingSince.begin(); it != gWaitingSince.end();) {
        // The caller's own entry is spared, however old it is: sweeping it here would start its
        // wait afresh instead of reporting it as expired below.
        if (it->first != key && now - it->second > 2 * limit)
            it = gWaitingSince.erase(it);
        else
            ++it;
    }
    auto found = gWaitingSince.find(key);
    if (found == gWaitingSince.end()) {
        // When the table is full the new wait is not recorded and the call returns 0. Such a job
        // starts its wait on a later call that finds room, so it expires late rather than too
        // early.
        if (gWaitingSince.size() < kMaxWaitingJobs)
            gWaitingSince.emplace(std::move(key), now);
        return 0;
    }
    if (now - found->second >= limit) {
        // Expiry is reported once. If the same job is asked about again, still without its
        // aggregate, a new wait begins.
        gWaitingSince.erase(found);
        return 1;
    }
    return 0;
}

// ---- Pools ----

void freeConcretePool(ConcretePool *pool) {
    // Frees the pool along with the three strings that newConcretePoolFromAggregate copied into
    // it. Strings not yet filled in are null, as the pool was allocated zeroed.
    if (pool == nullptr)
        return;
    kvrfree(pool->mUUID);
    kvrfree(pool->mName);
    kvrfree(pool->mState);
    kvrfree(pool);
}

// Reads the aggregates that pass the filters, then turns them into pools appended to dest. Returns
// the number of aggregates read, or 0 with status set on failure. After a failure dest may still
// hold the pools appended before it; this function does not remove them.
int getConcretePoolsInFiler(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                            const char *uuidFilter, const char *nameFilter, int keysOnly,
                            KVRList *dest) {
    AggregateList aggregates;
    if (aggregates.list == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kPoolNoMemory);
        return 0;
    }
    KStatus k;
    int count = 0;
    getAggregateInfo(k.get(), filer, uuidFilter, nameFilter, AGGREGATE_TYPE_ALL, keysOnly,
                     aggregates.list);
    if (!k.failed()) {
        getConcretePoolsFromAggregateInfo(broker, filer, k.get(), keysOnly, aggregates.list,
                                          dest);
        if (!k.failed())
            count = KVRList_getLength(aggregates.list);
    }
    if (k.failed()) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return 0;
    }
    return count;
}

// Appends one pool per aggregate to dest and stops at the first error, which stays in status.
// Pools appended up to then remain in dest.
void getConcretePoolsFromAggregateInfo(const CMPIBroker *broker, const Filer *filer,
                                       KALIXStatus *status, int keysOnly, KVRList *aggregates,
                                       KVRList *dest) {
    // Must be declared before scope. Locals are destroyed in reverse order, so the thread's
    // pointer is restored before this object and its volume list go away. A keys-only run never
    // needs volumes and leaves the pointer as it was.
    VolumesOnce once;
    once.filer = filer;
    struct Scope {
        VolumesOnce *previous;
        explicit Scope(VolumesOnce *now) : previous(tVolumesOnce) { tVolumesOnce = now; }
        ~Scope() { tVolumesOnce = previous; }
    } scope(keysOnly != 0 ? tVolumesOnce : &once);
    for (KVRListIter *pos = KVRList_getFirst(aggregates); pos != nullptr && !checkStatus(status);
         pos = KVRList_getNext(aggregates, pos)) {
        const auto *aggregate = static_cast<const AggregateInfo *>(KVRList_getElement(pos));
        if (aggregate == nullptr)
            continue;
        ConcretePool *pool = newConcretePoolFromAggregate(aggregate, broker, status, filer,
                                                          keysOnly);
        if (pool == nullptr)
            break;
        // The pool exists but its space figures could not be read. It is freed here because dest
        // has not taken it yet.
        if (checkStatus(status)) {
            freeConcretePool(pool);
            break;
        }
        // After a failed append the pool still belongs to this loop. The error set here ends the
        // loop through its condition.
        if (KVRList_append(dest, pool) == 0) {
            freeConcretePool(pool);
            setKALIXStatus(status, 0, kPoolNoMemoryCapital);
        }
    }
}

// For an aggregate with 100 GiB free and volumes that consume 30 and 20 GiB, total is 150 GiB and
// remaining is 100 GiB. Both outputs are written only on success; on failure they keep what the
// caller had in them.
void getConcretePoolManagedSpaces(const CMPIBroker *broker, const Filer *filer,
                                  const AggregateInfo *aggregate, CMPIUint64 *total,
                                  CMPIUint64 *remaining, KALIXStatus *status) {
    if (aggregate == nullptr) {
        setKALIXStatus(status, 0,
                       "Unable to discern if Concrete pool is a tradional volume or aggregate");
        return;
    }
    CMPIUint64 totalSpace = 0;
    const CMPIUint64 remainingSpace = aggregate->mSizeAvailable;
    if (aggregate->mType == AGGREGATE_TYPE_TRAD) {
        const CMPIUint64 luns = getLUNTotalSpaceConsumed(filer, aggregate->mName, nullptr, status);
        totalSpace = addSpace(luns, aggregate->mSizeAvailable);
    } else if (aggregate->mType == AGGREGATE_TYPE_AGGR) {
        totalSpace = aggregate->mSizeAvailable;
        VolumeList own;
        // The shared list is used only when it was set up for this same filer. Otherwise the
        // volumes of this aggregate alone are read into own, which is freed at the end of the
        // block.
        VolumesOnce *once = tVolumesOnce != nullptr && tVolumesOnce->filer == filer ? tVolumesOnce
                                                                                     : nullptr;
        KVRList *volumes = once != nullptr ? once->volumes.list : own.list;
        if (volumes == nullptr) {
            setKALIXStatus(status, 0, kNoMemory);
        } else {
            if (once == nullptr) {
                getVolumeInfo(status, filer, nullptr, nullptr, aggregate->mName, VOLUME_TYPE_ALL,
                              0, volumes);
            } else if (!once->read) {
                // The aggregate name is left out here, so the list holds the volumes of all
                // aggregates and the next pools in the loop can use it.
                getVolumeInfo(status, filer, nullptr, nullptr, nullptr, VOLUME_TYPE_ALL, 0, volumes);
                // A failed read is not marked as done, so an incomplete list is never taken for
                // the filer's full set of volumes.
                once->read = !checkStatus(status);
            }
            for (KVRListIter *pos = KVRList_getFirst(volumes);
                 pos != nullptr && !checkStatus(status); pos = KVRList_getNext(volumes, pos)) {
                const auto *volume = static_cast<const VolumeInfo *>(KVRList_getElement(pos));
                if (volume == nullptr)
                    continue;
                // The whole list read once is filtered here as the per-aggregate read would be.
                if (once != nullptr && passesStringFilter(aggregate->mName, volume->aggregate) == 0)
                    continue;
                const CMPIUint64 used = getVolumeTotalSpaceConsumed(broker, filer, volume, status);
                // If sizing a volume failed, the loop condition ends the loop and the totals are
                // not written.
                if (!checkStatus(status))
                    totalSpace = addSpace(totalSpace, used);
            }
        }
    } else {
        setKALIXStatus(status, 0,
                       "Unable to discern if Concrete pool is a tradional volume or aggregate");
    }
    if (!checkStatus(status)) {
        *total = totalSpace;
        *remaining = remainingSpace;
    }
}

// Expects a clear status on entry: an error left over from before would send even an online volume
// to the command-line estimate and then be cleared.
CMPIUint64 getVolumeTotalSpaceConsumed(const CMPIBroker *broker, const Filer *filer,
                                       const VolumeInfo *volume, KALIXStatus *status) {
    if (volume == nullptr)
        return 0;
    uint64_t o[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    GetQuorvelumeReserveInfo(volume->mRawVolumeReserveInfo, volume->spacereserveenabled,
                             volume->spacereserve, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5],
                             &o[6], &o[7], &o[8], status);
    // The sixth figure, o[5], is the one used; the others are only filled in because the call
    // requires them. For example, 2097152 blocks give 1073741824 bytes, which is 1 GiB.
    if (!checkStatus(status)) {
        // Blocks of 512 bytes; a count past 2^55 blocks stays at the top.
        return o[5] > UINT64_MAX / 512 ? UINT64_MAX : o[5] * 512;
    }
    // Off line or unavailable: approximate from the command line.
    clearKALIXStatus(status);
    // The reserve error was cleared above, so from here only a missing connection makes the call
    // fail. A volume whose size cannot be read adds 0 and leaves status clear, so one offline
    // volume does not spoil the whole pool.
    if (filer == nullptr) {
        setKALIXStatus(status, 0, "create server connection failed");
        return 0;
    }
    Connection conn(_createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                      filer->mComType, filer->mPort, __FILE__, __LINE__));
    if (conn == nullptr) {
        setKALIXStatus(status, 0, "create server connection failed");
        return 0;
    }
    logWarning(broker, "Volume unavailable or offline -attempting to approximate total size");
    CMPIUint64 size = 0;
    getVolumeSizeByCli(broker, conn.get(), volume->name, &size);
    return size;
}

// Adds up the sizes of the LUNs on one volume, optionally narrowed by pathFilter. It returns 0
// both for a volume without LUNs and on failure, so callers have to check status to tell them
// apart.
CMPIUint64 getLUNTotalSpaceConsumed(const Filer *filer, const char *volumeName,
                                    const char *pathFilter, KALIXStatus *status) {
    LunList luns;
    if (luns.list == nullptr) {
        setKALIXStatus(status, 0, kNoMemory);
        return 0;
    }
    getLunInfo(status, filer, pathFilter, volumeName, nullptr, 0, 0, luns.list);
    if (checkStatus(status))
        return 0;
    CMPIUint64 sum = 0;
    for (KVRListIter *pos = KVRList_getFirst(luns.list); pos != nullptr;
         pos = KVRList_getNext(luns.list, pos)) {
        const auto *lun = static_cast<const LunInfo *>(KVRList_getElement(pos));
        if (lun != nullptr)
            sum = addSpace(sum, lun->mSize);
    }
    return sum;
}

// Finds the type of a pool from its object path by taking the UUID out of the InstanceID key and
// looking up that aggregate on the filer. Returns 0 with status set on failure.
int getPoolType(const CMPIBroker *broker, const CMPIObjectPath *poolPath, const Filer *filer,
                CMPIStatus *status) {
    Text id(getKeyAsChar(status, poolPath, "InstanceID"));
    if (id == nullptr || !statusOk(status)) {
        if (statusOk(status))
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Required Key not populated");
        return 0;
    }
    KStatus k;
    char *host = nullptr;
    char *uuid = nullptr;
    unsigned long port = 0;
    // The parser can fail with or without an error text of its own. A general message is added
    // only when it gave none, so a more exact one is not overwritten.
    if (!getFilerAndNameFromInstanceId(k.get(), id.get(), &host, &port, &uuid) || k.failed()) {
        if (!k.failed())
            setKALIXStatus(k.get(), 0, "Invalid instance ID");
        raiseCMPIErrorKALIX(broker, status, k.get());
        return 0;
    }
    AggregateList aggregates;
    if (aggregates.list == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kAllocNoMemory);
        return 0;
    }
    // A keys-only read is enough here, because the type is among the fields it fills.
    getAggregateInfo(k.get(), filer, uuid, nullptr, AGGREGATE_TYPE_ALL, 1, aggregates.list);
    if (k.failed()) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return 0;
    }
    const auto *first =
        static_cast<const AggregateInfo *>(KVRList_getFirstElement(aggregates.list, nullptr,
                                                                   nullptr));
    // The ID was well formed but no aggregate has that UUID any more, which can happen when the
    // pool was deleted after the client obtained its path.
    if (first == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kPoolGone);
        return 0;
    }
    return first->mType;
}

// ---- Settings ----

const ConcretePoolSetting *getConcretePoolSettingByName(const char *name) {
    // The result points into the static table and must not be freed. An unknown name gives null.
    for (const ConcretePoolSetting &row : kSettings)
        if (strCompare(row.mName, name) == 0)
            return &row;
    return nullptr;
}

// Picks the table row from the aggregate's RAID flags and mirror status. The order of the tests
// matters, because several flags can be set at once and the first match wins. The result points
// into the static table, and is null only for a null aggregate.
const ConcretePoolSetting *getConcretePoolSettingFromAggregate(const AggregateInfo *aggregate) {
    if (aggregate == nullptr)
        return nullptr;
    const AggregateInfo &a = *aggregate;
    // Must come before the RAID 0 test below, which would otherwise claim an aggregate that is
    // being reconstructed and also has the RAID 0 flag.
    if (a.mIsReconstruct != 0 && a.mIsRaid0 != 0)
        return &kSettings[SI_RAID_4_UNMIRRORED];
    if (a.mIsRaid4 != 0) {
        if (strCompare(a.mMirrorStatus, "mirrored") == 0)
            return &kSettings[SI_RAID_4_MIRRORED];
        if (strCompare(a.mMirrorStatus, "mirror degraded") == 0)
            return &kSettings[SI_RAID_4_MIRRORED_DEGRADED];
        // Any mirror status other than the two texts above counts as unmirrored. The RAID QX
        // branch at the end works the same way.
        return &kSettings[SI_RAID_4_UNMIRRORED];
    }
    // An aggregate with none of the RAID flags set also lands here and is given the RAID 0
    // setting, so the tests below deal only with RAID QX.
    if (a.mIsRaid0 != 0 || a.mIsRaidQX == 0)
        return &kSettings[SI_RAID_0];
    if (strCompare(a.mMirrorStatus, "mirrored") == 0)
        return &kSettings[SI_RAID_QX_MIRRORED];
    if (strCompare(a.mMirrorStatus, "mirror degraded") == 0)
        return &kSettings[SI_RAID_QX_MIRRORED_DEGRADED];
    return &kSettings[SI_RAID_QX_UNMIRRORED];
}

void getAllConcretePoolSettings(const ConcretePoolSetting **table, int *count) {
    if (table != nullptr)
        *table = kSettings;
    if (count != nullptr)
        *count = SI_MAX;
}

int getFilerMaxRAIDSize(void) { return SI_MAX; }

// Turns redundancy goals into creation options: a package redundancy of 2 or more asks for dual
// parity, and a data redundancy of 2 or more gives a mirror value of 2, otherwise 1. Goals (1, 2)
// thus give dualParity 0 and mirror 2. Either output may be null, and the return value is always
// 1.
int getParityAndMirrorFromSettings(CMPIUint16 packageRedundancy, CMPIUint16 dataRedundancy,
                                   int *dualParity, CMPIUint16 *mirror) {
    if (dualParity != nullptr)
        *dualParity = packageRedundancy > 1 ? 1 : 0;
    if (mirror != nullptr)
        *mirror = dataRedundancy > 1 ? 2 : 1;
    return 1;
}

// ---- Goals and defaults ----

void getSettingsGoalParamOrDefault(const char *methodOwner, const CMPIBroker *broker,
                                   const CMPIContext *context, const CMPIObjectPath *requestPath,
                                   const Filer *filer, const CMPIArgs *inArgs,
                                   const char *settingClass, const char *capabilitiesLibrary,
                                   CMPIUint16 *dataRedundancyGoal,
                                   CMPIUint16 *packageRedundancyGoal, CMPIStatus *status) {
    const char *owner = methodOwner != nullptr ? methodOwner : "";
    logDebugStatus(broker, owner, "Extracting Goal parameter");
    CMPIData goal;
    std::memset(&goal, 0, sizeof goal);
    const int present = isParamPresent(owner, broker, inArgs, "Goal", &goal, status);
    if (!statusOk(status))
        return;
    PathPtr goalPath;
    if (present != 0) {
        if (goal.type != CMPI_ref || goal.value.ref == nullptr) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                           "Goal Must be type Reference");
            return;
        }
        // The client's reference stays as given; the copy takes the request's namespace.
        goalPath.reset(goal.value.ref->ft->clone(goal.value.ref, status));
        if (goalPath == nullptr || !statusOk(status)) {
            if (statusOk(status))
                raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNoMemory);
            return;
        }
        // One status carries both calls: setNameSpace runs only if the namespace could be read,
        // and whichever call failed is the one passed on to the caller.
        CMPIStatus nsStatus = {CMPI_RC_OK, nullptr};
        CMPIString *ns = requestPath->ft->getNameSpace(requestPath, &nsStatus);
        if (nsStatus.rc == CMPI_RC_OK) {
            dropStatus(nsStatus);
            const char *chars = ns != nullptr ? ns->ft->getCharPtr(ns, nullptr) : nullptr;
            nsStatus = goalPath->ft->setNameSpace(goalPath.get(), chars);
        }
        kvr::assignStatus(status, nsStatus);
        if (!statusOk(status))
            return;
    } else {
        logDebugStatus(broker, owner, "Goal parameter not found - extracting default from capabilties");
        goalPath.reset(createSettingFromCapabilities(broker, status, context, requestPath, filer,
                                                     capabilitiesLibrary));
        if (goalPath == nullptr || !statusOk(status))
            return;
    }
    Text className(getObjectPathClass(broker, goalPath.get(), status));
    if (!statusOk(status))
        return;
    if (className == nullptr) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s: parameter Goal class name is NULL", owner, nullptr);
        return;
    }
    // The class is checked before the instance is fetched, so a Goal that refers to some other
    // kind of object is refused by name. The path of a created default goes through the same
    // check.
    if (strCompare(className.get(), settingClass) != 0) {
        raiseFormattedError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "%s: parameter Goal class name must be class '%s'", owner,
                            settingClass);
        return;
    }
    CMPIStatus get = {CMPI_RC_OK, nullptr};
    // Fetched through the broker, so the setting is served by whichever provider is registered for
    // its class. A null instance without an error is turned into NOT_FOUND.
    InstancePtr setting(broker->bft->getInstance(broker, context, goalPath.get(), nullptr, &get));
    if (get.rc != CMPI_RC_OK || setting == nullptr) {
        if (get.rc == CMPI_RC_OK)
            raiseCMPIError(broker, &get, CMPI_RC_ERR_NOT_FOUND, "Goal setting not found");
        kvr::assignStatus(status, get);
        return;
    }
    dropStatus(get);
    const CMPIUint16 package = getSettingUINT16Property(broker, owner, setting.get(),
                                                        "PackageRedundancyGoal", status);
    const CMPIUint16 data = getSettingUINT16Property(broker, owner, setting.get(),
                                                     "DataRedundancyGoal", status);
    // Written even when reading a property failed, in which case the value is 0. If the package
    // goal fails, the data goal is not read and is 0 as well.
    if (packageRedundancyGoal != nullptr)
        *packageRedundancyGoal = package;
    if (dataRedundancyGoal != nullptr)
        *dataRedundancyGoal = data;
}

// Reads the default redundancies of an existing pool from the capabilities object related to it,
// found by the pool's UUID. As in getSettingsGoalParamOrDefault, the outputs may hold 0 after a
// failed property read, so status decides whether they count.
void getExistingConcretePoolCaps(const CMPIBroker *broker, const CMPIContext *context,
                                 const CMPIObjectPath *requestPath, const Filer *filer,
                                 const char *poolUUID, CMPIUint16 *dataRedundancyDefault,
                                 CMPIUint16 *packageRedundancyDefault, CMPIStatus *status) {
    kvr::AssocModel assoc(KVR_MODEL_CONCRETEPOOLSTORAGECAPABILITIES_FILE);
    KStatus &k = assoc.status();
    if (!assoc.loaded() || k.failed()) {
        // The library may fail to load without leaving an error. One is set here so that the
        // conversion below has something to report.
        if (!k.failed())
            setKALIXStatus(k.get(), 0, "Failed to load the pool capabilities library");
        raiseCMPIErrorKALIX(broker, status, k.get());
        return;
    }
    // Limits the returned instances to the two properties read below. The list has to end in a
    // null pointer, which marks its length.
    const char *properties[] = {"DataRedundancyDefault", "PackageRedundancyDefault", nullptr};
    ArrayPtr array(assoc->mGetInstances(broker, context, status, requestPath, filer,
                                             const_cast<char *>(poolUUID), nullptr, properties));
    if (!statusOk(status))
        return;
    CMPICount n = array != nullptr ? array->ft->getSize(array.get(), nullptr) : 0;
    CMPIData first;
    std::memset(&first, 0, sizeof first);
    if (n > 0)
        first = array->ft->getElementAt(array.get(), 0, nullptr);
    if (n == 0 || first.type != CMPI_instance || first.value.inst == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "There are no instances of KALIX_ConcretePoolStorageCapabilities for the "
                       "passed in KALIX_ConcretePool");
        return;
    }
    // The instance still belongs to array, so both values are copied out as plain numbers before
    // the guard releases it on return.
    const CMPIUint16 data = getSettingUINT16Property(broker, "KALIX_ConcretePool",
                                                     first.value.inst, "DataRedundancyDefault",
                                                     status);
    const CMPIUint16 package = getSettingUINT16Property(broker, "KALIX_ConcretePool",
                                                        first.value.inst,
                                                        "PackageRedundancyDefault", status);
    if (dataRedundancyDefault != nullptr)
        *dataRedundancyDefault = data;
    if (packageRedundancyDefault != nullptr)
        *packageRedundancyDefault = package;
}

} // extern "C"
