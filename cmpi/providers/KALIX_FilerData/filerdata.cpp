/*
 * KALIX_FilerData: the registry of managed filers. Every storage system enters
 * and leaves the system here. This provider serves its requests itself, on
 * the filer list of the provider kit; it loads no model library.
 *
 * The password of a filer goes into the filer list (and through it into the
 * sealed filer file) and nowhere else: it is never set in an instance, never
 * put into a message, a log line or a trace.
 */
#include <provkit.h>
#include <kvr_props.h>
#include <kvr_guards.h>

#include "entry_core.h"

#include <cmpimacs.h>

namespace {

const char *const kClassName = "KALIX_FilerData";

// The library's entry core; gBroker reads the broker it kept at the first call.
kvr::entry::Core gCore;
struct KeptBroker {
    operator const CMPIBroker *() const { return gCore.broker(); }
    const CMPIBroker *operator->() const { return gCore.broker(); }
};
constexpr KeptBroker gBroker;

// ---- small helpers ---------------------------------------------------------

bool statusOk(const CMPIStatus *status) {
    return status->rc == CMPI_RC_OK;
}

// Takes over a status that a broker call handed back, as the failure of the step.
void takeStatus(CMPIStatus *status, const CMPIStatus &from) {
    status->rc = from.rc;
    status->msg = from.msg;
}

// Owns a record copy that the filer list handed out, or a record of our own
// until it is handed to the list.
struct FilerHolder {
    Filer *p = nullptr;
    explicit FilerHolder(Filer *f = nullptr) : p(f) {}
    ~FilerHolder() { freeFiler(p); }
    FilerHolder(const FilerHolder &) = delete;
    FilerHolder &operator=(const FilerHolder &) = delete;
    Filer *release() {
        Filer *f = p;
        p = nullptr;
        return f;
    }
};

template <class T>
void releaseObject(T *object) {
    if (object != nullptr)
        object->ft->release(object);
}

// The CMPI string of a property value, or NULL when it has none.
const char *charsOfData(const CMPIData &d) {
    if (d.type != CMPI_string || (d.state & CMPI_nullValue) != 0 || d.value.string == nullptr)
        return nullptr;
    return CMGetCharsPtr(d.value.string, nullptr);
}

// An unsigned property (port, device kind): the value when the status is OK,
// else 0. A property without a value reads as 0. Any integer type is taken, as
// long as its value fits; a text or a negative number is refused, because it
// would end up as a different port or device kind than the client meant.
unsigned int readUnsignedProperty(const CMPIInstance *instance, const char *name,
                                  CMPIStatus *status) {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIData d = instance->ft->getProperty(instance, name, &local);
    if (local.rc != CMPI_RC_OK) {
        takeStatus(status, local);
        return 0;
    }
    if ((d.state & CMPI_nullValue) != 0)
        return 0;
    unsigned long long u = 0;
    long long s = 0;
    bool isSigned = false;
    switch (d.type) {
    case CMPI_uint8: u = d.value.uint8; break;
    case CMPI_uint16: u = d.value.uint16; break;
    case CMPI_uint32: u = d.value.uint32; break;
    case CMPI_uint64: u = d.value.uint64; break;
    case CMPI_sint8: s = d.value.sint8; isSigned = true; break;
    case CMPI_sint16: s = d.value.sint16; isSigned = true; break;
    case CMPI_sint32: s = d.value.sint32; isSigned = true; break;
    case CMPI_sint64: s = d.value.sint64; isSigned = true; break;
    default:
        raiseFormattedError(gBroker, status, CMPI_RC_ERR_TYPE_MISMATCH,
                            "KALIX_FilerData %s must be an unsigned number", name, nullptr);
        return 0;
    }
    if (isSigned) {
        if (s < 0) {
            raiseFormattedError(gBroker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                                "KALIX_FilerData %s must not be negative", name, nullptr);
            return 0;
        }
        u = static_cast<unsigned long long>(s);
    }
    if (u > 0xffffffffULL) {
        raiseFormattedError(gBroker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                            "KALIX_FilerData %s is out of range", name, nullptr);
        return 0;
    }
    return static_cast<unsigned int>(u);
}

// The device kind from corvexDevice; only the kinds the storage-access library
// knows are kept (any other number would not be a device kind at all).
CXDeviceType readDeviceProperty(const CMPIInstance *instance, CMPIStatus *status) {
    unsigned int value = readUnsignedProperty(instance, "corvexDevice", status);
    if (!statusOk(status))
        return CX_FILER;
    switch (value) {
    case CX_FILER: return CX_FILER;
    case CX_LUMBRA: return CX_LUMBRA;
    case CX_AGENT: return CX_AGENT;
    case CX_JQN: return CX_JQN;
    default:
        raiseCMPIError(gBroker, status, CMPI_RC_ERR_INVALID_PARAMETER,
                       "KALIX_FilerData corvexDevice must be 0, 1, 2 or 3");
        return CX_FILER;
    }
}

// comMechanism: "HTTPS" gives CX_HTTPS, any other text or no value CX_HTTP.
CXTransport readTransportProperty(const CMPIInstance *instance, CMPIStatus *status) {
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIData d = instance->ft->getProperty(instance, "comMechanism", &local);
    if (local.rc != CMPI_RC_OK) {
        takeStatus(status, local);
        return CX_HTTP;
    }
    const char *text = charsOfData(d);
    if (text != nullptr && strCompare(text, "HTTPS") == 0)
        return CX_HTTPS;
    return CX_HTTP;
}

const char *transportText(CXTransport transport) {
    return transport != CX_HTTP ? "HTTPS" : "HTTP";
}

// ---- object paths and instances ------------------------------------------

// The path of a filer in the namespace of the reference path.
CMPIObjectPath *filerObjectPath(const CMPIBroker *broker, CMPIStatus *status,
                                const CMPIObjectPath *ref, const Filer *filer) {
    char *ns = getNamespaceAsChar(broker, ref, status);
    if (!statusOk(status)) {
        kvrfree(ns);
        return nullptr;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    CMPIObjectPath *path = broker->eft->newObjectPath(broker, ns, kClassName, &local);
    kvrfree(ns);
    if (local.rc != CMPI_RC_OK || path == nullptr) {
        releaseObject(path);
        if (local.rc != CMPI_RC_OK)
            takeStatus(status, local);
        else
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        return nullptr;
    }
    local = path->ft->addKey(path, "hostName",
                             reinterpret_cast<const CMPIValue *>(filer->mHost != nullptr
                                                                     ? filer->mHost
                                                                     : ""),
                             CMPI_chars);
    if (local.rc == CMPI_RC_OK) {
        CMPIValue port;
        port.uint32 = filer->mPort;
        local = path->ft->addKey(path, "port", &port, CMPI_uint32);
    }
    if (local.rc != CMPI_RC_OK) {
        takeStatus(status, local);
        releaseObject(path);
        return nullptr;
    }
    return path;
}

// Sets a property and keeps the broker's answer as the status.
void setProp(CMPIInstance *inst, CMPIStatus *status, const char *name, const CMPIValue *value,
             CMPIType type) {
    CMPIStatus local = inst->ft->setProperty(inst, name, value, type);
    if (local.rc != CMPI_RC_OK)
        takeStatus(status, local);
}

void setCharsProp(CMPIInstance *inst, CMPIStatus *status, const char *name, const char *text) {
    if (text == nullptr)
        return;   // a record without that text shows the property without a value
    setProp(inst, status, name, reinterpret_cast<const CMPIValue *>(text), CMPI_chars);
}

// The instance of a filer. The password is deliberately never set.
CMPIInstance *filerInstance(const CMPIBroker *broker, CMPIStatus *status, const CMPIObjectPath *ref,
                            const Filer *filer, const char **propertyList) {
    CMPIInstance *inst = newCMPIInstance(broker, ref, status, propertyList);
    if (inst == nullptr) {
        if (statusOk(status))
            raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED, "Insufficient memory");
        return nullptr;
    }
    CMPIObjectPath *path = nullptr;
    if (statusOk(status))
        path = filerObjectPath(broker, status, ref, filer);
    if (statusOk(status)) {
        CMPIStatus local = inst->ft->setObjectPath(inst, path);
        if (local.rc != CMPI_RC_OK)
            takeStatus(status, local);
    }
    if (statusOk(status) && isPropertyPresent("hostName", propertyList)) {
        CMPIData d = getObjectPathKey(broker, status, path, "hostName", CMPI_string);
        if (statusOk(status))
            setProp(inst, status, "hostName", &d.value, CMPI_string);
    }
    if (statusOk(status) && isPropertyPresent("port", propertyList)) {
        CMPIData d = getObjectPathKey(broker, status, path, "port", CMPI_uint32);
        if (statusOk(status))
            setProp(inst, status, "port", &d.value, CMPI_uint32);
    }
    if (statusOk(status) && isPropertyPresent("filerID", propertyList))
        setCharsProp(inst, status, "filerID", filer->mFilerID);
    if (statusOk(status) && isPropertyPresent("userName", propertyList))
        setCharsProp(inst, status, "userName", filer->mUserName);
    if (statusOk(status) && isPropertyPresent("comMechanism", propertyList))
        setCharsProp(inst, status, "comMechanism", transportText(filer->mComType));
    if (statusOk(status) && isPropertyPresent("corvexDevice", propertyList)) {
        CMPIValue device;
        device.uint32 = static_cast<CMPIUint32>(filer->mDevice);
        setProp(inst, status, "corvexDevice", &device, CMPI_uint32);
    }
    releaseObject(path);
    if (!statusOk(status)) {
        // Half an instance is no answer; only whole ones reach the result.
        releaseObject(inst);
        return nullptr;
    }
    return inst;
}

// ---- reading requests ------------------------------------------------------

// The registered filer that the keys of the path name (a copy), or NULL.
Filer *filerOfPath(CMPIStatus *status, const CMPIObjectPath *path) {
    const char *host = getKeyAsConstChar(status, path, "hostName");
    if (!statusOk(status)) {
        raiseCMPIError(gBroker, status, CMPI_RC_ERR_INVALID_PARAMETER, "hostNameproperty is NULL");
        return nullptr;
    }
    int port = getKeyAsInt(status, path, "port");
    if (!statusOk(status)) {
        raiseCMPIError(gBroker, status, CMPI_RC_ERR_INVALID_PARAMETER, "portproperty is empty");
        return nullptr;
    }
    return filerExistsFromKeys(gBroker, status, host, static_cast<unsigned int>(port));
}

// A property that the instance does not carry at all comes back from the
// broker as a bare code; the client is told which property it was.
void nameMissing(CMPIStatus *status, const char *name) {
    if (status->rc == CMPI_RC_ERR_NO_SUCH_PROPERTY)
        raiseFormattedError(gBroker, status, CMPI_RC_ERR_NO_SUCH_PROPERTY,
                            "Required property %s is missing", name, nullptr);
}

// Fills a record from every property of the instance (no property list). The
// first read sets the status whatever it held; each later one runs while it is OK.
void fillFromInstance(CMPIStatus *status, const CMPIInstance *inst, Filer *filer) {
    bool first = true;
    auto step = [&](const char *name, auto read) {
        if (first || statusOk(status)) {
            read(name);
            nameMissing(status, name);
        }
        first = false;
    };
    step("hostName", [&](const char *n) { filer->mHost = getPropertyAsChar(gBroker, status, inst, n); });
    step("port", [&](const char *n) { filer->mPort = readUnsignedProperty(inst, n, status); });
    step("password", [&](const char *n) { filer->mPwd = getPropertyAsChar(gBroker, status, inst, n); });
    step("comMechanism", [&](const char *) { filer->mComType = readTransportProperty(inst, status); });
    step("userName", [&](const char *n) { filer->mUserName = getPropertyAsChar(gBroker, status, inst, n); });
    step("corvexDevice", [&](const char *) { filer->mDevice = readDeviceProperty(inst, status); });
}

// One text field of a modification: from the instance when the list names it,
// else the current value; no value at all is refused with missingText.
char *modifiedText(CMPIStatus *status, const CMPIInstance *inst, const char *name,
                   const char **propertyList, const char *current, const char *missingText) {
    char *value = nullptr;
    if (statusOk(status) && isPropertyPresent(name, propertyList)) {
        value = getPropertyAsChar(gBroker, status, inst, name);
        if (value == nullptr)
            raiseCMPIError(gBroker, status, CMPI_RC_ERR_FAILED, missingText);
        return value;
    }
    value = kvrstrdup(current);
    if (value == nullptr && statusOk(status))
        raiseCMPIError(gBroker, status, CMPI_RC_ERR_FAILED, missingText);
    return value;
}

// Fills the new record of a modification field by field, as the property list says.
void fillWithList(CMPIStatus *status, const CMPIInstance *inst, const char **propertyList,
                  const Filer *current, Filer *filer) {
    filer->mHost = modifiedText(status, inst, "hostName", propertyList, current->mHost,
                                "unable to get hostname");
    filer->mPort = current->mPort;
    if (statusOk(status) && isPropertyPresent("port", propertyList)) {
        filer->mPort = readUnsignedProperty(inst, "port", status);
        nameMissing(status, "port");
    }
    filer->mUserName = modifiedText(status, inst, "userName", propertyList, current->mUserName,
                                    "unable to get UserName");
    filer->mPwd = modifiedText(status, inst, "password", propertyList, current->mPwd,
                               "unable to get Password");
    filer->mComType = current->mComType;
    if (statusOk(status) && isPropertyPresent("comMechanism", propertyList)) {
        filer->mComType = readTransportProperty(inst, status);
        nameMissing(status, "comMechanism");
    }
    filer->mDevice = current->mDevice;
    if (statusOk(status) && isPropertyPresent("corvexDevice", propertyList)) {
        filer->mDevice = readDeviceProperty(inst, status);
        nameMissing(status, "corvexDevice");
    }
}

// ---- asking the storage system -------------------------------------------

// A system ID becomes the key of the filer list and part of every instance ID
// ("KALIX:<filer ID>"), so only plain printable text without ':' is taken.
bool usableSystemID(const char *id) {
    if (id == nullptr || *id == '\0')
        return false;
    for (const char *p = id; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == ':' || c >= 0x7f)
            return false;
    }
    return true;
}

