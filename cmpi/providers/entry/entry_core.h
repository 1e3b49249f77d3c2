/*
 * entry_core.h - the one entry core of every provider library of the system:
 * the factory steps, the first-call initialisation, the answers to the
 * operations a library does not serve, and the checks of its MI tables.
 *
 * Compiled once (hidden) into a static library that the shim body, the
 * association framework and the filer registry link; each provider library
 * keeps its own Core object, so the kept broker and the first-call mutex are
 * per library.
 *
 * An MI table is written once as a constexpr prototype with designated
 * initializers (the compiler checks the slot names, their order, and that
 * none is left out or nullptr), its versions checked by a static_assert, and
 * handed out as a named copy:
 *
 *   constexpr kvr::entry::InstanceTable kInstTable = {
 *       .ftVersion = kvr::entry::kMIVersion, .miVersion = kvr::entry::kMIVersion,
 *       .miName = nullptr, .cleanup = ..., ..., .execQuery = kvr::entry::unsupportedQuery,
 *   };
 *   static_assert(kvr::entry::complete(kInstTable));
 *   CMPIInstanceMIFT instFT = kvr::entry::named(kInstTable, "KALIX_<Class>");
 */
#ifndef KALIX_PROVIDERS_ENTRY_CORE_H
#define KALIX_PROVIDERS_ENTRY_CORE_H

#include <provkit.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <type_traits>

#define KVR_ENTRY_HIDDEN __attribute__((visibility("hidden")))

namespace kvr::entry {

// MI and function-table version of every table the system hands out.
inline constexpr int kMIVersion = 100;

// What a library adds to the first call: the text logged when its mutex
// cannot be made, and work of its own run once after the broker is kept
// (NULL: none).
struct FirstCall {
    const char *mutexFailureText = "Could not allocate mutex";
    void (*work)(const CMPIBroker *broker) = nullptr;
};

class KVR_ENTRY_HIDDEN Core {
public:
    constexpr Core() = default;
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    // The broker kept at the first initialisation; NULL before it.
    const CMPIBroker *broker() const { return broker_.load(std::memory_order_acquire); }

    // The factory steps: broker check, provkit and storage-access start-up,
    // then initProvider. True (status OK) when the table may be handed out;
    // false with the status set. Without a status nothing is handed out.
    bool create(const CMPIBroker *broker, CMPIStatus *status, const FirstCall &first);

