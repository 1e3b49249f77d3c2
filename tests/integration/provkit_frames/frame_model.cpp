// A model library for the request frame tests. It answers by filer ID, without
// talking to any filer: an ID that contains "down" fails, "empty" answers with
// no array, every other filer has two objects named <filer ID>-0 and -1.
#include <cstring>
#include <string>

#include <provkit.h>

namespace {

bool isDown(const Filer *f) { return f != nullptr && std::strstr(f->mFilerID, "down") != nullptr; }
bool isEmpty(const Filer *f) { return f != nullptr && std::strcmp(f->mFilerID, "empty") == 0; }

CMPIObjectPath *pathOf(const CMPIBroker *b, CMPIStatus *st, const CMPIObjectPath *cls,
                       const std::string &name) {
    CMPIObjectPath *op = b->eft->newObjectPath(b, nullptr, nullptr, st);
    CMPIString *ns = cls->ft->getNameSpace(cls, nullptr);
    CMPIString *cn = cls->ft->getClassName(cls, nullptr);
    op->ft->setNameSpace(op, ns->ft->getCharPtr(ns, nullptr));
    op->ft->setClassName(op, cn->ft->getCharPtr(cn, nullptr));
    op->ft->addKey(op, "Name", reinterpret_cast<const CMPIValue *>(name.c_str()), CMPI_chars);
    return op;
}

CMPIArray *objects(const CMPIBroker *b, CMPIStatus *st, const CMPIObjectPath *cls,
                   const Filer *f, bool instances, const char **props) {
    CMPIArray *a = b->eft->newArray(b, 2, instances ? CMPI_instance : CMPI_ref, nullptr);
    for (int i = 0; i < 2; ++i) {
        CMPIObjectPath *op = pathOf(b, st, cls, std::string(f->mFilerID) + "-" + std::to_string(i));
        CMPIValue v;
        if (instances) {
            v.inst = newCMPIInstance(b, op, st, props);
            v.inst->ft->setProperty(v.inst, "Name",
                                    reinterpret_cast<const CMPIValue *>(f->mFilerID), CMPI_chars);
            op->ft->release(op);
            a->ft->setElementAt(a, i, &v, CMPI_instance);
        } else {
            v.ref = op;
            a->ft->setElementAt(a, i, &v, CMPI_ref);
        }
    }
    return a;
}

CMPIArray *enumerate(const CMPIBroker *b, CMPIStatus *st, const CMPIObjectPath *op,
                     const Filer *f, bool instances, const char **props) {
    if (isEmpty(f)) {
        clearCMPIError(b, st);
        return nullptr;
    }
    CMPIArray *a = objects(b, st, op, f, instances, props);
    if (isDown(f)) {
        // The frame must release an array that comes with an error.
        raiseCMPIError(b, st, CMPI_RC_ERR_FAILED, (std::string("filer ") + f->mFilerID + " is down").c_str());
        return a;
    }
    clearCMPIError(b, st);
    return a;
}

std::string keyName(const CMPIObjectPath *op) {
    CMPIData d = op->ft->getKey(op, "Name", nullptr);
    if (d.type != CMPI_string || d.value.string == nullptr)
        return "";
    return d.value.string->ft->getCharPtr(d.value.string, nullptr);
}

} // namespace

extern "C" {

CMPIArray *enumInstNamesImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                             const CMPIObjectPath *op, const Filer *f) {
    return enumerate(b, st, op, f, false, nullptr);
}

CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                             const CMPIObjectPath *op, const Filer *f, const char **props) {
    return enumerate(b, st, op, f, true, props);
}

// By the "Name" key: "good" answers, "leftfailed" answers but leaves the
// status the frame gave, "error" raises, "nullok" answers OK with nothing.
CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                              const CMPIObjectPath *op, const char **props) {
    std::string name = keyName(op);
    if (name == "error") {
        raiseCMPIError(b, st, CMPI_RC_ERR_NOT_FOUND, "no such thing");
        return nullptr;
    }
    if (name == "nullok") {
        clearCMPIError(b, st);
        return nullptr;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIInstance *inst = newCMPIInstance(b, op, &local, props);
    if (name == "good")
        clearCMPIError(b, st);
    return inst;
}

int existsImpl(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *, Filer **f) {
    if (f != nullptr)
        *f = nullptr;
    return 0;
}

// Accepts an instance whose "Accept" property is true.
int setInstanceImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                    const CMPIObjectPath *, const CMPIInstance *inst, const char **) {
    CMPIData d = inst->ft->getProperty(inst, "Accept", nullptr);
    if (d.type == CMPI_boolean && d.value.boolean) {
        clearCMPIError(b, st);
        return 1;
    }
    raiseCMPIError(b, st, CMPI_RC_ERR_INVALID_PARAMETER, "refused");
    return 0;
}

// "Echo" answers 7 and the out argument Out = "x"; anything else fails.
CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                          const CMPIObjectPath *, const char *method, const CMPIArgs *,
                          CMPIArgs *out) {
    CMPIData d;
    std::memset(&d, 0, sizeof d);
    d.type = CMPI_uint32;
    if (method != nullptr && std::strcmp(method, "Echo") == 0) {
        out->ft->addArg(out, "Out", reinterpret_cast<const CMPIValue *>("x"), CMPI_chars);
        d.value.uint32 = 7;
        return d;
    }
    raiseCMPIError(b, st, CMPI_RC_ERR_FAILED, "method failed");
    return d;
}

} // extern "C"
