#include "core/rpc/local_api_error.hpp"

#include "core/error/diagnostic.hpp"
#include "json/describe.hpp"
#include "ipc_types/error_body.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::rpc {
namespace {

const char* kind_name(LocalApiError::Kind kind) {
  switch (kind) {
    case LocalApiError::Kind::Unauthorized: return "Unauthorized";
    case LocalApiError::Kind::BadRequest: return "BadRequest";
    case LocalApiError::Kind::HostHeaderUnexpected: return "HostHeaderUnexpected";
    case LocalApiError::Kind::UnknownHost: return "UnknownHost";
    case LocalApiError::Kind::Io: return "Io";
    case LocalApiError::Kind::Json: return "Json";
    case LocalApiError::Kind::Core: return "Core";
    case LocalApiError::Kind::Other: return "Other";
    case LocalApiError::Kind::Semantic: return "Semantic";
  }
  return "Other";
}

std::string display_text(LocalApiError::Kind kind, const std::string& text) {
  switch (kind) {
    case LocalApiError::Kind::Unauthorized: return "unauthorized";
    case LocalApiError::Kind::BadRequest: return "bad request: " + text;
    case LocalApiError::Kind::HostHeaderUnexpected: return "host header is not allowed for this rpc";
    case LocalApiError::Kind::UnknownHost: return "unknown host";
    default: return text;
  }
}

}  // namespace

LocalApiError::LocalApiError(Kind kind, std::string text)
    : kind_(kind), text_(std::move(text)), display_(display_text(kind_, text_)) {}

LocalApiError LocalApiError::semantic(std::uint16_t status, std::string code, std::string message,
                                      std::optional<nlohmann::ordered_json> details) {
  LocalApiError e{Kind::Semantic, std::move(message)};
  e.status_ = status;
  e.code_ = std::move(code);
  e.details_ = std::move(details);
  return e;
}

LocalApiError LocalApiError::from_dispatch_error(const RpcDispatchError& e) {
  using K = RpcDispatchError::Kind;
  switch (e.kind()) {
    case K::BadRequest: return bad_request(e.message());
    case K::HostHeaderUnexpected: return host_header_unexpected();
    case K::UnknownHost: return unknown_host();
    case K::Serialization: return json(e.message());
    case K::Core: return core(e.message());
    case K::Other: return other(e.message());
    case K::Semantic: return semantic(e.status(), e.code(), e.message(), e.details());
  }
  return other(e.message());
}

std::uint16_t LocalApiError::http_status() const {
  switch (kind_) {
    case Kind::Unauthorized: return 401;
    case Kind::BadRequest:
    case Kind::HostHeaderUnexpected: return 400;
    case Kind::UnknownHost: return 404;
    case Kind::Semantic: return status_;
    default: return 500;
  }
}

std::string LocalApiError::body() const {
  if (kind_ == Kind::Semantic) {
    std::optional<nlohmann::json> details;
    if (details_) details = nlohmann::json(*details_);
    return json::to_text(ipc::TypedErrorEnvelope{{code_, text_, std::move(details)}});
  }
  return json::to_text(ipc::FlatErrorEnvelope{display_});
}

std::string LocalApiError::diagnostic() const {
  switch (kind_) {
    case Kind::Unauthorized:
    case Kind::HostHeaderUnexpected:
    case Kind::UnknownHost: return kind_name(kind_);
    case Kind::Semantic: {
      std::string details = details_ ? error::diagnostic_tuple("Some", json::write(*details_)) : "None";
      return error::diagnostic_struct("Semantic", {{"status", std::to_string(status_)},
                                                   {"code", json::quoted_text(code_)},
                                                   {"message", json::quoted_text(text_)},
                                                   {"details", std::move(details)}});
    }
    default: return error::diagnostic_tuple(kind_name(kind_), json::quoted_text(text_));
  }
}

RpcDispatchError hub_error_to_api_error(const HubFailure& failure) {
  using K = HubFailure::Kind;
  switch (failure.kind) {
    case K::NotFound: return RpcDispatchError::semantic(404, "hub_not_found", "docker hub returned 404");
    case K::RateLimited: {
      std::optional<nlohmann::ordered_json> details;
      if (failure.retry_after_secs) details = nlohmann::ordered_json{{"retry_after_secs", *failure.retry_after_secs}};
      return RpcDispatchError::semantic(429, "hub_rate_limited", "docker hub rate limited", std::move(details));
    }
    case K::Network: return RpcDispatchError::semantic(502, "network_unavailable", failure.text);
    case K::InvalidResponse: return RpcDispatchError::semantic(502, "hub_response_invalid", failure.text);
    case K::InvalidInput: return RpcDispatchError::semantic(400, "hub_invalid_input", failure.text);
    case K::UnexpectedStatus:
      return RpcDispatchError::semantic(502, "hub_unexpected_status",
                                        "docker hub returned " + std::to_string(failure.status),
                                        nlohmann::ordered_json{{"upstream_status", failure.status}});
  }
  return RpcDispatchError::other(failure.text);
}

}  // namespace tidewharf::core::rpc
