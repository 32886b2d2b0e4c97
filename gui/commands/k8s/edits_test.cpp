// The secret and config map edits, the job runs, the rollback and the
// access check, through the handler on the stand-in; the secret commands'
// values never reach a log.

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/error/command_error.hpp"
#include "gui/commands/k8s/access_review.hpp"
#include "gui/commands/k8s/change_test_support.hpp"
#include "gui/commands/k8s/changes.hpp"
#include "gui/lifecycle/log_sinks.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;

// One value for each case: plain text under a, b and k, three bytes that are not text under c, and
// an empty value under e. The value under k is distinctive enough to be searched for in a log.
const char* const kSecret = R"({"apiVersion":"v1","kind":"Secret","type":"Opaque",
  "metadata":{"name":"token","namespace":"shop","labels":{"app":"web"},"annotations":{"note":"x"}},
  "data":{"a":"MQ==","b":"dHdv","c":"//4A","e":"","k":"czNjcjN0LXZhbHVlLVhZWg=="}})";

// Reads stored objects straight from the test server, not over HTTP, so the helpers can be called
// between clearing the requests and counting them. The empty first argument is the core API group,
// where secrets and config maps live.
class K8sEdits : public test_support::K8sChangeTest {
 protected:
  std::string version_of(const std::string& plural, const std::string& name) {
    return standin().object("", plural, "shop", name).value()["metadata"]["resourceVersion"];
  }
  json stored(const std::string& plural, const std::string& name) {
    return standin().object("", plural, "shop", name).value();
  }
};

TEST_F(K8sEdits, SecretDetailDecodesTextAndNamesItsConsumers) {
  seed(kSecret);
  // Volumes and containers are seeded in reverse name order and key a is referenced twice, so the
  // expected answer shows sorting and the removal of duplicates.
  seed(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"p1","namespace":"shop"},"spec":{
    "volumes":[{"name":"v2","secret":{"secretName":"token"}},{"name":"v1","secret":{"secretName":"token"}}],
    "containers":[{"name":"c2","image":"x","envFrom":[{"secretRef":{"name":"token"}}],
      "env":[{"name":"A","valueFrom":{"secretKeyRef":{"name":"token","key":"a"}}},
             {"name":"B","valueFrom":{"secretKeyRef":{"name":"token","key":"a"}}}]},
      {"name":"c1","image":"x","envFrom":[{"secretRef":{"name":"token"}}]}]}})");
  // Seeded after p1 but expected before it; the same pull secret named twice is expected once.
  seed(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"p0","namespace":"shop"},"spec":{
    "imagePullSecrets":[{"name":"token"},{"name":"token"}],"containers":[{"name":"c","image":"x"}]}})");
  seed(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"other"}})");
  // Refers to a secret of the same name in another namespace. Secret references stay within the
  // pod's namespace, so this pod must not be listed as a consumer.
  seed(
      R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"elsewhere","namespace":"other"},"spec":{
    "volumes":[{"name":"v","secret":{"secretName":"token"}}],"containers":[{"name":"c","image":"x"}]}})");
  standin().clear_requests();
  const json detail =
      json::parse(answer_of("k8s_get_secret", {{"namespace", "shop"}, {"name", "token"}}));
  // Bytes that are not text are replaced by a marker with their count, here 3 for c, and the key
  // is named in binaryKeys. The empty value under e counts as text.
  EXPECT_EQ(
      detail["data"],
      (json{{"a", "1"}, {"b", "two"}, {"c", "<binary:3>"}, {"e", ""}, {"k", "s3cr3t-value-XYZ"}}));
  // With braces this is a one-element array, not the string "c".
  EXPECT_EQ(detail["binaryKeys"], json{"c"});
  EXPECT_EQ(detail["type"], "Opaque");
  EXPECT_EQ(detail["labels"], (json{{"app", "web"}}));
  EXPECT_EQ(detail["resourceVersion"], version_of("secrets", "token"));
  // The time is written with a numeric offset, not with the Z that the API uses.
  EXPECT_TRUE(detail["creationTimestamp"].get<std::string>().ends_with("+00:00")) << detail;
  EXPECT_EQ(
      detail["consumers"],
      json::parse(
          R"([{"name":"p0","namespace":"shop","volumes":[],"envFromContainers":[],"keyRefs":[],
              "imagePullSecrets":["token"]},
              {"name":"p1","namespace":"shop","volumes":["v1","v2"],"envFromContainers":["c1","c2"],
              "keyRefs":[{"container":"c2","key":"a"}],"imagePullSecrets":[]}])"));
  // Two requests: the secret, then the namespace's pods, one unpaged list.
  const auto requests = standin().requests();
  // The number of pods does not matter: one list serves all the consumers, with no request per
  // pod.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/v1/namespaces/shop/pods");
  EXPECT_EQ(requests[1].query, "");

  // The members in their order.
  const std::string text = answer_of("k8s_get_secret", {{"namespace", "shop"}, {"name", "token"}});
  EXPECT_LT(text.find("\"binaryKeys\""), text.find("\"uid\""));
  EXPECT_LT(text.find("\"creationTimestamp\""), text.find("\"consumers\""));

  // No pod refers to it: an empty list, not null.
  seed(R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"lonely","namespace":"other"}})");
  const json lonely =
      json::parse(answer_of("k8s_get_secret", {{"namespace", "other"}, {"name", "lonely"}}));
  EXPECT_EQ(lonely["consumers"], json::array());
  EXPECT_EQ(lonely["data"], json::object());
  EXPECT_EQ(lonely["binaryKeys"], json::array());
  EXPECT_EQ(lonely["type"], "");
  // Pods the user may not list: no consumers, the rest answered.
  standin().api().add_deny_rule(
      {std::nullopt, std::nullopt, "list", std::nullopt, "pods", std::nullopt});
  const json without =
      json::parse(answer_of("k8s_get_secret", {{"namespace", "shop"}, {"name", "token"}}));
  // Null means the consumers are unknown, which a page must be able to tell from the empty list
  // for "no consumers".
  EXPECT_TRUE(without["consumers"].is_null());
  EXPECT_EQ(without["data"]["a"], "1");
  EXPECT_EQ(refusal_of("k8s_get_secret", {{"namespace", "shop"}, {"name", "ghost"}})["type"],
            "KubeClientError");
}

