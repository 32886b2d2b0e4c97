// The generic resource list and YAML on the API stand-in: the checks before
// any request, the discovery that comes first, and the redaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

#include "core/k8s/k8s_call_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using ::testing::HasSubstr;

// The ConfigMap values are quoted texts that plain YAML would read as a number, a boolean, null or
// a float, with `fast` as the harmless one. The Secret carries a value in each of `data`,
// `stringData` and the annotations, and a label that must survive redaction.
constexpr const char* kGenericSeed = R"(apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: shop, labels: {app: cart}}
data: {count: "123", flag: "true", empty: "", mode: fast, version: "1.10"}
---
apiVersion: v1
kind: Secret
metadata: {name: login, namespace: shop, labels: {app: cart}, annotations: {owner: ops}}
type: Opaque
data: {password: c2VjcmV0}
stringData: {token: abc}
)";

// One custom resource definition of a single version.
std::string crd_yaml(const std::string& group, const std::string& plural, const std::string& kind,
                     const std::string& scope, const std::string& version, bool served) {
  // The definition's name is plural, dot, group, as Kubernetes requires: `widgets` and
  // `example.com` give `widgets.example.com`. The singular is the plural less its last letter, so
  // only plurals with a bare final `s` fit. The text ends in a newline, so definitions can be
  // joined with a `---` line.
  return "apiVersion: apiextensions.k8s.io/v1\nkind: CustomResourceDefinition\nmetadata: {name: " + plural + "." +
         group + "}\nspec:\n  group: " + group + "\n  scope: " + scope + "\n  names: {plural: " + plural +
         ", singular: " + plural.substr(0, plural.size() - 1) + ", kind: " + kind + ", listKind: " + kind +
         "List}\n  versions: [{name: " + version + ", served: " + (served ? "true" : "false") +
         ", storage: true, schema: {openAPIV3Schema: {type: object}}}]\n";
}

class GenericResourceOps : public K8sCallTest {
 protected:
  void SetUp() override {
    K8sCallTest::SetUp();
    seed_for_cases(kGenericSeed);
  }
  nlohmann::json list(const std::string& id, std::optional<std::string> ns) {
    return call(Operation::list_resource, ipc::K8sResourceListParams{"kubeconfig:standin", id, std::move(ns)});
  }
  nlohmann::json yaml(const std::string& id, std::optional<std::string> ns, const std::string& name) {
    return call(Operation::get_resource_yaml, ipc::K8sResourceYamlParams{"kubeconfig:standin", id, std::move(ns), name});
  }
  std::string yaml_failure(const std::string& id, std::optional<std::string> ns, const std::string& name) {
    return failure(Operation::get_resource_yaml,
                   ipc::K8sResourceYamlParams{"kubeconfig:standin", id, std::move(ns), name});
  }
};

