// The skeleton's setInstanceImpl: the object the path names must exist; the
// table writes the change to its filer.
#include "outside_model.h"

#include <kvr_guards.h>
#include <kvr_loader.h>

#include <type_traits>

using namespace kalix::outside;

extern "C" {

// The object is looked up before the instance and the table's modify are checked, so a path that
// names nothing gets the not-found error even in a library that cannot modify. The answer is 1
// only if the status is still OK after the write.
KVR_EXPORT int setInstanceImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                               const CMPIObjectPath *p, const CMPIInstance *instance,
                               const char **props) {
    return kvr::guardValue(b, s, 0, [&]() -> int {
        Call call{b, c, s, p, nullptr};
        call.clear();
        Object current;
        kalix::model::FilerPtr filer;
        if (!existingObject(call, p, &current, &filer))
            return 0;
        if (instance == nullptr || kTable.modify == nullptr) {
            call.raise(CMPI_RC_ERR_NOT_SUPPORTED, kTable.className);
            return 0;
        }
        // The call only borrows the filer for modify; FilerPtr stays the owner.
        call.filer = filer.get();
        kTable.modify(call, current, instance, props);
        call.filer = nullptr;
        return call.ok() ? 1 : 0;
    });
}

} // extern "C"

static_assert(std::is_same_v<decltype(&setInstanceImpl), KVRSetInstanceFunc>);
