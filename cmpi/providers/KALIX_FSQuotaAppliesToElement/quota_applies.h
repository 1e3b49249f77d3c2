// KALIX_FSQuotaAppliesToElement: a quota configuration entry (Dependent) and the views of the
// volume it applies to (Antecedent): the volume as a logical disk, as a Quorvel extent and as a
// local file system. One end is three classes, so every operation is the library's own.
#pragma once

#include <kvr_guards.h>

#include <cstdio>
#include <memory>

namespace kvr::quota_applies {

// Answers association requests between a quota entry and the views of its volume. The four
// association operations meet in related(), which goes by the source's class: an entry goes to
// fromEntry(), which asks the element models one by one and writes straight into the result, while
// an element goes to fromElement(), which asks the entry model and builds an array first.
// enumerate() reuses fromEntry() for the entries of each filer, and getInstance() checks one given
// pair. The two helpers leave ending the result to the operations that call them.
inline constexpr const char *kAssoc = "KALIX_FSQuotaAppliesToElement";
inline constexpr const char *kEntryClass = "KALIX_FSQuotaConfigEntry";
inline constexpr const char *kElementRole = "Antecedent";
inline constexpr const char *kEntryRole = "Dependent";
// Both calls of getQuotaMEClassFromPath pass the length 3 as a literal, so a type added or removed
// here means changing those calls too.
inline constexpr METype kAllowedMETypes[] = {ME_TYPE_QUORVELEXTENT, ME_TYPE_LOGICALDISK, ME_TYPE_LOCALFILESYSTEM};

// The element models asked from an entry, in order, with their filter words for a volume name.
struct ElementModel {
    const char *model;
    long code;   // filter1; 0 hands NULL
};
inline constexpr ElementModel kElementModels[] = {
    {KVR_MODEL_LOGICALDISK_FILE, LOGICALDISK_FILTER_VOLNAME},
    {KVR_MODEL_QUORVELEXTENT_FILE, QUORVEL_FILTER_VOLNAME},
    {KVR_MODEL_LOCALFILESYSTEM_FILE, 0},
};

inline bool ok(const CMPIStatus *status) { return status->rc == CMPI_RC_OK; }

struct KeysFree {
    void operator()(QuotaMOXIKeys *k) const { freeQuotaMOXIKeys(k); }
};
using KeysPtr = std::unique_ptr<QuotaMOXIKeys, KeysFree>;

struct MEFree {
    void operator()(MEInstance *m) const { freeMEInstance(m); }
};
using MEPtr = std::unique_ptr<MEInstance, MEFree>;

// A volume of an element; the all-volumes marker is never freed.
struct VolumeFree {
    void operator()(VolumeInfo *v) const {
        // The marker is told apart by its address, so a VolumePtr can hold it like a real volume;
        // callers test for it before they read a name.
        if (v != KVR_ALL_VOLUMES)
            freeVolume(v);
    }
};
using VolumePtr = std::unique_ptr<VolumeInfo, VolumeFree>;

// The keys of an entry path's InstanceID; NULL with the decoder's text raised.
inline KeysPtr entryKeys(const CMPIBroker *broker, const CMPIObjectPath *entry, CMPIStatus *status) {
    Text id(getKeyAsChar(status, entry, "InstanceID"));
    // A null ID under an OK status returns NULL with nothing raised, so callers have to test the
    // pointer and not only the status.
    if (!ok(status) || id == nullptr)
        return nullptr;
    KStatus k;
    QuotaMOXIKeys *keys = nullptr;
    decodeFSQConfigEntryID(id.get(), nullptr, nullptr, &keys, k.get());
    if (k.failed()) {
        raiseCMPIErrorKALIX(broker, status, k.get());
        return nullptr;
    }
    return KeysPtr(keys);
}

// The flag fixes the element type of the array; setElementAt must later be given the type chosen
// by the same flag.
inline CMPIArray *newArrayOf(const CMPIBroker *broker, CMPICount n, bool instances, CMPIStatus *status) {
    return broker->eft->newArray(broker, n, instances ? CMPI_instance : CMPI_ref, status);
}

// The flag says which member of the value was filled; a null one is skipped, so this can be called
// after a failed creation.
inline void release(CMPIValue &v, bool instance) {
    if (instance && v.inst != nullptr)
        v.inst->ft->release(v.inst);
    else if (!instance && v.ref != nullptr)
        v.ref->ft->release(v.ref);
}

// Entries of the element's volume: association objects (addAssoc 1) or the entries (2).
inline CMPIArray *fromElement(const CMPIBroker *broker, const CMPIContext *context, const CMPIObjectPath *element,
                              const MEInstance *me, int addAssoc, bool instances, const char **properties,
                              CMPIStatus *status) {
    // The filer is not freed here, and related() keeps the element alive until this function has
    // returned.
    const Filer *filer = getMEInstanceFiler(me);
    VolumePtr volume(getMEInstanceVolume(broker, me, status));
    // An element without one particular volume gives NULL while the status may still be OK;
    // related() then ends with an empty, successful result.
    if (!ok(status) || volume == nullptr || volume.get() == KVR_ALL_VOLUMES)
        return nullptr;
    // The volume name is the one criterion set; the other fields keep their initial values.
    FSQEntryFilter filter{};
    filter.mVolume = volume->name;
    AssocModel entries(KVR_MODEL_FSQCONFIGENTRY_FILE);
    if (!entries.loaded()) {
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, entries.status().text());
        return nullptr;
    }
    // When the entries themselves are wanted, the model's array is already the answer and goes to
    // the caller as it is.
    if (addAssoc == 2)
        return instances ? entries->mGetInstances(broker, context, status, element, filer, &filter, nullptr,
                                                  properties)
                         : entries->mGetPaths(broker, context, status, element, filer, &filter, nullptr);
    // Association objects are built from the two paths, so paths are enough even when association
    // instances are asked for.
    ArrayPtr paths(entries->mGetPaths(broker, context, status, element, filer, &filter, nullptr));
    if (!ok(status) || paths == nullptr)
        return nullptr;
    const CMPICount n = paths->ft->getSize(paths.get(), nullptr);
    ArrayPtr out(newArrayOf(broker, n, instances, status));
    if (out == nullptr || !ok(status))
        return nullptr;
    for (CMPICount i = 0; i < n && ok(status); ++i) {
        const CMPIObjectPath *entry = paths->ft->getElementAt(paths.get(), i, nullptr).value.ref;
        CMPIValue v;
        if (instances)
            v.inst = newAssociationInstFromKeys(status, broker, element, kAssoc, kElementRole, element, kEntryRole,
                                                entry, properties);
        else
            v.ref = newAssociationPathFromKeys(status, broker, element, kAssoc, kElementRole, element, kEntryRole,
                                               entry);
        // inst and ref share storage in the CMPIValue union, so the test of ref covers both cases.
        // The release is for an object that came back together with an error.
        if (!ok(status) || v.ref == nullptr) {
            release(v, instances);
            break;
        }
        // The value is released here only when the array refuses it; the copied status then ends
        // the loop.
        CMPIStatus st = out->ft->setElementAt(out.get(), i, &v, instances ? CMPI_instance : CMPI_ref);
        if (st.rc != CMPI_RC_OK) {
            release(v, instances);
            *status = st;
        }
    }
    // After an error the partly filled array is not handed out, so this direction gives all
    // associations or none, while fromEntry() may already have returned some.
    return ok(status) ? out.release() : nullptr;
}

