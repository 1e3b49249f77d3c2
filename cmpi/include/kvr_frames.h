/*
 * kvr_frames.h - the request frames that instance and method providers hand
 * their requests to, with the file name of their class's model library.
 *
 * Each frame loads the model library for this one request, calls one model
 * entry point (an enumeration once per managed filer), hands what the model
 * gives to the CIMOM's result, releases it, unloads the library, ends the
 * result with exactly one returnDone (also after an error) and returns the
 * request's status.
 *
 * Status handed to the model: the get, set and delete frames start it at
 * CMPI_RC_ERR_FAILED, so a model must set CMPI_RC_OK itself; enumerations and
 * methods start every model call at CMPI_RC_OK. In an enumeration a filer
 * whose model call fails is logged ("Unable to get Storage System data: ...")
 * and skipped; the other filers still answer.
 */
#ifndef PROVKIT_KVR_FRAMES_H
#define PROVKIT_KVR_FRAMES_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#include "kvr_status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Object paths (withInstances 0) or instances (non-zero) of the class of
 * path on every managed filer. */
KVR_EXPORT CMPIStatus enumerateInstances(const CMPIBroker *broker, const CMPIContext *context,
                                         const CMPIResult *result, const CMPIObjectPath *path,
                                         int withInstances, const char **properties,
                                         const char *libName);

KVR_EXPORT CMPIStatus getProviderInstance(const CMPIBroker *broker, const CMPIContext *context,
                                          const CMPIResult *result, const CMPIObjectPath *path,
                                          const char **properties, const char *libName);

/* Returns the given instance when the model accepted it. */
KVR_EXPORT CMPIStatus setProviderInstance(const CMPIBroker *broker, const CMPIContext *context,
                                          const CMPIResult *result, const CMPIObjectPath *path,
                                          const CMPIInstance *instance, const char **properties,
                                          const char *libName);

KVR_EXPORT CMPIStatus deleteProviderInstance(const CMPIBroker *broker,
                                             const CMPIContext *context,
                                             const CMPIResult *result,
                                             const CMPIObjectPath *path, const char *libName);

KVR_EXPORT CMPIStatus invokeProviderMethod(const CMPIBroker *broker, const CMPIContext *context,
                                           const CMPIResult *result, const CMPIObjectPath *path,
                                           const char *methodName, const CMPIArgs *in,
                                           CMPIArgs *out, const char *libName);

/* Object paths of className on filer as the model libName enumerates them,
 * made in the namespace and host of path; the caller releases the array. The
 * model reports on status. */
KVR_EXPORT CMPIArray *getBaseImplInstNames(const CMPIBroker *broker, const CMPIContext *context,
                                           CMPIStatus *status, const CMPIObjectPath *path,
                                           const Filer *filer, const char *className,
                                           const char *libName);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_FRAMES_H */
