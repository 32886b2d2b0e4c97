/*
 * Pins down the JSON of node rows and details, the two field selectors and the drain filter.
 * Fixtures are parsed from JSON and wrapped in Field, and the results are compared with complete
 * expected texts or, for pods and events, by their order. The fixtures are shuffled or hold
 * competing entries on purpose, so that sorting and first-match rules show in the result. A bare
 * object covers the defaults.
 */
#include "core/k8s/node.hpp"

#include <gtest/gtest.h>

#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::expect_writers;
using testing::parse;
using testing::fields;


TEST(NodeRow, Fixtures) {
  // In the second case the lower-case "ready" is skipped and the first real Ready has status
  // Unknown, so the row says NotReady although a later one is True. Likewise the first of two
  // InternalIP addresses wins. The bare role prefix gives the empty role, sorted to the front, and
  // os takes osImage, not operatingSystem.
  const struct {
    const char* node;
    const char* row;
  } cases[] = {
      {R"({"metadata":{"name":"n"}})",
       R"({"name":"n","status":"Unknown","roles":[],"version":"","os":"","architecture":"","age":"Unknown","internalIp":null,"unschedulable":false})"},
      {R"({"metadata":{"name":"cp","labels":{"node-role.kubernetes.io/worker":"","node-role.kubernetes.io/control-plane":"true","node-role.kubernetes.io/":"x","other":"y"}},
          "spec":{"unschedulable":true},
          "status":{"conditions":[{"type":"ready","status":"True"},{"type":"Ready","status":"Unknown"},{"type":"Ready","status":"True"}],
                    "nodeInfo":{"kubeletVersion":"v1.30.0","osImage":"Debian 12","architecture":"amd64","operatingSystem":"linux"},
                    "addresses":[{"type":"Hostname","address":"cp"},{"type":"InternalIP","address":"10.0.0.2"},{"type":"InternalIP","address":"10.0.0.3"}]}})",
       R"({"name":"cp","status":"NotReady","roles":["","control-plane","worker"],"version":"v1.30.0","os":"Debian 12","architecture":"amd64","age":"Unknown","internalIp":"10.0.0.2","unschedulable":true})"},
      {R"({"status":{"conditions":[{"type":"Ready","status":"True"}],"addresses":[{"type":"Hostname","address":"h"}]}})",
       R"({"name":"","status":"Ready","roles":[],"version":"","os":"","architecture":"","age":"Unknown","internalIp":null,"unschedulable":false})"},
  };
  for (const auto& c : cases) expect_writers(summarize_node(Field(parse(c.node))), c.row);
}

