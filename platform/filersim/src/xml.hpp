// Element trees of the management API and their XML form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace filersim {

// One element: either text or children (the wire format never mixes them).
struct Element {
    std::string name;
    std::string text;
    std::vector<Element> children;

    // First child of that name, or nullptr.
    const Element* child(std::string_view childName) const;
    // Text of the first child of that name, if there is one.
    std::optional<std::string> childText(std::string_view childName) const;

    Element& add(std::string childName, std::string childText = {});
};

// The outcome of one request.
struct Result {
    bool passed = true;
    int errnum = 0;
    std::string reason;
    std::vector<Element> outputs;

    static Result failed(int errnum, std::string reason);
    Element& add(std::string name, std::string text = {});
};

// Parses a request document: <kalix> with exactly one element, the request.
// Returns nullopt (and a reason) for anything else, including documents with a DTD.
std::optional<Element> parseRequest(std::string_view body, std::string& why);

// The reply document for a result.
std::string writeReply(const Result& result);

// A request document, as a client writes it (used by tests and tools).
std::string writeRequest(const Element& request);

// Parses any reply document back into its <results> element; attributes become
// children named "@status", "@errno", "@reason" (used by tests).
std::optional<Element> parseReply(std::string_view body);

std::string escapeText(std::string_view text);
std::string escapeAttribute(std::string_view text);

}  // namespace filersim
