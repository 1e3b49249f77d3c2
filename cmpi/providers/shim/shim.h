/*
 * shim.h - the common body of the thin entry providers.
 *
 * Every entry provider library is this one body plus a few lines of its own
 * (shim_entry.cpp compiled with the config.h of the library's own folder): its class name,
 * its model library, the kinds it serves and its few remarks. The body is
 * compiled once into a static library; each provider library links its own
 * copy, so the state below (the kept broker, the first-call mutex) is per
 * library, and every symbol of the body stays hidden inside it.
 *
 * The body reaches the library's particulars through kvrShimConfig, which
 * each library defines (hidden) in its entry source.
 */
#ifndef KALIX_PROVIDERS_SHIM_H
#define KALIX_PROVIDERS_SHIM_H

#include <provkit.h>

#include "entry_core.h"

#define KVR_SHIM_HIDDEN __attribute__((visibility("hidden")))

/* The kinds a library serves, as bits of KVR_SHIM_KINDS. */
#define KVR_SHIM_I 1   /* instance */
#define KVR_SHIM_M 2   /* method */
#define KVR_SHIM_N 4   /* indication */

/* How enumInstanceNames and enumInstances reach the model. */
#define KVR_SHIM_FORM_CURRENT 0     /* the request frame, once per managed filer */
#define KVR_SHIM_FORM_FILER_LOOP 1  /* the provider's own loop over the filers */
#define KVR_SHIM_FORM_NO_FILER 2    /* one model call with no filer */

struct KvrShimConfig {
    const char *className;      /* MI name and the prefix of the factories */
    const char *model;          /* file name of the class's model library; NULL: none */
    CMPIrc instanceCleanupRc;   /* CMPI_RC_OK or CMPI_RC_NEVER_UNLOAD */
    int form;                   /* KVR_SHIM_FORM_* */
    int forwardModify;          /* modifyInstance goes to the model's setInstanceImpl */
    const char *mutexFailureText;   /* logged when the first-call mutex cannot be made */
    const char *machineFailureText; /* logged when the indication machine cannot start; NULL: silent */
    INDMACHINE *descriptor;     /* the library's indication descriptor; NULL: no indications */
    void (*ownFirstCall)(const CMPIBroker *broker);   /* more first-call work; NULL: none */
};

extern "C" KVR_SHIM_HIDDEN const KvrShimConfig kvrShimConfig;

/* The broker kept at the first initialisation; NULL before it. */
KVR_SHIM_HIDDEN const CMPIBroker *kvrShimBroker();

/* The factory steps of the entry core (kvr::entry::Core::create) with the
 * library's first-call work. Gives mi on success, else NULL with the status set. */
KVR_SHIM_HIDDEN void *kvrShimCreate(const CMPIBroker *broker, CMPIStatus *status, void *mi);

/* The library's first-call work, once, under the library's broker mutex. */
KVR_SHIM_HIDDEN void kvrShimInitProvider(const CMPIBroker *broker);

/* Instance MI. */
KVR_SHIM_HIDDEN CMPIStatus kvrShimInstCleanup(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                              CMPIBoolean terminating);
KVR_SHIM_HIDDEN CMPIStatus kvrShimEnumInstanceNames(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                                    const CMPIResult *result,
                                                    const CMPIObjectPath *path);
KVR_SHIM_HIDDEN CMPIStatus kvrShimEnumInstances(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                                const CMPIResult *result,
                                                const CMPIObjectPath *path,
                                                const char **properties);
KVR_SHIM_HIDDEN CMPIStatus kvrShimGetInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                              const CMPIResult *result,
                                              const CMPIObjectPath *path,
                                              const char **properties);
KVR_SHIM_HIDDEN CMPIStatus kvrShimSetInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                              const CMPIResult *result,
                                              const CMPIObjectPath *path,
                                              const CMPIInstance *instance,
                                              const char **properties);

/* Method MI. */
KVR_SHIM_HIDDEN CMPIStatus kvrShimInvokeMethod(CMPIMethodMI *mi, const CMPIContext *ctx,
                                               const CMPIResult *result,
                                               const CMPIObjectPath *path, const char *method,
                                               const CMPIArgs *in, CMPIArgs *out);

/* Indication MI, on the library's descriptor. */
KVR_SHIM_HIDDEN CMPIStatus kvrShimIndCleanup(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                             CMPIBoolean terminating);
KVR_SHIM_HIDDEN CMPIStatus kvrShimAuthorizeFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                                  const CMPISelectExp *filter,
                                                  const char *className,
                                                  const CMPIObjectPath *classPath,
                                                  const char *owner);
KVR_SHIM_HIDDEN CMPIStatus kvrShimActivateFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                                 const CMPISelectExp *filter,
                                                 const char *className,
                                                 const CMPIObjectPath *classPath,
                                                 CMPIBoolean firstActivation);
KVR_SHIM_HIDDEN CMPIStatus kvrShimDeActivateFilter(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                                   const CMPISelectExp *filter,
                                                   const char *className,
                                                   const CMPIObjectPath *classPath,
                                                   CMPIBoolean lastActivation);
KVR_SHIM_HIDDEN CMPIStatus kvrShimEnableIndications(CMPIIndicationMI *mi, const CMPIContext *ctx);
KVR_SHIM_HIDDEN CMPIStatus kvrShimDisableIndications(CMPIIndicationMI *mi,
                                                     const CMPIContext *ctx);

#endif /* KALIX_PROVIDERS_SHIM_H */
