// The Kubernetes methods through the daemon's call route, on the API
// stand-in named by KUBECONFIG.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "daemon/context.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/kube_api/standin_client.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::daemon {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;
using tidewharf::testing::ScopedEnv;

// Beside the shop seed: a service, a config map and a secret.
constexpr const char* kSeed = R"(apiVersion: v1
kind: Service
metadata: {name: cart, namespace: shop}
spec: {selector: {app: cart}, ports: [{port: 80}]}
---
apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: shop}
data: {mode: fast}
---
apiVersion: v1
kind: Secret
metadata: {name: login, namespace: shop}
data: {password: c2VjcmV0}
---
apiVersion: apps/v1
kind: StatefulSet
metadata: {name: db, namespace: shop}
spec:
  serviceName: db-headless
  selector: {matchLabels: {app: db}}
  template: {metadata: {labels: {app: db}}, spec: {containers: [{name: main, image: postgres:16}]}}
---
apiVersion: apps/v1
kind: DaemonSet
metadata: {name: agent, namespace: shop}
spec:
  selector: {matchLabels: {app: agent}}
  template: {metadata: {labels: {app: agent}}, spec: {containers: [{name: main, image: agent:1}]}}
---
apiVersion: batch/v1
kind: Job
metadata: {name: once, namespace: shop}
spec: {template: {spec: {containers: [{name: main, image: busybox}]}}}
---
apiVersion: batch/v1
kind: CronJob
metadata: {name: nightly, namespace: shop}
spec: {schedule: "0 3 * * *", jobTemplate: {spec: {template: {spec: {containers: [{name: main, image: busybox}]}}}}}
---
apiVersion: networking.k8s.io/v1
kind: NetworkPolicy
metadata: {name: open, namespace: shop}
spec: {podSelector: {}}
---
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata: {name: widgets.example.com}
spec:
  group: example.com
  scope: Namespaced
  names: {plural: widgets, singular: widget, kind: Widget, listKind: WidgetList}
  versions: [{name: v1, served: true, storage: true, schema: {openAPIV3Schema: {type: object}}}]
)";

class K8sCalls : public tidewharf::testing::kube_api::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    standin().seed_yaml(tidewharf::testing::kube_api::kShopSeed);
    standin().seed_yaml(kSeed);
    kubeconfig_.emplace("KUBECONFIG", standin().kubeconfig("token").string());
    // No k3d unless a test puts the scripted one first.
    path_.emplace("PATH", std::string("/usr/bin:/bin"));
    // A new DaemonShared per test, so that whatever it holds does not pass from one test to the
    // next.
    served_.emplace(DaemonContext(dir_.path(), "token", "2026-01-01T00:00:00+00:00",
                                  std::make_shared<DaemonShared>(), nullptr));
  }
  void TearDown() override { served_.reset(); }

  // Appends the method to the call route and wraps the params as {"params": ..., "confirm": ...}.
  // Confirm defaults to false, so a test of a destructive method has to pass true to get past the
  // refusal.
  test_support::Reply call(const std::string& method, const json& params, bool confirm = false,
                           std::vector<std::pair<std::string, std::string>> headers = {}) {
    return served_->call("/v1/call/" + method, json{{"params", params}, {"confirm", confirm}}.dump(),
                         std::move(headers));
  }

  tidewharf::testing::TempDir dir_{"tw-k8s-daemon"};
  std::optional<ScopedEnv> kubeconfig_;
  std::optional<ScopedEnv> path_;
  std::optional<test_support::ServedDaemon> served_;
};

const json kCluster = "kubeconfig:standin";

