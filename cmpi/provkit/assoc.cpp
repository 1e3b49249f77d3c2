// The association engine: which end a source belongs to, the role and result
// filters, the existence check of the source, and the related objects asked of
// the other end's model, delivered as association objects or as they are.
#include <cstring>
#include <strings.h>

#include <kvr_guards.h>

#include "internal.h"
#include "kvr_assoc.h"

using kvr::assignStatus;
using kvr::dropStatus;
using kvr::plainState;
using kvr::statusOk;

using kvr::KStatus;

namespace {

// Answers the association requests of a CIM provider for a class that ties two objects together
// through two reference keys. References and associators find the source's end, apply the role
// filters, check through that end's model that the source exists and then run its callback.
// Enumeration runs a callback for the instance names of one model on each filer, and a single
// instance is built only after both objects and their relation are confirmed. The given-path
// functions ask the other end's model and can wrap its answers as associations. Steps are chained
// by testing a shared CMPIStatus, and cleanup runs whether or not it is OK.
constexpr const char *kFirstMissing = "First instance of association not found";
// Also the answer when both objects exist but the first one is not related to the second.
constexpr const char *kSecondMissing = "Second instance of association not found";

// The engine's own texts and step order.
constexpr KVRAssocForm kEngineForm = {nullptr, nullptr, 0, nullptr};

// Logs a filer left out of an enumeration and clears the failure.
void skipFiler(const CMPIBroker *broker, const char *id, const Filer *filer, CMPIStatus *status) {
    // The reason text lies inside status->msg, so it has to be read and logged before dropStatus()
    // lets that message go.
    const char *why = status->msg != nullptr ? status->msg->ft->getCharPtr(status->msg, nullptr) : nullptr;
    char text[256];
    // snprintf cuts the line at 255 characters plus the terminator, so a long reason is shortened.
    // A missing host prints as empty text, and a missing or empty reason as "Unknown".
    std::snprintf(text, sizeof text, "Unable to get Filer data: %s, reason: %s",
                  filer != nullptr && filer->mHost != nullptr ? filer->mHost : "",
                  why != nullptr && *why != '\0' ? why : "Unknown");
    // Without a log function only the message is lost; the status is still cleared below, so the
    // enumeration goes on.
    if (broker != nullptr && broker->eft != nullptr && broker->eft->logMessage != nullptr)
        broker->eft->logMessage(broker, CMPI_SEV_ERROR, id, text, nullptr);
    dropStatus(*status);
    *status = CMPIStatus{CMPI_RC_OK, nullptr};
}

using kvr::release;

// Releases the array object only; its elements stay with whoever holds them.
void releaseArrayOnly(CMPIArray *array) { release(array); }

// Any one of the three flags makes a value count as null, so a key that was not found and a value
// marked bad are handled like a real null. refOf(), instOf(), sameData() and releaseData() then
// leave the value union untouched.
bool isNullData(const CMPIData &d) {
    return (plainState(d.state) & (CMPI_nullValue | CMPI_notFound | CMPI_badValue)) != 0;
}

// Ends the result once; the status of returnDone itself is not the request's.
void done(const CMPIResult *result) { kvr::endResult(result); }

// Size of an array, or false with the status set.
bool arraySize(const CMPIArray *array, CMPICount *size, CMPIStatus *status) {
    // The outcome goes into a local status first, so the caller's status changes only on failure.
    // *size is written in both cases and has a meaning only when the function returns true.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    *size = array->ft->getSize(array, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return false;
    }
    dropStatus(local);
    return true;
}

// Works like arraySize() for a single slot: false means the failure has been passed on to *status,
// and the calling loops break. An empty slot is no error here and has to be recognised with
// refOf() or instOf().
bool readElement(const CMPIArray *array, CMPICount index, CMPIData *out, CMPIStatus *status) {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    *out = array->ft->getElementAt(array, index, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return false;
    }
    dropStatus(local);
    return true;
}

// The object an element holds, or NULL for an empty slot or another type.
CMPIObjectPath *refOf(const CMPIData &d) {
    // The type is tested before the union is read, since value.ref is a path only for CMPI_ref.
    // The pointer is borrowed from the array, so callers do not release it.
    return (d.type == CMPI_ref && !isNullData(d)) ? d.value.ref : nullptr;
}
CMPIInstance *instOf(const CMPIData &d) {
    return (d.type == CMPI_instance && !isNullData(d)) ? d.value.inst : nullptr;
}

// One end of the association as a request sees it.
struct End {
    const char *cls;
    // Names the instance model that verifyObject() loads to test whether an object of this end
    // exists.
    const char *model;
    // Reference key that points to this end. A request's role is tested against the source end's
    // value, its resultRole against the other end's.
    const char *role;
    // Run when this end is the source and paths are wanted; a null callback gives an empty answer.
    KVRAssocPathsCallback paths;
    KVRAssocInstancesCallback instances;
};

// 1 or 2 for the end the source belongs to (end 1 first, exact class names),
// 0 when it belongs to neither.
int sourceEnd(CMPIStatus *status, const CMPIObjectPath *source, const char *class1,
              const char *class2) {
    // classIsExact() leaves the status alone, so a class name that cannot be read counts as no
    // match and not as a failure.
    if (classIsExact(status, class1, source))
        return 1;
    if (classIsExact(status, class2, source))
        return 2;
    return 0;
}

// Related objects (addAssoc 2) or association objects (1) of the source,
// through the source end's callback once the source exists; NULL when the
// filters fail, the source is absent or nothing is related.
CMPIArray *relatedOfSource(const CMPIBroker *broker, const CMPIContext *context,
                           const CMPIObjectPath *source, const End &src, int addAssoc,
                           bool withInstances, const char **properties, CMPIStatus *status) {
    // This function owns the filer that verifyObject() hands out. It is lent to the callback and
    // freed at the single exit, whatever the answer was.
    Filer *filer = nullptr;
    int exists = verifyObject(broker, context, source, src.model, &filer, status);
    CMPIArray *array = nullptr;
    // An absent source is not raised as an error: array stays null, the status stays OK and the
    // request returns no objects. associationInstanceWorker() differs, as a missing object there
    // gives CMPI_RC_ERR_NOT_FOUND.
    if (exists != 0 && statusOk(status)) {
        if (withInstances) {
            if (src.instances != nullptr)
                array = src.instances(broker, context, source, filer, addAssoc, properties,
                                      status);
        } else if (src.paths != nullptr) {
            array = src.paths(broker, context, source, filer, addAssoc, status);
        }
    }
    freeFiler(filer);
    // The array is returned even if the callback has set a failed status, so the callers free it
    // without looking at the status.
    return array;
}

