/*
 * Opens engine connections for background work and looks up compose projects. The connection
 * functions take the observation guard first, resolve the host second and return both together, so
 * the host stays held as long as the result lives. The alert and upgrade paths wait for the guard,
 * whereas the sampler gives up at once. The project lookup resolves without a guard and reduces
 * its host and engine failures to one error type.
 */
#include "daemon/adapters/broker_hosts.hpp"

#include "core/container/container_list.hpp"
#include "core/error/core_api_error.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "daemon/adapters/host_resolution.hpp"

namespace tidewharf::daemon::adapters {
namespace {

namespace asio = boost::asio;
// Serves both as the filter sent to the engine and as the key looked up in each container's
// labels, so the two cannot drift apart.
constexpr const char* kComposeProjectLabel = "com.docker.compose.project";

}  // namespace

const std::string& host_target_id(const core::host_resolver::HostTarget& record) {
  // The result points into the record and is valid only while that record lives and is not moved
  // from. The lambda's explicit return type is needed: a deduced one would copy the id and return
  // a reference to a dead temporary.
  return std::visit([](const auto& target) -> const std::string& { return target.id; }, record);
}

asio::awaitable<GuardedEngine> resolve_host_with_broker(const DaemonContext& daemon,
                                                         core::host_resolver::HostTarget record) {
  // A copy, not a reference, because the record is moved away below while the id is still a local
  // of this coroutine.
  const std::string host_id = host_target_id(record);
  fleet::ObservationGuard guard = co_await daemon.shared().observation_broker.observe_host(host_id);
  core::host_resolver::CallEngine engine = co_await resolve_host_via_db(daemon, std::move(record));
  co_return GuardedEngine{std::move(engine), std::move(guard)};
}

asio::awaitable<GuardedEngine> engine_client_for_alerts(const DaemonContext& daemon,
                                                         core::host_resolver::HostTarget record) {
  auto op = resolve_host_with_broker(daemon, std::move(record));
  GuardedEngine engine = co_await std::move(op);
  co_return engine;
}

asio::awaitable<GuardedEngine> engine_client_for_upgrade(const DaemonContext& daemon,
                                                          core::host_resolver::HostTarget record) {
  try {
    auto op = resolve_host_with_broker(daemon, std::move(record));
    GuardedEngine engine = co_await std::move(op);
    co_return engine;
  } catch (const core::host_resolver::HostResolveError& e) {
    // Only resolution errors change form; anything else thrown while waiting or resolving passes
    // through unchanged.
    throw upgrade_host_error(e);
  }
}

asio::awaitable<std::optional<GuardedEngine>> engine_client_for_sampler(const DaemonContext& daemon,
                                                                         core::host_resolver::HostTarget record) {
  std::optional<fleet::ObservationGuard> guard =
      daemon.shared().observation_broker.try_observe_host(host_target_id(record));
  // An empty result means the host is busy, not broken; a failed resolution throws instead, and
  // the local guard then releases the host.
  if (!guard) co_return std::nullopt;
  core::host_resolver::CallEngine engine = co_await resolve_host_via_db(daemon, std::move(record));
  co_return GuardedEngine{std::move(engine), std::move(*guard)};
}

asio::awaitable<std::map<std::string, std::string>> compose_project_map(const DaemonContext& daemon,
                                                                         std::string host_id) {
  // Declared outside the try so that the connection stays alive for the container listing below.
  std::optional<core::host_resolver::CallEngine> engine;
  try {
    // No broker guard: the sampler asks while it holds the host's own.
    core::host_resolver::HostTarget record = co_await open_db_and_load_host(daemon, std::move(host_id));
    core::host_resolver::CallEngine resolved = co_await resolve_host_via_db(daemon, std::move(record));
    engine.emplace(std::move(resolved));
  } catch (const core::host_resolver::HostResolveError& e) {
    throw ComposeProbeError(e.what());
  }
  ipc::ListContainersParams running;
  // The label is given without a value, so containers of every compose project match.
  running.filters = ipc::FilterSet{{"label", {kComposeProjectLabel}}};
  std::vector<core::container::ContainerSummary> containers;
  try {
    auto op = core::container::engine_list_containers(engine->engine, std::move(running));
    containers = co_await std::move(op);
  } catch (const core::error::CoreApiError& e) {
    throw ComposeProbeError(e.what());
  }
  std::map<std::string, std::string> projects;
  for (const auto& c : containers) {
    // Both fields are optional in the engine's answer, and a container lacking either is left out
    // of the map rather than failing the lookup.
    if (!c.id || !c.labels) continue;
    if (auto it = c.labels->find(kComposeProjectLabel); it != c.labels->end()) projects[*c.id] = it->second;
  }
  co_return projects;
}

}  // namespace tidewharf::daemon::adapters
