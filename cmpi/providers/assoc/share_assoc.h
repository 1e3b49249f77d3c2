/*
 * share_assoc.h - the pieces the file system, share and export associations
 * share: the filter hooks that hand the file share model a FILESHAREFILTER
 * and the export capabilities model a share type, the instance checks that
 * add each class's properties, the gate that lets only CIFS shares reach the
 * CIFS endpoints, and the walk from a file system setting to the file systems
 * that use it.
 */
#ifndef KALIX_SHARE_ASSOC_H
#define KALIX_SHARE_ASSOC_H

#include <kvr_fileshares.h>
#include <kvr_filesystems.h>
#include <kvr_guards.h>

#include <string>
#include <vector>

#include "assoc_provider.h"

namespace kvr::assoc::shares {

inline void raiseNoMemory(CMPIStatus *status) {
    raiseCMPIError(nullptr, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
}

// The shares of one type on the source's filer.
template <ShareType Type>
void shareFilterHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *, const Filer *,
                     FilterWords *words, CMPIStatus *status) {
    auto *filter = words->record<FILESHAREFILTER>();
    if (filter == nullptr)
        return raiseNoMemory(status);
    filter->mType = Type;
    words->filter1 = filter;
}

// The export capabilities of every protocol.
inline void allShareTypesHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *, const Filer *,
                              FilterWords *words, CMPIStatus *status) {
    auto *type = words->record<ShareType>();
    if (type == nullptr)
        return raiseNoMemory(status);
    *type = SHARE_TYPE_ALL;
    words->filter1 = type;
}

// The source's key text as filter word 1 (the volume UUID of a file system or logical disk).
template <const char *Key>
void keyTextHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *source, const Filer *,
                 FilterWords *words, CMPIStatus *status) {
    char *text = getKeyAsChar(status, source, Key);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(text);
        return;
    }
    words->filter1 = text != nullptr ? words->keep(text) : nullptr;
}

// A code as filter word 1 and the source's key text as word 2.
template <long Code, const char *Key>
void codeAndKeyHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *source, const Filer *,
                    FilterWords *words, CMPIStatus *status) {
    char *text = getKeyAsChar(status, source, Key);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(text);
        return;
    }
    words->filter1 = FilterWords::code(Code);
    words->filter2 = text != nullptr ? words->keep(text) : nullptr;
}

// ---- Added properties ----

// The reference of that role on an association instance; NULL when it has none.
inline const CMPIObjectPath *roleRef(const CMPIInstance *instance, const char *role) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    CMPIData d = instance->ft->getProperty(instance, role, &st);
    if (st.rc != CMPI_RC_OK || d.type != CMPI_ref || d.state != CMPI_goodValue)
        return nullptr;
    return d.value.ref;
}

// The local name of the path's InstanceID ("" when it does not split).
inline std::string localNameOf(const CMPIObjectPath *path) {
    if (path == nullptr)
        return "";
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    kvr::Text id(getKeyAsChar(&st, path, "InstanceID"));
    if (st.rc != CMPI_RC_OK || id == nullptr)
        return "";
    KStatus k;
    char *name = nullptr;
    if (getFilerAndNameFromInstanceId(k.get(), id.get(), nullptr, nullptr, &name) == 0 || name == nullptr)
        return "";
    return name;
}

inline void setU16(CMPIStatus *status, CMPIInstance *instance, const char *name, CMPIUint16 value) {
    CMPIValue v{};
    v.uint16 = value;
    CMPIStatus st = instance->ft->setProperty(instance, name, &v, CMPI_uint16);
    if (st.rc != CMPI_RC_OK)
        *status = st;
}

inline void setU16Array(const CMPIBroker *broker, CMPIStatus *status, CMPIInstance *instance, const char *name,
                        const std::vector<CMPIUint16> &values) {
    CMPIArray *array = broker->eft->newArray(broker, static_cast<CMPICount>(values.size()), CMPI_uint16, status);
    if (array == nullptr || status->rc != CMPI_RC_OK) {
        if (status->rc == CMPI_RC_OK)
            raiseNoMemory(status);
        return;
    }
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    for (CMPICount i = 0; i < values.size() && st.rc == CMPI_RC_OK; ++i) {
        CMPIValue v{};
        v.uint16 = values[i];
        st = array->ft->setElementAt(array, i, &v, CMPI_uint16);
    }
    if (st.rc == CMPI_RC_OK) {
        CMPIValue v{};
        v.array = array;
        st = instance->ft->setProperty(instance, name, &v, CMPI_uint16A);
    }
    kvr::release(array);
    if (st.rc != CMPI_RC_OK)
        *status = st;
}

