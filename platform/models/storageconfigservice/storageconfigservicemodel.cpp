// KALIX_StorageConfigurationService: one service per filer, which owns the
// filer's pool jobs. Whatever relates to it (the storage system, a job of the
// filer) finds the filer's one service.
#include <outside_model.h>

namespace {

using namespace kalix::outside;

} // namespace

const Table kalix::outside::kTable = {
    .className = "KALIX_StorageConfigurationService",
    .notFound = "KALIX_StorageConfigurationService Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kServiceKeys,
    .list = listService,
};
