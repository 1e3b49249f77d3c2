/*
 * Convenience macros over the CMPI function tables, so provider code reads
 * CMGetProperty(inst, "Name", &rc) instead of spelling out the table call.
 *
 * Every macro evaluates its object argument more than once where the table
 * call needs both the object and its table; pass plain expressions.
 * Status helpers are inline functions: they accept a NULL status pointer
 * and do not trip -Waddress when given the address of a local.
 */
#ifndef CMPIMACS_H
#define CMPIMACS_H

#include "cmpift.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status helpers ---------------------------------------------------- */

static inline void CMPIMacs_setStatus(CMPIStatus *st, CMPIrc rc, CMPIString *msg)
{
    /* Callers may pass no status pointer at all. The outcome is then dropped silently, so code
       that has to know about a failure must supply one. */
    if (st != NULL) {
        st->rc = rc;
        /* Only the pointer is stored: the message is not cloned, and one already in the status is
           overwritten without being released. A NULL msg clears the old pointer, so a stale text
           cannot stay beside a new code. */
        st->msg = msg;
    }
}

/* Writes the code directly and turns plain C text into a CMPIString through the broker's
   newString. The code is set before the text is built, so it reaches the caller even when no
   string can be made. */
static inline void CMPIMacs_setStatusWithChars(const CMPIBroker *mb, CMPIStatus *st,
                                               CMPIrc rc, const char *chars)
{
    if (st != NULL) {
        st->rc = rc;
        /* The checks run left to right, so each pointer is tested before the next is read through
           it; if one is NULL, the message is NULL. newString gets NULL for its own status, which
           keeps its result code from replacing the one the caller asked for. */
        st->msg = (mb != NULL && mb->eft != NULL && mb->eft->newString != NULL)
                      ? mb->eft->newString(mb, chars, NULL)
                      : NULL;
    }
}

/* Return from an MI function with a status. */
#define CMReturn(rc)                                         \
    do {                                                     \
        CMPIStatus cmpiStat_ = { (CMPIrc)(rc), NULL };       \
        return cmpiStat_;                                    \
    } while (0)

/* str goes into the returned status as it is, so it must still be valid after the function has
   returned. The do/while wrapper makes the declaration and the return one statement, usable under
   an if without braces. The enclosing function must return CMPIStatus. */
#define CMReturnWithString(rc, str)                          \
    do {                                                     \
        CMPIStatus cmpiStat_ = { (CMPIrc)(rc), (str) };      \
        return cmpiStat_;                                    \
    } while (0)

/* rc is expanded twice, in the initializer and in the helper call, so CMReturnWithChars(b, next(),
   "x") would call next() two times. With a NULL broker the function still returns rc, only without
   a text. */
#define CMReturnWithChars(b, rc, chars)                                   \
    do {                                                                  \
        CMPIStatus cmpiStat_ = { (CMPIrc)(rc), NULL };                    \
        CMPIMacs_setStatusWithChars((b), &cmpiStat_, (CMPIrc)(rc), (chars)); \
        return cmpiStat_;                                                 \
    } while (0)

/* Fill a status the caller may have left NULL. */
#define CMSetStatus(st, rcp) CMPIMacs_setStatus((st), (CMPIrc)(rcp), NULL)
/* Takes a finished CMPIString and therefore needs no broker; the status ends up sharing that
   string with the caller. */
#define CMSetStatusWithString(st, rcp, string) \
    CMPIMacs_setStatus((st), (CMPIrc)(rcp), (string))
/* The broker comes first, ahead of the status pointer, because the text has yet to be made into a
   CMPIString. In the two setters above the status pointer is the first argument. */
#define CMSetStatusWithChars(mb, st, rcp, chars) \
    CMPIMacs_setStatusWithChars((mb), (st), (CMPIrc)(rcp), (chars))

/* ---- Tests on objects and data ----------------------------------------- */

/* True for a NULL object and for an object without a handle. */
static inline CMPIBoolean CMIsNullObject(const void *obj)
{
    /* Reads the first member through the cast, which works because CMPI objects begin with their
       handle, ahead of the function table. The NULL test must stay on the left, since the right
       side dereferences obj. A CMPIData does not start with a handle and must not be passed. An MI
       built by the stubs below counts as null too, because its handle is NULL. */
    return obj == NULL || *(void *const *)obj == NULL;
}

