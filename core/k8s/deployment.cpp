#include "core/k8s/deployment.hpp"

#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_DEPLOYMENT_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

std::string ready_of_replicas(const Field& w) {
  return std::to_string(w["status"]["readyReplicas"].i32_or(0)) + "/" + std::to_string(w["spec"]["replicas"].i32_or(0));
}

K8sDeploymentSummary summarize_deployment(const Field& d) {
  const Field spec = d["spec"], status = d["status"];
  std::vector<K8sContainerPort> ports;
  for (const Field& c : spec["template"]["spec"]["containers"].items()) {
    for (auto& p : container_ports(c)) ports.push_back(std::move(p));
  }
  return {name_of(d),
          namespace_of(d),
          ready_of_replicas(d),
          status["updatedReplicas"].i32_or(0),
          status["availableReplicas"].i32_or(0),
          object_age(d),
          spec["strategy"]["type"].str_or("RollingUpdate"),
          spec["paused"].bool_or(false),
          spec["selector"]["matchLabels"].string_map(),
          std::move(ports)};
}

std::vector<K8sCondition> collect_deployment_conditions(const Field& d) {
  return collect_sorted_conditions(d["status"]["conditions"]);
}

std::vector<K8sContainerResourceSpec> collect_container_resources(const Field& d) {
  std::vector<K8sContainerResourceSpec> out;
  for (const Field& c : d["spec"]["template"]["spec"]["containers"].items()) {
    out.push_back({c["name"].str_or(), c["image"].str_or(), container_resource_limits(c)});
  }
  return out;
}

K8sDeploymentDetail deployment_detail_from_k8s(const Field& d, const std::vector<Field>& pods,
                                               const std::vector<Field>& events) {
  K8sDeploymentSummary s = summarize_deployment(d);
  K8sDeploymentDetail out{std::move(s.name),     std::move(s.ns),       std::move(s.ready),    s.up_to_date,
                          s.available,           s.paused,              std::move(s.age),      std::move(s.strategy),
                          std::move(s.selector), std::move(s.container_ports), collect_container_resources(d),
                          collect_deployment_conditions(d), {}, {}};
  for (const Field& p : pods) out.pods.push_back(pod_summary_from_k8s(p));
  for (const Field& e : events) out.events.push_back(summarize_embedded_event(e));
  return out;
}

std::optional<std::int64_t> deployment_revision_annotation(const Field& annotations) {
  const auto text = annotations["deployment.kubernetes.io/revision"].str();
  if (!text) return std::nullopt;
  std::string_view s = *text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (magnitude > (UINT64_MAX - static_cast<unsigned>(c - '0')) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  }
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

bool is_owned_by_deployment(const Field& metadata, std::string_view deployment_name) {
  for (const Field& r : metadata["ownerReferences"].items()) {
    if (r["kind"].str_or() == "Deployment" && r["name"].str_or() == deployment_name) return true;
  }
  return false;
}

}  // namespace tidewharf::core::k8s
