// Request frames: one model library load per request, one model call (per
// filer for enumerations), and exactly one returnDone on every path.
#include <cstdio>
#include <cstring>

#include <kvr_guards.h>

#include "codec_util.h"
#include "internal.h"

using kvr::assignStatus;
using kvr::dropStatus;
using kvr::statusOk;

using kvr::KStatus;

namespace {

// Longest "Unable to get Storage System data" line written to the log.
constexpr std::size_t kFilerLogSize = 256;

CMPIStatus failedStatus() {
    CMPIStatus st = {CMPI_RC_ERR_FAILED, nullptr};
    return st;
}

CMPIStatus okStatus() {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    return st;
}

// The text belongs to the message inside st, so it has to be used before that status is cleared or
// dropped. A status without a message gives null, which logFilerFailure prints as "Unknown".
const char *messageOf(const CMPIStatus &st) {
    if (st.msg == nullptr || st.msg->ft == nullptr)
        return nullptr;
    return st.msg->ft->getCharPtr(st.msg, nullptr);
}


// A missing result or instance leaves the caller's status as it was. Otherwise the status of
// returnInstance goes to exactly one place: a failure replaces the caller's status through
// assignStatus, a success is handed to dropStatus.
void returnOneInstance(const CMPIResult *result, const CMPIInstance *inst, CMPIStatus *status) {
    if (result == nullptr || result->ft == nullptr || inst == nullptr)
        return;
    CMPIStatus rs = result->ft->returnInstance(result, inst);
    if (rs.rc != CMPI_RC_OK)
        assignStatus(status, rs);
    else
        dropStatus(rs);
}

void logFilerFailure(const CMPIBroker *broker, const Filer *filer, const CMPIStatus &st) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->logMessage == nullptr)
        return;
    const char *reason = messageOf(st);
    char line[kFilerLogSize];
    // snprintf cuts the line to 255 characters plus the terminating null. The fixed text takes 45
    // of them, which leaves 210 for host and reason together, and a long host shortens the reason
    // first.
    std::snprintf(line, sizeof line, "Unable to get Storage System data: %s, reason: %s",
                  filer != nullptr && filer->mHost != nullptr ? filer->mHost : "",
                  reason != nullptr ? reason : "Unknown");
    // The outcome of logging is dropped, so a log that cannot be written does not change the
    // answer to the request.
    CMPIStatus ignored = broker->eft->logMessage(broker, CMPI_SEV_ERROR, nullptr, line, nullptr);
    dropStatus(ignored);
}

// A null array with an OK status is no error: the filer contributes nothing, and only this
// informational trace records it.
void traceNullArray(const CMPIBroker *broker) {
    if (broker == nullptr || broker->eft == nullptr || broker->eft->trace == nullptr)
        return;
    CMPIStatus ignored =
        broker->eft->trace(broker, CMPI_LEV_INFO, nullptr, "Null array returned", nullptr);
    dropStatus(ignored);
}

// The frame shared by the instance requests: load the model, report a failed
// load, run the request, unload, and returnDone once on every path (also when
// something throws).
template <class Request>
CMPIStatus withInstanceModel(const CMPIBroker *broker, const CMPIResult *result,
                             const char *libName, Request request) {
    return kvr::guardRequest(broker, result, [&](const CMPIResult *) {
        // The status starts as failed, so getFilers or the model function must set it to OK for a
        // request to succeed. A call that leaves it untouched is answered with CMPI_RC_ERR_FAILED.
        CMPIStatus status = failedStatus();
        // The model lives until this lambda ends. A request therefore has to finish its calls into
        // the library, and release what it got from them, before it returns.
        kvr::InstanceModel model(libName);
        if (!model.loaded()) {
            raiseCMPIErrorKALIX(broker, &status, model.status().get());
            return status;
        }
        request(*model, status);
        return status;
    });
}

} // namespace