TEST(NodeDetail, SortedMembersAndFailedListings) {
  // Taints, conditions and labels are given in reverse order. The two Hostname addresses test
  // stability: h2 comes before h1 in the input and must still do so after sorting by type.
  const auto node = parse(R"({"metadata":{"name":"n1","labels":{"b":"2","a":"1"},"creationTimestamp":"2024-05-01T10:00:00Z"},
    "spec":{"taints":[{"key":"z","effect":"NoSchedule"},{"key":"a","value":"v","effect":"NoExecute","timeAdded":"2024-05-01T10:00:00Z"}]},
    "status":{"conditions":[{"type":"Ready","status":"True","lastHeartbeatTime":"2024-05-01T10:00:00Z"},{"type":"DiskPressure","status":"False","reason":"ok"}],
      "addresses":[{"type":"InternalIP","address":"10.0.0.9"},{"type":"Hostname","address":"h2"},{"type":"Hostname","address":"h1"}],
      "capacity":{"cpu":"4"},"allocatable":{"cpu":"3800m"},
      "nodeInfo":{"osImage":"os","kernelVersion":"6.1","containerRuntimeVersion":"containerd://1.7","kubeletVersion":"v1.30"}}})");
  // Sorting by name alone would put y/a first; with the namespace as main key x/z leads.
  const auto pods = parse(R"([{"metadata":{"name":"b","namespace":"y"}},{"metadata":{"name":"a","namespace":"y"}},{"metadata":{"name":"z","namespace":"x"}}])");
  // new-a and new-b share the last time 11:00, so the first time has to decide between them. The
  // event called none has no time and belongs at the end.
  const auto events = parse(R"([{"reason":"old","lastTimestamp":"2024-05-01T09:00:00Z"},{"reason":"none"},
    {"reason":"new-a","lastTimestamp":"2024-05-01T11:00:00Z","firstTimestamp":"2024-05-01T08:00:00Z"},
    {"reason":"new-b","lastTimestamp":"2024-05-01T11:00:00Z","firstTimestamp":"2024-05-01T10:00:00Z"}])");
  const auto detail = node_detail_from_k8s(Field(node), fields(pods), fields(events));
  const std::string text = json::to_text(detail);
  // Compares the text in front of pods; the pods and events are checked by their order further
  // down.
  EXPECT_EQ(text.substr(0, text.find(R"(,"pods")")),
            R"({"name":"n1","labels":[["a","1"],["b","2"]],"annotations":[],"status":"Ready","roles":[],)"
            R"("conditions":[{"conditionType":"DiskPressure","status":"False","reason":"ok","message":null,"lastTransitionTime":null},)"
            R"({"conditionType":"Ready","status":"True","reason":null,"message":null,"lastTransitionTime":null}],)"
            R"("addresses":[{"addressType":"Hostname","address":"h2"},{"addressType":"Hostname","address":"h1"},{"addressType":"InternalIP","address":"10.0.0.9"}],)"
            R"("capacity":{"cpu":"4"},"allocatable":{"cpu":"3800m"},)"
            R"("systemInfo":{"osImage":"os","kernelVersion":"6.1","containerRuntime":"containerd://1.7","kubeletVersion":"v1.30"},)"
            R"("creationTimestamp":"2024-05-01T10:00:00+00:00")");
  // If the taints key were missing, find would return npos and substr would throw, so the test
  // fails there as well.
  EXPECT_EQ(text.substr(text.find(R"(,"taints")")),
            R"(,"taints":[{"key":"a","value":"v","effect":"NoExecute"},{"key":"z","value":null,"effect":"NoSchedule"}],"unschedulable":false})");
  ASSERT_EQ(detail.pods.size(), 3u);
  EXPECT_EQ(detail.pods[0].name, "z");
  EXPECT_EQ(detail.pods[1].name, "a");
  std::vector<std::string> order;
  // Dereferencing is fine here because each event of the fixture has a reason.
  for (const auto& e : detail.events) order.push_back(*e.reason);
  EXPECT_EQ(order, (std::vector<std::string>{"new-b", "new-a", "old", "none"}));
  expect_writers(detail, text);

  // An empty object with both listings failed still gives a full record: lists are empty, status
  // is Unknown, and the creation time is null.
  const auto bare = node_detail_from_k8s(Field(parse("{}")), std::nullopt, std::nullopt);
  expect_writers(bare, R"({"name":"","labels":[],"annotations":[],"status":"Unknown","roles":[],"conditions":[],"addresses":[],)"
                       R"("capacity":{},"allocatable":{},"systemInfo":{"osImage":"","kernelVersion":"","containerRuntime":"","kubeletVersion":""},)"
                       R"("creationTimestamp":null,"pods":[],"events":[],"taints":[],"unschedulable":false})");
}

TEST(NodeSelectors, FieldSelectorsCarryTheNameEscaped) {
  EXPECT_EQ(node_pods_field_selector("n1").field_selector, "spec.nodeName=n1");
  EXPECT_EQ(node_events_field_selector("n1").field_selector, "involvedObject.name=n1,involvedObject.kind=Node");
  // The literal holds one backslash: the equals sign in the name is escaped, so it is not read as
  // part of the selector's syntax.
  EXPECT_EQ(node_pods_field_selector("a=b").field_selector, "spec.nodeName=a\\=b");
}

TEST(DrainFilter, MirrorAndDaemonSetPods) {
  // The mirror pod's annotation has an empty value, which must still count. The web pod is already
  // being deleted yet stays in the result, and lonely has no namespace, so it appears as
  // "/lonely".
  const auto pods = parse(R"([
    {"metadata":{"name":"mirror","namespace":"kube-system","annotations":{"kubernetes.io/config.mirror":""}}},
    {"metadata":{"name":"ds","namespace":"kube-system","ownerReferences":[{"kind":"DaemonSet","name":"x"}]}},
    {"metadata":{"name":"web","namespace":"prod","ownerReferences":[{"kind":"ReplicaSet","name":"rs"}],"deletionTimestamp":"2024-05-01T10:00:00Z"}},
    {"metadata":{"name":"lonely"}}])");
  // The filter takes a vector of objects, so the parsed array is copied into one.
  const std::vector<nlohmann::json> list(pods.begin(), pods.end());
  EXPECT_EQ(drain_pod_filter(list, DrainOptions{.ignore_daemonsets = true}),
            (std::vector<std::string>{"prod/web", "/lonely"}));
  // With default options the DaemonSet pod is kept, while the mirror pod is left out either way.
  EXPECT_EQ(drain_pod_filter(list, DrainOptions{}), (std::vector<std::string>{"kube-system/ds", "prod/web", "/lonely"}));
  EXPECT_TRUE(drain_pod_filter({}, DrainOptions{}).empty());
}

}  // namespace
}  // namespace tidewharf::core::k8s
