#pragma once

// One statistics sample of every running container of a host, with host
// totals; the host's memory total is asked of the engine once per host and
// engine kind and kept in the statistics registry.

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/container/host_stats_registry.hpp"
#include "core/container/stats.hpp"
#include "core/engine/client.hpp"
#include "core/host_resolver/docker_client.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "ipc_types/container_stats.hpp"

namespace tidewharf::core::container {

// The resolved engine of a host: its id, how it is reached, its client.
struct ResolvedEngine {
  std::string host_id;
  host_resolver::DockerClient docker;
  engine::EngineClient client;
};

// GET /containers/{id}/stats once (stream off; one-shot as asked, which
// spares the engine its second reading): the first sample, or none when the
// answer holds none. Throws what the request or the reading throws.
boost::asio::awaitable<std::optional<StatsSample>> read_container_stats_snapshot(engine::EngineClient& client,
                                                                                 std::string id, bool one_shot);

// One snapshot per id, all asked at once (an engine answers a
// non-streaming read at its next collection tick, about a second away, so
// one after another a host's reads would take that long each). Each result
// in the order of `ids`: the snapshot, none, or what its read threw.
struct StatsRead {
  std::optional<StatsSample> sample;
  std::exception_ptr failure;
};
boost::asio::awaitable<std::vector<StatsRead>> read_container_stats_all(engine::EngineClient& client,
                                                                        const std::vector<std::string>& ids,
                                                                        bool one_shot);

// The engine kind behind the client from its "/version"; "unknown" when that
// fails. Never throws.
boost::asio::awaitable<host_resolver::EngineKind> probe_engine_kind(ResolvedEngine& engine);

// The remembered CPU readings of a host's containers, by container id.
using CpuBaselineMap = std::map<std::string, PreviousCpuSample>;

// Replaces the sample's previous CPU figures by the container's reading in
// `previous` (or by its own when there is none or the counter went down,
// as after a restart) and remembers its reading in `next`.
void rebase_cpu_sample(const CpuBaselineMap& previous, CpuBaselineMap& next, const std::string& id,
                       StatsSample& sample);

// rebase_cpu_sample over the host's samples; the new readings become the
// next baseline.
void apply_podman_cpu_baseline(HostStatsEntry& entry, std::vector<ContainerSample>& samples);

// Without `kind` the engine's "/version" tells it. Throws CoreApiError
// (Docker) only when the container listing fails; containers without a
// sample are left out.
boost::asio::awaitable<ipc::AllContainersStats> engine_info_and_stats(
    ResolvedEngine engine, std::optional<host_resolver::EngineKind> kind,
    HostStatsRegistry& registry = HostStatsRegistry::instance());

}  // namespace tidewharf::core::container
