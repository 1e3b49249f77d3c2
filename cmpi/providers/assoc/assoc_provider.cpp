// The association provider framework: MI tables, factories, first-call
// initialisation and MI functions of one association library, all driven by
// the library's wiring row. Linked statically into every association library,
// so each library keeps its own broker, mutex and tables.
#include "assoc_provider.h"

#include <kvr_guards.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace kvr::assoc {
namespace {

std::atomic<const CMPIBroker *> gBroker{nullptr};
std::once_flag initMutOnce;
CMPI_MUTEX_TYPE initMut = nullptr;
bool bDone = false;

bool ok(const CMPIStatus &s) { return s.rc == CMPI_RC_OK; }

void done(const CMPIResult *result) { kvr::endResult(result); }

using kvr::release;

const EndWiring &endOf(int end) { return end == 2 ? wiring().end2 : wiring().end1; }

// ---- End callbacks handed to the engine ---------------------------------------

CMPIArray *pathsEnd1(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *s,
                     const Filer *f, int addAssoc, CMPIStatus *st) {
    return pathsFromEnd(1, b, c, s, f, addAssoc, st);
}
CMPIArray *pathsEnd2(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *s,
                     const Filer *f, int addAssoc, CMPIStatus *st) {
    return pathsFromEnd(2, b, c, s, f, addAssoc, st);
}
CMPIArray *instancesEnd1(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *s,
                         const Filer *f, int addAssoc, const char **p, CMPIStatus *st) {
    return instancesFromEnd(1, b, c, s, f, addAssoc, p, st);
}
CMPIArray *instancesEnd2(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *s,
                         const Filer *f, int addAssoc, const char **p, CMPIStatus *st) {
    return instancesFromEnd(2, b, c, s, f, addAssoc, p, st);
}

// The callbacks of an end as the row has them: its own, else the framework's.
KVRAssocPathsCallback pathsCallback(int end) {
    const EndWiring &e = endOf(end);
    if (e.paths != nullptr)
        return e.paths;
    return end == 2 ? pathsEnd2 : pathsEnd1;
}
KVRAssocInstancesCallback instancesCallback(int end) {
    const EndWiring &e = endOf(end);
    if (e.instances != nullptr)
        return e.instances;
    return end == 2 ? instancesEnd2 : instancesEnd1;
}

// ---- The written-out form --------------------------------------------------

// Enumeration: the filer list is taken before the model is loaded, so a
// missing list is reported without a load.
CMPIStatus writtenOutEnumerate(const CMPIBroker *b, const CMPIContext *context,
                               const CMPIResult *result, const CMPIObjectPath *path,
                               bool withInstances, const char **properties) {
    const Wiring &w = wiring();
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    KVRList *filers = getFilers(&status, b);
    if (!ok(status)) {
        done(result);
        return status;
    }
    kvr::InstanceModel model(endOf(w.enumerated).model);
    const InstImpl &impl = *model;
    if (!model.loaded()) {
        raiseCMPIErrorKALIX(b, &status, model.status().get());
        freeFilers(filers);
        done(result);
        return status;
    }
    for (KVRListIter *pos = KVRList_getFirst(filers); pos != nullptr && ok(status);
         pos = KVRList_getNext(filers, pos)) {
        const Filer *filer = static_cast<const Filer *>(KVRList_getElement(pos));
        CMPIArray *names = impl.mEnumInstNames(b, context, &status, path, filer);
        CMPICount size = 0;
        if (ok(status) && names != nullptr) {
            CMPIStatus local = {CMPI_RC_OK, nullptr};
            size = names->ft->getSize(names, &local);
            if (!ok(local)) {
                size = 0;
                status = local;
            }
        }
        for (CMPICount i = 0; i < size && ok(status); ++i) {
            CMPIStatus local = {CMPI_RC_OK, nullptr};
            CMPIData d = names->ft->getElementAt(names, i, &local);
            if (!ok(local)) {
                status = local;
                break;
            }
            if (d.type != CMPI_ref || (d.state & CMPI_nullValue) != 0 || d.value.ref == nullptr)
                continue;
            CMPIArray *found =
                withInstances
                    ? instancesCallback(w.enumerated)(b, context, d.value.ref, filer,
                                                      KVR_ADD_ASSOCIATION, properties, &status)
                    : pathsCallback(w.enumerated)(b, context, d.value.ref, filer,
                                                  KVR_ADD_ASSOCIATION, &status);
            if (ok(status))
                returnArray(found, result, withInstances ? CMPI_instanceA : CMPI_refA, &status);
            freeCMPIArray(found);
        }
        freeCMPIArray(names);
    }
    model.unload();
    freeFilers(filers);
    done(result);
    return status;
}

// A reference key; NULL (status OK) for one that reads as NULL. A set key of
// another type is a type mismatch: getObjectPathKey passes good values as
// they are.
CMPIObjectPath *referenceKey(const CMPIBroker *b, const CMPIObjectPath *path, const char *role,
                             CMPIStatus *status) {
    CMPIData d = getObjectPathKey(b, status, path, role, CMPI_ref);
    if (status->rc != CMPI_RC_OK)
        return nullptr;
    if (d.type != CMPI_ref) {
        if (d.type == CMPI_string)
            release(d.value.string);
        raiseCMPIError(b, status, CMPI_RC_ERR_FAILED, "Required Key type mismatch");
        return nullptr;
    }
    return d.value.ref;
}

// getInstance: both references must name existing, related objects; the
// row's messages tell which one is missing.
CMPIStatus writtenOutGetInstance(const CMPIBroker *b, const CMPIContext *context,
                                 const CMPIResult *result, const CMPIObjectPath *path,
                                 const char **properties) {
    const Wiring &w = wiring();
    const int firstEnd = w.getInstanceEnd2First ? 2 : 1;
    const EndWiring &first = endOf(firstEnd);
    const EndWiring &second = endOf(firstEnd == 1 ? 2 : 1);
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    CMPIObjectPath *ref1 = nullptr, *ref2 = nullptr;
    Filer *filer1 = nullptr, *filer2 = nullptr;
    CMPIInstance *inst = nullptr;

    ref1 = referenceKey(b, path, first.role, &status);
    if (ok(status) && ref1 != nullptr)
        ref2 = referenceKey(b, path, second.role, &status);
    if (ok(status) && ref1 != nullptr && ref2 != nullptr) {
        if (verifyObject(b, context, ref1, first.model, &filer1, &status) == 0 && ok(status))
            raiseCMPIError(b, &status, CMPI_RC_ERR_NOT_FOUND, w.writtenOut->firstMissing);
        if (ok(status) && verifyObject(b, context, ref2, second.model, &filer2, &status) == 0 &&
            ok(status))
            raiseCMPIError(b, &status, CMPI_RC_ERR_NOT_FOUND, w.writtenOut->secondMissing);
        if (ok(status)) {
            CMPIArray *related = pathsCallback(firstEnd)(b, context, ref1, filer1,
                                                         KVR_RELATED_OBJECTS, &status);
            bool found = false;
            CMPICount size = 0;
            if (ok(status) && related != nullptr)
                size = related->ft->getSize(related, nullptr);
            for (CMPICount i = 0; i < size && !found; ++i) {
                CMPIData e = related->ft->getElementAt(related, i, nullptr);
                found = e.type == CMPI_ref && (e.state & CMPI_nullValue) == 0 &&
                        sameObjectPath(e.value.ref, ref2) != 0;
            }
            freeCMPIArray(related);
            if (ok(status) && !found)
                raiseCMPIError(b, &status, CMPI_RC_ERR_NOT_FOUND, w.writtenOut->secondMissing);
        }
        if (ok(status)) {
            inst = newAssociationInstFromKeys(&status, b, path, w.assocClass, first.role, ref1,
                                              second.role, ref2, properties);
            if (ok(status) && inst == nullptr)
                raiseCMPIError(b, &status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        }
        if (ok(status) && w.instanceCheck != nullptr)
            w.instanceCheck(b, context, &status, filer2, properties, inst);
        if (ok(status)) {
            CMPIStatus returned = result->ft->returnInstance(result, inst);
            if (!ok(returned))
                status = returned;
            else if (returned.msg != nullptr)
                returned.msg->ft->release(returned.msg);
        }
    }
    release(inst);
    release(ref1);
    release(ref2);
    freeFiler(filer1);
    freeFiler(filer2);
    done(result);
    return status;
}

// References: the source's end by its exact class, the role, the source's
// existence, then that end's callback with association objects.
CMPIStatus writtenOutReferences(const CMPIBroker *b, const CMPIContext *context,
                                const CMPIResult *result, const CMPIObjectPath *source,
                                const char *role, bool withInstances, const char **properties) {
    const Wiring &w = wiring();
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    int end = classIsExact(&status, w.end1.className, source)   ? 1
              : classIsExact(&status, w.end2.className, source) ? 2
                                                                 : 0;
    CMPIArray *array = nullptr;
    if (end != 0 && passesRoleFilter(endOf(end).role, role)) {
        Filer *filer = nullptr;
        if (verifyObject(b, context, source, endOf(end).model, &filer, &status) != 0 &&
            ok(status))
            array = withInstances
                        ? instancesCallback(end)(b, context, source, filer, KVR_ADD_ASSOCIATION,
                                                 properties, &status)
                        : pathsCallback(end)(b, context, source, filer, KVR_ADD_ASSOCIATION,
                                             &status);
        freeFiler(filer);
    }
    if (ok(status))
        returnArray(array, result, withInstances ? CMPI_instanceA : CMPI_refA, &status);
    freeCMPIArray(array);
    done(result);
    return status;
}

// ---- MI functions ------------------------------------------------------------

CMPIStatus miEnumInstanceNames(CMPIInstanceMI *, const CMPIContext *context,
                               const CMPIResult *result, const CMPIObjectPath *path) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.enumInstanceNames != nullptr)
            return w.own.enumInstanceNames(broker(), context, result, path);
        if (w.writtenOut != nullptr)
            return writtenOutEnumerate(broker(), context, result, path, false, nullptr);
        return enumerateAssociations(broker(), context, result, path, 0, nullptr,
                                     endOf(w.enumerated).model, pathsCallback(w.enumerated), nullptr);
    });
}

