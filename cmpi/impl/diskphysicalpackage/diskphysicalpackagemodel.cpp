// The model of KALIX_DiskPhysicalPackage: one physical package per disk of a
// filer, with the disk's manufacturer, serial number and model. A disk record
// without a model gets it from the filer's SNMP disk table (names and models
// walked as two columns and paired by position); the walk runs at most once
// per call and only when some disk needs it.
#include <kvr_model.h>

#include <cstring>
#include <memory>

namespace {

using namespace kalix::model;

const char *const kNoMemory = "KALIX_DiskPhysicalPackage Insufficient memory";
// Stored as the model text when the SNMP table has no model for a disk, so the Model property then
// shows this sentence.
const char *const kNoModel = "Model Information unavailable for Spare or Partner disks";

} // namespace

extern "C" {

// Each text is a copy of its own, made with kvrstrdup and released by freeDiskPackage. A NULL
// mModel has a meaning while the list is built: the model must still come from SNMP.
struct DiskPackage {
    char *mDiskName;
    char *mManufacturer;
    char *mSerialNumber;
    char *mModel;
};

struct SNMPDiskData {
    char *mDiskName;
    char *mDiskModel;
};

// Takes a void pointer so that it can serve as the element callback of KVRList_free. addPackage
// also calls it with NULL or a half-filled package, so the NULL test has to stay.
__attribute__((visibility("default"))) void freeDiskPackage(void *p) {
    auto *package = static_cast<DiskPackage *>(p);
    if (package == nullptr)
        return;
    kvrfree(package->mDiskName);
    kvrfree(package->mManufacturer);
    kvrfree(package->mSerialNumber);
    kvrfree(package->mModel);
    kvrfree(package);
}

// Frees a whole pair, both as list callback and when an entry could not be appended. The entry
// must own both texts by then.
__attribute__((visibility("default"))) void freeSNMPDiskData(void *p) {
    auto *data = static_cast<SNMPDiskData *>(p);
    if (data == nullptr)
        return;
    kvrfree(data->mDiskName);
    kvrfree(data->mDiskModel);
    kvrfree(data);
}

// The model of the last SNMP entry whose disk name is diskName; NULL when none.
__attribute__((visibility("default"))) const char *findModelString(const char *diskName,
                                                                   KVRList *data) {
    // The result is borrowed from the list entry and lasts as long as the list does;
    // updateModelsFromSNMP copies it before the list is freed.
    const char *model = nullptr;
    for (KVRListIter *p = KVRList_getFirst(data); p != nullptr; p = KVRList_getNext(data, p)) {
        const auto *d = static_cast<const SNMPDiskData *>(KVRList_getElement(p));
        // The loop does not stop at a match, so a later entry of the same name replaces the model,
        // even with NULL.
        if (d != nullptr && strCompare(d->mDiskName, diskName) == 0)
            model = d->mDiskModel;
    }
    return model;
}

} // extern "C"

