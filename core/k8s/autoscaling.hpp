#pragma once

// Autoscaler rows and the patch that changes an autoscaler's replica bounds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>
#include "core/k8s/object.hpp"
#include "json/record_instances.hpp"
#include "core/k8s/response.hpp"

namespace tidewharf::core::k8s {

struct K8sStatusCondition {
  std::string condition_type;
  std::string status;
  std::optional<std::string> reason;
  std::optional<std::string> message;
};

struct K8sHpaSummary {
  std::string name;
  std::string ns;
  std::string target_api_version;
  std::string target_kind;
  std::string target_name;
  std::vector<K8sStatusCondition> conditions;
  std::int32_t min_replicas = 0;
  std::int32_t max_replicas = 0;
  std::int32_t current_replicas = 0;
  std::int32_t desired_replicas = 0;
  std::string age;
};

}  // namespace tidewharf::core::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<core::k8s::K8sStatusCondition> = record_def<core::k8s::K8sStatusCondition>(
    "K8sStatusCondition",
    field("conditionType", &core::k8s::K8sStatusCondition::condition_type),
    field("status", &core::k8s::K8sStatusCondition::status),
    field("reason", &core::k8s::K8sStatusCondition::reason),
    field("message", &core::k8s::K8sStatusCondition::message));

template <>
inline constexpr auto record<core::k8s::K8sHpaSummary> = record_def<core::k8s::K8sHpaSummary>(
    "K8sHpaSummary",
    field("name", &core::k8s::K8sHpaSummary::name),
    field("namespace", &core::k8s::K8sHpaSummary::ns),
    field("targetApiVersion", &core::k8s::K8sHpaSummary::target_api_version),
    field("targetKind", &core::k8s::K8sHpaSummary::target_kind),
    field("targetName", &core::k8s::K8sHpaSummary::target_name),
    field("conditions", &core::k8s::K8sHpaSummary::conditions),
    field("minReplicas", &core::k8s::K8sHpaSummary::min_replicas),
    field("maxReplicas", &core::k8s::K8sHpaSummary::max_replicas),
    field("currentReplicas", &core::k8s::K8sHpaSummary::current_replicas),
    field("desiredReplicas", &core::k8s::K8sHpaSummary::desired_replicas),
    field("age", &core::k8s::K8sHpaSummary::age));

}  // namespace tidewharf::json

#define TIDEWHARF_CORE_K8S_AUTOSCALING_RECORDS(X) \
  X(tidewharf::core::k8s::K8sListResponse<tidewharf::core::k8s::K8sHpaSummary>) \
  X(tidewharf::core::k8s::K8sStatusCondition) \
  X(tidewharf::core::k8s::K8sHpaSummary)
TIDEWHARF_CORE_K8S_AUTOSCALING_RECORDS(TIDEWHARF_EXTERN_RECORD)

namespace tidewharf::core::k8s {

K8sHpaSummary summarize_hpa(const Field& autoscaler);

// {"spec":{"maxReplicas":max,"minReplicas":min}}; invalid_param when the
// minimum is below 1 (tested first) or the maximum below the minimum.
nlohmann::json build_hpa_replicas_patch(std::int32_t min_replicas, std::int32_t max_replicas);

}  // namespace tidewharf::core::k8s
