// Storage volume keys that need the filer: the LUN behind a serial number.
#include <cstring>

#include "codec_util.h"
#include "internal.h"

using kvr::KStatus;

namespace {


// Length of the Name prefix "CORVEX   LUN "; a Name must hold at least one
// more character after it, and one more again to be taken as a serial number.
constexpr std::size_t kShortestName = 15;

} // namespace

extern "C" {

char *getStorgeVolumeName(const CMPIBroker *broker, const LunInfo *lun, CMPIStatus *status) {
    if (lun == nullptr)
        return nullptr;
    char *name = newDelimitedStringCat(KVR_STORAGE_VOLUME_NAME_PREFIX, lun->mSerialNumber, nullptr);
    if (name == nullptr)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
    return name;
}

void decodeStorageVolumeDeviceID(const CMPIBroker *broker, const Filer *filer, CMPIStatus *status,
                                 const char *deviceID, char **lunPath, const char **serial) {
    if (serial != nullptr)
        *serial = deviceID;
    if (deviceID == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "could not get LUN serial number");
        return;
    }
    KStatus ks;
    char *path = getLunPathBySerialNumber(ks.get(), filer, deviceID);
    if (checkStatus(ks.get())) {
        kvrfree(path);
        raiseCMPIErrorKALIX(broker, status, ks.get());
        return;
    }
    if (path == nullptr) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "could not get lunpath");
        return;
    }
    if (lunPath != nullptr)
        *lunPath = path;
    else
        kvrfree(path);
}

char *getLUNPathByStorageVolumeName(const CMPIBroker *broker, const Filer *filer, const char *name,
                                    CMPIStatus *status) {
    if (name == nullptr)
        return nullptr;
    if (std::strlen(name) < kShortestName) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "KALIX_StorageVolume.Name is too short");
        return nullptr;
    }
    KStatus ks;
    char *path = getLunPathBySerialNumber(ks.get(), filer,
                                          name + std::strlen(KVR_STORAGE_VOLUME_NAME_PREFIX));
    if (checkStatus(ks.get()))
        raiseCMPIErrorKALIX(broker, status, ks.get());
    return path;
}

} // extern "C"
