#include "gui/commands/engine/stale_helpers.hpp"

#include <cstdlib>
#include <exception>
#include <utility>

#include "core/async/spawn.hpp"
#include "core/backup/stale_helpers.hpp"
#include "core/engine/endpoint.hpp"
#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "gui/state/app_state.hpp"
#include "platform/engine_socket.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;

namespace {

asio::awaitable<void> cleanup_labelled(core::engine::EngineClient& client, const char* label,
                                       const StaleHelperScope& scope) {
  std::vector<std::string> labels{std::string(label) + "=true"};
  labels.insert(labels.end(), scope.extra_labels.begin(), scope.extra_labels.end());
  std::optional<CommandError> failed;
  try {
    co_await core::backup::remove_stale_helpers(client, std::move(labels), scope.program_started);
  } catch (const core::error::CoreApiError& e) {
    failed = core::error::engine_error_into_command_error(e);
  }
  if (failed) throw *failed;
}

// One kind's clean-up; a failure is its warning.
asio::awaitable<void> cleanup_or_warn(core::engine::EngineClient& client, const char* label, const char* warning,
                                      const StaleHelperScope& scope) {
  try {
    co_await cleanup_labelled(client, label, scope);
  } catch (const CommandError& e) {
    platform::module_logger("tidewharf_lib")->warn("{}{}", warning, e.what());
  }
}

}  // namespace

asio::awaitable<void> cleanup_stale_volume_browsers(core::engine::EngineClient& client, const StaleHelperScope& scope) {
  co_await cleanup_labelled(client, kVolumeBrowserHelperLabel, scope);
}

asio::awaitable<void> cleanup_stale_backup_helpers(core::engine::EngineClient& client, const StaleHelperScope& scope) {
  co_await cleanup_labelled(client, kBackupHelperLabel, scope);
}

asio::awaitable<void> cleanup_stale_helpers_task(std::optional<std::string> docker_host, StaleHelperScope scope) {
  std::optional<core::engine::EngineClient> client;
  try {
    auto endpoint = docker_host ? core::engine::parse_engine_endpoint(*docker_host)
                                : core::engine::EngineEndpoint::unix_socket(platform::default_engine_socket());
    client.emplace(std::move(endpoint),
                   core::engine::EngineClientOptions{.pinned_version = std::string(state::kEngineApiVersion)});
  } catch (const std::invalid_argument& e) {
    // No engine to clean: nothing to warn the user about.
    platform::module_logger("tidewharf_lib")->debug("stale helper clean-up skipped: {}", e.what());
    co_return;
  }
  co_await cleanup_or_warn(*client, kVolumeBrowserHelperLabel, "Failed to cleanup stale volume browsers: ", scope);
  co_await cleanup_or_warn(*client, kBackupHelperLabel, "Failed to cleanup stale backup helpers: ", scope);
}

void start_cleanup_stale_helpers_task(const asio::any_io_executor& executor,
                                      std::chrono::system_clock::time_point program_started) {
  std::optional<std::string> docker_host;
  if (const char* value = std::getenv("DOCKER_HOST"); value != nullptr && *value != '\0') docker_host = value;
  core::async::spawn_logged(executor, cleanup_stale_helpers_task(std::move(docker_host), {program_started, {}}),
                            "stale helper clean-up");
}

}  // namespace tidewharf::gui::commands
