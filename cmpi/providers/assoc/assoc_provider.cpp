// The association provider framework: MI tables, factories, first-call
// initialisation and MI functions of one association library, all driven by
// the library's wiring row. Linked statically into every association library,
// so each library keeps its own broker, mutex and tables.
#include "assoc_provider.h"

#include <kvr_guards.h>

#include "entry_core.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace kvr::assoc {
namespace {

// Each request follows one pattern: enter through a guard, read the row, let an operation in the
// row's own set take over if present, and otherwise give models, roles and end callbacks to the
// engine. The engine calls back into pathsFromEnd or instancesFromEnd, which run the end's hook
// and query the opposite end's model. gCore holds the broker that all of this uses, so a factory
// must have run before a request arrives.
kvr::entry::Core gCore;

// Any number other than 2 selects end 1, so callers must pass 1 or 2.
const EndWiring &endOf(int end) { return end == 2 ? wiring().end2 : wiring().end1; }

// ---- End callbacks handed to the engine ---------------------------------------

CMPIArray *pathsEnd1(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *s,
                     const Filer *f, int addAssoc, CMPIStatus *st) {
    // The engine's callback type has no parameter for the end, so each end needs a wrapper that
    // fixes the number.
    return pathsFromEnd(1, b, c, s, f, addAssoc, st);
}
CMPIArray *pathsEnd2(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *s,
                     const Filer *f, int addAssoc, CMPIStatus *st) {
    return pathsFromEnd(2, b, c, s, f, addAssoc, st);
}
CMPIArray *instancesEnd1(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *s,
                         const Filer *f, int addAssoc, const char **p, CMPIStatus *st) {
    // p is the caller's property list; it has to reach the instance query and the added-property
    // check unchanged.
    return instancesFromEnd(1, b, c, s, f, addAssoc, p, st);
}
CMPIArray *instancesEnd2(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *s,
                         const Filer *f, int addAssoc, const char **p, CMPIStatus *st) {
    return instancesFromEnd(2, b, c, s, f, addAssoc, p, st);
}

// The callbacks of an end as the row has them: its own, else the framework's.
KVRAssocPathsCallback pathsCallback(int end) {
    const EndWiring &e = endOf(end);
    // A callback in the row replaces pathsFromEnd altogether, so the framework does not run that
    // end's hook for it.
    if (e.paths != nullptr)
        return e.paths;
    return end == 2 ? pathsEnd2 : pathsEnd1;
}
KVRAssocInstancesCallback instancesCallback(int end) {
    const EndWiring &e = endOf(end);
    // Chosen separately from the paths callback: a row may replace one and keep the framework's
    // version of the other.
    if (e.instances != nullptr)
        return e.instances;
    return end == 2 ? instancesEnd2 : instancesEnd1;
}

// ---- The written-out form --------------------------------------------------

// The written-out form is the engine's steps with the row's texts and the
// filer list taken before the model load.
const KVRAssocForm *formOf(const Wiring &w) {
    // Built once, from the first row passed in; later calls ignore w, which works because a
    // library has a single row. With skipFailingFilers set and no writtenOut, as for
    // KALIX_StorageSystemFCInitiatorPort, the fields are null, null, 1 and the class name. With
    // only writtenOut set, as for KALIX_VolumeAllocatedFromPool, they are the two texts, 1 and
    // null.
    static const KVRAssocForm form = {
        w.writtenOut != nullptr ? w.writtenOut->firstMissing : nullptr,
        w.writtenOut != nullptr ? w.writtenOut->secondMissing : nullptr,
        w.writtenOut != nullptr || w.skipFailingFilers ? 1 : 0,
        w.skipFailingFilers ? w.assocClass : nullptr,
    };
    return &form;
}

// The row's source check; false: the request answers with *status and nothing else.
bool takesPart(const Wiring &w, const CMPIObjectPath *source, CMPIStatus *status) {
    // A row without a check accepts every source. A check may refuse and leave *status OK, and the
    // request then succeeds with no results.
    return w.sourceTakesPart == nullptr || w.sourceTakesPart(broker(), source, status);
}

// ---- MI functions ------------------------------------------------------------

CMPIStatus miEnumInstanceNames(CMPIInstanceMI *, const CMPIContext *context,
                               const CMPIResult *result, const CMPIObjectPath *path) {
    // The lambda's result hides the outer parameter, so everything inside writes to the one that
    // guardRequest passes in.
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.enumInstanceNames != nullptr)
            return w.own.enumInstanceNames(broker(), context, result, path);
        // The 0 asks for names, so only the paths callback is filled in. The model and the
        // callback must belong to the same end: with enumerated = 2, end 2's model lists the
        // sources and pathsCallback(2) finds their partners.
        return enumerateAssociationsInForm(broker(), context, result, path, 0, nullptr,
                                           endOf(w.enumerated).model, pathsCallback(w.enumerated),
                                           nullptr, formOf(w));
    });
}

