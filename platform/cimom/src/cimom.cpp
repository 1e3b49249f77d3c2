// Providers by class name and the requests made to them, each result
// checked as a strict CIMOM checks it.
#include "internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <strings.h>
#include <unistd.h>

namespace kalix::cimom {

using namespace detail;

namespace {

// One class's library handle and the MIs its factories have given so far. A null slot means that
// kind has not been obtained yet. The struct holds plain pointers, so a copy shares the same
// library and MIs.
struct Provider {
    void *dl = nullptr;
    CMPIInstanceMI *inst = nullptr;
    CMPIAssociationMI *assoc = nullptr;
    CMPIMethodMI *meth = nullptr;
    CMPIIndicationMI *ind = nullptr;
};

// Process-wide state. The functions here that read or change it hold m while they do.
struct Registry {
    std::recursive_mutex m;   // a factory may call back into the broker
    // A std::map keeps references to its elements valid across inserts. getMI depends on this: it
    // holds a Provider reference while a factory may re-enter getMI and add another class.
    std::map<std::string, Provider> byClass;
    std::string dir;
    // Tells a directory set on purpose, even an empty one, from one not set at all. Only the
    // latter falls through to the environment and the default.
    bool dirSet = false;
    bool exitHook = false;
    bool shutDown = false;
};

// The object is allocated once and not deleted, so no static destructor takes the mutex or the map
// away while exit handlers or provider threads still need them.
Registry &registry() {
    static auto *r = new Registry;
    return *r;
}

// Goes two levels up from the running executable and adds lib: /opt/kalix/bin/cimom gives bin =
// /opt/kalix/bin, top = /opt/kalix and the result /opt/kalix/lib.
std::string defaultProviderDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // Without a readable /proc entry the result is relative, so it then depends on the working
    // directory.
    if (n <= 0) return "lib";
    // readlink writes no terminating zero, so the string must be built from the returned length.
    std::string exe(buf, static_cast<size_t>(n));
    std::string bin = exe.substr(0, exe.rfind('/'));
    std::string top = bin.substr(0, bin.rfind('/'));
    return top + "/lib";
}

// The class name becomes part of a symbol name and is used to find a library file, so only
// letters, digits and underscores pass. A name such as ../x or a.b is turned down before anything
// is loaded.
bool plainClassName(const std::string &cls) {
    if (cls.empty()) return false;
    for (char c : cls)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

Outcome failure(CMPIrc rc, const std::string &msg) {
    Outcome o;
    o.rc = rc;
    o.message = msg;
    return o;
}

void atExitCleanup() { shutdown(); }

// Loads the class's library once and asks its factory once for the MI.
template <class MI>
MI *getMI(const std::string &cls, const char *kind, MI *Provider::*slot, Outcome *error) {
    // The broker is fetched before the registry lock is taken; it later resolves the file name and
    // is handed to the factory.
    CMPIBroker *broker = theBroker();
    if (!plainClassName(cls)) {
        if (error) *error = failure(CMPI_RC_ERR_INVALID_CLASS, "invalid class name '" + cls + "'");
        return nullptr;
    }
    auto &r = registry();
    // Held through dlopen and the factory call, so two threads asking for the same MI cannot both
    // create it. The second one waits and then finds the slot filled.
    std::lock_guard<std::recursive_mutex> g(r.m);
    // Creates an empty entry for a new class. If loading fails the entry stays with a null dl, and
    // the next request tries to load again.
    Provider &p = r.byClass[cls];
    if (!p.dl) {
        // The returned string is released here with free. A null result leaves just the directory
        // as the path, which dlopen refuses, so it ends in the ordinary load error.
        char *file = broker->xft->resolveFileName(cls.c_str());
        std::string path = providerDir() + "/" + (file ? file : "");
        std::free(file);
        // RTLD_NOW makes unresolved functions fail here, where they can be reported, and not in
        // the middle of a request. RTLD_LOCAL keeps one provider's symbols from satisfying those
        // of another.
        p.dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!p.dl) {
            const char *e = dlerror();
            std::string msg = "no provider library for class " + cls + ": " + (e ? e : path);
            writeLog(false, CMPI_SEV_ERROR, "kalix-cimom", msg.c_str(), nullptr);
            if (error) *error = failure(CMPI_RC_ERR_FAILED, msg);
            return nullptr;
        }
        // Registered once, after the first library has loaded. Exit handlers run in reverse order,
        // so the cleanup comes before handlers that this first library registered while loading.
        if (!r.exitHook) {
            r.exitHook = true;
            std::atexit(atExitCleanup);
        }
    }
    if (p.*slot) return p.*slot;
    // For class KALIX_Fan and kind Instance the symbol is KALIX_Fan_Create_InstanceMI.
    std::string sym = cls + "_Create_" + kind + "MI";
    using Factory = MI *(*)(const CMPIBroker *, const CMPIContext *, CMPIStatus *);
    auto factory = reinterpret_cast<Factory>(dlsym(p.dl, sym.c_str()));
    // A library need not offer all four kinds. A missing factory is therefore answered as not
    // supported and, unlike a failed load or a refusal, is not logged.
    if (!factory) {
        std::string msg = cls + " has no " + std::string(kind) + " provider (no " + sym + ")";
        if (error) *error = failure(CMPI_RC_ERR_NOT_SUPPORTED, msg);
        return nullptr;
    }
    // Gives the factory its own arena, which goes away on return. Its error text must be copied
    // into msg before then.
    Scope scope;
    CMPIContext *ctx = makeContext("root/kalix");
    pin(ctx);
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    MI *mi = factory(broker, ctx, &st);
    // An MI that comes with an error status counts as refused too. The slot stays null, so a later
    // request asks the factory again.
    if (!mi || st.rc != CMPI_RC_OK) {
        const char *t = st.msg ? charsOf(st.msg) : nullptr;
        std::string msg = t ? t : (sym + " gave no MI");
        writeLog(false, CMPI_SEV_ERROR, "kalix-cimom", (sym + " refused:").c_str(), msg.c_str());
        // A null MI with an OK status is turned into a general failure, so a caller that gets null
        // does not also read success from the outcome.
        if (error) *error = failure(st.rc != CMPI_RC_OK ? st.rc : CMPI_RC_ERR_FAILED, msg);
        return nullptr;
    }
    p.*slot = mi;
    return mi;
}

// Builds the null-terminated array that CMPI expects. The pointers borrow from props, which must
// outlive the vector. A list of two names gives three elements, and an empty list gives one null;
// no list gives an empty vector, for which run passes a null pointer instead.
std::vector<const char *> cList(const PropertyList &props) {
    std::vector<const char *> v;
    if (!props) return v;
    for (auto &s : *props) v.push_back(s.c_str());
    v.push_back(nullptr);
    return v;
}
const char *cStr(const std::optional<std::string> &s) { return s ? s->c_str() : nullptr; }

// The plain form of a request, filled by the public functions and by routeUpcall. Which fields
// matter depends on op: props is read for ei, gi and mi, ao for the four association operations,
// method and in for cm.
struct Req {
    std::string op;
    PathData path;
    InstanceData inst;
    PropertyList props;
    AssocOptions ao;
    std::string method;
    std::vector<Property> in;
    // Borrowed from the calling provider's context during an up-call, null for other requests. It
    // must stay valid until run returns.
    const std::vector<Property> *ctxEntries = nullptr;
};

// Tells the sink which kind of record the operation may deliver. A delete, or an op not listed
// here, expects none.
Expect expectOf(const std::string &op) {
    if (op == "ein" || op == "ain" || op == "rin" || op == "ci") return Expect::Paths;
    // A modify may hand back the instance it was given, as the storage volume frame does.
    if (op == "ei" || op == "gi" || op == "ai" || op == "ri" || op == "mi") return Expect::Instances;
    if (op == "cm") return Expect::Data;
    return Expect::Nothing;
}

// Takes a request from plain data to a checked Outcome: choose the provider class, build the CMPI
// objects, get the MI, call it, then copy out what is needed before the objects are freed.
// Failures before the provider call return early and skip the result check.
Outcome run(const Req &r) {
    Scope scope;   // the request's own objects end with it
    // By default the class in the path names the provider. For association requests the path is
    // the source object, so the association class is asked instead: starting from a KALIX_Fan with
    // association class KALIX_FanInSystem, target is KALIX_FanInSystem.
    std::string target = r.path.className;
    if (r.op == "ai" || r.op == "ain") {
        if (!r.ao.assocClass)
            return failure(CMPI_RC_ERR_INVALID_PARAMETER,
                           "associators need the association class whose provider to ask");
        target = *r.ao.assocClass;
    } else if (r.op == "ri" || r.op == "rin") {
        // For references the result is the association itself, so its class arrives as resultClass
        // and not as assocClass.
        if (!r.ao.resultClass)
            return failure(CMPI_RC_ERR_INVALID_PARAMETER,
                           "references need the association class (result class) whose provider to ask");
        target = *r.ao.resultClass;
    }
    // getMI fills this on each path that returns null, so returning err below carries the reason.
    Outcome err;
    CMPIStatus st = {CMPI_RC_OK, nullptr};
    ResultSink sink;
    sink.expect = expectOf(r.op);
    CMPIResult *res = makeResult(&sink);
    CMPIContext *ctx = makeContext(r.path.nameSpace);
    // Lays the caller's entries over the fresh context. A name already present gets the new value
    // and other entries are appended, so no name is added twice.
    if (r.ctxEntries)
        for (auto &e : *r.ctxEntries) {
            auto *mine = contextEntries(ctx);
            bool found = false;
            for (auto &m : *mine)
                if (sameName(m.name, e.name)) {
                    m.value = e.value;
                    found = true;
                }
            if (!found) mine->push_back(e);
        }
    pin(ctx);
    CMPIObjectPath *op = makePath(r.path);
    pin(op);
    // Must stay alive until the provider returns, because pl points into it.
    auto props = cList(r.props);
    // Null means no property filter, while an array holding just the terminator means a filter
    // that names nothing. Both must reach the provider as distinct cases.
    const char **pl = r.props ? props.data() : nullptr;
    // Stays null except for a method call, and is tested after the call to decide whether there
    // are output arguments to copy.
    CMPIArgs *out = nullptr;

    if (r.op == "ai" || r.op == "ain" || r.op == "ri" || r.op == "rin") {
        CMPIAssociationMI *mi = getMI(target, "Association", &Provider::assoc, &err);
        if (!mi) return err;
        // Association requests take their property list from the association options; r.props is
        // not used for them.
        auto ap = cList(r.ao.propertyList);
        const char **apl = r.ao.propertyList ? ap.data() : nullptr;
        if (r.op == "ai")
            st = mi->ft->associators(mi, ctx, res, op, cStr(r.ao.assocClass), cStr(r.ao.resultClass),
                                     cStr(r.ao.role), cStr(r.ao.resultRole), apl);
        else if (r.op == "ain")
            st = mi->ft->associatorNames(mi, ctx, res, op, cStr(r.ao.assocClass),
                                         cStr(r.ao.resultClass), cStr(r.ao.role),
                                         cStr(r.ao.resultRole));
        else if (r.op == "ri")
            st = mi->ft->references(mi, ctx, res, op, cStr(r.ao.resultClass), cStr(r.ao.role), apl);
        else
            st = mi->ft->referenceNames(mi, ctx, res, op, cStr(r.ao.resultClass), cStr(r.ao.role));
    } else if (r.op == "cm") {
        CMPIMethodMI *mi = getMI(target, "Method", &Provider::meth, &err);
        if (!mi) return err;
        CMPIArgs *in = makeArgs(r.in);
        pin(in);
        // Starts empty for the provider to fill. Its contents are copied to the Outcome after the
        // call.
        out = makeArgs({});
        pin(out);
        st = mi->ft->invokeMethod(mi, ctx, res, op, r.method.c_str(), in, out);
    } else {
        CMPIInstanceMI *mi = getMI(target, "Instance", &Provider::inst, &err);
        if (!mi) return err;
        CMPIInstance *ci = nullptr;
        // Only create and modify carry an instance. The other operations do not read ci.
        if (r.op == "ci" || r.op == "mi") {
            ci = makeInstance(r.inst);
            pin(ci);
        }
        if (r.op == "ein")
            st = mi->ft->enumerateInstanceNames(mi, ctx, res, op);
        else if (r.op == "ei")
            st = mi->ft->enumerateInstances(mi, ctx, res, op, pl);
        else if (r.op == "gi")
            st = mi->ft->getInstance(mi, ctx, res, op, pl);
        else if (r.op == "ci")
            st = mi->ft->createInstance(mi, ctx, res, op, ci);
        else if (r.op == "mi")
            st = mi->ft->modifyInstance(mi, ctx, res, op, ci, pl);
        else if (r.op == "di")
            st = mi->ft->deleteInstance(mi, ctx, res, op);
        else
            return failure(CMPI_RC_ERR_NOT_SUPPORTED, "unknown operation " + r.op);
    }
    Outcome o;
    // The text and the output arguments are copied now because the objects that hold them may be
    // freed with the arena below.
    const char *msg = st.msg ? charsOf(st.msg) : nullptr;
    std::string message = msg ? msg : "";
    if (out)
        if (auto *a = argsOf(out)) o.outArgs = *a;
    // The request is over: nothing delivers any more, and once its own objects are gone the
    // delivered records are moved rather than copied.
    freeArenaObjects(currentArena());
    // The status goes in without its message, since that string may already be gone. The copy
    // saved above is put into the Outcome afterwards.
    finishSink(std::move(sink), CMPIStatus{st.rc, nullptr}, o);
    o.message = std::move(message);
    // One log line for each violation, with the operation and the provider class that was asked.
    for (auto &v : o.violations)
        writeLog(false, CMPI_SEV_ERROR, "kalix-cimom",
                 (r.op + " " + target + ": result check failed:").c_str(), v.c_str());
    return o;
}

}  // namespace