// IsDefault of the setting the association names, IsCurrent 1.
inline void settingDataCheck(const CMPIBroker *, const CMPIContext *, CMPIStatus *status, const Filer *filer,
                             const char **properties, CMPIInstance *instance) {
    if (isPropertyPresent("IsDefault", properties)) {
        const std::string name = localNameOf(roleRef(instance, "SettingData"));
        const FileSystemSetting *row = name.empty() ? nullptr : getFSSettingByID(filer, name.c_str());
        setU16(status, instance, "IsDefault", row != nullptr && row->mDefault ? 1 : 0);
    }
    if (status->rc == CMPI_RC_OK && isPropertyPresent("IsCurrent", properties))
        setU16(status, instance, "IsCurrent", 1);
}

// Characteristics {2, 3} for the capabilities of the default export setting, else {3}.
inline void exportCapabilitiesCheck(const CMPIBroker *broker, const CMPIContext *, CMPIStatus *status,
                                    const Filer *filer, const char **properties, CMPIInstance *instance) {
    if (!isPropertyPresent("Characteristics", properties))
        return;
    const std::string name = localNameOf(roleRef(instance, "Capabilities"));
    KStatus k;
    const FileExportSetting *row = getFileExportSettingByName(filer, name.c_str(), k.get());
    const FileExportSetting *preferred = getDefaultFileExportSetting(filer, k.get());
    const bool isDefault = row != nullptr && row == preferred;
    setU16Array(broker, status, instance, "Characteristics",
                isDefault ? std::vector<CMPIUint16>{2, 3} : std::vector<CMPIUint16>{3});
}

inline void settingCapabilitiesCheck(const CMPIBroker *, const CMPIContext *, CMPIStatus *status,
                                     const Filer *, const char **properties, CMPIInstance *instance) {
    // The CIM class declares both as single values, which a CIMOM holds them to.
    if (isPropertyPresent("ValueRange", properties))
        setU16(status, instance, "ValueRange", 0);
    if (status->rc == CMPI_RC_OK && isPropertyPresent("ValueRole", properties))
        setU16(status, instance, "ValueRole", 3);
    if (status->rc == CMPI_RC_OK && isPropertyPresent("PropertyPolicy", properties))
        setU16(status, instance, "PropertyPolicy", 1);
}

// RemoteShareWWN is set on every instance, without a value.
inline void hostedShareCheck(const CMPIBroker *, const CMPIContext *, CMPIStatus *status, const Filer *,
                             const char **, CMPIInstance *instance) {
    CMPIStatus st = instance->ft->setProperty(instance, "RemoteShareWWN", nullptr, CMPI_string);
    if (st.rc != CMPI_RC_OK)
        *status = st;
}

// ---- Keeping some of an end's objects ----

// The object of that end in an element of an end callback's array: the reference of
// role in an association object, else the element's own path.
inline const CMPIObjectPath *endObject(const CMPIData &d, bool association, const char *role) {
    if (d.state != CMPI_goodValue)
        return nullptr;
    if (d.type == CMPI_instance) {
        const CMPIInstance *inst = d.value.inst;
        if (association)
            return roleRef(inst, role);
        return inst->ft->getObjectPath(inst, nullptr);
    }
    if (d.type != CMPI_ref)
        return nullptr;
    if (!association)
        return d.value.ref;
    CMPIData key = d.value.ref->ft->getKey(d.value.ref, role, nullptr);
    return key.type == CMPI_ref && key.state == CMPI_goodValue ? key.value.ref : nullptr;
}

// A new array of the elements of array that keep() accepts; array is released. NULL
// with the status raised when the new one cannot be made.
template <class Keep>
CMPIArray *keepElements(const CMPIBroker *broker, CMPIArray *array, bool association, const char *role,
                        Keep keep, CMPIStatus *status) {
    kvr::ArrayPtr in(array);
    if (in == nullptr || status->rc != CMPI_RC_OK)
        return nullptr;
    const CMPICount n = in->ft->getSize(in.get(), nullptr);
    std::vector<CMPIData> kept;
    for (CMPICount i = 0; i < n && status->rc == CMPI_RC_OK; ++i) {
        CMPIData d = in->ft->getElementAt(in.get(), i, nullptr);
        if (keep(endObject(d, association, role)))
            kept.push_back(d);
    }
    if (status->rc != CMPI_RC_OK)
        return nullptr;
    // Some brokers answer the array's own type here; the elements are of the simple type.
    const CMPIType type = (n > 0 ? in->ft->getSimpleType(in.get(), nullptr) : CMPI_ref) & ~CMPI_ARRAY;
    CMPIArray *out = broker->eft->newArray(broker, static_cast<CMPICount>(kept.size()), type, status);
    if (out == nullptr || status->rc != CMPI_RC_OK) {
        if (status->rc == CMPI_RC_OK)
            raiseNoMemory(status);
        return nullptr;
    }
    for (CMPICount i = 0; i < kept.size(); ++i) {
        CMPIValue v{};
        if (type == CMPI_instance)
            v.inst = kept[i].value.inst->ft->clone(kept[i].value.inst, nullptr);
        else
            v.ref = kept[i].value.ref->ft->clone(kept[i].value.ref, nullptr);
        CMPIStatus st = out->ft->setElementAt(out, i, &v, type);
        if (st.rc != CMPI_RC_OK) {
            *status = st;
            kvr::release(out);
            return nullptr;
        }
    }
    return out;
}

