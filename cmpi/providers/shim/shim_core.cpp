/*
 * The common body of the thin entry providers: factory steps, first-call
 * initialisation and the MI functions that hand each request to a request
 * frame of the provider kit with the library's model file name.
 *
 * Compiled once with hidden visibility into a static library; every provider
 * library gets its own copy of the state below.
 */
#include "shim.h"

#include <kvr_guards.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

const KvrShimConfig &cfg() {
    return kvrShimConfig;
}

// The library's entry core: the broker kept at the first call, read by every request.
kvr::entry::Core gCore;

CMPIStatus okStatus() {
    return CMPIStatus{CMPI_RC_OK, nullptr};
}

CMPIStatus notSupported() {
    return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
}

// A request that reaches the library before any factory kept a broker cannot
// be served: nothing is there to build an answer with.
CMPIStatus notInitialised() {
    return CMPIStatus{CMPI_RC_ERR_FAILED, nullptr};
}

CMPIStatus done(const CMPIResult *result, CMPIStatus status) {
    kvr::endResult(result);
    return status;
}

// The library's own first-call work, after the broker is kept.
void firstCallWork(const CMPIBroker *broker) {
    if (cfg().ownFirstCall != nullptr)
        cfg().ownFirstCall(broker);
    if (cfg().descriptor == nullptr)
        return;
    CMPIStatus st = startIndMachine(broker, cfg().descriptor);
    if (st.rc != CMPI_RC_OK && cfg().machineFailureText != nullptr)
        broker->eft->logMessage(broker, CMPI_SEV_ERROR, nullptr, cfg().machineFailureText,
                                nullptr);
}

const char *charsOf(const CMPIString *s) {
    if (s == nullptr)
        return nullptr;
    return s->ft->getCharPtr(s, nullptr);
}

void releaseMessage(CMPIStatus *st) {
    if (st->msg != nullptr)
        st->msg->ft->release(st->msg);
    st->msg = nullptr;
}

// The model's load failure as the request's status.
void loadFailure(const CMPIBroker *broker, CMPIStatus *st, KALIXStatus *ks) {
    st->rc = CMPI_RC_ERR_FAILED;
    st->msg = broker->eft->newString(
        broker, ks->mErrString != nullptr ? ks->mErrString : "Unable to load model library",
        nullptr);
    clearKALIXStatus(ks);
}

// Hands an array of the model element by element to the result, while the
// status stays OK. The array itself is left to the broker.
void handOver(const CMPIResult *result, const CMPIArray *array, int withInstances,
              CMPIStatus *st) {
    CMPICount size = array->ft->getSize(array, st);
    for (CMPICount i = 0; st->rc == CMPI_RC_OK && i < size; ++i) {
        CMPIData d = array->ft->getElementAt(array, i, st);
        if (st->rc != CMPI_RC_OK)
            break;
        if ((d.state & CMPI_nullValue) != 0)
            continue;   // a hole in the model's array is nothing to return
        if (withInstances) {
            if (d.value.inst != nullptr)
                *st = result->ft->returnInstance(result, d.value.inst);
        } else if (d.value.ref != nullptr) {
            *st = result->ft->returnObjectPath(result, d.value.ref);
        }
    }
}

void traceNullArray(const CMPIBroker *broker) {
    broker->eft->trace(broker, CMPI_LEV_INFO, nullptr, "Null array returned", nullptr);
}

// Older form: the provider walks the filers itself.
CMPIStatus filerLoop(const CMPIBroker *b, const CMPIContext *ctx, const CMPIResult *result,
                     const CMPIObjectPath *path, int withInstances, const char **properties) {
    CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
    KVRList *filers = getFilers(&st, b);
    if (st.rc == CMPI_RC_OK) {
        kvr::InstanceModel model(cfg().model);
        if (!model.loaded()) {
            loadFailure(b, &st, model.status().get());
        } else {
            const InstImpl &impl = *model;
            for (KVRListIter *it = KVRList_getFirst(filers);
                 it != nullptr && st.rc == CMPI_RC_OK; it = KVRList_getNext(filers, it)) {
                const Filer *filer = static_cast<const Filer *>(KVRList_getElement(it));
                CMPIArray *array = withInstances
                                       ? impl.mEnumInstances(b, ctx, &st, path, filer, properties)
                                       : impl.mEnumInstNames(b, ctx, &st, path, filer);
                if (st.rc != CMPI_RC_OK) {
                    const char *reason = charsOf(st.msg);
                    char text[256];
                    std::snprintf(text, sizeof text, "Unable to get Filer data: %s, reason: %s",
                                  filer != nullptr && filer->mHost != nullptr ? filer->mHost : "",
                                  reason != nullptr ? reason : "Unknown");
                    b->eft->logMessage(b, CMPI_SEV_ERROR, nullptr, text, nullptr);
                    releaseMessage(&st);
                    st.rc = CMPI_RC_OK;
                    continue;
                }
                if (array != nullptr)
                    handOver(result, array, withInstances, &st);
                else
                    traceNullArray(b);
            }
            model.unload();
        }
    }
    freeFilers(filers);
    return done(result, st);
}

