/*
 * Builds the streamed snapshot of one sample from the shared figures, with absent memory and
 * process counts handled here.
 */
#include "core/container/stats_snapshot.hpp"

#include <chrono>

#include "core/container/stats.hpp"
#include "core/db/timestamp.hpp"

namespace tidewharf::core::container {

ipc::StatsSnapshot stats_snapshot_from_sample(const StatsSample& sample) {
  ipc::StatsSnapshot s;
  s.timestamp = db::format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  // The snapshot formula ignores the read times, so this can differ from the same container's
  // entry.
  s.cpu_percent = snapshot_cpu_percent(sample);
  if (sample.memory_stats) {
    s.memory_usage_bytes = sample.memory_stats->usage.value_or(0);
    s.memory_limit_bytes = sample.memory_stats->limit.value_or(0);
  }
  s.memory_percent = memory_percent(sample);
  std::tie(s.network_rx_bytes, s.network_tx_bytes) = sum_network_bytes(sample);
  std::tie(s.block_read_bytes, s.block_write_bytes) = sum_block_io_bytes(sample);
  // Either level may be absent, the group or its count; both give 0.
  s.pids = sample.pids_stats ? sample.pids_stats->current.value_or(0) : 0;
  return s;
}

}  // namespace tidewharf::core::container
