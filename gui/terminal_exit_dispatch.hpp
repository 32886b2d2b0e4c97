#pragma once

// Between an exit request and the exit: every container terminal is closed
// and its reaper joined first. Runs on the thread that delivers the shell's
// exit request, which waits meanwhile; the work itself runs on the
// program's asynchronous runtime.

#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui {

// None when the exit may go on. Otherwise the text naming what is still
// unsettled: the exit is refused (a restart never is) and, since the
// program then runs on, new terminals may be opened again. Logs nothing;
// the caller logs the text. Must not be called from a thread of `runtime`.
std::optional<std::string> handle_exit_requested(const state::AppState& state, shell::ExitRequest& request,
                                                 const boost::asio::any_io_executor& runtime);

}  // namespace tidewharf::gui