// Logs in to the storage system with the record's address and credentials and
// asks it for its system ID ("system-get-info"). On success *systemID is a
// new text (kvrfree). Failures are raised on the status as code 1.
void askSystemID(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer,
                 char **systemID) {
    *systemID = nullptr;
    KALIXStatus ks = KALIX_STATUS_INIT;
    cxServerInfo *conn = nullptr;
    cxElement *request = nullptr;
    cxElement *result = nullptr;
    conn = _createServerInfo(filer->mHost, filer->mUserName, filer->mPwd, filer->mDevice,
                             filer->mComType, filer->mPort, __FILE__, __LINE__);
    if (conn == nullptr)
        setKALIXStatus(&ks, 0, "KALIXI: Failed to allcate server connection");
    if (!checkStatus(&ks)) {
        request = _createElement("system-get-info", __FILE__, __LINE__);
        if (request == nullptr)
            setKALIXStatus(&ks, 0, "KALIXI: createElement(system-get-info) failed");
    }
    if (!checkStatus(&ks)) {
        result = _invokeServerElement(conn, request, __FILE__, __LINE__);
        if (checkResultStatus(result) != 1) {
            char *text = getErrorWithIP(result, conn);
            setKALIXStatus(&ks, 0, text);
            kvrfree(text);
        } else {
            cxElement *info = getChildElement(result, "system-info");
            const char *id = info != nullptr ? getStringElement(info, "system-id") : nullptr;
            if (info == nullptr) {
                setKALIXStatus(&ks, 0, "No 'system-info' property");
            } else if (id == nullptr || *id == '\0') {
                setKALIXStatus(&ks, 0, "system-id tag does not exist");
            } else if (!usableSystemID(id)) {
                setKALIXStatus(&ks, 0,
                               "KALIX_FilerData system-id of the storage system is not usable");
            } else {
                *systemID = kvrstrdup(id);
                if (*systemID == nullptr)
                    setKALIXStatus(&ks, 0, "Insufficient memory to copy filerID");
            }
        }
    }
    freeElement(result);
    freeElement(request);
    destroyServerInfo(conn);
    if (checkStatus(&ks))
        raiseCMPIErrorKALIX(broker, status, &ks);
    clearKALIXStatus(&ks);
}