// Shared walk of the given-path functions: with addAssoc 1 every related path
// of the model becomes an association path or instance, else the model's own
// array is handed back.
CMPIArray *fromGivenPath(const CMPIBroker *broker, const CMPIContext *context,
                         const CMPIObjectPath *source, const Filer *filer, void *filter1,
                         void *filter2, int addAssoc, bool withInstances,
                         const char **properties, const char *otherModel,
                         const char *assocClass, const char *sourceRole, const char *otherRole,
                         KVRAssocPathCheck pathCheck, KVRAssocInstanceCheck instanceCheck,
                         CMPIStatus *status) {
    return kvr::guardValue<CMPIArray *>(broker, status, nullptr, [&]() -> CMPIArray * {
        KStatus load;
        // The model is loaded for this one call, and each way on from a successful load must reach
        // KVRUnloadAssocImpl(). That is why failures below leave the loop with break and not with
        // return.
        AssocImpl impl = KVRLoadAssocImpl(otherModel, &load.s);
        if (impl.mHandle == nullptr) {
            raiseCMPIErrorKALIX(broker, status, &load.s);
            return nullptr;
        }

        CMPIArray *out = nullptr;
        if (addAssoc == KVR_ADD_ASSOCIATION) {
            // These paths serve only as the far keys of the new associations. They are freed after
            // the loop, while out holds the objects built from them.
            CMPIArray *related = impl.mGetPaths(broker, context, status, source, filer, filter1,
                                                filter2);
            if (statusOk(status) && related != nullptr) {
                CMPICount size = 0;
                createSimilarArray(broker, context, related, withInstances ? CMPI_instanceA : CMPI_refA,
                                   &out, &size, status);
                // A null array with an OK status becomes an error here, which also keeps the loop
                // below from running and using out.
                if (statusOk(status) && out == nullptr)
                    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
                // The same index serves both arrays. Of three related paths with the second one
                // empty, out gets associations in slots 0 and 2 and nothing in slot 1, so readers
                // of out must expect gaps.
                for (CMPICount i = 0; i < size && statusOk(status); ++i) {
                    CMPIData d;
                    if (!readElement(related, i, &d, status))
                        break;
                    CMPIObjectPath *other = refOf(d);
                    if (other == nullptr)
                        continue;   // the slot stays empty
                    CMPIValue v;
                    std::memset(&v, 0, sizeof v);
                    if (withInstances) {
                        // source is passed twice: as the path that nsPath asks for and as the
                        // reference stored under sourceRole.
                        CMPIInstance *inst = newAssociationInstFromKeys(
                            status, broker, source, assocClass, sourceRole, source, otherRole, other,
                            properties);
                        // A failed status and a bare null both have to end the loop. The builder
                        // can return an unfinished instance together with a failed status; out
                        // never received it, so it is released here.
                        if (!statusOk(status) || inst == nullptr) {
                            if (statusOk(status))
                                raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                                               "Insufficient memory");
                            release(inst);
                            break;
                        }
                        if (instanceCheck != nullptr)
                            instanceCheck(broker, context, status, filer, properties, inst);
                        // A check that sets a failed status ends the whole walk and not just this
                        // element. The instance is not stored yet, so it has to be released here.
                        if (!statusOk(status)) {
                            release(inst);
                            break;
                        }
                        v.inst = inst;
                        // After a successful setElementAt() the instance belongs to out and is
                        // freed with it. If the call fails, out has not taken it, and without the
                        // release below it would leak.
                        CMPIStatus set = out->ft->setElementAt(out, i, &v, CMPI_instance);
                        if (set.rc != CMPI_RC_OK) {
                            release(inst);
                            assignStatus(status, set);
                            break;
                        }
                        dropStatus(set);
                    } else {
                        // The same steps as for an instance: build, check, store, and release on a
                        // failure at any point before the array holds the path.
                        CMPIObjectPath *op = newAssociationPathFromKeys(
                            status, broker, source, assocClass, sourceRole, source, otherRole, other);
                        if (!statusOk(status) || op == nullptr) {
                            if (statusOk(status))
                                raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                                               "Insufficient memory");
                            release(op);
                            break;
                        }
                        if (pathCheck != nullptr)
                            pathCheck(broker, context, status, filer, op);
                        if (!statusOk(status)) {
                            release(op);
                            break;
                        }
                        v.ref = op;
                        CMPIStatus set = out->ft->setElementAt(out, i, &v, CMPI_ref);
                        if (set.rc != CMPI_RC_OK) {
                            release(op);
                            assignStatus(status, set);
                            break;
                        }
                        dropStatus(set);
                    }
                }
            }
            freeCMPIArray(related);
        } else if (withInstances) {
            // When related objects are asked, the model's own answer is passed on. The association
            // class, the roles and the two checks play no part then.
            out = impl.mGetInstances(broker, context, status, source, filer, filter1, filter2,
                                     properties);
        } else {
            out = impl.mGetPaths(broker, context, status, source, filer, filter1, filter2);
        }

        // The unload has a status of its own, so a failed unload neither replaces the request's
        // status nor discards a finished array.
        KStatus unload;
        KVRUnloadAssocImpl(impl, &unload.s);
        // A partly filled array is not handed out: it is freed with the objects already stored,
        // and the caller gets null.
        if (!statusOk(status)) {
            freeCMPIArray(out);
            return nullptr;
        }
        return out;
    });
}

