/*
 * capacity_assoc.h - the pieces the capacity utilization associations share:
 * the filter hooks that ask the capacity utilization model for the records
 * of an element or a collection, the hooks that ask an element's model for
 * the element of a record, and the own operations of the six element
 * associations, which accept a record only when the capacity utilization
 * model reports it of the association's own kind.
 *
 * End 1 of an element association's row is the record (role Stats), end 2
 * the element (role ManagedElement).
 */
#ifndef KALIX_CAPACITY_ASSOC_H
#define KALIX_CAPACITY_ASSOC_H

#include <kvr_guards.h>

#include "assoc_provider.h"

namespace kvr::assoc::capacity {

// A new filter record for the capacity utilization model among the words;
// NULL with the status raised when there is no room.
inline CapacityUtilizationFilter *filterRecord(FilterWords *words, CapacityUtilizationType type,
                                               int drilldown, CMPIStatus *status) {
    auto *filter = words->record<CapacityUtilizationFilter>();
    if (filter == nullptr) {
        raiseCMPIError(nullptr, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        return nullptr;
    }
    filter->mType = type;
    filter->mDrilldown = drilldown;
    words->filter1 = filter;
    return filter;
}

// Element side: the records of that kind whose element has the source's key.
template <CapacityUtilizationType Type, const char *KeyName, int Drilldown>
void recordsHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *source,
                 const Filer *, FilterWords *words, CMPIStatus *status) {
    char *key = getKeyAsChar(status, source, KeyName);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(key);
        return;
    }
    CapacityUtilizationFilter *filter = filterRecord(words, Type, Drilldown, status);
    if (filter == nullptr) {
        kvrfree(key);
        return;
    }
    filter->mKeyValue = key != nullptr ? words->keep(key) : nullptr;
}

// Collection side: every record of the collection's filer.
template <int Drilldown>
void collectionHook(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *,
                    const Filer *, FilterWords *words, CMPIStatus *status) {
    filterRecord(words, CAPACITY_UTILIZATION_TYPE_ALL, Drilldown, status);
}

inline constexpr char kName[] = "Name";
inline constexpr char kInstanceID[] = "InstanceID";
inline constexpr char kDeviceID[] = "DeviceID";

// Record side of a pool or extent row: Code and the record's element ID.
template <long Code>
void elementHook(const CMPIBroker *broker, const CMPIContext *, const CMPIObjectPath *source,
                 const Filer *, FilterWords *words, CMPIStatus *status) {
    char *id = getUUIDFromCapUtilPath(broker, source, status);
    if (status->rc != CMPI_RC_OK) {
        kvrfree(id);
        return;
    }
    words->filter1 = FilterWords::code(Code);
    words->filter2 = id != nullptr ? words->keep(id) : nullptr;
}

// The answer of the capacity utilization model for a record path, and the
// record's filer; a model that does not load is raised on status.
inline int recordType(const CMPIBroker *broker, const CMPIContext *context,
                      const CMPIObjectPath *record, FilerPtr *filer, CMPIStatus *status) {
    Filer *f = nullptr;
    const int type = verifyObject(broker, context, record, wiring().end1.model, &f, status);
    filer->reset(f);
    return status->rc == CMPI_RC_OK ? type : 0;
}

inline bool elementPresent(const CMPIBroker *broker, const CMPIContext *context,
                           const CMPIObjectPath *element, FilerPtr *filer, CMPIStatus *status) {
    Filer *f = nullptr;
    const int there = verifyObject(broker, context, element, wiring().end2.model, &f, status);
    filer->reset(f);
    return status->rc == CMPI_RC_OK && there != 0;
}

// The source's end (1 record, 2 element, 0 neither or not present) with its
// filer, after the role tests; a failed check is on status.
template <CapacityUtilizationType Type>
int sourceEnd(const CMPIBroker *broker, const CMPIContext *context, const CMPIObjectPath *path,
              const char *role, const char *resultRole, FilerPtr *filer, CMPIStatus *status) {
    const Wiring &w = wiring();
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    if (classIsExact(&local, w.end1.className, path) != 0) {
        if (passesRoleFilter(w.end1.role, role) == 0 ||
            passesRoleFilter(w.end2.role, resultRole) == 0)
            return 0;
        return recordType(broker, context, path, filer, status) == Type ? 1 : 0;
    }
    if (classIsExact(&local, w.end2.className, path) != 0) {
        if (passesRoleFilter(w.end2.role, role) == 0 ||
            passesRoleFilter(w.end1.role, resultRole) == 0)
            return 0;
        return elementPresent(broker, context, path, filer, status) ? 2 : 0;
    }
    return 0;
}

