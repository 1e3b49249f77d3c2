/*
 * CMPI 2.0 function tables: the broker's services, the encapsulated
 * objects the broker hands out, and the management-instrumentation (MI)
 * tables a provider library hands back.
 *
 * Member order is the binary interface: a CIMOM calls slot N of a table
 * without knowing its name. tests/unit/cmpi_abi checks every offset.
 */
#ifndef CMPIFT_H
#define CMPIFT_H

#include "cmpidt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Broker
 * ====================================================================== */

struct _CMPIBrokerFT {
    /* Unlike the other function tables here, which start with one ftVersion, this one starts with
       a capability word, a version and a name. They are plain data, so a provider can read them
       before it calls a slot. */
    unsigned int brokerCapabilities;
    unsigned int brokerVersion;
    const char *brokerName;

    /* Call this on a thread the broker already knows, before starting a new one. The new thread
       hands the returned context to attachThread. There is no rc parameter, so the returned
       pointer is all the caller has to judge the outcome by. */
    CMPIContext *(*prepareAttachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    /* Runs on the new thread itself, before that thread makes other broker calls, with the context
       from prepareAttachThread. The order is prepare on the parent, attach on the child, work,
       then detach on the child. */
    CMPIStatus (*attachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    /* Undoes attachThread and must run on the same thread, with the same context, before that
       thread ends. */
    CMPIStatus (*detachThread)(const CMPIBroker *mb, const CMPIContext *ctx);
    /* An indication provider sends its events through here, since the slots of CMPIIndicationMIFT
       receive no CMPIResult. The namespace is a separate argument next to the instance. */
    CMPIStatus (*deliverIndication)(const CMPIBroker *mb, const CMPIContext *ctx,
                                    const char *ns, const CMPIInstance *ind);
    /* The calls from here down go up into the broker, which may route them to another provider.
       Those that return a pointer or a CMPIData report failure through rc, while those that return
       CMPIStatus have no rc, so test the status before using the result. */
    CMPIEnumeration *(*enumerateInstanceNames)(const CMPIBroker *mb, const CMPIContext *ctx,
                                               const CMPIObjectPath *op, CMPIStatus *rc);
    /* The properties list carries no count, so it must end with a NULL entry: { "Name", "State",
       NULL } asks for two properties. A NULL list asks for them all. */
    CMPIInstance *(*getInstance)(const CMPIBroker *mb, const CMPIContext *ctx,
                                 const CMPIObjectPath *op, const char **properties,
                                 CMPIStatus *rc);
    /* Returns the path of the new instance rather than the instance, because the keys finally used
       can differ from those in op. */
    CMPIObjectPath *(*createInstance)(const CMPIBroker *mb, const CMPIContext *ctx,
                                      const CMPIObjectPath *op, const CMPIInstance *inst,
                                      CMPIStatus *rc);
    /* The properties list limits which values of inst are applied, and a NULL list applies them
       all. It ends with a NULL entry, as in getInstance. */
    CMPIStatus (*modifyInstance)(const CMPIBroker *mb, const CMPIContext *ctx,
                                 const CMPIObjectPath *op, const CMPIInstance *inst,
                                 const char **properties);
    CMPIStatus (*deleteInstance)(const CMPIBroker *mb, const CMPIContext *ctx,
                                 const CMPIObjectPath *op);
    CMPIEnumeration *(*execQuery)(const CMPIBroker *mb, const CMPIContext *ctx,
                                  const CMPIObjectPath *op, const char *query,
                                  const char *lang, CMPIStatus *rc);
    CMPIEnumeration *(*enumerateInstances)(const CMPIBroker *mb, const CMPIContext *ctx,
                                           const CMPIObjectPath *op, const char **properties,
                                           CMPIStatus *rc);
    /* The four string filters narrow the walk from op, and a NULL filter places no restriction.
       The associators and references calls return instances and so take a property list;
       associatorNames and referenceNames return paths and have none. */
    CMPIEnumeration *(*associators)(const CMPIBroker *mb, const CMPIContext *ctx,
                                    const CMPIObjectPath *op, const char *assocClass,
                                    const char *resultClass, const char *role,
                                    const char *resultRole, const char **properties,
                                    CMPIStatus *rc);
    CMPIEnumeration *(*associatorNames)(const CMPIBroker *mb, const CMPIContext *ctx,
                                        const CMPIObjectPath *op, const char *assocClass,
                                        const char *resultClass, const char *role,
                                        const char *resultRole, CMPIStatus *rc);
    CMPIEnumeration *(*references)(const CMPIBroker *mb, const CMPIContext *ctx,
                                   const CMPIObjectPath *op, const char *resultClass,
                                   const char *role, const char **properties,
                                   CMPIStatus *rc);
    CMPIEnumeration *(*referenceNames)(const CMPIBroker *mb, const CMPIContext *ctx,
                                       const CMPIObjectPath *op, const char *resultClass,
                                       const char *role, CMPIStatus *rc);
    /* Results come back by three routes: the method's return value as CMPIData, its output
       parameters in the caller's out object, and the status in rc. Check rc first, as the other
       two mean nothing after a failure. */
    CMPIData (*invokeMethod)(const CMPIBroker *mb, const CMPIContext *ctx,
                             const CMPIObjectPath *op, const char *method,
                             const CMPIArgs *in, CMPIArgs *out, CMPIStatus *rc);
    /* CMPIValue is a union with no record of which member is set, so type must name the member the
       caller filled in. A mismatch makes the callee read the wrong bytes. The same rule holds
       wherever a value and a type travel together in these tables. */
    CMPIStatus (*setProperty)(const CMPIBroker *mb, const CMPIContext *ctx,
                              const CMPIObjectPath *op, const char *name,
                              const CMPIValue *value, CMPIType type);
    CMPIData (*getProperty)(const CMPIBroker *mb, const CMPIContext *ctx,
                            const CMPIObjectPath *op, const char *name, CMPIStatus *rc);
};

/* Factory and helper table. The new... slots create the encapsulated objects declared further
   down, which are afterwards used through their own ft tables. The broker owns what it creates
   here and reclaims it when the provider's MI call returns, so an object that must live longer has
   to be cloned. */
struct _CMPIBrokerEncFT {
    int ftVersion;

    /* The path supplies the class, namespace and keys of the new instance, so build it with
       newObjectPath and addKey first. */
    CMPIInstance *(*newInstance)(const CMPIBroker *mb, const CMPIObjectPath *op,
                                 CMPIStatus *rc);
    CMPIObjectPath *(*newObjectPath)(const CMPIBroker *mb, const char *ns, const char *cn,
                                     CMPIStatus *rc);
    CMPIArgs *(*newArgs)(const CMPIBroker *mb, CMPIStatus *rc);
    CMPIString *(*newString)(const CMPIBroker *mb, const char *data, CMPIStatus *rc);
    /* Both the element count and the element type are fixed here. CMPIArrayFT has no slot to
       append or resize, so max must cover every element to be stored: for max 3 the valid indexes
       are 0 to 2. */
    CMPIArray *(*newArray)(const CMPIBroker *mb, CMPICount max, CMPIType type,
                           CMPIStatus *rc);
    /* Takes no time argument and yields the current time. The two variants below build a value
       from a given time. */
    CMPIDateTime *(*newDateTime)(const CMPIBroker *mb, CMPIStatus *rc);
    /* binTime is in microseconds, and interval decides its meaning: a duration when true,
       otherwise time since the 1970 epoch. 90,000,000 is thus either a span of 90 seconds or the
       moment 00:01:30 UTC on 1 January 1970. */
    CMPIDateTime *(*newDateTimeFromBinary)(const CMPIBroker *mb, CMPIUint64 binTime,
                                           CMPIBoolean interval, CMPIStatus *rc);
    CMPIDateTime *(*newDateTimeFromChars)(const CMPIBroker *mb, const char *utcTime,
                                          CMPIStatus *rc);
    /* Besides the parsed expression this hands back, through projection, the list of property
       names the query selects. The status parameter is called st here but plays the part rc plays
       elsewhere. */
    CMPISelectExp *(*newSelectExp)(const CMPIBroker *mb, const char *query, const char *lang,
                                   CMPIArray **projection, CMPIStatus *st);
    /* Tests the class of a path and follows inheritance, so a path of a subclass also matches
       type. */
    CMPIBoolean (*classPathIsA)(const CMPIBroker *mb, const CMPIObjectPath *op,
                                const char *type, CMPIStatus *rc);
    /* object is a void pointer so that one slot can serve different encapsulated types. The
       compiler therefore cannot check the argument, and the broker has to recognise the object at
       run time. Pass only pointers to objects that came from the broker; this also holds for
       isOfType and getType. */
    CMPIString *(*toString)(const CMPIBroker *mb, const void *object, CMPIStatus *rc);
    CMPIBoolean (*isOfType)(const CMPIBroker *mb, const void *object, const char *type,
                            CMPIStatus *rc);
    CMPIString *(*getType)(const CMPIBroker *mb, const void *object, CMPIStatus *rc);
    /* defMsg is the text used when msgId cannot be found. A variadic callee cannot see how many
       arguments follow, so count must match the substitution values passed. C promotions apply to
       them: a float arrives as a double, and a type narrower than int arrives as an int. */
    CMPIString *(*getMessage)(const CMPIBroker *mb, const char *msgId, const char *defMsg,
                              CMPIStatus *rc, CMPICount count, ...);
    /* The message comes either as plain characters in text or as a CMPIString in string, so a
       caller fills one and passes NULL for the other. The trace slot works the same way. */
    CMPIStatus (*logMessage)(const CMPIBroker *mb, CMPISeverity severity, const char *id,
                             const char *text, const CMPIString *string);
    CMPIStatus (*trace)(const CMPIBroker *mb, CMPILevel level, const char *component,
                        const char *text, const CMPIString *string);
    /* Takes only six of the attributes an error can hold. The remaining ones, such as the error
       source and recommended actions, are added afterwards through the set... slots of
       CMPIErrorFT. */
    CMPIError *(*newCMPIError)(const CMPIBroker *mb, const char *owner, const char *msgID,
                               const char *msg, const CMPIErrorSeverity sev,
                               const CMPIErrorProbableCause pc, const CMPIrc cimStatusCode,
                               CMPIStatus *rc);
    /* The handle comes back through msgFileHandle and is valid only if the returned status is
       good. Pass it to getMessage2 for each lookup and finally to closeMessageFile. */
    CMPIStatus (*openMessageFile)(const CMPIBroker *mb, const char *msgFile,
                                  CMPIMsgFileHandle *msgFileHandle);
    CMPIStatus (*closeMessageFile)(const CMPIBroker *mb,
                                   const CMPIMsgFileHandle msgFileHandle);
    /* Works like getMessage but looks msgId up in the file opened by openMessageFile. The rule
       that count must match the variadic arguments applies here too. */
    CMPIString *(*getMessage2)(const CMPIBroker *mb, const char *msgId,
                               const CMPIMsgFileHandle msgFileHandle, const char *defMsg,
                               CMPIStatus *rc, CMPICount count, ...);
};

/* Operating-system services, so providers need no threading library of
 * their own. */
struct _CMPIBrokerExtFT {
    /* None of the slots in this table takes a CMPIBroker, so they can be called with nothing but
       the table pointer, even from a thread start routine that was given no broker. */
    int ftVersion;

    char *(*resolveFileName)(const char *filename);

    /* The start routine must be declared with CMPI_THREAD_CDECL and return CMPI_THREAD_RETURN, or
       caller and callee may disagree on the calling convention. A nonzero detached means the
       thread cannot be joined later. The new thread still needs attachThread before it uses the
       broker. */
    CMPI_THREAD_TYPE (*newThread)(CMPI_THREAD_RETURN (CMPI_THREAD_CDECL *start)(void *),
                                  void *parm, int detached);
    /* Waits for a thread created with detached set to zero and stores its return code through
       retval. */
    int (*joinThread)(CMPI_THREAD_TYPE thread, CMPI_THREAD_RETURN *retval);
    int (*exitThread)(CMPI_THREAD_RETURN return_code);
    int (*cancelThread)(CMPI_THREAD_TYPE thread);
    /* The unit is milliseconds, so 1500 pauses the calling thread for one and a half seconds. */
    int (*threadSleep)(CMPIUint32 msec);
    /* All callers must pass the address of the same int, because that shared variable records
       whether init has run. A local variable would let init run again for each caller. */
    int (*threadOnce)(int *once, void (*init)(void));

    /* One key serves all threads, but each thread sees its own value under it. The cleanup
       function is for releasing a thread's value when that thread ends. */
    int (*createThreadKey)(CMPI_THREAD_KEY_TYPE *key, void (*cleanup)(void *));
    int (*destroyThreadKey)(CMPI_THREAD_KEY_TYPE key);
    void *(*getThreadSpecific)(CMPI_THREAD_KEY_TYPE key);
    int (*setThreadSpecific)(CMPI_THREAD_KEY_TYPE key, void *value);

    CMPI_MUTEX_TYPE (*newMutex)(int opt);
    void (*destroyMutex)(CMPI_MUTEX_TYPE mutex);
    /* Returns nothing, so a caller gets no report of a failed lock. Pair each call with
       unlockMutex on the same thread and on every exit path, error returns included. */
    void (*lockMutex)(CMPI_MUTEX_TYPE mutex);
    void (*unlockMutex)(CMPI_MUTEX_TYPE mutex);

    CMPI_COND_TYPE (*newCondition)(int opt);
    void (*destroyCondition)(CMPI_COND_TYPE cond);
    /* The caller must hold mutex. It is given up while waiting and held again on return. Another
       thread may change the state in between, so retest the awaited condition in a loop rather
       than assume that it holds after waking. */
    int (*condWait)(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex);
    /* Takes the same mutex as condWait and also returns holding it. struct timespec must be
       declared before this line, since in C a tag first seen inside a parameter list is visible
       only there and would not match the caller's type. */
    int (*timedCondWait)(CMPI_COND_TYPE cond, CMPI_MUTEX_TYPE mutex, struct timespec *wait);
    /* This is the only wake-up slot; there is no broadcast. If several waiters must all proceed,
       each needs a signal of its own, for example by having every woken thread signal the next. */
    int (*signalCondition)(CMPI_COND_TYPE cond);
};

/* Gives a provider finer control over memory than waiting for its MI call to end. This matters to
   long-running threads and loops, where broker objects would otherwise pile up. */
struct _CMPIBrokerMemFT {
    int ftVersion;

    /* Opens a bracket that release closes: objects obtained after mark are freed when its result
       is passed to release. A loop over many items can mark at the top and release at the bottom
       to keep memory level. Anything needed after the release must be cloned first. */
    CMPIGcStat *(*mark)(const CMPIBroker *mb, CMPIStatus *rc);
    CMPIStatus (*release)(const CMPIBroker *mb, const CMPIGcStat *gc);
    /* Memory from cmpiMalloc, cmpiCalloc, cmpiRealloc and cmpiStrDup belongs to the broker's
       allocator. Give it back through cmpiFree and not the C library's free, as the two may not
       share a heap. */
    void *(*cmpiMalloc)(const CMPIBroker *mb, size_t size);
    void *(*cmpiCalloc)(const CMPIBroker *mb, size_t nElems, size_t sizeElem);
    /* As with the C function, the block may move, so on success use the returned pointer and drop
       the old one. Keep the old pointer until the result has been tested, or a failure loses the
       block. */
    void *(*cmpiRealloc)(const CMPIBroker *mb, void *ptr, size_t size);
    char *(*cmpiStrDup)(const CMPIBroker *mb, const char *str);
    void (*cmpiFree)(const CMPIBroker *mb, void *ptr);
    /* The typed free slots from here down match the factories in CMPIBrokerEncFT, with the
       exception of newCMPIError. An error object is freed through the release slot of its own
       table. */
    void (*freeInstance)(const CMPIBroker *mb, CMPIInstance *inst);
    void (*freeObjectPath)(const CMPIBroker *mb, CMPIObjectPath *obj);
    void (*freeArgs)(const CMPIBroker *mb, CMPIArgs *args);
    void (*freeString)(const CMPIBroker *mb, CMPIString *str);
    void (*freeArray)(const CMPIBroker *mb, CMPIArray *array);
    void (*freeDateTime)(const CMPIBroker *mb, CMPIDateTime *date);
    void (*freeSelectExp)(const CMPIBroker *mb, CMPISelectExp *se);
};

/* The handle a provider keeps to reach the broker. Its services are split over four tables, so a
   call names the table first, as in mb->eft->newString(mb, "x", &rc), and passes mb again because
   C has no implicit object. There is no release or clone: the broker outlives the provider's use
   of it. */
struct _CMPIBroker {
    void *hdl;
    CMPIBrokerFT *bft;
    CMPIBrokerEncFT *eft;
    CMPIBrokerExtFT *xft;
    CMPIBrokerMemFT *mft;
};

/* ======================================================================
 * Context
 * ====================================================================== */

struct _CMPIContext {
    /* Private to the side that implements the object. Users go through ft and never look behind
       hdl. The encapsulated types below repeat this pair of handle and table, so their table
       pointer sits at the same offset. */
    void *hdl;
    CMPIContextFT *ft;
};

/* Holds named entries that accompany a request, such as the invocation flags and the caller's
   identity. Pass the context on in nested broker calls so that these entries stay with the
   request. */
struct _CMPIContextFT {
    int ftVersion;

    /* The object tables all open with release and clone. An object received from the broker is
       normally reclaimed by it, while a clone belongs to whoever made it and must be released
       explicitly, once. After release the pointer must not be used again. */
    CMPIStatus (*release)(CMPIContext *ctx);
    CMPIContext *(*clone)(const CMPIContext *ctx, CMPIStatus *rc);
    CMPIData (*getEntry)(const CMPIContext *ctx, const char *name, CMPIStatus *rc);
    /* Indexes run from 0 to getEntryCount minus 1. The entry's name comes back through name, in
       addition to the value returned. */
    CMPIData (*getEntryAt)(const CMPIContext *ctx, CMPICount index, CMPIString **name,
                           CMPIStatus *rc);
    CMPICount (*getEntryCount)(const CMPIContext *ctx, CMPIStatus *rc);
    /* Adds to a context passed as const. The qualifier covers only the hdl and ft pointers, not
       the data behind hdl, so const in these signatures is no promise that the object stays
       unchanged. */
    CMPIStatus (*addEntry)(const CMPIContext *ctx, const char *name, const CMPIValue *value,
                           const CMPIType type);
};

/* ======================================================================
 * Result
 * ====================================================================== */

struct _CMPIResult {
    void *hdl;
    CMPIResultFT *ft;
};

/* The channel through which a provider's MI functions send their answers. Each return... call
   delivers one item, so a provider can hand over a long list piece by piece without building it in
   memory first. */
struct _CMPIResultFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIResult *rslt);
    CMPIResult *(*clone)(const CMPIResult *rslt, CMPIStatus *rc);
    /* For values that are neither instances nor paths, such as a method's return value or a
       property's value. Type must match the union member in value. */
    CMPIStatus (*returnData)(const CMPIResult *rslt, const CMPIValue *value,
                             const CMPIType type);
    CMPIStatus (*returnInstance)(const CMPIResult *rslt, const CMPIInstance *inst);
    CMPIStatus (*returnObjectPath)(const CMPIResult *rslt, const CMPIObjectPath *ref);
    /* Marks the end of the answer, so call it once after the last item, even when there were no
       items. Nothing may be returned after it. */
    CMPIStatus (*returnDone)(const CMPIResult *rslt);
    /* Attaches a detailed CMPIError to the answer, richer than the code and text a CMPIStatus can
       hold. */
    CMPIStatus (*returnError)(const CMPIResult *rslt, const CMPIError *er);
};

