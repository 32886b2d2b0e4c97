#pragma once

// Closing every container terminal before the program exits, within the
// registry's shutdown timeout: publication of new terminals stops for good,
// opens under way are waited for, each known session is closed in turn
// against one deadline, unsettled ones go to their reapers, finished
// reapers are joined. Success, or one text (problems joined by "; ") that
// names everything still unsettled.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/state/app_state.hpp"

namespace tidewharf::gui::state {

// None on success, else the failure text.
boost::asio::awaitable<std::optional<std::string>> terminal_shutdown(const AppState& state);

// One line per retained or live session, the in-flight opens and the
// unjoined reapers, joined by "; "; "terminal cleanup handles still
// retained" when there is nothing to list.
boost::asio::awaitable<std::string> describe_unsettled_terminals(const AppState& state);

}  // namespace tidewharf::gui::state
