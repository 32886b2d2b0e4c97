#pragma once

// The shared parts of a WslRuntime, for the files of this folder only.

#include <atomic>
#include <memory>
#include <optional>

#include <boost/asio/experimental/concurrent_channel.hpp>

#include "core/wsl/runtime.hpp"

namespace tidewharf::core::wsl::detail {

// The monitor's one-shot stop: closing the channel wakes its receiver, and a
// receive on a closed channel completes at once, so no close is ever missed.
struct MonitorStop {
  explicit MonitorStop(const boost::asio::any_io_executor& executor) : channel(executor) {}
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

struct WslDaemonRecord {
  std::shared_ptr<MonitorStop> monitor_stop;
  std::optional<std::uint16_t> port;
  WslDaemonState state = WslDaemonState::Idle;
};

struct WslShared {
  WslRuntimeConfig config;
  std::shared_ptr<WslCommandRunner> runner;
  core::async::AsyncMutex lock;  // guards record
  WslDaemonRecord record;
  core::async::AsyncMutex launch;
  std::atomic<int> monitors{0};
};

}  // namespace tidewharf::core::wsl::detail
