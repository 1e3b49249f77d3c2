// KALIX_TestLink: an association provider for the broker tests. Every
// KALIX_TestThing is linked to every other one (Antecedent to Dependent);
// the things are read through the broker's up-calls, which the broker
// routes to the KALIX_TestThing provider.
#include <cmpidt.h>
#include <cmpift.h>
#include <cmpimacs.h>

#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The factory at the end of the file sets this. The helpers and operations use it to build
// strings, paths and instances, so none of them may run before the factory has.
const CMPIBroker *gBroker = nullptr;

// Without a text the message stays null and the broker is not touched; with one, a new broker
// string leaves with the status.
CMPIStatus status(CMPIrc rc, const char *text = nullptr) {
    CMPIStatus st = {rc, nullptr};
    if (text) st.msg = gBroker->eft->newString(gBroker, text, nullptr);
    return st;
}

// A key that is not a string, or a null one, reads as the empty string, so the comparison in
// eachOther needs no separate error path.
std::string keyOf(const CMPIObjectPath *op) {
    CMPIData d = op->ft->getKey(op, "Name", nullptr);
    return (d.type == CMPI_string && d.value.string) ? CMGetCharPtr(d.value.string) : "";
}

// The text is copied before the broker string is released, so the result outlives it. A null
// namespace becomes the empty string.
std::string nameSpaceOf(const CMPIObjectPath *op) {
    CMPIString *s = op->ft->getNameSpace(op, nullptr);
    std::string ns = s ? CMGetCharPtr(s) : "";
    if (s) s->ft->release(s);
    return ns;
}

// Walks the other things: names or instances, through the broker.
template <class Each>
CMPIStatus eachOther(const CMPIContext *ctx, const CMPIObjectPath *op, bool instances, Each each) {
    CMPIStatus st;
    // The class path takes the namespace of the source object, so the things walked, and with them
    // the links, stay within that namespace.
    CMPIObjectPath *cp = gBroker->eft->newObjectPath(gBroker, nameSpaceOf(op).c_str(), "KALIX_TestThing", &st);
    CMPIEnumeration *en = instances ? gBroker->bft->enumerateInstances(gBroker, ctx, cp, nullptr, &st)
                                    : gBroker->bft->enumerateInstanceNames(gBroker, ctx, cp, &st);
    cp->ft->release(cp);
    // Without an enumeration there is nothing to walk: the status of the up-call goes back and the
    // callback never runs.
    if (!en) return st;
    std::string self = keyOf(op);
    while (en->ft->hasNext(en, nullptr)) {
        CMPIData d = en->ft->getNext(en, nullptr);
        // In instance mode the path is fetched separately and released below; in name mode it is
        // the enumeration's own element and is not released here. Either way a callback must not
        // keep the pointer.
        CMPIObjectPath *p = instances ? d.value.inst->ft->getObjectPath(d.value.inst, nullptr) : d.value.ref;
        // Names are compared exactly, so a thing is not linked to itself: with alpha and beta
        // present, asking from alpha passes on just beta.
        if (keyOf(p) != self) each(d, p);
        if (instances) p->ft->release(p);
    }
    en->ft->release(en);
    return status(CMPI_RC_OK);
}

// The source plays Antecedent and the result Dependent, not the reverse. A null role sets no
// limit. Case is ignored, so "antecedent" passes, while role "Dependent" gives false, which the
// callers turn into an empty result with an OK status.
bool sourceIsThing(const CMPIObjectPath *op, const char *role, const char *resultRole) {
    CMPIString *cn = op->ft->getClassName(op, nullptr);
    bool ok = cn && strcasecmp(CMGetCharPtr(cn), "KALIX_TestThing") == 0;
    if (cn) cn->ft->release(cn);
    if (role && strcasecmp(role, "Antecedent") != 0) ok = false;
    if (resultRole && strcasecmp(resultRole, "Dependent") != 0) ok = false;
    return ok;
}

// The caller must release the path. The casts are needed because CMPIValue holds a non-const
// reference; neither end is changed here.
CMPIObjectPath *linkPath(const CMPIObjectPath *from, const CMPIObjectPath *to) {
    CMPIObjectPath *lp = gBroker->eft->newObjectPath(gBroker, nameSpaceOf(from).c_str(), "KALIX_TestLink", nullptr);
    CMPIValue v;
    v.ref = const_cast<CMPIObjectPath *>(from);
    lp->ft->addKey(lp, "Antecedent", &v, CMPI_ref);
    v.ref = const_cast<CMPIObjectPath *>(to);
    lp->ft->addKey(lp, "Dependent", &v, CMPI_ref);
    return lp;
}

