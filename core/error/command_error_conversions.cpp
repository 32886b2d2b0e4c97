#include "core/error/command_error_conversions.hpp"

#include <string>

#include "core/k8s/api/kube_error.hpp"
#include "core/rpc/daemon_client.hpp"

namespace tidewharf::core::error {

CommandError engine_error_into_command_error(const CoreApiError& e) {
  switch (e.kind()) {
    case CoreApiError::Kind::Docker: return CommandError(*e.docker());
    case CoreApiError::Kind::Io: return CommandError(*e.io());
    case CoreApiError::Kind::InvalidParam: return {CommandError::Kind::Command, *e.text()};
    case CoreApiError::Kind::NotFound: return {CommandError::Kind::NotFound, *e.text()};
    case CoreApiError::Kind::HostResolve:
    case CoreApiError::Kind::Other: break;
  }
  return CommandError::other(*e.text());
}

CommandError daemon_client_error_into_command_error(const rpc::DaemonClientError& e) {
  using Kind = rpc::DaemonClientError::Kind;
  switch (e.kind()) {
    case Kind::Transport: return CommandError::daemon_unavailable("transport: " + e.text());
    case Kind::Http: return CommandError::daemon_unavailable("HTTP " + std::to_string(e.status()) + ": " + e.text());
    case Kind::Decode: return CommandError::other("decode daemon response: " + e.text());
    case Kind::Semantic: break;
  }
  const auto& envelope = e.envelope();
  return CommandError(CommandError::Dispatch{envelope.code, envelope.message, envelope.details});
}

CommandError k8s_client_error_into_command_error(const k8s::api::KubeError& e) {
  return {CommandError::Kind::KubeClientError, e.what()};
}

}  // namespace tidewharf::core::error
