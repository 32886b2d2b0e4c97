#pragma once

// Whether a request is a WebSocket upgrade the local servers take: GET,
// "Connection" holding the token "upgrade", "Upgrade" naming "websocket",
// a "Sec-WebSocket-Key" and "Sec-WebSocket-Version" 13.

#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::core::websocket {

struct UpgradeHeaders {
  std::optional<std::string_view> connection;
  std::optional<std::string_view> upgrade;
  std::optional<std::string_view> key;
  std::optional<std::string_view> version;
};

// Why the request cannot be upgraded, none when it can.
std::optional<std::string> upgrade_refusal(const UpgradeHeaders& headers);

}  // namespace tidewharf::core::websocket
