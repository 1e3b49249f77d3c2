// KALIX_PrivilegeManagementService: one service per filer. A privilege is an
// initiator's membership of an igroup, made and taken away through the
// controller configuration service; this service changes none itself, so its
// methods answer 1 (not supported).
#include <outside_model.h>

namespace {

using namespace kalix::outside;

constexpr const char *kClass = "KALIX_PrivilegeManagementService";

constexpr kalix::model::Method kMethods[] = {
    {"AddPrivilege", nullptr},
    {"RemovePrivilege", nullptr},
    {"ShowAccess", nullptr},
};

} // namespace

const Table kalix::outside::kTable = {
    .className = kClass,
    .notFound = "KALIX_PrivilegeManagementService Instance not found",
    .filerKey = FilerKey::systemName("SystemName"),
    .keys = kServiceKeys,
    .list = listService,
    .methods = kMethods,
};