// Learns the filer ID of a new registration from the storage system itself;
// a storage system that is registered already (under any address) is refused.
void readFilerID(const CMPIBroker *broker, CMPIStatus *status, Filer *filer) {
    char *systemID = nullptr;
    askSystemID(broker, status, filer, &systemID);
    if (!statusOk(status))
        return;
    Filer *known = filerExists(broker, status, systemID);
    if (known != nullptr) {
        freeFiler(known);
        raiseCMPIError(broker, status, CMPI_RC_ERR_ALREADY_EXISTS,
                       "The specified Filer already exists");
    } else if (statusOk(status)) {
        filer->mFilerID = systemID;
        systemID = nullptr;
    }
    kvrfree(systemID);
}

// A changed registration is stored only when the storage system accepts the
// new credentials and is still the one that was registered.
void verifyModifiedFiler(const CMPIBroker *broker, CMPIStatus *status, const Filer *filer) {
    char *systemID = nullptr;
    askSystemID(broker, status, filer, &systemID);
    if (statusOk(status) && strCompare(systemID, filer->mFilerID) != 0)
        raiseCMPIError(broker, status, CMPI_RC_ERR_FAILED,
                       "KALIX_FilerData the storage system at this address is not the "
                       "registered filer");
    kvrfree(systemID);
}

