// Stands in for the job library in the job service test: the seven names the
// kit looks up, each answering something recognisable.
#include <cstddef>

extern "C" {

int trackJobStateChanges(int enable, void *) { return enable + 100; }
void *getJobInstance(const char *, int, void *) { return nullptr; }
char *addJobInstance() { return nullptr; }
void *getJobInstances() { return nullptr; }
void *getJobProgressInstances(void *) { return reinterpret_cast<void *>(0x7e57); }
void freeJobInstance(void *) {}
void freeJobInstanceList(void *) {}

} // extern "C"