template <CapacityUtilizationType Type, const char *Message>
CMPIStatus getInstance(const CMPIBroker *broker, const CMPIContext *context,
                       const CMPIResult *result, const CMPIObjectPath *path,
                       const char **properties) {
    return guardRequest(broker, result, [&](const CMPIResult *out) {
        const Wiring &w = wiring();
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        CMPIData stats = getObjectPathKey(broker, &st, path, w.end1.role, CMPI_ref);
        if (st.rc != CMPI_RC_OK)
            return st;
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        if (classIsExact(&local, w.end1.className, stats.value.ref) == 0) {
            raiseCMPIError(broker, &st, CMPI_RC_ERR_NOT_FOUND, Message);
            return st;
        }
        CMPIData element = getObjectPathKey(broker, &st, path, w.end2.role, CMPI_ref);
        if (st.rc != CMPI_RC_OK)
            return st;
        FilerPtr filer;
        if (recordType(broker, context, stats.value.ref, &filer, &st) != Type) {
            if (st.rc == CMPI_RC_OK)
                raiseCMPIError(broker, &st, CMPI_RC_ERR_NOT_FOUND, Message);
            return st;
        }
        if (!elementPresent(broker, context, element.value.ref, &filer, &st)) {
            if (st.rc == CMPI_RC_OK)
                raiseCMPIError(broker, &st, CMPI_RC_ERR_NOT_FOUND, Message);
            return st;
        }
        // Keys in the order of the enumeration, which lists from the element's end.
        InstancePtr instance(newAssociationInstFromKeys(&st, broker, path, w.assocClass,
                                                        w.end2.role, element.value.ref,
                                                        w.end1.role, stats.value.ref,
                                                        properties));
        if (instance != nullptr && st.rc == CMPI_RC_OK)
            out->ft->returnInstance(out, instance.get());
        return st;
    });
}

// references / referenceNames (addAssoc 1) and associators / associatorNames
// (addAssoc 2): the end callbacks of the source's end.
template <CapacityUtilizationType Type>
CMPIStatus related(const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
                   const CMPIObjectPath *path, const char *resultClass, const char *role,
                   const char *resultRole, const char **properties, bool instances,
                   int addAssoc) {
    return guardRequest(broker, result, [&](const CMPIResult *out) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        FilerPtr filer;
        const int end = sourceEnd<Type>(broker, context, path, role, resultRole, &filer, &st);
        if (end == 0 || st.rc != CMPI_RC_OK)
            return st;
        ArrayPtr array(instances ? instancesFromEnd(end, broker, context, path, filer.get(),
                                                    addAssoc, properties, &st)
                                 : pathsFromEnd(end, broker, context, path, filer.get(),
                                                addAssoc, &st));
        if (st.rc != CMPI_RC_OK || array == nullptr)
            return st;
        const CMPIType type = instances ? CMPI_instanceA : CMPI_refA;
        if (addAssoc == 1)
            returnArray(array.get(), out, type, &st);
        else
            applyResultClassStatus(broker, context, out, array.get(), type, resultClass, &st);
        return st;
    });
}

template <CapacityUtilizationType Type>
CMPIStatus references(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                      const CMPIObjectPath *p, const char *, const char *role,
                      const char **properties) {
    return related<Type>(b, c, r, p, nullptr, role, nullptr, properties, true, 1);
}
template <CapacityUtilizationType Type>
CMPIStatus referenceNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                          const CMPIObjectPath *p, const char *, const char *role) {
    return related<Type>(b, c, r, p, nullptr, role, nullptr, nullptr, false, 1);
}
template <CapacityUtilizationType Type>
CMPIStatus associators(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                       const CMPIObjectPath *p, const char *resultClass, const char *role,
                       const char *resultRole, const char **properties) {
    return related<Type>(b, c, r, p, resultClass, role, resultRole, properties, true, 2);
}
template <CapacityUtilizationType Type>
CMPIStatus associatorNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                           const CMPIObjectPath *p, const char *resultClass, const char *role,
                           const char *resultRole) {
    return related<Type>(b, c, r, p, resultClass, role, resultRole, nullptr, false, 2);
}

// The own operations of an element association of that kind and message.
template <CapacityUtilizationType Type, const char *Message>
constexpr Operations elementOperations() {
    Operations o;
    o.getInstance = getInstance<Type, Message>;
    o.references = references<Type>;
    o.referenceNames = referenceNames<Type>;
    o.associators = associators<Type>;
    o.associatorNames = associatorNames<Type>;
    return o;
}

} // namespace kvr::assoc::capacity

#endif