// Older form without a filer: one model call for the whole request.
CMPIStatus noFiler(const CMPIBroker *b, const CMPIContext *ctx, const CMPIResult *result,
                   const CMPIObjectPath *path, int withInstances, const char **properties) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    kvr::InstanceModel model(cfg().model);
    if (!model.loaded()) {
        loadFailure(b, &st, model.status().get());
        return done(result, st);
    }
    const InstImpl &impl = *model;
    st.rc = CMPI_RC_ERR_FAILED;   // the model must say it succeeded
    CMPIArray *array = withInstances ? impl.mEnumInstances(b, ctx, &st, path, nullptr, properties)
                                     : impl.mEnumInstNames(b, ctx, &st, path, nullptr);
    if (st.rc != CMPI_RC_OK) {
        const char *reason = charsOf(st.msg);
        char text[256];
        std::snprintf(text, sizeof text,
                      withInstances ? "EnumerateInstances failed: reason: %s"
                                    : "EnumerateInstanceNames failed: reason: %s",
                      reason != nullptr ? reason : "Unknown");
        b->eft->logMessage(b, CMPI_SEV_ERROR, nullptr, text, nullptr);
        releaseMessage(&st);
        st.rc = CMPI_RC_OK;
    } else if (array != nullptr) {
        handOver(result, array, withInstances, &st);
    } else {
        traceNullArray(b);
    }
    model.unload();
    return done(result, st);
}

CMPIStatus enumerate(const CMPIContext *ctx, const CMPIResult *result, const CMPIObjectPath *path,
                     int withInstances, const char **properties) {
    const CMPIBroker *b = gCore.broker();
    if (b == nullptr)
        return done(result, notInitialised());
    switch (cfg().form) {
    case KVR_SHIM_FORM_FILER_LOOP:
        return filerLoop(b, ctx, result, path, withInstances, properties);
    case KVR_SHIM_FORM_NO_FILER:
        return noFiler(b, ctx, result, path, withInstances, properties);
    default:
        return enumerateInstances(b, ctx, result, path, withInstances,
                                  withInstances ? properties : nullptr, cfg().model);
    }
}

}  // namespace

// ---- factory and first-call initialisation -------------------------------------------

const CMPIBroker *kvrShimBroker() {
    return gCore.broker();
}

kvr::entry::FirstCall firstCall() {
    return {cfg().mutexFailureText, firstCallWork};
}

void *kvrShimCreate(const CMPIBroker *broker, CMPIStatus *status, void *mi) {
    return kvr::guardValue<void *>(broker, status, nullptr, [&]() -> void * {
        return gCore.create(broker, status, firstCall()) ? mi : nullptr;
    });
}

void kvrShimInitProvider(const CMPIBroker *broker) {
    kvr::guardVoid([&] { gCore.initProvider(broker, firstCall()); });
}

// ---- instance MI ---------------------------------------------------------------------

CMPIStatus kvrShimInstCleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) {
    return CMPIStatus{cfg().instanceCleanupRc, nullptr};
}

CMPIStatus kvrShimEnumInstanceNames(CMPIInstanceMI *, const CMPIContext *ctx,
                                    const CMPIResult *result, const CMPIObjectPath *path) {
    return kvr::guardRequest(gCore.broker(), result, [&](const CMPIResult *result) {
        return enumerate(ctx, result, path, 0, nullptr);
    });
}

CMPIStatus kvrShimEnumInstances(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *result,
                                const CMPIObjectPath *path, const char **properties) {
    return kvr::guardRequest(gCore.broker(), result, [&](const CMPIResult *result) {
        return enumerate(ctx, result, path, 1, properties);
    });
}

