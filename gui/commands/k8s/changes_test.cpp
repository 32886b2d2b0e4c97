// The commands that change a cluster, through the handler on the stand-in:
// what each sends (method, path, content type, query, body) and what
// kubectl then reads; the failure families of a missing object.

#include "gui/commands/k8s/changes.hpp"

#include <gtest/gtest.h>

#include "gui/commands/k8s/change_test_support.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;

// The shared fixture gains one thing here, a known set of cluster objects. The tests drive the
// handler through answer_of, refusal_of, refusal and runtime_.call and read its traffic from
// standin(). That record grows until it is cleared, so a test that counts requests clears it just
// before the call it judges.
class K8sChanges : public test_support::K8sChangeTest {
 protected:
  // Names and starting values here are tied to the tables in the tests below. Each object that a
  // table row deletes is the target of no other row there, so the deletes can't take away what a
  // later row needs; scratch, for one, is there only to be deleted.
  void seed_shop() {
    // The second container "side" and the template annotation "team" are what a careless patch
    // would lose, and the tests read them back after an image change and a restart. Starting
    // values differ from those the commands write: replicas 1 becomes 3 for web and 0 for db, and
    // the autoscaler goes from 1/3 to 2/5, so a patch without effect shows.
    const char* const objects[] = {
        R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"scratch"}})",
        R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"},
          "spec":{"replicas":1,"selector":{"matchLabels":{"app":"web"}},"template":{"metadata":{"labels":{"app":"web"},
          "annotations":{"team":"blue"}},"spec":{"containers":[{"name":"web","image":"nginx:1"},{"name":"side","image":"side:1"}]}}}})",
        R"({"apiVersion":"apps/v1","kind":"StatefulSet","metadata":{"name":"db","namespace":"shop"},
          "spec":{"replicas":1,"serviceName":"db","selector":{"matchLabels":{"app":"db"}},"template":{"metadata":{"labels":{"app":"db"}},
          "spec":{"containers":[{"name":"db","image":"pg:1"}]}}}})",
        R"({"apiVersion":"apps/v1","kind":"DaemonSet","metadata":{"name":"agent","namespace":"shop"},
          "spec":{"selector":{"matchLabels":{"app":"agent"}},"template":{"metadata":{"labels":{"app":"agent"}},
          "spec":{"containers":[{"name":"agent","image":"agent:1"}]}}}})",
        R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":"once","namespace":"shop"},
          "spec":{"template":{"spec":{"restartPolicy":"Never","containers":[{"name":"once","image":"busybox"}]}}}})",
        R"({"apiVersion":"batch/v1","kind":"CronJob","metadata":{"name":"nightly","namespace":"shop"},
          "spec":{"schedule":"0 3 * * *","jobTemplate":{"spec":{"template":{"spec":{"restartPolicy":"Never",
          "containers":[{"name":"n","image":"busybox"}]}}}}}})",
        R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"settings","namespace":"shop"},"data":{"a":"1"}})",
        R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"token","namespace":"shop"},"data":{"k":"dg=="}})",
        R"({"apiVersion":"v1","kind":"PersistentVolumeClaim","metadata":{"name":"data","namespace":"shop"},
          "spec":{"accessModes":["ReadWriteOnce"],"resources":{"requests":{"storage":"1Gi"}}}})",
        R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop"},
          "spec":{"nodeName":"node-a","containers":[{"name":"web","image":"nginx:1"}]}})",
        R"({"apiVersion":"v1","kind":"Node","metadata":{"name":"node-a"}})",
        R"({"apiVersion":"autoscaling/v2","kind":"HorizontalPodAutoscaler","metadata":{"name":"web-hpa","namespace":"shop"},
          "spec":{"scaleTargetRef":{"apiVersion":"apps/v1","kind":"Deployment","name":"web"},"minReplicas":1,"maxReplicas":3}})",
    };
    for (const char* object : objects) seed(object);
    // Whatever the seeding left in the record must go, or a later count of one request would
    // include it.
    standin().clear_requests();
  }
};

