// Loading libraries by name into entry-point tables; the job service table;
// the process state that exists while the kit is loaded.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <kvr_guards.h>

#include "internal.h"
#include "kvr_libnames.h"
#include "kvr_loader.h"
#include "process_mutexes.h"

namespace {

// Every loader message fits this buffer; longer texts are cut.
constexpr size_t kMessageSize = 1024;

// ---- The operating system's loader, with its error text read right after
// ---- the failing call and copied out.

#if defined(_WIN32)
std::string lastSystemError() {
    // The code is fetched before anything else, since a later system call could replace it.
    DWORD code = GetLastError();
    char buffer[512] = "";
    // No insert arguments are passed, so the flag that leaves placeholders in the message alone is
    // required. If no text can be found, n is 0 and the result is an empty string.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buffer, sizeof buffer, nullptr);
    // System messages end in a line break, which would otherwise land in the status texts built
    // from them.
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
        buffer[--n] = '\0';
    return std::string(buffer, n);
}

void *sysOpen(const char *file, std::string &error) {
    HMODULE h = LoadLibraryA(file);
    if (h == nullptr)
        error = lastSystemError();
    return reinterpret_cast<void *>(h);
}

// There is no second search on this platform; the name goes straight to the system's own lookup.
// The function exists so that the callers further down need no platform switch.
void *sysOpenBareName(const char *file, std::string &error) {
    return sysOpen(file, error);
}

bool sysClose(void *handle, std::string &error) {
    if (!FreeLibrary(reinterpret_cast<HMODULE>(handle))) {
        error = lastSystemError();
        return false;
    }
    return true;
}

void *sysSymbol(void *handle, const char *name, std::string &error) {
    FARPROC p = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
    if (p == nullptr) {
        error = lastSystemError();
        return nullptr;
    }
    return reinterpret_cast<void *>(p);
}
#else
// dlerror's text may be overwritten by the next call into the loader, so it is copied at once. It
// returns NULL when no error is pending, hence the fallback.
std::string takeDlError(const char *fallback) {
    const char *e = dlerror();
    return e != nullptr ? std::string(e) : std::string(fallback);
}

void *sysOpen(const char *file, std::string &error) {
    // Throws away any error still pending from earlier, so that the text read after a failure
    // belongs to this call.
    dlerror();
    // RTLD_NOW: a library with unresolved symbols fails here, with a text that
    // names them, instead of in the middle of a request. RTLD_NODELETE: a model
    // is loaded and unloaded for every request, and a library that stays mapped
    // after its last unload makes the next load a count, not a fresh mapping and
    // relocation of the file (a fifth of a storage system's whole request).
    void *h = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (h == nullptr)
        error = takeDlError("unknown error");
    return h;
}

// The directory this library was loaded from: the provider directory, where
// the models, the job library and the trap listener lie beside it.
std::string kitDirectory() {
    Dl_info info;
    // The address of a function with internal linkage is used, so it is certain to lie in this
    // library and not in another one that exports the same name.
    if (dladdr(reinterpret_cast<void *>(&takeDlError), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    std::string path(info.dli_fname);
    // "/opt/kit/libx.so" gives "/opt/kit". A name with no slash gives an empty text, which tells
    // sysOpenBareName that there is no second place to look.
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A bare file name is looked for as the system does and then beside this
// library: the search by the caller's own RUNPATH ($ORIGIN) is lost whenever
// something (a sanitizer, a preloaded tool) intercepts dlopen, and then a
// library of the provider directory would not be found at all. The error
// text stays that of the system's own search.
void *sysOpenBareName(const char *file, std::string &error) {
    // A name containing '/' is already a path, and putting the kit's directory in front of it
    // would make no sense, so only a bare name gets the second attempt.
    void *h = sysOpen(file, error);
    if (h != nullptr || std::strchr(file, '/') != nullptr)
        return h;
    const std::string dir = kitDirectory();
    if (dir.empty())
        return nullptr;
    // The second attempt writes its error text here, so that error keeps the one from the system's
    // search.
    std::string ignored;
    return sysOpen((dir + "/" + file).c_str(), ignored);
}

bool sysClose(void *handle, std::string &error) {
    dlerror();
    // sysOpen maps libraries with RTLD_NODELETE, so this lowers the reference count but leaves the
    // code in the address space. Every successful open still needs its own close to keep the count
    // right.
    if (dlclose(handle) != 0) {
        error = takeDlError("unknown error");
        return false;
    }
    return true;
}

void *sysSymbol(void *handle, const char *name, std::string &error) {
    dlerror();
    void *p = dlsym(handle, name);
    // dlsym may return NULL for a symbol that exists, and dlerror then has nothing to say. An
    // entry point without an address is of no use, so that counts as a failure too, with the
    // fallback text.
    if (p == nullptr) {
        error = takeDlError("symbol has no address");
        return nullptr;
    }
    return p;
}
#endif

// A NULL handle must never reach dlsym or dlclose: dlsym would search the
// whole process and dlclose would fail obscurely.
constexpr const char *kNullHandleText = "Library handle is null";

// Keeps a NULL away from "%s" in the message formatting, where it would be undefined behaviour.
const char *orEmpty(const char *text) {
    return text != nullptr ? text : "";
}

// Lets callers of the plain family pass no status at all. Code 1 means success and 0 failure
// throughout this family.
void setKStatus(KALIXStatus *status, short code, const char *text) {
    if (status != nullptr)
        setKALIXStatus(status, code, text);
}

template <class F> void setSlot(F &slot, void *address) {
    slot = reinterpret_cast<F>(address);
}

// One entry-point slot of a table: the name looked up and where its address goes.
struct Slot {
    // The slots of a table have different function pointer types. store hides the type, so that
    // one loop can fill them all; target is the address of the field and must still be valid when
    // storeSlots runs.
    const char *name;
    void (*store)(void *target, void *address);
    void *target;
};

// F is taken from the field, so each slot gets a store function that casts back to exactly that
// field's type. The lambda captures nothing, which is what lets it convert to a plain function
// pointer.
template <class F> Slot slot(const char *name, F &target) {
    return {name,
            [](void *t, void *address) { *static_cast<F *>(t) = reinterpret_cast<F>(address); },
            &target};
}

// Size of the address arrays in both load functions, which do not check the length of the list.
// The longest list here is the job service's with 7 names; raise this before adding a table with
// more than 8.
constexpr size_t kMaxSlots = 8;

// Fills the slots from the addresses found; only called once every name was found,
// so a failed load leaves the table empty.
void storeSlots(std::initializer_list<Slot> slots, void *const *addresses) {
    // Addresses are matched to slots by position alone, so both must be in the same order, as they
    // are when the lookup loop walks the same list.
    size_t i = 0;
    for (const Slot &s : slots)
        s.store(s.target, addresses[i++]);
}

// Loads fileName and looks the names up in order. On a miss the library is
// unloaded again and NULL comes back with the lookup error kept; on success
// the slots are filled and the handle comes back.
void *plainLoadSlots(const char *fileName, std::initializer_list<Slot> slots,
                     KALIXStatus *status) {
    void *handle = KVRLoadLib(fileName, status);
    if (handle == nullptr)
        return nullptr;
    // The addresses are collected here first and reach the table only after the last lookup. If
    // the third of four names is missing, the two already found are simply dropped.
    void *addresses[kMaxSlots] = {};
    size_t i = 0;
    for (const Slot &s : slots) {
        addresses[i] = KVRGetFunction(handle, s.name, status);
        if (addresses[i] == nullptr) {
            // The unload gets a status of its own. It would otherwise write success over the
            // lookup error that the caller needs to see.
            KALIXStatus local = {1, nullptr};
            KVRUnloadLib(handle, &local);
            clearKALIXStatus(&local);
            return nullptr;
        }
        ++i;
    }
    storeSlots(slots, addresses);
    return handle;
}

// A table that was never loaded has nothing to release and counts as success: 1 comes back and
// status is left alone. KVRUnloadLib itself treats a NULL handle as an error.
template <class T> int plainUnloadTable(const T &table, KALIXStatus *status) {
    return table.mHandle != nullptr ? KVRUnloadLib(table.mHandle, status) : 1;
}

// Skips a table without a handle and leaves status untouched, so the result of a failed load can
// be passed to the unload functions without raising a new error.
template <class T>
void cmpiUnloadTable(const CMPIBroker *broker, CMPIStatus *status, const T &table) {
    if (table.mHandle != nullptr)
        KVR_CMPIUnloadLib(broker, status, table.mHandle);
}

void logWarning(const CMPIBroker *broker, const char *msgId, const char *text,
                const CMPIString *string) {
    // Logging is optional: without a broker, its function table or a logMessage entry, the warning
    // is dropped and the caller carries on.
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    CMPIStatus st = broker->eft->logMessage(broker, CMPI_SEV_WARNING, msgId, text, string);
    kvr::dropStatus(st);
}

// The CMPI-family counterpart of plainLoadSlots; a miss is also logged as a
// warning under the loader's own name.
void *cmpiLoadSlots(const CMPIBroker *broker, CMPIStatus *status, const char *libName,
                    std::initializer_list<Slot> slots, const char *loaderName) {
    // Stands in when the caller passes no status, because st->msg is read below when a lookup
    // fails. It may pick up a message on the way, so each way out of this function drops it.
    CMPIStatus own = {CMPI_RC_OK, nullptr};
    CMPIStatus *st = status != nullptr ? status : &own;
    void *handle = KVR_CMPILoadLib(broker, st, libName);
    if (handle == nullptr) {
        kvr::dropStatus(own);
        return nullptr;
    }
    void *addresses[kMaxSlots] = {};
    size_t i = 0;
    for (const Slot &s : slots) {
        addresses[i] = KVR_CMPIGetFunction(broker, st, handle, s.name);
        if (addresses[i] == nullptr) {
            // The warning carries the lookup's own message, so it is logged while st still holds
            // it. The unload that follows works on a separate status and leaves that message for
            // the caller.
            logWarning(broker, loaderName, nullptr, st->msg);
            CMPIStatus local = {CMPI_RC_OK, nullptr};
            KVR_CMPIUnloadLib(broker, &local, handle);
            kvr::dropStatus(local);
            kvr::dropStatus(own);
            return nullptr;
        }
        ++i;
    }
    kvr::dropStatus(own);
    storeSlots(slots, addresses);
    return handle;
}

// Compares the whole file name, in both platforms' forms, so a name with a directory in front does
// not match.
bool isSetAllowed(const char *fileName) {
    return fileName != nullptr && (std::strcmp(fileName, KVR_MODEL_STORAGEVOLUME_DLL) == 0 ||
                                   std::strcmp(fileName, KVR_MODEL_STORAGEVOLUME_SO) == 0 ||
                                   std::strcmp(fileName, KVR_MODEL_PROTOCOLCONTROLLER_DLL) == 0 ||
                                   std::strcmp(fileName, KVR_MODEL_PROTOCOLCONTROLLER_SO) == 0);
}

// These names also appear in isSetAllowed, which is why KVRLoadInstanceImpl has to ask this
// question first.
bool isDeleteAllowed(const char *fileName) {
    return fileName != nullptr && (std::strcmp(fileName, KVR_MODEL_PROTOCOLCONTROLLER_DLL) == 0 ||
                                   std::strcmp(fileName, KVR_MODEL_PROTOCOLCONTROLLER_SO) == 0);
}

// ---- Process state: the kept job service table, under the job-service mutex.

pthread_mutex_t gHardwareIdMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Not recursive, unlike gHardwareIdMutex: a thread that already holds it must not lock it again.
pthread_mutex_t gHealthMutex = PTHREAD_MUTEX_INITIALIZER;
// Guards gJobService and is held while the job library is being loaded. It is not recursive, so
// code that runs under it, including start-up code of the job library, must not call
// getJobServiceImpl.
pthread_mutex_t gJobServiceMutex = PTHREAD_MUTEX_INITIALIZER;

// The one table shared by the whole process. A NULL mHandle means not loaded yet; once set, it and
// the slots stay as they are until kvrLoaderDetach.
JobServiceImpl gJobService = {};

// Clears the slots and keeps the handle. Both callers come here after a failed load, when the
// handle is NULL, so the table ends up entirely zero and the next getJobServiceImpl tries again.
void zeroJobServiceSlots(JobServiceImpl &table) {
    void *handle = table.mHandle;
    table = JobServiceImpl{};
    table.mHandle = handle;
}

// Both the default and the smallest lifetime getConcreteJobLifetime accepts, in seconds.
constexpr long kJobLifetimeDefault = 3600;
constexpr long kJobLifetimeMax = 86400;

} // namespace

// These checks stop the build when a table gains or loses a field or picks up padding. They
// compare sizes only, so swapping two slots would go unnoticed.
static_assert(sizeof(InstImpl) == 7 * sizeof(void *), "InstImpl: handle and six slots");
static_assert(sizeof(MethImpl) == 2 * sizeof(void *), "MethImpl: handle and one slot");
static_assert(sizeof(AssocImpl) == 3 * sizeof(void *), "AssocImpl: handle and two slots");
static_assert(sizeof(IndImpl) == 5 * sizeof(void *), "IndImpl: handle and four slots");
static_assert(sizeof(IndProvider) == 6 * sizeof(void *), "IndProvider: handle and five slots");
static_assert(sizeof(SNMPImpl) == 3 * sizeof(void *), "SNMPImpl: handle and two slots");
static_assert(sizeof(JobImpl) == 2 * sizeof(void *), "JobImpl: handle and one slot");
// Tied to JobServiceIF rather than to a number, so a slot added there must also be added to
// JobServiceImpl.
static_assert(sizeof(JobServiceImpl) == sizeof(void *) + sizeof(JobServiceIF),
              "JobServiceImpl: handle and the slots of JobServiceIF");

// Hands out the address of a static object, so all callers share one mutex and none of them may
// destroy it.
pthread_mutex_t *kvrHardwareIdMutex(void) {
    return &gHardwareIdMutex;
}

pthread_mutex_t *kvrHealthMutex(void) {
    return &gHealthMutex;
}

pthread_mutex_t *kvrJobServiceMutex(void) {
    return &gJobServiceMutex;
}

extern "C" {

// ---- CMPI family ----

void *KVR_CMPILoadLib(const CMPIBroker *broker, CMPIStatus *status, const char *libName) {
    // The body uses std::string, which can throw, and an exception must not leave a function with
    // C linkage. The guard is given nullptr as the value to return in that case.
    return kvr::guardValue<void *>(broker, status, nullptr, [&]() -> void * {
        char *resolved = nullptr;
        // The broker turns the plain library name into the platform's file name. A missing name,
        // broker or function table leaves resolved NULL and ends in the same error as a name it
        // cannot resolve.
        if (libName != nullptr && broker != nullptr && broker->xft != nullptr &&
            broker->xft->resolveFileName != nullptr)
            resolved = broker->xft->resolveFileName(libName);
        if (resolved == nullptr) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                           "Unable to resolve system specific library name");
            return nullptr;
        }
        std::string error;
        void *handle = sysOpenBareName(resolved, error);
        // Released with std::free because the broker allocated this text, not the kvr allocator.
        // It is gone by the time the message is built, which is why that message uses libName.
        std::free(resolved);
        if (handle == nullptr) {
            char msg[kMessageSize];
            std::snprintf(msg, sizeof msg, "Unable to load '%s', system error message: %s", libName,
                          error.c_str());
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, msg);
            return nullptr;
        }
        clearCMPIError(broker, status);
        return handle;
    });
}

void KVR_CMPIUnloadLib(const CMPIBroker *broker, CMPIStatus *status, void *handle) {
    kvr::guardVoid([&] {
        if (handle == nullptr) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, kNullHandleText);
            return;
        }
        std::string error;
        // A failed close is only logged, and status is cleared afterwards, so the caller sees
        // success. Only a NULL handle is reported through the status.
        if (!sysClose(handle, error)) {
            char msg[kMessageSize];
            std::snprintf(msg, sizeof msg, "Unable to unload a library, system error message: %s",
                          error.c_str());
            logWarning(broker, "KVR_CMPIUnloadLib", msg, nullptr);
        }
        clearCMPIError(broker, status);
    });
}