CMPIStatus miEnumInstances(CMPIInstanceMI *, const CMPIContext *context, const CMPIResult *result,
                           const CMPIObjectPath *path, const char **properties) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.enumInstances != nullptr)
            return w.own.enumInstances(broker(), context, result, path, properties);
        // The 1 asks for instances; the callback slots are reversed from the names call, with the
        // paths slot null.
        return enumerateAssociationsInForm(broker(), context, result, path, 1, properties,
                                           endOf(w.enumerated).model, nullptr,
                                           instancesCallback(w.enumerated), formOf(w));
    });
}

CMPIStatus miGetInstance(CMPIInstanceMI *, const CMPIContext *context, const CMPIResult *result,
                         const CMPIObjectPath *path, const char **properties) {
    return kvr::guardRequest(broker(), result, [&](const CMPIResult *result) {
        const Wiring &w = wiring();
        if (w.own.getInstance != nullptr)
            return w.own.getInstance(broker(), context, result, path, properties);
        // Decides which end is resolved first and therefore which hook runs. For
        // KALIX_VolumeAllocatedFromPool this is 2: the Dependent volume comes first,
        // pathsCallback(2) is used and the pool is second.
        const int firstEnd = w.getInstanceEnd2First ? 2 : 1;
        const EndWiring &first = endOf(firstEnd);
        const EndWiring &second = endOf(firstEnd == 1 ? 2 : 1);
        // Models and roles go in as first and second rather than end 1 and end 2, and must stay in
        // step with firstEnd. Any message texts in the form follow that order too.
        return getRelatedAssociationInstanceInForm(broker(), context, result, path, properties,
                                                   w.assocClass, first.model, second.model,
                                                   first.role, second.role,
                                                   pathsCallback(firstEnd), w.instanceCheck,
                                                   formOf(w));
    });
}

CMPIStatus miInstCleanup(CMPIInstanceMI *, const CMPIContext *context, CMPIBoolean terminating) {
    return kvr::guardStatus(broker(), [&] {
        // The row's function is optional; without one, cleanup has nothing to do and reports
        // success.
        if (wiring().instCleanup != nullptr)
            return wiring().instCleanup(broker(), context, terminating);
        return CMPIStatus{CMPI_RC_OK, nullptr};
    });
}

