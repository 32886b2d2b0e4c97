#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tidewharf::core::rpc {

// Why the listener on 127.0.0.1:<port> cannot be trusted with the token of
// the daemon whose pid the discovery record names, or none when that very
// process holds the listening socket. Reads /proc: only processes of the
// same user can be checked, which is what a local daemon is.
std::optional<std::string> untrusted_daemon_listener(std::uint32_t pid, std::uint16_t port);

}  // namespace tidewharf::core::rpc
