/*
 * Builds the JSON Status bodies that tell a client why a request failed. The named helpers choose
 * the HTTP code, the reason and the message text and pack them in an ApiError, which they return
 * and leave to the caller to throw. Whoever catches it gets the body from status(), which passes
 * the stored parts on to status_body.
 */
#include "testing/kube_api/status.hpp"

namespace tidewharf::testing::kube_api {
namespace {

// "deployments.apps" -> group "apps", kind "deployments".
nlohmann::json resource_details(const std::string& resource, const std::string& name) {
  // The split is at the first dot, so a group may hold dots itself: "ingresses.networking.k8s.io"
  // gives kind "ingresses" and group "networking.k8s.io". A core resource such as "pods" has no
  // dot and gets no group field.
  nlohmann::json details = {{"name", name}};
  auto dot = resource.find('.');
  if (dot == std::string::npos) {
    details["kind"] = resource;
  } else {
    details["group"] = resource.substr(dot + 1);
    details["kind"] = resource.substr(0, dot);
  }
  return details;
}

}  // namespace

nlohmann::json status_body(int code, const std::string& reason, const std::string& message,
                           const nlohmann::json& details) {
  nlohmann::json body = {{"kind", "Status"},
                         {"apiVersion", "v1"},
                         {"metadata", nlohmann::json::object()},
                         {"status", code >= 200 && code < 300 ? "Success" : "Failure"},
                         {"code", code}};
  // Empty texts and null details are left out of the body instead of being sent as empty fields.
  // An error from bad_request therefore has no "details".
  if (!message.empty()) body["message"] = message;
  if (!reason.empty()) body["reason"] = reason;
  if (!details.is_null()) body["details"] = details;
  return body;
}

nlohmann::json ApiError::status() const { return status_body(code_, reason_, what(), details_); }

ApiError not_found(const std::string& resource, const std::string& name) {
  return ApiError(404, "NotFound", resource + " \"" + name + "\" not found",
                  resource_details(resource, name));
}

ApiError already_exists(const std::string& resource, const std::string& name) {
  return ApiError(409, "AlreadyExists", resource + " \"" + name + "\" already exists",
                  resource_details(resource, name));
}

ApiError conflict(const std::string& resource, const std::string& name, const std::string& why) {
  return ApiError(409, "Conflict",
                  "Operation cannot be fulfilled on " + resource + " \"" + name + "\": " + why,
                  resource_details(resource, name));
}

ApiError bad_request(const std::string& message) { return ApiError(400, "BadRequest", message); }

// Takes the kind as objects spell it ("ConfigMap"), not the plural with its group that the other
// helpers take. The reason for the refusal appears twice, in the message for people and in a cause
// that names the field for programs.
ApiError invalid(const std::string& kind, const std::string& name, const std::string& field,
                 const std::string& value, const std::string& why) {
  std::string message = kind + " \"" + name + "\" is invalid: " + field + ": Invalid value: \"" +
                        value + "\": " + why;
  nlohmann::json details = {
      {"name", name},
      {"kind", kind},
      {"causes", nlohmann::json::array({{{"reason", "FieldValueInvalid"},
                                         {"message", "Invalid value: \"" + value + "\": " + why},
                                         {"field", field}}})}};
  return ApiError(422, "Invalid", message, details);
}

}  // namespace tidewharf::testing::kube_api
