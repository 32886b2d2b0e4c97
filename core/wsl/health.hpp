#pragma once

// Whether the managed engine is usable through its relay port, and if not
// why; and the background monitor that runs while the engine does.

#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/wsl/runtime.hpp"

namespace tidewharf::core::wsl {

struct WslHealthReport {
  bool healthy = false;
  bool ping_ok = false;
  bool docker_info_ok = false;
  bool dockerd_running = false;
  std::optional<ipc::WslHealthReason> reason;  // none exactly when healthy
  friend bool operator==(const WslHealthReport&, const WslHealthReport&) = default;
};

// Never throws: a failing probe is a false flag and a reason.
boost::asio::awaitable<WslHealthReport> check_wsl_daemon_health(const WslRuntime& runtime, std::uint16_t port);

// Whether a TCP connection to 127.0.0.1 at the port succeeds within the limit.
boost::asio::awaitable<bool> loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds limit);

// The monitor's body: wakes every period (the first at once) to read the
// daemon snapshot, and ends when its stop channel is closed.
boost::asio::awaitable<void> run_wsl_health_monitor(WslRuntime runtime, std::shared_ptr<detail::MonitorStop> stop);

}  // namespace tidewharf::core::wsl
