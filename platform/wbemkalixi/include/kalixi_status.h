/* Status record, start-up and message hooks of the storage-access library. */
#ifndef KVR_STATUS_H
#define KVR_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

/* mRetCode: 1 success, 0 failure. mErrString: failure text, owned by the status.
 * Start every status as {1, NULL} and release it with clearKALIXStatus on every path. */
typedef struct KALIXStatus {
    short mRetCode;
    char *mErrString;
} KALIXStatus;

#define KALIX_STATUS_INIT {1, NULL}

/* Non-zero when the status holds a failure (a NULL status holds none). */
int checkStatus(const KALIXStatus *status);

/* Sets code and a private copy of text (NULL text: no text). Any earlier text is released.
 * A code of 0 with a NULL text still records a failure. */
void setKALIXStatus(KALIXStatus *status, short code, const char *text);

/* Releases the text and resets to {1, NULL}. NULL-safe. */
void clearKALIXStatus(KALIXStatus *status);

/* Start-up: 1 when the library is ready; otherwise another value and the reason in
 * buffer (at most len characters plus the terminator). Safe to call any number of times,
 * from any thread. */
int startKALIXI(char *buffer, int len);

/* A message hook takes (component or message id, text); either may be NULL. */
typedef void (*KALIXMessageFunc)(const char *id, const char *text);

/* Installs the debug hook (trace) and the information hook (log); NULL removes a hook. */
void setMessageFuncs(KALIXMessageFunc debugFunc, KALIXMessageFunc infoFunc);

/* Deliver a text through the installed hook; nothing happens when none is installed. */
void postDebugMessage(const char *component, const char *text);
void postInfoMessage(const char *id, const char *text);

#ifdef __cplusplus
}
#endif

#endif
