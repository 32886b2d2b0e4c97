/*
 * Checks what plan_k8s_command decides for a `k8s` command line, with no daemon running: either an
 * RPC with its parameters and output form, or a local answer with the settings to save. The words
 * pass through the grammar parser, and the parsed command goes to the planner together with a fake
 * settings source in place of the file and the environment. The fake counts its loads and can be
 * made to throw, which shows the commands that must leave the settings unread. Cluster resolution
 * and the extraction of yaml text are also called directly.
 */
#include "cli/commands/k8s.hpp"

#include <gtest/gtest.h>

#include "cli/cli_error.hpp"
#include "cli/grammar/test_support.hpp"
#include "json/writer.hpp"

namespace tidewharf::cli::commands {
namespace {

using grammar::test::parse_ok;
using grammar::test::words;

// Settings with a sticky cluster "c1" whose sticky namespace is "ns1", and
// a count of how often the file was loaded.
struct K8sFakeSettings {
  // Filled by position: no sticky host, the sticky cluster, then the namespace map. c2 has its own
  // entry so that a change of cluster shows in the namespace (ns2 instead of ns1). c3 and c7 have
  // none and plan with "default".
  CliConfig config{std::nullopt, std::string("c1"), {{"c1", "ns1"}, {"c2", "ns2"}}};
  std::optional<std::string> env;
  int loads = 0;
  bool malformed = false;

