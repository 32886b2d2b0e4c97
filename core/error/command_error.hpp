#pragma once

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/docker_error.hpp"
#include "core/error/io_error.hpp"

namespace tidewharf::core::error {

// The error of every command the desktop program's front-end invokes. Its
// JSON form (command_error_json.hpp) tells the front-end the kind in "type"
// and a text for the user in "message"; what() is the Display text used in
// logs and local API error bodies.
class CommandError : public std::exception {
 public:
  enum class Kind {
    LockError,
    ForwardClientError,
    NoClientFound,
    DockerApiError,
    UnHealthyClient,
    SerializeError,
    Error,
    NoRunningContainers,
    CloseChannelNotFound,
    ContainerNotFound,
    ContainerNotRunning,
    FailedToStartExec,
    ExecIdNotFound,
    InternalServerError,
    ForwardError,
    ShellError,
    FromUtf8Error,
    DecodeError,
    IoError,
    HttpClientError,
    Command,
    Other,
    RegistryError,
    KubeClientError,
    K3dNotInstalled,
    K3dCommandFailed,
    ClusterNotFound,
    NamespaceNotFound,
    Conflict,
    NotFound,
    KubeconfigParseError,
    PortForwardFailed,
    DaemonUnavailable,
    DaemonDispatch,
  };

  struct Dispatch {
    std::string code;
    std::string message;
    std::optional<nlohmann::json> details;
  };

  // A variant without payload (LockError, NoClientFound, ..., K3dNotInstalled).
  explicit CommandError(Kind kind);
  // A variant that carries a text, or wraps an error known here by its text
  // (SerializeError, Error, ForwardError, ShellError, FromUtf8Error,
  // DecodeError, HttpClientError). DaemonUnavailable takes its reason.
  CommandError(Kind kind, std::string text);
  CommandError(DockerError e);          // NOLINT(google-explicit-constructor)
  CommandError(error::IoError e);       // NOLINT(google-explicit-constructor)
  CommandError(Dispatch dispatch);      // NOLINT(google-explicit-constructor)

  static CommandError other(std::string text) { return {Kind::Other, std::move(text)}; }
  static CommandError daemon_unavailable(std::string reason) {
    return {Kind::DaemonUnavailable, std::move(reason)};
  }

  Kind kind() const { return kind_; }
  // The value of the JSON member "type".
  std::string_view type_tag() const;
  // The value of the JSON member "message": the bare text, without the
  // Display prefix.
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return display_.c_str(); }

  // Payload accessors; null when the variant carries something else.
  const std::string* text() const { return std::get_if<std::string>(&payload_); }
  const DockerError* docker() const { return std::get_if<DockerError>(&payload_); }
  const error::IoError* io() const { return std::get_if<error::IoError>(&payload_); }
  const Dispatch* dispatch() const { return std::get_if<Dispatch>(&payload_); }

 private:
  using Payload = std::variant<std::monostate, std::string, DockerError, error::IoError, Dispatch>;
  struct Built {};
  CommandError(Built, Kind kind, Payload payload);

  Kind kind_;
  Payload payload_;
  std::string message_;
  std::string display_;
};

}  // namespace tidewharf::core::error
