// The part of an association library that is its own: the wiring row from
// the library's wiring.h and the two exported factories, named after the
// association class (KVR_ASSOC_LIBRARY, set by kalix_association_provider).
#include <string_view>

#include "assoc_provider.h"
#include "wiring.h"

#ifndef KVR_ASSOC_LIBRARY
#error "KVR_ASSOC_LIBRARY must name the association class of the library"
#endif

#define KVR_ASSOC_CAT(a, b) a##b
#define KVR_ASSOC_NAME(cls, suffix) KVR_ASSOC_CAT(cls, suffix)
#define KVR_ASSOC_TEXT2(x) #x
#define KVR_ASSOC_TEXT(x) KVR_ASSOC_TEXT2(x)

static_assert(std::string_view(kAssociationWiring.assocClass) ==
                  std::string_view(KVR_ASSOC_TEXT(KVR_ASSOC_LIBRARY)),
              "the wiring row names another association class than its library");
static_assert(kAssociationWiring.enumerated == 1 || kAssociationWiring.enumerated == 2,
              "the enumerated end is end 1 or end 2");

const kvr::assoc::Wiring &kvr::assoc::wiring() { return kAssociationWiring; }

extern "C" {

KVR_EXPORT CMPIInstanceMI *KVR_ASSOC_NAME(KVR_ASSOC_LIBRARY, _Create_InstanceMI)(
    const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *status) {
    return kvr::assoc::createInstanceMI(broker, context, status);
}

KVR_EXPORT CMPIAssociationMI *KVR_ASSOC_NAME(KVR_ASSOC_LIBRARY, _Create_AssociationMI)(
    const CMPIBroker *broker, const CMPIContext *context, CMPIStatus *status) {
    return kvr::assoc::createAssociationMI(broker, context, status);
}

} // extern "C"
