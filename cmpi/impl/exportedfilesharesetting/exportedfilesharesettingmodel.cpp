// The model of KALIX_ExportedFileShareSetting: one setting per sharing
// protocol ("nfs", then "cifs"), the rows a client names as the Goal of the
// file export service's methods. The NFS row reports the protocol versions the
// filer has switched on.
#include <kvr_model.h>
#include <kvr_guards.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kalix::model;

// Turns the static table of protocol settings into instances. fill selects rows by share type and
// find by local name; both put pointers to the shared rows into the result list, which is why
// freeList releases the list and leaves its elements alone. Most properties are constants or come
// straight from the row. ProtocolVersions is the exception: setting it on the NFS row opens a
// connection to the filer and sends one request per option.
constexpr const char *kNoMemory = "Insufficient memory";

// The NFS options whose count of "on" gives the versions offered.
constexpr const char *kNfsOptions[] = {"nfs.udp.enable", "nfs.v3.enable", "nfs.v4.enable"};
// Must have at least as many entries as kNfsOptions, since the count of enabled options is used as
// a length into this array.
constexpr const char *kNfsVersions[] = {"v2", "v3", "v4"};

using ElementPtr = std::unique_ptr<cxElement, void (*)(cxElement *)>;

// A failed request counts as not on.
bool optionOn(cxServerInfo *conn, const char *option) {
    // Sends one options-get request with the option's name and compares the answer's value with
    // "on". Both elements are held by smart pointers, so request and reply are freed on each
    // return.
    ElementPtr request(createElement("options-get"), freeElement);
    if (request == nullptr || addStringElement(request.get(), "name", option) == 0)
        return false;
    ElementPtr reply(invokeServerElement(conn, request.get()), freeElement);
    const char *value = getStringElement(reply.get(), "value");
    return checkResultStatus(reply.get()) == 1 && value != nullptr && std::strcmp(value, "on") == 0;
}

// The first N of v2, v3, v4 for N options on; no array when none is.
bool setProtocolVersions(Call &call, CMPIInstance *instance, const CMPIObjectPath *, const FileExportSetting &row) {
    // Other rows, such as the CIFS one, succeed without the property being set and without a
    // connection being opened.
    if (row.mShareType != SHARE_TYPE_NFS)
        return true;
    const Filer *f = call.filer;
    std::unique_ptr<cxServerInfo, void (*)(cxServerInfo *)> conn(
        createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType, f->mPort),
        destroyServerInfo);
    // An unreachable filer is an error for the instance, unlike a single failed option request,
    // which merely lowers the count.
    if (conn == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_ExportedFileShareSetting Failed to connect to filer");
        return false;
    }
    std::size_t on = 0;
    for (const char *option : kNfsOptions)
        on += optionOn(conn.get(), option) ? 1 : 0;
    // With no option on, the property is set to a null value that still carries its array type, so
    // the client sees a typed null instead of an empty array.
    if (on == 0) {
        CMPIStatus st = instance->ft->setProperty(instance, "ProtocolVersions", nullptr, CMPI_stringA);
        if (st.rc != CMPI_RC_OK) {
            call.raise(st.rc, kNoMemory);
            dropStatus(st);
            return false;
        }
        return true;
    }
    // The count is the length of the range copied: with two options on, kNfsVersions + 2 ends the
    // range after "v3" and the client gets {"v2", "v3"}. The count is at most 3, so the range
    // stays inside the array.
    return setPropertyValue(call, instance, "ProtocolVersions",
                            PropValue::charsArray(std::vector<std::string>(kNfsVersions, kNfsVersions + on)));
}

// Ends with a null entry because the model passes it on as a pointer without a length; new
// properties go before that entry.
constexpr EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "OtherEnabledState"},
    {0, nullptr},
};

// Connects the rows to the model kit through the key, the property table and the two ways of
// filling a list. The InstanceID key and the visible names are all taken from the row's mName.
struct ExportedFileShareSettingModel : ModelBase<FileExportSetting> {
    static constexpr const char *className = "KALIX_ExportedFileShareSetting";
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = "No such instance";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const FileExportSetting &s) { return std::string(s.mName); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName", [](Call &, const FileExportSetting &s) { return PropValue::chars(s.mName); }),
        valueProp("FileSharingProtocol",
                  [](Call &, const FileExportSetting &s) { return PropValue::u16(s.mProtocolType); }),
        customProp("ProtocolVersions", setProtocolVersions),
        fixedU16("AccessPoints", 2),
        fixedU16("DefaultExecute", 0),
        fixedU16("DefaultReadWrite", 0),
        fixedU16("DefaultUserIdSupported", 0),
        fixedU16("ExecuteSupport", 0),
        fixedU16("InitialEnabledState", 8),
        fixedU16("RootAccess", 0),
        fixedU16("WritePolicy", 0),
        valueProp("Caption", [](Call &, const FileExportSetting &s) { return PropValue::chars(s.mName); }),
        fixedChars("Description", "KALIX_ExportedFileShareSetting"),
    };

    // The rows are static: the list is freed without them.
    static void freeList(KVRList *list) { KVRList_free(list, nullptr); }

    // Word 1 points at a ShareType: NULL or ALL both rows, NFS or CIFS its row, UNKNOWN none.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const auto *type = static_cast<const ShareType *>(filter.word1);
        // The filter word is a pointer to the type, so a missing filter can be told from a type
        // whose value happens to be zero.
        const ShareType wanted = type != nullptr ? *type : SHARE_TYPE_ALL;
        if (wanted == SHARE_TYPE_UNKNOWN)
            return;
        KStatus k;
        KVRList *rows = getFileExportSettings(call.filer, wanted, k.get());
        // A failed lookup passes its status to the call and leaves records as it was.
        if (!call.check(k))
            return;
        // Copies the row pointers, not the rows, into the caller's list. A failed append raises an
        // error, which also ends the loop through call.ok().
        for (KVRListIter *p = KVRList_getFirst(rows); p != nullptr && call.ok(); p = KVRList_getNext(rows, p))
            if (KVRList_append(records, KVRList_getElement(p)) == 0)
                call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
        // Reached after a failed append too, so the temporary list is released either way; the row
        // pointers in records stay valid because the rows are static.
        freeFileExportSettings(rows);
    }

    static void find(Call &call, const CMPIObjectPath *, const char *localName, KVRList *records) {
        KStatus k;
        const FileExportSetting *row = getFileExportSettingByName(call.filer, localName, k.get());
        // An unknown name without an error leaves the list empty, which is how the model reports
        // that nothing was found.
        if (!call.check(k) || row == nullptr)
            return;
        // The cast is needed because the list stores non-const pointers; the rows are shared and
        // must not be changed or freed through it.
        if (KVRList_append(records, const_cast<FileExportSetting *>(row)) == 0)
            call.raise(CMPI_RC_ERR_FAILED, kNoMemory);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(ExportedFileShareSettingModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(ExportedFileShareSettingModel);
