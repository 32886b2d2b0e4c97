// The commands on any resource type, through the handler on the Kubernetes
// API stand-in: discovery and the type rows, the objects of one type, the
// generic delete, and the YAML export, dry run and apply (checked against
// Debian's kubectl where it reads what we write).

#include "gui/commands/k8s/any_resource.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/k8s/yaml_value.hpp"
#include "gui/commands/k8s/k8s_command_test_support.hpp"
#include "testing/kube_api/kubectl_fixture.hpp"
#include "testing/kube_api/standin.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using ::tidewharf::testing::kube_api::Fault;
using ::tidewharf::testing::kube_api::RequestRecord;
using ::tidewharf::testing::kube_api::Resource;

const char* const kCluster = "c1";

// Sets the id over whatever the arguments held, so a test that needs a wrong or absent clusterId
// has to call the runtime directly.
json with_cluster(json args) {
  args["clusterId"] = kCluster;
  return args;
}

class K8sAnyResource : public test_support::K8sStandinSuite {
 protected:
  // Tests rely on these exact objects: "web-1" and "dns" are the pods expected across namespaces,
  // and "settings" lists b before a so that an export can show sorted keys.
  void SetUp() override {
    connect_standin(kCluster);
    for (const char* object : {
             R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"shop"}})",
             R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop"},
                 "spec":{"containers":[{"name":"web","image":"nginx:1"}]}})",
             R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"dns","namespace":"kube-system"},
                 "spec":{"containers":[{"name":"dns","image":"dns:1"}]}})",
             R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"},
                 "spec":{"replicas":1,"selector":{"matchLabels":{"app":"web"}},
                 "template":{"metadata":{"labels":{"app":"web"}},"spec":{"containers":[{"name":"web","image":"nginx:1"}]}}}})",
             R"({"apiVersion":"v1","kind":"Node","metadata":{"name":"node-a"}})",
             R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"settings","namespace":"shop",
                 "labels":{"app":"web"}},"data":{"b":"2","a":"1"}})",
             R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"ClusterRole","metadata":{"name":"viewer"},
                 "rules":[]})",
         })
      standin().seed(json::parse(object));
    // Emptied last, so that a test's counts start from its own commands.
    standin().clear_requests();
  }


  void serve(Resource resource) {
    std::lock_guard lock(standin().api().mutex());
    standin().api().resources().add(std::move(resource));
  }
  // Equal values before and after a command show that it wrote nothing, whichever object it might
  // have touched.
  std::uint64_t store_revision() {
    std::lock_guard lock(standin().api().mutex());
    return standin().api().store().revision();
  }

  // Expects the command to succeed and parses its text, so a command that answers null compares
  // equal to nullptr.
  json answer(const std::string& command, json args) {
    return json::parse(runtime_.resolved_text(command, with_cluster(std::move(args))));
  }
  json refused(const std::string& command, json args) { return refusal(command, with_cluster(std::move(args))); }

  // Keeps the order of the log. Discovery runs first in these commands, so the last GET of a
  // listing is the listing itself.
  std::vector<RequestRecord> sent(const std::string& method) {
    std::vector<RequestRecord> out;
    for (auto& r : standin().requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  // Compares the path alone, whatever the method or query. The log is fetched once so that both
  // iterators belong to the same vector.
  bool listed(const std::string& path) {
    const auto all = standin().requests();
    return std::any_of(all.begin(), all.end(), [&](const RequestRecord& r) { return r.path == path; });
  }

};

// The complete error object: comparing with it also fails on an extra or missing key, where a
// check of ["type"] alone would not.
json error_of(const std::string& type, const std::string& message) { return {{"type", type}, {"message", message}}; }

// ---- Types and objects of a type

TEST_F(K8sAnyResource, RowsTakeThePreferredVersionDropWhatCannotBeBrowsedAndSort) {
  // Puts deployments in two versions of one group, so that a row for each version would show up as
  // a count of 2 below.
  serve({"apps", "v1beta1", "deployments", "deployment", "Deployment", true, {}, {}});
  // This type exists in the beta version alone. It must be missing from the rows, yet still be
  // reachable when its own apiVersion is named.
  serve({"apps", "v1beta1", "oldsets", "oldset", "OldSet", true, {}, {}});
  // Same plural as the core events but another group: the browsable filter drops "events" just for
  // the core group and events.k8s.io.
  serve({"example.com", "v1", "events", "event", "Event", true, {}, {}});
  // Fixes the choice between the two versions, so the rows have to come from apps/v1 although
  // v1beta1 is discovered as well.
  standin().api().prefer_version("apps", "v1");
  standin().seed(json::parse(R"({"apiVersion":"apps/v1beta1","kind":"OldSet","metadata":{"name":"o1","namespace":"shop"}})"));
  standin().clear_requests();

  const json rows = answer("k8s_list_api_resources", json::object());
  EXPECT_TRUE(listed("/apis/apps/v1beta1")) << "every version is discovered";
  EXPECT_LE(standin().highest_in_flight(), 8) << "no more at once than the client keeps connections for";
  // Pairs compare by group and then by kind, byte by byte, which is the order the rows are sorted
  // in. The empty core group name therefore sorts before every other.
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& row : rows) {
    keys.emplace_back(row["group"], row["kind"]);
    EXPECT_EQ(row["name"].get<std::string>().find('/'), std::string::npos) << row;
    EXPECT_NE(row["apiVersion"], "apps/v1beta1") << row;
    EXPECT_NE(row["kind"], "OldSet");
    const auto& verbs = row["verbs"];
    EXPECT_NE(std::find(verbs.begin(), verbs.end(), "list"), verbs.end()) << row;
    const bool core_events = row["name"] == "events" && (row["group"] == "" || row["group"] == "events.k8s.io");
    EXPECT_FALSE(core_events) << row;
    EXPECT_NE(row["kind"], "SubjectAccessReview") << "create-only types are not browsable";
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.front().first, "") << "the core group comes first";
  const auto example = std::find_if(rows.begin(), rows.end(), [](const json& r) { return r["group"] == "example.com"; });
  ASSERT_NE(example, rows.end()) << "events of another group are listed";
  EXPECT_EQ(*example, json::parse(R"({"name":"events","kind":"Event","apiVersion":"example.com/v1","namespaced":true,
    "group":"example.com","verbs":)" + (*example)["verbs"].dump() + "}"));
  const auto deployments = std::count_if(rows.begin(), rows.end(), [](const json& r) { return r["name"] == "deployments"; });
  EXPECT_EQ(deployments, 1);

  // The beta-only type is listed by type in its own version.
  EXPECT_EQ(answer("k8s_list_resources_by_type", {{"resourceType", "oldsets"}, {"apiVersion", "apps/v1beta1"}}),
            json::parse(R"([{"name":"o1","namespace":"shop"}])"));
  // The plural exists in the group but not in this version. The lookup does not fall back to
  // v1beta1, and the message names the type alone.
  EXPECT_EQ(refused("k8s_list_resources_by_type", {{"resourceType", "oldsets"}, {"apiVersion", "apps/v1"}}),
            error_of("Error", "Resource type 'oldsets' not found"));
}

