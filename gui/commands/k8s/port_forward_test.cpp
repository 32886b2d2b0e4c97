// Label queries, pod choice, Service port resolution, the records and the
// reconnect back-off: pure functions, on JSON fixtures.

#include "gui/commands/k8s/port_forward.hpp"

#include <gtest/gtest.h>

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;

// Pins the query text, including its order: matchLabels come first in key order, because the JSON
// object sorts its keys, so tier before app in the input still gives "app=web,tier=fe".
// Expressions follow in the order they are written. One expression that can't be turned into text
// makes the whole answer nullopt, even beside a usable matchLabels.
TEST(PortForwardQueries, LabelSelectorQueries) {
  // An empty values list and a missing one differ for In: the first gives "tier in ()", the second
  // nullopt. Gt and Lt use the first value alone, so ["3","5"] becomes "replicas>3", and with no
  // first value there is no query. Exists ignores its values, and operators are case-sensitive, so
  // "in" is not In.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {R"({"matchLabels":{"tier":"fe","app":"web"}})", "app=web,tier=fe"},
      {R"({"matchLabels":{"app":"web"},"matchExpressions":[{"key":"tier","operator":"In","values":["fe","be"]},
          {"key":"legacy","operator":"DoesNotExist"}]})",
       "app=web,tier in (fe,be),!legacy"},
      {R"({"matchExpressions":[{"key":"env","operator":"Exists","values":["x"]}]})", "env"},
      {R"({"matchExpressions":[{"key":"tier","operator":"In","values":[]}]})", "tier in ()"},
      {R"({"matchExpressions":[{"key":"tier","operator":"NotIn","values":["a"]}]})", "tier notin (a)"},
      {R"({"matchExpressions":[{"key":"replicas","operator":"Gt","values":["3","5"]}]})", "replicas>3"},
      {R"({"matchExpressions":[{"key":"replicas","operator":"Lt","values":["2"]}]})", "replicas<2"},
      {R"({"matchExpressions":[{"key":"replicas","operator":"Gt"}]})", std::nullopt},
      {R"({"matchExpressions":[{"key":"replicas","operator":"Gt","values":[]}]})", std::nullopt},
      {R"({"matchExpressions":[{"key":"tier","operator":"In"}]})", std::nullopt},
      {R"({"matchLabels":{"app":"web"},"matchExpressions":[{"key":"tier","operator":"in","values":["fe"]}]})",
       std::nullopt},
      {R"({"matchLabels":{}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [selector, expected] : cases) EXPECT_EQ(label_selector_query(json::parse(selector)), expected) << selector;

  EXPECT_EQ(service_selector_query(json::parse(R"({"tier":"web","app":"shop"})")), "app=shop,tier=web");
  // An empty Service selector gives an empty string, where an empty label selector above gives
  // nullopt.
  EXPECT_EQ(service_selector_query(json::object()), "");
}

// One Ready condition with status True is enough, even after a Ready one that is False, but the
// phase must be Running as well. Entries that aren't objects are skipped, and conditions that
// aren't an array count as not ready instead of throwing.
TEST(PortForwardQueries, RunningAndReady) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {R"({"status":{"phase":"Running","conditions":[{"type":"Ready","status":"True"}]}})", true},
      {R"({"status":{"phase":"Running","conditions":[{"type":"Ready","status":"False"},
          {"type":"Ready","status":"True"}]}})", true},
      {R"({"status":{"phase":"Running","conditions":[{"type":"Ready","status":"False"}]}})", false},
      {R"({"status":{"phase":"Pending","conditions":[{"type":"Ready","status":"True"}]}})", false},
      {R"({"status":{"phase":"Running","conditions":[]}})", false},
      {R"({"status":{"phase":"Running","conditions":[5,"Ready",{"type":"Ready","status":"True"}]}})", true},
      {R"({"status":{"phase":"Running","conditions":{"type":"Ready","status":"True"}}})", false},
      {R"({"status":{"phase":"Running"}})", false},
      {R"({"status":{}})", false},
      {R"({})", false},
  };
  for (const auto& [pod, expected] : cases) EXPECT_EQ(pod_is_running_and_ready(json::parse(pod)), expected) << pod;
}

