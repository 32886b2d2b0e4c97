#pragma once

// The front-end's container terminal commands: open a shell in a container
// of the current engine with its output on a channel, resize it, and send
// it input or close it. A terminal's session id is the container id as the
// front-end gave it; the generation open_terminal answers tells two
// sessions of one id apart.

#include <memory>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

// {"containerId", "shell", "user"?}: the session's generation. Throws
// InvalidArgs, current_docker_with_context's CommandError, DockerApiError
// when the exec cannot be created or started, Other "terminal subsystem is
// shutting down" while the exit path runs.
boost::asio::awaitable<nlohmann::json> open_terminal(const state::AppState& state, const nlohmann::json& args,
                                                     std::shared_ptr<shell::FrontendChannel> channel);

// {"containerId", "height", "width"}: null. Throws InvalidArgs, the
// connection's CommandError, DockerApiError when the engine refuses.
boost::asio::awaitable<nlohmann::json> resize_terminal(const state::AppState& state, const nlohmann::json& args);

// {"event"}: null once the event is read (InvalidArgs otherwise); what
// happens to the session is logged, never returned.
boost::asio::awaitable<nlohmann::json> handle_terminal_event(const state::AppState& state, const nlohmann::json& args);

}  // namespace tidewharf::gui::commands
