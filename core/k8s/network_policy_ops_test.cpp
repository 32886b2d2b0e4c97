// Network policies on the API stand-in: the pods are listed once, after the
// policies, and judged per policy within its own namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/k8s/k8s_call_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

// The open policy has an empty podSelector, so it takes all pods of shop, and its single empty
// ingress rule admits all peers and ports. The web-only policy looks for app=web in other, where
// the fixture puts just an app=api pod, so its selection is empty.
constexpr const char* kPolicySeed = R"(apiVersion: networking.k8s.io/v1
kind: NetworkPolicy
metadata: {name: open, namespace: shop}
spec:
  podSelector: {}
  ingress: [{}]
---
apiVersion: v1
kind: Namespace
metadata: {name: other}
---
apiVersion: networking.k8s.io/v1
kind: NetworkPolicy
metadata: {name: web-only, namespace: other}
spec:
  podSelector: {matchLabels: {app: web}}
  policyTypes: [Ingress]
)";

class NetworkPolicyOps : public K8sCallTest {
 protected:
  // The base setup runs first because the seeding below already goes through standin().
  void SetUp() override {
    K8sCallTest::SetUp();
    standin().seed_yaml(kPolicySeed);
    // Four more pods in shop (five with cart), one in other that is not web.
    for (const char* name : {"d", "b", "e", "a"}) {
      // The names go in out of order, so the expected a, b, cart also proves that the selection is
      // sorted.
      standin().seed({{"apiVersion", "v1"},
                      {"kind", "Pod"},
                      {"metadata", {{"name", name}, {"namespace", "shop"}}},
                      {"spec", {{"containers", {{{"name", "main"}, {"image", "busybox"}}}}}}});
    }
    // This pod is also a trap for the open policy: without the namespace check it would raise that
    // count from 5 to 6.
    standin().seed({{"apiVersion", "v1"},
                    {"kind", "Pod"},
                    {"metadata", {{"name", "api"}, {"namespace", "other"}, {"labels", {{"app", "api"}}}}},
                    {"spec", {{"containers", {{{"name", "main"}, {"image", "busybox"}}}}}}});
    // Empties the request log at the end of setup, so the first taken() of a test sees just that
    // test's calls.
    standin().clear_requests();
  }

  // Reads the request log and empties it, so each check covers the calls made since the previous
  // one.
  std::vector<std::string> taken() {
    auto out = targets();
    standin().clear_requests();
    return out;
  }
};

const std::string kPolicyCluster = "kubeconfig:standin";
// Shop holds a, b, cart, d and e: count gives all five, names stops after three, and truncated
// marks the cut.
const nlohmann::json kOpenSelection = nlohmann::json::parse(R"({"names":["a","b","cart"],"count":5,"truncated":true})");

TEST_F(NetworkPolicyOps, ListsJudgeEachPolicyOnOnePodList) {
  // The padded " all " is trimmed and turns into the cluster-wide paths, without a namespace
  // segment.
  auto all = call(Operation::list_network_policies, ipc::K8sNamespaceOnlyParams{kPolicyCluster, " all "});
  EXPECT_EQ(taken(), (std::vector<std::string>{"GET /apis/networking.k8s.io/v1/networkpolicies", "GET /api/v1/pods"}));
  ASSERT_EQ(all["items"].size(), 2u) << all.dump();
  for (const auto& row : all["items"]) {
    if (row["name"] == "open") {
      EXPECT_EQ(row["podSelector"], "pod:*");
      EXPECT_EQ(row["selectedPods"], kOpenSelection);
      EXPECT_EQ(row["ingressRules"], nlohmann::json::parse(R"([{"peers":["all"],"ports":["all"]}])"));
      // The seed leaves out policyTypes, and the row shows that as an empty array instead of
      // deriving Ingress from the rules.
      EXPECT_EQ(row["policyTypes"], nlohmann::json::array());
    } else {
      EXPECT_EQ(row["podSelector"], "pod:app=web");
      // Zero, not null: the pods were listed and none matched.
      EXPECT_EQ(row["selectedPods"]["count"], 0);
    }
  }

  auto shop = call(Operation::list_network_policies, ipc::K8sNamespaceOnlyParams{kPolicyCluster, " shop "});
  EXPECT_EQ(taken(), (std::vector<std::string>{"GET /apis/networking.k8s.io/v1/namespaces/shop/networkpolicies",
                                               "GET /api/v1/namespaces/shop/pods"}));
  ASSERT_EQ(shop["items"].size(), 1u);
  EXPECT_EQ(shop["items"][0]["selectedPods"], kOpenSelection);

  // Pods that may not be listed leave the selection unknown, not the list.
  standin().api().add_deny_rule({.verb = "list", .resource = "pods"});
  // The refused pod list is not reported as forbidden, since that flag speaks for the policies
  // themselves.
  auto blind = call(Operation::list_network_policies, ipc::K8sNamespaceOnlyParams{kPolicyCluster, "shop"});
  EXPECT_EQ(blind["forbidden"], false);
  EXPECT_TRUE(blind["items"][0]["selectedPods"].is_null());
  auto blind_get = call(Operation::get_network_policy, ipc::K8sNameParams{kPolicyCluster, "shop", "open"});
  EXPECT_TRUE(blind_get["selectedPods"].is_null());
  // Refused policies: the forbidden answer, and no pod request.
  standin().api().add_deny_rule({.verb = "list", .resource = "networkpolicies"});
  // Drops the requests of the two blind calls, so the size check below counts the last call alone.
  taken();
  EXPECT_EQ(call(Operation::list_network_policies, ipc::K8sNamespaceOnlyParams{kPolicyCluster, "shop"}),
            nlohmann::json::parse(R"({"items":[],"forbidden":true,"truncated":false})"));
  EXPECT_EQ(taken().size(), 1u);
}

TEST_F(NetworkPolicyOps, GetTakesTheNamespaceAsGiven) {
  auto open = call(Operation::get_network_policy, ipc::K8sNameParams{kPolicyCluster, "shop", "open"});
  EXPECT_EQ(taken(), (std::vector<std::string>{"GET /apis/networking.k8s.io/v1/namespaces/shop/networkpolicies/open",
                                               "GET /api/v1/namespaces/shop/pods"}));
  EXPECT_EQ(open["name"], "open");
  EXPECT_EQ(open["selectedPods"], kOpenSelection);

  // For a get, "all" is an ordinary namespace name, so the lookup fails instead of widening to the
  // cluster.
  EXPECT_THAT(failure(Operation::get_network_policy, ipc::K8sNameParams{kPolicyCluster, "all", "open"}),
              ::testing::HasSubstr("not found: NotFound"));
  // A failed get stops before the pod list.
  EXPECT_EQ(taken(), std::vector<std::string>{"GET /apis/networking.k8s.io/v1/namespaces/all/networkpolicies/open"});
}

}  // namespace
}  // namespace tidewharf::core::k8s
