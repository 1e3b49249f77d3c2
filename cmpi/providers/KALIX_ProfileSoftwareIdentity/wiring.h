// Wiring of KALIX_ProfileSoftwareIdentity: the agent software and the
// registered profiles and subprofiles it implements. The profile end has two
// classes, each with its own model, and the agents of a profile are whatever
// agents the CIMOM serves in the profile's namespace: every operation is the
// library's own.
#pragma once

#include <kvr_guards.h>

namespace profilesoftware {

// Releases the message and resets the status to OK, so a local status can be thrown away without
// leaking its text or be used again.
inline void drop(CMPIStatus &st) {
    if (st.msg != nullptr)
        st.msg->ft->release(st.msg);
    st = CMPIStatus{CMPI_RC_OK, nullptr};
}

// The name given to each association path and instance built below.
constexpr const char *kAssoc = "KALIX_ProfileSoftwareIdentity";
// The class names are compared exactly by classIsExact, so a path of some other class, even a
// parent such as CIM_RegisteredProfile, is not recognized as an end.
constexpr const char *kAgentClass = "KALIX_SMIAgentSoftware";
constexpr const char *kProfileClass = "KALIX_RegisteredProfile";
constexpr const char *kSubProfileClass = "KALIX_RegisteredSubProfile";
// The two role names serve both as the keys of the association and as the texts that role filters
// are checked against.
constexpr const char *kAntecedent = "Antecedent";
constexpr const char *kDependent = "Dependent";
constexpr const char *kNotFound = "KALIX_ProfileSoftwareIdentityInstance not found";

inline bool ok(const CMPIStatus *st) { return st->rc == CMPI_RC_OK; }

// Turns a model's load failure into CMPI_RC_ERR_FAILED, with empty text when the model gives none.
inline void raiseLoad(const CMPIBroker *broker, CMPIStatus *status, kvr::KStatus &k) {
    raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, k.text() != nullptr ? k.text() : "");
}

// Raises an error of its own only if the broker returned null without setting one, so a failure
// the broker did report is kept. Callers still have to test for null.
inline CMPIArray *newArray(const CMPIBroker *broker, CMPICount n, CMPIType type, CMPIStatus *status) {
    CMPIArray *a = broker->eft->newArray(broker, n, type, status);
    if (a == nullptr && ok(status))
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
    return a;
}

// Associations of one end path with each path of others, at the same index;
// the agent is the Antecedent when agentFirst.
inline CMPIArray *pairUp(const CMPIBroker *broker, const CMPIObjectPath *nsPath, const CMPIObjectPath *one,
                         CMPIArray *others, bool agentFirst, bool instances, const char **properties,
                         CMPIStatus *status) {
    // The output has the size of the input, and element i of one belongs to element i of the
    // other. An entry that is not a usable reference is skipped and its slot left unset: from
    // three entries with a bad second one, slots 0 and 2 are filled.
    const CMPICount n = others->ft->getSize(others, nullptr);
    CMPIArray *out = newArray(broker, n, instances ? CMPI_instance : CMPI_ref, status);
    for (CMPICount i = 0; out != nullptr && ok(status) && i < n; ++i) {
        CMPIData d = others->ft->getElementAt(others, i, nullptr);
        if (d.type != CMPI_ref || d.value.ref == nullptr)
            continue;
        // The roles depend on the class and not on which end the request came from, so the agent
        // is put under Antecedent in both directions.
        const CMPIObjectPath *agent = agentFirst ? one : d.value.ref;
        const CMPIObjectPath *profile = agentFirst ? d.value.ref : one;
        CMPIValue v;
        if (instances) {
            v.inst = newAssociationInstFromKeys(status, broker, nsPath, kAssoc, kAntecedent, agent,
                                                kDependent, profile, properties);
            if (v.inst != nullptr && ok(status))
                *status = out->ft->setElementAt(out, i, &v, CMPI_instance);
        } else {
            v.ref = newAssociationPathFromKeys(status, broker, nsPath, kAssoc, kAntecedent, agent,
                                               kDependent, profile);
            if (v.ref != nullptr && ok(status))
                *status = out->ft->setElementAt(out, i, &v, CMPI_ref);
        }
    }
    // A failure part way frees the partly filled array, so the caller gets either the whole array
    // or null with the status set.
    if (!ok(status) && out != nullptr) {
        freeCMPIArray(out);
        return nullptr;
    }
    return out;
}