// Discovery is all or nothing: the commands ask for pods of the core group, yet a broken apps/v1
// or an empty group elsewhere must fail them too. A partial type list would otherwise pass for the
// whole cluster.
TEST_F(K8sAnyResource, ADiscoveryThatFailsAnywhereFailsTheCommand) {
  const json kinds[] = {json{{"resourceType", "pods"}, {"apiVersion", "v1"}}};
  for (const char* command : {"k8s_list_api_resources", "k8s_list_resources_by_type", "k8s_get_resource_yaml"}) {
    json args = kinds[0];
    // One argument object serves the three commands, and the two listing commands do not read the
    // name.
    args["name"] = "web-1";
    args["namespace"] = "shop";
    // Each turn starts without faults, so the empty group of the previous command cannot decide
    // this one's error.
    standin().clear_faults();
    Fault broken;
    broken.path = "/apis/apps/v1";
    broken.status = 500;
    standin().add_fault(broken);
    json error = refused(command, args);
    EXPECT_EQ(error["type"], "KubeClientError") << command << error;
    EXPECT_NE(error["message"].get<std::string>().find("500"), std::string::npos) << error;

    standin().clear_faults();
    // A group that lists no version leaves discovery nothing to read for it. The request itself
    // succeeds here, so the error has to come from the client and has to name the group.
    Fault empty_group;
    empty_group.path = "/apis";
    empty_group.body = R"({"kind":"APIGroupList","apiVersion":"v1","groups":[{"name":"empty.example","versions":[]}]})";
    standin().add_fault(empty_group);
    error = refused(command, args);
    EXPECT_EQ(error["type"], "KubeClientError") << command << error;
    EXPECT_NE(error["message"].get<std::string>().find("empty.example"), std::string::npos) << error;
  }
  standin().clear_faults();
}