// ---- the instance MI -------------------------------------------------------

CMPIStatus done(const CMPIResult *result, const CMPIStatus &status) {
    kvr::endResult(result);
    return status;
}

CMPIStatus enumerateFilers(const CMPIResult *result, const CMPIObjectPath *classPath,
                           const char **propertyList, bool instances) {
    CMPIStatus status = {CMPI_RC_OK, nullptr};
    KVRList *filers = getFilerList(gBroker, &status);
    for (KVRListIter *pos = KVRList_getFirst(filers); pos != nullptr && statusOk(&status);
         pos = KVRList_getNext(filers, pos)) {
        const Filer *filer = static_cast<const Filer *>(KVRList_getElement(pos));
        if (instances) {
            CMPIInstance *inst = filerInstance(gBroker, &status, classPath, filer, propertyList);
            if (inst != nullptr) {
                CMPIStatus local = result->ft->returnInstance(result, inst);
                if (local.rc != CMPI_RC_OK)
                    takeStatus(&status, local);
                releaseObject(inst);
            }
        } else {
            CMPIObjectPath *path = filerObjectPath(gBroker, &status, classPath, filer);
            if (path != nullptr) {
                CMPIStatus local = result->ft->returnObjectPath(result, path);
                if (local.rc != CMPI_RC_OK)
                    takeStatus(&status, local);
                releaseObject(path);
            }
        }
    }
    freeFilers(filers);
    return done(result, status);
}

