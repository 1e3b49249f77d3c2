/*
 * What one entry provider library adds to the common body: its particulars
 * (the config.h of its own folder), its static MI records and descriptor,
 * its factories and, where the lifecycle dispatchers reach it, its exported
 * indication functions.
 *
 * config.h defines KVR_SHIM_CLASS (the class as a bare token), KVR_SHIM_MODEL
 * (the model library's file name) and KVR_SHIM_KINDS (KVR_SHIM_I, _M, _N),
 * and only where the library differs: KVR_SHIM_INSTANCE_CLEANUP,
 * KVR_SHIM_FORM, KVR_SHIM_FORWARD_MODIFY, KVR_SHIM_EXPORT_INDICATION,
 * KVR_SHIM_MUTEX_TEXT, KVR_SHIM_MACHINE_TEXT, KVR_SHIM_FIRST_CALL (more first-call
 * work) and KVR_SHIM_OWN_INDICATIONS (the library's own indication MI, in a source
 * of its own, in place of the indication machine's).
 */
#include "shim.h"

#include "config.h"

#ifndef KVR_SHIM_INSTANCE_CLEANUP
// config.h is included above these fallbacks, so a value it defines wins and the #ifndef only
// fills a gap. A default placed before that include would be in force first and would clash with
// the library's own definition.
#define KVR_SHIM_INSTANCE_CLEANUP CMPI_RC_OK
#endif
#ifndef KVR_SHIM_FORM
#define KVR_SHIM_FORM KVR_SHIM_FORM_CURRENT
#endif
#ifndef KVR_SHIM_FORWARD_MODIFY
#define KVR_SHIM_FORWARD_MODIFY 0
#endif
#ifndef KVR_SHIM_EXPORT_INDICATION
#define KVR_SHIM_EXPORT_INDICATION 0
#endif
#ifndef KVR_SHIM_MUTEX_TEXT
#define KVR_SHIM_MUTEX_TEXT "Could not allocate mutex"
#endif
#ifndef KVR_SHIM_MACHINE_TEXT
#define KVR_SHIM_MACHINE_TEXT nullptr
#endif
#ifndef KVR_SHIM_FIRST_CALL
#define KVR_SHIM_FIRST_CALL nullptr
#endif
#ifndef KVR_SHIM_OWN_INDICATIONS
#define KVR_SHIM_OWN_INDICATIONS 0
#endif

// The inner parentheses let config.h join kinds with a bare |. With KVR_SHIM_I | KVR_SHIM_M and no
// parentheses, & would bind to KVR_SHIM_M alone and the test would be wrong. These tests run in
// #if, where a name that is not a macro counts as 0, so the kind bits must stay macros and cannot
// become enumerators.
#define KVR_SHIM_INSTANCE (((KVR_SHIM_KINDS) & KVR_SHIM_I) != 0)
#define KVR_SHIM_METHOD (((KVR_SHIM_KINDS) & KVR_SHIM_M) != 0)
// A library with its own indication MI counts as having no indication kind here, so the
// descriptor, the table and the factory below all drop out together. The exported functions
// further down then stop the build with #error, so the two settings cannot be combined.
#define KVR_SHIM_INDICATION (((KVR_SHIM_KINDS) & KVR_SHIM_N) != 0 && !KVR_SHIM_OWN_INDICATIONS)

// The # operator takes its argument unexpanded, hence the second step: KVR_SHIM_STR expands
// KVR_SHIM_CLASS first and hands over the result. With the class defined as Abc this gives "Abc",
// while KVR_SHIM_STR2 alone would give "KVR_SHIM_CLASS".
#define KVR_SHIM_STR2(x) #x
#define KVR_SHIM_STR(x) KVR_SHIM_STR2(x)
#define KVR_SHIM_PASTE(a, b) a##b
// The same detour is needed for ##. With the class Abc, KVR_SHIM_FACTORY(_Create_MethodMI) becomes
// Abc_Create_MethodMI, because KVR_SHIM_CLASS is expanded on its way through this macro before
// KVR_SHIM_PASTE joins the tokens.
#define KVR_SHIM_FACTORY2(cls, kind) KVR_SHIM_PASTE(cls, kind)
#define KVR_SHIM_FACTORY(kind) KVR_SHIM_FACTORY2(KVR_SHIM_CLASS, kind)

