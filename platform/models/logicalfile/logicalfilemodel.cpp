// KALIX_LogicalFile: the root directory of each volume of a filer and the
// directory of each of its qtrees. FSName is the file system's Name (the
// volume UUID), Name the directory's path under /vol/.
#include <outside_model.h>

#include <kvr_fileshares.h>

#include <map>

namespace {

using namespace kalix::outside;

// Fetches the volumes and then the qtrees of the filer, and adds a directory object for each
// usable record. The volumes must be walked first, because that pass fills the name-to-UUID map
// from which a qtree gets its FSName. Nothing is added until both queries have succeeded, so a
// failed qtree query leaves no partial list.
constexpr const char *kKeys[] = {"CSCreationClassName", "CSName", "FSCreationClassName",
                                 "FSName", "CreationClassName", "Name"};

// A null qtree stands for the volume's root directory, which then takes the volume name as its
// ElementName.
Object directory(Call &call, const std::string &uuid, const char *volume, const char *qtree) {
    Object o;
    kvr::Text path(makeAbsolutePath(volume, qtree));
    // The empty object cannot signal the failure by itself, so the error is raised on the call;
    // both walks test call.ok() and build no further directories.
    if (path == nullptr) {
        raiseNoMemory(call);
        return o;
    }
    o.set("CSCreationClassName", PropValue::chars("KALIX_StorageSystem"))
        .set("CSName", PropValue::chars(call.systemName()))
        .set("FSCreationClassName", PropValue::chars("KALIX_LocalFS"))
        .set("FSName", PropValue::chars(uuid))
        .set("CreationClassName", PropValue::chars("KALIX_LogicalFile"))
        .set("Name", PropValue::chars(path.get()))
        .set("ElementName", PropValue::chars(qtree != nullptr ? qtree : volume))
        .set("Readable", PropValue::boolean(true));
    return o;
}

void list(Call &call, const Filter &, Objects &out) {
    Records volumes(freeVolumeInfo);
    Records qtrees(freeQTreeInfo);
    if (!volumes.made(call) || !qtrees.made(call) || call.systemName() == nullptr)
        return;
    KStatus k;
    getVolumeInfo(k.get(), call.filer, nullptr, nullptr, nullptr, VOLUME_TYPE_ALL, 0, volumes.get());
    if (call.check(k))
        getQTreeInfo(k.get(), call.filer, nullptr, qtrees.get());
    if (!call.check(k))
        return;
    std::map<std::string, std::string> uuids;
    volumes.each<VolumeInfo>([&](const VolumeInfo &v) {
        if (v.name == nullptr || v.uuid == nullptr || !call.ok())
            return;
        uuids[v.name] = v.uuid;
        out.push_back(directory(call, v.uuid, v.name, nullptr));
    });
    qtrees.each<QTreeInfo>([&](const QTreeInfo &q) {
        if (q.mVolume == nullptr || q.mName == nullptr || !call.ok())
            return;
        // A qtree on "vol1" gets the UUID stored under "vol1". If its volume was left out above,
        // for want of a UUID for example, there is no FSName to key it by and it is skipped.
        auto it = uuids.find(q.mVolume);
        if (it != uuids.end())
            out.push_back(directory(call, it->second, q.mVolume, q.mName));
    });
}

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_LogicalFile",
    .notFound = "KALIX_LogicalFile Instance not found",
    .filerKey = FilerKey::systemName("CSName"),
    .keys = kKeys,
    .list = list,
};
