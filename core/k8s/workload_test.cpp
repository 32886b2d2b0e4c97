/*
 * Checks, without any server, how Kubernetes objects become rows and details and how a finished
 * Job becomes a new one. Parsed JSON is wrapped in Field and handed to a builder, and the result
 * is compared as written JSON through expect_writers or member by member. Sparse objects pin the
 * defaults, fuller ones the choices between competing values. The tests share no state, and rerun
 * names stay fixed because the time is an argument. The objects carry no creation time, which is
 * why expected rows show the age as Unknown.
 */
#include "core/k8s/workload.hpp"

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

using testing::at;

using testing::expect_writers;
using testing::parse;


// Repeats a whole piece of text, which the fill constructor of std::string can't do for a
// character of several bytes. A count of 0 or less gives an empty string.
std::string repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

TEST(ReplicaSetRow, OwnerRevisionAndTemplate) {
  // The owner shown is the Deployment, although the other reference is the one marked as
  // controller; the Job row further down prefers the controller. The revision annotation is text
  // and comes out as the number 7. In the port, absent keys are written as null, while a missing
  // image becomes empty text.
  expect_writers(summarize_replica_set(Field(parse(R"({"metadata":{"name":"rs","namespace":"n","annotations":{"deployment.kubernetes.io/revision":"7"},
      "ownerReferences":[{"kind":"Deployment","name":"web"},{"kind":"Other","name":"x","controller":true}]},
      "spec":{"replicas":3,"template":{"metadata":{"labels":{"app":"web"}},"spec":{"containers":[{"name":"a","ports":[{"containerPort":80}]}]}}},
      "status":{"replicas":2}})"))),
    R"({"name":"rs","namespace":"n","revision":7,"desired":3,"current":2,"ready":0,"owner":"Deployment/web","age":"Unknown",)"
    R"("podTemplate":{"containers":[{"name":"a","image":"","ports":[{"name":null,"containerPort":80,"protocol":null,"hostPort":null}]}],"labels":{"app":"web"}}})");
  // A revision that is not a number gives null instead of an error.
  expect_writers(summarize_replica_set(Field(parse(R"({"metadata":{"annotations":{"deployment.kubernetes.io/revision":"x"}}})"))),
    R"({"name":"","namespace":"","revision":null,"desired":0,"current":0,"ready":0,"owner":null,"age":"Unknown","podTemplate":{"containers":[],"labels":{}}})");
}

TEST(StatefulAndDaemonSets, RowsAndDetails) {
  const auto sts = parse(R"({"metadata":{"name":"db"},"spec":{"replicas":3,"serviceName":"db","updateStrategy":{"type":"OnDelete"},
    "template":{"spec":{"containers":[{"name":"a","image":"pg"},{"name":"b"}]}}}})");
  // Container b has no image and adds nothing to images. The ready text is ready over wanted
  // replicas, with a missing ready count taken as 0.
  expect_writers(summarize_stateful_set(Field(sts)), R"({"name":"db","namespace":"","ready":"0/3","age":"Unknown","images":["pg"]})");
  // Even an empty object gives a complete detail: lists and maps are empty, and only the service
  // name and the creation time are null.
  expect_writers(stateful_set_detail_from_k8s(Field(parse("{}")), {}, {}),
    R"({"name":"","namespace":"","ready":"0/0","age":"Unknown","images":[],"updateStrategy":"RollingUpdate","serviceName":null,)"
    R"("labels":{},"annotations":{},"podTemplate":{"containers":[],"labels":{}},"pods":[],"events":[],"createdAt":null})");
  EXPECT_EQ(stateful_set_detail_from_k8s(Field(sts), {}, {}).update_strategy, "OnDelete");

  // The node selector is given as b, a and expected as a=1,b=2, so its order does not depend on
  // the input. The last toleration has neither key nor effect, which leaves just the colon.
  const auto ds = parse(R"({"metadata":{"name":"agent"},"spec":{"template":{"spec":{"nodeSelector":{"b":"2","a":"1"},
    "tolerations":[{"key":"node-role.kubernetes.io/control-plane","operator":"Exists","effect":"NoSchedule"},
                   {"key":"dedicated","operator":"Equal","value":"gpu","effect":"NoExecute"},{"operator":"Exists"}]}}},
    "status":{"desiredNumberScheduled":3,"currentNumberScheduled":3,"numberReady":2}})");
  expect_writers(summarize_daemon_set(Field(ds)),
    R"({"name":"agent","namespace":"","desired":3,"current":3,"upToDate":0,"available":0,"ready":2,"nodeSelector":"a=1,b=2","age":"Unknown"})");
  expect_writers(daemon_set_detail_from_k8s(Field(ds), {}, {}),
    R"({"name":"agent","namespace":"","desired":3,"current":3,"ready":2,"updateStrategy":"RollingUpdate","nodeSelector":"a=1,b=2",)"
    R"("tolerations":["node-role.kubernetes.io/control-plane:NoSchedule","dedicated=gpu:NoExecute",":"],"labels":{},"annotations":{},)"
    R"("podTemplate":{"containers":[],"labels":{}},"pods":[],"events":[],"createdAt":null,"age":"Unknown"})");
  // An empty node selector gives empty text, a missing one gives no value; the two must stay
  // distinct.
  EXPECT_EQ(summarize_daemon_set(Field(parse(R"({"spec":{"template":{"spec":{"nodeSelector":{}}}}})"))).node_selector, "");
  EXPECT_EQ(summarize_daemon_set(Field(parse("{}"))).node_selector, std::nullopt);
}