// Turns a provider's call back into the broker into an ordinary request: the CMPI arguments are
// copied to plain data and passed to run. That opens a nested Scope, so the inner request's
// objects end before the outer provider continues.
Outcome routeUpcall(const std::string &op, const CMPIContext *ctx, const CMPIObjectPath *cop,
                    const CMPIInstance *inst, const char **props, const AssocOptions &ao,
                    const char *method, const CMPIArgs *in, CMPIArgs *out) {
    const PathData *p = pathOf(cop);
    if (!p) return failure(CMPI_RC_ERR_INVALID_PARAMETER, "the up-call needs a broker object path");
    Req r;
    r.op = op;
    r.path = *p;
    if (inst && !instDataOf(inst, r.inst))
        return failure(CMPI_RC_ERR_INVALID_PARAMETER, "the up-call needs a broker instance");
    if (props) {
        // The list is created even if the array holds only its terminator, so an empty filter is
        // not mistaken for no filter.
        r.props.emplace();
        for (const char **q = props; *q; ++q) r.props->push_back(*q);
    }
    r.ao = ao;
    if (method) r.method = method;
    if (in)
        if (auto *a = argsOf(in)) r.in = *a;
    // The inner request sees the same context entries as the calling provider. Only the pointer is
    // kept, which is enough because run finishes before this function returns.
    r.ctxEntries = contextEntries(ctx);
    // Checked here because Req holds the name as a std::string, where a null could no longer be
    // told from an empty name.
    if (op == "cm" && !method) return failure(CMPI_RC_ERR_INVALID_PARAMETER, "no method name");
    Outcome o = run(r);
    // Appends the results after whatever the caller's output arguments already hold.
    if (out)
        if (auto *a = argsOf(out))
            for (auto &x : o.outArgs) a->push_back(x);
    return o;
}

