/*
 * Turns request and reply documents of the management API into Element trees and back. Incoming
 * bytes go through readDoc, which parses them with libxml2, and toElement then copies the wanted
 * node into plain strings, so the libxml2 document can be freed when the parsing function returns.
 * Outgoing trees are built as strings by writeElement, which recurses through the children,
 * indents by depth and escapes text. The one state kept between calls is the parser context, one
 * per thread.
 */
#include "xml.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace filersim {

const Element* Element::child(std::string_view childName) const {
    for (const auto& c : children) {
        if (c.name == childName) return &c;
    }
    return nullptr;
}

std::optional<std::string> Element::childText(std::string_view childName) const {
    if (const Element* c = child(childName)) return c->text;
    return std::nullopt;
}

// The reference points into the children vector, so a later add to the same element can move the
// storage and leave it dangling. Fill in one child before adding its sibling.
Element& Element::add(std::string childName, std::string childText) {
    children.push_back(Element{std::move(childName), std::move(childText), {}});
    return children.back();
}

Result Result::failed(int errnum, std::string reason) {
    Result r;
    r.passed = false;
    r.errnum = errnum;
    r.reason = std::move(reason);
    return r;
}

Element& Result::add(std::string name, std::string text) {
    outputs.push_back(Element{std::move(name), std::move(text), {}});
    return outputs.back();
}

namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// Each connection's thread keeps one parser context: making and freeing one costs more than
// reading a request. A context whose name dictionary has grown large is replaced.
xmlParserCtxtPtr threadParser() {
    struct Kept {
        xmlParserCtxtPtr ctxt = nullptr;
        ~Kept() {
            if (ctxt) xmlFreeParserCtxt(ctxt);
        }
    };
    thread_local Kept kept;
    constexpr int kMaxNames = 4096;
    // The size is looked at before a parse, so the request that pushes the dictionary past 4096
    // names is still served and the replacement comes with the thread's next one.
    if (kept.ctxt && kept.ctxt->dict && xmlDictSize(kept.ctxt->dict) > kMaxNames) {
        xmlFreeParserCtxt(kept.ctxt);
        kept.ctxt = nullptr;
    }
    if (!kept.ctxt) kept.ctxt = xmlNewParserCtxt();
    // The thread's Kept owns the context, so callers must not free it. It is null when libxml2
    // could not make one, and the next call then tries again.
    return kept.ctxt;
}

DocPtr readDoc(std::string_view body) {
    // libxml2 takes the length as an int, so a longer body would not survive the cast below.
    if (body.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    xmlParserCtxtPtr ctxt = threadParser();
    if (!ctxt) return nullptr;
    // No network, no entity substitution, no DTD loading; errors stay out of stderr. The
    // document's own declaration names its encoding, UTF-8 without one (as every request is): a
    // forced UTF-8 would put each request through a UTF-8 to UTF-8 converter.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    DocPtr doc(xmlCtxtReadMemory(ctxt, body.data(), static_cast<int>(body.size()), "kalix.xml", nullptr, options));
    // The early return frees the document through DocPtr. parseRequest sees the same null as for
    // malformed input and gives the same reason.
    if (doc && (doc->intSubset || doc->extSubset)) return nullptr;  // a DTD has no place here
    return doc;
}

std::string nodeName(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

bool isBlank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Copies a node and its descendants by recursion. Text and CDATA pieces are joined across whatever
// lies between them, so x, a comment and then y give the text xy. Comments and attributes are left
// out.
Element toElement(const xmlNode* node) {
    Element e;
    e.name = nodeName(node);
    std::string text;
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            e.children.push_back(toElement(c));
        } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            text += reinterpret_cast<const char*>(c->content);
        }
    }
    // Whitespace between child elements is layout, not text.
    if (e.children.empty() || !isBlank(text)) e.text = std::move(text);
    return e;
}

// Returns the first element child but counts them all, so the caller must test count: 0 comes with
// a null pointer, and 2 or more with a valid first child.
const xmlNode* onlyElementChild(const xmlNode* parent, int& count) {
    const xmlNode* found = nullptr;
    count = 0;
    for (const xmlNode* c = parent->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            ++count;
            if (!found) found = c;
        }
    }
    return found;
}

void writeElement(std::string& out, const Element& e, int depth) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += '<' + e.name + '>';
    if (!e.children.empty()) {
        out += '\n';
        for (const auto& c : e.children) writeElement(out, c, depth + 1);
        out.append(static_cast<size_t>(depth) * 2, ' ');
    } else {
        // No line break or indent goes inside a childless element, since toElement keeps even
        // blank text there and would read it back as content.
        out += escapeText(e.text);
    }
    out += "</" + e.name + ">\n";
}

std::string escape(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Bytes of a multi-byte UTF-8 character are 0x80 and above; where char is signed they
        // would be negative and fail the 0x20 test below.
        auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += attribute ? "&quot;" : "\""; break;
            case '\'': out += attribute ? "&apos;" : "'"; break;
            case '\r': out += "&#13;"; break;  // would be normalised to \n otherwise
            // A parser turns a literal tab or line break in an attribute value into a space, so
            // there they go out as character references.
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            default:
                // Other control characters cannot appear in XML 1.0 at all.
                if (c >= 0x20) out += ch;
        }
    }
    return out;
}

}  // namespace

std::string escapeText(std::string_view text) { return escape(text, false); }
std::string escapeAttribute(std::string_view text) { return escape(text, true); }

std::optional<Element> parseRequest(std::string_view body, std::string& why) {
    DocPtr doc = readDoc(body);
    if (!doc) {
        why = "request is not well-formed XML";
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || nodeName(root) != "kalix") {
        why = "request root element is not kalix";
        return std::nullopt;
    }
    int count = 0;
    const xmlNode* req = onlyElementChild(root, count);
    if (count != 1) {
        why = "kalix must hold exactly one request element";
        return std::nullopt;
    }
    return toElement(req);
}

std::string writeReply(const Result& result) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kalix version=\"1.0\">\n";
    if (result.passed) {
        out += "  <results status=\"passed\"";
    } else {
        out += "  <results status=\"failed\" errno=\"" + std::to_string(result.errnum) + "\" reason=\"" +
               escapeAttribute(result.reason) + "\"";
    }
    if (result.outputs.empty()) {
        out += "/>\n";
    } else {
        out += ">\n";
        for (const auto& e : result.outputs) writeElement(out, e, 2);
        out += "  </results>\n";
    }
    out += "</kalix>\n";
    return out;
}

std::string writeRequest(const Element& request) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kalix version=\"1.0\">\n";
    writeElement(out, request, 1);
    out += "</kalix>\n";
    return out;
}

std::optional<Element> parseReply(std::string_view body) {
    DocPtr doc = readDoc(body);
    if (!doc) return std::nullopt;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || nodeName(root) != "kalix") return std::nullopt;
    for (const xmlNode* c = root->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || nodeName(c) != "results") continue;
        Element results = toElement(c);
        std::vector<Element> attrs;
        for (const xmlAttr* a = c->properties; a; a = a->next) {
            // xmlNodeGetContent hands over a fresh copy, which must go back through xmlFree once
            // the Element holds its own.
            xmlChar* v = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
            attrs.push_back(Element{"@" + nodeName(reinterpret_cast<const xmlNode*>(a)),
                                    v ? reinterpret_cast<const char*>(v) : "", {}});
            xmlFree(v);
        }
        // An XML name cannot start with @, so these entries cannot clash with a child element's
        // name.
        results.children.insert(results.children.begin(), attrs.begin(), attrs.end());
        return results;
    }
    return std::nullopt;
}

}  // namespace filersim