// The views of an entry's volume, straight into the result: association objects (addAssoc 1)
// or the elements of the result class (2). No returnDone here.
inline void fromEntry(const CMPIBroker *broker, const CMPIContext *context, const CMPIObjectPath *entry,
                      const Filer *filer, int addAssoc, bool instances, const char **properties,
                      const CMPIResult *result, const char *resultClass, CMPIStatus *status) {
    KeysPtr keys = entryKeys(broker, entry, status);
    if (keys == nullptr)
        return;
    // The name is not freed here, and keys stays in scope until the last model has been asked. The
    // cast is there because the name is handed on as a non-const filter word.
    char *volume = const_cast<char *>(getFilerQuotaEntryVolume(keys.get()));
    for (const ElementModel &m : kElementModels) {
        if (!ok(status))
            break;
        AssocModel model(m.model);
        // One model that cannot be loaded ends the whole walk with an error; views already
        // returned from earlier models stay in the result.
        if (!model.loaded()) {
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, model.status().text());
            break;
        }
        // The code travels as the pointer's value and is not an address to read from. The local
        // file system row has 0 and so passes NULL, but the volume name still goes along as the
        // second word.
        void *word1 = m.code != 0 ? reinterpret_cast<void *>(m.code) : nullptr;
        // Association objects need only the elements' paths.
        const bool elementInstances = addAssoc == 2 && instances;
        ArrayPtr elements(elementInstances
                              ? model->mGetInstances(broker, context, status, entry, filer, word1, volume, properties)
                              : model->mGetPaths(broker, context, status, entry, filer, word1, volume));
        // This covers two cases: after an error the check at the top of the loop stops the walk,
        // while a null array with an OK status just means moving on to the next view.
        if (!ok(status) || elements == nullptr)
            continue;
        if (addAssoc == 2) {
            // Up to three arrays go into the same result, one per model, so the outcome is kept in
            // status and the caller ends the result once after the loop.
            applyResultClassStatus(broker, context, result, elements.get(), elementInstances ? CMPI_instanceA : CMPI_refA,
                                   resultClass, status);
            continue;
        }
        const CMPICount n = elements->ft->getSize(elements.get(), nullptr);
        for (CMPICount i = 0; i < n && ok(status); ++i) {
            const CMPIObjectPath *element = elements->ft->getElementAt(elements.get(), i, nullptr).value.ref;
            if (instances) {
                InstancePtr assoc(newAssociationInstFromKeys(status, broker, entry, kAssoc, kElementRole, element,
                                                             kEntryRole, entry, properties));
                // A null object with an OK status is passed over, and the remaining elements are
                // still tried.
                if (ok(status) && assoc != nullptr) {
                    CMPIStatus st = result->ft->returnInstance(result, assoc.get());
                    if (st.rc != CMPI_RC_OK)
                        *status = st;
                }
            } else {
                PathPtr assoc(newAssociationPathFromKeys(status, broker, entry, kAssoc, kElementRole, element,
                                                         kEntryRole, entry));
                if (ok(status) && assoc != nullptr) {
                    CMPIStatus st = result->ft->returnObjectPath(result, assoc.get());
                    if (st.rc != CMPI_RC_OK)
                        *status = st;
                }
            }
        }
    }
}