CMPIStatus cleanup(CMPIAssociationMI *, const CMPIContext *, CMPIBoolean) { return status(CMPI_RC_OK); }

CMPIStatus associators(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                       const CMPIObjectPath *op, const char *, const char *resultClass,
                       const char *role, const char *resultRole, const char **) {
    CMPIStatus st = status(CMPI_RC_OK);
    if (sourceIsThing(op, role, resultRole))
        st = eachOther(ctx, op, true, [&](const CMPIData &d, const CMPIObjectPath *p) {
            // Returns from the callback alone, so one thing of the wrong class is skipped and the
            // walk goes on.
            if (resultClass && !gBroker->eft->classPathIsA(gBroker, p, resultClass, nullptr)) return;
            rslt->ft->returnInstance(rslt, d.value.inst);
        });
    // The result is ended even when the source did not match and nothing was delivered.
    rslt->ft->returnDone(rslt);
    return st;
}

CMPIStatus associatorNames(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                           const CMPIObjectPath *op, const char *, const char *resultClass,
                           const char *role, const char *resultRole) {
    CMPIStatus st = status(CMPI_RC_OK);
    if (sourceIsThing(op, role, resultRole))
        st = eachOther(ctx, op, false, [&](const CMPIData &, const CMPIObjectPath *p) {
            if (resultClass && !gBroker->eft->classPathIsA(gBroker, p, resultClass, nullptr)) return;
            rslt->ft->returnObjectPath(rslt, p);
        });
    rslt->ft->returnDone(rslt);
    return st;
}

CMPIStatus references(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                      const CMPIObjectPath *op, const char *, const char *role, const char **props) {
    CMPIStatus st = status(CMPI_RC_OK);
    if (sourceIsThing(op, role, nullptr))
        st = eachOther(ctx, op, false, [&](const CMPIData &, const CMPIObjectPath *p) {
            CMPIObjectPath *lp = linkPath(op, p);
            CMPIInstance *li = gBroker->eft->newInstance(gBroker, lp, nullptr);
            // The filter must be in place before the properties are set, because it makes later
            // setProperty calls ignore names outside the list.
            li->ft->setPropertyFilter(li, props, nullptr);
            CMPIValue v;
            v.ref = const_cast<CMPIObjectPath *>(op);
            li->ft->setProperty(li, "Antecedent", &v, CMPI_ref);
            v.ref = const_cast<CMPIObjectPath *>(p);
            li->ft->setProperty(li, "Dependent", &v, CMPI_ref);
            // CMPI_chars takes the C string itself as the value, so there is no broker string to
            // release.
            li->ft->setProperty(li, "Note", reinterpret_cast<const CMPIValue *>("peer"), CMPI_chars);
            rslt->ft->returnInstance(rslt, li);
            li->ft->release(li);
            lp->ft->release(lp);
        });
    rslt->ft->returnDone(rslt);
    return st;
}

CMPIStatus referenceNames(CMPIAssociationMI *, const CMPIContext *ctx, const CMPIResult *rslt,
                          const CMPIObjectPath *op, const char *, const char *role) {
    CMPIStatus st = status(CMPI_RC_OK);
    if (sourceIsThing(op, role, nullptr))
        st = eachOther(ctx, op, false, [&](const CMPIData &, const CMPIObjectPath *p) {
            // From alpha, with beta as the other thing, this gives one path: Antecedent alpha,
            // Dependent beta.
            CMPIObjectPath *lp = linkPath(op, p);
            rslt->ft->returnObjectPath(rslt, lp);
            lp->ft->release(lp);
        });
    rslt->ft->returnDone(rslt);
    return st;
}

CMPIAssociationMIFT assocFT = {100, 100, "KALIX_TestLink", cleanup, associators, associatorNames,
                               references, referenceNames};
CMPIAssociationMI assocMI = {nullptr, &assocFT};

}  // namespace

extern "C" CMPI_EXPORT CMPIAssociationMI *KALIX_TestLink_Create_AssociationMI(const CMPIBroker *b,
                                                                             const CMPIContext *,
                                                                             CMPIStatus *rc) {
    gBroker = b;
    if (rc) {
        rc->rc = CMPI_RC_OK;
        rc->msg = nullptr;
    }
    return &assocMI;
}
