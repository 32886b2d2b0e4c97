/*
 * Feeds small JSON lists through build_overview and checks the written record, the cases where
 * usage is null, and the order and cut of the events. The parsed JSON sits in named locals because
 * the Field views point into it and it has to outlive the call.
 */
#include "core/k8s/overview.hpp"

#include <gtest/gtest.h>

#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::parse;
using testing::fields;


TEST(Overview, CountsUsageAndEvents) {
  // Allocatable CPU is 2000 + 1000 = 3000 millicores. Node b gives no memory, so the memory
  // capacity is node a's 1Gi alone, 1073741824 bytes.
  const auto nodes = parse(R"([{"metadata":{"name":"a"},"status":{"allocatable":{"cpu":"2","memory":"1Gi"}}},
                               {"metadata":{"name":"b"},"status":{"allocatable":{"cpu":"1000m"}}}])");
  // The Succeeded pod and the empty object appear in the total of 5 but in none of the other
  // counters.
  const auto pods = parse(R"([{"status":{"phase":"Running"}},{"status":{"phase":"Pending"}},{"status":{"phase":"Failed"}},
                              {"status":{"phase":"Succeeded"}},{}])");
  // Only the first deployment runs: the second wants no replicas and the third has 1 of 3 ready,
  // which makes two pending.
  const auto deployments = parse(R"([{"spec":{"replicas":2},"status":{"readyReplicas":2}},{"spec":{"replicas":0}},
                                     {"spec":{"replicas":3},"status":{"readyReplicas":1}}])");
  // CPU use is 1000 + 500 = 1500 of 3000, or 50 percent. The memory value 7 is a number, not a
  // string, and is skipped, leaving 512Mi of 1Gi, also 50 percent.
  const auto metrics = parse(R"([{"usage":{"cpu":"1","memory":"512Mi"}},{"usage":{"cpu":"500m","memory":7}}])");
  const auto overview = build_overview(fields(nodes), fields(pods), fields(deployments), 4, 2, {}, fields(metrics));
  testing::expect_writers(overview,
    R"({"nodes":[{"name":"a","status":"Unknown","roles":[],"version":"","os":"","architecture":"","age":"Unknown","internalIp":null,"unschedulable":false},)"
    R"({"name":"b","status":"Unknown","roles":[],"version":"","os":"","architecture":"","age":"Unknown","internalIp":null,"unschedulable":false}],)"
    R"("podCount":{"total":5,"running":1,"pending":1,"failed":1},"deploymentCount":{"total":3,"running":1,"pending":2,"failed":0},)"
    R"("serviceCount":4,"namespaceCount":2,"recentEvents":[],)"
    R"("cpuUsage":{"used":1500,"capacity":3000,"percentage":50.0},"memoryUsage":{"used":536870912,"capacity":1073741824,"percentage":50.0}})");

  // A third of the capacity: the single-precision text, not the double's.
  const auto third = parse(R"([{"usage":{"cpu":"1"}}])");
  // 1000 of 3000 millicores; the closing brace in the searched text pins the end of the number, so
  // extra digits would fail the test.
  EXPECT_NE(json::to_text(build_overview(fields(nodes), {}, {}, 0, 0, {}, fields(third))).find(R"("percentage":33.333332})"),
            std::string::npos);
  // Without metrics, or with none measured, or without any allocatable memory: null.
  const auto without = build_overview(fields(nodes), {}, {}, 0, 0, {}, std::nullopt);
  EXPECT_FALSE(without.cpu_usage || without.memory_usage);
  // An empty metrics list is a case of its own, apart from the missing list above, and gives no
  // usage either.
  EXPECT_FALSE(build_overview(fields(nodes), {}, {}, 0, 0, {}, std::vector<Field>{}).cpu_usage);
  // CPU use of 1500 against a capacity of 1000 is still reported, since use above capacity is not
  // refused; only memory, with a capacity of 0, has none.
  const auto no_memory = parse(R"([{"status":{"allocatable":{"cpu":"1"}}}])");
  const auto measured = build_overview(fields(no_memory), {}, {}, 0, 0, {}, fields(metrics));
  EXPECT_TRUE(measured.cpu_usage);
  EXPECT_FALSE(measured.memory_usage);
}

TEST(Overview, TwentyNewestEventsWithoutTimesLast) {
  nlohmann::json events = nlohmann::json::array();
  for (int i = 0; i < 25; ++i) {
    nlohmann::json e = {{"reason", std::to_string(i)}};
    // Every fifth row (0, 5, 10, 15 and 20) gets no time, which leaves exactly twenty timed rows,
    // as many as the limit keeps.
    if (i % 5 != 0) e["lastTimestamp"] = "2024-05-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z";
    events.push_back(e);
  }
  const auto overview = build_overview({}, {}, {}, 0, 0, fields(events), std::nullopt);
  ASSERT_EQ(overview.recent_events.size(), 20u);
  EXPECT_EQ(overview.recent_events[0].reason, "24");
  // The twenty timed rows, newest first; the five without a time are cut.
  EXPECT_EQ(overview.recent_events[19].reason, "1");
  for (const auto& e : overview.recent_events) EXPECT_TRUE(e.last_timestamp) << *e.reason;
  // With room for them, rows without a time come last in their own order.
  auto rows = std::vector<K8sEventSummary>{{"a"}, {"b", {}, {}, "", {}, {}, {}, {}, "2024-05-01T10:00:00+00:00"}, {"c"}};
  // Three rows stay under the limit, so only the order is tested here: b moves to the front while
  // a and c compare equal.
  sort_overview_events(rows);
  EXPECT_EQ(rows[0].reason, "b");
  EXPECT_EQ(rows[1].reason, "a");
  EXPECT_EQ(rows[2].reason, "c");
}

}  // namespace
}  // namespace tidewharf::core::k8s
