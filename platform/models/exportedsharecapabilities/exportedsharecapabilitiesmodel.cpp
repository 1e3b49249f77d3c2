// KALIX_ExportedShareCapabilities: one row per sharing protocol of a filer.
// The InstanceID's local name is the name of the export setting the row
// describes ("nfs" or "cifs"), which the association to the file export
// service reads back.
#include <outside_model.h>

#include <kvr_fileshares.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};

// Word 1 points at a ShareType; ALL (or none) gives both protocols.
void list(Call &call, const Filter &filter, Objects &out) {
    const auto *type = static_cast<const ShareType *>(filter.word1);
    const ShareType wanted = filter.given && type != nullptr ? *type : SHARE_TYPE_ALL;
    if (wanted < SHARE_TYPE_UNKNOWN || wanted > SHARE_TYPE_ALL)
        return raiseInvalidFilter(call);
    KStatus k;
    KVRList *rows = getFileExportSettings(call.filer, wanted, k.get());
    if (!call.check(k))
        return;
    for (KVRListIter *p = KVRList_getFirst(rows); p != nullptr && call.ok(); p = KVRList_getNext(rows, p)) {
        const auto *row = static_cast<const FileExportSetting *>(KVRList_getElement(p));
        kvr::Text id(encodeInstanceID(call.filer, row->mName));
        if (id == nullptr) {
            raiseNoMemory(call);
            break;
        }
        const bool nfs = row->mShareType == SHARE_TYPE_NFS;
        Object o;
        o.set("InstanceID", PropValue::chars(id.get()))
            .set("ElementName", PropValue::chars(nfs ? "NFS Export Capabilities" : "CIFS Share Capabilities"))
            .set("FileSharingProtocol", PropValue::u16(row->mProtocolType))
            // NFS v2, v3 and v4; CIFS as one protocol version.
            .set("ProtocolVersions", nfs ? PropValue::charsArray({"v2", "v3", "v4"}) : PropValue::charsArray({"cifs"}));
        out.push_back(std::move(o));
    }
    freeFileExportSettings(rows);
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_ExportedShareCapabilities",
    .notFound = "KALIX_ExportedShareCapabilities Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
};
