// The model of KALIX_BlockStatisticsService: one block statistics service per filer. Its
// GetStatisticsCollection hands back the filer's current statistics records in one call;
// the other methods the class declares are not carried out.
#include "statisticscollection.h"

#include <kvr_model.h>

namespace {

using namespace kalix::model;
using blockstats::kClass;
using blockstats::kFailed;
using blockstats::kNoMemory;
using blockstats::kNotSupported;

// This one string serves as the Name key, as the ElementName value and as the text find() compares
// a path against, so changing it changes the path by which the service is found.
constexpr const char *kServiceName = "KALIX Block Statistics Service";
constexpr const char *kNotFound = "KALIX_BlockStatisticsService instance not found";

// The row with a null name ends the table, which is handed on as a bare pointer without a count.
// New rows go above it.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_string, "PrimaryOwnerContact"},
    {CMPI_string, "PrimaryOwnerName"},
    {CMPI_string, "OtherEnabledState"},
    {CMPI_dateTime, "TimeOfLastStateChange"},
    {CMPI_uint16, "HealthState"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_uint16A, "OperationalStatus"},
    {CMPI_string, "Status"},
    {CMPI_stringA, "StatusDescriptions"},
    {0, nullptr},
};

// These names get the answer kNotSupported with a cleared status, while a name found neither here
// nor in invokeMethod's own test is raised as an unknown method.
constexpr const char *gUnsupportedMethods[] = {
    "AddOrModifyManifest", "CreateManifestCollection", "RemoveManifests",
    "StartService",        "StopService",              "RequestStateChange",
};

// Associations ignore both filter words: every filer has its one service.
struct BlockStatisticsServiceModel : OnePerFiler<BlockStatisticsServiceModel> {
    static constexpr const char *className = kClass;
    static constexpr const char *memoryMessage = kNoMemory;
    static constexpr const char *notFoundMessage = kNotFound;
    static constexpr NotFound notFound = NotFound::KeepFailure;
    static constexpr bool traceExistsFailure = true;
    static constexpr FilerKey filerKey = FilerKey::systemName("SystemName");
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    // Three of the four keys are constants, so SystemName alone tells the service of one filer
    // from that of another.
    static constexpr Key keys[] = {
        fixedKey("Name", kServiceName),
        fixedKey("SystemCreationClassName", "KALIX_StorageSystem"),
        systemNameKey("SystemName"),
        fixedKey("CreationClassName", kClass),
    };

    static constexpr Prop props[] = {
        keyProp("Name"),
        keyProp("SystemCreationClassName"),
        keyProp("SystemName"),
        keyProp("CreationClassName"),
        fixedChars("ElementName", kServiceName),
        fixedChars("StartMode", "automatic"),
        fixedBool("Started", true),
        fixedU16("EnabledDefault", 2),
        fixedU16("EnabledState", 5),
        fixedU16("RequestedState", 12),
    };

    // The filer's service is there when the path's Name is the service's; the two class
    // name keys are not compared.
    static void find(Call &call, const CMPIObjectPath *path, const char *, KVRList *records) {
        // The key is read into a local status, so a path without a Name leaves call.status
        // untouched and simply adds no record.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        const char *name = getKeyAsConstChar(&st, path, "Name");
        // The result is taken before the status is dropped, and it also keeps a null name away
        // from strCompare below.
        const bool given = st.rc == CMPI_RC_OK && name != nullptr;
        dropStatus(st);
        if (given && strCompare(name, kServiceName) == 0)
            appendFilerOnly(call, records, memoryMessage);
    }
};

using ServiceFrame = Frame<BlockStatisticsServiceModel>;

// The service must exist before the method name is looked at.
CMPIData invokeMethod(const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *status,
                      const CMPIObjectPath *path, const char *name, const CMPIArgs *in,
                      CMPIArgs *out) {
    // The call starts without a filer. It is set further down, once exists() has delivered one,
    // because getStatisticsCollection works on call.filer.
    Call call{broker, context, status, path, nullptr};
    call.clear();
    Filer *found = nullptr;
    const int there = ServiceFrame::exists(call, path, false, nullptr, nullptr, &found);
    // The pointer is adopted only when the service was reported as there. FilerPtr owns the filer
    // until this function returns, and call.filer merely borrows it, so the method must finish
    // using it before then.
    FilerPtr filer(there != 0 ? found : nullptr);
    if (filer == nullptr) {
        call.raise(CMPI_RC_ERR_NOT_FOUND, kNotFound);
        return methodResult(kFailed);
    }
    call.filer = filer.get();
    if (strCompare(name, "GetStatisticsCollection") == 0)
        return methodResult(blockstats::getStatisticsCollection(call, in, out));
    for (const char *unsupported : gUnsupportedMethods) {
        if (strCompare(name, unsupported) == 0) {
            // A declared but unsupported method is a completed call with result 1 and a clean
            // status. An unknown name instead ends below with an error status and result 4.
            call.clear();
            return methodResult(kNotSupported);
        }
    }
    call.raise(CMPI_RC_ERR_METHOD_NOT_FOUND, "KALIX_BlockStatisticsService Method does not exist");
    return methodResult(kFailed);
}

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(BlockStatisticsServiceModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(BlockStatisticsServiceModel);

extern "C" CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                     const CMPIObjectPath *p, const char *m, const CMPIArgs *in,
                                     CMPIArgs *out) {
    // The lambda captures by reference, which works because it is run within this call, while the
    // parameters are still alive.
    return kvr::guardValue(b, s, noMethodResult(),
                           [&] { return invokeMethod(b, c, s, p, m, in, out); });
}
// An extern "C" symbol carries no parameter types, so a signature that drifted from the expected
// function type would still link. This check turns such a drift into a compile error.
static_assert(std::is_same_v<decltype(&invokeMethodImpl), KVRInvokeMethodFunc>);
