/*
 * Each function returns a JSON document nested from spec down to the fields it changes, and sends
 * nothing itself. Only the container image builder rejects input, and it throws before a document
 * is built.
 */
#include "core/k8s/restart.hpp"

#include "core/error/core_api_error.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::core::k8s {

nlohmann::json build_restart_patch(std::string_view timestamp) {
  return {{"spec", {{"template", {{"metadata", {{"annotations", {{RESTARTED_AT_ANNOTATION, timestamp}}}}}}}}}};
}

nlohmann::json build_container_image_patch(std::string_view container_name, std::string_view image) {
  const std::string_view name = ipc::trim_unicode(container_name);
  if (name.empty()) throw error::CoreApiError::invalid_param("container name is required");
  // The trimmed text is what gets checked and written, so an image of nothing but blanks counts as
  // missing.
  const std::string_view trimmed = ipc::trim_unicode(image);
  if (trimmed.empty()) throw error::CoreApiError::invalid_param("image is required");
  // The name travels with the image because a strategic merge matches containers by name and
  // leaves the others alone; a plain JSON merge patch would replace the whole list.
  nlohmann::json container = {{"name", name}, {"image", trimmed}};
  return {{"spec", {{"template", {{"spec", {{"containers", nlohmann::json::array({container})}}}}}}}};
}

nlohmann::json build_paused_patch(bool paused) { return {{"spec", {{"paused", paused}}}}; }

nlohmann::json build_rollback_patch(nlohmann::json pod_template) {
  if (pod_template.is_object()) {
    const auto metadata = pod_template.find("metadata");
    if (metadata != pod_template.end() && metadata->is_object()) {
      const auto labels = metadata->find("labels");
      // The Deployment controller puts this label on the templates of its ReplicaSets, so it
      // belongs to one revision and not to the Deployment. A template without the label passes
      // through unchanged.
      if (labels != metadata->end() && labels->is_object()) labels->erase("pod-template-hash");
    }
  }
  return {{"spec", {{"template", std::move(pod_template)}}}};
}

}  // namespace tidewharf::core::k8s