TEST_F(GenericResourceOps, IdsAndNamespacesAreCheckedBeforeAnyRequest) {
  // The rows cover a missing and an empty namespace for a namespaced kind, a namespace for a
  // cluster-scoped one, a short name that earns a hint, and a version outside the table that earns
  // none.
  struct Case {
    std::string id;
    std::optional<std::string> ns;
    std::string failure;
  } cases[] = {
      {"pods.core/v1", std::nullopt, "invalid_param: invalid param: namespace is required for namespaced resource `pods.core/v1`"},
      {"configmaps.core/v1", "", "invalid_param: invalid param: namespace is required for namespaced resource `configmaps.core/v1`"},
      {"nodes.core/v1", "default", "invalid_param: invalid param: namespace is not allowed for cluster-scoped resource `nodes.core/v1`"},
      {"secret", "shop", "invalid_param: invalid param: unsupported Kubernetes resource `secret`; use canonical resource ID `secrets.core/v1`"},
      {"pods.core/v1beta1", "shop", "invalid_param: invalid param: unsupported Kubernetes resource `pods.core/v1beta1`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(Operation::list_resource, ipc::K8sResourceListParams{"kubeconfig:standin", c.id, c.ns}), c.failure);
    // The object name `x` does not matter, as the call fails before it is used.
    EXPECT_EQ(yaml_failure(c.id, c.ns, "x"), c.failure);
  }
  EXPECT_TRUE(targets().empty());
}

TEST_F(GenericResourceOps, ListsWholeObjectsAfterASequentialDiscovery) {
  auto pods = list("pods.core/v1", "shop");
  ASSERT_EQ(pods["items"].size(), 1u);
  EXPECT_EQ(pods["items"][0]["metadata"]["name"], "cart");
  EXPECT_EQ(pods["items"][0]["spec"]["nodeName"], "node-1");
  EXPECT_EQ(pods["forbidden"], false);
  auto log = targets();
  // Four is the least that holds the three discovery paths checked below and the list itself. Only
  // the first and last places are fixed; the order between them is left open.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log.front(), "GET /apis");
  EXPECT_THAT(log, ::testing::Contains("GET /apis/apps/v1"));
  EXPECT_THAT(log, ::testing::Contains("GET /api"));
  EXPECT_THAT(log, ::testing::Contains("GET /api/v1"));
  EXPECT_EQ(log.back(), "GET /api/v1/namespaces/shop/pods");
  // At most one request was open at a time, which is what makes the discovery sequential.
  EXPECT_EQ(standin().highest_in_flight(), 1);

  // "all" is a namespace like any other here; cluster-scoped ids list the
  // whole cluster.
  standin().clear_requests();
  // No namespace has the name `all`, so the list is empty. Were it taken as a wish for every
  // namespace, the pod `cart` would appear.
  EXPECT_EQ(list("pods.core/v1", "all")["items"], nlohmann::json::array());
  EXPECT_EQ(targets().back(), "GET /api/v1/namespaces/all/pods");
  standin().clear_requests();
  list("storageclasses.storage.k8s.io/v1", std::nullopt);
  EXPECT_EQ(targets().back(), "GET /apis/storage.k8s.io/v1/storageclasses");

  // Secret values never leave; keys, type and labels do.
  auto secrets = list("secrets.core/v1", "shop");
  ASSERT_EQ(secrets["items"].size(), 1u);
  const auto& secret = secrets["items"][0];
  EXPECT_EQ(secret["data"], nlohmann::json::parse(R"({"password":"<REDACTED>"})"));
  EXPECT_EQ(secret["stringData"], nlohmann::json::parse(R"({"token":"<REDACTED>"})"));
  EXPECT_EQ(secret["metadata"]["annotations"], nlohmann::json::parse(R"({"owner":"<REDACTED>"})"));
  EXPECT_EQ(secret["metadata"]["labels"], nlohmann::json::parse(R"({"app":"cart"})"));
  EXPECT_EQ(secret["type"], "Opaque");
  // Searching the whole reply also catches the value in places the field checks above do not look,
  // such as another annotation.
  EXPECT_THAT(secrets.dump(), ::testing::Not(HasSubstr("c2VjcmV0")));

  // The rule denies only `list` on this resource, so the discovery still succeeds and the refusal
  // comes from the list request.
  standin().api().add_deny_rule({.verb = "list", .resource = "configmaps"});
  EXPECT_EQ(list("configmaps.core/v1", "shop"), nlohmann::json::parse(R"({"items":[],"forbidden":true,"truncated":false})"));
}

TEST_F(GenericResourceOps, AGroupPreferringAnotherVersionDoesNotServeTheId) {
  // A served v1beta1 of the group (a custom kind), then preferred.
  standin().seed_yaml(crd_yaml("apps", "widgets", "Widget", "Namespaced", "v1beta1", true));

  // With v1 still preferred the id resolves, which shows that the failure below comes from the
  // change of preference and not from the added definition.
  EXPECT_EQ(list("deployments.apps/v1", "shop")["items"].size(), 1u);
  standin().api().prefer_version("apps", "v1beta1");
  standin().clear_requests();
  EXPECT_EQ(failure(Operation::list_resource, ipc::K8sResourceListParams{"kubeconfig:standin", "deployments.apps/v1", "shop"}),
            "other_error: Kubernetes API resource `deployments.apps/v1` is not available in this cluster");
  // The call must stop at the discovery, with no request for the deployments themselves.
  for (const auto& t : targets()) EXPECT_THAT(t, ::testing::Not(HasSubstr("/deployments")));
}

TEST_F(GenericResourceOps, YamlReadsBackAsTheObject) {
  auto reply = yaml("configmaps.core/v1", "shop", "settings");
  EXPECT_EQ(reply["forbidden"], false);
  EXPECT_EQ(reply["truncated"], false);
  const std::string text = reply["yaml"];
  EXPECT_EQ(text.rfind("apiVersion: v1\n", 0), 0u) << text;
  EXPECT_THAT(text, HasSubstr("mode: fast"));
  // Texts YAML would read as numbers, booleans or null stay texts.
  const YAML::Node node = YAML::Load(text);
  // yaml-cpp gives a quoted scalar the tag `!` and a plain one `?`, so this checks the quotes
  // themselves. The `as<std::string>` checks below would pass for an unquoted 123 as well.
  for (const char* key : {"count", "flag", "empty", "version"}) {
    EXPECT_EQ(node["data"][key].Tag(), "!") << key << "\n" << text;
  }
  EXPECT_EQ(node["data"]["count"].as<std::string>(), "123");
  EXPECT_EQ(node["data"]["version"].as<std::string>(), "1.10");
  EXPECT_EQ(node["data"]["empty"].as<std::string>(), "");

  // The YAML operation redacts with a call of its own, so the list test does not cover it.
  const std::string secret = yaml("secrets.core/v1", "shop", "login")["yaml"];
  EXPECT_THAT(secret, ::testing::Not(HasSubstr("c2VjcmV0")));
  EXPECT_EQ(YAML::Load(secret)["data"]["password"].as<std::string>(), "<REDACTED>");

  EXPECT_THAT(yaml_failure("configmaps.core/v1", "shop", "gone"), HasSubstr("other_error: ApiError: configmaps \"gone\" not found"));
  // A refused read is an error, where a refused list is an empty reply with `forbidden` true.
  standin().api().add_deny_rule({.verb = "get", .resource = "configmaps"});
  EXPECT_THAT(yaml_failure("configmaps.core/v1", "shop", "settings"), HasSubstr("other_error: ApiError: "));
}

}  // namespace
}  // namespace tidewharf::core::k8s

