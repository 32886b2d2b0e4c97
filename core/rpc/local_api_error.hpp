#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/rpc/dispatch_error.hpp"

namespace tidewharf::core::rpc {

// The error of the local HTTP servers, in variant order, and how each is
// answered:
//  - Unauthorized: 401.
//  - BadRequest (text): 400; its display text is "bad request: " + text.
//  - HostHeaderUnexpected: 400 "host header is not allowed for this rpc".
//  - UnknownHost: 404 "unknown host".
//  - Io, Json, Core, Other (text): 500; the display text is the text.
//  - Semantic (status, code, message, details): its own status.
// All but Semantic answer {"error": display text}; Semantic answers
// {"error": {"code", "message", "details"}}, details only when set.
class LocalApiError : public std::exception {
 public:
  enum class Kind { Unauthorized, BadRequest, HostHeaderUnexpected, UnknownHost, Io, Json, Core, Other, Semantic };

  static LocalApiError unauthorized() { return {Kind::Unauthorized, {}}; }
  static LocalApiError bad_request(std::string text) { return {Kind::BadRequest, std::move(text)}; }
  static LocalApiError host_header_unexpected() { return {Kind::HostHeaderUnexpected, {}}; }
  static LocalApiError unknown_host() { return {Kind::UnknownHost, {}}; }
  static LocalApiError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static LocalApiError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static LocalApiError core(std::string text) { return {Kind::Core, std::move(text)}; }
  static LocalApiError other(std::string text) { return {Kind::Other, std::move(text)}; }
  static LocalApiError semantic(std::uint16_t status, std::string code, std::string message,
                                std::optional<nlohmann::ordered_json> details = std::nullopt);
  // The same failure as the dispatcher reports it.
  static LocalApiError from_dispatch_error(const RpcDispatchError& e);

  Kind kind() const { return kind_; }
  // The held text (Semantic: its message).
  const std::string& text() const { return text_; }
  std::uint16_t semantic_status() const { return status_; }
  const std::string& code() const { return code_; }
  const std::optional<nlohmann::ordered_json>& details() const { return details_; }

  // The display text.
  const char* what() const noexcept override { return display_.c_str(); }
  // The HTTP status of the answer.
  std::uint16_t http_status() const;
  // The compact JSON body of the answer.
  std::string body() const;
  // The variant's name and what it holds, e.g. BadRequest("x") or
  // Semantic { status: 404, code: "c", message: "m", details: None }.
  std::string diagnostic() const;

 private:
  LocalApiError(Kind kind, std::string text);
  Kind kind_;
  std::string text_;
  std::string display_;
  std::uint16_t status_ = 0;
  std::string code_;
  std::optional<nlohmann::ordered_json> details_;
};

// The cases of a failed Docker Hub request, as the hub client reports them.
struct HubFailure {
  enum class Kind { NotFound, RateLimited, Network, InvalidResponse, InvalidInput, UnexpectedStatus };
  Kind kind = Kind::NotFound;
  // RateLimited: the wait the hub asked for, when it gave one.
  std::optional<std::uint64_t> retry_after_secs;
  // Network, InvalidResponse, InvalidInput: the failure's text.
  std::string text;
  // UnexpectedStatus: the hub's status.
  std::uint16_t status = 0;
};

// The semantic error a failed hub request is answered with (404, 429, 502
// or 400 with a "hub_..." or "network_unavailable" code).
RpcDispatchError hub_error_to_api_error(const HubFailure& failure);

}  // namespace tidewharf::core::rpc
