#pragma once

// The API's answers that are not objects: a Status body with the code,
// reason and message a real server gives, thrown as an ApiError from deep in
// a request and written out by the server.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace tidewharf::testing::kube_api {

class ApiError : public std::runtime_error {
 public:
  ApiError(int code, std::string reason, const std::string& message,
           nlohmann::json details = nullptr)
      : std::runtime_error(message),
        code_(code),
        reason_(std::move(reason)),
        details_(std::move(details)) {}
  int code() const { return code_; }
  const std::string& reason() const { return reason_; }
  const nlohmann::json& details() const { return details_; }
  nlohmann::json status() const;

 private:
  int code_;
  std::string reason_;
  nlohmann::json details_;
};

// A Status of "Failure" (or "Success" for a 2xx code).
nlohmann::json status_body(int code, const std::string& reason, const std::string& message,
                           const nlohmann::json& details = nullptr);

// `resource` is the plural name with its group ("deployments.apps"), as the
// messages spell it.
ApiError not_found(const std::string& resource, const std::string& name);
ApiError already_exists(const std::string& resource, const std::string& name);
ApiError conflict(const std::string& resource, const std::string& name, const std::string& why);
ApiError bad_request(const std::string& message);
ApiError invalid(const std::string& kind, const std::string& name, const std::string& field,
                 const std::string& value, const std::string& why);

}  // namespace tidewharf::testing::kube_api