CMPIStatus miEnumInstances(CMPIInstanceMI *, const CMPIContext *context, const CMPIResult *result,
                           const CMPIObjectPath *path, const char **properties) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.enumInstances != nullptr)
            return w.own.enumInstances(broker(), context, result, path, properties);
        if (w.writtenOut != nullptr)
            return writtenOutEnumerate(broker(), context, result, path, true, properties);
        return enumerateAssociations(broker(), context, result, path, 1, properties,
                                     endOf(w.enumerated).model, nullptr,
                                     instancesCallback(w.enumerated));
    });
}

CMPIStatus miGetInstance(CMPIInstanceMI *, const CMPIContext *context, const CMPIResult *result,
                         const CMPIObjectPath *path, const char **properties) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.getInstance != nullptr)
            return w.own.getInstance(broker(), context, result, path, properties);
        if (w.writtenOut != nullptr)
            return writtenOutGetInstance(broker(), context, result, path, properties);
        const int firstEnd = w.getInstanceEnd2First ? 2 : 1;
        const EndWiring &first = endOf(firstEnd);
        const EndWiring &second = endOf(firstEnd == 1 ? 2 : 1);
        return getRelatedAssociationInstance(broker(), context, result, path, properties,
                                             w.assocClass, first.model, second.model, first.role,
                                             second.role, pathsCallback(firstEnd), w.instanceCheck);
    });
}

