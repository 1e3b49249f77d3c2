// The model of KALIX_SoftwareIdentity: one identity per service the filer is
// licensed for, each carrying the filer's storage OS and management API
// versions. Names need no connection; instances ask the versions once per
// filer.
#include <kvr_model.h>

#include <memory>
#include <string>

namespace {

using namespace kalix::model;

// Builds one record per licensed service and stamps each with the same filer-wide versions, so the
// version requests do not grow with the number of services. For full instances, fill opens a
// connection, getVersionInfo sends two requests through ask, and appendServices copies the result
// into each record. For names the connection and the requests are skipped and the versions stay
// empty. find looks the service up first and adds the versions to the one match afterwards.
// Failures are raised in the shared Call, which the steps test before going on, and finished
// records belong to the records list until freeList releases them.
struct VersionInfo {
    std::string mVersionStr;
    CMPISint16 mMajorVer = 0;
    CMPISint16 mMinorVer = 0;
};

// One service with the versions of its filer (empty for names).
struct ServiceIdentity {
    char *mService;
    VersionInfo mVersion;
};

// The name comes from kvrstrdup and the record from new, so each needs its own release. Plain
// kvrfree on the record would skip the destructor of the std::string inside mVersion.
void freeServiceIdentity(void *p) {
    auto *s = static_cast<ServiceIdentity *>(p);
    if (s == nullptr)
        return;
    kvrfree(s->mService);
    delete s;
}

struct ServerFree {
    void operator()(cxServerInfo *c) const { destroyServerInfo(c); }
};
using ServerPtr = std::unique_ptr<cxServerInfo, ServerFree>;
struct ElementFree {
    void operator()(cxElement *e) const { freeElement(e); }
};
using ElementPtr = std::unique_ptr<cxElement, ElementFree>;

ServerPtr openServer(const Filer *f) {
    return ServerPtr(_createServerInfo(f->mHost, f->mUserName, f->mPwd, f->mDevice, f->mComType,
                                       f->mPort, "softwareidentitymodel.c", __LINE__));
}

// One request without arguments; the reply, or NULL with the failure raised.
ElementPtr ask(Call &call, cxServerInfo *conn, const char *request, const char *createFailure) {
    // Both elements are held by ElementPtr, so the request is freed on each way out and the reply
    // is freed here unless it is returned to the caller.
    ElementPtr req(_createElement(request, "softwareidentitymodel.c", __LINE__));
    if (!req) {
        call.raise(CMPI_RC_ERR_FAILED, createFailure);
        return nullptr;
    }
    ElementPtr reply(_invokeServerElement(conn, req.get(), "softwareidentitymodel.c", __LINE__));
    // Only status 1 counts as success. The error text is made from the reply and the connection,
    // so both must still be alive here, and Text keeps it until raise has run.
    if (checkResultStatus(reply.get()) != 1) {
        Text why(getErrorWithIP(reply.get(), conn));
        call.raise(CMPI_RC_ERR_FAILED, why.get() != nullptr ? why.get() : "Insufficient memory");
        return nullptr;
    }
    return reply;
}

// The storage OS version text and the management API version of the filer.
bool getVersionInfo(Call &call, cxServerInfo *conn, VersionInfo &v) {
    // The second request is sent only when the first succeeded. If the second fails, v already
    // holds the version text while both numbers keep their old values, so callers must go by the
    // return value or by the state of call.
    ElementPtr os = ask(call, conn, "system-get-version", "KALIXI: createElement(system-get-version) failed");
    if (!os)
        return false;
    const char *text = getStringElement(os.get(), "version");
    // A reply without a version gives the text "Empty"; assigning a null pointer to a std::string
    // would be undefined behaviour.
    v.mVersionStr = text != nullptr ? text : "Empty";
    ElementPtr api = ask(call, conn, "system-get-kalixi-version",
                         "KALIXI: creatElement(system-get-kalixi-version) failed");
    if (!api)
        return false;
    v.mMajorVer = static_cast<CMPISint16>(getIntElement(api.get(), "major-version", 1));
    v.mMinorVer = static_cast<CMPISint16>(getIntElement(api.get(), "minor-version", 3));
    return true;
}

// Owns the list of names, so that the early returns in appendServices, after a failure or after
// the wanted match, release it as well.
struct ServiceList {
    KVRList *list = nullptr;
    ~ServiceList() { KVRList_free(list, kvrfree); }
};

// The licensed services of call.filer as records (versions given or empty).
void appendServices(Call &call, const VersionInfo *version, const char *only, KVRList *records) {
    KStatus k;
    ServiceList names;
    names.list = getLicensedServices(call.filer, k.get());
    if (!call.check(k))
        return;
    for (KVRListIter *p = KVRList_getFirst(names.list); p != nullptr; p = KVRList_getNext(names.list, p)) {
        // The text belongs to names.list, which is freed on return; this is why the record below
        // takes its own copy.
        const char *name = static_cast<const char *>(KVRList_getElement(p));
        if (name == nullptr || (only != nullptr && strCompare(name, only) != 0))
            continue;
        // The version is copied into each record: with three licensed services, one VersionInfo
        // yields three independent copies.
        auto *rec = new ServiceIdentity{kvrstrdup(name), version != nullptr ? *version : VersionInfo{}};
        // The record belongs to this function until the append succeeds, so it is freed here on
        // failure. Records appended earlier stay in the list for its owner to free.
        if (rec->mService == nullptr || KVRList_append(records, rec) == 0) {
            freeServiceIdentity(rec);
            call.raise(CMPI_RC_ERR_FAILED, "Insufficient memory");
            return;
        }
        // A search by name stops at the first match, so it adds at most one record even if the
        // filer lists a service twice.
        if (only != nullptr)
            return;
    }
}

// The model passes this table on as a bare pointer without a length, so the {0, nullptr} row must
// stay last.
const EmptyCMPIProperty kEmpties[] = {
    {CMPI_uint16, "RevisionNumber"},
    {CMPI_dateTime, "ReleaseDate"},
    {CMPI_uint16, "BuildNumber"},
    {CMPI_stringA, "TargetOperatingSystems"},
    {CMPI_stringA, "Languages"},
    {CMPI_uint16A, "Classifications"},
    {CMPI_stringA, "ClassificationDescriptions"},
    {CMPI_string, "SerialNumber"},
    {CMPI_string, "TargetType"},
    {CMPI_dateTime, "InstallDate"},
    {CMPI_string, "Name"},
    {CMPI_uint16A, "OperationalStatus"},
    {CMPI_stringA, "StatusDescriptions"},
    {CMPI_string, "Status"},
    {CMPI_uint16, "HealthState"},
    {CMPI_string, "ElementName"},
    {0, nullptr},
};

struct SoftwareIdentityModel : ModelBase<ServiceIdentity> {
    static constexpr const char *className = "KALIX_SoftwareIdentity";
    static constexpr const char *memoryMessage = "Insufficient memory";
    static constexpr const char *notFoundMessage = "Instance not found";
    static constexpr NotFound notFound = NotFound::Always;
    static constexpr bool emptyGivesNull = true;
    static constexpr FilerKey filerKey = FilerKey::instanceID("InstanceID");
    static constexpr MemoryText memoryTexts[] = {
        {MemoryStep::InstanceID, "Insufficient Memory to allocate InstanceID"},
    };
    static constexpr const EmptyCMPIProperty *empties = kEmpties;

