/* Owners of management API objects for the kit's own sources. */
#ifndef PROVKIT_API_UTIL_H
#define PROVKIT_API_UTIL_H

#include <memory>
#include <string>

#include <kvr_guards.h>

#include "internal.h"

namespace kvr::api {

using Element = kvr::ElementPtr;
using Connection = kvr::ConnectionPtr;
using Iterator = kvr::IteratorPtr;

// One connection to the filer the record names; NULL when it cannot be made.
inline Connection open(const Filer *filer) {
    if (filer == nullptr)
        return nullptr;
    return Connection(createServerInfo(filer->mHost, filer->mUserName, filer->mPwd,
                                       filer->mDevice, filer->mComType, filer->mPort));
}

// The element as XML text, to tell one batch of a listing from the next.
inline std::string fingerprint(const cxElement *e) {
    if (e == nullptr)
        return {};
    char *xml = getElementAsString(e);
    std::string out = xml != nullptr ? xml : "";
    kvrfree(xml);
    return out;
}

} // namespace kvr::api

#endif
