/* Management API client: connections, XML elements, requests and results.
 *
 * Wire format: platform/wbemkalixi/PROTOCOL.md. One connection per operation:
 *
 *     cxServerInfo *conn = createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice,
 *                                           f->mComType, f->mPort);
 *     cxElement *req = createElement("system-get-info");
 *     cxElement *out = invokeServerElement(conn, req);      // never NULL unless req is NULL
 *     if (checkResultStatus(out) == 1) ... getStringElement(out, "system-id") ...
 *     freeElement(out); freeElement(req); destroyServerInfo(conn);
 *
 * Settings (environment), timeouts in whole seconds: KALIX_CONNECT_TIMEOUT (default 5),
 * KALIX_REPLY_TIMEOUT (longest silence while a reply is awaited or read, default 20),
 * KALIX_REQUEST_TIMEOUT (longest whole request, default 60, fractions allowed), KALIX_SILENT_FILER_TIMEOUT
 * (longest whole request to a filer whose last request timed out less than a minute ago and
 * that has not answered since; seconds, fractions allowed, default 2); KALIX_TLS_CA_FILE (CA bundle for HTTPS;
 * default: system store), KALIX_TLS_VERIFY=0 (turns certificate and host checks off; anything
 * else keeps them on).
 *
 * A connection is used by one thread at a time. Elements are not shared between threads. */
#ifndef KVR_API_H
#define KVR_API_H

#include "kalixi_filer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxServerInfo cxServerInfo;
typedef struct cxElement cxElement;
typedef struct cxIterator cxIterator;

/* Error numbers the client makes itself (reason begins with "<host>:<port>"). */
#define CX_ERR_LOGIN_REFUSED 13401   /* HTTP 401 */
#define CX_ERR_TRANSPORT     13402   /* refused, not found, TLS failure, timeout */
#define CX_ERR_HTTP_STATUS   13403   /* any other HTTP status */
#define CX_ERR_BAD_REPLY     13404   /* reply does not parse or has no results */

/* Limits on a reply: larger or deeper replies are refused with CX_ERR_BAD_REPLY. The size
 * limit leaves room for the list replies of a large filer (the disk list of 100,000 disks is
 * about 80 MB). */
#define CX_MAX_REPLY_BYTES (128u * 1024u * 1024u)
#define CX_MAX_REPLY_DEPTH 64

/* Connection handle, NULL for a NULL or empty host, a transport other than CX_HTTP /
 * CX_HTTPS, or no memory. The texts are copied. */
cxServerInfo *_createServerInfo(const char *host, const char *user, const char *password,
                                int device, int transport, unsigned int port,
                                const char *file, int line);
#define createServerInfo(host, user, password, device, transport, port) \
    _createServerInfo((host), (user), (password), (device), (transport), (port), __FILE__, __LINE__)
/* Closes the connection. NULL-safe. */
void destroyServerInfo(cxServerInfo *conn);
/* The host the connection was made for (owned by the connection). */
const char *getServerInfoHost(const cxServerInfo *conn);
unsigned int getServerInfoPort(const cxServerInfo *conn);

/* Bounds every request that the calling thread starts until clearKALIXRequestDeadline: none
 * waits past `seconds` from now, and one started after that fails at once as timed out.
 * For a caller that waits for a filer itself and must not wait longer than it means to. */
void setKALIXRequestDeadline(double seconds);
void clearKALIXRequestDeadline(void);

/* New element with that name (a valid XML name), NULL on failure. */
cxElement *_createElement(const char *name, const char *file, int line);
#define createElement(name) _createElement((name), __FILE__, __LINE__)

/* Each adds a named child holding a text; non-zero when added. The parent must not hold
 * text of its own. */
int addStringElement(cxElement *elem, const char *name, const char *value);
int addIntElement(cxElement *elem, const char *name, long long value);
int addBoolElement(cxElement *elem, const char *name, int value);   /* "true" / "false" */
/* Adds child as the last child; once added, the parent owns it. 0 (not added, the caller
 * still owns child) for NULL arguments, a child that already has a parent, or a parent
 * that holds text. */
int addChildElement(cxElement *parent, cxElement *child);

/* Sends request and always gives a new result element (freed with freeElement), also when
 * the transport fails: then a failed result with an error number above and a reason that
 * begins with the filer's address. NULL only when request is NULL or memory runs out. A NULL
 * connection gives a failed result. */
cxElement *_invokeServerElement(cxServerInfo *conn, const cxElement *request,
                                const char *file, int line);
#define invokeServerElement(conn, req) _invokeServerElement((conn), (req), __FILE__, __LINE__)

/* 1 when the result passed, 0 otherwise (a NULL result did not pass). */
int checkResultStatus(const cxElement *result);
/* Error number of a failed result; 0 for a passed or NULL result. */
int getResultErrorNum(const cxElement *result);
/* Reason of a failed result, owned by the result; NULL when there is none. */
const char *getResultErrorString(const cxElement *result);
/* New text that names the filer's address and the reason, e.g. "filer1:443: No such volume"
 * (a reason that already begins with the host is kept as it is). Free with kvrfree. */
char *getErrorWithIP(const cxElement *result, const cxServerInfo *conn);

/* Text of the first child called name, owned by elem; NULL when absent (an empty child
 * gives ""). */
const char *getStringElement(const cxElement *elem, const char *name);
/* The first child called name read as a signed 32-bit decimal; def when absent or not a
 * number in range. */
int getIntElement(const cxElement *elem, const char *name, int def);
/* The first child called name (owned by elem), or NULL. */
cxElement *getChildElement(const cxElement *elem, const char *name);
/* The element's own name and text (owned by it). */
const char *getElementName(const cxElement *elem);
const char *getElementText(const cxElement *elem);

/* Iterator over the children of elem in document order, NULL on failure. The children
 * belong to elem; the iterator must not outlive it. */
cxIterator *_createIterator(const cxElement *elem, const char *file, int line);
#define createIterator(elem) _createIterator((elem), __FILE__, __LINE__)
/* The next child, NULL at the end. */
cxElement *getNextElement(cxIterator *iter);
/* NULL-safe. */
void releaseIterator(cxIterator *iter);

/* Frees an element with its children (only elements without a parent). NULL-safe. */
void freeElement(cxElement *elem);

/* The element and its children as a new XML text (free with kvrfree), NULL on failure. */
char *_getElementAsString(const cxElement *elem, const char *file, int line);
#define getElementAsString(elem) _getElementAsString((elem), __FILE__, __LINE__)

/* A request element parsed from raw XML: the document element itself, or, when that is
 * <kalix>, its single child. NULL when the text does not parse or breaks the limits. */
cxElement *getElemFromRawXMLInput(const char *xml);

#ifdef __cplusplus
}
#endif

#endif
