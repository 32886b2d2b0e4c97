// The node drain: the eviction pass's decisions as a table, and whole
// drains through the handler on the stand-in with the requests in order.

#include "gui/commands/k8s/drain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <future>

#include "core/error/command_error.hpp"
#include "gui/commands/k8s/change_test_support.hpp"
#include "gui/state/state_services.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using core::k8s::DrainOptions;
using nlohmann::json;

// Builds the text by joining pieces: extra_metadata lands right after the namespace member, so a
// non-empty one must start with a comma, and several can be chained. pod_json("u") gives
// {"metadata":{"name":"u","namespace":"shop"},"spec":{}}.
json pod_json(const std::string& name, const std::string& extra_metadata = "",
              const std::string& spec = "{}") {
  return json::parse(R"({"metadata":{"name":")" + name + R"(","namespace":"shop")" +
                     extra_metadata + "},\"spec\":" + spec + "}");
}

// An owner of another kind than DaemonSet: the pod counts as managed, so it needs neither force
// nor ignoreDaemonsets.
const std::string kOwnedByRs =
    R"(,"ownerReferences":[{"kind":"ReplicaSet","name":"web-5d","apiVersion":"apps/v1","uid":"u1"}])";
const std::string kOwnedByDs =
    R"(,"ownerReferences":[{"kind":"DaemonSet","name":"agent","apiVersion":"apps/v1","uid":"u2"}])";
const std::string kMirror = R"(,"annotations":{"kubernetes.io/config.mirror":""})";
const std::string kTerminating = R"(,"deletionTimestamp":"2026-01-01T00:00:00Z")";
const std::string kEmptyDir = R"({"volumes":[{"name":"scratch","emptyDir":{}}]})";

// Each row sets just enough to reach one test of the decision, and the rows that combine two
// conditions pin which is tested first. The refusal texts are compared whole, since they are what
// the user reads.
TEST(DrainDecision, TheTestsInTheirOrder) {
  DrainOptions none;
  DrainOptions all{true, true, true, std::nullopt};
  DrainOptions ds_only{true, false, false, std::nullopt};
  struct Case {
    json pod;
    DrainOptions options;
    DrainStep step;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {pod_json("m", kMirror), none, DrainStep::Skip, ""},
      // The mirror test comes before the DaemonSet's.
      {pod_json("md", kMirror + kOwnedByDs), none, DrainStep::Skip, ""},
      {pod_json("d", kOwnedByDs), ds_only, DrainStep::Skip, ""},
      {pod_json("d", kOwnedByDs), none, DrainStep::Refuse,
       "Cannot drain DaemonSet pod shop/d without ignoreDaemonsets"},
      {pod_json("u"), none, DrainStep::Refuse, "Cannot drain unmanaged pod shop/u without force"},
      // The refusals come before the terminating pod's skip.
      {pod_json("ut", kTerminating), none, DrainStep::Refuse,
       "Cannot drain unmanaged pod shop/ut without force"},
      {pod_json("u"), all, DrainStep::Evict, ""},
      {pod_json("e", kOwnedByRs, kEmptyDir), ds_only, DrainStep::Refuse,
       "Cannot drain pod shop/e with emptyDir volumes without deleteEmptydirData"},
      {pod_json("e", kOwnedByRs, kEmptyDir), all, DrainStep::Evict, ""},
      {pod_json("t", kOwnedByRs + kTerminating), none, DrainStep::Skip, ""},
      {pod_json("r", kOwnedByRs), none, DrainStep::Evict, ""},
      {json::parse(R"({"metadata":{"name":"x"},"spec":{}})"), none, DrainStep::Skip, ""},
  };
  for (const auto& c : cases) {
    const DrainDecision d = drain_decision(c.pod, c.options);
    EXPECT_EQ(d.step, c.step) << c.pod;
    EXPECT_EQ(d.refusal, c.refusal) << c.pod;
  }
}

// Gives each test a node n1 and pods bound to it. Pods are seeded directly on the test server, and
// the tests then compare the requests a drain sent, in order.
class K8sDrain : public test_support::K8sChangeTest {
 protected:
  void SetUp() override {
    K8sChangeTest::SetUp();
    seed(R"({"apiVersion":"v1","kind":"Node","metadata":{"name":"n1"}})");
  }

  void seed_pod(const std::string& name, const std::string& extra_metadata = "",
                const std::string& spec = "") {
    // The spec is left out here and set below, because the node name and the containers have to be
    // added to whatever the caller passed.
    json pod = pod_json(name, extra_metadata);
    pod["apiVersion"] = "v1";
    pod["kind"] = "Pod";
    pod["spec"] = spec.empty() ? json::object() : json::parse(spec);
    // The drain lists pods by spec.nodeName, so without this the pod would not be found on n1.
    pod["spec"]["nodeName"] = "n1";
    pod["spec"]["containers"] = json::array({{{"name", "c"}, {"image", "busybox"}}});
    standin().seed(pod);
  }

