/*
 * Feeds engine statistics documents as JSON through the record reader into the sample conversion
 * and checks the figures for a full document, one with almost nothing in it, and one whose sums
 * overflow.
 */
#include "core/time_series/figures.hpp"

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace tidewharf::core::time_series {
namespace {

constexpr std::int64_t kI64Max = 9223372036854775807;

StatsSample figures_of(const std::string& document) {
  const auto snapshot = json::read_text<container::StatsSample>(document);
  return sample_from_stats("h", "c", snapshot, db::parse_timestamp_column("2024-05-01T12:00:00Z"));
}

TEST(TimeSeriesFigures, FromRecordedStatsDocuments) {
  const auto full = figures_of(R"({
    "read": "2024-05-01T12:00:01Z", "preread": "2024-05-01T12:00:00Z",
    "cpu_stats": {"cpu_usage": {"total_usage": 1500000000}, "system_cpu_usage": 10, "online_cpus": 4},
    "precpu_stats": {"cpu_usage": {"total_usage": 1000000000}},
    "memory_stats": {"usage": 256, "limit": 1024},
    "networks": {"eth0": {"rx_bytes": 10, "tx_bytes": 1}, "eth1": {"rx_bytes": 5, "tx_bytes": 2}},
    "blkio_stats": {"io_service_bytes_recursive": [
      {"op": "read", "value": 3}, {"op": "Read", "value": 4}, {"op": "write", "value": 5},
      {"op": "WRITE", "value": 1000}, {"op": "Total", "value": 1000}]}})");
  // 500000000 ns of CPU in the 1 s between the two reads is 50%; the 4 online CPUs do not scale
  // it.
  EXPECT_DOUBLE_EQ(full.cpu_percent, 50);
  EXPECT_DOUBLE_EQ(full.mem_percent, 25);
  // Received 10 + 5, sent 1 + 2, read 3 + 4; written stays 5 because "WRITE" and "Total" match
  // neither accepted spelling.
  EXPECT_EQ(std::make_tuple(full.net_rx_bytes, full.net_tx_bytes, full.blk_read_bytes, full.blk_write_bytes),
            std::make_tuple(15, 3, 7, 5));
  EXPECT_EQ(full.host_id, "h");
  EXPECT_EQ(full.container_id, "c");

  // A zero limit gives 0% rather than a division by zero, and absent sections count as 0.
  const auto bare = figures_of(R"({"memory_stats": {"usage": 256, "limit": 0}})");
  EXPECT_EQ(std::make_tuple(bare.cpu_percent, bare.mem_percent, bare.net_rx_bytes, bare.net_tx_bytes),
            std::make_tuple(0.0, 0.0, 0, 0));

  // Sums past the unsigned range saturate, then stop at the signed maximum.
  const auto huge = figures_of(R"({"networks": {
    "a": {"rx_bytes": 18446744073709551615, "tx_bytes": 1},
    "b": {"rx_bytes": 18446744073709551615, "tx_bytes": 1}}})");
  EXPECT_EQ(huge.net_rx_bytes, kI64Max);
  EXPECT_EQ(huge.net_tx_bytes, 2);
  // The plain sum is not capped to the signed range: it stops at the unsigned maximum, and a
  // missing `tx_bytes` adds 0.
  EXPECT_EQ(sample_network_bytes(json::read_text<container::StatsSample>(
                R"({"networks": {"a": {"rx_bytes": 18446744073709551615}, "b": {"rx_bytes": 9}}})")),
            std::make_pair(std::uint64_t{18446744073709551615u}, std::uint64_t{0}));
}

}  // namespace
}  // namespace tidewharf::core::time_series