// Text values are the user's; binary values stay unless given a text; the
// version is checked before any write, and the server's is answered.
TEST_F(K8sEdits, SecretUpdateKeepsBinaryValuesUnderTheVersionRead) {
  seed(kSecret);
  const std::string version = version_of("secrets", "token");
  standin().clear_requests();
  // Names only a, out of five stored keys; what happens to the other four is the point of the
  // test.
  const json update{{"namespace", "shop"},
                    {"name", "token"},
                    {"data", {{"a", "one"}}},
                    {"expectedResourceVersion", version}};
  const std::string answered =
      json::parse(answer_of("k8s_update_secret_data", update)).get<std::string>();
  EXPECT_EQ(answered, version_of("secrets", "token"));
  // The write must have moved the version, or the comparison with the stored one would prove
  // nothing.
  EXPECT_NE(answered, version);
  // a is replaced and the binary c is kept, while the text keys b, e and k are gone: leaving a
  // text key out of the update deletes it.
  EXPECT_EQ(stored("secrets", "token")["data"], (json{{"a", "b25l"}, {"c", "//4A"}}));
  const auto requests = standin().requests();
  // One read to compare the version and merge the binary values, then one write.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].query, "");
  // The write carries the version that was read, so the server can refuse it if someone else
  // changes the secret between the two requests.
  EXPECT_EQ(json::parse(requests[1].body)["metadata"]["resourceVersion"], version);
  // A PUT replaces the whole object, so labels not sent back would be lost.
  EXPECT_EQ(json::parse(requests[1].body)["metadata"]["labels"], (json{{"app", "web"}}));

  // The binary key given a text takes it; an empty object leaves only
  // binary values.
  json binary = update;
  binary["data"] = {{"c", "now text"}};
  // Each successful write changes the version, so the next update has to use the one just
  // answered.
  binary["expectedResourceVersion"] = answered;
  const std::string next =
      json::parse(answer_of("k8s_update_secret_data", binary)).get<std::string>();
  // a is missing because this update did not name it, and c is now the encoded new text in place
  // of its old bytes.
  EXPECT_EQ(kubectl({"get", "secret", "token", "-n", "shop", "-o", "jsonpath={.data}"}),
            R"({"c":"bm93IHRleHQ="})");

  // A stale, an empty and a padded version: Conflict, nothing written.
  for (const std::string& stale : {version, std::string(), next + " "}) {
    standin().clear_requests();
    json conflicting = update;
    conflicting["expectedResourceVersion"] = stale;
    EXPECT_EQ(
        refusal_of("k8s_update_secret_data", conflicting),
        (json{{"type", "Conflict"},
              {"message",
               "Resource has been modified by another user. Please refresh and try again."}}));
    // A single GET: the mismatch is found by comparing after the read, before a PUT is tried.
    ASSERT_EQ(standin().requests().size(), 1u);
    EXPECT_EQ(standin().requests().front().method, "GET");
  }
  // The server's own refusal of the write is not Conflict, and changes nothing.
  standin().api().add_deny_rule(
      {std::nullopt, std::nullopt, "update", std::nullopt, "secrets", std::nullopt});
  json refused_update = update;
  // The current version passes the comparison, so the refusal comes from the denied PUT itself.
  refused_update["expectedResourceVersion"] = next;
  const json refused = refusal_of("k8s_update_secret_data", refused_update);
  EXPECT_EQ(refused["type"], "KubeClientError") << refused;
  EXPECT_EQ(version_of("secrets", "token"), next);
}

