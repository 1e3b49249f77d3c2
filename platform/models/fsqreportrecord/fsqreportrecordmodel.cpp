// KALIX_FSQuotaReportRecord: one line of a filer's quota report (a quota's
// target, limits and what it uses) as the quota service hands it out, page by
// page. The records come from the caller, never from a filer read here.
#include <kvr_model.h>

#include <kvr_guards.h>
#include <kvr_loader.h>
#include <kvr_quotas.h>

#include <string>
#include <type_traits>

namespace {

using kalix::model::Call;
using kalix::model::PropValue;
using kvr::InstancePtr;
using kvr::PathPtr;
using kvr::Text;

constexpr const char *kClass = "KALIX_FSQuotaReportRecord";
constexpr const char *kNoMemory = "KALIX_FSQuotaReportRecord Insufficient memory";

// The QuotaType of a quota configuration entry: 2 user, 3 group, 4 tree;
// 5 and 6 for a user or group quota within a qtree.
CMPIUint16 quotaType(const QuotaReport &r) {
    // A null tree key and an empty one both mean no qtree: a user quota with tree key "" gives 2,
    // with "q1" it gives 5.
    const bool inTree = r.mKeys.mTreeKey != nullptr && *r.mKeys.mTreeKey != '\0';
    switch (r.mType) {
    case QUOTA_TYPE_USER: return inTree ? 5 : 2;
    case QUOTA_TYPE_GROUP: return inTree ? 6 : 3;
    case QUOTA_TYPE_TREE: return 4;
    // A type outside the three gives 0, and the record is still built with that value.
    default: return 0;
    }
}

// The unlimited marker becomes an empty value instead of a huge number; recordInstance skips
// values of type CMPI_null, so such a property is not set at all.
PropValue figure(CMPIUint64 v) {
    return v == KVR_QUOTA_UNLIMITED ? PropValue::none() : PropValue::u64(v);
}

// Building a std::string from a null pointer is undefined, so absent keys become empty text before
// they are joined.
const char *textOr(const char *t) { return t != nullptr ? t : ""; }

CMPIInstance *recordInstance(Call &call, const QuotaReport &r, const char **properties) {
    // All three colons are written even when a key is absent, so each part keeps its place: type
    // "user", target "bob", volume "vol1" and no tree give "user:bob:vol1:". Keys are not escaped,
    // so a colon inside one stays as it is.
    const std::string local = std::string(textOr(r.mKeys.mTypeKey)) + ":" +
                              textOr(r.mKeys.mTargetKey) + ":" + textOr(r.mKeys.mVolumeKey) + ":" +
                              textOr(r.mKeys.mTreeKey);
    Text id(encodeInstanceID(call.filer, local.c_str()));
    PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref, kClass));
    if (id == nullptr || path == nullptr || !call.ok()) {
        // An error already in the status is kept; the memory message is raised only when nothing
        // else explains the null.
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    // For CMPI_chars the value argument is the character pointer itself, cast, not the address of
    // a CMPIValue.
    CMPIStatus st = path->ft->addKey(path.get(), "InstanceID",
                                     reinterpret_cast<const CMPIValue *>(id.get()), CMPI_chars);
    if (st.rc != CMPI_RC_OK) {
        *call.status = st;
        return nullptr;
    }
    InstancePtr instance(newCMPIInstance(call.broker, path.get(), call.status, properties));
    if (instance == nullptr || !call.ok())
        return nullptr;
    const std::pair<const char *, PropValue> props[] = {
        {"InstanceID", PropValue::chars(id.get())},
        {"QuotaType", PropValue::u16(quotaType(r))},
        {"QuotaTarget", PropValue::chars(textOr(r.mKeys.mTargetKey))},
        {"VolumeName", PropValue::chars(textOr(r.mKeys.mVolumeKey))},
        {"TreeName", PropValue::chars(textOr(r.mKeys.mTreeKey))},
        {"HardDiskLimit", figure(r.mLimits.mDiskLimit)},
        {"SoftDiskLimit", figure(r.mLimits.mSoftDiskLimit)},
        {"HardFileLimit", figure(r.mLimits.mFileLimit)},
        {"SoftFileLimit", figure(r.mLimits.mSoftFileLimit)},
        {"DiskUsed", figure(r.mDiskUsed)},
        {"FilesUsed", figure(r.mFilesUsed)},
    };
    // Properties the caller did not ask for are passed over. When setting one fails, the guard
    // still owns the half-filled instance and frees it on return.
    for (const auto &[name, value] : props)
        if (value.type != CMPI_null && isPropertyPresent(name, properties) &&
            !kalix::model::setPropertyValue(call, instance.get(), name, value))
            return nullptr;
    // From here the caller owns the instance.
    return instance.release();
}

