// The model of KALIX_PrimordialPoolCapabilities: the capabilities of each of a
// filer's three disk primordial pools (spare, present, other disks), the same
// for all three, and CreateSetting, which hands out the filer's default disk
// primordial pool setting of RAID level "raid4".
#include <kvr_model.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

using namespace kalix::model;

struct PoolType {
    int type;   // the DiskStateEnum of the pool
};

const char *typeWord(int type) {
    switch (type) {
    case DISK_STATE_SPARE: return "Spare";
    case DISK_STATE_PRESENT: return "Present";
    case DISK_STATE_OTHER: return "Other";
    default: return nullptr;
    }
}

// Two redundancies at most: RAID-DP style double parity.
constexpr CMPIUint16 getMaxPackageRedundancy() { return 2; }

} // namespace

extern "C" __attribute__((visibility("default"))) char *
encodeCapsInstanceID(const Filer *filer, const char *name, int poolType) {
    const char *word = typeWord(poolType);
    if (word == nullptr)
        return nullptr;
    Text id(encodeInstanceID(filer, name));
    if (id == nullptr)
        return nullptr;
    const size_t length = std::strlen(id.get()) + std::strlen(word) + 2;
    auto *text = static_cast<char *>(kvrcalloc(length, 1));
    if (text != nullptr)
        std::snprintf(text, length, "%s:%s", id.get(), word);
    return text;
}

namespace {

// The filer's failover pair is connected. The state is compared without
// regard to case: filers do not agree on how they write it.
bool noSinglePointOfFailure(Call &call, bool *nspf) {
    KStatus k;
    CFStatus *cf = getCFStatus(call.filer, k.get());
    if (!call.check(k)) {
        freeCFStatus(cf);
        return false;
    }
    *nspf = cf != nullptr && cf->mState != nullptr && strcasecmp(cf->mState, "CONNECTED") == 0;
    freeCFStatus(cf);
    return true;
}

bool setNSPF(Call &call, CMPIInstance *instance, const CMPIObjectPath *, const PoolType &) {
    bool nspf = false;
    if (!noSinglePointOfFailure(call, &nspf))
        return false;
    return setPropertyValue(call, instance, "NoSinglePointOfFailure", PropValue::boolean(nspf)) &&
           setPropertyValue(call, instance, "NoSinglePointOfFailureDefault",
                            PropValue::boolean(nspf));
}

const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16, "DeltaReservationDefault"},
    {CMPI_uint16, "DeltaReservationMax"},
    {CMPI_uint16, "DeltaReservationMin"},
    {CMPI_uint16, "ExtentStripeLengthDefault"},
    {CMPI_uint16, "ParityLayoutDefault"},
    {CMPI_uint64, "UserDataStripeDepthDefault"},
    {0, nullptr},
};

CMPIData createSetting(Call &call, const CMPIArgs *in, CMPIArgs *out);

struct PrimordialPoolCapsModel : ModelBase<PoolType> {
    static constexpr const char *className = "KALIX_PrimordialPoolCapabilities";
    static constexpr const char *memoryMessage = "KALIX_PrimordialPoolCapabilities Insufficient memory";
    static constexpr const char *notFoundMessage = "Instance not found";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    static constexpr Method methods[] = {
        {"CreateSetting", createSetting},
    };

    static constexpr Key keys[] = {
        textKey("InstanceID", [](Call &call, const PoolType &p) {
            Text id(encodeCapsInstanceID(call.filer, "PrimordialPoolCapabilities", p.type));
            if (id == nullptr) {
                call.raise(CMPI_RC_ERR_FAILED,
                           "KALIX_PrimordialPoolCapabilitiesInstance ID is null due to "
                           "insufficient memory or invalid pool type");
                return std::string();
            }
            return std::string(id.get());
        }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        fixedChars("ElementName", "PrimordialPoolCapabilities"),
        fixedU16("ElementType", 5),
        fixedU16("DataRedundancyMin", 1),
        fixedU16("DataRedundancyMax", 2),
        fixedU16("DataRedundancyDefault", 1),
        fixedU16("PackageRedundancyMin", 1),
        fixedU16("PackageRedundancyMax", getMaxPackageRedundancy()),
        fixedU16("PackageRedundancyDefault", 1),
        customPair("NoSinglePointOfFailure", "NoSinglePointOfFailureDefault", setNSPF),
    };

    static void freeList(KVRList *list) { KVRList_free(list, kvrfree); }

    static void add(Call &call, int type, KVRList *records) {
        auto *p = static_cast<PoolType *>(kvrcalloc(1, sizeof(PoolType)));
        if (p != nullptr)
            p->type = type;
        if (p == nullptr || KVRList_append(records, p) == 0) {
            kvrfree(p);
            call.raise(CMPI_RC_ERR_FAILED, memoryMessage);
        }
    }

    // Filter word 1 is a pool type: 0 all three, 1 to 3 that one. Another
    // number gives no InstanceID, which the path step reports.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const auto type = filter.given ? static_cast<int>(reinterpret_cast<std::intptr_t>(filter.word1)) : 0;
        if (type != 0) {
            add(call, type, records);
            return;
        }
        for (int t : {DISK_STATE_SPARE, DISK_STATE_PRESENT, DISK_STATE_OTHER})
            if (call.ok())
                add(call, t, records);
    }