/* state is a set of flags, so one bit is masked instead of comparing the whole: data that is both
   a key and null satisfies this test and CMIsKeyValue. v is the CMPIData itself, not a pointer to
   it. */
#define CMIsNullValue(v) ((((v).state) & CMPI_nullValue) != 0)
#define CMIsKeyValue(v)  ((((v).state) & CMPI_keyValue) != 0)
/* CMPI_ARRAY is a bit added to the element type, so the test holds whatever the elements are. It
   looks at the type only: an array that is null by its state still passes, and CMIsNullValue has
   to be asked separately. */
#define CMIsArray(v)     ((((v).type) & CMPI_ARRAY) != 0)

/* ---- Any encapsulated object ------------------------------------------- */

#define CMClone(o, rc) ((o)->ft->clone((o), (rc)))
/* Counterpart of CMClone: under CMPI a clone belongs to whoever made it and has to be released
   explicitly. The macro leaves the variable unchanged, so the pointer must not be used afterwards. */
#define CMRelease(o)   ((o)->ft->release((o)))

/* ---- Factory services of the broker ------------------------------------ */

#define CMNewInstance(b, c, rc)   ((b)->eft->newInstance((b), (c), (rc)))
/* The factory macros go through the broker's eft table, and neither the broker nor the table is
   tested here. Only the message helper above copes with a NULL broker, so check it before using
   these. */
#define CMNewObjectPath(b, n, c, rc) ((b)->eft->newObjectPath((b), (n), (c), (rc)))
#define CMNewString(b, s, rc)     ((b)->eft->newString((b), (s), (rc)))
#define CMNewArgs(b, rc)          ((b)->eft->newArgs((b), (rc)))
#define CMNewArray(b, c, t, rc)   ((b)->eft->newArray((b), (c), (t), (rc)))
#define CMNewDateTime(b, rc)      ((b)->eft->newDateTime((b), (rc)))
/* With i false, d is a point in time in microseconds since the start of 1970 UTC; with i true it
   is a length of time. For example, d = 90000000 with i true is an interval of 90 seconds. */
#define CMNewDateTimeFromBinary(b, d, i, rc) \
    ((b)->eft->newDateTimeFromBinary((b), (d), (i), (rc)))
#define CMNewDateTimeFromChars(b, d, rc) ((b)->eft->newDateTimeFromChars((b), (d), (rc)))
#define CMNewSelectExp(b, q, l, p, rc) ((b)->eft->newSelectExp((b), (q), (l), (p), (rc)))
#define CMClassPathIsA(b, p, pn, rc) ((b)->eft->classPathIsA((b), (p), (pn), (rc)))
/* owner, msgID and msg are neighbouring texts, so the compiler does not notice when two of them
   are swapped; keep to the order of the parameter list. */
#define CMNewCMPIError(b, owner, msgID, msg, sev, pc, cimStatusCode, rc) \
    ((b)->eft->newCMPIError((b), (owner), (msgID), (msg), (sev), (pc), (cimStatusCode), (rc)))

/* ---- Diagnostics of the broker ----------------------------------------- */

#define CDToString(b, o, rc)    ((b)->eft->toString((b), (const void *)(o), (rc)))
/* The cast to const void * lets one macro serve each kind of CMPI object, but it also means the
   compiler accepts a pointer to something else. Pass only encapsulated objects here and in
   CMGetType's counterpart CDGetType. */
#define CDIsOfType(b, o, t, rc) ((b)->eft->isOfType((b), (const void *)(o), (t), (rc)))
#define CDGetType(b, o, rc)     ((b)->eft->getType((b), (const void *)(o), (rc)))

/* ---- Messages, logging, tracing ----------------------------------------
 * The message inserts follow the count as (type code, value) pairs, built
 * with CMFmtArgsN and the CMFmt* value macros.
 */
#define CMFmtArgs0() 0
/* The leading number counts inserts, not C arguments: each v is itself a type code and a value.
   CMFmtArgs2(CMFmtSint(5), CMFmtChars("x")) becomes 2, CMPI_sint32, ((int)(5)), CMPI_chars,
   ((const char *)("x")), which is five arguments for two inserts. The reader of the list relies on
   this count to know where to stop, so it must match the pairs that follow. */
