// The model of KALIX_FSSetting: the two file system settings every filer
// offers, "VREN-Irongate" and "VREN-NoIrongate" (the default). The filter word
// is NULL (both), a setting code, or a volume UUID (the setting of that volume).
#include <kvr_model.h>
#include <kvr_guards.h>

#include <string>

namespace {

using namespace kalix::model;

using Setting = FileSystemSetting;

// A one-element uint64 array {0}, for the object counts and sizes a setting
// leaves open.
template <const char *Name>
bool zeroU64Array(Call &call, CMPIInstance *instance, const CMPIObjectPath *, const Setting &) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // One element is enough, as ObjectTypes has one entry too. A null array is a failure even when
    // the status says OK, so the check looks at both.
    CMPIArray *array = call.broker->eft->newArray(call.broker, 1, CMPI_uint64, &st);
    if (array == nullptr || st.rc != CMPI_RC_OK) {
        // With a null array and an OK status, CMPI_RC_ERR_FAILED stands in, so the failure is
        // never raised with a success code.
        call.raise(st.rc != CMPI_RC_OK ? st.rc : CMPI_RC_ERR_FAILED, "KALIX_FSSetting insufficient memory");
        dropStatus(st);
        return false;
    }
    CMPIValue zero;
    zero.uint64 = 0;
    st = array->ft->setElementAt(array, 0, &zero, CMPI_uint64);
    // The property is set only once the element is stored. A failure of either call stays in st
    // and is handled in one place below.
    if (st.rc == CMPI_RC_OK) {
        CMPIValue v;
        v.array = array;
        st = instance->ft->setProperty(instance, Name, &v, CMPI_uint64A);
    }
    // The release comes before the status check, so the array is given back on success and on
    // failure alike.
    kvr::release(array);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, "KALIX_FSSetting insufficient memory");
        dropStatus(st);
        return false;
    }
    return true;
}

// These are named arrays because a string literal cannot be a template argument. In props each
// name appears twice, as property name and as argument of zeroU64Array, and the two must agree.
constexpr char kObjectSize[] = "ObjectSize";
constexpr char kObjectSizeMax[] = "ObjectSizeMax";
constexpr char kObjectSizeMin[] = "ObjectSizeMin";
constexpr char kNumberOfObjects[] = "NumberOfObjects";
constexpr char kNumberOfObjectsMax[] = "NumberOfObjectsMax";
constexpr char kNumberOfObjectsMin[] = "NumberOfObjectsMin";

// A null row adds nothing and still returns true, so a lookup that finds no setting leaves the
// list empty without an error. The const_cast only fits the list's pointer type: the rows stay
// read-only and belong to the filer's table, not to the list.
bool append(Call &call, const Setting *row, KVRList *records) {
    if (row != nullptr && KVRList_append(records, const_cast<Setting *>(row)) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_FSSetting insufficient memory");
        return false;
    }
    return true;
}

// fill and find choose the rows, append puts them in the list, and keys and props turn each row
// into an instance.
struct FSSettingModel : ModelBase<Setting> {
    static constexpr const char *className = "KALIX_FSSetting";
    static constexpr const char *memoryMessage = "KALIX_FSSetting insufficient memory";
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");

    // The key is mName, the same text as ElementName, and find hands that text back to
    // getFSSettingByID.
    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const Setting &s) { return std::string(s.mName); }),
    };

    // Only three properties depend on the row: ElementName, ActualFileSystemType and CopyTarget,
    // which is 5 when mIrongate is set and 1 otherwise. FilenameFormats {1, 2, 4} and
    // FilenameLengthMax {12, 64, 64} have three entries each, so change them together.
    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName", [](Call &, const Setting &s) { return PropValue::chars(s.mName); }),
        valueProp("ActualFileSystemType", [](Call &, const Setting &s) { return PropValue::u16(s.mFileSystemType); }),
        valueProp("CopyTarget", [](Call &, const Setting &s) { return PropValue::u16(s.mIrongate ? 5 : 1); }),
        fixedU16("FilenameCaseAttributes", 1),
        valueProp("ObjectTypes", [](Call &, const Setting &) { return PropValue::u16Array({4}); }),
        customProp(kObjectSize, zeroU64Array<kObjectSize>),
        customProp(kObjectSizeMax, zeroU64Array<kObjectSizeMax>),
        customProp(kObjectSizeMin, zeroU64Array<kObjectSizeMin>),
        customProp(kNumberOfObjects, zeroU64Array<kNumberOfObjects>),
        customProp(kNumberOfObjectsMax, zeroU64Array<kNumberOfObjectsMax>),
        customProp(kNumberOfObjectsMin, zeroU64Array<kNumberOfObjectsMin>),
        valueProp("FilenameFormats", [](Call &, const Setting &) { return PropValue::u16Array({1, 2, 4}); }),
        valueProp("FilenameStreamFormats",
                  [](Call &, const Setting &) { return PropValue::u16Array({1, 2, 3, 4, 7, 8}); }),
        valueProp("FilenameLengthMax", [](Call &, const Setting &) { return PropValue::u16Array({12, 64, 64}); }),
        valueProp("SupportedLockingSemantics",
                  [](Call &, const Setting &) { return PropValue::u16Array({1, 2, 3, 4, 5, 6, 7, 8}); }),
        valueProp("SupportedAuthorizationProtocols",
                  [](Call &, const Setting &) { return PropValue::u16Array({2, 3, 4, 5}); }),
        valueProp("SupportedAuthenticationProtocols",
                  [](Call &, const Setting &) { return PropValue::u16Array({1, 2, 5, 6, 7, 8, 9, 10, 11}); }),
        valueProp("PersistenceTypes", [](Call &, const Setting &) { return PropValue::u16Array({2}); }),
        fixedU16("DataExtentsSharing", 2),
    };

    // The rows are static: the list is freed without them.
    static void freeList(KVRList *list) { KVRList_free(list, nullptr); }

    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const void *key = filter.word1;
        if (key == nullptr) {
            // The result of append is ignored here; call.ok() in the condition ends the loop after
            // a failed append, so no further rows are tried.
            for (unsigned i = 0; i < getNumFSSettings(call.filer) && call.ok(); ++i)
                append(call, getFSSettingAt(call.filer, i), records);
            return;
        }
        // This test must come before the cast below: a code is not text, and only a key that is no
        // code may be read as a volume UUID.
        if (KVR_FSSETTING_IS_CODE(key)) {
            append(call, getFSSettingByID(call.filer, key), records);
            return;
        }
        kvr::KStatus k;
        const Setting *row = getFSSettingFromVolume(call.filer, static_cast<const char *>(key), k.get());
        // The row is used only if the lookup's status passes the check. A good status with a null
        // row gives an empty list.
        if (call.check(k))
            append(call, row, records);
    }

    // The row named by the InstanceID's local name.
    static void find(Call &call, const CMPIObjectPath *, const char *localName, KVRList *records) {
        // A missing or empty local name matches no setting: the lookup is skipped and the list
        // stays empty, with no error raised here.
        if (localName != nullptr && localName[0] != '\0')
            append(call, getFSSettingByID(call.filer, localName), records);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(FSSettingModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(FSSettingModel);