  // The loader captures `this`, so the fake must outlive the returned settings, and changes to
  // `config` or `malformed` still take effect later. `env` is copied here, so a test sets it
  // before planning.
  K8sSettings settings() {
    return {[this] {
              // Counted before the throw, so a count of zero means the loader was not called at
              // all, not merely that it failed.
              ++loads;
              if (malformed) throw CliError::json("expected value at line 1 column 1");
              return config;
            },
            env};
  }
};

// A line that parses to another command throws std::runtime_error, which the tests' CliError
// handlers do not catch, so a mistaken test line cannot pass for a refusal. `k8s` points into
// `cli`, which stays alive until the plan is built.
K8sPlan k8s_plan_of(const std::vector<std::string>& args, K8sFakeSettings& fake) {
  const auto cli = parse_ok(args);
  const auto* k8s = std::get_if<grammar::CliCommands::K8s>(&cli.command.value);
  if (k8s == nullptr) throw std::runtime_error("not a k8s command");
  return plan_k8s_command(*k8s, fake.settings());
}

K8sPlannedCall k8s_call_of(const std::vector<std::string>& args, K8sFakeSettings& fake) {
  auto plan = k8s_plan_of(args, fake);
  if (!std::holds_alternative<K8sPlannedCall>(plan)) throw std::runtime_error("not a call");
  return std::get<K8sPlannedCall>(plan);
}

// Cases that need an empty argument, such as `--namespace ""`, spell out the whole vector instead
// of using this helper.
std::vector<std::string> k8s_words(const std::string& line) {
  auto out = words(line);
  out.insert(out.begin(), "k8s");
  return out;
}

// Parameters are compared as written text, so an extra, missing or null member fails the case.
// Options not given are left out: `pod logs web` sends just clusterId, namespace and podName. An
// empty `--namespace` is sent as an empty string and does not fall back to ns1.
TEST(K8sCommandPlans, EachCallSendsItsMethodAndParameters) {
  struct Case {
    std::vector<std::string> args;
    std::string rpc;
    std::string params;
    // Rows that name no output expect Json. One of them is `resource yaml ... --json`, which calls
    // the same RPC as the plain form but is not printed as yaml text.
    K8sOutput output = K8sOutput::Json;
  };
  // The tail-lines value is the largest unsigned 32-bit number and has to arrive positive and
  // unrounded. `nodes.core/v1` with c2 sends no namespace although ns2 is stored for c2, because
  // the resource is cluster-scoped.
  const std::vector<Case> cases = {
      {k8s_words("cluster list"), "k8s_list_clusters", "{}"},
      {k8s_words("namespace list"), "k8s_list_namespaces", R"({"clusterId":"c1"})", K8sOutput::TextLines},
      {k8s_words("overview"), "k8s_get_overview", R"({"clusterId":"c1","namespace":"ns1"})"},
      {k8s_words("overview --cluster c3"), "k8s_get_overview", R"({"clusterId":"c3","namespace":"default"})"},
      {k8s_words("pod list --cluster c2"), "k8s_list_pods", R"({"clusterId":"c2","namespace":"ns2"})"},
      {k8s_words("pod list --namespace all"), "k8s_list_pods", R"({"clusterId":"c1","namespace":"all"})"},
      {{"k8s", "pod", "list", "--namespace", ""}, "k8s_list_pods", R"({"clusterId":"c1","namespace":""})"},
      {k8s_words("pod get web"), "k8s_describe_pod", R"({"clusterId":"c1","name":"web","namespace":"ns1"})"},
      {k8s_words("pod logs web"), "k8s_fetch_pod_logs", R"({"clusterId":"c1","namespace":"ns1","podName":"web"})"},
      {k8s_words("pod logs web --container c --previous --tail-lines 4294967295 --since-time 2026-01-01T00:00:00Z "
                 "--timestamps"),
       "k8s_fetch_pod_logs",
       R"({"clusterId":"c1","container":"c","namespace":"ns1","podName":"web","previous":true,)"
       R"("sinceTime":"2026-01-01T00:00:00Z","tailLines":4294967295,"timestamps":true})"},
      {k8s_words("event list"), "k8s_list_events", R"({"clusterId":"c1","namespace":"ns1"})"},
      {k8s_words("event list --type Warning --involved-kind Pod --namespace x"), "k8s_list_events",
       R"({"clusterId":"c1","eventType":"Warning","involvedKind":"Pod","namespace":"x"})"},
      {k8s_words("api-resource list"), "k8s_list_api_resources", R"({"clusterId":"c1"})"},
      {k8s_words("resource list pods.core/v1"), "k8s_list_resource",
       R"({"apiResource":"pods.core/v1","clusterId":"c1","namespace":"ns1"})"},
      {k8s_words("resource list nodes.core/v1 --cluster c2"), "k8s_list_resource",
       R"({"apiResource":"nodes.core/v1","clusterId":"c2"})"},
      {k8s_words("resource yaml deployments.apps/v1 web --namespace shop"), "k8s_get_resource_yaml",
       R"({"apiResource":"deployments.apps/v1","clusterId":"c1","name":"web","namespace":"shop"})", K8sOutput::Yaml},
      {k8s_words("resource yaml storageclasses.storage.k8s.io/v1 fast --json"), "k8s_get_resource_yaml",
       R"({"apiResource":"storageclasses.storage.k8s.io/v1","clusterId":"c1","name":"fast"})"},
  };
  for (const auto& c : cases) {
    K8sFakeSettings fake;
    const auto call = k8s_call_of(c.args, fake);
    SCOPED_TRACE(c.rpc + " " + c.params);
    EXPECT_EQ(call.call.rpc, c.rpc);
    EXPECT_EQ(json::write(call.call.params), c.params);
    EXPECT_FALSE(call.call.confirm);
    EXPECT_EQ(call.output, c.output);
  }
}

// The kind words and the methods each calls, namespaced ones with the
// resolved namespace and cluster-scoped ones without any.
TEST(K8sCommandPlans, KindWordsCallTheirListAndGetMethods) {
  struct Kind {
    std::string word;
    std::string list;
    std::string get;
    // True unless a row says otherwise; the last six kinds are cluster-scoped and pass false.
    bool namespaced = true;
  };
  const std::vector<Kind> kinds = {
      {"deployment", "k8s_list_deployments", "k8s_get_deployment"},
      {"service", "k8s_list_services", "k8s_get_service"},
      {"statefulset", "k8s_list_stateful_sets", "k8s_get_stateful_set"},
      {"daemonset", "k8s_list_daemon_sets", "k8s_get_daemon_set"},
      {"job", "k8s_list_jobs", "k8s_get_job"},
      {"cronjob", "k8s_list_cron_jobs", "k8s_get_cron_job"},
      {"replicaset", "k8s_list_replica_sets", "k8s_get_replica_set"},
      {"ingress", "k8s_list_ingresses", "k8s_get_ingress"},
      {"endpoint", "k8s_list_endpoints", "k8s_get_endpoint"},
      {"endpointslice", "k8s_list_endpoint_slices", "k8s_get_endpoint_slice"},
      {"networkpolicy", "k8s_list_network_policies", "k8s_get_network_policy"},
      {"configmap", "k8s_list_config_maps", "k8s_get_config_map"},
      {"secret", "k8s_list_secrets", "k8s_get_secret"},
      {"pvc", "k8s_list_pvcs", "k8s_get_pvc"},
      {"serviceaccount", "k8s_list_service_accounts", "k8s_get_service_account"},
      {"role", "k8s_list_roles", "k8s_get_role"},
      {"rolebinding", "k8s_list_role_bindings", "k8s_get_role_binding"},
      {"node", "k8s_list_nodes", "k8s_get_node", false},
      {"pv", "k8s_list_pvs", "k8s_get_pv", false},
      {"storageclass", "k8s_list_storage_classes", "k8s_get_storage_class", false},
      {"clusterrole", "k8s_list_cluster_roles", "k8s_get_cluster_role", false},
      {"clusterrolebinding", "k8s_list_cluster_role_bindings", "k8s_get_cluster_role_binding", false},
      {"crd", "k8s_list_crds", "k8s_get_crd", false},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.word);
    K8sFakeSettings fake;
    // No flags here, so c1 and ns1 can come only from the settings. A cluster-scoped kind must
    // drop the stored ns1.
    const auto listed = k8s_call_of(k8s_words(kind.word + " list"), fake);
    EXPECT_EQ(listed.call.rpc, kind.list);
    EXPECT_EQ(json::write(listed.call.params),
              kind.namespaced ? R"({"clusterId":"c1","namespace":"ns1"})" : R"({"clusterId":"c1"})");
    // c9 and n appear nowhere in the fake settings, so finding them in the parameters shows that
    // the flags were used. The namespace flag is added for namespaced kinds only.
    const auto got = k8s_call_of(
        k8s_words(kind.word + " get x --cluster c9" + (kind.namespaced ? " --namespace n" : "")), fake);
    EXPECT_EQ(got.call.rpc, kind.get);
    EXPECT_EQ(json::write(got.call.params), kind.namespaced ? R"({"clusterId":"c9","name":"x","namespace":"n"})"
                                                            : R"({"clusterId":"c9","name":"x"})");
  }
}

TEST(K8sCommandPlans, ClusterComesFromFlagThenEnvironmentThenStickyChoice) {
  EXPECT_EQ(resolve_k8s_cluster("f", "e", "s"), "f");
  EXPECT_EQ(resolve_k8s_cluster(std::nullopt, "e", "s"), "e");
  EXPECT_EQ(resolve_k8s_cluster(std::nullopt, std::nullopt, "s"), "s");
  // Presence decides, not content: an empty flag still wins over "e" and "s" and is returned as it
  // is.
  EXPECT_EQ(resolve_k8s_cluster(std::string(), "e", "s"), "");

  K8sFakeSettings fake;
  fake.env = "c2";
  // The environment's cluster takes its own sticky namespace.
  EXPECT_EQ(json::write(k8s_call_of(k8s_words("pod list"), fake).call.params),
            R"({"clusterId":"c2","namespace":"ns2"})");
  // The flag beats the environment's c2, and the namespace follows the cluster finally chosen, so
  // it is ns1 and not ns2.
  EXPECT_EQ(json::write(k8s_call_of(k8s_words("pod list --cluster c1"), fake).call.params),
            R"({"clusterId":"c1","namespace":"ns1"})");
  // Reports the cluster that commands would use, here c2 from the environment although c1 is the
  // sticky one. Nothing is saved, so the override does not reach the settings file.
  const auto current = std::get<K8sLocalAnswer>(k8s_plan_of(k8s_words("cluster current"), fake));
  EXPECT_EQ(json::write(current.reply), R"({"clusterId":"c2"})");
  EXPECT_FALSE(current.save);

  K8sFakeSettings none;
  // The namespace entries for c1 and c2 remain, which shows that they are not taken as a choice of
  // cluster. `namespace use x` is refused as well, since its entry is stored under a cluster.
  none.config.sticky_k8s_cluster.reset();
  for (const auto& line : {"pod list", "cluster current", "namespace current", "namespace use x", "node list"}) {
    try {
      (void)k8s_plan_of(k8s_words(line), none);
      ADD_FAILURE() << line << " planned without a cluster";
    } catch (const CliError& e) {
      EXPECT_EQ(e.code(), "other_error") << line;
      EXPECT_STREQ(e.what(), "no Kubernetes cluster selected; pass --cluster or run `tidewharf k8s cluster use`");
    }
  }
  // The cluster list needs no cluster, nor the settings file.
  none.malformed = true;
  // Clears what the loop above counted, so that the check below covers the cluster list alone.
  none.loads = 0;
  EXPECT_EQ(k8s_call_of(k8s_words("cluster list"), none).call.rpc, "k8s_list_clusters");
  EXPECT_EQ(none.loads, 0);
}

TEST(K8sCommandPlans, StickyChoicesAreSavedAsTypedAndPrintedInOrder) {
  K8sFakeSettings fake;
  // A saved config replaces the settings as a whole, so the host is set here to show that choosing
  // a cluster carries the other fields along.
  fake.config.sticky_host = "h1";
  auto use = std::get<K8sLocalAnswer>(k8s_plan_of(k8s_words("cluster use K3D-Dev "), fake));
  ASSERT_TRUE(use.save);
  EXPECT_EQ(use.save->sticky_k8s_cluster, "K3D-Dev");
  EXPECT_EQ(use.save->sticky_k8s_namespaces, fake.config.sticky_k8s_namespaces);
  EXPECT_EQ(use.save->sticky_host, "h1");
  EXPECT_EQ(json::write(use.reply), R"({"clusterId":"K3D-Dev"})");

  // With --cluster the namespace goes under that cluster; the sticky
  // cluster stays.
  auto ns = std::get<K8sLocalAnswer>(k8s_plan_of(k8s_words("namespace use shop --cluster c3"), fake));
  ASSERT_TRUE(ns.save);
  EXPECT_EQ(ns.save->sticky_k8s_cluster, "c1");
  EXPECT_EQ(ns.save->sticky_k8s_namespaces.at("c3"), "shop");
  EXPECT_EQ(ns.save->sticky_k8s_namespaces.at("c1"), "ns1");
  EXPECT_EQ(json::write(ns.reply), R"({"clusterId":"c3","namespace":"shop"})");
  // Printed as built: the cluster before the namespace.
  EXPECT_EQ(ns.reply.dump(), R"({"clusterId":"c3","namespace":"shop"})");

  // Earlier plans left no trace: the loader returns a copy of `fake.config` and planning only
  // proposes a save. With no flag the entry changed is that of the sticky c1, from ns1 to
  // kube-system.
  auto replaced = std::get<K8sLocalAnswer>(k8s_plan_of(k8s_words("namespace use kube-system"), fake));
  EXPECT_EQ(replaced.save->sticky_k8s_namespaces.at("c1"), "kube-system");

  // c7 has no stored namespace, so the fallback is reported, but it is not written to the
  // settings.
  const auto current = std::get<K8sLocalAnswer>(k8s_plan_of(k8s_words("namespace current --cluster c7"), fake));
  EXPECT_FALSE(current.save);
  EXPECT_EQ(current.reply.dump(), R"({"clusterId":"c7","namespace":"default"})");
}

// The settings are malformed in the table cases, so reading them too early would give json_error
// in place of the expected message, and the load count would no longer be zero.
TEST(K8sCommandPlans, ResourceIdsAreCheckedBeforeTheSettingsAreRead) {
  struct Case {
    std::string line;
    std::string message;
  };
  // Ids are matched exactly, including case. Only `pods` gets the hint to a canonical id; `pod`,
  // `deployments` and `Pods.core/v1` are refused without one.
  const std::vector<Case> cases = {
      {"resource list pods", "unsupported Kubernetes resource `pods`; use canonical resource ID `pods.core/v1`"},
      {"resource yaml pods web", "unsupported Kubernetes resource `pods`; use canonical resource ID `pods.core/v1`"},
      {"resource list Pods.core/v1", "unsupported Kubernetes resource `Pods.core/v1`"},
      {"resource list deployments", "unsupported Kubernetes resource `deployments`"},
      {"resource list pod", "unsupported Kubernetes resource `pod`"},
      {"resource list nodes.core/v1 --namespace x",
       "namespace is not allowed for cluster-scoped resource `nodes.core/v1`"},
      {"resource yaml crd.x/v1 a", "unsupported Kubernetes resource `crd.x/v1`"},
  };
  for (const auto& c : cases) {
    K8sFakeSettings fake;
    fake.malformed = true;
    try {
      (void)k8s_plan_of(k8s_words(c.line), fake);
      ADD_FAILURE() << c.line << " was accepted";
    } catch (const CliError& e) {
      EXPECT_EQ(e.code(), "other_error") << c.line;
      EXPECT_EQ(std::string(e.what()), c.message) << c.line;
    }
    EXPECT_EQ(fake.loads, 0) << c.line;
  }
  // An empty namespace flag counts as given.
  K8sFakeSettings fake;
  EXPECT_THROW((void)k8s_plan_of({"k8s", "resource", "list", "pv.core/v1", "--namespace", ""}, fake), CliError);
  EXPECT_THROW((void)k8s_plan_of({"k8s", "resource", "list", "persistentvolumes.core/v1", "--namespace", ""}, fake),
               CliError);
  // Past the id check, a malformed file fails the command.
  fake.malformed = true;
  try {
    (void)k8s_plan_of(k8s_words("resource list pods.core/v1"), fake);
    ADD_FAILURE() << "planned with a malformed settings file";
  } catch (const CliError& e) {
    // The loader's own code comes through unchanged; other_error here would mean that the id had
    // been refused instead.
    EXPECT_EQ(e.code(), "json_error");
  }
}

TEST(K8sCommandPlans, YamlTextIsTheReplysYamlString) {
  // The result refers into the reply, so the temporary reply must live until the comparison is
  // done, which it does within one full expression.
  EXPECT_EQ(k8s_yaml_text(nlohmann::json{{"yaml", "a: 1\n"}, {"other", 2}}), "a: 1\n");
  // No member, a number, a reply that is not an object, and a null must all end in the same
  // CliError. An exception of the JSON library itself would escape the handler below and fail the
  // test.
  for (const auto& reply : {nlohmann::json::object(), nlohmann::json{{"yaml", 1}}, nlohmann::json("a: 1"),
                            nlohmann::json{{"yaml", nullptr}}}) {
    try {
      (void)k8s_yaml_text(reply);
      ADD_FAILURE() << reply.dump();
    } catch (const CliError& e) {
      EXPECT_EQ(e.code(), "other_error");
      EXPECT_STREQ(e.what(), "k8s_get_resource_yaml response is missing yaml");
    }
  }
}

}  // namespace
}  // namespace tidewharf::cli::commands