// ---- The association operations ----

enum class Op { References, ReferenceNames, Associators, AssociatorNames };

// Common body of the four association operations. The source's class decides the direction; role
// is checked against the source's end and resultRole against the far end. A role that does not
// match is no error but an empty result.
inline CMPIStatus related(const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
                          const CMPIObjectPath *source, Op op, const char *resultClass, const char *role,
                          const char *resultRole, const char **properties) {
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    // The operation is split into two independent choices: AssociatorNames, for example, gives
    // objects true and instances false, hence addAssoc 2 with paths, while References gives
    // addAssoc 1 with instances.
    const bool objects = op == Op::Associators || op == Op::AssociatorNames;
    const bool instances = op == Op::References || op == Op::Associators;
    const int addAssoc = objects ? 2 : 1;
    if (classIsExact(&status, kEntryClass, source) != 0) {
        // The source is the entry here, so role has to admit Dependent. resultRole counts only for
        // the associator operations, as the reference operations have none and pass NULL.
        if (!passesRoleFilter(kEntryRole, role) || (objects && !passesRoleFilter(kElementRole, resultRole))) {
            endResult(result);
            return status;
        }
        Filer *raw = nullptr;
        const int there = verifyObject(broker, context, source, KVR_MODEL_FSQCONFIGENTRY_FILE, &raw, &status);
        // verifyObject writes to a plain pointer, which is taken over before its answer is looked
        // at, so the filer is freed on each path.
        FilerPtr filer(raw);
        // An entry that is not there, with no error raised, leads to an empty result.
        if (there != 0 && ok(&status))
            fromEntry(broker, context, source, filer.get(), addAssoc, instances, properties, result, resultClass,
                      &status);
        endResult(result);
        return status;
    }
    const MEClass *row = getQuotaMEClassFromPath(broker, source, kAllowedMETypes, 3, &status);
    // A source outside the allowed types ends here with whatever status the lookup left.
    if (row == nullptr || !passesRoleFilter(kElementRole, role) ||
        (objects && !passesRoleFilter(kEntryRole, resultRole))) {
        endResult(result);
        return status;
    }
    MEPtr me(convertObjectPathToQuotaMEInstance(broker, context, source, row, &status));
    if (me == nullptr) {
        endResult(result);
        return status;
    }
    ArrayPtr array(fromElement(broker, context, source, me.get(), addAssoc, instances, properties, &status));
    // The element can go only now, because fromElement() worked with the filer obtained from it.
    me.reset();
    const CMPIType type = instances ? CMPI_instanceA : CMPI_refA;
    if (!ok(&status) || array == nullptr) {
        endResult(result);
        return status;
    }
    // resultClass narrows only the far objects; association objects skip it. The status of
    // applyResultClass is returned as it stands, and this is the one exit with no endResult call
    // of its own.
    if (objects)
        return applyResultClass(broker, context, result, array.get(), type, resultClass);
    returnArray(array.get(), result, type, &status);
    endResult(result);
    return status;
}