    // The pool type comes from the ID's state word; the filer is all else
    // there is to find. The state word is found anywhere in the ID, so the
    // whole ID must be the one this type is written as, or an altered ID
    // would still name an object.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        const int type = getDiskTypeFromPath(path, call.broker, call.status);
        if (!call.ok() || typeWord(type) == nullptr)
            return;
        Text given(getKeyAsChar(call.status, path, "InstanceID"));
        Text expected(encodeCapsInstanceID(call.filer, "PrimordialPoolCapabilities", type));
        if (call.ok() && given != nullptr && expected != nullptr &&
            std::strcmp(given.get(), expected.get()) == 0)
            add(call, type, records);
    }
};

using F = Frame<PrimordialPoolCapsModel>;

// The path of the filer's default disk primordial pool setting of RAID level
// "raid4", from the setting model; NULL with the status raised.
CMPIObjectPath *getDefaultSetting(Call &call) {
    kvr::AssocModel settings(KVR_MODEL_DISKPRIMORDIALPOOLSETTING_FILE);
    if (!settings.loaded()) {
        call.check(settings.status());
        return nullptr;
    }
    kvr::ArrayPtr paths(settings->mGetPaths(call.broker, call.context, call.status, call.ref,
                                            call.filer, const_cast<char *>("raid4"), nullptr));
    if (!call.ok())
        return nullptr;
    if (paths == nullptr || paths->ft->getSize(paths.get(), nullptr) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_PrimordialPoolCapabilitiesNo default "
                                       "KALIX_DiskPrimordialPoolSetting specified");
        return nullptr;
    }
    CMPIData first = paths->ft->getElementAt(paths.get(), 0, nullptr);
    if (first.type != CMPI_ref || first.value.ref == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_PrimordialPoolCapabilitiesNo default "
                                       "KALIX_DiskPrimordialPoolSetting specified");
        return nullptr;
    }
    // The path outlives the array it came in.
    return first.value.ref->ft->clone(first.value.ref, call.status);
}

// Result 0 with "NewSetting", else 4 (object missing, no default setting).
CMPIData createSetting(Call &call, const CMPIArgs *, CMPIArgs *out) {
    Filer *found = nullptr;
    const int there = F::exists(call, call.ref, false, nullptr, nullptr, &found);
    FilerPtr filer(found);
    if (there == 0 || filer == nullptr || !call.ok())
        return methodResult(4);
    call.filer = filer.get();
    PathPtr setting(getDefaultSetting(call));
    call.filer = nullptr;
    if (setting == nullptr || !call.ok())
        return methodResult(4);
    CMPIValue value;
    value.ref = setting.get();
    CMPIStatus st = out->ft->addArg(out, "NewSetting", &value, CMPI_ref);
    if (st.rc != CMPI_RC_OK) {
        const char *msg = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
        call.raise(st.rc, msg != nullptr ? msg : PrimordialPoolCapsModel::memoryMessage);
        dropStatus(st);
        return methodResult(4);
    }
    return methodResult(0);
}

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(PrimordialPoolCapsModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(PrimordialPoolCapsModel);
KVR_MODEL_METHOD_ENTRY_POINT(PrimordialPoolCapsModel);

extern "C" {

__attribute__((visibility("default"))) CMPIArray *
enumInstNamesImplHelper(const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *status,
                        const CMPIObjectPath *ref, const Filer *filer, int poolType) {
    return getAssociatorPathImpl(broker, context, status, ref, filer,
                                 reinterpret_cast<void *>(static_cast<std::intptr_t>(poolType)),
                                 nullptr);
}

__attribute__((visibility("default"))) CMPIArray *
enumInstancesImplHelper(const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *status,
                        const CMPIObjectPath *ref, const Filer *filer, const char **properties,
                        int poolType) {
    return getAssociatorInstanceImpl(broker, context, status, ref, filer,
                                     reinterpret_cast<void *>(static_cast<std::intptr_t>(poolType)),
                                     nullptr, properties);
}

} // extern "C"