CMPIStatus filerEnumInstanceNames(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                                  const CMPIObjectPath *classPath) {
    return kvr::guardRequest(gBroker, result, [&](const CMPIResult *result) {
        return enumerateFilers(result, classPath, nullptr, false);
    });
}

CMPIStatus filerEnumInstances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                              const CMPIObjectPath *classPath, const char **propertyList) {
    return kvr::guardRequest(gBroker, result, [&](const CMPIResult *result) {
        return enumerateFilers(result, classPath, propertyList, true);
    });
}

CMPIStatus filerGetInstance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                            const CMPIObjectPath *path, const char **propertyList) {
    return kvr::guardRequest(gBroker, result, [&](const CMPIResult *result) {
        CMPIStatus status = {CMPI_RC_ERR_FAILED, nullptr};
        FilerHolder current(filerOfPath(&status, path));
        if (!statusOk(&status) || current.p == nullptr) {
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_NOT_FOUND, "No such instance");
            return done(result, status);
        }
        CMPIInstance *inst = filerInstance(gBroker, &status, path, current.p, propertyList);
        if (inst != nullptr && statusOk(&status)) {
            CMPIStatus local = result->ft->returnInstance(result, inst);
            if (local.rc != CMPI_RC_OK)
                takeStatus(&status, local);
        }
        releaseObject(inst);
        return done(result, status);
    });
}