// The path shows which namespace rule applied: a cluster-scoped type drops the namespace, and a
// namespaced type without one is listed across the cluster.
TEST_F(K8sAnyResource, ListsTheObjectsOfOneTypeInTheNamespaceRuleOfItsScope) {
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"generateName":"gen-",
    "name":"gen-x1","namespace":"shop"}})"));
  // The node case gives a namespace that must vanish from the path. An explicit null counts as no
  // namespace, while "all" is an ordinary name: it stays in the path and matches no pods.
  const struct {
    json args;
    std::string path;
    json names;  // null: only the path is checked
  } cases[] = {
      {{{"resourceType", "nodes"}, {"apiVersion", "v1"}, {"namespace", "default"}}, "/api/v1/nodes",
       json::parse(R"([{"name":"node-a","namespace":null}])")},
      {{{"resourceType", "pods"}, {"apiVersion", "v1"}}, "/api/v1/pods",
       json::parse(R"([{"name":"dns","namespace":"kube-system"},{"name":"web-1","namespace":"shop"}])")},
      {{{"resourceType", "pods"}, {"apiVersion", "v1"}, {"namespace", nullptr}}, "/api/v1/pods", nullptr},
      {{{"resourceType", "pods"}, {"apiVersion", "v1"}, {"namespace", "all"}}, "/api/v1/namespaces/all/pods",
       json::array()},
      {{{"resourceType", "deployments"}, {"apiVersion", "apps/v1"}, {"namespace", "shop"}},
       "/apis/apps/v1/namespaces/shop/deployments", json::parse(R"([{"name":"web","namespace":"shop"}])")},
  };
  for (const auto& c : cases) {
    standin().clear_requests();
    const json names = answer("k8s_list_resources_by_type", c.args);
    // Discovery also sends GETs, so the listing is looked for at the end of the log.
    const auto gets = sent("GET");
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets.back().path, c.path) << c.args;
    EXPECT_EQ(gets.back().query, "") << "no query at all";
    if (!c.names.is_null()) {
      // Sorting makes the check independent of the server's order. The dumped text begins with the
      // name, so "dns" comes before "web-1", as the expected arrays are written.
      json sorted = names;
      std::sort(sorted.begin(), sorted.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
      EXPECT_EQ(sorted, c.names) << c.args;
    }
  }

  // A name the server answers only as generateName, and none at all.
  Fault generated;
  // Replaces one listing with three items that have no name: one with a generateName, one with
  // empty metadata and one without metadata. The first falls back to "gen-", the others to an
  // empty name and a null namespace, and none is skipped.
  generated.path = "/api/v1/namespaces/shop/configmaps";
  generated.method = "GET";
  generated.body = R"({"kind":"ConfigMapList","apiVersion":"v1","metadata":{},"items":[
    {"metadata":{"generateName":"gen-","namespace":"shop"}},{"metadata":{}},{}]})";
  // One use is enough: discovery reads other paths, so the fault is still there when the listing
  // arrives.
  generated.times = 1;
  standin().add_fault(generated);
  EXPECT_EQ(answer("k8s_list_resources_by_type", {{"resourceType", "configmaps"}, {"apiVersion", "v1"}, {"namespace", "shop"}}),
            json::parse(R"([{"name":"gen-","namespace":"shop"},{"name":"","namespace":null},{"name":"","namespace":null}])"));

  standin().clear_requests();
  // An empty namespace is not the same as a missing one. It reaches the client as a value and is
  // refused there, where dropping it would have listed the pods of every namespace.
  json error = refused("k8s_list_resources_by_type", {{"resourceType", "pods"}, {"apiVersion", "v1"}, {"namespace", ""}});
  EXPECT_EQ(error["type"], "KubeClientError");
  EXPECT_NE(error["message"].get<std::string>().find("A non-empty namespace is required"), std::string::npos);
  EXPECT_FALSE(listed("/api/v1/pods")) << "nothing is listed for an empty namespace";

  Fault forbidden;
  forbidden.path = "/api/v1/namespaces/shop/pods";
  forbidden.status = 403;
  forbidden.times = 1;
  standin().add_fault(forbidden);
  EXPECT_EQ(refused("k8s_list_resources_by_type", {{"resourceType", "pods"}, {"apiVersion", "v1"}, {"namespace", "shop"}})["type"],
            "KubeClientError");
  // Only the exact plural is accepted: a subresource, the singular, the kind and kubectl's short
  // name are each reported as not found.
  for (const char* type : {"pods/log", "pod", "Pod", "po"})
    EXPECT_EQ(refused("k8s_list_resources_by_type", {{"resourceType", type}, {"apiVersion", "v1"}}),
              error_of("Error", std::string("Resource type '") + type + "' not found"));
  // A known type in a version the cluster does not serve gives the same error as an unknown type.
  EXPECT_EQ(refused("k8s_list_resources_by_type", {{"resourceType", "deployments"}, {"apiVersion", "apps/v2"}}),
            error_of("Error", "Resource type 'deployments' not found"));
}

// Compares the raw text, since a caller that iterates the answer needs an array here and not null.
TEST_F(K8sAnyResource, AnEmptyTypeAnswersAnEmptyArray) {
  EXPECT_EQ(runtime_.resolved_text("k8s_list_resources_by_type",
                                   with_cluster({{"resourceType", "secrets"}, {"apiVersion", "v1"}, {"namespace", "shop"}})),
            "[]");
}

// ---- Delete

TEST_F(K8sAnyResource, DeletesAnyObjectWithDefaultOptions) {
  // The command answers null whatever the server returned, so the proof of the delete lies in the
  // logged request and the store.
  EXPECT_EQ(answer("k8s_delete_resource",
                   {{"resourceType", "deployments"}, {"apiVersion", "apps/v1"}, {"namespace", "shop"}, {"name", "web"}}),
            nullptr);
  auto deletes = sent("DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path, "/apis/apps/v1/namespaces/shop/deployments/web");
  // Empty options leave the propagation policy and grace period to the server's defaults for the
  // type.
  EXPECT_EQ(deletes[0].body, "{}");
  EXPECT_EQ(deletes[0].content_type, "application/json");
  EXPECT_FALSE(standin().object("apps", "deployments", "shop", "web"));

  // A cluster-scoped object, a namespace given too.
  standin().clear_requests();
  EXPECT_EQ(answer("k8s_delete_resource", {{"resourceType", "clusterroles"},
                                           {"apiVersion", "rbac.authorization.k8s.io/v1"},
                                           {"namespace", "shop"},
                                           {"name", "viewer"}}),
            nullptr);
  // The namespace was given but is absent from the path, because the type's scope from discovery
  // decides and not the argument.
  EXPECT_EQ(sent("DELETE").at(0).path, "/apis/rbac.authorization.k8s.io/v1/clusterroles/viewer");

  // Held by a finalizer: the server answers the object, still there.
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"held","namespace":"shop",
    "finalizers":["example.com/hold"]}})"));
  EXPECT_EQ(answer("k8s_delete_resource",
                   {{"resourceType", "configmaps"}, {"apiVersion", "v1"}, {"namespace", "shop"}, {"name", "held"}}),
            nullptr);
  // Answered with a Status.
  Fault status;
  status.method = "DELETE";
  status.path = "/api/v1/namespaces/shop/configmaps/settings";
  status.body = R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Success"})";
  status.times = 1;
  standin().add_fault(status);
  EXPECT_EQ(answer("k8s_delete_resource",
                   {{"resourceType", "configmaps"}, {"apiVersion", "v1"}, {"namespace", "shop"}, {"name", "settings"}}),
            nullptr);
}