// --- requests --------------------------------------------------------------------------

static Outcome request(const std::string &op, const PathData &path) {
    Req r;
    r.op = op;
    r.path = path;
    return run(r);
}
Outcome enumerateInstanceNames(const PathData &cp) { return request("ein", cp); }
// An absent props asks for whole instances; a present but empty one is passed on as an empty
// filter.
Outcome enumerateInstances(const PathData &cp, const PropertyList &props) {
    Req r;
    r.op = "ei";
    r.path = cp;
    r.props = props;
    return run(r);
}
Outcome getInstance(const PathData &p, const PropertyList &props) {
    Req r;
    r.op = "gi";
    r.path = p;
    r.props = props;
    return run(r);
}
Outcome createInstance(const PathData &p, const InstanceData &i) {
    Req r;
    r.op = "ci";
    r.path = p;
    r.inst = i;
    return run(r);
}
Outcome modifyInstance(const PathData &p, const InstanceData &i, const PropertyList &props) {
    Req r;
    r.op = "mi";
    r.path = p;
    r.inst = i;
    r.props = props;
    return run(r);
}
Outcome deleteInstance(const PathData &p) { return request("di", p); }
// associators and associatorNames need assocClass in the options, references and referenceNames
// need resultClass. Without it run answers with an invalid parameter error and asks no provider.
static Outcome assocRequest(const std::string &op, const PathData &p, const AssocOptions &o) {
    Req r;
    r.op = op;
    r.path = p;
    r.ao = o;
    return run(r);
}
Outcome associators(const PathData &p, const AssocOptions &o) { return assocRequest("ai", p, o); }
Outcome associatorNames(const PathData &p, const AssocOptions &o) { return assocRequest("ain", p, o); }
Outcome references(const PathData &p, const AssocOptions &o) { return assocRequest("ri", p, o); }
Outcome referenceNames(const PathData &p, const AssocOptions &o) { return assocRequest("rin", p, o); }
// The class in the path selects the method provider. Output arguments come back in
// Outcome::outArgs.
Outcome invokeMethod(const PathData &p, const std::string &method, const std::vector<Property> &in) {
    Req r;
    r.op = "cm";
    r.path = p;
    r.method = method;
    r.in = in;
    return run(r);
}