// From an agent, through one profile model: the associations (addAssoc 1) or
// the profiles themselves (2).
inline CMPIArray *fromAgent(const CMPIBroker *broker, const CMPIContext *context,
                            const CMPIObjectPath *agent, const Filer *filer, int addAssoc,
                            bool instances, const char **properties, CMPIStatus *status,
                            const char *profileModel) {
    kvr::AssocModel m(profileModel);
    if (!m.loaded()) {
        raiseLoad(broker, status, m.status());
        return nullptr;
    }
    // With 2 the caller wants the profiles themselves, so the model's array is handed on as it is,
    // as instances or paths.
    if (addAssoc == 2)
        return instances ? m->mGetInstances(broker, context, status, agent, filer, nullptr, nullptr, properties)
                         : m->mGetPaths(broker, context, status, agent, filer, nullptr, nullptr);
    // For associations the paths are enough, even when instances are asked for, because pairUp
    // builds each association from the keys of its two ends. The local pointer keeps the array
    // alive until pairUp is done.
    kvr::ArrayPtr profiles(m->mGetPaths(broker, context, status, agent, filer, nullptr, nullptr));
    if (!profiles || !ok(status))
        return nullptr;
    return pairUp(broker, agent, agent, profiles.get(), true, instances, properties, status);
}

// From a profile: the agents the CIMOM serves in its namespace, or the
// associations with them.
inline CMPIArray *fromProfile(const CMPIBroker *broker, const CMPIContext *context,
                              const CMPIObjectPath *profile, int addAssoc, bool instances,
                              const char **properties, CMPIStatus *status) {
    // The profile path and the agent class name give the class path to enumerate, which the broker
    // then answers through whatever provider serves that class.
    kvr::PathPtr agents(getClassObjectPath(broker, context, profile, kAgentClass, status));
    if (!agents || !ok(status))
        return nullptr;
    // Full agent instances are needed only when the agents are the answer. For associations the
    // names do, and pairUp accepts nothing but references.
    const bool agentInstances = addAssoc == 2 && instances;
    CMPIEnumeration *e = agentInstances
                             ? broker->bft->enumerateInstances(broker, context, agents.get(), properties, status)
                             : broker->bft->enumerateInstanceNames(broker, context, agents.get(), status);
    if (e == nullptr || !ok(status)) {
        if (e != nullptr)
            e->ft->release(e);
        return nullptr;
    }
    // The array is cloned before the enumeration is released, so the returned copy does not depend
    // on the enumeration's lifetime. The release comes after both steps, whether they succeeded or
    // not.
    CMPIArray *found = e->ft->toArray(e, status);
    CMPIArray *copy = found != nullptr && ok(status) ? found->ft->clone(found, status) : nullptr;
    e->ft->release(e);
    if (copy == nullptr || addAssoc == 2)
        return copy;
    // From here the copy belongs to this pointer and is freed after pairing. The false argument
    // makes the profile the Dependent.
    kvr::ArrayPtr agentPaths(copy);
    return pairUp(broker, profile, profile, agentPaths.get(), false, instances, properties, status);
}

// An existing registered profile or subprofile, through its own model or,
// for a profile path, the subprofile model after the profile model.
inline bool matchesProfile(const CMPIBroker *broker, const CMPIContext *context,
                           const CMPIObjectPath *path, CMPIStatus *status) {
    // Class and key are tested on a local status, so a path of another class or without an
    // InstanceID answers false and raises no error in the request.
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    const bool cls = classIsExact(&local, kProfileClass, path) || classIsExact(&local, kSubProfileClass, path);
    const char *id = cls ? getKeyAsConstChar(&local, path, "InstanceID") : nullptr;
    drop(local);
    if (id == nullptr)
        return false;
    // Both models are tried in this order, whatever the class of the path, and the first match
    // ends the search. A failure from the first model ends it too, so the second is not asked.
    for (const char *model : {KVR_MODEL_REGISTEREDPROFILE_FILE, KVR_MODEL_REGISTEREDSUBPROFILE_FILE}) {
        Filer *f = nullptr;
        const int found = verifyObject(broker, context, path, model, &f, status);
        // The filer is not needed for a profile, so it is freed in each round, before the early
        // returns.
        freeFiler(f);
        if (!ok(status))
            return false;
        if (found != 0)
            return true;
    }
    return false;
}

