/*
 * Lifecycle indication dispatcher: serves filters whose query names a general
 * CIM class (SourceInstance ISA CIM_StorageVolume) by handing them to the
 * provider library of the system's class for it. Both dispatchers are this
 * source; the config.h of each names the class (KVR_SHIM_CLASS) and the trace text
 * for a class that is not in the map (KVR_SHIM_TRACE_TEXT).
 *
 * The dispatcher delivers nothing itself: the indications come from the
 * indication machine of the library it loads. That library is loaded again
 * on every call and never unloaded; the system counts the references.
 */
#include "shim.h"

#include <kvr_guards.h>

#include "config.h"

#ifndef KVR_SHIM_MUTEX_TEXT
#define KVR_SHIM_MUTEX_TEXT "Could not allocate mutex"
#endif

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#define KVR_SHIM_STR2(x) #x
#define KVR_SHIM_STR(x) KVR_SHIM_STR2(x)
#define KVR_SHIM_PASTE(a, b) a##b
#define KVR_SHIM_FACTORY2(cls, kind) KVR_SHIM_PASTE(cls, kind)
#define KVR_SHIM_FACTORY(kind) KVR_SHIM_FACTORY2(KVR_SHIM_CLASS, kind)

extern "C" KVR_SHIM_HIDDEN const KvrShimConfig kvrShimConfig = {
    KVR_SHIM_STR(KVR_SHIM_CLASS),
    nullptr,   // no model library
    CMPI_RC_OK,
    KVR_SHIM_FORM_CURRENT,
    0,
    KVR_SHIM_MUTEX_TEXT,
    nullptr,
    nullptr,   // no descriptor of its own
    nullptr,
};

