/*
 * Keeps one shared daemon client in the state and bootstraps a daemon when the slot is empty.
 * daemon_bootstrap_task stores the bootstrap context and makes the first attempt; daemon_client
 * later returns the stored client or uses that context to try again. The context must therefore be
 * set before daemon_client can bootstrap. Slot and context have their own mutexes, held briefly,
 * while a separate bootstrap lock covers the slow work in daemon_client.
 */
#include "gui/state/daemon_access.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/command_error.hpp"
#include "gui/daemon_bootstrap.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::state {

namespace asio = boost::asio;
using core::error::CommandError;

asio::awaitable<void> set_daemon_bootstrap_context(const AppState& state, std::shared_ptr<shell::AppHandle> app,
                                                   std::filesystem::path data_dir) {
  auto guard = co_await state.daemon_bootstrap_context->mutex.lock();
  state.daemon_bootstrap_context->value = DaemonBootstrapContext{std::move(app), std::move(data_dir)};
}

asio::awaitable<void> set_daemon_client(const AppState& state, DaemonClientHandle client) {
  auto guard = co_await state.daemon_client_slot->mutex.lock();
  state.daemon_client_slot->value = std::move(client);
}

asio::awaitable<void> forget_daemon_client(const AppState& state, const DaemonClientHandle& gone) {
  auto guard = co_await state.daemon_client_slot->mutex.lock();
  // Compares the pointers, so a newer client that another caller has stored in the meantime is
  // kept.
  if (state.daemon_client_slot->value == gone) state.daemon_client_slot->value.reset();
}

namespace {

// Returns a copy of the shared pointer, which keeps the client alive for the caller even if the
// slot is emptied afterwards.
asio::awaitable<DaemonClientHandle> stored_client(const AppState& state) {
  auto guard = co_await state.daemon_client_slot->mutex.lock_shared();
  co_return state.daemon_client_slot->value;
}

}  // namespace

asio::awaitable<DaemonClientHandle> daemon_client(const AppState& state) {
  if (DaemonClientHandle client = co_await stored_client(state)) co_return client;
  std::optional<DaemonBootstrapContext> context;
  {
    // The context is copied out so that its mutex is free again before the slow bootstrap begins.
    auto guard = co_await state.daemon_bootstrap_context->mutex.lock();
    context = state.daemon_bootstrap_context->value;
  }
  if (!context) throw CommandError::daemon_unavailable("daemon bootstrap context is not initialized");
  // Held until the function returns, and so past the storing of the new client; a caller waiting
  // here finds that client in the check below.
  auto bootstrapping = co_await state.daemon_bootstrap_lock->lock();
  // Another caller may have stored one while this one waited.
  if (DaemonClientHandle client = co_await stored_client(state)) co_return client;
  DaemonClientHandle client;
  std::string failure;
  for (int attempt = 0; attempt < 2 && !client; ++attempt) {
    // The pause sits at the start of the second round because co_await is not allowed inside a
    // catch handler. Only DaemonBootstrapError leads to another try; other exceptions leave at
    // once.
    if (attempt > 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, kDaemonRetryPause);
      co_await timer.async_wait(asio::use_awaitable);
    }
    try {
      client = co_await bootstrap_daemon(*context->app, context->data_dir);
    } catch (const DaemonBootstrapError& e) {
      failure = e.what();
    }
  }
  // The message carries the text of the last failed attempt.
  if (!client) throw CommandError::daemon_unavailable("failed to bootstrap tidewharf-daemon: " + failure);
  co_await set_daemon_client(state, client);
  co_return client;
}

asio::awaitable<void> daemon_bootstrap_task(const AppState& state, std::shared_ptr<shell::AppHandle> app,
                                            std::filesystem::path data_dir) {
  // Stored before the attempt, so that daemon_client can still bootstrap on demand if this one
  // fails. Both arguments are copied, as they are needed again below.
  co_await set_daemon_bootstrap_context(state, app, data_dir);
  std::string failure;
  try {
    DaemonClientHandle client = co_await bootstrap_daemon(*app, data_dir);
    co_await set_daemon_client(state, std::move(client));
    co_return;
  } catch (const DaemonBootstrapError& e) {
    failure = e.what();
  }
  platform::module_logger("tidewharf_lib")
      ->error("failed to bootstrap tidewharf-daemon; scheduler-dependent UI will surface DaemonUnavailable: {}",
              failure);
}

}  // namespace tidewharf::gui::state
