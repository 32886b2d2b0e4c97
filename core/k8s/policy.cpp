/*
 * Flattens one PodDisruptionBudget object into a display row: the limits come from its spec, the
 * counts from its status, and a single condition is picked to stand for the whole condition list.
 * The header's record list is expanded here with the instantiating macro, the counterpart of the
 * extern expansion in the header.
 */
#include "core/k8s/policy.hpp"

#include "core/k8s/selector.hpp"
#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_POLICY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

K8sPdbSummary summarize_pod_disruption_budget(const Field& b) {
  const Field spec = b["spec"], status = b["status"];
  K8sPdbSummary s;
  s.name = name_of(b);
  s.ns = namespace_of(b);
  s.selector = spec["selector"] ? disruption_budget_selector(spec["selector"]) : "-";
  s.min_available = spec["minAvailable"].int_or_string();
  s.max_unavailable = spec["maxUnavailable"].int_or_string();
  s.allowed_disruptions = status["disruptionsAllowed"].i32_or(0);
  s.current_healthy = status["currentHealthy"].i32_or(0);
  s.desired_healthy = status["desiredHealthy"].i32_or(0);
  s.expected_pods = status["expectedPods"].i32_or(0);
  s.disrupted_pods = static_cast<std::int32_t>(status["disruptedPods"].size());
  const auto conditions = status["conditions"].items();
  // The first condition is the fallback, and DisruptionAllowed wins wherever it stands. The
  // pointer refers into conditions, which must therefore live until both reads below.
  const Field* chosen = conditions.empty() ? nullptr : &conditions.front();
  for (const Field& c : conditions) {
    if (c["type"].str_or() == "DisruptionAllowed") {
      chosen = &c;
      break;
    }
  }
  if (chosen) {
    s.condition_status = (*chosen)["status"].str();
    s.condition_reason = (*chosen)["reason"].str();
  }
  s.unhealthy_pod_eviction_policy = spec["unhealthyPodEvictionPolicy"].str();
  s.age = object_age(b);
  return s;
}

}  // namespace tidewharf::core::k8s