    // The first-call work, once, under the library's broker mutex; the broker
    // is kept before the library's own work runs. Without a mutex the library
    // still serves.
    void initProvider(const CMPIBroker *broker, const FirstCall &first);
    // Makes the next factory call initialise the library again (after the
    // CIMOM cleaned it up): that call keeps its broker and reruns the work.
    // The kept broker serves until then.
    void forget() { done_.store(false, std::memory_order_release); }

private:
    std::atomic<const CMPIBroker *> broker_{nullptr};
    std::once_flag mutexOnce_;
    CMPI_MUTEX_TYPE mutex_ = nullptr;
    std::atomic<bool> done_{false};
};

// ---- Operations a library does not serve ----
// Each ends the result once and answers CMPI_RC_ERR_NOT_SUPPORTED.

KVR_ENTRY_HIDDEN CMPIStatus unsupportedCreate(CMPIInstanceMI *, const CMPIContext *,
                                              const CMPIResult *result, const CMPIObjectPath *,
                                              const CMPIInstance *);
KVR_ENTRY_HIDDEN CMPIStatus unsupportedModify(CMPIInstanceMI *, const CMPIContext *,
                                              const CMPIResult *result, const CMPIObjectPath *,
                                              const CMPIInstance *, const char **);
KVR_ENTRY_HIDDEN CMPIStatus unsupportedDelete(CMPIInstanceMI *, const CMPIContext *,
                                              const CMPIResult *result, const CMPIObjectPath *);
KVR_ENTRY_HIDDEN CMPIStatus unsupportedQuery(CMPIInstanceMI *, const CMPIContext *,
                                             const CMPIResult *result, const CMPIObjectPath *,
                                             const char *, const char *);
// mustPoll has no result: polling is the indication machine's own.
KVR_ENTRY_HIDDEN CMPIStatus unsupportedMustPoll(CMPIIndicationMI *, const CMPIContext *,
                                                const CMPISelectExp *, const char *,
                                                const CMPIObjectPath *);

// A cleanup with nothing to clean up.
template <class MI>
CMPIStatus cleanupOk(MI *, const CMPIContext *, CMPIBoolean) {
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

// ---- Checks of the MI tables ----

// The number of function slots after the header (versions and name): a slot
// added to or dropped from the CMPI headers fails the build here, not in a CIMOM.
template <class FT>
constexpr std::size_t functionSlots() {
    return (sizeof(FT) - offsetof(FT, cleanup)) / sizeof(void (*)());
}
static_assert(functionSlots<CMPIInstanceMIFT>() == 8);
static_assert(functionSlots<CMPIAssociationMIFT>() == 5);
static_assert(functionSlots<CMPIMethodMIFT>() == 2);
static_assert(functionSlots<CMPIIndicationMIFT>() == 7);

// A function slot of a table prototype. It has no default and takes no
// nullptr, so a prototype that leaves a slot out or sets it to nullptr does not
// compile; unlike a test of each slot against null, this holds in every build
// (the sanitizers keep a function's address compared with null from being a
// constant).
template <class P>
class Slot {
public:
    using Fn = std::remove_pointer_t<P>;
    constexpr Slot(Fn *fn) : fn_(fn) {}
    Slot(std::nullptr_t) = delete;
    constexpr P get() const { return fn_; }

private:
    Fn *fn_;
};
static_assert(!std::is_default_constructible_v<Slot<void (*)()>>);
static_assert(!std::is_constructible_v<Slot<void (*)()>, std::nullptr_t>);

// The prototypes, slot for slot the CMPI tables; named() gives the CMPI table.
#define KVR_ENTRY_SLOT(FT, name) Slot<decltype(FT::name)> name
struct InstanceTable {
    int ftVersion, miVersion;
    const char *miName;
    KVR_ENTRY_SLOT(CMPIInstanceMIFT, cleanup);
    KVR_ENTRY_SLOT(CMPIInstanceMIFT, enumerateInstanceNames);
    KVR_ENTRY_SLOT(CMPIInstanceMIFT, enumerateInstances);
    KVR_ENTRY_SLOT(CMPIInstanceMIFT, getInstance);
    KVR_ENTRY_SLOT(CMPIInstanceMIFT, createInstance);
    KVR_ENTRY_SLOT(CMPIInstanceMIFT, modifyInstance);
    KVR_ENTRY_SLOT(CMPIInstanceMIFT, deleteInstance);
    KVR_ENTRY_SLOT(CMPIInstanceMIFT, execQuery);
};
struct AssociationTable {
    int ftVersion, miVersion;
    const char *miName;
    KVR_ENTRY_SLOT(CMPIAssociationMIFT, cleanup);
    KVR_ENTRY_SLOT(CMPIAssociationMIFT, associators);
    KVR_ENTRY_SLOT(CMPIAssociationMIFT, associatorNames);
    KVR_ENTRY_SLOT(CMPIAssociationMIFT, references);
    KVR_ENTRY_SLOT(CMPIAssociationMIFT, referenceNames);
};
struct MethodTable {
    int ftVersion, miVersion;
    const char *miName;
    KVR_ENTRY_SLOT(CMPIMethodMIFT, cleanup);
    KVR_ENTRY_SLOT(CMPIMethodMIFT, invokeMethod);
};
struct IndicationTable {
    int ftVersion, miVersion;
    const char *miName;
    KVR_ENTRY_SLOT(CMPIIndicationMIFT, cleanup);
    KVR_ENTRY_SLOT(CMPIIndicationMIFT, authorizeFilter);
    KVR_ENTRY_SLOT(CMPIIndicationMIFT, mustPoll);
    KVR_ENTRY_SLOT(CMPIIndicationMIFT, activateFilter);
    KVR_ENTRY_SLOT(CMPIIndicationMIFT, deActivateFilter);
    KVR_ENTRY_SLOT(CMPIIndicationMIFT, enableIndications);
    KVR_ENTRY_SLOT(CMPIIndicationMIFT, disableIndications);
};
#undef KVR_ENTRY_SLOT
static_assert(sizeof(InstanceTable) == sizeof(CMPIInstanceMIFT));
static_assert(sizeof(AssociationTable) == sizeof(CMPIAssociationMIFT));
static_assert(sizeof(MethodTable) == sizeof(CMPIMethodMIFT));
static_assert(sizeof(IndicationTable) == sizeof(CMPIIndicationMIFT));

// Every slot of a prototype is filled (its type sees to that); complete()
// checks that its versions are set.
template <class T>
constexpr bool complete(const T &t) {
    return t.ftVersion == kMIVersion && t.miVersion == kMIVersion;
}

// The table handed out under the library's MI name.
constexpr CMPIInstanceMIFT named(const InstanceTable &t, const char *miName) {
    return {t.ftVersion, t.miVersion, miName, t.cleanup.get(), t.enumerateInstanceNames.get(),
            t.enumerateInstances.get(), t.getInstance.get(), t.createInstance.get(),
            t.modifyInstance.get(), t.deleteInstance.get(), t.execQuery.get()};
}
constexpr CMPIAssociationMIFT named(const AssociationTable &t, const char *miName) {
    return {t.ftVersion, t.miVersion, miName, t.cleanup.get(), t.associators.get(),
            t.associatorNames.get(), t.references.get(), t.referenceNames.get()};
}
constexpr CMPIMethodMIFT named(const MethodTable &t, const char *miName) {
    return {t.ftVersion, t.miVersion, miName, t.cleanup.get(), t.invokeMethod.get()};
}
constexpr CMPIIndicationMIFT named(const IndicationTable &t, const char *miName) {
    return {t.ftVersion, t.miVersion, miName, t.cleanup.get(), t.authorizeFilter.get(),
            t.mustPoll.get(), t.activateFilter.get(), t.deActivateFilter.get(),
            t.enableIndications.get(), t.disableIndications.get()};
}

} // namespace kvr::entry

#endif /* KALIX_PROVIDERS_ENTRY_CORE_H */