    // The lambda gives the service name alone. Versions are no part of the key, so an upgrade of
    // the filer leaves the identities' names unchanged. mService is not null here, because
    // appendServices drops a record whose copy failed.
    static constexpr Key keys[] = {
        instanceIDKey("InstanceID", [](Call &, const ServiceIdentity &s) { return std::string(s.mService); }),
    };

    static constexpr Prop props[] = {
        keyProp("InstanceID"),
        fixedChars("Manufacturer", "Corvex Inc."),
        valueProp("VersionString",
                  [](Call &, const ServiceIdentity &s) { return PropValue::chars(s.mVersion.mVersionStr); }),
        valueProp("MajorVersion", [](Call &, const ServiceIdentity &s) {
            return PropValue::u16(static_cast<CMPIUint16>(s.mVersion.mMajorVer));
        }),
        valueProp("MinorVersion", [](Call &, const ServiceIdentity &s) {
            return PropValue::u16(static_cast<CMPIUint16>(s.mVersion.mMinorVer));
        }),
        fixedChars("Caption", "KALIX_SoftwareIdentity"),
        fixedChars("Description", "KALIX_SoftwareIdentity"),
    };

    // Must be the counterpart of the allocation in appendServices; another release function would
    // leak the name or the version text.
    static void freeList(KVRList *list) { KVRList_free(list, freeServiceIdentity); }

    // Association filter words are not read. Names need no connection.
    static void fill(Call &call, const Filter &, bool keysOnly, KVRList *records) {
        // This test has to come before openServer, otherwise listing names would need a
        // connection.
        if (keysOnly) {
            appendServices(call, nullptr, nullptr, records);
            return;
        }
        ServerPtr conn = openServer(call.filer);
        if (!conn) {
            call.raise(CMPI_RC_ERR_FAILED, "KALIX_SoftwareIdentity Failed to create server connection");
            return;
        }
        VersionInfo v;
        if (getVersionInfo(call, conn.get(), v))
            appendServices(call, &v, nullptr, records);
    }

    // The service is looked up with empty versions first. The version requests follow only for a
    // full instance and only after a match, so an unlicensed service costs none.
    static void find(Call &call, const CMPIObjectPath *, const char *service, bool keysOnly,
                     KVRList *records) {
        ServerPtr conn = openServer(call.filer);
        if (!conn) {
            call.raise(CMPI_RC_ERR_FAILED, "Failed to allocate server connection");
            return;
        }
        appendServices(call, nullptr, service, records);
        if (keysOnly || !call.ok() || KVRList_isEmpty(records))
            return;
        // The list keeps ownership; the record is completed in place. The result of getVersionInfo
        // can be ignored because ask has already raised any failure in call.
        auto *found = static_cast<ServiceIdentity *>(KVRList_getFirstElement(records, nullptr, nullptr));
        getVersionInfo(call, conn.get(), found->mVersion);
    }
};

} // namespace

KVR_MODEL_INSTANCE_ENTRY_POINTS(SoftwareIdentityModel);
KVR_MODEL_ASSOCIATOR_ENTRY_POINTS(SoftwareIdentityModel);