/* ======================================================================
 * Error
 * ====================================================================== */

struct _CMPIError {
    void *hdl;
    CMPIErrorFT *ft;
};

/* The getters outnumber the setters by six. Owner, message ID, message, severity, probable cause
   and CIM status code are given to newCMPIError and cannot be changed later, while each other
   attribute has a setter of its own. */
struct _CMPIErrorFT {
    CMPISint32 ftVersion;

    CMPIStatus (*release)(CMPIError *er);
    CMPIError *(*clone)(const CMPIError *er, CMPIStatus *rc);
    CMPIErrorType (*getErrorType)(const CMPIError *er, CMPIStatus *rc);
    /* Meaningful when getErrorType reports the "other" kind, for which this string gives the
       actual type. getOtherErrorSourceFormat complements getErrorSourceFormat in the same way. */
    CMPIString *(*getOtherErrorType)(const CMPIError *er, CMPIStatus *rc);
    CMPIString *(*getOwningEntity)(const CMPIError *er, CMPIStatus *rc);
    CMPIString *(*getMessageID)(const CMPIError *er, CMPIStatus *rc);
    CMPIString *(*getMessage)(const CMPIError *er, CMPIStatus *rc);
    CMPIErrorSeverity (*getPerceivedSeverity)(const CMPIError *er, CMPIStatus *rc);
    CMPIErrorProbableCause (*getProbableCause)(const CMPIError *er, CMPIStatus *rc);
    CMPIString *(*getProbableCauseDescription)(const CMPIError *er, CMPIStatus *rc);
    CMPIArray *(*getRecommendedActions)(const CMPIError *er, CMPIStatus *rc);
    CMPIString *(*getErrorSource)(const CMPIError *er, CMPIStatus *rc);
    CMPIErrorSrcFormat (*getErrorSourceFormat)(const CMPIError *er, CMPIStatus *rc);
    CMPIString *(*getOtherErrorSourceFormat)(const CMPIError *er, CMPIStatus *rc);
    CMPIrc (*getCIMStatusCode)(const CMPIError *er, CMPIStatus *rc);
    CMPIString *(*getCIMStatusCodeDescription)(const CMPIError *er, CMPIStatus *rc);
    CMPIArray *(*getMessageArguments)(const CMPIError *er, CMPIStatus *rc);
    CMPIStatus (*setErrorType)(CMPIError *er, const CMPIErrorType et);
    CMPIStatus (*setOtherErrorType)(CMPIError *er, const char *ot);
    CMPIStatus (*setProbableCauseDescription)(CMPIError *er, const char *pcd);
    CMPIStatus (*setRecommendedActions)(CMPIError *er, const CMPIArray *ra);
    CMPIStatus (*setErrorSource)(CMPIError *er, const char *es);
    CMPIStatus (*setErrorSourceFormat)(CMPIError *er, const CMPIErrorSrcFormat esf);
    CMPIStatus (*setOtherErrorSourceFormat)(CMPIError *er, const char *oesf);
    CMPIStatus (*setCIMStatusCodeDescription)(CMPIError *er, const char *cd);
    CMPIStatus (*setMessageArguments)(CMPIError *er, CMPIArray *values);
};