#define CMFmtArgs1(v1) 1, v1
#define CMFmtArgs2(v1, v2) 2, v1, v2
#define CMFmtArgs3(v1, v2, v3) 3, v1, v2, v3
#define CMFmtArgs4(v1, v2, v3, v4) 4, v1, v2, v3, v4
#define CMFmtArgs5(v1, v2, v3, v4, v5) 5, v1, v2, v3, v4, v5
#define CMFmtArgs6(v1, v2, v3, v4, v5, v6) 6, v1, v2, v3, v4, v5, v6
#define CMFmtArgs7(v1, v2, v3, v4, v5, v6, v7) 7, v1, v2, v3, v4, v5, v6, v7
#define CMFmtArgs8(v1, v2, v3, v4, v5, v6, v7, v8) 8, v1, v2, v3, v4, v5, v6, v7, v8
#define CMFmtArgs9(v1, v2, v3, v4, v5, v6, v7, v8, v9) 9, v1, v2, v3, v4, v5, v6, v7, v8, v9
#define CMFmtArgs10(v1, v2, v3, v4, v5, v6, v7, v8, v9, v10) \
    10, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10

/* Each value travels with the promoted C type that matches its code. */
#define CMFmtSint(v)    CMPI_sint32, ((int)(v))
/* Wider values are cut to 32 bits by the cast: 5000000000 would arrive as 705032704. Use
   CMFmtUint64 for those. */
#define CMFmtUint(v)    CMPI_uint32, ((unsigned int)(v))
#define CMFmtSint64(v)  CMPI_sint64, ((long long)(v))
/* A negative argument wraps around: -1 is sent as 18446744073709551615. Signed values belong in
   CMFmtSint64. */
#define CMFmtUint64(v)  CMPI_uint64, ((unsigned long long)(v))
#define CMFmtReal(v)    CMPI_real64, ((double)(v))
/* A boolean is narrower than int and would be promoted in a variable argument list anyway; the
   cast makes that explicit, so the reader has to fetch an int for this code. */
#define CMFmtBoolean(v) CMPI_boolean, ((int)(v))
/* Only the pointer travels, so the text must stay valid until the call that takes the inserts has
   returned. */
#define CMFmtChars(v)   CMPI_chars, ((const char *)(v))
/* Passes the CMPIString object under its own code. Handing such an object to CMFmtChars would
   compile because of the cast, but its bytes would then be read as text. */
#define CMFmtString(v)  CMPI_string, ((const CMPIString *)(v))

/* parms stands without parentheses on purpose: it has to expand into several arguments. Written as
   (parms), the list 1, CMPI_sint32, ((int)(5)) would become a comma expression and only the 5
   would be passed. Even a message without inserts needs CMFmtArgs0(), which supplies the count 0. */
#define CMGetMessage(b, id, def, rc, parms) \
    ((b)->eft->getMessage((b), (id), (def), (rc), parms))
/* The message file handle sits between the id and the default text, so a CMGetMessage call cannot
   be converted by appending an argument. The handle comes from CMOpenMessageFile and must not be
   used after CMCloseMessageFile. */
#define CMGetMessage2(b, id, mfh, def, rc, parms) \
    ((b)->eft->getMessage2((b), (id), (mfh), (def), (rc), parms))
#define CMOpenMessageFile(b, mf, mfh) ((b)->eft->openMessageFile((b), (mf), (mfh)))
#define CMCloseMessageFile(b, mfh)    ((b)->eft->closeMessageFile((b), (mfh)))

/* There is no insert list here or in CMTraceMessage. A text with values in it has to be built
   beforehand, for instance with CMGetMessage, whose result fits the string argument. */
#define CMLogMessage(b, severity, id, text, string) \
    ((b)->eft->logMessage((b), (severity), (id), (text), (string)))
#define CMTraceMessage(b, level, component, text, string) \
    ((b)->eft->trace((b), (level), (component), (text), (string)))

/* ---- String ------------------------------------------------------------
 * Both go through the table, so they work with any broker's string handle.
 */
#define CMGetCharPtr(s)       ((char *)((s)->ft->getCharPtr((s), NULL)))
/* Keeps the pointer type of the table call and reports through rc. CMGetCharPtr instead casts to
   char * and passes NULL for the status, so a failure there shows only in the returned pointer. */
#define CMGetCharsPtr(st, rc) ((st)->ft->getCharPtr((st), (rc)))

/* ---- Instance ---------------------------------------------------------- */

