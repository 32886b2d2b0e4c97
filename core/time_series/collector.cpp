#include "core/time_series/collector.hpp"

#include "core/container/container_list.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "core/time_series/figures.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::time_series {

void apply_cpu_baselines(CpuBaselineMap& baselines,
                         std::vector<std::pair<std::string, container::StatsSample>>& snapshots) {
  CpuBaselineMap next;
  for (auto& [id, snapshot] : snapshots) container::rebase_cpu_sample(baselines, next, id, snapshot);
  baselines = std::move(next);
}

boost::asio::awaitable<std::vector<StatsSample>> collect_container_samples(engine::EngineClient& client,
                                                                           std::string host_id,
                                                                           CpuBaselineMap& baselines) {
  ipc::ListContainersParams running;
  auto listing = container::engine_list_containers(client, std::move(running));
  const auto containers = co_await std::move(listing);
  std::vector<std::pair<std::string, container::StatsSample>> snapshots;
  for (const auto& c : containers) {
    if (!c.id) continue;
    try {
      auto read = container::read_container_stats_snapshot(client, *c.id, true);
      auto snapshot = co_await std::move(read);
      if (snapshot) snapshots.emplace_back(*c.id, std::move(*snapshot));
    } catch (const std::exception&) {
      platform::module_logger("tidewharf_core::time_series::collector")
          ->warn("time-series collector: failed to read stats for {}", *c.id);
    }
  }
  apply_cpu_baselines(baselines, snapshots);
  std::vector<StatsSample> samples;
  samples.reserve(snapshots.size());
  for (const auto& [id, snapshot] : snapshots) {
    samples.push_back(sample_from_stats(host_id, id, snapshot, scheduler::system_utc_now()));
  }
  co_return samples;
}

}  // namespace tidewharf::core::time_series
