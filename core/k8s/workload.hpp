/*
 * Defines the flat records for Kubernetes workloads, their JSON field tables and the functions
 * that fill them from API objects. Summary records are list rows; detail records repeat most of a
 * row and add settings, labels, the pod template and related pods, events or jobs. The tables in
 * tidewharf::json tie each struct member to its JSON key, and the two list macros then pass these
 * types to TIDEWHARF_EXTERN_RECORD. A new member therefore needs its struct line, its table line
 * and its place in the function that fills the record by position.
 */
#pragma once

// Replica set, stateful set, daemon set, job and cron job records, the pod
// template they share, and the re-run of a finished Job.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <nlohmann/json.hpp>
#include "core/k8s/event.hpp"
#include "core/k8s/object.hpp"
#include "core/k8s/pod.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"
#include "core/k8s/time.hpp"

namespace tidewharf::core::k8s {

// One container of a pod template, as written in the workload and not as seen in a running pod. A
// missing name or image is an empty string.
struct K8sTemplateContainer {
  std::string name;
  std::string image;
  std::vector<K8sContainerPort> ports;
};

// The part of a pod template that the records show. Both members are empty when the workload has
// no template.
struct PodTemplateInfo {
  std::vector<K8sTemplateContainer> containers;
  StringMap labels;
};

// List row of a replica set. The counts mix two sources: desired is what the spec asks for,
// current and ready are what the status reports.
struct K8sReplicaSetSummary {
  std::string name;
  std::string ns;
  // Read from the deployment revision annotation, not from a field of the replica set's spec or
  // status; empty when there is none to read.
  std::optional<std::int64_t> revision;
  std::int32_t desired = 0;
  std::int32_t current = 0;
  std::int32_t ready = 0;
  // Text of the first owner reference; empty when the replica set has no owner.
  std::optional<std::string> owner;
  std::string age;
  PodTemplateInfo pod_template;
};

// List row of a stateful set.
struct K8sStatefulSetSummary {
  std::string name;
  std::string ns;
  // One text made from the ready and wanted replica counts, unlike the separate numbers of a
  // replica set.
  std::string ready;
  std::string age;
  // Images from the pod template in container order. Duplicates stay, and containers without an
  // image are left out, so positions need not line up with the template's containers.
  std::vector<std::string> images;
};

// The stateful set row with its settings, template, pods and events.
struct K8sStatefulSetDetail {
  std::string name;
  std::string ns;
  std::string ready;
  std::string age;
  std::vector<std::string> images;
  // "RollingUpdate" when the spec names no strategy.
  std::string update_strategy;
  // Stays empty when the spec has no serviceName; no default is put in its place.
  std::optional<std::string> service_name;
  StringMap labels;
  StringMap annotations;
  PodTemplateInfo pod_template;
  // Rows of the pods handed to the builder, in the same order. The builder does not check that
  // they belong to this workload.
  std::vector<K8sPodSummary> pods;
  std::vector<K8sEventSummary> events;
  // The creation time itself, next to the age text, which is already rounded and fixed when the
  // record is built.
  std::optional<std::string> created_at;
};

// List row of a daemon set. Its five counts come from the status, so a daemon set whose status is
// not filled yet shows zeros.
struct K8sDaemonSetSummary {
  std::string name;
  std::string ns;
  std::int32_t desired = 0;
  std::int32_t current = 0;
  // From status.updatedNumberScheduled: the nodes already running the current template.
  std::int32_t up_to_date = 0;
  std::int32_t available = 0;
  std::int32_t ready = 0;
  // The template's node selector joined into one text; empty when no selector was read.
  std::optional<std::string> node_selector;
  std::string age;
};

// The daemon set's details. Three of the row's five counts are kept; up_to_date and available
// appear only in the summary.
struct K8sDaemonSetDetail {
  std::string name;
  std::string ns;
  std::int32_t desired = 0;
  std::int32_t current = 0;
  std::int32_t ready = 0;
  std::string update_strategy;
  std::optional<std::string> node_selector;
  // One text for each toleration of the template, in the order of the spec, made by
  // toleration_text.
  std::vector<std::string> tolerations;
  StringMap labels;
  StringMap annotations;
  PodTemplateInfo pod_template;
  std::vector<K8sPodSummary> pods;
  std::vector<K8sEventSummary> events;
  std::optional<std::string> created_at;
  std::string age;
};

// List row of a job.
struct K8sJobSummary {
  std::string name;
  std::string ns;
  // The owner marked as controller, otherwise the first owner; empty for a job that has none.
  std::optional<std::string> owner;
  // Succeeded and wanted runs as text, such as "2/3".
  std::string completions;
  // Present only when the status has both a start and a completion time.
  std::optional<std::string> duration;
  // The type of the first true condition, such as "Complete" or "Failed", or "Running" when none
  // is true.
  std::string status;
  std::string age;
};

// The job row without its owner, plus settings, conditions, template, pods and events.
struct K8sJobDetail {
  std::string name;
  std::string ns;
  std::string completions;
  // The zeros here and below are only initial values. For absent settings the builder writes 1 for
  // parallelism and 6 for the backoff limit.
  std::int32_t parallelism = 0;
  std::int32_t backoff_limit = 0;
  std::optional<std::string> duration;
  std::string status;
  // Put in order by collect_sorted_conditions, whereas status above is chosen from the order the
  // API gave.
  std::vector<K8sCondition> conditions;
  StringMap labels;
  StringMap annotations;
  PodTemplateInfo pod_template;
  std::vector<K8sPodSummary> pods;
  std::vector<K8sEventSummary> events;
  std::optional<std::string> created_at;
  std::string age;
};

// List row of a cron job.
struct K8sCronJobSummary {
  std::string name;
  std::string ns;
  // The schedule text as the spec has it; it is not parsed or checked.
  std::string schedule;
  bool suspend = false;
  // Empty while the status has no lastScheduleTime.
  std::optional<std::string> last_schedule;
  // The number of job references in status.active.
  std::int32_t active = 0;
  std::string age;
};

// The cron job's details. It has no pod template; the jobs stand where other details have pods.
struct K8sCronJobDetail {
  std::string name;
  std::string ns;
  std::string schedule;
  bool suspend = false;
  std::string concurrency_policy;
  // The builder fills in 3 here and 1 below when the spec is silent, so a 0 in a built record was
  // set in the spec.
  std::int32_t successful_jobs_history_limit = 0;
  std::int32_t failed_jobs_history_limit = 0;
  std::optional<std::string> last_schedule;
  std::int32_t active = 0;
  StringMap labels;
  StringMap annotations;
  // Only jobs whose controller is this cron job. They come from the job list given to the builder
  // while active comes from the status, so the two can disagree.
  std::vector<K8sJobSummary> recent_jobs;
  std::vector<K8sEventSummary> events;
  std::optional<std::string> created_at;
  std::string age;
};

// A name whose namespace is a plain string and so has no "absent" state, unlike K8sResourceName.
struct K8sNamespacedName {
  std::string name;
  std::string ns;
};

// A name whose namespace may be absent, as for cluster-scoped objects.
struct K8sResourceName {
  std::string name;
  std::optional<std::string> ns;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// Each table names its type once and then pairs a JSON key with a member pointer. The keys are the
// outward format, so renaming a C++ member is harmless while changing a key alters the JSON.
template <>
inline constexpr auto record<core::k8s::K8sTemplateContainer> = record_def<core::k8s::K8sTemplateContainer>(
    "K8sTemplateContainer",
    field("name", &core::k8s::K8sTemplateContainer::name),
    field("image", &core::k8s::K8sTemplateContainer::image),
    field("ports", &core::k8s::K8sTemplateContainer::ports));

// The containers use the table above, so a change to K8sTemplateContainer's keys shows wherever a
// template is embedded.
template <>
inline constexpr auto record<core::k8s::PodTemplateInfo> = record_def<core::k8s::PodTemplateInfo>(
    "PodTemplateInfo",
    field("containers", &core::k8s::PodTemplateInfo::containers),
    field("labels", &core::k8s::PodTemplateInfo::labels));

// The member ns is "namespace" in JSON; it cannot have that name in C++, where namespace is a
// keyword. The same pairing returns in the tables below.
template <>
inline constexpr auto record<core::k8s::K8sReplicaSetSummary> = record_def<core::k8s::K8sReplicaSetSummary>(
    "K8sReplicaSetSummary",
    field("name", &core::k8s::K8sReplicaSetSummary::name),
    field("namespace", &core::k8s::K8sReplicaSetSummary::ns),
    field("revision", &core::k8s::K8sReplicaSetSummary::revision),
    field("desired", &core::k8s::K8sReplicaSetSummary::desired),
    field("current", &core::k8s::K8sReplicaSetSummary::current),
    field("ready", &core::k8s::K8sReplicaSetSummary::ready),
    field("owner", &core::k8s::K8sReplicaSetSummary::owner),
    field("age", &core::k8s::K8sReplicaSetSummary::age),
    field("podTemplate", &core::k8s::K8sReplicaSetSummary::pod_template));

template <>
inline constexpr auto record<core::k8s::K8sStatefulSetSummary> = record_def<core::k8s::K8sStatefulSetSummary>(
    "K8sStatefulSetSummary",
    field("name", &core::k8s::K8sStatefulSetSummary::name),
    field("namespace", &core::k8s::K8sStatefulSetSummary::ns),
    field("ready", &core::k8s::K8sStatefulSetSummary::ready),
    field("age", &core::k8s::K8sStatefulSetSummary::age),
    field("images", &core::k8s::K8sStatefulSetSummary::images));

// Multi-word members change from snake_case to camelCase keys, such as update_strategy to
// "updateStrategy".
template <>
inline constexpr auto record<core::k8s::K8sStatefulSetDetail> = record_def<core::k8s::K8sStatefulSetDetail>(
    "K8sStatefulSetDetail",
    field("name", &core::k8s::K8sStatefulSetDetail::name),
    field("namespace", &core::k8s::K8sStatefulSetDetail::ns),
    field("ready", &core::k8s::K8sStatefulSetDetail::ready),
    field("age", &core::k8s::K8sStatefulSetDetail::age),
    field("images", &core::k8s::K8sStatefulSetDetail::images),
    field("updateStrategy", &core::k8s::K8sStatefulSetDetail::update_strategy),
    field("serviceName", &core::k8s::K8sStatefulSetDetail::service_name),
    field("labels", &core::k8s::K8sStatefulSetDetail::labels),
    field("annotations", &core::k8s::K8sStatefulSetDetail::annotations),
    field("podTemplate", &core::k8s::K8sStatefulSetDetail::pod_template),
    field("pods", &core::k8s::K8sStatefulSetDetail::pods),
    field("events", &core::k8s::K8sStatefulSetDetail::events),
    field("createdAt", &core::k8s::K8sStatefulSetDetail::created_at));

// The keys are the record's own and not those of the Kubernetes status: "upToDate" holds what the
// API calls updatedNumberScheduled.
template <>
inline constexpr auto record<core::k8s::K8sDaemonSetSummary> = record_def<core::k8s::K8sDaemonSetSummary>(
    "K8sDaemonSetSummary",
    field("name", &core::k8s::K8sDaemonSetSummary::name),
    field("namespace", &core::k8s::K8sDaemonSetSummary::ns),
    field("desired", &core::k8s::K8sDaemonSetSummary::desired),
    field("current", &core::k8s::K8sDaemonSetSummary::current),
    field("upToDate", &core::k8s::K8sDaemonSetSummary::up_to_date),
    field("available", &core::k8s::K8sDaemonSetSummary::available),
    field("ready", &core::k8s::K8sDaemonSetSummary::ready),
    field("nodeSelector", &core::k8s::K8sDaemonSetSummary::node_selector),
    field("age", &core::k8s::K8sDaemonSetSummary::age));

// Has no keys for up-to-date and available counts, matching the struct.
template <>
inline constexpr auto record<core::k8s::K8sDaemonSetDetail> = record_def<core::k8s::K8sDaemonSetDetail>(
    "K8sDaemonSetDetail",
    field("name", &core::k8s::K8sDaemonSetDetail::name),
    field("namespace", &core::k8s::K8sDaemonSetDetail::ns),
    field("desired", &core::k8s::K8sDaemonSetDetail::desired),
    field("current", &core::k8s::K8sDaemonSetDetail::current),
    field("ready", &core::k8s::K8sDaemonSetDetail::ready),
    field("updateStrategy", &core::k8s::K8sDaemonSetDetail::update_strategy),
    field("nodeSelector", &core::k8s::K8sDaemonSetDetail::node_selector),
    field("tolerations", &core::k8s::K8sDaemonSetDetail::tolerations),
    field("labels", &core::k8s::K8sDaemonSetDetail::labels),
    field("annotations", &core::k8s::K8sDaemonSetDetail::annotations),
    field("podTemplate", &core::k8s::K8sDaemonSetDetail::pod_template),
    field("pods", &core::k8s::K8sDaemonSetDetail::pods),
    field("events", &core::k8s::K8sDaemonSetDetail::events),
    field("createdAt", &core::k8s::K8sDaemonSetDetail::created_at),
    field("age", &core::k8s::K8sDaemonSetDetail::age));

template <>
inline constexpr auto record<core::k8s::K8sJobSummary> = record_def<core::k8s::K8sJobSummary>(
    "K8sJobSummary",
    field("name", &core::k8s::K8sJobSummary::name),
    field("namespace", &core::k8s::K8sJobSummary::ns),
    field("owner", &core::k8s::K8sJobSummary::owner),
    field("completions", &core::k8s::K8sJobSummary::completions),
    field("duration", &core::k8s::K8sJobSummary::duration),
    field("status", &core::k8s::K8sJobSummary::status),
    field("age", &core::k8s::K8sJobSummary::age));

// Has no "owner" key; the owner is given only by the job summary.
template <>
inline constexpr auto record<core::k8s::K8sJobDetail> = record_def<core::k8s::K8sJobDetail>(
    "K8sJobDetail",
    field("name", &core::k8s::K8sJobDetail::name),
    field("namespace", &core::k8s::K8sJobDetail::ns),
    field("completions", &core::k8s::K8sJobDetail::completions),
    field("parallelism", &core::k8s::K8sJobDetail::parallelism),
    field("backoffLimit", &core::k8s::K8sJobDetail::backoff_limit),
    field("duration", &core::k8s::K8sJobDetail::duration),
    field("status", &core::k8s::K8sJobDetail::status),
    field("conditions", &core::k8s::K8sJobDetail::conditions),
    field("labels", &core::k8s::K8sJobDetail::labels),
    field("annotations", &core::k8s::K8sJobDetail::annotations),
    field("podTemplate", &core::k8s::K8sJobDetail::pod_template),
    field("pods", &core::k8s::K8sJobDetail::pods),
    field("events", &core::k8s::K8sJobDetail::events),
    field("createdAt", &core::k8s::K8sJobDetail::created_at),
    field("age", &core::k8s::K8sJobDetail::age));

template <>
inline constexpr auto record<core::k8s::K8sCronJobSummary> = record_def<core::k8s::K8sCronJobSummary>(
    "K8sCronJobSummary",
    field("name", &core::k8s::K8sCronJobSummary::name),
    field("namespace", &core::k8s::K8sCronJobSummary::ns),
    field("schedule", &core::k8s::K8sCronJobSummary::schedule),
    field("suspend", &core::k8s::K8sCronJobSummary::suspend),
    field("lastSchedule", &core::k8s::K8sCronJobSummary::last_schedule),
    field("active", &core::k8s::K8sCronJobSummary::active),
    field("age", &core::k8s::K8sCronJobSummary::age));

// "recentJobs" holds full job summaries, so the keys of K8sJobSummary are part of this format too.
template <>
inline constexpr auto record<core::k8s::K8sCronJobDetail> = record_def<core::k8s::K8sCronJobDetail>(
    "K8sCronJobDetail",
    field("name", &core::k8s::K8sCronJobDetail::name),
    field("namespace", &core::k8s::K8sCronJobDetail::ns),
    field("schedule", &core::k8s::K8sCronJobDetail::schedule),
    field("suspend", &core::k8s::K8sCronJobDetail::suspend),
    field("concurrencyPolicy", &core::k8s::K8sCronJobDetail::concurrency_policy),
    field("successfulJobsHistoryLimit", &core::k8s::K8sCronJobDetail::successful_jobs_history_limit),
    field("failedJobsHistoryLimit", &core::k8s::K8sCronJobDetail::failed_jobs_history_limit),
    field("lastSchedule", &core::k8s::K8sCronJobDetail::last_schedule),
    field("active", &core::k8s::K8sCronJobDetail::active),
    field("labels", &core::k8s::K8sCronJobDetail::labels),
    field("annotations", &core::k8s::K8sCronJobDetail::annotations),
    field("recentJobs", &core::k8s::K8sCronJobDetail::recent_jobs),
    field("events", &core::k8s::K8sCronJobDetail::events),
    field("createdAt", &core::k8s::K8sCronJobDetail::created_at),
    field("age", &core::k8s::K8sCronJobDetail::age));

template <>
inline constexpr auto record<core::k8s::K8sNamespacedName> = record_def<core::k8s::K8sNamespacedName>(
    "K8sNamespacedName",
    field("name", &core::k8s::K8sNamespacedName::name),
    field("namespace", &core::k8s::K8sNamespacedName::ns));

// Has the same two keys as K8sNamespacedName; the difference lies in the optional namespace
// member.
template <>
inline constexpr auto record<core::k8s::K8sResourceName> = record_def<core::k8s::K8sResourceName>(
    "K8sResourceName",
    field("name", &core::k8s::K8sResourceName::name),
    field("namespace", &core::k8s::K8sResourceName::ns));

}  // namespace tidewharf::json

// Calls X once for each type listed, so one list can serve for both declaring and defining.
// Between them the two lists name all the record types above, along with the list responses of the
// five summary kinds.
#define TIDEWHARF_CORE_K8S_WORKLOAD_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sReplicaSetSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sStatefulSetSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sDaemonSetSummary>) \
  X(tidewharf::core::k8s::K8sTemplateContainer) \
  X(tidewharf::core::k8s::PodTemplateInfo) \
  X(tidewharf::core::k8s::K8sReplicaSetSummary) \
  X(tidewharf::core::k8s::K8sStatefulSetSummary) \
  X(tidewharf::core::k8s::K8sStatefulSetDetail) \
  X(tidewharf::core::k8s::K8sDaemonSetSummary) \
  X(tidewharf::core::k8s::K8sDaemonSetDetail)
// The job records: a list of their own, compiled in a file of their own.
#define TIDEWHARF_CORE_K8S_WORKLOAD_JOB_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sJobSummary>) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sCronJobSummary>) \
  X(tidewharf::core::k8s::K8sJobSummary) \
  X(tidewharf::core::k8s::K8sJobDetail) \
  X(tidewharf::core::k8s::K8sCronJobSummary) \
  X(tidewharf::core::k8s::K8sCronJobDetail) \
  X(tidewharf::core::k8s::K8sNamespacedName) \
  X(tidewharf::core::k8s::K8sResourceName)
// These uses come after the tables above, so the record definitions are already visible for the
// types named.
TIDEWHARF_CORE_K8S_WORKLOAD_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_CORE_K8S_WORKLOAD_JOB_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

// Takes the template itself, the object holding metadata and spec, and not the workload around it.
PodTemplateInfo summarize_pod_template(const Field& pod_template);
// Stands in for a workload that has no template: no containers and no labels.
PodTemplateInfo empty_pod_template_info();

// The summary functions take the whole API object, since they read its metadata, spec and status
// together. Members that are absent become defaults or empty optionals.
K8sReplicaSetSummary summarize_replica_set(const Field& replica_set);
K8sStatefulSetSummary summarize_stateful_set(const Field& stateful_set);
K8sDaemonSetSummary summarize_daemon_set(const Field& daemon_set);
// Measures the duration in whole seconds, cut towards zero, from the two status times.
K8sJobSummary summarize_job(const Field& job);
K8sCronJobSummary summarize_cron_job(const Field& cron_job);
// Reads status.conditions only; the job's status text is worked out separately in summarize_job.
std::vector<K8sCondition> collect_job_conditions(const Field& job);
// Ownership is read from the job's owner references, so a job that merely has a similar name does
// not count.
bool is_job_of_cron_job(const Field& cron_job, const Field& job);

// The details, with the pods, events and jobs the operations listed.
K8sStatefulSetDetail stateful_set_detail_from_k8s(const Field& s, const std::vector<Field>& pods,
                                                  const std::vector<Field>& events);
// The pods and events are taken as already selected for this daemon set and are turned into rows
// without filtering.
K8sDaemonSetDetail daemon_set_detail_from_k8s(const Field& d, const std::vector<Field>& pods,
                                              const std::vector<Field>& events);
// The pods are meant to be those found with job_pods_label_selector; they are not checked against
// the job here.
K8sJobDetail job_detail_from_k8s(const Field& job, const std::vector<Field>& pods, const std::vector<Field>& events);
// Unlike the pods of the other details, the jobs may be a wider list: those not controlled by this
// cron job are dropped.
K8sCronJobDetail cron_job_detail_from_k8s(const Field& cron_job, const std::vector<Field>& jobs,
                                          const std::vector<Field>& events);

// The label selector a job detail lists its pods with: the text of
// spec.selector, else "job-name={name}".
std::string job_pods_label_selector(const Field& job);

// "42s", "2m5s", "26h3m".
std::string format_job_duration(std::int64_t seconds);

// "k=v,k2=v2" in key order.
std::string node_selector_text(const StringMap& selector);
// "key:effect" for Exists, else "key=value:effect".
std::string toleration_text(const Field& toleration);

// The re-run mark's annotation key.
inline constexpr std::string_view RERUN_ANNOTATION = "tidewharf.app/rerun-of";

// A new Job from a source Job's spec: selector and manualSelector dropped,
// not suspended, the controller labels removed, marked with the source's
// name. invalid_param "Job has no spec" for a source without one.
nlohmann::json build_rerun_job(const nlohmann::json& source, const Instant& now);
// The first 42 characters of the name (trailing "-" and "." removed, "job"
// when none remain), then "-rerun-" and the time as 14 digits.
std::string rerun_job_name(std::string_view name, const Instant& now);
// Changes the labels in place, and leaves a value that is not an object as it is. build_rerun_job
// applies it to both the Job's own labels and those of its pod template.
void strip_job_controller_labels(nlohmann::json& labels);

// The name of a Job run by hand from a cron job: the name reduced to
// lower-case letters, digits and single hyphens ("cronjob" when nothing is
// left), "-manual-" and the seconds. Past 63 characters the reduced name is
// cut and the first 8 hex digits of its SipHash-1-3 (zero key, the bytes
// then 0xFF) go between the cut name and the marker.
std::string manual_job_name(std::string_view cron_job_name, std::int64_t seconds);
// SipHash-1-3 of the bytes under a zero key.
std::uint64_t siphash13_zero_key(std::string_view bytes);

}  // namespace tidewharf::core::k8s
