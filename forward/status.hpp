#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "forward/error.hpp"
#include "ipc_types/host.hpp"

namespace tidewharf::forward {

// The progress of one forward. The declaration order is not the order a
// forward passes through: init, authenticating, authenticated, connecting,
// connected, forwarding, closed.
enum class SshForwardStatus : std::uint8_t {
  Init,
  Connecting,
  Connected,
  Authenticating,
  Authenticated,
  Forwarding,
  Closed,
  Unknown,
};

// "init", "connecting", ... "unknown".
std::string_view status_word(SshForwardStatus status);
// {"status":"forwarding"}
std::string status_json(SshForwardStatus status);

// One report of a forward task: progress or a failure, told apart by kind.
using StatusMessage = std::variant<SshForwardStatus, SshForwardError>;

// username@address:port, the address bare (an IPv6 address unbracketed).
std::string format_ssh_target(const ipc::RemoteClientConfig& config);

// A copy with the socket path and its explicit flag replaced as given.
ipc::RemoteClientConfig with_socket_path(const ipc::RemoteClientConfig& config, std::string socket_path,
                                         bool explicit_path);

}  // namespace tidewharf::forward
