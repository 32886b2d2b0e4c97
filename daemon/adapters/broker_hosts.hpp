#pragma once

// The host operations the daemon offers its background workers (the alert
// events worker, the statistics sampler, the alert engine's compose-project
// rules), never starting the program's WSL2 engine. The workers' own
// connections are taken under the observation broker's guard for the host;
// RPC calls and the compose-project lookup take none.

#include <map>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/host_resolver/call_engine.hpp"
#include "core/host_resolver/host_store.hpp"
#include "daemon/context.hpp"
#include "daemon/fleet/broker.hpp"

namespace tidewharf::daemon::adapters {

// An engine connection with the guard it was taken under; dropping it
// releases the host.
struct GuardedEngine {
  core::host_resolver::CallEngine engine;
  fleet::ObservationGuard guard;
};

// Waits for the host's lock, then a daemon-wide permit, then resolves the
// record; a failed resolution releases both at once. Throws
// HostResolveError.
boost::asio::awaitable<GuardedEngine> resolve_host_with_broker(const DaemonContext& daemon,
                                                                core::host_resolver::HostTarget record);

// The alert events worker's connection: resolve_host_with_broker.
boost::asio::awaitable<GuardedEngine> engine_client_for_alerts(const DaemonContext& daemon,
                                                                core::host_resolver::HostTarget record);

// The image-upgrade run's connection: resolve_host_with_broker, its failure
// in the run's form. Throws ImageUpgradeError.
boost::asio::awaitable<GuardedEngine> engine_client_for_upgrade(const DaemonContext& daemon,
                                                                 core::host_resolver::HostTarget record);

// The sampler's: none at once when the host is being observed or no permit
// is free, so the tick skips it. Throws HostResolveError.
boost::asio::awaitable<std::optional<GuardedEngine>> engine_client_for_sampler(const DaemonContext& daemon,
                                                                                core::host_resolver::HostTarget record);

// Container id to compose project of the host's running containers that
// carry the label "com.docker.compose.project". Resolved as a request is,
// without the broker: the threshold rules ask while the sampler holds the
// host. Throws ComposeProbeError with the failure's text.
class ComposeProbeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
boost::asio::awaitable<std::map<std::string, std::string>> compose_project_map(const DaemonContext& daemon,
                                                                                std::string host_id);

// The id a loaded record was loaded for.
const std::string& host_target_id(const core::host_resolver::HostTarget& record);

}  // namespace tidewharf::daemon::adapters
