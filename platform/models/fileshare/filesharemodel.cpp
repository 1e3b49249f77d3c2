// KALIX_FileShare: one file share per CIFS share and per NFS export of a
// filer. InstanceID is the file share ID the file export service reads back:
// "<cifs|nfs>:<mount>:(<share>)" on the filer's instance-ID prefix.
#include <outside_model.h>

#include <kvr_fileshares.h>

namespace {

using namespace kalix::outside;

constexpr const char *kKeys[] = {"InstanceID"};
// A share whose exported path changes is a modification.
constexpr const char *kState[] = {"Path"};

Object shareOf(Call &call, const Share &s) {
    Object o;
    kvr::Text id(encodeFileShareID(call.filer, &s));
    if (id == nullptr) {
        raiseNoMemory(call);
        return o;
    }
    const FileExportSetting *setting =
        getFileExportSettingByName(call.filer, s.mType == SHARE_TYPE_NFS ? "nfs" : "cifs", nullptr);
    o.set("InstanceID", PropValue::chars(id.get()))
        .set("ElementName", PropValue::chars(s.mShare))
        .set("Name", PropValue::chars(s.mShare))
        .set("Path", PropValue::chars(s.mMount))
        .set("SharingDirectory", PropValue::boolean(true))
        .set("ProtocolType", PropValue::u16(setting != nullptr ? setting->mProtocolType : 0))
        .set("Caption", PropValue::chars("KALIX_FileShare"));
    return o;
}

void shares(Call &call, ShareType type, const char *mount, const char *uuid, Objects &out) {
    KStatus k;
    KVRList *list = getAllShares(call.filer, type, mount, nullptr, uuid, k.get());
    if (!call.check(k))
        return;
    for (KVRListIter *p = KVRList_getFirst(list); p != nullptr && call.ok(); p = KVRList_getNext(list, p))
        out.push_back(shareOf(call, *static_cast<const Share *>(KVRList_getElement(p))));
    freeShares(list);
}

// An association hands a FILESHAREFILTER: the shares of its type, mount and volume.
void list(Call &call, const Filter &filter, Objects &out) {
    const auto *f = static_cast<const FILESHAREFILTER *>(filter.word1);
    if (!filter.given || f == nullptr)
        return shares(call, SHARE_TYPE_ALL, nullptr, nullptr, out);
    if (f->mType < SHARE_TYPE_CIFS || f->mType > SHARE_TYPE_ALL)
        return raiseInvalidFilter(call);
    shares(call, f->mType, f->mMount, f->mUUID, out);
}

// The shares of the protocol and mount the path's InstanceID names.
void find(Call &call, const CMPIObjectPath *path, const std::string &, Objects &out) {
    kvr::Text id(getKeyAsChar(call.status, path, "InstanceID"));
    if (!call.ok() || id == nullptr)
        return;
    char *host = nullptr, *mount = nullptr, *share = nullptr;
    unsigned long port = 0;
    ShareType type = SHARE_TYPE_UNKNOWN;
    KStatus k;
    decodeFileShareID(id.get(), &host, &port, &type, &mount, &share, k.get());
    if (k.failed())
        return;   // an ID that does not split names no share
    shares(call, type, mount, nullptr, out);
}

int shareType(const Object &o) {
    const PropValue *p = o.get("ProtocolType");
    return p != nullptr && p->scalar.uint16 == 2 ? SHARE_TYPE_NFS : SHARE_TYPE_CIFS;
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_FileShare",
    .notFound = "KALIX_FileShare Instance not found",
    .filerKey = FilerKey::instanceID("InstanceID"),
    .keys = kKeys,
    .list = list,
    .find = find,
    .existsValue = shareType,
    .state = kState,
};