// One row of the table below: the call, the one request it must cause, and the read-back that
// proves the effect. Rows are filled by position and most fields are strings, so swapping two of
// them, or adding one in the middle, can still compile while the checks compare the wrong values.
struct ChangeCase {
  std::string command;
  json args;  // beside "clusterId"
  std::string method;
  std::string path;
  std::string content_type;
  std::string query;
  std::string body;                  // exact JSON; empty: only the read-back judges it
  std::vector<std::string> kubectl;  // the read-back
  // The delete rows leave this empty, because kubectl with --ignore-not-found prints nothing for
  // an object that is gone.
  std::string seen;                  // what it prints; "*" anything but nothing
};

const std::string kMerge = "application/merge-patch+json";
const std::string kJson = "application/json";
// Compared with the whole query string, not searched for in it. A row with an empty query
// therefore demands that the command sends no query at all, as the image, autoscaler, create and
// delete rows do.
const std::string kManager = "fieldManager=tidewharf";
// The annotation key itself contains dots, which jsonpath would take as steps into nested fields.
// The backslash escapes them, doubled for C++, so that kubectl looks up the single key
// kubectl.kubernetes.io/restartedAt.
const std::string kRestartedAt =
    "{.spec.template.metadata.annotations.kubectl\\.kubernetes\\.io/restartedAt}";

