// The command frame and the read-only views, through the handler on the
// Kubernetes API stand-in with a cluster connected by k8s_connect_cluster.

#include "gui/commands/k8s/reads.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/error/command_error_conversions.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/k8s_call.hpp"
#include "core/rpc/requests/k8s.hpp"
#include "gui/commands/k8s/frame.hpp"
#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "testing/kube_api/standin.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using ::tidewharf::testing::kube_api::Fault;

const char* const kCluster = "c1";

// Each test gets a connected cluster, one seeded shop and an empty request log, so a test can
// count requests from its first call on.
class K8sReads : public test_support::K8sStandinSuite {
 protected:
  // The log is cleared last, so that requests made while connecting or seeding can't be taken for
  // those of the command under test.
  void SetUp() override {
    connect_standin(kCluster);
    seed_shop();
    standin().clear_requests();
  }


  // Seeds the objects the view table looks up by name. Renaming one here means changing its path
  // and its expected name there, and adding objects can upset the tests that count rows.
  void seed_shop() {
    // This name also belongs to the exact list of namespaces checked at the end of
    // EveryViewReadsItsObjects.
    standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"shop"}})"));
    // The only pod seeded: NamespaceRuleOfTheLists expects exactly one row when it lists pods over
    // all namespaces.
    standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop",
      "labels":{"app":"web"}},"spec":{"nodeName":"node-a","containers":[{"name":"web","image":"nginx:1"}]}})"));
    standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"},
      "spec":{"replicas":1,"selector":{"matchLabels":{"app":"web"}},"template":{"metadata":{"labels":{"app":"web"}},
      "spec":{"containers":[{"name":"web","image":"nginx:1"}]}}}})"));
    standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"StatefulSet","metadata":{"name":"db","namespace":"shop"},
      "spec":{"replicas":1,"serviceName":"db","selector":{"matchLabels":{"app":"db"}},"template":{"metadata":{"labels":{"app":"db"}},
      "spec":{"containers":[{"name":"db","image":"pg:1"}]}}}})"));
    standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"DaemonSet","metadata":{"name":"agent","namespace":"shop"},
      "spec":{"selector":{"matchLabels":{"app":"agent"}},"template":{"metadata":{"labels":{"app":"agent"}},
      "spec":{"containers":[{"name":"agent","image":"agent:1"}]}}}})"));
    standin().seed(json::parse(R"({"apiVersion":"apps/v1","kind":"ReplicaSet","metadata":{"name":"web-5d","namespace":"shop"},
      "spec":{"replicas":1,"selector":{"matchLabels":{"app":"web"}},"template":{"metadata":{"labels":{"app":"web"}},
      "spec":{"containers":[{"name":"web","image":"nginx:1"}]}}}})"));
    standin().seed(json::parse(R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":"once","namespace":"shop"},
      "spec":{"template":{"spec":{"restartPolicy":"Never","containers":[{"name":"once","image":"busybox"}]}}}})"));
    standin().seed(json::parse(R"({"apiVersion":"batch/v1","kind":"CronJob","metadata":{"name":"nightly","namespace":"shop"},
      "spec":{"schedule":"0 3 * * *","jobTemplate":{"spec":{"template":{"spec":{"restartPolicy":"Never",
      "containers":[{"name":"n","image":"busybox"}]}}}}}})"));
    // A node is cluster-scoped, so its metadata has no namespace; the same holds for the volume,
    // the storage class and the cluster roles and bindings below.
    standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Node","metadata":{"name":"node-a"},
      "status":{"nodeInfo":{"kubeletVersion":"v1.30.0"}}})"));
    // The usage in the PodMetrics entry is tied to the PodMetrics test, which looks for 250 and
    // for 134217728, the bytes in 128Mi.
    const char* const more[] = {
        R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"web","namespace":"shop"},
          "spec":{"selector":{"app":"web"},"ports":[{"port":80}]}})",
        R"({"apiVersion":"networking.k8s.io/v1","kind":"Ingress","metadata":{"name":"web","namespace":"shop"},
          "spec":{"rules":[{"host":"shop.test"}]}})",
        R"({"apiVersion":"v1","kind":"Endpoints","metadata":{"name":"web","namespace":"shop"}})",
        R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"settings","namespace":"shop"},"data":{"a":"1"}})",
        R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"token","namespace":"shop"},"data":{"k":"dg=="}})",
        R"({"apiVersion":"v1","kind":"PersistentVolumeClaim","metadata":{"name":"data","namespace":"shop"},
          "spec":{"accessModes":["ReadWriteOnce"],"resources":{"requests":{"storage":"1Gi"}}}})",
        R"({"apiVersion":"v1","kind":"PersistentVolume","metadata":{"name":"pv-1"},
          "spec":{"capacity":{"storage":"1Gi"},"accessModes":["ReadWriteOnce"]}})",
        R"({"apiVersion":"storage.k8s.io/v1","kind":"StorageClass","metadata":{"name":"fast"},"provisioner":"x.test"})",
        R"({"apiVersion":"networking.k8s.io/v1","kind":"NetworkPolicy","metadata":{"name":"deny","namespace":"shop"},
          "spec":{"podSelector":{}}})",
        R"({"apiVersion":"v1","kind":"ServiceAccount","metadata":{"name":"robot","namespace":"shop"}})",
        R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"Role","metadata":{"name":"reader","namespace":"shop"},
          "rules":[{"apiGroups":[""],"resources":["pods"],"verbs":["get"]}]})",
        R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"RoleBinding","metadata":{"name":"read","namespace":"shop"},
          "roleRef":{"apiGroup":"rbac.authorization.k8s.io","kind":"Role","name":"reader"},
          "subjects":[{"kind":"ServiceAccount","name":"robot","namespace":"shop"}]})",
        R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"ClusterRole","metadata":{"name":"viewer-x"},
          "rules":[{"apiGroups":[""],"resources":["pods"],"verbs":["list"]}]})",
        R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"ClusterRoleBinding","metadata":{"name":"view-x"},
          "roleRef":{"apiGroup":"rbac.authorization.k8s.io","kind":"ClusterRole","name":"viewer-x"},
          "subjects":[{"kind":"User","name":"ann"}]})",
        R"({"apiVersion":"policy/v1","kind":"PodDisruptionBudget","metadata":{"name":"web-pdb","namespace":"shop"},
          "spec":{"minAvailable":1,"selector":{"matchLabels":{"app":"web"}}}})",
        R"({"apiVersion":"v1","kind":"ResourceQuota","metadata":{"name":"quota","namespace":"shop"},
          "spec":{"hard":{"pods":"10"}},"status":{"hard":{"pods":"10"},"used":{"pods":"1"}}})",
        R"({"apiVersion":"v1","kind":"LimitRange","metadata":{"name":"limits","namespace":"shop"},
          "spec":{"limits":[{"type":"Container","max":{"cpu":"2"}}]}})",
        R"({"apiVersion":"autoscaling/v2","kind":"HorizontalPodAutoscaler","metadata":{"name":"web-hpa","namespace":"shop"},
          "spec":{"scaleTargetRef":{"apiVersion":"apps/v1","kind":"Deployment","name":"web"},"minReplicas":1,"maxReplicas":3}})",
        R"({"apiVersion":"metrics.k8s.io/v1beta1","kind":"PodMetrics","metadata":{"name":"web-1","namespace":"shop"},
          "containers":[{"name":"web","usage":{"cpu":"250m","memory":"128Mi"}}]})",
    };
    for (const char* object : more) standin().seed(json::parse(object));
  }

  // The paths and queries the stand-in received since the last clear.
  std::vector<std::string> logged() {
    std::vector<std::string> out;
    // The question mark is added only when there is a query, so a request without one is logged as
    // its bare path.
    for (const auto& r : standin().requests()) out.push_back(r.path + (r.query.empty() ? "" : "?" + r.query));
    return out;
  }

};

