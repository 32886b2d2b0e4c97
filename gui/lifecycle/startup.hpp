#pragma once

// The desktop program's start-up and end, apart from its windows: the
// services the set-up brings up before the first event, the exit request's
// terminal clean-up and the shutdown sequence. Everything reaches the shell
// through the AppHandle, so it runs over the recording shell in tests.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "gui/ipc/server.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::lifecycle {

// The spotlight shortcut when "persist.json" names none.
inline constexpr const char* kDefaultSpotlightShortcut = "Ctrl+;";

// The text at "persist" → "spotlightShortcut" of the file, or the default
// for a missing or unreadable file, invalid JSON, a missing key or a value
// that is no string.
std::string read_spotlight_shortcut(const std::filesystem::path& persist_file);

// The set-up's services, on the runtime, in order: the data folder (created
// when missing; a failure to create it is left to the later steps), the
// daemon bootstrap (its failure is logged, not fatal) and the local endpoint,
// whose handle goes into `ipc`. Throws ShellPathError when the shell cannot
// name the data folder and LocalApiError when the endpoint cannot start:
// both abort the start.
boost::asio::awaitable<void> start_services(std::shared_ptr<shell::AppHandle> app, state::AppState state,
                                            ipc::IpcRuntimeState& ipc);

// An exit request: the terminals are closed first; when they do not settle
// the exit is refused (a restart never is) and the reason logged. Blocks the
// calling thread, which must not be one of `runtime`'s. Whether the exit may
// go on.
bool allow_exit(const state::AppState& state, shell::ExitRequest& request,
                const boost::asio::any_io_executor& runtime);

// The exit: stops the local endpoint (removing "ipc.json"); its failure is a
// warning and never stops the exit. Runs once: the slot is empty afterwards.
boost::asio::awaitable<void> shutdown_services(ipc::IpcRuntimeState& ipc, state::AppState state);

// Ends the program with code 0 on the first SIGINT or SIGTERM, through the
// shell's exit request. Runs until the signal comes or the runtime stops.
boost::asio::awaitable<void> watch_shutdown_signal(std::shared_ptr<shell::AppHandle> app);

}  // namespace tidewharf::gui::lifecycle