CMPIStatus filerCreateInstance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                               const CMPIObjectPath *path, const CMPIInstance *inst) {
    return kvr::guardRequest(gBroker, result, [&](const CMPIResult *result) {
        CMPIStatus status = {CMPI_RC_ERR_FAILED, nullptr};
        FilerHolder filer(static_cast<Filer *>(kvrcalloc(1, sizeof(Filer))));
        if (filer.p == nullptr) {
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_FAILED, "Unable to allocate filer struct");
            return done(result, status);
        }
        if (inst == nullptr) {
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_INVALID_PARAMETER, "Unknown error");
            return done(result, status);
        }
        fillFromInstance(&status, inst, filer.p);
        if (!statusOk(&status))
            return done(result, status);
        if (filer.p->mHost == nullptr)
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_INVALID_PARAMETER,
                           "Required property hostName cannot be NULL");
        else if (filer.p->mUserName == nullptr)
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_INVALID_PARAMETER,
                           "Required property userName cannot be NULL");
        else if (filer.p->mPwd == nullptr)
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_INVALID_PARAMETER,
                           "Required property password cannot be NULL");

        CMPIObjectPath *newPath = nullptr;
        if (statusOk(&status))
            readFilerID(gBroker, &status, filer.p);
        if (statusOk(&status))
            newPath = filerObjectPath(gBroker, &status, path, filer.p);
        if (statusOk(&status)) {
            status = addFilerToList(gBroker, filer.p);
            if (statusOk(&status)) {
                filer.release();   // the filer list keeps the record itself now
                CMPIStatus local = result->ft->returnObjectPath(result, newPath);
                if (local.rc != CMPI_RC_OK)
                    takeStatus(&status, local);
            }
        }
        releaseObject(newPath);
        return done(result, status);
    });
}