// The download hands over the encoded bytes unchanged, which also works for binary values that the
// detail shows only as a marker.
TEST_F(K8sEdits, SecretValueDownloadIsBase64OfTheBytes) {
  seed(kSecret);
  // The empty value under e is a key that exists, so it answers an empty string and not NotFound.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"a", "MQ=="}, {"c", "//4A"}, {"e", ""}};
  for (const auto& [key, base64] : values) {
    EXPECT_EQ(json::parse(answer_of("k8s_download_secret_value",
                                    {{"namespace", "shop"}, {"name", "token"}, {"key", key}})),
              base64);
  }
  // Keys are matched exactly: "A" is not the stored "a", and an empty key is looked up like any
  // other.
  for (const std::string key : {"A", ""}) {
    EXPECT_EQ(refusal_of("k8s_download_secret_value",
                         {{"namespace", "shop"}, {"name", "token"}, {"key", key}}),
              (json{{"type", "NotFound"}, {"message", "Key '" + key + "' not found in secret"}}));
  }
  // A missing secret is a failed request and keeps that error type, unlike a missing key in a
  // secret that was read.
  EXPECT_EQ(refusal_of("k8s_download_secret_value",
                       {{"namespace", "shop"}, {"name", "ghost"}, {"key", "a"}})["type"],
            "KubeClientError");
}