// The agent path names an existing agent; its filer into *filer.
inline bool agentExists(const CMPIBroker *broker, const CMPIContext *context, const CMPIObjectPath *path,
                        Filer **filer, CMPIStatus *status) {
    *filer = nullptr;
    // On true, *filer holds what fromAgent needs. It can also stay set on false, when the object
    // was found but the status failed, so callers free it whatever the answer.
    const int found = verifyObject(broker, context, path, KVR_MODEL_SMIAGENTSOFTWARE_FILE, filer, status);
    if (found == 0) {
        freeFiler(*filer);
        *filer = nullptr;
    }
    return found != 0 && ok(status);
}

// The local status keeps a class mismatch out of the request's status, which lets callers go on to
// test for a profile.
inline bool isAgent(const CMPIObjectPath *path) {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    const bool yes = classIsExact(&local, kAgentClass, path) != 0;
    drop(local);
    return yes;
}

// Does nothing for a null array or a failed status, so callers can pass on the result of a lookup
// unchecked.
inline void deliver(const CMPIBroker *, const CMPIResult *result, CMPIArray *array, bool instances,
                    CMPIStatus *status) {
    if (array != nullptr && ok(status))
        returnArray(array, result, instances ? CMPI_instanceA : CMPI_refA, status);
}

inline CMPIStatus references(const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
                             const CMPIObjectPath *source, const char *role, bool instances,
                             const char **properties) {
    // A source that is neither an agent nor an existing profile, or whose role is filtered out,
    // ends with an empty result and an OK status.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    if (isAgent(source)) {
        Filer *filer = nullptr;
        // The role is tested first, so an excluded role costs no lookup of the agent. An agent
        // source always plays Antecedent.
        if (passesRoleFilter(kAntecedent, role) && agentExists(broker, context, source, &filer, &st)) {
            kvr::ArrayPtr profiles(fromAgent(broker, context, source, filer, 1, instances, properties, &st,
                                             KVR_MODEL_REGISTEREDPROFILE_FILE));
            // Subprofiles are fetched before the profiles are delivered, so a failure in either
            // lookup sends nothing. Subprofiles go out first, then the profiles.
            if (ok(&st)) {
                kvr::ArrayPtr subs(fromAgent(broker, context, source, filer, 1, instances, properties, &st,
                                             KVR_MODEL_REGISTEREDSUBPROFILE_FILE));
                deliver(broker, result, subs.get(), instances, &st);
            }
            deliver(broker, result, profiles.get(), instances, &st);
        }
        freeFiler(filer);
    } else if (matchesProfile(broker, context, source, &st) && passesRoleFilter(kDependent, role)) {
        // 1 asks for the associations; the agents behind them are looked up inside fromProfile.
        kvr::ArrayPtr agents(fromProfile(broker, context, source, 1, instances, properties, &st));
        deliver(broker, result, agents.get(), instances, &st);
    }
    kvr::endResult(result);
    return st;
}