#define CMGetProperty(i, n, rc)        ((i)->ft->getProperty((i), (n), (rc)))
#define CMGetPropertyAt(i, num, s, rc) ((i)->ft->getPropertyAt((i), (num), (s), (rc)))
/* The cast accepts a pointer to a variable of any type, so the compiler cannot check that t
   describes what v points to. A wrong t makes the value be read with the wrong size or meaning.
   The same holds for the other macros that cast v to const CMPIValue *. */
#define CMSetProperty(i, n, v, t) \
    ((i)->ft->setProperty((i), (n), (const CMPIValue *)(v), (t)))
#define CMSetPropertyWithOrigin(i, n, v, t, o) \
    ((i)->ft->setPropertyWithOrigin((i), (n), (const CMPIValue *)(v), (t), (o)))
#define CMGetPropertyCount(i, rc)      ((i)->ft->getPropertyCount((i), (rc)))
#define CMGetObjectPath(i, rc)         ((i)->ft->getObjectPath((i), (rc)))
#define CMSetObjectPath(i, op)         ((i)->ft->setObjectPath((i), (op)))
/* Under CMPI the filter makes later setProperty calls ignore properties outside the list, so it
   has to be set before the instance is filled. Key properties are named in a list of their own. */
#define CMSetPropertyFilter(i, pl, k)  ((i)->ft->setPropertyFilter((i), (pl), (k)))

/* ---- Object path ------------------------------------------------------- */

#define CMSetNameSpace(p, n)   ((p)->ft->setNameSpace((p), (n)))
#define CMGetNameSpace(p, rc)  ((p)->ft->getNameSpace((p), (rc)))
#define CMSetHostname(p, n)    ((p)->ft->setHostname((p), (n)))
#define CMGetHostname(p, rc)   ((p)->ft->getHostname((p), (rc)))
#define CMSetClassName(p, n)   ((p)->ft->setClassName((p), (n)))
#define CMGetClassName(p, rc)  ((p)->ft->getClassName((p), (rc)))
#define CMAddKey(p, n, v, t)   ((p)->ft->addKey((p), (n), (const CMPIValue *)(v), (t)))
#define CMGetKey(p, n, rc)     ((p)->ft->getKey((p), (n), (rc)))
/* Positions start at 0 and end one below CMGetKeyCount. The n argument is an output here,
   receiving the key's name, whereas in CMGetKey it is the name to look up. */
#define CMGetKeyAt(p, i, n, rc) ((p)->ft->getKeyAt((p), (i), (n), (rc)))
#define CMGetKeyCount(p, rc)   ((p)->ft->getKeyCount((p), (rc)))
/* The first argument is the path that changes and the second the one it takes the namespace from;
   both are object paths, so swapping them compiles and alters the wrong one. */
#define CMSetNameSpaceFromObjectPath(p, s) ((p)->ft->setNameSpaceFromObjectPath((p), (s)))
#define CMSetHostAndNameSpaceFromObjectPath(p, s) \
    ((p)->ft->setHostAndNameSpaceFromObjectPath((p), (s)))
#define CMGetClassQualifier(p, q, rc) ((p)->ft->getClassQualifier((p), (q), (rc)))
#define CMGetPropertyQualifier(p, pn, q, rc) \
    ((p)->ft->getPropertyQualifier((p), (pn), (q), (rc)))
#define CMGetMethodQualifier(p, m, q, rc) ((p)->ft->getMethodQualifier((p), (m), (q), (rc)))
#define CMGetParameterQualifier(p, m, pn, q, rc) \
    ((p)->ft->getParameterQualifier((p), (m), (pn), (q), (rc)))
#define CMObjectPathToString(p, rc) ((p)->ft->toString((p), (rc)))

/* ---- Array ------------------------------------------------------------- */

#define CMGetArrayCount(a, rc)        ((a)->ft->getSize((a), (rc)))
#define CMGetArrayType(a, rc)         ((a)->ft->getSimpleType((a), (rc)))
#define CMGetArrayElementAt(a, n, rc) ((a)->ft->getElementAt((a), (n), (rc)))
/* t has to agree with the element type the array was created with in CMNewArray, and n has to lie
   below the size given there. */
#define CMSetArrayElementAt(a, n, v, t) \
    ((a)->ft->setElementAt((a), (n), (const CMPIValue *)(v), (t)))

/* ---- Arguments --------------------------------------------------------- */

#define CMAddArg(a, n, v, t)      ((a)->ft->addArg((a), (n), (const CMPIValue *)(v), (t)))
#define CMGetArg(a, n, rc)        ((a)->ft->getArg((a), (n), (rc)))
/* p is the position and n receives the argument's name; compare CMGetArg, where n is the name that
   is searched for. */