/* ======================================================================
 * Instance
 * ====================================================================== */

struct _CMPIInstance {
    void *hdl;
    CMPIInstanceFT *ft;
};

struct _CMPIInstanceFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIInstance *inst);
    CMPIInstance *(*clone)(const CMPIInstance *inst, CMPIStatus *rc);
    CMPIData (*getProperty)(const CMPIInstance *inst, const char *name, CMPIStatus *rc);
    CMPIData (*getPropertyAt)(const CMPIInstance *inst, CMPICount index, CMPIString **name,
                              CMPIStatus *rc);
    CMPICount (*getPropertyCount)(const CMPIInstance *inst, CMPIStatus *rc);
    /* Type must describe value, as for the broker's own setProperty. This one changes only the
       object in memory; the managed resource is touched when the instance goes through
       modifyInstance or createInstance. */
    CMPIStatus (*setProperty)(const CMPIInstance *inst, const char *name,
                              const CMPIValue *value, CMPIType type);
    CMPIObjectPath *(*getObjectPath)(const CMPIInstance *inst, CMPIStatus *rc);
    /* Call this before setting properties. Later settings of properties outside propertyList are
       then dropped, while those named in keys are kept so that the instance stays identifiable.
       Both arrays end with a NULL entry. A provider can thus set everything it knows and leave the
       selection to the filter. */
    CMPIStatus (*setPropertyFilter)(CMPIInstance *inst, const char **propertyList,
                                    const char **keys);
    CMPIStatus (*setObjectPath)(CMPIInstance *inst, const CMPIObjectPath *op);
    /* Does what setProperty does and also records origin, the class in which the property was
       defined. */
    CMPIStatus (*setPropertyWithOrigin)(const CMPIInstance *inst, const char *name,
                                        const CMPIValue *value, const CMPIType type,
                                        const char *origin);
};