void *KVR_CMPIGetFunction(const CMPIBroker *broker, CMPIStatus *status, void *handle,
                          const char *name) {
    return kvr::guardValue<void *>(broker, status, nullptr, [&]() -> void * {
        std::string error = kNullHandleText;
        void *address = nullptr;
        if (handle != nullptr && name != nullptr)
            address = sysSymbol(handle, name, error);
        // One exit for a NULL handle, a NULL name and a symbol that was not found. In the first
        // two cases no lookup takes place, and error still has its starting text.
        if (address == nullptr) {
            char msg[kMessageSize];
            std::snprintf(msg, sizeof msg, "Unable to find '%s', system error message: %s",
                          orEmpty(name), error.c_str());
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, msg);
            return nullptr;
        }
        clearCMPIError(broker, status);
        return address;
    });
}

// Asks for the four reading entry points only. mSetInstance and mDeleteInstance stay NULL whatever
// the library offers; KVRLoadInstanceImpl is the function that can fill them. Test mHandle to see
// whether the load worked.
InstImpl KVR_CMPILoadInstanceImpl(const CMPIBroker *broker, CMPIStatus *status,
                                  const char *libName) {
    InstImpl t = {};
    t.mHandle = cmpiLoadSlots(broker, status, libName,
                              {slot("getInstanceImpl", t.mGetInstance),
                               slot("enumInstancesImpl", t.mEnumInstances),
                               slot("enumInstNamesImpl", t.mEnumInstNames),
                               slot("existsImpl", t.mExists)},
                              "KVR_CMPILoadInstanceImpl");
    return t;
}