// All rows run in order against one cluster that is seeded once, so each sees what the earlier
// ones left. Resume follows pause and uncordon follows cordon, which makes their "false" a real
// change back instead of a value that was never set.
TEST_F(K8sChanges, EachCommandSendsItsRequestAndKubectlSeesTheEffect) {
  seed_shop();
  // Shared by the rows whose command needs no more than a namespace and a name; the scale and
  // image rows spell out their own arguments.
  const json web{{"namespace", "shop"}, {"name", "web"}};
  // Take the image row: " web " and " nginx:2 " go in with blanks around them, the body must carry
  // "web" and "nginx:2", and the read-back "nginx:2 side:1" shows that the strategic merge matched
  // the container by name and kept its neighbour. A plain merge patch would replace the whole
  // container list, which is why this row expects another content type than the other patches.
  const std::vector<ChangeCase> cases = {
      {"k8s_scale_deployment",
       {{"namespace", "shop"}, {"name", "web"}, {"replicas", 3}},
       "PATCH",
       "/apis/apps/v1/namespaces/shop/deployments/web",
       kMerge,
       kManager,
       R"({"spec":{"replicas":3}})",
       {"get", "deploy", "web", "-n", "shop", "-o", "jsonpath={.spec.replicas}"},
       "3"},
      {"k8s_pause_deployment",
       web,
       "PATCH",
       "/apis/apps/v1/namespaces/shop/deployments/web",
       kMerge,
       kManager,
       R"({"spec":{"paused":true}})",
       {"get", "deploy", "web", "-n", "shop", "-o", "jsonpath={.spec.paused}"},
       "true"},
      {"k8s_resume_deployment",
       web,
       "PATCH",
       "/apis/apps/v1/namespaces/shop/deployments/web",
       kMerge,
       kManager,
       R"({"spec":{"paused":false}})",
       {"get", "deploy", "web", "-n", "shop", "-o", "jsonpath={.spec.paused}"},
       "false"},
      {"k8s_restart_deployment",
       web,
       "PATCH",
       "/apis/apps/v1/namespaces/shop/deployments/web",
       kMerge,
       kManager,
       "",
       {"get", "deploy", "web", "-n", "shop", "-o", "jsonpath=" + kRestartedAt},
       "*"},
      // The other template annotation stays beside the restart's.
      {"k8s_restart_deployment",
       web,
       "PATCH",
       "/apis/apps/v1/namespaces/shop/deployments/web",
       kMerge,
       kManager,
       "",
       {"get", "deploy", "web", "-n", "shop", "-o",
        "jsonpath={.spec.template.metadata.annotations.team}"},
       "blue"},
      {"k8s_update_deployment_container_image",
       {{"namespace", "shop"}, {"name", "web"}, {"containerName", " web "}, {"image", " nginx:2 "}},
       "PATCH",
       "/apis/apps/v1/namespaces/shop/deployments/web",
       "application/strategic-merge-patch+json",
       "",
       R"({"spec":{"template":{"spec":{"containers":[{"image":"nginx:2","name":"web"}]}}}})",
       {"get", "deploy", "web", "-n", "shop", "-o",
        "jsonpath={.spec.template.spec.containers[*].image}"},
       "nginx:2 side:1"},
      {"k8s_scale_stateful_set",
       {{"namespace", "shop"}, {"name", "db"}, {"replicas", 0}},
       "PATCH",
       "/apis/apps/v1/namespaces/shop/statefulsets/db",
       kMerge,
       kManager,
       R"({"spec":{"replicas":0}})",
       {"get", "sts", "db", "-n", "shop", "-o", "jsonpath={.spec.replicas}"},
       "0"},
      {"k8s_restart_stateful_set",
       {{"namespace", "shop"}, {"name", "db"}},
       "PATCH",
       "/apis/apps/v1/namespaces/shop/statefulsets/db",
       kMerge,
       kManager,
       "",
       {"get", "sts", "db", "-n", "shop", "-o", "jsonpath=" + kRestartedAt},
       "*"},
      {"k8s_restart_daemon_set",
       {{"namespace", "shop"}, {"name", "agent"}},
       "PATCH",
       "/apis/apps/v1/namespaces/shop/daemonsets/agent",
       kMerge,
       kManager,
       "",
       {"get", "ds", "agent", "-n", "shop", "-o", "jsonpath=" + kRestartedAt},
       "*"},
      {"k8s_suspend_cron_job",
       {{"namespace", "shop"}, {"name", "nightly"}, {"suspend", true}},
       "PATCH",
       "/apis/batch/v1/namespaces/shop/cronjobs/nightly",
       kMerge,
       kManager,
       R"({"spec":{"suspend":true}})",
       {"get", "cronjob", "nightly", "-n", "shop", "-o", "jsonpath={.spec.suspend}"},
       "true"},
      {"k8s_update_hpa_replicas",
       {{"namespace", "shop"}, {"name", "web-hpa"}, {"minReplicas", 2}, {"maxReplicas", 5}},
       "PATCH",
       "/apis/autoscaling/v2/namespaces/shop/horizontalpodautoscalers/web-hpa",
       kMerge,
       "",
       R"({"spec":{"maxReplicas":5,"minReplicas":2}})",
       {"get", "hpa", "web-hpa", "-n", "shop", "-o",
        "jsonpath={.spec.minReplicas}/{.spec.maxReplicas}"},
       "2/5"},
      {"k8s_cordon_node",
       {{"name", "node-a"}},
       "PATCH",
       "/api/v1/nodes/node-a",
       kMerge,
       kManager,
       R"({"spec":{"unschedulable":true}})",
       {"get", "node", "node-a", "-o", "jsonpath={.spec.unschedulable}"},
       "true"},
      {"k8s_uncordon_node",
       {{"name", "node-a"}},
       "PATCH",
       "/api/v1/nodes/node-a",
       kMerge,
       kManager,
       R"({"spec":{"unschedulable":false}})",
       {"get", "node", "node-a", "-o", "jsonpath={.spec.unschedulable}"},
       "false"},
      {"k8s_create_namespace",
       {{"name", "made"}},
       "POST",
       "/api/v1/namespaces",
       kJson,
       "",
       R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"made"}})",
       {"get", "ns", "made", "-o", "jsonpath={.metadata.name}"},
       "made"},
      {"k8s_delete_pod",
       {{"namespace", "shop"}, {"podName", "web-1"}, {"force", true}},
       "DELETE",
       "/api/v1/namespaces/shop/pods/web-1",
       kJson,
       "",
       R"({"gracePeriodSeconds":0})",
       {"get", "pod", "web-1", "-n", "shop", "--ignore-not-found", "-o", "name"},
       ""},
      {"k8s_delete_job",
       {{"namespace", "shop"}, {"name", "once"}},
       "DELETE",
       "/apis/batch/v1/namespaces/shop/jobs/once",
       kJson,
       "",
       R"({"propagationPolicy":"Background"})",
       {"get", "job", "once", "-n", "shop", "--ignore-not-found", "-o", "name"},
       ""},
      {"k8s_delete_config_map",
       {{"namespace", "shop"}, {"name", "settings"}},
       "DELETE",
       "/api/v1/namespaces/shop/configmaps/settings",
       kJson,
       "",
       "{}",
       {"get", "cm", "settings", "-n", "shop", "--ignore-not-found", "-o", "name"},
       ""},
      {"k8s_delete_secret",
       {{"namespace", "shop"}, {"name", "token"}},
       "DELETE",
       "/api/v1/namespaces/shop/secrets/token",
       kJson,
       "",
       "{}",
       {"get", "secret", "token", "-n", "shop", "--ignore-not-found", "-o", "name"},
       ""},
      {"k8s_delete_pvc",
       {{"namespace", "shop"}, {"name", "data"}},
       "DELETE",
       "/api/v1/namespaces/shop/persistentvolumeclaims/data",
       kJson,
       "",
       "{}",
       {"get", "pvc", "data", "-n", "shop", "--ignore-not-found", "-o", "name"},
       ""},
      {"k8s_delete_namespace",
       {{"name", "scratch"}},
       "DELETE",
       "/api/v1/namespaces/scratch",
       kJson,
       "",
       "{}",
       {"get", "ns", "scratch", "--ignore-not-found", "-o", "name"},
       ""},
  };
  for (const auto& c : cases) {
    // The kubectl call of the previous row may have added requests of its own, so the record
    // starts afresh for each row.
    standin().clear_requests();
    // A change has nothing to return, so success is the JSON text null. The command name is
    // appended to each check, since the rows share these lines and a failure would not otherwise
    // tell which one broke.
    EXPECT_EQ(answer_of(c.command, c.args), "null") << c.command;
    // This is a copy, so the kubectl read further down can't alter what is being checked.
    const auto requests = standin().requests();
    // Exactly one request also means that the command does not read the object before it changes
    // it. It has to be an ASSERT: front() on an empty vector is undefined, so the test stops here
    // and the remaining rows do not run.
    ASSERT_EQ(requests.size(), 1u) << c.command;
    const auto& r = requests.front();
    EXPECT_EQ(r.method, c.method) << c.command;
    EXPECT_EQ(r.path, c.path) << c.command;
    EXPECT_EQ(r.content_type, c.content_type) << c.command;
    EXPECT_EQ(r.query, c.query) << c.command;
    // Both sides are parsed first, so key order and spacing do not matter, only the values. The
    // restart rows leave the body empty and rest on the annotation that kubectl reads back.
    if (!c.body.empty())
      EXPECT_EQ(json::parse(r.body), json::parse(c.body)) << c.command << " " << r.body;
    const std::string seen = kubectl(c.kubectl);
    if (c.seen == "*") {
      // For a value the table can't know beforehand, such as the restart annotation, it is enough
      // that something was printed.
      EXPECT_FALSE(seen.empty()) << c.command;
    } else {
      EXPECT_EQ(seen, c.seen) << c.command;
    }
  }
}

