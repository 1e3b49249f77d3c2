// KALIX_FSConfigurationService: the one service of a filer through which its
// file systems are configured.
#include <outside_model.h>

using namespace kalix::outside;

const Table kalix::outside::kTable = {
    .className = "KALIX_FSConfigurationService",
    .notFound = "KALIX_FSConfigurationService Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kServiceKeys,
    .list = listService,
};
