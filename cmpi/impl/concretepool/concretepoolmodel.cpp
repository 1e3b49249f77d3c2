// The model of KALIX_ConcretePool: one pool per aggregate or traditional
// volume of a filer. Association providers find the pools of a flexible
// volume, logical disk, LUN, disk or concrete extent through its filter
// codes; existsImpl answers the pool's type (1 aggregate, 2 traditional
// volume). It also sizes new elements for a pool and follows the creation
// of a pool for the job library.
#include <kvr_model.h>
#include <kvr_valuemaps.h>
#include <kvr_assoc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using namespace kalix::model;

const char *const kClass = "KALIX_ConcretePool";
constexpr const char *kListNoMemory = "KALIX_ConcretePool Insufficient memory";
const char *const kJobNoMemory = "KALIX_ConcretePool insufficient memory";

const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16, "HealthState"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_string, "Name"},
    {CMPI_string, "Status"},
    {CMPI_stringA, "StatusDescriptions"},
    {0, nullptr},
};

CMPIUint16 operationalStatus(const char *state) {
    using namespace kvr::cim::OperationalStatus;
    if (state == nullptr)
        return Unknown;
    if (strCompare(state, "online") == 0)
        return OK;
    if (strCompare(state, "offline") == 0)
        return Dormant;
    if (strCompare(state, "creating") == 0)
        return Starting;
    if (strCompare(state, "failed") == 0)
        return Error;
    if (strCompare(state, "unknown") == 0)
        return Unknown;
    return Other;
}

template <void (*FreeAll)(KVRList *)>
struct List {
    KVRList *list = KVRList_new();
    List() = default;
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List() { FreeAll(list); }
};
void freeTexts(KVRList *l) { KVRList_free(l, kvrfree); }

// The pool of the aggregate that holds the first volume the getter gives.
int poolsOfFirstVolume(Call &call, KVRList *volumes, bool keysOnly, KVRList *dest) {
    const auto *volume =
        static_cast<const VolumeInfo *>(KVRList_getFirstElement(volumes, nullptr, nullptr));
    // A volume that names no aggregate names no pool (a missing name would pass every pool).
    if (volume == nullptr || volume->aggregate == nullptr)
        return 0;
    return getConcretePoolsInFiler(call.broker, call.status, call.filer, nullptr,
                                   volume->aggregate, keysOnly ? 1 : 0, dest);
}

int getConcretePoolByVolume(Call &call, const char *volumeUUID, int volumeType, bool keysOnly,
                            KVRList *dest) {
    List<freeVolumeInfo> volumes;
    if (volumes.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kListNoMemory);
        return 0;
    }
    KStatus k;
    getVolumeInfo(k.get(), call.filer, volumeUUID, nullptr, nullptr, volumeType, 0, volumes.list);
    if (!call.check(k))
        return 0;
    return poolsOfFirstVolume(call, volumes.list, keysOnly, dest);
}

int getConcretePoolByStorageVolume(Call &call, const char *deviceID, bool keysOnly,
                                   KVRList *dest) {
    char *lunPath = nullptr;
    const char *serial = nullptr;
    decodeStorageVolumeDeviceID(call.broker, call.filer, call.status, deviceID, &lunPath, &serial);
    Text path(lunPath);
    if (!call.ok() || path == nullptr)
        return 0;
    char *volumeName = nullptr;
    decodeVolumeFromLUNPath(call.broker, call.status, path.get(), &volumeName);
    if (!call.ok() || volumeName == nullptr)
        return 0;
    List<freeVolumeInfo> volumes;
    if (volumes.list == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kListNoMemory);
        return 0;
    }
    KStatus k;
    getVolumeInfo(k.get(), call.filer, nullptr, volumeName, nullptr, VOLUME_TYPE_ALL, 0,
                  volumes.list);
    if (!call.check(k))
        return 0;
    return poolsOfFirstVolume(call, volumes.list, keysOnly, dest);
}

int getConcretePoolByDiskExtent(Call &call, const char *diskName, bool keysOnly, KVRList *dest) {
    KStatus k;
    Text uuid(getAggregateUUIDFromDiskName(k.get(), call.filer, diskName));
    if (!call.check(k) || uuid == nullptr)
        return 0;
    return getConcretePoolsInFiler(call.broker, call.status, call.filer, uuid.get(), nullptr,
                                   keysOnly ? 1 : 0, dest);
}

int concreteExtentPools(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                        const char *extentUUID, int keysOnly, KVRList *dest) {
    List<freeAggregateInfo> aggregates;
    if (aggregates.list == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kListNoMemory);
        return 0;
    }
    KStatus k;
    getAggregateInfo(k.get(), filer, extentUUID, nullptr, AGGREGATE_TYPE_TRAD, 0,
                     aggregates.list);
    if (!k.failed())
        getConcretePoolsFromAggregateInfo(broker, filer, k.get(), keysOnly, aggregates.list, dest);
    if (k.failed()) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return 0;
    }
    return KVRList_getLength(aggregates.list);
}

