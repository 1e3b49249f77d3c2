// Text helpers shared by the provider kit tests: the message of a returned
// status and the value of a kvrfree'd text.
#ifndef KALIX_PROVKIT_TEST_TEXT_H
#define KALIX_PROVKIT_TEST_TEXT_H

#include <string>

#include <kalix_cimom.h>
#include <provkit.h>

namespace kalix::test {

inline std::string msgOf(const CMPIStatus &st) {
    if (st.msg == nullptr)
        return "";
    const char *c = st.msg->ft->getCharPtr(st.msg, nullptr);
    return c != nullptr ? c : "";
}

// Takes ownership of c and frees it; "<NULL>" stands for no text.
inline std::string taken(char *c) {
    std::string s = c != nullptr ? c : "<NULL>";
    kvrfree(c);
    return s;
}

} // namespace kalix::test

#endif
