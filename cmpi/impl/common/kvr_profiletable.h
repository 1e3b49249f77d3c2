/*
 * kvr_profiletable.h - a model library over a fixed table of profile
 * registrations (KALIX_RegisteredProfile, KALIX_RegisteredSubProfile): the
 * same rows for every filer, keyed by InstanceID, naming no filer.
 *
 * A library defines one ProfileTable and writes its entry points with
 * KVR_PROFILE_TABLE_ENTRY_POINTS(table). The enumerations and associations
 * answer every row whatever filer they are handed (also none); with
 * idFilter, association filter word 1 is an instance ID text that selects
 * its one row (NULL: all). existsImpl answers 1 for a row and never writes
 * the Filer out pointer.
 */
#ifndef KVR_PROFILETABLE_H
#define KVR_PROFILETABLE_H

#include <kvr_model.h>

#include <cstring>
#include <span>

namespace kalix::model::profiles {

// Answers CMPI requests from constant rows compiled into a library, so no request needs a live
// system behind it. A library's ProfileTable feeds the entry points that the macro defines; these
// open a Call, clear its status and go to rowByID for one row or to rowArray for several. Both end
// in rowPath and rowInstance, which turn a row into broker objects. The Call carries broker, path
// and status through these steps, and a step that fails returns NULL, so the objects built so far
// are released on the way out.
struct ProfileRow {
    // The key of the row. It must not be NULL, because rowByID hands it to strcmp, and it should
    // be unique, because a search stops at the first match.
    const char *mInstanceID;
    CMPIUint16 mRegisteredOrganization;
    const char *mOtherRegisteredOrganization;   // NULL: not set
    const char *mRegisteredName;
    const char *mRegisteredVersion;
    // A single number here, though the property is an array: a row with 3 is published as the
    // one-element array {3}.
    CMPIUint16 mAdvertiseTypes;
};

// Ties the rows to one class. The spans and pointers own nothing, so the arrays and texts they
// refer to must outlive each call that uses the table; static constants fit.
struct ProfileTable {
    // Used for the class of the built paths, as the text of both Caption and Description, and by
    // existsImpl to recognise its own class without regard to case.
    const char *className;
    const char *notFound;                      // rc 6 of getInstanceImpl
    std::span<const ProfileRow> rows;
    std::span<const EmptyCMPIProperty> empties;   // ended by a {0, nullptr} row
    // When false, the association entry points ignore filter word 1 and return all rows. When
    // true, that word is cast to a C string, so callers must pass text or NULL there.
    bool idFilter;
};

// Linear search with an exact, case-sensitive comparison. The result points into the table's own
// rows, so the caller must not free it. A NULL id, as from a path without the key, finds nothing.
inline const ProfileRow *rowByID(const ProfileTable &t, const char *id) {
    if (id == nullptr)
        return nullptr;
    for (const ProfileRow &r : t.rows)
        if (std::strcmp(r.mInstanceID, id) == 0)
            return &r;
    return nullptr;
}

// Makes the path of one row, with InstanceID as its only key set here. The caller owns the result;
// on NULL there is nothing to release.
inline CMPIObjectPath *rowPath(Call &call, const ProfileTable &t, const ProfileRow &r) {
    PathPtr path(createCMPIObjectPath(call.broker, call.status, call.ref, t.className));
    if (!path || !call.ok())
        return nullptr;
    // With CMPI_chars the value pointer is the address of the text itself, not of a CMPIValue
    // holding it, hence the cast.
    CMPIStatus st = path->ft->addKey(path.get(), "InstanceID",
                                     reinterpret_cast<const CMPIValue *>(r.mInstanceID), CMPI_chars);
    if (st.rc != CMPI_RC_OK) {
        // The status returned by addKey is separate from the call's status, so its message has to
        // be released here before the call gets its own text.
        dropStatus(st);
        call.raise(CMPI_RC_ERR_FAILED, "Insufficient memory");
        return nullptr;
    }
    return path.release();
}

// Builds the path first, since the instance is created from it, then sets the row's values and
// last the empty properties. The path is released on return in every case; the instance is
// released too unless the end is reached with a good status.
inline CMPIInstance *rowInstance(Call &call, const ProfileTable &t, const ProfileRow &r,
                                 const char **properties) {
    PathPtr path(rowPath(call, t, r));
    if (!path)
        return nullptr;
    // The property list goes in at creation, before the first property is set, and again to
    // addEmptyPropertyArray below, so both steps work from the same selection by the client.
    InstancePtr inst(newCMPIInstance(call.broker, path.get(), call.status, properties));
    if (!inst || !call.ok())
        return nullptr;
    // The values are built in full before the first one is set. A NULL text in the row becomes an
    // empty PropValue, which setPropertyValue passes over with success: a row without
    // mOtherRegisteredOrganization simply lacks that property.
    const struct {
        const char *name;
        PropValue value;
    } values[] = {
        {"InstanceID", PropValue::chars(r.mInstanceID)},
        {"RegisteredName", PropValue::chars(r.mRegisteredName)},
        {"RegisteredVersion", PropValue::chars(r.mRegisteredVersion)},
        {"RegisteredOrganization", PropValue::u16(r.mRegisteredOrganization)},
        {"OtherRegisteredOrganization", PropValue::chars(r.mOtherRegisteredOrganization)},
        {"AdvertiseTypes", PropValue::u16Array({r.mAdvertiseTypes})},
        {"Caption", PropValue::chars(t.className)},
        {"Description", PropValue::chars(t.className)},
    };
    // Stops at the first property that cannot be set. The smart pointer then releases the
    // half-filled instance, so a caller does not see a partial one.
    for (const auto &v : values)
        if (!setPropertyValue(call, inst.get(), v.name, v.value))
            return nullptr;
    // Only the data pointer is passed on, without a length, so the callee depends on the closing
    // {0, nullptr} row. A table without empties skips the call, as its span has no such row.
    if (!t.empties.empty())
        addEmptyPropertyArray(call.broker, call.status, inst.get(), t.empties.data(), properties);
    // addEmptyPropertyArray reports through the status, so it is checked once more before
    // ownership passes to the caller.
    return call.ok() ? inst.release() : nullptr;
}

// The rows (all, or the one of id when byID) as an array of paths or instances;
// byID with an unknown ID gives no array and leaves the status as it is.
inline CMPIArray *rowArray(Call &call, const ProfileTable &t, bool byID, const char *id,
                           bool instances, const char **properties) {
    // Starts as the whole table and is narrowed to a span of length 1 when one ID is asked for, so
    // the code below serves both cases with the same loop. With five rows and a known ID, the
    // array is created with size 1 and the row goes to index 0.
    std::span<const ProfileRow> rows = t.rows;
    if (byID) {
        const ProfileRow *r = rowByID(t, id);
        if (r == nullptr)
            return nullptr;
        rows = std::span<const ProfileRow>(r, 1);
    }
    // The array is created at its final size and with its element type, so the type given to
    // setElementAt below has to agree with the instances flag.
    CMPIArray *array = call.broker->eft->newArray(call.broker, static_cast<CMPICount>(rows.size()),
                                                  instances ? CMPI_instance : CMPI_ref, call.status);
    // Covers two failures: an array that came with a failed status is released, and a missing
    // array with a good status gets a message. A failure the broker reported itself keeps its own
    // reason.
    if (array == nullptr || !call.ok()) {
        if (array != nullptr)
            freeCMPIArray(array);
        if (call.ok())
            call.raise(CMPI_RC_ERR_FAILED, "Insufficient memory");
        return nullptr;
    }
    CMPICount index = 0;
    for (const ProfileRow &r : rows) {
        CMPIValue value;
        // Starts as OK so that a row whose path or instance could not be built skips the store
        // check below; that failure is already in the call's status.
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        if (instances) {
            value.inst = rowInstance(call, t, r, properties);
            if (value.inst != nullptr) {
                st = array->ft->setElementAt(array, index, &value, CMPI_instance);
                // An element that the array refused still belongs to this function and is released
                // here. After a successful store it must not be released here.
                if (st.rc != CMPI_RC_OK)
                    value.inst->ft->release(value.inst);
            }
        } else {
            value.ref = rowPath(call, t, r);
            if (value.ref != nullptr) {
                st = array->ft->setElementAt(array, index, &value, CMPI_ref);
                if (st.rc != CMPI_RC_OK)
                    value.ref->ft->release(value.ref);
            }
        }
        if (st.rc != CMPI_RC_OK) {
            dropStatus(st);
            call.raise(CMPI_RC_ERR_FAILED, "Insufficient memory");
        }
        // Tests the call's status rather than st, so it catches both a failed build and a failed
        // store. The index moves on only after this test, which keeps it in step with the row.
        if (!call.ok())
            break;
        ++index;
    }
    return array;
}


}  // namespace kalix::model::profiles

