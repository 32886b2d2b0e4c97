/*
 * Answers the disk usage and prune commands. Each gets the current engine client from the state,
 * awaits the core operation through a helper that translates its errors, and returns the result as
 * ordered JSON. Failures while getting the client are outside that helper and pass on as they are.
 */
#include "gui/commands/system.hpp"

#include <optional>
#include <utility>

#include "core/error/command_error.hpp"
#include "core/error/command_error_conversions.hpp"
#include "core/system/disk_usage.hpp"
#include "core/system/prune.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/engine_handles.hpp"
#include "ipc_types/system.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
using core::error::CommandError;
using core::error::CoreApiError;

namespace {

// The system operation's core error as the command's error.
template <class T>
asio::awaitable<T> system_step(asio::awaitable<T> step) {
  // Success leaves through co_return, so the throw at the end is reached only with this set.
  // Exceptions other than CoreApiError pass through untranslated.
  std::optional<CommandError> failed;
  try {
    co_return co_await std::move(step);
  } catch (const CoreApiError& e) {
    failed = core::error::engine_error_into_command_error(e);
  }
  throw *failed;
}

}  // namespace

asio::awaitable<nlohmann::ordered_json> system_df(const state::AppState& state) {
  core::engine::EngineClient client = co_await state::current_docker(state);
  const core::system::SystemDfResult usage = co_await system_step(core::system::read_disk_usage(client));
  co_return json::to_ordered(usage);
}

asio::awaitable<nlohmann::ordered_json> system_prune(const state::AppState& state, const nlohmann::json& args) {
  // Read before connecting, so faulty options fail without touching the engine.
  const auto options = required_arg<ipc::SystemPruneParams>(args, "system_prune", "options");
  core::host_resolver::DockerClient connection = co_await state::current_docker_client(state);
  core::engine::EngineClient client = co_await state::current_docker(state);
  core::system::PruneSwitches switches;
  // An absent switch counts as off: options holding only images set to true prune images and
  // nothing else.
  switches.containers = options.containers.value_or(false);
  switches.images = options.images.value_or(false);
  switches.networks = options.networks.value_or(false);
  switches.volumes = options.volumes.value_or(false);
  switches.build_cache = options.build_cache.value_or(false);
  const core::system::SystemPruneResult pruned =
      co_await system_step(core::system::prune_system(client, std::move(connection), switches));
  co_return json::to_ordered(pruned);
}

}  // namespace tidewharf::gui::commands
