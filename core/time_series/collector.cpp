/*
 * Lists a host's running containers, reads one snapshot of each and turns the good ones into
 * samples stamped with the current UTC time. The caller keeps the baseline map between passes: it
 * supplies the previous CPU readings, and takes over the new ones only after both engine calls
 * have returned.
 */
#include "core/time_series/collector.hpp"

#include "core/container/container_list.hpp"
#include "core/scheduler/task_run_finish.hpp"
#include "core/time_series/figures.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::time_series {

void apply_cpu_baselines(CpuBaselineMap& baselines,
                         std::vector<std::pair<std::string, container::StatsSample>>& snapshots) {
  // Built aside and moved in whole, so a container without a snapshot this time loses its
  // baseline.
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
  std::vector<std::string> ids;
  for (const auto& c : containers) {
    if (c.id) ids.push_back(*c.id);
  }
  auto reading = container::read_container_stats_all(client, ids, true);
  auto reads = co_await std::move(reading);
  std::vector<std::pair<std::string, container::StatsSample>> snapshots;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // `reads[i]` answers `ids[i]`; a read with neither failure nor sample is dropped without a
    // warning.
    if (reads[i].failure) {
      platform::module_logger("tidewharf_core::time_series::collector")
          ->warn("time-series collector: failed to read stats for {}", ids[i]);
    } else if (reads[i].sample) {
      snapshots.emplace_back(ids[i], std::move(*reads[i].sample));
    }
  }
  // Must come before the conversion below, which takes the CPU figure from the snapshot's
  // rewritten previous reading.
  apply_cpu_baselines(baselines, snapshots);
  std::vector<StatsSample> samples;
  samples.reserve(snapshots.size());
  for (const auto& [id, snapshot] : snapshots) {
    samples.push_back(sample_from_stats(host_id, id, snapshot, scheduler::system_utc_now()));
  }
  co_return samples;
}

}  // namespace tidewharf::core::time_series
