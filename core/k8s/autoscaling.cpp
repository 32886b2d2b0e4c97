#include "core/k8s/autoscaling.hpp"

#include "core/error/core_api_error.hpp"
#include "core/k8s/time.hpp"

TIDEWHARF_CORE_K8S_AUTOSCALING_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

namespace tidewharf::core::k8s {

K8sHpaSummary summarize_hpa(const Field& h) {
  const Field spec = h["spec"], status = h["status"], target = spec["scaleTargetRef"];
  K8sHpaSummary s;
  s.name = name_of(h);
  s.ns = namespace_of(h);
  s.target_api_version = target["apiVersion"].str_or();
  s.target_kind = target["kind"].str_or();
  s.target_name = target["name"].str_or();
  for (const Field& c : status["conditions"].items()) {
    s.conditions.push_back({c["type"].str_or(), c["status"].str_or(), c["reason"].str(), c["message"].str()});
  }
  s.min_replicas = spec["minReplicas"].i32_or(1);
  s.max_replicas = spec["maxReplicas"].i32_or(0);
  s.current_replicas = status["currentReplicas"].i32_or(0);
  s.desired_replicas = status["desiredReplicas"].i32_or(0);
  s.age = object_age(h);
  return s;
}

nlohmann::json build_hpa_replicas_patch(std::int32_t min_replicas, std::int32_t max_replicas) {
  if (min_replicas < 1) throw error::CoreApiError::invalid_param("minReplicas must be at least 1");
  if (max_replicas < min_replicas) {
    throw error::CoreApiError::invalid_param("maxReplicas must be greater than or equal to minReplicas");
  }
  return {{"spec", {{"maxReplicas", max_replicas}, {"minReplicas", min_replicas}}}};
}

}  // namespace tidewharf::core::k8s
