// The skeleton's invokeMethodImpl: the object the path names must exist; the
// table's method of that name runs on its filer.
#include "outside_model.h"

#include <kvr_guards.h>
#include <kvr_loader.h>

#include <type_traits>

using namespace kalix::outside;

extern "C" {

KVR_EXPORT CMPIData invokeMethodImpl(const CMPIBroker *b, const CMPIContext *c, CMPIStatus *s,
                                     const CMPIObjectPath *p, const char *method,
                                     const CMPIArgs *in, CMPIArgs *out) {
    return kvr::guardValue(b, s, kalix::model::noMethodResult(), [&]() -> CMPIData {
        Call call{b, c, s, p, nullptr};
        call.clear();
        Object current;
        kalix::model::FilerPtr filer;
        if (!existingObject(call, p, &current, &filer))
            return kalix::model::noMethodResult();
        call.filer = filer.get();
        CMPIData result = kalix::model::dispatchMethod(call, kTable.methods.data(),
                                                       kTable.methods.size(), method, in, out);
        call.filer = nullptr;
        return result;
    });
}

} // extern "C"

static_assert(std::is_same_v<decltype(&invokeMethodImpl), KVRInvokeMethodFunc>);
