// The references a program holds on the libraries it opened. The loader keeps every library it
// loads mapped for the life of the process, so whether a request released the library it
// loaded cannot be seen from what is mapped: a program that links kalix_held_libraries gets a
// dlopen and dlclose in front of the system's that count the references of each handle.
#pragma once

#include <string>

namespace kalix::test {

// Opens minus closes of the library at path (as dlopen names it) since the program started;
// 0 when it is not loaded at all.
int heldReferences(const std::string &path);

} // namespace kalix::test
