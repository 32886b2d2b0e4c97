#pragma once

// The failures of the Kubernetes API client. Their display texts are what the
// operations hand on unchanged, so they never quote a response body (a body
// may be a Secret) and never a credential.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tidewharf::core::k8s::api {

// The Status object an API server answers an error with.
struct ApiStatus {
  std::string status;
  std::string message;
  std::string reason;
  unsigned code = 0;
};

class KubeError : public std::runtime_error {
 public:
  enum class Kind { Api, Transport, Timeout, Decode, BuildRequest, Auth };

  // An error status: with the server's Status when the body was one, else
  // by its HTTP status only.
  static KubeError api(unsigned http_code, std::optional<ApiStatus> status);
  static KubeError transport(std::string_view what);
  static KubeError timeout(std::string_view what);
  static KubeError decode(std::string_view what);
  // A request refused before it is sent ("failed to validate request: ...").
  static KubeError build_request(std::string_view what);
  static KubeError auth(std::string_view what);

  Kind kind() const { return kind_; }
  // The HTTP status of an Api error; 0 for the other kinds.
  unsigned http_code() const { return http_code_; }
  const std::optional<ApiStatus>& status() const { return status_; }

 private:
  KubeError(Kind kind, std::string text, unsigned http_code, std::optional<ApiStatus> status);
  Kind kind_;
  unsigned http_code_;
  std::optional<ApiStatus> status_;
};

// The Status fields of an object, its kind not looked at: a member that is
// missing or of another type is empty (the code 0).
ApiStatus api_status_fields(const nlohmann::json& object);

// The Status in an error body, when the body is one (kind "Status"); the
// body itself never reaches the error text.
std::optional<ApiStatus> read_api_status(std::string_view body);

}  // namespace tidewharf::core::k8s::api