// --- indications -------------------------------------------------------------------------

static std::string wordAfter(const std::string &q, const char *word) {
    // case-insensitive search for the keyword as a whole word
    size_t n = std::strlen(word);
    // The sum is compared, not q.size() - n, which would wrap around for a query shorter than the
    // keyword.
    for (size_t i = 0; i + n <= q.size(); ++i) {
        if (strncasecmp(q.c_str() + i, word, n) != 0) continue;
        // The keyword must have white space on both sides, or the start of the query before it.
        // FROM inside FROMAGE is skipped, and so is a keyword that ends the query, as no word
        // follows it.
        bool startOk = i == 0 || std::isspace(static_cast<unsigned char>(q[i - 1]));
        bool endOk = i + n < q.size() && std::isspace(static_cast<unsigned char>(q[i + n]));
        if (!startOk || !endOk) continue;
        // In "SELECT * FROM CIM_AlertIndication WHERE" the match is at i = 9, so b starts at 13
        // and moves to 14.
        size_t b = i + n;
        while (b < q.size() && std::isspace(static_cast<unsigned char>(q[b]))) ++b;
        // Stops at the first character that cannot be in a class name, such as a closing bracket.
        // In the example e reaches 33, which gives the 19 characters of CIM_AlertIndication.
        size_t e = b;
        while (e < q.size() && (std::isalnum(static_cast<unsigned char>(q[e])) || q[e] == '_')) ++e;
        return q.substr(b, e - b);
    }
    return "";
}

