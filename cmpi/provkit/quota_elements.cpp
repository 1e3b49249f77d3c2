// The CIM side of quota entries: a client's embedded KALIX_FSQuotaConfigEntry turned into an
// entry, and the classes whose instances can be the managed element of a quota, with the way
// from such an object to the volumes it stands for.
#include "quota_util.h"

#include <cstring>

namespace {

using namespace kvr::quota;

constexpr const char *kEntryClass = "KALIX_FSQuotaConfigEntry";
constexpr const char *kKeyNoMemory = "Quota subsystem:: Insufficient memory";

// Ties the client's numeric QuotaType to the type word of an entry. treeRequired becomes the
// required flag when TreeName is read, so this table decides which types must name a tree.
struct QuotaTypeRow {
    CMPIUint16 value;
    const char *type;
    bool treeRequired;
};
// Types 2 and 5 both become "user", and 3 and 6 both "group". Each pair differs only in whether
// TreeName is mandatory.
constexpr QuotaTypeRow kQuotaTypes[] = {
    {2, "user", false}, {3, "group", false}, {4, "tree", true}, {5, "user", true}, {6, "group", true}};

// For mistakes in the client's instance, reported as an invalid parameter, in contrast to
// CMPI_RC_ERR_FAILED, which is used here when memory runs out.
void invalid(const CMPIBroker *broker, CMPIStatus *status, const char *text) {
    raiseCMPIError(broker, status, CMPI_RC_ERR_INVALID_PARAMETER, text);
}

// Reads through the pointer without a test, so the functions here need a non-null status.
bool good(const CMPIStatus *status) { return status->rc == CMPI_RC_OK; }

// Fixes the class name for the reads of newClientQuotaEntryFromInst. The returned data may be used
// only after the status has been found good.
CMPIData property(const CMPIBroker *broker, const CMPIInstance *inst, const char *name, CMPIType type,
                  bool required, CMPIStatus *status) {
    return getEmbPropertyFromInst(broker, name, kEntryClass, type, inst, required ? 1 : 0, status);
}

// A null array counts as empty, so the length comparison of the limit arrays needs no separate
// null test.
CMPICount sizeOf(const CMPIArray *array) {
    return array != nullptr ? array->ft->getSize(array, nullptr) : 0;
}

// Element i of a limit array: unlimited when it is null or not good.
CMPIUint64 limitAt(const CMPIArray *array, CMPICount i) {
    // The index must be below the array's size, which the caller checks beforehand. No status is
    // passed, because the element's state decides below.
    CMPIData d = array->ft->getElementAt(array, i, nullptr);
    if ((kvr::plainState(d.state) != CMPI_goodValue))
        return KVR_QUOTA_UNLIMITED;
    return d.value.uint64;
}

// Key copy of an element path; a missing key is the key reader's error.
char *keyCopy(const CMPIBroker *broker, const CMPIObjectPath *path, const char *key, CMPIStatus *status) {
    // Null can mean two things here. With a good status, memory is taken to have run out and the
    // status is made to fail. With a failed status that has no message, the code is kept and only
    // a text is added. An error with its own message stays as it is.
    char *copy = getKeyAsChar(status, path, key);
    if (copy == nullptr && good(status))
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kKeyNoMemory);
    else if (copy == nullptr && status->msg == nullptr)
        raiseCMPIError(broker, status, status->rc, kKeyNoMemory);
    return copy;
}

// The filer is not needed, but the signature has to match the mGetVolumeIDFn column of kMEClasses.
char *deviceIDOf(const CMPIBroker *broker, const Filer *, const CMPIObjectPath *path, CMPIStatus *status) {
    return keyCopy(broker, path, "DeviceID", status);
}

// Serves two rows of kMEClasses: for KALIX_LocalFS the name is then looked up as a UUID, for
// KALIX_StorageSystem allVolumes ignores it.
char *nameOf(const CMPIBroker *broker, const Filer *, const CMPIObjectPath *path, CMPIStatus *status) {
    return keyCopy(broker, path, "Name", status);
}

