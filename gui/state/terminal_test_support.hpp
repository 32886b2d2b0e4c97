#pragma once

// Synthetic terminal sessions for the lifecycle, reaper and shutdown tests:
// sessions opened and published the way open_terminal does, whose output
// task is a body of the test's choosing instead of an exec's output.

#include <chrono>
#include <functional>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/streaming/cancel_signal.hpp"
#include "gui/state/terminal_lifecycle.hpp"
#include "gui/state/terminal_open.hpp"
#include "gui/state/terminal_reaper.hpp"
#include "testing/async.hpp"

namespace tidewharf::gui::state::test_support {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using core::streaming::CancelReceiver;
using core::streaming::make_cancel_signal;
using ::tidewharf::testing::run_async;

// A session task that ends when its close signal completes, as a real
// output task does.
using SyntheticBody = std::function<asio::awaitable<void>(CancelReceiver close)>;

inline asio::awaitable<void> ends_on_close(CancelReceiver close) { co_await close.wait(); }

// A session task that ignores its close signal and ends when `gate` does.
inline asio::awaitable<void> wait_for_gate(CancelReceiver gate) { co_await gate.wait(); }
inline SyntheticBody ends_on_gate(CancelReceiver gate) {
  return [gate](CancelReceiver) { return wait_for_gate(gate); };
}

// Opens and publishes a session under `id`; a session it replaces goes to
// its reaper.
inline asio::awaitable<SessionHandle> open_synthetic(const AppState& state, std::string id, SyntheticBody body) {
  auto executor = co_await asio::this_coro::executor;
  TerminalOpenStart start = begin_terminal_open(state, id, executor);
  SessionHandle session = start.session;
  TerminalTask task = start_session_task(executor, *session, body(std::move(start.close_receiver)));
  {
    auto guard = co_await session->state_mutex.lock();
    session->state.session_task = std::move(task);
    session->state.session_state = CleanupState{CleanupState::Running{}};
  }
  auto published = publish_terminal_open(*start.reservation, id);
  if (const auto* replaced = std::get_if<SessionHandle>(&published); replaced && *replaced) {
    retain_terminal_session(terminal_lifecycle(state), *replaced, state.stream_registry, executor);
  }
  co_return session;
}

inline asio::awaitable<void> pause_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Waits until the registry holds no reaper that is still running.
inline asio::awaitable<void> reapers_done(const AppState& state) {
  while (true) {
    bool running = false;
    {
      std::lock_guard lock(state.terminal_registry->mutex);
      for (const auto& [generation, task] : state.terminal_registry->value.reapers) running |= !task.finished();
    }
    if (!running) co_return;
    co_await pause_for(std::chrono::milliseconds(2));
  }
}

inline std::string outcome_text(const CloseOutcome& outcome) {
  if (const auto* record = std::get_if<CleanupRecord>(&outcome)) return cleanup_record_text(*record);
  return lifecycle_error_text(std::get<TerminalLifecycleError>(outcome));
}

}  // namespace tidewharf::gui::state::test_support