// An unknown type is reported before a missing namespace, because scope is known only once the
// type is found. The second case shows this: it lacks both a valid plural and a namespace, and the
// error is about the type.
TEST_F(K8sAnyResource, DeleteRefusalsComeInOrder) {
  // The deletes flag separates refusals made on this side from those of the server. An empty name
  // or namespace is stopped by the client before any DELETE, while the absent "gone" is sent and
  // refused by the server.
  const struct {
    json args;
    json error;  // the type alone when the message is the client's
    bool deletes;
  } cases[] = {
      {{{"resourceType", "deployments"}, {"apiVersion", "apps/v1"}, {"name", "web"}}, error_of("Error", "Missing namespace"), false},
      {{{"resourceType", "deployment"}, {"apiVersion", "apps/v1"}, {"name", "web"}},
       error_of("Error", "Resource type 'deployment' not found"), false},
      {{{"resourceType", "deploy"}, {"apiVersion", "apps/v1"}, {"namespace", "shop"}, {"name", "web"}},
       error_of("Error", "Resource type 'deploy' not found"), false},
      {{{"resourceType", "Deployment"}, {"apiVersion", "apps/v1"}, {"namespace", "shop"}, {"name", "web"}},
       error_of("Error", "Resource type 'Deployment' not found"), false},
      {{{"resourceType", "deployments"}, {"apiVersion", "apps/v1"}, {"namespace", "shop"}, {"name", ""}},
       "KubeClientError", false},
      {{{"resourceType", "deployments"}, {"apiVersion", "apps/v1"}, {"namespace", ""}, {"name", "web"}},
       "KubeClientError", false},
      {{{"resourceType", "deployments"}, {"apiVersion", "apps/v1"}, {"namespace", "shop"}, {"name", "gone"}},
       "KubeClientError", true},
      {{{"resourceType", "namespaces"}, {"apiVersion", "v1"}, {"name", "kube-system "}}, "KubeClientError", true},
  };
  for (const auto& c : cases) {
    standin().clear_requests();
    const json error = refused("k8s_delete_resource", c.args);
    // A string holds just the expected error type, for texts that belong to the client or the
    // server; an object is compared whole.
    if (c.error.is_string()) {
      EXPECT_EQ(error["type"], c.error) << c.args << error;
    } else {
      EXPECT_EQ(error, c.error) << c.args;
    }
    EXPECT_EQ(sent("DELETE").size(), c.deletes ? 1u : 0u) << c.args;
  }
  EXPECT_NE(refused("k8s_delete_resource", {{"resourceType", "deployments"}, {"apiVersion", "apps/v1"},
                                            {"namespace", "shop"}, {"name", ""}})["message"]
                .get<std::string>()
                .find("A non-empty name is required"),
            std::string::npos);
  // The log was last cleared at the start of the final case, and the empty-name call above sends
  // no DELETE. The first DELETE is therefore the one for "kube-system ": the trailing space makes
  // it a different name from the protected one, and it is sent escaped, not trimmed.
  EXPECT_EQ(sent("DELETE").at(0).path, "/api/v1/namespaces/kube-system%20");
}

// Protection depends on the resolved group and the name, not on how the version is written. It is
// checked before a client is obtained, so even discovery must not appear in the log.
TEST_F(K8sAnyResource, TheSystemNamespacesAreNeverDeleted) {
  // "/v1" names the core group's v1 as "v1" does.
  for (const char* api_version : {"v1", "/v1"}) {
    for (const char* name : {"default", "kube-system", "kube-public", "kube-node-lease"}) {
      standin().clear_requests();
      EXPECT_EQ(refused("k8s_delete_resource",
                        {{"resourceType", "namespaces"}, {"apiVersion", api_version}, {"name", name}}),
                error_of("Other", std::string("Namespace ") + name + " is protected and cannot be deleted"))
          << api_version;
      // Looks at every request and not just DELETE, which also rules out a discovery before the
      // refusal.
      EXPECT_TRUE(standin().requests().empty()) << api_version << " " << name << ": nothing is sent";
    }
  }
  EXPECT_TRUE(standin().object("", "namespaces", "", "kube-system"));

  // The same spelling deletes a namespace of the user's.
  standin().clear_requests();
  EXPECT_EQ(answer("k8s_delete_resource", {{"resourceType", "namespaces"}, {"apiVersion", "/v1"}, {"name", "shop"}}),
            nullptr);
  // Shows that "/v1" really resolves to the core group's path, and so that the guard above covers
  // a spelling that works.
  EXPECT_EQ(sent("DELETE").at(0).path, "/api/v1/namespaces/shop");
}

// The command answers null for a successful delete without passing on the server's body, so a body
// that is no object must fail and not be taken for success. An array is refused even when it holds
// a valid Status.
TEST_F(K8sAnyResource, ASuccessAnswerThatIsNoObjectIsAClientError) {
  for (const char* body : {"5", R"("deleted")", R"([{"kind":"Status","status":"Success"}])", "null"}) {
    standin().clear_faults();
    Fault answered;
    answered.method = "DELETE";
    answered.path = "/api/v1/namespaces/shop/configmaps/settings";
    answered.body = body;
    standin().add_fault(answered);
    const json error = refused("k8s_delete_resource",
                               {{"resourceType", "configmaps"}, {"apiVersion", "v1"}, {"namespace", "shop"}, {"name", "settings"}});
    EXPECT_EQ(error["type"], "KubeClientError") << body << error;
    // The prefix shows that decoding failed; an error status from the server would read
    // differently.
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("failed to decode response: ")) << body << error;
  }
  standin().clear_faults();
}

