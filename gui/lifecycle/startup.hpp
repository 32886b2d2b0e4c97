#pragma once

// Small pieces of the desktop program's start and end: the palette's
// persisted shortcut, the exit request's terminal clean-up and the signal
// watcher. Everything reaches the shell through the AppHandle, so it runs
// over the recording shell in tests.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::lifecycle {

// The spotlight shortcut when "persist.json" names none.
inline constexpr const char* kDefaultSpotlightShortcut = "Ctrl+;";

// The text at "persist" → "spotlightShortcut" of the file, or the default
// for a missing or unreadable file, invalid JSON, a missing key or a value
// that is no string.
std::string read_spotlight_shortcut(const std::filesystem::path& persist_file);

// An exit request: the terminals are closed first; when they do not settle
// the exit is refused (a restart never is) and the reason logged. Blocks the
// calling thread, which must not be one of `runtime`'s. Whether the exit may
// go on.
bool allow_exit(const state::AppState& state, shell::ExitRequest& request,
                const boost::asio::any_io_executor& runtime);

// Ends the program with code 0 on the first SIGINT or SIGTERM, through the
// shell's exit request. Runs until the signal comes or the runtime stops; a
// listener the system refuses ends it at once, silently.
boost::asio::awaitable<void> watch_shutdown_signal(std::shared_ptr<shell::AppHandle> app);

}  // namespace tidewharf::gui::lifecycle