/* ======================================================================
 * Object path
 * ====================================================================== */

struct _CMPIObjectPath {
    void *hdl;
    CMPIObjectPathFT *ft;
};

/* A path names a class or, once keys are added, one instance: host, namespace, class name and key
   values. Only these parts identify the object; its other properties are carried by CMPIInstance. */
struct _CMPIObjectPathFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIObjectPath *op);
    CMPIObjectPath *(*clone)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setNameSpace)(CMPIObjectPath *op, const char *ns);
    CMPIString *(*getNameSpace)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setHostname)(CMPIObjectPath *op, const char *hn);
    CMPIString *(*getHostname)(const CMPIObjectPath *op, CMPIStatus *rc);
    CMPIStatus (*setClassName)(CMPIObjectPath *op, const char *cn);
    CMPIString *(*getClassName)(const CMPIObjectPath *op, CMPIStatus *rc);
    /* Keys are typed like properties, and a lookup compares them, so a key stored with another
       type than the class declares may fail to match. */
    CMPIStatus (*addKey)(CMPIObjectPath *op, const char *name, const CMPIValue *value,
                         const CMPIType type);
    CMPIData (*getKey)(const CMPIObjectPath *op, const char *name, CMPIStatus *rc);
    CMPIData (*getKeyAt)(const CMPIObjectPath *op, CMPICount index, CMPIString **name,
                         CMPIStatus *rc);
    CMPICount (*getKeyCount)(const CMPIObjectPath *op, CMPIStatus *rc);
    /* Copies just the namespace from src; the slot below copies the hostname as well. Class name
       and keys of op stay as they are. */
    CMPIStatus (*setNameSpaceFromObjectPath)(CMPIObjectPath *op, const CMPIObjectPath *src);
    CMPIStatus (*setHostAndNameSpaceFromObjectPath)(CMPIObjectPath *op,
                                                    const CMPIObjectPath *src);
    /* The four qualifier slots read metadata of the class, so they depend on the namespace and
       class name in the path and not on its keys. */
    CMPIData (*getClassQualifier)(const CMPIObjectPath *op, const char *qName,
                                  CMPIStatus *rc);
    CMPIData (*getPropertyQualifier)(const CMPIObjectPath *op, const char *pName,
                                     const char *qName, CMPIStatus *rc);
    CMPIData (*getMethodQualifier)(const CMPIObjectPath *op, const char *methodName,
                                   const char *qName, CMPIStatus *rc);
    CMPIData (*getParameterQualifier)(const CMPIObjectPath *op, const char *mName,
                                      const char *pName, const char *qName, CMPIStatus *rc);
    CMPIString *(*toString)(const CMPIObjectPath *op, CMPIStatus *rc);
};