CMPIStatus kvrShimGetInstance(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *result,
                              const CMPIObjectPath *path, const char **properties) {
    return kvr::guardRequest(gCore.broker(), result, [&](const CMPIResult *result) {
        const CMPIBroker *b = gCore.broker();
        if (b == nullptr)
            return done(result, notInitialised());
        if (cfg().form == KVR_SHIM_FORM_CURRENT)
            return getProviderInstance(b, ctx, result, path, properties, cfg().model);

        // Older forms: one get on the model, loaded for this request.
        CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
        kvr::InstanceModel model(cfg().model);
        if (!model.loaded()) {
            loadFailure(b, &st, model.status().get());
            return done(result, st);
        }
        CMPIInstance *inst = model->mGetInstance(b, ctx, &st, path, properties);
        if (st.rc == CMPI_RC_OK && inst != nullptr)
            st = result->ft->returnInstance(result, inst);
        model.unload();
        return done(result, st);
    });
}

CMPIStatus kvrShimSetInstance(CMPIInstanceMI *, const CMPIContext *ctx, const CMPIResult *result,
                              const CMPIObjectPath *path, const CMPIInstance *instance,
                              const char **properties) {
    return kvr::guardRequest(gCore.broker(), result, [&](const CMPIResult *result) {
        if (!cfg().forwardModify)
            return done(result, notSupported());
        const CMPIBroker *b = gCore.broker();
        if (b == nullptr)
            return done(result, notInitialised());
        return setProviderInstance(b, ctx, result, path, instance, properties, cfg().model);
    });
}

// ---- method MI -----------------------------------------------------------------------

CMPIStatus kvrShimInvokeMethod(CMPIMethodMI *, const CMPIContext *ctx, const CMPIResult *result,
                               const CMPIObjectPath *path, const char *method, const CMPIArgs *in,
                               CMPIArgs *out) {
    return kvr::guardRequest(gCore.broker(), result, [&](const CMPIResult *result) {
        const CMPIBroker *b = gCore.broker();
        if (b == nullptr)
            return done(result, notInitialised());
        return invokeProviderMethod(b, ctx, result, path, method, in, out, cfg().model);
    });
}

// ---- indication MI -------------------------------------------------------------------

CMPIStatus kvrShimIndCleanup(CMPIIndicationMI *, const CMPIContext *, CMPIBoolean) {
    return kvr::guardStatus(gCore.broker(), [&] {
        const CMPIBroker *b = gCore.broker();
        if (b == nullptr || cfg().descriptor == nullptr)
            return okStatus();
        return stopIndMachine(b, cfg().descriptor);
    });
}

CMPIStatus kvrShimAuthorizeFilter(CMPIIndicationMI *, const CMPIContext *ctx,
                                  const CMPISelectExp *filter, const char *className,
                                  const CMPIObjectPath *classPath, const char *) {
    return kvr::guardStatus(gCore.broker(), [&] {
        const CMPIBroker *b = gCore.broker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        kvrauthorize(b, ctx, filter, className, classPath, cfg().descriptor, &st);
        return st;
    });
}

CMPIStatus kvrShimActivateFilter(CMPIIndicationMI *, const CMPIContext *ctx,
                                 const CMPISelectExp *filter, const char *className,
                                 const CMPIObjectPath *classPath, CMPIBoolean firstActivation) {
    return kvr::guardStatus(gCore.broker(), [&] {
        const CMPIBroker *b = gCore.broker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        kvractivate(b, ctx, filter, className, classPath, firstActivation ? 1 : 0, cfg().descriptor,
                    &st);
        return st;
    });
}

CMPIStatus kvrShimDeActivateFilter(CMPIIndicationMI *, const CMPIContext *ctx,
                                   const CMPISelectExp *filter, const char *className,
                                   const CMPIObjectPath *classPath, CMPIBoolean lastActivation) {
    return kvr::guardStatus(gCore.broker(), [&] {
        const CMPIBroker *b = gCore.broker();
        if (b == nullptr)
            return notInitialised();
        CMPIStatus st = okStatus();
        kvrdeactivate(b, ctx, filter, className, classPath, lastActivation ? 1 : 0, cfg().descriptor,
                      &st);
        return st;
    });
}

CMPIStatus kvrShimEnableIndications(CMPIIndicationMI *, const CMPIContext *) {
    return kvr::guardStatus(gCore.broker(), [&] {
        const CMPIBroker *b = gCore.broker();
        if (b != nullptr && cfg().descriptor != nullptr)
            kvrenable(b, cfg().descriptor);
        return okStatus();
    });
}

CMPIStatus kvrShimDisableIndications(CMPIIndicationMI *, const CMPIContext *) {
    return kvr::guardStatus(gCore.broker(), [&] {
        const CMPIBroker *b = gCore.broker();
        if (b != nullptr && cfg().descriptor != nullptr)
            kvrdisable(b, cfg().descriptor);
        return okStatus();
    });
}
