// The XML element tree of requests and results; not exported.
#ifndef KVR_ELEMENT_H
#define KVR_ELEMENT_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wbemkalixi.h"

struct cxElement {
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::unique_ptr<cxElement>> children;
    cxElement *parent = nullptr;

    const std::string *attr(const std::string &key) const;
};

namespace kvr {

// Parses a whole document under the reply limits. On success the document element; on
// failure nullptr and a reason.
std::unique_ptr<cxElement> parseDocument(const std::string &xml, std::string *why);

// A failed result made by the client itself.
cxElement *makeFailedResult(int errnum, const std::string &reason);

// The request document "<?xml ...?><kalix version="1.0">request</kalix>".
std::string requestDocument(const cxElement &request);

}  // namespace kvr

#endif