// At the most verbose level, no value of a secret reaches the log file or
// the pages' records, whether the commands succeed or fail.
TEST_F(K8sEdits, SecretValuesNeverReachTheLog) {
  seed(kSecret);
  ::tidewharf::testing::TempDir logs("tw-k8s-secret-log");
  const auto file = logs.path() / "Tidewharf.log";
  auto target = lifecycle::init_gui_logging(file);
  std::mutex mutex;
  std::string emitted;
  // The callback holds references to the local mutex and string, so it has to be detached before
  // they go out of scope. The lock covers records logged from other threads.
  target->attach([&](std::string_view, std::string_view payload) {
    std::lock_guard lock(mutex);
    emitted += std::string(payload) + "\n";
  });
  // The level is process-wide, so it is put back to info below before the checks begin.
  spdlog::set_level(spdlog::level::trace);
  const json at{{"namespace", "shop"}, {"name", "token"}};
  answer_of("k8s_get_secret", at);
  answer_of("k8s_download_secret_value", {{"namespace", "shop"}, {"name", "token"}, {"key", "k"}});
  // The version "0" does not match, so this fails at the comparison with the new value already in
  // the arguments.
  refusal_of("k8s_update_secret_data", {{"namespace", "shop"},
                                        {"name", "token"},
                                        {"data", {{"k", "s3cr3t-value-XYZ"}}},
                                        {"expectedResourceVersion", "0"}});
  standin().api().add_deny_rule(
      {std::nullopt, std::nullopt, "update", std::nullopt, "secrets", std::nullopt});
  standin().api().add_deny_rule(
      {std::nullopt, std::nullopt, "list", std::nullopt, "pods", std::nullopt});
  // Run again with the pod list denied, which makes the command log a message of its own.
  answer_of("k8s_get_secret", at);
  // The right version this time, so the update gets as far as the server and fails there, the
  // error path closest to the secret's data.
  refusal_of("k8s_update_secret_data",
             {{"namespace", "shop"},
              {"name", "token"},
              {"data", {{"k", "s3cr3t-value-XYZ"}}},
              {"expectedResourceVersion", version_of("secrets", "token")}});
  answer_of("k8s_delete_secret", at);
  spdlog::set_level(spdlog::level::info);
  // Detached before the results are read, so no later record is added to the collected text.
  target->detach();
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // Something was logged at all: the pod listing the detail went without.
  EXPECT_NE(text.str().find("could not be listed"), std::string::npos) << text.str();
  // The plain value under k, its encoded form, and the encoded forms of b and c, so a leak before
  // or after decoding would show.
  for (const std::string value : {"s3cr3t-value-XYZ", "czNjcjN0LXZhbHVlLVhZWg==", "dHdv", "//4A"}) {
    EXPECT_EQ(text.str().find(value), std::string::npos) << value;
    std::lock_guard lock(mutex);
    EXPECT_EQ(emitted.find(value), std::string::npos) << value;
  }
}

TEST_F(K8sEdits, ConfigMapUpdateReplacesTheDataWhole) {
  // binaryData sits beside data and is not part of the update, so it has to survive a replacement
  // of data.
  seed(R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"settings","namespace":"shop"},
    "data":{"a":"old","b":"2"},"binaryData":{"bin":"AAE="}})");
  const std::string version = version_of("configmaps", "settings");
  standin().clear_requests();
  const json update{{"namespace", "shop"},
                    {"name", "settings"},
                    {"data", {{"a", "1"}}},
                    {"expectedResourceVersion", version}};
  const std::string answered =
      json::parse(answer_of("k8s_update_config_map_data", update)).get<std::string>();
  EXPECT_EQ(answered, version_of("configmaps", "settings"));
  // Copied before kubectl runs, because its own reads go to the same server and would be counted
  // too.
  const auto requests = standin().requests();
  // b is gone since the update did not name it: config map data is replaced, not merged.
  EXPECT_EQ(
      kubectl({"get", "cm", "settings", "-n", "shop", "-o", "jsonpath={.data}|{.binaryData}"}),
      R"({"a":"1"}|{"bin":"AAE="})");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method + " " + requests[1].path,
            "PUT /api/v1/namespaces/shop/configmaps/settings");
  EXPECT_EQ(requests[1].content_type, "application/json");
  EXPECT_EQ(requests[1].query, "");

  // An empty object is a valid update that removes every entry and leaves data as an empty object.
  json empty = update;
  empty["data"] = json::object();
  empty["expectedResourceVersion"] = answered;
  answer_of("k8s_update_config_map_data", empty);
  EXPECT_EQ(stored("configmaps", "settings")["data"], json::object());

  json stale = update;
  // The version from before both writes, so the comparison fails.
  stale["expectedResourceVersion"] = version;
  EXPECT_EQ(refusal_of("k8s_update_config_map_data", stale)["type"], "Conflict");
  // With the same old version, a missing config map is reported as a failed read: there is nothing
  // to compare with.
  stale["name"] = "ghost";
  EXPECT_EQ(refusal_of("k8s_update_config_map_data", stale)["type"], "KubeClientError");
}

