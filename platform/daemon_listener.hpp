#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tidewharf::platform {

// Why the listener on 127.0.0.1:<port> cannot be trusted with the token of
// the server whose pid its discovery record names, or none when that very
// process holds the listening socket. Reads /proc: only processes of the
// same user can be checked, which is what a local daemon is.
std::optional<std::string> untrusted_loopback_listener(std::uint32_t pid, std::uint16_t port);

}  // namespace tidewharf::platform
