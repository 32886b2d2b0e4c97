/*
 * Holds up an exit request until the terminal shutdown, run on another executor, has reported its
 * result. No failure lets the exit go on; a failure refuses it unless the request carries the
 * restart code, and the failure text is returned in both cases.
 */
#include "gui/terminal_exit_dispatch.hpp"

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "gui/state/terminal_shutdown.hpp"

namespace tidewharf::gui {

std::optional<std::string> handle_exit_requested(const state::AppState& state, shell::ExitRequest& request,
                                                 const boost::asio::any_io_executor& runtime) {
  std::future<std::optional<std::string>> done =
      boost::asio::co_spawn(runtime, state::terminal_shutdown(state), boost::asio::use_future);
  // Blocks this thread, and rethrows an exception from the shutdown before the request is touched.
  std::optional<std::string> failure = done.get();
  if (!failure) return std::nullopt;
  if (request.code() != shell::kRestartExitCode) {
    request.prevent_exit();
    // The program runs on: its terminals must open again.
    std::lock_guard lock(state.terminal_registry->mutex);
    state.terminal_registry->value.shutting_down = false;
  }
  return failure;
}

}  // namespace tidewharf::gui