  // "METHOD path" of every request since the last clear.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& r : standin().requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  // The options with every flag false unless given.
  json drain(const json& given) {
    // The three flags are always sent; update overwrites those the caller names and adds others
    // such as gracePeriodSeconds.
    json options{{"ignoreDaemonsets", false}, {"deleteEmptydirData", false}, {"force", false}};
    options.update(given);
    return json{{"clusterId", test_support::kChangeCluster}, {"name", "n1"}, {"options", options}};
  }

  // Read back through kubectl, so it shows the stored state; a node that was not cordoned gives an
  // empty string.
  std::string unschedulable() {
    return kubectl({"get", "node", "n1", "-o", "jsonpath={.spec.unschedulable}"});
  }
};

const std::string kPatchNode = "PATCH /api/v1/nodes/n1";
const std::string kListPods = "GET /api/v1/pods";
std::string evict(const std::string& pod) {
  return "POST /api/v1/namespaces/shop/pods/" + pod + "/eviction";
}

// Mirror, DaemonSet, unmanaged and emptyDir pods on one node: only the
// last two are evicted, in list order, and the first poll finds the node
// empty of what has to go.
TEST_F(K8sDrain, EvictsWhatMustGoInOrderThenWaits) {
  seed_pod("a-mirror", kMirror);
  seed_pod("b-agent", kOwnedByDs);
  seed_pod("c-loose");
  seed_pod("d-cache", kOwnedByRs, kEmptyDir);
  standin().clear_requests();
  // The grace period 0 is a real value and must reach the eviction body, unlike a missing one.
  const json options{{"ignoreDaemonsets", true},
                     {"deleteEmptydirData", true},
                     {"force", true},
                     {"gracePeriodSeconds", 0}};
  EXPECT_EQ(runtime_.resolved_text("k8s_drain_node", drain(options)), "null");
  // The second list is the first look of the waiting loop. A further look would add another GET
  // after a pause.
  EXPECT_EQ(sent(), (std::vector<std::string>{kPatchNode, kListPods, evict("c-loose"),
                                              evict("d-cache"), kListPods}));
  const auto requests = standin().requests();
  EXPECT_EQ(requests[0].query, "fieldManager=tidewharf");
  EXPECT_EQ(json::parse(requests[0].body), json::parse(R"({"spec":{"unschedulable":true}})"));
  // %3D is the escaped equals sign inside the selector's value.
  EXPECT_EQ(requests[1].query, "fieldSelector=spec.nodeName%3Dn1");
  EXPECT_EQ(
      json::parse(requests[2].body),
      json::parse(R"({"apiVersion":"policy/v1","kind":"Eviction","metadata":{"name":"c-loose"},
                            "deleteOptions":{"gracePeriodSeconds":0}})"));
  EXPECT_EQ(requests[2].query, "");
  EXPECT_EQ(unschedulable(), "true");
  // The mirror and DaemonSet pods are still there, so the drain ended by ignoring them and not by
  // waiting for them to go.
  EXPECT_EQ(kubectl({"get", "pods", "-n", "shop", "-o", "name"}), "pod/a-mirror\npod/b-agent\n");
}

// No grace period given: the evictions carry none.
TEST_F(K8sDrain, AnEmptyNodeIsCordonedAndDoneAtOnce) {
  seed_pod("a-mirror", kMirror);
  seed_pod("b-web", kOwnedByRs);
  standin().clear_requests();
  EXPECT_EQ(runtime_.resolved_text("k8s_drain_node", drain(json::object())), "null");
  EXPECT_EQ(sent(), (std::vector<std::string>{kPatchNode, kListPods, evict("b-web"), kListPods}));
  // deleteOptions is present but empty, which leaves each pod its own termination grace period.
  EXPECT_EQ(json::parse(standin().requests()[2].body)["deleteOptions"], json::object());
}

// Refused and failed passes stop at once and leave the node cordoned, the
// pods before the stop evicted.
TEST_F(K8sDrain, AFailureStopsThePassAndKeepsTheCordon) {
  // The pod that will be refused comes last in the list, so two evictions have gone out by the
  // time its turn comes.
  seed_pod("a-web", kOwnedByRs);
  seed_pod("b-web", kOwnedByRs);
  seed_pod("c-agent", kOwnedByDs);
  standin().clear_requests();
  EXPECT_EQ(
      refusal("k8s_drain_node", drain(json::object())),
      (json{{"type", "Other"},
            {"message", "Cannot drain DaemonSet pod shop/c-agent without ignoreDaemonsets"}}));
  // No second list follows: the refusal leaves drain_node before the waiting loop.
  EXPECT_EQ(sent(),
            (std::vector<std::string>{kPatchNode, kListPods, evict("a-web"), evict("b-web")}));
  EXPECT_EQ(unschedulable(), "true");

  // A disruption budget's 429 on the first: no later eviction is tried.
  standin().reset();
  // Called by hand because the reset is followed by a second scenario in the same test, which
  // needs node n1 seeded anew.
  SetUp();
  seed_pod("a-web", kOwnedByRs);
  seed_pod("b-web", kOwnedByRs);
  standin().api().refuse_evictions("shop", "a-web", 1);
  standin().clear_requests();
  const json refused = refusal("k8s_drain_node", drain({{"ignoreDaemonsets", true}}));
  EXPECT_EQ(refused["type"], "KubeClientError") << refused;
  // Matched on a fragment, since the message carries the server's own wording.
  EXPECT_NE(refused["message"].get<std::string>().find("disruption budget"), std::string::npos)
      << refused;
  // One POST for a-web shows that the refused eviction is not tried again either.
  EXPECT_EQ(sent(), (std::vector<std::string>{kPatchNode, kListPods, evict("a-web")}));
  EXPECT_EQ(unschedulable(), "true");
}

