// The cluster overview on the API stand-in: seven lists in flight at once,
// the first failed one reported, and the metrics optional.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/k8s/k8s_call_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

constexpr const char* kOverviewSeed = R"(apiVersion: v1
kind: Node
metadata: {name: node-a}
status: {allocatable: {cpu: "4", memory: 16Gi}}
---
apiVersion: v1
kind: Node
metadata: {name: node-b}
status: {allocatable: {cpu: 3900m}}
---
apiVersion: metrics.k8s.io/v1beta1
kind: NodeMetrics
metadata: {name: node-a}
timestamp: "2026-01-01T00:00:00Z"
window: 30s
usage: {cpu: 1975m, memory: 4Gi}
---
{apiVersion: v1, kind: Namespace, metadata: {name: monitoring}}
---
{apiVersion: v1, kind: Event, metadata: {name: probe.1, namespace: monitoring}, reason: Started, type: Normal,
 involvedObject: {kind: Pod, name: probe, namespace: monitoring}, lastTimestamp: "2026-01-01T00:00:00Z"}
)";

class OverviewOps : public K8sCallTest {
 protected:
  void SetUp() override {
    K8sCallTest::SetUp();
    seed_for_cases(kOverviewSeed);
  }
  nlohmann::json overview(std::optional<std::string> ns) {
    return call(Operation::get_overview, ipc::K8sOverviewParams{"kubeconfig:standin", std::move(ns)});
  }
};

TEST_F(OverviewOps, CountsTheClusterAndTheEventsOfTheNamespace) {
  // Slow answers: all seven are sent before the first comes back.
  standin().add_fault({.path = "/*", .delay_ms = 300});
  auto all = overview("all");
  EXPECT_EQ(standin().highest_in_flight(), 7);
  standin().clear_faults();
  auto log = targets();
  EXPECT_EQ(log.size(), 7u);
  EXPECT_THAT(log, ::testing::Contains("GET /api/v1/events"));
  EXPECT_THAT(log, ::testing::Contains("GET /apis/metrics.k8s.io/v1beta1/nodes"));
  EXPECT_EQ(all["nodes"].size(), 2u);
  EXPECT_EQ(all["podCount"]["total"], 1);
  EXPECT_EQ(all["podCount"]["running"], 1);
  EXPECT_EQ(all["deploymentCount"]["total"], 1);
  EXPECT_EQ(all["namespaceCount"], 6) << all.dump();
  EXPECT_EQ(all["recentEvents"].size(), 1u);
  EXPECT_EQ(all["cpuUsage"], nlohmann::json::parse(R"({"used":1975,"capacity":7900,"percentage":25.0})"));
  EXPECT_EQ(all["memoryUsage"]["capacity"], 17179869184LL);

  // The namespace narrows the events only; none of the handler's callers
  // leaves it out, which reads as "default".
  standin().clear_requests();
  auto shop = overview(" shop ");
  EXPECT_THAT(targets(), ::testing::Contains("GET /api/v1/namespaces/shop/events"));
  EXPECT_EQ(shop["recentEvents"], nlohmann::json::array());
  EXPECT_EQ(shop["podCount"], all["podCount"]);
  standin().clear_requests();
  overview(std::nullopt);
  EXPECT_THAT(targets(), ::testing::Contains("GET /api/v1/namespaces/default/events"));
}

TEST_F(OverviewOps, MetricsAreOptionalTheOtherListsAreNot) {
  standin().api().set_metrics(false);
  auto blind = overview("all");
  EXPECT_FALSE(blind.contains("cpuUsage") && !blind["cpuUsage"].is_null()) << blind.dump();
  EXPECT_FALSE(blind.contains("memoryUsage") && !blind["memoryUsage"].is_null());
  EXPECT_EQ(blind["nodes"].size(), 2u);

  // Of two refused lists, the earlier in order is the one reported.
  standin().api().add_deny_rule({.verb = "list", .resource = "services"});
  standin().api().add_deny_rule({.verb = "list", .resource = "namespaces"});
  EXPECT_THAT(failure(Operation::get_overview, ipc::K8sOverviewParams{"kubeconfig:standin", "all"}),
              ::testing::StartsWith("other_error: ApiError: services is forbidden"));
}

}  // namespace
}  // namespace tidewharf::core::k8s
