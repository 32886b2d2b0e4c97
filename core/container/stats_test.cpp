/*
 * Checks the statistics figures against samples written as JSON, so the record definitions are
 * tested along with the arithmetic. A full sample gives the ordinary values, and small ones then
 * drive each CPU formula into its fallback and zero cases. The remaining tests cover absent
 * members, totals over several containers and the timestamp parser on which the interval formula
 * depends.
 */
#include "core/container/stats.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::container {
namespace {

// A sample as the engine sends it (cgroup v2, one-shot off), trimmed of the
// members no figure reads only where noted.
constexpr const char* kRecorded = R"({
  "read":"2026-12-19T05:30:01.500000000Z","preread":"2026-12-19T05:30:00.500000000Z",
  "pids_stats":{"current":3,"limit":4096},
  "blkio_stats":{"io_service_bytes_recursive":[
    {"major":8,"minor":0,"op":"read","value":4096},{"major":8,"minor":0,"op":"Read","value":100},
    {"major":8,"minor":0,"op":"write","value":8192},{"major":8,"minor":0,"op":"Write","value":8},
    {"major":8,"minor":0,"op":"READ","value":7},{"major":8,"minor":0,"op":"Total","value":12288}],
    "io_serviced_recursive":null},
  "num_procs":0,"storage_stats":{},
  "cpu_stats":{"cpu_usage":{"total_usage":2500000000,"usage_in_kernelmode":1,"usage_in_usermode":2},
    "system_cpu_usage":120000000000,"online_cpus":4,"throttling_data":{"periods":0}},
  "precpu_stats":{"cpu_usage":{"total_usage":2000000000},"system_cpu_usage":116000000000,"online_cpus":4},
  "memory_stats":{"usage":268435456,"stats":{"inactive_file":1},"limit":1073741824},
  "name":"/web","id":"0123456789abcdef0123",
  "networks":{"eth0":{"rx_bytes":1000,"tx_bytes":10},"eth1":{"rx_bytes":24,"tx_bytes":5}}})";

// Parses afresh on each call, so every test owns its sample and may move it away.
StatsSample recorded() { return json::read_text<StatsSample>(kRecorded); }

TEST(ContainerStats, RecordedSampleFigures) {
  const auto s = recorded();
  // Both interfaces add up: 1000 + 24 received and 10 + 5 sent.
  EXPECT_EQ(sum_network_bytes(s), std::make_pair(std::uint64_t{1024}, std::uint64_t{15}));
  // Reads are 4096 + 100 and writes 8192 + 8. The entries "READ" and "Total" are in the sample to
  // show that they are not counted.
  EXPECT_EQ(sum_block_io_bytes(s), std::make_pair(std::uint64_t{4196}, std::uint64_t{8200}));
  EXPECT_DOUBLE_EQ(memory_percent(s), 25.0);
  // 0.5 s of CPU over a 1 s read interval; not scaled by the 4 CPUs.
  EXPECT_DOUBLE_EQ(cpu_percent_from_stats(s), 50.0);
  // 0.5e9 / 4e9 x 4 CPUs.
  EXPECT_DOUBLE_EQ(snapshot_cpu_percent(s), 50.0);

  const auto entry = container_stats_entry_from_sample("0123456789abcdef0123", "web", s);
  // The first 12 of the id's 20 characters.
  EXPECT_EQ(entry.id, "0123456789ab");
  EXPECT_EQ(entry.memory_usage, 268435456u);
  EXPECT_EQ(entry.memory_limit, 1073741824u);
  EXPECT_EQ(entry.block_write, 8200u);
}

