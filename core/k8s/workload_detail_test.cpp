// The stateful set, daemon set, job and cron job details on the API
// stand-in: what each asks for, in which order, and what it makes of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/k8s/k8s_call_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using ::testing::HasSubstr;
using WorkloadOp = rpc::K8sRpcRequest::Operation;

// Each object here fixes one edge of a detail. StatefulSet bare and Job once have no spec,
// DaemonSet loose has an empty selector and an empty update strategy, and Job tuned sets its
// numbers to an explicit 0. The one Event concerns a Service that shares the name db, so finding
// it in the StatefulSet's detail shows that events are matched by name alone.
constexpr const char* kWorkloadSeed = R"(apiVersion: apps/v1
kind: StatefulSet
metadata: {name: db, namespace: shop, labels: {tier: data}}
spec:
  serviceName: db-headless
  selector: {matchLabels: {app: db}}
  template:
    metadata: {labels: {app: db}}
    spec: {containers: [{name: main, image: postgres:16}]}
---
apiVersion: apps/v1
kind: StatefulSet
metadata: {name: bare, namespace: shop}
---
apiVersion: v1
kind: Pod
metadata: {name: db-0, namespace: shop, labels: {app: db}}
spec: {containers: [{name: main, image: postgres:16}]}
status: {phase: Running}
---
apiVersion: v1
kind: Event
metadata: {name: db.1, namespace: shop}
involvedObject: {kind: Service, name: db, namespace: shop}
reason: Synced
message: service of the same name
type: Normal
---
apiVersion: apps/v1
kind: DaemonSet
metadata: {name: agent, namespace: shop}
spec:
  updateStrategy: {type: OnDelete}
  selector: {matchLabels: {app: agent}}
  template:
    metadata: {labels: {app: agent}}
    spec:
      containers: [{name: main, image: agent:1}]
      tolerations:
      - {key: dedicated, operator: Equal, value: gpu, effect: NoSchedule}
      - {key: node.kubernetes.io/not-ready, operator: Exists, value: x, effect: NoExecute}
      - {key: k, operator: Equal}
---
apiVersion: apps/v1
kind: DaemonSet
metadata: {name: loose, namespace: shop}
spec:
  updateStrategy: {}
  selector: {}
  template: {spec: {containers: [{name: main, image: agent:1}]}}
---
apiVersion: batch/v1
kind: Job
metadata: {name: once, namespace: shop}
---
apiVersion: batch/v1
kind: Job
metadata: {name: tuned, namespace: shop}
spec:
  parallelism: 0
  backoffLimit: 0
  selector: {matchLabels: {controller-uid: abc}}
  template: {spec: {containers: [{name: main, image: busybox}]}}
---
apiVersion: v1
kind: Pod
metadata: {name: once-x, namespace: shop, labels: {job-name: once}}
spec: {containers: [{name: main, image: busybox}]}
status: {phase: Succeeded}
)";

class WorkloadDetailTest : public K8sCallTest {
 protected:
  void SetUp() override {
    K8sCallTest::SetUp();
    seed_for_cases(kWorkloadSeed);
  }

  // The connection is the same for each test, so only operation, namespace and name vary. A failed
  // operation leaves as an exception, which the failure test relies on.
  nlohmann::json detail(WorkloadOp op, const std::string& ns, const std::string& name) {
    return call(op, ipc::K8sNameParams{"kubeconfig:standin", ns, name});
  }

  // The paths (and queries) asked for since the last look.
  std::vector<std::string> sent() {
    // Reading also empties the record, so a test calls this once after each detail; a second call
    // in a row would give an empty list.
    std::vector<std::string> out;
    // A target is a word, a space and the path, and the cut falls after the first space. Without a
    // space, find gives npos, npos + 1 wraps to 0 and the whole text is kept.
    for (const auto& t : targets()) out.push_back(t.substr(t.find(' ') + 1));
    standin().clear_requests();
    return out;
  }
};

// %3D is the encoded equals sign: the query reads involvedObject.name=db and names no kind.
const std::string kDbEvents = "/api/v1/namespaces/shop/events?fieldSelector=involvedObject.name%3Ddb";

