#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/docker_error.hpp"
#include "core/error/io_error.hpp"

namespace tidewharf::core::error {

// The error the core operations behind the RPC methods hand to the
// dispatcher. The wire codes reach the daemon's clients and never change.
class CoreApiError : public std::exception {
 public:
  enum class Kind { Docker, HostResolve, InvalidParam, NotFound, Io, Other };

  // Lower errors convert on their own where an operation passes them up.
  CoreApiError(DockerError e);  // NOLINT(google-explicit-constructor)
  CoreApiError(IoError e);      // NOLINT(google-explicit-constructor)

  static CoreApiError host_resolve(std::string text);
  static CoreApiError invalid_param(std::string text);
  static CoreApiError not_found(std::string text);
  static CoreApiError other(std::string text);

  Kind kind() const { return kind_; }
  // The stable wire code of the variant ("docker_error", ...).
  std::string_view code() const;
  const char* what() const noexcept override { return display_.c_str(); }

  // The wrapped payloads; null for the other kinds.
  const DockerError* docker() const { return std::get_if<DockerError>(&payload_); }
  const IoError* io() const { return std::get_if<IoError>(&payload_); }
  // The text payload of HostResolve, InvalidParam, NotFound and Other.
  const std::string* text() const { return std::get_if<std::string>(&payload_); }

 private:
  CoreApiError(Kind kind, std::variant<std::string, DockerError, IoError> payload);

  Kind kind_;
  std::variant<std::string, DockerError, IoError> payload_;
  std::string display_;
};

// The daemon's error envelope of a core error: the wire code and the Display
// text, no details.
struct ErrorEnvelope {
  std::string code;
  std::string message;
};
ErrorEnvelope error_envelope(const CoreApiError& e);

}  // namespace tidewharf::core::error
