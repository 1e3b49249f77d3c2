// Request and result elements: building, reading, parsing and serialising.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "element.h"
#include "internal.h"

// Builds, parses, reads and serialises the element trees that carry requests and results. A parent
// owns its children, while the parent pointer is a plain back reference that also marks an element
// as owned. Callers build a request with the create and add functions, and requestDocument wraps
// it for sending. Replies go through parseDocument, which lets libxml2 parse the text and then
// copies its tree with convert. The getters return pointers into the tree, valid until it is freed
// or changed; a whole tree is released by calling freeElement on its top element.
struct cxIterator {
    const cxElement *elem;
    size_t next;
};

// Returns the first match, compared with case, or null when the attribute is absent. The pointer
// refers into this element.
const std::string *cxElement::attr(const std::string &key) const {
    for (const auto &a : attrs)
        if (a.first == key) return &a.second;
    return nullptr;
}

namespace {

// Names are written into the markup unescaped, so this check keeps them from breaking it. It is
// narrower than XML: ASCII only, no colon, at most 256 characters. "lun-1" passes, "1lun" does
// not.
bool validName(const char *name) {
    if (name == nullptr || *name == '\0') return false;
    auto start = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!start(static_cast<unsigned char>(*name))) return false;
    for (const char *p = name + 1; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!start(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    }
    return std::strlen(name) <= 256;
}

// Text that XML 1.0 can carry: no C0 control characters other than tab and line breaks.
bool validText(const char *text) {
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

// A parser turns a raw carriage return into a line feed, and raw tabs and line feeds inside
// attributes into spaces. Writing them as character references lets the values survive the round
// trip. Single quotes can stay because attributes are written in double quotes.
void escape(std::string &out, const std::string &s, bool attr) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += attr ? "&quot;" : "\""; break;
            case '\r': out += "&#13;"; break;
            case '\n': out += attr ? "&#10;" : "\n"; break;
            case '\t': out += attr ? "&#9;" : "\t"; break;
            default: out += c;
        }
    }
}

// Adds no indentation or line breaks, so nothing is mixed into the values. An element with neither
// text nor children becomes the short form, for example <a x="1"/>.
void serialise(std::string &out, const cxElement &e) {
    out += '<';
    out += e.name;
    for (const auto &a : e.attrs) {
        out += ' ';
        out += a.first;
        out += "=\"";
        escape(out, a.second, true);
        out += '"';
    }
    if (e.children.empty() && e.text.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    if (e.children.empty()) {
        escape(out, e.text, false);
    } else {
        for (const auto &c : e.children) serialise(out, *c);
    }
    out += "</";
    out += e.name;
    out += '>';
}

// Looks at direct children only and returns the first of that name; later ones of the same name
// are reached through an iterator.
cxElement *findChild(const cxElement *elem, const char *name) {
    if (elem == nullptr || name == nullptr) return nullptr;
    for (const auto &c : elem->children)
        if (c->name == name) return c.get();
    return nullptr;
}

int addTextChild(cxElement *elem, const char *name, const std::string &value) {
    // An element that already has text takes no children, because serialise would then leave the
    // text out.
    if (elem == nullptr || !elem->text.empty() || !validName(name) || !validText(value.c_str()))
        return 0;
    try {
        // The child is complete before it is attached, so running out of memory leaves elem as it
        // was.
        auto child = std::make_unique<cxElement>();
        child->name = name;
        child->text = value;
        child->parent = elem;
        elem->children.push_back(std::move(child));
    } catch (...) {
        return 0;
    }
    return 1;
}

// Copies node and what lies below it into out. On false, out may be partly filled and the caller
// must discard it, as parseDocument does by resetting the root.
bool convert(xmlNode *node, cxElement *out, int depth, std::string *why) {
    // The document element is depth 1, so exactly CX_MAX_REPLY_DEPTH levels are accepted. The
    // check also bounds this function's own recursion.
    if (depth > CX_MAX_REPLY_DEPTH) {
        *why = "nesting deeper than " + std::to_string(CX_MAX_REPLY_DEPTH);
        return false;
    }
    out->name = reinterpret_cast<const char *>(node->name);
    for (xmlAttr *a = node->properties; a != nullptr; a = a->next) {
        // The string is allocated by libxml2 and must go back through xmlFree. An attribute
        // without content yields null and is stored as empty text.
        xmlChar *v = xmlNodeListGetString(node->doc, a->children, 1);
        out->attrs.emplace_back(reinterpret_cast<const char *>(a->name),
                                v != nullptr ? reinterpret_cast<const char *>(v) : "");
        xmlFree(v);
    }
    std::string text;
    for (xmlNode *c = node->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            auto child = std::make_unique<cxElement>();
            child->parent = out;
            if (!convert(c, child.get(), depth + 1, why)) return false;
            out->children.push_back(std::move(child));
        } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) &&
                   c->content != nullptr) {
            // Text may arrive in several nodes, for instance around a comment: "a<!--x-->b" is
            // joined to "ab".
            text += reinterpret_cast<const char *>(c->content);
        } else if (c->type == XML_ENTITY_REF_NODE) {
            *why = "entity references are not accepted";
            return false;
        }
    }
    // Element content holds either text or children; white space between children is layout.
    if (out->children.empty()) out->text = std::move(text);
    return true;
}

}  // namespace