namespace {

#if KVR_SHIM_INDICATION
// Creation, deletion and modification are served; the machine owns every
// later change of these fields.
INDMACHINE gDescriptor = {
    KVR_SHIM_MODEL,                              // mIndAgent
    nullptr,                                     // mNamespace
    nullptr,                                     // mAllowedQueries: any query
    KVR_IND_CREATE | KVR_IND_DELETE | KVR_IND_MODIFY,
    0,                                           // mEnabled
    0, 0, 0, 0,                                  // mCreate, mDelete, mModify, mRead
    300,                                         // mDelay
    nullptr, nullptr, nullptr, nullptr,          // mutex, broker, context, thread
    {},                                          // mIndImpl
};
// The descriptor is an ordinary writable object, reached by the common body through the pointer in
// kvrShimConfig. It must not become const or a temporary copy.
#define KVR_SHIM_DESCRIPTOR (&gDescriptor)
#else
#define KVR_SHIM_DESCRIPTOR nullptr
#endif

}  // namespace

// Being declared directly in extern "C" gives this const object external linkage, which a
// namespace-scope const would otherwise lack, so the common body can link to it. The initialisers
// are positional: they must follow the field order of KvrShimConfig, and a field added there in
// the middle shifts those after it.
extern "C" KVR_SHIM_HIDDEN const KvrShimConfig kvrShimConfig = {
    KVR_SHIM_STR(KVR_SHIM_CLASS),
    KVR_SHIM_MODEL,
    KVR_SHIM_INSTANCE_CLEANUP,
    KVR_SHIM_FORM,
    KVR_SHIM_FORWARD_MODIFY,
    KVR_SHIM_MUTEX_TEXT,
    KVR_SHIM_MACHINE_TEXT,
    KVR_SHIM_DESCRIPTOR,
    KVR_SHIM_FIRST_CALL,
};

namespace {

#if KVR_SHIM_INSTANCE
// miName stays null in the constant table because the class name is supplied by named() below.
// Modification goes to the common body whatever KVR_SHIM_FORWARD_MODIFY says, since that setting
// travels in kvrShimConfig and does not change the table.
constexpr kvr::entry::InstanceTable kInstTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = kvrShimInstCleanup,
    .enumerateInstanceNames = kvrShimEnumInstanceNames,
    .enumerateInstances = kvrShimEnumInstances,
    .getInstance = kvrShimGetInstance,
    .createInstance = kvr::entry::unsupportedCreate,
    .modifyInstance = kvrShimSetInstance,
    .deleteInstance = kvr::entry::unsupportedDelete,
    .execQuery = kvr::entry::unsupportedQuery,
};
// A table that complete() rejects stops the build, so a slot problem it detects shows up here and
// not at the first call through the table.
static_assert(kvr::entry::complete(kInstTable));
CMPIInstanceMIFT instMIFT = kvr::entry::named(kInstTable, KVR_SHIM_STR(KVR_SHIM_CLASS));
// The MI record holds the address of instMIFT, so both need static storage. The null handle means
// that the functions find no state of their own through the MI pointer.
CMPIInstanceMI instMI = {nullptr, &instMIFT};
#endif

#if KVR_SHIM_METHOD
constexpr kvr::entry::MethodTable kMethTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = kvr::entry::cleanupOk<CMPIMethodMI>,
    .invokeMethod = kvrShimInvokeMethod,
};
static_assert(kvr::entry::complete(kMethTable));
CMPIMethodMIFT methMIFT = kvr::entry::named(kMethTable, KVR_SHIM_STR(KVR_SHIM_CLASS));
CMPIMethodMI methMI = {nullptr, &methMIFT};
#endif

#if KVR_SHIM_INDICATION
// Cleanup, authorisation, activation and enabling go to the common body, which works on the
// descriptor above. Polling is the one operation answered as unsupported.
constexpr kvr::entry::IndicationTable kIndTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = kvrShimIndCleanup,
    .authorizeFilter = kvrShimAuthorizeFilter,
    .mustPoll = kvr::entry::unsupportedMustPoll,
    .activateFilter = kvrShimActivateFilter,
    .deActivateFilter = kvrShimDeActivateFilter,
    .enableIndications = kvrShimEnableIndications,
    .disableIndications = kvrShimDisableIndications,
};
static_assert(kvr::entry::complete(kIndTable));
CMPIIndicationMIFT indMIFT = kvr::entry::named(kIndTable, KVR_SHIM_STR(KVR_SHIM_CLASS));
CMPIIndicationMI indMI = {nullptr, &indMIFT};
#endif

}  // namespace