CMPIStatus miUnsupportedCreate(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                               const CMPIObjectPath *, const CMPIInstance *) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        done(result);
        return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
    });
}
CMPIStatus miUnsupportedModify(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                               const CMPIObjectPath *, const CMPIInstance *, const char **) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        done(result);
        return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
    });
}
CMPIStatus miUnsupportedDelete(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                               const CMPIObjectPath *) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        done(result);
        return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
    });
}
CMPIStatus miUnsupportedQuery(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                              const CMPIObjectPath *, const char *, const char *) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        done(result);
        return CMPIStatus{CMPI_RC_ERR_NOT_SUPPORTED, nullptr};
    });
}

CMPIStatus miInstCleanup(CMPIInstanceMI *, const CMPIContext *context, CMPIBoolean terminating) {
    return kvr::guardStatus(broker(), [&] {
        if (wiring().instCleanup != nullptr)
            return wiring().instCleanup(broker(), context, terminating);
        return CMPIStatus{CMPI_RC_OK, nullptr};
    });
}

CMPIStatus miAssocCleanup(CMPIAssociationMI *, const CMPIContext *context,
                          CMPIBoolean terminating) {
    return kvr::guardStatus(broker(), [&] {
        if (wiring().assocCleanup != nullptr)
            return wiring().assocCleanup(broker(), context, terminating);
        return CMPIStatus{CMPI_RC_OK, nullptr};
    });
}

