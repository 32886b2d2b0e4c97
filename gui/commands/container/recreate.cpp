/*
 * Prepares the replacement of a container and hands it to the progress stream. Both commands read
 * their arguments, take the channel, inspect the container and build a RecreateRequest that holds
 * either a new image or new port exposures. Refusals come before the stream is started, so a
 * refused call leaves its channel without a frame. run_recreate then waits for the stream and
 * answers the new container's id.
 */
#include "gui/commands/container/recreate.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/container_calls.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_step.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/container/recreate_flow.hpp"
#include "gui/commands/container/recreate_ports.hpp"
#include "gui/commands/container/recreate_stream.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::gui::commands::recreate_commands {
namespace asio = boost::asio;

namespace {

// Takes the request, the engine and the channel by value, so they belong to this coroutine's frame
// and are then moved on into the stream.
asio::awaitable<std::string> run_recreate(const CommandContext& ctx, RecreateRequest request,
                                          core::engine::EngineClient engine,
                                          std::shared_ptr<shell::FrontendChannel> channel) {
  auto id = co_await recreate_progress_stream(std::move(request), std::move(engine), ctx.state.stream_registry,
                                              std::move(channel));
  nlohmann::json answer = nlohmann::json::object();
  answer["container_id"] = std::move(id);
  co_return answer.dump();
}

}  // namespace

asio::awaitable<std::string> upgrade_container(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  auto container_id = required_arg<std::string>(args, inv.name(), "containerId");
  auto new_image = optional_arg<std::string>(args, inv.name(), "newImage");
  const bool enable_backup = required_arg<bool>(args, inv.name(), "enableBackup");
  auto credentials = optional_arg<ipc::RegistryCredentialParams>(args, inv.name(), "credentials");
  auto channel = inv.channel();
  auto engine = co_await state::current_docker_with_context(ctx.state);
  // An unknown container is refused here with the engine's 404, before anything is pulled or
  // stopped.
  auto inspection = co_await engine_command_step(core::engine::inspect_container_raw(engine, container_id));
  // The configured image is read only when `newImage` is missing or null. An empty text counts as
  // given and is passed on as it is.
  RecreateNewImage target{new_image ? std::move(*new_image) : configured_image(read_inspected_container(inspection).config),
                          std::move(credentials)};
  RecreateRequest request{std::move(container_id), std::move(target), enable_backup};
  co_return co_await run_recreate(ctx, std::move(request), std::move(engine), std::move(channel));
}

asio::awaitable<std::string> recreate_container_with_ports(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  auto container_id = required_arg<std::string>(args, inv.name(), "containerId");
  auto exposures = required_arg<std::vector<PortExposureSpec>>(args, inv.name(), "portExposures");
  const bool enable_backup = required_arg<bool>(args, inv.name(), "enableBackup");
  auto channel = inv.channel();
  auto engine = co_await state::current_docker_with_context(ctx.state);
  auto inspection = co_await engine_command_step(core::engine::inspect_container_raw(engine, container_id));
  // Checked ahead of the exposures, so an AutoRemove container gets this refusal even when its
  // exposures are faulty too. The engine deletes such a container once it stops, which leaves
  // nothing to go back to.
  if (read_inspected_container(inspection).auto_remove) {
    throw core::error::CommandError::other(
        "Port editing is unavailable for AutoRemove (--rm) containers because the original cannot be safely "
        "preserved");
  }
  // Has to come before the request takes the exposures by move, and before the stream starts, so
  // that a duplicate such as 80/tcp twice changes nothing.
  validate_port_exposures(exposures);
  RecreateRequest request{std::move(container_id), RecreatePortExposures{std::move(exposures)}, enable_backup};
  co_return co_await run_recreate(ctx, std::move(request), std::move(engine), std::move(channel));
}

}  // namespace tidewharf::gui::commands::recreate_commands