namespace kvr {

namespace {

// Each thread keeps one parser context: making and freeing one costs more than reading a
// short reply. Its name dictionary keeps every element name it has seen, so a context that
// has seen many is replaced.
xmlParserCtxtPtr threadParser() {
    // Its destructor runs at thread exit and frees that thread's context.
    struct Kept {
        xmlParserCtxtPtr ctxt = nullptr;
        ~Kept() {
            if (ctxt != nullptr) xmlFreeParserCtxt(ctxt);
        }
    };
    thread_local Kept kept;
    constexpr int kMaxNames = 4096;
    if (kept.ctxt != nullptr && kept.ctxt->dict != nullptr && xmlDictSize(kept.ctxt->dict) > kMaxNames) {
        xmlFreeParserCtxt(kept.ctxt);
        kept.ctxt = nullptr;
    }
    // If this fails, null is returned and stays stored, so the thread's next call tries again.
    if (kept.ctxt == nullptr) kept.ctxt = xmlNewParserCtxt();
    return kept.ctxt;
}

}  // namespace

// Returns the tree, or null on failure. The why argument is written without a check and must not
// be null.
std::unique_ptr<cxElement> parseDocument(const std::string &xml, std::string *why) {
    if (xml.size() > CX_MAX_REPLY_BYTES) {
        *why = "reply larger than " + std::to_string(CX_MAX_REPLY_BYTES) + " bytes";
        return nullptr;
    }
    // xmlCtxtReadMemory takes the length as an int, so a larger size could not be passed on.
    if (xml.size() > INT_MAX) return nullptr;
    // Raw XML input can arrive before any request has been made, so libxml2 is initialised here as
    // well. The result is not used.
    globalInit(nullptr);
    xmlParserCtxtPtr ctxt = threadParser();
    if (ctxt == nullptr) {
        *why = "no memory for the parser";
        return nullptr;
    }
    // No network, no entity expansion, no DTD loading; libxml2's own size and depth limits
    // stay on (no XML_PARSE_HUGE).
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, xml.data(), static_cast<int>(xml.size()), "reply.xml",
                                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                      XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    std::unique_ptr<cxElement> root;
    if (doc == nullptr) {
        const xmlError *err = xmlCtxtGetLastError(ctxt);
        *why = "not well-formed XML";
        if (err != nullptr && err->message != nullptr) {
            // libxml2 ends its messages with a line break, which is trimmed so that the reason
            // stays on one line; the detail is then cut to 120 characters.
            std::string m = err->message;
            while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
            *why += " (" + m.substr(0, 120) + ")";
        }
    } else if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
        *why = "document type declarations are not accepted";
    } else if (xmlDocGetRootElement(doc) == nullptr) {
        *why = "no document element";
    } else {
        // Exceptions are caught here so that control still reaches xmlFreeDoc below.
        try {
            root = std::make_unique<cxElement>();
            if (!convert(xmlDocGetRootElement(doc), root.get(), 1, why)) root.reset();
        } catch (...) {
            *why = "no memory for the reply";
            root.reset();
        }
    }
    // The new tree holds its own copies of names and text, so the libxml2 document can go. The
    // context stays for the thread's next reply.
    if (doc != nullptr) xmlFreeDoc(doc);
    return root;
}

// Has the same shape as a failed reply from the filer, so callers read both with the same getters.
// Returns null when memory runs out.
cxElement *makeFailedResult(int errnum, const std::string &reason) {
    try {
        auto r = std::make_unique<cxElement>();
        r->name = "results";
        r->attrs = {{"status", "failed"}, {"errno", std::to_string(errnum)}, {"reason", reason}};
        return r.release();
    } catch (...) {
        return nullptr;
    }
}

std::string requestDocument(const cxElement &request) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kalix version=\"1.0\">";
    serialise(out, request);
    out += "</kalix>\n";
    return out;
}

}  // namespace kvr

