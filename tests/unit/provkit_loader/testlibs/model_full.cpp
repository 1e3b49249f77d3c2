// A library that exports every entry point a loader looks up. Each returns a
// value of its own, so a test can tell which function a slot points to; those
// the tests call take the parameters of their slot.
#include <cmpidt.h>
#include <cmpift.h>

extern "C" {

CMPIInstance *getInstanceImpl(const void *, const void *, void *, const void *,
                              const char **) { return reinterpret_cast<CMPIInstance *>(0x11); }
CMPIArray *enumInstancesImpl() { return reinterpret_cast<CMPIArray *>(0x12); }
CMPIArray *enumInstNamesImpl() { return reinterpret_cast<CMPIArray *>(0x13); }
int existsImpl(const void *, const void *, const void *, void **) { return 14; }
int setInstanceImpl(const void *, const void *, void *, const void *, const void *,
                    const char **) {
    return 15;
}
int deleteInstanceImpl(const void *, const void *, void *, const void *) { return 16; }

CMPIData invokeMethodImpl() {
    CMPIData d = {};
    d.type = CMPI_uint32;
    d.value.uint32 = 21;
    return d;
}

CMPIArray *getAssociatorPathImpl() { return reinterpret_cast<CMPIArray *>(0x31); }
CMPIArray *getAssociatorInstanceImpl() { return reinterpret_cast<CMPIArray *>(0x32); }

void *enumIndElements() { return reinterpret_cast<void *>(0x41); }
void freeIndElements() {}
CMPIInstance *newInstanceFromIndElement() { return reinterpret_cast<CMPIInstance *>(0x43); }
int compareIndElements() { return 44; }

struct Update {
    int state;
    unsigned short percent;
};
Update getJobUpdate() { return Update{7, 51}; }

CMPIStatus authorizeFilter(void *, const void *, const void *, const char *, const void *,
                           const char *) { return CMPIStatus{static_cast<CMPIrc>(61), nullptr}; }
CMPIStatus activateFilter(void *, const void *, const void *, const char *, const void *,
                          CMPIBoolean) { return CMPIStatus{static_cast<CMPIrc>(62), nullptr}; }
CMPIStatus deActivateFilter(void *, const void *, const void *, const char *, const void *,
                            CMPIBoolean) { return CMPIStatus{static_cast<CMPIrc>(63), nullptr}; }
CMPIStatus enableIndications(void *, const void *) { return CMPIStatus{static_cast<CMPIrc>(64), nullptr}; }
void initProvider() {}

} // extern "C"