CMPIStatus miAssocCleanup(CMPIAssociationMI *, const CMPIContext *context,
                          CMPIBoolean terminating) {
    return kvr::guardStatus(broker(), [&] {
        // Separate from the instance cleanup function, as the CIMOM cleans up the two MIs with
        // separate calls.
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
        // Comes before the own operation, so a replacement in the row does not have to repeat the
        // source check.
        if (CMPIStatus st = {CMPI_RC_OK, nullptr}; !takesPart(w, path, &st))
            return st;
        if (w.own.associators != nullptr)
            return w.own.associators(broker(), context, result, path, resultClass, role, resultRole,
                                     properties);
        // The source may belong to either end, so both ends are described in full and both
        // callbacks supplied. Arguments run end 1 then end 2 in each pair; swapping one pair alone
        // would match a role or model with the wrong class.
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
        // st starts as OK, so a check that refuses without setting an error produces an empty,
        // successful answer.
        if (CMPIStatus st = {CMPI_RC_OK, nullptr}; !takesPart(w, path, &st))
            return st;
        if (w.own.associatorNames != nullptr)
            return w.own.associatorNames(broker(), context, result, path, resultClass, role,
                                         resultRole);
        // Needs paths callbacks, not instance callbacks, and takes no property list because names
        // carry only keys.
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
        if (CMPIStatus st = {CMPI_RC_OK, nullptr}; !takesPart(w, path, &st))
            return st;
        if (w.own.references != nullptr)
            return w.own.references(broker(), context, result, path, resultClass, role, properties);
        // The 1 selects whole association instances: the instance callbacks are filled in and the
        // two trailing paths callbacks are null.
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
        if (CMPIStatus st = {CMPI_RC_OK, nullptr}; !takesPart(w, path, &st))
            return st;
        if (w.own.referenceNames != nullptr)
            return w.own.referenceNames(broker(), context, result, path, resultClass, role);
        // Same engine function as miReferences, with 0 for names; now the instance callbacks are
        // null and the paths callbacks are filled in. The flag and the filled pair must change
        // together.
        return associationReferences(broker(), context, result, path, resultClass, role, 0, nullptr,
                                     w.end1.className, w.end2.className, w.end1.model, w.end2.model,
                                     w.end1.role, w.end2.role, nullptr, nullptr, pathsCallback(1),
                                     pathsCallback(2));
    });
}

// ---- Tables and first-call initialisation -----------------------------------

constexpr kvr::entry::InstanceTable kInstTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = miInstCleanup,
    .enumerateInstanceNames = miEnumInstanceNames,
    .enumerateInstances = miEnumInstances,
    .getInstance = miGetInstance,
    .createInstance = kvr::entry::unsupportedCreate,
    .modifyInstance = kvr::entry::unsupportedModify,
    .deleteInstance = kvr::entry::unsupportedDelete,
    .execQuery = kvr::entry::unsupportedQuery,
};
// miName is still null at this point and passes; instMI supplies it through named.
static_assert(kvr::entry::complete(kInstTable));

// Kept constant and nameless so that the row's class can be added to a copy at run time.
constexpr kvr::entry::AssociationTable kAssocTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = miAssocCleanup,
    .associators = miAssociators,
    .associatorNames = miAssociatorNames,
    .references = miReferences,
    .referenceNames = miReferenceNames,
};
static_assert(kvr::entry::complete(kAssocTable));

// The tables carry the row's class as their MI name.
CMPIInstanceMI *instMI() {
    // Function-local statics are initialised once, even if threads race here, and outlive the
    // call, so the returned pointer stays valid. ft has to come before mi, which stores its
    // address. The null handle is enough because the MI functions ignore their MI argument and use
    // the library's shared state.
    static CMPIInstanceMIFT ft = kvr::entry::named(kInstTable, wiring().assocClass);
    static CMPIInstanceMI mi = {nullptr, &ft};
    return &mi;
}

CMPIAssociationMI *assocMI() {
    // The association side has its own table and MI, with the same lifetime as the instance side
    // and the same class name.
    static CMPIAssociationMIFT ft = kvr::entry::named(kAssocTable, wiring().assocClass);
    static CMPIAssociationMI mi = {nullptr, &ft};
    return &mi;
}

kvr::entry::FirstCall firstCall() {
    // Both factories pass this same pair, so the initialisation does not depend on which of them
    // the CIMOM calls first.
    return {wiring().mutexMessage, wiring().initProvider};
}

} // namespace