// Export names are matched letter by letter, including the capital A in deActivateFilter, and one
// missing name fails the whole load.
IndProvider KVR_CMPILoadIndicationProv(const CMPIBroker *broker, CMPIStatus *status,
                                       const char *libName) {
    IndProvider t = {};
    t.mHandle = cmpiLoadSlots(broker, status, libName,
                              {slot("authorizeFilter", t.mAuthorizeFilter),
                               slot("activateFilter", t.mActivateFilter),
                               slot("deActivateFilter", t.mDeActivateFilter),
                               slot("enableIndications", t.mEnableIndications),
                               slot("initProvider", t.mIndInitialize)},
                              "KVR_CMPILoadIndicationProv");
    return t;
}

MethImpl KVR_CMPILoadMethodImpl(const CMPIBroker *broker, CMPIStatus *status,
                                const char *libName) {
    MethImpl t = {};
    t.mHandle = cmpiLoadSlots(broker, status, libName,
                              {slot("invokeMethodImpl", t.mInvokeMethod)},
                              "KVR_CMPILoadMethodImpl");
    return t;
}

AssocImpl KVR_CMPILoadAssocImpl(const CMPIBroker *broker, CMPIStatus *status,
                                const char *libName) {
    AssocImpl t = {};
    t.mHandle = cmpiLoadSlots(broker, status, libName,
                              {slot("getAssociatorPathImpl", t.mGetPaths),
                               slot("getAssociatorInstanceImpl", t.mGetInstances)},
                              "KVR_CMPILoadAssocImpl");
    return t;
}