extern "C" {

// The new element has no parent and belongs to the caller until addChildElement succeeds with it.
cxElement *_createElement(const char *name, const char *, int) {
    if (!validName(name)) return nullptr;
    try {
        auto e = std::make_unique<cxElement>();
        e->name = name;
        return e.release();
    } catch (...) {
        return nullptr;
    }
}

int addStringElement(cxElement *elem, const char *name, const char *value) {
    if (value == nullptr) return 0;
    return addTextChild(elem, name, value);
}

// Takes a wider range than getIntElement returns: 5000000000 is stored in full, but getIntElement
// would give its default for it.
int addIntElement(cxElement *elem, const char *name, long long value) {
    return addTextChild(elem, name, std::to_string(value));
}

int addBoolElement(cxElement *elem, const char *name, int value) {
    return addTextChild(elem, name, value ? "true" : "false");
}

int addChildElement(cxElement *parent, cxElement *child) {
    // A child that already has a parent is refused, since two owners would both delete it.
    if (parent == nullptr || child == nullptr || parent == child || child->parent != nullptr ||
        !parent->text.empty())
        return 0;
    for (const cxElement *p = parent; p != nullptr; p = p->parent)
        if (p == child) return 0;  // would make a cycle
    try {
        // Ownership passes here. On any return of 0 the caller still owns child, also when the
        // list could not grow.
        parent->children.emplace_back(child);
    } catch (...) {
        return 0;
    }
    child->parent = parent;
    return 1;
}

int checkResultStatus(const cxElement *result) {
    if (result == nullptr) return 0;
    const std::string *s = result->attr("status");
    return s != nullptr && *s == "passed" ? 1 : 0;
}

// 0 is returned for a passed result, but also for a failed one whose errno is missing or not a
// whole number, so success must be judged with checkResultStatus.
int getResultErrorNum(const cxElement *result) {
    if (result == nullptr || checkResultStatus(result)) return 0;
    const std::string *s = result->attr("errno");
    if (s == nullptr) return 0;
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(s->c_str(), &end, 10);
    if (errno != 0 || end == s->c_str() || *end != '\0' || n < INT_MIN || n > INT_MAX) return 0;
    return static_cast<int>(n);
}

const char *getResultErrorString(const cxElement *result) {
    if (result == nullptr) return nullptr;
    const std::string *s = result->attr("reason");
    return s != nullptr ? s->c_str() : nullptr;
}

// Null means there is no such child; an empty child, or one that holds children, gives "".
const char *getStringElement(const cxElement *elem, const char *name) {
    const cxElement *c = findChild(elem, name);
    return c != nullptr ? c->text.c_str() : nullptr;
}

int getIntElement(const cxElement *elem, const char *name, int def) {
    const char *t = getStringElement(elem, name);
    if (t == nullptr) return def;
    while (*t == ' ' || *t == '\t' || *t == '\n' || *t == '\r') ++t;
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(t, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    // White space around the number is allowed, but nothing else: " 42\n" gives 42, while "42 GB",
    // empty text and values outside int give def.
    if (errno != 0 || end == t || *end != '\0' || n < INT_MIN || n > INT_MAX) return def;
    return static_cast<int>(n);
}

cxElement *getChildElement(const cxElement *elem, const char *name) {
    return findChild(elem, name);
}

const char *getElementName(const cxElement *elem) {
    return elem != nullptr ? elem->name.c_str() : nullptr;
}

const char *getElementText(const cxElement *elem) {
    return elem != nullptr ? elem->text.c_str() : nullptr;
}

// The iterator keeps a pointer to elem, which must outlive it. It counts by index, so children
// added during the walk do not invalidate it and are still visited.
cxIterator *_createIterator(const cxElement *elem, const char *, int) {
    if (elem == nullptr) return nullptr;
    return new (std::nothrow) cxIterator{elem, 0};
}

cxElement *getNextElement(cxIterator *iter) {
    if (iter == nullptr || iter->next >= iter->elem->children.size()) return nullptr;
    return iter->elem->children[iter->next++].get();
}

void releaseIterator(cxIterator *iter) {
    delete iter;
}

// An element inside a tree is left alone, because its parent deletes it. This makes a call on a
// result of getChildElement or getNextElement harmless.
void freeElement(cxElement *elem) {
    if (elem == nullptr || elem->parent != nullptr) return;
    delete elem;
}

// Gives the element alone, without the XML declaration and kalix wrapper that requestDocument
// adds. The caller frees the text with kvrfree.
char *_getElementAsString(const cxElement *elem, const char *, int) {
    if (elem == nullptr) return nullptr;
    try {
        std::string out;
        serialise(out, *elem);
        return kvr::dupString(out);
    } catch (...) {
        return nullptr;
    }
}

cxElement *getElemFromRawXMLInput(const char *xml) {
    if (xml == nullptr) return nullptr;
    std::string why;
    std::unique_ptr<cxElement> root;
    try {
        root = kvr::parseDocument(xml, &why);
    } catch (...) {
        return nullptr;
    }
    if (!root) return nullptr;
    if (root->name == "kalix") {
        // The wrapper must hold exactly one element, as the function can return only one.
        if (root->children.size() != 1) return nullptr;
        std::unique_ptr<cxElement> req = std::move(root->children[0]);
        // The wrapper is deleted on return, so the pointer to it must go. Left set, it would
        // dangle and make freeElement ignore the element.
        req->parent = nullptr;
        return req.release();
    }
    return root.release();
}

}  // extern "C"