namespace {

struct ClassMapRow {
    const char *cimClass;
    const char *systemClass;
};

// Tested in this order, exactly.
const ClassMapRow kClassMap[] = {
    {"CIM_StorageVolume", "KALIX_StorageVolume"},
    {"CIM_ComputerSystem", "KALIX_StorageSystem"},
    {"CIM_StoragePool", "KALIX_ConcretePool"},
    {"CIM_SCSIProtocolController", "KALIX_ProtocolController"},
    {"CIM_DiskDrive", "KALIX_DiskDrive"},
    {"CIM_SCSIProtocolEndpoint", "KALIX_SCSIFCProtocolEndpoint"},
    {"CIM_ProtocolControllerForUnit", "KALIX_ProtocolControllerForUnit"},
    {"CIM_FCPort", "KALIX_FCInitiatorPort"},
    {"CIM_StorageHardwareID", "KALIX_StorageHardwareID"},
    {"CIM_AuthorizedSubject", "KALIX_AuthorizedSubject"},
};

// Position of the CIM class among the words of the query.
constexpr std::size_t kClassWord = 8;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The words of the query, split at blanks; runs of blanks are one separator.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !isBlank(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

void setStatus(const CMPIBroker *b, CMPIStatus *st, CMPIrc rc, const std::string &text) {
    st->rc = rc;
    st->msg = b->eft->newString(b, text.c_str(), nullptr);
}

// Finds the provider library for the filter's class and loads it. The table
// comes back with a NULL handle when nothing was loaded; the status tells why.
IndProvider loadTarget(const CMPIBroker *b, const CMPISelectExp *filter, CMPIStatus *st) {
    IndProvider none = {};
    if (filter == nullptr || filter->ft == nullptr) {
        setStatus(b, st, CMPI_RC_ERR_INVALID_PARAMETER, "No filter");
        return none;
    }
    CMPIString *query = filter->ft->getString(filter, st);
    if (st->rc != CMPI_RC_OK || query == nullptr) {
        if (st->rc == CMPI_RC_OK)
            setStatus(b, st, CMPI_RC_ERR_FAILED, "Malformed/Unsupported Query expression.");
        if (query != nullptr)
            query->ft->release(query);
        return none;
    }
    const char *chars = query->ft->getCharPtr(query, st);
    if (st->rc != CMPI_RC_OK || chars == nullptr) {
        if (st->rc == CMPI_RC_OK)
            setStatus(b, st, CMPI_RC_ERR_FAILED, "Malformed/Unsupported Query expression.");
        query->ft->release(query);
        return none;
    }
    const std::string text(chars);   // our own copy; the string object goes now
    query->ft->release(query);

    std::vector<std::string_view> words = splitWords(text);
    if (words.size() < kClassWord) {
        setStatus(b, st, CMPI_RC_ERR_FAILED, "Malformed/Unsupported Query expression.");
        return none;
    }
    const std::string word(words[kClassWord - 1]);
    const char *systemClass = nullptr;
    for (const ClassMapRow &row : kClassMap)
        if (strCompare(row.cimClass, word.c_str()) == 0) {
            systemClass = row.systemClass;
            break;
        }
    if (systemClass == nullptr) {
        b->eft->trace(b, CMPI_LEV_INFO, KVR_SHIM_TRACE_TEXT, word.c_str(), nullptr);
        // No provider stands behind such a filter: accepting it would promise
        // indications that never come.
        setStatus(b, st, CMPI_RC_ERR_NOT_SUPPORTED, std::string(KVR_SHIM_TRACE_TEXT) + word);
        return none;
    }
    return KVR_CMPILoadIndicationProv(b, st, systemClass);
}

CMPIStatus okStatus() {
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

CMPIStatus notInitialised() {
    return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
}

CMPIStatus dispatchAuthorizeFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                   const CMPISelectExp *filter, const char *className,
                                   const CMPIObjectPath *classPath, const char *owner) {
    return kvr::guardStatus(kvrShimBroker(), [&] {
        const CMPIBroker *b = kvrShimBroker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        IndProvider target = loadTarget(b, filter, &st);
        if (target.mHandle == nullptr || st.rc != CMPI_RC_OK)
            return st;
        target.mIndInitialize(b);
        // The target's answer is the filter's answer: a refusal is no acceptance.
        return target.mAuthorizeFilter(mi, ctx, filter, className, classPath, owner);
    });
}

CMPIStatus dispatchActivateFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                  const CMPISelectExp *filter, const char *className,
                                  const CMPIObjectPath *classPath, CMPIBoolean firstActivation) {
    return kvr::guardStatus(kvrShimBroker(), [&] {
        const CMPIBroker *b = kvrShimBroker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        IndProvider target = loadTarget(b, filter, &st);
        if (target.mHandle == nullptr || st.rc != CMPI_RC_OK)
            return st;
        target.mIndInitialize(b);
        CMPIStatus answer =
            target.mActivateFilter(mi, ctx, filter, className, classPath, firstActivation);
        target.mEnableIndications(mi, ctx);
        return answer;
    });
}

CMPIStatus dispatchDeActivateFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                    const CMPISelectExp *filter, const char *className,
                                    const CMPIObjectPath *classPath, CMPIBoolean lastActivation) {
    return kvr::guardStatus(kvrShimBroker(), [&] {
        const CMPIBroker *b = kvrShimBroker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        IndProvider target = loadTarget(b, filter, &st);
        if (target.mHandle == nullptr || st.rc != CMPI_RC_OK)
            return st;
        return target.mDeActivateFilter(mi, ctx, filter, className, classPath, lastActivation);
    });
}

// Enabling and disabling is the target machine's: activation enables it.
CMPIStatus dispatchSwitch(CMPIIndicationMI *, const CMPIContext *) {
    return okStatus();
}

constexpr kvr::entry::IndicationTable kIndTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = kvr::entry::cleanupOk<CMPIIndicationMI>,
    .authorizeFilter = dispatchAuthorizeFilter,
    .mustPoll = kvr::entry::unsupportedMustPoll,
    .activateFilter = dispatchActivateFilter,
    .deActivateFilter = dispatchDeActivateFilter,
    .enableIndications = dispatchSwitch,
    .disableIndications = dispatchSwitch,
};
static_assert(kvr::entry::complete(kIndTable));
CMPIIndicationMIFT indMIFT = kvr::entry::named(kIndTable, KVR_SHIM_STR(KVR_SHIM_CLASS));
CMPIIndicationMI indMI = {nullptr, &indMIFT};

}  // namespace

extern "C" KVR_EXPORT CMPIIndicationMI *KVR_SHIM_FACTORY(_Create_IndicationMI)(
    const CMPIBroker *broker, const CMPIContext *, CMPIStatus *status) {
    return static_cast<CMPIIndicationMI *>(kvrShimCreate(broker, status, &indMI));
}