// A pod deleted without force keeps its own grace period: an empty body.
TEST_F(K8sChanges, PodDeleteWithoutForceSendsNoOption) {
  seed_shop();
  // An explicit false and a null must act alike. The opposite case, force true with
  // gracePeriodSeconds 0, is a row of the table above.
  for (const json& force : {json(false), json(nullptr)}) {
    // Seeded inside the loop because the first pass deletes web-2, and the second pass needs it to
    // exist again.
    seed(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-2","namespace":"shop"},
      "spec":{"containers":[{"name":"web","image":"nginx:1"}]}})");
    standin().clear_requests();
    EXPECT_EQ(answer_of("k8s_delete_pod",
                        {{"namespace", "shop"}, {"podName", "web-2"}, {"force", force}}),
              "null");
    ASSERT_EQ(standin().requests().size(), 1u);
    // Compared as text, unlike the table's bodies, so the body has to be the two characters
    // themselves. A gracePeriodSeconds of any value would make it fail.
    EXPECT_EQ(standin().requests().front().body, "{}") << force;
  }
}

// One API miss: the self-sent patches answer KubeClientError, the core
// operations Other, each with the client's one text.
TEST_F(K8sChanges, OneMissTwoFamiliesOneText) {
  seed_shop();
  // Well-formed arguments for an object that is not among the seeded ones, so the refusal comes
  // from the API's answer and not from an argument check.
  const json ghost{{"namespace", "shop"}, {"name", "ghost"}};
  json scale = ghost;
  // Scaling can't be called without a count, while restart takes the plain ghost arguments.
  scale["replicas"] = 1;
  const json scaled = refusal_of("k8s_scale_deployment", scale);
  const json restarted = refusal_of("k8s_restart_deployment", ghost);
  EXPECT_EQ(scaled["type"], "KubeClientError");
  EXPECT_EQ(restarted["type"], "Other");
  // Both commands miss the same deployment, so their texts can be compared whole. Only the type
  // tells the two families apart.
  EXPECT_EQ(scaled["message"], restarted["message"]);
  EXPECT_NE(scaled["message"].get<std::string>().find("not found"), std::string::npos) << scaled;

  // The family belongs to the command and not to the kind of object: for the same missing
  // StatefulSet, scaling answers KubeClientError and restarting answers Other. A change in how a
  // command sends its request can move it to the other family, and this table would show it.
  const std::vector<std::pair<std::string, std::string>> families = {
      {"k8s_scale_stateful_set", "KubeClientError"},
      {"k8s_restart_stateful_set", "Other"},
      {"k8s_restart_daemon_set", "Other"},
      {"k8s_suspend_cron_job", "KubeClientError"},
      {"k8s_delete_job", "KubeClientError"},
      {"k8s_delete_config_map", "KubeClientError"},
      {"k8s_delete_secret", "KubeClientError"},
      {"k8s_delete_pvc", "KubeClientError"},
      {"k8s_update_hpa_replicas", "Other"},
      {"k8s_update_deployment_container_image", "Other"},
      {"k8s_cordon_node", "KubeClientError"},
      {"k8s_delete_namespace", "KubeClientError"},
  };
  for (const auto& [command, family] : families) {
    // One set of arguments serves every command in the table, each picking out the keys it reads,
    // so k8s_cordon_node gets a namespace and an image it has no use for.
    json args = ghost;
    args["replicas"] = 1;
    args["suspend"] = true;
    // The values must pass the argument checks, or the command would stop before it asks the API.
    // A minimum of 1 with a maximum of 2 satisfies both bounds, and the container name and image
    // below are not blank.
    args["minReplicas"] = 1;
    args["maxReplicas"] = 2;
    args["containerName"] = "web";
    args["image"] = "x:1";
    EXPECT_EQ(refusal_of(command, args)["type"], family) << command;
  }
  // An empty name never leaves the program.
  standin().clear_requests();
  // With an empty name the request path would lack its last part and point at the collection, so
  // the name is refused locally. The type is the same as for an API failure, and only the empty
  // request record tells the two apart.
  const json empty = refusal_of("k8s_pause_deployment", {{"namespace", "shop"}, {"name", ""}});
  EXPECT_EQ(empty["type"], "KubeClientError");
  EXPECT_NE(empty["message"].get<std::string>().find("A non-empty name is required"),
            std::string::npos)
      << empty;
  EXPECT_TRUE(standin().requests().empty());
}

