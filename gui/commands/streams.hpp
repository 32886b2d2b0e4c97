#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

// {"scope", "id"}: stops the stream registered under the key, if any; null.
boost::asio::awaitable<nlohmann::json> stop_stream(const state::AppState& state, const nlohmann::json& args);

}  // namespace tidewharf::gui::commands
