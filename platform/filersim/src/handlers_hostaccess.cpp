// Requests of the filer's LUNs, clones, igroups, mappings, FC and iSCSI.
#include "handlers.hpp"

namespace filersim {

std::span<const Route> hostAccessRoutes() {
    return {};
}

}  // namespace filersim
