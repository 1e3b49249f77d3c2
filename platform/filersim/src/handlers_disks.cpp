// Disk state changes a storage administrator makes: failing a disk and bringing a failed disk
// back as a spare. The disk lists of handlers_storage.cpp read the changed state on their next
// request.
#include "handlers.hpp"

#include <array>
#include <string>

namespace filersim {

namespace {

// The world's record of the named disk, or nullptr.
Json* findDisk(FilerState& filer, const std::string& name) {
    auto it = filer.data.find("disks");
    if (it == filer.data.end() || !it->is_array()) return nullptr;
    for (Json& disk : *it) {
        if (disk.is_object() && disk.value("name", std::string()) == name) return &disk;
    }
    return nullptr;
}

// The disk named by the request's "disk" input, or the failed reply that says why not.
Json* requestedDisk(FilerState& filer, const Element& request, Result& failure) {
    auto name = request.childText("disk");
    if (!name) {
        failure = Result::failed(err::kMissingInput, "Missing input: disk");
        return nullptr;
    }
    Json* disk = findDisk(filer, *name);
    if (disk == nullptr) failure = Result::failed(err::kNoEntry, "No such disk: " + *name);
    return disk;
}

// "disk-fail" disk: the disk becomes broken ("broken-details" "failed by administrator").
Result diskFail(FilerState& filer, const Element& request) {
    Result failure;
    Json* disk = requestedDisk(filer, request, failure);
    if (disk == nullptr) return failure;
    if (disk->value("raid-state", std::string()) == "broken")
        return Result::failed(err::kInvalid, "Disk " + disk->value("name", std::string()) + " is already failed");
    (*disk)["raid-state"] = "broken";
    (*disk)["broken-details"] = "failed by administrator";
    filer.changed = true;
    return {};
}

// "disk-unfail" disk: a broken disk comes back as a spare.
Result diskUnfail(FilerState& filer, const Element& request) {
    Result failure;
    Json* disk = requestedDisk(filer, request, failure);
    if (disk == nullptr) return failure;
    if (disk->value("raid-state", std::string()) != "broken")
        return Result::failed(err::kInvalid, "Disk " + disk->value("name", std::string()) + " is not failed");
    (*disk)["raid-state"] = "spare";
    (*disk)["broken-details"] = "unknown";
    filer.changed = true;
    return {};
}

constexpr std::array kRoutes = {
    Route{"disk-fail", diskFail},
    Route{"disk-unfail", diskUnfail},
};

}  // namespace

std::span<const Route> diskRoutes() { return kRoutes; }

}  // namespace filersim
