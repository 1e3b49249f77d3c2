// What the iSCSI session, connection and settings models share: reading one
// MIB cell, the number readers of its texts, and the "<name>+<i>+<n>" local
// names of the settings.
#ifndef KVR_ISCSIMIB_H
#define KVR_ISCSIMIB_H

#include "kvr_model.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace kalix::model {

// The text of base.<i1> (and .<i2> when given); NULL when the cell does not answer.
inline Text mibCell(cxServerInfo *conn, const char *base, unsigned long i1) {
    char *value = nullptr;
    if (getObjectID1(conn, base, i1, &value) == 0) {
        kvrfree(value);
        return Text();
    }
    return Text(value);
}
inline Text mibCell(cxServerInfo *conn, const char *base, unsigned long i1, unsigned long i2) {
    char *value = nullptr;
    if (getObjectID2(conn, base, i1, i2, &value) == 0) {
        kvrfree(value);
        return Text();
    }
    return Text(value);
}

// An unsigned decimal of at most Max; false for no digits or a larger number.
// Leading blanks are skipped and what follows the digits is not read.
template <class T>
bool readUnsigned(const char *text, T *out) {
    if (text == nullptr)
        return false;
    while (*text == ' ' || *text == '\t')
        ++text;
    std::uint64_t v = 0;
    const char *end = text;
    while (*end >= '0' && *end <= '9')
        ++end;
    auto [ptr, ec] = std::from_chars(text, end, v);
    if (ec != std::errc() || ptr == text || v > std::numeric_limits<T>::max())
        return false;
    *out = static_cast<T>(v);
    return true;
}

// A value read less one; a column of 0 stays 0.
template <class T>
T lessOne(T v) {
    return v > 0 ? static_cast<T>(v - 1) : T{0};
}

// "<head>+<a>+<b>" split at its last two '+' (head may hold any other character).
struct PlusName {
    std::string head, a, b;
};
inline bool splitPlusName(const char *name, PlusName *out) {
    const std::string text = name != nullptr ? name : "";
    const std::size_t second = text.rfind('+');
    if (second == std::string::npos || second == 0)
        return false;
    const std::size_t first = text.rfind('+', second - 1);
    if (first == std::string::npos)
        return false;
    out->head = text.substr(0, first);
    out->a = text.substr(first + 1, second - first - 1);
    out->b = text.substr(second + 1);
    return true;
}

// Drops the records whose own local name is not name: the index readers take
// the number at the start of a text, so "1x" would find the object of "1".
template <class R, class NameOf>
void keepNamed(KVRList *records, const char *name, NameOf nameOf, void (*freeRecord)(void *)) {
    KVRListIter *pos = KVRList_getFirst(records);
    while (pos != nullptr) {
        auto *r = static_cast<R *>(KVRList_getElement(pos));
        if (nameOf(*r) != name) {
            KVRList_removeIter(records, &pos);
            freeRecord(r);
        } else {
            pos = KVRList_getNext(records, pos);
        }
    }
}

} // namespace kalix::model

#endif
