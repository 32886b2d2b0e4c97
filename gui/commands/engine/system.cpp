/*
 * Answers the disk usage and prune commands: each takes the current connection's handle from the
 * state, runs one core operation through engine_command_step and turns the result into ordered
 * JSON. Both are coroutines that hold their arguments by reference, so the caller must keep these
 * alive until the answer is there.
 */
#include "gui/commands/engine/system.hpp"

#include <optional>
#include <utility>

#include "core/system/disk_usage.hpp"
#include "core/system/prune.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_step.hpp"
#include "gui/state/engine_handles.hpp"
#include "ipc_types/system.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;

asio::awaitable<nlohmann::ordered_json> system_df(const state::AppState& state) {
  core::engine::EngineClient client = co_await state::current_docker(state);
  const core::system::SystemDfResult usage = co_await engine_command_step(core::system::read_disk_usage(client));
  co_return json::to_ordered(usage);
}

asio::awaitable<nlohmann::ordered_json> system_prune(const state::AppState& state, const nlohmann::json& args) {
  // Parsed before a handle is fetched, so bad options fail before the engine is asked for
  // anything.
  const auto options = required_arg<ipc::SystemPruneParams>(args, "system_prune", "options");
  core::host_resolver::DockerClient connection = co_await state::current_docker_client(state);
  core::engine::EngineClient client = co_await state::current_docker(state);
  core::system::PruneSwitches switches;
  // A category left out counts as false: {"images": true} switches on images and nothing else.
  switches.containers = options.containers.value_or(false);
  switches.images = options.images.value_or(false);
  switches.networks = options.networks.value_or(false);
  switches.volumes = options.volumes.value_or(false);
  switches.build_cache = options.build_cache.value_or(false);
  const core::system::SystemPruneResult pruned =
      co_await engine_command_step(core::system::prune_system(client, std::move(connection), switches));
  co_return json::to_ordered(pruned);
}

}  // namespace tidewharf::gui::commands