inline CMPIStatus references(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                             const CMPIObjectPath *p, const char *resultClass, const char *role,
                             const char **properties) {
    return related(b, c, r, p, Op::References, resultClass, role, nullptr, properties);
}
inline CMPIStatus referenceNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                                 const CMPIObjectPath *p, const char *resultClass, const char *role) {
    return related(b, c, r, p, Op::ReferenceNames, resultClass, role, nullptr, nullptr);
}
inline CMPIStatus associators(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                              const CMPIObjectPath *p, const char *resultClass, const char *role,
                              const char *resultRole, const char **properties) {
    return related(b, c, r, p, Op::Associators, resultClass, role, resultRole, properties);
}
inline CMPIStatus associatorNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                                  const CMPIObjectPath *p, const char *resultClass, const char *role,
                                  const char *resultRole) {
    return related(b, c, r, p, Op::AssociatorNames, resultClass, role, resultRole, nullptr);
}

// Every association of every managed filer; a filer whose entries cannot be read is logged
// and left out.
inline CMPIStatus enumerate(const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
                            const CMPIObjectPath *path, bool instances, const char **properties) {
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    KVRList *filers = getFilers(&status, broker);
    if (!ok(&status)) {
        endResult(result);
        return status;
    }
    InstanceModel entries(KVR_MODEL_FSQCONFIGENTRY_FILE);
    // No return is needed: the raised status keeps the loop from starting, so the unloaded model
    // is not used, and the filer list is still freed below.
    if (!entries.loaded())
        raiseCMPIError(broker, &status, CMPI_RC_ERR_FAILED, entries.status().text());
    for (KVRListIter *pos = KVRList_getFirst(filers); pos != nullptr && ok(&status);
         pos = KVRList_getNext(filers, pos)) {
        const Filer *filer = static_cast<const Filer *>(KVRList_getElement(pos));
        // Each filer gets its own status, so failing to list its entries does not stop the others.
        // An error inside fromEntry() goes to the shared status instead and ends the enumeration.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        ArrayPtr paths(entries->mEnumInstNames(broker, context, &st, path, filer));
        if (st.rc != CMPI_RC_OK) {
            // The reason points into the message held by st, so the line has to be written before
            // clearCMPIError is called. Text beyond 255 characters is cut off by snprintf.
            const char *why = st.msg != nullptr ? st.msg->ft->getCharPtr(st.msg, nullptr) : nullptr;
            char line[256];
            std::snprintf(line, sizeof line, "Unable to get Filer data: %s, reason: %s",
                          filer->mHost != nullptr ? filer->mHost : "", why != nullptr ? why : "Unknown");
            CMPIStatus logged = broker->eft->logMessage(broker, CMPI_SEV_ERROR, kAssoc, line, nullptr);
            (void)logged;
            clearCMPIError(broker, &st);
            continue;
        }
        const CMPICount n = paths != nullptr ? paths->ft->getSize(paths.get(), nullptr) : 0;
        // Each entry yields one association per view found: two filers with four entries each,
        // every volume having one view of each of the three kinds, give 2 * 4 * 3 = 24 objects.
        for (CMPICount i = 0; i < n && ok(&status); ++i)
            fromEntry(broker, context, paths->ft->getElementAt(paths.get(), i, nullptr).value.ref, filer, 1, instances,
                      properties, result, nullptr, &status);
    }
    // The loop uses filers that belong to this list, so it is freed only after the last one, and
    // also when the loop stopped on an error.
    freeFilers(filers);
    endResult(result);
    return status;
}

