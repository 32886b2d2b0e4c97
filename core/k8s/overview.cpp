/*
 * Folds lists that have already been fetched into one overview record. build_overview drives the
 * rest: it summarizes nodes and events, counts pods and deployments, sorts and cuts the events,
 * then runs the same usage calculation once for CPU and once for memory. Nothing is kept between
 * calls.
 */
#include "core/k8s/overview.hpp"

#include <algorithm>
#include "core/k8s/metrics.hpp"

TIDEWHARF_CORE_K8S_OVERVIEW_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {

using Parser = std::optional<std::int64_t> (*)(std::string_view);

// A member of a metrics or allocatable map that is a convertible string.
std::int64_t quantity_or_zero(const Field& map, const char* key, Parser parse) {
  const nlohmann::json* m = map.get();
  // Unlike the Field readers, a map or entry of the wrong type counts as zero here instead of
  // throwing, and so does text the parser rejects. A memory figure given as the bare number 7 adds
  // nothing.
  if (!m || !m->is_object()) return 0;
  const auto it = m->find(key);
  if (it == m->end() || !it->is_string()) return 0;
  return parse(it->get_ref<const std::string&>()).value_or(0);
}

std::optional<K8sResourceUsage> usage(const std::vector<Field>& nodes, const std::optional<std::vector<Field>>& metrics,
                                      const char* key, Parser parse) {
  std::int64_t capacity = 0;
  // Capacity sums over all nodes and use over all metrics, without matching them by name, so a
  // node that has no metrics still adds its capacity.
  for (const Field& n : nodes) capacity += quantity_or_zero(n["status"]["allocatable"], key, parse);
  if (!metrics || metrics->empty()) return std::nullopt;
  std::int64_t used = 0;
  for (const Field& m : *metrics) used += quantity_or_zero(m["usage"], key, parse);
  // Guards the division: without a positive capacity there is no meaningful percentage, so the
  // result is none.
  if (capacity <= 0) return std::nullopt;
  // Both sides become double before dividing, as 1975 / 7900 in integers would give 0 instead of
  // 25 percent.
  const double percentage = static_cast<double>(used) / static_cast<double>(capacity) * 100.0;
  return K8sResourceUsage{used, capacity, static_cast<float>(percentage)};
}

}  // namespace

void sort_overview_events(std::vector<K8sEventSummary>& events) {
  // Two rows without a time compare false both ways and so count as equal, which keeps the
  // ordering consistent and leaves them in input order.
  std::stable_sort(events.begin(), events.end(), [](const K8sEventSummary& a, const K8sEventSummary& b) {
    if (a.last_timestamp && b.last_timestamp) return *a.last_timestamp > *b.last_timestamp;
    return a.last_timestamp.has_value() && !b.last_timestamp.has_value();
  });
  // The cut must follow the sort, or newer events late in the input would be lost.
  if (events.size() > OVERVIEW_EVENT_LIMIT) events.resize(OVERVIEW_EVENT_LIMIT);
}

ResourceCount count_pods(const std::vector<Field>& pods) {
  ResourceCount c;
  c.total = static_cast<std::int32_t>(pods.size());
  for (const Field& p : pods) {
    const auto phase = p["status"]["phase"].str();
    // Other phases, such as Succeeded, and a missing phase count in the total only, so the three
    // counters may add up to less than it.
    if (phase == "Running") ++c.running;
    if (phase == "Pending") ++c.pending;
    if (phase == "Failed") ++c.failed;
  }
  return c;
}

ResourceCount count_deployments(const std::vector<Field>& deployments) {
  ResourceCount c;
  c.total = static_cast<std::int32_t>(deployments.size());
  for (const Field& d : deployments) {
    const std::int32_t desired = d["spec"]["replicas"].i32_or(0);
    const std::int32_t ready = d["status"]["readyReplicas"].i32_or(0);
    // A deployment that wants no replicas counts as pending, as does one with 1 of 3 ready;
    // `failed` stays 0 for deployments.
    if (desired > 0 && ready >= desired) {
      ++c.running;
    } else {
      ++c.pending;
    }
  }
  return c;
}

K8sOverview build_overview(const std::vector<Field>& nodes, const std::vector<Field>& pods,
                           const std::vector<Field>& deployments, std::size_t services, std::size_t namespaces,
                           const std::vector<Field>& events, const std::optional<std::vector<Field>>& node_metrics) {
  K8sOverview o;
  for (const Field& n : nodes) o.nodes.push_back(summarize_node(n));
  o.pod_count = count_pods(pods);
  o.deployment_count = count_deployments(deployments);
  o.service_count = static_cast<std::int32_t>(services);
  o.namespace_count = static_cast<std::int32_t>(namespaces);
  for (const Field& e : events) o.recent_events.push_back(summarize_embedded_event(e));
  sort_overview_events(o.recent_events);
  o.cpu_usage = usage(nodes, node_metrics, "cpu", &parse_cpu_millicores);
  o.memory_usage = usage(nodes, node_metrics, "memory", &parse_memory_bytes);
  return o;
}

}  // namespace tidewharf::core::k8s