// backup.daily named from the clock's seconds, only the template's spec
// carried; the same second twice is the server's refusal.
TEST_F(K8sEdits, CronJobTriggerMakesTheManualJob) {
  // The cron job is suspended, which must not stop a manual run, and its name has a dot. Labels
  // sit on the cron job, the job template and the pod template, to show which are carried over.
  seed(
      R"({"apiVersion":"batch/v1","kind":"CronJob","metadata":{"name":"backup.daily","namespace":"shop",
    "labels":{"tier":"ops"}},"spec":{"schedule":"0 3 * * *","suspend":true,"jobTemplate":{
    "metadata":{"labels":{"from":"template"}},"spec":{"backoffLimit":2,"template":{"metadata":{"labels":{"pod":"yes"}},
    "spec":{"restartPolicy":"Never","containers":[{"name":"n","image":"busybox"}]}}}}}})");
  standin().clear_requests();
  const auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The job name is stamped with a second that may turn during the call, so it is bracketed by one
  // reading before and one after.
  const std::int64_t before = seconds();
  const json answer = json::parse(
      answer_of("k8s_trigger_cron_job", {{"namespace", "shop"}, {"name", "backup.daily"}}));
  const std::int64_t after = seconds();
  const std::string name = answer["name"];
  // The dot of backup.daily has become a dash.
  ASSERT_TRUE(name.starts_with("backup-daily-manual-")) << answer;
  // The prefix "backup-daily-manual-" is 20 characters long, so the rest is the number of seconds.
  const std::int64_t stamped = std::stoll(name.substr(20));
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  EXPECT_EQ(answer["namespace"], "shop");
  const auto requests = standin().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method + " " + requests[1].path + "?" + requests[1].query,
            "POST /apis/batch/v1/namespaces/shop/jobs?");
  const json sent = json::parse(requests[1].body);
  // Compared whole: neither the cron job's tier label nor the job template's from label may appear
  // here.
  EXPECT_EQ(sent["metadata"], (json{{"name", name}, {"namespace", "shop"}}));
  EXPECT_EQ(sent["spec"]["backoffLimit"], 2);
  // The pod template lies inside the copied spec, so its label does come along.
  EXPECT_EQ(kubectl({"get", "job", name, "-n", "shop", "-o",
                     "jsonpath={.spec.template.metadata.labels.pod}"}),
            "yes");

  // The same second again: the name is taken (a few tries, for a second
  // that turned in between).
  bool taken = false;
  for (int i = 0; i < 3 && !taken; ++i) {
    // A plain call, because either outcome is allowed: a new second makes another job and
    // resolves, and the next try follows.
    const auto again = runtime_.call(
        "k8s_trigger_cron_job",
        test_support::on_cluster({{"namespace", "shop"}, {"name", "backup.daily"}}));
    if (!again.resolved) {
      EXPECT_EQ(json::parse(again.text)["type"], "KubeClientError");
      taken = true;
    }
  }
  EXPECT_TRUE(taken);
  // The job template is there but has no spec, and that counts as having no template.
  seed(R"({"apiVersion":"batch/v1","kind":"CronJob","metadata":{"name":"bare","namespace":"shop"},
    "spec":{"schedule":"0 3 * * *","jobTemplate":{"metadata":{}}}})");
  standin().clear_requests();
  EXPECT_EQ(refusal_of("k8s_trigger_cron_job", {{"namespace", "shop"}, {"name", "bare"}}),
            (json{{"type", "Other"}, {"message", "CronJob has no job template"}}));
  // Just the read of the cron job; no job creation was attempted.
  EXPECT_EQ(standin().requests().size(), 1u);
  EXPECT_EQ(refusal_of("k8s_trigger_cron_job", {{"namespace", "shop"}, {"name", "ghost"}})["type"],
            "KubeClientError");
}