namespace {

// Owns a list together with the function that frees its elements, which must fit what is put in:
// kvrfree for plain texts, freeSNMPDiskData for pairs. Copying is deleted because two owners would
// free the list twice. The list is NULL when allocation failed, so it is tested before use.
struct ListOf {
    KVRList *list = KVRList_new();
    void (*freeOne)(void *);
    explicit ListOf(void (*f)(void *)) : freeOne(f) {}
    ~ListOf() { KVRList_free(list, freeOne); }
    ListOf(const ListOf &) = delete;
    ListOf &operator=(const ListOf &) = delete;
};

// Ends the server connection on each way out of availableDiskModelsFromSNMP, including the early
// returns.
struct Connection {
    cxServerInfo *conn;
    ~Connection() { destroyServerInfo(conn); }
};

// The disk name of a name-column value "<parity|data> disk <name>": two
// tokens each ended by a blank, then the name up to a newline or the end.
bool nameFromSNMPName(KALIXStatus *status, const char *value, char **name) {
    // strtok_r writes into the text it splits, so it works on a copy and the caller's value stays
    // as it was.
    Text copy(kvrstrdup(value != nullptr ? value : ""));
    if (copy == nullptr) {
        setKALIXStatus(status, 0, kNoMemory);
        return false;
    }
    char *rest = nullptr;
    if (strtok_r(copy.get(), " ", &rest) == nullptr) {
        setKALIXStatus(status, 0,
                       "KALIX_DiskPhysicalPackage Bad SNMP Disk Name format, 'parity|data field "
                       "missing");
        return false;
    }
    // The first two words must be there, but their content is not checked. "data disk 0a.16" drops
    // "data" and "disk" and leaves "0a.16".
    if (strtok_r(nullptr, " ", &rest) == nullptr) {
        setKALIXStatus(status, 0,
                       "KALIX_DiskPhysicalPackage Bad SNMP Disk Name format, 'disk' field missing");
        return false;
    }
    // Splitting at the newline and not at blanks keeps a name with blanks whole and cuts off any
    // further lines of the value.
    const char *diskName = strtok_r(nullptr, "\n", &rest);
    if (diskName == nullptr) {
        setKALIXStatus(status, 0,
                       "KALIX_DiskPhysicalPackage Bad SNMP Disk Name format, name field missing");
        return false;
    }
    *name = kvrstrdup(diskName);
    // The name is a fresh copy that belongs to the caller, to be used only when the function
    // returns true.
    if (*name == nullptr) {
        setKALIXStatus(status, 0, kNoMemory);
        return false;
    }
    return true;
}

bool walkColumn(KALIXStatus *status, cxServerInfo *conn, const std::string &root, ListOf &out) {
    // The caller builds its two lists without testing them, so a failed allocation is caught here.
    if (out.list == nullptr) {
        setKALIXStatus(status, 0, kNoMemory);
        return false;
    }
    // Both the return value and the status must report success, since the caller goes on only with
    // a complete column.
    return getNextObjectIDValues(status, conn, root.c_str(), out.list) != 0 &&
           checkStatus(status) == 0;
}

// The {name, model} pairs of the filer's SNMP disk table into data.
void availableDiskModelsFromSNMP(const Filer *filer, KVRList *data, KALIXStatus *status) {
    Connection c{_createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                                   filer->mComType, filer->mPort, __FILE__, __LINE__)};
    if (c.conn == nullptr) {
        setKALIXStatus(status, 0, "KALIX_DiskPhysicalPackage Failed to create server connection");
        return;
    }
    const std::string arc = getEnterpriseOID();
    ListOf names(kvrfree), models(kvrfree);
    // The two columns are walked one after the other, and the second is not requested if the first
    // fails. The caller then sees the failure in the status.
    if (!walkColumn(status, c.conn, arc + ".1.6.2.1.2", names) ||
        !walkColumn(status, c.conn, arc + ".1.6.2.1.28", models))
        return;
    // Pairing goes by position, so the columns must be equally long. With one name missing, every
    // later disk would get its neighbour's model.
    if (KVRList_getLength(names.list) != KVRList_getLength(models.list)) {
        setKALIXStatus(status, 0, "KALIX_DiskPhysicalPackage Disk Names and Model mismtach");
        return;
    }
    // Each round takes the first element off both lists, so the loop ends when they are empty.
    // Names A, B and models X, Y give the pairs A-X and B-Y.
    while (checkStatus(status) == 0) {
        KVRListIter *n = KVRList_getFirst(names.list);
        KVRListIter *m = KVRList_getFirst(models.list);
        if (n == nullptr || m == nullptr)
            break;
        // An element removed from its list is no longer freed by it. The Text objects take over
        // both, so leaving the loop early frees them.
        Text rawName(static_cast<char *>(KVRList_removeIter(names.list, &n)));
        Text model(static_cast<char *>(KVRList_removeIter(models.list, &m)));
        char *name = nullptr;
        if (!nameFromSNMPName(status, rawName.get(), &name))
            break;
        auto *entry = static_cast<SNMPDiskData *>(kvrcalloc(1, sizeof(SNMPDiskData)));
        if (entry == nullptr) {
            kvrfree(name);
            continue;
        }
        entry->mDiskName = name;
        // Release hands the model to the entry. From here on the entry owns both texts, and
        // freeing it frees them.
        entry->mDiskModel = model.release();
        // A refused entry still belongs to this function, so it is freed here. The status set with
        // it ends the loop at its next test.
        if (KVRList_append(data, entry) == 0) {
            freeSNMPDiskData(entry);
            setKALIXStatus(status, 0, kNoMemory);
        }
    }
}

