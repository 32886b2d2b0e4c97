#include "core/fleet/snapshot.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::fleet {
namespace {

HostSnapshot snapshot() {
  HostSnapshot s;
  s.host_id = {"h1"};
  s.engine_kind = EngineKind::Docker;
  s.sampled_at = UtcTime{std::chrono::seconds{1700000000}};
  s.containers = {2, 5, 1};
  s.resources.mem_used_bytes = 1024;
  s.resources.mem_total_bytes = 4096;
  return s;
}

TEST(SnapshotValues, AreSortedWithEveryKey) {
  auto s = snapshot();
  s.resources.cpu_percent = 12.5;
  const std::string text = json::write(host_snapshot_to_value(s));
  EXPECT_EQ(text,
            R"({"containers":{"running":2,"total":5,"unhealthy":1},"engineKind":"docker","hostId":"h1","images":null,)"
            R"("resources":{"cpuPercent":12.5,"diskTotalBytes":null,"diskUsedBytes":null,"memTotalBytes":4096,)"
            R"("memUsedBytes":1024},"sampledAt":"2023-11-14T22:13:20Z","schemaVersion":1})");
  EXPECT_EQ(json::read_value<HostSnapshot>(json::parse(text)), s);
  s.images = 7;
  EXPECT_EQ(host_snapshot_to_value(s)["images"], 7);
}

TEST(SnapshotValues, ACpuFigureThatIsNotFiniteIsNull) {
  for (double cpu : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    ResourceAggregates r;
    r.cpu_percent = cpu;
    const auto value = resource_aggregates_to_value(r);
    EXPECT_TRUE(value.at("cpuPercent").is_null()) << cpu;
    EXPECT_EQ(json::write(value),
              R"({"cpuPercent":null,"diskTotalBytes":null,"diskUsedBytes":null,"memTotalBytes":null,"memUsedBytes":null})");
  }
  ResourceAggregates zero;
  zero.cpu_percent = 0.0;
  EXPECT_EQ(json::write(resource_aggregates_to_value(zero).at("cpuPercent")), "0.0");
}

}  // namespace
}  // namespace tidewharf::core::fleet