// The re-run's name is the source's first 42 characters and the UTC
// digits; its failures are Other, its missing spec Command.
TEST_F(K8sEdits, JobRerunMakesAFreshJob) {
  // Long enough that the name has to be cut to leave room for the suffix.
  const std::string long_name(60, 'r');
  seed((R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":")" + long_name +
        R"(","namespace":"shop","labels":{"job-name":"x","keep":"me"},"annotations":{"a":"b"}},
    "spec":{"suspend":true,"template":{"metadata":{"labels":{"controller-uid":"u","keep":"me"}},
    "spec":{"restartPolicy":"Never","containers":[{"name":"n","image":"busybox"}]}}}})")
           .c_str());
  standin().clear_requests();
  const std::string name =
      json::parse(answer_of("k8s_rerun_job", {{"namespace", "shop"}, {"name", long_name}}))
          .get<std::string>();
  // 42 characters of the source and the 7 of "-rerun-" make 49. The 14 digits of date and time
  // bring it to 63, the longest value a Kubernetes label can hold.
  EXPECT_EQ(name.substr(0, 49), std::string(42, 'r') + "-rerun-");
  EXPECT_EQ(name.size(), 63u);
  const json created = standin().object("batch", "jobs", "shop", name).value();
  // The job-name label ties pods to the old job and is dropped, while the user's own label stays.
  EXPECT_EQ(created["metadata"]["labels"], (json{{"keep", "me"}}));
  // The source's annotations are not copied. The full 60-character name is kept here, since the
  // new job's name holds only part of it.
  EXPECT_EQ(created["metadata"]["annotations"], (json{{"tidewharf.app/rerun-of", long_name}}));
  // The source was suspended; a re-run that copied this would not start.
  EXPECT_EQ(created["spec"]["suspend"], false);
  EXPECT_EQ(standin().requests().size(), 2u);

  // Other here, where triggering a missing cron job answers KubeClientError.
  const json ghost = refusal_of("k8s_rerun_job", {{"namespace", "shop"}, {"name", "ghost"}});
  EXPECT_EQ(ghost["type"], "Other");
  seed(R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":"nospec","namespace":"shop"}})");
  EXPECT_EQ(refusal_of("k8s_rerun_job", {{"namespace", "shop"}, {"name", "nospec"}}),
            (json{{"type", "Command"}, {"message", "Job has no spec"}}));
  // Two re-runs in one second: the second create is refused as Other.
  bool refused = false;
  for (int i = 0; i < 3 && !refused; ++i) {
    const auto again = runtime_.call(
        "k8s_rerun_job", test_support::on_cluster({{"namespace", "shop"}, {"name", long_name}}));
    if (!again.resolved) {
      EXPECT_EQ(json::parse(again.text)["type"], "Other");
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
}

TEST_F(K8sEdits, RollbackMergesTheRevisionsTemplate) {
  // The running state before the rollback: image nginx:3 and a label, extra, that the older
  // template does not have.
  seed(R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"shop"},
    "spec":{"replicas":1,"selector":{"matchLabels":{"app":"web"}},"template":{"metadata":{"labels":{"app":"web","extra":"now"}},
    "spec":{"containers":[{"name":"web","image":"nginx:3"}]}}}})");
  // Only web-3 fits revision 3. api-1 belongs to another deployment, and web-2 is ruled out by its
  // owner's lower-case kind. web-3 writes the revision as "+3", which has to be read as the number
  // 3. web-4 has a revision but no template.
  const char* const sets[] = {
      // Another deployment's ReplicaSet with the same revision, and an owner spelled in lower case.
      R"({"apiVersion":"apps/v1","kind":"ReplicaSet","metadata":{"name":"api-1","namespace":"shop",
        "annotations":{"deployment.kubernetes.io/revision":"3"},"ownerReferences":[{"kind":"Deployment","name":"api","apiVersion":"apps/v1","uid":"a"}]},
        "spec":{"selector":{"matchLabels":{"app":"api"}},"template":{"metadata":{"labels":{"app":"api"}},"spec":{"containers":[{"name":"api","image":"api:1"}]}}}})",
      R"({"apiVersion":"apps/v1","kind":"ReplicaSet","metadata":{"name":"web-2","namespace":"shop",
        "annotations":{"deployment.kubernetes.io/revision":"3"},"ownerReferences":[{"kind":"deployment","name":"web","apiVersion":"apps/v1","uid":"w"}]},
        "spec":{"selector":{"matchLabels":{"app":"web"}},"template":{"metadata":{"labels":{"app":"web"}},"spec":{"containers":[{"name":"web","image":"wrong:1"}]}}}})",
      R"({"apiVersion":"apps/v1","kind":"ReplicaSet","metadata":{"name":"web-3","namespace":"shop",
        "annotations":{"deployment.kubernetes.io/revision":"+3"},"ownerReferences":[{"kind":"Deployment","name":"web","apiVersion":"apps/v1","uid":"w"}]},
        "spec":{"selector":{"matchLabels":{"app":"web"}},"template":{"metadata":{"labels":{"app":"web","pod-template-hash":"abc"}},
        "spec":{"containers":[{"name":"web","image":"nginx:1"}]}}}})",
      R"({"apiVersion":"apps/v1","kind":"ReplicaSet","metadata":{"name":"web-4","namespace":"shop",
        "annotations":{"deployment.kubernetes.io/revision":"4"},"ownerReferences":[{"kind":"Deployment","name":"web","apiVersion":"apps/v1","uid":"w"}]},
        "spec":{"selector":{"matchLabels":{"app":"web"}}}})",
  };
  for (const char* set : sets) seed(set);
  standin().clear_requests();
  const json web{{"namespace", "shop"}, {"name", "web"}};
  json to3 = web;
  to3["revision"] = 3;
  EXPECT_EQ(answer_of("k8s_rollback_deployment", to3), "null");
  const auto requests = standin().requests();
  // The ReplicaSet list and the patch; the deployment itself is not read first.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/apis/apps/v1/namespaces/shop/replicasets");
  EXPECT_EQ(requests[1].method + " " + requests[1].content_type + " " + requests[1].query,
            "PATCH application/merge-patch+json ");
  // The pod-template-hash label is removed from the old template. The deployment controller adds
  // it to each ReplicaSet, and sent back it would pin the old hash into the deployment.
  EXPECT_EQ(json::parse(requests[1].body),
            json::parse(R"({"spec":{"template":{"metadata":{"labels":{"app":"web"}},
              "spec":{"containers":[{"name":"web","image":"nginx:1"}]}}}})"));
  // Merged: the image is the old one, the label the old template lacks stays.
  EXPECT_EQ(kubectl({"get", "deploy", "web", "-n", "shop", "-o",
                     "jsonpath={.spec.template.spec.containers[0].image} "
                     "{.spec.template.metadata.labels.extra}"}),
            "nginx:1 now");

  struct Refused {
    std::int64_t revision;
    json answer;
  };
  // 0 and -1 are refused by value, 9 matches no ReplicaSet, and 4 finds web-4, whose missing
  // template is reported under the ReplicaSet's own name.
  const std::vector<Refused> refused = {
      {0, {{"type", "Command"}, {"message", "revision must be greater than zero"}}},
      {-1, {{"type", "Command"}, {"message", "revision must be greater than zero"}}},
      {9,
       {{"type", "NotFound"},
        {"message", "Deployment web revision 9 not found in namespace shop"}}},
      {4, {{"type", "NotFound"}, {"message", "ReplicaSet web-4 has no pod template"}}},
  };
  for (const auto& r : refused) {
    json args = web;
    args["revision"] = r.revision;
    EXPECT_EQ(refusal_of("k8s_rollback_deployment", args), r.answer) << r.revision;
  }
  // Revision 0 is invalid too, so the answer shows that the cluster is looked up before the
  // revision is checked.
  json unknown = test_support::on_cluster(web);
  unknown["clusterId"] = "nowhere";
  unknown["revision"] = 0;
  EXPECT_EQ(refusal("k8s_rollback_deployment", unknown)["type"], "ClusterNotFound");
}

