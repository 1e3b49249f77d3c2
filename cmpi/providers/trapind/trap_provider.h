/*
 * trap_provider.h - the provider side of a trap indication library: an
 * instance MI that serves nothing and the indication MI of its machine.
 * Each library states its class, entry core and machine once with
 * KVR_TRAP_INDICATION_LIBRARY, which defines libraryProvider() and the two
 * factories the CIMOM looks up by the class's name.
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

// At file scope of the library's one source, after `core` and `machine()` are declared.
#define KVR_TRAP_INDICATION_LIBRARY(Class, className, core, machine)                              \
    namespace kvr::trapind {                                                                      \
    TrapProvider &libraryProvider() {                                                             \
        static TrapProvider p{className, core, machine()};                                        \
        return p;                                                                                 \
    }                                                                                             \
    }                                                                                             \
    extern "C" KVR_EXPORT CMPIInstanceMI *Class##_Create_InstanceMI(                              \
        const CMPIBroker *broker, const CMPIContext *, CMPIStatus *status) {                      \
        return kvr::trapind::createInstanceMI(broker, status);                                    \
    }                                                                                             \
    extern "C" KVR_EXPORT CMPIIndicationMI *Class##_Create_IndicationMI(                          \
        const CMPIBroker *broker, const CMPIContext *, CMPIStatus *status) {                      \
        return kvr::trapind::createIndicationMI(broker, status);                                  \
    }

#endif /* KALIX_TRAPIND_TRAP_PROVIDER_H */
