// The MI tables of a trap indication library.
#include "trap_provider.h"

#include <kvr_guards.h>

namespace kvr::trapind {

namespace {

// The result is handed to endResult before the error goes back, although no entry was added to it.
// The three read operations below share this answer.
CMPIStatus notSupported(const CMPIResult *result) {
    kvr::endResult(result);
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

CMPIStatus enumNames(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                     const CMPIObjectPath *) {
    return notSupported(result);
}

CMPIStatus enumInstances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                         const CMPIObjectPath *, const char **) {
    return notSupported(result);
}

CMPIStatus getInstance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                       const CMPIObjectPath *, const char **) {
    return notSupported(result);
}

// The MI records carry a null handle, so the entry functions ask the library's provider object for
// the broker on each call.
const CMPIBroker *brokerOf() { return libraryProvider().core.broker(); }

CMPIStatus authorizeFilter(CMPIIndicationMI *, const CMPIContext *, const CMPISelectExp *,
                           const char *, const CMPIObjectPath *classPath, const char *) {
    const CMPIBroker *broker = brokerOf();
    // The machine builds strings and takes locks, which can throw, while this function is called
    // through a CMPI function table. That is why the work runs inside guardStatus. The filter
    // expression, class name and owner play no part: only the namespace of classPath decides.
    return kvr::guardStatus(broker, [&] { return libraryProvider().machine.authorize(broker, classPath); });
}

// The broker's first-activation flag is ignored. The machine goes by its own count, so the
// listener is subscribed when that count is 0, whatever the flag says.
CMPIStatus activateFilter(CMPIIndicationMI *, const CMPIContext *context, const CMPISelectExp *,
                          const char *, const CMPIObjectPath *classPath, CMPIBoolean) {
    const CMPIBroker *broker = brokerOf();
    return kvr::guardStatus(broker, [&] {
        return libraryProvider().machine.activate(broker, context, classPath);
    });
}

// The last-activation flag is ignored in the same way: traps are unsubscribed when the machine's
// count falls from 1.
CMPIStatus deActivateFilter(CMPIIndicationMI *, const CMPIContext *, const CMPISelectExp *,
                            const char *, const CMPIObjectPath *classPath, CMPIBoolean) {
    const CMPIBroker *broker = brokerOf();
    return kvr::guardStatus(broker, [&] { return libraryProvider().machine.deactivate(broker, classPath); });
}

CMPIStatus enableIndications(CMPIIndicationMI *, const CMPIContext *) {
    const CMPIBroker *broker = brokerOf();
    return kvr::guardStatus(broker, [&] { return libraryProvider().machine.setEnabled(broker, true); });
}

CMPIStatus disableIndications(CMPIIndicationMI *, const CMPIContext *) {
    const CMPIBroker *broker = brokerOf();
    return kvr::guardStatus(broker, [&] { return libraryProvider().machine.setEnabled(broker, false); });
}

// The terminating flag makes no difference. stop() reports nothing, so cleanup answers OK unless
// the guard steps in.
CMPIStatus indicationCleanup(CMPIIndicationMI *, const CMPIContext *, CMPIBoolean) {
    const CMPIBroker *broker = brokerOf();
    return kvr::guardStatus(broker, [&] {
        libraryProvider().machine.stop(broker);
        return CMPIStatus{CMPI_RC_OK, nullptr};
    });
}

// The library must answer each instance operation even though it serves none: apart from cleanup,
// each slot leads to a function that refuses.
constexpr kvr::entry::InstanceTable kInstTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = kvr::entry::cleanupOk<CMPIInstanceMI>,
    .enumerateInstanceNames = enumNames,
    .enumerateInstances = enumInstances,
    .getInstance = getInstance,
    .createInstance = kvr::entry::unsupportedCreate,
    .modifyInstance = kvr::entry::unsupportedModify,
    .deleteInstance = kvr::entry::unsupportedDelete,
    .execQuery = kvr::entry::unsupportedQuery,
};
static_assert(kvr::entry::complete(kInstTable));

constexpr kvr::entry::IndicationTable kIndTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = indicationCleanup,
    .authorizeFilter = authorizeFilter,
    .mustPoll = kvr::entry::unsupportedMustPoll,
    .activateFilter = activateFilter,
    .deActivateFilter = deActivateFilter,
    .enableIndications = enableIndications,
    .disableIndications = disableIndications,
};
static_assert(kvr::entry::complete(kIndTable));

// Both factories pass this same work. Should it run twice, init() returns early once the listener
// is loaded, but after a failed load it tries again.
kvr::entry::FirstCall firstCall() {
    return kvr::entry::FirstCall{
        .mutexFailureText = "Could not allocate mutex",
        .work = [](const CMPIBroker *broker) { libraryProvider().machine.init(broker); },
    };
}

}  // namespace

CMPIInstanceMI *createInstanceMI(const CMPIBroker *broker, CMPIStatus *status) {
    // A function-local static is built at the first call, not while the library loads, so
    // libraryProvider() is not needed during static initialisation. C++ also makes this first
    // build safe against concurrent callers. mi points at ft, so ft has to come first.
    static CMPIInstanceMIFT ft = kvr::entry::named(kInstTable, libraryProvider().className);
    static CMPIInstanceMI mi = {nullptr, &ft};
    return kvr::guardValue<CMPIInstanceMI *>(broker, status, nullptr, [&]() -> CMPIInstanceMI * {
        // When create() returns false the caller gets NULL and not a half-ready MI. The same
        // status pointer goes to create() and to the guard, so either can report the reason.
        return libraryProvider().core.create(broker, status, firstCall()) ? &mi : nullptr;
    });
}

// Shares the provider core and the trap machine with createInstanceMI; only the table and the
// record differ. The broker may therefore ask for the two MIs in either order.
CMPIIndicationMI *createIndicationMI(const CMPIBroker *broker, CMPIStatus *status) {
    static CMPIIndicationMIFT ft = kvr::entry::named(kIndTable, libraryProvider().className);
    static CMPIIndicationMI mi = {nullptr, &ft};
    return kvr::guardValue<CMPIIndicationMI *>(broker, status, nullptr, [&]() -> CMPIIndicationMI * {
        return libraryProvider().core.create(broker, status, firstCall()) ? &mi : nullptr;
    });
}

}  // namespace kvr::trapind