// The file systems a setting governs: those whose volume's own setting it is.
inline bool governedBy(const Filer *filer, const FileSystemSetting *setting, const CMPIObjectPath *fs) {
    if (fs == nullptr || setting == nullptr)
        return false;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    kvr::Text uuid(getKeyAsChar(&st, fs, "Name"));
    if (st.rc != CMPI_RC_OK || uuid == nullptr)
        return false;
    KStatus k;
    const FileSystemSetting *own = getFSSettingFromVolume(filer, uuid.get(), k.get());
    return own != nullptr && areFSSettingsSame(own, setting) != 0;
}

// The setting an FSSetting path names; its split failure is raised.
inline const FileSystemSetting *sourceSetting(const CMPIBroker *broker, const CMPIObjectPath *source,
                                              const Filer *filer, CMPIStatus *status) {
    kvr::Text id(getKeyAsChar(status, source, "InstanceID"));
    if (status->rc != CMPI_RC_OK)
        return nullptr;
    KStatus k;
    char *name = nullptr;
    if (getFilerAndNameFromInstanceId(k.get(), id.get(), nullptr, nullptr, &name) == 0 || k.failed()) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return nullptr;
    }
    return getFSSettingByID(filer, name);
}

// ---- The CIFS gate ----

// Whether the file share is a CIFS share (an NFS export or a missing share is not).
inline bool isCifsShare(const CMPIBroker *broker, const CMPIContext *context, const CMPIObjectPath *share,
                        CMPIStatus *status) {
    Filer *owner = nullptr;
    const int type = verifyObject(broker, context, share, KVR_MODEL_FILESHARE_FILE, &owner, status);
    freeFiler(owner);
    return status->rc == CMPI_RC_OK && type == SHARE_TYPE_CIFS;
}

// From a share, the endpoints only when it is a CIFS share; otherwise nothing, and no error.
inline CMPIArray *cifsSharePaths(const CMPIBroker *broker, const CMPIContext *context,
                                 const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                                 CMPIStatus *status) {
    if (!isCifsShare(broker, context, source, status))
        return nullptr;
    return pathsFromEnd(2, broker, context, source, filer, addAssoc, status);
}

inline CMPIArray *cifsShareInstances(const CMPIBroker *broker, const CMPIContext *context,
                                     const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                                     const char **properties, CMPIStatus *status) {
    if (!isCifsShare(broker, context, source, status))
        return nullptr;
    return instancesFromEnd(2, broker, context, source, filer, addAssoc, properties, status);
}

// ---- From a setting to its file systems ----

// End 2 of the setting data association is the setting; its file systems are
// those whose volume the setting describes.
inline CMPIArray *settingFileSystemPaths(const CMPIBroker *broker, const CMPIContext *context,
                                         const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                                         CMPIStatus *status) {
    const FileSystemSetting *setting = sourceSetting(broker, source, filer, status);
    if (status->rc != CMPI_RC_OK)
        return nullptr;
    CMPIArray *all = pathsFromEnd(2, broker, context, source, filer, addAssoc, status);
    return keepElements(broker, all, addAssoc == KVR_ADD_ASSOCIATION, "ManagedElement",
                        [&](const CMPIObjectPath *fs) { return governedBy(filer, setting, fs); }, status);
}

inline CMPIArray *settingFileSystemInstances(const CMPIBroker *broker, const CMPIContext *context,
                                             const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                                             const char **properties, CMPIStatus *status) {
    const FileSystemSetting *setting = sourceSetting(broker, source, filer, status);
    if (status->rc != CMPI_RC_OK)
        return nullptr;
    CMPIArray *all = instancesFromEnd(2, broker, context, source, filer, addAssoc, properties, status);
    return keepElements(broker, all, addAssoc == KVR_ADD_ASSOCIATION, "ManagedElement",
                        [&](const CMPIObjectPath *fs) { return governedBy(filer, setting, fs); }, status);
}

} // namespace kvr::assoc::shares

#endif