extern "C" {

CMPIStatus enumerateInstances(const CMPIBroker *broker, const CMPIContext *context,
                              const CMPIResult *result, const CMPIObjectPath *path,
                              int withInstances, const char **properties, const char *libName) {
    // Handles one filer at a time and passes on its array before asking the next, so a single
    // filer's data is held at once. With three filers of which the second fails, the client gets
    // the results of the first and third, and the log gets one line.
    return withInstanceModel(broker, result, libName, [&](const InstImpl &impl, CMPIStatus &status) {
        KVRList *filers = getFilers(&status, broker);
        if (statusOk(&status)) {
            // Tells returnArray what the elements are: instances or object paths, matching the
            // model function chosen in the loop below.
            const CMPIType type = withInstances ? CMPI_instanceA : CMPI_refA;
            for (KVRListIter *pos = KVRList_getFirst(filers); pos != nullptr && statusOk(&status);
                 pos = KVRList_getNext(filers, pos)) {
                const Filer *filer = static_cast<const Filer *>(KVRList_getElement(pos));
                CMPIArray *array =
                    withInstances
                        ? impl.mEnumInstances(broker, context, &status, path, filer, properties)
                        : impl.mEnumInstNames(broker, context, &status, path, filer);
                if (!statusOk(&status)) {
                    // One filer that cannot answer must not hide the others.
                    logFilerFailure(broker, filer, status);
                    // Comes after logFilerFailure, which still reads the message in status. The
                    // loop condition also tests status, so without this reset one failing filer
                    // would end the enumeration.
                    clearCMPIError(broker, &status);
                    freeCMPIArray(array);
                    continue;
                }
                if (array == nullptr) {
                    traceNullArray(broker);
                    continue;
                }
                // Unlike a filer's failure, an error from handing over the results stays in
                // status, which ends the loop and becomes the answer to the request.
                returnArray(array, result, type, &status);
                freeCMPIArray(array);
            }
        }
        // Runs whether or not getFilers succeeded, and after the loop, because pos and filer point
        // into this list.
        freeFilers(filers);
    });
}

CMPIStatus getProviderInstance(const CMPIBroker *broker, const CMPIContext *context,
                               const CMPIResult *result, const CMPIObjectPath *path,
                               const char **properties, const char *libName) {
    return withInstanceModel(broker, result, libName, [&](const InstImpl &impl, CMPIStatus &status) {
        CMPIInstance *inst = impl.mGetInstance(broker, context, &status, path, properties);
        if (statusOk(&status)) {
            if (inst != nullptr)
                returnOneInstance(result, inst, &status);
            else
                // An answer of OK without an instance would tell the client that
                // the object exists while nothing comes back.
                raiseCMPIError(broker, &status, CMPI_RC_ERR_NOT_FOUND, "No instance returned");
        }
        // The instance is ours on success and on failure alike. It is released only after
        // returnOneInstance has passed it to the result, and while the model library is still
        // loaded.
        kvr::release(inst);
    });
}

CMPIStatus setProviderInstance(const CMPIBroker *broker, const CMPIContext *context,
                               const CMPIResult *result, const CMPIObjectPath *path,
                               const CMPIInstance *instance, const char **properties,
                               const char *libName) {
    return withInstanceModel(broker, result, libName, [&](const InstImpl &impl, CMPIStatus &status) {
        // Modifying is optional for a model library: a null entry is answered as not supported,
        // and nothing is called.
        if (impl.mSetInstance == nullptr) {
            raiseCMPIError(broker, &status, CMPI_RC_ERR_NOT_SUPPORTED,
                           "The model library does not modify instances");
        } else {
            (void)impl.mSetInstance(broker, context, &status, path, instance, properties);
            // The client gets back the instance it sent, not one read again from the filer, so
            // values the library adjusted do not show here.
            if (statusOk(&status))
                returnOneInstance(result, instance, &status);
        }
    });
}

CMPIStatus deleteProviderInstance(const CMPIBroker *broker, const CMPIContext *context,
                                  const CMPIResult *result, const CMPIObjectPath *path,
                                  const char *libName) {
    return withInstanceModel(broker, result, libName, [&](const InstImpl &impl, CMPIStatus &status) {
        // Deleting is optional in the same way. On success no data is returned, just the status.
        if (impl.mDeleteInstance == nullptr)
            raiseCMPIError(broker, &status, CMPI_RC_ERR_NOT_SUPPORTED,
                           "The model library does not delete instances");
        else
            (void)impl.mDeleteInstance(broker, context, &status, path);
    });
}

CMPIStatus invokeProviderMethod(const CMPIBroker *broker, const CMPIContext *context,
                                const CMPIResult *result, const CMPIObjectPath *path,
                                const char *methodName, const CMPIArgs *in, CMPIArgs *out,
                                const char *libName) {
    // This parameter hides the outer result, so the return value goes to the result that
    // guardRequest hands in.
    return kvr::guardRequest(broker, result, [&](const CMPIResult *result) {
        // Starts as OK, unlike the instance requests: a method that leaves the status alone has
        // succeeded.
        CMPIStatus status = okStatus();
        kvr::MethodModel model(libName);
        if (!model.loaded()) {
            raiseCMPIErrorKALIX(broker, &status, model.status().get());
            return status;
        }
        CMPIData data = model->mInvokeMethod(broker, context, &status, path, methodName, in, out);
        // A method may succeed without a return value. Its data then has the type CMPI_null and
        // nothing is put into the result.
        if (statusOk(&status) && data.type != CMPI_null && result != nullptr &&
            result->ft != nullptr) {
            CMPIStatus rs = result->ft->returnData(result, &data.value, data.type);
            if (rs.rc != CMPI_RC_OK)
                assignStatus(&status, rs);
            else
                dropStatus(rs);
        }
        return status;
    });
}

// Works for a caller inside a running request: errors go into the caller's status, null is
// returned, and no result is touched. The array passes to the caller, who has to free it.
CMPIArray *getBaseImplInstNames(const CMPIBroker *broker, const CMPIContext *context,
                                CMPIStatus *status, const CMPIObjectPath *path, const Filer *filer,
                                const char *className, const char *libName) {
    return kvr::guardValue<CMPIArray *>(broker, status, nullptr, [&]() -> CMPIArray * {
        // The path is built first, so a class path that cannot be created costs no library load.
        // classPath owns it and frees it on every way out.
        kvr::PathPtr classPath(createCMPIObjectPath(broker, status, path, className));
        if (classPath == nullptr)
            return nullptr;
        kvr::InstanceModel model(libName);
        if (!model.loaded()) {
            raiseCMPIErrorKALIX(broker, status, model.status().get());
            return nullptr;
        }
        return model->mEnumInstNames(broker, context, status, classPath.get(), filer);
    });
}

} // extern "C"