// The low 16 bits of an integer argument, whatever its integer type; 0 (no
// element type) for a value that is not an integer.
CMPIUint16 low16(const CMPIData &d) {
    switch (d.type) {
    case CMPI_uint8: return d.value.uint8;
    case CMPI_sint8: return static_cast<CMPIUint16>(d.value.sint8);
    case CMPI_uint16: return d.value.uint16;
    case CMPI_sint16: return static_cast<CMPIUint16>(d.value.sint16);
    case CMPI_uint32: return static_cast<CMPIUint16>(d.value.uint32 & 0xFFFFu);
    case CMPI_sint32: return static_cast<CMPIUint16>(static_cast<CMPIUint32>(d.value.sint32) & 0xFFFFu);
    case CMPI_uint64: return static_cast<CMPIUint16>(d.value.uint64 & 0xFFFFu);
    case CMPI_sint64: return static_cast<CMPIUint16>(static_cast<CMPIUint64>(d.value.sint64) & 0xFFFFu);
    default: return 0;
    }
}

bool addU64Arg(Call &call, CMPIArgs *out, const char *name, CMPIUint64 v) {
    CMPIValue value;
    value.uint64 = v;
    CMPIStatus st = out->ft->addArg(out, name, &value, CMPI_uint64);
    if (st.rc != CMPI_RC_OK) {
        const char *msg = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
        call.raise(st.rc, msg);
        dropStatus(st);
        return false;
    }
    return true;
}

CMPIData getSupportedSizeRange(Call &call, const CMPIArgs *in, CMPIArgs *out);

struct ConcretePoolModel : ModelBase<ConcretePool> {
    static constexpr const char *className = "KALIX_ConcretePool";
    static constexpr const char *memoryMessage = "KALIX_ConcretePool Insufficient Memory";
    static constexpr const char *notFoundMessage = "Instance not found.";
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::EnumList, kListNoMemory},
        {MemoryStep::ExistsList, "KALIX_ConcretePoolInsufficient memory"},
    };
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ConcretePool &p) {
            return std::string(p.mUUID != nullptr ? p.mUUID : "");
        }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID", true),
        valueProp("ElementName",
                  [](Call &, const ConcretePool &p) { return PropValue::chars(p.mName); }),
        valueProp("PoolID", [](Call &, const ConcretePool &p) { return PropValue::chars(p.mUUID); }),
        valueProp("RemainingManagedSpace", [](Call &, const ConcretePool &p) {
            return PropValue::u64(p.mRemainingManagedSpace);
        }),
        valueProp("TotalManagedSpace", [](Call &, const ConcretePool &p) {
            return PropValue::u64(p.mTotalManagedSpace);
        }),
        fixedBool("Primordial", false),
        valueProp("OperationalStatus", [](Call &, const ConcretePool &p) {
            return PropValue::u16Array({operationalStatus(p.mState)});
        }),
        fixedU16("Usage", 2),
        valueProp("SpaceLimit",
                  [](Call &, const ConcretePool &p) { return PropValue::u64(p.mTotalManagedSpace); }),
        fixedU16("SpaceLimitDetermination", 2),
        fixedChars("Caption", "KALIX_ConcretePool"),
        fixedChars("Description", "KALIX_ConcretePool"),
    };

    static constexpr Method methods[] = {
        {"GetSupportedSizes", nullptr},
        {"GetAvailableExtents", nullptr},
        {"GetSupportedSizeRange", getSupportedSizeRange},
    };

    static void freeList(KVRList *list) {
        KVRList_free(list, [](void *p) { freeConcretePool(static_cast<ConcretePool *>(p)); });
    }

    // Filter word 1 is a ConcretePoolFilter code, word 2 its key text. The
    // lookups behind codes 2 to 6 need their text: without one they give no pool.
    static void fill(Call &call, const Filter &filter, bool keysOnly, KVRList *records) {
        const auto code = filter.given ? reinterpret_cast<std::intptr_t>(filter.word1) : 0;
        const char *text = static_cast<const char *>(filter.word2);
        const int ko = keysOnly ? 1 : 0;
        switch (code) {
        case CONCRETEPOOL_FILTER_NAME:
            getConcretePoolsInFiler(call.broker, call.status, call.filer, text, nullptr, ko,
                                    records);
            return;
        case CONCRETEPOOL_FILTER_CONCRETEEXTENT:
            if (text != nullptr)
                concreteExtentPools(call.broker, call.status, call.filer, text, ko, records);
            return;
        case CONCRETEPOOL_FILTER_QUORVEL:
            if (text != nullptr)
                getConcretePoolByVolume(call, text, VOLUME_TYPE_FLEX, keysOnly, records);
            return;
        case CONCRETEPOOL_FILTER_LOGICALDISK:
            if (text != nullptr)
                getConcretePoolByVolume(call, text, VOLUME_TYPE_ALL, keysOnly, records);
            return;
        case CONCRETEPOOL_FILTER_STORAGEVOLUME:
            if (text != nullptr)
                getConcretePoolByStorageVolume(call, text, keysOnly, records);
            return;
        case CONCRETEPOOL_FILTER_DISKEXTENT:
            if (text != nullptr)
                getConcretePoolByDiskExtent(call, text, keysOnly, records);
            return;
        default:
            getConcretePoolsInFiler(call.broker, call.status, call.filer, nullptr, nullptr, ko,
                                    records);
            return;
        }
    }

    // The pool whose UUID the path's InstanceID carries: in full for the
    // instance (and the size range, which reads its spaces); keys-only for
    // existsImpl, whose answer is the pool's type and needs no space worked out.
    static void find(Call &call, const CMPIObjectPath *, const char *uuid, bool keysOnly,
                     KVRList *records) {
        getConcretePoolsInFiler(call.broker, call.status, call.filer, uuid, nullptr,
                                keysOnly ? 1 : 0, records);
    }

    // Poll elements are always full records: the spaces are what is watched.
    static constexpr bool pollFullRecords = true;

    static int existsValue(const ConcretePool &p) { return p.mType; }

    static bool sameKeys(const ConcretePool &a, const ConcretePool &b) {
        return strCompare(a.mUUID, b.mUUID) == 0;
    }
    static bool sameState(const ConcretePool &a, const ConcretePool &b) {
        return a.mRemainingManagedSpace == b.mRemainingManagedSpace &&
               a.mTotalManagedSpace == b.mTotalManagedSpace && strCompare(a.mName, b.mName) == 0;
    }
};

