/*
 * Resolves the current connection to its key and throws unless that equals the given host id; a
 * failure to get the connection reaches the caller unchanged.
 */
#include "gui/commands/apps/apps_host_check.hpp"

#include "core/error/command_error.hpp"

namespace tidewharf::gui::commands {

boost::asio::awaitable<void> ensure_app_host_matches(const state::AppState& state, const std::string& host_id) {
  const state::DockerClient client = co_await state::current_docker_client(state);
  const std::string current = state::docker_client_key(client);
  if (current != host_id) {
    throw core::error::CommandError::other("app belongs to host " + host_id + " but current host is " + current +
                                           "; switch host before acting");
  }
}

}  // namespace tidewharf::gui::commands