// The grace period is judged before anything is sent: below 0 and past 32
// bits refused, 0 and the largest sent.
TEST_F(K8sDrain, GracePeriodBounds) {
  // One step outside each bound: 4294967296 is the largest 32-bit value plus one.
  const std::vector<std::pair<std::int64_t, std::string>> refused = {
      {-1, "gracePeriodSeconds must be greater than or equal to 0"},
      {4294967296LL, "gracePeriodSeconds must be less than or equal to 4294967295"},
  };
  for (const auto& [grace, message] : refused) {
    EXPECT_EQ(refusal("k8s_drain_node", drain({{"gracePeriodSeconds", grace}})),
              (json{{"type", "Other"}, {"message", message}}));
  }
  // Not even the cordon was sent, which is why the node reads as schedulable just below.
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(unschedulable(), "");
  for (const std::int64_t grace : {0LL, 4294967295LL}) {
    // Seeded in each round, because the drain of the round before evicted it.
    seed_pod("a-web", kOwnedByRs);
    standin().clear_requests();
    EXPECT_EQ(runtime_.resolved_text("k8s_drain_node", drain({{"gracePeriodSeconds", grace}})),
              "null");
    // Index 2 is the eviction, after the cordon patch and the pod list.
    EXPECT_EQ(json::parse(standin().requests()[2].body)["deleteOptions"]["gracePeriodSeconds"],
              grace);
  }
}

// Pods the API accepted to evict but that stay past the deadline are named
// in the time-out, and the node stays cordoned.
TEST_F(K8sDrain, TheTimeOutNamesTheRemainingPods) {
  seed_pod("a-web", kOwnedByRs);
  seed_pod("b-web", kOwnedByRs);
  // Also stays on the node, but as a mirror pod it must not show up in the time-out message.
  seed_pod("c-mirror", kMirror);
  ::tidewharf::testing::kube_api::Fault accepted;
  // Answers 201 to evictions in this namespace without carrying them out, so the drain believes it
  // succeeded while the pods remain.
  accepted.method = "POST";
  accepted.path = "/api/v1/namespaces/shop/pods/*";
  accepted.status = 201;
  standin().add_fault(accepted);
  standin().clear_requests();
  // On the program's own executor, where the cluster's client lives.
  const auto state = runtime_.ctx.state;
  // Shared by the coroutine and the completion handler, so the promise stays alive even if the
  // test gives up waiting and returns first.
  auto outcome = std::make_shared<std::promise<std::optional<core::error::CommandError>>>();
  auto finished = outcome->get_future();
  // Takes everything as parameters and captures nothing: the coroutine's frame keeps its own
  // copies and does not depend on the lambda object living on.
  auto run = [](state::AppState state,
                std::shared_ptr<std::promise<std::optional<core::error::CommandError>>> outcome)
      -> boost::asio::awaitable<void> {
    std::optional<core::error::CommandError> caught;
    try {
      auto client = co_await state::k8s_client_for_cluster(state, test_support::kChangeCluster);
      // Replaces the default 60 s and 1 s, so the time-out comes after about 300 ms with looks 50
      // ms apart.
      DrainTimings timings{std::chrono::milliseconds(300), std::chrono::milliseconds(50)};
      co_await drain_node(std::move(client), "n1", DrainOptions{}, timings);
    } catch (const core::error::CommandError& e) {
      caught = e;
    }
    // Set after the try block for both endings: empty if the drain returned, the error if it
    // threw.
    outcome->set_value(caught);
  };
  // Exceptions other than CommandError end the coroutine before set_value, so the handler passes
  // them on and the promise is still set just once.
  boost::asio::co_spawn(runtime_.ctx.executor, run(state, outcome),
                        [outcome](std::exception_ptr e) {
                          if (e) outcome->set_exception(e);
                        });
  // A bounded wait: without it, get would block the test run for good if the drain did not end.
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const std::optional<core::error::CommandError> failure = finished.get();
  standin().clear_faults();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), core::error::CommandError::Kind::Other);
  EXPECT_EQ(failure->message(),
            "Timed out waiting for node n1 to drain; remaining pods: shop/a-web, shop/b-web");
  const auto requests = sent();
  const auto polls = std::count(requests.begin(), requests.end(), kListPods);
  // One list belongs to the eviction pass, so three mean at least two looks. The count is a lower
  // bound because a slow machine fits fewer looks into 300 ms.
  EXPECT_GE(polls, 3);
  EXPECT_EQ(unschedulable(), "true");
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