namespace tidewharf::core::k8s {
namespace {


// Seeds two definitions that differ in what counts here: `widgets` has a served version, `gadgets`
// has none. Both exist as objects, so a missing `gadgets` row can only come from the join with the
// discovery.
class CrdOps : public K8sCallTest {
 protected:
  void SetUp() override {
    K8sCallTest::SetUp();
    seed_for_cases(crd_yaml("example.com", "widgets", "Widget", "Namespaced", "v1", true) + "---\n" +
                   crd_yaml("example.org", "gadgets", "Gadget", "Cluster", "v1", false));
  }
};

TEST_F(CrdOps, RowsOfTheDefinitionsTheDiscoveryServes) {
  auto listed = call(Operation::list_crds, ipc::K8sClusterOnlyParams{"kubeconfig:standin"});
  auto log = targets();
  // The definitions are listed before the discovery starts; the refusal check further down depends
  // on this order.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "GET /apis/apiextensions.k8s.io/v1/customresourcedefinitions");
  EXPECT_EQ(log[1], "GET /apis");
  ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
  const auto& row = listed["items"][0];
  EXPECT_EQ(row["name"], "widgets.example.com");
  EXPECT_EQ(row["apiVersion"], "example.com/v1");
  EXPECT_THAT(row["verbs"].get<std::vector<std::string>>(), ::testing::IsSupersetOf({"get", "list"}));

  EXPECT_EQ(call(Operation::get_crd, ipc::K8sClusterNameParams{"kubeconfig:standin", "widgets.example.com"})["kind"],
            "Widget");
  // The definition itself is found; it is the missing row that becomes the error, under the name
  // that was asked for.
  EXPECT_EQ(failure(Operation::get_crd, ipc::K8sClusterNameParams{"kubeconfig:standin", "gadgets.example.org"}),
            "other_error: Kubernetes API resource `gadgets.example.org` is not available in this cluster");

  // Both verbs are denied because the two operations read the definitions differently: one lists,
  // the other gets by name.
  standin().api().add_deny_rule({.verb = "list", .resource = "customresourcedefinitions"});
  standin().api().add_deny_rule({.verb = "get", .resource = "customresourcedefinitions"});
  standin().clear_requests();
  EXPECT_EQ(call(Operation::list_crds, ipc::K8sClusterOnlyParams{"kubeconfig:standin"}),
            nlohmann::json::parse(R"({"items":[],"forbidden":true,"truncated":false})"));
  EXPECT_EQ(targets().size(), 1u) << "no discovery after a refused list";
  EXPECT_THAT(failure(Operation::get_crd, ipc::K8sClusterNameParams{"kubeconfig:standin", "widgets.example.com"}),
              ::testing::StartsWith("other_error: ApiError: "));
}

}  // namespace
}  // namespace tidewharf::core::k8s