// Expand this once per library, at namespace scope: it defines extern "C" functions with fixed
// names. The table argument is evaluated repeatedly, so pass a plain object. getInstanceImpl reads
// the key with a local status and clears the call before raising, so a failed build is reported as
// not found, just like an unknown ID. For associations an unknown filter ID yields no array with a
// cleared status, which means no match rather than an error. The static_asserts stop the build if
// a signature drifts from its function type; the last one takes its semicolon from the place of
// use.
#define KVR_PROFILE_TABLE_ENTRY_POINTS(table)                                                      \
    extern "C" {                                                                                  \
    CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,       \
                                  const CMPIObjectPath *p, const char **props) {                  \
        return ::kvr::guardValue<CMPIInstance *>(b, s, nullptr, [&]() -> CMPIInstance * {         \
            ::kalix::model::Call call(b, c, s, p, nullptr);                                       \
            call.clear();                                                                         \
            CMPIStatus local = {CMPI_RC_OK, nullptr};                                             \
            const ::kalix::model::profiles::ProfileRow *row =                                     \
                ::kalix::model::profiles::rowByID(table, getKeyAsConstChar(&local, p, "InstanceID")); \
            ::kalix::model::dropStatus(local);                                                    \
            CMPIInstance *inst = row != nullptr                                                   \
                ? ::kalix::model::profiles::rowInstance(call, table, *row, props) : nullptr;      \
            if (inst == nullptr) {                                                                \
                call.clear();                                                                     \
                call.raise(CMPI_RC_ERR_NOT_FOUND, (table).notFound);                              \
            }                                                                                     \
            return inst;                                                                          \
        });                                                                                       \
    }                                                                                             \
    CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,        \
                                 const CMPIObjectPath *p, const Filer *, const char **props) {    \
        return ::kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {                                \
            ::kalix::model::Call call(b, c, s, p, nullptr);                                       \
            call.clear();                                                                         \
            return ::kalix::model::profiles::rowArray(call, table, false, nullptr, true, props);  \
        });                                                                                       \
    }                                                                                             \
    CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,        \
                                 const CMPIObjectPath *p, const Filer *) {                        \
        return ::kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {                                \
            ::kalix::model::Call call(b, c, s, p, nullptr);                                       \
            call.clear();                                                                         \
            return ::kalix::model::profiles::rowArray(call, table, false, nullptr, false, nullptr); \
        });                                                                                       \
    }                                                                                             \
    int existsImpl(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *p, Filer **) {  \
        return ::kvr::guardQuiet(0, [&] {                                                         \
            CMPIStatus local = {CMPI_RC_OK, nullptr};                                             \
            const char *cls = getClassNameAsConstChar(&local, p);                                 \
            const char *id = getKeyAsConstChar(&local, p, "InstanceID");                          \
            ::kalix::model::dropStatus(local);                                                    \
            const bool ours = cls != nullptr && strcasecmp(cls, (table).className) == 0;          \
            return ours && ::kalix::model::profiles::rowByID(table, id) != nullptr ? 1 : 0;       \
        });                                                                                       \
    }                                                                                             \
    CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,    \
                                     const CMPIObjectPath *p, const Filer *, void *w1, void *) {  \
        return ::kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {                                \
            ::kalix::model::Call call(b, c, s, p, nullptr);                                       \
            call.clear();                                                                         \
            const char *id = (table).idFilter ? static_cast<const char *>(w1) : nullptr;          \
            return ::kalix::model::profiles::rowArray(call, table, id != nullptr, id, false, nullptr); \
        });                                                                                       \
    }                                                                                             \
    CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *c,               \
                                         CMPIStatus *s, const CMPIObjectPath *p, const Filer *,   \
                                         void *w1, void *, const char **props) {                  \
        return ::kvr::guardValue<CMPIArray *>(b, s, nullptr, [&] {                                \
            ::kalix::model::Call call(b, c, s, p, nullptr);                                       \
            call.clear();                                                                         \
            const char *id = (table).idFilter ? static_cast<const char *>(w1) : nullptr;          \
            return ::kalix::model::profiles::rowArray(call, table, id != nullptr, id, true, props); \
        });                                                                                       \
    }                                                                                             \
    }                                                                                             \
    static_assert(std::is_same_v<decltype(&getInstanceImpl), KVRGetInstanceFunc>);               \
    static_assert(std::is_same_v<decltype(&existsImpl), KVRExistsFunc>);                          \
    static_assert(std::is_same_v<decltype(&getAssociatorInstanceImpl), KVRGetAssocInstancesFunc>)

#endif /* KVR_PROFILETABLE_H */