// The association class argument is not read: the CIMOM routes by it.
CMPIStatus miAssociators(CMPIAssociationMI *, const CMPIContext *context,
                         const CMPIResult *result, const CMPIObjectPath *path, const char *,
                         const char *resultClass, const char *role, const char *resultRole,
                         const char **properties) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.associators != nullptr)
            return w.own.associators(broker(), context, result, path, resultClass, role, resultRole,
                                     properties);
        return associationAssociators(broker(), context, result, path, resultClass, role,
                                      resultRole, properties, w.end1.className, w.end2.className,
                                      w.end1.model, w.end2.model, w.end1.role, w.end2.role,
                                      instancesCallback(1), instancesCallback(2));
    });
}

CMPIStatus miAssociatorNames(CMPIAssociationMI *, const CMPIContext *context,
                             const CMPIResult *result, const CMPIObjectPath *path, const char *,
                             const char *resultClass, const char *role,
                             const char *resultRole) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.associatorNames != nullptr)
            return w.own.associatorNames(broker(), context, result, path, resultClass, role,
                                         resultRole);
        return associationAssociatorNames(broker(), context, result, path, resultClass, role,
                                          resultRole, w.end1.className, w.end2.className,
                                          w.end1.model, w.end2.model, w.end1.role, w.end2.role,
                                          pathsCallback(1), pathsCallback(2));
    });
}

CMPIStatus miReferences(CMPIAssociationMI *, const CMPIContext *context,
                        const CMPIResult *result, const CMPIObjectPath *path,
                        const char *resultClass, const char *role, const char **properties) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.references != nullptr)
            return w.own.references(broker(), context, result, path, resultClass, role, properties);
        if (w.writtenOut != nullptr)
            return writtenOutReferences(broker(), context, result, path, role, true, properties);
        return associationReferences(broker(), context, result, path, resultClass, role, 1,
                                     properties, w.end1.className, w.end2.className, w.end1.model,
                                     w.end2.model, w.end1.role, w.end2.role, instancesCallback(1),
                                     instancesCallback(2), nullptr, nullptr);
    });
}

CMPIStatus miReferenceNames(CMPIAssociationMI *, const CMPIContext *context,
                            const CMPIResult *result, const CMPIObjectPath *path,
                            const char *resultClass, const char *role) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.referenceNames != nullptr)
            return w.own.referenceNames(broker(), context, result, path, resultClass, role);
        if (w.writtenOut != nullptr)
            return writtenOutReferences(broker(), context, result, path, role, false, nullptr);
        return associationReferences(broker(), context, result, path, resultClass, role, 0, nullptr,
                                     w.end1.className, w.end2.className, w.end1.model, w.end2.model,
                                     w.end1.role, w.end2.role, nullptr, nullptr, pathsCallback(1),
                                     pathsCallback(2));
    });
}

// ---- Tables and first-call initialisation -----------------------------------

CMPIInstanceMI *instMI() {
    static CMPIInstanceMIFT instMIFT = {
        100,
        100,
        wiring().assocClass,
        miInstCleanup,
        miEnumInstanceNames,
        miEnumInstances,
        miGetInstance,
        miUnsupportedCreate,
        miUnsupportedModify,
        miUnsupportedDelete,
        miUnsupportedQuery,
    };
    static CMPIInstanceMI mi = {nullptr, &instMIFT};
    return &mi;
}