TEST(PortForwardQueries, ServicePortsEndpointsAndNamedPorts) {
  // The answer is either a number or a port name still to be looked up in the pod, so a numeric
  // row leaves name empty and a named row leaves number unset.
  struct Case {
    const char* spec;
    std::uint16_t remote;
    std::optional<std::uint16_t> number;
    std::string name;
  };
  // A remote port the Service doesn't list stands for itself (81 gives 81). An entry without
  // targetPort is passed over for a later one with the same port, so 9000 wins. The protocol is
  // not compared: the UDP entry comes first and its 53 is taken.
  const std::vector<Case> cases = {
      {R"({"ports":[{"port":80,"targetPort":8080}]})", 80, 8080, ""},
      {R"({"ports":[{"port":80,"targetPort":8080}]})", 81, 81, ""},
      {R"({"ports":[{"port":80},{"port":80,"targetPort":9000}]})", 80, 9000, ""},
      {R"({"ports":[{"port":80}]})", 80, 80, ""},
      {R"({"ports":[{"port":80,"targetPort":"web"}]})", 80, std::nullopt, "web"},
      {R"({"ports":[{"port":80,"protocol":"UDP","targetPort":53},{"port":80,"targetPort":54}]})", 80, 53, ""},
      {R"({"ports":[{"port":80,"targetPort":65616}]})", 80, 80, ""},  // low 16 bits of 65536 + 80
      {R"({})", 443, 443, ""},
  };
  for (const auto& c : cases) {
    const auto target = resolve_service_target_port(json::parse(c.spec), c.remote);
    EXPECT_EQ(target.number, c.number) << c.spec;
    EXPECT_EQ(target.name, c.name) << c.spec;
  }

  // Addresses under notReadyAddresses don't count, and a ready address without a targetRef is
  // passed over, which leaves "b".
  EXPECT_EQ(first_ready_endpoint_pod(json::parse(R"({"subsets":[{"notReadyAddresses":[{"targetRef":{"name":"a"}}]},
      {"addresses":[{"ip":"10.0.0.1"},{"ip":"10.0.0.2","targetRef":{"name":"b"}}]}]})")), "b");
  EXPECT_EQ(first_ready_endpoint_pod(json::parse(R"({"subsets":[{"notReadyAddresses":[{"targetRef":{"name":"a"}}]}]})")),
            std::nullopt);
  EXPECT_EQ(first_ready_endpoint_pod(json::parse(R"({"subsets":[{"addresses":[{"ip":"10.0.0.1"}]}]})")), std::nullopt);

  // The init container also names a port "web", with number 1. Getting 8080 shows that only the
  // ordinary containers are searched, past the one without ports.
  const json pod = json::parse(R"({"spec":{"initContainers":[{"ports":[{"name":"web","containerPort":1}]}],
      "containers":[{"name":"a"},{"name":"b","ports":[{"name":"metrics","containerPort":9100},
      {"name":"web","containerPort":8080}]}]}})");
  EXPECT_EQ(named_container_port(pod, "web"), 8080);
  EXPECT_EQ(named_container_port(pod, "WEB"), std::nullopt);
  EXPECT_EQ(named_container_port(json::object(), "web"), std::nullopt);
}

TEST(PortForwardRecords, JsonFormsAndListOrder) {
  auto svc = new_port_forward_entry("c1", "", "shop", "web-1", "svc/web", "web", "Service", 18080, 80, 8080);
  // The comparison is on the exact text, so key order and spacing are fixed too. The id ends in
  // the local port, 18080, not the remote one.
  EXPECT_EQ(port_forward_info_to_json(svc),
            R"({"id":"c1:shop:svc/web:18080","clusterId":"c1","namespace":"shop","podName":"web-1",)"
            R"("localPort":18080,"remotePort":80,"resolvedPort":8080,"status":"active","targetType":"Service",)"
            R"("targetName":"web","labelSelector":"","reconnectAttempts":0})");
  // labelSelector and reconnectAttempts are left unset here on purpose of the null checks below;
  // the Service entry above writes "" and 0 for them.
  K8sPortForwardInfo pod{.id = port_forward_id("c1", "shop", "web-1", 80),
                         .clusterId = "c1",
                         .namespace_ = "shop",
                         .podName = "web-1",
                         .localPort = 80,
                         .remotePort = 80,
                         .resolvedPort = 80,
                         .status = "active",
                         .targetType = "Pod",
                         .targetName = "web-1"};
  EXPECT_EQ(pod.id, "c1:shop:web-1:80");
  const json written = json::parse(port_forward_info_to_json(pod));
  // Reading a const json needs the key to exist, so unset fields have to be written as null, not
  // left out.
  EXPECT_TRUE(written["labelSelector"].is_null());
  EXPECT_TRUE(written["reconnectAttempts"].is_null());
  EXPECT_EQ(port_forward_list_to_json({}), "[]");
}

// The wait is the base times 2^(n-1): with 2 seconds, attempt 3 waits 2 * 4 = 8. A product too
// large for the clock's duration becomes the longest duration.
TEST(PortForwardRecords, BackoffDoublesAndNeverOverflows) {
  using std::chrono::seconds;
  const auto longest = std::chrono::steady_clock::duration::max();
  // With a 64-bit nanosecond clock the limit is about 9.22e18. Attempt 33 gives 2^33 seconds,
  // about 8.59e18 ns, and still fits; attempt 34 doubles that and doesn't. The last two rows cover
  // shift counts near and far beyond the width of the integer.
  const std::vector<std::pair<std::uint32_t, std::chrono::steady_clock::duration>> cases = {
      {1, seconds(2)},  {2, seconds(4)},  {3, seconds(8)},  {33, seconds(std::int64_t{1} << 33)},
      {34, longest},    {64, longest},    {4294967295u, longest},
  };
  for (const auto& [n, expected] : cases) EXPECT_EQ(reconnect_backoff(n, std::chrono::seconds(2)), expected) << n;
  EXPECT_EQ(reconnect_backoff(3, std::chrono::milliseconds(10)), std::chrono::milliseconds(40));
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
