#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

using ::testing::HasSubstr;

using KubectlCluster = KubectlTest;

// The name must be that of a seeded pod for the two to describe the same thing. Usage is given per
// container, unlike node metrics, which carry it at the top level.
nlohmann::json pod_metrics(const std::string& name, const std::string& cpu,
                           const std::string& memory) {
  return {{"apiVersion", "metrics.k8s.io/v1beta1"},
          {"kind", "PodMetrics"},
          {"metadata", {{"name", name}, {"namespace", "default"}}},
          {"timestamp", "2026-01-01T00:00:00Z"},
          {"window", "30s"},
          {"containers", {{{"name", "main"}, {"usage", {{"cpu", cpu}, {"memory", memory}}}}}}};
}

TEST_F(KubectlCluster, TopWithMetricsOnAndOff) {
  standin_.seed(pod("default", "web"));
  standin_.seed(pod_metrics("web", "250m", "64Mi"));
  EXPECT_THAT(kubectl_ok({"top", "pods"}), ::testing::ContainsRegex("web +250m +64Mi"));
  standin_.seed({{"apiVersion", "v1"},
                 {"kind", "Node"},
                 {"metadata", {{"name", "node-1"}}},
                 {"status",
                  {{"capacity", {{"cpu", "4"}, {"memory", "8Gi"}}},
                   {"allocatable", {{"cpu", "4"}, {"memory", "8Gi"}}}}}});
  // Percentages are usage over allocatable: 1 of 4 CPUs is 25%, and 2Gi of 8Gi is 25%. kubectl
  // prints the amounts as 1000m and 2048Mi, which is what the pattern below expects.
  standin_.seed({{"apiVersion", "metrics.k8s.io/v1beta1"},
                 {"kind", "NodeMetrics"},
                 {"metadata", {{"name", "node-1"}}},
                 {"timestamp", "2026-01-01T00:00:00Z"},
                 {"window", "30s"},
                 {"usage", {{"cpu", "1"}, {"memory", "2Gi"}}}});
  auto nodes = kubectl({"top", "nodes"});
  EXPECT_THAT(nodes.out, ::testing::ContainsRegex("node-1 +1000m +25% +2048Mi +25%")) << nodes.err;
  // The seeded metrics are still stored, so the failure that follows comes from the switch and not
  // from missing data.
  standin_.api().set_metrics(false);
  auto off = kubectl({"top", "pods"});
  EXPECT_NE(off.exit_code, 0);
  EXPECT_THAT(off.err, HasSubstr("Metrics API not available"));
}

// Starts from a server that allows the request, then adds rules one at a time. The same rule must
// show both in the answer to can-i and in the real request.
TEST_F(KubectlCluster, DenyRulesForbidAndAnswerCanI) {
  EXPECT_EQ(kubectl_ok({"auth", "can-i", "list", "pods"}), "yes\n");
  standin_.api().add_deny_rule({.user = "admin", .verb = "list", .resource = "pods"});
  // Uses kubectl instead of kubectl_ok because can-i exits with 1 when the answer is no.
  auto can = kubectl({"auth", "can-i", "list", "pods"});
  EXPECT_EQ(can.out, "no\n");
  EXPECT_EQ(can.exit_code, 1);
  // The rule names the verb list, so get on the same resource stays allowed.
  EXPECT_EQ(kubectl_ok({"auth", "can-i", "get", "pods"}), "yes\n");
  auto denied = kubectl({"get", "pods"});
  EXPECT_NE(denied.exit_code, 0);
  EXPECT_THAT(
      denied.err,
      HasSubstr("Error from server (Forbidden): pods is forbidden: User \"admin\" cannot list "
                "resource \"pods\" in API group \"\" in the namespace \"default\""));
  // This rule matches by group, so it needs the cert kubeconfig, whose user is cert-user. Node n1
  // was never seeded, yet the expected error is Forbidden and not a missing node: the refusal
  // comes before the lookup. Nodes have no namespace, hence the different ending of the message.
  standin_.api().add_deny_rule({.group = "testers", .verb = "get", .resource = "nodes"});
  auto cluster_scope = kubectl({"get", "node", "n1"}, "cert");
  EXPECT_THAT(cluster_scope.err,
              HasSubstr("nodes \"n1\" is forbidden: User \"cert-user\" cannot get resource "
                        "\"nodes\" in API group \"\" at the cluster scope"));
}

TEST_F(KubectlCluster, DrainCordonsEvictsThroughARefusalAndWaits) {
  standin_.seed({{"apiVersion", "v1"},
                 {"kind", "Node"},
                 {"metadata", {{"name", "node-1"}}},
                 {"status", {{"conditions", {{{"type", "Ready"}, {"status", "True"}}}}}}});
  for (const char* name : {"web-1", "web-2"}) {
    auto p = pod("default", name);
    // Drain refuses pods that no controller manages unless it is forced, so each pod names a
    // ReplicaSet as its controller. The pod helper already places them on node-1.
    p["metadata"]["ownerReferences"] = {{{"apiVersion", "apps/v1"},
                                         {"kind", "ReplicaSet"},
                                         {"name", "web"},
                                         {"uid", "0d7c5a52-0000-4000-8000-000000000001"},
                                         {"controller", true}}};
    standin_.seed(p);
  }
  // One refusal for web-2 makes kubectl report the disruption budget and try again after a pause;
  // the second attempt goes through, well within the 60 second timeout.
  standin_.api().refuse_evictions("default", "web-2", 1);
  auto drain = kubectl({"drain", "node-1", "--timeout=60s"});
  EXPECT_EQ(drain.exit_code, 0) << drain.err;
  EXPECT_THAT(drain.out, HasSubstr("node/node-1 cordoned"));
  EXPECT_THAT(drain.err,
              HasSubstr("Cannot evict pod as it would violate the pod's disruption budget."));
  EXPECT_THAT(drain.out, HasSubstr("pod/web-2 evicted"));
  // What this kubectl prints once the node is empty.
  EXPECT_THAT(drain.out, HasSubstr("node/node-1 evicted"));
  // The seeded node had no spec, so this field can only come from the cordon. Its namespace is
  // empty because nodes are cluster-scoped.
  EXPECT_EQ((*standin_.object("", "nodes", "", "node-1"))["spec"]["unschedulable"], true);
  EXPECT_FALSE(standin_.object("", "pods", "default", "web-1"));
  EXPECT_FALSE(standin_.object("", "pods", "default", "web-2"));
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