#define CMGetArgAt(a, p, n, rc)   ((a)->ft->getArgAt((a), (p), (n), (rc)))
#define CMGetArgCount(a, rc)      ((a)->ft->getArgCount((a), (rc)))

/* ---- Enumeration ------------------------------------------------------- */

#define CMGetNext(n, rc) ((n)->ft->getNext((n), (rc)))
/* Ask this before each CMGetNext: the enumeration moves forward with every element fetched, and
   there is no macro here to rewind it. */
#define CMHasNext(n, rc) ((n)->ft->hasNext((n), (rc)))
#define CMToArray(n, rc) ((n)->ft->toArray((n), (rc)))

/* ---- Date and time ----------------------------------------------------- */

#define CMGetBinaryFormat(d, rc) ((d)->ft->getBinaryFormat((d), (rc)))
#define CMGetStringFormat(d, rc) ((d)->ft->getStringFormat((d), (rc)))
/* Tells the two kinds of CMPIDateTime apart. Check it before doing arithmetic with
   CMGetBinaryFormat, since the same number is a moment for one kind and a duration for the other. */
#define CMIsInterval(d, rc)      ((d)->ft->isInterval((d), (rc)))

/* ---- Result ------------------------------------------------------------ */

#define CMReturnData(r, v, t)    ((r)->ft->returnData((r), (const CMPIValue *)(v), (t)))
#define CMReturnInstance(r, i)   ((r)->ft->returnInstance((r), (i)))
#define CMReturnObjectPath(r, o) ((r)->ft->returnObjectPath((r), (o)))
/* Ends the result, so it comes once, after the last CMReturnData, CMReturnInstance or
   CMReturnObjectPath. Despite the similar names, these macros do not leave the provider function
   as CMReturn does; a return statement must still follow. */
#define CMReturnDone(r)          ((r)->ft->returnDone((r)))
#define CMReturnError(r, e)      ((r)->ft->returnError((r), (e)))

/* ---- Context ----------------------------------------------------------- */

#define CMGetContextEntry(c, n, rc)      ((c)->ft->getEntry((c), (n), (rc)))
#define CMGetContextEntryAt(c, p, n, rc) ((c)->ft->getEntryAt((c), (p), (n), (rc)))
#define CMGetContextEntryCount(c, rc)    ((c)->ft->getEntryCount((c), (rc)))
#define CMAddContextEntry(c, n, v, t) \
    ((c)->ft->addEntry((c), (n), (const CMPIValue *)(v), (t)))

/* ---- Select expression, condition, sub-condition, predicate ------------ */

#define CMGetSelExpString(s, rc)   ((s)->ft->getString((s), (rc)))
#define CMEvaluateSelExp(s, i, r)  ((s)->ft->evaluate((s), (i), (r)))
/* The second argument is not an instance as in CMEvaluateSelExp but a callback that supplies
   property values by name; p is handed through to that callback untouched. */
#define CMEvaluateSelExpUsingAccessor(s, i, p, r) \
    ((s)->ft->evaluateUsingAccessor((s), (i), (p), (r)))
/* The two normal forms nest in opposite ways: DOC is a disjunction of conjunctions, COD a
   conjunction of disjunctions. Code that walks sub-conditions and predicates must combine them
   according to the form it asked for. */
#define CMGetDoc(s, rc) ((s)->ft->getDOC((s), (rc)))
#define CMGetCod(s, rc) ((s)->ft->getCOD((s), (rc)))

#define CMGetSubCondCountAndType(c, t, rc) ((c)->ft->getCountAndType((c), (t), (rc)))
#define CMGetSubCondAt(c, p, rc)           ((c)->ft->getSubCondAt((c), (p), (rc)))

#define CMGetPredicateCount(s, rc)  ((s)->ft->getCount((s), (rc)))
#define CMGetPredicateAt(s, p, rc)  ((s)->ft->getPredicateAt((s), (p), (rc)))
#define CMGetPredicate(s, n, rc)    ((s)->ft->getPredicate((s), (n), (rc)))

/* The four arguments after the predicate are outputs for type, operator and the two operands.
   There is no rc argument, since the outcome is the status the call itself returns. */
