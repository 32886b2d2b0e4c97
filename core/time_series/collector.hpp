#pragma once

// One statistics sample of every running container of a host: one listing
// and one one-shot statistics read per container (all asked at once), the
// CPU figure measured against the container's reading of the host's
// previous pass.

#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/container/all_stats.hpp"
#include "core/engine/client.hpp"
#include "core/time_series/store.hpp"

namespace tidewharf::core::time_series {

using container::CpuBaselineMap;

// Rewrites each snapshot's previous CPU figures from `baselines`, then
// makes the snapshots' readings the baselines (containers not among them
// are forgotten).
void apply_cpu_baselines(CpuBaselineMap& baselines,
                         std::vector<std::pair<std::string, container::StatsSample>>& snapshots);

// The samples in listing order. A container whose statistics cannot be
// read is left out with a warning. Throws the engine's error when the
// listing fails, leaving `baselines` as it was.
boost::asio::awaitable<std::vector<StatsSample>> collect_container_samples(engine::EngineClient& client,
                                                                           std::string host_id,
                                                                           CpuBaselineMap& baselines);

}  // namespace tidewharf::core::time_series
