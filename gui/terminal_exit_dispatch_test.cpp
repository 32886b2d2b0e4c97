// The exit request waits for the terminals: refused while one is unsettled
// (never for a restart), and a refused exit lets terminals open again.

#include "gui/terminal_exit_dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "gui/state/terminal_test_support.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Runs an io_context on its own thread, since the function under test blocks its caller while the
// shutdown runs elsewhere. The thread is declared last because it uses the two members before it.
struct ExitDispatchRuntime {
  asio::io_context io;
  // Without this guard run() would return at once, as no work is queued when the thread starts.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
  ~ExitDispatchRuntime() {
    work.reset();
    io.stop();
    thread.join();
  }
};

TEST(TerminalExitDispatch, RefusesUnsettledExitsButNeverARestart) {
  struct Case {
    const char* name;
    std::optional<int> code;
    bool stuck_session;
    bool prevented;
    // Stays true when the exit goes on, and for a restart even with an unsettled session; only a
    // refused exit clears it.
    bool shutting_down_after;
  };
  const Case cases[] = {
      {"nothing open", std::nullopt, false, false, true},
      {"unsettled plain exit", 0, true, true, false},
      {"unsettled restart", shell::kRestartExitCode, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExitDispatchRuntime runtime;
    state::AppState app = state::new_app_state();
    // Short limits let a stuck session count as unsettled within milliseconds.
    app.terminal_registry->value.shutdown_timeout = 50ms;
    app.terminal_registry->value.close_timeout = 10ms;
    // The stuck session ends only when this gate fires, so it outlasts the shutdown's limits.
    auto gate = core::streaming::make_cancel_signal(runtime.io.get_executor());
    if (c.stuck_session) {
      asio::co_spawn(runtime.io, state::test_support::open_synthetic(app, "c", state::test_support::ends_on_gate(gate.receiver)),
                     asio::use_future)
          .get();
    }
    ::tidewharf::testing::RecordingExitRequest request(c.code);
    const auto failure = handle_exit_requested(app, request, runtime.io.get_executor());
    EXPECT_EQ(failure.has_value(), c.stuck_session);
    EXPECT_EQ(request.prevented(), c.prevented);
    {
      std::lock_guard lock(app.terminal_registry->mutex);
      EXPECT_EQ(app.terminal_registry->value.shutting_down, c.shutting_down_after);
    }
    // Releases the stuck session after the checks, so its reaper can finish before the app state
    // and the runtime are destroyed.
    gate.sender.fire();
    asio::co_spawn(runtime.io, state::test_support::reapers_done(app), asio::use_future).get();
  }
}

}  // namespace
}  // namespace tidewharf::gui
