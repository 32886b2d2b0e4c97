/*
 * Turns raw node objects into the row and detail records, builds the field selectors for a node's
 * pods and events, and picks the pods that a drain has to deal with. Row and detail share the
 * helpers for status and roles, so the two views agree on them. Absent members fall back to empty
 * text, null or false instead of failing. The detail's lists are sorted here, so their order does
 * not hang on the order of the API's answer.
 */
#include "core/k8s/node.hpp"

#include "core/k8s/sort.hpp"
#include "core/k8s/time.hpp"

// Expands the header's record list with the instantiating macro; the header expands the same list
// as extern, so a record is added in one place.
TIDEWHARF_CORE_K8S_NODE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

namespace {
constexpr std::string_view role_prefix = "node-role.kubernetes.io/";

// Descending by one optional text, rows without it last; stable.
template <class Member>
void sort_newest_first(std::vector<K8sEventSummary>& rows, Member member) {
  // Two rows without the time compare as equal, which keeps the ordering strict and their input
  // order intact. The times are compared as text, so newest first relies on one uniform timestamp
  // format.
  std::stable_sort(rows.begin(), rows.end(), [&](const K8sEventSummary& a, const K8sEventSummary& b) {
    const auto& x = a.*member;
    const auto& y = b.*member;
    if (x && y) return *x > *y;
    return x.has_value() && !y.has_value();
  });
}
}  // namespace

std::string node_ready_status(const Field& node) {
  for (const Field& c : node["status"]["conditions"].items()) {
    // The first Ready condition settles the result, even if a later one differs. A status of
    // "Unknown" there gives NotReady; the return value Unknown is left for nodes without such a
    // condition.
    if (c["type"].str_or() == "Ready") return c["status"].str_or() == "True" ? "Ready" : "NotReady";
  }
  return "Unknown";
}

std::vector<std::string> node_roles_from_labels(const Field& node) {
  std::vector<std::string> roles;
  for (const auto& [key, value] : node["metadata"]["labels"].string_map()) {
    // The role is in the label's key and the value is ignored. A key that is just the prefix gives
    // an empty role name.
    if (key.starts_with(role_prefix)) roles.push_back(key.substr(role_prefix.size()));
  }
  sort_bytes(roles);
  return roles;
}

std::optional<std::string> node_internal_ip(const Field& node) {
  for (const Field& a : node["status"]["addresses"].items()) {
    // The first InternalIP entry wins; one without an address gives empty text, not nullopt.
    if (a["type"].str_or() == "InternalIP") return a["address"].str_or();
  }
  return std::nullopt;
}

K8sNodeSummary summarize_node(const Field& node) {
  const Field info = node["status"]["nodeInfo"];
  // Filled by position, so this order must follow the members of K8sNodeSummary; two swapped
  // strings would still compile.
  return {name_of(node),
          node_ready_status(node),
          node_roles_from_labels(node),
          info["kubeletVersion"].str_or(),
          info["osImage"].str_or(),
          info["architecture"].str_or(),
          object_age(node),
          node_internal_ip(node),
          node["spec"]["unschedulable"].bool_or(false)};
}

void sort_node_events(std::vector<K8sEventSummary>& events) {
  // Two stable passes: the second key first, then the first.
  sort_newest_first(events, &K8sEventSummary::first_timestamp);
  // Last pass, so it is the main key. Rows with an equal last time keep the order of the first
  // pass: at 11:00 both, one first seen at 10:00 stays ahead of one first seen at 08:00.
  sort_newest_first(events, &K8sEventSummary::last_timestamp);
}

K8sNodeDetail node_detail_from_k8s(const Field& node, const std::optional<std::vector<Field>>& pods,
                                   const std::optional<std::vector<Field>>& events) {
  const Field status = node["status"], info = status["nodeInfo"];
  K8sNodeDetail d;
  d.name = name_of(node);
  d.labels = sorted_string_pairs(node["metadata"]["labels"].string_map());
  d.annotations = sorted_string_pairs(node["metadata"]["annotations"].string_map());
  d.status = node_ready_status(node);
  d.roles = node_roles_from_labels(node);
  for (const Field& c : status["conditions"].items()) {
    d.conditions.push_back({c["type"].str_or(), c["status"].str_or(), c["reason"].str(), c["message"].str(),
                            timestamp_member(c["lastTransitionTime"])});
  }
  // Conditions of the same type keep the order in which the API gave them.
  stable_sort_by(d.conditions, [](const K8sNodeCondition& c) -> const std::string& { return c.condition_type; });
  for (const Field& a : status["addresses"].items()) d.addresses.push_back({a["type"].str_or(), a["address"].str_or()});
  stable_sort_by(d.addresses, [](const K8sNodeAddress& a) -> const std::string& { return a.address_type; });
  d.capacity = status["capacity"].string_map();
  d.allocatable = status["allocatable"].string_map();
  d.system_info = {info["osImage"].str_or(), info["kernelVersion"].str_or(), info["containerRuntimeVersion"].str_or(),
                   info["kubeletVersion"].str_or()};
  d.creation_timestamp = creation_timestamp(node);
  // A failed listing and an empty one both leave the list empty, so the record cannot tell them
  // apart.
  if (pods) {
    for (const Field& p : *pods) d.pods.push_back(pod_summary_from_k8s(p));
    // Name first, then namespace: the second stable sort makes the namespace the main key, so y/b,
    // y/a, x/z becomes x/z, y/a, y/b.
    stable_sort_by(d.pods, [](const K8sPodSummary& p) -> const std::string& { return p.name; });
    stable_sort_by(d.pods, [](const K8sPodSummary& p) -> const std::string& { return p.ns; });
  }
  if (events) {
    for (const Field& e : *events) d.events.push_back(summarize_embedded_event(e));
    sort_node_events(d.events);
  }
  for (const Field& t : node["spec"]["taints"].items()) {
    d.taints.push_back({t["key"].str_or(), t["value"].str(), t["effect"].str_or()});
  }
  stable_sort_by(d.taints, [](const K8sTaint& t) -> const std::string& { return t.key; });
  d.unschedulable = node["spec"]["unschedulable"].bool_or(false);
  return d;
}

ListParams node_pods_field_selector(std::string_view node_name) {
  // field_selector escapes the name, so a node called a=b cannot break the expression.
  return by_field_selector(field_selector({{"spec.nodeName", node_name}}));
}

ListParams node_events_field_selector(std::string_view node_name) {
  return object_events_field_selector(node_name, "Node");
}

std::vector<std::string> drain_pod_filter(std::vector<nlohmann::json> pods, const DrainOptions& options) {
  std::vector<std::string> out;
  for (const auto& pod_value : pods) {
    const Field pod(pod_value), metadata = pod["metadata"];
    // The presence of the annotation counts, not its value; an empty value marks a mirror pod too.
    if (metadata["annotations"]["kubernetes.io/config.mirror"]) continue;
    if (options.ignore_daemonsets) {
      bool daemon = false;
      // One DaemonSet among several owners is enough.
      for (const Field& r : metadata["ownerReferences"].items()) daemon = daemon || r["kind"].str_or() == "DaemonSet";
      if (daemon) continue;
    }
    // Keeps the input order; a pod without a namespace comes out as "/name".
    out.push_back(namespace_of(pod) + "/" + name_of(pod));
  }
  return out;
}

}  // namespace tidewharf::core::k8s
