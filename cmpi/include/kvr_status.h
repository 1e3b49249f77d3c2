/*
 * kvr_status.h - CMPI status handling, error raising, broker logging and the
 * kit's start-up call.
 *
 * A CMPIStatus handed to these functions belongs to the caller; its message
 * string is released here whenever it is replaced or cleared. None of these
 * functions fails visibly: a NULL status is ignored.
 *
 * The storage-access library ships a header of the same file name; its guard
 * differs from this one, and this one includes it through wbemkalixi.h, so
 * include the kit through provkit.h rather than by this file's bare name.
 */
#ifndef PROVKIT_KVR_STATUS_H
#define PROVKIT_KVR_STATUS_H

#include <cmpidt.h>
#include <cmpift.h>
#include <wbemkalixi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every function of the kit is exported with C linkage and default visibility. */
#ifndef KVR_EXPORT
#if defined(_WIN32)
#define KVR_EXPORT __declspec(dllexport)
#else
#define KVR_EXPORT __attribute__((visibility("default")))
#endif
#endif

/* Message id under which every raised error reaches the broker log. */
#define KVR_RAISED_ERROR_ID "CMPIError raised by provider"

/* Sets status->rc to rc. A non-zero rc replaces the message with a new broker
 * string of text ("Unknown error" when text is NULL) and logs it once at
 * CMPI_SEV_ERROR; rc 0 releases the message and leaves msg NULL. */
KVR_EXPORT void raiseCMPIError(const CMPIBroker *broker, CMPIStatus *status,
                               CMPIrc rc, const char *text);

/* raiseCMPIError with CMPI_RC_OK and no text. */
KVR_EXPORT void clearCMPIError(const CMPIBroker *broker, CMPIStatus *status);

/* Formats format with the texts a1 and a2 (%s each) into 1024 bytes (cut when
 * longer), then raises it. A NULL argument the format still asks for reads as "". */
KVR_EXPORT void raiseFormattedError(const CMPIBroker *broker, CMPIStatus *status,
                                    CMPIrc rc, const char *format,
                                    const char *a1, const char *a2);

/* CMPI_RC_ERR_FAILED with the storage-access status's error text. */
KVR_EXPORT void raiseCMPIErrorKALIX(const CMPIBroker *broker, CMPIStatus *status,
                                    KALIXStatus *kstatus);

/* Logs the storage-access status's text at CMPI_SEV_ERROR when it holds a failure. */
KVR_EXPORT void logKALIXStatus(const CMPIBroker *broker, const char *msgId,
                               KALIXStatus *kstatus);

/* Broker trace at CMPI_LEV_VERBOSE. */
KVR_EXPORT void logDebugStatus(const CMPIBroker *broker, const char *component,
                               const char *text);

/* Broker log at CMPI_SEV_ERROR. */
KVR_EXPORT void logErrorStatus(const CMPIBroker *broker, const char *msgId,
                               const char *text);

/* Broker log at CMPI_SEV_INFO (the kit's own use and the information hook). */
KVR_EXPORT void logInfoStatus(const CMPIBroker *broker, const char *msgId,
                              const char *text);

/* The storage-access library's message hooks: they write through the broker
 * kept by initProvKit and drop everything until one is kept. */
KVR_EXPORT void debugMessageCallback(const char *component, const char *text);
KVR_EXPORT void infoMessageCallback(const char *msgId, const char *text);

/* Keeps the first non-NULL broker for the whole process and installs the
 * storage-access library's message hooks, exactly once. Later calls are no-ops. */
KVR_EXPORT void initProvKit(const CMPIBroker *broker);

/* Blocks the calling thread for that many seconds through the broker's
 * operating-system services; returns at once when the broker cannot make a mutex. */
KVR_EXPORT void waitSecondsCMPIThread(const CMPIBroker *broker, int seconds);

#ifdef __cplusplus
}
#endif

#endif /* PROVKIT_KVR_STATUS_H */