// The volume name of a storage volume: its LUN's path holds it.
char *storageVolumeVolume(const CMPIBroker *broker, const Filer *filer, const CMPIObjectPath *path,
                          CMPIStatus *status) {
    kvr::Text deviceID(keyCopy(broker, path, "DeviceID", status));
    if (deviceID == nullptr)
        return nullptr;
    char *lunPath = nullptr;
    // Only needed to satisfy the call. The serial is not used further.
    const char *serial = nullptr;
    decodeStorageVolumeDeviceID(broker, filer, status, deviceID.get(), &lunPath, &serial);
    // Ownership is taken before the status is checked, so a path delivered along with an error is
    // freed as well.
    kvr::Text lun(lunPath);
    if (!good(status))
        return nullptr;
    // No path despite a good status means the DeviceID leads to no LUN, which is reported as a
    // missing element.
    if (lun == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_NOT_FOUND, "Quota subsystem:Managed Element was not found");
        return nullptr;
    }
    char *volume = nullptr;
    decodeVolumeFromLUNPath(broker, status, lun.get(), &volume);
    if (!good(status))
        return nullptr;
    // The result must be a block of its own, because it ends up as mVolumeMarker and
    // freeMEInstance frees it with kvrfree.
    char *copy = kvrstrdup(volume);
    if (copy == nullptr)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNoMemory);
    return copy;
}

VolumeInfo *volumeByUUID(const Filer *filer, const char *id, KALIXStatus *status) {
    return getFileSystemFromUUID(filer, id, status);
}

// Queries the filer for volumes of that name and takes the first record. No match gives null with
// the status still good, so callers must tell that apart from a failure.
VolumeInfo *volumeByName(const Filer *filer, const char *id, KALIXStatus *status) {
    kvr::RecordList<freeVolumeInfo> volumes;
    if (volumes.list == nullptr) {
        fail(status, kKeyNoMemory);
        return nullptr;
    }
    getVolumeInfo(status, filer, nullptr, id, nullptr, VOLUME_TYPE_ALL, 0, volumes.list);
    auto *first = static_cast<VolumeInfo *>(KVRList_getFirstElement(volumes.list, nullptr, nullptr));
    if (!ok(status) || first == nullptr)
        return nullptr;
    // Taken out of the list before returning, since the list's destructor would otherwise free the
    // record that the caller is about to use.
    KVRList_remove(volumes.list, first);
    return first;
}

// Returns a fixed marker and no record of its own. Callers have to compare the result with
// KVR_ALL_VOLUMES before treating it as a volume.
VolumeInfo *allVolumes(const Filer *, const char *, KALIXStatus *) { return KVR_ALL_VOLUMES; }

// getQuotaMEClassFromPath indexes this table by METype, so the rows must stay in the order of the
// enum. The two functions of a row belong together: the text that the first draws from the object
// path is the id that the second looks up.
const MEClass kMEClasses[ME_TYPE_MAX] = {
    {"KALIX_QuorvelExtent", ME_TYPE_QUORVELEXTENT, KVR_MODEL_QUORVELEXTENT_FILE, deviceIDOf, volumeByUUID},
    {"KALIX_LogicalDisk", ME_TYPE_LOGICALDISK, KVR_MODEL_LOGICALDISK_FILE, deviceIDOf, volumeByUUID},
    {"KALIX_LocalFS", ME_TYPE_LOCALFILESYSTEM, KVR_MODEL_LOCALFILESYSTEM_FILE, nameOf, volumeByUUID},
    {"KALIX_StorageVolume", ME_TYPE_STORAGEVOLUME, KVR_MODEL_STORAGEVOLUME_FILE, storageVolumeVolume,
     volumeByName},
    {"KALIX_StorageSystem", ME_TYPE_STORAGESYSTEM, KVR_MODEL_STORAGESYSTEM_FILE, nameOf, allVolumes},
};

} // namespace