#define CMGetPredicateData(p, t, o, n, v) ((p)->ft->getData((p), (t), (o), (n), (v)))
#define CMEvaluatePredicateUsingAccessor(p, a, parm, rc) \
    ((p)->ft->evaluateUsingAccessor((p), (a), (parm), (rc)))

/* ---- Extended error ---------------------------------------------------- */

#define CMGetErrorType(e, rc)              ((e)->ft->getErrorType((e), (rc)))
#define CMGetOtherErrorType(e, rc)         ((e)->ft->getOtherErrorType((e), (rc)))
#define CMGetOwningEntity(e, rc)           ((e)->ft->getOwningEntity((e), (rc)))
#define CMGetMessageID(e, rc)              ((e)->ft->getMessageID((e), (rc)))
#define CMGetErrorMessage(e, rc)           ((e)->ft->getMessage((e), (rc)))
#define CMGetPerceivedSeverity(e, rc)      ((e)->ft->getPerceivedSeverity((e), (rc)))
#define CMGetProbableCause(e, rc)          ((e)->ft->getProbableCause((e), (rc)))
#define CMGetProbableCauseDescription(e, rc) ((e)->ft->getProbableCauseDescription((e), (rc)))
#define CMGetRecommendedActions(e, rc)     ((e)->ft->getRecommendedActions((e), (rc)))
#define CMGetErrorSource(e, rc)            ((e)->ft->getErrorSource((e), (rc)))
#define CMGetErrorSourceFormat(e, rc)      ((e)->ft->getErrorSourceFormat((e), (rc)))
#define CMGetOtherErrorSourceFormat(e, rc) ((e)->ft->getOtherErrorSourceFormat((e), (rc)))
#define CMGetCIMStatusCode(e, rc)          ((e)->ft->getCIMStatusCode((e), (rc)))
#define CMGetCIMStatusCodeDescription(e, rc) ((e)->ft->getCIMStatusCodeDescription((e), (rc)))
#define CMGetMessageArguments(e, rc)       ((e)->ft->getMessageArguments((e), (rc)))
/* The setters take no rc, unlike the getters above: the table call returns the status, and
   ignoring the macro's value loses a failure. */
#define CMSetErrorType(e, et)              ((e)->ft->setErrorType((e), (et)))
#define CMSetOtherErrorType(e, ot)         ((e)->ft->setOtherErrorType((e), (ot)))
#define CMSetProbableCauseDescription(e, pcd) ((e)->ft->setProbableCauseDescription((e), (pcd)))
#define CMSetRecommendedActions(e, ra)     ((e)->ft->setRecommendedActions((e), (ra)))
#define CMSetErrorSource(e, es)            ((e)->ft->setErrorSource((e), (es)))
#define CMSetErrorSourceFormat(e, esf)     ((e)->ft->setErrorSourceFormat((e), (esf)))
#define CMSetOtherErrorSourceFormat(e, oesf) ((e)->ft->setOtherErrorSourceFormat((e), (oesf)))
#define CMSetCIMStatusCodeDescription(e, cd) ((e)->ft->setCIMStatusCodeDescription((e), (cd)))
#define CMSetMessageArguments(e, v)        ((e)->ft->setMessageArguments((e), (v)))

/* ---- Broker services --------------------------------------------------- */

#define CBGetClassification(b)     ((b)->bft->brokerCapabilities)
/* Reads the same field as CBGetClassification. These broker properties are plain members of the
   table, not calls, so no status is involved. */
#define CBGetBrokerCapabilities(b) ((b)->bft->brokerCapabilities)
#define CBBrokerVersion(b)         ((b)->bft->brokerVersion)
#define CBBrokerName(b)            ((b)->bft->brokerName)

/* Called on the thread that already belongs to the broker, to obtain a context for a new thread.
   The new thread passes that context to CBAttachThread before its first broker call and to
   CBDetachThread before it ends. */
#define CBPrepareAttachThread(b, c) ((b)->bft->prepareAttachThread((b), (c)))
#define CBAttachThread(b, c)        ((b)->bft->attachThread((b), (c)))
#define CBDetachThread(b, c)        ((b)->bft->detachThread((b), (c)))
#define CBDeliverIndication(b, c, n, i) ((b)->bft->deliverIndication((b), (c), (n), (i)))

#define CBEnumInstanceNames(b, c, p, rc) ((b)->bft->enumerateInstanceNames((b), (c), (p), (rc)))
#define CBEnumInstances(b, c, p, pr, rc) \
    ((b)->bft->enumerateInstances((b), (c), (p), (pr), (rc)))
