#pragma once

// The compose project commands of the front-end, over the engine of the
// current connection: listing, the project actions, removal, stack
// deployment and the tool chain's status; and what the compose editor
// shares with them (the docker command prepared for compose, the error
// mapping).

#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/host_resolver/runtime_records.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/state/compose_toolchain.hpp"
#include "ipc_types/compose.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::gui::commands {

// The engine operations' general conversion, except that Other is a
// refusal of the compose command: type "Command" with its text.
core::error::CommandError compose_error_to_command_error(const core::error::CoreApiError& e);

// The docker program prepared for compose on the engine: found on PATH or in
// the known install folders, with the engine's compose environment; no
// arguments, DOCKER_HOST or working folder yet. Throws CommandError Command
// with the not-found text when there is no docker program.
platform::ChildCommand compose_cli_command(const core::host_resolver::RuntimeContext& context);

// Appends "compose", the project and the other global options' arguments.
void append_compose_global_args(platform::ChildCommand& command, const ipc::ComposeGlobalOptions& options);

std::string serialize_compose_toolchain_status(const state::ComposeToolchainStatus& status);

// A step of a command whose failure of type E reaches the front-end as
// `convert(e)`; other failures pass unchanged.
template <class E, class T>
boost::asio::awaitable<T> step_with_error_mapped(boost::asio::awaitable<T> step,
                                                 core::error::CommandError (*convert)(const E&)) {
  try {
    co_return co_await std::move(step);
  } catch (const E& e) {
    throw convert(e);
  }
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::compose_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer list_compose_projects(const CommandContext& ctx, Invocation& inv);
Answer compose_up(const CommandContext& ctx, Invocation& inv);
Answer compose_pull(const CommandContext& ctx, Invocation& inv);
Answer compose_toolchain_status(const CommandContext& ctx, Invocation& inv);
Answer compose_restart(const CommandContext& ctx, Invocation& inv);
Answer compose_stop(const CommandContext& ctx, Invocation& inv);
Answer compose_start(const CommandContext& ctx, Invocation& inv);
Answer compose_remove(const CommandContext& ctx, Invocation& inv);
Answer deploy_compose_stack(const CommandContext& ctx, Invocation& inv);

}  // namespace tidewharf::gui::commands::compose_wrappers