// Each row is one call that must answer 200, with a single member picked out by JSON pointer and
// compared. Most values trace back to a seed, such as "mode", the one key of the settings config
// map.
TEST_F(K8sCalls, ServedMethodsAnswerTheirRecords) {
  struct Row {
    const char* method;
    json params;
    // An empty pointer names the whole answer: the events row uses it to expect an empty array.
    const char* pointer;  // a member of the answer
    // Null is a marker, not an expected value: the member then only has to be a string. The API
    // resources row uses it, so the test does not depend on which resource comes first.
    json expected;
  } rows[] = {
      {"k8s_list_namespaces", {{"clusterId", kCluster}}, "/0", "default"},
      {"k8s_list_pods", {{"clusterId", kCluster}, {"namespace", "shop"}}, "/items/0/name", "cart"},
      {"k8s_describe_pod", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", "cart"}}, "/node", "node-1"},
      {"k8s_list_deployments", {{"clusterId", kCluster}, {"namespace", "all"}}, "/items/0/name", "cart"},
      {"k8s_get_deployment", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", "cart"}}, "/pods/0/name", "cart"},
      {"k8s_list_services", {{"clusterId", kCluster}, {"namespace", "shop"}}, "/items/0/name", "cart"},
      {"k8s_get_service", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", "cart"}}, "/name", "cart"},
      {"k8s_list_config_maps", {{"clusterId", kCluster}, {"namespace", "shop"}}, "/items/0/dataKeys/0", "mode"},
      {"k8s_get_config_map", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", "settings"}}, "/data/mode", "fast"},
      {"k8s_list_secrets", {{"clusterId", kCluster}, {"namespace", "shop"}}, "/items/0/keyNames/0", "password"},
      {"k8s_get_secret", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", "login"}}, "/keyCount", 1},
      {"k8s_list_events", {{"clusterId", kCluster}}, "", json::array()},
      {"k8s_list_nodes", {{"clusterId", kCluster}}, "/forbidden", false},
      {"k8s_list_cluster_roles", {{"clusterId", kCluster}}, "/truncated", false},
      {"k8s_list_api_resources", {{"clusterId", kCluster}}, "/0/resource", nullptr},
  };
  for (const auto& row : rows) {
    auto reply = call(row.method, row.params);
    ASSERT_EQ(reply.status, 200u) << row.method << " " << reply.body.substr(0, 300);
    json answer = json::parse(reply.body);
    // Throws when the member is missing, which fails the test at this row and leaves the later
    // rows unrun.
    json got = answer.at(json::json_pointer(row.pointer));
    if (row.expected.is_null()) {
      EXPECT_TRUE(got.is_string()) << row.method;
    } else {
      EXPECT_EQ(got, row.expected) << row.method << " " << answer.dump().substr(0, 300);
    }
  }
  // Secret values never reach an answer.
  auto secret = call("k8s_get_secret", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", "login"}});
  // Looks for the password exactly as the seed writes it. Key names and counts may be shown, as
  // the rows above expect "password" and a keyCount of 1.
  EXPECT_THAT(secret.body, ::testing::Not(HasSubstr("c2VjcmV0")));
}

// The workload details, policies, definitions, generic resources and the
// overview; every answer keeps its record's member order.
TEST_F(K8sCalls, LaterMethodsAnswerTheirRecordsInMemberOrder) {
  const json shop = {{"clusterId", kCluster}, {"namespace", "shop"}};
  // Copies the shared params before adding the name, so the list rows that use them stay without
  // one.
  auto named = [&](const char* name) {
    json p = shop;
    p["name"] = name;
    return p;
  };
  struct Row {
    const char* method;
    json params;
    const char* pointer;
    // Some of these values are not in the seed: 6, "Allow" and "RollingUpdate" are the Kubernetes
    // defaults for members it leaves out. The seed adds workloads but no pods, so the overview
    // still counts 1.
    json expected;
    // Compared with the raw reply text, because this json type sorts object members by name and
    // the served order is lost once the answer is parsed. A plain "{" only asks for an object.
    const char* begins;  // the answer's text starts so
  } rows[] = {
      {"k8s_list_stateful_sets", shop, "/items/0/name", "db", R"({"items":[{)"},
      {"k8s_get_stateful_set", named("db"), "/serviceName", "db-headless", "{"},
      {"k8s_list_daemon_sets", shop, "/items/0/name", "agent", R"({"items":[{)"},
      {"k8s_get_daemon_set", named("agent"), "/updateStrategy", "RollingUpdate", "{"},
      {"k8s_list_jobs", shop, "/items/0/name", "once", R"({"items":[{)"},
      {"k8s_get_job", named("once"), "/backoffLimit", 6, "{"},
      {"k8s_list_cron_jobs", shop, "/items/0/name", "nightly", R"({"items":[{)"},
      {"k8s_get_cron_job", named("nightly"), "/concurrencyPolicy", "Allow", "{"},
      {"k8s_list_network_policies", shop, "/items/0/name", "open", R"({"items":[{)"},
      {"k8s_get_network_policy", named("open"), "/podSelector", "pod:*", "{"},
      {"k8s_list_crds", {{"clusterId", kCluster}}, "/items/0/name", "widgets.example.com", R"({"items":[{)"},
      {"k8s_get_crd", {{"clusterId", kCluster}, {"name", "widgets.example.com"}}, "/kind", "Widget", "{"},
      {"k8s_list_resource", {{"clusterId", kCluster}, {"apiResource", "configmaps.core/v1"}, {"namespace", "shop"}},
       "/items/0/metadata/name", "settings", R"({"items":[{)"},
      {"k8s_get_resource_yaml",
       {{"clusterId", kCluster}, {"apiResource", "configmaps.core/v1"}, {"namespace", "shop"}, {"name", "settings"}},
       "/yaml", nullptr, R"({"yaml":")"},
      {"k8s_get_overview", {{"clusterId", kCluster}}, "/podCount/total", 1, "{"},
  };
  for (const auto& row : rows) {
    auto reply = call(row.method, row.params);
    ASSERT_EQ(reply.status, 200u) << row.method << " " << reply.body.substr(0, 300);
    EXPECT_TRUE(reply.body.starts_with(row.begins)) << row.method << " " << reply.body.substr(0, 120);
    json answer = json::parse(reply.body);
    // Null marks the YAML row here: the document is one long string, so it is searched for the
    // object's name instead of being compared whole.
    if (row.expected.is_null()) {
      EXPECT_THAT(answer.at(json::json_pointer(row.pointer)).get<std::string>(), HasSubstr("name: settings"))
          << row.method;
      continue;
    }
    const json::json_pointer pointer(row.pointer);
    // Checked before at(), so that a missing member is reported with the method and the answer
    // rather than as a thrown exception.
    ASSERT_TRUE(answer.contains(pointer)) << row.method << " " << answer.dump().substr(0, 300);
    EXPECT_EQ(answer.at(pointer), row.expected) << row.method << " " << answer.dump().substr(0, 300);
  }
  // Declared order, not the byte order of the names: "items" before "forbidden".
  auto pods = call("k8s_list_pods", shop);
  // Compares positions in the text. Without "items" the left side would be npos, the largest
  // position, and the check would fail.
  EXPECT_LT(pods.body.find(R"("items")"), pods.body.find(R"("forbidden")")) << pods.body;
}

// The rows are refusals that must end before the cluster is asked anything; the confirmed restart
// afterwards must send exactly one request.
TEST_F(K8sCalls, ErrorsRestartsAndTheHostHeader) {
  // The rows also fix which check comes first. The logs row has both an unknown cluster and a bad
  // sinceTime and expects the 400 for the time, so params are parsed before the cluster is looked
  // up. A malformed id such as "k3d-" is a 400, while a well-formed but unknown one is a 500.
  struct Row {
    const char* method;
    json params;
    bool confirm;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    // Matched as a substring, so the sinceTime row can leave the parser's own wording open.
    std::string error;
  } rows[] = {
      {"k8s_list_pods", {{"clusterId", "k3d-"}, {"namespace", "shop"}}, false, {}, 400,
       "bad request: invalid param: invalid cluster id `k3d-`: missing k3d cluster name"},
      {"k8s_list_pods", {{"clusterId", "elsewhere"}, {"namespace", "shop"}}, false, {}, 500,
       "unknown cluster id `elsewhere`"},
      {"k8s_get_secret", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", ""}}, false, {}, 500,
       "Failed to build request: failed to validate request: A non-empty name is required"},
      {"k8s_fetch_pod_logs", {{"clusterId", "elsewhere"}, {"namespace", "shop"}, {"podName", "cart"}, {"sinceTime", "x"}},
       false, {}, 400, "bad request: invalid param: invalid sinceTime: "},
      {"k8s_restart_deployment", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", "cart"}}, false, {}, 400,
       "destructive requests require confirm=true"},
      {"k8s_list_namespaces", {{"clusterId", kCluster}}, false, {{"X-Tidewharf-Host", "LOCALHOST"}}, 400,
       "host header is not allowed for this rpc"},
  };
  for (const auto& row : rows) {
    auto reply = call(row.method, row.params, row.confirm, row.headers);
    EXPECT_EQ(reply.status, row.status) << row.method << " " << reply.body;
    EXPECT_THAT(test_support::error_text(json::parse(reply.body)), HasSubstr(row.error)) << row.method;
  }
  // Covers the unconfirmed restart and the empty secret name too, although both name a cluster
  // that exists. Seeding does not count as a request.
  EXPECT_TRUE(standin().requests().empty());
  // The same params as in the refused row, now with confirm set to true.
  auto restarted = call("k8s_restart_deployment", {{"clusterId", kCluster}, {"namespace", "shop"}, {"name", "cart"}}, true);
  EXPECT_EQ(restarted.status, 200u) << restarted.body;
  EXPECT_EQ(json::parse(restarted.body), nullptr);
  // An assertion, since the next line indexes the first request. The count of one also shows that
  // the deployment is not read before it is patched.
  ASSERT_EQ(standin().requests().size(), 1u);
  EXPECT_EQ(standin().requests()[0].method, "PATCH");
}

// Lists clusters from two sources, k3d and the kubeconfig, with a scripted k3d placed ahead of the
// system folders. The variables set here cover the fixture's PATH until the test ends.
TEST_F(K8sCalls, CatalogueWithScriptedK3d) {
  tidewharf::testing::TempDir bin;
  // The last entry has no name and still comes out as the bare id "k3d-", ahead of "k3d-dev", so
  // the expected ids are not in the order of this file.
  std::ofstream(bin / "clusters.json") << R"([{"name":"dev","serversRunning":1},{"name":"old","serversRunning":0},{}])";
  ScopedEnv script_path("PATH", (tidewharf::testing::source_dir() / "testing/k3d").string() + ":/usr/bin:/bin");
  ScopedEnv output("TIDEWHARF_K3D_OUTPUT", (bin / "clusters.json").string());
  ScopedEnv log("TIDEWHARF_K3D_LOG", (bin / "runs").string());
  // A k3d that fails only drops its clusters from the answer, and the kubeconfig entry is still
  // listed. Output that cannot be parsed fails the whole call with 500.
  struct Row {
    std::optional<std::string> mode;  // none: no k3d on PATH
    unsigned status;
    std::vector<std::string> ids;
    std::string error;
  } rows[] = {
      {"list", 200, {"k3d-", "k3d-dev", "k3d-old", "kubeconfig:standin"}, ""},
      {"fail", 200, {"kubeconfig:standin"}, ""},
      {"garbage", 500, {}, "failed to parse k3d cluster list: "},
  };
  for (const auto& row : rows) {
    // Set anew for each row and given up at the end of the round, so one row's mode does not reach
    // the next.
    ScopedEnv mode("TIDEWHARF_K3D_MODE", row.mode);
    auto reply = call("k8s_list_clusters", json::object());
    ASSERT_EQ(reply.status, row.status) << *row.mode << " " << reply.body;
    json answer = json::parse(reply.body);
    if (row.status != 200) {
      EXPECT_THAT(test_support::error_text(answer), HasSubstr(row.error));
      continue;
    }
    std::vector<std::string> ids;
    for (const auto& cluster : answer) ids.push_back(cluster["id"]);
    // Compares whole vectors, so the order of the clusters counts as well as their ids.
    EXPECT_EQ(ids, row.ids) << *row.mode;
    // Index 1 is "k3d-dev", which the file gives one running server.
    if (*row.mode == "list") EXPECT_EQ(answer[1]["status"], "running");
  }
  // Three rows, three runs: the list is asked for afresh on each call, also after a failed one,
  // and with the same arguments.
  EXPECT_EQ(tidewharf::testing::read_file(bin / "runs"),
            "cluster list --output json\ncluster list --output json\ncluster list --output json\n");
  // Takes the scripted k3d off the path again. A missing k3d is no error: one entry is left.
  ScopedEnv no_k3d("PATH", "/usr/bin:/bin");
  auto reply = call("k8s_list_clusters", json::object());
  EXPECT_EQ(json::parse(reply.body).size(), 1u) << reply.body;
}

}  // namespace
}  // namespace tidewharf::daemon