TEST(ContainerStats, CpuFormulas) {
  // entry is the figure expected from cpu_percent_from_stats, snapshot the one from
  // snapshot_cpu_percent; the two differ where a CPU count or usable read times decide.
  struct Case {
    const char* what;
    const char* sample;
    double entry;
    double snapshot;
  };
  // Without read times and a CPU count, 200 / 500 gives 40 for the entry with 1 CPU and 0 for the
  // snapshot with none; a per-CPU list of three makes the snapshot 120. One full hour gives 36e12
  // / 3.6e12 = 10, so 1000 percent, while a nanosecond more leads to 500 / 1000 x 2 = 100. With
  // offsets, 07:30:00.25+02:00 is 05:30:00.25 UTC, so 0.5 s of CPU in 0.25 s makes 200.
  const Case cases[] = {
      // First sample: preread is the zero date, nothing before; both divide
      // the whole CPU time by the whole system time.
      {"zero preread",
       R"({"read":"2026-12-19T05:30:00Z","preread":"0001-01-01T00:00:00Z",
           "cpu_stats":{"cpu_usage":{"total_usage":1000},"system_cpu_usage":100000,"online_cpus":2},
           "precpu_stats":{"cpu_usage":{"total_usage":0}}})",
       2.0, 2.0},
      {"no CPU count",
       R"({"cpu_stats":{"cpu_usage":{"total_usage":300},"system_cpu_usage":1000},
           "precpu_stats":{"cpu_usage":{"total_usage":100},"system_cpu_usage":500}})",
       40.0, 0.0},
      {"per-CPU list counts for the snapshot",
       R"({"cpu_stats":{"cpu_usage":{"total_usage":300,"percpu_usage":[1,2,3]},"system_cpu_usage":1000},
           "precpu_stats":{"cpu_usage":{"total_usage":100},"system_cpu_usage":500}})",
       40.0, 120.0},
      {"counter reset",
       R"({"cpu_stats":{"cpu_usage":{"total_usage":100},"system_cpu_usage":1000,"online_cpus":1},
           "precpu_stats":{"cpu_usage":{"total_usage":500},"system_cpu_usage":500}})",
       0.0, 0.0},
      {"system counter went back",
       R"({"cpu_stats":{"cpu_usage":{"total_usage":600},"system_cpu_usage":400,"online_cpus":1},
           "precpu_stats":{"cpu_usage":{"total_usage":500},"system_cpu_usage":500}})",
       0.0, 0.0},
      {"exactly one hour uses the interval",
       R"({"read":"2026-12-19T06:00:00Z","preread":"2026-12-19T05:00:00Z",
           "cpu_stats":{"cpu_usage":{"total_usage":36000000000000},"online_cpus":8},
           "precpu_stats":{"cpu_usage":{"total_usage":0}}})",
       1000.0, 0.0},
      {"one hour and a nanosecond falls back",
       R"({"read":"2026-12-19T06:00:00.000000001Z","preread":"2026-12-19T05:00:00Z",
           "cpu_stats":{"cpu_usage":{"total_usage":500},"system_cpu_usage":1000,"online_cpus":2},
           "precpu_stats":{"cpu_usage":{"total_usage":0},"system_cpu_usage":0}})",
       100.0, 100.0},
      {"offsets count",
       R"({"read":"2026-12-19T07:30:00.25+02:00","preread":"2026-12-19T05:30:00Z",
           "cpu_stats":{"cpu_usage":{"total_usage":500000000}},"precpu_stats":{"cpu_usage":{"total_usage":0}}})",
       200.0, 0.0},
  };
  for (const auto& c : cases) {
    const auto s = json::read_text<StatsSample>(c.sample);
    EXPECT_DOUBLE_EQ(cpu_percent_from_stats(s), c.entry) << c.what;
    EXPECT_DOUBLE_EQ(snapshot_cpu_percent(s), c.snapshot) << c.what;
  }
}

TEST(ContainerStats, AbsentMembersGiveZero) {
  // The three ways to have nothing are mixed here: a null list, an empty object, and members left
  // out altogether. The sample must still parse, although it has no times and no CPU counters.
  const auto s = json::read_text<StatsSample>(
      R"({"memory_stats":{"usage":5},"blkio_stats":{"io_service_bytes_recursive":null},"networks":{}})");
  EXPECT_EQ(sum_network_bytes(s), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  EXPECT_EQ(sum_block_io_bytes(s), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  EXPECT_EQ(memory_percent(s), 0.0);  // no limit: no division
  // Shorter than the cut, so the id comes back unchanged.
  EXPECT_EQ(short_container_id("abc"), "abc");
}

TEST(ContainerStats, TotalsOverSamples) {
  // With no samples the sums stay 0, but the memory limit passed in must still appear.
  auto empty = all_containers_stats_from_samples({}, 42);
  EXPECT_TRUE(empty.containers.empty());
  EXPECT_EQ(empty.total_memory_limit, 42u);
  EXPECT_EQ(empty.total_cpu_percent, 0.0);

  // The same sample twice makes each expected total double a single figure, while the two names
  // show that the order is kept.
  std::vector<ContainerSample> samples{{"aaaaaaaaaaaaaaaa", "a", recorded()}, {"b", "b", recorded()}};
  auto all = all_containers_stats_from_samples(std::move(samples), std::uint64_t{8} << 30);
  ASSERT_EQ(all.containers.size(), 2u);
  EXPECT_EQ(all.containers[1].name, "b");
  // 50 from each container; the sum is not averaged.
  EXPECT_DOUBLE_EQ(all.total_cpu_percent, 100.0);
  EXPECT_EQ(all.total_memory_usage, 2u * 268435456u);
  EXPECT_EQ(all.total_memory_limit, std::uint64_t{8} << 30);  // the host's memory, not a sum
  EXPECT_EQ(all.total_network_rx, 2048u);
  EXPECT_EQ(all.total_block_read, 2u * 4196u);
}

TEST(ContainerStats, ReadTimes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> nanos;
  };
  // The rows with 0 and those with nullopt must not be confused: 0 is the epoch itself, also
  // reached as 01:00 at +01:00, while nullopt marks text without a zone, with month 13, with no
  // digit after the point, or empty. Twelve fraction digits are cut to nine.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01.5Z", 1'500'000'000},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1970-01-01T00:00:00.123456789123Z", 123'456'789},
      {"1970-01-01T00:00:00", std::nullopt},
      {"1970-13-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
      {"1970-01-01T00:00:00.Z", std::nullopt},
      {"0001-01-01T00:00:00Z", std::nullopt},  // beyond 64-bit nanoseconds
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_nanos(c.text), c.nanos) << c.text;
}

}  // namespace
}  // namespace tidewharf::core::container