/* ======================================================================
 * Select expression, select condition, sub-condition, predicate
 * ====================================================================== */

struct _CMPISelectExp {
    void *hdl;
    CMPISelectExpFT *ft;
};

/* A parsed query, as made by newSelectExp or passed to an indication provider as its filter. It
   can be tested as a whole with evaluate, or taken apart through condition, sub-condition and
   predicate. */
struct _CMPISelectExpFT {
    int ftVersion;

    CMPIStatus (*release)(CMPISelectExp *se);
    CMPISelectExp *(*clone)(const CMPISelectExp *se, CMPIStatus *rc);
    CMPIBoolean (*evaluate)(const CMPISelectExp *se, const CMPIInstance *inst,
                            CMPIStatus *rc);
    CMPIString *(*getString)(const CMPISelectExp *se, CMPIStatus *rc);
    /* Gives the condition as ORed groups of ANDed predicates. For (a=1 AND b=2) OR c=3 there are
       two sub-conditions, the first with two predicates and the second with one. */
    CMPISelectCond *(*getDOC)(const CMPISelectExp *se, CMPIStatus *rc);
    /* Gives the same condition as ANDed groups of ORed predicates. The example above becomes (a=1
       OR c=3) AND (b=2 OR c=3): two sub-conditions with two predicates each. */
    CMPISelectCond *(*getCOD)(const CMPISelectExp *se, CMPIStatus *rc);
    /* Tests the expression without a CMPIInstance: property values are fetched by calling
       accessor, which receives parm unchanged. This saves building an instance for an event that
       may not match. */
    CMPIBoolean (*evaluateUsingAccessor)(const CMPISelectExp *se, CMPIAccessor *accessor,
                                         void *parm, CMPIStatus *rc);
};

