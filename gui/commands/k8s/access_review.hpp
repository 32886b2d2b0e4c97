#pragma once

// The access check: a CanIRequest made into the resource attributes of a
// SelfSubjectAccessReview, and the answer the server's decision gives.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "gui/commands/k8s/records.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands::k8s {

struct K8sCanIResult {
  bool allowed = false;
  bool denied = false;
  std::optional<std::string> evaluation_error;
  std::optional<std::string> reason;
};

// The review's resource attributes: each field trimmed of Unicode white
// space, an optional one left out when blank; a blank "resource" (checked
// first) or "verb" is Command "{field} is required".
nlohmann::json validate_can_i_request(CanIRequest request);

// The whole review sent for the attributes.
nlohmann::json self_subject_access_review(nlohmann::json resource_attributes);

// The answer from the returned review; KubeClientError "SelfSubjectAccessReview
// response did not include a status" without one, the client's decode
// failure when the status cannot be read.
K8sCanIResult can_i_result_from_review(const nlohmann::json& review);

}  // namespace tidewharf::gui::commands::k8s

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::k8s::K8sCanIResult> =
    record_def<gui::commands::k8s::K8sCanIResult>(
        "K8sCanIResult", field("allowed", &gui::commands::k8s::K8sCanIResult::allowed),
        field("denied", &gui::commands::k8s::K8sCanIResult::denied),
        field("evaluationError", &gui::commands::k8s::K8sCanIResult::evaluation_error),
        field("reason", &gui::commands::k8s::K8sCanIResult::reason));

TIDEWHARF_EXTERN_RECORD(gui::commands::k8s::K8sCanIResult)

}  // namespace tidewharf::json