// One view and what it should ask for and answer. The loop adds the cluster id itself, which lets
// it reuse args without one for the missing key check.
struct ReadCase {
  std::string command;
  json args;          // beside "clusterId"
  std::string first_path;  // the first request's path
  std::string names;  // where the answer's rows or record is found: "items", "array", "object"
  // Left empty, it turns off the name check, and only the shape of the answer is tested.
  std::string first_name;  // the first row's (or the record's) "name", when it has one
};

// Takes its argument by value, so the caller's arguments stay without a clusterId and can be used
// again.
json with_cluster(json args) {
  args["clusterId"] = kCluster;
  return args;
}

// Each command's first request, and the rows or record it answers from the
// seeded shop.
TEST_F(K8sReads, EveryViewReadsItsObjects) {
  // Some rows have no name to look for: no custom resource definition is seeded, and the namespace
  // list holds plain strings instead of records. The overview reads several kinds, and its row
  // names just the nodes request.
  const std::vector<ReadCase> cases = {
      {"k8s_list_pods", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/pods", "items", "web-1"},
      {"k8s_describe_pod", {{"namespace", "shop"}, {"podName", "web-1"}}, "/api/v1/namespaces/shop/pods/web-1", "object", "web-1"},
      {"k8s_list_deployments", {{"namespace", "shop"}}, "/apis/apps/v1/namespaces/shop/deployments", "items", "web"},
      {"k8s_get_deployment", {{"namespace", "shop"}, {"name", "web"}}, "/apis/apps/v1/namespaces/shop/deployments/web", "object", "web"},
      {"k8s_list_stateful_sets", {{"namespace", "shop"}}, "/apis/apps/v1/namespaces/shop/statefulsets", "items", "db"},
      {"k8s_get_stateful_set", {{"namespace", "shop"}, {"name", "db"}}, "/apis/apps/v1/namespaces/shop/statefulsets/db", "object", ""},
      {"k8s_list_daemon_sets", {{"namespace", "shop"}}, "/apis/apps/v1/namespaces/shop/daemonsets", "items", "agent"},
      {"k8s_get_daemon_set", {{"namespace", "shop"}, {"name", "agent"}}, "/apis/apps/v1/namespaces/shop/daemonsets/agent", "object", ""},
      {"k8s_list_replica_sets", {{"namespace", "shop"}}, "/apis/apps/v1/namespaces/shop/replicasets", "items", "web-5d"},
      {"k8s_list_jobs", {{"namespace", "shop"}}, "/apis/batch/v1/namespaces/shop/jobs", "items", "once"},
      {"k8s_get_job", {{"namespace", "shop"}, {"name", "once"}}, "/apis/batch/v1/namespaces/shop/jobs/once", "object", ""},
      {"k8s_list_cron_jobs", {{"namespace", "shop"}}, "/apis/batch/v1/namespaces/shop/cronjobs", "items", "nightly"},
      {"k8s_get_cron_job", {{"namespace", "shop"}, {"name", "nightly"}}, "/apis/batch/v1/namespaces/shop/cronjobs/nightly", "object", ""},
      {"k8s_list_nodes", json::object(), "/api/v1/nodes", "array", "node-a"},
      {"k8s_get_node", {{"name", "node-a"}}, "/api/v1/nodes/node-a", "object", "node-a"},
      {"k8s_list_namespaces", json::object(), "/api/v1/namespaces", "array", ""},
      {"k8s_get_pod", {{"namespace", "shop"}, {"podName", "web-1"}}, "/api/v1/namespaces/shop/pods/web-1", "object", "web-1"},
      {"k8s_list_namespace_details", json::object(), "/api/v1/namespaces", "array", "shop"},
      {"k8s_list_services", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/services", "items", "web"},
      {"k8s_get_service", {{"namespace", "shop"}, {"name", "web"}}, "/api/v1/namespaces/shop/services/web", "object", ""},
      {"k8s_list_ingresses", {{"namespace", "shop"}}, "/apis/networking.k8s.io/v1/namespaces/shop/ingresses", "items", "web"},
      {"k8s_get_ingress", {{"namespace", "shop"}, {"name", "web"}}, "/apis/networking.k8s.io/v1/namespaces/shop/ingresses/web", "object", ""},
      {"k8s_list_endpoints", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/endpoints", "items", "web"},
      {"k8s_list_config_maps", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/configmaps", "items", "settings"},
      {"k8s_get_config_map", {{"namespace", "shop"}, {"name", "settings"}}, "/api/v1/namespaces/shop/configmaps/settings", "object", ""},
      {"k8s_list_secrets", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/secrets", "items", "token"},
      {"k8s_list_pvcs", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/persistentvolumeclaims", "items", "data"},
      {"k8s_list_pvs", json::object(), "/api/v1/persistentvolumes", "array", "pv-1"},
      {"k8s_get_pv", {{"name", "pv-1"}}, "/api/v1/persistentvolumes/pv-1", "object", ""},
      {"k8s_list_storage_classes", json::object(), "/apis/storage.k8s.io/v1/storageclasses", "items", "fast"},
      {"k8s_get_overview", {{"namespace", "shop"}}, "/api/v1/nodes", "object", ""},
      {"k8s_list_network_policies", {{"namespace", "shop"}}, "/apis/networking.k8s.io/v1/namespaces/shop/networkpolicies", "items", "deny"},
      {"k8s_list_crds", json::object(), "/apis/apiextensions.k8s.io/v1/customresourcedefinitions", "items", ""},
      {"k8s_list_service_accounts", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/serviceaccounts", "items", "robot"},
      {"k8s_list_roles", {{"namespace", "shop"}}, "/apis/rbac.authorization.k8s.io/v1/namespaces/shop/roles", "items", "reader"},
      {"k8s_get_role_rules", {{"namespace", "shop"}, {"name", "reader"}}, "/apis/rbac.authorization.k8s.io/v1/namespaces/shop/roles/reader", "object", ""},
      {"k8s_list_cluster_roles", json::object(), "/apis/rbac.authorization.k8s.io/v1/clusterroles", "items", "viewer-x"},
      {"k8s_get_cluster_role_rules", {{"name", "viewer-x"}}, "/apis/rbac.authorization.k8s.io/v1/clusterroles/viewer-x", "object", ""},
      {"k8s_list_role_bindings", {{"namespace", "shop"}}, "/apis/rbac.authorization.k8s.io/v1/namespaces/shop/rolebindings", "items", "read"},
      {"k8s_get_role_binding_detail", {{"namespace", "shop"}, {"name", "read"}}, "/apis/rbac.authorization.k8s.io/v1/namespaces/shop/rolebindings/read", "object", ""},
      {"k8s_list_cluster_role_bindings", json::object(), "/apis/rbac.authorization.k8s.io/v1/clusterrolebindings", "items", "view-x"},
      {"k8s_get_cluster_role_binding_detail", {{"name", "view-x"}}, "/apis/rbac.authorization.k8s.io/v1/clusterrolebindings/view-x", "object", ""},
      {"k8s_list_pod_metrics", {{"namespace", "shop"}}, "/apis/metrics.k8s.io/v1beta1/namespaces/shop/pods", "items", "web-1"},
      {"k8s_list_pod_disruption_budgets", {{"namespace", "shop"}}, "/apis/policy/v1/namespaces/shop/poddisruptionbudgets", "items", "web-pdb"},
      {"k8s_list_resource_quotas", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/resourcequotas", "items", "quota"},
      {"k8s_list_limit_ranges", {{"namespace", "shop"}}, "/api/v1/namespaces/shop/limitranges", "items", "limits"},
      {"k8s_list_hpas", {{"namespace", "shop"}}, "/apis/autoscaling/v2/namespaces/shop/horizontalpodautoscalers", "items", "web-hpa"},
  };
  for (const auto& c : cases) {
    standin().clear_requests();
    // The raw text is kept beside the parsed answer to be printed when a check fails.
    const std::string text = runtime_.resolved_text(c.command, with_cluster(c.args));
    const json answer = json::parse(text);
    const auto paths = logged();
    // Searches the whole log, so the path may come after other requests. The query is cut off
    // first, which keeps parameters out of the comparison; without a '?' find returns npos and
    // substr keeps the full path.
    const auto asked = std::find_if(paths.begin(), paths.end(), [&](const std::string& p) {
      return p.substr(0, p.find('?')) == c.first_path;
    });
    EXPECT_NE(asked, paths.end()) << c.command << " never asked for " << c.first_path;
    // The rows hold the seeded object's (whatever else the cluster has).
    const auto has_row = [&](const json& rows) {
      // json::value throws on a row that isn't an object, so a view whose rows are plain strings
      // must leave first_name empty, as k8s_list_namespaces does.
      return std::any_of(rows.begin(), rows.end(), [&](const json& row) { return row.value("name", "") == c.first_name; });
    };
    if (c.names == "items") {
      // ASSERT leaves the whole test, not just this case. It is needed here because the lines
      // below index into a const json, which must already hold the key.
      ASSERT_TRUE(answer.contains("items")) << c.command << " " << text;
      if (!c.first_name.empty()) EXPECT_TRUE(has_row(answer["items"])) << c.command << " " << text;
      // A refused list also has an items array, an empty one, so the flag is what tells a real
      // answer from a 403.
      EXPECT_EQ(answer["forbidden"], false) << c.command;
      EXPECT_EQ(answer["truncated"], false) << c.command;
    } else if (c.names == "array") {
      // The bare arrays carry no forbidden or truncated flag, so there is nothing more to check
      // than the rows.
      ASSERT_TRUE(answer.is_array()) << c.command << " " << text;
      if (!c.first_name.empty()) EXPECT_TRUE(has_row(answer)) << c.command << " " << text;
    } else {
      ASSERT_TRUE(answer.is_object()) << c.command << " " << text;
      // Reached only when the record is known to have a name at its top level; the records that
      // don't have one set are listed with an empty first_name.
      if (!c.first_name.empty()) EXPECT_EQ(answer["name"], c.first_name) << c.command << " " << text;
    }
    // An unknown cluster: its id back, nothing sent.
    standin().clear_requests();
    // Works on a copy, because c.args is needed again below without any clusterId.
    json unknown = c.args;
    unknown["clusterId"] = "nowhere";
    // The message is the unknown id alone, with no text around it.
    EXPECT_EQ(refusal(c.command, unknown), (json{{"type", "ClusterNotFound"}, {"message", "nowhere"}})) << c.command;
    // The cluster has to be looked up before anything is sent, or a request would appear in the
    // log that was just cleared.
    EXPECT_TRUE(logged().empty()) << c.command;
    // No clusterId: the handler's text, before anything else is read.
    EXPECT_EQ(runtime_.call(c.command, c.args).text,
              json("command " + c.command + " missing required key clusterId").dump())
        << c.command;
    // Only the views given a namespace are tried with a wrong type for it, here a number where
    // text is expected.
    if (c.args.contains("namespace")) {
      json bad = with_cluster(c.args);
      bad["namespace"] = 5;
      const auto refused = runtime_.call(c.command, bad);
      // A wrong type must be refused, not treated as absent; for a list, absent would mean all
      // namespaces.
      EXPECT_FALSE(refused.resolved) << c.command;
      // The refusal is a JSON string and has to be parsed before comparing. Only its start is
      // checked, since the rest describes the value that was found.
      EXPECT_TRUE(json::parse(refused.text).get<std::string>().starts_with(
          "invalid args `namespace` for command `" + c.command + "`: invalid type: "))
          << refused.text;
    }
  }
  EXPECT_EQ(json::parse(runtime_.resolved_text("k8s_list_namespaces", with_cluster(json::object()))),
            (json{"default", "kube-node-lease", "kube-public", "kube-system", "shop"}));
}

// Absent, null, blank and "all" list every namespace; any other text is
// that one namespace, untrimmed case and all.
TEST_F(K8sReads, NamespaceRuleOfTheLists) {
  // Surrounding spaces don't matter: " all " means all namespaces and " shop " is asked for as
  // shop. Case does: "All" is taken for the name of a namespace.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "/api/v1/pods"},
      {{{"namespace", nullptr}}, "/api/v1/pods"},
      {{{"namespace", ""}}, "/api/v1/pods"},
      {{{"namespace", "  "}}, "/api/v1/pods"},
      {{{"namespace", " all "}}, "/api/v1/pods"},
      {{{"namespace", "All"}}, "/api/v1/namespaces/All/pods"},
      {{{"namespace", " shop "}}, "/api/v1/namespaces/shop/pods"},
  };
  for (const auto& [args, path] : cases) {
    // The request count and the front of the log below are only meaningful for a log emptied
    // before each case.
    standin().clear_requests();
    const json answer = json::parse(runtime_.resolved_text("k8s_list_pods", with_cluster(args)));
    // Exactly one request is allowed, so listing all namespaces must be one cluster-wide call and
    // not one call for each namespace. As an ASSERT it also guards front() on the next line.
    ASSERT_EQ(logged().size(), 1u) << args;
    EXPECT_EQ(standin().requests().front().path, path) << args;
    // No namespace is called All, so that case answers zero rows without an error. In the others
    // the single seeded pod is found.
    EXPECT_EQ(answer["items"].size(), path.find("All") == std::string::npos ? 1u : 0u) << args;
  }
}

// The API server's refusals: a missing object and any failed list are
// Other with the client's text; a 403 list is the forbidden answer, except
// the namespace names, whose 403 fails.
TEST_F(K8sReads, RefusalsOfTheServer) {
  const json missing = refusal("k8s_get_deployment", with_cluster({{"namespace", "shop"}, {"name", "gone"}}));
  EXPECT_EQ(missing["type"], "Other");
  EXPECT_TRUE(missing["message"].get<std::string>().starts_with("ApiError: deployments.apps \"gone\" not found"))
      << missing;

  // The faults are set on the cluster-wide paths, so the calls below must leave the namespace out
  // to meet them.
  standin().add_fault(Fault{.path = "/api/v1/pods", .status = 403, .message = "no"});
  standin().add_fault(Fault{.path = "/api/v1/nodes", .status = 403, .message = "no"});
  standin().add_fault(Fault{.path = "/api/v1/namespaces", .status = 403, .message = "no"});
  // The refusal of a list is an ordinary answer: the call resolves, with no rows and forbidden
  // set.
  EXPECT_EQ(json::parse(runtime_.resolved_text("k8s_list_pods", with_cluster(json::object()))),
            (json{{"items", json::array()}, {"forbidden", true}, {"truncated", false}}));
  // A bare array has no place for the forbidden flag, so a refused node list looks the same as an
  // empty one.
  EXPECT_EQ(runtime_.resolved_text("k8s_list_nodes", with_cluster(json::object())), "[]");
  // The same status that the two lists above turn into an answer is an error for the namespace
  // names.
  EXPECT_EQ(refusal("k8s_list_namespaces", with_cluster(json::object()))["type"], "Other");
  standin().clear_faults();

  // A 401 is not treated like a 403: the list fails instead of answering with forbidden set.
  standin().add_fault(Fault{.path = "/apis/apps/v1/deployments", .status = 401, .message = "who"});
  const json unauthorised = refusal("k8s_list_deployments", with_cluster(json::object()));
  EXPECT_EQ(unauthorised["type"], "Other");
  // Only the prefix is checked, which shows that the text comes from the client's API error.
  EXPECT_TRUE(unauthorised["message"].get<std::string>().starts_with("ApiError: ")) << unauthorised;
  standin().clear_faults();
}

// An empty namespace of a detail is refused by the client: Other with its
// text, and nothing is sent.
TEST_F(K8sReads, EmptyNamespaceOfADetailIsRefused) {
  // Only a deployment called web is seeded, not a job or a stateful set, but the name makes no
  // difference: the namespace is refused before any lookup.
  for (const std::string command : {"k8s_get_deployment", "k8s_get_job", "k8s_get_stateful_set"}) {
    standin().clear_requests();
    const json refused = refusal(command, with_cluster({{"namespace", ""}, {"name", "web"}}));
    EXPECT_EQ(refused["type"], "Other") << command;
    // Only the end is compared, so whatever the client puts before this sentence is left open.
    EXPECT_TRUE(refused["message"].get<std::string>().ends_with("A non-empty namespace is required")) << refused;
    EXPECT_TRUE(logged().empty()) << command;
  }
}

// The pod metrics: quantities read, the API off as a refusal, a failing
// metrics API an error.
TEST_F(K8sReads, PodMetrics) {
  const json args = with_cluster({{"namespace", "shop"}});
  const json on = json::parse(runtime_.resolved_text("k8s_list_pod_metrics", args));
  // Must be an ASSERT, since the next line reads the first row.
  ASSERT_EQ(on["items"].size(), 1u) << on;
  // Searching the row's text checks the converted quantities without fixing field names: 250m of
  // CPU appears as 250, and 128Mi as 128 * 1024 * 1024 = 134217728.
  const std::string row = on["items"][0].dump();
  EXPECT_NE(row.find("250"), std::string::npos) << row;
  EXPECT_NE(row.find("134217728"), std::string::npos) << row;

  // With the metrics API switched off, the view gives the same answer as for a 403 list: it
  // resolves with no rows and forbidden set.
  standin().api().set_metrics(false);
  EXPECT_EQ(json::parse(runtime_.resolved_text("k8s_list_pod_metrics", args)),
            (json{{"items", json::array()}, {"forbidden", true}, {"truncated", false}}));
  // Metrics must be on again before the next step, so that the error below comes from the fault
  // and not from the missing API.
  standin().api().set_metrics(true);

  // The trailing star covers the paths below the metrics group. A 503 means the API is there but
  // failing, and that is reported as an error instead of an empty list.
  standin().add_fault(Fault{.path = "/apis/metrics.k8s.io/*", .status = 503, .message = "busy"});
  const json failing = refusal("k8s_list_pod_metrics", args);
  EXPECT_EQ(failing["type"], "Other") << failing;
  standin().clear_faults();
}

// The roles of the empty namespace are refused by the client, not asked for.
TEST_F(K8sReads, RolesOfTheEmptyNamespaceAreRefused) {
  // An empty namespace means all namespaces for the pod list, but not here, because the roles view
  // passes it on as given.
  const json refused = refusal("k8s_list_roles", with_cluster({{"namespace", ""}}));
  EXPECT_EQ(refused["type"], "Other");
  EXPECT_TRUE(refused["message"].get<std::string>().ends_with("A non-empty namespace is required")) << refused;
  EXPECT_TRUE(logged().empty());
  // Leaving the namespace out fails as well, unlike in the lists where it is optional.
  EXPECT_FALSE(runtime_.call("k8s_list_roles", with_cluster(json::object())).resolved);  // namespace is required
}

// The views that share an operation with a daemon method answer what the
// method answers for the same objects (the node and volume lists: its rows).
TEST_F(K8sReads, AnswersAsTheDaemonMethods) {
  ::tidewharf::testing::ScopedEnv kubeconfig("KUBECONFIG", standin().kubeconfig("token").string());
  using Op = core::rpc::K8sRpcRequest::Operation;
  using Params = decltype(core::rpc::K8sRpcRequest::params);
  const std::string daemon = "kubeconfig:standin";
  // Pairs a command with the daemon operation it should agree with. The operation and the
  // parameter struct must belong together, and the struct's values must repeat those in args.
  struct Case {
    std::string command;
    json args;
    Op op;
    // Uses the type of the request's own params member, so each row can give the parameter struct
    // its operation takes.
    Params params;
    // Set for the views that answer a bare array where the method answers a record with items.
    bool rows_only = false;
  };
  // The namespace names need no rows_only although they are an array, because there the method's
  // whole answer is compared and must be that same array.
  const std::vector<Case> cases = {
      {"k8s_list_pods", {{"namespace", "shop"}}, Op::list_pods, ipc::K8sNamespaceOnlyParams{daemon, "shop"}},
      {"k8s_describe_pod", {{"namespace", "shop"}, {"podName", "web-1"}}, Op::describe_pod,
       ipc::K8sNameParams{daemon, "shop", "web-1"}},
      {"k8s_list_deployments", {{"namespace", "shop"}}, Op::list_deployments, ipc::K8sNamespaceOnlyParams{daemon, "shop"}},
      {"k8s_get_deployment", {{"namespace", "shop"}, {"name", "web"}}, Op::get_deployment,
       ipc::K8sNameParams{daemon, "shop", "web"}},
      {"k8s_get_cron_job", {{"namespace", "shop"}, {"name", "nightly"}}, Op::get_cron_job,
       ipc::K8sNameParams{daemon, "shop", "nightly"}},
      {"k8s_list_nodes", json::object(), Op::list_nodes, ipc::K8sClusterOnlyParams{daemon}, true},
      {"k8s_get_node", {{"name", "node-a"}}, Op::get_node, ipc::K8sClusterNameParams{daemon, "node-a"}},
      {"k8s_list_namespaces", json::object(), Op::list_namespaces, ipc::ListK8sNamespacesParams{daemon}},
      {"k8s_list_services", {{"namespace", "shop"}}, Op::list_services, ipc::K8sNamespaceOnlyParams{daemon, "shop"}},
      {"k8s_list_roles", {{"namespace", "shop"}}, Op::list_roles, ipc::K8sNamespaceOnlyParams{daemon, "shop"}},
      {"k8s_list_pvs", json::object(), Op::list_pvs, ipc::K8sClusterOnlyParams{daemon}, true},
      {"k8s_list_cluster_role_bindings", json::object(), Op::list_cluster_role_bindings,
       ipc::K8sClusterOnlyParams{daemon}},
  };
  for (const auto& c : cases) {
    const json ours = json::parse(runtime_.resolved_text(c.command, with_cluster(c.args)));
    const core::rpc::K8sRpcRequest request{c.op, c.params};
    const json theirs = runtime_.run(core::k8s::handle_k8s_call(request)).value();
    // Compares whole JSON values, so a field that is added, dropped or changed on one side alone
    // fails the test.
    EXPECT_EQ(ours, c.rows_only ? theirs["items"] : theirs) << c.command;
  }
}

// A plain TEST without the fixture: these are direct function calls and need no cluster.
TEST(K8sFrame, ClientErrorsAndServiceSelector) {
  // Built with a status and nothing else, so the message has to fall back to "HTTP status 404"
  // after the ApiError prefix.
  const auto e = core::k8s::api::KubeError::api(404, std::nullopt);
  const auto converted = core::error::k8s_client_error_into_command_error(e);
  EXPECT_EQ(converted.kind(), core::error::CommandError::Kind::KubeClientError);
  EXPECT_EQ(converted.message(), "ApiError: HTTP status 404");

  const core::k8s::StringMap selector{{"app", "web"}};
  EXPECT_EQ(require_service_selector(selector), selector);
  // An empty selector is present and is passed through unchanged; only an absent one is refused
  // below.
  EXPECT_EQ(require_service_selector(core::k8s::StringMap{}), core::k8s::StringMap{});
  try {
    require_service_selector(std::nullopt);
    // Reached only if the call returns without throwing; it keeps the test from passing when
    // nothing was refused.
    ADD_FAILURE() << "no selector was accepted";
  } catch (const core::error::CommandError& refused) {
    EXPECT_EQ(refused.kind(), core::error::CommandError::Kind::PortForwardFailed);
    EXPECT_EQ(refused.message(), "Service without selector does not support port forwarding");
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