struct _CMPISelectCond {
    void *hdl;
    CMPISelectCondFT *ft;
};

struct _CMPISelectCondFT {
    int ftVersion;

    CMPIStatus (*release)(CMPISelectCond *sc);
    CMPISelectCond *(*clone)(const CMPISelectCond *sc, CMPIStatus *rc);
    /* Returns the number of sub-conditions and stores through type which of the two forms this is.
       Read type before walking on, as it decides whether the groups are joined by OR or by AND. */
    CMPICount (*getCountAndType)(const CMPISelectCond *sc, int *type, CMPIStatus *rc);
    CMPISubCond *(*getSubCondAt)(const CMPISelectCond *sc, CMPICount index, CMPIStatus *rc);
};

struct _CMPISubCond {
    void *hdl;
    CMPISubCondFT *ft;
};

struct _CMPISubCondFT {
    int ftVersion;

    CMPIStatus (*release)(CMPISubCond *sc);
    CMPISubCond *(*clone)(const CMPISubCond *sc, CMPIStatus *rc);
    CMPICount (*getCount)(const CMPISubCond *sc, CMPIStatus *rc);
    CMPIPredicate *(*getPredicateAt)(const CMPISubCond *sc, CMPICount index, CMPIStatus *rc);
    CMPIPredicate *(*getPredicate)(const CMPISubCond *sc, const char *name, CMPIStatus *rc);
};

struct _CMPIPredicate {
    void *hdl;
    CMPIPredicateFT *ft;
};

struct _CMPIPredicateFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIPredicate *pr);
    CMPIPredicate *(*clone)(const CMPIPredicate *pr, CMPIStatus *rc);
    /* Returns all parts of one comparison through its pointers: the operand type, the operator and
       both sides. The sides come as strings, so type is needed to compare them properly, since as
       text "10" sorts before "9". */
    CMPIStatus (*getData)(const CMPIPredicate *pr, CMPIType *type, CMPIPredOp *op,
                          CMPIString **lhs, CMPIString **rhs);
    CMPIBoolean (*evaluateUsingAccessor)(const CMPIPredicate *pr, CMPIAccessor *accessorFnc,
                                         void *parm, CMPIStatus *rc);
};

/* ======================================================================
 * Method arguments
 * ====================================================================== */

struct _CMPIArgs {
    void *hdl;
    CMPIArgsFT *ft;
};

/* A named and typed parameter list for method calls. The same type serves both directions of
   invokeMethod: the in object is only read, and the callee fills the out object with addArg. */
struct _CMPIArgsFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIArgs *as);
    CMPIArgs *(*clone)(const CMPIArgs *as, CMPIStatus *rc);
    CMPIStatus (*addArg)(const CMPIArgs *as, const char *name, const CMPIValue *value,
                         const CMPIType type);
    CMPIData (*getArg)(const CMPIArgs *as, const char *name, CMPIStatus *rc);
    CMPIData (*getArgAt)(const CMPIArgs *as, CMPICount index, CMPIString **name,
                         CMPIStatus *rc);
    CMPICount (*getArgCount)(const CMPIArgs *as, CMPIStatus *rc);
};

