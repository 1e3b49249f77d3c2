// The model of KALIX_FSCapabilities: the one "VREN-Capabilities" row of every
// filer, with CreateGoalSettings (which file system setting suits a template)
// and GetRequiredStorageSize.
#include <kvr_model.h>
#include <kvr_guards.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kalix::model;

// Serves a single static row, gCaps, and answers two methods about it. Instance requests reach the
// row through fill or find, which both put a pointer to it in the result list through append. The
// two methods first confirm, through existingObject, that the object they were called on exists,
// and take the filer from that lookup. createGoalSettings then picks a setting code and has the
// file system setting model turn it into instances, while getRequiredStorageSize answers with
// constants. Failures travel in the Call's status, so later steps test call.ok() before they run.
struct FSCapabilities {
    const char *mName;
    CMPIUint16 mFileSystemType;
    const char *mElementName;
    const CMPIUint16 *mSupportedProperties;   // count first, then the values
};

// The leading 1 is the count and 3 is the one value, so SupportedProperties comes out as the array
// [3]. A value added here without raising the count would be left out, and a count too high would
// read past the array.
constexpr CMPIUint16 gVRENSupportedProperties[] = {1, 3};
const FSCapabilities gCaps[] = {
    {"VREN-Capabilities", KVR_FS_TYPE_VREN, "VREN FileSystem Capabilities", gVRENSupportedProperties},
};

// Shared by a failed list append, a null settings array and a failed addArg. The last keeps the
// code addArg returned, so the status code tells more than this text.
constexpr const char *kNoMemory = "KALIX_FSCapabilities Insufficient memory";
constexpr const char *kContext = "CreateGoalSettings.TemplateGoalSettings";

// A linear search by exact, case-sensitive name. A null or unknown name gives NULL, which append
// accepts as "nothing to add".
const FSCapabilities *getFSCapabilitiesByID(const char *name) {
    for (const FSCapabilities &row : gCaps)
        if (name != nullptr && std::strcmp(row.mName, name) == 0)
            return &row;
    return nullptr;
}

// A NULL row counts as success and leaves the list as it was, so an unknown name gives an empty
// result and not an error. KVRList_append returns 0 on failure. The const_cast only fits the
// list's pointer type: the row is const static data and must not be written through the list.
bool append(Call &call, const FSCapabilities *row, KVRList *records) {
    if (row != nullptr && KVRList_append(records, const_cast<FSCapabilities *>(row)) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return false;
    }
    return true;
}

CMPIData createGoalSettings(Call &call, const CMPIArgs *in, CMPIArgs *out);
CMPIData getRequiredStorageSize(Call &call, const CMPIArgs *in, CMPIArgs *out);

struct FSCapabilitiesModel : ModelBase<FSCapabilities> {
    static constexpr const char *className = "KALIX_FSCapabilities";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const FSCapabilities &c) { return std::string(c.mName); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName", [](Call &, const FSCapabilities &c) { return PropValue::chars(c.mElementName); }),
        valueProp("ActualFileSystemType",
                  [](Call &, const FSCapabilities &c) { return PropValue::u16(c.mFileSystemType); }),
        valueProp("SupportedProperties", [](Call &, const FSCapabilities &c) {
            // With {1, 3}, p[0] is 1, so the range runs from p + 1 to p + 2 and holds just the 3.
            const CMPIUint16 *p = c.mSupportedProperties;
            return PropValue::u16Array(std::vector<CMPIUint16>(p + 1, p + 1 + p[0]));
        }),
        fixedChars("Caption", "KALIX_FSCapabilities"),
        fixedChars("Description", "KALIX_FSCapabilities"),
    };

    static constexpr Method methods[] = {
        {"CreateGoalSettings", createGoalSettings},
        {"GetRequiredStorageSize", getRequiredStorageSize},
    };

    // No element destructor is passed because the list holds pointers into gCaps, which were never
    // allocated.
    static void freeList(KVRList *list) { KVRList_free(list, nullptr); }

    // Word 1 a capabilities name: NULL gives the row, its name the row, anything else none.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const char *name = static_cast<const char *>(filter.word1);
        append(call, name == nullptr ? &gCaps[0] : getFSCapabilitiesByID(name), records);
    }

    // Unlike fill, a null name finds nothing here: a lookup has to name its row.
    static void find(Call &call, const CMPIObjectPath *, const char *localName, KVRList *records) {
        append(call, getFSCapabilitiesByID(localName), records);
    }
};

CMPIData u16Result(CMPIUint16 code) {
    CMPIData d;
    d.type = CMPI_uint16;
    d.state = CMPI_goodValue;
    // Clears the eight bytes of the union first, so that the narrower uint16 write leaves no
    // undefined bytes beside it.
    d.value.uint64 = 0;
    d.value.uint16 = code;
    return d;
}

