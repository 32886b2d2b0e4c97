/*
 * Defines the row that a disruption budget is reduced to, the table that names its JSON members,
 * and the function that fills it. The row is plain data with no link back to the source object. A
 * new member needs three edits: the struct, the table and the assignment in the summarizing
 * function.
 */
#pragma once

// Disruption-budget rows.

#include <cstdint>
#include <optional>
#include <string>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

struct K8sPdbSummary {
  std::string name;
  std::string ns;
  std::string selector;
  // Kept as text because Kubernetes accepts a count or a percentage here, such as 2 or "50%".
  std::optional<std::string> min_available;
  std::optional<std::string> max_unavailable;
  std::int32_t allowed_disruptions = 0;
  std::int32_t current_healthy = 0;
  std::int32_t desired_healthy = 0;
  std::int32_t expected_pods = 0;
  std::int32_t disrupted_pods = 0;
  // Null when the budget has no conditions.
  std::optional<std::string> condition_status;
  std::optional<std::string> condition_reason;
  std::optional<std::string> unhealthy_pod_eviction_policy;
  std::string age;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

// The text writer emits members in this order, so moving a line changes the output.
template <>
inline constexpr auto record<core::k8s::K8sPdbSummary> = record_def<core::k8s::K8sPdbSummary>(
    "K8sPdbSummary",
    field("name", &core::k8s::K8sPdbSummary::name),
    field("namespace", &core::k8s::K8sPdbSummary::ns),
    field("selector", &core::k8s::K8sPdbSummary::selector),
    field("minAvailable", &core::k8s::K8sPdbSummary::min_available),
    field("maxUnavailable", &core::k8s::K8sPdbSummary::max_unavailable),
    field("allowedDisruptions", &core::k8s::K8sPdbSummary::allowed_disruptions),
    field("currentHealthy", &core::k8s::K8sPdbSummary::current_healthy),
    field("desiredHealthy", &core::k8s::K8sPdbSummary::desired_healthy),
    field("expectedPods", &core::k8s::K8sPdbSummary::expected_pods),
    field("disruptedPods", &core::k8s::K8sPdbSummary::disrupted_pods),
    field("conditionStatus", &core::k8s::K8sPdbSummary::condition_status),
    field("conditionReason", &core::k8s::K8sPdbSummary::condition_reason),
    field("unhealthyPodEvictionPolicy", &core::k8s::K8sPdbSummary::unhealthy_pod_eviction_policy),
    field("age", &core::k8s::K8sPdbSummary::age));

}  // namespace tidewharf::json

// The list response is a type of its own and so needs its own entry beside the row.
#define TIDEWHARF_CORE_K8S_POLICY_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sPdbSummary>) \
  X(tidewharf::core::k8s::K8sPdbSummary)
TIDEWHARF_CORE_K8S_POLICY_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

K8sPdbSummary summarize_pod_disruption_budget(const Field& budget);

}  // namespace tidewharf::core::k8s
