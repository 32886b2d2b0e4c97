#pragma once

// The patch documents that change a workload: the rollout restart, the
// pause flag, the container image update and the rollback to an earlier
// pod template.

#include <string_view>
#include <nlohmann/json.hpp>

namespace tidewharf::core::k8s {

inline constexpr std::string_view RESTARTED_AT_ANNOTATION = "kubectl.kubernetes.io/restartedAt";
// The field manager of the restart merge patches.
inline constexpr std::string_view FIELD_MANAGER = "tidewharf";

// {"spec":{"template":{"metadata":{"annotations":{restartedAt: timestamp}}}}}
nlohmann::json build_restart_patch(std::string_view timestamp);
// The one named container's image, both texts trimmed; invalid_param
// "container name is required" / "image is required" when blank.
nlohmann::json build_container_image_patch(std::string_view container_name, std::string_view image);
// {"spec":{"paused":paused}}: pause (true) and resume (false) of a Deployment.
nlohmann::json build_paused_patch(bool paused);
// {"spec":{"template": the template without its pod-template-hash label}}
nlohmann::json build_rollback_patch(nlohmann::json pod_template);

}  // namespace tidewharf::core::k8s
