// GetStatisticsCollection of KALIX_BlockStatisticsService.
#pragma once

#include <kvr_model.h>

namespace blockstats {

inline constexpr const char *kClass = "KALIX_BlockStatisticsService";
inline constexpr const char *kNoMemory = "KALIX_BlockStatisticsService Insufficient memory";

// The method's result codes.
inline constexpr CMPIUint32 kDone = 0;
inline constexpr CMPIUint32 kNotSupported = 1;
inline constexpr CMPIUint32 kFailed = 4;

// Gathers the statistics records of call.filer for the element types the arguments ask for
// and adds them to out as the string array "Statistics", one line per record. 0 when every
// step succeeded; otherwise 4 with the failure on call.status and nothing added to out.
// call.ref is the service's path.
CMPIUint32 getStatisticsCollection(kalix::model::Call &call, const CMPIArgs *in, CMPIArgs *out);

} // namespace blockstats