TEST(AccessReview, RequestsAreTrimmedAndChecked) {
  // The values go in the order group, name, namespace, resource, subresource, verb. A namespace of
  // blanks is left out of the result, not sent as an empty string.
  CanIRequest blank_namespace{std::nullopt, std::nullopt, std::string(" "),
                              " pods ",     std::nullopt, " list "};
  EXPECT_EQ(validate_can_i_request(blank_namespace),
            (json{{"resource", "pods"}, {"verb", "list"}}));
  CanIRequest all{" apps ", "web", "shop", "deployments", " scale ", "get"};
  EXPECT_EQ(validate_can_i_request(all), (json{{"group", "apps"},
                                               {"name", "web"},
                                               {"namespace", "shop"},
                                               {"resource", "deployments"},
                                               {"subresource", "scale"},
                                               {"verb", "get"}}));
  // The first row has both fields empty and shows that the resource is checked before the verb.
  // U+3000 is the ideographic space, so trimming has to cover more than ASCII blanks.
  const std::vector<std::pair<CanIRequest, std::string>> refused = {
      {{std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, ""}, "resource is required"},
      {{std::nullopt, std::nullopt, std::nullopt, "pods", std::nullopt, "\t"}, "verb is required"},
      {{std::nullopt, std::nullopt, std::nullopt, "\u3000", std::nullopt, "get"},
       "resource is required"},
  };
  for (const auto& [request, message] : refused) {
    try {
      validate_can_i_request(request);
      // Reached only if nothing was thrown; it names the row that failed.
      ADD_FAILURE() << message;
    } catch (const core::error::CommandError& e) {
      EXPECT_EQ(e.kind(), core::error::CommandError::Kind::Command);
      EXPECT_EQ(e.message(), message);
    }
  }
  const K8sCanIResult plain =
      can_i_result_from_review(json::parse(R"({"status":{"allowed":false}})"));
  // Compared as text, which also fixes the order of the members and that missing ones are written
  // as null or false.
  EXPECT_EQ(::tidewharf::json::to_text(plain),
            R"({"allowed":false,"denied":false,"evaluationError":null,"reason":null})");
  const K8sCanIResult reasoned = can_i_result_from_review(
      json::parse(R"({"status":{"allowed":true,"reason":"RBAC: allowed"}})"));
  EXPECT_EQ(::tidewharf::json::to_text(reasoned),
            R"({"allowed":true,"denied":false,"evaluationError":null,"reason":"RBAC: allowed"})");
  try {
    // A response without a status is an error, not a quiet "not allowed".
    can_i_result_from_review(json::parse(R"({"kind":"SelfSubjectAccessReview"})"));
    ADD_FAILURE() << "no status";
  } catch (const core::error::CommandError& e) {
    EXPECT_EQ(e.kind(), core::error::CommandError::Kind::KubeClientError);
    EXPECT_EQ(e.message(), "SelfSubjectAccessReview response did not include a status");
  }
}

