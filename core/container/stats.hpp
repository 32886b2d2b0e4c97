#pragma once

// The figures of one engine statistics sample. Pure: nothing here asks the
// engine. Two CPU formulas live side by side: the streamed snapshot uses the
// system-delta share only; the per-container entry prefers the share of the
// read interval and falls back to the system-delta share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/container/stats_sample.hpp"
#include "ipc_types/container_stats.hpp"

namespace tidewharf::core::container {

// Nanoseconds since 1970-01-01 UTC of an RFC 3339 date-time; none when it
// cannot be read or lies beyond what signed 64-bit nanoseconds hold.
std::optional<std::int64_t> parse_rfc3339_nanos(std::string_view text);

// (rx, tx) over every interface, held at the largest value rather than
// wrapping; (0, 0) without interfaces.
std::pair<std::uint64_t, std::uint64_t> sum_network_bytes(const StatsSample& sample);

// (read, write): ops "read"/"Read" and "write"/"Write", exactly; others
// ignored. Saturating like the network sums.
std::pair<std::uint64_t, std::uint64_t> sum_block_io_bytes(const StatsSample& sample);

// The CPU time used over the read interval, when that interval is between
// 1 ns and one hour inclusive; not scaled by the number of CPUs.
std::optional<double> cpu_percent_from_read_interval(const StatsSample& sample);

// The entry formula: the read interval, else the system-delta share with
// the online CPUs (1 when absent).
double cpu_percent_from_stats(const StatsSample& sample);

// The snapshot formula: the system-delta share times the online CPUs, else
// the per-CPU list's length, else 0; 0 unless both deltas are positive.
double snapshot_cpu_percent(const StatsSample& sample);

// usage / limit x 100, 0 for a limit of 0.
double memory_percent(const StatsSample& sample);

std::string short_container_id(std::string_view id);

ipc::ContainerStatsEntry container_stats_entry_from_sample(std::string_view id, std::string name,
                                                           const StatsSample& sample);

struct ContainerSample {
  std::string id;
  std::string name;
  StatsSample sample;
};

// The entries in order and their sums; the memory limit total is the host's
// memory, passed in, not a sum.
ipc::AllContainersStats all_containers_stats_from_samples(std::vector<ContainerSample> samples,
                                                          std::uint64_t total_memory_limit);

}  // namespace tidewharf::core::container