// Arguments are judged before anything is sent, the cluster before the
// bounds and the container; the bounds before the name.
TEST_F(K8sChanges, RejectedArgumentsSendNothing) {
  seed_shop();
  // A row holds a call that must fail and how it fails. A null answer stands for arguments of the
  // wrong type, where the reply is a plain JSON string whose wording is left open.
  struct Refused {
    std::string command;
    json args;
    json answer;  // the error object, or the shell's text
  };
  const json hpa{{"namespace", "shop"}, {"name", "web-hpa"}};
  // The arguments come in by value, so the shared hpa object stays as it is from row to row. Keys
  // in `more` overwrite those of the same name.
  auto with = [](json args, const json& more) {
    args.update(more);
    return args;
  };
  // Some rows break two rules at once to pin the order of the checks. An empty name with
  // minReplicas 0 must report the bounds, and a blank container with an empty image must report
  // the container. The null rows fail on type: 2.5 is no integer, 2147483648 is one more than a
  // signed 32-bit integer holds, "true" is a string, and the config map value 1 is a number.
  const std::vector<Refused> cases = {
      {"k8s_update_hpa_replicas",
       with(hpa, {{"minReplicas", 0}, {"maxReplicas", 5}}),
       {{"type", "Command"}, {"message", "minReplicas must be at least 1"}}},
      {"k8s_update_hpa_replicas",
       with(hpa, {{"minReplicas", 3}, {"maxReplicas", 2}}),
       {{"type", "Command"},
        {"message", "maxReplicas must be greater than or equal to minReplicas"}}},
      {"k8s_update_hpa_replicas",
       {{"namespace", "shop"}, {"name", ""}, {"minReplicas", 0}, {"maxReplicas", 1}},
       {{"type", "Command"}, {"message", "minReplicas must be at least 1"}}},
      {"k8s_update_deployment_container_image",
       {{"namespace", "shop"}, {"name", "web"}, {"containerName", " \t"}, {"image", ""}},
       {{"type", "Command"}, {"message", "container name is required"}}},
      {"k8s_update_deployment_container_image",
       {{"namespace", "shop"}, {"name", "web"}, {"containerName", "web"}, {"image", "  "}},
       {{"type", "Command"}, {"message", "image is required"}}},
      {"k8s_scale_deployment", {{"namespace", "shop"}, {"name", "web"}, {"replicas", 2.5}}, json()},
      {"k8s_scale_deployment",
       {{"namespace", "shop"}, {"name", "web"}, {"replicas", 2147483648LL}},
       json()},
      {"k8s_suspend_cron_job",
       {{"namespace", "shop"}, {"name", "nightly"}, {"suspend", "true"}},
       json()},
      {"k8s_update_config_map_data",
       {{"namespace", "shop"},
        {"name", "settings"},
        {"data", {{"a", 1}}},
        {"expectedResourceVersion", "1"}},
       json()},
  };
  for (const auto& c : cases) {
    standin().clear_requests();
    // The runtime is called directly because the failure may be an object or a bare string, and
    // the branch below has to look at the raw text to tell which.
    const auto answer = runtime_.call(c.command, test_support::on_cluster(c.args));
    EXPECT_FALSE(answer.resolved) << c.command;
    if (!c.answer.is_null()) {
      EXPECT_EQ(json::parse(answer.text), c.answer) << c.command;
    } else {
      EXPECT_TRUE(json::parse(answer.text).is_string()) << c.command << " " << answer.text;
    }
    // This is the point of the test: a refusal with the right words would still be wrong if a
    // request had gone out before it.
    EXPECT_TRUE(standin().requests().empty()) << c.command;
  }
  // An unknown cluster first, whatever else is wrong.
  json unknown = with(hpa, {{"minReplicas", 0}, {"maxReplicas", 5}});
  // The minimum of 0 is still in the arguments, yet the answer must name the cluster, so the
  // look-up comes before the bounds. The call uses refusal and not refusal_of because these
  // arguments carry their own clusterId.
  unknown["clusterId"] = "nowhere";
  EXPECT_EQ(refusal("k8s_update_hpa_replicas", unknown),
            (json{{"type", "ClusterNotFound"}, {"message", "nowhere"}}));
}

