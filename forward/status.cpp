#include "forward/status.hpp"

namespace tidewharf::forward {

std::string_view status_word(SshForwardStatus status) {
  switch (status) {
    case SshForwardStatus::Init: return "init";
    case SshForwardStatus::Connecting: return "connecting";
    case SshForwardStatus::Connected: return "connected";
    case SshForwardStatus::Authenticating: return "authenticating";
    case SshForwardStatus::Authenticated: return "authenticated";
    case SshForwardStatus::Forwarding: return "forwarding";
    case SshForwardStatus::Closed: return "closed";
    case SshForwardStatus::Unknown: return "unknown";
  }
  return "unknown";
}

std::string status_json(SshForwardStatus status) {
  return "{\"status\":\"" + std::string(status_word(status)) + "\"}";
}

std::string format_ssh_target(const ipc::RemoteClientConfig& config) {
  return config.username + "@" + config.address + ":" + std::to_string(config.port);
}

ipc::RemoteClientConfig with_socket_path(const ipc::RemoteClientConfig& config, std::string socket_path,
                                         bool explicit_path) {
  ipc::RemoteClientConfig copy = config;
  copy.socket_path = std::move(socket_path);
  copy.socket_path_explicit = explicit_path;
  return copy;
}

}  // namespace tidewharf::forward
