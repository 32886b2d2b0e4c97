/*
 * Builds the core error and settles its text once, at construction, so that what() only hands out
 * a pointer into the stored string. The factories and the converting constructors all end in the
 * private constructor, which pairs a kind with its payload. code() later maps the kind to its wire
 * word, and error_envelope joins that word with the text.
 */
#include "core/error/core_api_error.hpp"

#include <utility>

namespace tidewharf::core::error {
namespace {

std::string display_of(CoreApiError::Kind kind,
                       const std::variant<std::string, DockerError, IoError>& payload) {
  if (const auto* d = std::get_if<DockerError>(&payload)) return d->what();
  if (const auto* io = std::get_if<IoError>(&payload)) return io->message;
  // The two error types are ruled out above, so the variant holds a string here and std::get
  // cannot throw.
  const auto& text = std::get<std::string>(payload);
  switch (kind) {
    case CoreApiError::Kind::InvalidParam:
      return "invalid param: " + text;
    case CoreApiError::Kind::NotFound:
      return "not found: " + text;
    default:
      return text;
  }
}

}  // namespace

// Members initialise in declaration order, so display_of sees kind_ and payload_ already set;
// declaring display_ ahead of them would make it read unset members.
CoreApiError::CoreApiError(Kind kind, std::variant<std::string, DockerError, IoError> payload)
    : kind_(kind), payload_(std::move(payload)), display_(display_of(kind_, payload_)) {}

CoreApiError::CoreApiError(DockerError e) : CoreApiError(Kind::Docker, std::move(e)) {}
CoreApiError::CoreApiError(IoError e) : CoreApiError(Kind::Io, std::move(e)) {}

CoreApiError CoreApiError::host_resolve(std::string text) {
  return {Kind::HostResolve, std::move(text)};
}
CoreApiError CoreApiError::invalid_param(std::string text) {
  return {Kind::InvalidParam, std::move(text)};
}
CoreApiError CoreApiError::not_found(std::string text) {
  return {Kind::NotFound, std::move(text)};
}
CoreApiError CoreApiError::other(std::string text) { return {Kind::Other, std::move(text)}; }

std::string_view CoreApiError::code() const {
  switch (kind_) {
    case Kind::Docker:
      return "docker_error";
    case Kind::HostResolve:
      return "unknown_host";
    case Kind::InvalidParam:
      return "invalid_param";
    case Kind::NotFound:
      return "not_found";
    case Kind::Io:
      return "io_error";
    case Kind::Other:
      break;
  }
  return "other_error";
}

ErrorEnvelope error_envelope(const CoreApiError& e) { return {std::string(e.code()), e.what()}; }

}  // namespace tidewharf::core::error