// filter1: the KVRList of QuotaReport records, in report order; they stay the caller's.
CMPIArray *arrayOf(Call &call, const KVRList *records, bool instances, const char **properties) {
    // The loop below runs only while the status is good, so a leftover error must not be there at
    // the start.
    call.clear();
    // The array is sized once from the list length; i advances together with the list iterator, so
    // element i is record i.
    const CMPICount n = static_cast<CMPICount>(KVRList_getLength(records));
    CMPIArray *array = call.broker->eft->newArray(call.broker, n, instances ? CMPI_instance : CMPI_ref,
                                                  call.status);
    if (array == nullptr || !call.ok()) {
        freeCMPIArray(array);
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return nullptr;
    }
    CMPICount i = 0;
    for (KVRListIter *p = KVRList_getFirst(records); p != nullptr && call.ok();
         p = KVRList_getNext(records, p), ++i) {
        // The whole instance is built even when only paths are wanted, so both forms take their
        // key from the same code.
        InstancePtr inst(recordInstance(call, *static_cast<const QuotaReport *>(KVRList_getElement(p)),
                                        properties));
        if (inst == nullptr)
            break;
        CMPIStatus st;
        CMPIValue v;
        // The array holds what it was handed once it took it.
        if (instances) {
            v.inst = inst.get();
            st = array->ft->setElementAt(array, i, &v, CMPI_instance);
            if (st.rc == CMPI_RC_OK)
                (void)inst.release();
        } else {
            // The path is an object of its own with its own guard; the instance it came from is
            // freed at the end of this pass.
            PathPtr path(inst->ft->getObjectPath(inst.get(), call.status));
            if (path == nullptr || !call.ok())
                break;
            v.ref = path.get();
            st = array->ft->setElementAt(array, i, &v, CMPI_ref);
            if (st.rc == CMPI_RC_OK)
                (void)path.release();
        }
        // Recording the failure ends the loop and leads to the cleanup below, while the element
        // not taken is freed by its guard.
        if (st.rc != CMPI_RC_OK)
            *call.status = st;
    }
    // The result is all or nothing: an error at the third record also discards the first two.
    if (!call.ok()) {
        freeCMPIArray(array);
        return nullptr;
    }
    return array;
}

} // namespace

extern "C" {

KVR_EXPORT CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c,
                                            CMPIStatus *s, const CMPIObjectPath *p, const Filer *f,
                                            void *w1, void *) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        // The call carries the status pointer and filer down to recordInstance; w1 is the record
        // list, and the second word is ignored.
        Call call{b, c, s, p, f};
        return arrayOf(call, static_cast<const KVRList *>(w1), false, nullptr);
    });
}

KVR_EXPORT CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c,
                                                CMPIStatus *s, const CMPIObjectPath *p,
                                                const Filer *f, void *w1, void *,
                                                const char **props) {
    return kvr::guardValue<CMPIArray *>(b, s, nullptr, [&]() -> CMPIArray * {
        Call call{b, c, s, p, f};
        // Here props limits which properties are set, whereas the path variant passes null.
        return arrayOf(call, static_cast<const KVRList *>(w1), true, props);
    });
}

} // extern "C"

// C linkage names carry no parameter types, so a changed signature would still link; these checks
// stop the build instead.
static_assert(std::is_same_v<decltype(&getAssociatorPathImpl), KVRGetAssocPathsFunc>);
static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>);
