// KALIX_TestThing: a provider the broker tests load by class name. It keeps
// a few "things" in memory and serves them through the instance, method and
// indication MIs, using only the CMPI headers and the broker it is given.
// In a namespace whose last part names a fault ("twodone", "nodone",
// "nulldeliver", "afterdone", "wrongkind") it breaks that result rule.
#include <cmpidt.h>
#include <cmpift.h>
#include <cmpimacs.h>

#include <cstring>
#include <strings.h>
#include <ctime>
#include <string>
#include <sys/time.h>
#include <vector>

namespace {

// Set once by factoryStart, together with the mutexes. Both lock types and the helpers that build
// broker objects depend on it, so no operation may run before a factory has succeeded.
const CMPIBroker *gBroker = nullptr;
const char *kClass = "KALIX_TestThing";

struct Thing {
    std::string name;
    CMPIUint64 size;
    std::string label;
    std::vector<CMPIUint16> flags;
};

// Used for the start state and again by the Reset method, so a test can return to exactly alpha
// with size 1 and beta with size 20.
std::vector<Thing> initialThings() {
    return {{"alpha", 1, "first thing", {1, 2}}, {"beta", 20, "second thing", {3}}};
}

// guarded by a broker mutex made at the first factory call
void *gMutex = nullptr;
std::vector<Thing> gThings = initialThings();

// Holds gMutex for a scope, so the early returns in the operations below release it as well.
struct Lock {
    Lock() { gBroker->xft->lockMutex(gMutex); }
    ~Lock() { gBroker->xft->unlockMutex(gMutex); }
};

// The message is a broker string made just when a text is given; otherwise it stays null.
CMPIStatus status(CMPIrc rc, const char *text = nullptr) {
    CMPIStatus st = {rc, nullptr};
    if (text) st.msg = gBroker->eft->newString(gBroker, text, nullptr);
    return st;
}

// The namespace of a path as a copy; the broker's string is released once.
std::string nameSpaceOf(const CMPIObjectPath *op) {
    CMPIString *s = op->ft->getNameSpace(op, nullptr);
    std::string ns = s ? CMGetCharPtr(s) : "";
    if (s) s->ft->release(s);
    return ns;
}

// Takes the part after the last slash: "root/twodone" gives "twodone". A namespace without a slash
// is used whole, and a name that matches no fault leaves the operation well behaved.
std::string fault(const CMPIObjectPath *op) {
    std::string ns = nameSpaceOf(op);
    size_t slash = ns.rfind('/');
    return slash == std::string::npos ? ns : ns.substr(slash + 1);
}

// A string key read and released again (the broker allows one release).
bool keyName(const CMPIObjectPath *op, std::string &out) {
    CMPIStatus st;
    CMPIData d = op->ft->getKey(op, "Name", &st);
    // Masking out CMPI_keyValue accepts a good value whether or not it is marked as a key. Any
    // other state bit, such as a null value, makes the key count as missing, and out is left as it
    // was.
    if (st.rc != CMPI_RC_OK || d.type != CMPI_string || (d.state & ~CMPI_keyValue) != 0) return false;
    out = CMGetCharPtr(d.value.string);
    d.value.string->ft->release(d.value.string);
    return true;
}

// The caller owns the path and must release it.
CMPIObjectPath *thingPath(const std::string &ns, const Thing &t) {
    CMPIObjectPath *p = gBroker->eft->newObjectPath(gBroker, ns.c_str(), kClass, nullptr);
    p->ft->addKey(p, "Name", reinterpret_cast<const CMPIValue *>(t.name.c_str()), CMPI_chars);
    return p;
}

// Builds an instance that the caller must release. The broker objects made for single properties
// are released as soon as they are set, which relies on setProperty keeping its own copy.
CMPIInstance *thingInstance(const std::string &ns, const Thing &t, const char **props) {
    CMPIObjectPath *p = thingPath(ns, t);
    CMPIInstance *ci = gBroker->eft->newInstance(gBroker, p, nullptr);
    p->ft->release(p);   // the instance keeps its own copy
    // Set before the properties, because the filter works on later setProperty calls: names
    // outside the list are then ignored, and the code below need not test for them.
    ci->ft->setPropertyFilter(ci, props, nullptr);
    CMPIValue v;
    v.string = gBroker->eft->newString(gBroker, t.name.c_str(), nullptr);
    ci->ft->setProperty(ci, "Name", &v, CMPI_string);
    v.string->ft->release(v.string);
    v.uint64 = t.size;
    ci->ft->setProperty(ci, "Size", &v, CMPI_uint64);
    ci->ft->setProperty(ci, "Label", reinterpret_cast<const CMPIValue *>(t.label.c_str()), CMPI_chars);
    // The element count is fixed here, so the loop fills exactly that many places. A thing without
    // flags gets an empty array rather than no property.
    CMPIArray *a = gBroker->eft->newArray(gBroker, static_cast<CMPICount>(t.flags.size()),
                                          CMPI_uint16A, nullptr);
    for (size_t i = 0; i < t.flags.size(); ++i) {
        CMPIValue e;
        e.uint16 = t.flags[i];
        a->ft->setElementAt(a, static_cast<CMPICount>(i), &e, CMPI_uint16);
    }
    v.array = a;
    ci->ft->setProperty(ci, "Flags", &v, CMPI_uint16A);
    a->ft->release(a);
    // The time is in microseconds since 1970 and the zero marks a point in time, not an interval:
    // 1000000 * 86400 is one day, so Created is the start of 2 January 1970 UTC in each instance.
    v.dateTime = gBroker->eft->newDateTimeFromBinary(gBroker, 1000000ULL * 86400, 0, nullptr);
    ci->ft->setProperty(ci, "Created", &v, CMPI_dateTime);
    v.dateTime->ft->release(v.dateTime);
    // Derived from Size and not stored: alpha with 1 gives false, beta with 20 gives true.
    // readThing does not read it back.
    v.boolean = t.size > 5;
    ci->ft->setProperty(ci, "Big", &v, CMPI_boolean);
    return ci;
}

// Breaks the rule the namespace names; true when the caller must not end
// the result itself.
bool misbehave(const std::string &f, const CMPIResult *rslt, bool paths) {
    // The paths flag picks the call that fits the operation, so that the null is the one thing
    // wrong with the delivery.
    if (f == "nulldeliver") {
        if (paths)
            rslt->ft->returnObjectPath(rslt, nullptr);
        else
            rslt->ft->returnInstance(rslt, nullptr);
    }
    // A data value of type uint32 does not belong in a result made of instances or paths.
    if (f == "wrongkind") rslt->ft->returnData(rslt, nullptr, CMPI_uint32);
    return f == "nodone";
}

// Last step of the instance operations, on success and on error alike, so that the faults at the
// end of a result live in one place. "nodone" skips returnDone, "twodone" calls it twice, and
// "afterdone" delivers a path once the result is closed. The status passes through unchanged.
CMPIStatus endResult(const std::string &f, const CMPIResult *rslt, const CMPIObjectPath *op,
                     CMPIStatus st) {
    if (f == "nodone") return st;
    rslt->ft->returnDone(rslt);
    if (f == "twodone") rslt->ft->returnDone(rslt);
    if (f == "afterdone") {
        CMPIObjectPath *p = gBroker->eft->newObjectPath(gBroker, nameSpaceOf(op).c_str(), kClass, nullptr);
        rslt->ft->returnObjectPath(rslt, p);
        p->ft->release(p);
    }
    return st;
}

// --- instance MI -------------------------------------------------------------------

CMPIStatus instCleanup(CMPIInstanceMI *, const CMPIContext *, CMPIBoolean) {
    return status(CMPI_RC_OK);
}

CMPIStatus enumNames(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                     const CMPIObjectPath *op) {
    std::string f = fault(op), ns = nameSpaceOf(op);
    misbehave(f, rslt, true);
    std::vector<Thing> things;
    {
        // The list is copied under the lock and delivered after it is released, so the mutex is
        // not held while the broker takes the results. A change made meanwhile does not show in
        // this enumeration.
        Lock l;
        things = gThings;
    }
    for (auto &t : things) {
        CMPIObjectPath *p = thingPath(ns, t);
        rslt->ft->returnObjectPath(rslt, p);
        p->ft->release(p);
    }
    return endResult(f, rslt, op, status(CMPI_RC_OK));
}

CMPIStatus enumInstances(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                         const CMPIObjectPath *op, const char **props) {
    std::string f = fault(op), ns = nameSpaceOf(op);
    misbehave(f, rslt, false);
    std::vector<Thing> things;
    {
        Lock l;
        things = gThings;
    }
    for (auto &t : things) {
        // The property list goes down to thingInstance, which applies it as a filter while
        // building.
        CMPIInstance *ci = thingInstance(ns, t, props);
        rslt->ft->returnInstance(rslt, ci);
        ci->ft->release(ci);
    }
    return endResult(f, rslt, op, status(CMPI_RC_OK));
}

CMPIStatus getInst(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                   const CMPIObjectPath *op, const char **props) {
    std::string f = fault(op), ns = nameSpaceOf(op), name;
    misbehave(f, rslt, false);
    if (!keyName(op, name))
        return endResult(f, rslt, op, status(CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_TestThing Name key missing"));
    // Receives a copy, so the instance can be built after the lock is gone, even if the thing is
    // deleted in between.
    Thing found;
    bool ok = false;
    {
        Lock l;
        for (auto &t : gThings)
            if (t.name == name) {
                found = t;
                ok = true;
            }
    }
    if (!ok) return endResult(f, rslt, op, status(CMPI_RC_ERR_NOT_FOUND, "KALIX_TestThing Instance not found"));
    CMPIInstance *ci = thingInstance(ns, found, props);
    rslt->ft->returnInstance(rslt, ci);
    ci->ft->release(ci);
    return endResult(f, rslt, op, status(CMPI_RC_OK));
}

// Fills t from the instance and leaves alone the fields for which it has no usable value, so the
// caller's presets survive. Name is required and a Size of another type is an error, whereas a
// Label or Flags of another type is ignored. On failure t may be partly changed, so callers pass a
// scratch copy.
bool readThing(const CMPIInstance *ci, Thing &t, std::string &err) {
    CMPIStatus st;
    CMPIData d = ci->ft->getProperty(ci, "Name", &st);
    if (st.rc != CMPI_RC_OK || d.type != CMPI_string || d.state != CMPI_goodValue) {
        err = "KALIX_TestThing: Property 'Name' is a required property";
        return false;
    }
    t.name = CMGetCharPtr(d.value.string);
    d = ci->ft->getProperty(ci, "Size", &st);
    if (st.rc == CMPI_RC_OK && d.state == CMPI_goodValue) {
        if (d.type != CMPI_uint64) {
            err = "KALIX_TestThing: Property 'Size' wrong type";
            return false;
        }
        t.size = d.value.uint64;
    }
    d = ci->ft->getProperty(ci, "Label", &st);
    if (st.rc == CMPI_RC_OK && d.state == CMPI_goodValue && d.type == CMPI_string)
        t.label = CMGetCharPtr(d.value.string);
    d = ci->ft->getProperty(ci, "Flags", &st);
    if (st.rc == CMPI_RC_OK && d.state == CMPI_goodValue && d.type == CMPI_uint16A) {
        // The new flags replace the old ones as a whole; an empty array therefore clears them.
        t.flags.clear();
        CMPICount n = d.value.array->ft->getSize(d.value.array, nullptr);
        for (CMPICount i = 0; i < n; ++i)
            t.flags.push_back(d.value.array->ft->getElementAt(d.value.array, i, nullptr).value.uint16);
    }
    return true;
}

CMPIStatus createInst(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const CMPIInstance *ci) {
    std::string f = fault(op), ns = nameSpaceOf(op), err;
    misbehave(f, rslt, true);
    // These are the defaults for properties the new instance does not carry: size 0, an empty
    // label and no flags.
    Thing t{"", 0, "", {}};
    if (!readThing(ci, t, err)) return endResult(f, rslt, op, status(CMPI_RC_ERR_INVALID_PARAMETER, err.c_str()));
    {
        // The duplicate check and the insertion share one lock, so two creations of the same name
        // cannot both succeed. Names are compared with their case.
        Lock l;
        for (auto &x : gThings)
            if (x.name == t.name)
                return endResult(f, rslt, op, status(CMPI_RC_ERR_ALREADY_EXISTS, "KALIX_TestThing already exists"));
        gThings.push_back(t);
    }
    CMPIObjectPath *p = thingPath(ns, t);
    rslt->ft->returnObjectPath(rslt, p);
    p->ft->release(p);
    return endResult(f, rslt, op, status(CMPI_RC_OK));
}

// A null list means that all properties are wanted, while a list holding just the terminator wants
// none. Names are compared without case, so "size" selects Size.
bool wanted(const char **props, const char *name) {
    if (!props) return true;
    for (const char **p = props; *p; ++p)
        if (strcasecmp(*p, name) == 0) return true;
    return false;
}

CMPIStatus modifyInst(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const CMPIInstance *ci, const char **props) {
    std::string f = fault(op), name, err;
    misbehave(f, rslt, false);
    if (!keyName(op, name))
        return endResult(f, rslt, op, status(CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_TestThing Name key missing"));
    Lock l;
    for (auto &t : gThings) {
        if (t.name != name) continue;
        // Starting from a copy of the stored thing means that a property missing from the instance
        // keeps its present value, and that a failed read changes nothing in gThings.
        Thing n = t;
        if (!readThing(ci, n, err)) return endResult(f, rslt, op, status(CMPI_RC_ERR_INVALID_PARAMETER, err.c_str()));
        // Just the listed fields are taken over: with the list {"Size"}, a new label in the
        // instance is dropped. The name is not copied back, so a modification cannot rename a
        // thing.
        if (wanted(props, "Size")) t.size = n.size;
        if (wanted(props, "Label")) t.label = n.label;
        if (wanted(props, "Flags")) t.flags = n.flags;
        return endResult(f, rslt, op, status(CMPI_RC_OK));
    }
    return endResult(f, rslt, op, status(CMPI_RC_ERR_NOT_FOUND, "KALIX_TestThing Instance not found"));
}

CMPIStatus deleteInst(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                      const CMPIObjectPath *op) {
    std::string f = fault(op), name;
    misbehave(f, rslt, false);
    if (!keyName(op, name))
        return endResult(f, rslt, op, status(CMPI_RC_ERR_INVALID_PARAMETER, "KALIX_TestThing Name key missing"));
    Lock l;
    for (size_t i = 0; i < gThings.size(); ++i)
        if (gThings[i].name == name) {
            // Erasing shifts the later elements, which does no harm because the function returns
            // at once and does not use the index again.
            gThings.erase(gThings.begin() + static_cast<long>(i));
            return endResult(f, rslt, op, status(CMPI_RC_OK));
        }
    return endResult(f, rslt, op, status(CMPI_RC_ERR_NOT_FOUND, "KALIX_TestThing Instance not found"));
}

// Ends the empty result before refusing. It does not look at the namespace, so the fault names
// have no effect here.
CMPIStatus execQuery(CMPIInstanceMI *, const CMPIContext *, const CMPIResult *rslt,
                     const CMPIObjectPath *, const char *, const char *) {
    rslt->ft->returnDone(rslt);
    return status(CMPI_RC_ERR_NOT_SUPPORTED);
}

// The entries are matched by position, so their order must follow the function table declared in
// the CMPI headers.
CMPIInstanceMIFT instFT = {100,        100,        "KALIX_TestThing", instCleanup, enumNames,
                           enumInstances, getInst, createInst,        modifyInst,  deleteInst,
                           execQuery};
CMPIInstanceMI instMI = {nullptr, &instFT};

// --- method MI ----------------------------------------------------------------------

CMPIStatus methCleanup(CMPIMethodMI *, const CMPIContext *, CMPIBoolean) { return status(CMPI_RC_OK); }

void returnUint32(const CMPIResult *rslt, CMPIUint32 n) {
    CMPIValue v;
    v.uint32 = n;
    rslt->ft->returnData(rslt, &v, CMPI_uint32);
}

// Counts the things through the broker's up-calls, which the broker routes
// back to this provider.
CMPIStatus countByUpcall(const CMPIContext *ctx, const CMPIObjectPath *op, CMPIUint32 &names,
                         CMPIUint32 &insts, std::string &label) {
    CMPIStatus st;
    CMPIObjectPath *cp = gBroker->eft->newObjectPath(gBroker, nameSpaceOf(op).c_str(), kClass, &st);
    CMPIEnumeration *en = gBroker->bft->enumerateInstanceNames(gBroker, ctx, cp, &st);
    if (st.rc != CMPI_RC_OK || !en) return st;
    CMPIArray *arr = en->ft->toArray(en, &st);
    // An enumeration that cannot be turned into an array counts as zero names.
    names = arr ? arr->ft->getSize(arr, nullptr) : 0;
    if (arr) arr->ft->release(arr);
    en->ft->release(en);
    // The list ends with a null pointer. It limits the properties of the instances, not their
    // number, so the count is unaffected.
    const char *props[] = {"Label", nullptr};
    en = gBroker->bft->enumerateInstances(gBroker, ctx, cp, props, &st);
    if (st.rc != CMPI_RC_OK || !en) return st;
    insts = 0;
    while (en->ft->hasNext(en, nullptr)) {
        CMPIData d = en->ft->getNext(en, nullptr);
        if (d.type == CMPI_instance && d.value.inst) ++insts;
    }
    en->ft->release(en);
    // The class path used for both enumerations becomes an instance path once it has the key, and
    // is used again for the single read.
    cp->ft->addKey(cp, "Name", reinterpret_cast<const CMPIValue *>("alpha"), CMPI_chars);
    CMPIInstance *ci = gBroker->bft->getInstance(gBroker, ctx, cp, nullptr, &st);
    // A missing alpha is no error: the label stays empty and the call still returns OK.
    if (ci) {
        CMPIData d = ci->ft->getProperty(ci, "Label", nullptr);
        if (d.type == CMPI_string && d.value.string) label = CMGetCharPtr(d.value.string);
    }
    cp->ft->release(cp);
    return status(CMPI_RC_OK);
}

// Picks the method by its exact name, with its case; a null name ends in the not-found branch. All
// branches meet at the single returnDone, so failures also end the result.
CMPIStatus invoke(CMPIMethodMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                  const CMPIObjectPath *op, const char *method, const CMPIArgs *in, CMPIArgs *out) {
    std::string m = method ? method : "";
    CMPIStatus st = status(CMPI_RC_OK);
    if (m == "Reset") {
        Lock l;
        gThings = initialThings();
        returnUint32(rslt, 0);
    } else if (m == "Resize") {
        std::string name;
        CMPIStatus as;
        CMPIData d = in->ft->getArg(in, "NewSize", &as);
        // The key is read last, so an absent or wrongly typed NewSize is refused before the path
        // is looked at.
        if (as.rc == CMPI_RC_ERR_NO_SUCH_PROPERTY || d.type != CMPI_uint64 || !keyName(op, name)) {
            st = status(CMPI_RC_ERR_INVALID_PARAMETER, "Resize needs the key Name and NewSize as uint64");
        } else {
            Lock l;
            // Not found is assumed until the loop meets the thing, so an unknown name delivers
            // neither OldSize nor a return value.
            st = status(CMPI_RC_ERR_NOT_FOUND, "KALIX_TestThing Instance not found");
            for (auto &t : gThings)
                if (t.name == name) {
                    // The old size must be saved before it is overwritten. Resizing beta from 20
                    // to 7 gives OldSize 20 and return value 0.
                    CMPIValue old;
                    old.uint64 = t.size;
                    out->ft->addArg(out, "OldSize", &old, CMPI_uint64);
                    t.size = d.value.uint64;
                    st = status(CMPI_RC_OK);
                    returnUint32(rslt, 0);
                }
        }
    } else if (m == "Echo") {
        // every input argument comes back as an output argument
        CMPICount n = in->ft->getArgCount(in, nullptr);
        for (CMPICount i = 0; i < n; ++i) {
            CMPIString *name = nullptr;
            CMPIData d = in->ft->getArgAt(in, i, &name, nullptr);
            // A null argument keeps its type and is passed on without a value, so it comes back as
            // a typed null.
            out->ft->addArg(out, CMGetCharPtr(name), (d.state & CMPI_nullValue) ? nullptr : &d.value, d.type);
        }
        returnUint32(rslt, n);
    } else if (m == "CountByUpcall") {
        CMPIUint32 names = 0, insts = 0;
        std::string label;
        // No lock is held here: the up-calls come back to enumNames, enumInstances and getInst,
        // which take gMutex themselves. After a Reset the two counts are 2 and the label is "first
        // thing".
        st = countByUpcall(ctx, op, names, insts, label);
        if (st.rc == CMPI_RC_OK) {
            CMPIValue v;
            v.uint32 = insts;
            out->ft->addArg(out, "Instances", &v, CMPI_uint32);
            out->ft->addArg(out, "AlphaLabel", reinterpret_cast<const CMPIValue *>(label.c_str()), CMPI_chars);
            returnUint32(rslt, names);
        }
    } else {
        st = status(CMPI_RC_ERR_METHOD_NOT_FOUND, ("KALIX_TestThing has no method " + m).c_str());
    }
    rslt->ft->returnDone(rslt);
    return st;
}

CMPIMethodMIFT methFT = {100, 100, "KALIX_TestThing", methCleanup, invoke};
CMPIMethodMI methMI = {nullptr, &methFT};

// --- indication MI: one thread that delivers a creation indication per tick --------

struct Machine {
    void *mutex = nullptr;
    void *cond = nullptr;
    bool running = false;
    bool threadDone = true;
    bool enabled = false;
    int activations = 0;
    CMPIObjectPath *classPath = nullptr;   // the first filter's, cloned
    CMPIContext *ctx = nullptr;
} gMachine;

// Separate from Lock, so thread control does not hold up the operations on the things.
struct MLock {
    MLock() { gBroker->xft->lockMutex(gMachine.mutex); }
    ~MLock() { gBroker->xft->unlockMutex(gMachine.mutex); }
};

void deliverOne(const CMPIContext *ctx, const std::string &ns, int serial) {
    CMPIObjectPath *ip = gBroker->eft->newObjectPath(gBroker, ns.c_str(), "CIM_InstCreation", nullptr);
    CMPIInstance *ind = gBroker->eft->newInstance(gBroker, ip, nullptr);
    CMPIDateTime *now = gBroker->eft->newDateTime(gBroker, nullptr);
    CMPIValue v;
    v.dateTime = now;
    ind->ft->setProperty(ind, "IndicationTime", &v, CMPI_dateTime);
    // A made-up thing that is not added to gThings. The first one is tick1 with size 1, and from
    // tick6 on its Big property is true.
    Thing t{"tick" + std::to_string(serial), static_cast<CMPIUint64>(serial), "tick", {}};
    CMPIInstance *src = thingInstance(ns, t, nullptr);
    CMPIObjectPath *sp = src->ft->getObjectPath(src, nullptr);
    CMPIString *text = sp->ft->toString(sp, nullptr);
    ind->ft->setProperty(ind, "SourceInstanceModelPath",
                         reinterpret_cast<const CMPIValue *>(CMGetCharPtr(text)), CMPI_chars);
    v.inst = src;
    ind->ft->setProperty(ind, "SourceInstance", &v, CMPI_instance);
    // The objects are released after this call because the indication is built from them and must
    // be whole when it is delivered.
    gBroker->bft->deliverIndication(gBroker, ctx, ns.c_str(), ind);
    text->ft->release(text);
    sp->ft->release(sp);
    src->ft->release(src);
    now->ft->release(now);
    ind->ft->release(ind);
    ip->ft->release(ip);
}

void *ticker(void *arg) {
    auto *ctx = static_cast<CMPIContext *>(arg);
    // The thread must be attached with the context prepared in activate before it makes other
    // broker calls, and detached once it is done with them.
    gBroker->bft->attachThread(gBroker, ctx);
    std::string ns;
    {
        MLock l;
        ns = nameSpaceOf(gMachine.classPath);
    }
    int serial = 0;
    for (;;) {
        bool deliver;
        {
            MLock l;
            struct timeval tv;
            gettimeofday(&tv, nullptr);
            struct timespec deadline;
            // The deadline is an absolute time, so the minute is added to the present. The
            // microseconds times 1000 stay below one second in nanoseconds, so no carry is needed:
            // 100 s and 250000 us give 160 s and 250000000 ns.
            deadline.tv_sec = tv.tv_sec + 60;   // a minute, shortened by the time scale
            deadline.tv_nsec = tv.tv_usec * 1000L;
            // Testing running under the lock first matters because a stop may have been signalled
            // before the thread got here; waiting then would miss it. The wait gives up the mutex,
            // so the other calls can get in.
            if (gMachine.running) gBroker->xft->timedCondWait(gMachine.cond, gMachine.mutex, &deadline);
            if (!gMachine.running) break;
            // Copied so that the delivery runs without the lock and does not block enable, disable
            // or deactivate.
            deliver = gMachine.enabled;
        }
        // The serial number rises just on a delivery, so ticks passed while disabled leave no gap
        // in the names.
        if (deliver) deliverOne(ctx, ns, ++serial);
    }
    gBroker->bft->detachThread(gBroker, ctx);
    MLock l;
    // Set after the detach, so whoever waits in stopTicker goes on when the thread has finished
    // its work for the broker.
    gMachine.threadDone = true;
    gBroker->xft->signalCondition(gMachine.cond);
    return nullptr;
}

bool queryOk(const CMPISelectExp *filter, CMPIStatus &st) {
    CMPIString *q = filter->ft->getString(filter, &st);
    if (st.rc != CMPI_RC_OK || !q) return false;
    // A plain, case-sensitive search and no parsing: "SELECT * FROM KALIX_TestThing" passes
    // because the class name contains the text.
    bool ok = std::strstr(CMGetCharPtr(q), "TestThing") != nullptr;
    q->ft->release(q);
    if (!ok) st = status(CMPI_RC_ERR_NOT_SUPPORTED, "Query not supported");
    return ok;
}

CMPIStatus authorize(CMPIIndicationMI *, const CMPIContext *, const CMPISelectExp *filter,
                     const char *, const CMPIObjectPath *, const char *) {
    CMPIStatus st = status(CMPI_RC_OK);
    // The returned bool is not needed, since queryOk also puts its refusal into the status.
    queryOk(filter, st);
    return st;
}
CMPIStatus mustPoll(CMPIIndicationMI *, const CMPIContext *, const CMPISelectExp *, const char *,
                    const CMPIObjectPath *) {
    return status(CMPI_RC_ERR_NOT_SUPPORTED);
}

// Ends the thread and waits for it, without holding the lock it needs.
void stopTicker() {
    MLock l;
    // Nothing was started or it has already ended, so there is no thread to wait for.
    if (!gMachine.running && gMachine.threadDone) return;
    gMachine.running = false;
    gBroker->xft->signalCondition(gMachine.cond);
    while (!gMachine.threadDone) gBroker->xft->condWait(gMachine.cond, gMachine.mutex);
    // Released after the wait, because the ticker reads the namespace from this path when it
    // starts.
    if (gMachine.classPath) gMachine.classPath->ft->release(gMachine.classPath);
    gMachine.classPath = nullptr;
}

CMPIStatus activate(CMPIIndicationMI *, const CMPIContext *ctx, const CMPISelectExp *filter,
                    const char *, const CMPIObjectPath *classPath, CMPIBoolean) {
    CMPIStatus st = status(CMPI_RC_OK);
    // A refused query returns before the count goes up, so it does not keep the thread alive.
    if (!queryOk(filter, st)) return st;
    MLock l;
    ++gMachine.activations;
    // Later filters just add to the count; the path and thread of the first one serve them too.
    if (gMachine.running) return st;
    gMachine.classPath = classPath->ft->clone(classPath, &st);
    // Prepared here, in the thread that owns ctx, because the new thread needs a context of its
    // own to attach with.
    gMachine.ctx = gBroker->bft->prepareAttachThread(gBroker, ctx);
    if (!gMachine.ctx) return status(CMPI_RC_ERR_FAILED, "Failed to prepare thread");
    // Both flags are set before the thread starts, since the ticker leaves its loop if running is
    // false. If the start fails they are put back, so that stopTicker does not wait for a thread
    // that never ran.
    gMachine.running = true;
    gMachine.threadDone = false;
    // The 1 asks for a detached thread, which cannot be joined; threadDone takes the place of a
    // join.
    if (!gBroker->xft->newThread(ticker, gMachine.ctx, 1)) {
        gMachine.running = false;
        gMachine.threadDone = true;
        return status(CMPI_RC_ERR_FAILED, "Failed to create thread");
    }
    return st;
}
CMPIStatus deactivate(CMPIIndicationMI *, const CMPIContext *, const CMPISelectExp *, const char *,
                      const CMPIObjectPath *, CMPIBoolean) {
    bool last;
    {
        MLock l;
        // The count does not go below zero. After two activations the first call leaves 1 and the
        // thread goes on; the second reaches 0 and stops it.
        if (gMachine.activations > 0) --gMachine.activations;
        last = gMachine.activations == 0;
    }
    // Called outside the block above because stopTicker takes the same mutex itself.
    if (last) stopTicker();
    return status(CMPI_RC_OK);
}
// Changes just the flag, which the ticker reads at its next tick; it neither starts nor wakes the
// thread.
CMPIStatus enable(CMPIIndicationMI *, const CMPIContext *) {
    MLock l;
    gMachine.enabled = true;
    return status(CMPI_RC_OK);
}
CMPIStatus disable(CMPIIndicationMI *, const CMPIContext *) {
    MLock l;
    gMachine.enabled = false;
    return status(CMPI_RC_OK);
}
// Stops the thread whatever the activation count is, so it does not run on after the cleanup.
CMPIStatus indCleanup(CMPIIndicationMI *, const CMPIContext *, CMPIBoolean) {
    stopTicker();
    return status(CMPI_RC_OK);
}

CMPIIndicationMIFT indFT = {100,      100,      "KALIX_TestThing", indCleanup, authorize, mustPoll,
                            activate, deactivate, enable,          disable};
CMPIIndicationMI indMI = {nullptr, &indFT};

// Every factory: the broker must offer OS encapsulation, as the system's
// factories require.
bool factoryStart(const CMPIBroker *b, CMPIStatus *rc) {
    // Tested before anything else, because the mutexes and the condition come from the functions
    // this capability stands for. The message is built through b, since gBroker may still be null.
    if (!(b->bft->brokerCapabilities & CMPI_MB_OSEncapsulationSupport)) {
        if (rc) {
            rc->rc = CMPI_RC_ERR_NOT_SUPPORTED;
            rc->msg = b->eft->newString(b, "KALIX_TestThing requires OS Encapsulation support", nullptr);
        }
        return false;
    }
    // The three factories share this state. The first successful call creates it and later ones
    // keep it, so that a mutex already in use is not replaced.
    if (!gBroker) {
        gBroker = b;
        gMutex = b->xft->newMutex(0);
        gMachine.mutex = b->xft->newMutex(0);
        gMachine.cond = b->xft->newCondition(0);
    }
    if (rc) {
        rc->rc = CMPI_RC_OK;
        rc->msg = nullptr;
    }
    return true;
}

}  // namespace

extern "C" {
CMPI_EXPORT CMPIInstanceMI *KALIX_TestThing_Create_InstanceMI(const CMPIBroker *b, const CMPIContext *,
                                                              CMPIStatus *rc) {
    // A null MI goes with the error that factoryStart has put into rc, if the caller passed one.
    // The MI itself is static, so the caller does not own it.
    return factoryStart(b, rc) ? &instMI : nullptr;
}
CMPI_EXPORT CMPIMethodMI *KALIX_TestThing_Create_MethodMI(const CMPIBroker *b, const CMPIContext *,
                                                          CMPIStatus *rc) {
    return factoryStart(b, rc) ? &methMI : nullptr;
}
CMPI_EXPORT CMPIIndicationMI *KALIX_TestThing_Create_IndicationMI(const CMPIBroker *b,
                                                                  const CMPIContext *, CMPIStatus *rc) {
    return factoryStart(b, rc) ? &indMI : nullptr;
}
}