// Chooses the provider class in order: the one given, a KALIX_ class after ISA, a KALIX_ class
// after FROM, then a CIM_ class after FROM with its prefix replaced. FROM CIM_InstModification
// with ISA KALIX_Fan gives KALIX_Fan; without the ISA it gives KALIX_InstModification. If none
// fits, providerClass keeps its default.
Filter filterFromQuery(const std::string &query, const std::string &ns,
                       const std::string &providerClass) {
    Filter f;
    f.query = query;
    f.nameSpace = ns.empty() ? "root/kalix" : ns;
    f.indicationClass = wordAfter(query, "FROM");
    if (!providerClass.empty()) {
        f.providerClass = providerClass;
        return f;
    }
    std::string isa = wordAfter(query, "ISA");
    if (strncasecmp(isa.c_str(), "KALIX_", 6) == 0)
        f.providerClass = isa;
    else if (strncasecmp(f.indicationClass.c_str(), "KALIX_", 6) == 0)
        f.providerClass = f.indicationClass;
    else if (strncasecmp(f.indicationClass.c_str(), "CIM_", 4) == 0)
        f.providerClass = "KALIX_" + f.indicationClass.substr(4);
    return f;
}

namespace {

// The filter and its class path stay for the life of the process: an
// indication provider may hold on to them between its calls.
struct FilterObjects {
    CMPISelectExp *se;
    CMPIObjectPath *classPath;
};
// Builds a new pair for each call, so a provider cannot recognise a filter by comparing these
// pointers between activation and deactivation.
FilterObjects filterObjects(const Filter &f) {
    Arena *loose = looseArena();
    CMPISelectExp *se = makeSelectExp(f.query, "WQL");
    // The surrounding indicationCall deletes its arena on return. Moving both objects to the loose
    // arena takes them out of that cleanup.
    moveToArena(objOf(se), loose);
    pin(se);
    PathData p;
    p.nameSpace = f.nameSpace;
    p.className = f.indicationClass;
    CMPIObjectPath *cp = makePath(p);
    moveToArena(objOf(cp), loose);
    pin(cp);
    return {se, cp};
}

// Copies the message into the Outcome, so it must run while the provider call's Scope is still
// open.
Outcome statusOutcome(const CMPIStatus &st) {
    Outcome o;
    o.rc = st.rc;
    const char *m = st.msg ? charsOf(st.msg) : nullptr;
    o.message = m ? m : "";
    return o;
}

// Shared frame of the five indication calls: open a Scope, find the MI, build a context, run the
// call and copy its status. getMI has released the registry lock by then, so the provider runs
// without it.
template <class Call> Outcome indicationCall(const std::string &cls, const std::string &ns, Call call) {
    Scope scope;
    Outcome err;
    if (cls.empty())
        return failure(CMPI_RC_ERR_INVALID_PARAMETER, "no indication provider class for the filter");
    CMPIIndicationMI *mi = getMI(cls, "Indication", &Provider::ind, &err);
    if (!mi) return err;
    CMPIContext *ctx = makeContext(ns);
    pin(ctx);
    return statusOutcome(call(mi, ctx));
}

}  // namespace