/* ======================================================================
 * String
 * ====================================================================== */

struct _CMPIString {
    void *hdl;
    CMPIStringFT *ft;
};

struct _CMPIStringFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIString *st);
    CMPIString *(*clone)(const CMPIString *st, CMPIStatus *rc);
    /* The characters belong to the string object. Do not free them, and copy them if they are
       needed after the string is released or reclaimed. */
    const char *(*getCharPtr)(const CMPIString *st, CMPIStatus *rc);
};

/* ======================================================================
 * Array
 * ====================================================================== */

struct _CMPIArray {
    void *hdl;
    CMPIArrayFT *ft;
};

struct _CMPIArrayFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIArray *ar);
    CMPIArray *(*clone)(const CMPIArray *ar, CMPIStatus *rc);
    CMPICount (*getSize)(const CMPIArray *ar, CMPIStatus *rc);
    /* Reports the type of the elements, without the flag that marks an array type. */
    CMPIType (*getSimpleType)(const CMPIArray *ar, CMPIStatus *rc);
    CMPIData (*getElementAt)(const CMPIArray *ar, CMPICount index, CMPIStatus *rc);
    /* The index must lie below the size fixed by newArray, as storing does not extend the array.
       The type must suit the element type chosen there. */
    CMPIStatus (*setElementAt)(CMPIArray *ar, CMPICount index, const CMPIValue *value,
                               CMPIType type);
};

/* ======================================================================
 * Enumeration
 * ====================================================================== */

struct _CMPIEnumeration {
    void *hdl;
    CMPIEnumerationFT *ft;
};

struct _CMPIEnumerationFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIEnumeration *en);
    CMPIEnumeration *(*clone)(const CMPIEnumeration *en, CMPIStatus *rc);
    /* Returns the current element and moves on, despite the const parameter. Ask hasNext before
       each call. There is no slot to rewind, so a second pass needs toArray or a clone taken
       beforehand. */
    CMPIData (*getNext)(const CMPIEnumeration *en, CMPIStatus *rc);
    CMPIBoolean (*hasNext)(const CMPIEnumeration *en, CMPIStatus *rc);
    CMPIArray *(*toArray)(const CMPIEnumeration *en, CMPIStatus *rc);
};

/* ======================================================================
 * Date and time
 * ====================================================================== */

struct _CMPIDateTime {
    void *hdl;
    CMPIDateTimeFT *ft;
};

struct _CMPIDateTimeFT {
    int ftVersion;

    CMPIStatus (*release)(CMPIDateTime *dt);
    CMPIDateTime *(*clone)(const CMPIDateTime *dt, CMPIStatus *rc);
    /* Returns microseconds, either a duration or time since the epoch. The number does not show
       which, so consult isInterval before using it. */
    CMPIUint64 (*getBinaryFormat)(const CMPIDateTime *dt, CMPIStatus *rc);
    /* Yields the fixed 25-character CIM form. An interval of 90 seconds reads
       00000000000130.000000:000, that is 0 days, 0 hours, 1 minute and 30 seconds, with :000
       marking an interval. */
    CMPIString *(*getStringFormat)(const CMPIDateTime *dt, CMPIStatus *rc);
    CMPIBoolean (*isInterval)(const CMPIDateTime *dt, CMPIStatus *rc);
};

/* ======================================================================
 * Management instrumentation (MI) tables of a provider
 * ====================================================================== */

typedef struct _CMPIInstanceMI CMPIInstanceMI;
typedef struct _CMPIInstanceMIFT CMPIInstanceMIFT;
typedef struct _CMPIAssociationMI CMPIAssociationMI;
typedef struct _CMPIAssociationMIFT CMPIAssociationMIFT;
typedef struct _CMPIMethodMI CMPIMethodMI;
typedef struct _CMPIMethodMIFT CMPIMethodMIFT;
typedef struct _CMPIPropertyMI CMPIPropertyMI;
typedef struct _CMPIPropertyMIFT CMPIPropertyMIFT;
typedef struct _CMPIIndicationMI CMPIIndicationMI;
typedef struct _CMPIIndicationMIFT CMPIIndicationMIFT;

struct _CMPIInstanceMI {
    /* Belongs to the provider, which can keep its own state here and find it again through the mi
       argument of every call. */
    void *hdl;
    CMPIInstanceMIFT *ft;
};

/* Here the direction is reversed: the provider fills in the table and the broker calls it. The
   request slots return only a status, and data goes out through rslt, ended by returnDone. Calls
   can arrive on several threads at once, so state reached through mi->hdl needs locking. */
struct _CMPIInstanceMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;

    /* Called before the provider is unloaded, so stop its threads and free its state here. When
       terminating is false the provider may ask by its return code to stay loaded; when it is true
       the broker is shutting down and the request has no effect. */
    CMPIStatus (*cleanup)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                          CMPIBoolean terminating);
    CMPIStatus (*enumerateInstanceNames)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                         const CMPIResult *rslt, const CMPIObjectPath *op);
    /* Gives one returnInstance call per instance, whereas the broker slot of the same name returns
       a finished enumeration to its caller. The property list is meant for setPropertyFilter. */
    CMPIStatus (*enumerateInstances)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                     const CMPIResult *rslt, const CMPIObjectPath *op,
                                     const char **properties);
    CMPIStatus (*getInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                              const CMPIResult *rslt, const CMPIObjectPath *op,
                              const char **properties);
    /* On success, return the path of the new instance through rslt, which is what the broker's
       createInstance hands to its caller. */
    CMPIStatus (*createInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op,
                                 const CMPIInstance *inst);
    CMPIStatus (*modifyInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op,
                                 const CMPIInstance *inst, const char **properties);
    CMPIStatus (*deleteInstance)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op);
    CMPIStatus (*execQuery)(CMPIInstanceMI *mi, const CMPIContext *ctx,
                            const CMPIResult *rslt, const CMPIObjectPath *op,
                            const char *query, const char *lang);
};

