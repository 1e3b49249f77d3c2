// Requests of the filer's aggregates, volumes, plexes, RAID groups, disks, snapshots.
#include "handlers.hpp"

namespace filersim {

std::span<const Route> storageRoutes() {
    return {};
}

}  // namespace filersim
