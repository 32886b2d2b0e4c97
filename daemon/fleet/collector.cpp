/*
 * Turns a host id into either one filled snapshot or a CollectorError returned as a value. The
 * collector's entry point loads the host's record, waits for the observation guard, resolves the
 * engine and then hands it to the sampling coroutine, which makes its engine calls one after
 * another. HostResolveError during resolution and CoreApiError from the listing, stats and disk
 * usage steps become error results; other exception types pass through to the caller. The small
 * helpers keep counts and sums from wrapping.
 */
#include "daemon/fleet/collector.hpp"

#include <limits>

#include "core/container/container_list.hpp"
#include "core/error/core_api_error.hpp"
#include "core/system/disk_usage.hpp"
#include "daemon/adapters/host_resolution.hpp"
#include "daemon/fleet/broker.hpp"

namespace tidewharf::daemon::fleet {
namespace {

namespace asio = boost::asio;
using core::fleet::CollectorError;
using core::fleet::CollectResult;
using core::host_resolver::HostResolveError;

CollectorError unreachable_other(std::string message) {
  return CollectorError{.kind = CollectorError::Kind::Unreachable,
                        .reason = core::fleet::UnreachableReason::Other,
                        .message = std::move(message)};
}

// Puts the step's name before the cause, so a failed listing reads "list containers: ..." in the
// round.
CollectorError labelled(const char* label, const std::exception& e) {
  return unreachable_other(std::string(label) + ": " + e.what());
}

// Clamps instead of truncating: a plain cast would turn 4294967296 into 0.
std::uint32_t saturate32(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// Compares against the room left before adding, so the check itself cannot overflow: with 3 left
// below the maximum, a size of 5 pins the sum at the maximum.
void add_size(std::uint64_t& sum, std::int64_t size) {
  if (size < 0) return;  // the engine's mark for a size it did not compute
  const auto v = static_cast<std::uint64_t>(size);
  sum = v > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max() : sum + v;
}

}  // namespace

CollectorError collector_error_from_host_error(const HostResolveError& e) {
  switch (e.kind()) {
    case HostResolveError::Kind::EngineStopped:
      // The dereference relies on an EngineStopped error carrying its engine kind; the Unreachable
      // case relies on its info in the same way.
      return CollectorError{.kind = CollectorError::Kind::EngineStopped, .engine = *e.engine_kind()};
    case HostResolveError::Kind::HostKeyMismatch: return CollectorError{.kind = CollectorError::Kind::HostKeyChanged};
    case HostResolveError::Kind::Unreachable:
      return CollectorError{.kind = CollectorError::Kind::Unreachable,
                            .reason = e.unreachable_info()->reason,
                            .message = e.unreachable_info()->detail};
    // Kinds without a case of their own still give the round a result, with the error's text as
    // the message.
    default: return unreachable_other(e.what());
  }
}

asio::awaitable<CollectResult> collect_host_snapshot(core::container::ResolvedEngine engine,
                                                      core::fleet::HostId host_id) {
  const auto kind = co_await core::container::probe_engine_kind(engine);
  std::vector<core::container::ContainerSummary> containers;
  try {
    ipc::ListContainersParams all;
    // Stopped containers are needed too, since the total is the length of this list.
    all.all = true;
    containers = co_await core::container::engine_list_containers(engine.client, std::move(all));
  } catch (const core::error::CoreApiError& e) {
    co_return labelled("list containers", e);
  }
  ipc::AllContainersStats stats;
  try {
    stats = co_await core::container::engine_info_and_stats(engine, std::nullopt);
  } catch (const core::error::CoreApiError& e) {
    co_return labelled("collect host stats", e);
  }
  core::system::SystemDfResult df;
  try {
    df = co_await core::system::read_disk_usage(engine.client);
  } catch (const core::error::CoreApiError& e) {
    co_return labelled("read engine disk usage", e);
  }
  core::fleet::HostSnapshot snapshot;
  // Stamped after the last engine answer, so the time marks the end of the sampling and not its
  // start.
  snapshot.sampled_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  snapshot.host_id = std::move(host_id);
  snapshot.engine_kind = kind;
  std::uint64_t running = 0, unhealthy = 0;
  for (const auto& c : containers) {
    // An exact, case-sensitive match: a state of "Running" adds to the total but not to this
    // count.
    if (c.state == "running") ++running;
    // Health is read from the status text, as in "Up 2 hours (unhealthy)", independently of the
    // state; a container without a status is not counted.
    if (c.status && c.status->find("(unhealthy)") != std::string::npos) ++unhealthy;
  }
  snapshot.containers = {saturate32(running), saturate32(containers.size()), saturate32(unhealthy)};
  std::uint64_t disk = 0;
  // Images add only their unique size, so layers shared between images are not summed once per
  // image.
  for (const auto& i : df.images) add_size(disk, i.unique_size);
  for (const auto& c : df.containers) add_size(disk, c.size_rw);
  for (const auto& v : df.volumes) add_size(disk, v.size);
  for (const auto& b : df.build_cache) add_size(disk, b.size);
  snapshot.images = saturate32(df.images.size());
  snapshot.resources.cpu_percent = stats.total_cpu_percent;
  snapshot.resources.mem_used_bytes = stats.total_memory_usage;
  // A limit of 0 leaves the total unset, so no reader sees a host with zero memory.
  if (stats.total_memory_limit > 0) snapshot.resources.mem_total_bytes = stats.total_memory_limit;
  snapshot.resources.disk_used_bytes = disk;
  co_return snapshot;
}

asio::awaitable<CollectResult> DaemonHostCollector::collect(core::fleet::HostId host_id) {
  // Declared outside the try block and before the engine, so the guard lasts through the sampling
  // and is released after the engine when the coroutine ends.
  std::optional<ObservationGuard> guard;
  std::optional<core::host_resolver::CallEngine> engine;
  try {
    // The record is loaded before the wait for the guard, so a host that fails to load takes no
    // lock or permit.
    auto record = co_await adapters::open_db_and_load_host(daemon_, host_id.value);
    ObservationGuard held = co_await daemon_.shared().observation_broker.observe_host(host_id.value);
    guard.emplace(std::move(held));
    core::host_resolver::CallEngine resolved = co_await adapters::resolve_host_via_db(daemon_, std::move(record));
    engine.emplace(std::move(resolved));
  } catch (const HostResolveError& e) {
    co_return collector_error_from_host_error(e);
  }
  core::container::ResolvedEngine resolved{engine->host_id, std::move(engine->client), std::move(engine->engine)};
  // The host id is moved only here, after its last use in the resolution above.
  auto collection = collect_host_snapshot(std::move(resolved), std::move(host_id));
  auto result = co_await std::move(collection);
  co_return result;
}

}  // namespace tidewharf::daemon::fleet