void updateModelsFromSNMP(const Filer *filer, KVRList *packages, KALIXStatus *status) {
    ListOf data(freeSNMPDiskData);
    if (data.list == nullptr) {
        setKALIXStatus(status, 0, kNoMemory);
        return;
    }
    // If this fails, the status is set and the loop below does not start, so the packages keep
    // their missing models and the caller sees the error.
    availableDiskModelsFromSNMP(filer, data.list, status);
    for (KVRListIter *p = KVRList_getFirst(packages); p != nullptr && checkStatus(status) == 0;
         p = KVRList_getNext(packages, p)) {
        auto *package = static_cast<DiskPackage *>(KVRList_getElement(p));
        // A package that got its model from the disk record is left alone; SNMP fills gaps and
        // overrides nothing.
        if (package == nullptr || package->mModel != nullptr)
            continue;
        const char *model = findModelString(package->mDiskName, data.list);
        package->mModel = kvrstrdup(model != nullptr ? model : kNoModel);
        if (package->mModel == nullptr)
            setKALIXStatus(status, 0, "KALIX_DiskPhysicalPackage");
    }
}

// A package of the disk appended to packages; false with the status set.
bool addPackage(const DiskInfo &disk, KVRList *packages, KALIXStatus *status) {
    auto *package = static_cast<DiskPackage *>(kvrcalloc(1, sizeof(DiskPackage)));
    if (package != nullptr) {
        package->mDiskName = kvrstrdup(disk.mName);
        package->mManufacturer = kvrstrdup(disk.mVendorID);
        package->mSerialNumber = kvrstrdup(disk.mSerialNum);
        // A missing model is not an error here. It stays NULL from kvrcalloc, which marks the
        // package for updateModelsFromSNMP.
        if (disk.mDiskModel != nullptr)
            package->mModel = kvrstrdup(disk.mDiskModel);
    }
    // The append stands last in the chain, so a package enters the list only when all its texts
    // were copied. On any failure it is in no list and can be freed here without leaving a
    // dangling element.
    if (package == nullptr || package->mDiskName == nullptr || package->mManufacturer == nullptr ||
        package->mSerialNumber == nullptr ||
        (disk.mDiskModel != nullptr && package->mModel == nullptr) ||
        KVRList_append(packages, package) == 0) {
        freeDiskPackage(package);
        setKALIXStatus(status, 0, kNoMemory);
        return false;
    }
    return true;
}

// The packages of the filer's disks that pass the name filter, into packages.
// A nameless disk fails every call: the name is tested before the filter.
void getDiskPackages(const Filer *filer, const char *nameFilter, KVRList *packages,
                     KALIXStatus *status) {
    ListOf disks(freeDisk);
    if (disks.list == nullptr) {
        setKALIXStatus(status, 0, kNoMemory);
        return;
    }
    KStatus local;
    // All disks are requested and the name filter is applied below, so even a call for one disk
    // reads the whole set.
    getDiskInfo(local.get(), filer, nullptr, nullptr, nullptr, disks.list);
    if (local.failed()) {
        setKALIXStatus(status, 0, local.text());
        return;
    }
    bool needSNMP = false;
    for (KVRListIter *p = KVRList_getFirst(disks.list); p != nullptr && checkStatus(status) == 0;
         p = KVRList_getNext(disks.list, p)) {
        const auto *disk = static_cast<const DiskInfo *>(KVRList_getElement(p));
        if (disk == nullptr)
            continue;
        if (disk->mName == nullptr) {
            setKALIXStatus(status, 0, "KALIX_DiskPhysicalPackage Disk name is NULL");
        } else if (!passesStringFilter(nameFilter, disk->mName)) {
            continue;
        } else if (disk->mVendorID == nullptr) {
            setKALIXStatus(status, 0, "KALIX_DiskPhysicalPackage Disk vendor-id is NULL");
        } else if (disk->mSerialNum == nullptr) {
            setKALIXStatus(status, 0, "KALIX_DiskPhysicalPackage Disk serial-number is NULL");
        } else if (addPackage(*disk, packages, status) && disk->mDiskModel == nullptr) {
            // Set only for a disk that was added, so a disk outside the filter does not cause an
            // SNMP walk.
            needSNMP = true;
        }
    }
    if (checkStatus(status) == 0 && needSNMP)
        updateModelsFromSNMP(filer, packages, status);
}