// Enumeration worker: delivers to result, or gathers into *out.
CMPIStatus enumerateWorker(const CMPIBroker *broker, const CMPIContext *context,
                           const CMPIResult *result, CMPIArray **out,
                           const CMPIObjectPath *path, int withInstances,
                           const char **properties, const char *modelLib,
                           KVRAssocPathsCallback pathsCallback,
                           KVRAssocInstancesCallback instancesCallback,
                           const KVRAssocForm &form) {
    // The inner result, handed in by guardRequest(), hides the outer parameter, so the body
    // delivers through it. enumerateAssociationsWithArray() passes null for result and the other
    // two callers pass null for out; the loop tells delivery from gathering by that.
    return kvr::guardRequest(broker, result, [&](const CMPIResult *result) {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        // Cleared first, so the caller finds null and not a stale pointer when the model cannot be
        // loaded, and the first merge starts from nothing.
        if (out != nullptr)
            *out = nullptr;
        const CMPIType type = withInstances ? CMPI_instanceA : CMPI_refA;

        // With filersBeforeModel a missing filer list is reported without a load.
        KVRList *filers = nullptr;
        if (form.filersBeforeModel != 0) {
            filers = getFilers(&status, broker);
            if (!statusOk(&status)) {
                if (filers != nullptr)
                    freeFilers(filers);
                // This early return does not reach the common end of the function, so it has to
                // end the result itself.
                done(result);
                return status;
            }
        }
        KStatus load;
        InstImpl impl = KVRLoadInstanceImpl(modelLib, &load.s);
        if (impl.mHandle == nullptr) {
            // A list exists at this point only if it was fetched before the load; in the engine's
            // own order it is still null.
            raiseCMPIErrorKALIX(broker, &status, &load.s);
            if (filers != nullptr)
                freeFilers(filers);
        } else {
            // In the engine's own order a model that cannot be loaded is reported before a failing
            // filer list. A failure to get the list keeps the loop from starting but still passes
            // through the unload.
            if (form.filersBeforeModel == 0)
                filers = getFilers(&status, broker);
            for (KVRListIter *pos = KVRList_getFirst(filers); pos != nullptr && statusOk(&status);
                 pos = KVRList_getNext(filers, pos)) {
                const Filer *filer = static_cast<const Filer *>(KVRList_getElement(pos));
                CMPIArray *names = impl.mEnumInstNames(broker, context, &status, path, filer);
                // Only a failure to list the names on a filer can be skipped, and only when the
                // form gives a log id. Otherwise the failed status ends the loop over the filers
                // and becomes the request's answer. A failure in a callback further down is not
                // skipped in either case.
                if (!statusOk(&status) && form.skipFilerLogId != nullptr) {
                    freeCMPIArray(names);
                    skipFiler(broker, form.skipFilerLogId, filer, &status);
                    continue;
                }
                CMPICount size = 0;
                if (statusOk(&status) && names != nullptr && !arraySize(names, &size, &status))
                    size = 0;
                for (CMPICount i = 0; i < size && statusOk(&status); ++i) {
                    CMPIData d;
                    if (!readElement(names, i, &d, &status))
                        break;
                    // The name is borrowed from names and serves as the callback's source, so
                    // names must stay alive until the inner loop is over.
                    CMPIObjectPath *name = refOf(d);
                    if (name == nullptr)
                        continue;
                    CMPIArray *found = nullptr;
                    if (withInstances) {
                        if (instancesCallback != nullptr)
                            found = instancesCallback(broker, context, name, filer,
                                                      KVR_ADD_ASSOCIATION, properties, &status);
                    } else if (pathsCallback != nullptr) {
                        found = pathsCallback(broker, context, name, filer, KVR_ADD_ASSOCIATION,
                                              &status);
                    }
                    // The break leaves only the inner loop. names is then freed, and the failed
                    // status stops the loop over the filers as well.
                    if (!statusOk(&status)) {
                        freeCMPIArray(found);
                        break;
                    }
                    if (found == nullptr)
                        continue;
                    if (result != nullptr) {
                        // Each batch goes out as soon as it is found and is freed at once, so the
                        // whole enumeration is never held in memory here. Batches already
                        // delivered are not taken back when a later filer fails.
                        returnArray(found, result, type, &status);
                        freeCMPIArray(found);
                    } else if (out != nullptr) {
                        // On success *out has taken the batch over, so found must not be freed in
                        // that case.
                        mergeCMPIArray(broker, out, found, &status);
                        // A merge that failed took nothing over.
                        if (!statusOk(&status))
                            freeCMPIArray(found);
                    } else {
                        freeCMPIArray(found);
                    }
                }
                freeCMPIArray(names);
            }
            KStatus unload;
            KVRUnloadInstanceImpl(impl, &unload.s);
            if (filers != nullptr)
                freeFilers(filers);
        }

        if (result != nullptr)
            done(result);
        // Gathering is all or nothing: after a failure the batches merged so far are freed and the
        // caller gets null. A skipped filer does not count, because skipFiler() has reset the
        // status.
        if (!statusOk(&status) && out != nullptr) {
            freeCMPIArray(*out);
            *out = nullptr;
        }
        return status;
    });
}

// Associator and associator-name requests.
CMPIStatus associatorsWorker(const CMPIBroker *broker, const CMPIContext *context,
                             const CMPIResult *result, const CMPIObjectPath *source,
                             const char *resultClass, const char *role, const char *resultRole,
                             bool withInstances, const char **properties, const End &end1,
                             const End &end2) {
    return kvr::guardRequest(broker, result, [&](const CMPIResult *result) {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        CMPIArray *array = nullptr;
        // A source that belongs to neither end is no error: array stays null, the status stays OK
        // and the request ends without objects.
        int which = sourceEnd(&status, source, end1.cls, end2.cls);
        if (which != 0) {
            const End &src = which == 1 ? end1 : end2;
            const End &other = which == 1 ? end2 : end1;
            // role concerns the source's side and resultRole the far side. For a source of end2's
            // class, role is tested against end2.role and resultRole against end1.role.
            if (passesRoleFilter(src.role, role) && passesRoleFilter(other.role, resultRole))
                array = relatedOfSource(broker, context, source, src, KVR_RELATED_OBJECTS,
                                        withInstances, properties, &status);
        }
        if (statusOk(&status)) {
            // applyResultClass() ends the result itself, so done() stands only in the other
            // branch; with a call after both, the result would be ended twice.
            status = applyResultClass(broker, context, result, array,
                                      withInstances ? CMPI_instanceA : CMPI_refA, resultClass);
        } else {
            done(result);
        }
        freeCMPIArray(array);
        return status;
    });
}

// Integers of any width as one signed and one unsigned reading.
bool integerOf(const CMPIData &d, bool *isSigned, CMPISint64 *s, CMPIUint64 *u) {
    // Only one of *s and *u is written, the one that *isSigned points to, so a caller must test
    // the flag before reading either. For other types nothing is written at all.
    switch (d.type) {
    case CMPI_uint8: *u = d.value.uint8; *isSigned = false; return true;
    case CMPI_uint16: *u = d.value.uint16; *isSigned = false; return true;
    case CMPI_uint32: *u = d.value.uint32; *isSigned = false; return true;
    case CMPI_uint64: *u = d.value.uint64; *isSigned = false; return true;
    case CMPI_sint8: *s = d.value.sint8; *isSigned = true; return true;
    case CMPI_sint16: *s = d.value.sint16; *isSigned = true; return true;
    case CMPI_sint32: *s = d.value.sint32; *isSigned = true; return true;
    case CMPI_sint64: *s = d.value.sint64; *isSigned = true; return true;
    default: return false;
    }
}

