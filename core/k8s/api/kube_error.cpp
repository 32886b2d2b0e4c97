#include "core/k8s/api/kube_error.hpp"

#include <nlohmann/json.hpp>

#include "json/error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::k8s::api {
namespace {

std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

std::string api_text(unsigned http_code, const std::optional<ApiStatus>& status) {
  if (!status) return "ApiError: HTTP status " + std::to_string(http_code);
  return "ApiError: " + status->message + ": " + status->reason + " (status: " + quoted(status->status) +
         ", message: " + quoted(status->message) + ", reason: " + quoted(status->reason) +
         ", code: " + std::to_string(status->code) + ")";
}

std::string text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

KubeError::KubeError(Kind kind, std::string text, unsigned http_code, std::optional<ApiStatus> status)
    : std::runtime_error(std::move(text)), kind_(kind), http_code_(http_code), status_(std::move(status)) {}

KubeError KubeError::api(unsigned http_code, std::optional<ApiStatus> status) {
  std::string text = api_text(http_code, status);
  return KubeError(Kind::Api, std::move(text), http_code, std::move(status));
}
KubeError KubeError::transport(std::string_view what) {
  return KubeError(Kind::Transport, "transport error: " + std::string(what), 0, std::nullopt);
}
KubeError KubeError::timeout(std::string_view what) {
  return KubeError(Kind::Timeout, "timed out: " + std::string(what), 0, std::nullopt);
}
KubeError KubeError::decode(std::string_view what) {
  return KubeError(Kind::Decode, "failed to decode response: " + std::string(what), 0, std::nullopt);
}
KubeError KubeError::build_request(std::string_view what) {
  return KubeError(Kind::BuildRequest, "Failed to build request: failed to validate request: " + std::string(what),
                   0, std::nullopt);
}
KubeError KubeError::auth(std::string_view what) {
  return KubeError(Kind::Auth, "auth error: " + std::string(what), 0, std::nullopt);
}

std::optional<ApiStatus> read_api_status(std::string_view body) {
  nlohmann::json value;
  try {
    value = json::parse(body);
  } catch (const json::Error&) {
    // Not JSON: the error is then told by its HTTP status alone.
    return std::nullopt;
  }
  if (!value.is_object() || text_member(value, "kind") != "Status") return std::nullopt;
  return api_status_fields(value);
}

ApiStatus api_status_fields(const nlohmann::json& object) {
  ApiStatus status;
  if (!object.is_object()) return status;
  status.status = text_member(object, "status");
  status.message = text_member(object, "message");
  status.reason = text_member(object, "reason");
  auto code = object.find("code");
  if (code != object.end() && code->is_number_unsigned()) status.code = code->get<unsigned>();
  return status;
}

}  // namespace tidewharf::core::k8s::api
