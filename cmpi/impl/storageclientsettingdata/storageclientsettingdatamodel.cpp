// The model of KALIX_StorageClientSettingData: one setting per host OS type
// of the table below, on every filer; for an association end, the settings
// of the OS types one initiator's igroups have. Filers and ExposePaths write
// OS types in lower case, so a row is found without regard to letter case.
#include <kvr_model.h>

#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kalix::model;

struct ClientSetting {
    const char *mOS;
    CMPIUint16 mClientSetting;
};

const ClientSetting gClientSettings[] = {
    {"unknown", 0}, {"default", 2}, {"Solaris", 3}, {"HPUX", 4},      {"OpenVMS", 5},
    {"Netware", 7}, {"AIX", 9},     {"Linux", 14},  {"Windows", 15},  {"VMWare", 32768},
    {"Xen", 1},     {"Hyper_v", 1},
};

int getClientSettingIndexByOS(const char *os) {
    if (os == nullptr)
        return -1;
    for (std::size_t i = 0; i < std::size(gClientSettings); ++i)
        if (strcasecmp(gClientSettings[i].mOS, os) == 0)
            return static_cast<int>(i);
    return -1;
}

bool appendRow(Call &call, KVRList *records, int index) {
    if (KVRList_append(records, const_cast<ClientSetting *>(&gClientSettings[index])) == 0) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_StorageClientSettingData Insufficient memory");
        return false;
    }
    return true;
}

// The settings of the OS types of the initiator's igroups, each OS once, in
// the order the filer lists them.
void settingsOfInitiator(Call &call, const char *initiator, KVRList *records) {
    KVRList *found = KVRList_new();
    if (found == nullptr) {
        call.raise(CMPI_RC_ERR_FAILED, "KALIX_StorageClientSettingData Insufficient memory");
        return;
    }
    KStatus k;
    getAllInitiators(call.filer, nullptr, initiator, nullptr, 0, found, k.get());
    std::vector<std::string> seen;
    if (call.check(k)) {
        for (KVRListIter *p = KVRList_getFirst(found); p != nullptr && call.ok();
             p = KVRList_getNext(found, p)) {
            const auto *i = static_cast<const KALIXInitiator *>(KVRList_getElement(p));
            const std::string os = i->mOS != nullptr ? i->mOS : "";
            bool again = false;
            for (const std::string &s : seen)
                again = again || strcasecmp(s.c_str(), os.c_str()) == 0;
            if (again)
                continue;
            seen.push_back(os);
            const int row = getClientSettingIndexByOS(i->mOS);
            if (row < 0) {
                char text[256];
                std::snprintf(text, sizeof text,
                              "KALIX_StorageClientSettingData: No setting for OS type '%s'",
                              i->mOS != nullptr ? i->mOS : "(null)");
                call.raise(CMPI_RC_ERR_FAILED, text);
                break;
            }
            appendRow(call, records, row);
        }
    }
    KVRList_free(found, freeKALIXInitiator);
}

struct StorageClientSettingDataModel : ModelBase<ClientSetting> {
    static constexpr const char *className = "KALIX_StorageClientSettingData";
    static constexpr const char *memoryMessage = "KALIX_StorageClientSettingData Insufficient memory";
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::InstanceID, "KALIX_StorageClientSettingData Insufficient Memory"},
    };
    static constexpr const char *notFoundMessage = "KALIX_StorageClientSettingData Instance not found";
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");

    static constexpr EmptyCMPIProperty kEmpties[] = {
        {CMPI_stringA, "OtherClientTypeDescriptions"},
        {0, nullptr},
    };
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ClientSetting &s) { return std::string(s.mOS); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        valueProp("ElementName", [](Call &, const ClientSetting &s) { return PropValue::chars(s.mOS); }),
        valueProp("ClientTypes",
                  [](Call &, const ClientSetting &s) { return PropValue::u16Array({s.mClientSetting}); }),
        fixedChars("Caption", "KALIX_StorageClientSettingData"),
        fixedChars("Description", "KALIX_StorageClientSettingData"),
    };

    // The rows are the table's own: freeing the list frees none of them.
    static void freeList(KVRList *records) { KVRList_free(records, nullptr); }

    // Filter word 1: an initiator name, or NULL for every setting.
    static void fill(Call &call, const Filter &filter, bool, KVRList *records) {
        const char *initiator = filter.given ? static_cast<const char *>(filter.word1) : nullptr;
        if (initiator != nullptr) {
            settingsOfInitiator(call, initiator, records);
            return;
        }
        for (std::size_t i = 0; i < std::size(gClientSettings) && call.ok(); ++i)
            appendRow(call, records, static_cast<int>(i));
    }

    // A path names a setting by the row's own text, letter for letter.
    static void find(Call &call, const CMPIObjectPath *, const char *os, KVRList *records) {
        for (std::size_t i = 0; i < std::size(gClientSettings); ++i)
            if (strCompare(gClientSettings[i].mOS, os) == 0)
                appendRow(call, records, static_cast<int>(i));
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(StorageClientSettingDataModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(StorageClientSettingDataModel);