CMPIStatus filerModifyInstance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                               const CMPIObjectPath *path, const CMPIInstance *inst,
                               const char **propertyList) {
    return kvr::guardRequest(gBroker, result, [&](const CMPIResult *result) {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        FilerHolder current(filerOfPath(&status, path));
        if (!statusOk(&status) || current.p == nullptr) {
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_NOT_FOUND, "No such instance");
            return done(result, status);
        }
        FilerHolder filer(static_cast<Filer *>(kvrcalloc(1, sizeof(Filer))));
        if (filer.p == nullptr) {
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_FAILED,
                           "Unable to allocate memory for new filer");
            return done(result, status);
        }
        if (inst == nullptr) {
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_INVALID_PARAMETER, "Unknown error");
            return done(result, status);
        }
        if (propertyList == nullptr) {
            fillFromInstance(&status, inst, filer.p);
            // Without a list every value comes from the instance; none may be missing.
            if (statusOk(&status) && filer.p->mHost == nullptr)
                raiseCMPIError(gBroker, &status, CMPI_RC_ERR_FAILED, "unable to get hostname");
            else if (statusOk(&status) && filer.p->mUserName == nullptr)
                raiseCMPIError(gBroker, &status, CMPI_RC_ERR_FAILED, "unable to get UserName");
            else if (statusOk(&status) && filer.p->mPwd == nullptr)
                raiseCMPIError(gBroker, &status, CMPI_RC_ERR_FAILED, "unable to get Password");
        } else {
            fillWithList(&status, inst, propertyList, current.p, filer.p);
        }
        if (statusOk(&status)) {
            if (filer.p->mPort != current.p->mPort ||
                strCompare(filer.p->mHost, current.p->mHost) != 0) {
                raiseCMPIError(gBroker, &status, CMPI_RC_ERR_FAILED, "Can not modify key values!");
            } else {
                // A modification never changes the filer ID.
                filer.p->mFilerID = kvrstrdup(current.p->mFilerID);
                if (filer.p->mFilerID == nullptr)
                    raiseCMPIError(gBroker, &status, CMPI_RC_ERR_FAILED, "Insufficient memory");
            }
        }
        if (statusOk(&status))
            verifyModifiedFiler(gBroker, &status, filer.p);
        if (statusOk(&status)) {
            modifyFiler(gBroker, &status, current.p, filer.p);
            if (statusOk(&status))
                filer.release();   // the filer list keeps the new record itself now
        }
        return done(result, status);
    });
}

CMPIStatus filerDeleteInstance(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *result,
                               const CMPIObjectPath *path) {
    return kvr::guardRequest(gBroker, result, [&](const CMPIResult *result) {
        CMPIStatus status = {CMPI_RC_OK, nullptr};
        FilerHolder current(filerOfPath(&status, path));
        if (!statusOk(&status) || current.p == nullptr) {
            raiseCMPIError(gBroker, &status, CMPI_RC_ERR_NOT_FOUND, "No such instance");
            return done(result, status);
        }
        removeFilerFromList(gBroker, &status, current.p);
        return done(result, status);
    });
}

constexpr kvr::entry::InstanceTable kInstTable = {
    .ftVersion = kvr::entry::kMIVersion,
    .miVersion = kvr::entry::kMIVersion,
    .miName = nullptr,
    .cleanup = kvr::entry::cleanupOk<CMPIInstanceMI>,
    .enumerateInstanceNames = filerEnumInstanceNames,
    .enumerateInstances = filerEnumInstances,
    .getInstance = filerGetInstance,
    .createInstance = filerCreateInstance,
    .modifyInstance = filerModifyInstance,
    .deleteInstance = filerDeleteInstance,
    .execQuery = kvr::entry::unsupportedQuery,
};
static_assert(kvr::entry::complete(kInstTable));

CMPIInstanceMIFT instMIFT = kvr::entry::named(kInstTable, kClassName);
CMPIInstanceMI instMI = {nullptr, &instMIFT};

}  // namespace

extern "C" KVR_EXPORT CMPIInstanceMI *KALIX_FilerData_Create_InstanceMI(const CMPIBroker *broker,
                                                                       const CMPIContext *context,
                                                                       CMPIStatus *status) {
    (void)context;
    return kvr::guardValue<CMPIInstanceMI *>(broker, status, nullptr, [&]() -> CMPIInstanceMI * {
        return gCore.create(broker, status, kvr::entry::FirstCall{}) ? &instMI : nullptr;
    });
}
