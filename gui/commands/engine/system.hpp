#pragma once

// The current engine's disk usage and the prune of what nothing uses any
// more, category by category (the build cache through the docker command
// line pointed at the same engine).

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

// Every image, container, volume and build-cache record with its size.
// Throws the state accessor's CommandError, or DockerApiError.
boost::asio::awaitable<nlohmann::ordered_json> system_df(const state::AppState& state);
// {"options": SystemPruneParams}: the counts and bytes of each category and
// their total. Throws the state accessor's CommandError, DockerApiError,
// Other (docker missing or failing) or IoError (docker not started).
boost::asio::awaitable<nlohmann::ordered_json> system_prune(const state::AppState& state, const nlohmann::json& args);

}  // namespace tidewharf::gui::commands
