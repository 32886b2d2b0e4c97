#pragma once

#include <chrono>
#include <string>

namespace tidewharf::core::notifier {

// Where the services that are not self-hosted are reached, and how long a
// request may take.
struct TransportSettings {
  std::string telegram_base = "https://api.telegram.org";
  std::string discord_base = "https://discord.com";
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
};

}  // namespace tidewharf::core::notifier