CMPIAssociationMI *assocMI() {
    static CMPIAssociationMIFT assocMIFT = {
        100,
        100,
        wiring().assocClass,
        miAssocCleanup,
        miAssociators,
        miAssociatorNames,
        miReferences,
        miReferenceNames,
    };
    static CMPIAssociationMI mi = {nullptr, &assocMIFT};
    return &mi;
}

void keepBroker(const CMPIBroker *b) {
    if (!bDone) {
        bDone = true;
        gBroker.store(b, std::memory_order_release);
        if (wiring().initProvider != nullptr)
            wiring().initProvider(b);
    }
}

void initProvider(const CMPIBroker *b) {
    // The mutex is made once even when several threads arrive together.
    std::call_once(initMutOnce, [b] {
        initMut = b->xft->newMutex(0);
        if (initMut == nullptr)
            b->eft->logMessage(b, CMPI_SEV_ERROR, nullptr, wiring().mutexMessage, nullptr);
    });
    if (initMut == nullptr) {
        // Without a mutex the broker is still kept, unlocked.
        keepBroker(b);
        return;
    }
    kvr::BrokerLock lock(b, initMut);
    keepBroker(b);
}

// Factory steps shared by both kinds: true when the table may be handed out.
bool factory(const CMPIBroker *b, CMPIStatus *status) {
    if ((b->bft->brokerCapabilities & CMPI_MB_OSEncapsulationSupport) == 0) {
        if (status != nullptr) {
            status->rc = CMPI_RC_ERR_NOT_SUPPORTED;
            status->msg = b->eft->newString(
                b, "Corvex SMI providers require OS Encapsulation support", nullptr);
        }
        return false;
    }
    initProvKit(b);
    char buffer[256] = {0};
    int started = startKALIXI(buffer, 255);
    if (status == nullptr)
        return false;
    if (started != 1) {
        status->rc = CMPI_RC_ERR_FAILED;
        status->msg = b->eft->newString(b, buffer, nullptr);
        return false;
    }
    status->rc = CMPI_RC_OK;
    status->msg = nullptr;
    initProvider(b);
    return true;
}

} // namespace

const CMPIBroker *broker() { return gBroker.load(std::memory_order_acquire); }

CMPIArray *pathsFromEnd(int end, const CMPIBroker *b, const CMPIContext *context,
                        const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                        CMPIStatus *status) {
    const Wiring &w = wiring();
    const EndWiring &src = endOf(end);
    const EndWiring &other = endOf(end == 1 ? 2 : 1);
    FilterWords words;
    if (src.hook != nullptr) {
        src.hook(b, context, source, filer, &words, status);
        if (status->rc != CMPI_RC_OK)
            return nullptr;
    }
    return getExtendedPathsFromGivenPath(b, context, source, filer, words.filter1, words.filter2,
                                         addAssoc, other.model, w.assocClass, src.role,
                                         other.role, w.pathCheck, status);
}

CMPIArray *instancesFromEnd(int end, const CMPIBroker *b, const CMPIContext *context,
                            const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                            const char **properties, CMPIStatus *status) {
    const Wiring &w = wiring();
    const EndWiring &src = endOf(end);
    const EndWiring &other = endOf(end == 1 ? 2 : 1);
    FilterWords words;
    if (src.hook != nullptr) {
        src.hook(b, context, source, filer, &words, status);
        if (status->rc != CMPI_RC_OK)
            return nullptr;
    }
    return getExtendedInstancesFromGivenPath(b, context, source, filer, words.filter1,
                                             words.filter2, addAssoc, properties, other.model,
                                             w.assocClass, src.role, other.role,
                                             w.instanceCheck, status);
}

CMPIInstanceMI *createInstanceMI(const CMPIBroker *b, const CMPIContext *, CMPIStatus *status) {
    return kvr::guardValue<CMPIInstanceMI *>(b, status, nullptr, [&]() -> CMPIInstanceMI * {
        return factory(b, status) ? instMI() : nullptr;
    });
}

CMPIAssociationMI *createAssociationMI(const CMPIBroker *b, const CMPIContext *,
                                       CMPIStatus *status) {
    return kvr::guardValue<CMPIAssociationMI *>(b, status, nullptr, [&]() -> CMPIAssociationMI * {
        return factory(b, status) ? assocMI() : nullptr;
    });
}

} // namespace kvr::assoc