// ---- YAML

TEST_F(K8sAnyResource, ExportsAnObjectLessTheServerFieldsInKeyOrder) {
  const json args = {{"resourceType", "configmaps"}, {"apiVersion", "v1"}, {"namespace", "shop"}, {"name", "settings"}};
  // The answer is a JSON string with the YAML text inside, so it is unwrapped here and parsed as
  // YAML below.
  const std::string yaml = answer("k8s_get_resource_yaml", args).get<std::string>();
  json read = core::k8s::yaml_value(yaml);
  EXPECT_FALSE(read["metadata"].contains("uid"));
  EXPECT_FALSE(read["metadata"].contains("resourceVersion"));
  EXPECT_FALSE(read["metadata"].contains("managedFields"));
  // The creation time is kept although the server sets it: the fields checked above go, not
  // everything the server wrote.
  EXPECT_TRUE(read["metadata"].contains("creationTimestamp"));
  EXPECT_EQ(read["data"], json::parse(R"({"a":"1","b":"2"})"));
  // Positions in the text are compared because a parsed object would no longer show the order. The
  // object was seeded with b before a, so finding a first means the export sorted the keys, nested
  // ones included.
  EXPECT_LT(yaml.find("apiVersion:"), yaml.find("data:"));
  EXPECT_LT(yaml.find("data:"), yaml.find("kind:"));
  EXPECT_LT(yaml.find("  a:"), yaml.find("  b:"));

  // A cluster-scoped object ignores the namespace; a namespaced one needs it.
  EXPECT_TRUE(answer("k8s_get_resource_yaml", {{"resourceType", "nodes"}, {"apiVersion", "v1"}, {"namespace", "shop"},
                                               {"name", "node-a"}})
                  .is_string());
  // A missing namespace has its own wording here, "Missing metadata.namespace", where the delete
  // command says "Missing namespace".
  EXPECT_EQ(refused("k8s_get_resource_yaml", {{"resourceType", "configmaps"}, {"apiVersion", "v1"}, {"name", "settings"}}),
            error_of("Error", "Missing metadata.namespace"));
  EXPECT_EQ(refused("k8s_get_resource_yaml", {{"resourceType", "configmap"}, {"apiVersion", "v1"}, {"namespace", "shop"},
                                              {"name", "settings"}}),
            error_of("Error", "Resource type 'configmap' not found"));
  EXPECT_EQ(refused("k8s_get_resource_yaml", {{"resourceType", "configmaps"}, {"apiVersion", "v1"}, {"namespace", "shop"},
                                              {"name", "gone"}})["type"],
            "KubeClientError");
}

// An export hands secret values to the caller, but nothing on the way, such as a log or a cache,
// may write them to disk.
TEST_F(K8sAnyResource, AnExportedSecretLeavesNoValueInTheProgramsFiles) {
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"token","namespace":"shop"},
    "data":{"key":"c2CrhrW0PAGopUEqVTZb"},"stringData":{"plain":"plain-secret-42"}})"));
  const std::string yaml = answer("k8s_get_resource_yaml", {{"resourceType", "secrets"}, {"apiVersion", "v1"},
                                                            {"namespace", "shop"}, {"name", "token"}})
                               .get<std::string>();
  // Guards the search below: without the value in the answer, finding it in no file would prove
  // nothing.
  EXPECT_NE(yaml.find("c2CrhrW0PAGopUEqVTZb"), std::string::npos) << "the export shows the values";
  // Walks the whole tree under data_ and searches raw bytes, so a value inside any kind of file is
  // found as long as it is stored unencoded.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = ::tidewharf::testing::read_file(entry.path());
    EXPECT_EQ(bytes.find("c2CrhrW0PAGopUEqVTZb"), std::string::npos) << entry.path();
  }
}

