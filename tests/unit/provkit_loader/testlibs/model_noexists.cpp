// A model library that forgot existsImpl.
#include <cmpidt.h>
#include <cmpift.h>

extern "C" {

CMPIInstance *getInstanceImpl() { return reinterpret_cast<CMPIInstance *>(0x11); }
CMPIArray *enumInstancesImpl() { return reinterpret_cast<CMPIArray *>(0x12); }
CMPIArray *enumInstNamesImpl() { return reinterpret_cast<CMPIArray *>(0x13); }
int setInstanceImpl() { return 15; }

} // extern "C"
