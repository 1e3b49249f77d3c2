// A model library that stands in for the manifest, manifest collection and statistics models
// the block statistics service loads, built once per file name (STANDIN_NAME, e.g.
// "frontendsystemstats"). What it answers is read at every call from the JSON file that
// BLOCKSTATS_SCRIPT names, under the library's name:
//   "instances": [{property: value, ...}]   what enumInstancesImpl gives, in order
//   "fail": {"rc": n, "text": "..."}        enumInstancesImpl fails so instead
//   "collections": {InstanceID: filer ID}   the objects existsImpl finds, with their filer
// A value is a boolean, an unsigned number (uint64), a string, or {"uint16": n},
// {"uint32": n}, {"datetime": "yyyymmddhhmmss.mmmmmm+000"}.
// Every enumInstancesImpl call appends "<name> <class of the path> <namespace> <filer ID>" as
// one line to the file that BLOCKSTATS_CALLS names.
#include <provkit.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using nlohmann::json;

json section() {
    const char *file = std::getenv("BLOCKSTATS_SCRIPT");
    if (file == nullptr)
        return json::object();
    std::ifstream in(file);
    json script = json::parse(in, nullptr, false);
    if (script.is_discarded() || !script.contains(STANDIN_NAME))
        return json::object();
    return script[STANDIN_NAME];
}

std::string text(const CMPIString *s) {
    const char *c = s != nullptr ? s->ft->getCharPtr(s, nullptr) : nullptr;
    return c != nullptr ? c : "";
}

void fail(const CMPIBroker *b, CMPIStatus *st, CMPIrc rc, const std::string &message) {
    st->rc = rc;
    st->msg = b->eft->newString(b, message.c_str(), nullptr);
}

void logCall(const CMPIObjectPath *ref, const Filer *filer) {
    const char *file = std::getenv("BLOCKSTATS_CALLS");
    if (file == nullptr)
        return;
    std::ofstream out(file, std::ios::app);
    out << STANDIN_NAME << ' ' << text(ref->ft->getClassName(ref, nullptr)) << ' '
        << text(ref->ft->getNameSpace(ref, nullptr)) << ' '
        << (filer != nullptr && filer->mFilerID != nullptr ? filer->mFilerID : "-") << '\n';
}

bool setValue(const CMPIBroker *b, CMPIInstance *inst, const std::string &name, const json &v,
              CMPIStatus *st) {
    CMPIValue value{};
    CMPIType type = CMPI_null;
    std::string chars;
    if (v.is_boolean()) {
        value.boolean = v.get<bool>() ? 1 : 0;
        type = CMPI_boolean;
    } else if (v.is_number_unsigned()) {
        value.uint64 = v.get<CMPIUint64>();
        type = CMPI_uint64;
    } else if (v.is_string()) {
        chars = v.get<std::string>();
        type = CMPI_chars;
    } else if (v.is_object() && v.contains("uint16")) {
        value.uint16 = v["uint16"].get<CMPIUint16>();
        type = CMPI_uint16;
    } else if (v.is_object() && v.contains("uint32")) {
        value.uint32 = v["uint32"].get<CMPIUint32>();
        type = CMPI_uint32;
    } else if (v.is_object() && v.contains("datetime")) {
        value.dateTime = b->eft->newDateTimeFromChars(
            b, v["datetime"].get<std::string>().c_str(), st);
        if (value.dateTime == nullptr)
            return false;
        type = CMPI_dateTime;
    } else {
        fail(b, st, CMPI_RC_ERR_FAILED, "stand-in: no value form for " + name);
        return false;
    }
    CMPIStatus set = inst->ft->setProperty(
        inst, name.c_str(),
        type == CMPI_chars ? reinterpret_cast<const CMPIValue *>(chars.c_str()) : &value, type);
    if (type == CMPI_dateTime)
        value.dateTime->ft->release(value.dateTime);
    if (set.rc != CMPI_RC_OK) {
        *st = set;
        return false;
    }
    return true;
}

CMPIArray *instances(const CMPIBroker *b, CMPIStatus *st, const CMPIObjectPath *ref,
                     const Filer *filer) {
    logCall(ref, filer);
    st->rc = CMPI_RC_OK;
    st->msg = nullptr;
    const json s = section();
    if (s.contains("fail")) {
        fail(b, st, static_cast<CMPIrc>(s["fail"].value("rc", 1)), s["fail"].value("text", ""));
        return nullptr;
    }
    if (!s.contains("instances"))
        return nullptr;
    const json &list = s["instances"];
    const std::string ns = text(ref->ft->getNameSpace(ref, nullptr));
    CMPIArray *array = b->eft->newArray(b, static_cast<CMPICount>(list.size()), CMPI_instance, st);
    CMPICount i = 0;
    for (const json &props : list) {
        CMPIObjectPath *path = b->eft->newObjectPath(b, ns.c_str(), "KALIX_TestStatistics", st);
        CMPIInstance *inst = b->eft->newInstance(b, path, st);
        path->ft->release(path);
        for (const auto &[name, value] : props.items())
            if (!setValue(b, inst, name, value, st)) {
                inst->ft->release(inst);
                array->ft->release(array);
                return nullptr;
            }
        CMPIValue v;
        v.inst = inst;
        // The array owns the instance from here on.
        array->ft->setElementAt(array, i++, &v, CMPI_instance);
    }
    return array;
}

}  // namespace

extern "C" {

KVR_EXPORT CMPIArray *enumInstancesImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                                        const CMPIObjectPath *ref, const Filer *filer,
                                        const char **) {
    return instances(b, st, ref, filer);
}

KVR_EXPORT CMPIArray *enumInstNamesImpl(const CMPIBroker *, const CMPIContext *, CMPIStatus *st,
                                        const CMPIObjectPath *, const Filer *) {
    st->rc = CMPI_RC_OK;
    st->msg = nullptr;
    return nullptr;
}

KVR_EXPORT CMPIInstance *getInstanceImpl(const CMPIBroker *b, const CMPIContext *, CMPIStatus *st,
                                         const CMPIObjectPath *, const char **) {
    fail(b, st, CMPI_RC_ERR_NOT_FOUND, "stand-in: no instances by path");
    return nullptr;
}

KVR_EXPORT int existsImpl(const CMPIBroker *, const CMPIContext *, const CMPIObjectPath *path,
                          Filer **filer) {
    const json s = section();
    CMPIData id = path->ft->getKey(path, "InstanceID", nullptr);
    if (!s.contains("collections") || id.type != CMPI_string || id.value.string == nullptr)
        return 0;
    const std::string key = text(id.value.string);
    if (!s["collections"].contains(key))
        return 0;
    if (filer != nullptr)
        *filer = newFiler(s["collections"][key].get<std::string>().c_str(), "127.0.0.1", "root",
                          nullptr, CX_HTTP, 1, CX_FILER);
    return 1;
}

}  // extern "C"
