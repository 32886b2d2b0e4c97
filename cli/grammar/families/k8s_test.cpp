/*
 * Checks the `k8s` tree by parsing full command lines: the words offered at each level, the leaf
 * and record a line ends in, the order of options in help, and the messages for bad lines. The
 * k8s() helper does most of the work by descending two levels, first to the kind and then to the
 * leaf in its variant. The tests need no cluster, because parsing only fills records.
 */
#include "cli/grammar/families/k8s.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using K = K8sCommands;
using test::expect_usage_errors;

// Checks two choices in turn: the kind, resolved by test::leaf, and then the leaf inside it. Both
// types are needed because kinds such as Deployment and Secret share the same leaf types.
template <class Kind, class Leaf>
Leaf k8s(const std::string& line) {
  const auto kind = test::leaf<CliCommands::K8s, Kind>(line);
  // The pointer refers into the local `kind`, so the leaf has to be returned by value. The lookup
  // by type compiles only if Leaf occurs exactly once in the variant.
  const auto* l = std::get_if<Leaf>(&kind.value);
  if (!l) {
    // ADD_FAILURE marks the test as failed without returning, which is why it works in a function
    // that returns a value, where the fatal macros do not compile. The default leaf lets the
    // caller carry on.
    ADD_FAILURE() << line << " chose another leaf";
    return {};
  }
  return *l;
}

TEST(GrammarK8s, TreeInOrder) {
  const auto exit = test::parse_exit("k8s");
  EXPECT_EQ(exit.exit_code, 2);
  // The comparison is ordered, so a new kind must be added here at the same place as its sub call.
  EXPECT_EQ(test::listed_commands(exit.text),
            (std::vector<std::string>{"cluster",       "namespace",     "overview",      "pod",
                                      "deployment",    "service",       "event",         "statefulset",
                                      "daemonset",     "job",           "cronjob",       "replicaset",
                                      "ingress",       "endpoint",      "endpointslice", "networkpolicy",
                                      "configmap",     "secret",        "pvc",           "serviceaccount",
                                      "role",          "rolebinding",   "node",          "pv",
                                      "storageclass",  "clusterrole",   "clusterrolebinding",
                                      "crd",           "api-resource",  "resource",      "help"}));
  // One group of each shape is opened: pods with their extra `logs`, a shared kind without it, and
  // the cluster group.
  EXPECT_EQ(test::listed_commands(test::parse_exit("k8s pod").text),
            (std::vector<std::string>{"list", "get", "logs", "help"}));
  EXPECT_EQ(test::listed_commands(test::parse_exit("k8s deployment").text),
            (std::vector<std::string>{"list", "get", "help"}));
  EXPECT_EQ(test::listed_commands(test::parse_exit("k8s cluster").text),
            (std::vector<std::string>{"list", "current", "use", "help"}));
}

TEST(GrammarK8s, ClusterAndNamespace) {
  k8s<K::Cluster, K8sClusterCommands::List>("k8s cluster list");
  k8s<K::Cluster, K8sClusterCommands::Current>("k8s cluster current");
  // The extra parentheses around the call keep the comma between the template arguments from being
  // read as a macro argument separator.
  EXPECT_EQ((k8s<K::Cluster, K8sClusterCommands::Use>("k8s cluster use prod-cluster").cluster_id), "prod-cluster");
  EXPECT_EQ((static_cast<K8sNamespaceUseArgs>(k8s<K::Namespace, K8sNamespaceCommands::Use>("k8s namespace use dev"))),
            (K8sNamespaceUseArgs{"dev", {}}));
  // An optional equals "c1" only if it holds a value, so this also proves that the option was
  // recorded.
  EXPECT_EQ((k8s<K::Namespace, K8sNamespaceCommands::Current>("k8s namespace current --cluster c1").cluster), "c1");
  EXPECT_EQ((k8s<K::Namespace, K8sNamespaceCommands::List>("k8s namespace list").cluster), std::nullopt);
}