// Checks that quoting keeps both value and type, first with this program's own reader and then
// with kubectl, since one reader could share a mistake with the writer.
TEST_F(K8sAnyResource, AnExportReadsBackEqualHereAndInKubectl) {
  // Written without quotes, most of these would come back as something else: "yes" as a boolean
  // for some readers, "1e3" as a number, "- a" as a list, "#a" as a comment, and " x" without its
  // space.
  const json strings = json::array({"true", "True", "yes", "on", "null", "~", "", "1", "0x1F", "1e3", ".5", "- a",
                                    "a: b", "#a", "*a", "a\nb\n", " x", "x ", "é"});
  json data = json::object();
  for (std::size_t i = 0; i < strings.size(); ++i) data["k" + std::to_string(i)] = strings[i];
  // A ConfigMap's data holds strings, so real numbers and booleans travel in a field of their own.
  // They must stay unquoted where the look-alike strings are quoted, and the keys "yes" and "no"
  // must remain strings.
  const json extra = {{"int", 42}, {"negative", -3}, {"float", 1.5}, {"yes", true}, {"no", false}, {"list", strings}};
  standin().seed(json{{"apiVersion", "v1"}, {"kind", "ConfigMap"},
                      {"metadata", {{"name", "tricky"}, {"namespace", "shop"}}}, {"data", data}, {"extra", extra}});
  const std::string yaml = answer("k8s_get_resource_yaml", {{"resourceType", "configmaps"}, {"apiVersion", "v1"},
                                                            {"namespace", "shop"}, {"name", "tricky"}})
                               .get<std::string>();
  const json read = core::k8s::yaml_value(yaml);
  EXPECT_EQ(read["data"], data) << yaml;
  EXPECT_EQ(read["extra"], extra) << yaml;

  const auto kubectl = ::tidewharf::testing::kube_api::fetched_or_fetch_kubectl();
  // Without kubectl the test fails under CI, so that the comparison cannot disappear there
  // unnoticed, and is skipped elsewhere. The checks above have run by then either way.
  if (kubectl.empty()) {
    if (::tidewharf::testing::running_under_ci()) FAIL() << "Debian's kubectl could not be had";
    GTEST_SKIP() << "Debian's kubectl could not be had (scripts/fetch-kubectl)";
  }
  const auto file = work_.path() / "tricky.yaml";
  // Binary mode keeps the line ends as exported. The stream is a temporary, closed at the end of
  // this statement, so kubectl finds the file complete.
  std::ofstream(file, std::ios::binary) << yaml;
  // Validation is off because "extra" is not a field of a ConfigMap, and the client-side dry run
  // prints the object without creating it. HOME points into the test's directory, away from the
  // user's own kubectl settings.
  platform::ChildCommand command{kubectl.string(),
                                 {"create", "--dry-run=client", "--validate=false", "-o", "json", "-f", file.string()},
                                 {{"HOME", work_.path().string()}, {"KUBECONFIG", standin().kubeconfig("token").string()}}};
  auto run = ::tidewharf::testing::run_async(platform::run_captured_for(command, std::chrono::seconds(60)));
  ASSERT_TRUE(run);
  ASSERT_EQ(run->exit_code, 0) << run->err;
  const json printed = json::parse(run->out);
  EXPECT_EQ(printed["data"], data);
  EXPECT_EQ(printed["extra"], extra);
}

// No object named "fresh" is seeded, so tests that send this manifest begin with a create.
const char* const kNewMap = R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: fresh
  namespace: shop
data:
  color: blue
)";

// The dry run goes to the server as a real apply with a dryRun flag, so the result is what the
// cluster would store. The store's revision shows that nothing was written.
TEST_F(K8sAnyResource, ADryRunShowsBothSidesAndStoresNothing) {
  const std::uint64_t before = store_revision();
  const json result = answer("k8s_dry_run_yaml", {{"yamlContent", kNewMap}});
  // An object that does not exist yet has null for its current side, not an empty text. The 30
  // characters end inside the next key: 20 up to the comma, then 10 of "dryrunYaml" with its
  // opening quote.
  EXPECT_EQ(result.dump().substr(0, 30), R"({"currentYaml":null,"dryrunYam)");
  EXPECT_TRUE(result["isNewResource"].get<bool>());
  EXPECT_EQ(core::k8s::yaml_value(result["dryrunYaml"].get<std::string>())["data"], json::parse(R"({"color":"blue"})"));
  EXPECT_FALSE(standin().object("", "configmaps", "shop", "fresh"));
  EXPECT_EQ(store_revision(), before) << "nothing was stored";
  const auto patches = sent("PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0].path, "/api/v1/namespaces/shop/configmaps/fresh");
  // Both parameters matter: dryRun=All keeps the server from storing the result, and a server-side
  // apply needs a field manager.
  EXPECT_EQ(patches[0].query, "dryRun=All&fieldManager=tidewharf");
  EXPECT_EQ(patches[0].content_type, "application/apply-patch+yaml");
  // The body parses as JSON although the content type says YAML, which is valid because JSON is
  // also YAML. It carries the manifest's content and nothing added.
  EXPECT_EQ(json::parse(patches[0].body), core::k8s::yaml_value(kNewMap));

  // An existing object: what it is now beside what it would become.
  const std::string changed = R"(apiVersion: v1
kind: ConfigMap
metadata: {name: settings, namespace: shop}
data: {a: "9"}
)";
  // The seeded object has a set to "1" and the manifest says "9". The answer must show 1 as
  // current and 9 as the outcome, with 1 still stored afterwards.
  const json existing = answer("k8s_dry_run_yaml", {{"yamlContent", changed}});
  EXPECT_FALSE(existing["isNewResource"].get<bool>());
  EXPECT_EQ(core::k8s::yaml_value(existing["currentYaml"].get<std::string>())["data"]["a"], "1");
  EXPECT_EQ(core::k8s::yaml_value(existing["dryrunYaml"].get<std::string>())["data"]["a"], "9");
  EXPECT_EQ(standin().object("", "configmaps", "shop", "settings")->at("data").at("a"), "1");
  EXPECT_EQ(store_revision(), before);
}