// The characters belong to the string object, so it may be released only after the text has been
// used, as classIsExact() and sameObjectPath() do.
const char *charsOf(const CMPIString *s) {
    if (s == nullptr || s->ft == nullptr)
        return nullptr;
    return s->ft->getCharPtr(s, nullptr);
}

// Compares integers by value across widths and signs, and other types only with their own type. A
// uint8 5 equals a sint64 5. Two nulls are equal, and a null differs from any set value. Types
// without a case below, such as reals, count as different even when their values agree.
bool sameData(const CMPIData &a, const CMPIData &b) {
    bool nullA = isNullData(a), nullB = isNullData(b);
    if (nullA || nullB)
        return nullA && nullB;
    bool sa = false, sb = false;
    CMPISint64 ia = 0, ib = 0;
    CMPIUint64 ua = 0, ub = 0;
    if (integerOf(a, &sa, &ia, &ua)) {
        if (!integerOf(b, &sb, &ib, &ub))
            return false;
        // Negative values are settled before the casts below, because -1 cast to CMPIUint64
        // becomes 18446744073709551615 and would match an unsigned key of that value. After the
        // two tests a signed value is zero or more and keeps its value in the cast.
        if (sa && ia < 0)
            return sb && ib == ia;
        if (sb && ib < 0)
            return false;
        CMPIUint64 va = sa ? static_cast<CMPIUint64>(ia) : ua;
        CMPIUint64 vb = sb ? static_cast<CMPIUint64>(ib) : ub;
        return va == vb;
    }
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case CMPI_string: {
        const char *ca = charsOf(a.value.string), *cb = charsOf(b.value.string);
        // Key texts are compared with regard to case, unlike the class names in sameObjectPath().
        // A string whose characters cannot be read equals nothing, not even itself.
        return ca != nullptr && cb != nullptr && std::strcmp(ca, cb) == 0;
    }
    case CMPI_ref:
        // sameObjectPath() calls sameData() again for the keys of the two paths, so the recursion
        // goes as deep as references are nested in keys.
        return sameObjectPath(a.value.ref, b.value.ref) != 0;
    case CMPI_boolean:
        // Both sides are reduced to true or false first, so two different nonzero values still
        // count as equal.
        return (a.value.boolean != 0) == (b.value.boolean != 0);
    case CMPI_char16:
        return a.value.char16 == b.value.char16;
    case CMPI_dateTime: {
        if (a.value.dateTime == nullptr || b.value.dateTime == nullptr)
            return false;
        // Dates are compared by the number of their binary form and not by their text.
        CMPIUint64 ta = a.value.dateTime->ft->getBinaryFormat(a.value.dateTime, nullptr);
        CMPIUint64 tb = b.value.dateTime->ft->getBinaryFormat(b.value.dateTime, nullptr);
        return ta == tb;
    }
    default:
        return false;
    }
}

// Frees the object behind a string, reference or date; integers and booleans have none. A null
// value is left alone, since its union need not hold a valid pointer.
void releaseData(const CMPIData &d) {
    if (isNullData(d))
        return;
    switch (d.type) {
    case CMPI_string: release(d.value.string); break;
    case CMPI_ref: release(d.value.ref); break;
    case CMPI_dateTime: release(d.value.dateTime); break;
    default: break;
    }
}

// A reference key of an association path; NULL (status OK) for a key that
// reads as NULL. A set key of another type fails as a type mismatch, since
// getObjectPathKey passes good values of any type.
CMPIObjectPath *referenceKey(const CMPIBroker *broker, const CMPIObjectPath *path,
                             const char *role, CMPIStatus *status) {
    // A path that comes back belongs to the caller, as associationInstanceWorker() shows by
    // releasing both references at its end.
    CMPIData d = getObjectPathKey(broker, status, path, role, CMPI_ref);
    if (!statusOk(status))
        return nullptr;
    if (d.type != CMPI_ref) {
        // The value of the wrong type was handed over too, so it is released before the error is
        // raised. A string key given in place of a reference would leak otherwise.
        releaseData(d);
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Required Key type mismatch");
        return nullptr;
    }
    return d.value.ref;
}