TEST_F(WorkloadDetailTest, StatefulSetsAndDaemonSetsListThePodsTheirSelectorPicks) {
  auto db = detail(WorkloadOp::get_stateful_set, "shop", "db");
  // The order matters as much as the set: the object, its events, then the pods, whose selector is
  // known only from the object's reply.
  EXPECT_EQ(sent(), (std::vector<std::string>{"/apis/apps/v1/namespaces/shop/statefulsets/db", kDbEvents,
                                              "/api/v1/namespaces/shop/pods?labelSelector=app%3Ddb"}));
  // The seed gives db no update strategy, so this is the default.
  EXPECT_EQ(db["updateStrategy"], "RollingUpdate");
  EXPECT_EQ(db["serviceName"], "db-headless");
  EXPECT_EQ(db["images"], nlohmann::json::parse(R"(["postgres:16"])"));
  // These are the labels of the StatefulSet itself; app: db from the pod template must not show up
  // among them.
  EXPECT_EQ(db["labels"], nlohmann::json::parse(R"({"tier":"data"})"));
  EXPECT_EQ(db["annotations"], nlohmann::json::object());
  // The server's creation time, whole seconds, in the +00:00 form.
  EXPECT_THAT(db["createdAt"].get<std::string>(), ::testing::MatchesRegex("[0-9-]+T[0-9:]+\\+00:00"));
  ASSERT_EQ(db["pods"].size(), 1u);
  EXPECT_EQ(db["pods"][0]["name"], "db-0");
  // The events of every object named db, a Service's too.
  ASSERT_EQ(db["events"].size(), 1u) << db["events"].dump();
  EXPECT_EQ(db["events"][0]["reason"], "Synced");

  auto bare = detail(WorkloadOp::get_stateful_set, "shop", "bare");
  // The two requests are the object and its events. Without a spec, selected_pods returns none and
  // the third is skipped.
  EXPECT_EQ(sent().size(), 2u) << "no pod request without a spec";
  EXPECT_EQ(bare["updateStrategy"], "RollingUpdate");
  // Holds whether the key is left out or written as null.
  EXPECT_FALSE(bare.contains("serviceName") && !bare["serviceName"].is_null()) << bare.dump();
  EXPECT_EQ(bare["pods"], nlohmann::json::array());
  EXPECT_EQ(bare["podTemplate"]["containers"], nlohmann::json::array());

  auto agent = detail(WorkloadOp::get_daemon_set, "shop", "agent");
  EXPECT_EQ(sent().back(), "/api/v1/namespaces/shop/pods?labelSelector=app%3Dagent");
  EXPECT_EQ(agent["updateStrategy"], "OnDelete");
  // Equal is written key=value:effect, and Exists drops the value, here x. Missing parts become
  // empty text while the separators stay, so {key: k, operator: Equal} turns into "k=:".
  EXPECT_EQ(agent["tolerations"],
            nlohmann::json::parse(R"(["dedicated=gpu:NoSchedule","node.kubernetes.io/not-ready:NoExecute","k=:"])"));
  // The daemon set row carries these two counts, the detail does not.
  EXPECT_FALSE(agent.contains("upToDate"));
  EXPECT_FALSE(agent.contains("available"));
  EXPECT_TRUE(agent.contains("desired"));

  auto loose = detail(WorkloadOp::get_daemon_set, "shop", "loose");
  // In a Kubernetes list request an empty label selector matches every pod of the namespace, so
  // asking with one would attach unrelated pods to loose.
  EXPECT_EQ(sent().size(), 2u) << "an empty selector sends no pod request";
  EXPECT_EQ(loose["updateStrategy"], "RollingUpdate");
  EXPECT_EQ(loose["pods"], nlohmann::json::array());
}

TEST_F(WorkloadDetailTest, JobsListTheirPodsByNameOrSelector) {
  auto once = detail(WorkloadOp::get_job, "shop", "once");
  // Job once has no selector, so its pods are found through the job-name label made from its own
  // name.
  EXPECT_EQ(sent().back(), "/api/v1/namespaces/shop/pods?labelSelector=job-name%3Donce");
  EXPECT_EQ(once["parallelism"], 1);
  EXPECT_EQ(once["backoffLimit"], 6);
  EXPECT_FALSE(once.contains("owner"));
  ASSERT_EQ(once["pods"].size(), 1u);
  EXPECT_EQ(once["pods"][0]["name"], "once-x");

  auto tuned = detail(WorkloadOp::get_job, "shop", "tuned");
  EXPECT_EQ(sent().back(), "/api/v1/namespaces/shop/pods?labelSelector=controller-uid%3Dabc");
  // An explicit 0 is a value, not a gap, so the defaults of 1 and 6 seen above must not replace
  // it.
  EXPECT_EQ(tuned["parallelism"], 0);
  EXPECT_EQ(tuned["backoffLimit"], 0);
}

