#include "gui/commands/compose/compose.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "core/compose/cli_command.hpp"
#include "core/compose/operations.hpp"
#include "core/compose/rpc_call.hpp"
#include "core/error/command_error_conversions.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/compose_probe.hpp"
#include "gui/state/engine_handles.hpp"
#include "json/record.hpp"
#include "platform/data_dir.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace compose = core::compose;
using core::error::CommandError;
using core::error::CoreApiError;

CommandError compose_error_to_command_error(const CoreApiError& e) {
  if (e.kind() == CoreApiError::Kind::Other) return {CommandError::Kind::Command, *e.text()};
  return core::error::engine_error_into_command_error(e);
}

platform::ChildCommand compose_cli_command(const core::host_resolver::RuntimeContext& context) {
  auto program = compose::find_cli_binary("docker");
  if (!program) throw compose_error_to_command_error(compose::cli_not_found_error("docker"));
  auto command = compose::new_hidden_command(*program);
  compose::compose_cli_env(command, context);
  return command;
}

void append_compose_global_args(platform::ChildCommand& command, const ipc::ComposeGlobalOptions& options) {
  auto args = compose::compose_global_args(options);
  command.args.insert(command.args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
}

std::string serialize_compose_toolchain_status(const state::ComposeToolchainStatus& status) {
  return json::to_text(status);
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::compose_wrappers {

namespace {

namespace asio = boost::asio;
namespace compose = core::compose;
using core::error::CoreApiError;

// A core step whose failure the front-end receives through the compose
// mapping.
template <class T>
asio::awaitable<T> compose_step(asio::awaitable<T> step) {
  return step_with_error_mapped<CoreApiError>(std::move(step), &compose_error_to_command_error);
}

// The stacks folder under the user's data folder, checked before any
// engine request.
std::filesystem::path stacks_folder() {
  const std::optional<std::filesystem::path> data = platform::user_data_dir();
  std::optional<std::filesystem::path> stacks;
  if (data) stacks = compose::compose_stacks_dir(*data);
  try {
    return compose::required_stacks_dir(stacks);
  } catch (const CoreApiError& e) {
    throw compose_error_to_command_error(e);
  }
}

// The compose command line of the current connection, with the runtime
// context the state keeps for it (the engine is not asked).
asio::awaitable<compose::ComposeCli> current_compose_cli(const state::AppState& state) {
  core::host_resolver::RuntimeContext runtime = co_await state::current_runtime_context(state);
  core::host_resolver::DockerClient client = co_await state::current_docker_client(state);
  compose::ComposeCli cli{std::move(client), std::move(runtime), compose::known_install_folders()};
  co_return cli;
}

asio::awaitable<std::string> run_action(const state::AppState& state, compose::ComposeAction action) {
  compose::ComposeCli cli = co_await current_compose_cli(state);
  std::string output = co_await compose_step(compose::run_compose_project_action(cli, std::move(action)));
  co_return json::to_text(output);
}

template <class Params>
Params options_arg(const Invocation& inv) {
  return required_arg<Params>(inv.args(), inv.name(), "options");
}

// Restart, stop and start differ only in their record and action.
template <class Params, class Action>
Answer service_action(const CommandContext& ctx, Invocation& inv) {
  auto params = options_arg<Params>(inv);
  compose::ComposeAction action{Action{std::move(params)}};
  co_return co_await run_action(ctx.state, std::move(action));
}

}  // namespace

Answer list_compose_projects(const CommandContext& ctx, Invocation&) {
  auto engine = co_await state::current_docker_with_context(ctx.state);
  auto projects = co_await compose_step(compose::list_compose_projects(engine));
  co_return json::to_text(projects);
}

Answer compose_up(const CommandContext& ctx, Invocation& inv) {
  auto params = options_arg<ipc::ComposeUpParams>(inv);
  compose::ComposeAction action{compose::ComposeAction::Up{std::move(params)}};
  co_return co_await run_action(ctx.state, std::move(action));
}

Answer compose_restart(const CommandContext& ctx, Invocation& inv) {
  return service_action<ipc::ComposeRestartParams, compose::ComposeAction::Restart>(ctx, inv);
}

Answer compose_stop(const CommandContext& ctx, Invocation& inv) {
  return service_action<ipc::ComposeStopParams, compose::ComposeAction::Stop>(ctx, inv);
}

Answer compose_start(const CommandContext& ctx, Invocation& inv) {
  return service_action<ipc::ComposeStartParams, compose::ComposeAction::Start>(ctx, inv);
}

Answer compose_pull(const CommandContext& ctx, Invocation& inv) {
  auto params = options_arg<ipc::ComposePullOptions>(inv);
  core::host_resolver::RuntimeContext runtime = co_await state::current_runtime_context(ctx.state);
  core::host_resolver::DockerClient client = co_await state::current_docker_client(ctx.state);
  try {
    compose::ensure_compose_supported(runtime);
  } catch (const CoreApiError& e) {
    throw compose_error_to_command_error(e);
  }
  platform::ChildCommand command = compose_cli_command(runtime);
  const std::optional<std::string> host = compose::docker_host_value(client);
  if (host) command.env["DOCKER_HOST"] = *host;
  append_compose_global_args(command, params.options);
  compose::append_service_args(command.args, "pull", params.service);
  if (params.options.working_dir) command.working_dir = *params.options.working_dir;
  const bool podman = runtime.detected_kind == core::host_resolver::RuntimeKind::Podman;
  std::string output = co_await compose_step(compose::run_compose_command(std::move(command), podman));
  co_return json::to_text(output);
}

Answer compose_toolchain_status(const CommandContext& ctx, Invocation& inv) {
  const bool refresh = optional_arg<bool>(inv.args(), inv.name(), "refresh").value_or(false);
  core::host_resolver::DockerClient client = co_await state::current_docker_client(ctx.state);
  state::ComposeToolchainStatus status = co_await state::probe_compose_toolchain(ctx.state, client, refresh);
  co_return serialize_compose_toolchain_status(status);
}

Answer compose_remove(const CommandContext& ctx, Invocation& inv) {
  auto params = options_arg<ipc::ComposeRemoveParams>(inv);
  auto engine = co_await state::current_docker_with_context(ctx.state);
  const std::filesystem::path stacks = stacks_folder();
  std::string message = co_await compose_step(compose::compose_remove(engine, stacks, std::move(params)));
  co_return json::to_text(message);
}

Answer deploy_compose_stack(const CommandContext& ctx, Invocation& inv) {
  ipc::DeployComposeStackParams params;
  params.compose_content = required_arg<std::string>(inv.args(), inv.name(), "composeContent");
  params.project_name = required_arg<std::string>(inv.args(), inv.name(), "projectName");
  params.env_vars = required_arg<std::map<std::string, std::string>>(inv.args(), inv.name(), "envVars");
  compose::ComposeCli cli = co_await current_compose_cli(ctx.state);
  const std::filesystem::path stacks = stacks_folder();
  auto result = co_await compose_step(compose::deploy_compose_stack(cli, stacks, std::move(params)));
  co_return json::to_text(result);
}

}  // namespace tidewharf::gui::commands::compose_wrappers