extern "C" {

#if KVR_SHIM_INSTANCE
// The context is unnamed because it is not used. The same kvrShimCreate serves each kind of MI, so
// the cast must name the type of the record passed in: the compiler cannot notice a mismatch
// between the two.
KVR_EXPORT CMPIInstanceMI *KVR_SHIM_FACTORY(_Create_InstanceMI)(const CMPIBroker *broker,
                                                                 const CMPIContext *,
                                                                 CMPIStatus *status) {
    return static_cast<CMPIInstanceMI *>(kvrShimCreate(broker, status, &instMI));
}
#endif

#if KVR_SHIM_METHOD
// A library that serves several kinds reaches kvrShimCreate from each of its factories, so nothing
// here may assume that it runs once per library.
KVR_EXPORT CMPIMethodMI *KVR_SHIM_FACTORY(_Create_MethodMI)(const CMPIBroker *broker,
                                                             const CMPIContext *,
                                                             CMPIStatus *status) {
    return static_cast<CMPIMethodMI *>(kvrShimCreate(broker, status, &methMI));
}
#endif

#if KVR_SHIM_INDICATION
KVR_EXPORT CMPIIndicationMI *KVR_SHIM_FACTORY(_Create_IndicationMI)(const CMPIBroker *broker,
                                                                     const CMPIContext *,
                                                                     CMPIStatus *status) {
    return static_cast<CMPIIndicationMI *>(kvrShimCreate(broker, status, &indMI));
}
#endif

#if KVR_SHIM_EXPORT_INDICATION
#if !KVR_SHIM_INDICATION
#error "only an indication provider exports its indication functions"
#endif
// Reached by the lifecycle dispatchers, which load this library by its class
// name and call these directly.
KVR_EXPORT CMPIStatus authorizeFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                      const CMPISelectExp *filter, const char *className,
                                      const CMPIObjectPath *classPath, const char *owner) {
    // This forwards to the same function that fills the slot in kIndTable, so a filter is treated
    // alike whether it arrives through the MI table or through the exported name. Keep both routes
    // in step when changing either.
    return kvrShimAuthorizeFilter(mi, ctx, filter, className, classPath, owner);
}

KVR_EXPORT CMPIStatus mustPoll(CMPIIndicationMI *mi, const CMPIContext *ctx,
                               const CMPISelectExp *filter, const char *className,
                               const CMPIObjectPath *classPath) {
    return kvr::entry::unsupportedMustPoll(mi, ctx, filter, className, classPath);
}

KVR_EXPORT CMPIStatus activateFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                     const CMPISelectExp *filter, const char *className,
                                     const CMPIObjectPath *classPath,
                                     CMPIBoolean firstActivation) {
    return kvrShimActivateFilter(mi, ctx, filter, className, classPath, firstActivation);
}

KVR_EXPORT CMPIStatus deActivateFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                       const CMPISelectExp *filter, const char *className,
                                       const CMPIObjectPath *classPath,
                                       CMPIBoolean lastActivation) {
    return kvrShimDeActivateFilter(mi, ctx, filter, className, classPath, lastActivation);
}

KVR_EXPORT CMPIStatus enableIndications(CMPIIndicationMI *mi, const CMPIContext *ctx) {
    return kvrShimEnableIndications(mi, ctx);
}

KVR_EXPORT CMPIStatus disableIndications(CMPIIndicationMI *mi, const CMPIContext *ctx) {
    return kvrShimDisableIndications(mi, ctx);
}

// This export serves the table's cleanup slot under a different name. The exported names carry no
// class prefix, so they are the same in each library that exports them and must be looked up in
// one particular library.
KVR_EXPORT CMPIStatus indCleanup(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                 CMPIBoolean terminating) {
    return kvrShimIndCleanup(mi, ctx, terminating);
}

// Nothing is returned, so a caller that comes in this way learns of no failure from this call.
KVR_EXPORT void initProvider(const CMPIBroker *broker) {
    kvrShimInitProvider(broker);
}
#endif

}  // extern "C"