inline CMPIStatus associators(const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
                              const CMPIObjectPath *source, const char *resultClass, const char *role,
                              const char *resultRole, bool instances, const char **properties) {
    // Works like references but asks for the far end itself, with 2. The source must pass role and
    // the opposite end resultRole: an agent with resultRole Antecedent, for example, gives an
    // empty result.
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    const CMPIType type = instances ? CMPI_instanceA : CMPI_refA;
    if (isAgent(source)) {
        Filer *filer = nullptr;
        if (passesRoleFilter(kAntecedent, role) && passesRoleFilter(kDependent, resultRole) &&
            agentExists(broker, context, source, &filer, &st)) {
            kvr::ArrayPtr profiles(fromAgent(broker, context, source, filer, 2, instances, properties, &st,
                                             KVR_MODEL_REGISTEREDPROFILE_FILE));
            // Declared outside the condition so that it lives until delivery, and left empty if
            // the profile lookup failed.
            kvr::ArrayPtr subs;
            if (ok(&st))
                subs.reset(fromAgent(broker, context, source, filer, 2, instances, properties, &st,
                                     KVR_MODEL_REGISTEREDSUBPROFILE_FILE));
            // Freed only after both lookups, which share this filer; the else branch frees it when
            // the role or existence test failed.
            freeFiler(filer);
            if (ok(&st)) {
                // The subprofiles' call reports to st, so the method can go on to the profiles.
                // The profiles' call comes last and its status is returned directly; without
                // profiles, control falls through to endResult.
                if (subs)
                    applyResultClassStatus(broker, context, result, subs.get(), type, resultClass, &st);
                if (ok(&st) && profiles)
                    return applyResultClass(broker, context, result, profiles.get(), type, resultClass);
            }
        } else {
            freeFiler(filer);
        }
    } else if (matchesProfile(broker, context, source, &st) && passesRoleFilter(kDependent, role) &&
               passesRoleFilter(kAntecedent, resultRole)) {
        // The agents come from the broker and not from a model, and resultClass is applied to them
        // afterwards.
        kvr::ArrayPtr agents(fromProfile(broker, context, source, 2, instances, properties, &st));
        if (ok(&st) && agents)
            return applyResultClass(broker, context, result, agents.get(), type, resultClass);
    }
    kvr::endResult(result);
    return st;
}

// Every agent of every managed filer with its profiles and subprofiles.
inline CMPIStatus enumerate(const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
                            const CMPIObjectPath *ref, bool instances, const char **properties) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    KVRList *filers = getFilers(&st, broker);
    if (ok(&st)) {
        // Loaded once, before the loop, and used for the agents of all filers.
        kvr::InstanceModel agents(KVR_MODEL_SMIAGENTSOFTWARE_FILE);
        if (!agents.loaded()) {
            raiseLoad(broker, &st, agents.status());
        } else {
            // The first failure stops all the loops, but associations delivered before it stay in
            // the result. Two agents on one filer lead to four fromAgent calls, one per agent and
            // profile model.
            for (KVRListIter *p = KVRList_getFirst(filers); p != nullptr && ok(&st); p = KVRList_getNext(filers, p)) {
                const Filer *f = static_cast<const Filer *>(KVRList_getElement(p));
                kvr::ArrayPtr paths(agents->mEnumInstNames(broker, context, &st, ref, f));
                // A null array or a failed call counts as zero agents, so getSize is not called on
                // null.
                const CMPICount n = paths && ok(&st) ? paths->ft->getSize(paths.get(), nullptr) : 0;
                for (CMPICount i = 0; i < n && ok(&st); ++i) {
                    CMPIData d = paths->ft->getElementAt(paths.get(), i, nullptr);
                    if (d.type != CMPI_ref || d.value.ref == nullptr)
                        continue;
                    for (const char *model : {KVR_MODEL_REGISTEREDPROFILE_FILE, KVR_MODEL_REGISTEREDSUBPROFILE_FILE}) {
                        if (!ok(&st))
                            break;
                        kvr::ArrayPtr a(fromAgent(broker, context, d.value.ref, f, 1, instances, properties, &st, model));
                        deliver(broker, result, a.get(), instances, &st);
                    }
                }
            }
        }
    }
    // The list is freed only here, after the loops, because f points to its elements.
    freeFilers(filers);
    kvr::endResult(result);
    return st;
}

inline CMPIStatus enumNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                            const CMPIObjectPath *ref) {
    return enumerate(b, c, r, ref, false, nullptr);
}
inline CMPIStatus enumInstances(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                                const CMPIObjectPath *ref, const char **props) {
    return enumerate(b, c, r, ref, true, props);
}

