// A model library for the entry provider tests. Each object it makes is of the
// class of the request's path, keyed by Name: the filer's ID, or "nofiler"
// when no filer is handed in. A filer whose ID contains "down" fails.
#include <provkit.h>

#include <atomic>
#include <cstring>

namespace {

// Internal linkage gives each library built from this source its own counters. They start at zero
// and are never reset, so callers have to compare differences.
std::atomic<int> gCalls[4];   // names, instances, with no filer, set

// A null filer counts as up, which lets a request without a filer get its "nofiler" object.
bool isDown(const Filer *filer) {
    return filer != nullptr && filer->mFilerID != nullptr &&
           std::strstr(filer->mFilerID, "down") != nullptr;
}

// Takes namespace and class from the request's path, so one source can serve any class, and adds
// the Name key if the path could be made. With CMPI_chars the value argument is the character
// pointer itself, hence the cast.
CMPIObjectPath *pathFor(const CMPIBroker *b, const CMPIObjectPath *ref, const char *name,
                        CMPIStatus *st) {
    CMPIString *ns = ref->ft->getNameSpace(ref, nullptr);
    CMPIString *cls = ref->ft->getClassName(ref, nullptr);
    CMPIObjectPath *p = b->eft->newObjectPath(b, ns->ft->getCharPtr(ns, nullptr),
                                              cls->ft->getCharPtr(cls, nullptr), st);
    if (p != nullptr)
        p->ft->addKey(p, "Name", reinterpret_cast<const CMPIValue *>(name), CMPI_chars);
    return p;
}

// Builds a one-element array of either paths or instances. A filer that is down gets a null array
// and a failed status whose message ends up in the provider's log line.
CMPIArray *objects(const CMPIBroker *b, CMPIStatus *st, const CMPIObjectPath *ref,
                   const Filer *filer, bool instances) {
    if (filer == nullptr)
        ++gCalls[2];
    if (isDown(filer)) {
        st->rc = CMPI_RC_ERR_FAILED;
        st->msg = b->eft->newString(b, "filer is down", nullptr);
        return nullptr;
    }
    const char *name = filer != nullptr ? filer->mFilerID : "nofiler";
    CMPIObjectPath *p = pathFor(b, ref, name, st);
    // The array's element type has to match the type given to setElementAt below, so both follow
    // the same flag.
    CMPIArray *a = b->eft->newArray(b, 1, instances ? CMPI_instance : CMPI_ref, st);
    if (instances) {
        CMPIInstance *inst = b->eft->newInstance(b, p, st);
        // Name is set as a property as well as a key, because the tests read it from the property
        // when they look at instances.
        inst->ft->setProperty(inst, "Name", reinterpret_cast<const CMPIValue *>(name), CMPI_chars);
        CMPIValue v;
        v.inst = inst;
        a->ft->setElementAt(a, 0, &v, CMPI_instance);
    } else {
        CMPIValue v;
        v.ref = p;
        a->ft->setElementAt(a, 0, &v, CMPI_ref);
    }
    st->rc = CMPI_RC_OK;
    st->msg = nullptr;
    return a;
}

}  // namespace

extern "C" {

// The index is used as it comes, so it must be from 0 to 3.
KVR_EXPORT int shimTestModelCalls(int which) {
    return gCalls[which].load();
}

KVR_EXPORT CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                                        const CMPIObjectPath *ref, const Filer *filer) {
    // Counted before the filer is looked at, so calls for a failing filer are included.
    ++gCalls[0];
    return objects(b, st, ref, filer, false);
}

KVR_EXPORT CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                                        const CMPIObjectPath *ref, const Filer *filer,
                                        const char **) {
    ++gCalls[1];
    return objects(b, st, ref, filer, true);
}

// Answers any path without looking at its keys; the fixed Name "got" marks the instance as made
// here.
KVR_EXPORT CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                                         const CMPIObjectPath *path, const char **) {
    CMPIInstance *inst = b->eft->newInstance(b, path, st);
    inst->ft->setProperty(inst, "Name", reinterpret_cast<const CMPIValue *>("got"), CMPI_chars);
    st->rc = CMPI_RC_OK;
    st->msg = nullptr;
    return inst;
}

KVR_EXPORT int existsImpl(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *,
                          Filer **) {
    return 1;
}

// Accepts every instance unseen. The counter is the only trace that the change arrived.
KVR_EXPORT int setInstanceImpl(const CMPIBroker *, const CMPIContext *, CMPIStatus *st,
                               const CMPIObjectPath *, const CMPIInstance *, const char **) {
    ++gCalls[3];
    st->rc = CMPI_RC_OK;
    st->msg = nullptr;
    return 1;
}

// Echoes the method name as an out argument and returns 42 for any method, so a test can tell that
// name, out arguments and return value were all passed through.
KVR_EXPORT CMPIData invokeMethodImpl(const CMPIBroker *, const CMPIContext *, CMPIStatus *st,
                                     const CMPIObjectPath *, const char *method,
                                     const CMPIArgs *, CMPIArgs *out) {
    out->ft->addArg(out, "Echo", reinterpret_cast<const CMPIValue *>(method), CMPI_chars);
    CMPIData d;
    d.type = CMPI_uint32;
    d.state = CMPI_goodValue;
    d.value.uint32 = 42;
    st->rc = CMPI_RC_OK;
    st->msg = nullptr;
    return d;
}

}  // extern "C"
