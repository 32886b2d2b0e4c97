// Deployments, replica sets, stateful sets, daemon sets, jobs, cron jobs and
// their rollout restarts.

#include "core/k8s/kube_ops.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/restart.hpp"
#include "core/k8s/selector.hpp"
#include "core/k8s/time.hpp"

namespace tidewharf::core::k8s {

// The listings in this file share this shape: a kind, the scope made from the optional namespace,
// and the function that turns one object into a row. The row type must match what that function
// returns.
Op<K8sListResponse<K8sDeploymentSummary>> list_k8s_deployments(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sDeploymentSummary>(std::move(client), kinds::deployments, namespace_scope(ns),
                                                        summarize_deployment);
}

namespace {

// What a detail lists of the objects that belong to it, or none when it
// sends no such request.
struct RelatedList {
  // Read by workload_detail, which lists whatever kind stands here; get_k8s_deployment takes only
  // the params and names pods itself.
  api::ResourceType type;
  // Left at its defaults, as namespace_jobs does, it sets no label selector.
  ListParams params;
};

// Takes the selector as it comes, without a check for empty text; selected_pods makes that check
// before calling.
std::optional<RelatedList> pods_with_selector(std::string selector) {
  ListParams params;
  params.label_selector = std::move(selector);
  return RelatedList{kinds::pods, std::move(params)};
}

// The pods spec.selector picks; none asked for when the object has no spec
// or the selector gives no text.
std::optional<RelatedList> selected_pods(const Field& object) {
  // An object without a spec has no selector to format, and the detail goes on with an empty pod
  // list.
  Field spec = object["spec"];
  if (!spec) return std::nullopt;
  std::optional<std::string> selector = format_label_selector(spec["selector"]);
  // No text and empty text are treated alike. Sent as a label selector, the empty one would match
  // every pod of the namespace.
  if (!selector || selector->empty()) return std::nullopt;
  return pods_with_selector(std::move(*selector));
}

// Returns a list even for a Job without a spec, because the selector text then falls back to the
// name: Job once gives job-name=once.
std::optional<RelatedList> job_pods(const Field& job) { return pods_with_selector(job_pods_label_selector(job)); }

// Every Job of the namespace: which belong to the cron job is judged on the
// reply.
std::optional<RelatedList> namespace_jobs(const Field&) { return RelatedList{kinds::jobs, {}}; }

// The detail skeleton of the stateful set, daemon set, job and cron job,
// one request after the other: the object, then (once it came) the events
// of every object of that name, then the related list.
template <class Build>
auto workload_detail(KubeClient client, api::ResourceType type, std::string ns, std::string name,
                     std::optional<RelatedList> (*related)(const Field&), Build build)
    -> Op<decltype(build(Field(), std::vector<Field>(), std::vector<Field>()))> {
  // Namespace and name are passed as copies or references, not moved, since the requests below
  // need them again. A failure here leaves the coroutine before anything else is sent.
  nlohmann::json object = co_await get_or_fail(client, std::move(type), ns, name);
  // No kind is given, so events of a Service named db also appear in the detail of StatefulSet db.
  // get_k8s_deployment passes its kind instead.
  std::vector<nlohmann::json> events = co_await object_events(client, ns, name, std::nullopt);
  // Stays empty when no related list is wanted, so build sees the same input as for a list without
  // matches.
  std::vector<nlohmann::json> items;
  if (std::optional<RelatedList> list = related(Field(object))) {
    // A refused or failed list ends the whole detail; the object and events already fetched are
    // dropped.
    items = co_await list_or_fail(client, std::move(list->type), ns, std::move(list->params));
  }
  // The items go before the events, although the events were fetched first. Both have the same
  // type, so swapping them would still compile.
  co_return build(Field(object), fields_of(items), fields_of(events));
}

}  // namespace

// Keeps the order of workload_detail, object, events, pods, but asks for events with the kind
// Deployment.
Op<K8sDeploymentDetail> get_k8s_deployment(KubeClient client, std::string ns, std::string name) {
  // One after the other: a failed get sends nothing more.
  nlohmann::json deployment = co_await get_or_fail(client, kinds::deployments, ns, name);
  std::vector<nlohmann::json> events = co_await object_events(client, ns, name, "Deployment");
  std::vector<nlohmann::json> pods;
  if (std::optional<RelatedList> list = selected_pods(Field(deployment))) {
    pods = co_await list_or_fail(client, kinds::pods, ns, std::move(list->params));
  }
  co_return deployment_detail_from_k8s(Field(deployment), fields_of(pods), fields_of(events));
}

Op<K8sListResponse<K8sReplicaSetSummary>> list_k8s_replica_sets(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sReplicaSetSummary>(std::move(client), kinds::replica_sets, namespace_scope(ns),
                                                        summarize_replica_set);
}

// Gives the same row as the listing, built by the same function; there is no separate detail type
// here.
Op<K8sReplicaSetSummary> get_k8s_replica_set(KubeClient client, std::string ns, std::string name) {
  co_return co_await built_get(std::move(client), kinds::replica_sets, std::move(ns), std::move(name),
                               summarize_replica_set);
}

Op<K8sListResponse<K8sStatefulSetSummary>> list_k8s_stateful_sets(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sStatefulSetSummary>(std::move(client), kinds::stateful_sets,
                                                         namespace_scope(ns), summarize_stateful_set);
}

// A StatefulSet without a usable selector costs two requests instead of three and gets an empty
// pod list.
Op<K8sStatefulSetDetail> get_k8s_stateful_set(KubeClient client, std::string ns, std::string name) {
  co_return co_await workload_detail(std::move(client), kinds::stateful_sets, std::move(ns), std::move(name),
                                     selected_pods, stateful_set_detail_from_k8s);
}

Op<K8sListResponse<K8sDaemonSetSummary>> list_k8s_daemon_sets(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sDaemonSetSummary>(std::move(client), kinds::daemon_sets, namespace_scope(ns),
                                                       summarize_daemon_set);
}

Op<K8sDaemonSetDetail> get_k8s_daemon_set(KubeClient client, std::string ns, std::string name) {
  co_return co_await workload_detail(std::move(client), kinds::daemon_sets, std::move(ns), std::move(name),
                                     selected_pods, daemon_set_detail_from_k8s);
}

Op<K8sListResponse<K8sJobSummary>> list_k8s_jobs(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sJobSummary>(std::move(client), kinds::jobs, namespace_scope(ns), summarize_job);
}

// Differs from the sets above in job_pods, which finds pods by job name when the Job has no
// selector.
Op<K8sJobDetail> get_k8s_job(KubeClient client, std::string ns, std::string name) {
  co_return co_await workload_detail(std::move(client), kinds::jobs, std::move(ns), std::move(name), job_pods,
                                     job_detail_from_k8s);
}

Op<K8sListResponse<K8sCronJobSummary>> list_k8s_cron_jobs(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sCronJobSummary>(std::move(client), kinds::cron_jobs, namespace_scope(ns),
                                                     summarize_cron_job);
}

// The related items here are Jobs, not pods. cron_job_detail_from_k8s receives all that the
// namespace list returned and keeps those the cron job controls.
Op<K8sCronJobDetail> get_k8s_cron_job(KubeClient client, std::string ns, std::string name) {
  co_return co_await workload_detail(std::move(client), kinds::cron_jobs, std::move(ns), std::move(name),
                                     namespace_jobs, cron_job_detail_from_k8s);
}

// Group and version are fixed to apps/v1, so plural has to be a resource of that group, such as
// deployments; Jobs and cron jobs live in batch.
Op<void> restart_k8s_workload(KubeClient client, std::string plural, std::string ns, std::string name) {
  api::ResourceType type{"apps", "v1", std::move(plural), true};
  // The current time goes into the patch. It is sent as a merge patch, which leaves the fields it
  // does not mention as they are.
  std::string patch = build_restart_patch(format_timestamp(now_utc())).dump();
  api::PatchOptions options;
  // The API server records this name as the manager of the fields the patch sets.
  options.field_manager = "tidewharf";
  try {
    nlohmann::json updated = co_await api::patch_object(std::move(client), std::move(type), std::move(ns),
                                                        std::move(name), api::PatchKind::Merge, std::move(patch),
                                                        std::move(options));
    // The reply is otherwise unused. Throwing inside the try sends this error through the same
    // translation as a failed request.
    if (!updated.is_object()) throw api::KubeError::decode("the updated object is not an object");
  } catch (const api::KubeError& e) {
    // Only KubeError is translated to the client's error; other exceptions pass through unchanged.
    throw client_error(e);
  }
}

}  // namespace tidewharf::core::k8s
