#pragma once

// Reading a tunnel child's output: the public address it announces among
// its other lines, and the last lines kept for error messages.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::tunnel {

// The public domain under which quick tunnels get their host names.
inline constexpr std::string_view kQuickTunnelDomain = "trycloudflare.com";

// The last 20 lines of a starting child, oldest first.
class RecentOutput {
 public:
  static constexpr std::size_t kCapacity = 20;
  void push(std::string_view line);
  const std::deque<std::string>& lines() const { return lines_; }

 private:
  std::deque<std::string> lines_;
};

// Other with the message, followed, when lines were kept, by
// "; recent cloudflared output:", a line feed and the lines joined by line feeds.
error::CoreApiError cloudflared_output_tail(const std::string& message, const RecentOutput& recent);

// Finds the quick-tunnel address of one domain in output lines. The
// patterns are compiled once per detector; share one.
class TunnelUrlDetector {
 public:
  explicit TunnelUrlDetector(std::string_view domain = kQuickTunnelDomain);
  ~TunnelUrlDetector();
  TunnelUrlDetector(const TunnelUrlDetector&) = delete;
  TunnelUrlDetector& operator=(const TunnelUrlDetector&) = delete;

  // The first https:// run of the line that, once trailing ")]},.;:" are
  // taken off, is exactly "https://<label>.<domain>" with at most one
  // trailing "/"; none when the line holds no such address.
  std::optional<std::string> extract(std::string_view line) const;

  // The detector of the default domain, compiled on first use.
  static const TunnelUrlDetector& standard();

 private:
  struct Patterns;
  std::unique_ptr<Patterns> patterns_;
};

}  // namespace tidewharf::core::tunnel
