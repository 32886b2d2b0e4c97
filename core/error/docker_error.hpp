#pragma once

#include <optional>
#include <string>

namespace tidewharf::core::error {

// A failure of the engine API client, kept whole so that callers can act on
// its kind and HTTP status while every error type shows `message` unchanged.
struct DockerError {
  // Short machine-readable kind chosen by the engine client ("transport",
  // "status", "decode", ...).
  std::string kind;
  std::string message;
  // The engine's HTTP status when the failure is an error response.
  std::optional<int> status;
};

}  // namespace tidewharf::core::error
