/*
 * Sends requests through the whole Kubernetes call path to a test API server that logs what it
 * receives, then checks the JSON answers and the logged requests. In the fixture, `call` gives the
 * answer, `failure` the error as "code: message", and `targets` the method and path of the logged
 * requests. The log keeps growing, so tests clear it where they need to see a single call.
 */
#include "core/k8s/k8s_call.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/error/core_api_error.hpp"
#include "core/k8s/k8s_call_test_support.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::k8s {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Operation = rpc::K8sRpcRequest::Operation;
using tidewharf::testing::ScopedEnv;

// The text after the colon is the name of a kubeconfig context, as the cluster listing in the
// first test shows.
const std::string kCluster = "kubeconfig:standin";


// Ids are matched exactly, without trimming or case folding, so `Kubeconfig:` and a leading space
// are unknown ids. A known prefix with nothing after it is invalid_param, while a well-formed id
// whose context does not exist is other_error.
TEST_F(K8sCallTest, ClusterIdsAndKubeconfigFailures) {
  struct Case {
    std::string id;
    std::string failure;
  } cases[] = {
      {"k3d-", "invalid_param: invalid param: invalid cluster id `k3d-`: missing k3d cluster name"},
      {"kubeconfig:", "invalid_param: invalid param: invalid cluster id `kubeconfig:`: missing kubeconfig context name"},
      {"Kubeconfig:standin", "other_error: unknown cluster id `Kubeconfig:standin`"},
      {" kubeconfig:standin", "other_error: unknown cluster id ` kubeconfig:standin`"},
      {"", "other_error: unknown cluster id ``"},
      {"kubeconfig:nope", "other_error: failed to load kubeconfig context: context \"nope\" not found"},
      {"k3d-dev", "other_error: failed to load kubeconfig context: context \"k3d-dev\" not found"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure(Operation::list_namespaces, ipc::ListK8sNamespacesParams{c.id}), c.failure) << c.id;
  {
    // With KUBECONFIG unset and an empty home there is no kubeconfig to read. That fails an
    // operation that needs a client, but the cluster listing just answers an empty array.
    tidewharf::testing::TempDir home;
    ScopedEnv no_config("KUBECONFIG", std::nullopt);
    ScopedEnv empty_home("HOME", home.path().string());
    EXPECT_THAT(failure(Operation::list_namespaces, ipc::ListK8sNamespacesParams{kCluster}),
                StartsWith("other_error: failed to read kubeconfig: "));
    EXPECT_EQ(call(Operation::list_clusters, ipc::ListK8sClustersParams{}), nlohmann::json::array());
  }
  {
    // A plugin that fails while the client is made.
    tidewharf::testing::TempDir dir;
    // Only the plugin's arguments differ from the fixture's exec kubeconfig, so the failure is the
    // plugin's.
    auto broken = nlohmann::json::parse(tidewharf::testing::read_file(standin().kubeconfig("exec-v1")));
    broken["users"][0]["user"]["exec"]["args"] = {"v9"};
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the client is made from it.
    std::ofstream(dir / "config") << broken.dump();
    ScopedEnv exec("KUBECONFIG", (dir / "config").string());
    EXPECT_THAT(failure(Operation::list_namespaces, ipc::ListK8sNamespacesParams{kCluster}),
                StartsWith("other_error: failed to load kubeconfig context: "));
  }
  // None of the failures above got as far as the server: each ended at the id, the kubeconfig or
  // the plugin.
  EXPECT_TRUE(standin().requests().empty());
  EXPECT_EQ(call(Operation::list_clusters, ipc::ListK8sClustersParams{}),
            nlohmann::json::parse(R"([{"id":"kubeconfig:standin","name":"standin","clusterType":"kubeconfig",
                                       "status":"available","context":"standin"}])"));
}

