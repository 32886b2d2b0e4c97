// Closing every terminal at exit, with synthetic sessions and short
// timeouts.

#include "gui/state/terminal_shutdown.hpp"

#include <gtest/gtest.h>

#include "core/async/spawn.hpp"
#include "gui/state/terminal_test_support.hpp"

namespace tidewharf::gui::state {
namespace {

using namespace test_support;

asio::awaitable<TerminalTaskResult> child_failing_after(std::chrono::milliseconds d, std::string message) {
  co_await pause_for(d);
  co_return TerminalTaskResult{CleanupState{CleanupState::Failed{std::move(message)}}};
}

asio::awaitable<void> drop_after(std::chrono::milliseconds d, std::unique_ptr<TerminalOpenReservation> reservation) {
  co_await pause_for(d);
  reservation.reset();
}

AppState shortened_state(std::chrono::milliseconds shutdown, std::chrono::milliseconds close = 20ms) {
  AppState state = new_app_state();
  state.terminal_registry->value.shutdown_timeout = shutdown;
  state.terminal_registry->value.close_timeout = close;
  return state;
}

TEST(TerminalShutdown, NothingOpenSucceedsAtOnceAndStopsPublication) {
  AppState state = shortened_state(5s);
  run_async([&]() -> asio::awaitable<void> {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(co_await terminal_shutdown(state), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    TerminalOpenStart start = begin_terminal_open(state, "c", co_await asio::this_coro::executor);
    auto published = publish_terminal_open(*start.reservation, "c");
    EXPECT_EQ(std::get<std::string>(published), "terminal subsystem is shutting down");
  }());
}

TEST(TerminalShutdown, WaitsForOpensUnderWayUntilTheDeadline) {
  AppState state = shortened_state(3s);
  run_async([&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    TerminalOpenStart ending = begin_terminal_open(state, "c", executor);
    core::async::spawn_logged(executor, drop_after(30ms, std::move(ending.reservation)), "drop open");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(co_await terminal_shutdown(state), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }());

  AppState stuck = shortened_state(50ms);
  run_async([&]() -> asio::awaitable<void> {
    TerminalOpenStart open = begin_terminal_open(stuck, "c", co_await asio::this_coro::executor);
    EXPECT_EQ(co_await terminal_shutdown(stuck), "1 in-flight terminal open(s)");
  }());
}

TEST(TerminalShutdown, UnsettledSessionBlocksUntilItsReaperHasFinished) {
  AppState state = shortened_state(100ms);
  run_async([&]() -> asio::awaitable<void> {
    auto gate = make_cancel_signal(co_await asio::this_coro::executor);
    co_await open_synthetic(state, "c", ends_on_gate(gate.receiver));
    EXPECT_EQ(co_await terminal_shutdown(state),
              "generation 1 session=Running child=Absent reader=Absent retained(session=true,child=false,reader=false)"
              "; 1 unjoined terminal reaper(s) generations [1]");
    gate.sender.fire();
    co_await reapers_done(state);
    // A later exit request runs afresh and finds everything settled.
    EXPECT_EQ(co_await terminal_shutdown(state), std::nullopt);
    std::lock_guard lock(state.terminal_registry->mutex);
    EXPECT_TRUE(state.terminal_registry->value.sessions_by_generation.empty());
    EXPECT_TRUE(state.terminal_registry->value.reapers.empty());
  }());
}

TEST(TerminalShutdown, FailedPartIsReportedThoughTheSessionWasReleased) {
  AppState state = shortened_state(5s);
  run_async([&]() -> asio::awaitable<void> {
    SessionHandle s = co_await open_synthetic(state, "c", ends_on_close);
    {
      auto guard = co_await s->state_mutex.lock();
      s->state.pending_child = [] { return child_failing_after(50ms, "boom"); };
    }
    EXPECT_EQ(co_await terminal_shutdown(state),
              R"(generation 1 session=Exited child=Failed("boom") reader=Absent deadline_expired=false)"
              "; terminal cleanup handles still retained");
  }());
}

}  // namespace
}  // namespace tidewharf::gui::state
