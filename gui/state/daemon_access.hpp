#pragma once

// The desktop program's one client of the background daemon: stored at
// start-up when the daemon could be found or started, else found or started
// on demand by the first command that needs it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/rpc/daemon_client.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::state {

using DaemonClientHandle = std::shared_ptr<const core::rpc::DaemonClient>;

// The pause between the two bootstrap attempts of one daemon_client call.
inline constexpr std::chrono::milliseconds kDaemonRetryPause{500};

boost::asio::awaitable<void> set_daemon_bootstrap_context(const AppState& state, std::shared_ptr<shell::AppHandle> app,
                                                          std::filesystem::path data_dir);
boost::asio::awaitable<void> set_daemon_client(const AppState& state, DaemonClientHandle client);

// The stored client, or one from a bootstrap (two attempts, one bootstrap at
// a time for all callers). Throws CommandError DaemonUnavailable.
boost::asio::awaitable<DaemonClientHandle> daemon_client(const AppState& state);

// The start-up step: stores the context, bootstraps, and stores the client;
// a failed bootstrap is logged and left to the first command that needs the
// daemon.
boost::asio::awaitable<void> daemon_bootstrap_task(const AppState& state, std::shared_ptr<shell::AppHandle> app,
                                                   std::filesystem::path data_dir);

// Runs one daemon call with the stored client. A call refused before
// anything was sent (nothing listens any more, or another process holds the
// port) means the daemon behind the stored client has gone: the slot is
// cleared if it still holds that client, a daemon is found or started, and
// the call is made once more. Other failures are thrown as they are
// (DaemonClientError, or CommandError from daemon_client).
template <class T>
boost::asio::awaitable<T> call_daemon(const AppState& state,
                                      std::function<boost::asio::awaitable<T>(const core::rpc::DaemonClient&)> call);

// Empties the slot when it still holds `gone`.
boost::asio::awaitable<void> forget_daemon_client(const AppState& state, const DaemonClientHandle& gone);

template <class T>
boost::asio::awaitable<T> call_daemon(const AppState& state,
                                      std::function<boost::asio::awaitable<T>(const core::rpc::DaemonClient&)> call) {
  DaemonClientHandle client = co_await daemon_client(state);
  try {
    co_return co_await call(*client);
  } catch (const core::rpc::DaemonClientError& e) {
    if (!e.refused_before_send()) throw;
  }
  co_await forget_daemon_client(state, client);
  client = co_await daemon_client(state);
  co_return co_await call(*client);
}

}  // namespace tidewharf::gui::state
