#include "core/error/command_error.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace tidewharf::core::error {
namespace {

enum class Carries { Nothing, Text, Docker, Io, Dispatch };

struct Row {
  std::string_view tag;
  Carries carries;
  // The message of a variant without payload.
  std::string_view fixed_message;
  // What the Display puts before the message.
  std::string_view display_prefix;
};

using K = CommandError::Kind;

// One row per variant, in declaration order.
constexpr std::array<Row, 34> kRows{{
    {"LockError", Carries::Nothing, "operation would block", "Failed to acquire lock: "},
    {"ForwardClientError", Carries::Text, "", "Forwarding client error: "},
    {"NoClientFound", Carries::Nothing, "No client found", ""},
    {"DockerApiError", Carries::Docker, "", ""},
    {"UnHealthyClient", Carries::Nothing, "Unhealthy client", ""},
    {"SerializeError", Carries::Text, "", ""},
    {"Error", Carries::Text, "", ""},
    {"NoRunningContainers", Carries::Nothing, "No running containers", ""},
    {"CloseChannelNotFound", Carries::Nothing, "Close channel not found", ""},
    {"ContainerNotFound", Carries::Nothing, "Container not found", ""},
    {"ContainerNotRunning", Carries::Nothing, "Container not running", ""},
    {"FailedToStartExec", Carries::Nothing, "Failed to start exec", ""},
    {"ExecIdNotFound", Carries::Nothing, "Exec ID not found for container", ""},
    {"InternalServerError", Carries::Text, "", "Internal server error: "},
    {"ForwardError", Carries::Text, "", "Forward error: "},
    {"ShellError", Carries::Text, "", "Shell error: "},
    {"FromUtf8Error", Carries::Text, "", "FromUtf8Error: "},
    {"DecodeError", Carries::Text, "", "Decode error: "},
    {"IoError", Carries::Io, "", "IO error: "},
    {"HttpClientError", Carries::Text, "", "HTTP request error: "},
    {"Command", Carries::Text, "", "Command error: "},
    {"Other", Carries::Text, "", "Other error: "},
    {"RegistryError", Carries::Text, "", "Registry error: "},
    {"KubeClientError", Carries::Text, "", "Kube client error: "},
    {"K3dNotInstalled", Carries::Nothing, "k3d not installed", ""},
    {"K3dCommandFailed", Carries::Text, "", "k3d command failed: "},
    {"ClusterNotFound", Carries::Text, "", "Cluster not found: "},
    {"NamespaceNotFound", Carries::Text, "", "Namespace not found: "},
    {"Conflict", Carries::Text, "", "Conflict: "},
    {"NotFound", Carries::Text, "", "Not found: "},
    {"KubeconfigParseError", Carries::Text, "", "Kubeconfig parse error: "},
    {"PortForwardFailed", Carries::Text, "", "Port forward failed: "},
    {"DaemonUnavailable", Carries::Text, "", ""},
    {"DaemonDispatch", Carries::Dispatch, "", ""},
}};

const Row& row(K kind) { return kRows.at(static_cast<std::size_t>(kind)); }

Carries carried(const auto& payload) {
  switch (payload.index()) {
    case 0:
      return Carries::Nothing;
    case 1:
      return Carries::Text;
    case 2:
      return Carries::Docker;
    case 3:
      return Carries::Io;
    default:
      return Carries::Dispatch;
  }
}

}  // namespace

CommandError::CommandError(Built, Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {
  const Row& r = row(kind_);
  if (carried(payload_) != r.carries) {
    throw std::invalid_argument("CommandError " + std::string(r.tag) + " built with the wrong payload");
  }
  if (const auto* t = std::get_if<std::string>(&payload_)) {
    message_ = kind_ == Kind::DaemonUnavailable ? "Daemon unavailable: " + *t : *t;
  } else if (const auto* d = std::get_if<DockerError>(&payload_)) {
    message_ = d->what();
  } else if (const auto* io = std::get_if<error::IoError>(&payload_)) {
    message_ = io->message;
  } else if (const auto* dispatch = std::get_if<Dispatch>(&payload_)) {
    message_ = dispatch->message;
  } else {
    message_ = r.fixed_message;
  }
  if (const auto* dispatch = std::get_if<Dispatch>(&payload_)) {
    display_ = "Daemon dispatch failed [" + dispatch->code + "]: " + dispatch->message;
  } else {
    display_ = std::string(r.display_prefix) + message_;
  }
}

CommandError::CommandError(Kind kind) : CommandError(Built{}, kind, Payload{}) {}
CommandError::CommandError(Kind kind, std::string text) : CommandError(Built{}, kind, Payload{std::move(text)}) {}
CommandError::CommandError(DockerError e) : CommandError(Built{}, Kind::DockerApiError, Payload{std::move(e)}) {}
CommandError::CommandError(error::IoError e) : CommandError(Built{}, Kind::IoError, Payload{std::move(e)}) {}
CommandError::CommandError(Dispatch dispatch)
    : CommandError(Built{}, Kind::DaemonDispatch, Payload{std::move(dispatch)}) {}

std::string_view CommandError::type_tag() const { return row(kind_).tag; }

}  // namespace tidewharf::core::error