// The four protected names go nowhere, not even to the cluster table; a
// near miss is an ordinary namespace.
TEST_F(K8sChanges, ProtectedNamespacesAreRefusedFirst) {
  for (const std::string name : {"default", "kube-system", "kube-public", "kube-node-lease"}) {
    // Each name is tried on a known and on an unknown cluster, and the answer must be the same. If
    // the cluster were looked up first, "nowhere" would give ClusterNotFound instead.
    for (const std::string& cluster :
         {std::string(test_support::kChangeCluster), std::string("nowhere")}) {
      EXPECT_EQ(refusal("k8s_delete_namespace", {{"clusterId", cluster}, {"name", name}}),
                (json{{"type", "Other"},
                      {"message", "Namespace " + name + " is protected and cannot be deleted"}}));
    }
  }
  // This covers all eight refusals above, four names on two clusters, as the record is not cleared
  // between them.
  EXPECT_TRUE(standin().requests().empty());
  // The protected names match exactly: a capital letter, a leading space or one more character at
  // the end makes another name. The different error type shows that these got past the guard and
  // failed later.
  for (const std::string name : {"Default", " kube-system", "kube-publicx"}) {
    standin().clear_requests();
    EXPECT_EQ(refusal_of("k8s_delete_namespace", {{"name", name}})["type"], "KubeClientError")
        << name;
  }
  EXPECT_EQ(refusal_of("k8s_create_namespace", {{"name", "shop"}})["type"], "KubeClientError");
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