// Either all four entry points are there or the table comes back empty, so a caller that finds a
// handle need not test the slots one by one.
IndImpl KVR_CMPILoadIndImpl(const CMPIBroker *broker, CMPIStatus *status, const char *libName) {
    IndImpl t = {};
    t.mHandle = cmpiLoadSlots(broker, status, libName,
                              {slot("enumIndElements", t.implEnumElements),
                               slot("freeIndElements", t.implFreeElements),
                               slot("newInstanceFromIndElement", t.implNewInstance),
                               slot("compareIndElements", t.implCompareElements)},
                              "KVR_CMPILoadIndImpl");
    return t;
}

// Goes through the plain loader with a fixed file name, so the broker is not asked to resolve it
// and a miss is not logged as a warning. The result is then carried over from the KALIXStatus to
// the CMPI status.
SNMPImpl KVR_CMPILoadSNMPImpl(const CMPIBroker *broker, CMPIStatus *status) {
    SNMPImpl t = {};
    KALIXStatus ks = {1, nullptr};
    // On a miss the library is released again: a table without a handle is
    // never unloaded by its user.
    t.mHandle = plainLoadSlots(KVR_LIB_TRAPWATCH_FILE,
                               {slot("SNMPTrapSubscribe", t.mSNMPImplSubscribe),
                                slot("SNMPTrapUnSubscribe", t.mSNMPImplUnsubscribe)},
                               &ks);
    if (t.mHandle == nullptr)
        raiseCMPIErrorKALIX(broker, status, &ks);
    else
        clearCMPIError(broker, status);
    // Must come after raiseCMPIErrorKALIX, which still reads the message held in ks.
    clearKALIXStatus(&ks);
    return t;
}