TEST(GrammarK8s, TargetsAndKinds) {
  // `overview` has no second level, so test::leaf is used directly and not through k8s().
  const auto overview = test::leaf<CliCommands::K8s, K::Overview>("k8s overview --namespace prod");
  EXPECT_EQ(static_cast<K8sTargetArgs>(overview), (K8sTargetArgs{{}, "prod"}));

  // The environment's default cluster is the dispatcher's to apply, never the grammar's.
  ::setenv("TIDEWHARF_K8S_CLUSTER", "from-env", 1);
  // With the variable set, the cluster must still come back empty, and `--pretty` must leave no
  // mark on the record. EXPECT does not end the test on failure, so the unsetenv below still runs
  // and the variable does not reach later tests.
  EXPECT_EQ((static_cast<K8sTargetArgs>(k8s<K::Pod, K8sPodCommands::List>("k8s pod list --pretty"))), (K8sTargetArgs{}));
  ::unsetenv("TIDEWHARF_K8S_CLUSTER");

  // Both lines below must give this one record: the options may come before or after the name, in
  // either order, with a space or with `=`.
  const K8sNamedTargetArgs web{"web", {"c1", "prod"}};
  for (const char* line : {"k8s deployment get web --namespace prod --cluster c1",
                           "k8s deployment get --cluster=c1 web --namespace=prod"})
    EXPECT_EQ((static_cast<K8sNamedTargetArgs>(k8s<K::Deployment, K8sNamedResourceCommands::Get>(line))), web);
  // Kinds sharing one record are told apart by the alternative.
  EXPECT_EQ((k8s<K::Configmap, K8sNamedResourceCommands::Get>("k8s configmap get app --namespace web").target.namespace_),
            "web");
  EXPECT_EQ((k8s<K::Pvc, K8sNamedResourceCommands::Get>("k8s pvc get data --namespace web").name), "data");
  EXPECT_EQ((static_cast<K8sClusterNamedTargetArgs>(k8s<K::Node, K8sClusterScopedResourceCommands::Get>(
                "k8s node get worker-a --cluster c"))),
            (K8sClusterNamedTargetArgs{"worker-a", "c"}));
  k8s<K::ApiResource, K8sApiResourceCommands::List>("k8s api-resource list");
  // `--host` is accepted after the leaf although the leaf's record has no field for it; the name
  // must come through unaffected.
  EXPECT_TRUE((k8s<K::Secret, K8sNamedResourceCommands::Get>("k8s secret get s1 --host lab").name == "s1"));
}

TEST(GrammarK8s, LeafRecords) {
  EXPECT_EQ((static_cast<K8sPodLogsArgs>(k8s<K::Pod, K8sPodCommands::Logs>("k8s pod logs p1"))),
            (K8sPodLogsArgs{.name = "p1"}));
  // The 0 must arrive as a present value and not as an absent one, and the free text for
  // --since-time is kept unchanged. In the literal, {{}, "n"} is the target with no cluster.
  EXPECT_EQ((static_cast<K8sPodLogsArgs>(k8s<K::Pod, K8sPodCommands::Logs>(
                "k8s pod logs p1 --namespace n --container c --previous --tail-lines 0 --since-time yesterday "
                "--timestamps"))),
            (K8sPodLogsArgs{"p1", {{}, "n"}, "c", true, 0u, "yesterday", true}));
  // The largest 32-bit unsigned value is accepted; one more is refused in UsageErrors.
  EXPECT_EQ((k8s<K::Pod, K8sPodCommands::Logs>("k8s pod logs p1 --tail-lines 4294967295").tail_lines), 4294967295u);
  EXPECT_EQ((static_cast<K8sEventListArgs>(
                k8s<K::Event, K8sEventCommands::List>("k8s event list --type Warning --involved-kind Pod"))),
            (K8sEventListArgs{{}, "Warning", "Pod"}));
  // The dot in the resource name is ordinary text, so the argument stays one string.
  EXPECT_EQ((static_cast<K8sGenericResourceListArgs>(
                k8s<K::Resource, K8sGenericResourceCommands::List>("k8s resource list deployments.apps"))),
            (K8sGenericResourceListArgs{"deployments.apps", {}}));
  EXPECT_EQ((static_cast<K8sGenericResourceYamlArgs>(
                k8s<K::Resource, K8sGenericResourceCommands::Yaml>("k8s resource yaml deployments web"))),
            (K8sGenericResourceYamlArgs{"deployments", "web", {}, false}));
}