// The last row with a NULL name ends the table, which is passed on without a length. Rows must be
// added above it.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_boolean, "Removable"},
    {CMPI_boolean, "Replaceable"},
    {CMPI_boolean, "HotSwappable"},
    {CMPI_real32, "Height"},
    {CMPI_real32, "Depth"},
    {CMPI_real32, "Width"},
    {CMPI_real32, "Weight"},
    {CMPI_uint16, "PackageType"},
    {CMPI_string, "OtherPackageType"},
    {CMPI_string, "ElementName"},
    {CMPI_string, "SKU"},
    {CMPI_string, "OtherIdentifyingInfo"},
    {CMPI_boolean, "PoweredOn"},
    {CMPI_dateTime, "ManufactureDate"},
    {CMPI_string, "VendorEquipmentType"},
    {CMPI_string, "UserTracking"},
    {CMPI_boolean, "CanBeFRUed"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_string, "Name"},
    {CMPI_uint16A, "OperationalStatus"},
    {CMPI_stringA, "StatusDescriptions"},
    {CMPI_string, "Status"},
    {CMPI_uint16, "HealthState"},
    {0, nullptr},
};

// Joins the status style of getDiskPackages to the call: the error is gathered in a local status
// and raised through check.
void fillPackages(Call &call, const char *nameFilter, KVRList *records) {
    KStatus k;
    getDiskPackages(call.filer, nameFilter, records, k.get());
    call.check(k);
}

struct DiskPhysicalPackageModel : ModelBase<DiskPackage> {
    static constexpr const char *className = "KALIX_DiskPhysicalPackage";
    static constexpr const char *memoryMessage = "KALIX_DiskPhysicalPackage Insufficient memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("Tag");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::InstanceID, "KALIX_DiskPhysicalPackage insufficient memory"},
    };

    // The disk name is the local part of Tag, and find gets it back as localName. A package
    // without a name would give an empty one, which find ignores.
    static constexpr Key keys[] = {
        instanceIDKey("Tag",
                      [](Call &, const DiskPackage &p) {
                          return std::string(p.mDiskName != nullptr ? p.mDiskName : "");
                      }),
        fixedKey("CreationClassName", "KALIX_DiskPhysicalPackage"),
    };

    static constexpr Prop props[] = {
        keyProp("Tag"),
        fixedChars("CreationClassName", "KALIX_DiskPhysicalPackage"),
        valueProp("Model", [](Call &, const DiskPackage &p) { return PropValue::chars(p.mModel); }),
        valueProp("Manufacturer",
                  [](Call &, const DiskPackage &p) { return PropValue::chars(p.mManufacturer); }),
        valueProp("SerialNumber",
                  [](Call &, const DiskPackage &p) { return PropValue::chars(p.mSerialNumber); }),
        fixedU16("RemovalConditions", 2),
        fixedChars("Caption", "KALIX_DiskPhysicalPackage"),
        fixedChars("Description", "KALIX_DiskPhysicalPackage"),
    };

    static void freeList(KVRList *list) { KVRList_free(list, freeDiskPackage); }

    // Filter word 1 is a plain disk name (NULL: every disk); word 2 is not read.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        fillPackages(call, filter.given ? static_cast<const char *>(filter.word1) : nullptr,
                     records);
    }
    static void find(Call &call, const CMPIObjectPath *, const char *localName,
                     KVRList *records) {
        // A missing or empty name leaves the records empty, so a bad key is not answered with
        // packages of other disks.
        if (localName != nullptr && *localName != '\0')
            fillPackages(call, localName, records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(DiskPhysicalPackageModel);
// This model has no sameKeys or sameState, so it stops at instances and associators and offers no
// indications.
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(DiskPhysicalPackageModel);