// The table is passed by value, so the caller's copy keeps its handle and slots. It must not be
// called through or unloaded a second time after this; the same goes for the other unload
// functions.
void KVR_CMPIUnloadInstanceImpl(const CMPIBroker *broker, CMPIStatus *status, InstImpl table) {
    cmpiUnloadTable(broker, status, table);
}

void KVR_CMPIUnloadIndicationProv(const CMPIBroker *broker, CMPIStatus *status,
                                  IndProvider table) {
    cmpiUnloadTable(broker, status, table);
}

void KVR_CMPIUnloadMethodImpl(const CMPIBroker *broker, CMPIStatus *status, MethImpl table) {
    cmpiUnloadTable(broker, status, table);
}

void KVR_CMPIUnloadAssocImpl(const CMPIBroker *broker, CMPIStatus *status, AssocImpl table) {
    cmpiUnloadTable(broker, status, table);
}

void KVR_CMPIUnloadIndImpl(const CMPIBroker *broker, CMPIStatus *status, IndImpl table) {
    cmpiUnloadTable(broker, status, table);
}

void KVR_CMPIUnloadSNMPImpl(const CMPIBroker *broker, CMPIStatus *status, SNMPImpl table) {
    cmpiUnloadTable(broker, status, table);
}

// ---- Plain family ----

