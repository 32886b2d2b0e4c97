#pragma once

// One tunnel child: started as a quick tunnel for one local origin, watched
// until it announces its public address, then handed to a process task that
// keeps its output flowing and owns it until it exits or is told to stop.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/streaming/cancel_signal.hpp"
#include "core/tunnel/output.hpp"

namespace tidewharf::core::tunnel {

// How long a child may take to announce its address.
inline constexpr std::chrono::milliseconds kCloudflaredStartTimeout = std::chrono::seconds(30);

// The running child of a managed tunnel, shared by its entry and its tasks.
class TunnelProcess {
 public:
  struct State;
  explicit TunnelProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Asks the process task to end the child; a second call, or one after the
  // child has ended, does nothing.
  void stop();
  // Waits until the process task has finished with the child; rethrows its
  // failure (CoreApiError Io).
  boost::asio::awaitable<void> join();
  // Fires once the child has ended, by itself or on request. One waiter.
  core::streaming::CancelReceiver exited() const;

 private:
  std::shared_ptr<State> state_;
};

struct StartedTunnel {
  std::string url;
  std::uint32_t pid = 0;
  TunnelProcess process;
};

struct TunnelChildSpec {
  std::filesystem::path executable;
  std::string origin;  // "http://localhost:8080"
  std::chrono::milliseconds timeout = kCloudflaredStartTimeout;
  const TunnelUrlDetector* detector = &TunnelUrlDetector::standard();
};

// "30s", or "250ms" below one second.
std::string timeout_text(std::chrono::milliseconds timeout);

// Starts `executable tunnel --url origin` (standard input the null device,
// both outputs piped, a process group of its own) and waits until a line
// announces the address. Throws CoreApiError: Io when it cannot start,
// Other "cloudflared exited with exit code: N before publishing a tunnel
// URL", "cloudflared startup timed out after 30s" (both with the recent
// output), "cloudflared startup cancelled" when `cancel` fires. A child
// that fails to start is gone when this returns.
boost::asio::awaitable<StartedTunnel> start_cloudflared(const boost::asio::any_io_executor& executor,
                                                        const TunnelChildSpec& spec,
                                                        core::streaming::CancelReceiver cancel);

}  // namespace tidewharf::core::tunnel