// Association instance request, with the relation of the two objects tested
// through relatedOfFirst (or model2 with no filter words).
CMPIStatus associationInstanceWorker(const CMPIBroker *broker, const CMPIContext *context,
                                     const CMPIResult *result, const CMPIObjectPath *path,
                                     const char **properties, const char *assocClass,
                                     const char *model1, const char *model2, const char *role1,
                                     const char *role2, KVRAssocPathsCallback relatedOfFirst,
                                     KVRAssocInstanceCheck check, const KVRAssocForm &form) {
    // A form can replace either text on its own; a null field keeps the engine's wording.
    const char *firstMissing = form.firstMissing != nullptr ? form.firstMissing : kFirstMissing;
    const char *secondMissing = form.secondMissing != nullptr ? form.secondMissing : kSecondMissing;
    return kvr::guardRequest(broker, result, [&](const CMPIResult *result) {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        CMPIObjectPath *ref1 = nullptr, *ref2 = nullptr;
        Filer *filer1 = nullptr, *filer2 = nullptr;
        CMPIInstance *inst = nullptr;

        // The second key is read only if the first one gave a path. If either reads as NULL with
        // an OK status, the block below is skipped and the request ends OK without an instance.
        ref1 = referenceKey(broker, path, role1, &status);
        if (statusOk(&status) && ref1 != nullptr)
            ref2 = referenceKey(broker, path, role2, &status);

        if (statusOk(&status) && ref1 != nullptr && ref2 != nullptr) {
            // An answer of 0 means not found only while the status is OK. If the check itself
            // failed, its own error must stay and not be replaced by the not-found text.
            if (verifyObject(broker, context, ref1, model1, &filer1, &status) == 0 &&
                statusOk(&status))
                raiseCMPIError(broker, &status, CMPI_RC_ERR_NOT_FOUND, firstMissing);
            if (statusOk(&status) &&
                verifyObject(broker, context, ref2, model2, &filer2, &status) == 0 &&
                statusOk(&status))
                raiseCMPIError(broker, &status, CMPI_RC_ERR_NOT_FOUND, secondMissing);

            // Two objects that exist form an association only when the first
            // one's side relates the second to it.
            if (statusOk(&status)) {
                // KVR_RELATED_OBJECTS asks for the far objects themselves, which can be compared
                // with ref2; association paths could not, since they are of the association's
                // class. Without a callback, model2 is asked with null filters.
                CMPIArray *related =
                    relatedOfFirst != nullptr
                        ? relatedOfFirst(broker, context, ref1, filer1, KVR_RELATED_OBJECTS, &status)
                        : getPathsFromGivenPath(broker, context, ref1, filer1, nullptr, nullptr,
                                                KVR_RELATED_OBJECTS, model2, assocClass, role1,
                                                role2, &status);
                bool found = false;
                CMPICount size = 0;
                if (statusOk(&status) && related != nullptr && arraySize(related, &size, &status)) {
                    for (CMPICount i = 0; i < size && !found && statusOk(&status); ++i) {
                        CMPIData d;
                        if (!readElement(related, i, &d, &status))
                            break;
                        // The search stops at the first match. An empty slot gives a null path
                        // from refOf() and is passed over.
                        found = refOf(d) != nullptr && sameObjectPath(refOf(d), ref2);
                    }
                }
                freeCMPIArray(related);
                if (statusOk(&status) && !found)
                    raiseCMPIError(broker, &status, CMPI_RC_ERR_NOT_FOUND, secondMissing);
            }

            if (statusOk(&status)) {
                inst = newAssociationInstFromKeys(&status, broker, path, assocClass, role1, ref1,
                                                  role2, ref2, properties);
                if (statusOk(&status) && inst == nullptr)
                    raiseCMPIError(broker, &status, CMPI_RC_ERR_FAILED, "Insufficient memory");
            }
            // The check gets filer2, the filer found with the second object, while the search for
            // related objects above worked with filer1.
            if (statusOk(&status) && check != nullptr)
                check(broker, context, &status, filer2, properties, inst);
            if (statusOk(&status))
                assignStatus(&status, result->ft->returnInstance(result, inst));
        }

        // All ways through the body meet here. The five pointers start as null, so whatever an
        // early failure left unset is still null at this point.
        release(inst);
        release(ref1);
        release(ref2);
        freeFiler(filer1);
        freeFiler(filer2);
        done(result);
        return status;
    });
}

} // namespace