TEST(JobRow, CompletionsDurationStatusOwner) {
  EXPECT_EQ(format_job_duration(59), "59s");
  // All durations count from 10:00:00. 10:02:05 is 125 seconds, so 2m5s. From an hour on the
  // seconds are dropped: 11:00:59 is 3659 seconds and still 1h0m. A completion before the start
  // gives -60, which is below a minute and stays in plain seconds.
  const struct {
    const char* completed;
    const char* duration;
  } durations[] = {{"10:00:59", "59s"}, {"10:01:00", "1m0s"}, {"10:02:05", "2m5s"}, {"11:00:00", "1h0m"}, {"11:00:59", "1h0m"},
                   {"09:59:00", "-60s"}};
  for (const auto& d : durations) {
    const nlohmann::json job = {{"status",
                                 {{"startTime", "2024-05-01T10:00:00Z"},
                                  {"completionTime", std::string("2024-05-01T") + d.completed + "Z"}}}};
    EXPECT_EQ(summarize_job(Field(job)).duration, d.duration) << d.completed;
  }
  // The first condition whose status is True names the status: Failed is False and skipped, and
  // SuccessCriteriaMet stands before Complete. Of the two owners the controller wins, though it
  // comes second. Without a completion time the duration is null.
  expect_writers(summarize_job(Field(parse(R"({"metadata":{"name":"j","namespace":"n","ownerReferences":[{"kind":"A","name":"a"},{"kind":"CronJob","name":"nightly","controller":true}]},
      "spec":{"completions":3},"status":{"succeeded":2,"startTime":"2024-05-01T10:00:00Z",
      "conditions":[{"type":"Failed","status":"False"},{"type":"SuccessCriteriaMet","status":"True"},{"type":"Complete","status":"True"}]}})"))),
    R"({"name":"j","namespace":"n","owner":"CronJob/nightly","completions":"2/3","duration":null,"status":"SuccessCriteriaMet","age":"Unknown"})");
  // With no controller among the owners the first reference is used, with no completions in the
  // spec 1 is assumed, and with no condition that is True the Job counts as Running.
  expect_writers(summarize_job(Field(parse(R"({"metadata":{"ownerReferences":[{"kind":"A","name":"a"}]},"status":{"conditions":[{"type":"Failed","status":"False"}]}})"))),
    R"({"name":"","namespace":"","owner":"A/a","completions":"0/1","duration":null,"status":"Running","age":"Unknown"})");
}

TEST(JobDetail, DefaultsAndPodSelector) {
  const auto job = parse(R"({"metadata":{"name":"backup"}})");
  const auto d = job_detail_from_k8s(Field(job), {}, {});
  EXPECT_EQ(d.parallelism, 1);
  EXPECT_EQ(d.backoff_limit, 6);
  // Without a selector the Job's name is used; the next check shows that a selector in the spec
  // takes its place.
  EXPECT_EQ(job_pods_label_selector(Field(job)), "job-name=backup");
  EXPECT_EQ(job_pods_label_selector(Field(parse(R"({"spec":{"selector":{"matchLabels":{"a":"b"}}}})"))), "a=b");
}

TEST(CronJob, RowsDetailAndOwnedJobs) {
  const auto cron = parse(R"({"metadata":{"name":"nightly","uid":"u1"},"status":{"active":[{},{}],"lastScheduleTime":"2024-05-01T10:00:00Z"}})");
  // The active count is the length of the status array, and the trailing Z of the schedule time is
  // rewritten as +00:00.
  expect_writers(summarize_cron_job(Field(cron)),
    R"({"name":"nightly","namespace":"","schedule":"","suspend":false,"lastSchedule":"2024-05-01T10:00:00+00:00","active":2,"age":"Unknown"})");
  // Job a has the wrong owner name but the right uid and is kept, so the uid decides. Job b has
  // the right name with another uid, c another API version, and d no controller flag; all three
  // are left out.
  const auto jobs = parse(R"([
    {"metadata":{"name":"a","ownerReferences":[{"apiVersion":"batch/v1","kind":"CronJob","name":"other","uid":"u1","controller":true}]}},
    {"metadata":{"name":"b","ownerReferences":[{"apiVersion":"batch/v1","kind":"CronJob","name":"nightly","uid":"u2","controller":true}]}},
    {"metadata":{"name":"c","ownerReferences":[{"apiVersion":"batch/v1beta1","kind":"CronJob","uid":"u1","controller":true}]}},
    {"metadata":{"name":"d","ownerReferences":[{"apiVersion":"batch/v1","kind":"CronJob","uid":"u1"}]}}])");
  std::vector<Field> job_fields(jobs.begin(), jobs.end());
  const auto detail = cron_job_detail_from_k8s(Field(cron), job_fields, {});
  // Stops the test on a wrong size, because the next line reads element 0.
  ASSERT_EQ(detail.recent_jobs.size(), 1u);
  EXPECT_EQ(detail.recent_jobs[0].name, "a");
  EXPECT_EQ(detail.concurrency_policy, "Allow");
  EXPECT_EQ(detail.successful_jobs_history_limit, 3);
  EXPECT_EQ(detail.failed_jobs_history_limit, 1);
  // Without a uid the name decides.
  EXPECT_TRUE(is_job_of_cron_job(Field(parse(R"({"metadata":{"name":"nightly"}})")), job_fields[1]));
  // A missing namespace is written as null, not left out.
  expect_writers(K8sResourceName{"x", std::nullopt}, R"({"name":"x","namespace":null})");
  expect_writers(K8sNamespacedName{"x", "n"}, R"({"name":"x","namespace":"n"})");
}