TEST(GrammarK8s, HelpOrderOfLeafOptions) {
  const auto help = test::parse_exit("k8s pod logs --help").text;
  // The search starts at the positional, and each option is then looked for from the previous hit
  // onwards. An option listed too early is therefore not found, which turns a wrong order into a
  // failure.
  std::size_t at = help.find("<NAME>");
  for (const char* option : {"--cluster", "--namespace", "--container", "--previous", "--tail-lines", "--since-time",
                             "--timestamps"}) {
    const auto next = help.find(option, at);
    // ASSERT stops the test here, because going on would start the next search from npos and fail
    // for each option after it.
    ASSERT_NE(next, std::string::npos) << option;
    at = next;
  }
  const auto events = test::parse_exit("k8s event list --help").text;
  // The embedded target's options come before the leaf's own, and `--type` shows its value under
  // the field's name.
  EXPECT_LT(events.find("--namespace"), events.find("--type <EVENT_TYPE>"));
  EXPECT_LT(events.find("--type"), events.find("--involved-kind"));
}

TEST(GrammarK8s, UsageErrors) {
  // Plurals, abbreviations and other spellings of a kind are unknown words, not aliases. Target
  // options belong to the leaf, so `--cluster` before `pod list` fails, as does `--namespace` on
  // cluster-wide kinds. 4294967296 is one past the 32-bit limit and gets a different message from
  // text that is not a number, and `--previous true` fails because a flag leaves the word over as
  // a stray argument.
  expect_usage_errors({
      {"k8s pods list", "unrecognized subcommand 'pods'"},
      {"k8s po list", "unrecognized subcommand 'po'"},
      {"k8s stateful-set list", "unrecognized subcommand"},
      {"k8s api-resources list", "unrecognized subcommand"},
      {"k8s api_resource list", "unrecognized subcommand"},
      {"k8s ns list", "unrecognized subcommand 'ns'"},
      {"k8s overview list", "unexpected argument 'list' found"},
      {"k8s cluster use", "<CLUSTER_ID>"},
      {"k8s cluster list --cluster c1", "unexpected argument '--cluster' found"},
      {"k8s cluster use a --cluster b", "unexpected argument '--cluster' found"},
      {"k8s --cluster c1 pod list", "unexpected argument '--cluster' found"},
      {"k8s event get e1", "unrecognized subcommand 'get'"},
      {"k8s api-resource get x", "unrecognized subcommand 'get'"},
      {"k8s resource get x y", "unrecognized subcommand 'get'"},
      {"k8s deployment logs d1", "unrecognized subcommand 'logs'"},
      {"k8s pv list --namespace x", "unexpected argument '--namespace' found"},
      {"k8s crd get c --namespace x", "unexpected argument '--namespace' found"},
      {"k8s pod list -c c1", "unexpected argument '-c' found"},
      {"k8s namespace use", "<NAMESPACE>"},
      {"k8s pod logs p1 --tail-lines 4294967296", "number too large to fit in target type"},
      {"k8s pod logs p1 --tail-lines=-1", "invalid digit found in string"},
      {"k8s pod logs p1 --tail-lines ten", "invalid digit found in string"},
      {"k8s pod logs p1 --previous true", "unexpected argument 'true' found"},
      {"k8s event list --event-type Warning", "unexpected argument '--event-type' found"},
      {"k8s resource yaml deployments", "<NAME>"},
      {"k8s pod list --cluster a --cluster b", "cannot be used multiple times"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