void *KVRLoadLib(const char *fileName, KALIXStatus *status) {
    return kvr::guardKalix<void *>(status, nullptr, [&]() -> void * {
        // Starting text for the case where no name was given; a failed open replaces it with the
        // system's message.
        std::string error = "no file name given";
        // dlopen(NULL) would hand back the main program, never a library.
        void *handle = fileName != nullptr ? sysOpenBareName(fileName, error) : nullptr;
        if (handle == nullptr) {
            char msg[kMessageSize];
            std::snprintf(msg, sizeof msg, "Unable to load '%s', system error message: %s",
                          orEmpty(fileName), error.c_str());
            setKStatus(status, 0, msg);
            return nullptr;
        }
        setKStatus(status, 1, nullptr);
        return handle;
    });
}

int KVRUnloadLib(void *handle, KALIXStatus *status) {
    return kvr::guardKalix(status, 0, [&] {
        std::string error = kNullHandleText;
        // In contrast to KVR_CMPIUnloadLib, a failed close is reported here: status gets code 0
        // with the message and the function returns 0.
        if (handle == nullptr || !sysClose(handle, error)) {
            char msg[kMessageSize];
            std::snprintf(msg, sizeof msg, "Unable to unload library, system error message: %s",
                          error.c_str());
            setKStatus(status, 0, msg);
            return 0;
        }
        setKStatus(status, 1, nullptr);
        return 1;
    });
}

// Counterpart of KVR_CMPIGetFunction that reports through a KALIXStatus. A successful lookup
// resets status to 1, so in a row of lookups status tells only of the latest one.
void *KVRGetFunction(void *handle, const char *name, KALIXStatus *status) {
    return kvr::guardKalix<void *>(status, nullptr, [&]() -> void * {
        std::string error = kNullHandleText;
        void *address = nullptr;
        if (handle != nullptr && name != nullptr)
            address = sysSymbol(handle, name, error);
        if (address == nullptr) {
            char msg[kMessageSize];
            std::snprintf(msg, sizeof msg, "Unable to find '%s', system error message: %s",
                          orEmpty(name), error.c_str());
            setKStatus(status, 0, msg);
            return nullptr;
        }
        setKStatus(status, 1, nullptr);
        return address;
    });
}

