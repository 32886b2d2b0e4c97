#pragma once

// The check every command acting on an installed app makes first: the
// current engine connection must be the app's host.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

// The current connection's key is the current host id. Throws CommandError
// Other "app belongs to host A but current host is B; switch host before
// acting" when it is another than `host_id` (bytes compared).
boost::asio::awaitable<void> ensure_app_host_matches(const state::AppState& state, const std::string& host_id);

}  // namespace tidewharf::gui::commands