extern "C" {

// Reads the properties one after another and gives up at the first error, so the status names the
// first problem found. Target, tree and element texts are borrowed from the instance's data, which
// must stay valid until createClientQuotaEntry returns.
ClientQuotaEntry *newClientQuotaEntryFromInst(const CMPIBroker *broker, const Filer *filer,
                                              const CMPIInstance *instance, CMPIStatus *status) {
    return kvr::guardValue<ClientQuotaEntry *>(broker, status, nullptr, [&]() -> ClientQuotaEntry * {
        CMPIData type = property(broker, instance, "QuotaType", CMPI_uint16, true, status);
        if (!good(status))
            return nullptr;
        const QuotaTypeRow *row = nullptr;
        for (const QuotaTypeRow &r : kQuotaTypes)
            if (r.value == type.value.uint16)
                row = &r;
        // The table has no row for the value, so it lies outside 2 to 6.
        if (row == nullptr) {
            invalid(broker, status, "KALIX_FSQuotaConfigEntry: QuotaTypemust be 2,3,4,5, or 6");
            return nullptr;
        }
        CMPIData element = property(broker, instance, "ManagedElement", CMPI_string, true, status);
        if (!good(status))
            return nullptr;
        CMPIData resources = property(broker, instance, "ResourceType", CMPI_uint16A, true, status);
        if (!good(status))
            return nullptr;
        CMPIData hard = property(broker, instance, "HardLimit", CMPI_uint64A, true, status);
        if (!good(status))
            return nullptr;
        CMPIData soft = property(broker, instance, "SoftLimit", CMPI_uint64A, true, status);
        if (!good(status))
            return nullptr;

        QuotaLimits limits;
        // A resource that the client does not list keeps "unlimited" for both its limits.
        setUnlimited(&limits);
        // ResourceType sets the number of limits read. Surplus limit elements are ignored, and an
        // empty ResourceType leaves everything unlimited.
        const CMPICount n = sizeOf(resources.value.array);
        // Limits are read only where the client gave one for each resource.
        if (sizeOf(hard.value.array) < n || sizeOf(soft.value.array) < n) {
            invalid(broker, status,
                    "KALIX_FSQuotaConfigEntry: HardLimit and SoftLimit must have an element for each "
                    "ResourceType element");
            return nullptr;
        }
        // The three arrays run in parallel. ResourceType {2, 5} with HardLimit {1000, 50} and
        // SoftLimit {800, null} gives disk limits 1000 and 800, file limit 50 and an unlimited
        // soft file limit. If a resource is listed twice, the later element wins.
        for (CMPICount i = 0; i < n; ++i) {
            CMPIData r = resources.value.array->ft->getElementAt(resources.value.array, i, nullptr);
            if (kvr::plainState(r.state) != CMPI_goodValue) {
                invalid(broker, status, "KALIX_FSQuotaConfigEntry: ResourceTypeelements cannot be NULL");
                return nullptr;
            }
            if (r.value.uint16 == 2) {
                limits.mDiskLimit = limitAt(hard.value.array, i);
                limits.mSoftDiskLimit = limitAt(soft.value.array, i);
            } else if (r.value.uint16 == 5) {
                limits.mFileLimit = limitAt(hard.value.array, i);
                limits.mSoftFileLimit = limitAt(soft.value.array, i);
            } else {
                invalid(broker, status, "KALIX_FSQuotaConfigEntry: ResourceTypeelements must be 2 or 5");
                return nullptr;
            }
        }
        // Mandatory for types 4, 5 and 6. For 2 and 3 the tree may be absent.
        CMPIData treeName = property(broker, instance, "TreeName", CMPI_string, row->treeRequired, status);
        if (!good(status))
            return nullptr;
        CMPIData isDefault = property(broker, instance, "Default", CMPI_boolean, false, status);
        if (!good(status))
            return nullptr;
        // An absent or null Default counts as false.
        const bool byDefault = kvr::plainState(isDefault.state) == CMPI_goodValue && isDefault.value.boolean != 0;
        const bool tree = std::strcmp(row->type, "tree") == 0;
        CMPIData principal = property(broker, instance, "PrincipalID", CMPI_string, false, status);
        if (!good(status))
            return nullptr;
        const char *principalID = getStringFromCMPIData(&principal);
        // Only a non-default user or group quota needs a principal: a default one has "*" as its
        // target and a tree quota has the tree.
        if (!byDefault && !tree && principalID == nullptr) {
            invalid(broker, status, "KALIX_FSQuotaConfigEntry: PrincipalID must be present for user or group quotas");
            return nullptr;
        }
        const char *treeText = getStringFromCMPIData(&treeName);
        const char *target = nullptr;
        const char *qtree = nullptr;
        // Default is tested first, so it wins over the tree case. Type 5 with TreeName "t1" and
        // PrincipalID "u1" gives target "u1" in tree "t1", with Default set it gives "*" in "t1",
        // and type 4 without Default gives target "t1" and no tree.
        if (byDefault) {
            target = "*";
            qtree = treeText;
        } else if (tree) {
            target = treeText;
        } else {
            target = principalID;
            qtree = treeText;
        }
        // The entry code reports in a KALIXStatus, which is translated for the broker if no entry
        // came back.
        kvr::KStatus ks;
        ClientQuotaEntry *entry =
            createClientQuotaEntry(filer, target, row->type, getStringFromCMPIData(&element), qtree,
                                   limits.mDiskLimit, limits.mFileLimit, limits.mSoftDiskLimit,
                                   limits.mSoftFileLimit, ks.get());
        if (entry == nullptr)
            raiseCMPIErrorKALIX(broker, status, ks.get());
        return entry;
    });
}

// Null with a good status means that the class is not among the allowed ones. A row that is
// returned belongs to the static table and must not be freed.
const MEClass *getQuotaMEClassFromPath(const CMPIBroker *broker, const CMPIObjectPath *path,
                                       const METype *allowed, int count, CMPIStatus *status) {
    return kvr::guardValue<const MEClass *>(broker, status, nullptr, [&]() -> const MEClass * {
        kvr::Text className(getObjectPathClass(broker, path, status));
        if (className == nullptr)
            return nullptr;
        for (int i = 0; allowed != nullptr && i < count; ++i) {
            const METype t = allowed[i];
            // Guards the table index. ME_TYPE_MAX itself is the count and no valid row.
            if (t < 0 || t >= ME_TYPE_MAX)
                continue;
            if (strCompare(className.get(), kMEClasses[t].mClassName) == 0)
                return &kMEClasses[t];
        }
        return nullptr;
    });
}

// Verifies that the object exists, draws the volume id from its path and packs both with the filer
// into one block, which the caller frees with freeMEInstance. The row must be a non-null result of
// getQuotaMEClassFromPath.
MEInstance *convertObjectPathToQuotaMEInstance(const CMPIBroker *broker, const CMPIContext *context,
                                               const CMPIObjectPath *path, const MEClass *row,
                                               CMPIStatus *status) {
    return kvr::guardValue<MEInstance *>(broker, status, nullptr, [&]() -> MEInstance * {
        Filer *raw = nullptr;
        const int exists = verifyObject(broker, context, path, row->mAgentLib, &raw, status);
        // Owned at once, so each early return below frees the filer.
        kvr::FilerPtr filer(raw);
        if (!good(status))
            return nullptr;
        if (exists == 0 || filer == nullptr) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_NOT_FOUND, "Quota subsystem:Managed Element was not found");
            return nullptr;
        }
        kvr::Text id(row->mGetVolumeIDFn(broker, filer.get(), path, status));
        if (!good(status) || id == nullptr)
            return nullptr;
        auto *out = static_cast<MEInstance *>(kvrcalloc(1, sizeof(MEInstance)));
        if (out == nullptr) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Quota subsystem: Insufficient memory");
            return nullptr;
        }
        out->mMEClass = row;
        // Ownership moves only now that nothing else can fail. Before this point both smart
        // pointers still clean up.
        out->mFiler = filer.release();
        out->mVolumeMarker = id.release();
        return out;
    });
}

void freeMEInstance(MEInstance *instance) {
    if (instance == nullptr)
        return;
    // mMEClass is left alone because it points into the static table.
    kvrfree(instance->mVolumeMarker);
    freeFiler(instance->mFiler);
    kvrfree(instance);
}

// Looks the volume up anew on each call through the row's function. The result can be a record,
// KVR_ALL_VOLUMES or, for a name without a match, null with a good status.
VolumeInfo *getMEInstanceVolume(const CMPIBroker *broker, const MEInstance *instance, CMPIStatus *status) {
    return kvr::guardValue<VolumeInfo *>(broker, status, nullptr, [&]() -> VolumeInfo * {
        if (instance == nullptr)
            return nullptr;
        kvr::KStatus ks;
        VolumeInfo *volume = instance->mMEClass->mGetVolumesFn(instance->mFiler, instance->mVolumeMarker, ks.get());
        if (ks.failed()) {
            raiseCMPIErrorKALIX(broker, status, ks.get());
            return nullptr;
        }
        return volume;
    });
}

// The filer stays owned by the instance, so the pointer is valid only until freeMEInstance.
Filer *getMEInstanceFiler(const MEInstance *instance) {
    return instance != nullptr ? instance->mFiler : nullptr;
}

} // extern "C"