struct _CMPIAssociationMI {
    void *hdl;
    CMPIAssociationMIFT *ft;
};

/* Mirrors the four association calls of CMPIBrokerFT, with results sent through rslt. op is the
   starting object, and filters that are NULL must be taken as no restriction. */
struct _CMPIAssociationMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;

    CMPIStatus (*cleanup)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                          CMPIBoolean terminating);
    CMPIStatus (*associators)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                              const CMPIResult *rslt, const CMPIObjectPath *op,
                              const char *asscClass, const char *resultClass,
                              const char *role, const char *resultRole,
                              const char **properties);
    CMPIStatus (*associatorNames)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                  const CMPIResult *rslt, const CMPIObjectPath *op,
                                  const char *assocClass, const char *resultClass,
                                  const char *role, const char *resultRole);
    CMPIStatus (*references)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                             const CMPIResult *rslt, const CMPIObjectPath *op,
                             const char *resultClass, const char *role,
                             const char **properties);
    CMPIStatus (*referenceNames)(CMPIAssociationMI *mi, const CMPIContext *ctx,
                                 const CMPIResult *rslt, const CMPIObjectPath *op,
                                 const char *resultClass, const char *role);
};

struct _CMPIMethodMI {
    void *hdl;
    CMPIMethodMIFT *ft;
};

struct _CMPIMethodMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;

    CMPIStatus (*cleanup)(CMPIMethodMI *mi, const CMPIContext *ctx, CMPIBoolean terminating);
    /* The provider compares method with the names it supports, as one slot serves all methods of
       the class. The return value goes through rslt, while output parameters are added to out. */
    CMPIStatus (*invokeMethod)(CMPIMethodMI *mi, const CMPIContext *ctx,
                               const CMPIResult *rslt, const CMPIObjectPath *op,
                               const char *method, const CMPIArgs *in, CMPIArgs *out);
};

struct _CMPIPropertyMI {
    void *hdl;
    CMPIPropertyMIFT *ft;
};

struct _CMPIPropertyMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;

    CMPIStatus (*cleanup)(CMPIPropertyMI *mi, const CMPIContext *ctx,
                          CMPIBoolean terminating);
    /* Takes value and type together as one CMPIData, unlike the broker's setProperty, which has
       separate arguments. Check the state in data for a null value before reading the union. */
    CMPIStatus (*setProperty)(CMPIPropertyMI *mi, const CMPIContext *ctx,
                              const CMPIResult *rslt, const CMPIObjectPath *op,
                              const char *name, const CMPIData data);
    CMPIStatus (*getProperty)(CMPIPropertyMI *mi, const CMPIContext *ctx,
                              const CMPIResult *rslt, const CMPIObjectPath *op,
                              const char *name);
};

struct _CMPIIndicationMI {
    void *hdl;
    CMPIIndicationMIFT *ft;
};

/* Filters arrive one by one through activateFilter and leave through deActivateFilter, while
   enableIndications and disableIndications switch delivery as a whole. An event is sent with
   deliverIndication when delivery is enabled and an active filter matches. */
struct _CMPIIndicationMIFT {
    int ftVersion;
    int miVersion;
    const char *miName;

    CMPIStatus (*cleanup)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                          CMPIBoolean terminating);
    /* Decides whether owner may use this filter. The answer is the returned status, as there is no
       other output. */
    CMPIStatus (*authorizeFilter)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                  const CMPISelectExp *filter, const char *className,
                                  const CMPIObjectPath *op, const char *owner);
    CMPIStatus (*mustPoll)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                           const CMPISelectExp *filter, const char *className,
                           const CMPIObjectPath *classPath);
    /* firstActivation is true for the first filter on the class, which is the moment to start
       monitoring the resource. Later filters only join the active set. */
    CMPIStatus (*activateFilter)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                 const CMPISelectExp *filter, const char *className,
                                 const CMPIObjectPath *classPath, CMPIBoolean firstActivation);
    /* The counterpart of activateFilter. The last argument is true when no filter for the class
       remains, so monitoring started at the first activation can stop. */
    CMPIStatus (*deActivateFilter)(CMPIIndicationMI *mi, const CMPIContext *ctx,
                                   const CMPISelectExp *filter, const char *className,
                                   const CMPIObjectPath *classPath,
                                   CMPIBoolean lastActiviation);
    /* Until this call the provider must not send indications, even if filters are already active.
       After disableIndications it must fall silent again but keep its filters, since delivery may
       be enabled once more. */
    CMPIStatus (*enableIndications)(CMPIIndicationMI *mi, const CMPIContext *ctx);
    CMPIStatus (*disableIndications)(CMPIIndicationMI *mi, const CMPIContext *ctx);
};

#ifdef __cplusplus
}
#endif

#endif /* CMPIFT_H */