#define CBGetInstance(b, c, p, pr, rc)   ((b)->bft->getInstance((b), (c), (p), (pr), (rc)))
#define CBCreateInstance(b, c, p, i, rc) ((b)->bft->createInstance((b), (c), (p), (i), (rc)))
#define CBModifyInstance(b, c, p, i, pr) ((b)->bft->modifyInstance((b), (c), (p), (i), (pr)))
/* Another name for CBModifyInstance with the same arguments. It expands through that macro, so a
   change there applies to both. */
#define CBSetInstance(b, c, p, i, pr)    CBModifyInstance(b, c, p, i, pr)
#define CBDeleteInstance(b, c, p)        ((b)->bft->deleteInstance((b), (c), (p)))
#define CBExecQuery(b, c, p, q, l, rc)   ((b)->bft->execQuery((b), (c), (p), (q), (l), (rc)))
#define CBAssociators(b, c, p, acl, rcl, r, rr, pr, rc) \
    ((b)->bft->associators((b), (c), (p), (acl), (rcl), (r), (rr), (pr), (rc)))
#define CBAssociatorNames(b, c, p, acl, rcl, r, rr, rc) \
    ((b)->bft->associatorNames((b), (c), (p), (acl), (rcl), (r), (rr), (rc)))
/* Takes one class filter where CBAssociators takes two: the results are the association instances
   themselves, so the result class already filters on the association. There is no result role
   either. */
#define CBReferences(b, c, p, rcl, r, pr, rc) \
    ((b)->bft->references((b), (c), (p), (rcl), (r), (pr), (rc)))
#define CBReferenceNames(b, c, p, rcl, r, rc) \
    ((b)->bft->referenceNames((b), (c), (p), (rcl), (r), (rc)))
/* ai carries the input arguments and ao is filled with the output ones, so ao must be a CMPIArgs
   created beforehand, for example with CMNewArgs. */
#define CBInvokeMethod(b, c, p, m, ai, ao, rc) \
    ((b)->bft->invokeMethod((b), (c), (p), (m), (ai), (ao), (rc)))
#define CBSetProperty(b, c, p, n, v, t) \
    ((b)->bft->setProperty((b), (c), (p), (n), (const CMPIValue *)(v), (t)))
#define CBGetProperty(b, c, p, n, rc) ((b)->bft->getProperty((b), (c), (p), (n), (rc)))

/* ---- MI factory stubs --------------------------------------------------
 * Each stub defines the MI's function table from functions named
 * <pfx><Operation>, and the factory <pn>_Create_<Kind>MI that the CIMOM
 * finds by name. The factory stores the broker in `broker` and then runs
 * `hook` (CMNoHook for none). The tables declare version 100: a newer
 * CIMOM then reads only the slots this table has.
 */
#define CMNoHook

/* CMInstanceMIStub(Fan, fanprov, gBroker, CMNoHook) builds a table from FanCleanup,
   FanEnumInstanceNames and so on, names it "instancefanprov" and defines
   fanprov_Create_InstanceMI. The table is filled by position, so the order must match the struct
   in cmpift.h, and the functions must be declared before the stub. The hook runs inside the
   factory after the status and broker are set, so it can use the broker and overwrite rc. The MI
   is static: each call returns the same object, which nobody may free. */
