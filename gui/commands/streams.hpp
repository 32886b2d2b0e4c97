#pragma once

// `stop_stream`: the front-end's end of a stream it started.

#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

// {"scope", "id"}: stops the stream registered under the key, if any; null.
boost::asio::awaitable<nlohmann::json> stop_stream(const state::AppState& state, const nlohmann::json& args);

namespace stream_wrappers {
boost::asio::awaitable<std::string> stop_stream(const CommandContext& ctx, Invocation& inv);
}  // namespace stream_wrappers

}  // namespace tidewharf::gui::commands