// All six slots are prepared first, so each branch below only picks the ones it needs. A slot left
// out of the list stays NULL in the table, and its absence from the library is not an error.
InstImpl KVRLoadInstanceImpl(const char *fileName, KALIXStatus *status) {
    InstImpl t = {};
    const Slot get = slot("getInstanceImpl", t.mGetInstance);
    const Slot enumInst = slot("enumInstancesImpl", t.mEnumInstances);
    const Slot enumNames = slot("enumInstNamesImpl", t.mEnumInstNames);
    const Slot exists = slot("existsImpl", t.mExists);
    const Slot set = slot("setInstanceImpl", t.mSetInstance);
    const Slot del = slot("deleteInstanceImpl", t.mDeleteInstance);
    // Only the models that modify or delete instances carry those entry points.
    if (isDeleteAllowed(fileName))
        t.mHandle = plainLoadSlots(fileName, {get, enumInst, enumNames, exists, set, del}, status);
    else if (isSetAllowed(fileName))
        t.mHandle = plainLoadSlots(fileName, {get, enumInst, enumNames, exists, set}, status);
    else
        t.mHandle = plainLoadSlots(fileName, {get, enumInst, enumNames, exists}, status);
    return t;
}

MethImpl KVRLoadMethodImpl(const char *fileName, KALIXStatus *status) {
    MethImpl t = {};
    t.mHandle = plainLoadSlots(fileName, {slot("invokeMethodImpl", t.mInvokeMethod)}, status);
    return t;
}

AssocImpl KVRLoadAssocImpl(const char *fileName, KALIXStatus *status) {
    AssocImpl t = {};
    t.mHandle = plainLoadSlots(fileName,
                               {slot("getAssociatorPathImpl", t.mGetPaths),
                                slot("getAssociatorInstanceImpl", t.mGetInstances)},
                               status);
    return t;
}

IndImpl KVRLoadIndImpl(const char *fileName, KALIXStatus *status) {
    IndImpl t = {};
    t.mHandle = plainLoadSlots(fileName,
                               {slot("enumIndElements", t.implEnumElements),
                                slot("freeIndElements", t.implFreeElements),
                                slot("newInstanceFromIndElement", t.implNewInstance),
                                slot("compareIndElements", t.implCompareElements)},
                               status);
    return t;
}

// Loads the one entry point of a job model. This table is separate from the job service table kept
// in gJobService.
JobImpl KVRLoadJobImpl(const char *fileName, KALIXStatus *status) {
    JobImpl t = {};
    t.mHandle = plainLoadSlots(fileName, {slot("getJobUpdate", t.mGetJobUpdate)}, status);
    return t;
}

// Each call opens the library again and gives the caller a table to release with
// KVRUnloadJobServiceImpl. Code that wants the shared table should use getJobServiceImpl, which
// loads it at most once successfully.
JobServiceImpl KVRLoadJobServiceImpl(KALIXStatus *status) {
    JobServiceImpl t = {};
    t.mHandle = plainLoadSlots(KVR_LIB_JOBKEEPER_FILE,
                               {slot("trackJobStateChanges", t.mRecordJobChanges),
                                slot("getJobInstance", t.mGetJob),
                                slot("addJobInstance", t.mAddJob),
                                slot("getJobInstances", t.mGetJobInstances),
                                slot("getJobProgressInstances", t.mGetJobChanges),
                                slot("freeJobInstance", t.mFreeJob),
                                slot("freeJobInstanceList", t.mFreeJobList)},
                               status);
    return t;
}

int KVRUnloadInstanceImpl(InstImpl table, KALIXStatus *status) {
    return plainUnloadTable(table, status);
}

int KVRUnloadMethodImpl(MethImpl table, KALIXStatus *status) {
    return plainUnloadTable(table, status);
}

int KVRUnloadAssocImpl(AssocImpl table, KALIXStatus *status) {
    return plainUnloadTable(table, status);
}