// Both ends exist, each through its own class's model, and are related.
inline CMPIStatus getInstance(const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
                              const CMPIObjectPath *path, const char **properties) {
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    // A reference that cannot be read names nothing.
    CMPIStatus keys = {CMPI_RC_OK, nullptr};
    CMPIData agent = getObjectPathKey(broker, &keys, path, kAntecedent, CMPI_ref);
    // If the agent could not be read, an empty CMPIData stands in for the profile; its type is not
    // CMPI_ref, so readable becomes false.
    CMPIData profile = ok(&keys) ? getObjectPathKey(broker, &keys, path, kDependent, CMPI_ref) : CMPIData{};
    const bool readable = ok(&keys) && agent.type == CMPI_ref && profile.type == CMPI_ref;
    drop(keys);
    bool found = false;
    if (readable && agent.value.ref != nullptr && profile.value.ref != nullptr) {
        // Failures during the checks stay in local and are dropped, so they lead to
        // CMPI_RC_ERR_NOT_FOUND as a missing end does.
        CMPIStatus local = {CMPI_RC_OK, nullptr};
        Filer *filer = nullptr;
        const bool agentThere = isAgent(agent.value.ref) && agentExists(broker, context, agent.value.ref, &filer, &local);
        freeFiler(filer);
        // Here the exact class picks the one model to ask, whereas matchesProfile tries both.
        // Another class gives null and so not found.
        const char *model = classIsExact(&local, kProfileClass, profile.value.ref)      ? KVR_MODEL_REGISTEREDPROFILE_FILE
                            : classIsExact(&local, kSubProfileClass, profile.value.ref) ? KVR_MODEL_REGISTEREDSUBPROFILE_FILE
                                                                                        : nullptr;
        Filer *none = nullptr;
        // The order matters: verifyObject runs only when the agent exists and a model was chosen,
        // so it never gets a null model.
        found = agentThere && model != nullptr &&
                verifyObject(broker, context, profile.value.ref, model, &none, &local) != 0 && ok(&local);
        freeFiler(none);
        drop(local);
    }
    if (!found)
        raiseCMPIError(broker, &st, CMPI_RC_ERR_NOT_FOUND, kNotFound);
    if (found) {
        // The instance is built from the two references in the request, with the request path
        // giving the namespace.
        kvr::InstancePtr inst(newAssociationInstFromKeys(&st, broker, path, kAssoc, kAntecedent, agent.value.ref,
                                                         kDependent, profile.value.ref, properties));
        if (inst && ok(&st))
            st = result->ft->returnInstance(result, inst.get());
    }
    kvr::endResult(result);
    return st;
}

// Adapts the framework's signature to references; the unnamed text argument is ignored, so only
// role filters the result.
inline CMPIStatus refNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r, const CMPIObjectPath *p,
                           const char *, const char *role) {
    return references(b, c, r, p, role, false, nullptr);
}
inline CMPIStatus refs(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r, const CMPIObjectPath *p,
                       const char *, const char *role, const char **props) {
    return references(b, c, r, p, role, true, props);
}
// Passes on all three filters, class and both roles, and asks for paths without a property list.
inline CMPIStatus assocNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                             const CMPIObjectPath *p, const char *rc, const char *role, const char *rr) {
    return associators(b, c, r, p, rc, role, rr, false, nullptr);
}
inline CMPIStatus assocs(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r, const CMPIObjectPath *p,
                         const char *rc, const char *role, const char *rr, const char **props) {
    return associators(b, c, r, p, rc, role, rr, true, props);
}

}  // namespace profilesoftware

// All seven operations in own are set, so requests run through the functions above. End 2 names
// the CIM parent class, since the profile end covers two classes, while its model entry names just
// the profile model.
constexpr kvr::assoc::Wiring kAssociationWiring = {
    .assocClass = "KALIX_ProfileSoftwareIdentity",
    .end1 = {.role = "Antecedent", .className = "KALIX_SMIAgentSoftware", .model = KVR_MODEL_SMIAGENTSOFTWARE_FILE},
    .end2 = {.role = "Dependent", .className = "CIM_RegisteredProfile", .model = KVR_MODEL_REGISTEREDPROFILE_FILE},
    .enumerated = 1,
    .own = {
        .enumInstanceNames = profilesoftware::enumNames,
        .enumInstances = profilesoftware::enumInstances,
        .getInstance = profilesoftware::getInstance,
        .references = profilesoftware::refs,
        .referenceNames = profilesoftware::refNames,
        .associators = profilesoftware::assocs,
        .associatorNames = profilesoftware::assocNames,
    },
};
