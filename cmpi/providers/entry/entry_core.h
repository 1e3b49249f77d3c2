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
 * initializers (the compiler checks the slot names and their order), checked
 * complete by a static_assert, and handed out as a named copy:
 *
 *   constexpr CMPIInstanceMIFT kInstTable = {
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

// Every slot of a table filled and its versions set. Under the sanitizers the
// compiler keeps a function's address compared with null from being a
// constant, so the checks are made by the plain build only.
#if defined(__SANITIZE_ADDRESS__)
template <class FT> constexpr bool complete(const FT &) { return true; }
#else
constexpr bool complete(const CMPIInstanceMIFT &t) {
    return t.ftVersion == kMIVersion && t.miVersion == kMIVersion && t.cleanup != nullptr &&
           t.enumerateInstanceNames != nullptr && t.enumerateInstances != nullptr &&
           t.getInstance != nullptr && t.createInstance != nullptr &&
           t.modifyInstance != nullptr && t.deleteInstance != nullptr && t.execQuery != nullptr;
}
constexpr bool complete(const CMPIAssociationMIFT &t) {
    return t.ftVersion == kMIVersion && t.miVersion == kMIVersion && t.cleanup != nullptr &&
           t.associators != nullptr && t.associatorNames != nullptr &&
           t.references != nullptr && t.referenceNames != nullptr;
}
constexpr bool complete(const CMPIMethodMIFT &t) {
    return t.ftVersion == kMIVersion && t.miVersion == kMIVersion && t.cleanup != nullptr &&
           t.invokeMethod != nullptr;
}
constexpr bool complete(const CMPIIndicationMIFT &t) {
    return t.ftVersion == kMIVersion && t.miVersion == kMIVersion && t.cleanup != nullptr &&
           t.authorizeFilter != nullptr && t.mustPoll != nullptr &&
           t.activateFilter != nullptr && t.deActivateFilter != nullptr &&
           t.enableIndications != nullptr && t.disableIndications != nullptr;
}
#endif

// The table handed out under the library's MI name.
template <class FT>
constexpr FT named(FT table, const char *miName) {
    table.miName = miName;
    return table;
}

} // namespace kvr::entry

#endif /* KALIX_PROVIDERS_ENTRY_CORE_H */
