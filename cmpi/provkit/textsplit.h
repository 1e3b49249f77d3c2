/* Reentrant field splitting for the key decoders: the cursor lives with the
 * caller, so concurrent requests never share splitting state. */
#ifndef PROVKIT_TEXTSPLIT_H
#define PROVKIT_TEXTSPLIT_H

namespace kvr {

/* A split in progress over one writable text. */
struct FieldCursor {
    char *next;   // where the next field starts; nullptr once the text is used up

    explicit FieldCursor(char *text) : next(text) {}

    // The next field under the C token rule: separators in front are skipped,
    // the field runs up to the next separator, which becomes a NUL. nullptr
    // when only separators (or nothing) remain.
    char *field(char sep) {
        if (next == nullptr)
            return nullptr;
        char *p = next;
        while (*p == sep)
            ++p;
        if (*p == '\0') {
            next = nullptr;
            return nullptr;
        }
        char *start = p;
        while (*p != '\0' && *p != sep)
            ++p;
        if (*p == sep) {
            *p = '\0';
            next = p + 1;
        } else {
            next = nullptr;
        }
        return start;
    }

    // Everything after the separator that ended the previous field, separators
    // included; nullptr when nothing follows it.
    char *rest() {
        char *r = next;
        next = nullptr;
        return (r != nullptr && *r != '\0') ? r : nullptr;
    }
};

} // namespace kvr

#endif