#define CMInstanceMIStub(pfx, pn, broker, hook)                                   \
    static CMPIInstanceMIFT instMIFT_##pn = {                                    \
        CMPIVersion100, CMPIVersion100, "instance" #pn,                          \
        pfx##Cleanup, pfx##EnumInstanceNames, pfx##EnumInstances,                \
        pfx##GetInstance, pfx##CreateInstance, pfx##ModifyInstance,              \
        pfx##DeleteInstance, pfx##ExecQuery };                                   \
    CMPI_EXTERN_C CMPIInstanceMI *pn##_Create_InstanceMI(                        \
        const CMPIBroker *brkr, const CMPIContext *ctx, CMPIStatus *rc)          \
    {                                                                            \
        static CMPIInstanceMI mi = { NULL, &instMIFT_##pn };                     \
        (void)ctx;                                                               \
        CMPIMacs_setStatus(rc, CMPI_RC_OK, NULL);                                \
        broker = brkr;                                                           \
        hook;                                                                    \
        return &mi;                                                              \
    }

/* The cleanup function carries the kind in its name, so one prefix can serve this stub and
   CMInstanceMIStub in the same file: FanAssociationCleanup beside FanCleanup. Both stubs may also
   name the same broker variable, which each factory then assigns. */
#define CMAssociationMIStub(pfx, pn, broker, hook)                                \
    static CMPIAssociationMIFT assocMIFT_##pn = {                                \
        CMPIVersion100, CMPIVersion100, "association" #pn,                       \
        pfx##AssociationCleanup, pfx##Associators, pfx##AssociatorNames,         \
        pfx##References, pfx##ReferenceNames };                                  \
    CMPI_EXTERN_C CMPIAssociationMI *pn##_Create_AssociationMI(                  \
        const CMPIBroker *brkr, const CMPIContext *ctx, CMPIStatus *rc)          \
    {                                                                            \
        static CMPIAssociationMI mi = { NULL, &assocMIFT_##pn };                 \
        (void)ctx;                                                               \
        CMPIMacs_setStatus(rc, CMPI_RC_OK, NULL);                                \
        broker = brkr;                                                           \
        hook;                                                                    \
        return &mi;                                                              \
    }

/* pn is pasted into the table and factory names, so it must be a plain identifier and may be used
   once per kind in a source file. A macro passed as pn is not expanded first. */
#define CMMethodMIStub(pfx, pn, broker, hook)                                     \
    static CMPIMethodMIFT methMIFT_##pn = {                                      \
        CMPIVersion100, CMPIVersion100, "method" #pn,                            \
        pfx##MethodCleanup, pfx##InvokeMethod };                                 \
    CMPI_EXTERN_C CMPIMethodMI *pn##_Create_MethodMI(                            \
        const CMPIBroker *brkr, const CMPIContext *ctx, CMPIStatus *rc)          \
    {                                                                            \
        static CMPIMethodMI mi = { NULL, &methMIFT_##pn };                       \
        (void)ctx;                                                               \
        CMPIMacs_setStatus(rc, CMPI_RC_OK, NULL);                                \
        broker = brkr;                                                           \
        hook;                                                                    \
        return &mi;                                                              \
    }

/* SetProperty precedes GetProperty in this table, the reverse of what one might expect; keep that
   order when editing. */
#define CMPropertyMIStub(pfx, pn, broker, hook)                                   \
    static CMPIPropertyMIFT propMIFT_##pn = {                                    \
        CMPIVersion100, CMPIVersion100, "property" #pn,                          \
        pfx##PropertyCleanup, pfx##SetProperty, pfx##GetProperty };              \
    CMPI_EXTERN_C CMPIPropertyMI *pn##_Create_PropertyMI(                        \
        const CMPIBroker *brkr, const CMPIContext *ctx, CMPIStatus *rc)          \
    {                                                                            \
        static CMPIPropertyMI mi = { NULL, &propMIFT_##pn };                     \
        (void)ctx;                                                               \
        CMPIMacs_setStatus(rc, CMPI_RC_OK, NULL);                                \
        broker = brkr;                                                           \
        hook;                                                                    \
        return &mi;                                                              \
    }

/* Spelling matters because the names are pasted: the provider must define pfx##DeActivateFilter
   with a capital A. All the functions have to exist, even for a provider that never polls, since
   the initializer refers to each of them. */
#define CMIndicationMIStub(pfx, pn, broker, hook)                                 \
    static CMPIIndicationMIFT indMIFT_##pn = {                                   \
        CMPIVersion100, CMPIVersion100, "indication" #pn,                        \
        pfx##IndicationCleanup, pfx##AuthorizeFilter, pfx##MustPoll,             \
        pfx##ActivateFilter, pfx##DeActivateFilter,                              \
        pfx##EnableIndications, pfx##DisableIndications };                       \
    CMPI_EXTERN_C CMPIIndicationMI *pn##_Create_IndicationMI(                    \
        const CMPIBroker *brkr, const CMPIContext *ctx, CMPIStatus *rc)          \
    {                                                                            \
        static CMPIIndicationMI mi = { NULL, &indMIFT_##pn };                    \
        (void)ctx;                                                               \
        CMPIMacs_setStatus(rc, CMPI_RC_OK, NULL);                                \
        broker = brkr;                                                           \
        hook;                                                                    \
        return &mi;                                                              \
    }

#ifdef __cplusplus
}
#endif

#endif /* CMPIMACS_H */