inline CMPIStatus enumInstanceNames(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                                    const CMPIObjectPath *p) {
    return enumerate(b, c, r, p, false, nullptr);
}
inline CMPIStatus enumInstances(const CMPIBroker *b, const CMPIContext *c, const CMPIResult *r,
                                const CMPIObjectPath *p, const char **properties) {
    return enumerate(b, c, r, p, true, properties);
}

// The association of an element and an entry, when both exist and the entry applies to the
// element's volume.
inline CMPIStatus getInstance(const CMPIBroker *broker, const CMPIContext *context, const CMPIResult *result,
                              const CMPIObjectPath *path, const char **properties) {
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    // One message serves for a missing element, a missing entry and a pair that does not match.
    auto notFound = [&] {
        raiseCMPIError(broker, &status, CMPI_RC_ERR_NOT_FOUND, "KALIX_FSQuotaAppliesToElement Instance not found");
    };
    CMPIData element = getObjectPathKey(broker, &status, path, kElementRole, CMPI_ref);
    // The empty value only fills the variable when the first key failed; the check below keeps it
    // from being used.
    CMPIData entry = ok(&status) ? getObjectPathKey(broker, &status, path, kEntryRole, CMPI_ref) : CMPIData{};
    if (ok(&status)) {
        const MEClass *row = getQuotaMEClassFromPath(broker, element.value.ref, kAllowedMETypes, 3, &status);
        MEPtr me;
        if (row != nullptr) {
            // A local status separates an absent element from a real failure. NOT_FOUND is cleared
            // and leaves status OK, so the common check below reports the association as missing;
            // other errors are passed on unchanged.
            CMPIStatus st = {CMPI_RC_OK, nullptr};
            me.reset(convertObjectPathToQuotaMEInstance(broker, context, element.value.ref, row, &st));
            if (st.rc != CMPI_RC_ERR_NOT_FOUND && st.rc != CMPI_RC_OK)
                status = st;
            else
                clearCMPIError(broker, &st);
        }
        // From here each step runs only if the one before it produced something, so a gap anywhere
        // ends with keys null and applies false.
        VolumePtr volume(me != nullptr && ok(&status) ? getMEInstanceVolume(broker, me.get(), &status) : nullptr);
        Filer *raw = nullptr;
        const int there = volume != nullptr && ok(&status)
                              ? verifyObject(broker, context, entry.value.ref, KVR_MODEL_FSQCONFIGENTRY_FILE, &raw,
                                             &status)
                              : 0;
        FilerPtr entryFiler(raw);
        KeysPtr keys = there != 0 && ok(&status) ? entryKeys(broker, entry.value.ref, &status) : nullptr;
        // Keys exist only if a volume was found first, so volume is not null here. The all-volumes
        // marker is ruled out before name is read. An element on vol1 and an entry for vol2
        // compare as different and count as not found.
        const bool applies = keys != nullptr && volume.get() != KVR_ALL_VOLUMES &&
                             strCompare(volume->name, getFilerQuotaEntryVolume(keys.get())) == 0;
        // An earlier error keeps its own status. Otherwise notFound() raises one, and the next
        // check then skips building the instance.
        if (ok(&status) && !applies)
            notFound();
        if (ok(&status)) {
            InstancePtr inst(newAssociationInstFromKeys(&status, broker, path, kAssoc, kElementRole, element.value.ref,
                                                        kEntryRole, entry.value.ref, properties));
            if (ok(&status) && inst != nullptr) {
                CMPIStatus st = result->ft->returnInstance(result, inst.get());
                if (st.rc != CMPI_RC_OK)
                    status = st;
            }
        }
    }
    endResult(result);
    return status;
}

} // namespace kvr::quota_applies