Outcome authorizeFilter(const Filter &f, const std::string &owner) {
    return indicationCall(f.providerClass, f.nameSpace, [&](CMPIIndicationMI *mi, CMPIContext *ctx) {
        auto fo = filterObjects(f);
        return mi->ft->authorizeFilter(mi, ctx, fo.se, f.indicationClass.c_str(), fo.classPath,
                                       owner.c_str());
    });
}
// No count of active filters is kept here. The caller decides whether this is the first
// activation, and the flag is passed on as 1 or 0.
Outcome activateFilter(const Filter &f, bool first) {
    return indicationCall(f.providerClass, f.nameSpace, [&](CMPIIndicationMI *mi, CMPIContext *ctx) {
        auto fo = filterObjects(f);
        return mi->ft->activateFilter(mi, ctx, fo.se, f.indicationClass.c_str(), fo.classPath,
                                      first ? 1 : 0);
    });
}
Outcome deActivateFilter(const Filter &f, bool last) {
    return indicationCall(f.providerClass, f.nameSpace, [&](CMPIIndicationMI *mi, CMPIContext *ctx) {
        auto fo = filterObjects(f);
        return mi->ft->deActivateFilter(mi, ctx, fo.se, f.indicationClass.c_str(), fo.classPath,
                                        last ? 1 : 0);
    });
}
// Works on the provider class as a whole and takes no filter, so the namespace is fixed. The MI is
// cached, so enabling and filter calls for one class reach the same object.
Outcome enableIndications(const std::string &cls) {
    return indicationCall(cls, "root/kalix", [&](CMPIIndicationMI *mi, CMPIContext *ctx) {
        return mi->ft->enableIndications(mi, ctx);
    });
}
Outcome disableIndications(const std::string &cls) {
    return indicationCall(cls, "root/kalix", [&](CMPIIndicationMI *mi, CMPIContext *ctx) {
        return mi->ft->disableIndications(mi, ctx);
    });
}