// After trimming, `all` and the empty string both mean every namespace. The comparison is
// case-sensitive, so `All` is taken as the name of a namespace.
TEST_F(K8sCallTest, NamespaceScopeOfLists) {
  struct Case {
    std::string ns;
    std::string target;
  } cases[] = {
      {"all", "GET /api/v1/pods"},
      {" all\t", "GET /api/v1/pods"},
      {"", "GET /api/v1/pods"},
      {"   ", "GET /api/v1/pods"},
      {" shop ", "GET /api/v1/namespaces/shop/pods"},
      {"All", "GET /api/v1/namespaces/All/pods"},
  };
  for (const auto& c : cases) {
    standin().clear_requests();
    nlohmann::json list = call(Operation::list_pods, ipc::K8sNamespaceOnlyParams{kCluster, c.ns});
    // Comparing the whole log also shows that no second request was sent.
    EXPECT_EQ(targets(), std::vector<std::string>{c.target}) << "[" << c.ns << "]";
    EXPECT_EQ(list["forbidden"], false);
  }
  EXPECT_EQ(call(Operation::list_pods, ipc::K8sNamespaceOnlyParams{kCluster, "shop"})["items"][0]["name"], "cart");
  // Roles take the namespace as given.
  standin().clear_requests();
  // So `all` becomes a path segment here, where list_pods would have read every namespace.
  call(Operation::list_roles, ipc::K8sNamespaceOnlyParams{kCluster, "all"});
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /apis/rbac.authorization.k8s.io/v1/namespaces/all/roles"});
}

TEST_F(K8sCallTest, RefusedListsAndFailedGets) {
  standin().api().add_deny_rule({.verb = "list", .resource = "pods"});
  standin().api().add_deny_rule({.verb = "list", .resource = "namespaces"});
  // A refused pod list is an answer, not an error: no items, with `forbidden` set. The namespace
  // list below turns the same refusal into a failed call.
  EXPECT_EQ(call(Operation::list_pods, ipc::K8sNamespaceOnlyParams{kCluster, "shop"}),
            nlohmann::json::parse(R"({"items":[],"forbidden":true,"truncated":false})"));
  EXPECT_THAT(failure(Operation::list_namespaces, ipc::ListK8sNamespacesParams{kCluster}),
              StartsWith("other_error: ApiError: "));
  // The deny rules cover only the `list` verb, so this get is let through and fails because the
  // pod does not exist.
  EXPECT_THAT(failure(Operation::describe_pod, ipc::K8sNameParams{kCluster, "shop", "gone"}),
              HasSubstr("other_error: ApiError: pods \"gone\" not found: NotFound"));
  EXPECT_THAT(failure(Operation::get_secret, ipc::K8sNameParams{kCluster, "shop", "gone"}),
              HasSubstr("(status: \"Failure\""));
}

