// A model library for the association tests, built twice: as the group end
// (one KALIX_TestGroup "<filer>-g" per filer) and as the part end (two
// KALIX_TestPart "<filer>-p0", "-p1" per filer). It answers by filer ID,
// without talking to a filer: an ID with "fail" fails its enumeration, one
// with "bad" fails the related-object calls. The part end hands its related
// parts back with an empty slot between them. The group build also carries
// indication element callbacks (elements are the Name texts).
#include <cstring>
#include <string>
#include <vector>

#include <provkit.h>

namespace {

#if defined(TEST_END_GROUP)
const char *const kClass = "KALIX_TestGroup";
#else
const char *const kClass = "KALIX_TestPart";
#endif

bool has(const Filer *f, const char *word) {
    return f != nullptr && f->mFilerID != nullptr && std::strstr(f->mFilerID, word) != nullptr;
}

std::string nameKey(const CMPIObjectPath *op) {
    CMPIData d = op->ft->getKey(op, "Name", nullptr);
    if (d.type != CMPI_string || (d.state & CMPI_nullValue) || d.value.string == nullptr)
        return "";
    return d.value.string->ft->getCharPtr(d.value.string, nullptr);
}

// Names of this end's objects on a filer.
std::vector<std::string> namesOn(const Filer *f) {
    std::string id = f->mFilerID;
#if defined(TEST_END_GROUP)
    return {id + "-g"};
#else
    return {id + "-p0", id + "-p1"};
#endif
}

CMPIObjectPath *pathOf(const CMPIBroker *b, CMPIStatus *st, const CMPIObjectPath *ns,
                       const std::string &name) {
    CMPIObjectPath *op = createCMPIObjectPath(b, st, ns, kClass);
    if (op != nullptr)
        op->ft->addKey(op, "Name", reinterpret_cast<const CMPIValue *>(name.c_str()), CMPI_chars);
    return op;
}

CMPIInstance *instanceOf(const CMPIBroker *b, CMPIStatus *st, const CMPIObjectPath *ns,
                         const std::string &name, const char **props) {
    CMPIObjectPath *op = pathOf(b, st, ns, name);
    CMPIInstance *inst = newCMPIInstance(b, op, st, props);
    inst->ft->setProperty(inst, "Name", reinterpret_cast<const CMPIValue *>(name.c_str()),
                          CMPI_chars);
    op->ft->release(op);
    return inst;
}

// The objects of this end related to a source of the other end: every object
// of this end on the filer; the part end leaves an empty slot in between.
CMPIArray *related(const CMPIBroker *b, CMPIStatus *st, const CMPIObjectPath *source,
                   const Filer *f, void *f1, void *f2, bool instances, const char **props) {
    if (f1 != nullptr || f2 != nullptr) {
        raiseCMPIError(b, st, CMPI_RC_ERR_INVALID_PARAMETER, "unexpected filter words");
        return nullptr;
    }
    if (f == nullptr) {
        raiseCMPIError(b, st, CMPI_RC_ERR_FAILED, "no filer");
        return nullptr;
    }
    if (has(f, "bad")) {
        raiseCMPIError(b, st, CMPI_RC_ERR_FAILED,
                       (std::string("related objects of ") + f->mFilerID + " unavailable").c_str());
        return nullptr;
    }
    std::vector<std::string> names = namesOn(f);
    std::vector<int> slots;
#if defined(TEST_END_GROUP)
    slots = {0};
#else
    slots = {0, -1, 1};
#endif
    CMPIArray *a = b->eft->newArray(b, static_cast<CMPICount>(slots.size()),
                                    instances ? CMPI_instance : CMPI_ref, nullptr);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] < 0)
            continue;
        CMPIValue v;
        if (instances) {
            v.inst = instanceOf(b, st, source, names[slots[i]], props);
            a->ft->setElementAt(a, static_cast<CMPICount>(i), &v, CMPI_instance);
        } else {
            v.ref = pathOf(b, st, source, names[slots[i]]);
            a->ft->setElementAt(a, static_cast<CMPICount>(i), &v, CMPI_ref);
        }
    }
    clearCMPIError(b, st);
    return a;
}

} // namespace

extern "C" {

CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                             const CMPIObjectPath *op, const Filer *f) {
    if (has(f, "fail")) {
        raiseCMPIError(b, st, CMPI_RC_ERR_FAILED,
                       (std::string("filer ") + f->mFilerID + " failed").c_str());
        return nullptr;
    }
    std::vector<std::string> names = namesOn(f);
    CMPIArray *a = b->eft->newArray(b, static_cast<CMPICount>(names.size()), CMPI_ref, nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        CMPIValue v;
        v.ref = pathOf(b, st, op, names[i]);
        a->ft->setElementAt(a, static_cast<CMPICount>(i), &v, CMPI_ref);
    }
    clearCMPIError(b, st);
    return a;
}

CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                             const CMPIObjectPath *, const Filer *, const char **) {
    raiseCMPIError(b, st, CMPI_RC_ERR_NOT_SUPPORTED, "not used");
    return nullptr;
}

CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                              const CMPIObjectPath *, const char **) {
    raiseCMPIError(b, st, CMPI_RC_ERR_NOT_SUPPORTED, "not used");
    return nullptr;
}

// Present when the Name is one of this end's names on a managed filer.
int existsImpl(const CMPIBroker *b, const CMPIContext *, const CMPIObjectPath *op, Filer **out) {
    std::string name = nameKey(op);
    size_t dash = name.rfind('-');
    if (dash == std::string::npos)
        return 0;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    Filer *f = filerExists(b, &st, name.substr(0, dash).c_str());
    clearCMPIError(b, &st);
    if (f == nullptr)
        return 0;
    for (const std::string &n : namesOn(f))
        if (n == name) {
            *out = f;
            return 1;
        }
    freeFiler(f);
    return 0;
}

CMPIArray *getAssociatorPathImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                                 const CMPIObjectPath *source, const Filer *f, void *f1,
                                 void *f2) {
    return related(b, st, source, f, f1, f2, false, nullptr);
}

CMPIArray *getAssociatorInstanceImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                                     const CMPIObjectPath *source, const Filer *f, void *f1,
                                     void *f2, const char **props) {
    return related(b, st, source, f, f1, f2, true, props);
}

#if defined(TEST_END_GROUP)
KVRList *enumIndElements(const CMPIBroker *b, const CMPIContext *, const Filer *, int,
                         CMPIStatus *st) {
    clearCMPIError(b, st);
    return KVRList_new();
}

void freeIndElements(KVRList *list) { KVRList_free(list, kvrfree); }

CMPIInstance *newInstanceFromIndElement(const CMPIBroker *, const CMPIContext *,
                                        const CMPIObjectPath *, const Filer *, void *,
                                        CMPIStatus *) {
    return nullptr;
}

int compareIndElements(void *a, void *b, int) {
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}
#endif

} // extern "C"