// --- MIs, shutdown, settings ---------------------------------------------------------------

CMPIInstanceMI *instanceMI(const std::string &cls, Outcome *e) {
    // Loads on first use like a request does. The MI stays shared with the registry and is cleaned
    // up by shutdown, so the caller must not release it. On null, e holds the reason if one was
    // passed.
    return getMI(cls, "Instance", &Provider::inst, e);
}
CMPIAssociationMI *associationMI(const std::string &cls, Outcome *e) {
    return getMI(cls, "Association", &Provider::assoc, e);
}
CMPIMethodMI *methodMI(const std::string &cls, Outcome *e) {
    return getMI(cls, "Method", &Provider::meth, e);
}
CMPIIndicationMI *indicationMI(const std::string &cls, Outcome *e) {
    return getMI(cls, "Indication", &Provider::ind, e);
}

// Takes copies of the MIs and empties the registry's slots under the lock, then calls the cleanups
// without it. The libraries are not closed, so provider code stays mapped for threads that are
// still ending.
void shutdown() {
    std::vector<Provider> mis;
    {
        auto &r = registry();
        std::lock_guard<std::recursive_mutex> g(r.m);
        // An explicit call followed by the exit hook gets here twice. The second returns at once,
        // so no MI is cleaned up twice.
        if (r.shutDown) return;
        r.shutDown = true;
        for (auto &[cls, p] : r.byClass) {
            mis.push_back(p);
            p.ind = nullptr;
            p.assoc = nullptr;
            p.meth = nullptr;
            p.inst = nullptr;
        }
    }
    // without the lock: a provider's cleanup may wait for its own threads,
    // which may still call back into the broker
    for (auto &p : mis) {
        // A fresh Scope for each provider frees the objects of one cleanup before the next begins.
        Scope scope;
        CMPIContext *ctx = makeContext("root/kalix");
        pin(ctx);
        // indications first: their threads may still use the other MIs
        if (p.ind) p.ind->ft->cleanup(p.ind, ctx, 1);
        // The last argument tells the provider that the broker is terminating. The returned status
        // is ignored, so one refusal does not keep the others from being cleaned up.
        if (p.assoc) p.assoc->ft->cleanup(p.assoc, ctx, 1);
        if (p.meth) p.meth->ft->cleanup(p.meth, ctx, 1);
        if (p.inst) p.inst->ft->cleanup(p.inst, ctx, 1);
    }
}

// Affects libraries loaded from now on. A class whose library is already open keeps it.
void setProviderDir(const std::string &dir) {
    auto &r = registry();
    std::lock_guard<std::recursive_mutex> g(r.m);
    r.dir = dir;
    r.dirSet = true;
}
// getMI calls this while it holds the lock, which works because the mutex is recursive. The result
// is a copy and stays usable after the lock is released.
std::string providerDir() {
    auto &r = registry();
    std::lock_guard<std::recursive_mutex> g(r.m);
    if (r.dirSet) return r.dir;
    const char *env = std::getenv("KALIX_PROVIDER_DIR");
    // An empty environment variable counts as unset.
    return (env && *env) ? env : defaultProviderDir();
}