TEST(JobRerun, Names) {
  const Instant t = at("2024-05-01T10:20:30Z");
  // The base name is cut to 42 characters, which with the 7 of -rerun- and the 14 digits makes 63,
  // the limit of a DNS label. Trimming comes after the cut: 41 letters and "-.b" are cut to 41
  // letters and "-", then lose the dash. If nothing is left, job stands in.
  const struct {
    std::string name;
    std::string rerun;
  } cases[] = {
      {"my-job", "my-job-rerun-20240501102030"},
      {std::string(50, 'a'), std::string(42, 'a') + "-rerun-20240501102030"},
      {std::string(41, 'a') + "-.b", std::string(41, 'a') + "-rerun-20240501102030"},
      {"-.-", "job-rerun-20240501102030"},
      {"", "job-rerun-20240501102030"},
      // Characters, not bytes: 42 two-byte characters are kept whole.
      {repeat("\xc3\xa9", 50), repeat("\xc3\xa9", 42) + "-rerun-20240501102030"},
  };
  for (const auto& c : cases) EXPECT_EQ(rerun_job_name(c.name, t), c.rerun) << c.name;
  // An earlier rerun suffix is kept as part of the name: these 27 characters fit within the 42, so
  // a second suffix follows.
  EXPECT_EQ(rerun_job_name("my-job-rerun-20240501102030", t), "my-job-rerun-20240501102030-rerun-20240501102030");
}

TEST(JobRerun, NewJobFromTheSource) {
  // The source mixes what has to go with what has to stay. The label
  // batch.kubernetes.io/job-name-x only resembles a controller label and must survive, so labels
  // are matched by their full key.
  const auto source = parse(R"({"apiVersion":"batch/v1","kind":"Job",
    "metadata":{"name":"my-job","namespace":"n","uid":"u","resourceVersion":"9","annotations":{"a":"b"},
      "labels":{"app":"web","controller-uid":"x","job-name":"y","batch.kubernetes.io/job-name-x":"keep"}},
    "spec":{"suspend":true,"manualSelector":true,"selector":{"matchLabels":{"controller-uid":"x"}},"backoffLimit":2,
      "template":{"metadata":{"labels":{"controller-uid":"x","batch.kubernetes.io/controller-uid":"x","job-name":"y","batch.kubernetes.io/job-name":"y"}},
        "spec":{"containers":[{"name":"c"}]}}},
    "status":{"succeeded":1}})");
  // Selector, manualSelector and the controller labels are tied to the old Job's uid, and the API
  // server generates its own for a new one. Uid, resource version, status and the old annotations
  // go too, and suspend is turned off so the new Job can start.
  EXPECT_EQ(build_rerun_job(source, at("2024-05-01T10:20:30Z")), parse(R"({
    "metadata":{"name":"my-job-rerun-20240501102030","namespace":"n","annotations":{"tidewharf.app/rerun-of":"my-job"},
      "labels":{"app":"web","batch.kubernetes.io/job-name-x":"keep"}},
    "spec":{"suspend":false,"backoffLimit":2,"template":{"metadata":{"labels":{}},"spec":{"containers":[{"name":"c"}]}}}})"));
  // When the last label goes, the Job's labels key goes with it, while the template above keeps an
  // empty map. Without a name, job serves both as base and in the annotation.
  const auto bare = build_rerun_job(parse(R"({"metadata":{"labels":{"job-name":"y"}},"spec":{}})"), at("2024-05-01T10:20:30Z"));
  EXPECT_EQ(bare, parse(R"({"metadata":{"name":"job-rerun-20240501102030","annotations":{"tidewharf.app/rerun-of":"job"}},"spec":{"suspend":false}})"));
  EXPECT_STREQ(error::core_error_of([] { build_rerun_job(parse(R"({"metadata":{}})"), Instant{}); }).what(),
               "invalid param: Job has no spec");
  // A spec that is present but not an object is an error as well.
  EXPECT_EQ(error::core_error_of([] { build_rerun_job(parse(R"({"spec":[]})"), Instant{}); }).code(), "other_error");
}

}  // namespace
}  // namespace tidewharf::core::k8s
