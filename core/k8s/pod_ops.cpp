// Pods and events.

#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/client.hpp"
#include "core/k8s/join.hpp"
#include "core/k8s/k8s_ops.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/time.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::k8s {

// Each pod in the result is turned into a row by pod_summary_from_k8s, and the optional namespace
// decides the scope of the request.
Op<K8sListResponse<K8sPodSummary>> list_k8s_pods(KubeClient client, OptText ns) {
  co_return co_await bounded_list<K8sPodSummary>(std::move(client), kinds::pods, namespace_scope(ns),
                                                 pod_summary_from_k8s);
}

Op<K8sPodDetail> describe_k8s_pod(KubeClient client, std::string ns, std::string name) {
  // The get and the events list run together; both are judged once both
  // are done, the get's failure first.
  Query pod_query = api::get_object(client, kinds::pods, ns, name);
  // Selects on both name and kind, so events of another kind of object with the same name are left
  // out. The client is not moved here or in the query above, since both need it.
  Query events_query = api::list_objects(client, kinds::events, ns, object_events_field_selector(name, "Pod"));
  auto results = co_await join_pod_describe_queries(std::move(pod_query), std::move(events_query));
  nlohmann::json pod;
  nlohmann::json events;
  try {
    pod = std::move(results.pod.get());
    events = std::move(results.events.get());
  } catch (const api::KubeError& e) {
    // Failures of the API layer are converted here, so callers of the operation see one kind of
    // error.
    throw client_error(e);
  }
  // The items stay in a named local, so the values behind the fields live until the detail has
  // been built.
  std::vector<nlohmann::json> event_items = list_items(std::move(events));
  co_return pod_detail_from_k8s(Field(pod), fields_of(event_items));
}

Op<K8sPodLogs> fetch_k8s_pod_logs(KubeClient client, K8sPodLogsQuery query) {
  K8sLogParams params = k8s_log_params_from_request(query);
  api::QueryParams sent;
  // Sent only when the request names a container.
  if (params.container) sent.emplace_back("container", *params.container);
  sent.emplace_back("follow", "false");
  sent.emplace_back("limitBytes", std::to_string(params.limit_bytes));
  sent.emplace_back("previous", params.previous ? "true" : "false");
  if (params.since_time) sent.emplace_back("sinceTime", format_timestamp(*params.since_time));
  sent.emplace_back("tailLines", std::to_string(params.tail_lines));
  sent.emplace_back("timestamps", params.timestamps ? "true" : "false");
  std::string text;
  try {
    // Only the namespace and pod name are moved out of the query, so its timestamps flag can still
    // be read below.
    text = co_await api::fetch_pod_log(std::move(client), std::move(query.ns), std::move(query.pod_name), std::move(sent));
  } catch (const api::KubeError& e) {
    throw client_error(e);
  }
  // The server may cut inside a character at limitBytes; only what is kept
  // has to be UTF-8.
  std::string_view kept = kept_log_text(text, K8S_POD_LOG_LIMIT_BYTES);
  // The kept text is a prefix of the whole, so the reported offset is valid in both.
  if (auto bad = platform::invalid_utf8_at(kept))
    throw client_error(api::KubeError::decode("the log is not UTF-8 (at byte " + std::to_string(*bad) + ")"));
  // Gets the whole text and not the kept part: the kept part never exceeds the limit, so truncated
  // would always be false. The function repeats the same cut itself.
  co_return split_log_lines(text, K8S_POD_LOG_LIMIT_BYTES, query.timestamps);
}

Op<std::vector<K8sObjectEvent>> list_k8s_events(KubeClient client, OptText ns, OptText event_type,
                                                OptText involved_kind) {
  std::vector<std::pair<std::string_view, std::string_view>> terms;
  // An empty filter means the same as none; otherwise it would select events whose type is empty.
  if (event_type && !event_type->empty()) terms.emplace_back("type", *event_type);
  if (involved_kind && !involved_kind->empty()) terms.emplace_back("involvedObject.kind", *involved_kind);
  ListParams params;
  // Without terms the parameters keep their defaults and no field selector is set.
  if (!terms.empty()) params = by_field_selector(field_selector(terms));
  std::vector<nlohmann::json> items = co_await list_or_fail(std::move(client), kinds::events, ns, std::move(params));
  std::vector<K8sObjectEvent> rows;
  rows.reserve(items.size());
  // Rows keep the order in which the items were returned.
  for (const auto& item : items) rows.push_back(summarize_event(Field(item)));
  co_return rows;
}

}  // namespace tidewharf::core::k8s