// The capabilities object the method was invoked on, with its filer; NULL
// with the status raised (code 6 when it is not there).
Filer *existingObject(Call &call) {
    Filer *filer = nullptr;
    const int there = Frame<FSCapabilitiesModel>::exists(call, call.ref, false, nullptr, nullptr, &filer);
    // The lookup can hand back a filer even when the object is not there, so it is released before
    // leaving. On success the filer passes to the caller, which holds it in a FilerPtr.
    if (there == 0 || filer == nullptr) {
        freeFiler(filer);
        // A failure already raised by the lookup is kept; only plain absence becomes NOT_FOUND.
        if (call.ok())
            call.raise(CMPI_RC_ERR_NOT_FOUND, "No such instance");
        return nullptr;
    }
    return filer;
}

// The setting instances of a code, from the file system setting model.
void setSupportedGoalSettings(Call &call, const void *code, CMPIArgs *out) {
    kvr::AssocModel settings(KVR_MODEL_FILESYSTEMSETTING_FILE);
    if (!settings.loaded()) {
        raiseCMPIErrorKALIX(call.broker, call.status, settings.status().get());
        return;
    }
    // The code travels as the first filter word of the setting model. Its const is cast away only
    // to fit the untyped parameter.
    kvr::ArrayPtr array(settings->mGetInstances(call.broker, call.context, call.status, call.ref, call.filer,
                                                const_cast<void *>(code), nullptr, nullptr));
    if (!call.ok())
        return;
    // A null array with a good status is treated as a failure here, not as an empty result.
    if (array == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        return;
    }
    CMPIValue v;
    v.array = array.get();
    CMPIStatus st = out->ft->addArg(out, "SupportedGoalSettings", &v, CMPI_instanceA);
    if (st.rc != CMPI_RC_OK) {
        call.raise(st.rc, kNoMemory);
        dropStatus(st);
    }
}

// Answers 0 for a fitting or default setting, 6 when the default replaces a template without a
// match, 5 for an invalid parameter and 4 for other failures. A missing template array is the same
// as an empty one: both keep the default code.
CMPIData createGoalSettings(Call &call, const CMPIArgs *in, CMPIArgs *out) {
    FilerPtr filer(existingObject(call));
    if (filer == nullptr)
        return noMethodResult();
    // Only borrowed: the FilerPtr above keeps ownership, and both the choice of a setting and
    // setSupportedGoalSettings read it through call.
    call.filer = filer.get();
    CMPIUint16 result = 0;
    const void *code = KVR_FSSETTING_KEY(KVR_FSSETTING_CODE_NOIRONGATE_ALT);
    CMPIArray *templates = getEmbeddedArrParam(call.broker, in, "TemplateGoalSettings",
                                               "KALIX_FSCapabilities", call.status);
    // A failed read of the argument also gives 0 here, but its status stays raised, so the
    // settings step below is skipped and the result becomes 5 or 4.
    const CMPICount n = call.ok() && templates != nullptr ? templates->ft->getSize(templates, nullptr) : 0;
    if (n >= 2) {
        raiseFormattedError(call.broker, call.status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "KALIX_FSCapabilities:'%s' Must contain 0 or 1 elements ", "TemplateGoalSettings",
                            nullptr);
    } else if (n == 1) {
        CMPIData element = templates->ft->getElementAt(templates, 0, nullptr);
        // Type, state and pointer are all tested before the instance is used, since an array
        // element may be null.
        if (element.type != CMPI_instance || element.state != CMPI_goodValue || element.value.inst == nullptr) {
            raiseFormattedError(call.broker, call.status, CMPI_RC_ERR_INVALID_PARAMETER,
                                "KALIX_FSCapabilities: '%s' must contain an Instance interpretable elements",
                                "TemplateGoalSettings", nullptr);
        } else {
            const FileSystemSetting *row = chooseBestFileSystemSetting(call.broker, call.filer,
                                                                       element.value.inst, kContext, call.status);
            if (row != nullptr) {
                code = row->mFilter;
            } else {
                // A template no setting fits, or one that cannot be judged, is answered
                // with the default setting.
                call.clear();
                result = 6;
            }
        }
    }
    if (call.ok())
        setSupportedGoalSettings(call, code, out);
    // Runs last so that a failure while building the output replaces an earlier 0 or 6.
    if (!call.ok())
        result = call.status->rc == CMPI_RC_ERR_INVALID_PARAMETER ? 5 : 4;
    return u16Result(result);
}

CMPIData getRequiredStorageSize(Call &call, const CMPIArgs *, CMPIArgs *out) {
    FilerPtr filer(existingObject(call));
    if (filer == nullptr)
        return noMethodResult();
    const CMPIUint64 zero = 0;
    const CMPIUint64 minimum = 20000000;
    // The sizes are passed by address, so the constants above must outlive the loop. After the
    // first failure the remaining arguments are skipped, and the method still returns 0 with the
    // status raised.
    for (auto [name, size] : {std::pair{"ExpectedSize", &zero}, std::pair{"MaximumSizeUsable", &zero},
                              std::pair{"MinimumSizeAcceptable", &minimum}})
        if (call.ok())
            setSizesArgument(call.broker, call.status, name, size, out);
    CMPIData d;
    d.type = CMPI_uint64;
    d.state = CMPI_goodValue;
    d.value.uint64 = 0;
    return d;
}

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(FSCapabilitiesModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(FSCapabilitiesModel);
KVR_MODEL_METHOD_ENTRY_POINT(FSCapabilitiesModel);