// Joined into the URL, these values would address something else: an empty name the whole
// collection, `..` a level further up. They are refused while the request is built, which is why
// the log stays empty.
TEST_F(K8sCallTest, PathSegmentsThatWouldReachOtherObjectsAreRefused) {
  struct Case {
    std::string ns;
    std::string name;
    std::string failure;
  } cases[] = {
      {"shop", "", "other_error: Failed to build request: failed to validate request: A non-empty name is required"},
      {"", "cart", "other_error: Failed to build request: failed to validate request: A non-empty namespace is required"},
      {"..", "cart", "other_error: Failed to build request: failed to validate request: `..` is not a valid path segment"},
      {"shop", "../../secrets/x",
       "other_error: Failed to build request: failed to validate request: `../../secrets/x` is not a valid path segment"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure(Operation::get_secret, ipc::K8sNameParams{kCluster, c.ns, c.name}), c.failure) << c.name;
  EXPECT_TRUE(standin().requests().empty());
}

TEST_F(K8sCallTest, PodDetailAndEventsWithEscapedSelectors) {
  nlohmann::json pod = call(Operation::describe_pod, ipc::K8sNameParams{kCluster, "shop", "cart"});
  EXPECT_EQ(pod["name"], "cart");
  EXPECT_EQ(pod["node"], "node-1");
  auto log = targets();
  // The pod and its events are requested concurrently, so the checks below look for each target
  // without relying on their order.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log, ::testing::Contains("GET /api/v1/namespaces/shop/pods/cart"));
  EXPECT_THAT(log, ::testing::Contains(
                       "GET /api/v1/namespaces/shop/events?fieldSelector=involvedObject.name%3Dcart%2CinvolvedObject.kind%3DPod"));
  standin().clear_requests();
  // The comma and equals sign inside the type are sent as `\,` and `\=` (%5C%2C and %5C%3D), so
  // they stay part of one value. The bare %2C is the real separator before the kind term.
  call(Operation::list_events, ipc::K8sEventsParams{kCluster, "shop", "Warning,reason=x", "Pod"});
  EXPECT_EQ(targets(), std::vector<std::string>{"GET /api/v1/namespaces/shop/events?fieldSelector=type%3DWarning%5C%2Creason%5C%3Dx%2CinvolvedObject.kind%3DPod"});
}

// The restart is a merge patch that stamps an annotation on the pod template. A merge patch leaves
// keys it does not name alone, so the annotation `keep` survives.
TEST_F(K8sCallTest, RestartPatchesThePodTemplate) {
  EXPECT_EQ(call(Operation::restart_deployment, ipc::K8sNameParams{kCluster, "shop", "cart"}), nullptr);
  auto log = standin().requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "PATCH");
  EXPECT_EQ(log[0].path, "/apis/apps/v1/namespaces/shop/deployments/cart");
  EXPECT_EQ(log[0].query, "fieldManager=tidewharf");
  EXPECT_EQ(log[0].content_type, "application/merge-patch+json");
  auto body = nlohmann::json::parse(log[0].body);
  std::string at = body["spec"]["template"]["metadata"]["annotations"]["kubectl.kubernetes.io/restartedAt"];
  EXPECT_THAT(at, ::testing::EndsWith("+00:00"));
  auto stored = standin().object("apps", "deployments", "shop", "cart");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["spec"]["template"]["metadata"]["annotations"]["keep"], "me");
  // The kind is part of an object's identity: a deployment shop/cart exists, but no stateful set
  // of that name.
  EXPECT_THAT(failure(Operation::restart_stateful_set, ipc::K8sNameParams{kCluster, "shop", "cart"}),
              HasSubstr("NotFound"));
}

TEST_F(K8sCallTest, LogCutInsideACharacterStillReads) {
  // The server cuts at limitBytes (one byte past what is kept), here after
  // the first byte of a two-byte character that the kept text leaves out.
  std::string text(4194304, 'a');
  text += "\xC3\xA9 tail\n";
  standin().api().append_log("shop", "cart", "main", text);
  nlohmann::json logs = call(Operation::fetch_pod_logs, ipc::K8sFetchPodLogsParams{kCluster, "shop", "cart"});
  // Asking for one byte more than is kept reveals the cut: 4194305 bytes are requested, 4194304
  // are kept, and the extra one shows that the log went on.
  EXPECT_EQ(logs["truncated"], true);
  ASSERT_EQ(logs["lines"].size(), 1u);
  EXPECT_EQ(logs["lines"][0]["message"].get<std::string>().size(), 4194304u);
  EXPECT_THAT(standin().requests().at(0).query, HasSubstr("limitBytes=4194305"));
  // The members are given by position, so three empty optionals stand before sinceTime, the
  // seventh.
  EXPECT_THAT(failure(Operation::fetch_pod_logs,
                      ipc::K8sFetchPodLogsParams{kCluster, "shop", "cart", std::nullopt, std::nullopt, std::nullopt,
                                                 std::string("yesterday")}),
              StartsWith("invalid_param: invalid param: invalid sinceTime: "));
}

}  // namespace
}  // namespace tidewharf::core::k8s