TEST_F(K8sEdits, CanIAsksTheCluster) {
  // Denies deleting pods and nothing else, so the same resource gives one allowed and one denied
  // answer below.
  standin().api().add_deny_rule(
      {std::nullopt, std::nullopt, "delete", std::nullopt, "pods", std::nullopt});
  const json allowed = json::parse(answer_of(
      "k8s_can_i", {{"request", {{"resource", " pods "}, {"verb", "list"}, {"namespace", " "}}}}));
  EXPECT_EQ(allowed, (json{{"allowed", true},
                           {"denied", false},
                           {"evaluationError", nullptr},
                           {"reason", nullptr}}));
  const auto requests = standin().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path + "?" + requests[0].query,
            "POST /apis/authorization.k8s.io/v1/selfsubjectaccessreviews?");
  // The values arrive trimmed and the blank namespace is gone, which asks about all namespaces.
  EXPECT_EQ(json::parse(requests[0].body)["spec"],
            (json{{"resourceAttributes", {{"resource", "pods"}, {"verb", "list"}}}}));
  const json denied = json::parse(
      answer_of("k8s_can_i", {{"request", {{"resource", "pods"}, {"verb", "delete"}}}}));
  EXPECT_EQ(denied["allowed"], false);
  // allowed false alone can mean that no rule granted the access; denied says that it was
  // expressly refused.
  EXPECT_EQ(denied["denied"], true);
  EXPECT_EQ(refusal_of("k8s_can_i", {{"request", {{"resource", ""}, {"verb", ""}}}}),
            (json{{"type", "Command"}, {"message", "resource is required"}}));
  // The verb is blank as well, so the cluster is looked up before the request is checked.
  EXPECT_EQ(refusal("k8s_can_i",
                    {{"clusterId", "nowhere"}, {"request", {{"resource", "pods"}, {"verb", " "}}}}),
            (json{{"type", "ClusterNotFound"}, {"message", "nowhere"}}));
  // With the resource member missing altogether, the arguments cannot be read and the answer is a
  // plain string, not an object with type and message. An empty resource, as above, gets the typed
  // error.
  EXPECT_TRUE(
      json::parse(
          runtime_.call("k8s_can_i", test_support::on_cluster({{"request", {{"verb", "get"}}}}))
              .text)
          .is_string());
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