TEST_F(WorkloadDetailTest, CronJobsKeepTheJobsTheyControl) {
  // The seed call returns the stored object, from which the uid is read; the Jobs below must carry
  // that very uid to count as owned.
  auto cron = standin().seed(nlohmann::json::parse(R"({"apiVersion":"batch/v1","kind":"CronJob",
      "metadata":{"name":"nightly","namespace":"shop"},
      "spec":{"schedule":"0 3 * * *","jobTemplate":{"spec":{"template":{"spec":{"containers":[]}}}}}})"));
  const std::string uid = cron["metadata"]["uid"];
  // Creates a Job with a single owner reference. The additional brace level around the reference
  // makes ownerReferences an array of one object.
  auto job = [&](const std::string& name, const std::string& api_version, const std::string& owner_uid,
                 bool controller) {
    standin().seed({{"apiVersion", "batch/v1"},
                    {"kind", "Job"},
                    {"metadata",
                     {{"name", name},
                      {"namespace", "shop"},
                      {"ownerReferences",
                       {{{"apiVersion", api_version},
                         {"kind", "CronJob"},
                         {"name", "nightly"},
                         {"uid", owner_uid},
                         {"controller", controller}}}}}}});
  };
  job("nightly-1", "batch/v1", uid, true);
  // This Job and the next two each break one condition of ownership: the uid, the API version, the
  // controller flag. The name nightly matches in all three and must not be enough.
  job("nightly-old-uid", "batch/v1", "another-uid", true);
  job("nightly-beta", "batch/v1beta1", uid, true);
  job("nightly-not-controller", "batch/v1", uid, false);
  job("nightly-2", "batch/v1", uid, true);
  // Starts the record afresh, so that the list below begins with the get of the cron job.
  standin().clear_requests();

  auto detail_json = detail(WorkloadOp::get_cron_job, "shop", "nightly");
  // The jobs request carries no selector; the five Jobs are sorted out after the reply.
  EXPECT_EQ(sent(), (std::vector<std::string>{"/apis/batch/v1/namespaces/shop/cronjobs/nightly",
                                              "/api/v1/namespaces/shop/events?fieldSelector=involvedObject.name%3Dnightly",
                                              "/apis/batch/v1/namespaces/shop/jobs"}));
  std::vector<std::string> names;
  for (const auto& row : detail_json["recentJobs"]) names.push_back(row["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"nightly-1", "nightly-2"}));
  EXPECT_TRUE(detail_json["recentJobs"][0].contains("owner"));
  EXPECT_EQ(detail_json["concurrencyPolicy"], "Allow");
  EXPECT_EQ(detail_json["successfulJobsHistoryLimit"], 3);
  EXPECT_EQ(detail_json["failedJobsHistoryLimit"], 1);
  EXPECT_FALSE(detail_json.contains("pods"));
}

TEST_F(WorkloadDetailTest, FailuresEndTheDetailWithTheClientsText) {
  // A missing object: nothing more is asked. "all" names a namespace.
  for (const auto& [ns, name] : {std::pair<std::string, std::string>{"shop", "gone"}, {"all", "db"}}) {
    try {
      detail(WorkloadOp::get_stateful_set, ns, name);
      // Reached only when the call returns without throwing. It records the failure and lets the
      // loop go on.
      ADD_FAILURE() << ns << "/" << name;
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(std::string(e.code()), "other_error");
      EXPECT_THAT(e.what(), HasSubstr("not found: NotFound"));
    }
    // A single request proves that the failed get stopped the sequence before events and pods.
    EXPECT_EQ(sent(), std::vector<std::string>{"/apis/apps/v1/namespaces/" + ns + "/statefulsets/" + name});
  }
  // The workload may be read but not its events, or not the related list.
  standin().api().add_deny_rule({.verb = "list", .resource = "events"});
  EXPECT_THROW(detail(WorkloadOp::get_daemon_set, "shop", "agent"), error::CoreApiError);
  // The object and the refused events list; the pods are not asked for any more.
  EXPECT_EQ(sent().size(), 2u);
  // The reset has to lift the rule against events, otherwise the next call would already stop at
  // its second request. Both seeds are then loaded again.
  standin().reset();
  standin().seed_yaml(tidewharf::testing::kube_api::kShopSeed);
  standin().seed_yaml(kWorkloadSeed);
  standin().api().add_deny_rule({.verb = "list", .resource = "pods"});
  standin().clear_requests();
  EXPECT_THROW(detail(WorkloadOp::get_job, "shop", "once"), error::CoreApiError);
  // Object, events and the refused pods list. The first two succeeded, yet no partial detail is
  // returned.
  EXPECT_EQ(sent().size(), 3u);
}

}  // namespace
}  // namespace tidewharf::core::k8s