extern "C" {

/* ---- Builders and tests ---- */

CMPIObjectPath *newAssociationPathFromKeys(CMPIStatus *status, const CMPIBroker *broker,
                                           const CMPIObjectPath *nsPath, const char *assocClass,
                                           const char *role1, const CMPIObjectPath *ref1,
                                           const char *role2, const CMPIObjectPath *ref2) {
    // Makes a path of the association class and adds the two references as its keys. If a key
    // cannot be added, the unfinished path is still returned along with the failed status, so
    // callers test the status as well as the pointer and release the path in either case.
    CMPIObjectPath *op = createCMPIObjectPath(broker, status, nsPath, assocClass);
    if (op == nullptr || !statusOk(status))
        return op;
    CMPIValue v;
    std::memset(&v, 0, sizeof v);
    // CMPIValue has only a non-const pointer for a path, hence the cast on a reference that the
    // caller passed as const.
    v.ref = const_cast<CMPIObjectPath *>(ref1);
    assignStatus(status, op->ft->addKey(op, role1, &v, CMPI_ref));
    if (!statusOk(status))
        return op;
    v.ref = const_cast<CMPIObjectPath *>(ref2);
    assignStatus(status, op->ft->addKey(op, role2, &v, CMPI_ref));
    return op;
}

// Builds the key path first, makes the instance from it and then sets the two references as
// properties. A failure while setting a property returns the instance together with a failed
// status, so a caller must release it even then. A failed path gives null.
CMPIInstance *newAssociationInstFromKeys(CMPIStatus *status, const CMPIBroker *broker,
                                         const CMPIObjectPath *nsPath, const char *assocClass,
                                         const char *role1, const CMPIObjectPath *ref1,
                                         const char *role2, const CMPIObjectPath *ref2,
                                         const char **properties) {
    CMPIObjectPath *op =
        newAssociationPathFromKeys(status, broker, nsPath, assocClass, role1, ref1, role2, ref2);
    if (op == nullptr || !statusOk(status)) {
        release(op);
        return nullptr;
    }
    CMPIInstance *inst = newCMPIInstance(broker, op, status, properties);
    if (inst != nullptr && statusOk(status)) {
        CMPIValue v;
        std::memset(&v, 0, sizeof v);
        // The property list filters only what is set here; both references are already keys of op.
        // With a list that names only role1, role2 is still in the path but is not set as a
        // property by this function.
        if (isPropertyPresent(role1, properties)) {
            v.ref = const_cast<CMPIObjectPath *>(ref1);
            assignStatus(status, inst->ft->setProperty(inst, role1, &v, CMPI_ref));
        }
        if (statusOk(status) && isPropertyPresent(role2, properties)) {
            v.ref = const_cast<CMPIObjectPath *>(ref2);
            assignStatus(status, inst->ft->setProperty(inst, role2, &v, CMPI_ref));
        }
    }
    // The path served only to make the instance and is released after success and failure alike.
    release(op);
    return inst;
}

// Adds two uint16 values to an association between the fixed roles ManagedElement and SettingData,
// each only if the property list admits it. isCurrent and isDefault are neighbours of the same
// type, so swapped arguments would compile unnoticed. A non-null return can come with a failed
// status and still has to be released.
CMPIInstance *settingDataInstFromKeys(const CMPIBroker *broker, CMPIStatus *status,
                                      const Filer *filer, const CMPIObjectPath *nsPath,
                                      const CMPIObjectPath *managedElement,
                                      const CMPIObjectPath *settingData, const char **properties,
                                      const char *assocClass, CMPIUint16 isCurrent,
                                      CMPIUint16 isDefault) {
    (void)filer;
    CMPIInstance *inst =
        newAssociationInstFromKeys(status, broker, nsPath, assocClass, "ManagedElement",
                                   managedElement, "SettingData", settingData, properties);
    if (inst == nullptr)
        return nullptr;
    CMPIValue v;
    std::memset(&v, 0, sizeof v);
    if (statusOk(status) && isPropertyPresent("IsDefault", properties)) {
        v.uint16 = isDefault;
        assignStatus(status, inst->ft->setProperty(inst, "IsDefault", &v, CMPI_uint16));
    }
    if (statusOk(status) && isPropertyPresent("IsCurrent", properties)) {
        v.uint16 = isCurrent;
        assignStatus(status, inst->ft->setProperty(inst, "IsCurrent", &v, CMPI_uint16));
    }
    return inst;
}

// Takes the end's own role first and the requested one second, the reverse of the order
// passesStringFilter() is called with. A null request means no filter and passes any role.
int passesRoleFilter(const char *role, const char *requestedRole) {
    if (requestedRole == nullptr)
        return 1;
    return passesStringFilter(requestedRole, role) ? 1 : 0;
}

// Asks the broker, so subclasses of className count too, in contrast to classIsExact(). A 0 can
// mean no, a null argument or a failed query; only the failed query sets the status, so callers
// need to test it.
int classIsA(CMPIStatus *status, const CMPIBroker *broker, const CMPIObjectPath *path,
             const char *className) {
    if (path == nullptr || className == nullptr)
        return 0;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIBoolean is = broker->eft->classPathIsA(broker, path, className, &local);
    if (local.rc != CMPI_RC_OK) {
        assignStatus(status, local);
        return 0;
    }
    dropStatus(local);
    return is ? 1 : 0;
}

// Compares the path's own class name without asking the broker about inheritance. An object of a
// subclass therefore gives 0, and sourceEnd() assigns it to no end.
int classIsExact(CMPIStatus *status, const char *className, const CMPIObjectPath *path) {
    (void)status;
    if (className == nullptr || path == nullptr)
        return 0;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIString *name = path->ft->getClassName(path, &local);
    dropStatus(local);
    const char *chars = charsOf(name);
    int same = (chars != nullptr && strCompare(chars, className) == 0) ? 1 : 0;
    release(name);
    return same;
}

// Loads the model for one call, asks its mExists() and unloads it. It returns 0 for an absent
// object as well as for a failure, so callers need the status to tell the two apart. A filer
// written to *filer is the caller's to free, even with a 0 answer.
int verifyObject(const CMPIBroker *broker, const CMPIContext *context,
                 const CMPIObjectPath *path, const char *modelLib, Filer **filer,
                 CMPIStatus *status) {
    return kvr::guardValue(broker, status, 0, [&] {
        if (filer != nullptr)
            *filer = nullptr;
        KStatus load;
        InstImpl impl = KVRLoadInstanceImpl(modelLib, &load.s);
        if (impl.mHandle == nullptr) {
            raiseCMPIErrorKALIX(broker, status, &load.s);
            return 0;
        }
        Filer *mine = nullptr;
        // If the caller wants no filer, the model writes it to mine, which is freed right after;
        // otherwise mine stays null.
        int answer = impl.mExists(broker, context, path, filer != nullptr ? filer : &mine);
        freeFiler(mine);
        KStatus unload;
        // Unlike in the given-path functions, a failed unload counts here: it turns even a
        // positive answer into 0 with an error.
        if (!KVRUnloadInstanceImpl(impl, &unload.s)) {
            raiseCMPIErrorKALIX(broker, status, &unload.s);
            return 0;
        }
        return answer;
    });
}

/* ---- Given-path functions ---- */

CMPIArray *getPathsFromGivenPath(const CMPIBroker *broker, const CMPIContext *context,
                                 const CMPIObjectPath *source, const Filer *filer, void *filter1,
                                 void *filter2, int addAssoc, const char *otherModel,
                                 const char *assocClass, const char *sourceRole,
                                 const char *otherRole, CMPIStatus *status) {
    // No check and no property list are passed. assocClass and the roles matter only with
    // KVR_ADD_ASSOCIATION.
    return fromGivenPath(broker, context, source, filer, filter1, filter2, addAssoc, false,
                         nullptr, otherModel, assocClass, sourceRole, otherRole, nullptr,
                         nullptr, status);
}

CMPIArray *getExtendedPathsFromGivenPath(const CMPIBroker *broker, const CMPIContext *context,
                                         const CMPIObjectPath *source, const Filer *filer,
                                         void *filter1, void *filter2, int addAssoc,
                                         const char *otherModel, const char *assocClass,
                                         const char *sourceRole, const char *otherRole,
                                         KVRAssocPathCheck check, CMPIStatus *status) {
    // The check runs on each new association path before it is stored. It is not called when
    // related objects are asked, even if one is given.
    return fromGivenPath(broker, context, source, filer, filter1, filter2, addAssoc, false,
                         nullptr, otherModel, assocClass, sourceRole, otherRole, check, nullptr,
                         status);
}

CMPIArray *getInstancesFromGivenPath(const CMPIBroker *broker, const CMPIContext *context,
                                     const CMPIObjectPath *source, const Filer *filer,
                                     void *filter1, void *filter2, int addAssoc,
                                     const char **properties, const char *otherModel,
                                     const char *assocClass, const char *sourceRole,
                                     const char *otherRole, CMPIStatus *status) {
    // For associations the model is still asked for paths, from which the instances are built; its
    // mGetInstances() is used only when the related objects themselves are wanted.
    return fromGivenPath(broker, context, source, filer, filter1, filter2, addAssoc, true,
                         properties, otherModel, assocClass, sourceRole, otherRole, nullptr,
                         nullptr, status);
}

CMPIArray *getExtendedInstancesFromGivenPath(const CMPIBroker *broker,
                                             const CMPIContext *context,
                                             const CMPIObjectPath *source, const Filer *filer,
                                             void *filter1, void *filter2, int addAssoc,
                                             const char **properties, const char *otherModel,
                                             const char *assocClass, const char *sourceRole,
                                             const char *otherRole, KVRAssocInstanceCheck check,
                                             CMPIStatus *status) {
    // The check goes into the last of the two check slots. The path slot before it stays null,
    // since no association paths are stored in this mode.
    return fromGivenPath(broker, context, source, filer, filter1, filter2, addAssoc, true,
                         properties, otherModel, assocClass, sourceRole, otherRole, nullptr,
                         check, status);
}

/* ---- Request functions ---- */

CMPIStatus enumerateAssociations(const CMPIBroker *broker, const CMPIContext *context,
                                 const CMPIResult *result, const CMPIObjectPath *path,
                                 int withInstances, const char **properties,
                                 const char *modelLib, KVRAssocPathsCallback pathsCallback,
                                 KVRAssocInstancesCallback instancesCallback) {
    return enumerateWorker(broker, context, result, nullptr, path, withInstances, properties,
                           modelLib, pathsCallback, instancesCallback, kEngineForm);
}

CMPIStatus enumerateAssociationsInForm(const CMPIBroker *broker, const CMPIContext *context,
                                       const CMPIResult *result, const CMPIObjectPath *path,
                                       int withInstances, const char **properties,
                                       const char *modelLib, KVRAssocPathsCallback pathsCallback,
                                       KVRAssocInstancesCallback instancesCallback,
                                       const KVRAssocForm *form) {
    // A null form falls back to the engine's own order, in which a filer that fails ends the
    // enumeration.
    return enumerateWorker(broker, context, result, nullptr, path, withInstances, properties,
                           modelLib, pathsCallback, instancesCallback,
                           form != nullptr ? *form : kEngineForm);
}

CMPIStatus enumerateAssociationsWithArray(const CMPIBroker *broker, const CMPIContext *context,
                                          CMPIArray **out, const CMPIObjectPath *path,
                                          int withInstances, const char **properties,
                                          const char *modelLib,
                                          KVRAssocPathsCallback pathsCallback,
                                          KVRAssocInstancesCallback instancesCallback) {
    // With a null result nothing is delivered or ended. On success *out belongs to the caller, and
    // it stays null if nothing was found.
    return enumerateWorker(broker, context, nullptr, out, path, withInstances, properties,
                           modelLib, pathsCallback, instancesCallback, kEngineForm);
}

CMPIStatus associationReferences(const CMPIBroker *broker, const CMPIContext *context,
                                 const CMPIResult *result, const CMPIObjectPath *source,
                                 const char *resultClass, const char *role, int withInstances,
                                 const char **properties, const char *class1, const char *class2,
                                 const char *model1, const char *model2, const char *role1,
                                 const char *role2, KVRAssocInstancesCallback instancesCallback1,
                                 KVRAssocInstancesCallback instancesCallback2,
                                 KVRAssocPathsCallback pathsCallback1,
                                 KVRAssocPathsCallback pathsCallback2) {
    return kvr::guardRequest(broker, result, [&](const CMPIResult *result) {
        (void)resultClass;
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        // Both callbacks of each end are filled in, because relatedOfSource() chooses between them
        // by withInstances.
        const End end1 = {class1, model1, role1, pathsCallback1, instancesCallback1};
        const End end2 = {class2, model2, role2, pathsCallback2, instancesCallback2};
        CMPIArray *array = nullptr;
        int which = sourceEnd(&status, source, class1, class2);
        if (which != 0) {
            const End &src = which == 1 ? end1 : end2;
            // Only the source's role is tested, as this request has no resultRole and so no filter
            // on the far end.
            if (passesRoleFilter(src.role, role))
                array = relatedOfSource(broker, context, source, src, KVR_ADD_ASSOCIATION,
                                        withInstances != 0, properties, &status);
        }
        // After a failure nothing is delivered, but the array is still freed and the result still
        // ended below.
        if (statusOk(&status))
            returnArray(array, result, withInstances ? CMPI_instanceA : CMPI_refA, &status);
        freeCMPIArray(array);
        done(result);
        return status;
    });
}

CMPIStatus associationAssociatorNames(const CMPIBroker *broker, const CMPIContext *context,
                                      const CMPIResult *result, const CMPIObjectPath *source,
                                      const char *resultClass, const char *role,
                                      const char *resultRole, const char *class1,
                                      const char *class2, const char *model1,
                                      const char *model2, const char *role1, const char *role2,
                                      KVRAssocPathsCallback pathsCallback1,
                                      KVRAssocPathsCallback pathsCallback2) {
    // The instance callbacks stay null: with withInstances false, relatedOfSource() looks only at
    // the paths callback.
    const End end1 = {class1, model1, role1, pathsCallback1, nullptr};
    const End end2 = {class2, model2, role2, pathsCallback2, nullptr};
    return associatorsWorker(broker, context, result, source, resultClass, role, resultRole,
                             false, nullptr, end1, end2);
}

CMPIStatus associationAssociators(const CMPIBroker *broker, const CMPIContext *context,
                                  const CMPIResult *result, const CMPIObjectPath *source,
                                  const char *resultClass, const char *role,
                                  const char *resultRole, const char **properties,
                                  const char *class1, const char *class2, const char *model1,
                                  const char *model2, const char *role1, const char *role2,
                                  KVRAssocInstancesCallback instancesCallback1,
                                  KVRAssocInstancesCallback instancesCallback2) {
    // The mirror case of the names request: only the instance callbacks are needed here, so the
    // paths callbacks stay null.
    const End end1 = {class1, model1, role1, nullptr, instancesCallback1};
    const End end2 = {class2, model2, role2, nullptr, instancesCallback2};
    return associatorsWorker(broker, context, result, source, resultClass, role, resultRole,
                             true, properties, end1, end2);
}

CMPIStatus getAssociationInstance(const CMPIBroker *broker, const CMPIContext *context,
                                  const CMPIResult *result, const CMPIObjectPath *path,
                                  const char **properties, const char *assocClass,
                                  const char *model1, const char *model2, const char *role1,
                                  const char *role2) {
    // With no callback given, the relation is tested by asking model2 for what is related to the
    // first object.
    return associationInstanceWorker(broker, context, result, path, properties, assocClass,
                                     model1, model2, role1, role2, nullptr, nullptr, kEngineForm);
}

CMPIStatus getExtendedAssociationInstance(const CMPIBroker *broker, const CMPIContext *context,
                                          const CMPIResult *result, const CMPIObjectPath *path,
                                          const char **properties, const char *assocClass,
                                          const char *model1, const char *model2,
                                          const char *role1, const char *role2,
                                          KVRAssocInstanceCheck check) {
    // The check sees the finished instance just before it is returned, and a failed status from it
    // keeps the instance from being delivered.
    return associationInstanceWorker(broker, context, result, path, properties, assocClass,
                                     model1, model2, role1, role2, nullptr, check, kEngineForm);
}

CMPIStatus getRelatedAssociationInstance(const CMPIBroker *broker, const CMPIContext *context,
                                         const CMPIResult *result, const CMPIObjectPath *path,
                                         const char **properties, const char *assocClass,
                                         const char *model1, const char *model2,
                                         const char *role1, const char *role2,
                                         KVRAssocPathsCallback relatedOfFirst,
                                         KVRAssocInstanceCheck check) {
    // relatedOfFirst replaces the default search through model2. model2 is still needed to confirm
    // that the second object exists.
    return associationInstanceWorker(broker, context, result, path, properties, assocClass,
                                     model1, model2, role1, role2, relatedOfFirst, check,
                                     kEngineForm);
}

CMPIStatus getRelatedAssociationInstanceInForm(
    const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
    const CMPIObjectPath *path, const char **properties, const char *assocClass,
    const char *model1, const char *model2, const char *role1, const char *role2,
    KVRAssocPathsCallback relatedOfFirst, KVRAssocInstanceCheck check, const KVRAssocForm *form) {
    return associationInstanceWorker(broker, context, result, path, properties, assocClass,
                                     model1, model2, role1, role2, relatedOfFirst, check,
                                     form != nullptr ? *form : kEngineForm);
}

// Ends the result after delivery, so it has to be the last step of a request.
// applyResultClassStatus() leaves the result open for more objects.
CMPIStatus applyResultClass(const CMPIBroker *broker, const CMPIContext *context,
                            const CMPIResult *result, CMPIArray *array, CMPIType arrayType,
                            const char *resultClass) {
    return kvr::guardRequest(broker, result, [&](const CMPIResult *result) {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        applyResultClassStatus(broker, context, result, array, arrayType, resultClass, &status);
        done(result);
        return status;
    });
}

// Delivers the elements whose class is resultClass or derived from it. A null array delivers
// nothing and a null resultClass delivers everything. On each way out the input array stays with
// the caller, who frees it.
void applyResultClassStatus(const CMPIBroker *broker, const CMPIContext *context,
                            const CMPIResult *result, CMPIArray *array, CMPIType arrayType,
                            const char *resultClass, CMPIStatus *status) {
    if (array == nullptr)
        return;
    if (resultClass == nullptr) {
        returnArray(array, result, arrayType, status);
        return;
    }
    CMPIArray *kept = nullptr;
    CMPICount size = 0;
    createSimilarArray(broker, context, array, arrayType, &kept, &size, status);
    if (!statusOk(status) || kept == nullptr) {
        if (statusOk(status))
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        releaseArrayOnly(kept);
        return;
    }
    // next counts only kept elements, so they fill the new array from the front. Of three elements
    // with the second filtered out, input 0 goes to slot 0 and input 2 to slot 1, and slot 2 stays
    // empty.
    CMPICount next = 0;
    for (CMPICount i = 0; i < size && statusOk(status); ++i) {
        CMPIData d;
        if (!readElement(array, i, &d, status))
            break;
        CMPIValue v;
        std::memset(&v, 0, sizeof v);
        if (arrayType == CMPI_refA) {
            CMPIObjectPath *op = refOf(d);
            // A failed class query looks like a mismatch here, but it has set the status, so the
            // loop ends at its next test.
            if (op == nullptr || !classIsA(status, broker, op, resultClass))
                continue;
            v.ref = op;
            assignStatus(status, kept->ft->setElementAt(kept, next++, &v, CMPI_ref));
        } else if (arrayType == CMPI_instanceA) {
            CMPIInstance *inst = instOf(d);
            if (inst == nullptr)
                continue;
            CMPIStatus local = {CMPI_RC_OK, nullptr};
            // The class test works on paths, so the instance's path is fetched for it and released
            // as soon as the answer is known.
            CMPIObjectPath *op = inst->ft->getObjectPath(inst, &local);
            dropStatus(local);
            bool keep = op != nullptr && classIsA(status, broker, op, resultClass);
            release(op);
            if (!keep)
                continue;
            v.inst = inst;
            assignStatus(status, kept->ft->setElementAt(kept, next++, &v, CMPI_instance));
        }
    }
    returnArray(kept, result, arrayType, status);
    // The kept elements still belong to the input array.
    releaseArrayOnly(kept);
}

// Reads a reference property and lets maker turn the path into an element. Null comes back without
// a new error if the property is null, holds no reference or no maker is given. The reference is
// released before the return, so a maker must not keep the bare path pointer in what it returns.
void *retrieveDataFromInstanceProperty(const CMPIBroker *broker, const CMPIInstance *instance,
                                       const char *name, KVRAssocElementMaker maker,
                                       CMPIStatus *status) {
    if (instance == nullptr)
        return nullptr;
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIData d = instance->ft->getProperty(instance, name, &local);
    assignStatus(status, local);
    void *element = nullptr;
    if (statusOk(status) && !isNullData(d) && d.type == CMPI_ref && d.value.ref != nullptr &&
        maker != nullptr)
        element = maker(broker, status, d.value.ref, 0);
    if (plainState(d.state) == CMPI_goodValue && d.type == CMPI_ref)
        release(d.value.ref);
    return element;
}

// Compares the class names without regard to case and then the keys by name. Namespace and host
// are not looked at, so paths that differ only there count as the same object. A null on either
// side gives 0, even if both are null.
int sameObjectPath(const CMPIObjectPath *a, const CMPIObjectPath *b) {
    if (a == nullptr || b == nullptr)
        return 0;
    CMPIString *ca = a->ft->getClassName(a, nullptr);
    CMPIString *cb = b->ft->getClassName(b, nullptr);
    const char *na = charsOf(ca), *nb = charsOf(cb);
    bool same = na != nullptr && nb != nullptr && strcasecmp(na, nb) == 0;
    release(ca);
    release(cb);
    if (!same)
        return 0;
    // With equal counts it is enough to find each key of a in b, in whatever order b holds them.
    // Without the count test, a path with one key would match another that has this key and a
    // second one. Two paths of the same class without keys are equal.
    CMPICount count = a->ft->getKeyCount(a, nullptr);
    if (count != b->ft->getKeyCount(b, nullptr))
        return 0;
    for (CMPICount i = 0; i < count && same; ++i) {
        CMPIString *keyName = nullptr;
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        CMPIData da = a->ft->getKeyAt(a, i, &keyName, &local);
        bool read = local.rc == CMPI_RC_OK && charsOf(keyName) != nullptr;
        dropStatus(local);
        CMPIData db;
        std::memset(&db, 0, sizeof db);
        if (read) {
            // The lookup uses the text inside keyName, so that string is released only at the end
            // of the pass.
            db = b->ft->getKey(b, charsOf(keyName), &local);
            read = local.rc == CMPI_RC_OK;
            dropStatus(local);
        }
        same = read && sameData(da, db);
        releaseData(da);
        // db holds a fetched value only if both reads worked; in other cases there is nothing of
        // b's to release.
        if (read)
            releaseData(db);
        release(keyName);
    }
    return same ? 1 : 0;
}

} // extern "C"