using F = Frame<ConcretePoolModel>;

constexpr CMPIUint64 kBlock = 512;
constexpr CMPIUint64 kMinimumRawSize = 32901120;

CMPIData getSupportedSizeRange(Call &call, const CMPIArgs *in, CMPIArgs *out) {
    CMPIData result;
    std::memset(&result, 0, sizeof result);
    result.state = CMPI_badValue;
    const char *properties[] = {"RemainingManagedSpace", nullptr};
    CMPIInstance *found = nullptr;
    const int poolType = F::exists(call, call.ref, true, properties, &found, nullptr);
    InstancePtr pool(found);
    if (!call.ok())
        return result;
    CMPIData elementType;
    std::memset(&elementType, 0, sizeof elementType);
    if (isParamPresent(kClass, call.broker, in, "ElementType", &elementType, call.status) == 0) {
        if (call.ok())
            call.raise(CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_ConcretePool ElementType not specified");
        return result;
    }
    const CMPIUint16 type = low16(elementType);
    if (type < 2 || type > 4) {
        call.raise(CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_ConcretePool ElementType must be 2, 3, or 4");
        return result;
    }
    if (poolType == 0 || pool == nullptr) {
        call.raise(CMPI_RC_ERR_NOT_FOUND, nullptr);
        return result;
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIData remainingData = pool->ft->getProperty(pool.get(), "RemainingManagedSpace", &st);
    dropStatus(st);
    const CMPIUint64 remaining = remainingData.type == CMPI_uint64 ? remainingData.value.uint64 : 0;

    CMPIUint64 max = 0;
    if (type == 3 || type == 4) {
        if (poolType == AGGREGATE_TYPE_AGGR) {
            if (type == 3) {
                const double usable = static_cast<double>(getInverseOffsetSize(remaining, 2, 2, 0));
                max = static_cast<CMPIUint64>(usable * 0.95);
            } else {
                max = getInverseOffsetSize(remaining, 1, 0, 0);
            }
        } else if (poolType == AGGREGATE_TYPE_TRAD) {
            max = type == 3 ? remaining : 0;
        } else {
            call.raise(CMPI_RC_ERR_NOT_FOUND, nullptr);
            return result;
        }
    }
    CMPIUint64 minimum = 0;
    if (max > 0) {
        minimum = getInverseOffsetSize(kMinimumRawSize, 2, 2, 0);
        minimum = (minimum + kBlock - 1) / kBlock * kBlock;
        if (max < minimum) {
            max = 0;
            minimum = 0;
        } else {
            max = (max - minimum) / kBlock * kBlock;
            if (max < minimum) {
                max = 0;
                minimum = 0;
            }
        }
    }
    if (!addU64Arg(call, out, "MaximumVolumeSize", max) ||
        !addU64Arg(call, out, "MinimumVolumeSize", minimum) ||
        !addU64Arg(call, out, "VolumeSizeDivisor", kBlock))
        return result;
    return methodResult(0);
}

// How far the creation of the pool "<UUID>:<name>" has come.
ProviderUpdate poolJobUpdate(const Filer *filer, const char *jobFilter, int checkOnly,
                             KALIXStatus *status) {
    ProviderUpdate answer{JOB_STATE_UNKNOWN, 0};
    if (jobFilter == nullptr) {
        setKALIXStatus(status, 0,
                       "KALIX_ConcretePool Unable to decode pool information during job update.");
        return answer;
    }
    std::string copy(jobFilter);
    const std::size_t colon = copy.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == copy.size()) {
        setKALIXStatus(status, 0,
                       "KALIX_ConcretePool Unable to decode pool information during job update.");
        return answer;
    }
    const std::string uuid = copy.substr(0, colon);
    const std::string name = copy.substr(colon + 1);

    List<freeAggregateInfo> aggregates;
    if (aggregates.list == nullptr) {
        setKALIXStatus(status, 0, kJobNoMemory);
        return answer;
    }
    FilerCache_modifyAggregate(filer, name.c_str(), status);
    if (checkStatus(status))
        return answer;
    getAggregateInfo(status, filer, uuid.c_str(), nullptr, AGGREGATE_TYPE_ALL, 0,
                     aggregates.list);
    if (checkStatus(status))
        return answer;
    const auto *aggregate = static_cast<const AggregateInfo *>(
        KVRList_getFirstElement(aggregates.list, nullptr, nullptr));
    if (aggregate == nullptr) {
        // A pool that never appears must not keep its job running for ever.
        if (poolJobWaitExpired(filer, jobFilter, 0) != 0)
            return ProviderUpdate{JOB_STATE_EXCEPTION, 0};
        return ProviderUpdate{JOB_STATE_RUNNING, 0};
    }
    poolJobWaitExpired(filer, jobFilter, 1);
    if (checkOnly != 0)
        return answer;
    if (aggregate->mIsInitializing != 0 || aggregate->mIsGrowing != 0 || aggregate->mOnline == 0)
        return ProviderUpdate{JOB_STATE_RUNNING, 50};

    List<freeTexts> diskNames;
    if (diskNames.list == nullptr) {
        setKALIXStatus(status, 0, kJobNoMemory);
        return answer;
    }
    getAllDiskNames(status, filer, uuid.c_str(), nullptr, nullptr, diskNames.list);
    if (checkStatus(status))
        return answer;
    if (KVRList_isEmpty(diskNames.list))
        return ProviderUpdate{JOB_STATE_RUNNING, 90};
    List<freeDiskInfo> changing;
    if (changing.list == nullptr) {
        setKALIXStatus(status, 0, kJobNoMemory);
        return answer;
    }
    getDiskInfo(status, filer, nullptr, gChangingIncludeFilter, nullptr, changing.list);
    if (checkStatus(status))
        return answer;
    for (KVRListIter *d = KVRList_getFirst(changing.list); d != nullptr;
         d = KVRList_getNext(changing.list, d)) {
        const auto *disk = static_cast<const DiskInfo *>(KVRList_getElement(d));
        for (KVRListIter *n = KVRList_getFirst(diskNames.list); n != nullptr;
             n = KVRList_getNext(diskNames.list, n))
            if (disk != nullptr &&
                strCompare(disk->mName, static_cast<const char *>(KVRList_getElement(n))) == 0)
                return ProviderUpdate{JOB_STATE_RUNNING, 95};
    }
    return ProviderUpdate{JOB_STATE_COMPLETED, 100};
}

} // namespace

KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ConcretePoolModel);
KVR_MODEL_METHOD_ENTRY_POINT(ConcretePoolModel);

KVR_MODEL_INSTANCE_ENTRY_POINTS(ConcretePoolModel);
KVR_MODEL_INDICATION_ENTRY_POINTS(ConcretePoolModel);

extern "C" {

ProviderUpdate getJobUpdate(const Filer *filer, const char *jobFilter, unsigned int,
                            int checkOnly, KALIXStatus *status) {
    return poolJobUpdate(filer, jobFilter, checkOnly, status);
}

// The pools enumerated with no filter, for models that build on them.
CMPIArray *doEnumWork(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                      const CMPIObjectPath *p, const Filer *f, void *w1, void *w2,
                      int instances, const char **props) {
    Call call{b, c, s, p, f};
    return F::doEnumWork(call, Filter{true, w1, w2}, instances != 0, props);
}
int getConcretePoolByConcreteExtentUUID(const CMPIBroker *b, CMPIStatus *s, const Filer *f,
                                        const char *extentUUID, int keysOnly, KVRList *dest) {
    return concreteExtentPools(b, s, f, extentUUID, keysOnly, dest);
}

} // extern "C"

static_assert(std::is_same_v<decltype(&getJobUpdate), KVRGetJobUpdateFunc>);
