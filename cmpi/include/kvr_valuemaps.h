/*
 * kvr_valuemaps.h - the CIM value maps the models answer, by name (C++ only).
 * A model writes cim::HealthState::OK, never a bare 5. Only the values the
 * system uses are named; add a value here, with its CIM meaning, before a
 * model answers it.
 */
#ifndef KVR_VALUEMAPS_H
#define KVR_VALUEMAPS_H

#ifndef __cplusplus
#error "kvr_valuemaps.h is C++ only"
#endif

#include <cmpidt.h>

namespace kvr::cim {

// CIM_ManagedSystemElement.HealthState
namespace HealthState {
inline constexpr CMPIUint16 Unknown = 0;
inline constexpr CMPIUint16 OK = 5;
inline constexpr CMPIUint16 DegradedWarning = 10;
inline constexpr CMPIUint16 MinorFailure = 15;
inline constexpr CMPIUint16 MajorFailure = 20;
inline constexpr CMPIUint16 CriticalFailure = 25;
inline constexpr CMPIUint16 NonRecoverableError = 30;
} // namespace HealthState

// CIM_ManagedSystemElement.OperationalStatus
namespace OperationalStatus {
inline constexpr CMPIUint16 Unknown = 0;
inline constexpr CMPIUint16 Other = 1;
inline constexpr CMPIUint16 OK = 2;
inline constexpr CMPIUint16 Degraded = 3;
inline constexpr CMPIUint16 Stressed = 4;
inline constexpr CMPIUint16 PredictiveFailure = 5;
inline constexpr CMPIUint16 Error = 6;
inline constexpr CMPIUint16 NonRecoverableError = 7;
inline constexpr CMPIUint16 Starting = 8;
inline constexpr CMPIUint16 Stopping = 9;
inline constexpr CMPIUint16 Stopped = 10;
inline constexpr CMPIUint16 InService = 11;
inline constexpr CMPIUint16 NoContact = 12;
inline constexpr CMPIUint16 LostCommunication = 13;
inline constexpr CMPIUint16 Aborted = 14;
inline constexpr CMPIUint16 Dormant = 15;
} // namespace OperationalStatus

// CIM_EnabledLogicalElement.EnabledState
namespace EnabledState {
inline constexpr CMPIUint16 Unknown = 0;
inline constexpr CMPIUint16 Other = 1;
inline constexpr CMPIUint16 Enabled = 2;
inline constexpr CMPIUint16 Disabled = 3;
inline constexpr CMPIUint16 ShuttingDown = 4;
inline constexpr CMPIUint16 NotApplicable = 5;
inline constexpr CMPIUint16 EnabledButOffline = 6;
} // namespace EnabledState

// CIM_EnabledLogicalElement.RequestedState
namespace RequestedState {
inline constexpr CMPIUint16 Unknown = 0;
inline constexpr CMPIUint16 Enabled = 2;
inline constexpr CMPIUint16 Disabled = 3;
inline constexpr CMPIUint16 NoChange = 5;
inline constexpr CMPIUint16 NotApplicable = 12;
} // namespace RequestedState

// CIM_EnabledLogicalElement.EnabledDefault
namespace EnabledDefault {
inline constexpr CMPIUint16 Enabled = 2;
inline constexpr CMPIUint16 Disabled = 3;
inline constexpr CMPIUint16 NotApplicable = 5;
// Outside the class's value map; the storage system has always answered it.
inline constexpr CMPIUint16 StorageSystemLegacy = 12;
} // namespace EnabledDefault

// CIM_StorageExtent.ExtentStatus
namespace ExtentStatus {
inline constexpr CMPIUint16 Other = 0;
inline constexpr CMPIUint16 Unknown = 1;
inline constexpr CMPIUint16 NoneOrNotApplicable = 2;
inline constexpr CMPIUint16 Broken = 3;
inline constexpr CMPIUint16 Readying = 10;
inline constexpr CMPIUint16 Rebuild = 11;
inline constexpr CMPIUint16 SpareInUse = 13;
inline constexpr CMPIUint16 Verify = 14;
} // namespace ExtentStatus

} // namespace kvr::cim

#endif /* KVR_VALUEMAPS_H */
