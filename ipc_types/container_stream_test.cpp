#include "ipc_types/container_stream.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

TEST(LogLineJson, TextKeepsTableOrderAndWritesAbsentTimestampAsNull) {
  struct Case {
    LogLine line;
    std::string text;
  };
  const Case cases[] = {
      {{"stdout", std::nullopt, "hello"}, R"({"stream":"stdout","timestamp":null,"line":"hello"})"},
      {{"stderr", "2024-01-02T03:04:05.000000006Z", "a \"b\"\t"},
       R"({"stream":"stderr","timestamp":"2024-01-02T03:04:05.000000006Z","line":"a \"b\"\t"})"},
  };
  for (const auto& c : cases) {
    std::string sink = "x";
    write_log_line_json(c.line, sink);
    EXPECT_EQ(sink, "x" + c.text);
    EXPECT_EQ(json::read_text<LogLine>(c.text), c.line);
  }
}

TEST(LogLineJson, ValueFormSortsKeysAndKeepsNullTimestamp) {
  const auto v = log_line_to_json_value({"stdout", std::nullopt, "x"});
  ASSERT_TRUE(v.contains("timestamp"));
  EXPECT_TRUE(v["timestamp"].is_null());
  EXPECT_EQ(json::write(v), R"({"line":"x","stream":"stdout","timestamp":null})");
}

TEST(StatsSnapshotJson, WritesTableOrderNonFiniteAsNullAndLargeCountsExactly) {
  StatsSnapshot s;
  s.timestamp = "2024-01-02T03:04:05Z";
  s.cpu_percent = std::numeric_limits<double>::quiet_NaN();
  s.memory_usage_bytes = (1ULL << 53) + 1;
  s.memory_limit_bytes = std::numeric_limits<std::uint64_t>::max();
  s.memory_percent = std::numeric_limits<double>::infinity();
  s.network_rx_bytes = 1;
  s.network_tx_bytes = 2;
  s.block_read_bytes = 3;
  s.block_write_bytes = 4;
  s.pids = 5;
  std::string sink;
  write_stats_snapshot_json(s, sink);
  EXPECT_EQ(sink,
            R"({"timestamp":"2024-01-02T03:04:05Z","cpuPercent":null,"memoryUsageBytes":9007199254740993,)"
            R"("memoryLimitBytes":18446744073709551615,"memoryPercent":null,"networkRxBytes":1,)"
            R"("networkTxBytes":2,"blockReadBytes":3,"blockWriteBytes":4,"pids":5})");

  s.cpu_percent = 12.5;
  s.memory_percent = 0.1;
  sink.clear();
  write_stats_snapshot_json(s, sink);
  EXPECT_NE(sink.find(R"("cpuPercent":12.5,)"), std::string::npos) << sink;
  EXPECT_NE(sink.find(R"("memoryPercent":0.1,)"), std::string::npos) << sink;
}

}  // namespace
}  // namespace tidewharf::ipc