int KVRUnloadIndImpl(IndImpl table, KALIXStatus *status) {
    return plainUnloadTable(table, status);
}

int KVRUnloadJobImpl(JobImpl table, KALIXStatus *status) {
    return plainUnloadTable(table, status);
}

// Not for the table behind getJobServiceImpl: gJobService would keep its handle, and later callers
// would be given slots of a library that has been released. kvrLoaderDetach unloads that one and
// clears it.
int KVRUnloadJobServiceImpl(JobServiceImpl table, KALIXStatus *status) {
    return plainUnloadTable(table, status);
}

// ---- Job functions ----

JobServiceImpl *getJobServiceImpl(KALIXStatus *status) {
    // Held across both the test and the load, so two threads arriving together cannot load the
    // library twice. It is released on return, and the caller uses the table without it.
    kvr::PthreadLock lock(&gJobServiceMutex);
    // A failed load is not remembered, so each later call tries again. When the table is already
    // there, status is not written at all.
    if (gJobService.mHandle == nullptr) {
        gJobService = KVRLoadJobServiceImpl(status);
        if (gJobService.mHandle == nullptr) {
            zeroJobServiceSlots(gJobService);
            return nullptr;
        }
    }
    return &gJobService;
}

CMPIObjectPath *createJobObjectPath(const CMPIBroker *broker, const CMPIObjectPath *nsPath,
                                    const char *instanceID, CMPIStatus *status) {
    CMPIObjectPath *path = createCMPIObjectPath(broker, status, nsPath, "KALIX_ConcreteJob");
    if (path == nullptr)
        return nullptr;
    // With CMPI_chars the value pointer is the characters themselves.
    const CMPIValue *value = reinterpret_cast<const CMPIValue *>(orEmpty(instanceID));
    // The outcome of addKey is dropped, so status speaks only for the creation of the path. A NULL
    // instanceID is added as an empty key.
    if (path->ft != nullptr && path->ft->addKey != nullptr) {
        CMPIStatus st = path->ft->addKey(path, "InstanceID", value, CMPI_chars);
        kvr::dropStatus(st);
    }
    return path;
}

unsigned long getConcreteJobLifetime(void) {
    const char *text = std::getenv("JOB_LIFETIME_SEC");
    if (text == nullptr)
        return kJobLifetimeDefault;
    // Cleared so that ERANGE below can only come from this strtol call.
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Values outside the range fall back to the default and are not moved to the nearest limit:
    // "7200" gives 7200, but "600" and "100000" both give 3600. end == text catches a text with no
    // number in front. The accepted range is positive, so the cast below keeps the value.
    if (end == text || errno == ERANGE || value < kJobLifetimeDefault || value > kJobLifetimeMax)
        return kJobLifetimeDefault;
    return static_cast<unsigned long>(value);
}

} // extern "C"

// ---- Load and unload of the kit ----
// The process mutexes are statically initialised, so they exist before any
// code of the kit runs and making them cannot fail. What remains is the job
// library: loaded now when it can be, else on the first getJobServiceImpl.

namespace {

// Runs when this library is loaded. The status is local and not looked at, so a job library that
// cannot be loaded does not keep the kit from starting.
__attribute__((constructor)) void kvrLoaderAttach() {
    kvr::KStatus local;
    kvr::PthreadLock lock(&gJobServiceMutex);
    gJobService = KVRLoadJobServiceImpl(local.get());
    if (gJobService.mHandle == nullptr)
        zeroJobServiceSlots(gJobService);
}

// Runs when this library is unloaded or the process ends. It gives back the one reference that
// kvrLoaderAttach or getJobServiceImpl took, and there is nobody left to tell about a failure, so
// the status is ignored.
__attribute__((destructor)) void kvrLoaderDetach() {
    kvr::PthreadLock lock(&gJobServiceMutex);
    if (gJobService.mHandle != nullptr) {
        kvr::KStatus local;
        KVRUnloadJobServiceImpl(gJobService, local.get());
        // Nothing may call through slots that point into an unloaded library.
        gJobService = JobServiceImpl{};
    }
}

} // namespace
