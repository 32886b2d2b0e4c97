#pragma once

// The five operations on one machine engine: start (first applying staged
// resources), stop, repair (a forced stop whose outcome is ignored, then a
// start), a resource change (now, or staged for the next start) and the
// usage probe over the tool's ssh. Each acts on the engine only by running
// its tool with a fixed argument list and limit; the lifecycle ones keep
// the record's mark, `lastError` and pending resources and publish
// "starting" and "stopping" while the tool runs. However a lifecycle
// operation ends, by a failure of any type or its cancellation included,
// its mark ends with it (run_lifecycle_operation).
//
// Errors are thrown as error::CoreApiError: NotFound when the tool or the
// VM is missing, Other for everything else (a refused begin, a failed tool
// run "{cli} {op} failed: {text}", the usage probe's failures).

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/managed_engine/manager.hpp"
#include "core/managed_engine/records.hpp"

namespace tidewharf::core::managed_engine {

inline constexpr std::chrono::seconds kStartLimit{300};
inline constexpr std::chrono::seconds kStopLimit{120};
inline constexpr std::chrono::seconds kSetResourcesLimit{120};
inline constexpr std::chrono::seconds kUsageProbeLimit{10};

// The argument lists (after the program name).
std::vector<std::string> start_command_args(ManagedEngine engine, const std::optional<VmResources>& resources);
std::vector<std::string> stop_command_args(ManagedEngine engine, bool force);
// Podman only: "machine set --cpus C --memory M*1024 --disk-size D".
std::vector<std::string> set_resources_command_args(const VmResources& resources);
std::vector<std::string> usage_probe_command_args(ManagedEngine engine);

// Each returns the refreshed status.
boost::asio::awaitable<ManagedEngineStatus> start_managed_engine(ManagedEngineManager& manager);
boost::asio::awaitable<ManagedEngineStatus> stop_managed_engine(ManagedEngineManager& manager);
boost::asio::awaitable<ManagedEngineStatus> repair_managed_engine(ManagedEngineManager& manager);
// `restart_now` false: a stopped Podman machine is changed at once; every
// other case stages the values for the next start.
boost::asio::awaitable<ManagedEngineStatus> set_managed_engine_resources(ManagedEngineManager& manager,
                                                                         VmResources resources, bool restart_now);

// Memory and disk use inside the VM. Takes no mark and touches neither the
// record nor the status channel.
boost::asio::awaitable<MachineResourceUsage> probe_machine_resource_usage(ManagedEngineManager& manager);

}  // namespace tidewharf::core::managed_engine