void setAddedProperties(const CMPIBroker *b, CMPIStatus *status, const Filer *filer,
                        CMPIInstance *instance, const AddedProperty *rows, std::size_t count,
                        const EmptyCMPIProperty *empties, const char **properties) {
    // Rows are applied in order, and the first error ends the loop, leaving properties already set
    // on the instance.
    for (std::size_t i = 0; i < count && status->rc == CMPI_RC_OK; ++i) {
        // Tested before the value is computed, so an unrequested property costs nothing;
        // spaceConsumed, for example, would otherwise query the filer for each instance.
        if (!isPropertyPresent(rows[i].name, properties))
            continue;
        // A null function means a constant 0. Zero is also what a failing function may return, so
        // the status, not the number, tells whether it worked.
        const CMPIUint64 number = rows[i].value != nullptr ? rows[i].value(b, status, filer, instance) : 0;
        if (status->rc != CMPI_RC_OK)
            return;
        CMPIValue v{};
        // CMPIValue is a union, so the member written must match the type given to setProperty.
        // Narrowing keeps the low bits: 70000 in a CMPI_uint16 row would become 4464. Types not
        // listed are written through the 64-bit member, so rows should use only unsigned integer
        // types.
        switch (rows[i].type) {
        case CMPI_uint8: v.uint8 = static_cast<CMPIUint8>(number); break;
        case CMPI_uint16: v.uint16 = static_cast<CMPIUint16>(number); break;
        case CMPI_uint32: v.uint32 = static_cast<CMPIUint32>(number); break;
        default: v.uint64 = number; break;
        }
        CMPIStatus st = instance->ft->setProperty(instance, rows[i].name, &v, rows[i].type);
        // Copied only on failure, so a successful set leaves the caller's status as it was.
        if (st.rc != CMPI_RC_OK)
            *status = st;
    }
    // empties has no count and must end with a null name; the requested property list applies to
    // these as well.
    addEmptyPropertyArray(b, status, instance, empties, properties);
}

const CMPIBroker *broker() { return gCore.broker(); }

void initialiseAgain() { gCore.forget(); }

CMPIArray *pathsFromEnd(int end, const CMPIBroker *b, const CMPIContext *context,
                        const CMPIObjectPath *source, const Filer *filer, int addAssoc,
                        CMPIStatus *status) {
    const Wiring &w = wiring();
    const EndWiring &src = endOf(end);
    const EndWiring &other = endOf(end == 1 ? 2 : 1);
    FilterWords words;
    // The hook belongs to the source end, since it turns the source's keys into filter words for
    // the other end's model. Without a hook, words keeps its defaults.
    if (src.hook != nullptr) {
        src.hook(b, context, source, filer, &words, status);
        // Null has two meanings here, told apart by the status: an error if it is not OK, or no
        // partners if the hook set none.
        if (status->rc != CMPI_RC_OK || words.none)
            return nullptr;
    }
    // The model queried is the opposite end's. For a pool source in KALIX_VolumeAllocatedFromPool,
    // src.role is Antecedent, other.role is Dependent and the storage volume model is asked.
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
        // The same hook as for paths, so names and instances of one source are filtered alike.
        src.hook(b, context, source, filer, &words, status);
        if (status->rc != CMPI_RC_OK || words.none)
            return nullptr;
    }
    // Takes the property list and instanceCheck where the paths version takes pathCheck;
    // properties added by instanceCheck therefore appear only in instance results.
    return getExtendedInstancesFromGivenPath(b, context, source, filer, words.filter1,
                                             words.filter2, addAssoc, properties, other.model,
                                             w.assocClass, src.role, other.role,
                                             w.instanceCheck, status);
}

CMPIInstanceMI *createInstanceMI(const CMPIBroker *b, const CMPIContext *, CMPIStatus *status) {
    return kvr::guardValue<CMPIInstanceMI *>(b, status, nullptr, [&]() -> CMPIInstanceMI * {
        // If create reports failure, the CIMOM gets a null MI, with the reason left to status.
        return gCore.create(b, status, firstCall()) ? instMI() : nullptr;
    });
}

CMPIAssociationMI *createAssociationMI(const CMPIBroker *b, const CMPIContext *,
                                       CMPIStatus *status) {
    return kvr::guardValue<CMPIAssociationMI *>(b, status, nullptr, [&]() -> CMPIAssociationMI * {
        // Uses the same gCore as the instance factory, so both MIs share one broker and one
        // initialisation.
        return gCore.create(b, status, firstCall()) ? assocMI() : nullptr;
    });
}

} // namespace kvr::assoc
