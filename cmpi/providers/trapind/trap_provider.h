/*
 * trap_provider.h - the provider side of a trap indication library: an
 * instance MI that serves nothing and the indication MI of its machine.
 * Each library defines libraryProvider() and its two factories on
 * createInstanceMI / createIndicationMI.
 */
#ifndef KALIX_TRAPIND_TRAP_PROVIDER_H
#define KALIX_TRAPIND_TRAP_PROVIDER_H

#include "entry_core.h"
#include "trap_machine.h"

namespace kvr::trapind {

struct TrapProvider {
    const char *className;
    kvr::entry::Core &core;
    TrapMachine &machine;
};

// Defined by each library (hidden).
KVR_ENTRY_HIDDEN TrapProvider &libraryProvider();

KVR_ENTRY_HIDDEN CMPIInstanceMI *createInstanceMI(const CMPIBroker *broker, CMPIStatus *status);
KVR_ENTRY_HIDDEN CMPIIndicationMI *createIndicationMI(const CMPIBroker *broker, CMPIStatus *status);

}  // namespace kvr::trapind

#endif /* KALIX_TRAPIND_TRAP_PROVIDER_H */
