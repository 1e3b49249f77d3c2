// KALIX_ReplicationService: one service per filer, the managed element of the
// replication service capabilities. LUN clones and snapshots are made on the
// filer itself; this service makes and changes no replica, so its methods
// answer 1 (not supported).
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr kalix::model::Method kMethods[] = {
    {"CreateElementReplica", nullptr},
    {"ModifyReplicaSynchronization", nullptr},
};

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_ReplicationService",
    .notFound = "KALIX_ReplicationService Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kServiceKeys,
    .list = listService,
    .methods = kMethods,
};