// The required fields are checked in a fixed order: apiVersion, kind, then metadata.name. Both
// commands share these errors, and none of the manifests may lead to a PATCH.
TEST_F(K8sAnyResource, AManifestIsReadBeforeAnythingIsAsked) {
  // A field of the wrong type counts as missing, as with apiVersion 1 or namespace 12. Kinds are
  // matched with their case, and a known kind in an unserved version is not found either.
  const struct {
    std::string yaml;
    std::string message;
  } cases[] = {
      {std::string(kNewMap) + "---\n" + kNewMap,
       "deserializing from YAML containing more than one document is not supported"},
      {"", "Missing apiVersion"},
      {"apiVersion: 1\nkind: ConfigMap\n", "Missing apiVersion"},
      {"apiVersion: v1\n", "Missing kind"},
      {"apiVersion: v1\nkind: ConfigMap\n", "Missing metadata.name"},
      {"apiVersion: v1\nkind: ConfigMap\nmetadata: {name: x, namespace: 12}\n", "Missing metadata.namespace"},
      {"apiVersion: v1\nkind: configmap\nmetadata: {name: x, namespace: shop}\n", "Resource kind 'configmap' not found"},
      {"apiVersion: v2\nkind: ConfigMap\nmetadata: {name: x, namespace: shop}\n", "Resource kind 'ConfigMap' not found"},
  };
  for (const char* command : {"k8s_dry_run_yaml", "k8s_apply_resource_yaml"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(refused(command, {{"yamlContent", c.yaml}}), error_of("Error", c.message)) << command << c.yaml;
    }
    // A manifest of 200 nested lists must end in an ordinary error. Just the type is compared, as
    // the wording is left to the reader.
    const json deep = refused(command, {{"yamlContent", std::string(200, '[') + std::string(200, ']')}});
    EXPECT_EQ(deep["type"], "Error");
  }
  EXPECT_TRUE(sent("PATCH").empty());
}

// Follows one apply command through a create, a cluster-scoped kind, a conflict with another field
// manager and a forced takeover. A conflict is a normal answer with flags, so the caller can offer
// to force it.
TEST_F(K8sAnyResource, AppliesCreatesAndReportsConflictsAndRefusals) {
  const json created = answer("k8s_apply_resource_yaml", {{"yamlContent", kNewMap}});
  EXPECT_EQ(created["success"], true);
  EXPECT_EQ(created["conflict"], false);
  EXPECT_EQ(created["message"], "Applied successfully");
  const auto stored = standin().object("", "configmaps", "shop", "fresh");
  ASSERT_TRUE(stored);
  // The version in the answer is that of the object just stored, so a caller can tell which state
  // its apply produced.
  EXPECT_EQ(created["resourceVersion"], (*stored)["metadata"]["resourceVersion"]);
  EXPECT_EQ(sent("PATCH").at(0).query, "fieldManager=tidewharf");

  // A cluster-wide kind naming a namespace is applied at cluster scope.
  standin().clear_requests();
  const json role = answer("k8s_apply_resource_yaml",
                           {{"yamlContent", "apiVersion: rbac.authorization.k8s.io/v1\nkind: ClusterRole\n"
                                            "metadata: {name: reader, namespace: shop}\nrules: []\n"}});
  EXPECT_EQ(role["success"], true) << role;
  // The manifest's namespace is left out of the path, since the scope comes from discovery, as it
  // does for list and delete.
  EXPECT_EQ(sent("PATCH").at(0).path, "/apis/rbac.authorization.k8s.io/v1/clusterroles/reader");

  // Another manager owns the field: a conflict, and the dry run refuses it.
  const auto kubectl = ::tidewharf::testing::kube_api::fetched_or_fetch_kubectl();
  if (kubectl.empty()) {
    if (::tidewharf::testing::running_under_ci()) FAIL() << "Debian's kubectl could not be had";
    GTEST_SKIP() << "Debian's kubectl could not be had (scripts/fetch-kubectl)";
  }
  // Returns kubectl's output, or an empty string if it did not end in time. It uses EXPECT because
  // GoogleTest's ASSERT macros need a function that returns void.
  const auto run_kubectl = [&](std::vector<std::string> args) {
    platform::ChildCommand command{kubectl.string(), std::move(args),
                                   {{"HOME", work_.path().string()},
                                    {"KUBECONFIG", standin().kubeconfig("token").string()}}};
    auto run = ::tidewharf::testing::run_async(platform::run_captured_for(command, std::chrono::seconds(60)));
    EXPECT_TRUE(run && run->exit_code == 0) << (run ? run->err : "kubectl did not end");
    return run ? run->out : std::string();
  };
  const auto file = work_.path() / "owned.yaml";
  std::ofstream(file) << "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: owned, namespace: shop}\ndata: {color: red}\n";
  // A server-side apply under the name "other" makes that manager the owner of data.color, which
  // is what the next apply has to collide with.
  run_kubectl({"apply", "--server-side", "--validate=false", "--field-manager=other", "-f", file.string()});
  // The value must differ from the stored "red": applying an equal value would share ownership of
  // the field and raise no conflict.
  const std::string ours = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: owned, namespace: shop}\ndata: {color: green}\n";
  standin().clear_requests();
  // An explicit false has to behave like a missing force, which the query below confirms.
  const json conflict = answer("k8s_apply_resource_yaml", {{"yamlContent", ours}, {"force", false}});
  EXPECT_EQ(conflict["success"], false);
  EXPECT_EQ(conflict["conflict"], true);
  EXPECT_NE(conflict["message"].get<std::string>().find("conflict"), std::string::npos) << conflict;
  EXPECT_EQ(conflict["message"].get<std::string>().find("ApiError"), std::string::npos) << "the server's own message";
  EXPECT_EQ(conflict["resourceVersion"], nullptr);
  EXPECT_EQ(sent("PATCH").at(0).query, "fieldManager=tidewharf") << "no force unless asked";
  // The dry run has no conflict flag to answer with, so the same manifest comes back from it as an
  // error.
  EXPECT_EQ(refused("k8s_dry_run_yaml", {{"yamlContent", ours}})["type"], "KubeClientError");

  standin().clear_requests();
  const json forced = answer("k8s_apply_resource_yaml", {{"yamlContent", ours}, {"force", true}});
  EXPECT_EQ(forced["success"], true);
  EXPECT_EQ(sent("PATCH").at(0).query, "fieldManager=tidewharf&force=true");
  const json shown = json::parse(
      run_kubectl({"get", "configmap", "owned", "-n", "shop", "-o", "json"}));
  EXPECT_EQ(shown["data"]["color"], "green");
  // Changing the value is not enough: forcing must also move ownership. The field is looked for in
  // the managedFields entry of "tidewharf", which would lack it if the server had merely
  // overwritten the value.
  bool ours_now = false;
  for (const auto& entry : shown["metadata"]["managedFields"])
    if (entry["manager"] == "tidewharf" && entry.dump().find("color") != std::string::npos) ours_now = true;
  EXPECT_TRUE(ours_now) << shown["metadata"]["managedFields"];
}

