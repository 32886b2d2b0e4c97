#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::rpc {

// The error a dispatched RPC call ends with, in variant order. The servers
// turn it into a status and a body:
//  - BadRequest (text): 400, "bad request: " + text. The body reader, the
//    confirmation rule, the "requires a host" guard, invalid parameters.
//  - HostHeaderUnexpected: 400, "host header is not allowed for this rpc".
//  - UnknownHost: 404, "unknown host".
//  - Serialization (text): 500, the JSON error's text.
//  - Core (text): 500, a core error's display text.
//  - Other (text): 500, operations the serving context lacks and fixed
//    refusals.
//  - Semantic (status, code, message, details): the given status with
//    {"error": {"code", "message", "details"}}; details left out when absent.
class RpcDispatchError : public std::exception {
 public:
  enum class Kind { BadRequest, HostHeaderUnexpected, UnknownHost, Serialization, Core, Other, Semantic };

  static RpcDispatchError bad_request(std::string message) { return {Kind::BadRequest, std::move(message)}; }
  static RpcDispatchError host_header_unexpected() {
    return {Kind::HostHeaderUnexpected, "host header is not allowed for this rpc"};
  }
  static RpcDispatchError unknown_host() { return {Kind::UnknownHost, "unknown host"}; }
  static RpcDispatchError serialization(std::string message) {
    return {Kind::Serialization, std::move(message)};
  }
  static RpcDispatchError core(std::string message) { return {Kind::Core, std::move(message)}; }
  static RpcDispatchError other(std::string message) { return {Kind::Other, std::move(message)}; }
  static RpcDispatchError semantic(std::uint16_t status, std::string code, std::string message,
                                   std::optional<nlohmann::ordered_json> details = std::nullopt) {
    RpcDispatchError e{Kind::Semantic, std::move(message)};
    e.status_ = status;
    e.code_ = std::move(code);
    e.details_ = std::move(details);
    return e;
  }

  Kind kind() const { return kind_; }
  // The held text (for Semantic its message); the servers add their prefix.
  const std::string& message() const { return message_; }
  // Semantic only: the status, the code and the optional details.
  std::uint16_t status() const { return status_; }
  const std::string& code() const { return code_; }
  const std::optional<nlohmann::ordered_json>& details() const { return details_; }
  // The wire code ("docker_error", "not_found", ...) of the core error this
  // one was made from (rpc_error_from_engine_error); none otherwise.
  const std::optional<std::string>& core_code() const { return core_code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  friend RpcDispatchError rpc_error_from_engine_error(error::CoreApiError e);
  RpcDispatchError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
  std::optional<std::string> core_code_;
  std::uint16_t status_ = 0;
  std::string code_;
  std::optional<nlohmann::ordered_json> details_;
};

// A core error as the call's error, by its display text: an invalid
// parameter is a bad request, every other kind a core error; both keep the
// core error's wire code. Never fails.
RpcDispatchError rpc_error_from_engine_error(error::CoreApiError e);

// Destructive methods run only with confirm=true; throws the bad request
// "destructive requests require confirm=true" otherwise.
void require_confirm(bool confirm);

}  // namespace tidewharf::core::rpc
