/*
 * Turns one engine snapshot into a storable sample: sums the network and block counters, has the
 * percentages computed by the container helpers, and narrows the unsigned sums to the signed type
 * of the sample.
 */
#include "core/time_series/figures.hpp"

#include <limits>

#include "core/container/stats.hpp"

namespace tidewharf::core::time_series {
namespace {

std::int64_t capped(std::uint64_t v) {
  // Casting a value above the signed maximum directly would give a negative counter, so
  // 9223372036854775808 becomes 9223372036854775807 instead.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(v > kMax ? kMax : v);
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> sample_network_bytes(const container::StatsSample& snapshot) {
  return container::sum_network_bytes(snapshot);
}

StatsSample sample_from_stats(std::string host_id, std::string container_id, const container::StatsSample& snapshot,
                              UtcTime ts) {
  // Each sum is taken in the unsigned range first; the cap applies to the total, not to single
  // entries.
  const auto [rx, tx] = sample_network_bytes(snapshot);
  const auto [read, write] = container::sum_block_io_bytes(snapshot);
  return StatsSample{.host_id = std::move(host_id),
                     .container_id = std::move(container_id),
                     .ts = ts,
                     .cpu_percent = container::cpu_percent_from_stats(snapshot),
                     .mem_percent = container::memory_percent(snapshot),
                     .net_rx_bytes = capped(rx),
                     .net_tx_bytes = capped(tx),
                     .blk_read_bytes = capped(read),
                     .blk_write_bytes = capped(write)};
}

}  // namespace tidewharf::core::time_series