// --- in-process helpers ----------------------------------------------------------------------

Scope::Scope() : arena_(newArena()) {
    theBroker();
    // Remembering the previous arena lets scopes nest: an up-call inside a request switches to its
    // own arena and then back. They must therefore end in reverse order of creation.
    previous_ = currentArena();
    setCurrentArena(static_cast<Arena *>(arena_));
}
Scope::~Scope() {
    // Restored before the delete, so the current arena is not left pointing at freed memory.
    setCurrentArena(static_cast<Arena *>(previous_));
    delete static_cast<Arena *>(arena_);
}

// Keeps the result object in an arena of its own, so its life follows the Recorder and not the
// Scope in which it was made.
struct Recorder::Impl {
    ResultSink sink;
    Arena *arena = newArena();
    CMPIResult *res = nullptr;
    // The destructor body runs before the members are destroyed, so the result object goes while
    // the sink it points to still exists.
    ~Impl() { delete arena; }
};
Recorder::Recorder(Expect expect) : impl_(std::make_unique<Impl>()) {
    theBroker();
    impl_->sink.expect = expect;
    impl_->res = makeResult(&impl_->sink);
    moveToArena(objOf(impl_->res), impl_->arena);
}
Recorder::~Recorder() = default;
CMPIResult *Recorder::result() { return impl_->res; }
// Leaves the records in the sink, so it can be asked again later, unlike take. The lock keeps the
// sink steady while it is read.
Outcome Recorder::outcome(const CMPIStatus &st) const {
    Outcome o;
    std::lock_guard<ObjLock> g(impl_->sink.m);
    finishSink(impl_->sink, st, o);
    return o;
}

// Moves the records out instead of copying them and leaves the recorder ready for another round
// with the same expectation.
Outcome Recorder::take(const CMPIStatus &st) {
    Outcome o;
    std::lock_guard<ObjLock> g(impl_->sink.m);
    finishSink(std::move(impl_->sink), st, o);
    // Moved-from containers have unspecified contents, so they are cleared explicitly, and the
    // done mark is reset along with them.
    impl_->sink.done = 0;
    impl_->sink.violations.clear();
    impl_->sink.instances.clear();
    impl_->sink.paths.clear();
    impl_->sink.data.clear();
    return o;
}

CMPIContext *newContext(const std::string &ns) {
    // The returned broker is not used; the call is made for its effect before the object is built.
    // The three helpers below do the same.
    theBroker();
    return makeContext(ns);
}
CMPIObjectPath *newObjectPath(const PathData &p) {
    theBroker();
    return makePath(p);
}
CMPIInstance *newInstance(const InstanceData &i) {
    theBroker();
    return makeInstance(i);
}
CMPIArgs *newArgs(const std::vector<Property> &a) {
    theBroker();
    return makeArgs(a);
}
PathData toPathData(const CMPIObjectPath *op) {
    const PathData *p = pathOf(op);
    // Returns a copy. A path that pathOf does not recognise gives an empty PathData, which the
    // caller cannot tell from a path that is really empty.
    return p ? *p : PathData{};
}
InstanceData toInstanceData(const CMPIInstance *inst) {
    InstanceData d;
    // The success flag is dropped here, whereas routeUpcall tests it and refuses the instance.
    instDataOf(inst, d);
    return d;
}

}  // namespace kalix::cimom

// C linkage gives the function an unmangled name that C code or dlsym can find. Null leaves the
// current setting alone, while an empty string is stored as the directory.
extern "C" void kalixCimomSetProviderDir(const char *dir) {
    if (dir) kalix::cimom::setProviderDir(dir);
}
