#include "core/wsl/runtime.hpp"

#include <array>

#include <boost/asio/this_coro.hpp>

#include "core/async/spawn.hpp"
#include "core/error/core_api_error.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/health.hpp"
#include "core/wsl/runtime_shared.hpp"

namespace tidewharf::core::wsl {

using error::CoreApiError;

WslRuntime::WslRuntime(WslRuntimeConfig config, std::shared_ptr<WslCommandRunner> runner)
    : shared_(std::make_shared<detail::WslShared>()) {
  shared_->config = std::move(config);
  // Without a runner of its own, every command fails as with no tools.
  shared_->runner = runner ? std::move(runner) : std::make_shared<SystemWslCommandRunner>(std::nullopt);
}

const WslRuntimeConfig& WslRuntime::config() const { return shared_->config; }
WslCommandRunner& WslRuntime::runner() const { return *shared_->runner; }
core::async::AsyncMutex& WslRuntime::launch_lock() const { return shared_->launch; }

std::string_view wsl_daemon_state_name(WslDaemonState state) {
  static constexpr std::array<std::string_view, 5> names{"Idle", "Starting", "Running", "Degraded", "Stopping"};
  return names[static_cast<std::size_t>(state)];
}

bool wsl_transition_allowed(WslDaemonState from, WslDaemonState to) {
  using S = WslDaemonState;
  if (from == to) return true;
  switch (from) {
    case S::Idle: return to == S::Starting;
    case S::Starting: return to != S::Stopping;
    case S::Running: return to == S::Degraded || to == S::Stopping;
    case S::Degraded: return to != S::Running;
    case S::Stopping: return to == S::Idle || to == S::Degraded;
  }
  return false;
}

boost::asio::awaitable<void> transition_wsl_daemon_state(const WslRuntime& runtime, WslDaemonState to) {
  auto& shared = *runtime.shared();
  auto guard = co_await shared.lock.lock();
  const WslDaemonState from = shared.record.state;
  if (!wsl_transition_allowed(from, to)) {
    throw CoreApiError::other("invalid WSL daemon state transition: " + std::string(wsl_daemon_state_name(from)) +
                              " -> " + std::string(wsl_daemon_state_name(to)));
  }
  shared.record.state = to;
}

boost::asio::awaitable<WslDaemonSnapshot> wsl_daemon_snapshot(const WslRuntime& runtime) {
  auto& shared = *runtime.shared();
  auto guard = co_await shared.lock.lock();
  co_return WslDaemonSnapshot{shared.record.port, shared.record.state};
}

boost::asio::awaitable<void> store_wsl_daemon_running(const WslRuntime& runtime, std::uint16_t port) {
  auto& shared = *runtime.shared();
  auto guard = co_await shared.lock.lock();
  shared.record.port = port;
  shared.record.state = WslDaemonState::Running;
}

boost::asio::awaitable<void> store_wsl_daemon_idle(const WslRuntime& runtime) {
  auto& shared = *runtime.shared();
  auto guard = co_await shared.lock.lock();
  shared.record.port.reset();
  shared.record.state = WslDaemonState::Idle;
}

boost::asio::awaitable<void> stop_wsl_health_monitor(const WslRuntime& runtime) {
  auto& shared = *runtime.shared();
  std::shared_ptr<detail::MonitorStop> stop;
  {
    auto guard = co_await shared.lock.lock();
    stop = std::move(shared.record.monitor_stop);
  }
  if (stop) stop->channel.close();
}

boost::asio::awaitable<void> restart_wsl_health_monitor(const WslRuntime& runtime) {
  co_await stop_wsl_health_monitor(runtime);
  const auto executor = co_await boost::asio::this_coro::executor;
  auto fresh = std::make_shared<detail::MonitorStop>(executor);
  auto& shared = *runtime.shared();
  {
    auto guard = co_await shared.lock.lock();
    // Another caller may have started one in between: end it, keep ours.
    if (shared.record.monitor_stop) shared.record.monitor_stop->channel.close();
    shared.record.monitor_stop = fresh;
  }
  core::async::spawn_logged(executor, run_wsl_health_monitor(runtime, fresh), "wsl health monitor");
}

int running_wsl_health_monitors(const WslRuntime& runtime) { return runtime.shared()->monitors.load(); }

}  // namespace tidewharf::core::wsl