// Once the manifest is read and its kind found, a failed apply is reported as a result with
// success false and not as a command error. Three sources are tried: a validation error, a denied
// permission and the client's own check.
TEST_F(K8sAnyResource, ARefusedApplyIsAnAnswer) {
  Fault invalid;
  invalid.method = "PATCH";
  invalid.path = "/api/v1/namespaces/shop/configmaps/fresh";
  invalid.status = 422;
  invalid.message = "ConfigMap \"fresh\" is invalid";
  // The fault lasts for one request, so the second apply below meets the deny rule and not this
  // answer again.
  invalid.times = 1;
  standin().add_fault(invalid);
  json result = answer("k8s_apply_resource_yaml", {{"yamlContent", kNewMap}});
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["conflict"], false);
  EXPECT_NE(result["message"].get<std::string>().find("is invalid"), std::string::npos) << result;
  EXPECT_EQ(result["resourceVersion"], nullptr);

  ::tidewharf::testing::kube_api::DenyRule deny;
  // Denies the patch verb for one type, so discovery still works and the apply alone is refused.
  deny.verb = "patch";
  deny.resource = "configmaps";
  standin().api().add_deny_rule(deny);
  result = answer("k8s_apply_resource_yaml", {{"yamlContent", kNewMap}});
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["conflict"], false);
  EXPECT_NE(result["message"].get<std::string>().find("403"), std::string::npos) << result;

  // An empty namespace would reach another path: refused before sending.
  standin().clear_requests();
  // An empty string is still a string, so the manifest passes the reading step that rejects a
  // namespace of 12. The refusal comes later, from the client, and thus arrives as a result.
  result = answer("k8s_apply_resource_yaml",
                  {{"yamlContent", "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: x, namespace: ''}\n"}});
  EXPECT_EQ(result["success"], false);
  EXPECT_NE(result["message"].get<std::string>().find("A non-empty namespace is required"), std::string::npos);
  EXPECT_TRUE(sent("PATCH").empty());
}

TEST_F(K8sAnyResource, ACustomResourceDefinedJustBeforeIsFound) {
  standin().seed(json::parse(R"({"apiVersion":"apiextensions.k8s.io/v1","kind":"CustomResourceDefinition",
    "metadata":{"name":"widgets.example.com"},"spec":{"group":"example.com","scope":"Namespaced",
    "names":{"plural":"widgets","singular":"widget","kind":"Widget"},
    "versions":[{"name":"v1","served":true,"storage":true,
      "schema":{"openAPIV3Schema":{"type":"object","x-kubernetes-preserve-unknown-fields":true}}}]}})"));
  // The apply finds the type by its kind "Widget", while the list and delete below use the plural
  // "widgets"; both names come from the definition seeded above.
  const json applied = answer("k8s_apply_resource_yaml", {{"yamlContent", "apiVersion: example.com/v1\nkind: Widget\n"
                                                                          "metadata: {name: w1, namespace: shop}\nspec: {size: 3}\n"}});
  EXPECT_EQ(applied["success"], true) << applied;
  EXPECT_EQ(answer("k8s_list_resources_by_type", {{"resourceType", "widgets"}, {"apiVersion", "example.com/v1"}}),
            json::parse(R"([{"name":"w1","namespace":"shop"}])"));
  EXPECT_EQ(answer("k8s_delete_resource", {{"resourceType", "widgets"}, {"apiVersion", "example.com/v1"},
                                           {"namespace", "shop"}, {"name", "w1"}}),
            nullptr);
  EXPECT_FALSE(standin().object("example.com", "widgets", "shop", "w1"));
}

// Malformed arguments must end in a rejected call for every command declared in the header,
// whichever argument is wrong.
TEST_F(K8sAnyResource, AnyArgumentsAnswerAnError) {
  for (const char* command : {"k8s_list_api_resources", "k8s_list_resources_by_type", "k8s_delete_resource",
                              "k8s_get_resource_yaml", "k8s_dry_run_yaml", "k8s_apply_resource_yaml"}) {
    // Covers arguments that are no object, an id of the wrong type, and a well-formed id that
    // belongs to no connected cluster.
    std::vector<json> cases = {json(nullptr), json::array({1, 2}), json{{"clusterId", 7}}, json{{"clusterId", "nope"}}};
    // Beside the cluster, the type rows take nothing that could be wrong.
    if (std::string(command) != "k8s_list_api_resources")
      cases.push_back({{"clusterId", kCluster}, {"resourceType", 1}, {"yamlContent", 2}, {"force", "yes"}});
    for (const json& args : cases) {
      // Calls the runtime directly, because the fixture's helpers would put a valid clusterId over
      // the wrong ones.
      const auto answer = runtime_.call(command, args);
      EXPECT_FALSE(answer.resolved) << command << args;
    }
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
