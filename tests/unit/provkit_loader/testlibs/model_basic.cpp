// A library with the four instance entry points and nothing else.
#include <cmpidt.h>
#include <cmpift.h>

extern "C" {

CMPIInstance *getInstanceImpl(const void *, const void *, void *, const void *,
                              const char **) { return reinterpret_cast<CMPIInstance *>(0x11); }
CMPIArray *enumInstancesImpl() { return reinterpret_cast<CMPIArray *>(0x12); }
CMPIArray *enumInstNamesImpl() { return reinterpret_cast<CMPIArray *>(0x13); }
int existsImpl(const void *, const void *, const void *, void **) { return 14; }

} // extern "C"
