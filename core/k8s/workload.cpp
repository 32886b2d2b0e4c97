/*
 * Turns the JSON of replica sets, stateful sets, daemon sets, jobs and cron jobs into flat summary
 * and detail records, and builds a new Job from an old one. Each detail function first calls the
 * summary function of its kind, moves the shared values out of that row, and adds labels, defaults
 * and the rows of the pods, events or jobs passed in. Nothing is fetched here and no state is kept
 * between calls. The re-run path works on copies, so the source Job stays unchanged.
 */
#include "core/k8s/workload.hpp"

#include "core/error/core_api_error.hpp"
#include "core/k8s/deployment.hpp"
#include "core/k8s/selector.hpp"


namespace tidewharf::core::k8s {

namespace {

// Takes the first reference whether or not it is marked as controller; summarize_job has a
// stricter choice of its own.
std::optional<std::string> first_owner_text(const Field& owners) {
  const auto refs = owners.items();
  if (refs.empty()) return std::nullopt;
  return owner_text(refs.front());
}

std::vector<K8sPodSummary> pod_rows(const std::vector<Field>& pods) {
  std::vector<K8sPodSummary> out;
  for (const Field& p : pods) out.push_back(pod_summary_from_k8s(p));
  return out;
}

std::vector<K8sEventSummary> event_rows(const std::vector<Field>& events) {
  std::vector<K8sEventSummary> out;
  for (const Field& e : events) out.push_back(summarize_embedded_event(e));
  return out;
}

// A workload without spec.template gets an empty record, so callers need no check of their own.
PodTemplateInfo template_of(const Field& workload) {
  const Field t = workload["spec"]["template"];
  return t ? summarize_pod_template(t) : empty_pod_template_info();
}

// Gives nullopt, not empty text, when opt_string_map yields no map.
std::optional<std::string> daemon_node_selector(const Field& d) {
  const auto selector = d["spec"]["template"]["spec"]["nodeSelector"].opt_string_map();
  if (!selector) return std::nullopt;
  return node_selector_text(*selector);
}

// Labels Kubernetes puts on a Job and its pods to tie them to that one Job, in the older plain
// form and the prefixed form. A re-run that kept them would carry the identity of the old Job.
constexpr std::string_view controller_labels[] = {"controller-uid", "job-name", "batch.kubernetes.io/controller-uid",
                                                   "batch.kubernetes.io/job-name"};

// The byte length of the first n characters of a UTF-8 text.
std::size_t prefix_of_characters(std::string_view text, std::size_t n) {
  // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so a cut never
  // splits a character. For "éa" and n = 1, i goes to 1, then past the second byte to 2. A text
  // shorter than n characters gives its whole length.
  std::size_t i = 0;
  while (i < text.size() && n > 0) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i;
}

}  // namespace

// A container without a name or image keeps its place, with empty text for what is missing.
PodTemplateInfo summarize_pod_template(const Field& t) {
  PodTemplateInfo info;
  for (const Field& c : t["spec"]["containers"].items()) {
    info.containers.push_back({c["name"].str_or(), c["image"].str_or(), container_ports(c)});
  }
  info.labels = t["metadata"]["labels"].string_map();
  return info;
}

PodTemplateInfo empty_pod_template_info() { return {}; }

// Desired comes from the spec, current and ready from the status; counts that are absent read as
// 0. The values are matched to the record's members by position, so their order must follow the
// struct.
K8sReplicaSetSummary summarize_replica_set(const Field& r) {
  return {name_of(r),
          namespace_of(r),
          deployment_revision_annotation(r["metadata"]["annotations"]),
          r["spec"]["replicas"].i32_or(0),
          r["status"]["replicas"].i32_or(0),
          r["status"]["readyReplicas"].i32_or(0),
          first_owner_text(r["metadata"]["ownerReferences"]),
          object_age(r),
          template_of(r)};
}

K8sStatefulSetSummary summarize_stateful_set(const Field& s) {
  std::vector<std::string> images;
  for (const Field& c : s["spec"]["template"]["spec"]["containers"].items()) {
    // A container without an image is skipped, so this list can be shorter than the template's
    // container list.
    if (auto image = c["image"].str()) images.push_back(std::move(*image));
  }
  return {name_of(s), namespace_of(s), ready_of_replicas(s), object_age(s), std::move(images)};
}

K8sStatefulSetDetail stateful_set_detail_from_k8s(const Field& s, const std::vector<Field>& pods,
                                                  const std::vector<Field>& events) {
  K8sStatefulSetSummary row = summarize_stateful_set(s);
  const Field spec = s["spec"];
  // Filled by position. Neighbouring members often share a type, so two swapped lines would still
  // compile and put values under the wrong names.
  return {std::move(row.name),
          std::move(row.ns),
          std::move(row.ready),
          std::move(row.age),
          std::move(row.images),
          spec["updateStrategy"]["type"].str_or("RollingUpdate"),
          spec["serviceName"].str(),
          s["metadata"]["labels"].string_map(),
          s["metadata"]["annotations"].string_map(),
          template_of(s),
          pod_rows(pods),
          event_rows(events),
          creation_timestamp(s)};
}

std::string node_selector_text(const StringMap& selector) {
  std::vector<std::string> terms;
  for (const auto& [k, v] : selector) terms.push_back(k + "=" + v);
  return join(terms, ",");
}

// Only "Exists" drops the value. A missing operator takes the "=" form, as Kubernetes defaults it
// to Equal: key "gpu" with effect "NoSchedule" and no value gives "gpu=:NoSchedule".
std::string toleration_text(const Field& t) {
  const std::string key = t["key"].str_or(), effect = t["effect"].str_or();
  if (t["operator"].str_or() == "Exists") return key + ":" + effect;
  return key + "=" + t["value"].str_or() + ":" + effect;
}

// The desired count is read from the status, as a daemon set has no replica count in its spec.
K8sDaemonSetSummary summarize_daemon_set(const Field& d) {
  const Field st = d["status"];
  return {name_of(d),
          namespace_of(d),
          st["desiredNumberScheduled"].i32_or(0),
          st["currentNumberScheduled"].i32_or(0),
          st["updatedNumberScheduled"].i32_or(0),
          st["numberAvailable"].i32_or(0),
          st["numberReady"].i32_or(0),
          daemon_node_selector(d),
          object_age(d)};
}

K8sDaemonSetDetail daemon_set_detail_from_k8s(const Field& d, const std::vector<Field>& pods,
                                              const std::vector<Field>& events) {
  // The row also holds the up-to-date and available counts, which the detail record does not
  // carry.
  K8sDaemonSetSummary row = summarize_daemon_set(d);
  std::vector<std::string> tolerations;
  for (const Field& t : d["spec"]["template"]["spec"]["tolerations"].items()) tolerations.push_back(toleration_text(t));
  return {std::move(row.name),
          std::move(row.ns),
          row.desired,
          row.current,
          row.ready,
          d["spec"]["updateStrategy"]["type"].str_or("RollingUpdate"),
          std::move(row.node_selector),
          std::move(tolerations),
          d["metadata"]["labels"].string_map(),
          d["metadata"]["annotations"].string_map(),
          template_of(d),
          pod_rows(pods),
          event_rows(events),
          creation_timestamp(d),
          std::move(row.age)};
}

// From an hour on the seconds are dropped: 93780 s is 26 h and 180 s, so "26h3m". A negative value
// falls into the first branch, and -5 gives "-5s".
std::string format_job_duration(std::int64_t s) {
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m" + std::to_string(s % 60) + "s";
  return std::to_string(s / 3600) + "h" + std::to_string(s % 3600 / 60) + "m";
}

K8sJobSummary summarize_job(const Field& job) {
  const Field status = job["status"];
  std::optional<std::string> owner;
  // The reference marked as controller wins wherever it stands in the list; the first reference is
  // used only when none is marked.
  const auto refs = job["metadata"]["ownerReferences"].items();
  for (const Field& r : refs) {
    if (r["controller"].bool_or(false)) {
      owner = owner_text(r);
      break;
    }
  }
  if (!owner && !refs.empty()) owner = owner_text(refs.front());
  std::optional<std::string> duration;
  const auto start = instant_member(status["startTime"]);
  const auto done = instant_member(status["completionTime"]);
  // A job that has not completed has no duration, rather than the time elapsed so far.
  if (start && done) {
    std::int64_t s = done->seconds - start->seconds;
    // The casts make the subtraction signed, so that a smaller finishing fraction gives a negative
    // difference.
    const std::int64_t dn = static_cast<std::int64_t>(done->nanos) - static_cast<std::int64_t>(start->nanos);
    // Together these two steps cut the exact difference towards zero. From 10.9 s to 12.1 s, s is
    // 2 and dn is negative, so 1.2 s counts as 1; with the two times exchanged, -2 becomes -1.
    if (s > 0 && dn < 0) --s;
    if (s < 0 && dn > 0) ++s;
    duration = format_job_duration(s);
  }
  std::string state = "Running";
  // The first condition that is "True", in the order the API gave them, names the state. With none
  // true the job counts as running, which includes a job with no conditions yet.
  for (const Field& c : status["conditions"].items()) {
    if (c["status"].str_or() == "True") {
      state = c["type"].str_or();
      break;
    }
  }
  // An absent spec.completions counts as 1, so a fresh job shows "0/1".
  return {name_of(job),
          namespace_of(job),
          std::move(owner),
          std::to_string(status["succeeded"].i32_or(0)) + "/" + std::to_string(job["spec"]["completions"].i32_or(1)),
          std::move(duration),
          std::move(state),
          object_age(job)};
}

std::vector<K8sCondition> collect_job_conditions(const Field& job) {
  return collect_sorted_conditions(job["status"]["conditions"]);
}

std::string job_pods_label_selector(const Field& job) {
  const auto text = format_label_selector(job["spec"]["selector"]);
  // An empty label selector matches every pod in a Kubernetes list, so empty text falls back to
  // the job name just as a missing selector does.
  if (text && !text->empty()) return *text;
  return "job-name=" + name_of(job);
}

K8sJobDetail job_detail_from_k8s(const Field& job, const std::vector<Field>& pods, const std::vector<Field>& events) {
  K8sJobSummary row = summarize_job(job);
  // The fallbacks of 1 for parallelism and 6 for backoffLimit are the Kubernetes defaults.
  return {std::move(row.name),
          std::move(row.ns),
          std::move(row.completions),
          job["spec"]["parallelism"].i32_or(1),
          job["spec"]["backoffLimit"].i32_or(6),
          std::move(row.duration),
          std::move(row.status),
          collect_job_conditions(job),
          job["metadata"]["labels"].string_map(),
          job["metadata"]["annotations"].string_map(),
          template_of(job),
          pod_rows(pods),
          event_rows(events),
          creation_timestamp(job),
          std::move(row.age)};
}

// The active count is the length of the reference list in the status, not a number read from the
// object.
K8sCronJobSummary summarize_cron_job(const Field& c) {
  return {name_of(c),
          namespace_of(c),
          c["spec"]["schedule"].str_or(),
          c["spec"]["suspend"].bool_or(false),
          timestamp_member(c["status"]["lastScheduleTime"]),
          static_cast<std::int32_t>(c["status"]["active"].size()),
          object_age(c)};
}

// Only a batch/v1 CronJob reference marked as controller can match.
bool is_job_of_cron_job(const Field& cron_job, const Field& job) {
  const auto uid = cron_job["metadata"]["uid"].str();
  const std::string name = name_of(cron_job);
  for (const Field& r : job["metadata"]["ownerReferences"].items()) {
    if (r["apiVersion"].str_or() != "batch/v1" || r["kind"].str_or() != "CronJob" || !r["controller"].bool_or(false)) {
      continue;
    }
    // When the cron job has a uid, the uid alone decides, so jobs left by a deleted cron job of
    // the same name do not match. The name is compared only if there is no uid.
    if (uid ? r["uid"].str() == uid : r["name"].str_or() == name) return true;
  }
  return false;
}

K8sCronJobDetail cron_job_detail_from_k8s(const Field& c, const std::vector<Field>& jobs,
                                          const std::vector<Field>& events) {
  K8sCronJobSummary row = summarize_cron_job(c);
  std::vector<K8sJobSummary> recent;
  // The jobs may include those of other owners; they are filtered here and keep the order they
  // came in.
  for (const Field& j : jobs) {
    if (is_job_of_cron_job(c, j)) recent.push_back(summarize_job(j));
  }
  const Field spec = c["spec"];
  // Absent settings take the Kubernetes defaults: Allow, three successful jobs and one failed job
  // kept.
  return {std::move(row.name),
          std::move(row.ns),
          std::move(row.schedule),
          row.suspend,
          spec["concurrencyPolicy"].str_or("Allow"),
          spec["successfulJobsHistoryLimit"].i32_or(3),
          spec["failedJobsHistoryLimit"].i32_or(1),
          std::move(row.last_schedule),
          row.active,
          c["metadata"]["labels"].string_map(),
          c["metadata"]["annotations"].string_map(),
          std::move(recent),
          event_rows(events),
          creation_timestamp(c),
          std::move(row.age)};
}

void strip_job_controller_labels(nlohmann::json& labels) {
  // Erasing by key throws on JSON that is not an object, so null or other kinds are left alone.
  if (!labels.is_object()) return;
  for (const auto key : controller_labels) labels.erase(std::string(key));
}

std::string rerun_job_name(std::string_view name, const Instant& now) {
  // 42 characters, the 7 of "-rerun-" and 14 digits make 63, the length limit of a DNS label. The
  // trimming follows the cut because the cut itself can leave a "-" or "." at the end.
  std::string prefix(name.substr(0, prefix_of_characters(name, 42)));
  while (!prefix.empty() && (prefix.back() == '-' || prefix.back() == '.')) prefix.pop_back();
  if (prefix.empty()) prefix = "job";
  return prefix + "-rerun-" + compact_utc_digits(now);
}

nlohmann::json build_rerun_job(const nlohmann::json& source, const Instant& now) {
  const Field src(source);
  if (!src["spec"]) throw error::CoreApiError::invalid_param("Job has no spec");
  (void)src["spec"].keys();  // a spec that is not an object is a decode error
  // A copy, made after the two checks above: the source is not altered, and the erase calls below
  // need an object.
  nlohmann::json spec = source["spec"];
  // The old selector names the old Job's pods. Without it and manualSelector, the API server
  // generates a selector for the new Job.
  spec.erase("selector");
  spec.erase("manualSelector");
  // Set even when the source was suspended, so the new Job can start.
  spec["suspend"] = false;
  // Each contains call comes before the matching [] because [] on a mutable JSON object would
  // insert a null member for a missing key.
  if (spec.contains("template") && spec["template"].is_object() && spec["template"].contains("metadata") &&
      spec["template"]["metadata"].is_object() && spec["template"]["metadata"].contains("labels")) {
    strip_job_controller_labels(spec["template"]["metadata"]["labels"]);
  }
  const std::string source_name = src["metadata"]["name"].str_or("job");
  // The metadata is built anew instead of copied, so the source's uid, resourceVersion, owner
  // references and annotations stay behind. With no source name, "job" serves both as the name's
  // base and as the mark.
  nlohmann::json metadata = {{"name", rerun_job_name(source_name, now)},
                             {"annotations", {{std::string(RERUN_ANNOTATION), source_name}}}};
  if (auto ns = src["metadata"]["namespace"].str()) metadata["namespace"] = *ns;
  if (src["metadata"]["labels"]) {
    // The const [] requires the key to exist, which the test above ensures.
    nlohmann::json labels = source["metadata"]["labels"];
    strip_job_controller_labels(labels);
    // If only controller labels were present, the labels member is left out altogether.
    if (!labels.empty()) metadata["labels"] = std::move(labels);
  }
  return {{"metadata", std::move(metadata)}, {"spec", std::move(spec)}};
}

}  // namespace tidewharf::core::k8s
